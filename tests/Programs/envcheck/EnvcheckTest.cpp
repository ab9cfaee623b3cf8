// envcheck's window and report on the offscreen platform. The version record comes from a
// temporary machine hive; memory, desktop size and the ping answer are staged by the test.
#include <QApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/fixtures/qt/QtTestApplication.h"
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Core/UI/MessageDialog.h"
#include "Platform/Net/Net.h"
#include "Platform/Registry/Registry.h"
#include "Programs/envcheck/MainForm.h"
#include "Programs/envcheck/Probes.h"
#include "Programs/envcheck/ReportStyles.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using kv::envcheck::TMainForm;
using kv::registry::Root;
using kv::registry::TRegistry;
using kv::richtext::Alignment;
using kv::richtext::Color;
using kv::richtext::Paragraph;

// The newer version record; StageNt writes CurrentVersion and, when given, CSDVersion under it in
// the temporary machine hive that SetUp points the registry at.
constexpr const char* kNtVersionKey = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The older version record, written only by the Windows 98 test through its VersionNumber value.
constexpr const char* k9xVersionKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// Verdict matches both the text and this colour of a line's last run, so the right word in another
// colour reads as "unexpected".
const Color kGreen{0, 0x80, 0};
const Color kRed{0xFF, 0, 0};
const Color kBlue{0, 0, 0xFF};


// The real version probes (reading the machine hive) with staged memory, desktop and ping.
class StagedProbes : public kv::envcheck::SystemRequirementProbes {
public:
    std::int64_t RamMegabytes() override { return megabytes; }
    QSize DesktopSize() override { return desktop; }
    // The form asks on a thread of its own; what a test does at the ping looks at the window, so
    // it runs on the window's thread, which keeps answering while the ping waits.
    bool Ping(const std::string& host) override {
        // Every host asked for is kept across reports on the same probes, so a test can read the
        // latest one from the back.
        hosts.push_back(host);
        // Overwritten on each call, so after a report it tells where that report's last ping ran.
        pingOnWindowThread = QThread::currentThread() == qApp->thread();
        // This hook runs on the ping's own thread, letting a test act while the ping is still
        // under way.
        if (whilePinging) whilePinging();
        if (onPing) {
            // BlockingQueuedConnection holds this thread until onPing has finished on the window's
            // thread; an exception from onPing is caught there, carried back in failure and
            // rethrown here, so a thrown NetError leaves Ping as if the ping itself had failed.
            std::exception_ptr failure;
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    try {
                        onPing();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                },
                Qt::BlockingQueuedConnection);
            if (failure) std::rethrow_exception(failure);
        }
        // Answers are taken front first while more than one remains, and the last one stays:
        // {false, true} answers false to the first ping and true to every later one. The deque
        // must hold at least one answer.
        if (pingAnswers.size() > 1) {
            const bool answer = pingAnswers.front();
            pingAnswers.pop_front();
            return answer;
        }
        return pingAnswers.front();
    }

    // The defaults pass: 2048 megabytes and 1280 x 1024 meet the memory and display checks as the
    // cases below show.
    std::int64_t megabytes = 2048;
    QSize desktop{1280, 1024};
    std::deque<bool> pingAnswers{true};  // the last answer repeats
    std::function<void()> onPing;
    std::vector<std::string> hosts;
    std::function<void()> whilePinging;  // on the ping's own thread
    bool pingOnWindowThread = false;
};

// Joins a paragraph's runs into plain text, dropping their formats.
std::string TextOf(const Paragraph& paragraph) {
    std::string text;
    for (const auto& run : paragraph.runs) text += run.text;
    return text;
}

// One string per paragraph of the report view's document, in order; an empty paragraph gives "".
std::vector<std::string> Lines(const TMainForm& form) {
    std::vector<std::string> lines;
    for (const auto& paragraph : form.rv()->Editor().GetDocument().Paragraphs()) lines.push_back(TextOf(paragraph));
    return lines;
}

// The verdict of report line n (1..5): "OK", "Failed", or "" when the line has none.
std::string Verdict(const TMainForm& form, std::size_t n) {
    const auto& paragraphs = form.rv()->Editor().GetDocument().Paragraphs();
    if (paragraphs.size() < n + 2) return "missing";
    const auto& runs = paragraphs[n + 1].runs;
    // A line of a single run has no verdict, as the service-pack line on a non-Windows system or
    // the internet line a ping error left unfinished.
    if (runs.size() < 2) return "";
    const auto& last = runs.back();
    if (last.text == "   OK" && last.format.color == kGreen) return "OK";
    if (last.text == "   Failed" && last.format.color == kRed) return "Failed";
    return "unexpected: " + last.text;
}


// Each test gets its own temporary folder, and the environment points both registry hives and
// os-release at files inside it, so staged data cannot reach another test.
class EnvcheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Overwrite flag 1 replaces any value an earlier test or the caller set.
        setenv("KESTROVIA_REGISTRY_MACHINE", (temp_.Path() / "machine.reg").c_str(), 1);
        setenv("KESTROVIA_REGISTRY_USER", (temp_.Path() / "user.reg").c_str(), 1);
        // No os-release unless a test writes one: without a version record either, the report
        // then speaks of Windows as it always did.
        setenv("KESTROVIA_OS_RELEASE", (temp_.Path() / "os-release").c_str(), 1);
        // Cleared so each report pings the default host; InternetLineAndItsHost sets it and
        // TearDown leaves it, so this is what resets it.
        unsetenv("KESTROVIA_ENVCHECK_PING_HOST");
    }
    void TearDown() override {
        unsetenv("KESTROVIA_REGISTRY_MACHINE");
        unsetenv("KESTROVIA_REGISTRY_USER");
        unsetenv("KESTROVIA_OS_RELEASE");
    }

    void StageOsRelease(const std::string& text) {
        // trunc makes each call replace the previous file, so a loop can stage one case after
        // another.
        std::ofstream file(temp_.Path() / "os-release", std::ios::binary | std::ios::trunc);
        file << text;
    }

    // OpenKey with true creates the key when it is missing; an empty servicePack writes no
    // CSDVersion at all, which the report shows as "None".
    void StageNt(const std::string& version, const std::string& servicePack) {
        TRegistry reg(Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey(kNtVersionKey, true));
        reg.WriteString("CurrentVersion", version);
        if (!servicePack.empty()) reg.WriteString("CSDVersion", servicePack);
    }
    // Version 5.1 with Service Pack 2 gives OK on both version lines, per the table below.
    void StagePassingMachine() { StageNt("5.1", "Service Pack 2"); }

    // Runs the report once, as the show event does.
    bool Report(TMainForm& form) { return form.GenerateReport(); }

    kv::testing::TempFolder temp_{"kv_envcheck_"};
    // Held by the fixture so a test can change the staged answers between reports of the same
    // form.
    StagedProbes probes_;
};

TEST_F(EnvcheckTest, PassingMachineGivesTheWholeReportInItsStyles) {
    StagePassingMachine();
    TMainForm form(probes_);
    EXPECT_TRUE(Report(form));
    // Nine paragraphs: heading, blank line, the five numbered checks, a rule of 46 underscores and
    // "Done".
    EXPECT_EQ(Lines(form), (std::vector<std::string>{
                               "Checking System Requirements...",
                               "",
                               "1. Operation System: Windows XP Service Pack 2   OK",
                               "2. Service Pack: Service Pack 2   OK",
                               "3. Available Memory: 2048 Mb   OK",
                               "4. Display Resolution: 1280 x 1024   OK",
                               "5. Internet Access   OK",
                               std::string(46, '_'),
                               "Done",
                           }));
    const auto& paragraphs = form.rv()->Editor().GetDocument().Paragraphs();
    for (const auto& paragraph : paragraphs) EXPECT_EQ(paragraph.alignment, Alignment::Center);
    // Paragraph 2 is the first check: a label run in the plain report style followed by the green
    // verdict run.
    const auto& line = paragraphs[2].runs;
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].format.font, "Tahoma");
    EXPECT_EQ(line[0].format.halfPoints, 18);
    // No colour at all rather than an explicit one: the label keeps the view's default.
    EXPECT_FALSE(line[0].format.color.has_value());
    EXPECT_FALSE(line[0].format.bold);
    EXPECT_EQ(line[1].format.color, kGreen);
    // Paragraphs 7 and 8 are the rule and "Done", each a single blue run of the same size.
    for (std::size_t rule : {7u, 8u}) {
        ASSERT_EQ(paragraphs[rule].runs.size(), 1u);
        EXPECT_EQ(paragraphs[rule].runs[0].format.color, kBlue);
        EXPECT_EQ(paragraphs[rule].runs[0].format.halfPoints, 18);
    }
    // With the host variable unset, a passing report pings this default host exactly once.
    EXPECT_EQ(probes_.hosts, std::vector<std::string>{"www.google.com"});
}

TEST_F(EnvcheckTest, OperatingSystemAndServicePackLines) {
    struct Case {
        const char* version;  // NT "CurrentVersion"; empty: no version record at all
        const char* servicePack;
        const char* line1;
        const char* verdict1;
        const char* line2;
        const char* verdict2;
    };
    // A case passes only when both verdicts are OK: 5.1 with Service Pack 1 names XP as OK yet
    // fails on the pack, while 5.2 and later pass with no pack at all.
    const Case cases[] = {
        {"5.1", "Service Pack 1", "Windows XP Service Pack 1", "OK", "Service Pack 1", "Failed"},
        {"5.1", "Service Pack 2", "Windows XP Service Pack 2", "OK", "Service Pack 2", "OK"},
        {"5.1", "Service Pack 3", "Windows XP Service Pack 3", "OK", "Service Pack 3", "OK"},
        {"5.1", "", "Windows XP ", "OK", "None", "Failed"},
        {"5.2", "", "Windows Server 2003 ", "OK", "None", "OK"},
        {"6.0", "Service Pack 1", "Windows Vista Service Pack 1", "OK", "Service Pack 1", "OK"},
        {"6.1", "", "Windows 7 ", "OK", "None", "OK"},
        {"5.0", "Service Pack 4", "Windows 2000 Service Pack 4", "Failed", "Service Pack 4", "Failed"},
        {"4.0", "Service Pack 6", "Windows NT 4 Service Pack 6", "Failed", "Service Pack 6", "Failed"},
        {"6.2", "", "Unknown Windows ", "Failed", "None", "Failed"},
        {"", "", "Unknown Windows ", "Failed", "None", "Failed"},
    };
    for (const Case& c : cases) {
        // Removing the hive first keeps one case's CSDVersion from surviving into a case that
        // stages none.
        fs::remove(temp_.Path() / "machine.reg");
        // An empty version stages nothing; with no os-release either, the report names an unknown
        // Windows.
        if (*c.version) StageNt(c.version, c.servicePack);
        TMainForm form(probes_);
        // Memory, desktop and ping keep their passing defaults, so only the two version lines
        // decide the result.
        const bool passes = std::string(c.verdict1) == "OK" && std::string(c.verdict2) == "OK";
        EXPECT_EQ(Report(form), passes) << c.version;
        const auto lines = Lines(form);
        ASSERT_EQ(lines.size(), 9u);
        // Without a service pack the name ends in a space, so "Windows XP " is followed by the
        // three-space separator.
        EXPECT_EQ(lines[2], "1. Operation System: " + std::string(c.line1) + "   " + c.verdict1) << c.version;
        EXPECT_EQ(lines[3], "2. Service Pack: " + std::string(c.line2) + "   " + c.verdict2) << c.version;
        EXPECT_EQ(Verdict(form, 1), c.verdict1) << c.version;
        EXPECT_EQ(Verdict(form, 2), c.verdict2) << c.version;
    }
}

TEST_F(EnvcheckTest, WithoutTheVersionRecordTheSystemIsNamedFromOsRelease) {
    struct Case {
        const char* osRelease;
        const char* line1;
        const char* verdict1;
    };
    // Debian 12 and 13 pass; Debian 11, a Debian name without VERSION_ID and other distributions
    // fail; an empty file names the system only "Linux".
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)", "OK"},
        {"PRETTY_NAME=\"Debian GNU/Linux 13 (trixie)\"\nVERSION_ID=\"13\"\nID=debian\n", "Debian GNU/Linux 13 (trixie)",
         "OK"},
        {"PRETTY_NAME=\"Debian GNU/Linux 11 (bullseye)\"\nVERSION_ID=\"11\"\nID=debian\n",
         "Debian GNU/Linux 11 (bullseye)", "Failed"},
        {"PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\nID=debian\n", "Debian GNU/Linux trixie/sid", "Failed"},
        {"PRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\nVERSION_ID=\"22.04\"\nID=ubuntu\nID_LIKE=debian\n", "Ubuntu 22.04.4 LTS",
         "Failed"},
        {"", "Linux", "Failed"},
        // Outside text is shown as it is: no markup, no control characters, bounded.
        {"PRETTY_NAME=\"<b>Bold</b> OS\"\nID=debian\nVERSION_ID=12\n", "<b>Bold</b> OS", "OK"},
        {"PRETTY_NAME=\"Tab\there\"\n", "Tab?here", "Failed"},
    };
    // No machine hive is staged in this test, so os-release alone names the system.
    for (const Case& c : cases) {
        StageOsRelease(c.osRelease);
        TMainForm form(probes_);
        EXPECT_EQ(Report(form), std::string(c.verdict1) == "OK") << c.line1;
        const auto lines = Lines(form);
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[2], "1. Operation System: " + std::string(c.line1) + "   " + c.verdict1);
        EXPECT_EQ(Verdict(form, 1), c.verdict1) << c.line1;
        // The service-pack line says it does not apply and has no verdict of its own.
        EXPECT_EQ(lines[3], "2. Service Pack: Does not apply to this system");
        // "" rather than "missing": the paragraph is there, with a single run.
        EXPECT_EQ(Verdict(form, 2), "");
        EXPECT_EQ(lines[4], "3. Available Memory: 2048 Mb   OK");
    }

    // A 200-character name is cut to kMaxSystemNameLength characters, and the line fails.
    StageOsRelease("PRETTY_NAME=\"" + std::string(200, 'x') + "\"\n");
    TMainForm form(probes_);
    Report(form);
    EXPECT_EQ(Lines(form)[2], "1. Operation System: " + std::string(kv::envcheck::kMaxSystemNameLength, 'x') + "   Failed");
}

TEST_F(EnvcheckTest, TheWindowsVersionRecordWinsOverOsRelease) {
    StageOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n");
    // With both present, the version record names the system and the service-pack line gets its
    // verdict back.
    StageNt("5.1", "Service Pack 1");
    TMainForm form(probes_);
    EXPECT_FALSE(Report(form));
    EXPECT_EQ(Lines(form)[2], "1. Operation System: Windows XP Service Pack 1   OK");
    EXPECT_EQ(Lines(form)[3], "2. Service Pack: Service Pack 1   Failed");
}

TEST_F(EnvcheckTest, Windows98FromTheOlderVersionRecordFails) {
    TRegistry reg(Root::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(k9xVersionKey, true));
    reg.WriteString("VersionNumber", "4.10.2222");
    TMainForm form(probes_);
    EXPECT_FALSE(Report(form));
    EXPECT_EQ(Lines(form)[2], "1. Operation System: Windows 98    Failed");
    // The service-pack line fails as well, rather than saying it does not apply.
    EXPECT_EQ(Verdict(form, 2), "Failed");
}

TEST_F(EnvcheckTest, MemoryLine) {
    StagePassingMachine();
    const struct {
        std::int64_t megabytes;
        const char* shown;
        bool passes;
    } cases[] = {
        {1000, "1000", false},
        {1001, "1001", true},
        {512, "512", false},
        {16384, "16384", true},
        // Shown as a signed 32-bit figure, compared as an unsigned one.
        {(std::int64_t{1} << 31) + 5, "-2147483643", true},
        {(std::int64_t{1} << 32) + 1500, "1500", true},
        {(std::int64_t{1} << 32) + 1000, "1000", false},
    };
    // The threshold lies between 1000 and 1001. Large figures keep their low 32 bits: 2^31 + 5
    // shows as -2147483643 yet passes as an unsigned figure, and 2^32 + 1000 shows as 1000 and
    // fails.
    for (const auto& c : cases) {
        probes_.megabytes = c.megabytes;
        TMainForm form(probes_);
        EXPECT_EQ(Report(form), c.passes) << c.megabytes;
        EXPECT_EQ(Lines(form)[4], std::string("3. Available Memory: ") + c.shown + " Mb   " + (c.passes ? "OK" : "Failed"));
    }
}

TEST_F(EnvcheckTest, DisplayLine) {
    StagePassingMachine();
    const struct {
        QSize desktop;
        bool passes;
    } cases[] = {
        {{1024, 768}, true},  {{1001, 701}, true},   {{1000, 800}, false},
        {{1000, 1200}, false}, {{1280, 700}, false}, {{0, 0}, false},
    };
    // Both sides must exceed 1000 x 700: 1001 x 701 passes, 1000 x 800 fails on width and 1280 x
    // 700 on height.
    for (const auto& c : cases) {
        probes_.desktop = c.desktop;
        TMainForm form(probes_);
        EXPECT_EQ(Report(form), c.passes) << c.desktop.width() << "x" << c.desktop.height();
        EXPECT_EQ(Lines(form)[5], "4. Display Resolution: " + std::to_string(c.desktop.width()) + " x " +
                                      std::to_string(c.desktop.height()) + "   " + (c.passes ? "OK" : "Failed"));
    }
}

// The result is the size of the rectangle bounding all monitors: one at x = -1280 beside a
// 1920-wide one spans 1280 + 1920 = 3200, and the taller height 1080 wins. No monitors give 0 x 0.
TEST(EnvcheckDesktop, TheWholeDesktopSpansEveryMonitor) {
    using kv::envcheck::VirtualDesktopSize;
    EXPECT_EQ(VirtualDesktopSize({QRect(0, 0, 1024, 768)}), QSize(1024, 768));
    // Two 800 x 600 monitors side by side fail alone and pass together.
    EXPECT_EQ(VirtualDesktopSize({QRect(0, 0, 800, 600), QRect(800, 0, 800, 800)}), QSize(1600, 800));
    EXPECT_EQ(VirtualDesktopSize({QRect(0, 0, 1024, 768), QRect(0, 768, 1024, 768)}), QSize(1024, 1536));
    EXPECT_EQ(VirtualDesktopSize({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}), QSize(3200, 1080));
    EXPECT_EQ(VirtualDesktopSize({}), QSize(0, 0));
}

TEST_F(EnvcheckTest, InternetLineAndItsHost) {
    StagePassingMachine();
    // A single false answer repeats, so every ping of this form fails.
    probes_.pingAnswers = {false};
    TMainForm form(probes_);
    EXPECT_FALSE(Report(form));
    EXPECT_EQ(Lines(form)[6], "5. Internet Access   Failed");

    // The same form reports again, so the host is read anew for each report.
    setenv("KESTROVIA_ENVCHECK_PING_HOST", "192.0.2.7", 1);
    probes_.pingAnswers = {true};
    EXPECT_TRUE(Report(form));
    EXPECT_EQ(probes_.hosts.back(), "192.0.2.7");
}

TEST_F(EnvcheckTest, EachLineIsOnScreenBeforeTheNextCheckUnderTheHourglass) {
    StagePassingMachine();
    TMainForm form(probes_);
    std::vector<std::string> linesAtPing;
    bool hourglass = false;
    // Runs on the window's thread while the ping is pending: seven paragraphs then exist, the last
    // being the fifth check's label without a verdict.
    probes_.onPing = [&] {
        linesAtPing = Lines(form);
        hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    Report(form);
    ASSERT_EQ(linesAtPing.size(), 7u);
    EXPECT_EQ(linesAtPing.back(), "5. Internet Access");
    EXPECT_TRUE(hourglass);
    // Once the report is over, the wait cursor is gone again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A silent name server holds the look-up for seconds: the window keeps handling its events, and
// a request for another report made meanwhile runs once this one is whole.
TEST_F(EnvcheckTest, TheWindowKeepsAnsweringWhileThePingWaits) {
    StagePassingMachine();
    TMainForm form(probes_);
    // A first uninterrupted report gives the lines every later report is compared with.
    ASSERT_TRUE(Report(form));
    const std::vector<std::string> whole = Lines(form);
    std::atomic<bool> answered{false};
    // Queues a call on the form and waits up to three seconds for it; it runs only if the window's
    // thread handles events during the ping. The call then queues WMAfterShow, a request for
    // another report.
    probes_.whilePinging = [&] {
        QMetaObject::invokeMethod(
            &form,
            [&] {
                answered = true;
                QMetaObject::invokeMethod(&form, "WMAfterShow", Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    EXPECT_TRUE(Report(form));
    // The ping ran on the form's own thread, not the window's.
    EXPECT_FALSE(probes_.pingOnWindowThread);
    EXPECT_TRUE(answered) << "the window's events waited for the ping";
    EXPECT_EQ(Lines(form), whole) << "the report in progress was cleared by the request";
    probes_.whilePinging = nullptr;
    // Three runs: the first report, the one that waited on the ping, and the one WMAfterShow
    // requested once that had finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ReportRuns() == 3; }, 3000));
    EXPECT_EQ(Lines(form), whole);
}

TEST_F(EnvcheckTest, BoldMarkersOfAddedLines) {
    StagePassingMachine();
    TMainForm form(probes_);
    using Runs = std::vector<std::pair<std::string, bool>>;  // text, bold
    const struct {
        const char* text;
        Runs runs;
    } cases[] = {
        {"Memory <b>low</b> here", {{"Memory ", false}, {"low", true}, {" here", false}}},
        {"Case <B>Mixed</b>!", {{"Case ", false}, {"Mixed", true}, {"!", false}}},
        {"plain text", {{"plain text", false}}},
        {"<b>starts</b> bold", {{"<b>starts</b> bold", false}}},
        {"ends <b>bold</b>", {{"ends <b>bold</b>", false}}},
        {"no <b>close", {{"no <b>close", false}}},
        // Before the first "<b>", then (empty) bold, then everything behind the first "</b>";
        // the two plain parts share a style and so one run.
        {"odd</b> then <b>open", {{"odd</b> then  then <b>open", false}}},
    };
    // Bold applies only with a "<b>" before a "</b>" and plain text on both sides; the opening tag
    // matches in any case. Markers at the very start or end, or without a partner, stay literal
    // text.
    for (const auto& c : cases) {
        // Clearing first leaves exactly the one paragraph AddNewLine adds.
        form.rv()->Editor().GetDocument().Clear();
        form.AddNewLine(c.text);
        const auto& paragraphs = form.rv()->Editor().GetDocument().Paragraphs();
        ASSERT_EQ(paragraphs.size(), 1u) << c.text;
        Runs runs;
        for (const auto& run : paragraphs[0].runs) runs.emplace_back(run.text, run.format.bold);
        EXPECT_EQ(runs, c.runs) << c.text;
        EXPECT_EQ(paragraphs[0].alignment, Alignment::Center);
    }
}

TEST_F(EnvcheckTest, WindowLayout) {
    TMainForm form(probes_);
    EXPECT_EQ(form.size(), QSize(419, 260));
    // Equal minimum and maximum fix the window at 419 x 260.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("System Information"));
    // Error messages raised during the show go to this handler, which ignores them.
    form.SetErrorHandler([](const std::string&) {});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A 12-pixel margin leaves 419 - 24 = 395 by 260 - 24 = 236; the 38-pixel button strip sits at
    // 236 - 38 = 198 and the report view fills the 198 rows above it.
    EXPECT_EQ(form.CenterPanel()->geometry(), QRect(12, 12, 395, 236));
    EXPECT_EQ(form.BtnPanel()->geometry(), QRect(0, 198, 395, 38));
    EXPECT_EQ(form.rv()->geometry(), QRect(0, 0, 395, 198));
    EXPECT_EQ(form.LineImage()->geometry(), QRect(0, 0, 395, 7));
    EXPECT_EQ(form.CloseBtn()->geometry(), QRect(321, 7, 74, 28));
    EXPECT_EQ(form.CloseBtn()->text(), QStringLiteral("&Close"));
    EXPECT_EQ(form.CloseBtn()->Bitmap(), kv::mvInActiveLopanDown);
    EXPECT_EQ(form.CloseBtn()->font().pixelSize(), 11);
    // The report sits in the middle of the view.
    const int documentHeight = static_cast<int>(form.rv()->Layout().size().height());
    EXPECT_GT(form.rv()->DocumentTop(), 0);
    // Top gap equals bottom gap: top ≈ 198 - documentHeight - top, within one pixel for rounding.
    EXPECT_NEAR(form.rv()->DocumentTop(), 198 - documentHeight - form.rv()->DocumentTop(), 1);
}

TEST_F(EnvcheckTest, CloseButtonCornersShowTheWhiteStrip) {
    StageNt("5.1", "Service Pack 1");
    TMainForm form(probes_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The offscreen screen is 800 x 800: 419 x 260 centred.
    EXPECT_EQ(form.pos(), QPoint(190, 270));
    const QImage picture = form.grab().toImage();
    // The button's corners at (333, 217) and (406, 244) of the window, around its rounded face.
    for (const QPoint corner : {QPoint(333, 217), QPoint(406, 217), QPoint(333, 244), QPoint(406, 244)})
        EXPECT_EQ(picture.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
}

TEST_F(EnvcheckTest, AllPassingClosesTheWindowRightAfterItsShow) {
    StagePassingMachine();
    TMainForm form(probes_);
    int errors = 0;
    form.SetErrorHandler([&](const std::string&) { ++errors; });
    form.show();
    // A passing report on show hides the window without any click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(form.ReportRuns(), 1);
    EXPECT_EQ(errors, 0);
    // 0 here, while the Close button sets 1 in the failing test.
    EXPECT_EQ(form.ModalResult(), 0);
}

TEST_F(EnvcheckTest, FailingReportRunsAgainOnceVisibleAndStays) {
    StageNt("5.1", "Service Pack 1");
    TMainForm form(probes_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A failing first report is followed by exactly one re-run once the window is visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ReportRuns() == 2; }, 2000));
    QTest::qWait(50);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ReportRuns(), 2);
    EXPECT_EQ(Lines(form).size(), 9u);
    EXPECT_EQ(Verdict(form, 2), "Failed");
    EXPECT_TRUE(kv::testing::SaveScreenshot(form, QStringLiteral("envcheck_failing.png")));

    QTest::mouseClick(form.CloseBtn(), Qt::LeftButton);
    // Clicking Close hides the window and leaves ModalResult 1.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ModalResult(), 1);
}

TEST_F(EnvcheckTest, PassingReRunDoesNotCloseTheWindow) {
    StagePassingMachine();
    // The first report fails on the ping and the re-run passes, yet the window stays: only a pass
    // on the first run closes it.
    probes_.pingAnswers = {false, true};
    TMainForm form(probes_);
    form.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ReportRuns() == 2; }, 2000));
    QTest::qWait(100);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Verdict(form, 5), "OK");
    EXPECT_EQ(Lines(form).back(), "Done");
}

TEST_F(EnvcheckTest, PingErrorLeavesThePartialReportAndShowsTheError) {
    StagePassingMachine();
    // Thrown on the window's thread and rethrown from Ping on the ping's thread.
    probes_.onPing = [] { throw kv::net::NetError("cannot open an ICMP socket"); };
    TMainForm form(probes_);
    std::vector<std::string> errors;
    form.SetErrorHandler([&](const std::string& message) { errors.push_back(message); });
    form.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(errors, std::vector<std::string>{"cannot open an ICMP socket"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ReportRuns(), 1);
    const auto lines = Lines(form);
    // The report stops at the fifth check's label, with no verdict and no rule or "Done".
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.back(), "5. Internet Access");
    EXPECT_EQ(Verdict(form, 5), "");
    // The wait cursor is removed even though the report ended on an error.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(EnvcheckTest, ErrorBoxScreenshot) {
    // Builds the box without showing it; its text must contain the message.
    auto box = TMainForm::CreateErrorBox("cannot open an ICMP socket");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->DialogText().find("cannot open an ICMP socket"), std::string::npos);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_TRUE(kv::testing::SaveScreenshot(*box, QStringLiteral("envcheck_error_box.png")));
    box->close();
}

}  // namespace
