/*
 * Gives key-path access to one root's RegKey tree, which is held by the Hive that Hive::For
 * returns. Paths are Windows-1252 strings split at backslashes into UTF-16 names. Reads pass a
 * callback over the const root key to hive_->Read. Changes pass one to hive_->Update, and each
 * such callback here returns whether it changed the tree. OpenKey and OpenKeyReadOnly set an
 * optional current key, and CloseKey clears it; that key is the base for relative paths and the
 * key that value calls act on. Typed helpers encode values as NUL-terminated UTF-16LE strings,
 * double-NUL lists, little-endian integers or raw bytes.
 */
#include "Platform/Registry/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/Registry/Hive.h"
#include "Platform/Registry/RegText.h"

namespace kv::registry {
namespace {

// Empty pieces are dropped, so leading, trailing and doubled backslashes vanish: "\\A\\\\B\\"
// gives {A, B}, and "" gives no parts, which stands for the root key. The <= lets the piece after
// the last backslash be taken.
std::vector<std::u16string> Components(const std::string& path) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(Cp1252ToUtf16(path.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// Names end up on lines of the hive file, which a line break or NUL would split.
void CheckName(const std::string& name, const char* what) {
    // The length 3 is given explicitly so that the NUL is part of the set; the literal alone would
    // end at it.
    if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw RegistryError(std::string(what) + " \"" + name + "\" holds a line break or NUL character");
}

// Names read from a hive file may hold characters outside Windows-1252; this raises rather than
// return an altered name, and shows the lossy form only in the message.
std::string NameFor(std::u16string_view name, const char* what) {
    auto text = Utf16ToCp1252(name);
    if (!text)
        throw RegistryError(std::string("The registry ") + what + " \"" + Utf16ToCp1252Lossy(name) +
                            "\" has characters that Windows-1252 text cannot hold");
    return *text;
}

[[noreturn]] void WrongKind(const std::string& name) {
    throw RegistryError("Invalid data type for '" + name + "'");
}

// String data keeps its terminating NUL: "ab" becomes 61 00 62 00 00 00, six bytes.
std::vector<std::uint8_t> StringData(const std::string& value) {
    auto text = Cp1252ToUtf16(value);
    text.push_back(u'\0');
    return ToUtf16LeBytes(text);
}

// Reads from the last byte to the first, so {0x78, 0x56, 0x34, 0x12} gives 0x12345678; callers
// pass 4 or 8 bytes.
std::uint64_t LittleEndian(const std::vector<std::uint8_t>& data) {
    std::uint64_t n = 0;
    for (std::size_t i = data.size(); i-- > 0;) n = n << 8 | data[i];
    return n;
}

std::vector<std::uint8_t> LittleEndianBytes(std::uint64_t n, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return out;
}

constexpr std::uint32_t Kind(ValueKind kind) { return static_cast<std::uint32_t>(kind); }

// True when path equals ancestor or lies below it, comparing names without regard to case; MoveKey
// uses it to refuse a target that is the source or lies inside it.
bool Below(const std::vector<std::u16string>& path, const std::vector<std::u16string>& ancestor) {
    if (path.size() < ancestor.size()) return false;
    for (std::size_t i = 0; i < ancestor.size(); ++i)
        if (!SameName(path[i], ancestor[i])) return false;
    return true;
}

}  // namespace

// The environment variable for the root wins when it is set and non-empty. Without it, the machine
// hive has a fixed path. The user hive goes below XDG_CONFIG_HOME only when that is absolute;
// otherwise it goes below HOME/.config, then the password database's home directory, then "/".
std::filesystem::path HivePath(Root root) {
    const char* variable = root == Root::CurrentUser ? "KESTROVIA_REGISTRY_USER" : "KESTROVIA_REGISTRY_MACHINE";
    if (const char* set = std::getenv(variable); set && *set) return set;
    if (root == Root::LocalMachine) return "/etc/kestrovia/machine.reg";
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "/";
        }
        config = std::filesystem::path(home) / ".config";
    }
    return config / "kestrovia" / "user.reg";
}

TRegistry::TRegistry(Root root, Access access) : root_(root), access_(access), hive_(Hive::For(root)) {}

TRegistry::~TRegistry() = default;

// Both conditions must hold: the caller asked for Access::All and the hive reports itself
// writable.
bool TRegistry::CanWrite() const { return access_ == Access::All && hive_->Writable(); }

// A leading backslash or the lack of a current key makes the path absolute. The result is rejoined
// without empty pieces or a leading backslash: with current key "Software\\App", "Sub\\\\X" gives
// "Software\\App\\Sub\\X".
std::string TRegistry::Resolve(const std::string& key) const {
    std::string full = (!key.empty() && key[0] == '\\') || !current_ ? key : *current_ + "\\" + key;
    std::string path;
    for (const auto& part : Components(full)) {
        if (!path.empty()) path += '\\';
        path += Utf16ToCp1252Lossy(part);  // came from Windows-1252, so nothing is lost
    }
    return path;
}

std::string TRegistry::Describe(const std::string& path) const {
    // A path at the limits runs to 130,000 characters; its start says which key is meant.
    constexpr std::size_t kShown = 200;
    // An empty path shows the root name alone, and the hive file is always appended.
    std::string shown = path.size() > kShown ? path.substr(0, kShown) + "..." : path;
    return "\"" + Utf16ToCp1252Lossy(RootKeyName(root_)) + (shown.empty() ? "" : "\\" + shown) + "\" (" +
           hive_->File().string() + ")";
}

// Depth is checked before any name, and only the first fault found is reported.
void TRegistry::CheckKeyPath(const std::vector<std::u16string>& parts, const std::string& path) const {
    std::optional<std::string> fault;
    if (parts.size() > kMaxKeyDepth) fault = DepthFault();
    for (std::size_t i = 0; i < parts.size() && !fault; ++i) fault = KeyNameFault(parts[i]);
    if (fault) throw RegistryError("Cannot create key " + Describe(path) + ": " + *fault);
}

bool TRegistry::Exists(const std::string& path) const {
    bool found = false;
    hive_->Read([&](const RegKey& rootKey) { found = rootKey.Find(Components(path)) != nullptr; });
    return found;
}

void TRegistry::RequireWrite(const std::string& what) const {
    if (!CanWrite()) throw RegistryError("Cannot " + what + ": the registry is open for reading only");
}

// Every name is checked before the tree is touched, so a bad name changes nothing. AddSubkey
// returns existing levels, and created becomes true only if some level was missing. Write access
// is not checked here; callers do that first.
bool TRegistry::EnsureKey(const std::string& path) {
    auto parts = Components(path);
    for (const auto& part : parts) CheckName(Utf16ToCp1252Lossy(part), "The key name");
    CheckKeyPath(parts, path);
    bool created = false;
    hive_->Update([&](RegKey& rootKey) {
        RegKey* key = &rootKey;
        for (const auto& part : parts) {
            if (!key->FindSubkey(part)) created = true;
            key = &key->AddSubkey(part);
        }
        return created;
    });
    return created;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path = Resolve(key);
    // Without write access this returns false rather than raising, and current_ keeps its old
    // value.
    if (canCreate) {
        if (!CanWrite()) return false;
        EnsureKey(path);
    } else if (!Exists(path)) {
        return false;
    }
    current_ = path;
    // A key opened for creation is still marked read-only when the registry cannot be written.
    currentReadOnly_ = !CanWrite();
    return true;
}

// The key is read-only even in a writable registry, so WriteRaw and DeleteValue raise for it.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    std::string path = Resolve(key);
    if (!Exists(path)) return false;
    current_ = path;
    currentReadOnly_ = true;
    return true;
}

// Afterwards an empty CurrentPath gives no components, so value calls act on the root key.
void TRegistry::CloseKey() {
    current_.reset();
    currentReadOnly_ = false;
}

std::string TRegistry::CurrentPath() const { return current_.value_or(""); }

bool TRegistry::KeyExists(const std::string& key) const { return Exists(Resolve(key)); }

bool TRegistry::CreateKey(const std::string& key) {
    std::string path = Resolve(key);
    RequireWrite("create key " + Describe(path));
    EnsureKey(path);
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string path = Resolve(key);
    auto parts = Components(path);
    // The root is refused before anything else. A missing key returns false without needing write
    // access, because Exists comes before RequireWrite.
    if (parts.empty()) throw RegistryError("The root key " + Describe(path) + " cannot be deleted");
    if (!Exists(path)) return false;
    RequireWrite("delete key " + Describe(path));
    bool removed = false;
    hive_->Update([&](RegKey& rootKey) {
        auto last = parts.back();
        parts.pop_back();
        // The parent is looked up again inside the update; if it is gone, the result is false
        // rather than an error.
        RegKey* parent = rootKey.Find(parts);
        removed = parent && parent->RemoveSubkey(last);
        return removed;
    });
    return removed;
}

bool TRegistry::MoveKey(const std::string& oldKey, const std::string& newKey) {
    const std::string from = Resolve(oldKey), to = Resolve(newKey);
    const auto fromParts = Components(from), toParts = Components(to);
    // Validation runs in this order: root, move into itself, name characters, Windows limits and
    // then write access. All of it happens before the hive is updated, so a refused move changes
    // nothing.
    if (fromParts.empty() || toParts.empty()) throw RegistryError("The root key " + Describe("") + " cannot be moved");
    if (Below(toParts, fromParts))
        throw RegistryError("Cannot move key " + Describe(from) + " into itself (\"" + to + "\")");
    for (const auto& part : toParts) CheckName(Utf16ToCp1252Lossy(part), "The key name");
    CheckKeyPath(toParts, to);
    RequireWrite("move key " + Describe(from) + " to \"" + to + "\"");
    bool moved = false;
    hive_->Update([&](RegKey& rootKey) {
        moved = false;
        const std::vector<std::u16string> fromParent(fromParts.begin(), fromParts.end() - 1);
        RegKey* parent = rootKey.Find(fromParent);
        const RegKey* found = parent ? parent->FindSubkey(fromParts.back()) : nullptr;
        // Returns false, leaving the tree as it was, when the source is missing or the target
        // already exists.
        if (!found || rootKey.Find(toParts)) return false;
        // The deepest moved key must stay within the limit: a target 511 names deep plus a subtree
        // of height 2 gives 513, above 512, so the move raises.
        if (toParts.size() + found->Height() > kMaxKeyDepth)
            throw RegistryError("Cannot move key " + Describe(from) + " to \"" + to + "\": " + DepthFault());
        // found is not null here, so TakeSubkey has a key to return.
        RegKey subtree = *parent->TakeSubkey(fromParts.back());
        subtree.PutDefaultValuesFirst();
        RegKey* target = &rootKey;
        // Missing parents of the target are created; the last name is then given to the moved
        // subtree.
        for (std::size_t i = 0; i + 1 < toParts.size(); ++i) target = &target->AddSubkey(toParts[i]);
        target->AdoptSubkey(std::move(subtree), toParts.back());
        moved = true;
        return true;
    });
    return moved;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
    std::vector<std::string> names;
    // A current key deleted since it was opened yields an empty list. The names come in the key's
    // stable order.
    hive_->Read([&](const RegKey& rootKey) {
        if (const RegKey* key = rootKey.Find(Components(CurrentPath())))
            for (const auto& sub : key->Subkeys()) names.push_back(NameFor(sub.Name(), "key name"));
    });
    return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    hive_->Read([&](const RegKey& rootKey) {
        if (const RegKey* key = rootKey.Find(Components(CurrentPath())))
            for (const auto& value : key->Values()) names.push_back(NameFor(value.name, "value name"));
    });
    return names;
}

bool TRegistry::HasSubKeys() const {
    bool any = false;
    hive_->Read([&](const RegKey& rootKey) {
        const RegKey* key = rootKey.Find(Components(CurrentPath()));
        any = key && !key->Subkeys().empty();
    });
    return any;
}

bool TRegistry::ValueExists(const std::string& name) const { return ReadRaw(name).has_value(); }

// The value is copied out inside the callback, so the result stays valid after Read returns. An
// empty name looks up the unnamed default value.
std::optional<RawValue> TRegistry::ReadRaw(const std::string& name) const {
    std::optional<RawValue> result;
    hive_->Read([&](const RegKey& rootKey) {
        if (const RegKey* key = rootKey.Find(Components(CurrentPath())))
            if (const RegValue* value = key->FindValue(Cp1252ToUtf16(name))) result = value->value;
    });
    return result;
}

bool TRegistry::DeleteValue(const std::string& name) {
    // A missing value returns false before any access check, so a read-only key does not raise in
    // that case.
    if (!ValueExists(name)) return false;
    std::string path = CurrentPath();
    if (currentReadOnly_) throw RegistryError("Cannot delete value \"" + name + "\": key " + Describe(path) + " is open for reading only");
    RequireWrite("delete value \"" + name + "\" of key " + Describe(path));
    bool removed = false;
    hive_->Update([&](RegKey& rootKey) {
        RegKey* key = rootKey.Find(Components(path));
        removed = key && key->RemoveValue(Cp1252ToUtf16(name));
        return removed;
    });
    return removed;
}

void TRegistry::WriteRaw(const std::string& name, const RawValue& value) {
    std::string path = CurrentPath();
    // Checks run in this order: read-only key, registry access, line breaks or NUL, then Windows'
    // name limits. The limit message cuts the name to 200 characters.
    if (currentReadOnly_) throw RegistryError("Cannot write value \"" + name + "\": key " + Describe(path) + " is open for reading only");
    RequireWrite("write value \"" + name + "\" of key " + Describe(path));
    CheckName(name, "The value name");
    if (auto fault = ValueNameFault(Cp1252ToUtf16(name)))
        throw RegistryError("Cannot write value \"" + name.substr(0, 200) + "...\" of key " + Describe(path) + ": " + *fault);
    hive_->Update([&](RegKey& rootKey) {
        RegKey* key = rootKey.Find(Components(path));
        // The current key can disappear between opening and writing; in that case this raises
        // rather than creating it again.
        if (!key) throw RegistryError("Cannot write value \"" + name + "\": key " + Describe(path) + " no longer exists");
        return key->SetValue(Cp1252ToUtf16(name), value);
    });
}

std::string TRegistry::ReadString(const std::string& name) const {
    auto raw = ReadRaw(name);
    if (!raw) return {};
    // A missing value reads as an empty string, but any kind other than String or ExpandString
    // raises.
    if (raw->kind != Kind(ValueKind::String) && raw->kind != Kind(ValueKind::ExpandString)) WrongKind(name);
    auto text = FromUtf16LeBytes(raw->data.data(), raw->data.size());
    // Text stops at the first NUL, dropping the terminator and anything after it; without a NUL
    // the whole text is kept.
    return Utf16ToCp1252Lossy(text.substr(0, text.find(u'\0')));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    WriteRaw(name, RawValue{Kind(ValueKind::String), StringData(value)});
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
    WriteRaw(name, RawValue{Kind(ValueKind::ExpandString), StringData(value)});
}

std::vector<std::string> TRegistry::ReadMultiString(const std::string& name) const {
    auto raw = ReadRaw(name);
    if (!raw) return {};
    if (raw->kind != Kind(ValueKind::MultiString)) WrongKind(name);
    std::vector<std::string> strings;
    auto text = FromUtf16LeBytes(raw->data.data(), raw->data.size());
    std::u16string_view rest = text;
    // The list ends at an empty string (the double NUL) or with the data.
    while (!rest.empty()) {
        auto end = rest.find(u'\0');
        // "a\0b\0\0" gives {"a", "b"}, and so does "a\0b" with no NUL at the end.
        auto item = rest.substr(0, end);
        if (item.empty()) break;
        strings.push_back(Utf16ToCp1252Lossy(item));
        if (end == std::u16string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return strings;
}

void TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& value) {
    std::u16string text;
    for (const auto& item : value) {
        // An empty item would read back as the end of the list, so it is refused.
        if (item.empty() || item.find('\0') != std::string::npos)
            throw RegistryError("Cannot write value \"" + name + "\": a multi-string cannot hold an empty string or NUL");
        text += Cp1252ToUtf16(item);
        text.push_back(u'\0');
    }
    // {"a", "b"} is encoded as a\0b\0\0; an empty list becomes a single NUL, which reads back as
    // no strings.
    text.push_back(u'\0');
    WriteRaw(name, RawValue{Kind(ValueKind::MultiString), ToUtf16LeBytes(text)});
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    auto raw = ReadRaw(name);
    if (!raw) return 0;
    // Only a DWord of exactly four bytes is accepted; its bits are taken as signed, so FF FF FF FF
    // reads as -1.
    if (raw->kind != Kind(ValueKind::DWord) || raw->data.size() != 4) WrongKind(name);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(raw->data)));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    WriteRaw(name, RawValue{Kind(ValueKind::DWord), LittleEndianBytes(static_cast<std::uint32_t>(value), 4)});
}

std::int64_t TRegistry::ReadInt64(const std::string& name) const {
    auto raw = ReadRaw(name);
    if (!raw) return 0;
    // Only a QWord of exactly eight bytes is accepted, and its bits are taken as a signed value.
    if (raw->kind != Kind(ValueKind::QWord) || raw->data.size() != 8) WrongKind(name);
    return static_cast<std::int64_t>(LittleEndian(raw->data));
}

void TRegistry::WriteInt64(const std::string& name, std::int64_t value) {
    WriteRaw(name, RawValue{Kind(ValueKind::QWord), LittleEndianBytes(static_cast<std::uint64_t>(value), 8)});
}

std::vector<std::uint8_t> TRegistry::ReadBinaryData(const std::string& name) const {
    auto raw = ReadRaw(name);
    if (!raw) return {};
    // Only the Binary kind is accepted, and its bytes are returned unchanged.
    if (raw->kind != Kind(ValueKind::Binary)) WrongKind(name);
    return raw->data;
}

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& value) {
    WriteRaw(name, RawValue{Kind(ValueKind::Binary), value});
}

}  // namespace kv::registry
