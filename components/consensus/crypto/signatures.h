// Key parsing and signature verification on secp256k1 for the consensus
// rules: BIP-340 Schnorr signatures (input witnesses) under x-only keys, and
// compact low-S ECDSA signatures (votes and other signed records).
//
// Every function takes untrusted bytes, never fails loudly and is safe to call
// from many threads at once (it only reads the shared verification context).
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/hash256.h"
#include "consensus/primitives/witness.h"

namespace solvenby::signatures {

// Whether 33 bytes are a compressed point: prefix 0x02 or 0x03 and an x that
// lies on the curve.
bool is_valid_compressed_key(const PublicKey& key);

// BIP-340 verification of a 64-byte signature over a message of any length
// under a 32-byte x-only key. False for a key that is not a valid x
// coordinate as well as for a signature that does not verify.
bool verify_schnorr_xonly(ByteView xonly_key32, ByteView message, ByteView signature64);

enum class SchnorrCheck : std::uint8_t { Ok, BadKey, BadSignature };

// BIP-340 verification of a signature over a 32-byte hash under the x-only
// form of a compressed key (its parity byte is ignored once it has parsed).
SchnorrCheck verify_schnorr(const PublicKey& key, const Hash256& message,
                            const SchnorrSignature& signature);

// ECDSA verification of a 64-byte compact signature (r then s, big-endian)
// over a 32-byte hash under a compressed key. False when the key does not
// parse, r or s is not below the group order, s is in the upper half of the
// order (only low-S is accepted), or the signature does not verify.
bool verify_ecdsa_compact(const PublicKey& key, const Hash256& message,
                          const std::array<std::uint8_t, 64>& signature);

}  // namespace solvenby::signatures
