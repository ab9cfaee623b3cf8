/*
 * Checks the RTF reader and writer through ReadRtf and WriteRtf. Table-driven cases read RTF
 * strings and compare the document's single-byte text and the status (Complete, Truncated, TooDeep
 * or NotRtf); the code-page cases also compare the unicodeText the reader returns. Further tests
 * inspect the runs' bold, italic, underline, font, size and colour, paragraph alignment, very deep
 * nesting and every prefix of a damaged document. The writer tests feed WriteRtf's output back
 * into ReadRtf and require an equal Document, including one with very many fonts and an empty one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "Platform/RichText/Rtf.h"

namespace kv::richtext {
namespace {

// Describes one reading case. name labels the generated test, text is the expected Document::Text
// with paragraphs joined by CRLF, and status is the result the reader should report.
struct TextCase {
    const char* name;
    const char* rtf;
    const char* text;
    RtfStatus status;
};

// What a document reads as, whatever its formatting: the text a converter would hand on.
const TextCase kTextCases[] = {
    {"PlainParagraphs", "{\\rtf1\\ansi First\\par Second\\par}", "First\r\nSecond", RtfStatus::Complete},
    {"TextAfterLastPar", "{\\rtf1 a\\par b}", "a\r\nb", RtfStatus::Complete},
    {"EmptyParagraphKept", "{\\rtf1 a\\par\\par b\\par}", "a\r\n\r\nb", RtfStatus::Complete},
    {"HexEscape", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "caf\xE9", RtfStatus::Complete},
    {"UnicodeWithFallback", "{\\rtf1 caf\\u233?}", "caf\xE9", RtfStatus::Complete},
    {"UnicodeHexFallback", "{\\rtf1 caf\\u233\\'e9 ok}", "caf\xE9 ok", RtfStatus::Complete},
    {"UnicodeTwoCharFallback", "{\\rtf1\\uc2 \\u8364 EUx}", "\x80x", RtfStatus::Complete},
    {"UnicodeNoFallback", "{\\rtf1\\uc0 \\u233 x}", "\xE9x", RtfStatus::Complete},
    {"UnicodeNegative", "{\\rtf1 \\u-3913 ?}", "?", RtfStatus::Complete},  // U+F0B7, not in 1252
    {"UnicodeOutside1252", "{\\rtf1 \\u1046?}", "?", RtfStatus::Complete},
    {"UnicodeSkipStopsAtGroupEnd", "{\\rtf1\\uc3 {\\u233 a}bc}", "\xE9" "bc", RtfStatus::Complete},
    {"NestedGroups", "{\\rtf1 a{b{c}d}e}", "abcde", RtfStatus::Complete},
    {"StarDestinationSkipped", "{\\rtf1 a{\\*\\generator Writer 1.0;}b}", "ab", RtfStatus::Complete},
    {"UnknownStarInsideText", "{\\rtf1 x{\\*\\unknown {nested} stuff}y}", "xy", RtfStatus::Complete},
    {"KnownDestinationsSkipped",
     "{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}{\\pict\\wmetafile8 0102}t}", "t",
     RtfStatus::Complete},
    {"FieldShowsResult", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", "link",
     RtfStatus::Complete},
    {"BinarySkipped", "{\\rtf1{\\object\\bin4 }}}}x}y}", "y", RtfStatus::Complete},
    {"UnknownWordsIgnored", "{\\rtf1\\viewkind4\\sl276\\slmult1 t\\kerning2 u}", "tu", RtfStatus::Complete},
    {"TabLineAndSymbols", "{\\rtf1 a\\tab b\\line c\\~d\\{\\}\\\\e\\-f}", "a\tb\r\nc\xA0" "d{}\\ef",
     RtfStatus::Complete},
    {"TypographicWords", "{\\rtf1 \\lquote x\\rquote  \\emdash}", "\x91x\x92 \x97", RtfStatus::Complete},
    {"LineEndsInSourceIgnored", "{\\rtf1 ab\r\ncd\nef}", "abcdef", RtfStatus::Complete},
    {"GarbageAfterDocumentIgnored", "{\\rtf1 a}trailing {junk", "a", RtfStatus::Complete},
    {"Truncated", "{\\rtf1 {\\b Hello wor", "Hello wor", RtfStatus::Truncated},
    {"TruncatedInControlWord", "{\\rtf1 abc\\pa", "abc", RtfStatus::Truncated},
    {"TruncatedAfterBackslash", "{\\rtf1 abc\\", "abc", RtfStatus::Truncated},
    {"TruncatedHex", "{\\rtf1 abc\\'e", "abce", RtfStatus::Truncated},
    {"BadHex", "{\\rtf1 a\\'zzb}", "azzb", RtfStatus::Complete},
    {"BinaryLongerThanInput", "{\\rtf1 a\\bin999999 xyz", "a", RtfStatus::Truncated},
    {"HugeParameter", "{\\rtf1\\fs99999999999999999999 a\\uc99999999999 \\u233 bc}", "a\xE9", RtfStatus::Complete},
    {"NotRtf", "plain text", "", RtfStatus::NotRtf},
    {"Empty", "", "", RtfStatus::NotRtf},
};

// Lets gtest print a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RtfTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(RtfTextTest, ReadsText) {
    const auto& c = GetParam();
    // Text and status are checked separately, so a damaged input must still yield the text read up
    // to the cut. For example, the Truncated case gives "Hello wor".
    const auto result = ReadRtf(c.rtf);
    EXPECT_EQ(result.document.Text(), c.text);
    EXPECT_EQ(result.status, c.status);
}

// Test names come from each case's name, so the names must be unique and hold only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Samples, RtfTextTest, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Comparing the two fields shows that a character with no single-byte form becomes '?' in text but
// is kept in unicodeText. For example, AnsiCodePage reads \'c8 as U+010C, text has '?' and unicode
// has the real letter.
struct UnicodeCase {
    const char* name;
    const char* rtf;
    const char* text;       // the document's Windows-1252 text
    std::u32string unicode;  // the characters the RTF really holds
};

void PrintTo(const UnicodeCase& c, std::ostream* out) { *out << c.name; }

// Two fonts of other character sets than the document's, and one that declares none.
#define KV_FONTS                                                                                   \
    "{\\fonttbl{\\f0\\fnil\\fcharset238 Arial CE;}{\\f1\\fnil\\fcharset204 Arial Cyr;}"           \
    "{\\f2\\fnil Arial;}{\\f3\\fnil\\fcharset0 Arial;}{\\f4\\fnil\\fcharset1 Arial;}"             \
    "{\\f5\\fnil\\fcharset0\\cpg1251 Odd;}{\\f6\\fnil\\fcharset128 MS Mincho;}"                    \
    "{\\f7\\fnil\\fcharset136 MingLiU;}{\\f8\\fnil\\fcharset77 Geneva;}{\\f9\\fnil\\fcharset163 Tahoma;}}"

const UnicodeCase kUnicodeCases[] = {
    // Code pages: the document's, then a font's character set or code page over it.
    {"AnsiCodePage", "{\\rtf1\\ansi\\ansicpg1250 \\'c8l\\'e1nek}", "?l\xE1nek", U"\u010Cl\u00E1nek"},
    {"AnsiCodePageBeforeAnsi", "{\\rtf1\\ansicpg1251\\ansi \\'c6}", "?", U"\u0416"},
    {"DefaultIs1252", "{\\rtf1 \\'c8\\'80}", "\xC8\x80", U"\u00C8\u20AC"},
    {"MacDocument", "{\\rtf1\\mac \\'8e}", "\xE9", U"\u00E9"},
    {"PcDocument", "{\\rtf1\\pc \\'82}", "\xE9", U"\u00E9"},
    {"FontCharsetOverridesDocument", "{\\rtf1\\ansi\\ansicpg1252" KV_FONTS "\\f0 \\'e8\\f1 \\'e8}", "??",
     U"\u010D\u0438"},
    {"WesternFontInCentralEuropeanDocument", "{\\rtf1\\ansi\\ansicpg1250" KV_FONTS "\\f3 \\'e8}", "\xE8",
     U"\u00E8"},
    {"FontWithoutCharsetUsesDocument", "{\\rtf1\\ansi\\ansicpg1250" KV_FONTS "\\f2 \\'e8\\f4 \\'e8}", "??",
     U"\u010D\u010D"},
    {"DefaultFontCharset", "{\\rtf1\\ansi\\deff1" KV_FONTS "\\'e8{\\f2 \\'e8}}", "?\xE8", U"\u0438\u00E8"},
    {"FontCodePageOverridesCharset", "{\\rtf1" KV_FONTS "\\f5 \\'e8}", "?", U"\u0438"},
    {"MacFont", "{\\rtf1" KV_FONTS "\\f8 \\'8e}", "\xE9", U"\u00E9"},
    {"FontChangeInsideWord", "{\\rtf1" KV_FONTS "\\f0 \\'c8{\\f1 \\'c8}\\'c8}", "???", U"\u010C\u0418\u010C"},
    {"FontNameInItsCharset", "{\\rtf1{\\fonttbl{\\f0\\fcharset204 \\'c0\\'f0;}}\\f0 x}", "x", U"x"},
    // Double-byte code pages: a lead byte and its trail make one character, whether the trail
    // is escaped, a plain letter or an escaped backslash.
    {"ShiftJisPair", "{\\rtf1" KV_FONTS "\\f6 \\'82\\'a0}", "?", U"\u3042"},
    {"ShiftJisLiteralTrail", "{\\rtf1" KV_FONTS "\\f6 \\'81A\\'83\\\\x}", "??x", U"\u3001\u30BDx"},
    {"Big5Pair", "{\\rtf1" KV_FONTS "\\f7 \\'a4\\'40}", "?", U"\u4E00"},
    {"LeadWithoutTrail", "{\\rtf1" KV_FONTS "\\f6 a\\'82 b\\'82\\par c}", "a? b?\r\nc",
     U"a\uFFFD b\uFFFD\r\nc"},
    {"DoubleByteFallbackSkipped", "{\\rtf1" KV_FONTS "\\f6\\uc2 \\u12354\\'82\\'a0 x}", "? x", U"\u3042 x"},
    {"VietnameseToneMark", "{\\rtf1" KV_FONTS "\\f9 e\\'ec}", "\xE9", U"\u00E9"},
    {"Utf8CodePage", "{\\rtf1\\ansi\\ansicpg65001 \\'c4\\'8c\\'c3\\'a9}", "?\xE9", U"\u010C\u00E9"},
    {"UnknownCodePageReadsAs1252", "{\\rtf1\\ansi\\ansicpg99999 \\'e9}", "\xE9", U"\u00E9"},
    // Characters beyond the BMP: a surrogate pair is one character, each half with its fallback.
    {"SurrogatePair", "{\\rtf1 a\\u-10179?\\u-8704?b}", "a?b", U"a\U0001F600b"},
    {"SurrogatePairPositive", "{\\rtf1 \\u55357?\\u56832?}", "?", U"\U0001F600"},
    {"SurrogatePairHexFallback", "{\\rtf1 \\u-10179\\'3f\\u-8704\\'3f!}", "?!", U"\U0001F600!"},
    {"SurrogatePairNoFallback", "{\\rtf1\\uc0 \\u-10179\\u-8704 x}", "?x", U"\U0001F600x"},
    {"LoneHighSurrogate", "{\\rtf1 \\u-10179?x}", "?x", U"\uFFFDx"},
    {"LoneLowSurrogate", "{\\rtf1 \\u-8704?x}", "?x", U"\uFFFDx"},
    {"HighSurrogateTwice", "{\\rtf1 \\u-10179?\\u-10179?\\u-8704?}", "??", U"\uFFFD\U0001F600"},
    // Nested tables: cells and rows end as the outer table's do; the stand-in text for readers
    // without nested tables is not read.
    {"NestedTable",
     "{\\rtf1\\pard\\intbl\\itap1 out\\cell\\pard\\intbl\\itap2 a\\nestcell b\\nestcell"
     "{\\*\\nesttableprops\\trowd\\cellx100\\cellx200\\nestrow}{\\nonesttables\\par}"
     "\\pard\\intbl\\itap1 \\cell\\row after\\par}",
     "out\ta\tb\t\r\n\t\r\nafter", U"out\ta\tb\t\r\n\t\r\nafter"},
    {"NestedRowWithoutProperties", "{\\rtf1 x\\nestcell y\\nestrow z}", "x\ty\r\nz", U"x\ty\r\nz"},
};

#undef KV_FONTS

class RtfUnicodeTest : public testing::TestWithParam<UnicodeCase> {};

// Unlike the first suite, every case here must finish Complete, so only the decoding is under
// test.
TEST_P(RtfUnicodeTest, ReadsTrueCharacters) {
    const auto& c = GetParam();
    const auto result = ReadRtf(c.rtf);
    EXPECT_EQ(result.status, RtfStatus::Complete);
    EXPECT_EQ(result.document.Text(), c.text);
    EXPECT_EQ(result.unicodeText, c.unicode);
}

INSTANTIATE_TEST_SUITE_P(Samples, RtfUnicodeTest, testing::ValuesIn(kUnicodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, BoldItalicUnderlineRunsFollowGroupsAndResets) {
    // Each change of bold, italic or underline starts a new run, and a closing brace restores the
    // state from before its group. That is why b and bi end with their groups and u carries no
    // bold. \plain clears all three, while \b1 and \b0 set and clear bold explicitly, which gives
    // nine runs.
    const auto doc = ReadRtf("{\\rtf1 n{\\b b{\\i bi}}\\ul u\\ulnone n\\b\\i x\\plain p\\b1 q\\b0 r}").document;
    ASSERT_EQ(doc.Paragraphs().size(), 1u);
    const auto& runs = doc.Paragraphs()[0].runs;
    ASSERT_EQ(runs.size(), 9u);
    auto expect = [&](std::size_t i, const char* text, bool b, bool it, bool u) {
        SCOPED_TRACE(text);
        EXPECT_EQ(runs[i].text, text);
        EXPECT_EQ(runs[i].format.bold, b);
        EXPECT_EQ(runs[i].format.italic, it);
        EXPECT_EQ(runs[i].format.underline, u);
    };
    expect(0, "n", false, false, false);
    expect(1, "b", true, false, false);
    expect(2, "bi", true, true, false);
    expect(3, "u", false, false, true);
    expect(4, "n", false, false, false);
    expect(5, "x", true, true, false);
    expect(6, "p", false, false, false);
    expect(7, "q", true, false, false);
    expect(8, "r", false, false, false);
}

TEST(RtfReader, FontsSizesAndColoursFromTables) {
    const char* rtf =
        "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\fnil{\\*\\panose 020b0604}Tahoma;} {\\f2 Courier New;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
        "d\\f0\\fs18\\cf2 navy\\f2\\cf1 red\\cf0\\cf9 auto\\plain\\fs24 def}";
    // The colour table starts with an empty entry, so \cf1 is red and \cf2 is navy. \cf0 and the
    // out-of-range \cf9 both leave the colour unset, and they add no run because no text falls
    // between them. Size stays in half-points and is zero until an \fs is seen. Tahoma's name has
    // to be read past the skipped \*\panose group.
    const auto doc = ReadRtf(rtf).document;
    ASSERT_EQ(doc.Paragraphs().size(), 1u);
    const auto& runs = doc.Paragraphs()[0].runs;
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "d");
    EXPECT_EQ(runs[0].format.font, "Tahoma");  // \deff1 applies before any \f
    EXPECT_EQ(runs[0].format.halfPoints, 0);
    EXPECT_EQ(runs[1].text, "navy");
    EXPECT_EQ(runs[1].format.font, "Arial");
    EXPECT_EQ(runs[1].format.halfPoints, 18);
    EXPECT_EQ(runs[1].format.color, (Color{0, 0, 128}));
    EXPECT_EQ(runs[2].format.font, "Courier New");
    EXPECT_EQ(runs[2].format.color, (Color{255, 0, 0}));
    EXPECT_EQ(runs[3].text, "auto");  // \cf9 is past the table: the default colour
    EXPECT_FALSE(runs[3].format.color.has_value());
    EXPECT_EQ(runs[4].text, "def");
    EXPECT_EQ(runs[4].format.font, "Tahoma");  // \plain returns to the default font
    EXPECT_EQ(runs[4].format.halfPoints, 24);
}

TEST(RtfReader, AlignmentIsTheOneInForceAtTheParagraphEnd) {
    // Alignment is a paragraph property: \pard resets it to left, and the text after the last \par
    // still forms a fourth paragraph with \qj.
    const auto doc = ReadRtf("{\\rtf1\\qc centred\\par\\pard left\\par\\qr right\\par\\pard\\qj just}").document;
    ASSERT_EQ(doc.Paragraphs().size(), 4u);
    EXPECT_EQ(doc.Paragraphs()[0].alignment, Alignment::Center);
    EXPECT_EQ(doc.Paragraphs()[1].alignment, Alignment::Left);
    EXPECT_EQ(doc.Paragraphs()[2].alignment, Alignment::Right);
    EXPECT_EQ(doc.Paragraphs()[3].alignment, Alignment::Justify);
}

TEST(RtfReader, DeepNestingIsReadFlatWithoutCrash) {
    // 100000 nested braces go far past the reader's depth limit. The reader reports TooDeep yet
    // still keeps all of the text, and \b changes no text.
    const int depth = 100000;
    std::string rtf = "{\\rtf1 a";
    rtf += std::string(depth, '{') + "\\b deep" + std::string(depth, '}') + "z}";
    const auto result = ReadRtf(rtf);
    EXPECT_EQ(result.status, RtfStatus::TooDeep);
    EXPECT_EQ(result.document.Text(), "adeepz");
}

TEST(RtfReader, DamagedInputsNeverCrash) {
    // Every prefix of a document with all the constructs the reader knows: each must give a
    // usable document whose text is a prefix of the full text.
    const std::string full =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Tahoma;}}{\\colortbl;\\red1\\green2\\blue3;}"
        "{\\*\\generator x;}\\pard\\qc\\f0\\fs18\\cf1\\b caf\\'e9 \\u233?\\tab{\\i it}\\par\\bin2 abend}";
    // The full document fixes the reference text. \bin2 takes the two bytes "ab" as binary data,
    // so only "end" follows the paragraph break.
    const std::string fullText = ReadRtf(full).document.Text();
    ASSERT_EQ(fullText, "caf\xE9 \xE9\tit\r\nend");
    // Every length from zero to the full size is tried, so the cuts fall inside control words, hex
    // escapes, the tables and the binary run.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const std::string text = ReadRtf(full.substr(0, length)).document.Text();
        // A cut \u233 reads as a smaller code point, so the last character may differ.
        const bool prefix = fullText.compare(0, text.size(), text) == 0 ||
                            text.substr(0, text.size() - 1) == fullText.substr(0, text.size() - 1);
        EXPECT_TRUE(prefix) << "length " << length << ": " << text;
    }
}

TEST(RtfWriter, RoundTripKeepsEveryFormatAndByte) {
    Document doc;
    // The round trip has to keep a null colour, empty paragraphs at any position, a leading space
    // and bytes that include control characters, braces, backslash, tab and vertical tab.
    doc.AddParagraph("Navy Tahoma 9", CharFormat{"Tahoma", 18, Color{0, 0, 128}, false, false, false},
                     Alignment::Center);
    doc.AddText(" bold", CharFormat{"Tahoma", 18, std::nullopt, true, false, false});
    doc.AddText(" all", CharFormat{"Courier New", 24, Color{255, 0, 0}, true, true, true});
    doc.AddParagraph("", {}, Alignment::Right);
    doc.AddParagraph("braces {} back\\slash tab\tbreak\vhigh \xE9\x80\xFF ctl\x01 semi;", {},
                     Alignment::Justify);
    // ';' ends a font-table entry and braces open and close groups, so this name only comes back
    // whole if the writer escapes those characters.
    doc.AddParagraph(" lead space", CharFormat{"Odd;Name {x}", 0, Color{1, 2, 3}, false, true, false});
    doc.AddParagraph("");  // a trailing empty paragraph survives too
    const std::string rtf = WriteRtf(doc);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1\\"));
    const auto back = ReadRtf(rtf);
    EXPECT_EQ(back.status, RtfStatus::Complete);
    // The RTF is printed on failure so the point where the round trip diverged can be seen.
    EXPECT_EQ(back.document, doc) << rtf;
}

TEST(RtfWriter, ManyFontsAndLargeParagraphsCostNoMoreThanTheirSize) {
    // Stored questionnaire text decides how many fonts and colours there are: 60,000 of each
    // are all written and read back (bench_richtext times it).
    Document doc;
    // Each of the 60,000 runs gets its own font name and, through the low byte of i and the byte
    // above it, its own colour, so both tables grow to that size.
    constexpr int kFonts = 60000;
    for (int i = 0; i < kFonts; ++i)
        doc.AddText("x", CharFormat{"Font" + std::to_string(i), 20,
                                    Color{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 7}, i % 2 == 0,
                                    false, false});
    // One large paragraph of bytes that take four each: the text is held once, at its final size.
    doc.AddParagraph(std::string(1 << 20, '\xE9'));
    const std::string rtf = WriteRtf(doc);
    // The capacity equals the size only if the output was allocated once at its final length, not
    // grown as it went. The 1<<20 bytes at four output characters each come to 4 MiB for that
    // paragraph alone.
    EXPECT_EQ(rtf.capacity(), rtf.size()) << "reserved once to exactly its size";
    const auto back = ReadRtf(rtf);
    EXPECT_EQ(back.status, RtfStatus::Complete);
    EXPECT_EQ(back.document, doc);
}

TEST(RtfWriter, EmptyDocumentRoundTrips) {
    // An empty Document must still be written with a header that reads back Complete rather than
    // NotRtf.
    const auto back = ReadRtf(WriteRtf(Document{}));
    EXPECT_EQ(back.status, RtfStatus::Complete);
    EXPECT_TRUE(back.document.IsEmpty());
}

}  // namespace
}  // namespace kv::richtext
