#include "Core/Utils/CipherKey.h"

#include <algorithm>
#include <array>
#include <cstring>

// The digest keeps two pieces of state: a 256-byte pool, seeded with the binary fraction of pi,
// that every input byte is XORed into in turn, and a 128-bit mixing key that takes the input eight
// bytes at a time and is stirred after each eight. At the end the pool is enciphered with a small
// Feistel block cipher keyed by the mixing key, and the key is the leading bytes of the pool.
// Words are 32-bit little-endian, as on the machine the original ran on; sums wrap.

namespace kv::cipher {
namespace {

using Word = std::uint32_t;

// The first 2048 bits of the fraction of pi, most significant byte first.
constexpr std::array<std::uint8_t, MaxDigestBytes> PiFraction = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17,
    0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B, 0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC,
    0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7, 0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96,
    0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99, 0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7,
    0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16, 0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69,
    0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E, 0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58,
    0x71, 0x8B, 0xCD, 0x58, 0x82, 0x15, 0x4A, 0xEE, 0x7B, 0x54, 0xA4, 0x1D, 0xC2, 0x5A, 0x59, 0xB5,
    0x9C, 0x30, 0xD5, 0x39, 0x2A, 0xF2, 0x60, 0x13, 0xC5, 0xD1, 0xB0, 0x23, 0x28, 0x60, 0x85, 0xF0,
    0xCA, 0x41, 0x79, 0x18, 0xB8, 0xDB, 0x38, 0xEF, 0x8E, 0x79, 0xDC, 0xB0, 0x60, 0x3A, 0x18, 0x0E,
    0x6C, 0x9E, 0x0E, 0x8B, 0xB0, 0x1E, 0x8A, 0x3E, 0xD7, 0x15, 0x77, 0xC1, 0xBD, 0x31, 0x4B, 0x27,
    0x78, 0xAF, 0x2F, 0xDA, 0x55, 0x60, 0x5C, 0x60, 0xE6, 0x55, 0x25, 0xF3, 0xAA, 0x55, 0xAB, 0x94,
    0x57, 0x48, 0x98, 0x62, 0x63, 0xE8, 0x14, 0x40, 0x55, 0xCA, 0x39, 0x6A, 0x2A, 0xAB, 0x10, 0xB6,
    0xB4, 0xCC, 0x5C, 0x34, 0x11, 0x41, 0xE8, 0xCE, 0xA1, 0x54, 0x86, 0xAF, 0x7C, 0x72, 0xE9, 0x93,
};

constexpr Word MixingKeySeed = 0x55555555;
constexpr std::size_t BytesPerStir = 8;  // input bytes folded into the mixing key between stirs
constexpr int StirRounds = 4;
constexpr int BlockCipherRounds = 8;
constexpr std::array<Word, 4> SubkeySalts = {0x55555555, 0xAAAAAAAA, 0x33333333, 0xCCCCCCCC};

Word LoadWord(const std::uint8_t* bytes) {
    return Word(bytes[0]) | Word(bytes[1]) << 8 | Word(bytes[2]) << 16 | Word(bytes[3]) << 24;
}

void StoreWord(Word value, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
}

// The add-shift-xor mix shared by the stirring of the mixing key and the block cipher's rounds.
// The seventh step really reads d, not c.
void Mix(Word& a, Word& b, Word& c, Word& d) {
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;
    d += c; c += d; d ^= d << 11;
}

class TBlockCipher {
public:
    explicit TBlockCipher(const std::array<Word, 4>& key) {
        // Four rows of eight subkey words, each the key interleaved with a salt and mixed.
        for (std::size_t row = 0; row < SubkeySalts.size(); ++row) {
            const Word salt = SubkeySalts[row];
            Word a = key[0], b = salt, c = key[1], d = salt;
            Word e = key[2], f = salt, g = key[3], h = salt;
            for (int round = 0; round < 8; ++round) {
                a ^= b << 11; d += a; b += c;
                b ^= c >> 2;  e += b; c += d;
                c ^= d << 8;  f += c; d += e;
                d ^= e >> 16; g += d; e += f;
                e ^= f << 10; h += e; f += g;
                f ^= g >> 4;  a += f; g += h;
                g ^= h << 8;  b += g; h += a;
                h ^= a >> 9;  c += h; a += b;
            }
            const std::array<Word, 8> words = {a, b, c, d, e, f, g, h};
            std::copy(words.begin(), words.end(), _Subkeys.begin() + row * 8);
        }
    }

    // Enciphers one 16-byte block in place: a Feistel network over two 64-bit halves.
    void Encipher(std::uint8_t* block) const {
        Word right0 = LoadWord(block), right1 = LoadWord(block + 4);
        Word left0 = LoadWord(block + 8), left1 = LoadWord(block + 12);
        for (int round = 0; round < BlockCipherRounds; ++round) {
            Word a = right0, b = _Subkeys[2 * round], c = right1, d = _Subkeys[2 * round + 1];
            Mix(a, b, c, d);
            std::swap(a, c);
            std::swap(b, d);
            Mix(a, b, c, d);
            const Word next0 = left0 ^ a ^ b;
            const Word next1 = left1 ^ c ^ d;
            left0 = right0;
            left1 = right1;
            right0 = next0;
            right1 = next1;
        }
        StoreWord(left0, block);
        StoreWord(left1, block + 4);
        StoreWord(right0, block + 8);
        StoreWord(right1, block + 12);
    }

private:
    std::array<Word, 32> _Subkeys{};
};

class TPassPhraseDigest {
public:
    TPassPhraseDigest() : _Pool(PiFraction) { _MixingKey.fill(MixingKeySeed); }

    void Add(std::uint8_t byte) {
        _Pool[_PoolIndex] ^= byte;
        _PoolIndex = (_PoolIndex + 1) % _Pool.size();

        _MixingKey[_KeyIndex / 4] ^= Word(byte) << (8 * (_KeyIndex % 4));
        if (++_KeyIndex == BytesPerStir) {
            StirMixingKey();
            _KeyIndex = 0;
        }
    }

    void Finish(std::span<std::uint8_t> out) {
        // A one followed by zeros up to the next stir, counted into the pool as well.
        const std::size_t padding = BytesPerStir - _KeyIndex;
        Add(1);
        for (std::size_t i = 1; i < padding; ++i) Add(0);

        const TBlockCipher cipher(_MixingKey);
        for (std::size_t offset = 0; offset < _Pool.size(); offset += 16) cipher.Encipher(&_Pool[offset]);
        std::memcpy(out.data(), _Pool.data(), std::min(out.size(), _Pool.size()));
    }

private:
    void StirMixingKey() {
        // The words go in reversed and come out in order.
        Word a = _MixingKey[3], b = _MixingKey[2], c = _MixingKey[1], d = _MixingKey[0];
        for (int round = 0; round < StirRounds; ++round) Mix(a, b, c, d);
        _MixingKey = {a, b, c, d};
    }

    std::array<std::uint8_t, MaxDigestBytes> _Pool;
    std::size_t _PoolIndex = 0;
    std::array<Word, 4> _MixingKey;
    std::size_t _KeyIndex = 0;
};

}  // namespace

void DerivePassPhraseKey(std::string_view passPhrase, std::span<std::uint8_t> key) {
    TPassPhraseDigest digest;
    for (char c : passPhrase) digest.Add(static_cast<std::uint8_t>(c));
    digest.Finish(key);
}

}  // namespace kv::cipher
