// The hand-edited forms Windows' registry import reads: comments, blanks, line ends, key paths
// and the 8-bit REGEDIT4 encoding, each read from a UTF-16LE file with byte-order mark and from
// an 8-bit REGEDIT4 file, and written back without losing a value.
#include <gtest/gtest.h>

#include <optional>

#include "Platform/Registry/RegFile.h"
#include "Platform/Registry/RegText.h"

namespace kv::registry {
namespace {

// The two byte forms each case is read in: UTF-16LE with a byte-order mark, or 8-bit Windows-1252
// text under the REGEDIT4 header.
enum class Encoding { Utf16LeWithBom, Regedit4Ansi };

// Gives the text used in parameter names and failure output. Any value other than Utf16LeWithBom
// prints as Regedit4Ansi.
std::string EncodingName(Encoding e) { return e == Encoding::Utf16LeWithBom ? "Utf16LeWithBom" : "Regedit4Ansi"; }
// gtest finds this overload by argument-dependent lookup, so a failing case shows the encoding's
// name instead of a raw number.
void PrintTo(Encoding e, std::ostream* os) { *os << EncodingName(e); }

// The file bytes: the header line, then body, each "\n" of it written as lineEnd. Body
// characters stay below 0x100, where Windows-1252 and Unicode agree on the letters used here.
std::string HiveFile(Encoding encoding, std::u16string_view body, std::u16string_view lineEnd = u"\r\n",
                     std::u16string_view header = {}) {
    // An empty header picks the usual first line for the encoding. A given header is written
    // exactly as passed, which is how the header tests feed in indented or tab-padded forms such
    // as " \t REGEDIT4 \t".
    std::u16string text(header.empty() ? (encoding == Encoding::Utf16LeWithBom
                                              ? std::u16string_view(u"Windows Registry Editor Version 5.00")
                                              : std::u16string_view(u"REGEDIT4"))
                                       : header);
    // The header line ends with the same lineEnd as the body. A file built with u"\r" therefore
    // uses no line feed anywhere.
    text += lineEnd;
    // Every "\n" in body becomes lineEnd, so one body text yields a CRLF, LF-only or CR-only file.
    // Any other character, a "\r" included, is copied unchanged.
    for (char16_t c : body) {
        if (c == u'\n') text += lineEnd;
        else text.push_back(c);
    }
    std::string out;
    if (encoding == Encoding::Utf16LeWithBom) {
        out = "\xFF\xFE";
        for (char16_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
    } else {
        // The 8-bit form keeps only the low byte of each unit. A unit of 0x100 or more records a
        // non-fatal failure but is still truncated, so the file is built and parsed anyway.
        for (char16_t c : text) {
            EXPECT_LT(c, 0x100) << "not an 8-bit character";
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Narrows each int to a byte, so case tables can list bytes as plain numbers such as 0xff. Values
// above 255 wrap; 0x1ff would become 0xff.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Builds a kind-1 string value: the UTF-16LE text followed by a two-byte terminating NUL. For
// example, "x" becomes 78 00 00 00.
RawValue Sz(std::u16string_view text) {
    auto bytes = ToUtf16LeBytes(text);
    bytes.insert(bytes.end(), {0, 0});
    return RawValue{1, bytes};
}
// Builds a kind-4 value in little-endian order. For example, 0x1234 gives 34 12 00 00, matching
// how "dword:1234" is expected to read.
RawValue Dword(std::uint32_t n) {
    return RawValue{4, Bytes({int(n & 0xFF), int(n >> 8 & 0xFF), int(n >> 16 & 0xFF), int(n >> 24)})};
}
// Builds a value of any kind with raw bytes. The cases use kind 3 for what a plain "hex:" line
// reads as.
RawValue Hex(std::uint32_t kind, std::initializer_list<int> bytes) { return RawValue{kind, Bytes(bytes)}; }

using KeyPath = std::vector<std::u16string>;
// One key to build, given by its path below the root, with the values to set on it.
struct KeyContent {
    KeyPath path;
    std::vector<RegValue> values;
};

// Builds the expected hive under the HKEY_CURRENT_USER root. Each path is walked from the root one
// part at a time through AddSubkey, and then its values are set in the listed order on the key
// reached.
RegKey Tree(const std::vector<KeyContent>& keys) {
    RegKey root(RootKeyName(Root::CurrentUser));
    for (const auto& k : keys) {
        RegKey* key = &root;
        for (const auto& part : k.path) key = &key->AddSubkey(part);
        for (const auto& v : k.values) key->SetValue(v.name, v.value);
    }
    return root;
}

// The key most cases write into.
const std::u16string kTestKey = u"[HKEY_CURRENT_USER\\Software\\Test]\n";
// Puts the given values under Software\Test, the key that kTestKey opens, so most cases need to
// list only their values.
RegKey TestKey(std::vector<RegValue> values) { return Tree({{{u"Software", u"Test"}, std::move(values)}}); }

// One hand-edited form. body is everything after the header line, with "\n" for line ends, and
// HiveFile turns it into file bytes for each encoding.
struct FormCase {
    const char* label;
    std::u16string body;
    RegKey expected;
    // Where the REGEDIT4 file reads differently: its hex text kinds hold ANSI bytes.
    std::optional<RegKey> expectedRegedit4 = std::nullopt;
};

// A function-local static builds the table once, on first use by the instantiation below. The
// table then outlives every test that refers to its entries.
const std::vector<FormCase>& FormCases() {
    static const std::vector<FormCase> cases = {
        // Comments
        {"CommentAfterString", kTestKey + u"\"A\"=\"text\";note\n", TestKey({{u"A", Sz(u"text")}})},
        {"CommentAfterStringAndBlanks", kTestKey + u"\"A\"=\"one\"  ;note\n\"B\"=\"two\"\t\t; note \"C\"=\"x\"\n",
         TestKey({{u"A", Sz(u"one")}, {u"B", Sz(u"two")}})},
        {"SemicolonInsideQuotesIsText", kTestKey + u"\"A;B\"=\"x;y ;z\"\n\"C\"=\";\" ;note\n",
         TestKey({{u"A;B", Sz(u"x;y ;z")}, {u"C", Sz(u";")}})},
        {"CommentAfterDword", kTestKey + u"\"B\"=dword:00000001 ;note\n\"C\"=dword:1234;5678\n",
         TestKey({{u"B", Dword(1)}, {u"C", Dword(0x1234)}})},
        {"CommentAfterHex", kTestKey + u"\"C\"=hex(2):41,00,00,00  ;note\n\"D\"=hex:01,02;note\n",
         TestKey({{u"C", Hex(2, {0x41, 0, 0, 0})}, {u"D", Hex(3, {1, 2})}}),
         TestKey({{u"C", Hex(2, {0x41, 0, 0, 0, 0, 0, 0, 0})}, {u"D", Hex(3, {1, 2})}})},
        {"CommentAfterDeletion",
         kTestKey + u"\"D\"=\"x\"\n\"E\"=\"y\"\n\"F\"=\"z\"\n\"G\"=\"kept\"\n"
                    u"\"D\"=- ;note\n\"E\"=-;note\n\"F\"=  \t-\t \n",
         TestKey({{u"G", Sz(u"kept")}})},
        {"CommentAfterContinuation", kTestKey + u"\"M\"=hex(7):4c,69,6e,\\;note\n  65,00,00\n",
         TestKey({{u"M", Hex(7, {0x4c, 0x69, 0x6e, 0x65, 0, 0})}}),
         TestKey({{u"M", Hex(7, {0x4c, 0, 0x69, 0, 0x6e, 0, 0x65, 0, 0, 0, 0, 0})}})},
        {"CommentLinesInsideList", kTestKey + u"\"M\"=hex:01,02,\\\n  ;note\n;note \\\n  03,\\ ; note\n  04\n",
         TestKey({{u"M", Hex(3, {1, 2, 3, 4})}})},
        {"CommentEndsList", kTestKey + u"\"M\"=hex:01,\\\n  02,;note\n\"N\"=dword:1\n",
         TestKey({{u"M", Hex(3, {1, 2})}, {u"N", Dword(1)}})},
        {"BackslashEndingCommentLineContinuesNothing", kTestKey + u";note\\\n\"A\"=\"x\"\n",
         TestKey({{u"A", Sz(u"x")}})},
        // Blanks
        {"BlankLinesInsideList", kTestKey + u"\"M\"=hex:01,\\\n\n   \n\t \t\n  02,\\\n\n  03\n\"N\"=\"after\"\n",
         TestKey({{u"M", Hex(3, {1, 2, 3})}, {u"N", Sz(u"after")}})},
        {"BlanksAroundDwordData",
         kTestKey + u"\"E\"=dword:  00000008\n\"F\"=dword:\t\t00000009\n\t@\t=\tdword:\t0000000a\t\n",
         TestKey({{u"E", Dword(8)}, {u"F", Dword(9)}, {u"", Dword(10)}})},
        {"BlanksAroundNamesAndData", kTestKey + u"  \"A\"  \t =  \t \"x\"  \n\t\"  B  \"=\"  y  \"\n@  =  \"d\"\n",
         TestKey({{u"A", Sz(u"x")}, {u"  B  ", Sz(u"  y  ")}, {u"", Sz(u"d")}})},
        {"BlanksBeforeAndAfterBackslash", kTestKey + u"\"M\"=hex:01,02,  \\\n\t03,\t\\  ;note\n  04\n",
         TestKey({{u"M", Hex(3, {1, 2, 3, 4})}})},
        {"ListStartsOnTheNextLine", kTestKey + u"\"M\"=hex:\\\n  01,02\n", TestKey({{u"M", Hex(3, {1, 2})}})},
        {"ListContinuedAtEndOfFile", kTestKey + u"\"M\"=hex:01,02,\\", TestKey({{u"M", Hex(3, {1, 2})}})},
        {"ListContinuedBeforeBlankEnd", kTestKey + u"\"M\"=hex:01,02,\\\n\n", TestKey({{u"M", Hex(3, {1, 2})}})},
        {"TrailingCommaEndsList", kTestKey + u"\"M\"=hex:01,02,\n", TestKey({{u"M", Hex(3, {1, 2})}})},
        // Key paths
        {"TrailingBackslashInKeyPath", u"[HKEY_CURRENT_USER\\Software\\Key\\]\n\"A\"=\"1\"\n",
         Tree({{{u"Software", u"Key"}, {{u"A", Sz(u"1")}}}})},
        {"TrailingBackslashesInKeyPath",
         u"[HKEY_CURRENT_USER\\Software\\Key\\\\]\n\"A\"=\"1\"\n[HKCU\\Software\\KEY\\\\\\]\n\"B\"=\"2\"\n",
         Tree({{{u"Software", u"Key"}, {{u"A", Sz(u"1")}, {u"B", Sz(u"2")}}}})},
        {"TrailingBackslashInDeletedKey",
         u"[HKEY_CURRENT_USER\\Software\\Key\\Sub]\n[HKEY_CURRENT_USER\\Software\\Key\\Other]\n"
         u"[-HKEY_CURRENT_USER\\Software\\Key\\Sub\\]\n",
         Tree({{{u"Software", u"Key", u"Other"}, {}}})},
        {"BlankAtEndOfKeyNameIsKept", u"[HKEY_CURRENT_USER\\Software\\Key ]\n\"A\"=\"1\"\n",
         Tree({{{u"Software", u"Key "}, {{u"A", Sz(u"1")}}}})},
        // Values
        {"EmptyQuotedNameIsTheDefault", kTestKey + u"\"\"=\"d\"\n", TestKey({{u"", Sz(u"d")}})},
        {"TextOfHexKindWithoutNul", kTestKey + u"\"X\"=hex(2):25,54,25\n",
         TestKey({{u"X", Hex(2, {0x25, 0x54, 0x25})}}),
         TestKey({{u"X", Hex(2, {0x25, 0, 0x54, 0, 0x25, 0, 0, 0})}})},
    };
    // Each entry's expected tree was built when the table was made, so tests compare against it
    // without rebuilding.
    return cases;
}

// Prints only the label, keeping gtest's parameter dump short.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

// Each form is run once per encoding, so every case is checked in both the UTF-16LE and the
// REGEDIT4 file.
class Forms : public ::testing::TestWithParam<std::tuple<Encoding, FormCase>> {};

TEST_P(Forms, ReadAsWindowsReadsThemAndWriteBackKeepingEveryValue) {
    // The structured binding refers into gtest's stored parameter, so the case is not copied.
    const auto& [encoding, c] = GetParam();
    // The file name passed here is the one that would appear in an error message; a well-formed
    // case must raise none.
    RegKey read = ParseRegFile(HiveFile(encoding, c.body), "forms.reg", Root::CurrentUser);
    // The REGEDIT4 expectation replaces the common one only when the case supplies it. For
    // example, in CommentAfterHex, hex(2):41,00,00,00 read as ANSI bytes widens each byte to a
    // UTF-16 unit: 41 00 00 00 00 00 00 00. In TextOfHexKindWithoutNul, 25,54,25 becomes 25 00 54
    // 00 25 00 and also gains a 00 00 terminator.
    const RegKey& expected =
        encoding == Encoding::Regedit4Ansi && c.expectedRegedit4 ? *c.expectedRegedit4 : c.expected;
    // Deleted values and keys must be absent and comments must leave no trace, so equality covers
    // the whole tree.
    EXPECT_EQ(read, expected);

    // Comments and layout go; every key and value stays.
    RegKey back = ParseRegFile(WriteRegFile(read, Root::CurrentUser), "written.reg", Root::CurrentUser);
    // This compares against what was read, not against expected, so REGEDIT4 cases check that
    // their widened text survives a UTF-16 write.
    EXPECT_EQ(back, read);
}

// Crosses both encodings with every form case.
INSTANTIATE_TEST_SUITE_P(HandEdited, Forms,
                         ::testing::Combine(::testing::Values(Encoding::Utf16LeWithBom, Encoding::Regedit4Ansi),
                                            ::testing::ValuesIn(FormCases())),
                         [](const auto& info) {
                             // Produces names such as "Regedit4Ansi_CommentAfterHex". Labels must
                             // stay alphanumeric or underscore, as gtest requires.
                             return EncodingName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
                         });

// A line-end style: its name for the test name, and the characters HiveFile writes for each "\n".
struct LineEndCase {
    const char* label;
    std::u16string lineEnd;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.label; }

// Each line-end style is run in both encodings.
class LineEnds : public ::testing::TestWithParam<std::tuple<Encoding, LineEndCase>> {};

// One body covers a leading blank line, a comment line, a continuation across a blank line and a
// second key. All of these must read the same whatever the line end.
TEST_P(LineEnds, EndLinesAndCountThemInErrors) {
    const auto& [encoding, c] = GetParam();
    // Key and subkey are written as two separate Tree entries sharing the Software\Test prefix.
    const std::u16string body =
        u"\n; settings\n[HKEY_CURRENT_USER\\Software\\Test]\n\"A\"=\"x\"\n\"M\"=hex:01,\\\n\n  02\n\n"
        u"[HKEY_CURRENT_USER\\Software\\Test\\Sub]\n@=dword:2\n";
    EXPECT_EQ(ParseRegFile(HiveFile(encoding, body, c.lineEnd), "ends.reg", Root::CurrentUser),
              Tree({{{u"Software", u"Test"}, {{u"A", Sz(u"x")}, {u"M", Hex(3, {1, 2})}}},
                    {{u"Software", u"Test", u"Sub"}, {{u"", Dword(2)}}}}));

    const std::u16string damaged = u"\n[HKEY_CURRENT_USER\\Software\\Test]\n\"M\"=hex:01,\\\n\n  02\n\"B\"=wrong\n";
    // ADD_FAILURE is non-fatal, so a missing error is reported without skipping the other
    // parameters.
    try {
        ParseRegFile(HiveFile(encoding, damaged, c.lineEnd), "ends.reg", Root::CurrentUser);
        ADD_FAILURE() << "no error raised";
    } catch (const RegistryError& e) {
        // The check requires the quoted file name and the line number together.
        EXPECT_NE(std::string(e.what()).find("\"ends.reg\", line 7:"), std::string::npos) << e.what();
    }
}

// Three line-end styles crossed with the two encodings.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, LineEnds,
    ::testing::Combine(::testing::Values(Encoding::Utf16LeWithBom, Encoding::Regedit4Ansi),
                       ::testing::Values(LineEndCase{"CrLf", u"\r\n"}, LineEndCase{"LfAlone", u"\n"},
                                         LineEndCase{"CrAlone", u"\r"})),
    [](const auto& info) { return EncodingName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label; });

// One 8-bit file mixes CR, LF and CRLF. "\r\n" must count as a single end, "\r\r" as two ends with
// an empty line between, and a lone CR must still end the continuation line before "02".
TEST(LineEnds, MixedInOneFile) {
    const std::string file = "REGEDIT4\r[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\r\n\r\r\"y\"=hex:01,\\\r02\n";
    // Raw bytes are passed straight to the parser here, bypassing HiveFile.
    EXPECT_EQ(ParseRegFile(file, "mixed.reg", Root::CurrentUser),
              Tree({{{u"A"}, {{u"x", Sz(u"1")}, {u"y", Hex(3, {1, 2})}}}}));
}

// An 8-bit file whose first line, blanks aside, is "REGEDIT4" holds Windows-1252 text, never
// UTF-8: "Café" as ANSI bytes is not even valid UTF-8.
TEST(Regedit4Encoding, HeaderWithBlanksStillMeansWindows1252) {
    // Every non-ASCII character is below 0x100, so each is one Windows-1252 byte in the file: key
    // name, value name and data all carry one.
    const std::u16string body = u"[HKEY_CURRENT_USER\\Caf\u00e9]\n\"V\"=\"Caf\u00e9\"\n\"\u00c4\"=\"\u00e0 \u00ff\"\n";
    const RegKey expected = Tree({{{u"Caf\u00e9"}, {{u"V", Sz(u"Caf\u00e9")}, {u"\u00c4", Sz(u"\u00e0 \u00ff")}}}});
    // The header may carry leading blanks and tabs, and trailing ones too, and still select
    // Windows-1252 reading.
    for (const std::u16string header : {u"REGEDIT4", u"  REGEDIT4", u"\tREGEDIT4", u" \t REGEDIT4 \t"}) {
        // Each header variant is tried with every line-end style.
        for (const std::u16string lineEnd : {u"\r\n", u"\n", u"\r"}) {
            // Passing the header makes HiveFile write it unchanged instead of the default.
            auto file = HiveFile(Encoding::Regedit4Ansi, body, lineEnd, header);
            // On failure, the message shows the header through the lossy converter and the line
            // end by its length, 2 or 1.
            EXPECT_EQ(ParseRegFile(file, "ansi.reg", Root::CurrentUser), expected)
                << "header \"" << Utf16ToCp1252Lossy(header) << "\", line end " << lineEnd.size();
        }
    }
}

TEST(Regedit4Encoding, HeaderOfTheUtf16FormatMayBeIndentedToo) {
    const std::u16string body = u"[HKEY_CURRENT_USER\\A]\n\"V\"=\"Caf\u00e9\"\n";
    // One header of each format, each indented.
    for (const std::u16string header : {u"  Windows Registry Editor Version 5.00", u"\tREGEDIT4"}) {
        EXPECT_EQ(ParseRegFile(HiveFile(Encoding::Utf16LeWithBom, body, u"\r\n", header), "wide.reg",
                               Root::CurrentUser),
                  Tree({{{u"A"}, {{u"V", Sz(u"Caf\u00e9")}}}}));
    }
}

}  // namespace
}  // namespace kv::registry
