/*
 * Reads the system's os-release file into an OsRelease. ReadOsRelease picks the candidate paths,
 * and ReadBounded loads up to kOsReleaseMaxBytes of the first one that opens. ParseOsRelease then
 * splits the text into lines and passes each value through Unquote before keeping the four fields
 * it stores.
 */
#include "Platform/System/OsRelease.h"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace kv::sys {

namespace {

// The value after '=': quotes removed, escapes resolved; nullopt for an unterminated quote.
std::optional<std::string> Unquote(std::string_view value) {
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) {
        // Trailing spaces, tabs and carriage returns are trimmed, so CRLF files parse: "12 \r"
        // becomes "12".
        const std::size_t end = value.find_last_not_of(" \t\r");
        return std::string(value.substr(0, end == std::string_view::npos ? 0 : end + 1));
    }
    const char quote = value.front();
    std::string result;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == quote) return result;
        // Only double quotes resolve escapes. A final backslash is kept literally and, with no
        // closing quote, ends in nullopt. Text after the closing quote is ignored.
        if (c == '\\' && quote == '"' && i + 1 < value.size()) {
            result += value[++i];
        } else {
            result += c;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ReadBounded(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(kOsReleaseMaxBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short file sets eof and fail but not bad, so only bad counts as an error; a longer file is
    // cut at the limit.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return std::nullopt;
    return text;
}

}  // namespace

OsRelease ParseOsRelease(std::string_view text) {
    OsRelease release;
    std::optional<std::string> name, id, prettyName;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') continue;
        line = line.substr(start);
        const std::size_t equals = line.find('=');
        // The key is everything before '=', so "NAME =x" has key "NAME " and matches nothing; a
        // later assignment of a key replaces an earlier one.
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string_view key = line.substr(0, equals);
        const std::optional<std::string> value = Unquote(line.substr(equals + 1));
        if (!value) continue;
        if (key == "NAME") name = *value;
        else if (key == "ID") id = *value;
        else if (key == "VERSION_ID") release.versionId = *value;
        else if (key == "PRETTY_NAME") prettyName = *value;
    }
    release.name = name.value_or("Linux");
    release.id = id.value_or("linux");
    release.prettyName = prettyName.value_or("Linux");
    return release;
}

std::optional<OsRelease> ReadOsRelease() {
    std::vector<std::string> paths{"/etc/os-release", "/usr/lib/os-release"};
    if (const char* configured = std::getenv("KESTROVIA_OS_RELEASE"); configured && *configured)
        paths = {configured};
    for (const std::string& path : paths)
        if (const std::optional<std::string> text = ReadBounded(path)) return ParseOsRelease(*text);
    return std::nullopt;
}

}  // namespace kv::sys
