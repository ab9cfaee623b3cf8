#pragma once
// Pass-phrase key generation of the original cipher library: its message digest over the pass
// phrase, whose leading bytes are the key. Kept apart from the cipher so it can be checked alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv::cipher {

// Largest digest the generation can give: the size of its internal state.
inline constexpr std::size_t MaxDigestBytes = 256;

// Writes the first Key.size() bytes (at most MaxDigestBytes) of the digest of PassPhrase to Key.
void DerivePassPhraseKey(std::string_view passPhrase, std::span<std::uint8_t> key);

}  // namespace kv::cipher
