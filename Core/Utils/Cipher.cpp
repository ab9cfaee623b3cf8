/*
 * Implements the AES string cipher on OpenSSL EVP ECB contexts with padding turned off.
 * TRijndaelCipher keeps a key size, a 32-byte key buffer filled by the pass-phrase digest, and an
 * encrypt/decrypt context pair that is built on first use and dropped on every key or size change.
 * Encryption copies the text into whole blocks plus a final block whose last byte holds its text
 * count, enciphers them and encodes the result as Base64; decryption reverses these steps.
 * TRijndaelDecoder adds a stored pass phrase and derives the key again only when something
 * changes, and Decoder keeps one of them per thread.
 */
#include "Core/Utils/Cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "Core/Utils/CipherBase64.h"
#include "Core/Utils/CipherKey.h"

namespace kv {
namespace {

constexpr std::size_t BlockSize = 16;
constexpr std::size_t UnsetKeyBytes = 16;  // a component without key size runs AES-128

struct TCipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextDeleter>;

[[noreturn]] void ThrowOpenSslError(const char* what) {
    // Takes the oldest queued OpenSSL error for the message, then clears the queue so that a later
    // failure does not report this one.
    const unsigned long code = ERR_get_error();
    char reason[256] = "unknown error";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    throw ECipherException(std::string("AES ") + what + " failed: " + reason);
}

const EVP_CIPHER* AesEcb(std::size_t keyBytes) {
    switch (keyBytes) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    // Only 16 and 24 are matched here; 32, the one other length KeyLength gives, falls to the
    // default.
    default: return EVP_aes_256_ecb();
    }
}

TCipherContext MakeContext(const std::uint8_t* key, std::size_t keyBytes, bool encrypt) {
    TCipherContext context(EVP_CIPHER_CTX_new());
    if (!context) ThrowOpenSslError("context allocation");
    if (EVP_CipherInit_ex(context.get(), AesEcb(keyBytes), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        ThrowOpenSslError("key set-up");
    // Padding stays off because the final-block rule replaces PKCS padding. Each update must
    // therefore return exactly as many bytes as it was given.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    return context;
}

// Runs whole blocks through an ECB context; In and Out may be the same buffer.
void CipherBlocks(EVP_CIPHER_CTX* context, const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
    // EVP takes an int length, so each chunk is capped at the largest multiple of 16 not above
    // INT_MAX. This keeps every chunk a whole number of blocks.
    constexpr std::size_t MaxChunk = std::size_t(INT_MAX) / BlockSize * BlockSize;
    while (bytes > 0) {
        const std::size_t chunk = std::min(bytes, MaxChunk);
        int written = 0;
        if (EVP_CipherUpdate(context, out, &written, in, static_cast<int>(chunk)) != 1 ||
            static_cast<std::size_t>(written) != chunk)
            ThrowOpenSslError("block operation");
        in += chunk;
        out += chunk;
        bytes -= chunk;
    }
}

}  // namespace

std::size_t RijndaelKeyBytes(TRijndaelKeySize keySize) {
    switch (keySize) {
    case TRijndaelKeySize::ks128: return 16;
    case TRijndaelKeySize::ks192: return 24;
    case TRijndaelKeySize::ks256: return 32;
    }
    throw ECipherException("Invalid key size code " + std::to_string(static_cast<int>(keySize)));
}

// ---------------------------------------------------------------------------------------------
// TRijndaelCipher

struct TRijndaelCipher::TAesContexts {
    TCipherContext Encrypt;
    TCipherContext Decrypt;
};

TRijndaelCipher::TRijndaelCipher() = default;

TRijndaelCipher::TRijndaelCipher(TRijndaelKeySize keySize) { SetKeySize(keySize); }

TRijndaelCipher::~TRijndaelCipher() = default;

void TRijndaelCipher::SetKeySize(TRijndaelKeySize keySize) {
    RijndaelKeyBytes(keySize);  // rejects a code outside 0..2 before anything changes
    _KeySize = keySize;
    // Dropping the contexts makes the next Contexts() call rebuild them for the new length.
    _Contexts.reset();
}

// With no size set, GenerateKey never writes _Key, and the length falls back to 16.
std::size_t TRijndaelCipher::KeyLength() const { return _KeySize ? RijndaelKeyBytes(*_KeySize) : UnsetKeyBytes; }

namespace {
std::atomic<std::uint64_t> keysGenerated{0};
}  // namespace

void TRijndaelCipher::GenerateKey(std::string_view passPhrase) {
    if (!_KeySize) return;
    cipher::DerivePassPhraseKey(passPhrase, std::span(_Key.data(), RijndaelKeyBytes(*_KeySize)));
    _Contexts.reset();
    keysGenerated.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t TRijndaelCipher::KeysGeneratedInProcess() { return keysGenerated.load(std::memory_order_relaxed); }

std::string TRijndaelCipher::Key() const {
    return std::string(reinterpret_cast<const char*>(_Key.data()), KeyLength());
}

TRijndaelCipher::TAesContexts& TRijndaelCipher::Contexts() {
    if (!_Contexts) {
        auto contexts = std::make_unique<TAesContexts>();
        // Both contexts are built before _Contexts is assigned, so a throw from the second one
        // leaves nothing cached.
        contexts->Encrypt = MakeContext(_Key.data(), KeyLength(), true);
        contexts->Decrypt = MakeContext(_Key.data(), KeyLength(), false);
        _Contexts = std::move(contexts);
    }
    return *_Contexts;
}

std::string TRijndaelCipher::EncryptString(std::string_view text) {
    // For 20 bytes, wholeBytes = 16 and rest = 4, so blocks holds 32 bytes. For exactly 16 bytes,
    // rest is 0 and a zero-filled final block ending in 0 still follows.
    const std::size_t wholeBytes = text.size() / BlockSize * BlockSize;
    const std::size_t rest = text.size() - wholeBytes;

    std::string blocks(wholeBytes + BlockSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(blocks.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());

    // The final block is always there, so that its last byte can say how much of it is text.
    if (rest > 0) std::memcpy(out + wholeBytes, in + wholeBytes, rest);
    out[wholeBytes + BlockSize - 1] = static_cast<std::uint8_t>(rest);

    EVP_CIPHER_CTX* context = Contexts().Encrypt.get();
    // Whole blocks go from the text straight into the output, and the final block is then
    // enciphered in place.
    CipherBlocks(context, in, out, wholeBytes);
    CipherBlocks(context, out + wholeBytes, out + wholeBytes, BlockSize);
    return cipher::EncodeBase64(blocks);
}

std::string TRijndaelCipher::DecryptString(std::string_view text) {
    std::string bytes = cipher::DecodeBase64(text);
    // Bytes after the last whole block are ignored, as the original did.
    const std::size_t blockBytes = bytes.size() / BlockSize * BlockSize;
    // Fewer than 16 decoded bytes leave no block; for example, 16 Base64 characters decode to at
    // most 12 bytes.
    if (blockBytes == 0) throw ECipherException("Invalid file format");

    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    CipherBlocks(Contexts().Decrypt.get(), data, data, blockBytes);

    const std::size_t finalBlock = blockBytes - BlockSize;
    // The last deciphered byte is the final block's text count; a count of 4 keeps finalBlock + 4
    // bytes.
    const std::size_t count = data[finalBlock + BlockSize - 1];
    if (count > BlockSize) {
        // The original copied that many bytes from a 16-byte buffer, returning whatever memory
        // followed it; this happens with the wrong key or damaged text.
        throw ECipherException("Invalid cipher text: the final block claims " + std::to_string(count) +
                               " bytes, but holds at most 16");
    }
    // For counts below 16, this drops the zero fill and the count byte itself.
    bytes.resize(finalBlock + count);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// TRijndaelDecoder

TRijndaelDecoder::TRijndaelDecoder() : TRijndaelCipher(TRijndaelKeySize::ks256) { DeriveKey(); }

void TRijndaelDecoder::DeriveKey() {
    GenerateKey(_PassPhrase);
    ++_KeyDerivations;
}

void TRijndaelDecoder::Initialize(std::string_view passPhrase) {
    // An unchanged phrase keeps the current key and skips the costly derivation.
    if (passPhrase == _PassPhrase) return;
    _PassPhrase.assign(passPhrase);
    DeriveKey();
}

void TRijndaelDecoder::CalculateKey(TRijndaelKeySize keySize) {
    // The constructor already set ks256, so calls that pass ks256 derive nothing.
    if (KeySize() == keySize) return;
    SetKeySize(keySize);
    DeriveKey();
}

std::string TRijndaelDecoder::EncryptStr(std::string_view text, TRijndaelKeySize keySize) {
    CalculateKey(keySize);
    return EncryptString(text);
}

std::string TRijndaelDecoder::DecryptStr(std::string_view text, TRijndaelKeySize keySize) {
    CalculateKey(keySize);
    return DecryptString(text);
}

// ---------------------------------------------------------------------------------------------
// Per-thread instance

namespace {
// Each thread gets its own decoder because the key and the cached contexts change while it is in
// use.
thread_local std::unique_ptr<TRijndaelDecoder> ThreadDecoder;
}

TRijndaelDecoder& Decoder() {
    // Built on demand, so Decoder after FreeDecoder gives a fresh decoder with an empty phrase and
    // a 256-bit key.
    if (!ThreadDecoder) ThreadDecoder = std::make_unique<TRijndaelDecoder>();
    return *ThreadDecoder;
}

void FreeDecoder() { ThreadDecoder.reset(); }

}  // namespace kv
