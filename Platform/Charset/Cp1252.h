#pragma once
// Windows-1252, the single-byte character set of all the suite's text. Every layer that meets
// Unicode (registry files, RTF, Qt widgets) converts through these two functions.
#include <optional>
#include <string>
#include <string_view>

namespace kv::charset {

// The Unicode code point of a 1252 byte. The five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same number, as Windows does, so every byte round-trips.
char32_t Cp1252ToUnicode(unsigned char byte);

// The 1252 byte of a code point, or nothing when 1252 has no such character.
std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint);

// Text in 1252 as a Western Windows system converts it: '?' for each character 1252 lacks.
std::string UnicodeToCp1252Lossy(std::u32string_view text);

}  // namespace kv::charset
