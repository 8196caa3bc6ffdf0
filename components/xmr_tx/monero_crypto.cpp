/*
 * Builds Monero's key operations from libsodium's scalar and point calls plus the field arithmetic
 * that maps bytes onto the curve. Hashing starts with Keccak-256 and ends in reduce32 for a scalar
 * or map_point for a point. subaddress_keys runs the longest chain: view key check,
 * subaddress_secret, then the point arithmetic.
 */
#include "xmr_tx/monero_crypto.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/ed25519_field.h"
#include "common/keccak.h"

namespace solvenby::xmr_tx {
namespace {

namespace f = ed25519_field;

// Montgomery's A of the curve birationally equivalent to Ed25519.
constexpr std::uint64_t kMontgomeryA = 486662;

// The constants of the map: -A, -A^2 and four square roots of
// +-2A(A+2) and +-sqrt(-1)A(A+2). Which root of each is taken does not
// matter: the map fixes the sign of x afterwards.
struct MapConstants {
  f::Fe minus_a, minus_a2, root1, root2, root3, root4;
};

f::Fe root_of(const f::Fe& value) {
  std::optional<f::Fe> r = f::fe_sqrt(value);
  if (!r) std::abort();  // the four values are squares modulo p
  return *r;
}

const MapConstants& map_constants() {
  // C++ runs a local static's initialiser once even when threads race, so the four square roots
  // are computed a single time.
  static const MapConstants c = [] {
    MapConstants m;
    const f::Fe a = f::fe_from_u64(kMontgomeryA);
    m.minus_a = f::fe_neg(a);
    m.minus_a2 = f::fe_neg(f::fe_sq(a));
    const f::Fe a_a2 = f::fe_mul(a, f::fe_from_u64(kMontgomeryA + 2));  // A(A+2)
    const f::Fe two_a_a2 = f::fe_add(a_a2, a_a2);
    m.root1 = root_of(f::fe_neg(two_a_a2));
    m.root2 = root_of(two_a_a2);
    m.root3 = root_of(f::fe_neg(f::fe_mul(f::fe_sqrt_m1(), a_a2)));
    m.root4 = root_of(f::fe_mul(f::fe_sqrt_m1(), a_a2));
    return m;
  }();
  return c;
}

// (u/v)^((p+3)/8) = u v^3 (u v^7)^((p-5)/8).
f::Fe ratio_root_candidate(const f::Fe& u, const f::Fe& v) {
  // As p is 5 modulo 8, the square of this candidate times v is u times a fourth root of unity.
  // One exponentiation covers both division and root; map_point corrects the leftover factor.
  const f::Fe v3 = f::fe_mul(f::fe_sq(v), v);
  const f::Fe v7 = f::fe_mul(f::fe_sq(v3), v);
  return f::fe_mul(f::fe_mul(u, v3), f::fe_pow22523(f::fe_mul(u, v7)));
}

// The map, as an extended point.
f::Point map_point(const Key32& bytes) {
  const MapConstants& k = map_constants();
  // All 256 bits count here: bit 255 adds 2^255, which is 19 modulo p.
  f::Fe u = f::fe_from_bytes(bytes);
  if (bytes[31] & 0x80) u = f::fe_add(u, f::fe_from_u64(19));
  const f::Fe v = f::fe_add(f::fe_sq(u), f::fe_sq(u));        // 2u^2
  const f::Fe w = f::fe_add(v, f::fe_from_u64(1));              // 2u^2 + 1
  const f::Fe x = f::fe_add(f::fe_sq(w), f::fe_mul(k.minus_a2, v));  // w^2 - 2A^2u^2
  f::Fe rx = ratio_root_candidate(w, x);
  f::Fe rx2x = f::fe_mul(f::fe_sq(rx), x);
  f::Fe z = k.minus_a;
  bool sign;
  // When rx2x is w or -w, w/x is a square, and the chosen constant cancels the sign: root2 for w,
  // root1 for -w.
  if (f::fe_is_zero(f::fe_sub(w, rx2x)) || f::fe_is_zero(f::fe_add(w, rx2x))) {
    rx = f::fe_mul(rx, f::fe_is_zero(f::fe_sub(w, rx2x)) ? k.root2 : k.root1);
    rx = f::fe_mul(rx, u);
    z = f::fe_mul(z, v);  // -2Au^2
    sign = false;
  } else {
    rx2x = f::fe_mul(rx2x, f::fe_sqrt_m1());
    rx = f::fe_mul(rx, f::fe_is_zero(f::fe_sub(w, rx2x)) ? k.root4 : k.root3);
    sign = true;
  }
  // Both roots satisfy the curve equation; taking the non-negative x in the square case and the
  // negative one otherwise makes the result deterministic.
  if (f::fe_is_negative(rx) != sign) rx = f::fe_neg(rx);
  const f::Fe pz = f::fe_add(z, w);
  const f::Fe py = f::fe_sub(z, w);
  const f::Fe px = f::fe_mul(rx, pz);
  // Projective (px : py : pz) in extended coordinates.
  return f::Point{f::fe_mul(px, pz), f::fe_mul(py, pz), f::fe_sq(pz), f::fe_mul(px, py)};
}

}  // namespace

// libsodium reduces 64 bytes, so the value fills the low half and the zero high half leaves it
// unchanged.
Key32 reduce32(const Key32& value) {
  std::uint8_t wide[64] = {};
  std::memcpy(wide, value.data(), 32);
  Key32 out{};
  crypto_core_ed25519_scalar_reduce(out.data(), wide);
  sodium_memzero(wide, sizeof wide);
  return out;
}

// A scalar below l is its own remainder, so l + 1, which reduces to 1, is refused. Zero passes
// here; libsodium's multiplications are what fail on it.
bool is_canonical_scalar(ByteView scalar) {
  if (scalar.size() != 32) return false;
  Key32 copy{};
  std::copy(scalar.begin(), scalar.end(), copy.begin());
  Key32 reduced = reduce32(copy);
  const bool same = sodium_memcmp(reduced.data(), copy.data(), 32) == 0;
  sodium_memzero(copy.data(), copy.size());
  sodium_memzero(reduced.data(), reduced.size());
  return same;
}

Key32 hash_to_scalar(ByteView data) {
  Key32 digest = keccak::keccak256(data);
  const Key32 out = reduce32(digest);
  sodium_memzero(digest.data(), digest.size());
  return out;
}

Key32 map_to_point(const Key32& bytes) { return f::compress(map_point(bytes)); }

// Multiplying by 8 removes any small-order component the map leaves, giving a point of the
// prime-order subgroup, as key_image's multiplication requires.
Key32 hash_to_point(ByteView data) {
  return f::compress(f::mul_by_cofactor(map_point(keccak::keccak256(data))));
}

bool is_point(const Key32& point) { return f::decompress(point).has_value(); }

std::optional<Key32> public_key_of(const Secret& scalar) {
  if (!is_canonical_scalar(scalar.view())) return std::nullopt;
  Key32 out{};
  if (crypto_scalarmult_ed25519_base_noclamp(out.data(), scalar.data()) != 0) return std::nullopt;
  return out;
}

Secret subaddress_secret(const Secret& view, std::uint32_t account, std::uint32_t index) {
  // "SubAddr\0" || view || account || index
  Secret input(8 + 32 + 4 + 4);
  // Eight bytes take in the literal's terminating zero, which is part of the hashed prefix.
  std::memcpy(input.data(), "SubAddr", 8);
  std::memcpy(input.data() + 8, view.data(), 32);
  // Low byte first: account 258 becomes 02 01 00 00 at bytes 40 to 43.
  for (int i = 0; i < 4; ++i) {
    input.data()[40 + i] = static_cast<std::uint8_t>(account >> (8 * i));
    input.data()[44 + i] = static_cast<std::uint8_t>(index >> (8 * i));
  }
  Key32 m_bytes = hash_to_scalar(input.view());
  Secret m{ByteView(m_bytes)};
  sodium_memzero(m_bytes.data(), m_bytes.size());
  return m;
}

std::optional<SubaddressKeys> subaddress_keys(const Secret& view, const Key32& spend_public,
                                              std::uint32_t account, std::uint32_t index) {
  // Also guarantees the 32 bytes that subaddress_secret copies without checking the length.
  if (!is_canonical_scalar(view.view())) return std::nullopt;
  const Secret m = subaddress_secret(view, account, index);
  Key32 mg{};
  SubaddressKeys out{};
  if (crypto_scalarmult_ed25519_base_noclamp(mg.data(), m.data()) != 0) return std::nullopt;
  if (crypto_core_ed25519_add(out.spend_public.data(), spend_public.data(), mg.data()) != 0)
    return std::nullopt;
  if (crypto_scalarmult_ed25519_noclamp(out.view_public.data(), view.data(),
                                        out.spend_public.data()) != 0)
    return std::nullopt;
  return out;
}

}  // namespace solvenby::xmr_tx
