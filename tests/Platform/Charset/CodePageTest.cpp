#include "Platform/Charset/CodePage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kv::charset {
namespace {

struct DecodeCase {
    const char* name;
    int codePage;
    std::string_view bytes;
    std::u32string text;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

const DecodeCase kDecodeCases[] = {
    {"CentralEuropean", 1250, "\xC8l\xE1nek", U"\u010Cl\u00E1nek"},
    {"Cyrillic", 1251, "\xC6\xE8\xE7\xED\xFC", U"\u0416\u0438\u0437\u043D\u044C"},
    {"Greek", 1253, "\xE1\xE2", U"\u03B1\u03B2"},
    {"MacRoman", 10000, "\x8E", U"\u00E9"},
    {"OemUs", 437, "\x82", U"\u00E9"},
    {"Utf8", 65001, "\xC4\x8C", U"\u010C"},
    {"ShiftJisPair", 932, "\x82\xA0", U"\u3042"},
    {"ShiftJisAsciiTrail", 932, "\x81\x41\x83\x5C", U"\u3001\u30BD"},
    {"ShiftJisBackslashIsBackslash", 932, "a\\b", U"a\\b"},
    {"Gb2312", 936, "\xB0\xA1", U"\u554A"},
    {"Big5", 950, "\xA4\x40", U"\u4E00"},
    {"Hangul", 949, "\xB0\xA1", U"\uAC00"},
    // A lead byte without a fitting trail stands for one unknown character; what follows it is
    // decoded as it is.
    {"LeadWithoutTrail", 932, "\x82", U"\uFFFD"},
    {"LeadBeforeBlank", 932, "\x82 x", U"\uFFFD x"},
    {"InvalidUtf8", 65001, "a\xFF" "b\xC4", U"a\uFFFDb\uFFFD"},
    // Vietnamese joins a letter and the tone mark after it.
    {"VietnameseComposes", 1258, "a\xEC", U"\u00E1"},
    // 1252 is the suite's own table: its undefined bytes keep their C1 meaning.
    {"Cp1252Undefined", 1252, "\x81\x80", U"\u0081\u20AC"},
};

class CodePageDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(CodePageDecodeTest, Decodes) {
    const auto& c = GetParam();
    CodePageDecoder decoder(c.codePage);
    EXPECT_FALSE(decoder.IsFallback());
    std::u32string out;
    decoder.Decode(c.bytes, out);
    EXPECT_EQ(out, c.text);
    // The decoder keeps no state from one call to the next.
    std::u32string again;
    decoder.Decode(c.bytes, again);
    EXPECT_EQ(again, c.text);
}

INSTANTIATE_TEST_SUITE_P(Samples, CodePageDecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageDecoder, UnknownAndNonAsciiCodePagesDecodeAs1252) {
    // 99999 has no converter; 500 and 1047 (EBCDIC) have one, but it would turn every letter
    // into another.
    for (const int codePage : {99999, 0, -5, 70000, 500, 1047}) {
        SCOPED_TRACE(codePage);
        CodePageDecoder decoder(codePage);
        EXPECT_TRUE(decoder.IsFallback());
        std::u32string out;
        decoder.Decode("Ab\xE9\x80", out);
        EXPECT_EQ(out, U"Ab\u00E9\u20AC");
    }
}

}  // namespace
}  // namespace kv::charset
