// CLSAG, the ring signature of a RingCT input: it proves, for a ring of
// (output key P[i], amount commitment C[i]) pairs and the input's
// pseudo-output commitment C', knowledge of the one-time secret p of one
// member l (P[l] = p*G, key image I = p*Hp(P[l])) and of z with
// C[l] - C' = z*G, without saying which member.
//
// Signature: the responses s[0..n), the first challenge c1 and D/8, where
// D = z*Hp(P[l]). The challenges are Keccak-256 hashes reduced modulo l of
// the domain tag ("CLSAG_agg_0", "CLSAG_agg_1" or "CLSAG_round", padded
// with zeros to 32 bytes), the ring's keys and commitments, and then
//   aggregation: I, D/8, C'           (mu_P with agg_0, mu_C with agg_1)
//   round:       C', message, L, R
// with L = s[i]G + c mu_P P[i] + c mu_C (C[i] - C') and
//      R = s[i]Hp(P[i]) + c mu_P I + c mu_C D.
//
// The secrets arrive in Secret buffers; working copies are wiped. Nonces
// come from the caller's random source, so a fixed source gives the same
// signature. Pure functions, safe on any thread at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "xmr_tx/monero_crypto.h"

namespace solvenby::xmr_tx {

struct RingMember {
  Key32 key{};         // the output key P
  Key32 commitment{};  // its amount commitment C, as the chain stores it
  bool operator==(const RingMember&) const = default;
};

struct Clsag {
  std::vector<Key32> s;
  Key32 c1{};
  Key32 d{};  // D/8
  bool operator==(const Clsag&) const = default;
};

// Signs `message` for ring member `real`. `secret` is p and `mask_diff`
// is z (both canonical scalars); the real member's key must be p*G and its
// commitment minus `pseudo_out` must be z*G, else a failure text and no
// signature (a wrong secret never yields a signature that the chain would
// refuse).
Result<Clsag, std::string> clsag_sign(const Key32& message, const std::vector<RingMember>& ring,
                                      const Key32& pseudo_out, std::size_t real,
                                      const Secret& secret, const Secret& mask_diff,
                                      const RandomSource& rng);

// Whether `sig` is a valid signature of `message` by some member of `ring`
// with key image `key_image` and pseudo-output `pseudo_out`.
bool clsag_verify(const Key32& message, const std::vector<RingMember>& ring,
                  const Key32& pseudo_out, const Key32& key_image, const Clsag& sig);

}  // namespace solvenby::xmr_tx
