#pragma once
// The run log every program of the suite keeps in the shared working folder: a caption block
// when the file is opened, one line per WriteToLog, an end block when the logger goes away.
// Plain 1-byte text, CR LF line ends, afresh at 10 MiB; the user's own file only (0600, no link).
//
// The model writes to the log from worker threads, so every operation of a logger holds its
// lock: a line, a block and a rollover each happen whole, never interleaved.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace kv {

class TLogger {
public:
    static constexpr std::int64_t kMaxLogSize = 10485760;  // 10 MiB

    // An empty name means the default one (CreateDefaultFileName), settled on first use so
    // that a derived class's override takes part. The file is not opened yet.
    explicit TLogger(const std::string& fileName = "");
    virtual ~TLogger();  // FinishLogging(true)
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // Appends one body line: [date time " | " when withTime] + indent blanks + the text without
    // trailing blanks and control characters + CR LF. Opens the file when needed, starts a new
    // file when the old one has reached kMaxLogSize and reopens it when it was deleted or
    // replaced while open. Never raises.
    void WriteToLog(const std::string& text, int indent = 0, bool withTime = true);
    // Opens the file (a new one when missing or too big, else appending) and writes the caption.
    void StartLogging();
    // Closes the file, after the end block when writeEnd.
    void FinishLogging(bool writeEnd);
    bool GetLogOpen() const;
    void WriteLogCaption();
    void WriteLogEnd();

    // Settled once, on first use; never changes afterwards.
    const std::string& GetFileName();

    // The local clock by default; tests set a fixed one.
    using Clock = std::function<std::tm()>;
    void SetClock(Clock clock);

    // The date and time formats of every stamp: "dd.MM.yyyy" and "HH:mm:ss" (24 hours), fixed
    // so that logs read the same on every machine whatever its regional settings.
    static std::string FormatDate(const std::tm& t);
    static std::string FormatTime(const std::tm& t);

protected:
    // GetWorkDir() + the running program's display name + ".log".
    virtual std::string CreateDefaultFileName();

private:
    // What the file name leads to now: its size, and whether it is still the open file.
    struct OnDisk {
        std::int64_t size = -1;  // -1: no file of that name
        bool sameAsOpen = false;
    };
    OnDisk Inspect();
    // The unlocked bodies of the public operations; the caller holds mutex_.
    void StartLoggingLocked();
    void FinishLoggingLocked(bool writeEnd);
    void WriteLogCaptionLocked();
    void WriteLogEndLocked();
    void CloseFile();
    // One write() call per line or block, so processes appending to one log never split a line.
    void Emit(const std::string& bytes);
    std::tm Now() const;

    mutable std::mutex mutex_;
    std::once_flag nameSettled_;
    std::string fileName_;
    int fd_ = -1;
    dev_t device_ = 0;  // identity of the open file, to notice it being deleted or replaced
    ino_t inode_ = 0;
    bool finishing_ = false;
    // Set when a line was dropped after every retry failed: the following lines try once,
    // without pauses, until a write succeeds again (a full disk must not slow every line).
    bool failing_ = false;
    Clock clock_;
};

// The process-wide logger, created with the default file name on first use; threads racing
// on the first use get the same one.
TLogger& Logger();
// Destroys the process-wide logger (writing its end block); the next Logger() makes a new one.
// Module shutdown calls it once no other thread logs any more.
void FreeLogger();

}  // namespace kv
