#include "Core/Utils/RunLog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "Platform/Registry/Registry.h"
#include "Platform/System/System.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kRule(51, '-');

using kv::testing::ReadFileBytes;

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

std::string Caption() {
    return kRule + "\r\nApplication Name : " + kv::sys::ProgramFileName() +
           "\r\nStart Date       : 07.06.2021\r\nStart Time       : 09:05:03\r\n" + kRule + "\r\n\r\n";
}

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
        kv::FreeLogger();
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
    }
    std::unique_ptr<kv::TLogger> MakeLogger() {
        auto logger = std::make_unique<kv::TLogger>(log_.string());
        logger->SetClock(FixedTime);
        return logger;
    }
    kv::testing::TempFolder dir_{"kv_runlog_"};
    fs::path log_;
};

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
            logger->FinishLogging(false);
        }
        EXPECT_EQ(ReadFileBytes(log_), Caption() + c.line) << '"' << c.text << '"';
    }
}

TEST_F(RunLogTest, TwoRunsAppendToOneFile) {
    MakeLogger()->WriteToLog("first run", 0, true);
    MakeLogger()->WriteToLog("second run", 0, true);
    EXPECT_EQ(ReadFileBytes(log_), Caption() + "07.06.2021 09:05:03 | first run\r\n" + EndBlock() + Caption() +
                                 "07.06.2021 09:05:03 | second run\r\n" + EndBlock());
}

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

TEST_F(RunLogTest, LogReachingTheLimitWhileOpenStartsAfresh) {
    auto logger = MakeLogger();
    logger->WriteToLog("before", 0, false);
    fs::resize_file(log_, kv::TLogger::kMaxLogSize + 100);  // as if many lines had been written
    logger->WriteToLog("after", 0, false);
    logger->FinishLogging(false);
    EXPECT_EQ(ReadFileBytes(log_), Caption() + "after\r\n") << "no end block for the old file, caption for the new";
}

TEST_F(RunLogTest, EndBlockIsDroppedWhenTheLogIsFullAtTheEnd) {
    auto logger = MakeLogger();
    logger->WriteToLog("line", 0, false);
    fs::resize_file(log_, kv::TLogger::kMaxLogSize);
    logger->FinishLogging(true);
    EXPECT_FALSE(logger->GetLogOpen());
    EXPECT_EQ(fs::file_size(log_), static_cast<std::uintmax_t>(kv::TLogger::kMaxLogSize));
}

TEST_F(RunLogTest, MissingFolderLogsNothingAndRaisesNothing) {
    kv::TLogger logger((dir_.Path() / "no-folder" / "x.log").string());
    EXPECT_NO_THROW(logger.WriteToLog("lost", 0, true));
    EXPECT_NO_THROW(logger.WriteToLog("lost again", 0, true));
    EXPECT_FALSE(logger.GetLogOpen());
    EXPECT_FALSE(fs::exists(dir_.Path() / "no-folder"));
}

TEST_F(RunLogTest, DefaultNameIsInTheSharedWorkingFolder) {
    setenv("KESTROVIA_REGISTRY_MACHINE", (dir_.Path() / "machine.reg").c_str(), 1);
    {
        kv::registry::TRegistry reg(kv::registry::Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", true));
        reg.WriteString("Common Documents", dir_.Path().string());
    }
    const fs::path expected = dir_.Path() / "Kestrovia" / (kv::sys::ProgramDisplayName() + ".log");
    EXPECT_EQ(kv::Logger().GetFileName(), expected.string());
    EXPECT_EQ(&kv::Logger(), &kv::Logger()) << "one logger per process";

    kv::Logger().WriteToLog("no folder yet", 0, true);
    EXPECT_FALSE(fs::exists(expected)) << "the log does not create the folder";
    fs::create_directory(dir_.Path() / "Kestrovia");
    kv::Logger().WriteToLog("written", 0, true);
    kv::FreeLogger();
    const std::string text = ReadFileBytes(expected);
    EXPECT_NE(text.find("| written\r\n"), std::string::npos);
    EXPECT_NE(text.find("End Time         : "), std::string::npos) << "freeing the logger ends the log";
}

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

}  // namespace
