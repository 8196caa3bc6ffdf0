// The proof-of-work engine hooks that a caller of the header checks passes
// in. Consensus holds no engine state and links no engine: the node and the
// light client answer these from their caches of RandomX machines and KawPoW
// epoch contexts; tests answer them with fakes.
//
// Thread-safety is the implementer's: the checks call a hook object from the
// calling thread only, and keep nothing it returns beyond the call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"

namespace solvenby {

// What a passed proof-of-work check yields: the 32-byte hash that met the
// target (for a merged-mined block, the parent's), or nothing when the
// RandomX hook deferred its check.
using PowResult = std::optional<Hash256>;

// A RandomX machine keyed with one seed. Used by one thread at a time.
class RandomxMachine {
 public:
  virtual ~RandomxMachine() = default;
  virtual Hash256 hash(ByteView input) = 0;
};

struct KawpowHashes {
  Hash256 mix{};
  Hash256 final_hash{};
  bool operator==(const KawpowHashes&) const = default;
};

// A KawPoW epoch context. Read-only: may be shared between threads.
class KawpowContext {
 public:
  virtual ~KawpowContext() = default;
  // The mix and final hash of `header_hash` and `nonce` at `height`; an
  // engine failure gives its text.
  virtual Result<KawpowHashes, std::string> hash(std::uint64_t height, const Hash256& header_hash,
                                                 std::uint64_t nonce) const = 0;
};

class PowHooks {
 public:
  virtual ~PowHooks() = default;

  // The RandomX machine for `seed`, or BlockError::PowEngine when none can
  // be had.
  virtual Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) = 0;

  // Hashes `input` with RandomX under `seed` and compares the hash, read
  // little-endian, with `target`: the hash, InsufficientWork, or the
  // machine's PowEngine error. This default runs the check at once through
  // randomx_machine; an override may instead record (seed, input, target)
  // to run later and answer a result without a hash.
  virtual Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                                      const U256& target);

  // The scrypt proof-of-work hash of `input` (pow::scrypt_pow_hash). This
  // default hashes it at once; an override may answer a hash it made
  // earlier together with others (the same hash, made in a batch).
  virtual Hash256 scrypt_hash(ByteView input);

  // The KawPoW context of `epoch`, or BlockError::PowEngine.
  virtual Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) = 0;

  // The KawPoW final hash from a claimed mix, without any epoch data (the
  // cheap first check); an engine failure gives its text.
  virtual Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                            const Hash256& header_hash,
                                                            const Hash256& mix,
                                                            std::uint64_t nonce) = 0;
};

}  // namespace solvenby
