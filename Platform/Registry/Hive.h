#pragma once
// One registry root kept in its file. Every operation re-reads the file when another process
// has changed it; every change takes an advisory lock on a lock file beside the hive, re-reads,
// and is written to a temporary file in the same folder, flushed and renamed over the hive, so
// concurrent programs never lose each other's changes and a crash leaves the old or the new
// file, never half of one. Readers take no lock: the rename always shows them one whole file.
// The lock file is its owner's alone (mode 0600), so no other account can hold it, and waiting
// for it ends after a deadline with an error naming it.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Registry/RegFile.h"

namespace kv::registry {

class Hive {
public:
    // The hive this process shares for the root's file as HivePath names it now.
    static std::shared_ptr<Hive> For(Root root);

    static constexpr std::chrono::milliseconds kLockDeadline{10000};

    Hive(std::filesystem::path file, Root root, std::chrono::milliseconds lockDeadline = kLockDeadline);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    const std::filesystem::path& File() const { return file_; }
    // Whether the process may replace the file: the file (when present) is writable and its
    // folder, or the nearest folder that exists, takes new files.
    bool Writable() const;

    void Read(const std::function<void(const RegKey&)>& reader);
    // Runs change on a copy of the tree; when it returns true the copy is written to the file
    // and becomes the hive's tree. Nothing changes when change or the writing raises.
    void Update(const std::function<bool(RegKey&)>& change);

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
    };
    static Stamp StampOf(const struct stat& st);
    static bool Same(const Stamp& a, const Stamp& b);

    void Refresh();
    void ForgetFile();
    void WriteFile(const std::string& bytes);

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    Root root_;
    std::chrono::milliseconds lockDeadline_;
    std::mutex mutex_;
    RegKey tree_;
    bool loaded_ = false;
    Stamp stamp_;
    // The file last read or written stays open so that its inode number cannot be given to a
    // later file, which could otherwise pass for unchanged when size and time also agree.
    int heldFd_ = -1;
};

}  // namespace kv::registry
