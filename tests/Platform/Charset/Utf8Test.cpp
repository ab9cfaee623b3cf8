/*
 * Tests conversion between stored Windows-1252 bytes and UTF-8. Every byte must survive a round
 * trip. UTF-8 that is malformed, or that holds a character with no 1252 byte, throws
 * TextNotStorable carrying the byte offset and the code point.
 */
#include "Platform/Charset/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::charset {
namespace {

// All 256 bytes, including the undefined ones, must come back unchanged after going to UTF-8 and
// back.
TEST(Utf8, EveryStoredByteRoundTrips) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Utf8, WesternNamesConvertBothWays) {
    const std::string stored = "M\xFCller, J\xFCrgen \x80 \x8A\x9E \xD7";  // Müller, Jürgen € Šž ×
    const std::string utf8 = "M\xC3\xBCller, J\xC3\xBCrgen \xE2\x82\xAC \xC5\xA0\xC5\xBE \xC3\x97";
    EXPECT_EQ(Cp1252ToUtf8(stored), utf8);
    EXPECT_EQ(Utf8ToCp1252(utf8), stored);
}

// The message counts characters from 1 (position 3), while Offset() is the zero-based byte offset
// of the sequence: "Wa" takes two bytes, so it is 2.
TEST(Utf8, ACharacterTheDatabaseCannotHoldIsNamed) {
    try {
        Utf8ToCp1252("Wa\xC5\x82\xC4\x99sa");  // Wałęsa
        FAIL() << "stored a character Windows-1252 lacks";
    } catch (const TextNotStorable& error) {
        EXPECT_STREQ(error.what(),
                     "The character \"\xC5\x82\" (U+0142) at position 3 cannot be stored: the practice's database "
                     "holds Windows-1252 text only");
        EXPECT_EQ(error.Offset(), 2u);
        EXPECT_EQ(error.CodePoint(), U'\u0142');
    }
}

struct Malformed {
    const char* name;
    std::string bytes;
    std::size_t offset;
};

class Utf8Malformed : public ::testing::TestWithParam<Malformed> {};

// Malformed input reports code point 0 and the offset of the first byte of the bad sequence; for
// the cut sequence "ab\xE2\x82" that is 2.
TEST_P(Utf8Malformed, IsRefusedWhereItStarts) {
    try {
        Utf8ToCp1252(GetParam().bytes);
        FAIL() << "accepted bytes that are not UTF-8";
    } catch (const TextNotStorable& error) {
        EXPECT_EQ(error.Offset(), GetParam().offset);
        EXPECT_EQ(error.CodePoint(), 0u);
        EXPECT_NE(std::string(error.what()).find("not UTF-8"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Malformed,
    ::testing::Values(Malformed{"LoneLatin1Byte", "M\xFCller", 1}, Malformed{"CutSequence", "ab\xE2\x82", 2},
                      Malformed{"Overlong", "\xC0\xAF", 0}, Malformed{"Surrogate", "x\xED\xA0\x80", 1},
                      Malformed{"BeyondUnicode", "\xF4\x90\x80\x80", 0}, Malformed{"StrayTrail", "\x80", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::charset
