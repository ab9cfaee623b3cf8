/*
 * Describes each program of the suite through one descriptor class: where it is installed, which
 * files and registry keys belong to it, and whether it is running. Most path answers follow one
 * chain: a string value is read through the lazily opened machine key of GetRegistryPath, checked
 * by AbsoluteFolder, then joined with names derived from GetProjectName. An empty result at any
 * step gives an empty path. Overrides replace one link of that chain: TMorvane derives everything
 * from its assigned database path, and TRemoteCaptureDC uses another registry value and a window
 * title. The free accessors hand out one lazily created instance per thread for three of the
 * classes.
 */
#include "Core/Utils/Descriptors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <typeinfo>
#include <vector>

#include "Core/Utils/SystemProbes.h"
#include "Platform/Charset/Cp1252.h"
#include "Platform/Registry/Registry.h"
#include "Platform/System/System.h"

namespace kv {

namespace {

using registry::Access;
using registry::Root;
using registry::TRegistry;

constexpr char kSuiteKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia";
constexpr char kQuillonKey[] = "\\SOFTWARE\\Tarvolen\\Kestrovia\\Quillon";
constexpr char kRemoteCaptureTitle[] = "RemoteCapture DC";
constexpr char kExeExtension[] = ".exe";

// Appends "/" unless the folder already ends with one, so an empty folder becomes "/".
std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// The file name with its extension replaced (or added): "Pintrel" -> "Pintrel.fdb".
std::string WithExtension(const std::string& fileName, const std::string& extension) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    // A dot marks an extension only when it comes after the last slash: "v1.2/Pintrel" has none
    // and becomes "v1.2/Pintrel.fdb", while "a/b.exe" becomes "a/b.fdb".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? fileName.substr(0, dot) : fileName) + extension;
}

// Everything before the last slash, without the slash itself: "/opt/kv/Pintrel" gives "/opt/kv",
// and a name with no slash gives an empty folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The last path component with its extension stripped: "/opt/kv/Pintrel.exe" gives "Pintrel".
std::string BaseNameWithoutExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return WithExtension(name, "");
}

// The C++ name of the object's dynamic class, without namespaces ("TQuillon").
std::string DynamicClassName(const TBaseMVProject& object) {
    const char* mangled = typeid(object).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so it is released with std::free. When demangling
    // fails, status is nonzero and the raw mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Only the text after the last "::" is kept, so "kv::TQuillon" becomes "TQuillon".
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) {
        name.erase(0, colons + 2);
    }
    return name;
}

// A null key (no key path, or a key that could not be opened) reads as an empty string, the same
// as a missing value.
std::string ReadStringOrEmpty(const TRegistry* key, const std::string& name) {
    if (key == nullptr) {
        return {};
    }
    try {
        return key->ReadString(name);
    } catch (const kv::Error&) {
        return {};  // a value of another kind reads as missing
    }
}

// Each thread has one slot per shared descriptor; a thread's instances are destroyed when that
// thread ends, or earlier by FreeThreadDescriptors.
thread_local std::unique_ptr<TMorvane> threadMorvane;
thread_local std::unique_ptr<TDravelle> threadDravelle;
thread_local std::unique_ptr<TQuillon> threadQuillon;

template <typename Descriptor>
Descriptor& ThreadInstance(std::unique_ptr<Descriptor>& slot) {
    // Creates the descriptor on the first call in this thread and returns the same object on every
    // later call.
    if (!slot) {
        slot = std::make_unique<Descriptor>();
    }
    return *slot;
}

// A folder value from the machine hive, or empty unless it is absolute: a relative one would make
// the program run, and its files be looked for, relative to whatever the current folder is.
std::string AbsoluteFolder(std::string folder) {
    return std::filesystem::path(folder).is_absolute() ? folder : std::string();
}

}  // namespace

// ---- TBaseMVProject ---------------------------------------------------------------------------

TBaseMVProject::TBaseMVProject() = default;
TBaseMVProject::~TBaseMVProject() = default;

desktop::WindowHandle TBaseMVProject::GetMainWindow() {
    // The window is looked up again on each call and nothing is cached, so GetIsRunning reflects
    // the desktop at the moment of the call.
    return desktop::Desktop().FindWindowByClass(GetMainFormClassName());
}

std::string TBaseMVProject::GetLogFullFileName() {
    const std::string exe = GetExeFullFileName();
    // Without a known executable there is no base name, so no log path is formed.
    if (exe.empty()) {
        return {};
    }
    return GetWorkDir() + BaseNameWithoutExtension(exe) + ".log";
}

std::string TBaseMVProject::GetProjectName() {
    // typeid compares the exact dynamic type, so a class derived from one of these gets the
    // class-name fallback, not the listed name.
    const std::type_info& type = typeid(*this);
    if (type == typeid(TQuillon)) return "Kestrovia";
    if (type == typeid(TDravelle)) return "Pintrel";
    if (type == typeid(TMVServer)) return "Harrowline";
    if (type == typeid(TNorrishImporter)) return "NRDataImporter";
    if (type == typeid(TBrixel)) return "Brixwold";
    if (type == typeid(TRemoteCaptureDC)) return "RemoteCaptureDC";
    if (type == typeid(TMVNMonitor)) return "MVNMonitor";
    // Classes not listed, such as TMorvane, use their demangled name without the leading T:
    // "TMorvane" gives "Morvane".
    std::string name = DynamicClassName(*this);
    if (!name.empty() && name.front() == 'T') {
        name.erase(0, 1);
    }
    return name;
}

std::string TBaseMVProject::GetExeFileName() { return GetProjectName() + std::string(sys::kExecutableSuffix); }

std::string TBaseMVProject::GetExeFullFileName() {
    // The running program's own path takes precedence over the registry, so a sibling started from
    // an unregistered folder still finds itself.
    if (GetIsCurrent()) {
        return sys::ProgramPath().string();
    }
    // AppPath is joined to the file name without adding a separator, so the value must already end
    // with "/". A relative or missing value yields an empty path.
    const std::string appPath = AbsoluteFolder(ReadMachineValue("AppPath"));
    return appPath.empty() ? std::string() : appPath + GetExeFileName();
}

std::string TBaseMVProject::GetRegistryPath() { return {}; }

std::string TBaseMVProject::GetDBFullFileName() {
    const std::string appPath = AbsoluteFolder(ReadMachineValue("AppPath"));
    // The database takes the executable's name with ".fdb" in place of any suffix: "Pintrel.exe"
    // and "Pintrel" both give "Pintrel.fdb".
    return appPath.empty() ? std::string() : appPath + WithExtension(GetExeFileName(), ".fdb");
}

void TBaseMVProject::Run(const std::string& parameters) {
    const std::string exe = GetExeFullFileName();
    if (exe.empty()) {
        return;
    }
    // The parameters stay one argument: nothing of the caller's text is split or interpreted.
    std::vector<std::string> arguments;
    if (!parameters.empty()) {
        arguments.push_back(parameters);
    }
    sys::StartProgram(exe, arguments);
}

void TBaseMVProject::Kill() {
    const std::string root = GetParentDir(GetProjectDir());
    // Without the suite's folder the tool's path would be relative to whatever the current
    // folder is; run nothing rather than a program found there.
    if (root.empty()) {
        return;
    }
    // The tool receives only the executable's file name, not its full path.
    const std::string tool = root + "core/utils/taskkill" + std::string(sys::kExecutableSuffix);
    sys::StartOptions options;
    options.hidden = true;
    options.wait = true;
    sys::StartProgram(tool, {GetExeFileName()}, options);
}

// Running is judged only by a window of the descriptor's class, not by looking for a process.
bool TBaseMVProject::GetIsRunning() { return GetMainWindow() != desktop::kNoWindow; }

// Names are compared, not paths, so any program running under the same file name counts as
// current.
bool TBaseMVProject::GetIsCurrent() { return IsCurrentProgram(sys::ProgramDisplayName(), GetExeFileName()); }

// Empty whenever the executable path is empty or contains no slash.
std::string TBaseMVProject::GetProjectDir() { return FolderOf(GetExeFullFileName()); }

registry::TRegistry* TBaseMVProject::GetRegistry() {
    if (machineKey_) {
        return machineKey_.get();
    }
    const std::string path = GetRegistryPath();
    if (path.empty()) {
        return nullptr;
    }
    try {
        // The key is built in a local and moved into machineKey_ only after OpenKeyReadOnly
        // succeeds. A failed open or an exception therefore leaves the member empty, and nothing
        // half-opened is cached.
        auto key = std::make_unique<TRegistry>(Root::LocalMachine, Access::Read);
        if (key->OpenKeyReadOnly(path)) {
            machineKey_ = std::move(key);
        }
    } catch (const kv::Error&) {
        // an unreadable hive is a key that cannot be opened; the next call tries again
    }
    return machineKey_.get();
}

registry::TRegistry* TBaseMVProject::GetRegistryEditable() {
    if (userKey_) {
        return userKey_.get();
    }
    const std::string path = GetRegistryPath();
    if (path.empty()) {
        return nullptr;
    }
    try {
        auto key = std::make_unique<TRegistry>(Root::CurrentUser, Access::All);
        if (key->OpenKey(path, true)) {
            // Only a key that OpenKey reports as opened is kept; after a failure the next call
            // tries again from scratch.
            userKey_ = std::move(key);
        }
    } catch (const kv::Error&) {
        // a hive that cannot be read or written leaves the key unavailable
    }
    return userKey_.get();
}

std::string TBaseMVProject::GetLastEntity() { return ReadStringOrEmpty(GetRegistryEditable(), "LASTENTITYID"); }

std::string TBaseMVProject::ReadMachineValue(const std::string& name) { return ReadStringOrEmpty(GetRegistry(), name); }

// ---- TMorvane ---------------------------------------------------------------------------------

std::string TMorvane::GetLogFullFileName() {
    // The main application's log lies beside its database, whichever instance is asked.
    const std::string database = Morvane().GetDBFullFileName();
    // With the database at "/data/Main.fdb" the log is "/data/Main.log"; with no database path
    // there is no log path.
    if (database.empty()) {
        return {};
    }
    return WithTrailingSeparator(FolderOf(database)) + BaseNameWithoutExtension(database) + ".log";
}

std::string TMorvane::GetExeFullFileName() {
    if (GetIsCurrent()) {
        return sys::ProgramPath().string();
    }
    // When the main application is not the running program, it is located through its database:
    // the executable is expected in the same folder.
    if (!DBFileName.empty()) {
        return WithTrailingSeparator(FolderOf(DBFileName)) + GetExeFileName();
    }
    return {};
}

std::string TMorvane::GetMainFormClassName() { return "TMVMainForm"; }

// Returns just the assigned field. The registry is not consulted; this class keeps the base's
// empty key path, so it has no key.
std::string TMorvane::GetDBFullFileName() { return DBFileName; }

// ---- the siblings -----------------------------------------------------------------------------

std::string TDravelle::GetMainFormClassName() { return "TDVMainForm"; }
std::string TDravelle::GetRegistryPath() { return "\\SOFTWARE\\Tarvolen\\Kestrovia\\Dravelle"; }
std::string TDravelle::GetDBFullFileName() {
    const std::string appPath = AbsoluteFolder(ReadMachineValue("AppPath"));
    // Unlike the base rule, the database file name is fixed here and not derived from the
    // executable's name.
    return appPath.empty() ? std::string() : appPath + "Dravelle.fdb";
}

std::string TQuillon::GetMainFormClassName() { return "TQuillonMainForm"; }
std::string TQuillon::GetRegistryPath() { return kQuillonKey; }
// Same shape as TDravelle's rule: a fixed database file name under the imaging program's AppPath.
std::string TQuillon::GetDBFullFileName() {
    const std::string appPath = AbsoluteFolder(ReadMachineValue("AppPath"));
    return appPath.empty() ? std::string() : appPath + "Glintmoor.fdb";
}

std::string TMVServer::GetMainFormClassName() { return "TTransitMainForm"; }
std::string TMVServer::GetRegistryPath() { return "\\SOFTWARE\\Tarvolen\\Kestrovia\\MVServer"; }

std::string TNorrishImporter::GetMainFormClassName() { return {}; }
std::string TNorrishImporter::GetRegistryPath() { return "\\SOFTWARE\\Tarvolen\\Kestrovia\\NorrishImporter"; }

std::string TBrixel::GetMainFormClassName() { return {}; }
std::string TBrixel::GetRegistryPath() { return "\\SOFTWARE\\Tarvolen\\Kestrovia\\Brixel"; }

std::string TMVNMonitor::GetMainFormClassName() { return "TMVNMonitorForm"; }
// Because it shares the imaging program's key, its AppPath and its LASTENTITYID are the imaging
// program's values.
std::string TMVNMonitor::GetRegistryPath() { return kQuillonKey; }

// ---- TRemoteCaptureDC -------------------------------------------------------------------------

desktop::WindowHandle TRemoteCaptureDC::GetMainWindow() {
    // GetMainFormClassName is not used here; the window is matched by its title instead of its
    // class.
    return desktop::Desktop().FindWindowByTitle(kRemoteCaptureTitle);
}

std::string TRemoteCaptureDC::GetExeFullFileName() {
    const std::string folder = AbsoluteFolder(ReadMachineValue("InstPath_forUIW"));
    // This value may lack the trailing separator, so one is added. AppPath is not read for this
    // program.
    return folder.empty() ? std::string() : WithTrailingSeparator(folder) + GetExeFileName();
}

std::string TRemoteCaptureDC::GetMainFormClassName() { return kRemoteCaptureTitle; }

std::string TRemoteCaptureDC::GetRegistryPath() { return "\\SOFTWARE\\Canon\\RemoteCaptureDC"; }

void TRemoteCaptureDC::Run(const std::string& /*parameters*/) {
    // A camera program that is already running is left alone and no delay is spent.
    if (GetIsRunning()) {
        return;
    }
    const std::string exe = GetExeFullFileName();
    // When the path is unknown nothing is started, but the waits below still run.
    if (!exe.empty()) {
        sys::StartOptions options;
        // The program is started with its own folder as its working directory.
        options.workingDir = FolderOf(exe);
        sys::StartProgram(exe, {}, options);
    }
    // The camera program takes a while to show its window; events keep flowing meanwhile.
    Delay(1000);
    // The loop never breaks early: a round that finds the window just skips its one-second wait,
    // and later rounds check again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!GetIsRunning()) {
            Delay(1000);
        }
    }
    Delay(1000);
}

// ---- free functions ---------------------------------------------------------------------------

TMorvane& Morvane() { return ThreadInstance(threadMorvane); }
TDravelle& Dravelle() { return ThreadInstance(threadDravelle); }
TQuillon& Quillon() { return ThreadInstance(threadQuillon); }

void FreeThreadDescriptors() {
    // Only the calling thread's slots are reset; any references obtained earlier from the
    // accessors on this thread dangle afterwards.
    threadMorvane.reset();
    threadDravelle.reset();
    threadQuillon.reset();
}

bool IsOffice() {
    try {
        // Uses a fresh key object on each call, independent of any descriptor's cached key.
        TRegistry key(Root::LocalMachine, Access::Read);
        // UpperCp1252 makes a lowercase "b" count as well; a missing value reads as empty and
        // gives false.
        return key.OpenKeyReadOnly(kSuiteKey) && charset::UpperCp1252(ReadStringOrEmpty(&key, "InstallType")) == "B";
    } catch (const kv::Error&) {
        return false;
    }
}

bool IsCurrentProgram(const std::string& displayName, const std::string& exeFileName) {
    // Only the first dot counts: "Pintrel.exe" has the extension "exe", while "Pintrel.v2.exe" has
    // "v2.exe" and takes the second branch.
    const std::size_t dot = displayName.find('.');
    const std::string extension = dot == std::string::npos ? std::string() : displayName.substr(dot + 1);
    if (extension == "exe") {
        return charset::SameTextCp1252(displayName, exeFileName);
    }
    // For "Pintrel" against "Pintrel.exe" the comparison uses "Pintrel". An exeFileName without
    // ".exe" (no suffix on Linux) is compared whole, because find returns npos and substr keeps
    // everything.
    return charset::SameTextCp1252(displayName, exeFileName.substr(0, exeFileName.find(kExeExtension)));
}

}  // namespace kv
