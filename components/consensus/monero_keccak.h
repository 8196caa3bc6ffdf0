// Keccak-256 in its original form, as Monero's fast hash uses it: rate 136
// bytes, padding byte 0x01 (not SHA-3's 0x06), 32-byte output.
//
// Pure and allocation-free; safe from any thread.
#pragma once

#include "common/bytes.h"
#include "common/hash256.h"

namespace solvenby::monero {

Hash256 keccak256(ByteView data);

// Keccak-256 of the 64-byte concatenation a ‖ b: one node of Monero's trees.
Hash256 keccak256_pair(const Hash256& a, const Hash256& b);

}  // namespace solvenby::monero
