/*
 * Converts between UTF-8 and Windows-1252. Encoding goes byte by byte through Cp1252ToUnicode and
 * AppendUtf8 and cannot fail. Decoding reads one validated code point at a time with NextCodePoint
 * and throws TextNotStorable when the bytes are not UTF-8 (through NotUtf8, with code point 0) or
 * when UnicodeToCp1252 has no byte for the character.
 */
#include "Platform/Charset/Utf8.h"

#include "Platform/Charset/Cp1252.h"

#include <cstdio>

namespace kv::charset {
namespace {

// Encodes the value without checking it; here it only receives results of Cp1252ToUnicode, which
// need at most three bytes. For example, 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

[[noreturn]] void NotUtf8(std::string_view utf8, std::size_t offset) {
    char text[96];
    // The message gives a 1-based position, while the exception keeps the 0-based offset.
    std::snprintf(text, sizeof text, "The text is not UTF-8: byte 0x%02X at position %zu starts no character",
                  static_cast<unsigned char>(utf8[offset]), offset + 1);
    throw TextNotStorable(text, offset, 0);
}

// The code point starting at utf8[offset]; offset moves past it. Overlong forms, surrogates and
// values above U+10FFFF are not UTF-8.
char32_t NextCodePoint(std::string_view utf8, std::size_t& offset) {
    // Needs offset < utf8.size(). Every failure throws, so offset moves only when a code point is
    // returned.
    const std::size_t start = offset;
    const auto lead = static_cast<unsigned char>(utf8[offset]);
    if (lead < 0x80) {
        ++offset;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, smallest = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF), or 0xF8 and above, is refused here as a lead. Leads
        // 0xF5 to 0xF7 pass this test and are refused later, because they decode above U+10FFFF.
        NotUtf8(utf8, start);
    }
    // A sequence cut off by the end of the text.
    if (utf8.size() - start < length) NotUtf8(utf8, start);
    for (std::size_t i = 1; i < length; ++i) {
        const auto trail = static_cast<unsigned char>(utf8[start + i]);
        if ((trail & 0xC0) != 0x80) NotUtf8(utf8, start);
        c = (c << 6) | (trail & 0x3F);
    }
    // For example, C0 80 decodes to 0, which is below 0x80, the smallest two-byte value, so this
    // overlong form is refused.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) NotUtf8(utf8, start);
    offset = start + length;
    return c;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view stored) {
    std::string out;
    // Only a capacity hint: each byte above 0x7F takes two or three bytes.
    out.reserve(stored.size() + stored.size() / 8);
    for (char byte : stored) AppendUtf8(Cp1252ToUnicode(static_cast<unsigned char>(byte)), out);
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t offset = 0;
    std::size_t position = 0;  // in characters, as a person counts them
    while (offset < utf8.size()) {
        const std::size_t start = offset;
        const char32_t c = NextCodePoint(utf8, offset);
        ++position;
        const auto byte = UnicodeToCp1252(c);
        if (!byte) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            // The message quotes the character's own UTF-8 bytes and its 1-based character
            // position; the exception keeps its byte offset and code point.
            throw TextNotStorable("The character \"" + std::string(utf8.substr(start, offset - start)) + "\" (" +
                                      code + ") at position " + std::to_string(position) +
                                      " cannot be stored: the practice's database holds Windows-1252 text only",
                                  start, c);
        }
        out += static_cast<char>(*byte);
    }
    return out;
}

}  // namespace kv::charset
