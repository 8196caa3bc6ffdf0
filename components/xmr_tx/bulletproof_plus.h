// Bulletproofs+, the aggregated range proof of a RingCT transaction's
// output amounts (each below 2^64), as the chain checks it since view
// tags came in.
//
// For m amounts v[j] with masks gamma[j], padded to M = the next power of
// two (at most 16) and MN = 64 M bits, the proof commits to the bits of
// the amounts with the generators Gi[k], Hi[k] (Hi[k] = Hp'(2k),
// Gi[k] = Hp'(2k + 1), Hp'(x) = hash_to_point(Keccak(H || "bulletproof_plus"
// || varint(x)))), runs the weighted inner-product argument over log2(MN)
// rounds with challenges from a Keccak transcript that starts at
// hash_to_point(Keccak("bulletproof_plus_transcript")), and ends with A1,
// B and the responses r1, s1, d1. Every point the proof carries is stored
// divided by 8, as the chain multiplies them back; the commitments V[j] =
// (gamma[j] G + v[j] H) / 8 are not written in a transaction (its outputs'
// commitments are 8 V[j]).
//
// Masks are secret and arrive in Secret buffers; the nonces come from the
// caller's random source. Pure functions, safe on any thread at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "xmr_tx/monero_crypto.h"

namespace solvenby::xmr_tx {

inline constexpr std::size_t kMaxProofAmounts = 16;

struct BulletproofPlus {
  std::vector<Key32> v;  // commitments / 8
  Key32 a{}, a1{}, b{};
  Key32 r1{}, s1{}, d1{};
  std::vector<Key32> l, r;
  bool operator==(const BulletproofPlus&) const = default;
};

// A proof for 1 to 16 amounts; `masks` holds one 32-byte canonical scalar
// per amount, back to back.
Result<BulletproofPlus, std::string> bulletproof_plus_prove(const std::vector<std::uint64_t>& amounts,
                                                            const Secret& masks,
                                                            const RandomSource& rng);

// Whether the proof shows every commitment 8 V[j] to hold an amount below
// 2^64.
bool bulletproof_plus_verify(const BulletproofPlus& proof);

}  // namespace solvenby::xmr_tx
