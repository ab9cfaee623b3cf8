/*
 * Converts between Windows-1252 bytes and Unicode with one 32-entry table for the bytes 0x80 to
 * 0x9F and identity elsewhere, then builds case folding on top. UpperCase folds a UTF-16 unit;
 * UpperCp1252 maps a byte to the 1252 byte of its upper case through a 256-entry table filled once
 * from both conversions; SameTextCp1252 and the text overload apply that table byte by byte.
 */
#include "Platform/Charset/Cp1252.h"

#include <array>

namespace kv::charset {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of 1252 equals Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint) {
    // Below 0x80 and from 0xA0 to 0xFF a code point is its own byte; anything else is looked for
    // among the 32 table entries, so a code point of 0x80 to 0x9F maps back only when the table
    // holds it.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<unsigned char>(codePoint);
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHighControls[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

char16_t UpperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    if (c < 0xE0) return c;
    // Latin-1 lower-case letters sit 0x20 above their capitals (0xE9 gives 0xC9); 0xF7 is no
    // letter and stays.
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower case on even/odd code points, shifted by one
        // in the stretch 0x139-0x148 and 0x179-0x17E.
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool lower = shifted ? (c % 2 == 0) : (c % 2 == 1);
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return lower ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

unsigned char UpperCp1252(unsigned char byte) {
    // Built on the first call as a function-local static, so its initialisation is thread-safe.
    // For example, byte 0x61 becomes code 0x61, upper case 0x41, and then byte 0x41; a byte whose
    // upper case 1252 lacks maps to itself.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> upper{};
        for (unsigned b = 0; b < 256; ++b) {
            const char32_t code = Cp1252ToUnicode(static_cast<unsigned char>(b));
            const auto folded = code <= 0xFFFF ? UnicodeToCp1252(UpperCase(static_cast<char16_t>(code))) : std::nullopt;
            upper[b] = folded ? *folded : static_cast<unsigned char>(b);
        }
        return upper;
    }();
    return table[byte];
}

std::string UpperCp1252(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
    return upper;
}

bool SameTextCp1252(std::string_view a, std::string_view b) {
    // Folding keeps one byte for one byte, so texts of different length never match; two empty
    // texts are equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperCp1252(static_cast<unsigned char>(a[i])) != UpperCp1252(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string UnicodeToCp1252Lossy(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each code point gives exactly one byte, so the reserve of the text's length is exact.
    for (char32_t c : text) out += static_cast<char>(UnicodeToCp1252(c).value_or('?'));
    return out;
}

}  // namespace kv::charset
