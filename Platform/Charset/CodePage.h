#pragma once
// Windows code pages as outside documents declare them (an RTF file's \ansicpg, a font's
// character set), decoded into Unicode by the C library's iconv. Windows-1252 itself is decoded
// by Cp1252.h, so its five undefined bytes keep their C1 meaning and every byte round-trips.
#include <iconv.h>

#include <string>
#include <string_view>

namespace kv::charset {

inline constexpr int kCp1252 = 1252;
inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

class CodePageDecoder {
public:
    // A decoder for Windows code page `codePage`. Code pages the C library cannot convert, and
    // those that do not keep ASCII as it is (EBCDIC and the like, never seen in real documents),
    // decode as Windows-1252 instead; IsFallback tells.
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    bool IsFallback() const { return fallback_; }

    // Appends the characters of bytes to out. The bytes of a multi-byte character (a lead and
    // trail byte of a double-byte code page, a UTF-8 sequence) must be given in one call. A byte
    // that starts no valid character, or a lead byte whose trail is missing, becomes U+FFFD and
    // decoding goes on with the next byte, so nothing after a damaged character is lost.
    void Decode(std::string_view bytes, std::u32string& out);

private:
    iconv_t iconv_ = nullptr;  // null for Windows-1252
    bool fallback_ = false;
};

}  // namespace kv::charset
