// The check of a merged-mined RandomX block's Monero proof before the block
// reaches the node's block acceptance, so that its RandomX hashing never
// runs under the chain lock.
//
// Under the chain lock, merged_proof_inputs copies out what the proof check
// needs (the parent's recent times, its lane state, the native seed); the
// lock is then released and check_merged_proof runs the header and proof
// check under the proof-of-work context's own lock with a RandomxCheck. Each
// RandomX hash that met its target is pushed into the chain state's ring of
// prepared results, where the block's own check in acceptance finds it
// instead of hashing again.
//
// Thread-safety: merged_proof_inputs needs the chain lock held;
// check_merged_proof takes the proof-of-work context's lock itself and must
// be called without the chain lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chain/accept/native_work.h"
#include "chain/chain_view.h"
#include "chain/pow/pow_context.h"
#include "common/clock.h"
#include "consensus/block/block.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/retarget.h"
#include "node/peer/seed_stamp.h"

namespace solvenby {

// The RandomX checking context of one block's merged-mining proof: hashes
// with the context's caches, makes a cache for a seed not cached yet only
// when the seed stamp allows it, and keeps every hash that met its target.
// KawPoW requests are answered from the same caches.
class RandomxCheck final : public PowHooks {
 public:
  RandomxCheck(pow_algos::PowCaches& engine, SeedStamp& stamp, const Clock& clock)
      : engine_(engine), stamp_(stamp), clock_(clock), kawpow_(engine, unused_) {}

  // The light machine of `seed`. A seed without a cache needs the stamp's
  // allowance: PowEngine "the allowance for RandomX caches for new seeds is
  // used up" without it; PowEngine from the engine too.
  Result<std::shared_ptr<pow_algos::RandomxLight>, BlockError> cache_for_seed(const Hash256& seed);
  // The RandomX hash of `input` under `seed`, InsufficientWork when it is
  // above `target` (little-endian), or cache_for_seed's error; a passing
  // hash is kept in checked().
  Result<Hash256, BlockError> check_hash(const Hash256& seed, ByteView input, const U256& target);

  const std::vector<PreparedWork>& checked() const { return checked_; }

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(const Hash256& seed) override;
  Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                              const U256& target) override;
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    return kawpow_.kawpow_context(epoch);
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                    const Hash256& header_hash, const Hash256& mix,
                                                    std::uint64_t nonce) override {
    return kawpow_.kawpow_hash_from_mix(height, header_hash, mix, nonce);
  }

 private:
  pow_algos::PowCaches& engine_;
  SeedStamp& stamp_;
  const Clock& clock_;
  MergedProofRing unused_;  // the KawPoW hooks never touch it
  ChainPowEngine kawpow_;
  std::vector<PreparedWork> checked_;
};

// What the proof check of one block needs from the chain, copied out under
// the chain lock.
using MergedProofInputs = RandomxProofInputs;

// The inputs of a RandomX-lane block carrying a Monero proof that is not
// indexed yet and whose parent is indexed and not invalid; none for every
// other block (acceptance alone judges it). Needs the chain lock.
std::optional<MergedProofInputs> merged_proof_inputs(const ChainView& chain, const Block& block,
                                                     std::uint64_t now);

// The header and proof check of `block` with `in`, under the proof-of-work
// context's lock with a fresh RandomxCheck over its caches and `stamp`;
// on success every hash that met its target goes into the context's ring
// of prepared results. The error is the check's BlockError.
Result<void, BlockError> check_merged_proof(const Block& block, const MergedProofInputs& in,
                                            SeedStamp& stamp, const Clock& clock);

}  // namespace solvenby
