/*
 * Encodes and decodes the cipher text's Base64 using two tables built once. A 256-entry decode
 * table separates alphabet letters, other characters from '+' to 'z', and everything else; a pair
 * table gives two output characters for each 12-bit value. EncodeBase64 writes four characters for
 * every three bytes and pads the last partial group with '='. DecodeBase64 checks the length
 * first, then turns each four-character group into one to three bytes, ending a group early at
 * '='.
 */
#include "Core/Utils/CipherBase64.h"

#include <array>
#include <cstdint>

#include "Core/Utils/Cipher.h"

namespace kv::cipher {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t NotInAlphabet = 0x7F;  // what the original decodes '-', '_', '=' ... to
constexpr std::uint8_t OutOfRange = 0xFF;     // below '+' or above 'z': rejected

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    // Every character from '+' to 'z' starts as NotInAlphabet and every other one as OutOfRange.
    // The second loop then overwrites the 64 alphabet letters with their values.
    for (int c = 0; c < 256; ++c) table[c] = (c >= '+' && c <= 'z') ? NotInAlphabet : OutOfRange;
    for (int value = 0; value < 64; ++value) table[static_cast<unsigned char>(Alphabet[value])] = std::uint8_t(value);
    return table;
}

constexpr std::array<std::uint8_t, 256> DecodeTable = MakeDecodeTable();

// Two characters for every 12-bit value, so that three bytes encode with two look-ups.
std::array<char, 2 * 4096> MakePairTable() {
    std::array<char, 2 * 4096> table{};
    for (int value = 0; value < 4096; ++value) {
        table[2 * value] = Alphabet[value >> 6];
        table[2 * value + 1] = Alphabet[value & 0x3F];
    }
    return table;
}

const std::array<char, 2 * 4096> PairTable = MakePairTable();

[[noreturn]] void ThrowInvalidCharacter() { throw EBase64Error("Invalid Base64 Character"); }

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    // Rounds up to whole groups: 4 bytes give (4+2)/3*4 = 8 characters.
    std::string text((size + 2) / 3 * 4, '\0');
    char* out = text.data();

    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, out += 4) {
        const std::uint32_t triple = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        // The top 12 bits of the triple give characters one and two, and the low 12 bits give
        // characters three and four.
        const char* high = &PairTable[2 * (triple >> 12)];
        const char* low = &PairTable[2 * (triple & 0xFFF)];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
    }
    if (const std::size_t rest = size - i; rest > 0) {
        const std::uint32_t first = in[i];
        const std::uint32_t second = rest == 2 ? in[i + 1] : 0;
        out[0] = Alphabet[first >> 2];
        // With one byte left, 0x41 gives Alphabet[16] for both characters, so the group is "QQ==".
        out[1] = Alphabet[((first << 4) | (second >> 4)) & 0x3F];
        out[2] = rest == 2 ? Alphabet[(second << 2) & 0x3F] : '=';
        out[3] = '=';
    }
    return text;
}

std::string DecodeBase64(std::string_view text) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();

    if (size % 4 != 0) {
        // The original read past the text here and decoded whatever memory followed; only a
        // character it would have rejected anyway keeps its own error.
        for (std::size_t i = 0; i < size; ++i)
            if (DecodeTable[in[i]] == OutOfRange) ThrowInvalidCharacter();
        throw EBase64Error("Invalid Base64 text: its length " + std::to_string(size) +
                           " is not a multiple of four");
    }

    std::string bytes(size / 4 * 3, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::uint8_t* const start = out;
    for (std::size_t i = 0; i < size; i += 4) {
        const std::uint8_t c0 = DecodeTable[in[i]], c1 = DecodeTable[in[i + 1]];
        const std::uint8_t c2 = DecodeTable[in[i + 2]], c3 = DecodeTable[in[i + 3]];
        // OutOfRange has its top bit set while 0x7F and the alphabet values do not, so one OR
        // rejects any out-of-range character and lets 0x7F through.
        if ((c0 | c1 | c2 | c3) & 0x80) ThrowInvalidCharacter();
        // Values of 0x7F spill into neighbouring bits; the byte keeps what lands in it.
        *out++ = std::uint8_t(c0 << 2 | c1 >> 4);
        if (in[i + 2] == '=') continue;
        *out++ = std::uint8_t(c1 << 4 | c2 >> 2);
        if (in[i + 3] == '=') continue;
        *out++ = std::uint8_t(c2 << 6 | c3);
    }
    // Shrinks the result to what was written, which is less than size/4*3 when groups end at '='.
    bytes.resize(static_cast<std::size_t>(out - start));
    return bytes;
}

}  // namespace kv::cipher
