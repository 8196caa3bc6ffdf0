/*
 * Splits the RandomX check of a native block into gathering and hashing. The gathering functions
 * look up the parent in the chain record and return either a full set of inputs or nullopt.
 * prepare_native_work then builds a header context from those inputs and runs the block's proof
 * check through hooks that record each passing hash. The records move into the shared ring once
 * the whole check has succeeded. Between the steps just the inputs pass, so the second makes no
 * call on the chain record.
 */
#include "chain/accept/native_work.h"

#include "chain/state/acceptance.h"
#include "common/mutex.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

namespace {

// The chain's own work check over a ring of its own (always empty, so
// every RandomX check hashes), keeping each hash that met its target.
class PreparingEngine final : public PowHooks {
 public:
  explicit PreparingEngine(pow_algos::PowCaches& engine) : engine_(engine, own_) {}

  const std::vector<PreparedWork>& checked() const { return checked_; }

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    return engine_.randomx_machine(seed);
  }
  Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                              const U256& target) override {
    // SOLVENBY_TRY leaves the function on an error, so a failed check never reaches the push_back
    // and checked_ holds passing hashes alone.
    const Hash256 hash = SOLVENBY_TRY(engine_.check_work(seed, input, target));
    checked_.push_back(PreparedWork::of(seed, input, target, hash));
    return PowResult(hash);
  }
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    return engine_.kawpow_context(epoch);
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                    const Hash256& header_hash, const Hash256& mix,
                                                    std::uint64_t nonce) override {
    return engine_.kawpow_hash_from_mix(height, header_hash, mix, nonce);
  }

 private:
  // Declared before engine_, because members are built in declaration order and engine_'s
  // constructor is handed this ring.
  MergedProofRing own_;
  ChainPowEngine engine_;
  std::vector<PreparedWork> checked_;
};

}  // namespace

std::optional<RandomxProofInputs> randomx_proof_inputs(const ChainRecord& chain, const Block& block,
                                                       std::uint64_t now) {
  if (block.header.algo != 2) return std::nullopt;
  if (chain.contains_block(block.id())) return std::nullopt;
  const Hash256& parent_id = block.header.prev_id;
  const IndexEntry* parent = chain.index_entry(parent_id);
  // A parent at UINT64_MAX is turned away since the height + 1 below would wrap to 0.
  if (!parent || parent->invalid || parent->height == UINT64_MAX) return std::nullopt;
  const std::uint64_t h = parent->height + 1;
  // The seed is looked up from the parent backwards, so a block on a side branch gets its own
  // branch's seed rather than the active chain's.
  auto seed = chain.ancestor_at_height(parent_id, seeds::native_seed_height(h));
  if (!seed) return std::nullopt;
  auto lanes = chain.pow_state_at(parent_id);
  if (!lanes) return std::nullopt;
  RandomxProofInputs in;
  in.parent_id = parent_id;
  in.recent = chain.recent_times(parent_id, kHeaderTimesSpan);
  in.lanes = std::move(*lanes);
  in.native_seed = *seed;
  in.now = now;
  // A pointer, not a copy: the chain's parameters must outlive these inputs, since context()
  // dereferences it.
  in.params = &chain.params();
  in.pow = chain.pow_context();
  return in;
}

std::optional<NativeWorkInputs> native_work_inputs(const ChainRecord& chain, const Block& block,
                                                   std::uint64_t now) {
  if (!block.proof.is_none()) return std::nullopt;
  return randomx_proof_inputs(chain, block, now);
}

Result<void, BlockError> prepare_native_work(const Block& block, const NativeWorkInputs& in) {
  const HeaderContext ctx = in.context();
  // Held until return, as both the engine used by the check and the prepared ring filled after it
  // belong to this context.
  MutexLock lock(in.pow->mu);
  PreparingEngine engine(in.pow->engine);
  SOLVENBY_TRY(pow::check_block_proof(block.header, block.proof, ctx, engine));
  for (const PreparedWork& w : engine.checked()) in.pow->prepared.push(w);
  return {};
}

}  // namespace solvenby
