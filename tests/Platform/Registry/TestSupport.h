#pragma once
// Helpers shared by the registry and keymover tests: a temporary folder the ordinary user can
// reach, file bytes, and hive files in the encodings Windows and other tools write.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Registry/RegFile.h"
#include "tests/fixtures/OtherUser.h"
#include "tests/fixtures/TempFolder.h"

namespace kv::registry::test {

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

// A key's values in order, to compare with a list written out in a test.
inline std::vector<RegValue> ValuesOf(const RegKey& key) { return {key.Values().begin(), key.Values().end()}; }

using kv::testing::GiveToUser;
using kv::testing::kUnprivilegedId;
using kv::testing::RunAsUser;
using kv::testing::WhyUserCannotReach;

}  // namespace kv::registry::test
