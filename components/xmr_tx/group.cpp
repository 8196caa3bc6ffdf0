/*
 * Wraps libsodium's Ed25519 calls so that scalars and points pass as plain 32-byte values. The
 * scalar functions keep no state, while the point steps are methods of Ops and share its ok_ flag.
 * A refused step clears the flag and returns the identity, and no method sets the flag again, so a
 * chain of steps may run on after a failure. Its result means something only if ok() still holds
 * at the end.
 */
#include "xmr_tx/group.h"

#include <sodium.h>

#include <cstring>

namespace solvenby::xmr_tx::group {

Key32 sc_zero() { return Key32{}; }
Key32 sc_one() { return sc_of(1); }
// Low byte first: 258 becomes the bytes 2, 1 and then zeros. Any 64-bit value is below l, so the
// result needs no reduction.
Key32 sc_of(std::uint64_t v) {
  Key32 s{};
  for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return s;
}
Key32 sc_add(const Key32& a, const Key32& b) {
  Key32 r;
  crypto_core_ed25519_scalar_add(r.data(), a.data(), b.data());
  return r;
}
Key32 sc_sub(const Key32& a, const Key32& b) {
  Key32 r;
  crypto_core_ed25519_scalar_sub(r.data(), a.data(), b.data());
  return r;
}
Key32 sc_mul(const Key32& a, const Key32& b) {
  Key32 r;
  crypto_core_ed25519_scalar_mul(r.data(), a.data(), b.data());
  return r;
}
Key32 sc_muladd(const Key32& a, const Key32& b, const Key32& c) {
  // The bare product may reveal a secret factor, so it is wiped once c has been added.
  Key32 ab = sc_mul(a, b);
  Key32 r = sc_add(ab, c);
  sodium_memzero(ab.data(), 32);
  return r;
}
Key32 sc_neg(const Key32& a) {
  Key32 r;
  crypto_core_ed25519_scalar_negate(r.data(), a.data());
  return r;
}
Key32 sc_inv(const Key32& a) {
  Key32 r{};
  if (crypto_core_ed25519_scalar_invert(r.data(), a.data()) != 0) return Key32{};
  return r;
}
bool sc_is_zero(const Key32& a) { return sodium_is_zero(a.data(), 32) == 1; }

const Key32& inv_eight() {
  static const Key32 v = sc_inv(sc_of(8));
  return v;
}

std::optional<Key32> random_scalar(const RandomSource& rng) {
  for (;;) {
    std::uint8_t wide[64];
    if (!rng.fill(std::span<std::uint8_t>(wide, 64))) {
      sodium_memzero(wide, 64);
      return std::nullopt;
    }
    Key32 s;
    // Reducing 512 bits modulo the roughly 252-bit l leaves a negligible bias, which reducing 32
    // bytes would not.
    crypto_core_ed25519_scalar_reduce(s.data(), wide);
    sodium_memzero(wide, 64);
    if (!sc_is_zero(s)) return s;
  }
}

const Key32& identity() {
  static const Key32 id = [] {
    Key32 k{};
    // A compressed point is its y coordinate, little-endian, with the sign of x in the top bit; y
    // = 1 and x = 0 give a 1 followed by zeros.
    k[0] = 1;
    return k;
  }();
  return id;
}
bool is_identity(const Key32& p) { return p == identity(); }

const Key32& base() {
  static const Key32 g = [] {
    Key32 k{};
    Key32 one = sc_one();
    crypto_scalarmult_ed25519_base_noclamp(k.data(), one.data());
    return k;
  }();
  return g;
}

Key32 Ops::add(const Key32& p, const Key32& q) {
  if (is_identity(p)) return q;
  if (is_identity(q)) return p;
  Key32 r;
  if (crypto_core_ed25519_add(r.data(), p.data(), q.data()) != 0) {
    ok_ = false;
    return identity();
  }
  return r;
}

Key32 Ops::sub(const Key32& p, const Key32& q) {
  if (is_identity(q)) return p;
  Key32 r;
  if (crypto_core_ed25519_sub(r.data(), p.data(), q.data()) != 0) {
    ok_ = false;
    return identity();
  }
  return r;
}

Key32 Ops::mul_base(const Key32& s) {
  if (sc_is_zero(s)) return identity();
  Key32 r;
  if (crypto_scalarmult_ed25519_base_noclamp(r.data(), s.data()) != 0) {
    ok_ = false;
    return identity();
  }
  return r;
}

Key32 Ops::mul(const Key32& s, const Key32& p) {
  // libsodium reports failure when a product is the identity, so these legitimate cases are
  // answered first and leave ok_ untouched.
  if (sc_is_zero(s) || is_identity(p)) return identity();
  Key32 r;
  // The unclamped call multiplies by the scalar as given; clamping would change its bits and break
  // sums such as a*G + b*G = (a + b)*G.
  if (crypto_scalarmult_ed25519_noclamp(r.data(), s.data(), p.data()) != 0) {
    ok_ = false;
    return identity();
  }
  return r;
}

Key32 Ops::mul_base_add(const Key32& a, const Key32& b, const Key32& p) {
  return add(mul_base(a), mul(b, p));
}

Key32 Ops::multi(std::span<const Key32> s, std::span<const Key32> p) {
  Key32 acc = identity();
  const std::size_t n = std::min(s.size(), p.size());
  // Lists of unequal length mark the object bad; the common part is still summed, so neither span
  // is read past its end.
  if (s.size() != p.size()) ok_ = false;
  for (std::size_t i = 0; i < n; ++i)
    if (!sc_is_zero(s[i])) acc = add(acc, mul(s[i], p[i]));
  return acc;
}

}  // namespace solvenby::xmr_tx::group
