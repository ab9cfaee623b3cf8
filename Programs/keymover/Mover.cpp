#include "Programs/keymover/Mover.h"

#include <exception>

namespace kv::keymover {
namespace {

using registry::RegistryError;
using registry::TRegistry;

std::string Absolute(const std::string& path) { return "\\" + path; }

}  // namespace

void MoveSettings(registry::Root root) {
    TRegistry registry(root);
    if (!registry.KeyExists(Absolute(kOldKey)) || registry.KeyExists(Absolute(kNewKey))) return;
    if (!registry.CanWrite()) return;  // no administrator rights on this root

    // One change of the hive file: a crash or kill at any moment leaves the old key whole and
    // no new key, so the next run simply does the move again.
    try {
        registry.MoveKey(Absolute(kOldKey), Absolute(kNewKey));
    } catch (const std::exception& error) {
        throw RegistryError(std::string("Could not move the settings key \"") + kOldKey + "\" to \"" + kNewKey +
                            "\" in " + registry::HivePath(root).string() + ": " + error.what() +
                            ". The old key was left unchanged.");
    }
}

}  // namespace kv::keymover
