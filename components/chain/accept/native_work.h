// The RandomX work of a native RandomX-lane block, checked before the block
// reaches add_block, so that its hashing does not run under the chain lock.
//
// Under the chain lock, native_work_inputs copies out what the block's
// proof check needs (the parent's recent times, its lane state, the native
// seed); the lock is then released and prepare_native_work runs the same
// proof check under the proof-of-work context's own lock. A hash that met
// its target goes into the context's ring of prepared results, keyed by
// seed, header bytes and target; add_block's own check takes it from there
// when the block still has that seed and target, and hashes under the chain
// lock as before when it does not.
//
// Thread-safety: native_work_inputs needs the chain lock held;
// prepare_native_work takes the proof-of-work context's lock itself and
// must be called without the chain lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chain/pow/pow_context.h"
#include "chain/state/chain_record.h"
#include "consensus/block/block.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/retarget.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

// What the proof check of one RandomX-lane block needs from the chain,
// copied out under the chain lock (native blocks here, merged-mined ones
// in the node's session, node/session/merged_precheck.h).
struct RandomxProofInputs {
  Hash256 parent_id{};
  std::vector<LaneEntry> recent;
  MultiState lanes;
  Hash256 native_seed{};
  std::uint64_t now = 0;
  const NetworkParams* params = nullptr;
  std::shared_ptr<PowContext> pow;

  // The header context the proof check runs in; valid while this lives.
  HeaderContext context() const {
    return HeaderContext{parent_id, recent, lanes, native_seed, now, *params};
  }
};
using NativeWorkInputs = RandomxProofInputs;

// The inputs of a RandomX-lane block (any proof) that is not indexed yet
// and whose parent is indexed and not invalid; none for every other block.
// Needs the chain lock.
std::optional<RandomxProofInputs> randomx_proof_inputs(const ChainRecord& chain, const Block& block,
                                                       std::uint64_t now);

// randomx_proof_inputs for a block without a merged-mining proof; none for
// every other block (add_block alone judges it). Needs the chain lock.
std::optional<NativeWorkInputs> native_work_inputs(const ChainRecord& chain, const Block& block,
                                                   std::uint64_t now);

// The header and proof check of `block` with `in` (add_block's, with the
// same inputs), under the proof-of-work context's lock; on success the
// block's RandomX hash goes into the context's ring of prepared results.
// The error is the check's BlockError.
Result<void, BlockError> prepare_native_work(const Block& block, const NativeWorkInputs& in);

}  // namespace solvenby
