#pragma once
// Windows-1252, the single-byte character set of the suite's text.
#include <optional>

namespace kv::richtext {

// The Unicode code point of a 1252 byte. The five bytes 1252 leaves undefined map to the C1
// control of the same number, as Windows does.
char32_t Cp1252ToUnicode(unsigned char byte);

// The 1252 byte of a code point, or nothing when 1252 has no such character.
std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint);

}  // namespace kv::richtext
