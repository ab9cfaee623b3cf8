// DecryptString takes text from storage that may be damaged or foreign: it must either return
// bytes or raise one of the cipher's errors, and never read outside its buffers. Text that the
// cipher itself made must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Utils/Cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kv::TRijndaelDecoder& decoder = kv::Decoder();
    decoder.Initialize("LOW_ON_STONES");

    try {
        const std::string plain = decoder.DecryptString(input);
        if (plain.size() > size) __builtin_trap();  // at most 3/4 of the text can decode
    } catch (const kv::ECipherException&) {
    } catch (const kv::EBase64Error&) {
    }

    if (decoder.DecryptString(decoder.EncryptString(input)) != input) __builtin_trap();
    return 0;
}
