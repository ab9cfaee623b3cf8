/*
 * Tests the core's start-up and shutdown. It checks that the rich-text converters give the same
 * text before and after start-up and on other threads, and that Delay runs the application's
 * events only while the core is started. It checks that a second start-up changes nothing and that
 * shutdown frees the menu painters, frees the thread's cipher and ends the run log. Some tests run
 * a copy of the start-up probe as a child process. These check that only the main application
 * registers a missing PDF control and that start-up without an application object is refused.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Core/UI/UIModule.h"
#include "Core/Utils/Cipher.h"
#include "Core/Utils/CoreStartup.h"
#include "Core/Utils/RichTextConverters.h"
#include "Core/Utils/RunLog.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/Desktop/X11Desktop.h"
#include "Platform/Registry/Registry.h"
#include "Platform/RichText/RichDocFormat.h"
#include "Platform/System/System.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using kv::registry::Root;
using kv::registry::TRegistry;

using kv::testing::ReadFileBytes;

// Every test runs in its own process (CTest runs them one by one), with its own registry files
// and the application object the core's start-up needs.
class CoreStartupTest : public testing::Test {
protected:
    void SetUp() override {
        // Points the user and machine registry at files in this test's temporary folder.
        setenv("KESTROVIA_REGISTRY_USER", (dir_.Path() / "user.reg").c_str(), 1);
        setenv("KESTROVIA_REGISTRY_MACHINE", (dir_.Path() / "machine.reg").c_str(), 1);
        // The last argument 0 keeps a platform already chosen in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Only one QApplication may exist per process, so one is made only when none exists.
        if (!QApplication::instance()) app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        // Shutdown is harmless when the core never started or was already shut down, as the tests
        // below show.
        kv::FinalizeCoreModule();
    }

    kv::testing::TempFolder dir_{"kv-corestartup-"};

private:
    static inline int argc_ = 1;
    static inline char name_[] = "kv_corestartup_test";
    static inline char* argv_[] = {name_, nullptr};
    static inline QApplication* app_ = nullptr;
};

// Wraps the text in a document of the program's own rich format, the second format RTFtoTextEx
// accepts.
std::string OwnFormat(const char* text) {
    kv::richtext::Document document;
    document.AddText(text);
    return kv::richtext::WriteRichDoc(document);
}

struct ExCase {
    const char* name;
    std::string data;
    const char* text;
};

TEST_F(CoreStartupTest, RTFtoTextExReadsRtfOnlyAfterTheExactHeader) {
    std::string damaged = OwnFormat("Note");
    // Flipping the low bit of the second-to-last byte damages the document, and the converter then
    // gives empty text instead of failing.
    damaged[damaged.size() - 2] ^= 1;
    // Only data beginning exactly "{\rtf1\" is read as RTF. Everything else is tried as the own
    // format, and whatever that refuses gives "". Leading and trailing blanks are trimmed, and
    // line breaks come out as "\r\n".
    const ExCase cases[] = {
        {"rtf", "{\\rtf1\\ansi Hello {\\b world}\\par}", "Hello world"},
        {"rtfTrimmed", "{\\rtf1\\ansi \\tab  two\\line lines \\par\\par}", "two\r\nlines"},
        {"rtfSingleBlank", "{\\rtf1\\ansi  }", ""},
        {"rtfEmpty", "{\\rtf1\\ansi}", ""},
        {"noBackslashAfterRtf1", "{\\rtf1 Hello}", ""},  // taken as the own format, which refuses it
        {"upperCaseHeader", "{\\RTF1\\ansi Hello}", ""},
        {"ownFormat", OwnFormat("  Note\r\nline two\t"), "Note\r\nline two"},
        {"ownFormatSingleBlank", OwnFormat(" "), ""},
        {"ownFormatDamaged", damaged, ""},
        {"plainText", "just text", ""},
        {"empty", "", ""},
    };
    kv::InitializeCoreModule();
    for (const auto& c : cases) EXPECT_EQ(kv::RTFtoTextEx(c.data), c.text) << c.name;
}

TEST_F(CoreStartupTest, RTFtoTextReadsRtfOrPlainText) {
    kv::InitializeCoreModule();
    // \'e9 becomes the single byte 0xE9 and each \par ends a line with "\r\n", the trailing one
    // being trimmed.
    EXPECT_EQ(kv::RTFtoText("{\\rtf1\\ansi Caf\\'e9 {\\i au}\\par lait\\par}"), "Caf\xE9 au\r\nlait");
    // Text without the RTF header passes through unchanged here, whereas RTFtoTextEx returns ""
    // for it.
    EXPECT_EQ(kv::RTFtoText("Not rich\r\ntext"), "Not rich\r\ntext");
    // Unclosed groups still give the text read so far.
    EXPECT_EQ(kv::RTFtoText("{\\rtf1 cut off {\\b here"), "cut off here");
    EXPECT_EQ(kv::RTFtoText(""), "");
}

TEST_F(CoreStartupTest, ConvertersGiveTheSameTextBeforeStartUpAndOnOtherThreads) {
    const std::string rtf = "{\\rtf1 Question text\\par}";
    const std::string own = OwnFormat("note");
    // The converters already work before InitializeCoreModule is called.
    EXPECT_EQ(kv::RTFtoText(rtf), "Question text");
    EXPECT_EQ(kv::RTFtoTextEx(own), "note");
    kv::InitializeCoreModule();
    std::string fromThread, fromThreadEx;
    std::thread worker([&] {
        fromThread = kv::RTFtoText(rtf);
        fromThreadEx = kv::RTFtoTextEx(own);
    });
    worker.join();
    EXPECT_EQ(fromThread, "Question text");
    EXPECT_EQ(fromThreadEx, "note");
}

// The core below the start-up has no window system of its own: the start-up hands it the X11
// desktop for window look-ups and the application's event loop for Delay.
TEST_F(CoreStartupTest, StartUpGivesTheCoreTheDesktopAndTheEventLoop) {
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    // Before start-up, Delay does not run the pending zero-delay timer.
    kv::Delay(0);
    EXPECT_EQ(ran, 0) << "before start-up Delay only waits";

    kv::InitializeCoreModule();
    EXPECT_NE(dynamic_cast<kv::desktop::X11Desktop*>(&kv::desktop::Desktop()), nullptr);
    kv::Delay(0);
    EXPECT_EQ(ran, 1) << "a single pass delivers what is already due";
    QTimer::singleShot(20, [&] { ++ran; });
    // The 20 ms timer fires inside the 60 ms wait.
    kv::Delay(60);
    EXPECT_EQ(ran, 2) << "a timer that fires during the delay runs inside it";

    kv::FinalizeCoreModule();
    QTimer::singleShot(0, [&] { ++ran; });
    kv::Delay(0);
    EXPECT_EQ(ran, 2) << "after shutdown Delay processes no events";
    // Runs the leftover timer now, while ran still exists.
    QCoreApplication::processEvents();
}

TEST_F(CoreStartupTest, StartsOnceAndShutdownFreesWhatTheCoreMade) {
    // The run log writes into the shared working folder of the machine hive.
    {
        TRegistry reg(Root::LocalMachine);
        // Points the shared documents folder at the temporary folder, so the run log lands in its
        // Kestrovia subfolder.
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", true));
        reg.WriteString("Common Documents", dir_.Path().string());
    }
    // The log goes into this subfolder, which must exist beforehand.
    fs::create_directory(dir_.Path() / "Kestrovia");

    EXPECT_FALSE(kv::CoreModuleIsStarted());
    kv::InitializeCoreModule();
    ASSERT_TRUE(kv::CoreModuleIsStarted());
    kv::TMenuPainter* painter = kv::CoreMenuPainter();
    ASSERT_NE(painter, nullptr);
    ASSERT_NE(kv::MenuPainter(), nullptr) << "the window kit starts with the core";
    // There are two painters: the core's own and the window kit's.
    EXPECT_NE(kv::MenuPainter(), painter) << "the utilities make a painter of their own";
    kv::InitializeCoreModule();
    EXPECT_EQ(kv::CoreMenuPainter(), painter) << "a second start-up changes nothing";

    // A baseline count lets the check after shutdown tell a fresh decoder from the one initialised
    // here.
    const auto freshDerivations = kv::Decoder().KeyDerivations();
    kv::Decoder().Initialize("pass phrase");
    ASSERT_EQ(kv::Decoder().KeyDerivations(), freshDerivations + 1);
    kv::Logger().WriteToLog("running", 0, true);

    kv::FinalizeCoreModule();
    EXPECT_FALSE(kv::CoreModuleIsStarted());
    EXPECT_EQ(kv::CoreMenuPainter(), nullptr);
    EXPECT_EQ(kv::MenuPainter(), nullptr);
    // After shutdown, Decoder() builds a new decoder, whose count equals the baseline only if the
    // old one was freed.
    EXPECT_EQ(kv::Decoder().KeyDerivations(), freshDerivations) << "the thread's cipher was freed";
    // The log file is named after the program's display name, inside Kestrovia.
    const std::string log = ReadFileBytes(dir_.Path() / "Kestrovia" / (kv::sys::ProgramDisplayName() + ".log"));
    EXPECT_NE(log.find("| running\r\n"), std::string::npos);
    EXPECT_NE(log.find("End Time         : "), std::string::npos) << "the run log was ended";
    kv::FinalizeCoreModule();  // a second shutdown does nothing

    kv::InitializeCoreModule();  // and the core can start again afterwards
    EXPECT_NE(kv::CoreMenuPainter(), nullptr);
    EXPECT_EQ(kv::RTFtoTextEx("{\\rtf1\\ansi again}"), "again");
}

struct RegistrationCase {
    const char* name;
    const char* program;  // file name the probe runs under
    bool libraryPresent;  // FoxitReader/foxitreader_ax.ocx in the suite folder
    bool foxitInstalled;  // the control's program identifier resolves and creates
    bool registered;
};

// Names the case in failure output.
void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.name; }

class PdfRegistrationTest : public CoreStartupTest, public testing::WithParamInterface<RegistrationCase> {};

TEST_P(PdfRegistrationTest, OnlyTheMainApplicationRegistersAMissingControl) {
    const auto& c = GetParam();
    // Builds a suite layout in the temporary folder: the program under bin, and the control's
    // library under FoxitReader beside it.
    const fs::path suite = dir_.Path() / "suite";
    fs::create_directories(suite / "bin");
    fs::create_directories(suite / "FoxitReader");
    const fs::path program = suite / "bin" / c.program;
    // The probe is copied under the tested name, since whether it registers depends on the
    // program's file name.
    fs::copy_file(KV_CORESTARTUP_PROBE, program);
    if (c.libraryPresent) fs::copy_file(KV_OCX_GOOD, suite / "FoxitReader" / "foxitreader_ax.ocx");
    if (c.foxitInstalled) {
        // Registry entries that let the control's program identifier resolve to the library.
        const std::string clsid = "{2F1A7E10-5C3B-4D6E-9A8B-0123456789AB}";
        TRegistry reg(Root::LocalMachine);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Classes\\Foxit.FoxitReaderSDKCtrl.1\\CLSID", true));
        reg.WriteString("", clsid);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32", true));
        reg.WriteString("", KV_OCX_GOOD);
    }
    const fs::path trace = dir_.Path() / "trace";
    // The trace file named here collects the calls, and an 'R' among them counts as a
    // registration.
    setenv("KV_OCX_TRACE", trace.c_str(), 1);

    kv::sys::StartOptions options;
    options.hidden = true;
    options.wait = true;
    const auto result = kv::sys::StartProgram(program, {}, options);
    ASSERT_TRUE(result.started);
    // Exit code 0 means the probe started the core and found its menu painter.
    EXPECT_EQ(result.exitCode, 0) << "the program starts whatever happens to the registration";
    const std::string calls = ReadFileBytes(trace);
    EXPECT_EQ(calls.find('R') != std::string::npos, c.registered) << "trace: " << calls;
}

// Only a program named Morvane, in any letter case, registers the control, and only when the
// library is present and the control is not already installed.
const RegistrationCase kRegistrationCases[] = {
    {"MainApplication", "Morvane", true, false, true},
    {"MainApplicationAnyCase", "morvane", true, false, true},
    {"OtherProgram", "envcheck", true, false, false},
    {"AlreadyInstalled", "Morvane", true, true, false},
    {"LibraryMissing", "Morvane", false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PdfRegistrationTest, testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreStartupTest, StartUpWithoutTheApplicationObjectIsRefused) {
    kv::sys::StartOptions options;
    options.hidden = true;
    options.wait = true;
    // With "noapp", the probe exits 2 when start-up throws kv::Error and 1 when it does not.
    const auto result = kv::sys::StartProgram(KV_CORESTARTUP_PROBE, {"noapp"}, options);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 2);
}

}  // namespace
