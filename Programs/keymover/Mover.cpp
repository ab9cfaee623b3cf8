#include "Programs/keymover/Mover.h"

#include <utility>
#include <vector>

namespace kv::keymover {
namespace {

using registry::RawValue;
using registry::RegistryError;
using registry::TRegistry;

std::string Absolute(const std::string& path) { return "\\" + path; }

void CopyKey(TRegistry& source, TRegistry& target, const std::string& from, const std::string& to) {
    if (!source.OpenKeyReadOnly(Absolute(from))) throw RegistryError("The key \"" + from + "\" disappeared while it was copied");
    std::vector<std::pair<std::string, RawValue>> values;
    if (auto defaultValue = source.ReadRaw("")) values.emplace_back("", *defaultValue);
    for (const auto& name : source.GetValueNames())
        if (!name.empty()) values.emplace_back(name, source.ReadRaw(name).value());
    const auto subkeys = source.GetKeyNames();

    if (!target.OpenKey(Absolute(to), true)) throw RegistryError("The key \"" + to + "\" cannot be created");
    for (const auto& [name, value] : values) target.WriteRaw(name, value);
    for (const auto& subkey : subkeys) CopyKey(source, target, from + "\\" + subkey, to + "\\" + subkey);
}

}  // namespace

void MoveSettings(registry::Root root) {
    TRegistry source(root);
    if (!source.KeyExists(Absolute(kOldKey)) || source.KeyExists(Absolute(kNewKey))) return;
    if (!source.CanWrite()) return;  // no administrator rights on this root

    const std::string what = std::string("Could not move the settings key \"") + kOldKey + "\" to \"" + kNewKey +
                             "\" in " + registry::HivePath(root).string();
    TRegistry target(root);
    try {
        CopyKey(source, target, kOldKey, kNewKey);
    } catch (const std::exception& copyError) {
        std::string cleanup;
        try {
            target.CloseKey();
            target.DeleteKey(Absolute(kNewKey));
        } catch (const std::exception& deleteError) {
            cleanup = std::string(" The partly copied new key could not be removed: ") + deleteError.what();
        }
        throw RegistryError(what + ": " + copyError.what() + ". The old key was left unchanged." + cleanup);
    }
    source.CloseKey();
    try {
        source.DeleteKey(Absolute(kOldKey));
    } catch (const std::exception& deleteError) {
        throw RegistryError(what + ": the settings were copied, but the old key could not be deleted: " +
                            deleteError.what());
    }
}

}  // namespace kv::keymover
