#pragma once
// The key chains of the cipher's reference vectors, made with the original cipher: a user's Id,
// the key derived from it, and what that key makes of "secret" and of the empty text. The
// vectors' file is named by KV_CIPHER_VECTORS, which the test program's CMake target defines.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

struct TKeyChain {
    std::string name, id, key, secret, empty;
};

inline std::vector<TKeyChain> LoadKeyChains() {
    std::ifstream file(KV_CIPHER_VECTORS);
    std::map<std::string, std::vector<std::string>> rows;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() > 8) rows[fields[0]] = fields;
    }
    std::vector<TKeyChain> chains;
    for (const char* name : {"C1", "C2", "C3", "C4", "C5"}) {
        const std::string n = name;
        if (!rows.count(n + "-a") || !rows.count(n + "-c") || !rows.count(n + "-d")) continue;
        chains.push_back({n, FromHex(rows[n + "-a"][6]), rows[n + "-a"][8], rows[n + "-c"][8], rows[n + "-d"][8]});
    }
    return chains;
}

}  // namespace kvtest
