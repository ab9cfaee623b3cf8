#pragma once
// What the suite's code needs of the operating system beyond the registry: the running
// program, starting programs and opening documents, the temp folder, file times, exclusive
// opens, the OS version record, physical memory and the tick count. Every function is a thin,
// separately testable wrapper so Core and the programs never touch POSIX directly.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Errors/Errors.h"

namespace kv::sys {

// Suffix of executable files ("" here, ".exe" on Windows): descriptors build executable paths
// from the names the suite knows ("core/utils/taskkill" + kExecutableSuffix).
inline constexpr std::string_view kExecutableSuffix = "";

// ---- the running program -------------------------------------------------------------------

// Full path of the running program's executable (from /proc/self/exe); empty if unknown.
std::filesystem::path ProgramPath();
// The running program's file name with extension ("envcheck").
std::string ProgramFileName();
// The name the shell shows for a program file: its file name without the extension
// ("/opt/suite/morvane.exe" -> "morvane"). Used for the log file name and to compare the
// running program with a descriptor's executable.
std::string DisplayName(const std::filesystem::path& programFile);
// DisplayName(ProgramPath()).
std::string ProgramDisplayName();

// The application-wide pause before a hint (tool tip) is shown, in milliseconds; 500 until a
// setting changes it. Widgets that show hints read it; the user options set it.
int ApplicationHintPause();
void SetApplicationHintPause(int milliseconds);

// ---- starting programs ---------------------------------------------------------------------

struct StartOptions {
    bool hidden = false;  // no console output: stdin, stdout and stderr go to /dev/null
    bool wait = false;    // wait for the program to end and report its exit code
    std::filesystem::path workingDir;  // empty: the caller's current folder
};

struct StartResult {
    bool started = false;  // the executable could be run at all
    int exitCode = -1;     // with wait: its exit status (128 + signal when killed); else -1
};

// Runs the executable directly with its argument list: no shell, no parsing of the arguments,
// so outside text can never change what is run. A program not waited for is detached and
// reaped by the system, never left as a zombie of the caller.
StartResult StartProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const StartOptions& options = {});

// The shell's "open" of a document or URL: runs xdg-open with it as the one argument,
// without waiting. True when xdg-open could be started.
bool OpenDocument(const std::string& pathOrUrl);
// Opens a folder in the file manager (also the fallback for "show this file in its folder").
bool OpenFolder(const std::filesystem::path& folder);

// ---- files ---------------------------------------------------------------------------------

// $TMPDIR when set and not empty, else "/tmp"; always with a trailing '/'.
std::string TempDir();

// Last-write time of a file (seconds since the epoch, UTC); nullopt when the file cannot be
// opened for reading or its time cannot be read.
std::optional<std::time_t> FileWriteTime(const std::filesystem::path& file);

// "Opened without sharing": a file held through this class carries an exclusive advisory
// lock (flock) for as long as the object lives. Every program of ours that opens a file that
// way goes through here, so a second opener - in this or another process - sees InUse.
class ExclusiveFile {
public:
    enum class Status { Opened, NotFound, InUse, Failed };

    // Opens an existing file for reading and writing (create: make it when missing) and
    // takes the lock without blocking.
    explicit ExclusiveFile(const std::filesystem::path& file, bool create = false);
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    Status GetStatus() const { return status_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }  // -1 unless Opened
    void Close();

private:
    int fd_ = -1;
    Status status_ = Status::Failed;
};

// ---- shared libraries ----------------------------------------------------------------------

// A loaded shared library (the stand-in of a control library); unloaded when destroyed.
class SharedLibrary {
public:
    explicit SharedLibrary(const std::filesystem::path& file);  // check IsLoaded()
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    // Address of an exported symbol, nullptr when missing or the library is not loaded.
    void* Symbol(const std::string& name) const;

private:
    void* handle_ = nullptr;
};

// ---- OS version record ---------------------------------------------------------------------

inline constexpr std::uint32_t kPlatformWin32Windows = 1;  // the 95/98/ME family
inline constexpr std::uint32_t kPlatformWin32NT = 2;

struct OsVersionRecord {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t platformId = 0;
    std::string servicePack;  // "Service Pack 2", or empty
    bool operator==(const OsVersionRecord&) const = default;
};

// Read from the machine hive where Windows keeps it: key
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion", values "CurrentVersion" ("5.1") and
// "CSDVersion" (NT family), else
// "SOFTWARE\Microsoft\Windows\CurrentVersion" value "VersionNumber" ("4.10.2222", not NT).
// nullopt when neither is present or readable: the record cannot be read.
std::optional<OsVersionRecord> ReadOsVersion();

// "major.minor[.build...]" -> {major, minor}; nullopt unless both are decimal numbers.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ParseVersionNumber(std::string_view text);

// ---- memory and time -----------------------------------------------------------------------

// Total physical memory in bytes (sysinfo).
std::uint64_t PhysicalMemoryBytes();

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count; compare
// two counts by unsigned subtraction.
std::uint32_t TickCount();

}  // namespace kv::sys
