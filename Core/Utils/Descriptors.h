#pragma once
// Application descriptors: what any program of the suite (and the model code inside it) needs
// to know about each sibling program - where it is installed, its registry keys, its database
// and log files, whether it is the running program or running at all, how to start and stop
// it. One class per sibling; TBaseMVProject holds the common rules.
//
// Registry layout of the suite (all values strings):
//   machine "\SOFTWARE\Tarvolen\Kestrovia"       "InstallType"   "B" (any case): office installation
//   machine <sibling key>                        "AppPath"       program folder, absolute, ending with "/"
//   user    <sibling key>                        "LASTENTITYID"  last entity worked with
//   machine "\SOFTWARE\Canon\RemoteCaptureDC"    "InstPath_forUIW"  camera program's folder, absolute
//
// Paths: the suite's Windows names keep their spelling with "/" as separator, and executables
// carry kv::sys::kExecutableSuffix (none on Linux): TDravelle's executable is "Pintrel".
#include <memory>
#include <string>

#include "Platform/Desktop/Desktop.h"

namespace kv::registry {
class TRegistry;
}

namespace kv {

class TBaseMVProject {
public:
    TBaseMVProject();
    virtual ~TBaseMVProject();  // closes both keys
    TBaseMVProject(const TBaseMVProject&) = delete;
    TBaseMVProject& operator=(const TBaseMVProject&) = delete;

    // The first top-level window of class GetMainFormClassName; 0 when there is none.
    virtual desktop::WindowHandle GetMainWindow();
    // GetWorkDir + the executable's name without folder and extension + ".log"; empty while
    // the executable is not known.
    virtual std::string GetLogFullFileName();
    // By the exact descriptor class; any class without a name of its own gets its class name
    // without the leading T.
    virtual std::string GetProjectName();
    // GetProjectName + the platform's executable suffix.
    virtual std::string GetExeFileName();
    // The running program's path when this sibling is the running program; else "AppPath" of
    // the machine key + GetExeFileName; empty when neither is known.
    virtual std::string GetExeFullFileName();
    virtual std::string GetMainFormClassName() = 0;
    // Backslash path of the sibling's key, from the root; empty: the sibling has no key.
    virtual std::string GetRegistryPath();
    // "AppPath" + GetExeFileName with the extension ".fdb"; empty without the key or value.
    virtual std::string GetDBFullFileName();
    // Starts the executable (directly, no shell) with the parameters text as its one
    // argument (none when empty). Not waited for; a failure to start goes unreported.
    virtual void Run(const std::string& parameters);
    // Runs "<suite root>core/utils/taskkill" with GetExeFileName as its one argument, hidden,
    // and waits for it; its output and exit code are ignored. The suite root is the parent
    // of GetProjectDir; nothing runs when it is unknown.
    virtual void Kill();

    bool GetIsRunning();
    // Whether the running program is this sibling (IsCurrentProgram on the running program's
    // display name).
    bool GetIsCurrent();
    // The folder of GetExeFullFileName without the trailing separator.
    std::string GetProjectDir();
    // The sibling's machine key, opened read-only on first success and kept; nullptr when
    // there is no key path or the key cannot be opened (tried again on the next call).
    registry::TRegistry* GetRegistry();
    // The sibling's current-user key, created when missing; nullptr when unavailable.
    registry::TRegistry* GetRegistryEditable();
    // "LASTENTITYID" of the user key; empty when the key or value is not available.
    std::string GetLastEntity();

protected:
    // A string value of the machine key; empty when the key or value is missing or unreadable.
    std::string ReadMachineValue(const std::string& name);

private:
    std::unique_ptr<registry::TRegistry> machineKey_;
    std::unique_ptr<registry::TRegistry> userKey_;
};

// The main application. Its database path is assigned by the main application itself.
class TMorvane : public TBaseMVProject {
public:
    // Full path of the main application's database file; empty until assigned.
    std::string DBFileName;

    std::string GetLogFullFileName() override;
    std::string GetExeFullFileName() override;
    std::string GetMainFormClassName() override;
    std::string GetDBFullFileName() override;
};

// The questionnaire builder.
class TDravelle : public TBaseMVProject {
public:
    std::string GetMainFormClassName() override;
    std::string GetRegistryPath() override;
    std::string GetDBFullFileName() override;
};

// The imaging program.
class TQuillon : public TBaseMVProject {
public:
    std::string GetMainFormClassName() override;
    std::string GetRegistryPath() override;
    std::string GetDBFullFileName() override;
};

// The messaging server.
class TMVServer : public TBaseMVProject {
public:
    std::string GetMainFormClassName() override;
    std::string GetRegistryPath() override;
};

// The health-chart importer (no window).
class TNorrishImporter : public TBaseMVProject {
public:
    std::string GetMainFormClassName() override;
    std::string GetRegistryPath() override;
};

// The HL7 user importer (no window).
class TBrixel : public TBaseMVProject {
public:
    std::string GetMainFormClassName() override;
    std::string GetRegistryPath() override;
};

// Canon's camera program, found by its window title and installed under Canon's own key.
class TRemoteCaptureDC : public TBaseMVProject {
public:
    desktop::WindowHandle GetMainWindow() override;  // by the title "RemoteCapture DC"
    std::string GetExeFullFileName() override;
    std::string GetMainFormClassName() override;  // the window title
    std::string GetRegistryPath() override;
    // Unless it is running: starts the program in its own folder (the parameters are
    // ignored), then gives it 2 to 6 seconds to show its window while events keep flowing.
    void Run(const std::string& parameters) override;
};

// The networked-edition monitor; installed beside the imaging program, under its key.
class TMVNMonitor : public TBaseMVProject {
public:
    std::string GetMainFormClassName() override;
    std::string GetRegistryPath() override;
};

// This thread's single instance of each, created on first use.
TMorvane& Morvane();
TDravelle& Dravelle();
TQuillon& Quillon();
// Frees the calling thread's instances (module shutdown); the next accessor call makes new
// ones. Instances of other threads are freed when their thread ends.
void FreeThreadDescriptors();

// Whether the installation is an office one: "InstallType" of the suite's machine key,
// upper-cased, is exactly "B". Unreadable counts as not.
bool IsOffice();

// The rule by which a program recognises itself: take the text after the first "." of the
// display name; when it is exactly "exe", compare the display name with exeFileName,
// otherwise with exeFileName cut before ".exe"; letter case ignored.
bool IsCurrentProgram(const std::string& displayName, const std::string& exeFileName);

}  // namespace kv
