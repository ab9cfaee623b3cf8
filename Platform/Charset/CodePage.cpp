#include "Platform/Charset/CodePage.h"

#include <array>
#include <bit>
#include <cerrno>
#include <string>

#include "Platform/Charset/Cp1252.h"

namespace kv::charset {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
const std::size_t kIconvFailed = static_cast<std::size_t>(-1);

// The C library's name of a Windows code page: most are "CP" and the number.
std::string IconvName(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 10000: return "MACINTOSH";
        case 10007: return "MAC-CYRILLIC";
        case 10029: return "MAC-CENTRALEUROPE";
        case 1361: return "JOHAB";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        default: break;
    }
    if (codePage >= 28591 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// Converts what iconv can of in, appending to out; stops at the end of in or at a byte that
// starts no complete character. Returns false in the second case.
bool ConvertSome(iconv_t converter, const char*& in, std::size_t& inLeft, std::u32string& out) {
    std::array<char32_t, 256> buffer;
    while (true) {
        char* outPos = reinterpret_cast<char*>(buffer.data());
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter, const_cast<char**>(&in), &inLeft, &outPos, &outLeft);
        const int error = errno;
        out.append(buffer.data(), (sizeof buffer - outLeft) / sizeof(char32_t));
        if (result != kIconvFailed) return true;
        if (error != E2BIG) return false;
    }
}

// Ends the conversion: a converter that composes characters (Vietnamese 1258 joins a letter and
// the tone mark after it) hands over the letter it still holds, and starts afresh.
void Finish(iconv_t converter, std::u32string& out) {
    std::array<char32_t, 8> buffer;
    char* outPos = reinterpret_cast<char*>(buffer.data());
    std::size_t outLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &outPos, &outLeft);
    out.append(buffer.data(), (sizeof buffer - outLeft) / sizeof(char32_t));
}

}  // namespace

CodePageDecoder::CodePageDecoder(int codePage) {
    if (codePage == kCp1252 || codePage <= 0 || codePage > 65535) {
        fallback_ = codePage != kCp1252;
        return;
    }
    const iconv_t converter = iconv_open(kUtf32, IconvName(codePage).c_str());
    if (converter == kNoConverter) {
        fallback_ = true;
        return;
    }
    iconv_ = converter;
    // RTF's own words and a document's digits and letters are ASCII; a code page that changes
    // them would turn plain text into something else.
    const std::string_view ascii = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::u32string decoded;
    Decode(ascii, decoded);
    if (decoded != std::u32string(ascii.begin(), ascii.end())) {
        iconv_close(iconv_);
        iconv_ = nullptr;
        fallback_ = true;
    }
}

CodePageDecoder::~CodePageDecoder() {
    if (iconv_ != nullptr) iconv_close(iconv_);
}

void CodePageDecoder::Decode(std::string_view bytes, std::u32string& out) {
    if (iconv_ == nullptr) {
        for (char byte : bytes) out += Cp1252ToUnicode(static_cast<unsigned char>(byte));
        return;
    }
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    while (!ConvertSome(iconv_, in, inLeft, out) && inLeft > 0) {
        Finish(iconv_, out);
        out += kReplacementCharacter;
        ++in;
        --inLeft;
    }
    Finish(iconv_, out);
}

}  // namespace kv::charset
