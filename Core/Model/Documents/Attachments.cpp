#include "Core/Model/Documents/Attachments.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>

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

// The document types a practice exchanges: PDF, images, plain and rich text, office documents.
// The desktop hands any other type to whatever program claims it, which the database must not
// choose (an office type that carries macros is left out too).
constexpr std::string_view kDocumentTypes[] = {
    ".pdf", ".txt", ".rtf", ".csv", ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".webp",
    ".doc", ".docx", ".odt", ".xls", ".xlsx", ".ods", ".ppt", ".pptx", ".odp",
};
// Types that are programs or start one, named as such when refused.
constexpr std::string_view kProgramTypes[] = {
    ".desktop", ".exe", ".jar", ".sh", ".bash", ".run", ".bin", ".appimage", ".py", ".pl", ".rb", ".js", ".bat",
    ".cmd", ".com", ".msi", ".scr", ".vbs", ".ps1", ".deb", ".rpm", ".lnk", ".url", ".docm", ".xlsm", ".pptm",
};
// How a program's file begins: ELF, a Windows executable, a script, a desktop entry.
constexpr std::string_view kProgramSignatures[] = {"\x7F" "ELF", "MZ", "#!", "[Desktop Entry]"};

bool Listed(const std::string& extension, std::span<const std::string_view> list) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(list.begin(), list.end(), lower) != list.end();
}

// Refuses a copy the desktop could run instead of showing.
void CheckDocumentType(const std::string& fileName, const std::string& bytes) {
    const std::string extension = ExtensionOf(fileName);
    if (extension.empty())
        throw Error("\"" + fileName + "\" not opened: a file without an extension has no document type");
    if (Listed(extension, kProgramTypes))
        throw Error("\"" + fileName + "\" not opened: " + extension + " files can run programs");
    if (!Listed(extension, kDocumentTypes))
        throw Error("\"" + fileName + "\" not opened: " + extension +
                    " files are not among the document types opened (PDF, images, plain and rich text, office documents)");
    for (const std::string_view signature : kProgramSignatures)
        if (std::string_view(bytes).starts_with(signature))
            throw Error("\"" + fileName + "\" not opened: its contents are a program, not a " + extension + " document");
}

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

constexpr std::string_view kMadeFolderPrefix = "kestrovia-attachments-";

// A real folder (no link) of this user's that no one else may enter: one this code made.
bool OwnPrivateFolder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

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
        std::string pattern = base + std::string(kMadeFolderPrefix) + "XXXXXX";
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

std::string TBaseAttachments::WritePrivateCopy() const {
    const std::string fileName = SafeFileName(GetFileName());
    CheckDocumentType(fileName, _FileBlob);
    const fs::path folder = CopiesFolder();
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
    return target;
}

std::string TBaseAttachments::OpenInExternalApplication() const {
    const std::string target = WritePrivateCopy();
    // The desktop's program for the file type opens it; the copy itself is never run (0600).
    if (!sys::OpenDocument(target)) sys::OpenFolder(fs::path(target).parent_path());
    return target;
}

void RemoveOpenedTempFiles() {
    std::lock_guard lock(openedGuard);
    for (auto it = opened.begin(); it != opened.end();) {
        std::error_code ignored;
        fs::remove(*it, ignored);
        // The folder mkdtemp made goes with its last copy; the runtime folder's stays.
        const fs::path folder = fs::path(*it).parent_path();
        if (folder.filename().string().starts_with(kMadeFolderPrefix)) fs::remove(folder, ignored);
        it = opened.erase(it);
    }
}

void RemoveOldCopies(std::chrono::seconds age) {
    const auto before = fs::file_time_type::clock::now() - age;
    std::error_code ignored;
    auto removeOld = [&](const fs::path& folder, bool removeEmptyFolder) {
        if (!OwnPrivateFolder(folder)) return;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
            if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
            if (entry.last_write_time(ignored) < before && !CopyInUse(entry.path())) fs::remove(entry.path(), ignored);
        }
        if (removeEmptyFolder && fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        removeOld(fs::path(runtime) / "kestrovia-attachments", false);
    for (const fs::directory_entry& entry : fs::directory_iterator(sys::TempDir(), ignored))
        if (entry.path().filename().string().starts_with(kMadeFolderPrefix)) removeOld(entry.path(), true);
}

}  // namespace kv
