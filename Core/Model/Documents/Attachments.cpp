#include "Core/Model/Documents/Attachments.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Utils/SystemProbes.h"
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

void TBaseAttachments::SaveToFile(const std::string& fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("Cannot create file \"" + fileName + "\": " + std::strerror(errno));
    out.write(_FileBlob.data(), static_cast<std::streamsize>(_FileBlob.size()));
    out.close();
    if (!out) throw Error("Cannot write file \"" + fileName + "\"");
}

std::string TBaseAttachments::OpenInExternalApplication() const {
    const std::string folder = sys::TempDir();
    const std::string fileName = SafeFileName(GetFileName());
    std::string target = folder + fileName;
    // Ends: every pass either removes the file at target or moves target to a name that does
    // not exist, and the folder holds finitely many names.
    std::error_code error;
    while (fs::exists(target, error)) {
        bool removed = false;
        if (!ApplicationUse(target)) removed = fs::remove(target, error) && !fs::exists(target, error);
        if (removed) continue;
        // In use (or an older copy that cannot go): the first free numbered name.
        std::string ext = GetExt();
        if (ext.find_first_of("/\\") != std::string::npos) ext.clear();
        const std::string base = fileName.size() >= ext.size() && fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0
                                     ? fileName.substr(0, fileName.size() - ext.size())
                                     : fileName;
        for (unsigned long n = 1;; ++n) {
            target = folder + base + std::to_string(n) + ext;
            if (!fs::exists(target, error)) break;
        }
    }
    SaveToFile(target);
    AddOpenedTempFile(target);
    if (!sys::OpenDocument(target)) sys::OpenFolder(fs::path(target).parent_path());
    return target;
}

}  // namespace kv
