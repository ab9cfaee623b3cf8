// keymover end to end: the built program run on hive files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "Platform/Registry/RegFile.h"
#include "tests/Platform/Registry/TestSupport.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/SettingsHive.h"

namespace kv::registry {
namespace {

using kv::testing::ReadFileBytes;
using test::UserReachableTempFolder;
using test::WriteBytes;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    bool asOrdinaryUser = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes a file may grow to, as a nearly full disk
};

// A hive file as a UTF-8 editor would write it; keys are given below the root.
std::string HiveText(const std::string& rootName, const std::vector<std::pair<std::string, std::vector<std::string>>>& keys) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& [path, values] : keys) {
        text += "[" + rootName + "\\" + path + "]\r\n";
        for (const auto& line : values) text += line + "\r\n";
        text += "\r\n";
    }
    return text;
}

const std::vector<std::pair<std::string, std::vector<std::string>>> kNestedSettings = {
    {"SOFTWARE\\Tarvolen", {"\"Other\"=\"keep\""}},
    {"SOFTWARE\\Tarvolen\\Morvane.Net",
     {"\"AppPath\"=\"C:\\\\Morvane\\\\\"", "@=\"default written last\"", "\"Count\"=dword:00000007",
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00", "\"Big\"=hex(b):01,02,03,04,05,06,07,08",
      "\"Odd kind\"=hex(99):ab,cd", "\"Raw text\"=hex(1):41,00"}},
    {"SOFTWARE\\Tarvolen\\Morvane.Net\\Level1", {"\"L1\"=\"one\""}},
    {"SOFTWARE\\Tarvolen\\Morvane.Net\\Level1\\Level2", {"\"Blob\"=hex:01,02,\\", "  03"}},
    {"SOFTWARE\\Tarvolen\\Morvane.Net\\Level1\\Level2\\Level3", {"\"Deep\"=hex(2):25,00,41,00,25,00,00,00", "@=\"\""}},
    {"SOFTWARE\\Tarvolen\\Morvane.Net\\Second", {}},
    {"SOFTWARE\\Tarvolen\\Zeta", {"\"z\"=dword:00000001"}},
};

class KeymoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.Path() / "user");
        std::filesystem::create_directories(dir_.Path() / "etc");
        userFile_ = dir_.Path() / "user" / "user.reg";
        machineFile_ = dir_.Path() / "etc" / "machine.reg";
    }

    // Starts keymover on the test's hive files; its output goes to files in the folder.
    pid_t Start(const RunOptions& options = {}) {
        // The unprivileged user may not reach the build tree (a clone inside /root, mode 700),
        // so that run uses a copy inside the test's own folder.
        std::filesystem::path program = KEYMOVER_PATH;
        if (options.asOrdinaryUser) {
            program = dir_.Path() / "keymover";
            std::filesystem::copy_file(KEYMOVER_PATH, program, std::filesystem::copy_options::overwrite_existing);
        }
        int out = ::open((dir_.Path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = ::open((dir_.Path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (options.asOrdinaryUser && ::geteuid() == 0 &&
                (::setgid(test::kUnprivilegedId) != 0 || ::setuid(test::kUnprivilegedId) != 0))
                ::_exit(120);
            if (options.fileSizeLimit != RLIM_INFINITY) {
                // A write beyond the limit then fails with an error instead of ending the program.
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
            }
            ::setenv("KESTROVIA_REGISTRY_USER", userFile_.c_str(), 1);
            ::setenv("KESTROVIA_REGISTRY_MACHINE", machineFile_.c_str(), 1);
            ::execl(program.c_str(), "keymover", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        return child;
    }

    RunResult Wait(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir_.Path() / "stdout"),
                         ReadFileBytes(dir_.Path() / "stderr")};
    }

    RunResult Run(const RunOptions& options = {}) { return Wait(Start(options)); }

    static RegKey Tree(const std::filesystem::path& file, Root root) {
        return ParseRegFile(ReadFileBytes(file), file.string(), root);
    }

    UserReachableTempFolder dir_;
    std::filesystem::path userFile_;
    std::filesystem::path machineFile_;
};

// What the old key must become: the same tree under the new name, the default value first.
RegKey Moved(const RegKey& key, const std::u16string& name) {
    RegKey moved(name);
    if (const RegValue* byDefault = key.FindValue(u"")) moved.SetValue(u"", byDefault->value);
    for (const auto& v : key.Values()) moved.SetValue(v.name, v.value);
    for (const auto& sub : key.Subkeys()) moved.AdoptSubkey(Moved(sub, sub.Name()), sub.Name());
    return moved;
}

TEST_F(KeymoverTest, MovesThreeLevelsOfNestingCompleteForBothRoots) {
    WriteBytes(userFile_, HiveText("HKEY_CURRENT_USER", kNestedSettings));
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", kNestedSettings));
    const RegKey userBefore = Tree(userFile_, Root::CurrentUser);

    RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    for (auto [file, root] : {std::pair{userFile_, Root::CurrentUser}, std::pair{machineFile_, Root::LocalMachine}}) {
        SCOPED_TRACE(file.string());
        const RegKey after = Tree(file, root);
        const RegKey* tarvolen = after.Find({u"SOFTWARE", u"Tarvolen"});
        ASSERT_NE(tarvolen, nullptr);
        EXPECT_EQ(tarvolen->FindSubkey(u"Morvane.Net"), nullptr) << "the old key is gone";
        const RegKey* moved = tarvolen->FindSubkey(u"Kestrovia");
        ASSERT_NE(moved, nullptr);
        const RegKey& old = *userBefore.Find({u"SOFTWARE", u"Tarvolen", u"Morvane.Net"});
        EXPECT_EQ(*moved, Moved(old, u"Kestrovia"));
        EXPECT_EQ(moved->Values().front().name, u"") << "the default value comes first";
        EXPECT_NE(tarvolen->FindValue(u"Other"), nullptr);
        EXPECT_NE(tarvolen->FindSubkey(u"Zeta"), nullptr);
    }
}

TEST_F(KeymoverTest, BothKeysPresentAreLeftUnchanged) {
    auto settings = kNestedSettings;
    settings.push_back({"SOFTWARE\\Tarvolen\\Kestrovia", {"\"AppPath\"=\"new\""}});
    WriteBytes(userFile_, HiveText("HKEY_CURRENT_USER", settings));
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", settings));
    const std::string userBefore = ReadFileBytes(userFile_), machineBefore = ReadFileBytes(machineFile_);

    RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFileBytes(userFile_), userBefore);
    EXPECT_EQ(ReadFileBytes(machineFile_), machineBefore);
}

TEST_F(KeymoverTest, SecondRunChangesNothing) {
    WriteBytes(userFile_, HiveText("HKEY_CURRENT_USER", kNestedSettings));
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", kNestedSettings));
    ASSERT_EQ(Run().exitCode, 0);
    const std::string userAfterFirst = ReadFileBytes(userFile_), machineAfterFirst = ReadFileBytes(machineFile_);
    struct stat userStat {}, machineStat {};
    ::stat(userFile_.c_str(), &userStat);
    ::stat(machineFile_.c_str(), &machineStat);

    RunResult second = Run();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out + second.err, "");
    EXPECT_EQ(ReadFileBytes(userFile_), userAfterFirst);
    EXPECT_EQ(ReadFileBytes(machineFile_), machineAfterFirst);
    struct stat userStat2 {}, machineStat2 {};
    ::stat(userFile_.c_str(), &userStat2);
    ::stat(machineFile_.c_str(), &machineStat2);
    EXPECT_EQ(userStat2.st_ino, userStat.st_ino) << "the file was not even rewritten";
    EXPECT_EQ(machineStat2.st_ino, machineStat.st_ino);
}

// As an ordinary user (the tests drop root for this run): the user part is done, the machine
// hive, which only an administrator may change, is silently left alone.
TEST_F(KeymoverTest, ReadOnlyMachineHiveIsSkippedSilently) {
    WriteBytes(userFile_, HiveText("HKEY_CURRENT_USER", kNestedSettings));
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", kNestedSettings));
    test::GiveToUser(dir_.Path() / "user");
    std::filesystem::permissions(machineFile_, std::filesystem::perms(0444));
    std::filesystem::permissions(dir_.Path() / "etc", std::filesystem::perms(0555));
    const std::string machineBefore = ReadFileBytes(machineFile_);
    if (const std::string why = test::WhyUserCannotReach(dir_.Path()); !why.empty()) GTEST_SKIP() << why;

    RunResult result = Run({.asOrdinaryUser = true});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const RegKey user = Tree(userFile_, Root::CurrentUser);
    EXPECT_NE(user.Find({u"SOFTWARE", u"Tarvolen", u"Kestrovia", u"Level1", u"Level2", u"Level3"}), nullptr);
    EXPECT_EQ(user.Find({u"SOFTWARE", u"Tarvolen", u"Morvane.Net"}), nullptr);
    EXPECT_EQ(ReadFileBytes(machineFile_), machineBefore);
}

// A subkey whose name the suite's single-byte text cannot hold moves with everything else,
// its name unchanged.
TEST_F(KeymoverTest, NamesBeyondWindows1252MoveUnchanged) {
    std::u16string text =
        u"Windows Registry Editor Version 5.00\n\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Tarvolen\\Morvane.Net]\n\"AppPath\"=\"C:\\\\M\"\n\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Tarvolen\\Morvane.Net\\Level1]\n\"L1\"=dword:00000001\n\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Tarvolen\\Morvane.Net\\Level1\\\u0416\u0443\u0440\u043d\u0430\u043b]\n"
        u"\"\u0416\"=\"y\"\n\n";
    WriteBytes(userFile_, test::Utf16File(text));
    const RegKey userBefore = Tree(userFile_, Root::CurrentUser);

    RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const RegKey after = Tree(userFile_, Root::CurrentUser);
    const RegKey* moved = after.Find({u"SOFTWARE", u"Tarvolen", u"Kestrovia"});
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(*moved, Moved(*userBefore.Find({u"SOFTWARE", u"Tarvolen", u"Morvane.Net"}), u"Kestrovia"));
    EXPECT_EQ(after.Find({u"SOFTWARE", u"Tarvolen", u"Morvane.Net"}), nullptr);
}

// The user's hive cannot be rewritten (the disk is as good as full): the error names the key
// and the file, the old key stays whole, and the machine hive is not touched.
TEST_F(KeymoverTest, FailedRewriteKeepsTheOldKeyWholeAndStops) {
    WriteBytes(userFile_, HiveText("HKEY_CURRENT_USER", kNestedSettings));
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", kNestedSettings));
    const std::string userBefore = ReadFileBytes(userFile_), machineBefore = ReadFileBytes(machineFile_);

    // Room for the error report, not for the rewritten hive (UTF-16, twice the size of this text).
    ASSERT_GT(userBefore.size(), 600u);
    RunResult result = Run({.fileSizeLimit = userBefore.size()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Morvane.Net"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(userFile_.string()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("left unchanged"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFileBytes(userFile_), userBefore);
    EXPECT_EQ(ReadFileBytes(machineFile_), machineBefore);
}

TEST_F(KeymoverTest, DamagedHiveIsReportedWithFileAndLine) {
    WriteBytes(userFile_, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\r\n");
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", kNestedSettings));
    const std::string machineBefore = ReadFileBytes(machineFile_);

    RunResult result = Run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("\"" + userFile_.string() + "\", line 3"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFileBytes(machineFile_), machineBefore);
}

TEST_F(KeymoverTest, NothingToMoveCreatesNoFile) {
    RunResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_FALSE(std::filesystem::exists(userFile_));
    EXPECT_FALSE(std::filesystem::exists(machineFile_));
}

// keymover killed at random moments while it moves 20,000 values: every time, the hive holds
// either the old key whole and no new key, or the new key whole and no old key; a rerun then
// completes the move.
TEST_F(KeymoverTest, KillAtAnyMomentLeavesNothingOrEverythingMoved) {
    const std::string original = kv::testing::SettingsHiveText("HKEY_CURRENT_USER", 20000);
    WriteBytes(userFile_, original);
    const RegKey before = Tree(userFile_, Root::CurrentUser);
    const RegKey& oldKey = *before.Find({u"SOFTWARE", u"Tarvolen", u"Morvane.Net"});
    const RegKey expected = Moved(oldKey, u"Kestrovia");

    auto check = [&](const char* when) {
        const RegKey tree = Tree(userFile_, Root::CurrentUser);
        const RegKey* tarvolen = tree.Find({u"SOFTWARE", u"Tarvolen"});
        if (!tarvolen) {
            ADD_FAILURE() << when << ": the hive lost its keys";
            return false;
        }
        EXPECT_NE(tarvolen->FindSubkey(u"Other"), nullptr) << when;
        const RegKey* oldNow = tarvolen->FindSubkey(u"Morvane.Net");
        const RegKey* newNow = tarvolen->FindSubkey(u"Kestrovia");
        if (oldNow) {
            EXPECT_EQ(*oldNow, oldKey) << when << ": the old key is whole";
            EXPECT_EQ(newNow, nullptr) << when << ": no new key beside the old one";
        } else if (!newNow) {
            ADD_FAILURE() << when << ": the settings are lost";
        } else {
            EXPECT_EQ(*newNow, expected) << when << ": the new key is complete";
        }
        return oldNow == nullptr;
    };

    // How long one whole run takes here, so that the kills land all over it.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run().exitCode, 0);
    const auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    check("after a whole run");

    // One kill in each tenth of a whole run, at a random moment within it.
    constexpr int kAttempts = 10;
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> within(0, wholeRun.count() / kAttempts);
    int interrupted = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto moment = std::chrono::microseconds(wholeRun.count() * attempt / kAttempts + within(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " + std::to_string(moment.count()) + " us");
        WriteBytes(userFile_, original);
        pid_t child = Start();
        std::this_thread::sleep_for(moment);
        ::kill(child, SIGKILL);
        if (Wait(child).exitCode != 0) ++interrupted;
        check("after the kill");
        if (::testing::Test::HasFailure()) return;
        EXPECT_EQ(Run().exitCode, 0) << "the rerun";
        EXPECT_TRUE(check("after the rerun")) << "the rerun finishes the move";
    }
    EXPECT_GT(interrupted, 0) << "at least one kill came before keymover ended";
}

}  // namespace
}  // namespace kv::registry
