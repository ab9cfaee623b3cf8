/*
 * Converts between the bytes of a registry export file and an in-memory tree of RegKey, in both
 * directions. Each RegKey keeps its subkeys and values in std::list in file order, plus indexes
 * keyed by the upper-cased name. Lookups therefore ignore case while order is kept, and the list
 * iterators the indexes hold stay valid across other inserts and erases. ParseRegFile checks the
 * size, Decode picks the encoding and yields UTF-16, and Parser walks the lines, applying keys,
 * values and deletions in file order. WriteRegFile always emits the version 5 header as UTF-16LE
 * with a byte-order mark and CR LF line ends. Copying, destroying, comparing and every tree walk
 * use explicit stacks, so the depth of a tree never grows the call stack.
 */
#include "Platform/Registry/RegFile.h"

#include <algorithm>
#include <utility>

#include "Platform/Charset/Cp1252.h"
#include "Platform/Registry/RegText.h"

namespace kv::registry {

// ---------------------------------------------------------------------------------------------
// Tree

namespace {

// The index key: names that Windows takes for the same compare equal upper-cased.
std::u16string Folded(std::u16string_view name) {
    // Each UTF-16 unit is upper-cased on its own, so "Software" and "SOFTWARE" give the same index
    // key.
    std::u16string out(name);
    for (char16_t& c : out) c = charset::UpperCase(c);
    return out;
}

}  // namespace

// Returns the message instead of throwing so the parser can attach its line number; the length
// counts UTF-16 units, and an empty name passes here.
std::optional<std::string> KeyNameFault(std::u16string_view name) {
    if (name.size() > kMaxKeyNameLength)
        return "a key name is longer than " + std::to_string(kMaxKeyNameLength) + " characters";
    return std::nullopt;
}

// An empty name, the default value, always passes.
std::optional<std::string> ValueNameFault(std::u16string_view name) {
    if (name.size() > kMaxValueNameLength)
        return "a value name is longer than " + std::to_string(kMaxValueNameLength) + " characters";
    return std::nullopt;
}

std::string DepthFault() { return "a key lies deeper than " + std::to_string(kMaxKeyDepth) + " levels below the root"; }

RegKey::RegKey(std::u16string name) : name_(std::move(name)) {}

// Copies one level only; the value index is rebuilt because iterators copied from the source would
// still point into the source's list.
void RegKey::CopyLevel(const RegKey& from) {
    name_ = from.name_;
    values_ = from.values_;
    valueIndex_.clear();
    for (auto it = values_.begin(); it != values_.end(); ++it) valueIndex_.emplace(Folded(it->name), it);
}

// Each child gets a default-constructed slot at the end of the new list and its index entry at
// once; the slot is filled when its pair is popped, so order matches the source even though the
// stack fills children last first.
RegKey::RegKey(const RegKey& other) {
    std::vector<std::pair<const RegKey*, RegKey*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        to->CopyLevel(*from);
        for (const RegKey& child : from->subkeys_) {
            auto it = to->subkeys_.emplace(to->subkeys_.end());
            to->subkeyIndex_.emplace(Folded(child.name_), it);
            pending.emplace_back(&child, &*it);
        }
    }
}

// The copy is built before anything is assigned, so a throwing copy leaves this key unchanged.
RegKey& RegKey::operator=(const RegKey& other) {
    if (this != &other) *this = RegKey(other);
    return *this;
}

RegKey::~RegKey() {
    // Each level is handed to a list of its own before it goes, so no destructor sees a subkey.
    if (subkeys_.empty()) return;
    // Each level list is destroyed at the end of its turn, after its keys' subkeys were moved out,
    // so every key destroyed there has no subkeys and returns at the early check.
    std::vector<std::list<RegKey>> pending;
    pending.push_back(std::move(subkeys_));
    while (!pending.empty()) {
        std::list<RegKey> level = std::move(pending.back());
        pending.pop_back();
        for (RegKey& key : level) {
            if (key.subkeys_.empty()) continue;
            // Its iterators would point into the moved-away list.
            key.subkeyIndex_.clear();
            pending.push_back(std::move(key.subkeys_));
            // A moved-from list is only valid, not known to be empty, so it is cleared before its
            // owner goes.
            key.subkeys_.clear();
        }
    }
}

// Names compare exactly, case included, and values and subkeys compare pairwise in order; the
// indexes are derived and not compared, so the same content in a different order compares unequal.
bool RegKey::operator==(const RegKey& other) const {
    std::vector<std::pair<const RegKey*, const RegKey*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->name_ != b->name_ || a->values_ != b->values_ || a->subkeys_.size() != b->subkeys_.size())
            return false;
        for (auto i = a->subkeys_.begin(), j = b->subkeys_.begin(); i != a->subkeys_.end(); ++i, ++j)
            pending.emplace_back(&*i, &*j);
    }
    return true;
}

// The pointer stays valid until that subkey is removed or its parent destroyed, since list nodes
// do not move.
RegKey* RegKey::FindSubkey(std::u16string_view subkeyName) {
    auto found = subkeyIndex_.find(Folded(subkeyName));
    return found == subkeyIndex_.end() ? nullptr : &*found->second;
}

// The non-const lookup changes nothing, so it serves both.
const RegKey* RegKey::FindSubkey(std::u16string_view subkeyName) const {
    return const_cast<RegKey*>(this)->FindSubkey(subkeyName);
}

// An existing key matching without regard to case is returned with its stored spelling: adding
// "software" beside "Software" returns "Software" unchanged. A new key goes to the end, keeping
// file order.
RegKey& RegKey::AddSubkey(std::u16string_view subkeyName) {
    auto [slot, added] = subkeyIndex_.try_emplace(Folded(subkeyName));
    if (added) slot->second = subkeys_.emplace(subkeys_.end(), std::u16string(subkeyName));
    return *slot->second;
}

bool RegKey::RemoveSubkey(std::u16string_view subkeyName) { return TakeSubkey(subkeyName).has_value(); }

// The key and its whole subtree are moved out before the list node and its index entry are erased.
std::optional<RegKey> RegKey::TakeSubkey(std::u16string_view subkeyName) {
    auto found = subkeyIndex_.find(Folded(subkeyName));
    if (found == subkeyIndex_.end()) return std::nullopt;
    std::optional<RegKey> taken(std::move(*found->second));
    subkeys_.erase(found->second);
    subkeyIndex_.erase(found);
    return taken;
}

// A name clash, case ignored, throws before anything changes; the adopted key takes asName as its
// name and goes to the end.
RegKey& RegKey::AdoptSubkey(RegKey key, std::u16string_view asName) {
    auto [slot, added] = subkeyIndex_.try_emplace(Folded(asName));
    if (!added) throw RegistryError("The key \"" + Utf16ToCp1252Lossy(asName) + "\" exists already");
    key.name_ = std::u16string(asName);
    slot->second = subkeys_.insert(subkeys_.end(), std::move(key));
    return *slot->second;
}

// The empty name finds the default value, written "@".
const RegValue* RegKey::FindValue(std::u16string_view valueName) const {
    auto found = valueIndex_.find(Folded(valueName));
    return found == valueIndex_.end() ? nullptr : &*found->second;
}

// Returns whether anything changed: false only when the name exists and its value is already
// equal. An existing value keeps its spelling and position.
bool RegKey::SetValue(std::u16string_view valueName, const RawValue& value) {
    auto [slot, added] = valueIndex_.try_emplace(Folded(valueName));
    if (added) {
        slot->second = values_.insert(values_.end(), RegValue{std::u16string(valueName), value});
        return true;
    }
    if (slot->second->value == value) return false;
    slot->second->value = value;
    return true;
}

// Returns false when no such value exists.
bool RegKey::RemoveValue(std::u16string_view valueName) {
    auto found = valueIndex_.find(Folded(valueName));
    if (found == valueIndex_.end()) return false;
    values_.erase(found->second);
    valueIndex_.erase(found);
    return true;
}

// Moves the unnamed value to the front of every key in the tree; splice keeps the iterator, so the
// index stays correct.
void RegKey::PutDefaultValuesFirst() {
    std::vector<RegKey*> pending{this};
    while (!pending.empty()) {
        RegKey* key = pending.back();
        pending.pop_back();
        if (auto found = key->valueIndex_.find(std::u16string_view()); found != key->valueIndex_.end())
            key->values_.splice(key->values_.begin(), key->values_, found->second);
        for (RegKey& child : key->subkeys_) pending.push_back(&child);
    }
}

// Levels below this key: a key with no subkeys gives 0, one with a child that has a child gives 2.
std::size_t RegKey::Height() const {
    std::size_t height = 0;
    std::vector<std::pair<const RegKey*, std::size_t>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [key, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (const RegKey& child : key->subkeys_) pending.emplace_back(&child, level + 1);
    }
    return height;
}

// An empty path returns this key; each step matches names without regard to case.
RegKey* RegKey::Find(const std::vector<std::u16string>& path) {
    RegKey* key = this;
    for (const auto& part : path) {
        key = key->FindSubkey(part);
        if (!key) return nullptr;
    }
    return key;
}

const RegKey* RegKey::Find(const std::vector<std::u16string>& path) const {
    return const_cast<RegKey*>(this)->Find(path);
}

// Any root other than CurrentUser gives the local machine name.
std::u16string RootKeyName(Root root) {
    return root == Root::CurrentUser ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE";
}

namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";

// The short form a key line may use as its first path part.
std::u16string_view RootAlias(Root root) { return root == Root::CurrentUser ? u"HKCU" : u"HKLM"; }

// ---------------------------------------------------------------------------------------------
// Reading

[[noreturn]] void Damaged(const std::string& file, std::size_t line, const std::string& what) {
    // The line is 1-based.
    throw RegistryError("Damaged registry file \"" + file + "\", line " + std::to_string(line) + ": " +
                        what);
}

template <typename Char>
bool IsBlank(Char c) { return c == Char(' ') || c == Char('\t'); }

template <typename Char>
std::basic_string_view<Char> Trim(std::basic_string_view<Char> s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Windows ends a line with CR LF, LF alone or CR alone, whatever the file's encoding.
template <typename Char>
std::size_t LineEndAt(std::basic_string_view<Char> text, std::size_t i) {
    // The length of the line break at text[i], or 0 when none starts there; "\r\n" is one break of
    // two characters.
    if (text[i] == Char('\n')) return 1;
    if (text[i] != Char('\r')) return 0;
    return i + 1 < text.size() && text[i + 1] == Char('\n') ? 2 : 1;
}

template <typename Char>
std::vector<std::basic_string_view<Char>> SplitLines(std::basic_string_view<Char> text) {
    // The last piece is always pushed, so "a\r\nb\n" gives "a", "b", "" and an empty text still
    // gives one line, which the parser reads as its header.
    std::vector<std::basic_string_view<Char>> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t end = LineEndAt(text, i)) {
            lines.push_back(text.substr(start, i - start));
            i += end;
            start = i;
        } else {
            ++i;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The 1-based line that holds text[offset].
template <typename Char>
std::size_t LineOfOffset(std::basic_string_view<Char> text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size();) {
        if (std::size_t end = LineEndAt(text, i)) {
            ++line;
            i += end;
        } else {
            ++i;
        }
    }
    return line;
}

// The header of the older format. The 8-bit encoding of a file is chosen by the same rule that
// later reads its header, so a "REGEDIT4" the reader accepts always means Windows-1252 text.
template <typename Char>
bool IsRegedit4Header(std::basic_string_view<Char> firstLine) {
    // Blanks are trimmed, then the rest must match exactly, case included; works on 8-bit and
    // 16-bit text alike.
    auto header = Trim(firstLine);
    return std::equal(header.begin(), header.end(), kHeader4.begin(), kHeader4.end(),
                      [](Char a, char16_t b) { return static_cast<char16_t>(a) == b; });
}

// The file's text. Windows writes UTF-16LE with a byte-order mark; UTF-8 (with or without
// mark) and ANSI REGEDIT4 files, taken as Windows-1252, come from other tools and older systems.
std::u16string Decode(std::string_view bytes, const std::string& file) {
    // The tests run in order: FF FE is UTF-16LE, FE FF is refused, a nonzero byte then zero is
    // UTF-16LE without a mark, a "REGEDIT4" first line is Windows-1252, and anything else is UTF-8
    // with or without its mark.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto utf16 = [&](std::size_t skip) {
        auto body = bytes.substr(skip);
        std::u16string text =
            FromUtf16LeBytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        // The line reported for a stray last byte is the last line of the decoded text.
        if (body.size() % 2 != 0)
            Damaged(file, LineOfOffset(std::u16string_view(text), text.size()),
                    "the file ends in the middle of a UTF-16 character");
        return text;
    };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return utf16(2);
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        Damaged(file, 1, "big-endian UTF-16 text is not supported");
    // An ASCII first character in UTF-16LE, such as 'W', gives the bytes 57 00.
    if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0) return utf16(0);
    // With no line break, npos makes the whole file the first line.
    if (IsRegedit4Header(bytes.substr(0, bytes.find_first_of("\r\n"))))
        return Cp1252ToUtf16(bytes);
    std::size_t skip = bytes.starts_with(std::string_view("\xEF\xBB\xBF")) ? 3 : 0;
    std::size_t errorOffset = 0;
    auto text = Utf8ToUtf16(bytes.substr(skip), &errorOffset);
    // The offset is counted after the mark, so skip brings it back to a position in the file.
    if (!text) Damaged(file, LineOfOffset(bytes, skip + errorOffset), "invalid UTF-8 text");
    return *text;
}

// What precedes a ';' comment, without the blanks around it. Only for text outside quotes.
std::u16string_view BeforeComment(std::u16string_view s) { return Trim(s.substr(0, s.find(u';'))); }

// Only a ';' as the first non-blank character makes a comment line.
bool IsSkipped(std::u16string_view line) {
    auto text = Trim(line);
    return text.empty() || text.front() == u';';
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// 1 to 8 hex digits; nothing when s is anything else.
std::optional<std::uint32_t> ParseHexNumber(std::u16string_view s) {
    // Nine or more digits are refused even with leading zeros, so the value never overflows;
    // "ffffffff" is the largest.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t n = 0;
    for (char16_t c : s) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        n = n << 4 | static_cast<std::uint32_t>(d);
    }
    return n;
}

// Reads the forms Windows' own import reads. Where Windows skips a line it cannot read and
// imports the rest, this reader refuses the whole file naming the line, so that a setting is
// never silently lost or half-read.
class Parser {
public:
    // text_ is declared before lines_, so the text is in place before the views into it are made.
    Parser(std::u16string text, const std::string& file, Root root)
        : text_(std::move(text)), file_(file), root_(root), lines_(SplitLines(std::u16string_view(text_))) {}

    // lines_[0] always exists, since SplitLines returns at least one line. The version 5 header
    // must match exactly after trimming.
    RegKey Run() {
        RegKey rootKey(RootKeyName(root_));
        auto header = Trim(lines_[0]);
        if (IsRegedit4Header(header))
            ansi_ = true;
        else if (header != kHeader5)
            Damaged(file_, 1, "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
        RegKey* current = nullptr;
        bool afterDeletion = false;
        for (line_ = 1; line_ < lines_.size(); ++line_) {
            if (IsSkipped(lines_[line_])) continue;
            auto line = Trim(lines_[line_]);
            // front() has a character, since IsSkipped ruled out empty lines.
            if (line.front() == u'[') {
                current = KeyLine(line, rootKey);
                afterDeletion = current == nullptr;
                continue;
            }
            // After a deletion line current is null, so its values are refused until the next key
            // line.
            if (!current)
                Fail(afterDeletion ? "a value follows a key deletion line" : "a value comes before the first key");
            ValueLine(line, *current);
        }
        return rootKey;
    }

private:
    // line_ is 0-based, while messages count from 1.
    [[noreturn]] void Fail(const std::string& what) const { Damaged(file_, line_ + 1, what); }

    // The key a "[...]" line opens, or nullptr after a "[-...]" deletion line.
    RegKey* KeyLine(std::u16string_view line, RegKey& rootKey) {
        // "[HKCU\Software\App\]" gives the path Software, App; "[]" fails as an empty key name and
        // "[" fails here.
        if (line.size() < 2 || line.back() != u']') Fail("a key line does not end with ']'");
        auto inner = line.substr(1, line.size() - 2);
        bool deletion = !inner.empty() && inner.front() == u'-';
        if (deletion) inner.remove_prefix(1);
        // "[...\Key\]" names Key, as in Windows.
        while (!inner.empty() && inner.back() == u'\\') inner.remove_suffix(1);
        std::vector<std::u16string> path;
        bool first = true;
        while (true) {
            auto end = inner.find(u'\\');
            auto part = inner.substr(0, end);
            if (part.empty()) Fail("a key path holds an empty key name");
            if (auto fault = KeyNameFault(part)) Fail(*fault);
            if (first) {
                if (!SameName(part, rootKey.Name()) && !SameName(part, RootAlias(root_)))
                    Fail("the key is not under " + Utf16ToCp1252Lossy(rootKey.Name()));
                first = false;
            } else {
                // Checked before adding, so at most kMaxKeyDepth names lie below the root.
                if (path.size() == kMaxKeyDepth) Fail(DepthFault());
                path.emplace_back(part);
            }
            if (end == std::u16string_view::npos) break;
            inner.remove_prefix(end + 1);
        }
        if (deletion) {
            if (path.empty()) Fail("the root key cannot be deleted");
            auto last = path.back();
            path.pop_back();
            // Deleting a key that is absent is ignored; a present one goes with its subtree, and a
            // later key line may create it again.
            if (RegKey* parent = rootKey.Find(path)) parent->RemoveSubkey(last);
            return nullptr;
        }
        RegKey* key = &rootKey;
        // Missing keys along the path are created; a key line repeated later reopens the same key,
        // so its values merge.
        for (const auto& part : path) key = &key->AddSubkey(part);
        return key;
    }

    // A quoted text starting at s[pos] == '"'; pos ends after the closing quote.
    std::u16string Quoted(std::u16string_view s, std::size_t& pos) const {
        std::u16string out;
        for (++pos; pos < s.size(); ++pos) {
            char16_t c = s[pos];
            if (c == u'"') {
                ++pos;
                return out;
            }
            if (c == u'\\') {
                if (pos + 1 >= s.size() || (s[pos + 1] != u'\\' && s[pos + 1] != u'"'))
                    Fail("a backslash in quoted text is not followed by '\\' or '\"'");
                c = s[++pos];
            }
            out.push_back(c);
        }
        Fail("a quoted text is not closed");
    }

    void ValueLine(std::u16string_view line, RegKey& key) {
        std::size_t pos = 0;
        std::u16string name;
        // A quoted empty name "" gives the same empty name as '@', so both address the default
        // value.
        if (line.front() == u'@')
            pos = 1;
        else if (line.front() == u'"')
            name = Quoted(line, pos);
        else
            Fail("a line is neither a key, a value nor a comment");
        if (auto fault = ValueNameFault(name)) Fail(*fault);
        auto rest = Trim(line.substr(pos));
        if (rest.empty() || rest.front() != u'=') Fail("'=' is missing after the value name");
        auto data = Trim(rest.substr(1));

        // Removing a value that is absent changes nothing.
        if (!data.empty() && data.front() == u'-') {
            if (!BeforeComment(data.substr(1)).empty()) Fail("unexpected text after '-'");
            key.RemoveValue(name);
            return;
        }
        if (!data.empty() && data.front() == u'"') {
            std::size_t p = 0;
            std::u16string text = Quoted(data, p);
            if (!BeforeComment(data.substr(p)).empty()) Fail("unexpected text after a quoted value");
            // Stored as UTF-16LE with a NUL added: "ab" becomes 61 00 62 00 00 00.
            text.push_back(u'\0');
            key.SetValue(name, RawValue{static_cast<std::uint32_t>(ValueKind::String), ToUtf16LeBytes(text)});
            return;
        }
        // "dword:2a" becomes 2a 00 00 00, least significant byte first; blanks after the colon and
        // a trailing comment are trimmed by BeforeComment.
        if (StartsWithNoCase(data, u"dword:")) {
            auto number = ParseHexNumber(BeforeComment(data.substr(6)));
            if (!number) Fail("a dword value needs 1 to 8 hex digits");
            std::vector<std::uint8_t> bytes(4);
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(*number >> (8 * i));
            key.SetValue(name, RawValue{static_cast<std::uint32_t>(ValueKind::DWord), std::move(bytes)});
            return;
        }
        std::uint32_t kind;
        if (StartsWithNoCase(data, u"hex:")) {
            kind = static_cast<std::uint32_t>(ValueKind::Binary);
            data.remove_prefix(4);
        } else if (StartsWithNoCase(data, u"hex(")) {
            // "hex(7):..." takes 7 as the kind; the prefix removed below runs past "):".
            auto close = data.find(u')');
            auto number = close == std::u16string_view::npos ? std::nullopt : ParseHexNumber(data.substr(4, close - 4));
            if (!number || close + 1 >= data.size() || data[close + 1] != u':')
                Fail("a value of the form hex(N): needs a hex kind number N");
            kind = *number;
            data.remove_prefix(close + 2);
        } else {
            Fail("unknown value type");
        }
        auto bytes = HexList(data);
        // The numbers are Windows' string, expandable string and multi-string kinds. With the NUL
        // added, hex(2):41 and hex(2):41,00 both become 41 00 00 00.
        if (ansi_ && (kind == 1 || kind == 2 || kind == 7)) {
            // REGEDIT4 keeps text of these kinds as ANSI bytes; the hive holds UTF-16 as Windows
            // does, which also ends the text with the NUL a hand-made list may leave out.
            std::string ansi(bytes.begin(), bytes.end());
            if (!ansi.empty() && ansi.back() != '\0') ansi.push_back('\0');
            bytes = ToUtf16LeBytes(Cp1252ToUtf16(ansi));
        }
        key.SetValue(name, RawValue{kind, std::move(bytes)});
    }

    // Comma-separated bytes. A line ending in a comma and a backslash (a comment may follow)
    // continues on the next line that is neither blank nor a comment; the end of the file ends
    // the list. Errors name the value's first line.
    std::vector<std::uint8_t> HexList(std::u16string_view first) {
        const std::size_t startLine = line_;
        auto fail = [&](const std::string& what) {
            line_ = startLine;
            Fail(what);
        };
        std::u16string list;
        std::u16string_view piece = BeforeComment(first);
        while (!piece.empty() && piece.back() == u'\\') {
            piece = Trim(piece.substr(0, piece.size() - 1));
            // Only the value's own line may continue before its first byte ("hex:\").
            if (piece.empty() ? line_ != startLine : piece.back() != u',')
                fail("a hex list continues on the next line without a comma before the backslash");
            list += piece;
            do ++line_;
            while (line_ < lines_.size() && IsSkipped(lines_[line_]));
            // At the end of the file line_ goes back to the last line so Run's loop stops there.
            if (line_ == lines_.size()) {
                --line_;
                piece = {};
                break;
            }
            piece = BeforeComment(lines_[line_]);
        }
        list += piece;

        std::vector<std::uint8_t> bytes;
        std::u16string_view rest = list;
        while (!rest.empty()) {
            auto end = rest.find(u',');
            auto item = Trim(rest.substr(0, end));
            bool last = end == std::u16string_view::npos || Trim(rest.substr(end + 1)).empty();
            // Only a trailing empty item is skipped, so "01," is one byte while "01,,02" fails on
            // the empty item.
            if (!(item.empty() && last)) {
                auto number = ParseHexNumber(item);
                // One or two digits make a byte, so "1" is taken and "100" refused.
                if (!number || item.size() > 2) fail("a hex list holds something other than bytes of two hex digits");
                bytes.push_back(static_cast<std::uint8_t>(*number));
            }
            if (end == std::u16string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return bytes;
    }

    // Owns the characters that lines_ views.
    std::u16string text_;
    std::string file_;
    Root root_;
    std::vector<std::u16string_view> lines_;
    std::size_t line_ = 0;
    // Set by a REGEDIT4 header, which stores text values as ANSI bytes.
    bool ansi_ = false;
};

// ---------------------------------------------------------------------------------------------
// Writing

std::u16string Escaped(std::u16string_view s) {
    std::u16string out = u"\"";
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
    out.push_back(u'"');
    return out;
}

// A string value whose data the quoted form carries exactly: UTF-16 with one terminating NUL
// and no line break. Anything else is written as hex(1) so its bytes come back unchanged.
std::optional<std::u16string> QuotableText(const RawValue& v) {
    // Bytes 61 00 00 00 give "a". Fewer than two bytes or an odd count are refused first, so
    // back() always has a character.
    if (v.kind != static_cast<std::uint32_t>(ValueKind::String) || v.data.size() < 2 || v.data.size() % 2 != 0)
        return std::nullopt;
    std::u16string text = FromUtf16LeBytes(v.data.data(), v.data.size());
    if (text.back() != u'\0') return std::nullopt;
    text.pop_back();
    if (text.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos) return std::nullopt;
    return text;
}

// Lower-case digits padded to minDigits: 0x2a with 8 gives "0000002a", 7 with 1 gives "7", and 0
// gives "0".
void AppendHex(std::u16string& out, std::uint32_t n, int minDigits) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string digits;
    do {
        digits.insert(digits.begin(), kDigits[n & 0xF]);
        n >>= 4;
    } while (n != 0);
    while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), u'0');
    out += digits;
}

// A dword needs exactly four bytes; other lengths fall to hex(4). Binary data is written "hex:",
// every other kind "hex(N):", and empty data leaves nothing after the colon.
void WriteValue(std::u16string& out, const RegValue& v) {
    std::size_t lineStart = out.size();
    out += v.name.empty() ? std::u16string(u"@") : Escaped(v.name);
    out += u'=';
    if (auto text = QuotableText(v.value)) {
        out += Escaped(*text);
    } else if (v.value.kind == static_cast<std::uint32_t>(ValueKind::DWord) && v.value.data.size() == 4) {
        const auto& d = v.value.data;
        out += u"dword:";
        AppendHex(out, d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24, 8);
    } else {
        if (v.value.kind == static_cast<std::uint32_t>(ValueKind::Binary)) {
            out += u"hex:";
        } else {
            out += u"hex(";
            AppendHex(out, v.value.kind, 1);
            out += u"):";
        }
        // Wrapped as the registry editor wraps: lines kept under 80 characters, continuation
        // lines indented by two blanks.
        for (std::size_t i = 0; i < v.value.data.size(); ++i) {
            AppendHex(out, v.value.data[i], 2);
            if (i + 1 == v.value.data.size()) break;
            out += u',';
            // lineStart is placed two characters back so the two indent blanks count toward the
            // next line's length.
            if (out.size() - lineStart > 76) {
                out += u"\\\r\n  ";
                lineStart = out.size() - 2;
            }
        }
    }
    out += u"\r\n";
}

// The size is checked after each block, so writing stops as soon as the text passes the limit
// rather than after building all of it.
void WriteKeyBlock(std::u16string& out, const RegKey& key, std::u16string_view path) {
    out += u"[";
    out += path;
    out += u"]\r\n";
    for (const auto& v : key.Values()) WriteValue(out, v);
    out += u"\r\n";
    // Two bytes a character, after the two of the byte-order mark.
    if (2 + 2 * out.size() > kMaxHiveFileBytes)
        throw RegistryError("the file would be larger than the limit of " +
                            std::to_string(kMaxHiveFileBytes) + " bytes");
}

// Every key in file order, depth first, each with its full path; the path grows and shrinks
// in one string so that the work and memory follow the file, not the depth times the keys.
void WriteTree(std::u16string& out, const RegKey& rootKey, std::u16string path) {
    // The root gets a block only when it holds values, while every other key gets one even when
    // empty, so empty keys survive.
    if (!rootKey.Values().empty()) WriteKeyBlock(out, rootKey, path);
    struct Level {
        std::list<RegKey>::const_iterator next, end;
        std::size_t pathLength;
    };
    std::vector<Level> levels{{rootKey.Subkeys().begin(), rootKey.Subkeys().end(), path.size()}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.end) {
            levels.pop_back();
            continue;
        }
        const RegKey& key = *level.next++;
        // Cuts the path back to the parent's, so siblings replace each other's names:
        // "HKEY_CURRENT_USER\Software\A" becomes "...\Software\B".
        path.resize(level.pathLength);
        path += u'\\';
        path += key.Name();
        WriteKeyBlock(out, key, path);
        levels.push_back({key.Subkeys().begin(), key.Subkeys().end(), path.size()});
    }
}

}  // namespace

// A file over the limit is refused before decoding.
RegKey ParseRegFile(std::string_view bytes, const std::string& fileName, Root root) {
    if (bytes.size() > kMaxHiveFileBytes)
        throw RegistryError("The registry file \"" + fileName + "\" is larger than the limit of " +
                            std::to_string(kMaxHiveFileBytes) + " bytes");
    if (bytes.empty()) return RegKey(RootKeyName(root));  // a file just created by hand
    return Parser(Decode(bytes, fileName), fileName, root).Run();
}

// The output is always version 5 UTF-16LE under the root's full name, so a REGEDIT4 or UTF-8 file
// is rewritten in this form.
std::string WriteRegFile(const RegKey& rootKey, Root root) {
    std::u16string text(kHeader5);
    // The header is followed by one blank line before the first key.
    text += u"\r\n\r\n";
    WriteTree(text, rootKey, RootKeyName(root));
    auto bytes = ToUtf16LeBytes(text);
    std::string out = "\xFF\xFE";
    out.append(bytes.begin(), bytes.end());
    return out;
}

}  // namespace kv::registry
