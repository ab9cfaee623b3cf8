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
#include "tests/Programs/hotbutton/ProgramProcess.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/sibling/SiblingProcess.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::desktop::WindowHandle;
using kv::desktop::WindowRect;
using kv::testing::ProgramProcess;
using kv::testing::SiblingProcess;
using kv::testing::WaitUntil;

// A small xcb client of the test's own for what the desktop layer does not offer.
class XClient {
public:
    XClient() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XClient() { xcb_disconnect(connection_); }

    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    std::vector<xcb_atom_t> Atoms(xcb_window_t window, const char* property) {
        std::vector<xcb_atom_t> atoms;
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, Atom(property), XCB_ATOM_ANY, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return atoms;
    }

    bool HasState(xcb_window_t window, const char* state) {
        const auto states = Atoms(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), Atom(state)) != states.end();
    }

    // Top-level windows bottom to top: the window manager's own list when there is one, else
    // the root's children.
    std::vector<xcb_window_t> StackingOrder(bool windowManager) {
        if (windowManager) {
            return Atoms(root_, "_NET_CLIENT_LIST_STACKING");
        }
        std::vector<xcb_window_t> children;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree) {
            const xcb_window_t* first = xcb_query_tree_children(tree);
            children.assign(first, first + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return children;
    }

    // Asks the window manager to activate (and raise) a window, as a pager would.
    void Activate(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // A left click at (x, y) inside the window, delivered to the window's owner.
    void Click(xcb_window_t window, const WindowRect& rect, std::int16_t x, std::int16_t y) {
        for (const std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
            xcb_button_press_event_t event{};
            event.response_type = type;
            event.detail = 1;
            event.root = root_;
            event.event = window;
            event.child = XCB_NONE;
            event.root_x = static_cast<std::int16_t>(rect.left + x);
            event.root_y = static_cast<std::int16_t>(rect.top + y);
            event.event_x = x;
            event.event_y = y;
            event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            event.same_screen = 1;
            const std::uint32_t mask = type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
            xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char*>(&event));
            xcb_flush(connection_);
        }
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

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

    // hotbutton's own window once it is mapped at its place.
    WindowHandle WaitForButton(const WindowRect& expected) {
        WindowHandle button = kv::desktop::kNoWindow;
        WaitUntil(
            [&] {
                button = desktop_.FindWindowByClass("TMainForm");
                return button != kv::desktop::kNoWindow && desktop_.GetWindowRect(button) == expected;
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
        EXPECT_TRUE(kv::testing::SaveRootWindowPng(fs::path(KV_SCREENSHOT_DIR) / "hotbutton_openbox.png"));
    } else {
        EXPECT_TRUE(kv::testing::SaveRootWindowPng(fs::path(KV_SCREENSHOT_DIR) / "hotbutton_no_wm.png"));
    }
    EXPECT_TRUE(hotbutton->IsRunning());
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
    EXPECT_EQ(hotbutton->WaitForExit(5s), 0);
}

}  // namespace
