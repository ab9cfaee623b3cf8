// The kit's framed windows as the X server shows them on a 1280 x 1024 screen (see
// XvfbQtApplication.h), without and with a window manager: mapped, centred at their own size.
#include "Core/UI/CryptProgress.h"
#include "Core/UI/ResizedForm.h"
#include "Platform/Desktop/X11Desktop.h"
#include "tests/fixtures/xvfb/XClient.h"

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace kv {
namespace {

using desktop::WindowRect;

// Waits until the window is mapped where the test expects it; where it ended up.
std::optional<WindowRect> MappedAt(QWidget& window, const WindowRect& expected) {
    desktop::X11Desktop desktop;
    testing::XClient x;
    const auto id = static_cast<desktop::WindowHandle>(window.winId());
    std::optional<WindowRect> rect;
    (void)QTest::qWaitFor(
        [&] {
            rect = desktop.GetWindowRect(id);
            return x.IsViewable(id) && rect == expected;
        },
        5000);
    return x.IsViewable(id) ? rect : std::nullopt;
}

TEST(FramedWindowX11, ProgressWindowIsCentredAtItsOwnSize) {
    TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id());
    TCryptProgressForm::Start("Encrypting...", "Report.rtf", 2'000'000);
    ASSERT_NE(TCryptProgressForm::Instance(), nullptr);
    // 433 x 92 centred on 1280 x 1024.
    const WindowRect centred{423, 466, 856, 558};
    EXPECT_EQ(MappedAt(*TCryptProgressForm::Instance(), centred), centred);
    TCryptProgressForm::Stop();
    TCryptProgressForm::SetMainThreadHandle(std::nullopt);
}

TEST(FramedWindowX11, FramedFormIsCentredAtItsDesignedSize) {
    TBaseMVResizedForm form;
    form.setWindowFlag(Qt::FramelessWindowHint);
    form.show();
    // 771 x 576 centred on 1280 x 1024.
    const WindowRect centred{254, 224, 1025, 800};
    EXPECT_EQ(MappedAt(form, centred), centred);
}

}  // namespace
}  // namespace kv
