#include "wire/ed25519.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "common/sodium_init.h"

namespace solvenby::ed25519 {

namespace {

void init_sodium() {
  // A failure means no usable random source, which no signing key can do
  // without.
  if (!sodium_ready()) std::abort();
}

// Encodings of the small-order points with the sign bit cleared.
constexpr std::uint8_t kSmallOrder[7][32] = {
    // y = 0 (order 4)
    {0},
    // y = 1, the identity
    {1},
    // the two y values of the points of order 8
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    // y = p - 1 (order 2), and the non-canonical y = p (0) and y = p + 1 (1)
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// The group order L, little-endian.
constexpr std::uint8_t kOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

Bytes tagged(std::string_view tag, ByteView message) {
  Bytes m;
  m.reserve(tag.size() + message.size());
  append(m, as_bytes(tag));
  append(m, message);
  return m;
}

}  // namespace

std::optional<SigningKey> SigningKey::from_seed(ByteView seed) {
  if (seed.size() != crypto_sign_SEEDBYTES) return std::nullopt;
  init_sodium();
  SigningKey k;
  crypto_sign_seed_keypair(k.public_key_.bytes.data(), k.secret_.data(), seed.data());
  return k;
}

SigningKey SigningKey::generate() {
  init_sodium();
  SigningKey k;
  crypto_sign_keypair(k.public_key_.bytes.data(), k.secret_.data());
  return k;
}

Ed25519Signature SigningKey::sign(std::string_view tag, ByteView message) const {
  Bytes m = tagged(tag, message);
  Ed25519Signature sig;
  crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), secret_.data());
  return sig;
}

bool has_small_order(const Hash256& point) {
  return std::any_of(std::begin(kSmallOrder), std::end(kSmallOrder), [&](const auto& bad) {
    return std::equal(bad, bad + 31, point.bytes.begin()) && (point.bytes[31] & 0x7f) == bad[31];
  });
}

bool scalar_is_canonical(ByteView s) {
  if (s.size() != 32) return false;
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;  // equal to L
}

bool verify_strict(const Hash256& key, const Ed25519Signature& signature, std::string_view tag,
                   ByteView message) {
  init_sodium();
  // libsodium's default build makes the same checks; they are repeated here
  // so that a library built for compatibility (top bits of s only) or an
  // older release cannot weaken the rule.
  Hash256 r = Hash256::from(ByteView(signature).first(32));
  if (!scalar_is_canonical(ByteView(signature).subspan(32))) return false;
  if (has_small_order(r) || has_small_order(key)) return false;
  Bytes m = tagged(tag, message);
  // Refuses keys that do not decode or are not canonical, and compares the
  // recomputed R byte for byte with the canonical encoding, so an R that
  // does not decode never passes.
  return crypto_sign_verify_detached(signature.data(), m.data(), m.size(), key.bytes.data()) == 0;
}

}  // namespace solvenby::ed25519
