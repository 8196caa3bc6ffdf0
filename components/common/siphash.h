// SipHash-c-d (Aumasson and Bernstein): a keyed 64-bit hash of short inputs.
//
// One routine serves every round count: SipHash-2-4 is the published PRF,
// SipHash-1-3 the faster variant for hash tables and sketches, where an
// attacker who cannot see the key only needs to be kept from steering
// collisions. Pure functions, safe on any thread; nothing allocates.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"

namespace solvenby::siphash {

using Key = std::array<std::uint8_t, 16>;

// SipHash with `c` compression rounds per 8-byte word and `d` finalisation
// rounds, over `data` under the 128-bit `key` (two little-endian words).
std::uint64_t hash(unsigned c, unsigned d, const Key& key, ByteView data);

inline std::uint64_t hash24(const Key& key, ByteView data) {
  return hash(2, 4, key, data);
}
inline std::uint64_t hash13(const Key& key, ByteView data) {
  return hash(1, 3, key, data);
}

}  // namespace solvenby::siphash
