#pragma once
// Text conversions the registry needs: the suite's single-byte Windows-1252 text, the UTF-16
// that Windows keeps names and string data in, and the UTF-8 some hand-made files use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::registry {

std::u16string Cp1252ToUtf16(std::string_view text);
// Characters without a Windows-1252 form become '?', as Windows' own ANSI conversion does.
std::string Utf16ToCp1252Lossy(std::u16string_view text);
// Nothing when a character has no Windows-1252 form.
std::optional<std::string> Utf16ToCp1252(std::u16string_view text);

// Nothing on a malformed sequence; errorOffset then receives the byte offset of the fault.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text, std::size_t* errorOffset = nullptr);

std::vector<std::uint8_t> ToUtf16LeBytes(std::u16string_view text);
std::u16string FromUtf16LeBytes(const std::uint8_t* data, std::size_t size);  // odd last byte dropped

// Names compare as Windows compares them: upper-cased by charset::UpperCase.
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace kv::registry
