// Descriptors against real windows: a private Xvfb, with and without a window manager, and the
// stand-in sibling program as the imaging program and as Canon's camera program.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Core/Utils/Descriptors.h"
#include "Platform/Desktop/X11Desktop.h"
#include "Platform/Registry/Registry.h"
#include "Platform/System/System.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/sibling/SiblingProcess.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

namespace fs = std::filesystem;
using kv::registry::Root;
using kv::registry::TRegistry;
using kv::testing::SiblingProcess;
using kv::testing::WindowManagerNames;
using kv::testing::WindowManagers;

// A fixture template typed over a window manager, so each test runs once for each manager type in
// the suite's list.
template <typename WindowManager>
class DescriptorsX11Test : public kv::testing::XvfbTest<WindowManager> {
protected:
    // Both hives go to files in this test's temp folder, and window look-ups go through the X11
    // desktop.
    void SetUp() override {
        setenv("KESTROVIA_REGISTRY_USER", (temp_.Path() / "user.reg").c_str(), 1);
        setenv("KESTROVIA_REGISTRY_MACHINE", (temp_.Path() / "machine.reg").c_str(), 1);
        kv::desktop::UseX11Desktop();  // as the core's start-up does in the programs
    }
    void TearDown() override {
        // Frees this thread's shared descriptors so the next test starts with empty instances.
        kv::FreeThreadDescriptors();
    }

    kv::testing::TempFolder temp_{"kv_descriptors_x11_"};
};

// Instantiates every test for each type in WindowManagers, naming each run by WindowManagerNames.
TYPED_TEST_SUITE(DescriptorsX11Test, WindowManagers, WindowManagerNames);

TYPED_TEST(DescriptorsX11Test, ImagingProgramIsRunningWhileItsWindowExists) {
    EXPECT_FALSE(kv::Quillon().GetIsRunning());
    EXPECT_EQ(kv::Quillon().GetMainWindow(), kv::desktop::kNoWindow);

    // A window whose class matches the imaging program's main form class name; the title plays no
    // part in that look-up.
    SiblingProcess imaging("TQuillonMainForm", "Kestrovia Imaging");
    EXPECT_TRUE(kv::Quillon().GetIsRunning());
    EXPECT_EQ(kv::Quillon().GetMainWindow(), imaging.Window());
    EXPECT_FALSE(kv::Dravelle().GetIsRunning());
    EXPECT_FALSE(kv::TMVServer().GetIsRunning());
    // A title is not a class name.
    EXPECT_FALSE(kv::TRemoteCaptureDC().GetIsRunning());

    // Once the window is gone the next look-up finds nothing, so the result is not kept from the
    // earlier call.
    imaging.Stop();
    EXPECT_FALSE(kv::Quillon().GetIsRunning());
}

TYPED_TEST(DescriptorsX11Test, WindowlessSiblingsAreNeverRunning) {
    // Their class name is empty, which names no window.
    SiblingProcess any("KestroviaImporter", "Importer");
    EXPECT_FALSE(kv::TNorrishImporter().GetIsRunning());
    EXPECT_FALSE(kv::TBrixel().GetIsRunning());
}

TYPED_TEST(DescriptorsX11Test, CameraProgramIsFoundByTitleAndStartedOnce) {
    const fs::path folder = this->temp_.Path() / "Canon RemoteCapture";
    const fs::path starts = this->temp_.Path() / "starts";
    const fs::path pidFile = this->temp_.Path() / "camera.pid";
    fs::create_directories(folder);
    const fs::path program = folder / ("RemoteCaptureDC" + std::string(kv::sys::kExecutableSuffix));
    // The script appends its working folder to "starts" and its process id to the pid file, then
    // execs the window program. exec keeps that id, so the pid file names the process that owns
    // the window.
    std::ofstream(program) << "#!/bin/sh\n"
                           << "pwd >> '" << starts.string() << "'\n"
                           << "echo $$ > '" << pidFile.string() << "'\n"
                           << "exec '" << SiblingProcess::ProgramPath().string()
                           << "' --class CanonMainWindow --title 'RemoteCapture DC'\n";
    fs::permissions(program, fs::perms::owner_all);
    {
        TRegistry registry(Root::LocalMachine);
        ASSERT_TRUE(registry.OpenKey("\\SOFTWARE\\Canon\\RemoteCaptureDC", true));
        // The folder is written without a trailing "/".
        registry.WriteString("InstPath_forUIW", folder.string());
    }

    kv::TRemoteCaptureDC camera;
    EXPECT_FALSE(camera.GetIsRunning());
    const auto before = std::chrono::steady_clock::now();
    camera.Run("ignored");
    const auto waited = std::chrono::steady_clock::now() - before;
    // At least the first and the last second, whatever happened in between.
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_TRUE(camera.GetIsRunning());

    // A second Run while the window exists starts nothing, so "starts" must hold exactly one line.
    camera.Run("");  // already running: nothing more is started
    std::ifstream startsIn(starts);
    std::string line;
    ASSERT_TRUE(std::getline(startsIn, line));
    // The single line shows that the program started with its own folder as the working folder.
    EXPECT_EQ(fs::path(line), folder);  // started in its own folder
    EXPECT_FALSE(std::getline(startsIn, line)) << "started twice";

    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // After SIGTERM the window closes; polling for up to 10 seconds gives the X server time to
    // drop it.
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (camera.GetIsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(camera.GetIsRunning());
}

}  // namespace
