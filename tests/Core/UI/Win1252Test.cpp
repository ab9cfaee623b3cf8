/*
 * Checks the conversion between Windows-1252 bytes and QString. All 256 bytes must come back
 * unchanged, and the 0x80–0x9F range must map to the code page's characters. Bytes the code page
 * leaves unassigned, such as 0x81 and 0x9D, must pass through as the same code point. Any
 * character the code page lacks must become a single '?'.
 */
#include "Core/UI/Win1252.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(Win1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString text = FromWin1252(all);
    // Exactly one character per byte, so no byte is dropped or widened.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToWin1252(text), all);
}

TEST(Win1252, HighControlRangeMapsToTheCodePageCharacters) {
    struct Case { unsigned char byte; char16_t unicode; };
    const Case cases[] = {{0x80, 0x20AC}, {0x82, 0x201A}, {0x85, 0x2026}, {0x8A, 0x0160},
                          {0x93, 0x201C}, {0x94, 0x201D}, {0x96, 0x2013}, {0x97, 0x2014},
                          {0x99, 0x2122}, {0x9F, 0x0178}, {0x81, 0x0081}, {0x9D, 0x009D},
                          {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0x41, 0x0041}, {0xFF, 0x00FF}};
    for (const Case& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        const QString text = FromWin1252(byte);
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text[0].unicode(), c.unicode) << "byte " << int(c.byte);
        EXPECT_EQ(ToWin1252(QString(QChar(c.unicode))), byte) << "byte " << int(c.byte);
    }
}

TEST(Win1252, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach) {
    EXPECT_EQ(ToWin1252(QString::fromUtf8("a\u03A9b")), "a?b");
    // The emoji is two UTF-16 units, yet it yields only one '?'.
    EXPECT_EQ(ToWin1252(QString::fromUtf8("x\U0001F600y")), "x?y");  // surrogate pair
    EXPECT_EQ(ToWin1252(QString::fromUtf8("\u20AC 5")), "\x80 5");
}

}  // namespace
}  // namespace kv
