#pragma once
// Files of patients' data on disk: folders of this user's alone, and files replaced whole.
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Errors/Errors.h"

namespace kv::sys {

// A folder of this user's alone: made with mode 0700 when missing, then accepted only when it
// is a real folder (no link), owned by the effective user and closed to group and others.
// Raises kv::Error naming the folder otherwise, as anything else could be read or replaced by
// another local account.
void EnsurePrivateFolder(const std::filesystem::path& folder);
// Raises kv::Error unless the folder is a real folder of this user closed to everybody else.
void CheckPrivateFolder(const std::filesystem::path& folder);

// A file that could not be written, with the system's error number.
class FileWriteError : public Error {
public:
    FileWriteError(const std::string& message, int code) : Error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Replaces a file's contents whole: the bytes go to a temporary file in the same folder, are
// synced and renamed over the file, so a failed write leaves the old file as it was. A new
// file gets mode 0600, a replaced one keeps its mode. A link at the path is replaced, never
// followed. Raises FileWriteError naming the file.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);
// The same for a file of patients' data: it gets mode 0600 whether new or replaced.
void WritePrivateFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// True when some process this user can see (this one included) has the file open: the
// desktop's viewer of a copy, for example. Found through /proc/<pid>/fd.
bool FileHeldOpen(const std::filesystem::path& file);

}  // namespace kv::sys
