// The envcheck program itself on a private X server: the re-run message 1041 travels through
// the X server to the program's own window, and a passing machine ends the program by itself.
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
#include "tests/Programs/hotbutton/ProgramProcess.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::testing::ProgramProcess;

class EnvcheckX11Test : public kv::testing::XvfbTest<> {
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
            "KESTROVIA_REGISTRY_USER=" + (temp_.Path() / "user.reg").string()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<ProgramProcess>(KV_ENVCHECK_PATH, std::vector<std::string>{}, environment);
    }

    kv::testing::TempFolder temp_{"kv_envcheck_x11_"};
};

TEST_F(EnvcheckX11Test, FailingReportIsRunAgainThroughTheAfterShowMessage) {
    // An unknown Windows version fails; the picture is taken only once the re-run that message
    // 1041 starts has finished, after which the program ends.
    const fs::path picture = fs::path(KV_SCREENSHOT_DIR) / "envcheck_x11_failing.png";
    fs::remove(picture);
    auto envcheck = StartEnvcheck({"KESTROVIA_SCREENSHOT=" + picture.string()});
    EXPECT_EQ(envcheck->WaitForExit(15s), 0);
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(EnvcheckX11Test, FailingReportStaysOnScreen) {
    auto envcheck = StartEnvcheck();
    EXPECT_FALSE(envcheck->WaitForExit(1500ms).has_value());
}

TEST_F(EnvcheckX11Test, PassingMachineEndsByItself) {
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
    auto envcheck = StartEnvcheck();
    const auto exitCode = envcheck->WaitForExit(15s);
    if (!exitCode && kv::sys::PhysicalMemoryBytes() <= 1000ull * 1024 * 1024) {
        GTEST_SKIP() << "this machine has too little memory to pass";
    }
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
