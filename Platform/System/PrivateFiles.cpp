/*
 * Keeps the suite's files private on disk. The folder functions create a folder and then verify it
 * with lstat. Both write functions go through ReplaceWhole, which writes a temporary file beside
 * the target, syncs it, renames it over the target and then syncs the folder. FileHeldOpen scans
 * /proc/<pid>/fd for a descriptor reaching the same file.
 */
#include "Platform/System/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kv::sys {

namespace fs = std::filesystem;

void CheckPrivateFolder(const fs::path& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0)
        throw Error("Cannot use the folder \"" + folder.string() + "\": " + std::strerror(errno));
    // lstat does not follow links, so a link to a folder is not S_ISDIR and is refused. The mask
    // 077 catches any group or other bit, as in 0750.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        throw Error("The folder \"" + folder.string() +
                    "\" is not a private folder of this user (it must be a folder, not a link, owned by this user "
                    "with mode 0700); remove it or set its owner and mode");
}

void EnsurePrivateFolder(const fs::path& folder) {
    // An existing folder (EEXIST) must still pass the check.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("Cannot create the folder \"" + folder.string() + "\": " + std::strerror(errno));
    CheckPrivateFolder(folder);
}

namespace {

void ReplaceWhole(const fs::path& file, std::string_view bytes, bool keepMode) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Staying in the same folder keeps the rename on one filesystem, where it replaces the name in
    // one step. mkostemp rewrites the XXXXXX in temp's buffer, so temp then holds the real name.
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        const int error = errno;
        throw FileWriteError("Cannot create file \"" + file.string() + "\": " + std::strerror(error), error);
    }
    auto fail = [&](int error) {
        close(fd);
        unlink(temp.c_str());
        throw FileWriteError("Cannot write file \"" + file.string() + "\": " + std::strerror(error), error);
    };
    struct stat old {};
    // A link or a missing file is not S_ISREG and keeps mkostemp's 0600.
    if (keepMode && lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 07777) != 0)
        fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // write may store fewer bytes than asked or be interrupted; the loop resumes at done until
        // every byte is out.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        done += static_cast<std::size_t>(n);
    }
    // Syncing before the rename means the name never points at contents not yet on disk. At every
    // fail call the temporary file still exists under its own name, so fail's unlink removes it.
    if (fsync(fd) != 0) fail(errno);
    if (rename(temp.c_str(), file.c_str()) != 0) fail(errno);
    close(fd);
    // The rename itself must reach the disk before the file counts as written.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
}

}  // namespace

void WriteFileAtomically(const fs::path& file, std::string_view bytes) { ReplaceWhole(file, bytes, true); }

void WritePrivateFileAtomically(const fs::path& file, std::string_view bytes) { ReplaceWhole(file, bytes, false); }

bool FileHeldOpen(const fs::path& file) {
    struct stat target {};
    if (lstat(file.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
    std::error_code ec;
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
        const std::string pid = process->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Another user's processes cannot be looked into, and need not be: they cannot open
        // this user's private copies.
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            struct stat held {};
            // stat follows the fd link to the open file, so matching device and inode finds the
            // file under any name or hard link. A process whose fd folder cannot be listed is
            // skipped.
            if (stat(fd->path().c_str(), &held) == 0 && held.st_dev == target.st_dev && held.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

}  // namespace kv::sys
