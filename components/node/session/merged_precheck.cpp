/*
 * Hands pow::check_block_proof a RandomxCheck as its hooks, so the consensus code asks for hashes
 * without knowing about caches or allowances. Each RandomX request goes through cache_for_seed,
 * the one place where a new seed can be turned down. Hashes gather in the RandomxCheck first and
 * move to the shared ring at the end of check_merged_proof.
 */
#include "node/session/merged_precheck.h"

#include "common/mutex.h"
#include "consensus/pow/pow_check.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

namespace {

struct LightMachine final : RandomxMachine {
  std::shared_ptr<pow_algos::RandomxLight> light;
  Hash256 hash(ByteView input) override { return light->hash_light(input); }
};

}  // namespace

Result<std::shared_ptr<pow_algos::RandomxLight>, BlockError> RandomxCheck::cache_for_seed(
    const Hash256& seed) {
  // holds_seed is tested first, so a seed already cached never asks the stamp; for a new one, a
  // refusal returns before randomx_vm is called.
  if (!engine_.holds_seed(seed) && !stamp_.allow(clock_.now()))
    return fail(
        BlockError::pow_engine("the allowance for RandomX caches for new seeds is used up"));
  auto vm = engine_.randomx_vm(seed);
  if (!vm) return fail(BlockError::pow_engine(vm.error().text));
  return std::move(*vm);
}

Result<Hash256, BlockError> RandomxCheck::check_hash(const Hash256& seed, ByteView input,
                                                     const U256& target) {
  auto vm = SOLVENBY_TRY(cache_for_seed(seed));
  const Hash256 hash = vm->hash_light(input);
  if (!pow::meets_target(hash, true, target)) return fail(BlockError::insufficient_work());
  checked_.push_back(PreparedWork::of(seed, input, target, hash));
  return hash;
}

Result<std::shared_ptr<RandomxMachine>, BlockError> RandomxCheck::randomx_machine(
    const Hash256& seed) {
  auto m = std::make_shared<LightMachine>();
  m->light = SOLVENBY_TRY(cache_for_seed(seed));
  return std::shared_ptr<RandomxMachine>(std::move(m));
}

Result<PowResult, BlockError> RandomxCheck::randomx_check(const Hash256& seed, ByteView input,
                                                          const U256& target) {
  return PowResult(SOLVENBY_TRY(check_hash(seed, input, target)));
}

std::optional<MergedProofInputs> merged_proof_inputs(const ChainView& chain, const Block& block,
                                                     std::uint64_t now) {
  if (!block.proof.monero()) return std::nullopt;
  return randomx_proof_inputs(chain, block, now);
}

Result<void, BlockError> check_merged_proof(const Block& block, const MergedProofInputs& in,
                                            SeedStamp& stamp, const Clock& clock) {
  const HeaderContext ctx = in.context();
  // Taken before the RandomxCheck is built over the shared engine; locals are destroyed in reverse
  // order, so the lock outlives it.
  MutexLock lock(in.pow->mu);
  RandomxCheck check(in.pow->engine, stamp, clock);
  SOLVENBY_TRY(pow::check_block_proof(block.header, block.proof, ctx, check));
  // A failed check has already returned, so a hash that met its target inside a proof refused for
  // another reason is not pushed.
  for (const PreparedWork& w : check.checked()) in.pow->prepared.push(w);
  return {};
}

}  // namespace solvenby
