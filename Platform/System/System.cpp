/*
 * Implements the POSIX side of the suite's system calls. StartProgram forks and execs with a
 * close-on-exec pipe that carries back an errno on failure. With wait, it execs in the child;
 * otherwise it execs in a grandchild so the caller reaps only a short-lived intermediate.
 * OpenDocument goes through StartProgram with xdg-open. ExclusiveFile pairs an open with a
 * non-blocking flock, and its moves transfer the descriptor so only one object closes it. The
 * remaining functions wrap single system calls or registry reads.
 */
#include "Platform/System/System.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "Platform/Registry/Registry.h"

namespace kv::sys {

namespace fs = std::filesystem;

// ---- the running program -------------------------------------------------------------------

fs::path ProgramPath() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::string ProgramFileName() { return ProgramPath().filename().string(); }

std::string DisplayName(const fs::path& programFile) { return programFile.stem().string(); }

std::string ProgramDisplayName() { return DisplayName(ProgramPath()); }

namespace {
// Atomic, so widgets on any thread can read the pause while the options change it.
std::atomic<int> hintPause{500};
}  // namespace

int ApplicationHintPause() { return hintPause.load(); }
void SetApplicationHintPause(int milliseconds) { hintPause.store(milliseconds); }

// ---- starting programs ---------------------------------------------------------------------

namespace {

// Everything between fork and exec must be async-signal-safe (the caller may run threads), so
// the argument vector is built beforehand and failures travel back as an errno through a
// close-on-exec pipe.
[[noreturn]] void ExecChild(const char* file, char* const* argv, const StartOptions& options, int errorPipe) {
    if (options.hidden) {
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            // If open returned 0, 1 or 2, that descriptor is already one of the standard ones and
            // must stay open.
            if (devNull > STDERR_FILENO) close(devNull);
        }
    }
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) {
        int error = errno;
        (void)!write(errorPipe, &error, sizeof error);
        _exit(127);
    }
    // The pipe's write end is close-on-exec: a successful exec closes it and the parent reads end
    // of file; otherwise the errno is sent. _exit skips atexit handlers and stdio buffers copied
    // from the parent.
    execv(file, argv);
    int error = errno;
    (void)!write(errorPipe, &error, sizeof error);
    _exit(127);
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by a signal gives 128 plus its number: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

pid_t WaitFor(pid_t pid, int* status) {
    pid_t result;
    do {
        result = waitpid(pid, status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

StartResult StartProgram(const fs::path& executable, const std::vector<std::string>& arguments,
                         const StartOptions& options) {
    StartResult result;
    const std::string file = executable.string();
    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    // argv[0] is the executable path. The argv pointers into args are taken before fork, so the
    // child only uses memory already built.
    args.push_back(file);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) return result;

    pid_t child = fork();
    if (child < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return result;
    }
    if (child == 0) {
        close(errorPipe[0]);
        // With wait, the child execs the program itself, so the pid waited for below is the
        // program's.
        if (options.wait) ExecChild(file.c_str(), argv.data(), options, errorPipe[1]);
        // Detached: an intermediate child starts the program and ends at once, so the program
        // is adopted by init and never becomes our zombie.
        pid_t grandchild = fork();
        if (grandchild == 0) ExecChild(file.c_str(), argv.data(), options, errorPipe[1]);
        if (grandchild < 0) {
            int error = errno;
            (void)!write(errorPipe[1], &error, sizeof error);
        }
        _exit(0);
    }
    // The parent's own copy of the write end would keep the pipe open, so read would never see end
    // of file.
    close(errorPipe[1]);

    int execError = 0;
    ssize_t got;
    do {
        // Blocks until every write end is closed or an errno arrives. The write ends close when
        // the exec succeeds and, when detached, also when the intermediate exits. With wait, this
        // returns once exec happens, before the program ends.
        got = read(errorPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);

    int status = 0;
    // The child is waited for even on failure, so it is reaped; when detached, it is the
    // intermediate, which ends at once.
    pid_t waited = WaitFor(child, &status);
    if (got > 0) return result;  // exec (or chdir/fork) failed: nothing was started
    result.started = true;
    if (options.wait && waited == child) result.exitCode = ExitCodeOf(status);
    return result;
}

namespace {
const fs::path& XdgOpen() {
    // Resolved once, on the first call. If no candidate is executable, the fallback path makes the
    // exec fail and OpenDocument returns false.
    static const fs::path path = [] {
        for (const char* candidate : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"}) {
            if (access(candidate, X_OK) == 0) return fs::path(candidate);
        }
        return fs::path("/usr/bin/xdg-open");
    }();
    return path;
}
}  // namespace

bool OpenDocument(const std::string& pathOrUrl) {
    return StartProgram(XdgOpen(), {pathOrUrl}, StartOptions{.hidden = true, .wait = false, .workingDir = {}}).started;
}

bool OpenFolder(const fs::path& folder) { return OpenDocument(folder.string()); }

// ---- files ---------------------------------------------------------------------------------

std::string TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp) ? tmp : "/tmp";
    // dir is never empty here, so back() is valid.
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::optional<std::time_t> FileWriteTime(const fs::path& file) {
    // Read through an open for reading, as the time of a file one may not read is not given.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    close(fd);
    if (!known) return std::nullopt;
    return info.st_mtim.tv_sec;
}

ExclusiveFile::ExclusiveFile(const fs::path& file, bool create) {
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    fd_ = open(file.c_str(), flags, 0666);
    if (fd_ < 0) {
        status_ = errno == ENOENT ? Status::NotFound : Status::Failed;
        return;
    }
    int locked;
    do {
        // flock locks belong to the open file description, so a second open of the file, even in
        // this process, fails with EWOULDBLOCK and reports InUse.
        locked = flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        status_ = errno == EWOULDBLOCK ? Status::InUse : Status::Failed;
        close(fd_);
        fd_ = -1;
        return;
    }
    status_ = Status::Opened;
}

ExclusiveFile::~ExclusiveFile() { Close(); }

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(other.fd_), status_(other.status_) {
    other.fd_ = -1;
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        status_ = other.status_;
        other.fd_ = -1;
    }
    return *this;
}

void ExclusiveFile::Close() {
    if (fd_ >= 0) close(fd_);  // closing the last descriptor of the open file drops the lock
    fd_ = -1;
}

// ---- shared libraries ----------------------------------------------------------------------

SharedLibrary::SharedLibrary(const fs::path& file) {
    // An absolute or relative path with a slash loads exactly that file, never one found on
    // the library search path.
    fs::path exact = file.has_parent_path() ? file : fs::path(".") / file;
    // RTLD_NOW resolves every undefined symbol at load, so a missing one makes dlopen fail and
    // IsLoaded false. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    // A bare "libctl.so" becomes "./libctl.so", relative to the current folder.
    handle_ = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
}

SharedLibrary::~SharedLibrary() {
    if (handle_) dlclose(handle_);
}

void* SharedLibrary::Symbol(const std::string& name) const {
    return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

// ---- OS version record ---------------------------------------------------------------------

std::optional<std::pair<std::uint32_t, std::uint32_t>> ParseVersionNumber(std::string_view text) {
    auto readNumber = [&](std::uint32_t& out) {
        // from_chars reads decimal digits with no sign or leading space, and overflow gives
        // out_of_range. So "5.1" gives {5,1}, "4.10.2222" gives {4,10}, while "5" and "5.1a" give
        // nullopt.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc() || end == text.data()) return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        return true;
    };
    std::uint32_t major = 0, minor = 0;
    if (!readNumber(major) || text.empty() || text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
    if (!readNumber(minor)) return std::nullopt;
    if (!text.empty() && text.front() != '.') return std::nullopt;
    return std::pair{major, minor};
}

std::optional<OsVersionRecord> ReadOsVersion() {
    try {
        registry::TRegistry reg(registry::Root::LocalMachine, registry::Access::Read);
        if (reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion") &&
            reg.ValueExists("CurrentVersion")) {
            auto version = ParseVersionNumber(reg.ReadString("CurrentVersion"));
            // A malformed NT value gives nullopt without trying the second key.
            if (!version) return std::nullopt;
            OsVersionRecord record{version->first, version->second, kPlatformWin32NT, {}};
            if (reg.ValueExists("CSDVersion")) record.servicePack = reg.ReadString("CSDVersion");
            return record;
        }
        if (reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion") &&
            reg.ValueExists("VersionNumber")) {
            auto version = ParseVersionNumber(reg.ReadString("VersionNumber"));
            if (!version) return std::nullopt;
            return OsVersionRecord{version->first, version->second, kPlatformWin32Windows, {}};
        }
    } catch (const registry::RegistryError&) {
        // A damaged hive or a value of the wrong kind: the record cannot be read.
    }
    return std::nullopt;
}

// ---- memory and time -----------------------------------------------------------------------

std::uint64_t PhysicalMemoryBytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // The product is taken in 64 bits, as totalram counts units of mem_unit; failure gives 0.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Truncating wraps about every 49.7 days: from 4294967280 to 16 is 32 ms by unsigned
    // subtraction.
    return static_cast<std::uint32_t>(ms);
}

}  // namespace kv::sys
