// Scalar and point arithmetic of Ed25519 as Monero's proofs use it, over
// libsodium: scalars modulo l, 32 bytes little-endian; points as 32-byte
// compressed encodings, the identity included (libsodium's own calls refuse
// it, so a product with a zero scalar or with the identity is the identity
// here). A failed point step (a byte string that is no point, a product
// libsodium refuses) marks the Ops object bad and gives the identity; the
// caller checks ok() once at the end, so a long proof has one check, not
// one per line.
//
// Products whose scalar is secret go through libsodium's constant-time
// multiplications. An Ops object is one caller's; the free functions are
// pure and safe on any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/random.h"
#include "xmr_tx/monero_crypto.h"

namespace solvenby::xmr_tx::group {

Key32 sc_zero();
Key32 sc_one();
Key32 sc_of(std::uint64_t v);
Key32 sc_add(const Key32& a, const Key32& b);
Key32 sc_sub(const Key32& a, const Key32& b);
Key32 sc_mul(const Key32& a, const Key32& b);
// a * b + c
Key32 sc_muladd(const Key32& a, const Key32& b, const Key32& c);
Key32 sc_neg(const Key32& a);
// The inverse; 0 for 0.
Key32 sc_inv(const Key32& a);
bool sc_is_zero(const Key32& a);
// 1/8 modulo l.
const Key32& inv_eight();
// A uniform scalar from 64 bytes of the source, never 0; nothing when the
// source fails.
std::optional<Key32> random_scalar(const RandomSource& rng);

// The identity point (0, 1).
const Key32& identity();
bool is_identity(const Key32& p);
// The base point G.
const Key32& base();

class Ops {
 public:
  Key32 add(const Key32& p, const Key32& q);
  Key32 sub(const Key32& p, const Key32& q);
  // s * G.
  Key32 mul_base(const Key32& s);
  // s * p.
  Key32 mul(const Key32& s, const Key32& p);
  // a * G + b * p.
  Key32 mul_base_add(const Key32& a, const Key32& b, const Key32& p);
  // The sum of s[i] * p[i] (zero scalars skipped).
  Key32 multi(std::span<const Key32> s, std::span<const Key32> p);
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

}  // namespace solvenby::xmr_tx::group
