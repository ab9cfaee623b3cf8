// hotbutton's window logic on the offscreen platform against a desktop of made-up windows.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/fixtures/qt/QtTestApplication.h"


#include "Core/UI/MessageDialog.h"
#include "Core/Utils/Descriptors.h"
#include "Programs/hotbutton/HotButtonForm.h"
#include "tests/Programs/hotbutton/FakeDesktop.h"

namespace {

using kv::hotbutton::TMainForm;
using kv::testing::FakeDesktop;
using kv::testing::ScopedDesktop;


// desktop_ is declared before scoped_, so the fake is installed before any test body runs. It is
// uninstalled before the fake itself is destroyed.
class HotButtonTest : public ::testing::Test {
protected:
    void TearDown() override { kv::FreeThreadDescriptors(); }

    // The class name is the one the form looks for. The default rectangle puts the button at (204,
    // 154).
    kv::desktop::WindowHandle AddImaging(kv::desktop::WindowRect rect = {200, 150, 1000, 750}) {
        return desktop_.Add({"TQuillonMainForm", "Imaging", rect});
    }

    FakeDesktop desktop_;
    ScopedDesktop scoped_{desktop_};
};

TEST(HotButtonApplication, CustomDialogsAreCaptionedWithTheProgramsName) {
    // Application setup runs first, so the dialog takes the program's name as its caption.
    kv::hotbutton::SetUpApplication();
    // Not the window class "TMainForm", which the form puts on its X window itself.
    EXPECT_EQ(kv::CreateMVMessageDialog("Done.", kv::mtCustom, {kv::mbOK}, false)->windowTitle(),
              QStringLiteral("hotbutton"));
}

TEST_F(HotButtonTest, DesignedWindowAndTimer) {
    TMainForm form;
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.SpeedButton1()->geometry(), QRect(0, 0, 35, 34));
    EXPECT_TRUE(form.SpeedButton1()->autoRaise());
    EXPECT_FALSE(form.SpeedButton1()->icon().isNull());
    EXPECT_TRUE(form.SpeedButton1()->text().isEmpty());
    EXPECT_TRUE(form.Timer()->isActive());
    EXPECT_EQ(form.Timer()->interval(), 250);
}

// The form goes to left + 4, top + 4 with a fixed 35 x 35 size. For example, {-30, -20, ...} gives
// (-26, -16), so negative positions are not clamped.
TEST_F(HotButtonTest, PlacedOverTheImagingWindowsTopLeftCorner) {
    const struct {
        kv::desktop::WindowRect rect;
        QRect expected;
    } cases[] = {
        {{200, 150, 1000, 750}, QRect(204, 154, 35, 35)},
        {{0, 0, 40, 40}, QRect(4, 4, 35, 35)},
        {{-30, -20, 500, 400}, QRect(-26, -16, 35, 35)},
    };
    for (const auto& c : cases) {
        const auto imaging = AddImaging(c.rect);
        TMainForm form;
        form.Start();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.geometry(), c.expected);
        // Without this removal, the next case's form would find this earlier window, which has the
        // lower handle.
        desktop_.Remove(imaging);
    }
}

TEST_F(HotButtonTest, OtherWindowsAreNotTheImagingProgram) {
    // The class and the title are swapped, so the title matches the class the form seeks. The form
    // stays hidden, which shows it matches by class only.
    desktop_.Add({"TMorvaneMainForm", "TQuillonMainForm", {10, 10, 300, 300}});
    TMainForm form;
    form.Start();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(HotButtonTest, ClickPostsOneReturnMessageAndEnds) {
    const auto imaging = AddImaging();
    TMainForm form;
    QSignalSpy terminate(&form, &TMainForm::TerminateRequested);
    form.Start();
    // The click is only delivered once the window is actually shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.SpeedButton1(), Qt::LeftButton);
    ASSERT_EQ(desktop_.posted.size(), 1u);
    EXPECT_EQ(desktop_.posted[0].first, imaging);
    EXPECT_EQ(desktop_.posted[0].second, (kv::desktop::WindowMessage{1089, 0, 0}));
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(HotButtonTest, ClickAfterTheImagingProgramIsGoneStillEnds) {
    const auto imaging = AddImaging();
    TMainForm form;
    QSignalSpy terminate(&form, &TMainForm::TerminateRequested);
    form.Start();
    desktop_.Remove(imaging);
    // The handler is called directly. PostMessage to the removed handle returns false and records
    // nothing, yet termination is still requested.
    form.SpeedButton1Click();
    EXPECT_TRUE(desktop_.posted.empty());
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(HotButtonTest, TimerEndsTheProgramOnlyOnceTheImagingProgramIsGone) {
    const auto imaging = AddImaging();
    TMainForm form;
    QSignalSpy terminate(&form, &TMainForm::TerminateRequested);
    form.Start();
    // A tick done by hand while the window exists must not end the program.
    form.TimerTimer();
    EXPECT_EQ(terminate.count(), 0);

    desktop_.Remove(imaging);
    // The running timer notices by itself at its next tick.
    EXPECT_TRUE(terminate.wait(1000));
    EXPECT_TRUE(desktop_.posted.empty());
}

TEST_F(HotButtonTest, WithoutTheImagingProgramTheButtonStaysHiddenAndTheFirstTickEnds) {
    TMainForm form;
    QSignalSpy terminate(&form, &TMainForm::TerminateRequested);
    form.Start();
    EXPECT_FALSE(form.isVisible());
    // A one-second wait covers several 250 ms ticks.
    EXPECT_TRUE(terminate.wait(1000));
}

}  // namespace
