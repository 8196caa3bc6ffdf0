// BLS12-381 signatures for finality keys, in the "minimal public key" form:
// public keys are G1 points (48 compressed bytes), signatures G2 points (96
// compressed bytes), messages hashed to G2 with hash-to-curve (RFC 9380,
// expand_message_xmd with SHA-256, SSWU, random oracle).
//
// Every verifier takes untrusted bytes and answers a plain bool: bad
// encodings, points off the curve or outside the prime-order subgroup, the
// identity (as key or signature) and signatures that do not verify are all
// false. Nothing here throws or allocates on the heap apart from the key
// lists the caller passes. All functions are safe to call from many threads
// at once; a SecretKey is a value with one owner and is wiped when destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"

namespace solvenby {

// A finality key: a compressed G1 point.
using FinalityKey = std::array<std::uint8_t, 48>;
// A compressed G2 point: a signature, an aggregate or a proof of possession.
using BlsSignature = std::array<std::uint8_t, 96>;

namespace bls {

// Ciphersuite of signatures over messages.
inline constexpr std::string_view kSignatureDst = "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";
// Ciphersuite of proofs of possession (a signature over the 48 key bytes).
inline constexpr std::string_view kPopDst = "BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_";

class SecretKey {
 public:
  // A scalar from 32 big-endian bytes; nothing unless 0 < value < r.
  static std::optional<SecretKey> from_bytes(ByteView bytes32);
  // The IETF KeyGen of the BLS signature draft over at least 32 bytes of
  // input keying material; nothing for shorter input.
  static std::optional<SecretKey> from_seed(ByteView ikm);

  SecretKey(const SecretKey& other) = default;
  SecretKey& operator=(const SecretKey& other) = default;
  ~SecretKey();

  // The 32 big-endian bytes (a copy the caller must keep secret).
  std::array<std::uint8_t, 32> to_bytes() const;
  FinalityKey public_key() const;
  // Signature over `message` under ciphersuite `dst`.
  BlsSignature sign(ByteView message, std::string_view dst = kSignatureDst) const;
  // The proof of possession: a signature over public_key() under kPopDst.
  BlsSignature prove_possession() const;

 private:
  SecretKey() = default;
  // The scalar as blst keeps it: 32 little-endian bytes.
  std::array<std::uint8_t, 32> scalar_{};
};

// On the curve, not the identity, and in the prime-order subgroup of G1.
bool key_is_valid(const FinalityKey& key);
// On the curve, not the identity, and in the prime-order subgroup of G2.
bool signature_is_valid(const BlsSignature& signature);

// One key, one message.
bool verify(const FinalityKey& key, ByteView message, const BlsSignature& signature,
            std::string_view dst = kSignatureDst);

// The sum of signatures, each checked to be a valid G2 point of the subgroup
// (the identity is refused); nothing for an empty list or any bad entry.
std::optional<BlsSignature> aggregate(std::span<const BlsSignature> signatures);

// The sum of keys, each checked with key_is_valid; nothing for an empty list
// or any bad key. The sum itself is not checked.
std::optional<FinalityKey> aggregate_keys(std::span<const FinalityKey> keys);

// Many keys, one message: every key must be valid and the signature must
// verify under their sum. False for an empty list. Sound only for keys whose
// possession was proved (rogue keys).
bool aggregate_verify(std::span<const FinalityKey> keys, ByteView message,
                      const BlsSignature& signature, std::string_view dst = kSignatureDst);

// A proof of possession of `key`.
bool verify_possession(const FinalityKey& key, const BlsSignature& proof);

}  // namespace bls
}  // namespace solvenby
