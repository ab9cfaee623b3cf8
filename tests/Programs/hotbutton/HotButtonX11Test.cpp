// The hotbutton program itself on a private X server, beside the stand-in imaging program:
// once under the openbox window manager (always-on-top, no taskbar entry) and once without one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/X11Desktop.h"
#include "tests/fixtures/process/ProgramProcess.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/sibling/SiblingProcess.h"
#include "tests/fixtures/xvfb/XClient.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::desktop::WindowHandle;
using kv::desktop::WindowRect;
using kv::testing::ProgramProcess;
using kv::testing::SiblingProcess;
using kv::testing::WaitUntil;
using kv::testing::XClient;

using kv::testing::WindowManagerNames;
using kv::testing::WindowManagers;

template <typename WindowManager>
class HotButtonX11Test : public kv::testing::XvfbTest<WindowManager> {
protected:
    void SetUp() override {
        record_ = temp_.Path() / "received.txt";
    }

    std::unique_ptr<ProgramProcess> StartHotButton() {
        return std::make_unique<ProgramProcess>(
            KV_HOTBUTTON_PATH, std::vector<std::string>{},
            std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "TMPDIR=" + temp_.Path().string(),
                                     "KESTROVIA_REGISTRY_USER=" + (temp_.Path() / "user.reg").string(),
                                     "KESTROVIA_REGISTRY_MACHINE=" + (temp_.Path() / "machine.reg").string()});
    }

    // Where hotbutton belongs: 35 x 35 at +4,+4 of the imaging window.
    static WindowRect ButtonPlace(const WindowRect& imaging) {
        return {imaging.left + 4, imaging.top + 4, imaging.left + 39, imaging.top + 39};
    }

    // hotbutton's own window once it is mapped (viewable) at its place.
    WindowHandle WaitForButton(const WindowRect& expected) {
        WindowHandle button = kv::desktop::kNoWindow;
        WaitUntil(
            [&] {
                button = desktop_.FindWindowByClass("TMainForm");
                return button != kv::desktop::kNoWindow && desktop_.GetWindowRect(button) == expected &&
                       x_.IsViewable(button);
            },
            5s);
        return button;
    }

    kv::desktop::X11Desktop desktop_;
    XClient x_;
    kv::testing::TempFolder temp_{"kv_hotbutton_x11_"};
    fs::path record_;
};

TYPED_TEST_SUITE(HotButtonX11Test, WindowManagers, WindowManagerNames);

TYPED_TEST(HotButtonX11Test, SitsOnTopOfTheImagingWindowWithoutTaskbarEntry) {
    SiblingProcess imaging("TQuillonMainForm", "Imaging", "400x300+60+70", this->record_);
    const auto imagingRect = this->desktop_.GetWindowRect(imaging.Window());
    ASSERT_TRUE(imagingRect);
    auto hotbutton = this->StartHotButton();
    const WindowRect expected = this->ButtonPlace(*imagingRect);
    const WindowHandle button = this->WaitForButton(expected);
    ASSERT_NE(button, kv::desktop::kNoWindow) << "no 35 x 35 button at +4,+4 of the imaging window";
    EXPECT_EQ(this->desktop_.GetWindowRect(button), expected);
    EXPECT_TRUE(this->x_.IsViewable(button));
    // A window manager rewrites the states while it takes the window over.
    EXPECT_TRUE(WaitUntil([&] { return this->x_.HasState(button, "_NET_WM_STATE_SKIP_TASKBAR"); }, 2s));

    const bool windowManager = this->display_->HasWindowManager();
    auto above = [&] {
        const auto order = this->x_.StackingOrder(windowManager);
        const auto top = [&](xcb_window_t window) {
            // Without a window manager the root's children are the windows themselves.
            return std::find(order.begin(), order.end(), window);
        };
        return top(button) != order.end() && top(imaging.Window()) != order.end() &&
               top(button) > top(imaging.Window());
    };
    EXPECT_TRUE(WaitUntil(above, 2s));
    if (windowManager) {
        EXPECT_TRUE(WaitUntil([&] { return this->x_.HasState(button, "_NET_WM_STATE_ABOVE"); }, 2s));
        // The imaging window comes to the front; the button stays above it.
        this->x_.Activate(imaging.Window());
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto order = this->x_.StackingOrder(true);
                return !order.empty() && order.back() == button;
            },
            2s));
        EXPECT_TRUE(above());
    }
    // On screen the button's blue glyph shows inside its 35 x 35 square over the (white)
    // imaging window, and nowhere else on that window.
    QImage screen;
    const QRgb glyphBlue = qRgb(0x1F, 0x5F, 0xB4);
    auto blueIn = [&](const WindowRect& r) {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) count += screen.pixel(x, y) == glyphBlue ? 1 : 0;
        return count;
    };
    // The first paint may still be on its way.
    WaitUntil(
        [&] {
            screen = kv::testing::GrabRootWindow();
            return !screen.isNull() && blueIn(expected) > 20;
        },
        3s);
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(blueIn(expected), 20);
    EXPECT_EQ(blueIn(*imagingRect), blueIn(expected));
    EXPECT_EQ(screen.pixel(imagingRect->left + 200, imagingRect->top + 150), qRgb(255, 255, 255));
    screen.save(QString::fromStdString(
        (fs::path(KV_SCREENSHOT_DIR) / (windowManager ? "hotbutton_openbox.png" : "hotbutton_no_wm.png")).string()));

    // Still running and still on screen.
    ::usleep(300000);
    EXPECT_TRUE(hotbutton->IsRunning());
    EXPECT_TRUE(this->x_.IsViewable(button));
}

TYPED_TEST(HotButtonX11Test, OneClickPostsOneReturnMessageAndEnds) {
    SiblingProcess imaging("TQuillonMainForm", "Imaging", "400x300+60+70", this->record_);
    const auto imagingRect = this->desktop_.GetWindowRect(imaging.Window());
    ASSERT_TRUE(imagingRect);
    auto hotbutton = this->StartHotButton();
    const WindowRect expected = this->ButtonPlace(*imagingRect);
    const WindowHandle button = this->WaitForButton(expected);
    ASSERT_NE(button, kv::desktop::kNoWindow);

    this->x_.Click(button, expected, 17, 17);
    EXPECT_EQ(hotbutton->WaitForExit(5s), 0);
    EXPECT_EQ(SiblingProcess::WaitForLines(this->record_, 1), (std::vector<std::string>{"1089 0 0"}));
    // Nothing else arrives later.
    ::usleep(300000);
    EXPECT_EQ(SiblingProcess::RecordedLines(this->record_).size(), 1u);
}

TYPED_TEST(HotButtonX11Test, EndsWhenTheImagingProgramEnds) {
    auto imaging = std::make_unique<SiblingProcess>("TQuillonMainForm", "Imaging", "400x300+60+70", this->record_);
    const auto imagingRect = this->desktop_.GetWindowRect(imaging->Window());
    ASSERT_TRUE(imagingRect);
    auto hotbutton = this->StartHotButton();
    ASSERT_NE(this->WaitForButton(this->ButtonPlace(*imagingRect)), kv::desktop::kNoWindow);
    ::usleep(600000);  // a few timer ticks with the imaging program still there
    EXPECT_TRUE(hotbutton->IsRunning());

    imaging->Stop();
    EXPECT_EQ(hotbutton->WaitForExit(3s), 0);
    EXPECT_TRUE(SiblingProcess::RecordedLines(this->record_).empty());
}

TYPED_TEST(HotButtonX11Test, EndsAtOnceWithoutTheImagingProgram) {
    auto hotbutton = this->StartHotButton();
    // Its first timer tick ends it; the wait also covers a sanitizer build's slow start on a busy machine.
    EXPECT_EQ(hotbutton->WaitForExit(20s), 0);
}

}  // namespace
