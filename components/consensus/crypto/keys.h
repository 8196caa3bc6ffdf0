// The byte forms of keys and signatures as transactions carry them; the
// checks over them are in signatures.h.
#pragma once

#include <array>
#include <cstdint>

namespace solvenby {

// A 33-byte compressed secp256k1 public key, as revealed and hashed.
using PublicKey = std::array<std::uint8_t, 33>;
// A 64-byte BIP-340 signature.
using SchnorrSignature = std::array<std::uint8_t, 64>;

}  // namespace solvenby
