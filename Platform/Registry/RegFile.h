#pragma once
// The in-memory tree of one registry root and its file form, the registry editor's export
// format: "Windows Registry Editor Version 5.00" (written as Windows writes it: UTF-16LE with
// a byte-order mark, CR LF) and the older ANSI "REGEDIT4", which is read only.
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Registry/Registry.h"

namespace kv::registry {

// Windows' own limits (names count UTF-16 characters; depth counts the key names below the
// root key), and the largest hive file read or written: far beyond any settings hive, small
// enough that reading one stays quick and bounded in memory.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxHiveFileBytes = 16 * 1024 * 1024;

// Why Windows would refuse the name, or nothing when it is within the limits.
std::optional<std::string> KeyNameFault(std::u16string_view name);
std::optional<std::string> ValueNameFault(std::u16string_view name);
std::string DepthFault();

struct RegValue {
    std::u16string name;  // empty: the unnamed default value
    RawValue value;
    bool operator==(const RegValue&) const = default;
};

// A key with its values and subkeys in their stable order (file order, then creation order).
// Look-ups ignore letter case and take logarithmic time, through an index by upper-cased name;
// the spelling a name was created with is kept. Copying, comparing and destroying walk the
// tree without recursion.
class RegKey {
public:
    explicit RegKey(std::u16string name = {});
    RegKey(const RegKey& other);
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(const RegKey& other);
    RegKey& operator=(RegKey&&) noexcept = default;
    ~RegKey();

    const std::u16string& Name() const { return name_; }
    const std::list<RegValue>& Values() const { return values_; }
    const std::list<RegKey>& Subkeys() const { return subkeys_; }

    RegKey* FindSubkey(std::u16string_view subkeyName);
    const RegKey* FindSubkey(std::u16string_view subkeyName) const;
    RegKey& AddSubkey(std::u16string_view subkeyName);  // the existing one when present
    bool RemoveSubkey(std::u16string_view subkeyName);
    // Takes the subkey out with everything below it; nothing when there is none.
    std::optional<RegKey> TakeSubkey(std::u16string_view subkeyName);
    // Appends key, with everything below it, as the subkey asName; raises when one exists.
    RegKey& AdoptSubkey(RegKey key, std::u16string_view asName);

    const RegValue* FindValue(std::u16string_view valueName) const;
    // Replaces the data of an existing value in place (keeping its spelling and position) or
    // appends a new one; false when the value already held exactly this.
    bool SetValue(std::u16string_view valueName, const RawValue& value);
    bool RemoveValue(std::u16string_view valueName);
    // In this key and every key below it, the unnamed default value comes first.
    void PutDefaultValuesFirst();
    // Levels of keys below this one (0 without subkeys).
    std::size_t Height() const;

    // Following a path of names from this key; nullptr when a key on the way is missing.
    RegKey* Find(const std::vector<std::u16string>& path);
    const RegKey* Find(const std::vector<std::u16string>& path) const;

    bool operator==(const RegKey& other) const;  // exact, letter case and order included

private:
    using ValueIndex = std::map<std::u16string, std::list<RegValue>::iterator, std::less<>>;
    using SubkeyIndex = std::map<std::u16string, std::list<RegKey>::iterator, std::less<>>;

    void CopyLevel(const RegKey& from);  // name and values; the index of no subkeys

    std::u16string name_;
    std::list<RegValue> values_;
    std::list<RegKey> subkeys_;
    ValueIndex valueIndex_;
    SubkeyIndex subkeyIndex_;
};

// The name the file gives the root, e.g. "HKEY_CURRENT_USER".
std::u16string RootKeyName(Root root);

// Reads a hive file's bytes; every key in it must lie below the root. Raises RegistryError
// naming fileName and the line on any damage or a name, depth or size over the limits.
RegKey ParseRegFile(std::string_view bytes, const std::string& fileName, Root root);

// The file bytes: version 5.00, UTF-16LE with byte-order mark, CR LF line ends. Raises
// RegistryError rather than write more than kMaxHiveFileBytes.
std::string WriteRegFile(const RegKey& rootKey, Root root);

}  // namespace kv::registry
