#pragma once
// Moves the suite's settings from the key of its earlier product name to the key of its
// current name, within one registry root.
#include "Platform/Registry/Registry.h"

namespace kv::keymover {

inline constexpr char kOldKey[] = "SOFTWARE\\Tarvolen\\Morvane.Net";
inline constexpr char kNewKey[] = "SOFTWARE\\Tarvolen\\Kestrovia";

// Does nothing when the old key is missing, the new key already exists or the root cannot be
// written. Otherwise moves the old key to the new one (values with name, kind and data, the
// default value first; subkeys to any depth) in a single rewrite of the hive file. When that
// fails nothing has changed: the old key is whole and RegistryError is raised.
void MoveSettings(registry::Root root);

}  // namespace kv::keymover
