#pragma once
// The two registry roots of the suite (current user, local machine), each kept in one file in
// the text format of the Windows registry editor's export. The class mirrors the registry
// object the suite's code was written against: one "current key" at a time, paths with
// backslashes, names compared without regard to letter case.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Errors/Errors.h"

namespace kv::registry {

enum class Root { CurrentUser, LocalMachine };

// Numeric kinds as Windows numbers them; any other number is kept as raw bytes ("hex(N):").
enum class ValueKind : std::uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    DWord = 4,
    DWordBigEndian = 5,
    Link = 6,
    MultiString = 7,
    QWord = 11,
};

// A value exactly as the registry holds it: the kind number and the data bytes in Windows'
// own layout (strings as UTF-16LE with the terminating NUL, numbers little-endian).
struct RawValue {
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const RawValue&) const = default;
};

// Damaged hive file, unwritable change, wrong value kind: the message names file and line
// where there is one.
class RegistryError : public kv::Error {
public:
    using kv::Error::Error;
};

// Where a root's file lives: KESTROVIA_REGISTRY_USER / KESTROVIA_REGISTRY_MACHINE first, else
// $XDG_CONFIG_HOME/kestrovia/user.reg (default ~/.config/...) and /etc/kestrovia/machine.reg.
std::filesystem::path HivePath(Root root);

enum class Access { Read, All };

class Hive;  // one root's file, shared by every TRegistry of the process on that root

class TRegistry {
public:
    // Access::All on a root whose file cannot be written behaves as Windows does without
    // administrator rights: keys open read-only and every write raises RegistryError.
    explicit TRegistry(Root root, Access access = Access::All);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    Root GetRootKey() const { return root_; }
    // Whether changes to this root can be written (file writable, access All).
    bool CanWrite() const;

    // Paths use backslashes; a leading backslash starts at the root, otherwise the path is
    // relative to the current key. Names ignore letter case, as on Windows.
    bool OpenKey(const std::string& key, bool canCreate);  // needs write access to create
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool HasCurrentKey() const { return current_.has_value(); }
    // Full path of the current key from the root, without a leading backslash.
    std::string CurrentPath() const;

    bool KeyExists(const std::string& key) const;
    bool CreateKey(const std::string& key);
    // Deletes the key with everything below it; false when it does not exist.
    bool DeleteKey(const std::string& key);
    // Moves the key with everything below it to newKey in one change of the file, so that a
    // crash at any moment leaves either nothing or everything moved. Each moved key keeps its
    // values with name, kind and data, the unnamed default value first, then the named ones
    // in enumeration order; subkeys keep their order. False, changing nothing, unless oldKey
    // exists and newKey does not (both decided under the hive's lock).
    bool MoveKey(const std::string& oldKey, const std::string& newKey);

    // Enumeration of the current key, in a stable order (the order of the file / of creation).
    std::vector<std::string> GetKeyNames() const;
    std::vector<std::string> GetValueNames() const;  // "" stands for the unnamed default value
    bool HasSubKeys() const;

    bool ValueExists(const std::string& name) const;
    bool DeleteValue(const std::string& name);
    std::optional<RawValue> ReadRaw(const std::string& name) const;
    void WriteRaw(const std::string& name, const RawValue& value);

    // Typed access. Text is single-byte Windows-1252, converted to and from UTF-16LE (key and
    // value names too; a stored name without a Windows-1252 form raises when enumerated, so a
    // caller never works on a look-alike name).
    // Reading a missing value gives the empty text / 0; reading a value of another kind raises.
    std::string ReadString(const std::string& name) const;  // String, ExpandString
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    std::vector<std::string> ReadMultiString(const std::string& name) const;
    void WriteMultiString(const std::string& name, const std::vector<std::string>& value);
    std::int32_t ReadInteger(const std::string& name) const;
    void WriteInteger(const std::string& name, std::int32_t value);
    std::int64_t ReadInt64(const std::string& name) const;
    void WriteInt64(const std::string& name, std::int64_t value);
    std::vector<std::uint8_t> ReadBinaryData(const std::string& name) const;
    void WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& value);

private:
    std::string Resolve(const std::string& key) const;  // full path without leading backslash
    bool Exists(const std::string& path) const;
    void RequireWrite(const std::string& what) const;
    bool EnsureKey(const std::string& path);  // true when it had to be created
    std::string Describe(const std::string& path) const;
    // Raises naming the key when Windows would refuse a key at path for its depth or a name.
    void CheckKeyPath(const std::vector<std::u16string>& parts, const std::string& path) const;

    Root root_;
    Access access_;
    bool currentReadOnly_ = false;
    std::optional<std::string> current_;
    std::shared_ptr<Hive> hive_;
};

}  // namespace kv::registry
