/*
 * Checks the POSIX system helpers: the running program's path and names, StartProgram's argument
 * passing, exit codes, working folder, hidden output and detached start. It also covers TMPDIR
 * handling, file times, ExclusiveFile locking across processes, SharedLibrary lookups, version
 * parsing, the OS version read from a registry hive, and the memory and tick counts. The
 * SystemTest fixture points KESTROVIA_REGISTRY_MACHINE at a file in a fresh temporary folder for
 * each test and removes the variable afterwards, so the registry tests start with no hive file.
 */
#include "Platform/System/System.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Platform/Registry/Registry.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/RegistryValues.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;
using namespace kv::sys;

namespace {

using kv::testing::ReadFileBytes;
using kv::testing::WriteMachineString;

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTROVIA_REGISTRY_MACHINE", (dir_.Path() / "machine.reg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
    }
    // Waits up to two seconds for a detached program to leave its mark.
    static bool WaitForFile(const fs::path& file) {
        for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(file);
    }
    kv::testing::TempFolder dir_{"kv_system_"};
};

TEST(RunningProgram, PathAndNamesNameThisTestProgram) {
    EXPECT_TRUE(ProgramPath().is_absolute());
    // The test binary's file has no extension, so its display name equals its file name.
    EXPECT_EQ(ProgramFileName(), "kv_system_test");
    EXPECT_EQ(ProgramDisplayName(), "kv_system_test");
}

TEST(RunningProgram, DisplayNameDropsOnlyTheLastExtension) {
    struct Case {
        const char* file;
        const char* name;
    } cases[] = {
        {"/opt/suite/morvane.exe", "morvane"}, {"envcheck", "envcheck"}, {"/x/archive.tar.gz", "archive.tar"},
        {"relative/hotbutton", "hotbutton"},   {"", ""},
    };
    // Only the final dot-suffix is dropped, so archive.tar.gz keeps .tar, and an empty path gives
    // an empty name.
    for (const auto& c : cases) EXPECT_EQ(DisplayName(c.file), c.name) << c.file;
}

TEST_F(SystemTest, StartProgramPassesArgumentsVerbatimWithoutAShell) {
    const fs::path out = dir_.Path() / "args.txt";
    const std::vector<std::string> tricky = {"a b", "$(touch pwned)", "'", "x;y", ""};
    // The script writes each argument after $0 followed by '|', with $0 being the output path. An
    // empty argument therefore shows as "||" at the end, and the whole string proves each argument
    // arrived unsplit.
    std::vector<std::string> args = {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string()};
    args.insert(args.end(), tricky.begin(), tricky.end());
    StartResult result = StartProgram("/bin/sh", args, {.hidden = false, .wait = true, .workingDir = dir_.Path()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(out), "a b|$(touch pwned)|'|x;y||");
    // No pwned file means the $(...) text was never run by a shell.
    EXPECT_FALSE(fs::exists(dir_.Path() / "pwned"));
}

TEST_F(SystemTest, StartProgramReportsExitCodeAndWorkingFolder) {
    StartResult result =
        StartProgram("/bin/sh", {"-c", "pwd > where.txt; exit 7"}, {.hidden = true, .wait = true, .workingDir = dir_.Path()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 7);
    // pwd prints the resolved path, so the expected folder is canonicalised; the 7 passed to exit
    // comes back as exitCode.
    EXPECT_EQ(ReadFileBytes(dir_.Path() / "where.txt"), fs::canonical(dir_.Path()).string() + "\n");
}

TEST_F(SystemTest, HiddenProgramWritesItsOutputNowhere) {
    const fs::path out = dir_.Path() / "stdout.txt";
    StartResult result =
        StartProgram("/bin/sh", {"-c", "echo $(readlink /proc/$$/fd/1) > \"$0\"", out.string()}, {.hidden = true, .wait = true, .workingDir = {}});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(ReadFileBytes(out), "/dev/null\n");
}

TEST_F(SystemTest, MissingExecutableIsNotStarted) {
    for (bool wait : {true, false}) {
        // A missing file fails to start both with and without waiting, and exitCode stays -1. A
        // missing working folder also counts as not started.
        StartResult result = StartProgram(dir_.Path() / "no-such-program", {}, {.hidden = true, .wait = wait, .workingDir = {}});
        EXPECT_FALSE(result.started) << "wait=" << wait;
        EXPECT_EQ(result.exitCode, -1);
    }
    StartResult badFolder = StartProgram("/bin/true", {}, {.hidden = true, .wait = true, .workingDir = dir_.Path() / "none"});
    EXPECT_FALSE(badFolder.started);
}

TEST_F(SystemTest, DetachedProgramRunsAndLeavesNoZombie) {
    const fs::path mark = dir_.Path() / "mark";
    // Called without options, the start does not wait: exitCode stays -1 and the mark only appears
    // later.
    StartResult result = StartProgram("/bin/sh", {"-c", "sleep 0.1; touch \"$0\"", mark.string()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(WaitForFile(mark));
    // The intermediate child was reaped and the program belongs to init, not to us.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(SystemTest, TempDirFollowsTmpdirWithATrailingSeparator) {
    // TMPDIR is saved and restored because the test changes the environment of the whole process.
    const char* saved = std::getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp/kv", 1);
    EXPECT_EQ(TempDir(), "/var/tmp/kv/");
    setenv("TMPDIR", "/var/tmp/kv/", 1);
    EXPECT_EQ(TempDir(), "/var/tmp/kv/");
    // An empty TMPDIR is treated like an unset one and gives /tmp/.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(TempDir(), "/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempDir(), "/tmp/");
    if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
}

TEST_F(SystemTest, FileWriteTimeReadsTheModificationTime) {
    const fs::path file = dir_.Path() / "dated.txt";
    std::ofstream(file) << "x";
    // utimes takes the access time first and the modification time second. FileWriteTime must
    // return the second one in whole seconds, dropping the 500000 microseconds.
    timeval times[2] = {{1000000000, 0}, {1234567890, 500000}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    EXPECT_EQ(FileWriteTime(file), std::optional<std::time_t>(1234567890));
    EXPECT_EQ(FileWriteTime(dir_.Path() / "missing"), std::nullopt);
}

TEST_F(SystemTest, ExclusiveFileKeepsOtherOpenersOut) {
    const fs::path file = dir_.Path() / "held.dat";
    // Without the second argument set to true, a missing file is reported NotFound instead of
    // being created.
    EXPECT_EQ(ExclusiveFile(file).GetStatus(), ExclusiveFile::Status::NotFound);
    ExclusiveFile first(file, true);
    ASSERT_EQ(first.GetStatus(), ExclusiveFile::Status::Opened);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(ExclusiveFile(file).GetStatus(), ExclusiveFile::Status::InUse);

    // The child checks the lock from a separate process and reports back through its exit status,
    // because gtest assertions made in a forked child do not reach the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ExclusiveFile(file).GetStatus() == ExclusiveFile::Status::InUse ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process must see the lock";

    // Moving hands the lock to moved and leaves first closed; the lock is only released by Close
    // on the new owner.
    ExclusiveFile moved = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(ExclusiveFile(file).GetStatus(), ExclusiveFile::Status::InUse);
    moved.Close();
    EXPECT_EQ(ExclusiveFile(file).GetStatus(), ExclusiveFile::Status::Opened);
}

TEST_F(SystemTest, SharedLibraryFindsExportsOfExactlyThatFile) {
    SharedLibrary plain(KV_OCX_PLAIN);
    ASSERT_TRUE(plain.IsLoaded());
    // The fixture library exports kv_fixture_plain_value, which returns 42, but no
    // DllRegisterServer, so looking up the latter must give null rather than a symbol from another
    // loaded library.
    auto value = reinterpret_cast<int (*)()>(plain.Symbol("kv_fixture_plain_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    EXPECT_EQ(plain.Symbol("DllRegisterServer"), nullptr);

    EXPECT_FALSE(SharedLibrary(dir_.Path() / "missing.so").IsLoaded());
    // A bare name is a file in the current folder, never a library from the search path.
    EXPECT_FALSE(SharedLibrary("libc.so.6").IsLoaded());
    // A library that failed to load returns null for any symbol.
    EXPECT_EQ(SharedLibrary("libc.so.6").Symbol("printf"), nullptr);
}

TEST(VersionNumber, ParsesMajorAndMinor) {
    using V = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* text;
        V expected;
    } cases[] = {
        {"5.1", V({5, 1})}, {"4.10.2222", V({4, 10})}, {"6.0", V({6, 0})}, {"10.0.19045", V({10, 0})},
        {"", std::nullopt}, {"5", std::nullopt},       {"5.", std::nullopt}, {".1", std::nullopt},
        {"5.x", std::nullopt}, {"5.1a", std::nullopt}, {" 5.1", std::nullopt},
    };
    // Only digits, a dot and digits are accepted, optionally followed by a further dot part.
    // Missing parts, letters and a leading space all give nullopt.
    for (const auto& c : cases) EXPECT_EQ(ParseVersionNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(SystemTest, OsVersionOfTheNtFamily) {
    // Both keys are written to the test hive, and the NT record takes its service pack text from
    // CSDVersion.
    WriteMachineString("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "5.1");
    WriteMachineString("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion", "Service Pack 3");
    // Present on NT machines too; the NT key wins.
    WriteMachineString("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber", "4.10.2222");
    EXPECT_EQ(ReadOsVersion(), (OsVersionRecord{5, 1, kPlatformWin32NT, "Service Pack 3"}));
}

TEST_F(SystemTest, OsVersionOfThe9xFamily) {
    WriteMachineString("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber", "4.10.2222");
    // Without the NT key the 9x value is used, with the 9x platform constant and an empty service
    // pack.
    EXPECT_EQ(ReadOsVersion(), (OsVersionRecord{4, 10, kPlatformWin32Windows, ""}));
}

TEST_F(SystemTest, OsVersionAbsentOrUnreadable) {
    EXPECT_EQ(ReadOsVersion(), std::nullopt);  // no hive file at all
    WriteMachineString("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CSDVersion", "Service Pack 1");
    EXPECT_EQ(ReadOsVersion(), std::nullopt);  // key without its version value
    WriteMachineString("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "five");
    EXPECT_EQ(ReadOsVersion(), std::nullopt);
    {
        // The braces end the registry object's life before the read that follows.
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", false));
        reg.WriteInteger("CurrentVersion", 6);  // a number where text belongs
    }
    EXPECT_EQ(ReadOsVersion(), std::nullopt);
}

TEST(Memory, PhysicalMemoryMatchesTheKernelsCount) {
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    std::uint64_t kib = 0;
    // The first line of /proc/meminfo is MemTotal in KiB, so the expected byte count is that
    // number times 1024.
    meminfo >> label >> kib;
    ASSERT_EQ(label, "MemTotal:");
    EXPECT_EQ(PhysicalMemoryBytes(), kib * 1024);
}

TEST(Ticks, TickCountCountsMilliseconds) {
    const std::uint32_t start = TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Unsigned subtraction keeps elapsed right even if the 32-bit counter wraps between the two
    // reads, and the 5000 ms ceiling catches a counter running in the wrong unit.
    const std::uint32_t elapsed = TickCount() - start;
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
