// XChaCha20-Poly1305 (IETF construction, libsodium) for the keystore and the
// sealed files.
//
// seal() gives the ciphertext followed by its 16-byte tag; open() gives the
// plaintext, or nothing when the input is shorter than the tag, the key or
// nonce has the wrong size, or the tag does not verify. Pure functions, safe
// on any thread.
#pragma once

#include <cstddef>
#include <optional>

#include "common/bytes.h"

namespace solvenby::aead {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;

// Nothing only when the output cannot be formed (wrong key or nonce size).
std::optional<Bytes> xchacha_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);

std::optional<Bytes> xchacha_open(ByteView key, ByteView nonce, ByteView ciphertext, ByteView aad);

}  // namespace solvenby::aead
