#include "Core/Utils/RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Core/Utils/SystemProbes.h"
#include "Platform/System/System.h"

namespace kv {

namespace {

constexpr const char* kRule = "---------------------------------------------------";  // 51 hyphens
constexpr const char* kLineEnd = "\r\n";
constexpr int kWriteAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(25);

std::string TrimRightBlanks(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return text.substr(0, end);
}

// Says once per file name, for the whole program, that a log is not written, and why.
void ReportRefusal(const std::string& fileName, const std::string& reason) {
    static std::mutex guard;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(guard);
        if (!reported.insert(fileName).second) return;
    }
    const std::string message = "Not writing the run log \"" + fileName + "\": " + reason + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
}

}  // namespace

TLogger::TLogger(const std::string& fileName) : fileName_(fileName) {}

TLogger::~TLogger() { FinishLogging(true); }

const std::string& TLogger::GetFileName() {
    std::call_once(nameSettled_, [this] {
        if (fileName_.empty()) fileName_ = CreateDefaultFileName();
    });
    return fileName_;
}

std::string TLogger::CreateDefaultFileName() { return GetWorkDir() + sys::ProgramDisplayName() + ".log"; }

void TLogger::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::string TLogger::FormatDate(const std::tm& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.tm_mday % 100, (t.tm_mon + 1) % 100, (t.tm_year + 1900) % 10000);
    return text;
}

std::string TLogger::FormatTime(const std::tm& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    return text;
}

std::tm TLogger::Now() const {
    if (clock_) return clock_();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

TLogger::OnDisk TLogger::Inspect() {
    struct stat info {};
    if (lstat(GetFileName().c_str(), &info) != 0) return {};
    return OnDisk{static_cast<std::int64_t>(info.st_size), fd_ >= 0 && info.st_dev == device_ && info.st_ino == inode_};
}

bool TLogger::GetLogOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void TLogger::StartLogging() {
    std::lock_guard lock(mutex_);
    StartLoggingLocked();
}

void TLogger::StartLoggingLocked() {
    if (fd_ >= 0) return;
    // The log names correspondents, documents and addresses: it is the owner's alone, and a
    // link or another user's file under its name is never written or truncated. Appending
    // mode keeps every write at the end even when another process writes too; a FIFO planted
    // under the name must not block the program.
    const int fd = open(GetFileName().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP) ReportRefusal(GetFileName(), "it is a link");
        return;
    }
    // A device of root's (/dev/null, /dev/full) may be named on purpose and cannot be planted by
    // another user; any other file must be this user's.
    struct stat info {};
    const char* refusal = nullptr;
    if (fstat(fd, &info) != 0) refusal = "its owner cannot be read";
    else if (info.st_uid != geteuid() && !(S_ISCHR(info.st_mode) && info.st_uid == 0))
        refusal = "it belongs to another user";
    if (refusal) {
        close(fd);
        ReportRefusal(GetFileName(), refusal);
        return;
    }
    // A log an earlier version left readable by others becomes the owner's alone again.
    if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
        close(fd);
        ReportRefusal(GetFileName(), "its permissions cannot be made the owner's alone");
        return;
    }
    if (S_ISREG(info.st_mode) && info.st_size >= kMaxLogSize && ftruncate(fd, 0) != 0) {  // start afresh
        close(fd);
        return;
    }
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    WriteLogCaptionLocked();
}

void TLogger::FinishLogging(bool writeEnd) {
    std::lock_guard lock(mutex_);
    FinishLoggingLocked(writeEnd);
}

void TLogger::FinishLoggingLocked(bool writeEnd) {
    finishing_ = true;
    if (fd_ >= 0) {
        if (writeEnd) WriteLogEndLocked();
        CloseFile();
    }
    finishing_ = false;
}

void TLogger::CloseFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void TLogger::WriteLogCaption() {
    std::lock_guard lock(mutex_);
    WriteLogCaptionLocked();
}

void TLogger::WriteLogCaptionLocked() {
    if (fd_ < 0) return;
    const std::tm now = Now();
    std::string block;
    block += kRule + std::string(kLineEnd);
    block += "Application Name : " + sys::ProgramFileName() + kLineEnd;
    block += "Start Date       : " + FormatDate(now) + kLineEnd;
    block += "Start Time       : " + FormatTime(now) + kLineEnd;
    block += kRule + std::string(kLineEnd);
    block += kLineEnd;
    Emit(block);
}

void TLogger::WriteLogEnd() {
    std::lock_guard lock(mutex_);
    WriteLogEndLocked();
}

void TLogger::WriteLogEndLocked() {
    if (fd_ < 0) return;
    // A log that has reached its limit while the program ends keeps no end block: the next
    // run starts a new file anyway.
    if (finishing_ && Inspect().size >= kMaxLogSize) return;
    const std::tm now = Now();
    std::string block;
    block += FormatDate(now) + " " + FormatTime(now) + " | " + kLineEnd;
    block += kRule + std::string(kLineEnd);
    block += "End Date         : " + FormatDate(now) + kLineEnd;
    block += "End Time         : " + FormatTime(now) + kLineEnd;
    block += kRule + std::string(kLineEnd);
    Emit(block);
}

void TLogger::WriteToLog(const std::string& text, int indent, bool withTime) {
    try {
        std::lock_guard lock(mutex_);
        const OnDisk disk = Inspect();
        if (disk.size >= kMaxLogSize) {
            if (finishing_) return;
            FinishLoggingLocked(false);
        } else if (fd_ >= 0 && !disk.sameAsOpen) {
            // Deleted or replaced while open: lines written to the old file would reach nobody.
            CloseFile();
        }
        if (fd_ < 0) StartLoggingLocked();
        std::string line;
        if (withTime) {
            const std::tm now = Now();
            line = FormatDate(now) + " " + FormatTime(now) + " | ";
        }
        line.append(static_cast<std::size_t>(indent > 0 ? indent : 0), ' ');
        line += TrimRightBlanks(text);
        line += kLineEnd;
        Emit(line);
    } catch (...) {
        // The log must never break the program that writes it.
    }
}

void TLogger::Emit(const std::string& bytes) {
    if (fd_ < 0) return;  // no file: the line is lost, as nothing could be opened
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    const int attempts = failing_ ? 1 : kWriteAttempts;
    int failures = 0;
    while (left > 0) {
        const ssize_t written = write(fd_, data, left);
        if (written > 0) {
            data += written;
            left -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A write that fails without an error, or on a descriptor that is not (or no longer)
        // valid, would fail the same way again: the line is lost at once.
        if (written == 0 || errno == EBADF) return;
        if (++failures >= attempts) {
            failing_ = true;
            return;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    failing_ = false;
}

namespace {

std::mutex& ProcessLoggerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<TLogger>& ProcessLogger() {
    static std::unique_ptr<TLogger> logger;
    return logger;
}

}  // namespace

TLogger& Logger() {
    std::lock_guard lock(ProcessLoggerMutex());
    auto& logger = ProcessLogger();
    if (!logger) logger = std::make_unique<TLogger>();
    return *logger;
}

void FreeLogger() {
    std::unique_ptr<TLogger> doomed;
    {
        std::lock_guard lock(ProcessLoggerMutex());
        doomed = std::move(ProcessLogger());
    }
    // Destroyed outside the lock: its end block may take a while on a slow disk.
}

}  // namespace kv
