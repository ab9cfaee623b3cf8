/*
 * Converts text between the single-byte Windows-1252 form, UTF-16 code units, UTF-8 and
 * little-endian UTF-16 bytes, and compares names without regard to letter case. Windows-1252 turns
 * into UTF-16 one byte to one unit through the charset tables. The reverse direction goes through
 * ToCp1252: the lossy form turns its empty result into '?', and the strict form turns it into
 * failure for the whole string.
 */
#include "Platform/Registry/RegText.h"

#include "Platform/Charset/Cp1252.h"

namespace kv::registry {
namespace {

std::optional<char> ToCp1252(char16_t c) {
    const auto byte = charset::UnicodeToCp1252(c);
    if (!byte) return std::nullopt;
    return static_cast<char>(*byte);
}

}  // namespace

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char b : text) out.push_back(static_cast<char16_t>(charset::Cp1252ToUnicode(b)));
    return out;
}

std::string Utf16ToCp1252Lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(ToCp1252(c).value_or('?'));
    return out;
}

std::optional<std::string> Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        auto b = ToCp1252(c);
        // One character without a mapping fails the whole string, and no partial result is
        // returned.
        if (!b) return std::nullopt;
        out.push_back(*b);
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text, std::size_t* errorOffset) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    auto fail = [&]() -> std::optional<std::u16string> {
        if (errorOffset) *errorOffset = i;
        return std::nullopt;
    };
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t cp;
        // The lead byte sets how many continuation bytes follow, and its payload bits start cp:
        // 0xE2 gives extra 2 and cp 0x2.
        if (lead < 0x80) { extra = 0; cp = lead; }
        else if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
        else return fail();
        // This fails when fewer than extra bytes remain after the lead, leaving errorOffset at the
        // lead byte: a final 0xC3 leaves size - i = 1, which is not above 1.
        if (text.size() - i <= static_cast<std::size_t>(extra)) return fail();
        for (int k = 1; k <= extra; ++k) {
            auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return fail();
            cp = (cp << 6) | (cont & 0x3F);
        }
        static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, which is under 0x80), values past U+10FFFF
        // (leads F5 to F7 produce these) and encoded surrogates.
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
        // Code points above the basic plane become a surrogate pair: U+1F600 minus 0x10000 leaves
        // 0xF600, giving 0xD83D and then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

std::vector<std::uint8_t> ToUtf16LeBytes(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

std::u16string FromUtf16LeBytes(const std::uint8_t* data, std::size_t size) {
    std::u16string out;
    out.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return out;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && charset::UpperCase(a[i]) != charset::UpperCase(b[i])) return false;
    return true;
}

}  // namespace kv::registry
