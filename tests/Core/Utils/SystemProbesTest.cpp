/*
 * Tests the system probe helpers against inputs each test controls. Every ProbesTest points the
 * machine registry hive at a file in a fresh temporary folder through an environment variable, so
 * the version, service-pack, work-folder and control-library probes read only what the test itself
 * writes. Other tests check the probes against the kernel's own view (/proc/meminfo, file times
 * set with utimes, the system clock) or against tables of hand-worked values for rounding,
 * trimming, date serials and GUID parsing. A few tests fork a child or run code as another user to
 * set up conditions that one process cannot create alone.
 */
#include "Core/Utils/SystemProbes.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>

#include "Platform/Registry/Registry.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/IcmpAccess.h"
#include "tests/fixtures/OtherUser.h"
#include "tests/fixtures/RegistryValues.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;
using kv::registry::Root;
using kv::registry::TRegistry;

namespace {

// Key under the machine root where the work-folder probe looks for the "Common Documents" value.
constexpr const char* kShellFolders = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";
// NT-style version key: the tests write "CurrentVersion" and "CSDVersion" here.
constexpr const char* kNtVersionKey = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// Older version key: the tests write "VersionNumber" here as major.minor followed by a build
// suffix.
constexpr const char* k9xVersionKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Braced class identifier used both as GUID parser input and as the class that the good test
// library serves.
constexpr const char* kFixtureClsid = "{2F1A7E10-5C3B-4D6E-9A8B-0123456789AB}";

using kv::testing::ReadFileBytes;
using kv::testing::WriteMachineString;

// Every test gets its own folder and its own empty machine hive in it.
class ProbesTest : public ::testing::Test {
protected:
    // The hive file is not created here, so a probe called before any write sees no hive at all.
    // The overwrite flag 1 replaces any value left in the environment.
    void SetUp() override {
        hive_ = dir_.Path() / "machine.reg";
        setenv("KESTROVIA_REGISTRY_MACHINE", hive_.c_str(), 1);
    }
    // Both variables are cleared so that later tests in the same process, fixture or not, never
    // read this test's hive or trace file.
    void TearDown() override {
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
        unsetenv("KV_OCX_TRACE");
    }
    // Deleting the file gives the next table case an empty hive; removing a file that is already
    // missing just returns false.
    void ResetHive() { fs::remove(hive_); }

    kv::testing::TempFolder dir_{"kv_probes_"};
    fs::path hive_;
};

// ---- version codes -------------------------------------------------------------------------

struct VersionCase {
    const char* version;  // "major.minor" as the hive holds it
    bool nt;
    // Expected DetectWinVersion result; 0 is what the probe returns for a version it does not
    // recognise.
    std::uint8_t code;
};

// Each case starts from an empty hive and writes exactly one version record. NT cases write
// CurrentVersion; 9x cases write VersionNumber with ".1998" appended, so "4.10" becomes
// "4.10.1998". "4.10" gives 2 in both forms, everything from 6.1 through 7.5 gives 10, and 6.2,
// 6.3, 8.0, 10.0 and an unlisted minor such as "4.1" give 0.
TEST_F(ProbesTest, DetectWinVersionFollowsTheVersionTable) {
    const VersionCase cases[] = {
        {"4.0", false, 1},  {"4.10", false, 2}, {"4.10", true, 2},  {"4.90", false, 3}, {"3.51", true, 4},
        {"3.10", false, 4}, {"4.0", true, 5},   {"5.0", true, 6},   {"5.1", true, 7},   {"5.2", true, 8},
        {"6.0", true, 9},   {"6.1", true, 10},  {"7.0", true, 10},  {"7.5", true, 10},  {"6.2", true, 0},
        {"6.3", true, 0},   {"8.0", true, 0},   {"10.0", true, 0},  {"4.1", true, 0},   {"5.3", true, 0},
        {"2.0", true, 0},
    };
    for (const auto& c : cases) {
        ResetHive();
        if (c.nt)
            WriteMachineString(kNtVersionKey, "CurrentVersion", c.version);
        else
            WriteMachineString(k9xVersionKey, "VersionNumber", std::string(c.version) + ".1998");
        // The streamed text names the failing version and its form in the failure message.
        EXPECT_EQ(kv::DetectWinVersion(), c.code) << c.version << (c.nt ? " NT" : " 9x");
    }
}

// Nothing is written, so both probes meet a missing record. WinVersionCode(nullopt) also gives 0,
// which means a non-zero code can only come from a version that was actually read.
TEST_F(ProbesTest, UnreadableVersionRecordGivesCodeZeroAndNoServicePack) {
    EXPECT_EQ(kv::DetectWinVersion(), 0);
    EXPECT_EQ(kv::GetServicePackVersion(), "");
    EXPECT_EQ(kv::WinVersionCode(std::nullopt), 0);
}

// A version record alone yields an empty service pack. A 200-character CSDVersion comes back cut
// to its first 128 characters.
TEST_F(ProbesTest, ServicePackText) {
    WriteMachineString(kNtVersionKey, "CurrentVersion", "5.1");
    EXPECT_EQ(kv::GetServicePackVersion(), "");  // no service pack installed
    WriteMachineString(kNtVersionKey, "CSDVersion", "Service Pack 2");
    EXPECT_EQ(kv::GetServicePackVersion(), "Service Pack 2");
    WriteMachineString(kNtVersionKey, "CSDVersion", std::string(200, 'x'));
    EXPECT_EQ(kv::GetServicePackVersion(), std::string(128, 'x'));
}

TEST_F(ProbesTest, ServicePackTextEndsAtTheFirstNul) {
    WriteMachineString(kNtVersionKey, "CurrentVersion", "5.1");
    TRegistry reg(Root::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(kNtVersionKey, false));
    // "SP3", NUL, "junk", NUL as UTF-16LE: what a fixed-size buffer leaves behind.
    std::vector<std::uint8_t> data;
    // The explicit length 8 keeps the embedded NUL, and each character followed by a zero byte
    // gives its UTF-16LE form.
    for (char c : std::string("SP3\0junk", 8)) data.insert(data.end(), {static_cast<std::uint8_t>(c), 0});
    // Two closing zero bytes end the value, so the raw data holds text after the first NUL, which
    // the probe must ignore.
    data.insert(data.end(), {0, 0});
    reg.WriteRaw("CSDVersion", {1, data});
    EXPECT_EQ(kv::GetServicePackVersion(), "SP3");
}

// ---- memory and ping -----------------------------------------------------------------------

TEST(RamSize, MegabytesRoundTiesToEven) {
    // Half a mebibyte rounds to the even neighbour: MiB/2 gives 0 but MiB/2+1 gives 1, 1.5 MiB
    // gives 2, 2.5 MiB gives 2, and 2.5 MiB plus one byte gives 3.
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        std::uint64_t bytes;
        std::int64_t megabytes;
    } cases[] = {
        {0, 0},           {MiB / 2, 0},          {MiB / 2 + 1, 1},        {MiB, 1},
        {MiB + MiB / 2, 2}, {2 * MiB + MiB / 2, 2}, {2 * MiB + MiB / 2 + 1, 3}, {3 * MiB - 1, 3},
        {8192 * MiB, 8192}, {8192 * MiB - 1, 8192},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::MegabytesRoundedToEven(c.bytes), c.megabytes) << c.bytes;
    // On any real machine the reported total is positive.
    EXPECT_GT(kv::GetRAMSize(), 0);
}

// The machine's memory as the kernel reports it to every program: MemTotal in /proc/meminfo, in
// kibibytes, rounded half to even to whole mebibytes.
TEST(RamSize, IsTheMachinesTotalMemory) {
    // The file is scanned label by label until "MemTotal:" is found; the number after it is in
    // kibibytes.
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    long long kibibytes = -1;
    while (meminfo >> label) {
        if (label == "MemTotal:") {
            meminfo >> kibibytes;
            break;
        }
        // Skips the rest of a non-matching line (its value and unit) so the next read lands on the
        // next label.
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    ASSERT_GT(kibibytes, 0) << "no MemTotal in /proc/meminfo";
    // kibibytes/1024.0 gives mebibytes, and nearbyint rounds in the current mode, by default to
    // nearest-even, which matches the helper. For example, 16384512 kB is 16000.5 MiB and gives
    // 16000.
    EXPECT_EQ(kv::GetRAMSize(), static_cast<std::int64_t>(std::nearbyint(kibibytes / 1024.0)));
}

TEST(Ping, LoopbackRepliesAndUnknownHostDoesNot) {
    // Without an ICMP socket no ping can succeed, so the test is skipped with the fixture's reason
    // rather than failing.
    if (const std::string why = kv::testing::WhyNoIcmpSocket(); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(kv::PingHost("127.0.0.1"));
    // The .invalid top-level domain is reserved and never resolves, so the probe must report
    // failure rather than hang or throw.
    EXPECT_FALSE(kv::PingHost("no-such-host.invalid"));
}

// ---- time ----------------------------------------------------------------------------------

TEST(Time, EncodeDateTimeCountsDaysFrom1899) {
    struct Case {
        int year, month, day, hour, minute, second;
        double fraction;
        double expected;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0, 0.0},
        {1899, 12, 29, 18, 0, 0, 0.0, -1.0 + 0.75},
        {1900, 3, 1, 0, 0, 0, 0.0, 61.0},
        {1970, 1, 1, 0, 0, 0, 0.0, 25569.0},
        {2000, 2, 29, 12, 0, 0, 0.0, 36585.5},
        {2021, 6, 15, 13, 45, 26, 0.5, 44362.0 + (13 * 3600 + 45 * 60 + 26.5) / 86400.0},
    };
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_NEAR(kv::EncodeDateTime(t, c.fraction), c.expected, 1e-9) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(Time, UTCNowCountsDaysFrom1899) {
    // Seconds since 1970 divided by 86400 give days, and adding 25569 (the serial of 1970-01-01)
    // gives the serial of now; the tolerance is two seconds expressed in days.
    const double expected = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    EXPECT_NEAR(kv::UTCNow(), expected, 2.0 / 86400.0);
}

// The 29 ms lower bound leaves one millisecond for clock granularity. Delay(0) and a negative
// delay must both return after a single pass.
TEST(Delay, WithoutAnApplicationWaitsAtLeastTheTime) {
    const auto start = std::chrono::steady_clock::now();
    kv::Delay(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
    kv::Delay(0);
    kv::Delay(-5);  // nothing to wait for: one pass, no hang
}

// A global counter, because the pump is a plain function pointer with no context of its own.
int pumpedEvents = 0;
void CountingPump() { ++pumpedEvents; }

// The pump is process-wide state, so it is cleared before the test ends; otherwise later Delay
// calls anywhere in the process would keep running it.
TEST(Delay, RunsTheEventPumpOnEveryPass) {
    pumpedEvents = 0;
    kv::SetEventPump(&CountingPump);
    kv::Delay(0);
    EXPECT_EQ(pumpedEvents, 1) << "a single pass";
    const auto start = std::chrono::steady_clock::now();
    kv::Delay(20);
    EXPECT_GT(pumpedEvents, 2) << "the pump runs again and again while Delay waits";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    kv::SetEventPump(nullptr);
    const int before = pumpedEvents;
    kv::Delay(5);
    EXPECT_EQ(pumpedEvents, before) << "a removed pump is not run";
}

// ---- folders and files ---------------------------------------------------------------------

TEST_F(ProbesTest, WorkDirComesFromCommonDocuments) {
    // With no hive the result is the suite folder alone, with no base in front of it.
    EXPECT_EQ(kv::GetWorkDir(), "/Kestrovia/");  // no hive at all
    WriteMachineString(kShellFolders, "Personal", "/home/someone");
    EXPECT_EQ(kv::GetWorkDir(), "/Kestrovia/");  // key without the value
    WriteMachineString(kShellFolders, "Common Documents", "/srv/shared/Documents");
    // Once the value exists, "/Kestrovia/" is appended to it.
    EXPECT_EQ(kv::GetWorkDir(), "/srv/shared/Documents/Kestrovia/");
    // The probe only builds the path; it never creates the folder.
    EXPECT_FALSE(fs::exists("/srv/shared/Documents/Kestrovia"));  // never created here
}

// Text that is not a valid hive must fall back to the bare folder rather than throw.
TEST_F(ProbesTest, WorkDirOfADamagedHiveIsTheBareSuiteFolder) {
    std::ofstream(hive_) << "this is no registry file\n[unclosed";
    EXPECT_EQ(kv::GetWorkDir(), "/Kestrovia/");
}

// Trailing slashes are ignored and the parent always ends with a slash. An empty result means the
// folder is missing, is a file, is the root, or is an empty string; "/tmp" gives "/".
TEST_F(ProbesTest, ParentDirOfFolders) {
    fs::create_directories(dir_.Path() / "suite" / "bin");
    std::ofstream(dir_.Path() / "suite" / "file.txt") << "x";
    const std::string base = dir_.Path().string();
    struct Case {
        std::string dir;
        std::string parent;
    } cases[] = {
        {base + "/suite/bin", base + "/suite/"},
        {base + "/suite/bin/", base + "/suite/"},
        {base + "/suite/bin//", base + "/suite/"},
        {base + "/suite", base + "/"},
        {base + "/missing", ""},
        {base + "/suite/file.txt", ""},
        {"/", ""},
        {"", ""},
        {"/tmp", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::GetParentDir(c.dir), c.parent) << c.dir;
}

// tm_isdst = -1 lets mktime decide daylight saving, so `when` is 13:45:27 local time. The probe
// keeps two-second steps, so the odd 27 falls to 26 and the even 28 stays as it is.
TEST_F(ProbesTest, FileDateIsLocalTimeInTwoSecondSteps) {
    const fs::path file = dir_.Path() / "dated.txt";
    std::ofstream(file) << "x";
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;  // June
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 27;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    // 2021-06-15 is day 44362 after 1899-12-30; 27 seconds fall to 26.
    const double expected = 44362.0 + (13 * 3600 + 45 * 60 + 26) / 86400.0;
    EXPECT_NEAR(kv::GetFileDate(file.string()), expected, 1e-9);

    local.tm_sec = 28;
    const std::time_t even = std::mktime(&local);
    timeval evenTimes[2] = {{even, 0}, {even, 0}};
    ASSERT_EQ(utimes(file.c_str(), evenTimes), 0);
    EXPECT_NEAR(kv::GetFileDate(file.string()), 44362.0 + (13 * 3600 + 45 * 60 + 28) / 86400.0, 1e-9);
}

// Every failure gives 0.0, including a folder and a timestamp of 157766400 seconds after 1970.
TEST_F(ProbesTest, FileDateFailuresGiveZero) {
    EXPECT_EQ(kv::GetFileDate((dir_.Path() / "missing").string()), 0.0);
    EXPECT_EQ(kv::GetFileDate(dir_.Path().string()), 0.0);  // a folder is no file
    const fs::path old = dir_.Path() / "old.txt";
    std::ofstream(old) << "x";
    timeval times[2] = {{157766400, 0}, {157766400, 0}};  // 1975: before the file-system dates begin
    ASSERT_EQ(utimes(old.c_str(), times), 0);
    EXPECT_EQ(kv::GetFileDate(old.string()), 0.0);
}

// The time of a file its reader may not open is not given, even though the folder shows it.
TEST_F(ProbesTest, FileDateOfAFileThatCannotBeOpenedForReadingIsZero) {
    const fs::path file = dir_.Path() / "secret.txt";
    std::ofstream(file) << "x";
    // The owner keeps only write permission, so no one but root can read the file.
    fs::permissions(file, fs::perms::owner_write);
    // The folder is opened to everyone, so the other user can see and stat the file but still
    // cannot open it for reading.
    fs::permissions(dir_.Path(), fs::perms(0755));
    if (const std::string why = kv::testing::WhyUserCannotReach(dir_.Path()); !why.empty()) GTEST_SKIP() << why;
    const std::string problem = kv::testing::RunAsUser([&] {
        // Root bypasses the permission bits and would make the check meaningless, so this is
        // reported as a problem. An empty string means success and carries any failure back to the
        // parent.
        if (::geteuid() == 0) return std::string("root reads every file");
        if (!fs::exists(file)) return std::string("the file is not visible");
        const double date = kv::GetFileDate(file.string());
        return date == 0.0 ? std::string() : "date " + std::to_string(date) + " instead of 0";
    });
    EXPECT_EQ(problem, "");
}

// The probe must answer false for a missing file, a folder and a file nobody holds. Calling it
// twice shows that the probe leaves no handle of its own behind.
TEST_F(ProbesTest, ApplicationUseSeesFilesHeldWithoutSharing) {
    const fs::path file = dir_.Path() / "held.dat";
    EXPECT_FALSE(kv::ApplicationUse(file.string()));  // missing
    EXPECT_FALSE(kv::ApplicationUse(dir_.Path().string())) << "a folder is no file in use";
    std::ofstream(file) << "x";
    EXPECT_FALSE(kv::ApplicationUse(file.string()));  // nobody holds it
    EXPECT_FALSE(kv::ApplicationUse(file.string())) << "the probe itself must not keep the file";

    // Another process opens the file without sharing and keeps it until told to stop.
    int ready[2], release[2];
    // The ready pipe tells the parent whether the child holds the file ('y') or failed to open it
    // ('n').
    ASSERT_EQ(pipe(ready), 0);
    // The child blocks reading the release pipe until the parent has finished its check.
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kv::sys::ExclusiveFile held(file);
        char c = held.IsOpen() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        // _exit skips the copied gtest state and atexit handlers, so the child does not run parent
        // cleanup or report tests.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_TRUE(kv::ApplicationUse(file.string()));
    (void)!write(release[1], &c, 1);
    // Waiting for the child makes sure its handle is closed before the final check expects the
    // file to be free.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(kv::ApplicationUse(file.string()));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// ---- text and numbers ----------------------------------------------------------------------

TEST(KeepNumbersOnly, ReadsTheDigitsAsOneNumber) {
    // All digits are joined into one number and everything else is dropped, including a minus
    // sign. Leading zeros do not count towards overflow, but any value above 2147483647 gives 0.
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"Service Pack 2", 2}, {"A1B2C3", 123},         {"", 0},         {"no digits", 0},
        {"12345678901", 0},    {"2147483647", 2147483647}, {"2147483648", 0}, {"-42", 42},
        {"007", 7},            {"00000000000000012", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::KeepNumbersOnly(c.text), c.value) << c.text;
}

// Blanks are stripped first, then characters from the set at both ends, with case ignored in the
// single-byte code page. A text of blanks only comes back unchanged, while blanks around set
// characters go with them; an empty set leaves the text alone.
TEST(TrimEX, TrimsBlanksThenTheSetIgnoringCase) {
    struct Case {
        std::string text, chars, result;
    } cases[] = {
        {"xxAbcxx", "X", "Abc"},
        {"x", "x", ""},
        {"   ", "x", "   "},
        {"abc", "", "abc"},
        {" \\\\server\\share\\ ", "\\", "server\\share"},
        {"\t--a-b--\r\n", "-", "a-b"},
        {"  xx  ", "x", ""},
        {"\xE9" "a\xC9", "\xC9", "a"},  // e acute matches E acute in the single-byte code page
        {"ab", "xyz", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::TrimEX(c.text, c.chars), c.result) << '"' << c.text << '"';
}

// Gives the last name, a comma, the first name, then a space and the middle name's first letter
// when there is one. Empty input gives ", ".
TEST(PreparedName, LastFirstAndMiddleInitial) {
    EXPECT_EQ(kv::PreparedName("John", "Smith", ""), "Smith, John");
    EXPECT_EQ(kv::PreparedName("John", "Smith", "Quincy"), "Smith, John Q");
    EXPECT_EQ(kv::PreparedName("", "", ""), ", ");
}

// Ties go to the even digit: 0.125 gives 0.12, 0.375 gives 0.38, 16.5 gives 16 and -2.5 gives -2,
// while 2.675 to one digit is not a tie and gives 2.7. Equality is exact, so each result must be
// the very long double of the literal.
TEST(RoundFloat, RoundsHalfToEven) {
    struct Case {
        long double value;
        int digits;
        long double result;
    } cases[] = {
        {0.125L, 2, 0.12L}, {0.375L, 2, 0.38L}, {17.5L, 0, 18.0L}, {16.5L, 0, 16.0L},
        {-2.5L, 0, -2.0L},  {-3.5L, 0, -4.0L},  {1.23456L, 3, 1.235L}, {2.675L, 1, 2.7L},
        {0.0L, 5, 0.0L},    {123.456L, 0, 123.0L},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::RoundFloat(c.value, c.digits), c.result) << static_cast<double>(c.value);
}

// A value already whole at the scale comes back unchanged, infinity passes through, and a negative
// digit count throws kv::Error.
TEST(RoundFloat, HugeValuesAndBadDigitCounts) {
    EXPECT_EQ(kv::RoundFloat(1e30L, 2), 1e30L);  // already whole at that scale
    EXPECT_TRUE(std::isinf(kv::RoundFloat(INFINITY, 2)));
    EXPECT_THROW(kv::RoundFloat(1.5L, -1), kv::Error);
}

// Very large digit counts, up to INT_MAX, must return the value without a loop per digit, while
// 1e-30 at 25 digits rounds to zero.
TEST(RoundFloat, HugeDigitCountsReturnAtOnce) {
    struct Case {
        long double value;
        int digits;
        long double result;
    } cases[] = {
        {1e-30L, 25, 0.0L},  // 0.00001 at that scale rounds to nothing
        {0.125L, 4932, 0.125L},
        {0.125L, 5000, 0.125L},
        {-7.25L, INT_MAX, -7.25L},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) EXPECT_EQ(kv::RoundFloat(c.value, c.digits), c.result) << c.digits;
    // A guard against looping once per digit (seconds for INT_MAX), not a speed target.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// ---- control libraries ---------------------------------------------------------------------

TEST(Guid, ParsesTheRegistryForm) {
    // data1 takes the first eight hex digits, data2 and data3 the next two groups, and data4 the
    // last eight bytes in written order. Missing braces, a non-hex 'G', a '+' in place of a
    // hyphen, a missing closing brace, or an empty string are all refused.
    auto guid = kv::ocx::ParseGuid(kFixtureClsid);
    ASSERT_TRUE(guid);
    EXPECT_EQ(guid->data1, 0x2F1A7E10u);
    EXPECT_EQ(guid->data2, 0x5C3B);
    EXPECT_EQ(guid->data3, 0x4D6E);
    const std::uint8_t tail[8] = {0x9A, 0x8B, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    EXPECT_EQ(std::memcmp(guid->data4, tail, 8), 0);
    for (const char* bad : {"", "2F1A7E10-5C3B-4D6E-9A8B-0123456789AB", "{2F1A7E10-5C3B-4D6E-9A8B-0123456789AG}",
                            "{2F1A7E10+5C3B-4D6E-9A8B-0123456789AB}", "{2F1A7E10-5C3B-4D6E-9A8B-0123456789AB"})
        EXPECT_FALSE(kv::ocx::ParseGuid(bad)) << bad;
}

// KV_OCX_TRACE names a file that the test libraries append to; each call of the registration entry
// writes 'R'. The result is true only when the entry reports success. A library without the entry,
// a missing path or an empty path gives false.
TEST_F(ProbesTest, RegisterOCXNeedsAnEntryThatSucceeds) {
    const fs::path trace = dir_.Path() / "trace";
    setenv("KV_OCX_TRACE", trace.c_str(), 1);
    EXPECT_TRUE(kv::RegisterOCX(KV_OCX_GOOD));
    EXPECT_FALSE(kv::RegisterOCX(KV_OCX_BAD));
    EXPECT_EQ(ReadFileBytes(trace), "RR");  // both entries were really called
    EXPECT_FALSE(kv::RegisterOCX(KV_OCX_PLAIN));  // no entry
    EXPECT_FALSE(kv::RegisterOCX((dir_.Path() / "missing.ocx").string()));
    EXPECT_FALSE(kv::RegisterOCX(""));
}

class FoxitTest : public ProbesTest {
protected:
    // Writes the two records the install check follows: the control's CLSID default value, then
    // the default value of that class's InprocServer32 key, which names the library.
    void RegisterControl(const std::string& clsid, const std::string& library) {
        WriteMachineString("\\SOFTWARE\\Classes\\Foxit.FoxitReaderSDKCtrl.1\\CLSID", "", clsid);
        WriteMachineString("\\SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "", library);
    }
};

// True only when the library loads, yields a class factory and creates an instance; the trace also
// shows that the instance was released.
TEST_F(FoxitTest, InstalledWhenTheRegisteredLibraryCreatesAnInstance) {
    const fs::path trace = dir_.Path() / "trace";
    setenv("KV_OCX_TRACE", trace.c_str(), 1);
    RegisterControl(kFixtureClsid, KV_OCX_GOOD);
    EXPECT_TRUE(kv::FoxitReaderIsInstalled());
    EXPECT_EQ(ReadFileBytes(trace), "FCr") << "factory, instance created, instance released";
}

// The current folder is switched to the library's own folder, so a relative name would resolve if
// the probe accepted one. Both the bare and the "./" forms must be refused; the folder is restored
// afterwards.
TEST_F(FoxitTest, ALibraryNamedRelativeToTheCurrentFolderIsNotLoaded) {
    // The working library is right there in the current folder: only an absolute name counts.
    const fs::path library(KV_OCX_GOOD);
    const fs::path before = fs::current_path();
    fs::current_path(library.parent_path());
    for (const std::string& name : {library.filename().string(), "./" + library.filename().string()}) {
        ResetHive();
        RegisterControl(kFixtureClsid, name);
        EXPECT_FALSE(kv::FoxitReaderIsInstalled()) << name;
    }
    fs::current_path(before);
}

// Each case starts from an empty hive, and any single broken link gives false. The last case
// writes only the CLSID record, with no library behind it.
TEST_F(FoxitTest, NotInstalledWhenAnyStepFails) {
    EXPECT_FALSE(kv::FoxitReaderIsInstalled());  // nothing registered
    struct Case {
        const char* what;
        std::string clsid;
        std::string library;
    } cases[] = {
        {"factory refuses to create", kFixtureClsid, KV_OCX_BAD},
        {"library without the entry", kFixtureClsid, KV_OCX_PLAIN},
        {"library missing", kFixtureClsid, (dir_.Path() / "gone.ocx").string()},
        {"library path empty", kFixtureClsid, ""},
        {"class the library does not serve", "{00000000-0000-0000-0000-000000000001}", KV_OCX_GOOD},
        {"malformed class identifier", "not-a-guid", KV_OCX_GOOD},
    };
    for (const auto& c : cases) {
        ResetHive();
        RegisterControl(c.clsid, c.library);
        EXPECT_FALSE(kv::FoxitReaderIsInstalled()) << c.what;
    }
    ResetHive();
    WriteMachineString("\\SOFTWARE\\Classes\\Foxit.FoxitReaderSDKCtrl.1\\CLSID", "", kFixtureClsid);
    EXPECT_FALSE(kv::FoxitReaderIsInstalled()) << "class identifier without its library";
}

// ---- freeing -------------------------------------------------------------------------------

struct Noisy {
    explicit Noisy(int* freed) : freed_(freed) {}
    // Destructors are implicitly noexcept, so without noexcept(false) the throw would end the
    // process through std::terminate.
    ~Noisy() noexcept(false) {
        ++*freed_;
        throw std::runtime_error("error while freeing");
    }
    int* freed_;
};

// Freel must delete the object, set the pointer to null and swallow what the destructor or deleter
// throws. A second call on the cleared pointer does nothing. This holds for raw pointers, for
// unique_ptr, and for a unique_ptr whose deleter throws.
TEST(Freel, FreesClearsAndSwallowsErrors) {
    int freed = 0;
    Noisy* raw = new Noisy(&freed);
    kv::Freel(raw);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(freed, 1);
    kv::Freel(raw);  // cleared: left alone
    EXPECT_EQ(freed, 1);

    std::unique_ptr<Noisy> owned = std::make_unique<Noisy>(&freed);
    kv::Freel(owned);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(freed, 2);

    auto throwingDeleter = [&](int* p) {
        delete p;
        ++freed;
        throw std::runtime_error("deleter failed");
    };
    std::unique_ptr<int, decltype(throwingDeleter)> custom(new int(5), throwingDeleter);
    kv::Freel(custom);
    EXPECT_EQ(custom, nullptr);
    EXPECT_EQ(freed, 3);
}

}  // namespace
