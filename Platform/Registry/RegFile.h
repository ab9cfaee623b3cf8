#pragma once
// The in-memory tree of one registry root and its file form, the registry editor's export
// format: "Windows Registry Editor Version 5.00" (written as Windows writes it: UTF-16LE with
// a byte-order mark, CR LF) and the older ANSI "REGEDIT4", which is read only.
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Registry/Registry.h"

namespace kv::registry {

struct RegValue {
    std::u16string name;  // empty: the unnamed default value
    RawValue value;
    bool operator==(const RegValue&) const = default;
};

// A key with its values and subkeys in their stable order (file order, then creation order).
// Look-ups ignore letter case; the spelling a name was created with is kept.
struct RegKey {
    std::u16string name;
    std::vector<RegValue> values;
    std::vector<RegKey> subkeys;

    RegKey* FindSubkey(std::u16string_view subkeyName);
    const RegKey* FindSubkey(std::u16string_view subkeyName) const;
    RegKey& AddSubkey(std::u16string_view subkeyName);  // the existing one when present
    bool RemoveSubkey(std::u16string_view subkeyName);

    const RegValue* FindValue(std::u16string_view valueName) const;
    // Replaces the data of an existing value in place (keeping its spelling and position) or
    // appends a new one; false when the value already held exactly this.
    bool SetValue(std::u16string_view valueName, const RawValue& value);
    bool RemoveValue(std::u16string_view valueName);

    // Following a path of names from this key; nullptr when a key on the way is missing.
    RegKey* Find(const std::vector<std::u16string>& path);
    const RegKey* Find(const std::vector<std::u16string>& path) const;

    bool operator==(const RegKey&) const = default;  // exact, letter case included
};

// The name the file gives the root, e.g. "HKEY_CURRENT_USER".
std::u16string RootKeyName(Root root);

// Reads a hive file's bytes; every key in it must lie below the root. Raises RegistryError
// naming fileName and the line on any damage.
RegKey ParseRegFile(std::string_view bytes, const std::string& fileName, Root root);

// The file bytes: version 5.00, UTF-16LE with byte-order mark, CR LF line ends.
std::string WriteRegFile(const RegKey& rootKey, Root root);

}  // namespace kv::registry
