// Any bytes given as a .reg file to import: either a RegistryError or a tree within Windows'
// limits that the writer puts back into a file reading as exactly the same tree (and writing as
// exactly the same bytes), unless that file would pass the size bound, which the writer refuses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Registry/RegFile.h"

namespace {

using namespace kv::registry;

bool WithinLimits(const RegKey& rootKey) {
    std::vector<std::pair<const RegKey*, std::size_t>> pending{{&rootKey, 0}};
    while (!pending.empty()) {
        auto [key, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxKeyDepth || (depth > 0 && KeyNameFault(key->Name()))) return false;
        for (const auto& value : key->Values())
            if (ValueNameFault(value.name)) return false;
        for (const auto& subkey : key->Subkeys()) pending.emplace_back(&subkey, depth + 1);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegKey tree;
    try {
        tree = ParseRegFile(bytes, "fuzz.reg", Root::CurrentUser);
    } catch (const RegistryError&) {
        return 0;
    }
    if (!WithinLimits(tree)) std::abort();
    std::string written;
    try {
        written = WriteRegFile(tree, Root::CurrentUser);
    } catch (const RegistryError& e) {
        if (std::string_view(e.what()).find("larger than the limit") == std::string_view::npos) std::abort();
        return 0;
    }
    RegKey back = ParseRegFile(written, "written.reg", Root::CurrentUser);
    if (!(back == tree) || WriteRegFile(back, Root::CurrentUser) != written) std::abort();
    return 0;
}
