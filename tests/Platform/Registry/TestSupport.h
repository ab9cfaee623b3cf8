#pragma once
// Helpers shared by the registry and keymover tests: a temporary folder, file bytes, hive files
// in the encodings Windows and other tools write, and running code as an ordinary user.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/fixtures/TempFolder.h"

namespace kv::registry::test {

// The user id tests drop to when they run as root, so that file permissions apply.
inline constexpr uid_t kUnprivilegedId = 65534;

// A temporary folder the unprivileged user of the permission tests can reach.
class UserReachableTempFolder : public kv::testing::TempFolder {
public:
    UserReachableTempFolder() : TempFolder("kvreg.") {
        std::filesystem::permissions(Path(), std::filesystem::perms(0755));
    }
};

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// UTF-16LE with byte-order mark, as the Windows registry editor exports; "\n" becomes CR LF.
inline std::string Utf16File(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    auto put = [&](char16_t c) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    };
    for (char16_t c : text) {
        if (c == u'\n') put(u'\r');
        put(c);
    }
    return out;
}

// Runs body in a child process, as the unprivileged user when the tests run as root; body
// returns "" on success or a description of what went wrong.
inline std::string RunAsUser(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result;
        if (::geteuid() == 0 && (::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0))
            result = "cannot drop root privileges";
        else if (::geteuid() == 0)
            result = "still root";
        else {
            try {
                result = body();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            }
        }
        if (!result.empty()) (void)!::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child crashed";
    return result;
}

// Empty when the unprivileged user can reach the folder (every folder on the way may be
// entered), otherwise the reason to skip a test that runs something there as that user. A
// project cloned inside /root (mode 700) with TMPDIR below it is such a case.
inline std::string WhyUserCannotReach(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return "";  // no other user to become: the test runs as itself
    const std::string problem = RunAsUser([&] {
        return ::access(folder.c_str(), R_OK | X_OK) == 0 ? std::string() : std::string("no access");
    });
    if (problem.empty()) return "";
    return "the unprivileged user (id " + std::to_string(kUnprivilegedId) + ") cannot reach " + folder.string() +
           " (" + problem + "); set TMPDIR to a folder every user can enter";
}

// Hands a folder (and what is in it) to the unprivileged user when the tests run as root.
inline void GiveToUser(const std::filesystem::path& path) {
    if (::geteuid() != 0) return;
    (void)!::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId);
    if (std::filesystem::is_directory(path))
        for (auto& entry : std::filesystem::recursive_directory_iterator(path))
            (void)!::chown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId);
}

}  // namespace kv::registry::test
