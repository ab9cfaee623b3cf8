// Any bytes as the current user's hive file, read as the programs read it: the file taken in by
// the hive, every key it holds opened by the name it lists, every value read by its kind's own
// reader; then one change written and read back. Either each step keeps these promises or a
// RegistryError stops the walk (a damaged file, a name without a Windows-1252 form).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Registry/Registry.h"

namespace {

using namespace kv::registry;

std::filesystem::path hiveFile;

void Require(bool promise) {
    if (!promise) std::abort();
}

void ReadByKind(TRegistry& reg, const std::string& name) {
    const auto raw = reg.ReadRaw(name);
    Require(raw.has_value());
    switch (static_cast<ValueKind>(raw->kind)) {
    case ValueKind::String:
    case ValueKind::ExpandString:
        reg.ReadString(name);
        break;
    case ValueKind::MultiString:
        reg.ReadMultiString(name);
        break;
    case ValueKind::DWord:
        if (raw->data.size() == 4) reg.ReadInteger(name);
        break;
    case ValueKind::QWord:
        if (raw->data.size() == 8) reg.ReadInt64(name);
        break;
    case ValueKind::Binary:
        Require(reg.ReadBinaryData(name) == raw->data);
        break;
    default:
        break;
    }
}

void Walk(TRegistry& reg) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        Require(reg.OpenKeyReadOnly("\\" + path));
        for (const auto& name : reg.GetValueNames()) ReadByKind(reg, name);
        const auto subkeys = reg.GetKeyNames();
        Require(reg.HasSubKeys() == !subkeys.empty());
        for (const auto& name : subkeys) pending.push_back(path.empty() ? name : path + "\\" + name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/fuzz_hive.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    hiveFile = std::filesystem::path(folder) / "user.reg";
    ::setenv("KESTROVIA_REGISTRY_USER", hiveFile.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A new file each time, as another program's rename leaves it.
    const auto next = hiveFile.string() + ".next";
    std::ofstream(next, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::filesystem::rename(next, hiveFile);
    TRegistry reg(Root::CurrentUser);
    try {
        Walk(reg);
    } catch (const RegistryError&) {
        return 0;
    }
    Require(reg.OpenKey("\\Fuzz\\Written", true));
    reg.WriteString("Value", "text");
    TRegistry fresh(Root::CurrentUser);
    Require(fresh.OpenKeyReadOnly("\\fuzz\\written") && fresh.ReadString("value") == "text");
    try {
        Walk(fresh);
    } catch (const RegistryError&) {
        // A name without a Windows-1252 form from the file still stops the walk.
    }
    return 0;
}
