// The waitnote program itself on a private X server of 1280 x 1024, once without and once with
// a window manager: its window is found by class and title, centred, and shows the caption of
// its argument, the same picture the form draws here (offscreen) with that caption.
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Desktop/X11Desktop.h"
#include "Programs/waitnote/CaptionForm.h"
#include "tests/fixtures/process/ProgramProcess.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/qt/QtTestApplication.h"
#include "tests/fixtures/xvfb/XClient.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

using namespace std::chrono_literals;
using kv::desktop::WindowRect;
using kv::testing::ProgramProcess;
using kv::testing::WaitUntil;

// The caption band (the label's place) of a picture of the window.
QImage CaptionBand(const QImage& window) { return window.copy(11, 26, 525, 95); }

// Pixels of two pictures of one size that differ by more than a shade in any channel.
int Differences(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
                ++count;
        }
    return count;
}

int InkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return count;
}

template <typename WindowManager>
class WaitnoteX11Test : public kv::testing::XvfbTest<WindowManager> {
protected:
    kv::testing::TempFolder temp_{"kv_waitnote_x11_"};
};

TYPED_TEST_SUITE(WaitnoteX11Test, kv::testing::WindowManagers, kv::testing::WindowManagerNames);

TYPED_TEST(WaitnoteX11Test, TitledCentredAndShowingTheCaptionOfItsArgument) {
    struct Case {
        std::vector<std::string> arguments;
        QString caption;
    };
    const Case cases[] = {
        {{"Saving the <b>notes</b>", "ignored"}, QStringLiteral("Saving the <b>notes</b>")},
        {{}, QStringLiteral("Please wait...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        ProgramProcess waitnote(KV_WAITNOTE_PATH, c.arguments,
                                {"QT_QPA_PLATFORM=xcb", "TMPDIR=" + this->temp_.Path().string()});
        kv::desktop::X11Desktop desktop;
        kv::testing::XClient x;
        // 547 x 369 centred on the 1280 x 1024 screen.
        const WindowRect centred{366, 327, 913, 696};
        kv::desktop::WindowHandle window = kv::desktop::kNoWindow;
        EXPECT_TRUE(WaitUntil(
            [&] {
                window = desktop.FindWindowByClass("TCaptionForm");
                return window != kv::desktop::kNoWindow && x.IsViewable(window) && desktop.GetWindowRect(window) == centred;
            },
            10s));
        ASSERT_NE(window, kv::desktop::kNoWindow);
        EXPECT_EQ(desktop.GetWindowRect(window), centred);
        EXPECT_EQ(desktop.FindWindowByTitle("MorvaneNet"), window);

        kv::waitnote::TCaptionForm reference;
        reference.CaptionLabel()->setText(c.caption);
        reference.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
        const QImage expected = CaptionBand(reference.grab().toImage());
        QImage shown;
        // The first frames may still be on their way to the screen.
        WaitUntil(
            [&] {
                shown = CaptionBand(kv::testing::GrabRootWindow().copy(366, 327, 547, 369));
                return Differences(shown, expected) == 0;
            },
            3s);
        EXPECT_GT(InkPixels(expected), 100);
        EXPECT_LE(Differences(shown, expected), expected.width() * expected.height() / 100);

        ::usleep(500000);
        EXPECT_TRUE(waitnote.IsRunning());
        EXPECT_TRUE(x.IsViewable(window));
    }
}

}  // namespace
