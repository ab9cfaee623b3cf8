// TRegistry over real hive files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Platform/Registry/RegFile.h"
#include "Platform/Registry/Registry.h"
#include "tests/Platform/Registry/TestSupport.h"
#include "tests/fixtures/FileBytes.h"

namespace kv::registry {
namespace {

using kv::testing::ReadFileBytes;
using test::UserReachableTempFolder;
using test::WriteBytes;

// Fixture that points both hive files into a fresh temporary folder through environment variables
// before each test, so every TRegistry built in a test reads and writes only there. The user hive
// sits in a "user" subfolder that does not exist yet, which lets a test see the folder appear on
// the first write.
class RegistryTest : public ::testing::Test {
protected:
    // setenv with overwrite 1 replaces the previous test's paths, because all tests share one
    // process environment. HivePath prefers these variables over the config folders, as the
    // HivePath test below shows.
    void SetUp() override {
        userFile_ = dir_.Path() / "user" / "user.reg";
        machineFile_ = dir_.Path() / "machine.reg";
        ::setenv("KESTROVIA_REGISTRY_USER", userFile_.c_str(), 1);
        ::setenv("KESTROVIA_REGISTRY_MACHINE", machineFile_.c_str(), 1);
    }

    // The user hive as a fresh reader sees it in the file.
    RegKey UserFileTree() const { return ParseRegFile(ReadFileBytes(userFile_), userFile_.string(), Root::CurrentUser); }

    // Folder that both hive paths live in; it is opened to mode 0755 so the unprivileged user of
    // the permission test can reach it.
    UserReachableTempFolder dir_;
    std::filesystem::path userFile_;
    std::filesystem::path machineFile_;
};

TEST_F(RegistryTest, MissingFileIsAnEmptyHiveCreatedWithItsFolderOnFirstWrite) {
    TRegistry reg(Root::CurrentUser);
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_TRUE(reg.CanWrite());
    // Reading a key and asking CanWrite leave nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(userFile_));

    ASSERT_TRUE(reg.OpenKey("Software\\Tarvolen\\Kestrovia", true));
    reg.WriteString("AppPath", "C:\\Suite\\");
    ASSERT_TRUE(std::filesystem::exists(userFile_));
    // The file starts with the UTF-16LE mark FF FE, then 'W' as the 16-bit unit W, NUL: the first
    // letter of the header line.
    EXPECT_EQ(ReadFileBytes(userFile_).substr(0, 4), std::string("\xFF\xFEW\0", 4)) << "UTF-16LE with mark";

    // Parsed separately from reg, so the check sees what the file holds rather than reg's memory.
    const RegKey tree = UserFileTree();
    const RegKey* key = tree.Find({u"Software", u"Tarvolen", u"Kestrovia"});
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue(u"AppPath"), nullptr);
    // Only the hive and its lock file: the temporary file was renamed into place.
    std::vector<std::string> files;
    // Any temporary file left over would show up here as a third name.
    for (auto& entry : std::filesystem::directory_iterator(userFile_.parent_path()))
        files.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, hence the sort before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

// Names match without regard to case, but the first spelling stays: writing "APPPATH" replaces the
// data of "AppPath" without renaming it.
TEST_F(RegistryTest, KeysAndValuesIgnoreLetterCaseAndKeepTheirSpelling) {
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvolen\\Morvane.Net", true));
    reg.WriteString("AppPath", "first");
    reg.WriteString("APPPATH", "second");
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"AppPath"});
    EXPECT_EQ(reg.ReadString("appPATH"), "second");

    // After CloseKey, a path with no leading backslash resolves from the root, so KeyExists below
    // finds the key in a different spelling.
    reg.CloseKey();
    EXPECT_TRUE(reg.KeyExists("SOFTWARE\\TARVOLEN\\morvane.net"));
    ASSERT_TRUE(reg.OpenKey("software\\tarvolen", false));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Morvane.Net"});
    // Opening "\SOFTWARE" with create finds the existing key instead of adding a second one, so
    // the root still lists one subkey with its first spelling.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", true));
    reg.CloseKey();
    // An empty path opens the hive's root.
    ASSERT_TRUE(reg.OpenKey("", false));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Software"});
}

// Every ASCII letter and the letters Windows-1252 adds find their name in the other case;
// letters that only look alike do not.
TEST_F(RegistryTest, NamesIgnoreCaseForEveryLetter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Pairs each lowercase ASCII letter with its uppercase form by subtracting 32, e.g. 'a' (97)
    // with 'A' (65).
    for (char c = 'a'; c <= 'z'; ++c) pairs.push_back({std::string(1, c), std::string(1, static_cast<char>(c - 32))});
    pairs.push_back({"\xE9", "\xC9"});  // e acute
    pairs.push_back({"\x9A", "\x8A"});  // s caron
    pairs.push_back({"\xFF", "\x9F"});  // y diaeresis
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\Names", true));
    for (const auto& [lower, upper] : pairs) {
        reg.WriteString("value " + lower, lower);
        // Each subkey is created by absolute path, then \Names is reopened so the next WriteString
        // lands in \Names again.
        ASSERT_TRUE(reg.OpenKey("\\Names\\key " + lower, true));
        ASSERT_TRUE(reg.OpenKey("\\Names", false));
    }
    for (const auto& [lower, upper] : pairs) {
        // Each value and key is looked up in the other case.
        EXPECT_EQ(reg.ReadString("VALUE " + upper), lower) << lower;
        EXPECT_TRUE(reg.KeyExists("\\NAMES\\KEY " + upper)) << lower;
    }
    // The counts equal the number of pairs, so no name was stored twice under two spellings.
    EXPECT_EQ(reg.GetValueNames().size(), pairs.size());
    EXPECT_EQ(reg.GetKeyNames().size(), pairs.size());
    EXPECT_FALSE(reg.ValueExists("value \xC0")) << "A grave is not a";
    // The literal is split so the hex escape ends before "e"; written as one literal, \xDFe would
    // read as a single escape. Matching goes one letter to one letter, so this name does not match
    // "STRASSE".
    reg.WriteString("stra\xDF" "e", "sharp s");
    EXPECT_FALSE(reg.ValueExists("STRASSE"));
}

TEST_F(RegistryTest, PathsAreRelativeToTheCurrentKeyUnlessTheyStartWithABackslash) {
    TRegistry reg(Root::CurrentUser);
    // A relative path with create builds both levels at once.
    ASSERT_TRUE(reg.OpenKey("A\\B", true));
    EXPECT_EQ(reg.CurrentPath(), "A\\B");
    ASSERT_TRUE(reg.OpenKey("C", true));
    EXPECT_EQ(reg.CurrentPath(), "A\\B\\C");
    EXPECT_TRUE(reg.KeyExists("\\A\\B\\C"));
    EXPECT_FALSE(reg.KeyExists("A"));  // relative: A\B\C\A
    ASSERT_TRUE(reg.OpenKey("\\A", false));
    EXPECT_EQ(reg.CurrentPath(), "A");
    EXPECT_TRUE(reg.HasSubKeys());
    // Opening a missing key without create returns false instead of throwing.
    EXPECT_FALSE(reg.OpenKey("Missing", false));
    EXPECT_EQ(reg.CurrentPath(), "A") << "a failed open keeps the current key";
}

// Value and subkey names come back in the order they were first written, not sorted.
TEST_F(RegistryTest, EnumerationKeepsCreationOrder) {
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("K", true));
    for (const char* name : {"zeta", "alpha", "Mid"}) {
        reg.WriteInteger(name, 1);
        // CreateKey takes an absolute path and leaves the current key at K, since the next
        // WriteInteger still lands in K.
        reg.CreateKey(std::string("\\K\\") + name);
    }
    // The default value has the empty name and, written last, is listed last.
    reg.WriteString("", "default");
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"zeta", "alpha", "Mid", ""}));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"zeta", "alpha", "Mid"}));
    // A second TRegistry over the same file sees the same order, so the order is kept in the file,
    // not only in reg's memory.
    TRegistry other(Root::CurrentUser);
    ASSERT_TRUE(other.OpenKey("\\K", false));
    EXPECT_EQ(other.GetValueNames(), reg.GetValueNames());
}

TEST_F(RegistryTest, TypedValuesRoundTripAndRefuseOtherKinds) {
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("Typed", true));
    reg.WriteString("Text", "Caf\xe9 \x80");  // Windows-1252: e acute, euro sign
    reg.WriteExpandString("Expand", "%TEMP%\\x");
    reg.WriteMultiString("Multi", {"one", "two"});
    reg.WriteInteger("Int", -5);
    reg.WriteInt64("Int64", -(std::int64_t{1} << 40));
    reg.WriteBinaryData("Bytes", {0, 1, 255});

    EXPECT_EQ(reg.ReadString("Text"), "Caf\xe9 \x80");
    // Each Windows-1252 byte becomes one 16-bit unit: 0x80 becomes U+20AC (bytes AC 20), and a
    // final 0, 0 ends the string.
    EXPECT_EQ(reg.ReadRaw("Text")->data, (std::vector<std::uint8_t>{'C', 0, 'a', 0, 'f', 0, 0xe9, 0, ' ', 0, 0xac, 0x20, 0, 0}));
    EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%\\x");
    // The raw value keeps the expand-string kind apart from its text, and ReadString returns the
    // text without expanding %TEMP%.
    EXPECT_EQ(reg.ReadRaw("Expand")->kind, 2u);
    EXPECT_EQ(reg.ReadMultiString("Multi"), (std::vector<std::string>{"one", "two"}));
    // Each string ends with a NUL and the list with one more: the double NUL Windows relies on.
    EXPECT_EQ(reg.ReadRaw("Multi")->data,
              (std::vector<std::uint8_t>{'o', 0, 'n', 0, 'e', 0, 0, 0, 't', 0, 'w', 0, 'o', 0, 0, 0, 0, 0}));
    EXPECT_EQ(reg.ReadRaw("Multi")->kind, 7u);
    EXPECT_EQ(reg.ReadInteger("Int"), -5);
    EXPECT_EQ(reg.ReadInt64("Int64"), -(std::int64_t{1} << 40));
    EXPECT_EQ(reg.ReadBinaryData("Bytes"), (std::vector<std::uint8_t>{0, 1, 255}));

    // A missing value reads as an empty string or zero. A value of another kind throws instead.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_EQ(reg.ReadInteger("Missing"), 0);
    EXPECT_THROW(reg.ReadInteger("Text"), RegistryError);
    EXPECT_THROW(reg.ReadString("Int"), RegistryError);
    EXPECT_THROW(reg.ReadInt64("Int"), RegistryError);
    EXPECT_THROW(reg.ReadBinaryData("Multi"), RegistryError);
    // Names with a line break are refused. So is an empty string in a multi-string, which would
    // write the two NULs that mark the end of the list.
    EXPECT_THROW(reg.WriteString("Two\nlines", "x"), RegistryError);
    EXPECT_THROW(reg.WriteMultiString("M", {"a", ""}), RegistryError);

    // Everything survives a fresh read of the file.
    const RegKey tree = UserFileTree();
    const RegKey* key = tree.Find({u"Typed"});
    ASSERT_NE(key, nullptr);
    // All six values written above are in the file.
    EXPECT_EQ(key->Values().size(), 6u);
    EXPECT_EQ(key->FindValue(u"Int")->value, reg.ReadRaw("Int"));
}

TEST_F(RegistryTest, DeletesKeysWithEverythingBelowAndValues) {
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("A\\B\\C", true));
    reg.WriteString("v", "x");
    ASSERT_TRUE(reg.OpenKey("\\A", false));
    reg.WriteString("keep", "y");
    // DeleteValue ignores case and returns false once nothing is left to delete.
    EXPECT_TRUE(reg.DeleteValue("KEEP"));
    EXPECT_FALSE(reg.DeleteValue("keep"));
    // Deleting B relative to \A removes C and its value along with it.
    EXPECT_TRUE(reg.DeleteKey("b"));
    EXPECT_FALSE(reg.KeyExists("\\A\\B\\C"));
    // Deleting a key that is already gone returns false rather than throwing.
    EXPECT_FALSE(reg.DeleteKey("\\A\\B"));
    EXPECT_TRUE(reg.KeyExists("\\A"));
    // The root itself cannot be deleted.
    EXPECT_THROW(reg.DeleteKey("\\"), RegistryError);
    // The file must hold exactly the root, named after the hive, with the empty key A: nothing
    // below B and no value remains.
    RegKey expected(u"HKEY_CURRENT_USER");
    expected.AddSubkey(u"A");
    EXPECT_EQ(UserFileTree(), expected);
}

TEST_F(RegistryTest, MoveKeyMovesTheWholeSubtreeInOneRewrite) {
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\S\\Old", true));
    reg.WriteString("named", "1");
    reg.WriteString("", "default");
    // Relative to \S\Old, so Sub\Deeper ends up inside the subtree that is moved.
    ASSERT_TRUE(reg.OpenKey("Sub\\Deeper", true));
    reg.WriteInteger("n", 7);
    ASSERT_TRUE(reg.OpenKey("\\S\\Taken", true));
    reg.CloseKey();
    // Writes put a new file in place, so any write would give the hive a new inode; comparing
    // inodes shows whether a refused move wrote anything.
    struct stat before {};
    ASSERT_EQ(::stat(userFile_.c_str(), &before), 0);

    // A missing source or an existing target returns false. A target inside the source, or the
    // root as source, throws.
    EXPECT_FALSE(reg.MoveKey("\\S\\Missing", "\\S\\New"));
    EXPECT_FALSE(reg.MoveKey("\\S\\Old", "\\s\\TAKEN")) << "the new key exists (letter case ignored)";
    EXPECT_THROW(reg.MoveKey("\\S\\Old", "\\S\\Old\\Inside"), RegistryError);
    EXPECT_THROW(reg.MoveKey("\\", "\\S\\New"), RegistryError);
    struct stat unchanged {};
    ASSERT_EQ(::stat(userFile_.c_str(), &unchanged), 0);
    EXPECT_EQ(unchanged.st_ino, before.st_ino) << "a refused move writes nothing";

    // Paths match in any case, and the missing parent Moved of the target is created.
    EXPECT_TRUE(reg.MoveKey("\\s\\old", "\\S\\Moved\\Here"));
    const RegKey tree = UserFileTree();
    EXPECT_EQ(tree.Find({u"S", u"Old"}), nullptr);
    const RegKey* moved = tree.Find({u"S", u"Moved", u"Here"});
    ASSERT_NE(moved, nullptr);
    // The moved key takes the last part of the new path as its name.
    EXPECT_EQ(moved->Name(), u"Here");
    ASSERT_EQ(moved->Values().size(), 2u);
    EXPECT_EQ(moved->Values().front().name, u"") << "the default value first";
    EXPECT_EQ(moved->Values().back().name, u"named");
    EXPECT_NE(tree.Find({u"S", u"Moved", u"Here", u"Sub", u"Deeper"}), nullptr);
    EXPECT_NE(tree.Find({u"S", u"Taken"}), nullptr);

    // With read access, a move throws even though both paths would be valid.
    TRegistry reader(Root::CurrentUser, kv::registry::Access::Read);
    EXPECT_THROW(reader.MoveKey("\\S\\Moved", "\\S\\Again"), RegistryError);
}

TEST_F(RegistryTest, NamesWithoutAWindows1252FormAreRefusedWhenEnumerated) {
    std::filesystem::create_directories(userFile_.parent_path());
    // Writes a UTF-16 hive whose key and value names are outside Windows-1252, as another tool
    // might write it.
    WriteBytes(userFile_, test::Utf16File(u"Windows Registry Editor Version 5.00\n\n"
                                          u"[HKEY_CURRENT_USER\\K\\\u0416\u0443\u0440\u043d\u0430\u043b]\n"
                                          u"\"\u0418\u043c\u044f\"=\"x\"\n"));
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("K", false));
    // Turning the names into Windows-1252 fails, so enumerating throws. HasSubKeys still answers
    // because it converts no name.
    EXPECT_THROW(reg.GetKeyNames(), RegistryError);
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    EXPECT_TRUE(reg.HasSubKeys());
}

TEST_F(RegistryTest, DamagedFileIsReportedAndNeverOverwritten) {
    std::filesystem::create_directories(userFile_.parent_path());
    const std::string damaged = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=dword:xyz\r\n";
    WriteBytes(userFile_, damaged);
    TRegistry reg(Root::CurrentUser);
    try {
        reg.KeyExists("A");
        FAIL() << "no error";
    } catch (const RegistryError& e) {
        // The error names the file in quotes and the line the parser stopped at.
        EXPECT_NE(std::string(e.what()).find("\"" + userFile_.string() + "\", line 4:"), std::string::npos) << e.what();
    }
    // A write to a damaged hive throws too, and the file stays byte for byte as it was.
    EXPECT_THROW(reg.OpenKey("B", true), RegistryError);
    EXPECT_EQ(ReadFileBytes(userFile_), damaged);
}

TEST_F(RegistryTest, ReadAccessRefusesEveryWrite) {
    {
        // Scoped so the writer is gone before the read-only checks start.
        TRegistry writer(Root::CurrentUser);
        ASSERT_TRUE(writer.OpenKey("K", true));
        writer.WriteString("v", "x");
    }
    const std::string before = ReadFileBytes(userFile_);
    TRegistry reg(Root::CurrentUser, Access::Read);
    EXPECT_FALSE(reg.CanWrite());
    // OpenKey with create returns false here, while the write calls below throw.
    EXPECT_FALSE(reg.OpenKey("New", true));
    ASSERT_TRUE(reg.OpenKey("K", false));
    EXPECT_EQ(reg.ReadString("v"), "x");
    EXPECT_THROW(reg.WriteString("v", "y"), RegistryError);
    EXPECT_THROW(reg.DeleteValue("v"), RegistryError);
    EXPECT_THROW(reg.CreateKey("\\Other"), RegistryError);
    EXPECT_THROW(reg.DeleteKey("\\K"), RegistryError);
    EXPECT_EQ(ReadFileBytes(userFile_), before);

    TRegistry writable(Root::CurrentUser);
    // A key opened with OpenKeyReadOnly refuses writes even on a registry that could write.
    ASSERT_TRUE(writable.OpenKeyReadOnly("K"));
    EXPECT_THROW(writable.WriteString("v", "y"), RegistryError);
}

TEST_F(RegistryTest, HiveBelowSomethingThatIsNotAFolderIsReadOnlyEvenForRoot) {
    // A plain file stands where the machine hive's folder should be, so no folder can be made
    // there whatever the user's rights.
    WriteBytes(dir_.Path() / "plainfile", "x");
    ::setenv("KESTROVIA_REGISTRY_MACHINE", (dir_.Path() / "plainfile" / "machine.reg").c_str(), 1);
    TRegistry reg(Root::LocalMachine);
    EXPECT_FALSE(reg.CanWrite());
    // The missing hive reads as empty.
    EXPECT_FALSE(reg.KeyExists("SOFTWARE"));
    EXPECT_FALSE(reg.OpenKey("SOFTWARE", true));
    EXPECT_THROW(reg.CreateKey("SOFTWARE"), RegistryError);
    EXPECT_THROW(reg.WriteString("v", "x"), RegistryError);
}

// The folder and the file lose their write permission; when the tests run as root, the checks
// run as an ordinary user, for whom the permission bits apply.
TEST_F(RegistryTest, FileWithoutWritePermissionOpensReadOnly) {
    {
        // The machine hive is written while its folder is still writable.
        TRegistry writer(Root::LocalMachine);
        ASSERT_TRUE(writer.OpenKey("SOFTWARE\\Tarvolen", true));
        writer.WriteString("v", "x");
    }
    auto folder = dir_.Path() / "etc";
    std::filesystem::create_directories(folder);
    std::filesystem::rename(machineFile_, folder / "machine.reg");
    ::setenv("KESTROVIA_REGISTRY_MACHINE", (folder / "machine.reg").c_str(), 1);
    // Mode 0444 on the file and 0555 on the folder leave both readable but not writable for anyone
    // but root.
    std::filesystem::permissions(folder / "machine.reg", std::filesystem::perms(0444));
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const std::string before = ReadFileBytes(folder / "machine.reg");
    // The test is skipped when the unprivileged user cannot reach the folder, since the checks
    // would then test nothing.
    if (const std::string why = test::WhyUserCannotReach(folder); !why.empty()) GTEST_SKIP() << why;

    // RunAsUser runs the lambda as the unprivileged user and hands back its string. The lambda
    // returns a description of the first check that failed, or an empty string.
    std::string problem = test::RunAsUser([] {
        TRegistry reg(Root::LocalMachine);
        if (reg.CanWrite()) return std::string("CanWrite is true");
        if (reg.OpenKey("SOFTWARE\\Tarvolen", true)) return std::string("OpenKey with create succeeded");
        if (!reg.OpenKey("SOFTWARE\\Tarvolen", false)) return std::string("OpenKey for reading failed");
        if (reg.ReadString("v") != "x") return std::string("value not read");
        try {
            reg.WriteString("v", "y");
            return std::string("write succeeded");
        } catch (const RegistryError&) {
        }
        try {
            reg.DeleteKey("\\SOFTWARE");
            return std::string("delete succeeded");
        } catch (const RegistryError&) {
        }
        return std::string();
    });
    EXPECT_EQ(problem, "");
    // The file is unchanged after all the refused writes.
    EXPECT_EQ(ReadFileBytes(folder / "machine.reg"), before);
}

TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeen) {
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("K", true));
    reg.WriteString("mine", "1");
    // The child writes through its own TRegistry and ends with _exit, which skips atexit handlers
    // and stdio flushing, so the child does not run test teardown.
    pid_t child = ::fork();
    if (child == 0) {
        TRegistry other(Root::CurrentUser);
        bool ok = other.OpenKey("K", false);
        if (ok) other.WriteString("theirs", "2");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // reg sees the child's value without reopening the key, so reads pick up changes made in the
    // file by others.
    EXPECT_EQ(reg.ReadString("theirs"), "2");
    // Our write merges into the current file rather than writing back our older copy.
    reg.WriteString("mine", "3");
    EXPECT_EQ(UserFileTree().Find({u"K"})->Values().size(), 2u) << "the other process's value survives our write";
}

TEST_F(RegistryTest, ConcurrentProcessesLoseNoChange) {
    // 3 processes times 60 values gives 180 values that must all be found.
    constexpr int kProcesses = 3;
    constexpr int kValuesEach = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = ::fork();
        if (child == 0) {
            int failures = 0;
            try {
                TRegistry reg(Root::CurrentUser);
                for (int i = 0; i < kValuesEach; ++i) {
                    // Every process keeps its own key and one shared key busy.
                    if (!reg.OpenKey(i % 2 ? "\\Shared" : "\\Own" + std::to_string(p), true)) ++failures;
                    reg.WriteInteger("p" + std::to_string(p) + "_" + std::to_string(i), i);
                }
            } catch (...) {
                // Any exception counts as a failure, so the exit status reports it.
                ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg(Root::CurrentUser);
    int found = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValuesEach; ++i) {
            ASSERT_TRUE(reg.OpenKey(i % 2 ? "\\Shared" : "\\Own" + std::to_string(p), false));
            auto name = "p" + std::to_string(p) + "_" + std::to_string(i);
            // A value counts only if it exists and holds its own index.
            if (reg.ValueExists(name) && reg.ReadInteger(name) == i) ++found;
        }
    EXPECT_EQ(found, kProcesses * kValuesEach);
}

// The environment variable wins. Without it, the user hive goes under XDG_CONFIG_HOME, then under
// HOME/.config, and the machine hive gets a fixed /etc path.
TEST(HivePath, EnvironmentFirstThenConfigFolders) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    // Saves the four variables so they can be restored at the end, because later tests in the
    // process read them.
    for (const char* name : {"KESTROVIA_REGISTRY_USER", "KESTROVIA_REGISTRY_MACHINE", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    ::setenv("KESTROVIA_REGISTRY_USER", "/x/u.reg", 1);
    ::setenv("KESTROVIA_REGISTRY_MACHINE", "/x/m.reg", 1);
    EXPECT_EQ(HivePath(Root::CurrentUser), "/x/u.reg");
    EXPECT_EQ(HivePath(Root::LocalMachine), "/x/m.reg");
    ::unsetenv("KESTROVIA_REGISTRY_USER");
    ::unsetenv("KESTROVIA_REGISTRY_MACHINE");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(HivePath(Root::CurrentUser), "/cfg/kestrovia/user.reg");
    // The machine path ignores XDG_CONFIG_HOME.
    EXPECT_EQ(HivePath(Root::LocalMachine), "/etc/kestrovia/machine.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(HivePath(Root::CurrentUser), "/home/someone/.config/kestrovia/user.reg");
    // Variables that were unset before are unset again. The checks above are non-fatal EXPECTs, so
    // this restore still runs after a failure.
    for (const auto& s : saved) {
        if (s.value) ::setenv(s.name, s.value->c_str(), 1);
        else ::unsetenv(s.name);
    }
}

}  // namespace
}  // namespace kv::registry
