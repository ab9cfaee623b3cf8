#pragma once
// The string cipher of the model: Rijndael (AES) in code-book mode with a key derived from a
// pass phrase, turning text into one line of Base64 and back. The stored data of the suite was
// written by the original cipher component, so the key derivation, the final-block rule and the
// Base64 dialect (including its lenient decoding) are reproduced byte for byte.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Errors/Errors.h"

namespace kv {

// Raised when cipher text cannot be deciphered: too short for one block ("Invalid file format"),
// or a final block whose byte count cannot be right.
class ECipherException : public Error {
public:
    using Error::Error;
};

// Raised when the text given to DecryptString is not Base64 the cipher can read.
class EBase64Error : public Error {
public:
    using Error::Error;
};

// Key sizes with the codes callers pass (0, 1, 2).
enum class TRijndaelKeySize : int { ks128 = 0, ks192 = 1, ks256 = 2 };

// Number of key bytes for a key size: 16, 24 or 32. Throws ECipherException for a code outside 0..2.
std::size_t RijndaelKeyBytes(TRijndaelKeySize keySize);

// The Rijndael cipher component: a key size, a key generated from a pass phrase, and the string
// operations. A component whose key size was never assigned generates no key bytes and runs as
// AES-128 with an all-zero key, as the original did; stored data may depend on that.
class TRijndaelCipher {
public:
    TRijndaelCipher();
    explicit TRijndaelCipher(TRijndaelKeySize keySize);
    virtual ~TRijndaelCipher();
    TRijndaelCipher(const TRijndaelCipher&) = delete;
    TRijndaelCipher& operator=(const TRijndaelCipher&) = delete;

    std::optional<TRijndaelKeySize> KeySize() const { return _KeySize; }
    // Changes the key length only; the key bytes stay until the next GenerateKey.
    void SetKeySize(TRijndaelKeySize keySize);

    // Fills the key from the pass phrase for the current key size (nothing when it is unset).
    void GenerateKey(std::string_view passPhrase);

    // The AES key in use: 16, 24 or 32 bytes.
    std::string Key() const;

    // Enciphers the bytes of Text: whole 16-byte blocks, then a final block holding the remaining
    // 0..15 bytes zero-filled with their count in its last byte; the result is Base64 on one line.
    std::string EncryptString(std::string_view text);

    // Decodes the Base64 text and deciphers it. Throws EBase64Error ("Invalid Base64 Character", or
    // a text ending inside a four-character group) and ECipherException ("Invalid file format" when
    // less than one block decodes, or a final block claiming more than 16 bytes).
    std::string DecryptString(std::string_view text);

private:
    struct TAesContexts;

    std::size_t KeyLength() const;
    TAesContexts& Contexts();

    std::optional<TRijndaelKeySize> _KeySize;
    std::array<std::uint8_t, 32> _Key{};
    std::unique_ptr<TAesContexts> _Contexts;  // built on first use for the current key
};

// The model's cipher: one per thread (see Decoder), 256-bit key at creation, and a key that is
// derived again only when the pass phrase or the key size changes.
class TRijndaelDecoder : public TRijndaelCipher {
public:
    // Key size 256 bits, empty pass phrase, key derived from it.
    TRijndaelDecoder();

    // Stores PassPhrase and derives the key when it differs from the stored one.
    void Initialize(std::string_view passPhrase);

    // Switches to KeySize and derives the key again when it differs from the current one.
    void CalculateKey(TRijndaelKeySize keySize);

    std::string EncryptStr(std::string_view text, TRijndaelKeySize keySize);
    std::string DecryptStr(std::string_view text, TRijndaelKeySize keySize);

    const std::string& PassPhrase() const { return _PassPhrase; }

    // How many times this object has derived its key; key derivation is the costly step, so
    // callers rely on consecutive calls with the same pass phrase reusing the key.
    std::uint64_t KeyDerivations() const { return _KeyDerivations; }

private:
    void DeriveKey();

    std::string _PassPhrase;
    std::uint64_t _KeyDerivations = 0;
};

// The current thread's cipher, created on first use.
TRijndaelDecoder& Decoder();

// Frees the current thread's cipher (module shutdown); the next Decoder() call makes a new one.
void FreeDecoder();

}  // namespace kv
