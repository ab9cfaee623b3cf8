/*
 * Tests TLogger, the run log writer. It opens its file only at the first line and writes a caption
 * there. It writes lines with an optional time stamp and indent, and ends a run with an end block.
 * It starts a fresh file once the old one reaches kMaxLogSize, bounds its retries when writes
 * fail, and refuses links and files owned by other users. One logger per process is shared through
 * Logger(). The fixture gives each test a temporary folder and a logger whose clock always returns
 * FixedTime, so Caption and EndBlock can spell out the expected bytes exactly.
 */
#include "Core/Utils/RunLog.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "Platform/Registry/Registry.h"
#include "Platform/System/System.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/OtherUser.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The 51-dash rule that frames both the caption and the end block.
const std::string kRule(51, '-');

using kv::testing::ReadFileBytes;

// tm_mon counts from zero and tm_year from 1900, so the stamps show this month plus one and the
// full year.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

// The bytes each run writes before its first line: a rule, the program file name, the start date
// and time, a rule and a blank line, all ending in CR LF.
std::string Caption() {
    return kRule + "\r\nApplication Name : " + kv::sys::ProgramFileName() +
           "\r\nStart Date       : 07.06.2021\r\nStart Time       : 09:05:03\r\n" + kRule + "\r\n\r\n";
}

// The end block starts with a stamped empty line, then gives the end date and time between two
// rules.
std::string EndBlock() {
    return "07.06.2021 09:05:03 | \r\n" + kRule + "\r\nEnd Date         : 07.06.2021\r\nEnd Time         : 09:05:03\r\n" +
           kRule + "\r\n";
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = dir_.Path() / "program.log";
    }
    void TearDown() override {
        // Ends the process-wide logger, if one was made, so that the next test starts with none,
        // and removes the registry file override some tests set.
        kv::FreeLogger();
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
    }
    std::unique_ptr<kv::TLogger> MakeLogger() {
        auto logger = std::make_unique<kv::TLogger>(log_.string());
        // Every stamp this logger writes comes from FixedTime instead of the real clock.
        logger->SetClock(FixedTime);
        return logger;
    }
    kv::testing::TempFolder dir_{"kv_runlog_"};
    fs::path log_;
};

// No file exists until the first line. Destroying the logger writes the end block. An indent of 4
// puts four blanks before the text, and withTime puts the stamp and " | " before it.
TEST_F(RunLogTest, OneRunLeavesCaptionBodyAndEndBlock) {
    {
        auto logger = MakeLogger();
        EXPECT_FALSE(logger->GetLogOpen());
        EXPECT_FALSE(fs::exists(log_)) << "nothing is opened before the first line";
        logger->WriteToLog("Store started", 0, true);
        EXPECT_TRUE(logger->GetLogOpen());
        logger->WriteToLog("step one", 4, false);
    }
    EXPECT_EQ(ReadFileBytes(log_), Caption() + "07.06.2021 09:05:03 | Store started\r\n    step one\r\n" + EndBlock());
}

// Trailing CR, LF, blanks and tabs are removed and one CR LF is added, while leading blanks and
// inner line ends stay as given. An indent of 2 goes after the " | ", and a negative indent adds
// nothing.
TEST_F(RunLogTest, LineEndsAndTrailingBlanksAreReplacedByOneLineEnd) {
    struct Case {
        std::string text;
        int indent;
        bool withTime;
        std::string line;
    } cases[] = {
        {"text\r\n\r\n", 0, false, "text\r\n"},
        {"text   \t ", 0, false, "text\r\n"},
        {"  lead kept", 0, false, "  lead kept\r\n"},
        {"inner\r\nbreak\n", 0, false, "inner\r\nbreak\r\n"},
        {"", 0, true, "07.06.2021 09:05:03 | \r\n"},
        {"\r\n", 2, true, "07.06.2021 09:05:03 |   \r\n"},
        {"x", -3, false, "x\r\n"},
    };
    for (const auto& c : cases) {
        fs::remove(log_);
        {
            auto logger = MakeLogger();
            logger->WriteToLog(c.text, c.indent, c.withTime);
            // FinishLogging(false) closes the log without an end block, so each expected file is
            // just the caption and the line.
            logger->FinishLogging(false);
        }
        EXPECT_EQ(ReadFileBytes(log_), Caption() + c.line) << '"' << c.text << '"';
    }
}

// Each temporary logger is destroyed at the end of its statement and writes its end block; the
// second run appends its own caption after that.
TEST_F(RunLogTest, TwoRunsAppendToOneFile) {
    MakeLogger()->WriteToLog("first run", 0, true);
    MakeLogger()->WriteToLog("second run", 0, true);
    EXPECT_EQ(ReadFileBytes(log_), Caption() + "07.06.2021 09:05:03 | first run\r\n" + EndBlock() + Caption() +
                                 "07.06.2021 09:05:03 | second run\r\n" + EndBlock());
}

// Without SetClock the local clock is used, so only the format of the stamps is checked.
TEST_F(RunLogTest, StampsUseTheLocalClockInTheFixedFormat) {
    {
        kv::TLogger logger(log_.string());
        logger.WriteToLog("now", 0, true);
        logger.FinishLogging(false);
    }
    const std::string text = ReadFileBytes(log_);
    EXPECT_TRUE(std::regex_search(text, std::regex("Start Date       : \\d\\d\\.\\d\\d\\.\\d{4}\r\n"
                                                   "Start Time       : \\d\\d:\\d\\d:\\d\\d\r\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("\r\n\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d \\| now\r\n$")));
}

// A file already at kMaxLogSize when it is opened is replaced: the old content is gone and gets no
// end block.
TEST_F(RunLogTest, FullLogIsReplacedWithoutEndBlockOnTheNextLine) {
    {
        std::ofstream old(log_, std::ios::binary);
        old << "old content\r\n";
    }
    fs::resize_file(log_, kv::TLogger::kMaxLogSize);
    auto logger = MakeLogger();
    logger->WriteToLog("fresh", 0, false);
    logger->FinishLogging(false);
    EXPECT_EQ(ReadFileBytes(log_), Caption() + "fresh\r\n");
}

// One byte under the limit the file is appended to, and the new caption starts at offset
// kMaxLogSize-1.
TEST_F(RunLogTest, LogJustBelowTheLimitIsAppendedTo) {
    std::ofstream(log_, std::ios::binary) << "old content\r\n";
    fs::resize_file(log_, kv::TLogger::kMaxLogSize - 1);
    auto logger = MakeLogger();
    logger->WriteToLog("appended", 0, false);
    logger->FinishLogging(false);
    const std::string text = ReadFileBytes(log_);
    EXPECT_EQ(text.substr(0, 13), "old content\r\n");
    EXPECT_EQ(text.substr(static_cast<std::size_t>(kv::TLogger::kMaxLogSize - 1)), Caption() + "appended\r\n");
}

// The size is checked again before each line, not only when the file is opened.
TEST_F(RunLogTest, OpenLogStartsAfreshFromExactlyTheLimit) {
    struct Case {
        std::int64_t sizeWhileOpen;
        bool afresh;
    } cases[] = {
        {kv::TLogger::kMaxLogSize - 1, false},
        {kv::TLogger::kMaxLogSize, true},  // 10,485,760 bytes: the limit itself counts as full
        {kv::TLogger::kMaxLogSize + 100, true},
    };
    for (const auto& c : cases) {
        fs::remove(log_);
        auto logger = MakeLogger();
        logger->WriteToLog("before", 0, false);
        // Grows the file from outside while the logger holds it open.
        fs::resize_file(log_, static_cast<std::uintmax_t>(c.sizeWhileOpen));  // as if many lines had been written
        logger->WriteToLog("after", 0, false);
        logger->FinishLogging(false);
        const std::string text = ReadFileBytes(log_);
        if (c.afresh)
            EXPECT_EQ(text, Caption() + "after\r\n") << c.sizeWhileOpen << ": no end block for the old file, caption for the new";
        else
            EXPECT_EQ(text.substr(static_cast<std::size_t>(c.sizeWhileOpen)), "after\r\n") << c.sizeWhileOpen;
    }
}

// A file removed while open is made again at the next line, with a new caption.
TEST_F(RunLogTest, LogDeletedWhileOpenIsReopenedAtTheNextLine) {
    auto logger = MakeLogger();
    logger->WriteToLog("first", 0, false);
    fs::remove(log_);
    logger->WriteToLog("second", 0, false);
    logger->FinishLogging(false);
    EXPECT_EQ(ReadFileBytes(log_), Caption() + "second\r\n");
}

// /dev/full takes the open but fails every write with "no space left on device".
TEST_F(RunLogTest, OnlyTheFirstLineOnAFullDiskWaitsForItsRetries) {
    // Skips the test when /dev/full cannot be opened for writing here.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
    kv::TLogger logger("/dev/full");
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    logger.WriteToLog("dropped after three attempts", 0, false);
    const auto firstLine = Clock::now() - start;
    EXPECT_TRUE(logger.GetLogOpen());
    EXPECT_GE(firstLine, std::chrono::milliseconds(50)) << "two pauses of 25 ms between three attempts";
    const auto more = Clock::now();
    // Once a line has been dropped, each later line is tried only once.
    for (int i = 0; i < 100; ++i) logger.WriteToLog("tries once", 0, false);
    // With three attempts each these lines would take 100 x 50 ms; with one attempt, no pause.
    EXPECT_LT(Clock::now() - more, std::chrono::milliseconds(2000));
    logger.FinishLogging(false);
}

// FinishLogging(true) would write the end block, but the file is at its limit, so nothing is added
// and the log closes.
TEST_F(RunLogTest, EndBlockIsDroppedWhenTheLogIsFullAtTheEnd) {
    auto logger = MakeLogger();
    logger->WriteToLog("line", 0, false);
    fs::resize_file(log_, kv::TLogger::kMaxLogSize);
    logger->FinishLogging(true);
    EXPECT_FALSE(logger->GetLogOpen());
    EXPECT_EQ(fs::file_size(log_), static_cast<std::uintmax_t>(kv::TLogger::kMaxLogSize));
}

// A missing parent folder makes every open fail without an exception, and the logger never creates
// the folder.
TEST_F(RunLogTest, MissingFolderLogsNothingAndRaisesNothing) {
    kv::TLogger logger((dir_.Path() / "no-folder" / "x.log").string());
    EXPECT_NO_THROW(logger.WriteToLog("lost", 0, true));
    EXPECT_NO_THROW(logger.WriteToLog("lost again", 0, true));
    EXPECT_FALSE(logger.GetLogOpen());
    EXPECT_FALSE(fs::exists(dir_.Path() / "no-folder"));
}

// A new log is created with mode 0600. A link under the log's name is refused with one message on
// stderr, and its target is left whole even though it is large enough to trigger a fresh start.
TEST_F(RunLogTest, OnlyTheOwnersOwnFileIsWrittenAndANewOneIsPrivate) {
    MakeLogger()->WriteToLog("mine", 0, false);
    struct stat info {};
    ASSERT_EQ(::lstat(log_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    fs::remove(log_);

    // A link planted under the log's name, towards a full file: neither followed nor truncated.
    const fs::path victim = dir_.Path() / "victim";
    const std::string big(static_cast<std::size_t>(kv::TLogger::kMaxLogSize), 'v');
    { std::ofstream(victim, std::ios::binary) << big; }
    fs::create_symlink(victim, log_);
    ::testing::internal::CaptureStderr();
    {
        auto logger = MakeLogger();
        logger->WriteToLog("Letter to Dr Vance, 10.0.0.7", 0, true);
        logger->WriteToLog("second line", 0, true);
        EXPECT_FALSE(logger->GetLogOpen());
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::file_size(victim), big.size());
    EXPECT_EQ(said, "Not writing the run log \"" + log_.string() + "\": it is a link\n") << "said once";
    fs::remove(log_);

    // Another user's log is left as it is.
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user (run as root)";
    const fs::path theirs = dir_.Path() / "theirs.log";
    { std::ofstream(theirs, std::ios::binary) << "theirs"; }
    ASSERT_EQ(::chown(theirs.c_str(), kv::testing::kUnprivilegedId, kv::testing::kUnprivilegedId), 0);
    ::testing::internal::CaptureStderr();
    kv::TLogger(theirs.string()).WriteToLog("mine", 0, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Not writing the run log \"" + theirs.string() + "\": it belongs to another user\n");
    EXPECT_EQ(ReadFileBytes(theirs), "theirs");
}

// An existing log with wider permissions is narrowed to 0600, and its earlier lines are kept.
TEST_F(RunLogTest, ALogAnEarlierVersionLeftOpenToOthersBecomesTheOwnersAlone) {
    for (const ::mode_t mode : {0666, 0644, 0640, 0604}) {
        { std::ofstream(log_, std::ios::binary) << "earlier\r\n"; }
        ASSERT_EQ(::chmod(log_.c_str(), mode), 0);
        MakeLogger()->WriteToLog("mine", 0, false);
        struct stat info {};
        ASSERT_EQ(::lstat(log_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << mode;
        EXPECT_TRUE(ReadFileBytes(log_).starts_with("earlier\r\n")) << "the earlier lines stay";
        EXPECT_NE(ReadFileBytes(log_).find("mine"), std::string::npos);
        fs::remove(log_);
    }
}

TEST_F(RunLogTest, DefaultNameIsInTheSharedWorkingFolder) {
    // The environment variable points the machine registry at a file in the temporary folder, and
    // the folder value written there decides the default log location.
    setenv("KESTROVIA_REGISTRY_MACHINE", (dir_.Path() / "machine.reg").c_str(), 1);
    {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", true));
        reg.WriteString("Common Documents", dir_.Path().string());
    }
    // The default name is the program display name plus ".log", in a subfolder of that folder.
    const fs::path expected = dir_.Path() / "Kestrovia" / (kv::sys::ProgramDisplayName() + ".log");
    EXPECT_EQ(kv::Logger().GetFileName(), expected.string());
    EXPECT_EQ(&kv::Logger(), &kv::Logger()) << "one logger per process";

    kv::Logger().WriteToLog("no folder yet", 0, true);
    // The first line is lost because the subfolder does not exist; the next line, written after it
    // is created, lands in the file.
    EXPECT_FALSE(fs::exists(expected)) << "the log does not create the folder";
    fs::create_directory(dir_.Path() / "Kestrovia");
    kv::Logger().WriteToLog("written", 0, true);
    kv::FreeLogger();
    const std::string text = ReadFileBytes(expected);
    EXPECT_NE(text.find("| written\r\n"), std::string::npos);
    EXPECT_NE(text.find("End Time         : "), std::string::npos) << "freeing the logger ends the log";
}

// Two forked processes each write 3000 lines of about 90 bytes to one file; every line must arrive
// whole and in its own process's order.
TEST_F(RunLogTest, ConcurrentProcessesKeepEveryLineIntact) {
    constexpr int kLines = 3000;
    const std::string padding(80, '.');
    std::vector<pid_t> children;
    for (char who : {'A', 'B'}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                kv::TLogger logger(log_.string());
                for (int i = 0; i < kLines; ++i)
                    logger.WriteToLog(std::string(1, who) + " " + std::to_string(i) + " " + padding, 0, false);
            }
            // _exit skips the atexit handlers and static destructors the child inherited from the
            // test process.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::string text = ReadFileBytes(log_);
    std::map<char, int> next{{'A', 0}, {'B', 0}};
    std::size_t start = 0;
    int bodyLines = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        // Only body lines of the form "A n ..." or "B n ..." are counted; the caption, rule and
        // end lines of both processes are skipped.
        if (line.size() > 2 && (line[0] == 'A' || line[0] == 'B') && line[1] == ' ') {
            // Each process's lines arrive whole and in its own order.
            EXPECT_EQ(line, std::string(1, line[0]) + " " + std::to_string(next[line[0]]) + " " + padding);
            ++next[line[0]];
            ++bodyLines;
        }
    }
    EXPECT_EQ(bodyLines, 2 * kLines);
    EXPECT_EQ(next['A'], kLines);
    EXPECT_EQ(next['B'], kLines);
}

// The lines of a log file; each must end with CR LF.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // A non-fatal failure, so the function can still return the lines it found.
            ADD_FAILURE() << "a line without CR LF at the end: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Four threads write 1,000 lines each into one logger, once into an empty log and once into a
// log close enough to its limit that it must start afresh while they write.
TEST_F(RunLogTest, ThreadsLoseNoLineAndTearNoneAcrossARollover) {
    constexpr int kThreads = 4, kLines = 1000;
    const std::string padding(80, '.');
    // 40000 bytes below the limit is far less than the roughly 350 KB the four threads write, so
    // the file must start afresh while they write.
    for (const std::int64_t startSize : {std::int64_t{0}, kv::TLogger::kMaxLogSize - 40000}) {
        SCOPED_TRACE(startSize);
        fs::remove(log_);
        if (startSize > 0) {
            std::ofstream(log_, std::ios::binary) << "old content\r\n";
            fs::resize_file(log_, static_cast<std::uintmax_t>(startSize));
        }
        {
            auto logger = MakeLogger();
            // The latch releases all four threads together so that their writes overlap.
            std::latch ready(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    ready.arrive_and_wait();
                    for (int i = 0; i < kLines; ++i)
                        logger->WriteToLog("T" + std::to_string(t) + " " + std::to_string(i) + " " + padding, 0, false);
                });
            for (auto& thread : threads) thread.join();
            logger->FinishLogging(false);
        }

        const std::vector<std::string> lines = LinesOf(ReadFileBytes(log_));
        const std::vector<std::string> caption = LinesOf(Caption());
        ASSERT_GE(lines.size(), caption.size());
        // After a fresh start the new file begins with a new caption and holds nothing of the old
        // file.
        EXPECT_TRUE(std::equal(caption.begin(), caption.end(), lines.begin())) << "the file starts with its caption";
        std::map<int, std::vector<int>> seen;
        for (std::size_t i = caption.size(); i < lines.size(); ++i) {
            int thread = -1, number = -1;
            char rest[128] = {};
            const std::string& line = lines[i];
            // sscanf returns 3 only for the right shape; the exact comparison after it catches
            // lines that were mixed together.
            ASSERT_EQ(std::sscanf(line.c_str(), "T%d %d %127s", &thread, &number, rest), 3) << "torn or foreign line: " << line;
            ASSERT_EQ(line, "T" + std::to_string(thread) + " " + std::to_string(number) + " " + padding);
            seen[thread].push_back(number);
        }
        std::size_t bodyLines = 0;
        for (int t = 0; t < kThreads; ++t) {
            const std::vector<int>& numbers = seen[t];
            ASSERT_FALSE(numbers.empty()) << "thread " << t;
            // Whatever came before a rollover went with the old file; from the first line of
            // the new file on, every line of the thread is there, in order.
            for (std::size_t k = 0; k < numbers.size(); ++k)
                ASSERT_EQ(numbers[k], numbers.front() + static_cast<int>(k)) << "thread " << t;
            // Each thread's last line must be in the final file.
            EXPECT_EQ(numbers.back(), kLines - 1) << "thread " << t;
            bodyLines += numbers.size();
        }
        if (startSize == 0)
            EXPECT_EQ(bodyLines, std::size_t{kThreads * kLines});
        else
            EXPECT_LT(bodyLines, std::size_t{kThreads * kLines}) << "the log started afresh once while the threads wrote";
    }
}

// Eight threads call Logger() for the first time at once and must all get the same instance. The
// file then holds one caption and one end block, which is four rule lines, and all 1600 lines.
TEST_F(RunLogTest, ThreadsRacingOnFirstUseShareOneLogger) {
    setenv("KESTROVIA_REGISTRY_MACHINE", (dir_.Path() / "machine.reg").c_str(), 1);
    {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", true));
        reg.WriteString("Common Documents", dir_.Path().string());
    }
    fs::create_directory(dir_.Path() / "Kestrovia");
    constexpr int kThreads = 8, kLines = 200;
    std::latch ready(kThreads);
    std::vector<kv::TLogger*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.arrive_and_wait();
            seen[t] = &kv::Logger();
            for (int i = 0; i < kLines; ++i) kv::Logger().WriteToLog("line", 0, false);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<kv::TLogger*>(seen.begin(), seen.end()).size(), 1u);
    const std::string file = kv::Logger().GetFileName();
    kv::FreeLogger();

    const std::vector<std::string> lines = LinesOf(ReadFileBytes(file));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kRule), 4) << "one caption block and one end block";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "line"), kThreads * kLines);
}

}  // namespace
