// The envcheck program itself on a private X server of 1280 x 1024, once without and once with
// a window manager: a failing report stays on screen centred, the picture of the finished
// report shows what it should, and a passing machine ends the program by itself. (That the
// re-run travels through the X server is proven in-process, EnvcheckWindowX11Test.)
#include <QImage>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Net/Net.h"
#include "Platform/Registry/Registry.h"
#include "Platform/System/System.h"
#include "tests/fixtures/process/ProgramProcess.h"
#include "tests/fixtures/TempFolder.h"
#include "Platform/Desktop/X11Desktop.h"
#include "tests/fixtures/xvfb/XClient.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::testing::ProgramProcess;
using kv::testing::WaitUntil;

template <typename WindowManager>
class EnvcheckX11Test : public kv::testing::XvfbTest<WindowManager> {
protected:
    void SetUp() override {
        setenv("KESTROVIA_REGISTRY_MACHINE", (temp_.Path() / "machine.reg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
    }

    std::unique_ptr<ProgramProcess> StartEnvcheck(std::vector<std::string> extra = {}) {
        std::vector<std::string> environment = {
            "QT_QPA_PLATFORM=xcb", "TMPDIR=" + temp_.Path().string(), "KESTROVIA_ENVCHECK_PING_HOST=127.0.0.1",
            "KESTROVIA_REGISTRY_MACHINE=" + (temp_.Path() / "machine.reg").string(),
            "KESTROVIA_REGISTRY_USER=" + (temp_.Path() / "user.reg").string(),
            // No os-release either: the report speaks of an unknown Windows, which fails.
            "KESTROVIA_OS_RELEASE=" + (temp_.Path() / "no-os-release").string()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<ProgramProcess>(KV_ENVCHECK_PATH, std::vector<std::string>{}, environment);
    }

    kv::testing::TempFolder temp_{"kv_envcheck_x11_"};
};

TYPED_TEST_SUITE(EnvcheckX11Test, kv::testing::WindowManagers, kv::testing::WindowManagerNames);

TYPED_TEST(EnvcheckX11Test, PictureOfTheFinishedFailingReport) {
    // An unknown Windows version fails; the picture is taken once the re-run has finished,
    // after which the program ends.
    const fs::path picture = fs::path(KV_SCREENSHOT_DIR) / ("envcheck_x11_failing_" + std::string(TypeParam::kName) + ".png");
    fs::remove(picture);
    auto envcheck = this->StartEnvcheck({"KESTROVIA_SCREENSHOT=" + picture.string()});
    EXPECT_EQ(envcheck->WaitForExit(15s), 0);
    const QImage image(QString::fromStdString(picture.string()));
    ASSERT_EQ(image.size(), QSize(419, 260));
    // White working area; the Close button at (333, 217) of the window sits on the white strip
    // without a frame of its own at its corners.
    EXPECT_EQ(image.pixel(30, 30), qRgb(255, 255, 255));
    for (const QPoint corner : {QPoint(333, 217), QPoint(406, 217), QPoint(333, 244), QPoint(406, 244)})
        EXPECT_EQ(image.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
    // Red "Failed" verdicts are in the report (their strokes, smoothed at the edges).
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100 ? 1 : 0;
        }
    EXPECT_GT(red, 100);
}

TYPED_TEST(EnvcheckX11Test, FailingReportStaysOnScreenCentred) {
    auto envcheck = this->StartEnvcheck();
    kv::desktop::X11Desktop desktop;
    kv::testing::XClient x;
    // 419 x 260 centred on the 1280 x 1024 screen.
    const kv::desktop::WindowRect centred{430, 382, 849, 642};
    kv::desktop::WindowHandle window = kv::desktop::kNoWindow;
    EXPECT_TRUE(WaitUntil(
        [&] {
            window = desktop.FindWindowByClass("TMainForm");
            return window != kv::desktop::kNoWindow && x.IsViewable(window) && desktop.GetWindowRect(window) == centred;
        },
        10s));
    ASSERT_NE(window, kv::desktop::kNoWindow);
    EXPECT_EQ(desktop.FindWindowByTitle("System Information"), window);
    ::usleep(1500000);
    EXPECT_TRUE(envcheck->IsRunning());
    EXPECT_TRUE(x.IsViewable(window));
    EXPECT_EQ(desktop.GetWindowRect(window), centred);
}

TYPED_TEST(EnvcheckX11Test, PassingMachineEndsByItself) {
    try {
        if (kv::net::Ping("127.0.0.1") != 1) GTEST_SKIP() << "the local host does not answer ping here";
    } catch (const kv::net::NetError& error) {
        GTEST_SKIP() << "no ICMP socket for this user: " << error.what();
    }
    {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true));
        reg.WriteString("CurrentVersion", "6.1");
    }
    // The memory check is the machine's own; a small test machine would fail it.
    auto envcheck = this->StartEnvcheck();
    const auto exitCode = envcheck->WaitForExit(15s);
    if (!exitCode && kv::sys::PhysicalMemoryBytes() <= 1000ull * 1024 * 1024) {
        GTEST_SKIP() << "this machine has too little memory to pass";
    }
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
