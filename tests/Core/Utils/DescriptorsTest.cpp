/*
 * Tests for the program descriptors. Each test points the registry layer at fresh hive files in
 * its own temporary folder, writes the keys a descriptor reads, builds the descriptor and checks
 * the names, paths, running state and process starts that result. A table of descriptor cases
 * drives the name and path checks. Small shell scripts that record the arguments they receive
 * check Run and Kill without looking at any command line. The per-thread instances returned by
 * kv::Morvane() and similar calls are freed in TearDown, so no test inherits another's state.
 * Window look-ups go through a fake desktop that answers one class name or one title.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Utils/Descriptors.h"
#include "Platform/Desktop/Desktop.h"
#include "Platform/Registry/Registry.h"
#include "Platform/System/System.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/RegistryValues.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using kv::registry::Root;
using kv::registry::TRegistry;

using kv::testing::ReadFileBytes;
using kv::testing::WriteMachineString;
using kv::testing::WriteRegistryString;

// Waits a few seconds for a file written by a program that was not waited for.
std::string WaitForFile(const fs::path& file) {
    // Polls every 20 ms for up to 10 seconds; if the file never appears, whatever ReadFileBytes
    // returns for a missing file is compared, so the test fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The writer may still be appending its last line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadFileBytes(file);
}

// An executable shell script that writes its argument count and arguments, one a line.
void WriteRecordingProgram(const fs::path& program, const fs::path& record) {
    fs::create_directories(program.parent_path());
    // The script writes to "<record>.part" and then renames it, so the record file exists only
    // after every line is written. Its first line is $#, so a run with no arguments records just
    // "0".
    std::ofstream(program) << "#!/bin/sh\n"
                           << "{ echo $#; for a in \"$@\"; do echo \"$a\"; done; } > '" << record.string()
                           << ".part'\nmv '" << record.string() << ".part' '" << record.string() << "'\n";
    // The script is executable only if the owner's execute bit is set; owner_all sets read, write
    // and execute for the owner alone.
    fs::permissions(program, fs::perms::owner_all);
}

// Every test gets its own registry hives and folders.
class DescriptorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Overwriting both variables sends every registry read and write in the test to files in
        // the temp folder, which start out absent, i.e. an empty registry.
        setenv("KESTROVIA_REGISTRY_USER", (temp_.Path() / "user.reg").c_str(), 1);
        setenv("KESTROVIA_REGISTRY_MACHINE", (temp_.Path() / "machine.reg").c_str(), 1);
        // Removes any display inherited from the environment, so nothing here depends on a real X
        // server.
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        // Releases this thread's shared descriptors so the next test's kv::Morvane(),
        // kv::Quillon() and kv::Dravelle() start empty.
        kv::FreeThreadDescriptors();
    }

    // "Common Documents" makes the shared working folder <temp>/docs/Kestrovia/.
    std::string SetUpWorkDir() {
        // The returned folder ends in "/", so callers append a file name directly, e.g. workDir +
        // "Pintrel.log" gives "<temp>/docs/Kestrovia/Pintrel.log".
        WriteMachineString("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", "Common Documents",
                         (temp_.Path() / "docs").string());
        return (temp_.Path() / "docs").string() + "/Kestrovia/";
    }

    kv::testing::TempFolder temp_{"kv_descriptors_"};
};

// One row per descriptor class. An empty mainFormClassName marks a program without a main window,
// and an empty exeFile means no executable is derived from AppPath.
struct DescriptorCase {
    const char* descriptor;
    // Builds a fresh descriptor, so each check starts without a registry key cached by an earlier
    // one.
    std::function<std::unique_ptr<kv::TBaseMVProject>()> make;
    const char* projectName;
    const char* mainFormClassName;
    const char* registryPath;
    const char* appPath;     // "AppPath" written under registryPath
    const char* dbFile;      // expected GetDBFullFileName
    const char* exeFile;     // expected GetExeFullFileName
};

// Wraps default construction of T in a factory with the common return type the table needs.
template <typename T>
std::function<std::unique_ptr<kv::TBaseMVProject>()> Make() {
    return [] { return std::make_unique<T>(); };
}

// Example: the Dravelle row writes AppPath "/opt/kv/Dravelle/", and the descriptor gives
// "/opt/kv/Dravelle/Dravelle.fdb" as its database and AppPath plus the project name,
// "/opt/kv/Dravelle/Pintrel", as its executable.
const DescriptorCase kDescriptors[] = {
    {"TDravelle", Make<kv::TDravelle>(), "Pintrel", "TDVMainForm", "\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle",
     "/opt/kv/Dravelle/", "/opt/kv/Dravelle/Dravelle.fdb", "/opt/kv/Dravelle/Pintrel"},
    {"TQuillon", Make<kv::TQuillon>(), "Kestrovia", "TQuillonMainForm", "\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon",
     "/opt/kv/Imaging/", "/opt/kv/Imaging/Glintmoor.fdb", "/opt/kv/Imaging/Kestrovia"},
    {"TMVServer", Make<kv::TMVServer>(), "Harrowline", "TTransitMainForm", "\\SOFTWARE\\Tarvolen\\Kestrovia\\MVServer",
     "/opt/kv/Server/", "/opt/kv/Server/Harrowline.fdb", "/opt/kv/Server/Harrowline"},
    {"TNorrishImporter", Make<kv::TNorrishImporter>(), "NRDataImporter", "",
     "\\SOFTWARE\\Tarvolen\\Kestrovia\\NorrishImporter", "/opt/kv/Norrish/", "/opt/kv/Norrish/NRDataImporter.fdb",
     "/opt/kv/Norrish/NRDataImporter"},
    {"TBrixel", Make<kv::TBrixel>(), "Brixwold", "", "\\SOFTWARE\\Tarvolen\\Kestrovia\\Brixel", "/opt/kv/Brixel/",
     "/opt/kv/Brixel/Brixwold.fdb", "/opt/kv/Brixel/Brixwold"},
    // The executable comes from Canon's own value (see its own test), the database rule is the common one.
    {"TRemoteCaptureDC", Make<kv::TRemoteCaptureDC>(), "RemoteCaptureDC", "RemoteCapture DC",
     "\\SOFTWARE\\Canon\\RemoteCaptureDC", "/opt/canon/", "/opt/canon/RemoteCaptureDC.fdb", ""},
    // The monitor lives in the imaging program's folder and reads that program's key.
    {"TMVNMonitor", Make<kv::TMVNMonitor>(), "MVNMonitor", "TMVNMonitorForm", "\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon",
     "/opt/kv/Imaging/", "/opt/kv/Imaging/MVNMonitor.fdb", "/opt/kv/Imaging/MVNMonitor"},
};

TEST_F(DescriptorsTest, EverySiblingsNamesKeysAndFiles) {
    const std::string workDir = SetUpWorkDir();
    for (const auto& c : kDescriptors) {
        SCOPED_TRACE(c.descriptor);
        // AppPath is written before the descriptor is built; the monitor row rewrites the imaging
        // key's value to the same folder.
        WriteMachineString(c.registryPath, "AppPath", c.appPath);
        auto descriptor = c.make();
        EXPECT_EQ(descriptor->GetProjectName(), c.projectName);
        EXPECT_EQ(descriptor->GetExeFileName(), std::string(c.projectName) + std::string(kv::sys::kExecutableSuffix));
        EXPECT_EQ(descriptor->GetMainFormClassName(), c.mainFormClassName);
        EXPECT_EQ(descriptor->GetRegistryPath(), c.registryPath);
        EXPECT_EQ(descriptor->GetDBFullFileName(), c.dbFile);
        EXPECT_EQ(descriptor->GetExeFullFileName(), c.exeFile);
        // The test binary has none of these names, so no descriptor is the current program.
        EXPECT_FALSE(descriptor->GetIsCurrent());
        // Only when an executable is known: the project folder is the executable's parent, and the
        // log is the shared work folder plus the project name and ".log".
        if (*c.exeFile != '\0') {
            EXPECT_EQ(descriptor->GetProjectDir(), fs::path(c.exeFile).parent_path().string());
            EXPECT_EQ(descriptor->GetLogFullFileName(), workDir + c.projectName + ".log");
        }
    }
}

// With AppPath absent or the key missing, every derived path is empty. Even-indexed rows get a key
// holding only an "Other" value, so GetRegistry returns a key; odd-indexed rows get no key, so it
// returns nullptr.
TEST_F(DescriptorsTest, MissingKeyOrValueGivesEmptyFileNames) {
    SetUpWorkDir();
    // A key without "AppPath" for the first half of the table, no key at all for the rest.
    for (std::size_t i = 0; i < std::size(kDescriptors); ++i) {
        const auto& c = kDescriptors[i];
        SCOPED_TRACE(c.descriptor);
        if (i % 2 == 0) {
            WriteMachineString(c.registryPath, "Other", "x");
        }
        auto descriptor = c.make();
        EXPECT_EQ(descriptor->GetRegistry() != nullptr, i % 2 == 0);
        EXPECT_EQ(descriptor->GetDBFullFileName(), "");
        EXPECT_EQ(descriptor->GetExeFullFileName(), "");
        EXPECT_EQ(descriptor->GetProjectDir(), "");
        EXPECT_EQ(descriptor->GetLogFullFileName(), "");
        // Removed so the next descriptor sharing the key (the monitor) starts from nothing.
        TRegistry(Root::LocalMachine).DeleteKey(c.registryPath);
    }
}

// None of these three values starts with "/": a relative path, "./", and a drive-letter path. The
// camera's own folder value gets the same treatment.
TEST_F(DescriptorsTest, FoldersThatAreNotAbsoluteReadAsMissing) {
    // Relative to the current folder they would run whatever program lies there.
    for (const char* folder : {"opt/kv/Dravelle/", "./", "C:\\Program Files\\Dravelle\\"}) {
        SCOPED_TRACE(folder);
        WriteMachineString("\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle", "AppPath", folder);
        WriteMachineString("\\SOFTWARE\\Canon\\RemoteCaptureDC", "InstPath_forUIW", folder);
        // A new descriptor each round, since a previous one may have kept the key it opened.
        kv::TDravelle dravelle;
        EXPECT_EQ(dravelle.GetExeFullFileName(), "");
        EXPECT_EQ(dravelle.GetDBFullFileName(), "");
        EXPECT_EQ(kv::TRemoteCaptureDC().GetExeFullFileName(), "");
    }
}

TEST_F(DescriptorsTest, AppPathOfAnotherKindReadsAsMissing) {
    // The key is created first because OpenKey below is called with false and does not create it.
    TRegistry(Root::LocalMachine).CreateKey("\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle");
    {
        TRegistry registry(Root::LocalMachine);
        ASSERT_TRUE(registry.OpenKey("\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle", false));
        // An integer AppPath is not a string, and every file name built from it comes out empty.
        registry.WriteInteger("AppPath", 7);
    }
    kv::TDravelle dravelle;
    EXPECT_EQ(dravelle.GetDBFullFileName(), "");
    EXPECT_EQ(dravelle.GetExeFullFileName(), "");
}

// A folder with or without a trailing "/" gives the same executable path, and the project folder
// has no trailing "/".
TEST_F(DescriptorsTest, RemoteCaptureExecutableComesFromCanonsFolderValue) {
    for (const char* folder : {"/opt/canon/RemoteCapture", "/opt/canon/RemoteCapture/"}) {
        SCOPED_TRACE(folder);
        WriteMachineString("\\SOFTWARE\\Canon\\RemoteCaptureDC", "InstPath_forUIW", folder);
        kv::TRemoteCaptureDC camera;
        EXPECT_EQ(camera.GetExeFullFileName(), "/opt/canon/RemoteCapture/RemoteCaptureDC");
        EXPECT_EQ(camera.GetProjectDir(), "/opt/canon/RemoteCapture");
    }
}

// Classes with no members of their own: the project name follows the dynamic class name without
// its leading "T", while the main form name is inherited.
class TQuillonLite : public kv::TQuillon {};
class TMorvaneLite : public kv::TMorvane {};

TEST_F(DescriptorsTest, ProjectNameGoesByTheExactClass) {
    EXPECT_EQ(kv::TMorvane().GetProjectName(), "Morvane");
    EXPECT_EQ(TQuillonLite().GetProjectName(), "QuillonLite");
    EXPECT_EQ(TMorvaneLite().GetProjectName(), "MorvaneLite");
    EXPECT_EQ(TQuillonLite().GetMainFormClassName(), "TQuillonMainForm");
}

// Morvane has no registry path, so its files come only from DBFileName. Once that is set to
// ".../data/Main.fdb", the executable sits beside it and the log swaps ".fdb" for ".log".
TEST_F(DescriptorsTest, MorvaneFilesFollowItsDatabase) {
    kv::TMorvane& morvane = kv::Morvane();
    EXPECT_EQ(morvane.GetRegistryPath(), "");
    EXPECT_EQ(morvane.GetRegistry(), nullptr);
    EXPECT_EQ(morvane.GetMainFormClassName(), "TMVMainForm");
    EXPECT_EQ(morvane.GetExeFullFileName(), "");
    EXPECT_EQ(morvane.GetDBFullFileName(), "");
    EXPECT_EQ(morvane.GetLogFullFileName(), "");

    morvane.DBFileName = "/srv/kestrovia/data/Main.fdb";
    EXPECT_EQ(morvane.GetDBFullFileName(), "/srv/kestrovia/data/Main.fdb");
    EXPECT_EQ(morvane.GetExeFullFileName(), "/srv/kestrovia/data/Morvane" + std::string(kv::sys::kExecutableSuffix));
    EXPECT_EQ(morvane.GetProjectDir(), "/srv/kestrovia/data");
    EXPECT_EQ(morvane.GetLogFullFileName(), "/srv/kestrovia/data/Main.log");

    // The log always follows this thread's instance, whichever instance is asked.
    kv::TMorvane other;
    other.DBFileName = "/elsewhere/Other.fdb";
    EXPECT_EQ(other.GetLogFullFileName(), "/srv/kestrovia/data/Main.log");
}

// Repeated calls on one thread return the same object. Another thread gets its own, still empty,
// instance, and after FreeThreadDescriptors this thread gets a new empty one.
TEST_F(DescriptorsTest, PerThreadInstances) {
    kv::TMorvane* mainThreadMorvane = &kv::Morvane();
    EXPECT_EQ(&kv::Morvane(), mainThreadMorvane);
    EXPECT_EQ(&kv::Dravelle(), &kv::Dravelle());
    EXPECT_EQ(&kv::Quillon(), &kv::Quillon());
    mainThreadMorvane->DBFileName = "/data/Main.fdb";

    std::string otherThreadDatabase = "not run";
    const kv::TMorvane* otherThreadMorvane = nullptr;
    // join() runs before the checks, so both captured variables are written by then.
    std::thread([&] {
        otherThreadMorvane = &kv::Morvane();
        otherThreadDatabase = kv::Morvane().DBFileName;
    }).join();
    EXPECT_NE(otherThreadMorvane, mainThreadMorvane);
    EXPECT_EQ(otherThreadDatabase, "");
    EXPECT_EQ(kv::Morvane().DBFileName, "/data/Main.fdb");

    kv::FreeThreadDescriptors();
    EXPECT_EQ(kv::Morvane().DBFileName, "");
}

// Answers look-ups for one class name or one title only.
class OneWindowDesktop : public kv::desktop::IDesktop {
public:
    std::string className;
    std::string title;
    kv::desktop::WindowHandle FindWindowByClass(const std::string& name) override { return name == className ? 7 : 0; }
    kv::desktop::WindowHandle FindWindowByTitle(const std::string& text) override { return text == title ? 9 : 0; }
    std::optional<kv::desktop::WindowRect> GetWindowRect(kv::desktop::WindowHandle) override { return std::nullopt; }
    bool PostMessage(kv::desktop::WindowHandle, const kv::desktop::WindowMessage&) override { return false; }
};

// The fake is installed by raw pointer and removed at the end, before it goes out of scope. Only
// EXPECTs are used, so the removal runs even when a check fails.
TEST_F(DescriptorsTest, MainWindowByClassNameExceptTheCameraByTitle) {
    OneWindowDesktop desktop;
    kv::desktop::SetDesktop(&desktop);
    desktop.className = "TQuillonMainForm";
    EXPECT_EQ(kv::Quillon().GetMainWindow(), 7u);
    EXPECT_TRUE(kv::Quillon().GetIsRunning());
    // Dravelle's main form class "TDVMainForm" and the monitor's "TMVNMonitorForm" match nothing,
    // so neither is running.
    EXPECT_FALSE(kv::Dravelle().GetIsRunning());
    EXPECT_FALSE(kv::TMVNMonitor().GetIsRunning());

    desktop.className = "RemoteCapture DC";
    // The camera program is looked up by title only, so a matching class name is not enough.
    EXPECT_FALSE(kv::TRemoteCaptureDC().GetIsRunning());
    desktop.title = "RemoteCapture DC";
    EXPECT_EQ(kv::TRemoteCaptureDC().GetMainWindow(), 9u);
    EXPECT_TRUE(kv::TRemoteCaptureDC().GetIsRunning());
    kv::desktop::SetDesktop(nullptr);
}

struct IsCurrentCase {
    const char* displayName;
    const char* exeFileName;
    bool expected;
};

// IsCurrentProgram depends only on its two strings, so this test needs no fixture or registry.
TEST(IsCurrentProgram, DisplayNameRules) {
    const IsCurrentCase cases[] = {
        {"Morvane.exe", "Morvane.exe", true},       // extensions shown
        {"MORVANE.exe", "morvane.exe", true},       // letter case ignored
        {"\xC9TUDE.exe", "\xE9tude.exe", true},     // also for the letters of Windows-1252
        {"\xC9tude", "\xE9TUDE", true},
        {"Morvane", "Morvane.exe", true},           // extensions hidden: compared with the bare name
        {"Morvane.EXE", "Morvane.exe", false},      // capital extension: full name against bare name
        {"Morvane", "Morvane", true},               // executables without suffix
        {"morvane", "Morvane", true},
        {"Morvane.exe", "Morvane", false},
        {"Pintrel", "Morvane", false},
        {"Morvane.old.exe", "Morvane.old.exe", false},  // the text after the first "." is "old.exe"
        {"", "Morvane", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::IsCurrentProgram(c.displayName, c.exeFileName), c.expected)
            << c.displayName << " / " << c.exeFileName;
    }
}

// A descriptor named after this test program, so that it is the running program.
class TDescriptorsTest : public kv::TBaseMVProject {
public:
    std::string GetMainFormClassName() override { return "TDescriptorsTestForm"; }
};

TEST_F(DescriptorsTest, RunningProgramRecognisesItself) {
    // Stops the test if the binary runs under another name, since every later check depends on it.
    ASSERT_EQ(kv::sys::ProgramDisplayName(), "DescriptorsTest");
    const std::string workDir = SetUpWorkDir();
    TDescriptorsTest self;
    EXPECT_TRUE(self.GetIsCurrent());
    // For the current program, the executable path is the running binary's own path, not one
    // derived from the registry.
    EXPECT_EQ(self.GetExeFullFileName(), kv::sys::ProgramPath().string());
    EXPECT_EQ(self.GetProjectDir(), kv::sys::ProgramPath().parent_path().string());
    EXPECT_EQ(self.GetLogFullFileName(), workDir + "DescriptorsTest.log");

    EXPECT_FALSE(kv::Morvane().GetIsCurrent());
    EXPECT_FALSE(kv::Quillon().GetIsCurrent());
}

// arrange puts the registry into one state before IsOffice is asked.
struct InstallTypeCase {
    const char* label;
    std::function<void()> arrange;
    bool office;
};

TEST_F(DescriptorsTest, IsOfficeReadsInstallType) {
    const std::string key = "\\SOFTWARE\\Tarvolen\\Kestrovia";
    // Returns a setter that writes the given InstallType value; key is captured by value, so each
    // setter keeps its own copy.
    auto installType = [key](const char* value) { return [=] { WriteMachineString(key, "InstallType", value); }; };
    const InstallTypeCase cases[] = {
        {"B", installType("B"), true},
        {"b", installType("b"), true},
        {"A", installType("A"), false},
        {"empty", installType(""), false},
        {"trailing blank", installType("B "), false},
        {"missing value", [key] { WriteMachineString(key, "Other", "B"); }, false},
        {"missing key", [] {}, false},
        {"number", [key] {
             TRegistry registry(Root::LocalMachine);
             // An ASSERT failure here returns only from this lambda; the loop still checks
             // IsOffice.
             ASSERT_TRUE(registry.OpenKey(key, true));
             registry.WriteInteger("InstallType", 66);
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The key is deleted before each case, so no earlier value leaks into the next case;
        // "missing key" relies on this.
        TRegistry(Root::LocalMachine).DeleteKey(key);
        c.arrange();
        // Only "B" in either letter case counts: "B " with a trailing blank, an empty value and an
        // integer all give false.
        EXPECT_EQ(kv::IsOffice(), c.office);
    }
}

TEST_F(DescriptorsTest, IsOfficeWithDamagedHiveIsFalse) {
    // The machine hive is filled with unparsable text before any read; IsOffice then answers
    // false.
    std::ofstream(temp_.Path() / "machine.reg") << "this is not a registry file\n[broken";
    EXPECT_FALSE(kv::IsOffice());
}

TEST_F(DescriptorsTest, RegistryKeyIsRetriedUntilItOpensAndThenKept) {
    kv::TQuillon quillon;
    // Without the key the descriptor has nothing to open. Writing the value afterwards lets the
    // same object open it on the next call, and later calls return that same key.
    EXPECT_EQ(quillon.GetRegistry(), nullptr);
    EXPECT_EQ(quillon.GetDBFullFileName(), "");
    WriteMachineString("\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon", "AppPath", "/opt/q/");
    TRegistry* key = quillon.GetRegistry();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(quillon.GetRegistry(), key);
    EXPECT_EQ(quillon.GetDBFullFileName(), "/opt/q/Glintmoor.fdb");
}

// GetLastEntity reads only the current-user hive, and its first call creates the user key for the
// descriptor's path.
TEST_F(DescriptorsTest, LastEntityFromTheUserKey) {
    const std::string quillonKey = "\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon";
    EXPECT_EQ(kv::Quillon().GetLastEntity(), "");
    // The user key is created on first use.
    EXPECT_TRUE(TRegistry(Root::CurrentUser).KeyExists(quillonKey));

    WriteRegistryString(Root::CurrentUser, quillonKey, "LASTENTITYID", "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
    EXPECT_EQ(kv::Quillon().GetLastEntity(), "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
    // The machine key of the same path does not count.
    WriteMachineString("\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle", "LASTENTITYID", "machine");
    EXPECT_EQ(kv::Dravelle().GetLastEntity(), "");
    // Without a key path there is no user key.
    EXPECT_EQ(kv::Morvane().GetRegistryEditable(), nullptr);
    EXPECT_EQ(kv::Morvane().GetLastEntity(), "");
}

TEST_F(DescriptorsTest, KillRunsTheSuitesToolWithTheExecutableNameOnly) {
    // A root whose name means something to a shell: the tool must still get one argument.
    const fs::path root = temp_.Path() / "suite root; echo";
    const fs::path record = temp_.Path() / "taskkill-arguments";
    // The tool is looked up under "core/utils" of the folder above the project folder: AppPath is
    // "<root>/Builder/" and the tool is "<root>/core/utils/taskkill".
    WriteRecordingProgram(root / "core/utils" / ("taskkill" + std::string(kv::sys::kExecutableSuffix)), record);
    fs::create_directories(root / "Builder");
    WriteMachineString("\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle", "AppPath", (root / "Builder").string() + "/");

    kv::TDravelle dravelle;
    dravelle.Kill();
    // Kill waits for the tool, so its record is complete now.
    EXPECT_EQ(ReadFileBytes(record), "1\nPintrel" + std::string(kv::sys::kExecutableSuffix) + "\n");
}

TEST_F(DescriptorsTest, KillWithoutKnownFolderRunsNothing) {
    // A tool of that relative name in the current folder must not be run.
    const fs::path record = temp_.Path() / "taskkill-arguments";
    // With no AppPath the suite folder is unknown, so the tool in the current folder must stay
    // unused and no record may appear.
    WriteRecordingProgram(temp_.Path() / "core/utils" / ("taskkill" + std::string(kv::sys::kExecutableSuffix)), record);
    const fs::path previous = fs::current_path();
    // The current folder is switched to the temp folder, where that tool lies, and restored right
    // after Kill.
    fs::current_path(temp_.Path());
    kv::TDravelle().Kill();
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(record));
}

// Whatever the parameter text, it reaches the program as one argument, and an empty text gives no
// argument at all ("0").
TEST_F(DescriptorsTest, RunStartsTheExecutableWithTheParametersAsOneArgument) {
    const fs::path folder = temp_.Path() / "server";
    WriteMachineString("\\SOFTWARE\\Tarvolen\\Kestrovia\\MVServer", "AppPath", folder.string() + "/");
    const struct {
        const char* parameters;
        const char* expected;
    } cases[] = {
        {"", "0\n"},
        {"/minimized", "1\n/minimized\n"},
        {"a b \"c d\" ; touch injected $(id)", "1\na b \"c d\" ; touch injected $(id)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        const fs::path record = temp_.Path() / "run-arguments";
        // The old record is removed so that WaitForFile cannot read the previous case's result.
        fs::remove(record);
        WriteRecordingProgram(folder / ("Harrowline" + std::string(kv::sys::kExecutableSuffix)), record);
        kv::TMVServer().Run(c.parameters);
        EXPECT_EQ(WaitForFile(record), c.expected);
    }
    // The third case's "touch injected" must not have run anywhere, which no file named "injected"
    // in the current folder confirms.
    EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
}

TEST_F(DescriptorsTest, RunWithoutKnownExecutableDoesNothing) {
    // A program of the executable's bare name in the current folder must not be started.
    const fs::path record = temp_.Path() / "run-arguments";
    WriteRecordingProgram(temp_.Path() / ("Harrowline" + std::string(kv::sys::kExecutableSuffix)), record);
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.Path());
    kv::TMVServer server;
    // Neither call throws when the executable is unknown.
    EXPECT_NO_THROW(server.Run("x"));
    EXPECT_NO_THROW(server.Kill());
    fs::current_path(previous);
    // Run does not wait for what it starts: give a started program time to leave its record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
