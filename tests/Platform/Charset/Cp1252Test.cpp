#include "Platform/Charset/Cp1252.h"

#include <gtest/gtest.h>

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

TEST(Cp1252, LossyTextHasOneQuestionMarkPerMissingCharacter) {
    EXPECT_EQ(UnicodeToCp1252Lossy(U"\u010Cl\u00E1nek \U0001F600\u20AC?"), "?l\xE1nek ?\x80?");
    EXPECT_EQ(UnicodeToCp1252Lossy(U""), "");
}


}  // namespace
}  // namespace kv::charset
