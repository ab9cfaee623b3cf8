#include "Core/Model/Documents/Attachments.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Utils/SystemProbes.h"
#include "Platform/System/PrivateFiles.h"
#include "Platform/System/System.h"

namespace kv {
namespace fs = std::filesystem;
namespace {

std::mutex openedGuard;
std::set<std::string> opened;

// The last component of a stored file name: a name read from the database must not lead a copy
// out of the temporary folder.
std::string SafeFileName(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") throw Error("The attachment has no usable file name: \"" + name + "\"");
    return last;
}

// The extension of a path's file name with its dot, letter case kept; empty when there is none.
std::string ExtensionOf(const std::string& path) { return fs::path(path).filename().extension().string(); }

}  // namespace

std::string ReadFileDenyingWrites(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("Cannot open file \"" + path + "\": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) throw Error("Cannot open file \"" + path + "\": it is in use by another program");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot read file \"" + path + "\": " + std::strerror(errno));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::vector<std::string> OpenedTempFiles() {
    std::lock_guard lock(openedGuard);
    return {opened.begin(), opened.end()};
}

void AddOpenedTempFile(const std::string& path) {
    std::lock_guard lock(openedGuard);
    opened.insert(path);
}

void ClearOpenedTempFiles() {
    std::lock_guard lock(openedGuard);
    opened.clear();
}

void TBaseAttachments::LoadFromFile(const std::string& fileName) {
    Delay(0);
    const std::string name = fs::path(fileName).filename().string();
    {
        std::error_code error;
        const auto size = fs::file_size(fileName, error);
        TCryptProgressScope progress(*this, "Copying to Kestrovia...", name, error ? 0 : static_cast<std::size_t>(size));
        SetFileBlob(ReadFileDenyingWrites(fileName));
    }
    SetExt(ExtensionOf(fileName));
    SetFileName(name);
}

void TBaseAttachments::SaveToFile(const std::string& fileName) const { sys::WriteFileAtomically(fileName, _FileBlob); }

namespace {

// Where copies of attachments go: a folder of this user's alone, so no other local account
// reads a patient's file. The session's runtime folder when there is one; otherwise a folder
// made by mkdtemp under the temporary folder, kept for the rest of the run.
fs::path CopiesFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const fs::path folder = fs::path(runtime) / "kestrovia-attachments";
        sys::EnsurePrivateFolder(folder);
        return folder;
    }
    static std::mutex guard;
    static fs::path made;
    std::lock_guard lock(guard);
    const std::string base = sys::TempDir();
    struct stat info {};
    if (made.empty() || made.parent_path() != fs::path(base).parent_path() || ::lstat(made.c_str(), &info) != 0) {
        std::string pattern = base + "kestrovia-attachments-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw Error("Cannot create a folder for attachment copies in \"" + base + "\": " + std::strerror(errno));
        made = pattern;
    }
    sys::CheckPrivateFolder(made);
    return made;
}

// A copy counts as in use while any process holds it open (a viewer) or one of ours holds its
// lock; such a copy is neither deleted nor written again.
bool CopyInUse(const fs::path& path) { return sys::FileHeldOpen(path) || ApplicationUse(path.string()); }

constexpr unsigned kMaxNumberedCopies = 1000;

// Creates the copy `name` in the open folder: a new file of mode 0600, never through a link.
// False when the name was taken meanwhile.
bool CreateCopy(int folderFd, const fs::path& folder, const std::string& name, const std::string& bytes) {
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw Error("Cannot create file \"" + (folder / name).string() + "\": " + std::strerror(errno));
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlinkat(folderFd, name.c_str(), 0);
        throw Error("Cannot write file \"" + (folder / name).string() + "\": " + std::strerror(error));
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(folderFd, name.c_str(), 0);
        throw Error("Cannot write file \"" + (folder / name).string() + "\": " + std::strerror(error));
    }
    return true;
}

}  // namespace

std::string TBaseAttachments::OpenInExternalApplication() const {
    const fs::path folder = CopiesFolder();
    const std::string fileName = SafeFileName(GetFileName());
    std::string ext = GetExt();
    if (ext.find_first_of("/\\") != std::string::npos) ext.clear();
    const std::string base = fileName.size() >= ext.size() && fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0
                                 ? fileName.substr(0, fileName.size() - ext.size())
                                 : fileName;

    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) throw Error("Cannot open the folder \"" + folder.string() + "\": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{folderFd};

    // The stored name first; while an older copy of that name is in use, the first numbered
    // name that is free or holds a copy nobody uses.
    std::string target;
    for (unsigned n = 0; target.empty(); ) {
        if (n > kMaxNumberedCopies) throw Error("Too many copies of \"" + fileName + "\" are in use in \"" + folder.string() + "\"");
        const std::string name = n == 0 ? fileName : base + std::to_string(n) + ext;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
                throw Error("\"" + (folder / name).string() + "\" is a link or not a file of this user: the copy is not written");
            if (CopyInUse(folder / name)) {
                ++n;
                continue;
            }
            if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT)
                throw Error("Cannot replace \"" + (folder / name).string() + "\": " + std::strerror(errno));
        } else if (errno != ENOENT) {
            throw Error("Cannot use \"" + (folder / name).string() + "\": " + std::strerror(errno));
        }
        if (CreateCopy(folderFd, folder, name, _FileBlob)) target = (folder / name).string();
    }
    AddOpenedTempFile(target);
    // The desktop's program for the file type opens it; the copy itself is never run (0600).
    if (!sys::OpenDocument(target)) sys::OpenFolder(folder);
    return target;
}

}  // namespace kv
