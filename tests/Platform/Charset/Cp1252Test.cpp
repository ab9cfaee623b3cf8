#include "Platform/Charset/Cp1252.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace kv::charset {
namespace {

TEST(Cp1252, MapsBothWays) {
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t code = Cp1252ToUnicode(static_cast<unsigned char>(byte));
        EXPECT_EQ(UnicodeToCp1252(code), static_cast<unsigned char>(byte)) << byte;
    }
    EXPECT_EQ(Cp1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(UnicodeToCp1252(U'\u2019'), 0x92);
    EXPECT_FALSE(UnicodeToCp1252(U'\u0416').has_value());
    EXPECT_FALSE(UnicodeToCp1252(0x1F600).has_value());
}

// The 32 bytes where 1252 differs from Latin-1, written out from the code page's published chart;
// the five unassigned bytes stand for the C1 control of the same number.
TEST(Cp1252, HighControlBytesMapToTheirCodePageCharacters) {
    const char32_t chart[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80..0x87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88..0x8F
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90..0x97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98..0x9F
    };
    for (int i = 0; i < 32; ++i) {
        const unsigned char byte = static_cast<unsigned char>(0x80 + i);
        EXPECT_EQ(static_cast<std::uint32_t>(Cp1252ToUnicode(byte)), static_cast<std::uint32_t>(chart[i]))
            << "byte 0x" << std::hex << int(byte);
        EXPECT_EQ(UnicodeToCp1252(chart[i]), byte) << "byte 0x" << std::hex << int(byte);
    }
}

// Upper case of every byte whose letter has an upper case in 1252, and of none other.
TEST(Cp1252, UpperCaseFoldsExactlyTheLettersOfTheCodePage) {
    std::array<unsigned char, 256> expected{};
    for (int b = 0; b < 256; ++b) expected[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) expected[b] = static_cast<unsigned char>(b - 0x20);
    for (int b = 0xE0; b <= 0xFE; ++b)
        if (b != 0xF7) expected[b] = static_cast<unsigned char>(b - 0x20);  // a grave .. thorn, not the division sign
    expected[0x9A] = 0x8A;  // s caron
    expected[0x9C] = 0x8C;  // oe
    expected[0x9E] = 0x8E;  // z caron
    expected[0xFF] = 0x9F;  // y diaeresis
    for (int b = 0; b < 256; ++b) EXPECT_EQ(UpperCp1252(static_cast<unsigned char>(b)), expected[b]) << b;

    EXPECT_EQ(UpperCp1252("Caf\xE9 \xDF \xB5"), "CAF\xC9 \xDF \xB5") << "sharp s and micro sign stay";
    EXPECT_TRUE(SameTextCp1252("\xE9tude", "\xC9TUDE"));
    EXPECT_FALSE(SameTextCp1252("stra\xDF" "e", "STRASSE"));
    EXPECT_FALSE(SameTextCp1252("ab", "abc"));
}

TEST(Cp1252, UpperCaseOfUnicodeNameLetters) {
    struct Case {
        char16_t lower, upper;
    } cases[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'\u00E9', u'\u00C9'}, {u'\u00FF', u'\u0178'}, {u'\u0161', u'\u0160'},
        {u'\u017E', u'\u017D'}, {u'\u03B1', u'\u0391'}, {u'\u0436', u'\u0416'}, {u'\u0451', u'\u0401'},
        {u'\u00DF', u'\u00DF'}, {u'\u00F7', u'\u00F7'}, {u'1', u'1'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpperCase(c.lower), c.upper) << static_cast<int>(c.lower);
        EXPECT_EQ(UpperCase(c.upper), c.upper) << static_cast<int>(c.upper);
    }
}

TEST(Cp1252, LossyTextHasOneQuestionMarkPerMissingCharacter) {
    EXPECT_EQ(UnicodeToCp1252Lossy(U"\u010Cl\u00E1nek \U0001F600\u20AC?"), "?l\xE1nek ?\x80?");
    EXPECT_EQ(UnicodeToCp1252Lossy(U""), "");
}


}  // namespace
}  // namespace kv::charset
