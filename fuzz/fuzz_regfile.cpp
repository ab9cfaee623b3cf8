// Any bytes given as a hive file: either a RegistryError or a tree that the writer puts back
// into a file reading as exactly the same tree (and writing as exactly the same bytes).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Registry/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv::registry;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegKey tree;
    try {
        tree = ParseRegFile(bytes, "fuzz.reg", Root::CurrentUser);
    } catch (const RegistryError&) {
        return 0;
    }
    std::string written = WriteRegFile(tree, Root::CurrentUser);
    RegKey back = ParseRegFile(written, "written.reg", Root::CurrentUser);
    if (!(back == tree) || WriteRegFile(back, Root::CurrentUser) != written) std::abort();
    return 0;
}
