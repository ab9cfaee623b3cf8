// The string cipher on a 10 MB text, next to what plain OpenSSL does with the same buffer
// (AES-256-ECB and EVP_EncodeBlock / EVP_DecodeBlock into buffers made beforehand). The cipher
// should reach at least half the OpenSSL rate.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Utils/Cipher.h"

namespace {

constexpr std::size_t TextBytes = 10 * 1024 * 1024;
constexpr const char* PassPhrase = "LOW_ON_STONES";

// Built once on first use and shared by all four benchmarks. Each byte is the top eight bits of a
// 32-bit linear congruential state that starts at 12345, so every run uses the same 10 MiB, zero
// bytes included.
const std::string& Text() {
    static const std::string text = [] {
        std::string bytes(TextBytes, '\0');
        std::uint32_t state = 12345;
        for (char& c : bytes) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 24);
        }
        return bytes;
    }();
    return text;
}

struct TContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Initializes a TRijndaelDecoder with the same pass phrase, so OpenSSL encrypts with the key the
// cipher derives. ECB takes no IV. Throws when the context cannot be made or set up.
std::unique_ptr<EVP_CIPHER_CTX, TContextDeleter> AesContext(bool encrypt) {
    kv::TRijndaelDecoder decoder;
    decoder.Initialize(PassPhrase);
    const std::string key = decoder.Key();
    std::unique_ptr<EVP_CIPHER_CTX, TContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                                      reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt) != 1)
        throw std::runtime_error("AES set-up failed");
    // With padding off, EVP_CipherUpdate handles whole 16-byte blocks only. TextBytes is 655360
    // blocks exactly, so `written` equals the text size and no final call is needed.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    return context;
}

void BM_EncryptString(benchmark::State& state) {
    // Set-up happens before the timed loop, so only EncryptString is measured.
    kv::Decoder().Initialize(PassPhrase);
    for (auto _ : state) benchmark::DoNotOptimize(kv::Decoder().EncryptString(Text()));
    // Counts plaintext bytes, so all four rates share the same 10 MB basis.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextBytes));
}

void BM_DecryptString(benchmark::State& state) {
    kv::Decoder().Initialize(PassPhrase);
    // The ciphertext is made once outside the loop, so only decryption is timed.
    const std::string cipherText = kv::Decoder().EncryptString(Text());
    for (auto _ : state) benchmark::DoNotOptimize(kv::Decoder().DecryptString(cipherText));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextBytes));
}

void BM_OpenSslAesEcbThenEncodeBlock(benchmark::State& state) {
    const auto context = AesContext(true);
    const std::string& text = Text();
    std::vector<unsigned char> blocks(text.size());
    // EVP_EncodeBlock writes 4 characters per 3 bytes, rounded up, plus a NUL. For 10485760 bytes
    // that is 3495254 groups, 13981016 characters plus 1. The buffer is 3495253*4+5 = 13981017
    // bytes.
    std::vector<unsigned char> base64(blocks.size() / 3 * 4 + 5);
    for (auto _ : state) {
        int written = 0;
        EVP_CipherUpdate(context.get(), blocks.data(), &written,
                         reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        EVP_EncodeBlock(base64.data(), blocks.data(), written);
        benchmark::DoNotOptimize(base64.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextBytes));
}

void BM_OpenSslDecodeBlockThenAesEcb(benchmark::State& state) {
    const auto encryptContext = AesContext(true);
    const auto context = AesContext(false);
    const std::string& text = Text();
    std::vector<unsigned char> blocks(text.size());
    int written = 0;
    EVP_CipherUpdate(encryptContext.get(), blocks.data(), &written,
                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    std::vector<unsigned char> base64(blocks.size() / 3 * 4 + 5);
    const int base64Length = EVP_EncodeBlock(base64.data(), blocks.data(), written);
    // EVP_DecodeBlock writes 3 bytes per 4 characters, padding included: 3495254*3 = 10485762
    // bytes, two beyond the blocks, hence the extra 3. Only blocks.size() bytes go to AES.
    std::vector<unsigned char> decoded(blocks.size() + 3);
    std::vector<unsigned char> plain(blocks.size());
    for (auto _ : state) {
        EVP_DecodeBlock(decoded.data(), base64.data(), base64Length);
        EVP_CipherUpdate(context.get(), plain.data(), &written, decoded.data(), static_cast<int>(blocks.size()));
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextBytes));
}

}  // namespace

// Each string-cipher benchmark is followed by its OpenSSL counterpart, reported in milliseconds.
BENCHMARK(BM_EncryptString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAesEcbThenEncodeBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslDecodeBlockThenAesEcb)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
