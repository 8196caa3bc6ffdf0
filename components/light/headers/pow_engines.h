// The proof-of-work engines behind the header store: the hooks through which
// the consensus checks reach KawPoW epoch contexts and RandomX machines, and
// the batch hashing of the RandomX checks a stored batch puts off to its end.
//
// The native engines hash one seed's inputs on every core: a pool of worker
// threads, each with its own light machine over the seed's shared cache.
// A seed named by prepare() has its cache set up ahead on a thread of its
// own (one seed at a time), so its single-threaded initialisation runs
// while the store checks and writes headers; randomx_hashes then waits for
// it, if it is not done, instead of starting again.
// Tests pass engines of their own through the same interface.
//
// Thread-safety: one caller at a time (the holder of the light client's
// lock); the batch hashing uses its worker threads inside the call only, and
// the set-up thread only touches the cache it makes, which the caller takes
// after joining it.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/pow/pow_hooks.h"

namespace solvenby {

class LightPowEngines {
 public:
  virtual ~LightPowEngines() = default;

  // Hooks for the checks that run at once (KawPoW, and RandomX machines).
  virtual PowHooks& hooks() = 0;

  // The RandomX hashes of `inputs` under `seed`, in input order, or
  // BlockError::PowEngine when no machine can be had for the seed.
  virtual Result<std::vector<Hash256>, BlockError> randomx_hashes(
      const Hash256& seed, std::span<const ByteView> inputs) = 0;

  // How many inputs one round of randomx_hashes should carry so that every
  // thread has work and a failure wastes little: twice the thread count.
  virtual std::size_t batch_width() const = 0;

  // A hint that randomx_hashes will soon be asked for `seed`: an engine may
  // start setting it up now, beside the caller's work. It changes no
  // result; a set-up that fails is made again, in the call, when needed.
  virtual void prepare(const Hash256& seed) { (void)seed; }
};

// The engines of this computer: `threads` 0 means one per core, at most 16.
std::unique_ptr<LightPowEngines> native_pow_engines(unsigned threads = 0);

}  // namespace solvenby
