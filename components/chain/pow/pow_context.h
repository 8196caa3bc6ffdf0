// The chain state's shared proof-of-work context and the work check that
// uses RandomX results prepared outside the chain lock.
//
// PowContext is shared (std::shared_ptr) between the chain state and peer
// sessions. Its lock guards everything in it: the engine caches, and the
// ring of prepared results that connection threads fill after checking a
// merged-mining proof and that the block-storing path consumes. Every member
// function of MergedProofRing and ChainPowEngine runs with that lock held by
// its caller, so a lookup and the removal of what it found are one step.
//
// check_randomx_batch runs the RandomX checks of a batch of headers on many
// threads; it takes the lock itself, only around short steps (never while
// hashing, except when no worker could make a machine and the verdicts hash
// by themselves).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/pow/pow_hooks.h"
#include "consensus/rules/branch_headers.h"
#include "pow_algos/pow_caches.h"

namespace solvenby {

// One prepared result: the RandomX hash `hash` of bytes whose SHA-256 is
// `input_digest`, under `seed`, known to meet `target` (little-endian bytes).
struct PreparedWork {
  Hash256 seed{};
  Hash256 input_digest{};
  Hash256 target{};
  Hash256 hash{};

  // The entry for `input` hashed under `seed` to `hash`, checked against
  // `target`.
  static PreparedWork of(const Hash256& seed, ByteView input, const U256& target,
                         const Hash256& hash);
  bool same_key(const PreparedWork& o) const {
    return seed == o.seed && input_digest == o.input_digest && target == o.target;
  }
  bool operator==(const PreparedWork&) const = default;
};

// Prepared results, oldest first, at most 16.
class MergedProofRing {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Adds at the newest end, then drops the oldest beyond 16.
  void push(const PreparedWork& w);
  // Takes out the oldest entry whose seed, digest and target all equal the
  // key's and answers its hash; the others keep their order.
  std::optional<Hash256> take(const PreparedWork& key);

  std::size_t size() const { return entries_.size(); }
  const std::deque<PreparedWork>& entries() const { return entries_; }

 private:
  std::deque<PreparedWork> entries_;
};

// The keys (HeaderWithProof digests) of headers whose proof of work passed
// in a presync: the newest kCapacity, oldest dropped first.
class VerifiedProofCache {
 public:
  static constexpr std::size_t kCapacity = 100'000;

  void insert(const Hash256& key);
  bool contains(const Hash256& key) const { return set_.contains(key); }
  std::size_t size() const { return order_.size(); }

 private:
  std::deque<Hash256> order_;
  std::set<Hash256> set_;
};

// The proof-of-work context of one loaded chain state.
struct PowContext {
  Mutex mu;
  pow_algos::PowCaches engine GUARDED_BY(mu);  // RandomX caches per seed, KawPoW epochs
  MergedProofRing prepared GUARDED_BY(mu);
  VerifiedProofCache verified GUARDED_BY(mu);  // presync's passed proofs
  // The RandomX hashes add_block made itself, under the chain lock, for
  // want of a prepared result.
  std::uint64_t hashed_while_storing GUARDED_BY(mu) = 0;
};

// The hooks that storing a block passes to the consensus proof check, built
// per block from a PowContext whose lock the caller holds for the engine's
// whole life.
class ChainPowEngine final : public PowHooks {
 public:
  // `hashed`, when given, counts the RandomX hashes made for want of a
  // prepared result.
  ChainPowEngine(pow_algos::PowCaches& engine, MergedProofRing& prepared,
                 std::uint64_t* hashed = nullptr)
      : engine_(engine), prepared_(prepared), hashed_(hashed) {}

  // The RandomX hash of `input` under `seed`: a prepared result with the
  // same seed, input and target when one is queued (taken out, not hashed
  // again), else hashed now with the seed's cache and compared with
  // `target`. Errors: InsufficientWork (the queue is then unchanged), or
  // PowEngine from the engine.
  Result<Hash256, BlockError> check_work(const Hash256& seed, ByteView input, const U256& target);

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(const Hash256& seed) override;
  Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                              const U256& target) override;
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override;
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                    const Hash256& header_hash, const Hash256& mix,
                                                    std::uint64_t nonce) override;

 private:
  pow_algos::PowCaches& engine_;
  MergedProofRing& prepared_;
  std::uint64_t* hashed_;
};

// The first check of a batch that failed, with its index in the batch.
struct BatchFailure {
  std::size_t index = 0;
  BlockError error;
  bool operator==(const BatchFailure&) const = default;
};

// Runs every RandomX check of `checks` and answers their hashes in batch
// order. Checks are taken seed by seed (seeds in order of first occurrence,
// each seed's checks in batch order), so each seed's cache comes once from
// the context's engine. Worker threads ("rx-batch"), each with its own
// light machine over that shared cache, hash the checks in order without
// waiting for the verdicts; a worker's hash that met its target is its
// check's verdict, not hashed again, and the context's ring is left alone (a
// check no worker hashed is ChainPowEngine::check_work under the context's
// lock). `threads` 0 means one
// per core, at most 16. The first failure in that order ends the batch:
// InsufficientWork for a hash above its target, PowEngine for an engine
// failure. All workers are joined before it returns. A worker that cannot
// start (std::system_error) stops and joins the ones already running and
// fails the batch with PowEngine "the RandomX batch couldn't start a
// thread: ..." at the seed's first check.
// `start` starts each worker (tests hand in one that fails); empty means
// std::thread.
using BatchThreadStarter = std::function<std::thread(std::function<void()>)>;
Result<std::vector<Hash256>, BatchFailure> check_randomx_batch(
    PowContext& ctx, std::span<const DeferredRandomxCheck> checks, unsigned threads = 0,
    const BatchThreadStarter& start = {});

}  // namespace solvenby
