// keymover end to end: the built program run on hive files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "Platform/Registry/RegFile.h"
#include "tests/Platform/Registry/TestSupport.h"
#include "tests/fixtures/FileBytes.h"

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

    RunResult Run(bool asOrdinaryUser = false) {
        auto outFile = dir_.Path() / "stdout", errFile = dir_.Path() / "stderr";
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (asOrdinaryUser && ::geteuid() == 0 &&
                (::setgid(test::kUnprivilegedId) != 0 || ::setuid(test::kUnprivilegedId) != 0))
                ::_exit(120);
            ::setenv("KESTROVIA_REGISTRY_USER", userFile_.c_str(), 1);
            ::setenv("KESTROVIA_REGISTRY_MACHINE", machineFile_.c_str(), 1);
            ::execl(KEYMOVER_PATH, "keymover", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        int status = 0;
        ::waitpid(child, &status, 0);
        return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(outFile), ReadFileBytes(errFile)};
    }

    static RegKey Tree(const std::filesystem::path& file, Root root) {
        return ParseRegFile(ReadFileBytes(file), file.string(), root);
    }

    UserReachableTempFolder dir_;
    std::filesystem::path userFile_;
    std::filesystem::path machineFile_;
};

// What the old key must become: the same tree under the new name, the default value first.
RegKey Moved(RegKey key, const std::u16string& name) {
    key.name = name;
    std::stable_partition(key.values.begin(), key.values.end(), [](const RegValue& v) { return v.name.empty(); });
    for (auto& sub : key.subkeys) sub = Moved(sub, sub.name);
    return key;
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
        EXPECT_EQ(moved->values.front().name, u"") << "the default value comes first";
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

    RunResult result = Run(true);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const RegKey user = Tree(userFile_, Root::CurrentUser);
    EXPECT_NE(user.Find({u"SOFTWARE", u"Tarvolen", u"Kestrovia", u"Level1", u"Level2", u"Level3"}), nullptr);
    EXPECT_EQ(user.Find({u"SOFTWARE", u"Tarvolen", u"Morvane.Net"}), nullptr);
    EXPECT_EQ(ReadFileBytes(machineFile_), machineBefore);
}

// A subkey whose name the suite's text cannot hold stops the copy half way: the partial new
// key is removed, the old key stays whole, and the machine hive is not touched.
TEST_F(KeymoverTest, ErrorWhileCopyingKeepsTheOldKeyWholeAndStops) {
    std::u16string text =
        u"Windows Registry Editor Version 5.00\n\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Tarvolen\\Morvane.Net]\n\"AppPath\"=\"C:\\\\M\"\n\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Tarvolen\\Morvane.Net\\Level1]\n\"L1\"=dword:00000001\n\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Tarvolen\\Morvane.Net\\Level1\\\u0416\u0443\u0440\u043d\u0430\u043b]\n"
        u"\"x\"=\"y\"\n\n";
    WriteBytes(userFile_, test::Utf16File(text));
    WriteBytes(machineFile_, HiveText("HKEY_LOCAL_MACHINE", kNestedSettings));
    const RegKey userBefore = Tree(userFile_, Root::CurrentUser);
    const std::string machineBefore = ReadFileBytes(machineFile_);

    RunResult result = Run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Morvane.Net"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(userFile_.string()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("left unchanged"), std::string::npos) << result.err;
    EXPECT_EQ(Tree(userFile_, Root::CurrentUser), userBefore);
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

}  // namespace
}  // namespace kv::registry
