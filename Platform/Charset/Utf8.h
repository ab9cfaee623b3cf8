#pragma once
// The one boundary between a Linux host's text and the practice's stored text. The database and
// every enciphered content hold Windows-1252 bytes (other sites and stored data rely on them byte
// for byte), while a Linux program reads and writes UTF-8. Hosts convert what a user typed with
// Utf8ToCp1252 before handing it to the model, and what the model gives back with Cp1252ToUtf8
// before showing or printing it. A character 1252 cannot hold is refused, never stored as "?".
#include "Platform/Errors/Errors.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::charset {

// A text that cannot become Windows-1252: a character the code page lacks, or bytes that are not
// UTF-8. The message names the character (or the byte) and where it is, so a user can mend it.
class TextNotStorable : public kv::Error {
public:
    TextNotStorable(const std::string& message, std::size_t offset, char32_t codePoint)
        : kv::Error(message), offset_(offset), codePoint_(codePoint) {}
    // Byte offset of the offending character in the UTF-8 input.
    std::size_t Offset() const { return offset_; }
    // The character 1252 lacks; 0 when the input was not UTF-8.
    char32_t CodePoint() const { return codePoint_; }

private:
    std::size_t offset_;
    char32_t codePoint_;
};

// Stored Windows-1252 bytes as UTF-8. Every byte has a character (the five bytes 1252 leaves
// undefined become the C1 control of the same number), so this never fails and round-trips.
std::string Cp1252ToUtf8(std::string_view stored);

// UTF-8 text as Windows-1252 bytes. Throws TextNotStorable for a character 1252 lacks
// ("The character "ł" (U+0142) at position 3 cannot be stored: the practice's database holds
// Windows-1252 text only") and for bytes that are not UTF-8.
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace kv::charset
