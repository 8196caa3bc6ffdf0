// Key parsing and signature verification on secp256k1 for the consensus
// rules: BIP-340 Schnorr signatures (input witnesses) under x-only keys, and
// compact low-S ECDSA signatures (votes and other signed records).
//
// Every function takes untrusted bytes, never fails loudly and is safe to call
// from many threads at once (it only reads the shared verification context).
//
// A key is parsed once (parse_key) and its point kept for every signature
// checked under it: the parse costs a square root. Signature checks can be
// gathered as jobs and run later on the caller's threads (first_failure).
#pragma once

#include <secp256k1_extrakeys.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "common/hash256.h"
#include "consensus/crypto/keys.h"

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

// The x-only point of a compressed key that parsed.
struct ParsedKey {
  secp256k1_xonly_pubkey point;
};

// The x-only point of a compressed key; nothing for exactly the keys
// is_valid_compressed_key refuses (its parity byte is dropped once checked).
std::optional<ParsedKey> parse_key(const PublicKey& key);

// BIP-340 verification of a signature over a 32-byte hash under a parsed key.
bool verify_schnorr(const ParsedKey& key, const Hash256& message,
                    const SchnorrSignature& signature);

// A Schnorr check set aside to run later, holding all it needs (a hash-lock
// signature lives only inside the check that decoded it); `tx` and `input`
// say where the signature sits, for the error its failure gives.
struct SchnorrJob {
  ParsedKey key;
  Hash256 message;
  SchnorrSignature signature;
  std::size_t tx = 0;
  std::uint32_t input = 0;
};

// The caller's parallel loop: calls body(i) once for every i in [0, count),
// on any of its threads and in any order, and returns once every call has
// returned. body may be called from several threads at once.
using ParallelFor =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// Runs the loop through `parallel`, or in order on the calling thread when
// it is empty.
void run_loop(const ParallelFor& parallel, std::size_t count,
              const std::function<void(std::size_t)>& body);
// run_loop over [0, count) in pieces of `piece` items a turn: for loops
// whose items take a microsecond or so, where handing them out one by one
// would cost the threads more than the items.
void run_pieces(const ParallelFor& parallel, std::size_t count, std::size_t piece,
                const std::function<void(std::size_t)>& body);

// The lowest index of a job whose signature does not verify, or nothing.
// An empty `parallel` runs the jobs in order on the calling thread and stops
// at the first failure; otherwise the jobs run through `parallel`, skipping
// those past a failure already found. The answer does not depend on how the
// loop spreads the jobs over its threads.
std::optional<std::size_t> first_failure(std::span<const SchnorrJob> jobs,
                                         const ParallelFor& parallel);

}  // namespace solvenby::signatures
