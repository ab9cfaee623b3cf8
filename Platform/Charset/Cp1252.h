#pragma once
// Windows-1252, the single-byte character set of all the suite's text. Every layer that meets
// Unicode (registry files, RTF, Qt widgets) converts through these two functions, and every
// comparison that ignores letter case folds through the upper-casing below.
#include <optional>
#include <string>
#include <string_view>

namespace kv::charset {

// The Unicode code point of a 1252 byte. The five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same number, as Windows does, so every byte round-trips.
char32_t Cp1252ToUnicode(unsigned char byte);

// The 1252 byte of a code point, or nothing when 1252 has no such character.
std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint);

// Upper case of a UTF-16 code unit, as Windows' own upcase table folds the letters a name may
// hold: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic. Anything else is returned as is.
char16_t UpperCase(char16_t c);

// Upper case of a Windows-1252 byte: the byte of its Unicode upper case, or the byte itself when
// 1252 has no such letter (so e acute becomes E acute, s caron S caron, y diaeresis Y diaeresis,
// while sharp s and micro sign stay).
unsigned char UpperCp1252(unsigned char byte);
std::string UpperCp1252(std::string_view text);
// Equal when upper-cased by UpperCp1252.
bool SameTextCp1252(std::string_view a, std::string_view b);

// Text in 1252 as a Western Windows system converts it: '?' for each character 1252 lacks.
std::string UnicodeToCp1252Lossy(std::u32string_view text);

}  // namespace kv::charset
