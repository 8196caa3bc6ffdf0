// Ed25519 (RFC 8032, pure: no pre-hashing, no context) signing keys and
// strict verification for the signed records of rooms and the swap board.
//
// Strict verification refuses, besides a failing group equation (tested
// without the cofactor): a scalar s not below the group order, an R or a
// public key that does not decode or is not canonically encoded, and an R or
// public key of small order. Thread-safe. Signing and verifying copy the tag
// and message into one buffer, as the signature covers them as one message.
#pragma once

#include <optional>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/secret.h"
#include "wire/relay_records.h"

namespace solvenby::ed25519 {

// A signing key: the 32-byte seed expanded in libsodium's layout (seed then
// public key), wiped when destroyed. Move-only.
class SigningKey {
 public:
  // Nothing unless `seed` is exactly 32 bytes.
  static std::optional<SigningKey> from_seed(ByteView seed);
  // A fresh key from the system's random source.
  static SigningKey generate();

  const Hash256& public_key() const { return public_key_; }
  // The signature of `tag` followed by `message`, as one message.
  Ed25519Signature sign(std::string_view tag, ByteView message) const;

 private:
  SigningKey() : secret_(64) {}
  Secret secret_;
  Hash256 public_key_;
};

// Strict verification (see above) of `signature` by `key` over `tag`
// followed by `message`.
bool verify_strict(const Hash256& key, const Ed25519Signature& signature, std::string_view tag,
                   ByteView message);

// Whether a 32-byte encoding names one of the eight points of small order,
// in any of its encodings (the sign bit is ignored, and y = p, p + 1 count).
bool has_small_order(const Hash256& point);
// Whether the 32 little-endian bytes are a scalar below the group order.
bool scalar_is_canonical(ByteView s32);

}  // namespace solvenby::ed25519
