// The hive file format on its own: writing as Windows writes, reading what Windows and other
// tools write, and refusing damage with file and line.
#include <gtest/gtest.h>

#include <cctype>

#include "Platform/Registry/RegFile.h"
#include "Platform/Registry/RegText.h"
#include "tests/Platform/Registry/TestSupport.h"
#include "tests/fixtures/FileBytes.h"

namespace kv::registry {
namespace {

using test::Utf16File;
using test::ValuesOf;

// A kind-1 or similar payload: UTF-16LE text with a two-byte NUL. An empty text gives just 00 00.
std::vector<std::uint8_t> Utf16Z(std::u16string_view text) {
    auto bytes = ToUtf16LeBytes(text);
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Narrows each int to a byte; values above 255 wrap.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// One value to round-trip: a label for the test name, the value's name, and its kind and raw
// bytes.
struct KindCase {
    const char* label;
    std::u16string name;
    RawValue value;
};

// Byte i is i*7 truncated to 8 bits. For example, i=37 gives 259, stored as 3. Three hundred such
// bytes have no obvious pattern and are long enough to need several continuation lines.
std::vector<std::uint8_t> Sequence(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7);
    return out;
}

// Includes odd shapes that a text format could lose: no terminating NUL, an odd byte count, a
// short dword, an unknown kind number, the default name and a name with quote and backslash.
const std::vector<KindCase>& KindCases() {
    static const std::vector<KindCase> cases = {
        {"string", u"Text", {1, Utf16Z(u"hello")}},
        {"string with quotes and backslashes", u"Path", {1, Utf16Z(u"C:\\Program Files\\\"x\"\\")}},
        {"string beyond ASCII", u"Name", {1, Utf16Z(u"caf\u00e9 \u20ac \u0416\u0436 \U0001F600")}},
        {"empty string", u"Empty", {1, Utf16Z(u"")}},
        {"string without terminating NUL", u"Raw", {1, ToUtf16LeBytes(u"abc")}},
        {"string with line breaks", u"Lines", {1, Utf16Z(u"one\r\ntwo")}},
        {"string of odd length", u"Odd", {1, Bytes({0x41, 0x00, 0x42})}},
        {"expandable string", u"Expand", {2, Utf16Z(u"%SystemRoot%\\system32")}},
        {"multi-string", u"Multi", {7, Utf16Z(std::u16string(u"alpha\0beta\0", 11))}},
        {"dword", u"Number", {4, Bytes({0xef, 0xbe, 0xad, 0xde})}},
        {"dword of three bytes", u"Short", {4, Bytes({1, 2, 3})}},
        {"qword", u"Big", {11, Bytes({1, 2, 3, 4, 5, 6, 7, 0x80})}},
        {"big-endian dword", u"BE", {5, Bytes({0, 0, 1, 0})}},
        {"link", u"Link", {6, Utf16Z(u"\\Registry\\Machine")}},
        {"empty binary", u"NoBytes", {3, {}}},
        {"long binary", u"Blob", {3, Sequence(300)}},
        {"none", u"Nothing", {0, Bytes({9})}},
        {"unknown kind", u"Odd kind", {0xfffffff0u, Bytes({1, 2})}},
        {"default value", u"", {1, Utf16Z(u"default")}},
        {"name with quote and backslash", u"a\\\"b=c", {3, Bytes({0})}},
    };
    // The static table is built once and shared by both tests below.
    return cases;
}

// Prints only the label for failure output.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

class KindRoundTrip : public ::testing::TestWithParam<KindCase> {};

// The values Before and After surround the case. A value whose written text spilled into its
// neighbours would change them too and fail the comparison.
TEST_P(KindRoundTrip, ValueComesBackWithNameKindAndData) {
    const auto& c = GetParam();
    // The tree is built by hand, so only the file writer and reader are under test here.
    RegKey root(RootKeyName(Root::CurrentUser));
    RegKey& key = root.AddSubkey(u"Software").AddSubkey(u"Test");
    key.SetValue(u"Before", RawValue{4, Bytes({1, 0, 0, 0})});
    key.SetValue(c.name, c.value);
    key.SetValue(u"After", RawValue{1, Utf16Z(u"x")});

    // Writes the file bytes without touching the disk.
    auto bytes = WriteRegFile(root, Root::CurrentUser);
    RegKey back = ParseRegFile(bytes, "round.reg", Root::CurrentUser);
    // Equality covers name, kind and every data byte of all three values.
    EXPECT_EQ(back, root);
}

// Goes through TRegistry instead. The environment variable points the user hive at a file in a
// temporary folder, which is then parsed directly and read again through a new TRegistry.
TEST_P(KindRoundTrip, ValueWrittenThroughTheRegistryReadsBackFromItsFile) {
    const auto& c = GetParam();
    // Each run gets its own folder, so no earlier hive file is read.
    kv::testing::TempFolder dir("kvreg.");
    ::setenv("KESTROVIA_REGISTRY_USER", (dir.Path() / "user.reg").c_str(), 1);
    // TRegistry takes 8-bit names. .value() throws if a name has no Windows-1252 form; the names
    // in this table are ASCII.
    const std::string name = Utf16ToCp1252(c.name).value();
    {
        // The file is read only after this block ends and reg is destroyed.
        TRegistry reg(Root::CurrentUser);
        ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
        // Only this one value is written, so the key must hold exactly it.
        reg.WriteRaw(name, c.value);
    }
    // The file written through TRegistry is parsed with the same reader as the first test.
    RegKey back = ParseRegFile(kv::testing::ReadFileBytes(dir.Path() / "user.reg"), "user.reg", Root::CurrentUser);
    const RegKey* key = back.Find({u"Software", u"Test"});
    ASSERT_NE(key, nullptr);
    // Name, kind and bytes must match with nothing added.
    EXPECT_EQ(ValuesOf(*key), (std::vector<RegValue>{{c.name, c.value}}));
    // A second TRegistry opened read-only must read the same bytes back by the 8-bit name.
    TRegistry fresh(Root::CurrentUser);
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Test"));
    EXPECT_EQ(fresh.ReadRaw(name), c.value);
}

// Test names come from the labels, with every character that is not a letter or digit replaced by
// '_'. For example, "dword of three bytes" becomes "dword_of_three_bytes".
INSTANTIATE_TEST_SUITE_P(EveryKind, KindRoundTrip, ::testing::ValuesIn(KindCases()),
                         [](const auto& info) {
                             // The unsigned char cast keeps std::isalnum defined for bytes above
                             // 0x7f.
                             std::string name;
                             for (char c : std::string(info.param.label))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The writer's exact text must meet several layout rules. The parent SOFTWARE key gets its own
// section though it holds no values. The default value is written as @, and backslashes are
// doubled. A dword is written as eight hex digits, and a multi-string as wrapped hex(7). An empty
// subkey still gets a section. A blank line follows each section.
TEST(RegFileWriter, WritesAsTheWindowsRegistryEditorExports) {
    RegKey root(RootKeyName(Root::LocalMachine));
    RegKey& key = root.AddSubkey(u"SOFTWARE").AddSubkey(u"Tarvolen");
    key.SetValue(u"", RawValue{1, Utf16Z(u"C:\\Suite")});
    key.SetValue(u"Count", RawValue{4, Bytes({10, 0, 0, 0})});
    key.SetValue(u"Multi", RawValue{7, Utf16Z(std::u16string(u"value1\0value2\0", 14))});
    key.AddSubkey(u"Empty");

    // The expected text uses "\n"; Utf16File turns it into the bytes compared against.
    const std::u16string expected =
        u"Windows Registry Editor Version 5.00\n"
        u"\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
        u"\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvolen]\n"
        u"@=\"C:\\\\Suite\"\n"
        u"\"Count\"=dword:0000000a\n"
        u"\"Multi\"=hex(7):76,00,61,00,6c,00,75,00,65,00,31,00,00,00,76,00,61,00,6c,00,75,\\\n"
        u"  00,65,00,32,00,00,00,00,00\n"
        u"\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvolen\\Empty]\n"
        u"\n";
    // Byte equality means any change to spacing, letter case or wrapping fails here.
    EXPECT_EQ(WriteRegFile(root, Root::LocalMachine), Utf16File(expected));
}

// This reads the output itself: it skips the two mark bytes and splits on CRLF.
TEST(RegFileWriter, WrapsLongHexListsAtTwentyFiveBytesPerContinuationLine) {
    RegKey root(RootKeyName(Root::CurrentUser));
    // One hundred bytes of 0xab under kind 3 are written as a plain hex: list.
    root.AddSubkey(u"K").SetValue(u"B", RawValue{3, std::vector<std::uint8_t>(100, 0xab)});
    auto bytes = WriteRegFile(root, Root::CurrentUser);
    // The + 2 skips the byte-order mark; the length is the rest of the file.
    auto text = FromUtf16LeBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2, bytes.size() - 2);
    std::vector<std::u16string> lines;
    // Collects each line ended by CRLF. Any text after the last CRLF is not kept.
    for (std::size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // "B"=hex: takes 8 characters, leaving room for 23 bytes on the first line.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3].size(), 8u + 23 * 3 + 1);
    EXPECT_EQ(lines[4], u"  " + [] { std::u16string s; for (int i = 0; i < 25; ++i) s += u"ab,"; return s; }() + u"\\");
    // No line of the file, header and key lines included, may pass 80 characters.
    for (const auto& line : lines) EXPECT_LE(line.size(), 80u);
}

// One encoding of the sample: the bytes exactly as a file would hold them.
struct SampleCase {
    const char* label;
    std::string bytes;
};

// The same settings as Windows (UTF-16LE), a UTF-8 editor with and without mark, and an old
// REGEDIT4 (ANSI) export write them.
const std::u16string kSample5 =
    u"Windows Registry Editor Version 5.00\n"
    u"\n"
    u"; exported settings\n"
    u"[HKEY_CURRENT_USER\\Software\\Tarvolen\\Morvane.Net]\n"
    u"@=\"Caf\u00e9\"\n"
    u"\"AppPath\"=\"C:\\\\Program Files\\\\Morvane\\\\\"\n"
    u"\"InstallType\"=dword:00000002\n"
    u"\"Blob\"=hex:00,ff,\\\n"
    u"  10,20\n"
    u"\"Expand\"=hex(2):25,00,54,00,25,00,00,00\n"
    u"\"Gone\"=\"soon\"\n"
    u"\"Gone\"=-\n"
    u"\n"
    u"[HKEY_CURRENT_USER\\Software\\Tarvolen\\Morvane.Net\\Sub]\n"
    u"\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
    u"\n"
    u"[HKEY_CURRENT_USER\\Software\\Tarvolen\\Old]\n"
    u"\"x\"=\"y\"\n"
    u"\n"
    u"[-HKEY_CURRENT_USER\\Software\\Tarvolen\\Old]\n"
    u"\n"
    u"[hkcu\\SOFTWARE\\tarvolen\\MORVANE.NET]\n"
    u"\"Added\"=dword:1\n";

std::string Utf8(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c == u'\n') out += "\r\n";
        else if (c < 0x80) out += static_cast<char>(c);
        else {  // the sample holds only two-byte characters
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The same settings as 8-bit bytes: "Caf\xe9" holds one byte for the accented letter. The Expand
// data is ANSI bytes, four of them, which must read as the same "%T%" string that the wide file
// spells in eight bytes.
const std::string kSample4 =
    "REGEDIT4\r\n"
    "\r\n"
    "; exported settings\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tarvolen\\Morvane.Net]\r\n"
    "@=\"Caf\xe9\"\r\n"
    "\"AppPath\"=\"C:\\\\Program Files\\\\Morvane\\\\\"\r\n"
    "\"InstallType\"=dword:00000002\r\n"
    "\"Blob\"=hex:00,ff,\\\r\n"
    "  10,20\r\n"
    "\"Expand\"=hex(2):25,54,25,00\r\n"  // ANSI bytes in a REGEDIT4 file
    "\"Gone\"=\"soon\"\r\n"
    "\"Gone\"=-\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tarvolen\\Morvane.Net\\Sub]\r\n"
    "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tarvolen\\Old]\r\n"
    "\"x\"=\"y\"\r\n"
    "\r\n"
    "[-HKEY_CURRENT_USER\\Software\\Tarvolen\\Old]\r\n"
    "\r\n"
    "[hkcu\\SOFTWARE\\tarvolen\\MORVANE.NET]\r\n"
    "\"Added\"=dword:1\r\n";

// Prints only the label for failure output.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.label; }

// One test run per file encoding of the same settings.
class Samples : public ::testing::TestWithParam<SampleCase> {};

// Every encoding must produce one and the same tree.
TEST_P(Samples, ReadsTheSameSettings) {
    RegKey root = ParseRegFile(GetParam().bytes, "sample.reg", Root::CurrentUser);
    // The path is looked up in other letter case, so Find must match names without regard to case.
    const RegKey* tarvolen = root.Find({u"software", u"TARVOLEN"});
    ASSERT_NE(tarvolen, nullptr);
    // The Old key was created and then deleted by the [-...] section, so only one subkey may
    // remain.
    ASSERT_EQ(tarvolen->Subkeys().size(), 1u) << "the deleted key must be gone";
    const RegKey& morvane = tarvolen->Subkeys().front();
    // The closing [hkcu\...\MORVANE.NET] section reopens the existing key through the short root
    // name. It must merge into that key, not add a second one.
    EXPECT_EQ(morvane.Name(), u"Morvane.Net") << "the first spelling is kept";

    // Gone was set and then deleted, so it is absent. Added, from the reopened section, comes
    // last. Expand keeps kind 2 with the UTF-16 text in each encoding.
    std::vector<RegValue> expected = {
        {u"", {1, Utf16Z(u"Caf\u00e9")}},
        {u"AppPath", {1, Utf16Z(u"C:\\Program Files\\Morvane\\")}},
        {u"InstallType", {4, Bytes({2, 0, 0, 0})}},
        {u"Blob", {3, Bytes({0, 0xff, 0x10, 0x20})}},
        {u"Expand", {2, Utf16Z(u"%T%")}},
        {u"Added", {4, Bytes({1, 0, 0, 0})}},
    };
    // ValuesOf returns the values in the order the comparison expects, Added included.
    EXPECT_EQ(ValuesOf(morvane), expected);
    ASSERT_EQ(morvane.Subkeys().size(), 1u);
    // hex(b) is read as kind 11 with its eight bytes unchanged.
    EXPECT_EQ(ValuesOf(morvane.Subkeys().front()), (std::vector<RegValue>{{u"Q", {11, Bytes({1, 0, 0, 0, 0, 0, 0, 0})}}}));
}

// Four byte forms of one text: UTF-16LE with a mark, UTF-8 with and without a mark, and the
// REGEDIT4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Samples,
    ::testing::Values(SampleCase{"Utf16LeWithBom", Utf16File(kSample5)},
                      SampleCase{"Utf8WithBom", "\xEF\xBB\xBF" + Utf8(kSample5)},
                      SampleCase{"Utf8WithoutBom", Utf8(kSample5)},
                      SampleCase{"Regedit4Ansi", kSample4}),
    [](const auto& info) { return std::string(info.param.label); });

// A file of no bytes is accepted without a header line, unlike "REG" below, and yields just the
// root.
TEST(RegFileReader, EmptyFileIsAnEmptyHive) {
    EXPECT_EQ(ParseRegFile("", "empty.reg", Root::CurrentUser), RegKey(u"HKEY_CURRENT_USER"));
}

struct DamageCase {
    const char* label;
    std::string body;  // after the header line, "\n" for line ends
    int line;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

// Each damage is refused alike in a UTF-16LE file and in an 8-bit REGEDIT4 file.
class Damage : public ::testing::TestWithParam<std::tuple<bool, DamageCase>> {};

TEST_P(Damage, IsRefusedNamingFileAndLine) {
    const auto& [regedit4, c] = GetParam();
    std::string bytes;
    // true builds a REGEDIT4 file with CRLF line ends.
    if (regedit4) {
        bytes = "REGEDIT4\r\n";
        for (char ch : c.body) bytes += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    } else {
        // The bodies are ASCII, so each byte is widened to one UTF-16 unit before Utf16File
        // encodes the text.
        std::u16string text = u"Windows Registry Editor Version 5.00\n";
        for (char ch : c.body) text.push_back(static_cast<unsigned char>(ch));
        bytes = Utf16File(text);
    }
    // FAIL ends this test at once if the parser accepts the damage.
    try {
        ParseRegFile(bytes, "/some/where/user.reg", Root::CurrentUser);
        FAIL() << "no error raised";
    } catch (const RegistryError& e) {
        std::string message = e.what();
        // The path is passed with directories and must appear in quotes exactly as given.
        EXPECT_NE(message.find("\"/some/where/user.reg\""), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(c.line) + ":"), std::string::npos) << message;
    }
}

// Every damage case is run in both file forms; the first tuple element chooses REGEDIT4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damage,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            DamageCase{"KeyLineNotClosed", "\n[HKEY_CURRENT_USER\\A\n", 3},
            DamageCase{"KeyOfAnotherRoot", "\n[HKEY_LOCAL_MACHINE\\A]\n", 3},
            DamageCase{"BlankBeforeRootName", "\n[ HKEY_CURRENT_USER\\A]\n", 3},
            DamageCase{"BlankAfterDeletionMark", "\n[- HKEY_CURRENT_USER\\A]\n", 3},
            DamageCase{"EmptyKeyName", "\n[HKEY_CURRENT_USER\\A\\\\B]\n", 3},
            DamageCase{"RootDeletion", "\n[-HKEY_CURRENT_USER]\n", 3},
            DamageCase{"RootDeletionWithTrailingBackslash", "\n[-HKEY_CURRENT_USER\\]\n", 3},
            DamageCase{"ValueBeforeAnyKey", "\n\"a\"=\"b\"\n", 3},
            DamageCase{"ValueAfterDeletion", "[HKEY_CURRENT_USER\\A]\n[-HKEY_CURRENT_USER\\A]\n\"a\"=\"b\"\n", 4},
            DamageCase{"UnknownEscape", "[HKEY_CURRENT_USER\\A]\n\"a\"=\"C:\\temp\"\n", 3},
            DamageCase{"UnclosedQuote", "[HKEY_CURRENT_USER\\A]\n\"a\"=\"open\n", 3},
            DamageCase{"UnclosedName", "[HKEY_CURRENT_USER\\A]\n\"a=\"b\"\n", 3},
            DamageCase{"MissingEquals", "[HKEY_CURRENT_USER\\A]\n\"a\" \"b\"\n", 3},
            DamageCase{"TextAfterString", "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\" x\n", 3},
            DamageCase{"HashCommentAfterString", "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\"#note\n", 3},
            DamageCase{"HashCommentLine", "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\"\n#note\n", 4},
            DamageCase{"DwordTooLong", "[HKEY_CURRENT_USER\\A]\n\n\"a\"=dword:123456789\n", 4},
            DamageCase{"DwordNotHex", "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:12g4\n", 3},
            DamageCase{"DwordSplitByBlank", "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:1234 5678\n", 3},
            DamageCase{"TextAfterDword", "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:12345678 abc\n", 3},
            DamageCase{"HashCommentAfterDword", "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:1234 #5678\n", 3},
            DamageCase{"TextAfterDeletion", "[HKEY_CURRENT_USER\\A]\n\"a\"=-\"b\"\n", 3},
            DamageCase{"HashCommentAfterDeletion", "[HKEY_CURRENT_USER\\A]\n\"a\"=- #note\n", 3},
            DamageCase{"BadHexByte", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,0g\n", 3},
            DamageCase{"HexByteTooWide", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,123\n", 3},
            DamageCase{"EmptyHexItem", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,,02\n", 3},
            DamageCase{"BadKindNumber", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(z):01\n", 3},
            DamageCase{"UnknownType", "[HKEY_CURRENT_USER\\A]\n\"a\"=qword:01\n", 3},
            DamageCase{"HashCommentAfterHex", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,02 #note\n", 3},
            DamageCase{"ContinuationWithoutComma", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,02\\\n  ,03\n", 3},
            DamageCase{"ContinuationOfBackslashOnly", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n  \\\n  02\n", 3},
            DamageCase{"HashCommentAfterBackslash", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\#note\n  02\n", 3},
            DamageCase{"HashCommentLineInsideList", "[HKEY_CURRENT_USER\\A]\n\n\"a\"=hex:01,\\\n#note\n  02\n", 4},
            DamageCase{"ContinuationCutOff", "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n\n\"b\"=\"c\"\n", 3},
            DamageCase{"StrayLine", "[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\"\nhello\n", 4},
            DamageCase{"StrayLineAfterListEndedByComment",
                       "[HKEY_CURRENT_USER\\A]\n\"a\"=hex:01,\\\n  02,;note\n  03\n", 5})),
    [](const auto& info) {
        // Names the test by file form and label, e.g. "Utf16LeWithBom_DwordTooLong".
        return std::string(std::get<0>(info.param) ? "Regedit4Ansi_" : "Utf16LeWithBom_") +
               std::get<1>(info.param).label;
    });

TEST(RegFileReader, DamageOfTheEncodingNamesFileAndLine) {
    struct Case {
        std::string bytes;
        int line;
    };
    const Case cases[] = {
        {"REG", 1},                                                        // no header
        {"Windows Registry Editor Version 5.00\r\n\r\n\"\xff\"\r\n", 3},  // invalid UTF-8
        {Utf16File(u"Windows Registry Editor Version 5.00\n\n") + "x", 3},  // half a UTF-16 unit
        {"\xFE\xFF", 1},                                                    // big-endian
    };
    // ADD_FAILURE keeps the loop going, so every case is checked even after one is accepted.
    for (const auto& c : cases) {
        try {
            ParseRegFile(c.bytes, "bad.reg", Root::LocalMachine);
            ADD_FAILURE() << "no error for " << c.bytes;
        } catch (const RegistryError& e) {
            // The file name must be quoted and followed by its line number.
            EXPECT_NE(std::string(e.what()).find("\"bad.reg\", line " + std::to_string(c.line) + ":"),
                      std::string::npos)
                << e.what();
        }
    }
}

// All 256 byte values convert to UTF-16 and back unchanged; byte 0x80 maps to the euro sign. The
// strict converter returns nullopt for a character with no Windows-1252 byte, while the lossy one
// writes '?' in its place.
TEST(RegText, Windows1252RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    auto wide = Cp1252ToUtf16(all);
    EXPECT_EQ(wide[0x80], u'\u20ac');
    EXPECT_EQ(Utf16ToCp1252(wide), all);
    EXPECT_EQ(Utf16ToCp1252(u"\u0416"), std::nullopt);
    EXPECT_EQ(Utf16ToCp1252Lossy(u"a\u0416"), "a?");
}

TEST(RegText, NamesCompareWithoutLetterCase) {
    EXPECT_TRUE(SameName(u"Morvane.Net", u"MORVANE.NET"));
    EXPECT_TRUE(SameName(u"caf\u00e9", u"CAF\u00c9"));
    EXPECT_TRUE(SameName(u"\u0436", u"\u0416"));
    EXPECT_FALSE(SameName(u"abc", u"abd"));
    EXPECT_FALSE(SameName(u"\u00f7", u"\u00d7"));  // division and multiplication signs are not a case pair
}

}  // namespace
}  // namespace kv::registry
