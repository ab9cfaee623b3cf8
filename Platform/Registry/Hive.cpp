#include "Platform/Registry/Hive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace kv::registry {
namespace {

std::string Quote(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int error) {
    throw RegistryError(what + " " + Quote(file) + ": " + std::strerror(error));
}

// A lock file an earlier version left open to other accounts (0644): any of them could open it
// and hold its lock for good. It is replaced by a new file of the owner's alone; a lock still held
// on the old one then locks nothing.
void ReplaceOpenLockFile(const std::filesystem::path& lockFile) {
    std::string temporary = lockFile.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600
    if (fd < 0) Fail("Cannot replace the lock file", lockFile, errno);
    ::close(fd);
    if (::rename(temporary.c_str(), lockFile.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail("Cannot replace the lock file", lockFile, error);
    }
}

// Held by a writer for the length of one change; opened anew each time so that a forked child
// never shares its parent's lock.
class FileLock {
public:
    FileLock(const std::filesystem::path& hiveFile, const std::filesystem::path& lockFile,
             std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0) Fail("Cannot open the lock file", lockFile, errno);
            struct stat st;
            if (::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
                ::close(fd_);
                ReplaceOpenLockFile(lockFile);
                continue;
            }
            while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                if (error != EWOULDBLOCK && error != EINTR) {
                    ::close(fd_);
                    Fail("Cannot lock", lockFile, error);
                }
                if (std::chrono::steady_clock::now() >= until) {
                    ::close(fd_);
                    throw RegistryError("Cannot write registry file " + Quote(hiveFile) + ": its lock file " +
                                        Quote(lockFile) + " stayed locked by another process for " +
                                        std::to_string(deadline.count()) + " ms");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Replaced meanwhile by another of the owner's programs: the lock must be on the file
            // the name leads to.
            struct stat held, named;
            if (::fstat(fd_, &held) == 0 && ::stat(lockFile.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            ::close(fd_);
        }
    }
    ~FileLock() { ::close(fd_); }  // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

std::shared_ptr<Hive> Hive::For(Root root) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, Root>, std::weak_ptr<Hive>> hives;
    auto file = std::filesystem::absolute(HivePath(root)).lexically_normal();
    std::lock_guard guard(mutex);
    auto& slot = hives[{file.string(), root}];
    auto hive = slot.lock();
    if (!hive) {
        hive = std::make_shared<Hive>(file, root);
        slot = hive;
    }
    return hive;
}

// An absolute path always names its folder, even for a hive file given by its bare name.
Hive::Hive(std::filesystem::path file, Root root, std::chrono::milliseconds lockDeadline)
    : file_(std::filesystem::absolute(file).lexically_normal()), lockFile_(file_.string() + ".lock"), root_(root),
      lockDeadline_(lockDeadline), tree_(RootKeyName(root)) {}

Hive::~Hive() { ForgetFile(); }

Hive::Stamp Hive::StampOf(const struct stat& st) {
    return Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool Hive::Same(const Stamp& a, const Stamp& b) {
    if (a.exists != b.exists) return false;
    return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec);
}

bool Hive::Writable() const {
    struct stat st;
    if (::stat(file_.c_str(), &st) == 0) {
        return S_ISREG(st.st_mode) && ::access(file_.c_str(), W_OK) == 0 &&
               ::access(file_.parent_path().c_str(), W_OK | X_OK) == 0;
    }
    if (errno != ENOENT) return false;  // e.g. a path below something that is not a folder
    // A missing file is created on the first write, with the folders leading to it.
    for (auto folder = file_.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT || folder == folder.parent_path()) return false;
    }
}

void Hive::ForgetFile() {
    if (heldFd_ >= 0) ::close(heldFd_);
    heldFd_ = -1;
}

void Hive::Refresh() {
    struct stat st;
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) Fail("Cannot read registry file", file_, errno);
        if (loaded_ && !stamp_.exists) return;
        // A missing file is an empty hive.
        ForgetFile();
        tree_ = RegKey(RootKeyName(root_));
        stamp_ = Stamp{};
        loaded_ = true;
        return;
    }
    if (loaded_ && Same(stamp_, StampOf(st))) return;

    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("Cannot read registry file", file_, errno);
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    // The stamp comes from the open file itself so that it always describes the bytes read.
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && static_cast<std::uintmax_t>(st.st_size) > kMaxHiveFileBytes) {
        ::close(fd);
        throw RegistryError("Cannot read registry file " + Quote(file_) + ": it is larger than the limit of " +
                            std::to_string(kMaxHiveFileBytes) + " bytes");
    }
    // However the file grows meanwhile, no more than one buffer past the limit is read: the
    // parser then refuses it.
    while (ok && bytes.size() <= kMaxHiveFileBytes && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (!ok) {
        int error = errno;
        ::close(fd);
        Fail("Cannot read registry file", file_, error);
    }
    RegKey tree;
    try {
        tree = ParseRegFile(bytes, file_.string(), root_);
    } catch (...) {
        ::close(fd);
        loaded_ = false;
        throw;
    }
    ForgetFile();
    heldFd_ = fd;
    tree_ = std::move(tree);
    stamp_ = StampOf(st);
    loaded_ = true;
}

void Hive::WriteFile(const std::string& bytes) {
    auto folder = file_.parent_path();
    std::string temp = (folder / ("." + file_.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) Fail("Cannot write registry file", file_, errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        Fail("Cannot write registry file", file_, error);
    };
    struct stat old;
    mode_t mode = ::stat(file_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::rename(temp.c_str(), file_.c_str()) != 0) fail(errno);
    // The rename itself must reach the disk before the change counts as made.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // The new file is in place; without its stamp the next operation simply reads it again.
        ::close(fd);
        ForgetFile();
        loaded_ = false;
        return;
    }
    ForgetFile();
    heldFd_ = fd;
    stamp_ = StampOf(st);
}

void Hive::Read(const std::function<void(const RegKey&)>& reader) {
    std::lock_guard guard(mutex_);
    Refresh();
    reader(tree_);
}

void Hive::Update(const std::function<bool(RegKey&)>& change) {
    std::lock_guard guard(mutex_);
    if (!Writable()) throw RegistryError("Cannot write registry file " + Quote(file_) + ": no write access");
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error) Fail("Cannot create the folder of registry file", file_, error.value());
    FileLock lock(file_, lockFile_, lockDeadline_);
    Refresh();
    RegKey changed = tree_;
    if (!change(changed)) return;
    std::string bytes;
    try {
        bytes = WriteRegFile(changed, root_);
    } catch (const RegistryError& e) {
        throw RegistryError("Cannot write registry file " + Quote(file_) + ": " + e.what());
    }
    WriteFile(bytes);
    tree_ = std::move(changed);
}

}  // namespace kv::registry
