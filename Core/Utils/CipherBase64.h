#pragma once
// The Base64 dialect of the cipher text: standard alphabet with "=" padding on one line when
// encoding; lenient when decoding, as the original was (see DecodeBase64).
#include <string>
#include <string_view>

namespace kv::cipher {

// Standard Base64 of Bytes, one line, padded with "=".
std::string EncodeBase64(std::string_view bytes);

// Decodes Text four characters at a time. Any character outside '+'..'z' raises EBase64Error
// "Invalid Base64 Character"; characters inside that range but outside the alphabet ('-', '_',
// '=', ...) count as the value 0x7F, and the bits they shift into a byte are kept. A "=" as the
// third character of a group ends that group after one byte, as the fourth after two bytes,
// wherever the group stands. A text ending inside a group raises EBase64Error.
std::string DecodeBase64(std::string_view text);

}  // namespace kv::cipher
