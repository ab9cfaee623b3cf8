#pragma once
/// @file
/// The running Linux system as its os-release file names it (freedesktop.org os-release format).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::sys {

/// The fields of an os-release file that the programs use.
struct OsRelease {
    std::string name;        ///< NAME, "Linux" when absent
    std::string id;          ///< ID, "linux" when absent
    std::string versionId;   ///< VERSION_ID ("12"), empty when absent (rolling releases)
    std::string prettyName;  ///< PRETTY_NAME, "Linux" when absent
    bool operator==(const OsRelease&) const = default;
};

/// Parses os-release text: one KEY=VALUE assignment per line, the value bare or in single or
/// double quotes (a backslash escapes the next character inside double quotes); blank lines,
/// comments and lines that are not assignments are skipped. Absent fields take the format's
/// defaults.
OsRelease ParseOsRelease(std::string_view text);

/// At most this many bytes of the file are read.
inline constexpr std::size_t kOsReleaseMaxBytes = 64 * 1024;

/// The os-release file: the one named by KESTROVIA_OS_RELEASE when set and not empty, else
/// /etc/os-release, else /usr/lib/os-release. nullopt when none can be read.
std::optional<OsRelease> ReadOsRelease();

}  // namespace kv::sys
