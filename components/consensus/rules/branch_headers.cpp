/*
 * Grows a branch held in memory and lets its proof-of-work hashing be split from its header
 * checks. The seed for the next height is looked up first, since both the contextual check and the
 * proof check depend on it; a passing header then moves the lane state, recent entries and tip
 * forward together. On the presync side, scrypt hashes may be made in batches beforehand, while
 * RandomX checks are queued as records that run_deferred later settles with a real machine.
 */
#include "consensus/rules/branch_headers.h"

#include <algorithm>

#include "consensus/pow/pow_check.h"
#include "consensus/rules/block_validation.h"

namespace solvenby {

BranchView::BranchView(const BlockHeader& fork_header, const Hash256& fork_id,
                       std::uint64_t fork_height_in, MultiState state_at_fork,
                       std::span<const LaneEntry> recent_to_fork)
    : state(std::move(state_at_fork)),
      fork_height(fork_height_in),
      tip_header(fork_header),
      tip_id(fork_id),
      tip_height(fork_height_in) {
  // Taking the smaller count keeps the iterator arithmetic inside the span: 4 entries are all
  // copied, while of 20 only indices 9 to 19 are.
  const std::size_t n = std::min(recent_to_fork.size(), kRecent);
  recent.assign(recent_to_fork.end() - static_cast<std::ptrdiff_t>(n), recent_to_fork.end());
}

namespace branch {

Result<Hash256, BlockError> native_seed(const BranchView& view, const BlockIdSource& ids) {
  const std::uint64_t s = seeds::native_seed_height(view.tip_height + 1);
  // The fork block itself belongs to the known chain, so a seed height equal to fork_height is
  // asked of `ids`. With a fork at 4,096, seed height 4,096 goes there and 6,144 to seed_ids. A
  // miss in seed_ids goes straight to the error, because `ids` could name another chain's block at
  // that height.
  if (s > view.fork_height) {
    auto it = view.seed_ids.find(s);
    if (it != view.seed_ids.end()) return it->second;
  } else if (auto id = ids.block_id_at(s)) {
    return *id;
  }
  return fail(BlockError::pow_engine("a native seed below the fork is unknown"));
}

Result<U256, BlockError> check_header(BranchView& view, const BlockHeader& header,
                                      const Hash256& proof_hash, std::uint64_t now,
                                      const NetworkParams& params, const BlockIdSource& ids) {
  const std::uint64_t height = view.tip_height + 1;
  // A view whose lane state lags or leads its tip would check the header at
  // the wrong height; refuse rather than answer for another height.
  if (view.state.next_height != height)
    return fail(BlockError::pow_engine("the branch's lane state is not at its tip"));

  const Hash256 seed = SOLVENBY_TRY(native_seed(view, ids));
  // The context refers to the view's own state and recent entries, so the view must stay untouched
  // until the check has returned.
  const HeaderContext ctx{view.tip_id, view.recent, view.state, seed, now, params};
  SOLVENBY_TRY(pow::check_header(header, ctx));
  // Work is counted against the old tip and the state before this header, so this has to come
  // before the updates below.
  const U256 work = SOLVENBY_TRY(
      stake::counted_work(header, view.tip_header, view.tip_height, view.state, params));
  MultiState next = SOLVENBY_TRY(view.state.advance(header, height, seed));
  const Hash256 id = header.id_from_proof_hash(proof_hash);

  // Nothing below fails: the view changes only once every check has passed.
  view.state = std::move(next);
  view.recent.push_back(LaneEntry{header.time, header.bits, header.algo});
  // The twelfth entry pushes out the oldest, so the median time keeps covering at most eleven
  // headers.
  if (view.recent.size() > BranchView::kRecent) view.recent.erase(view.recent.begin());
  // Only epoch heights can serve as seeds later, so other ids are not kept.
  if (height % seeds::kSeedEpoch == 0) view.seed_ids[height] = id;
  // An overflowing sum sticks at the maximum instead of wrapping round to a small total.
  view.total_work = checked_add(view.total_work, U512(work)).value_or(U512::max());
  view.tip_header = header;
  view.tip_id = id;
  view.tip_height = height;
  view.header_count += 1;
  return work;
}

Result<PowResult, BlockError> check_pow(const BranchView& view, const BlockHeader& header,
                                        const PowProof& proof, const NetworkParams& params,
                                        PowHooks& hooks, const BlockIdSource& ids) {
  const Hash256 seed = SOLVENBY_TRY(native_seed(view, ids));
  return pow::check_header_pow(header, proof, view.tip_height + 1, seed, view.state.seeds, hooks,
                               params);
}

}  // namespace branch

namespace presync {

void ScryptAhead::hash(std::vector<Bytes> inputs) {
  inputs_ = std::move(inputs);
  // The views point into the member's buffers, so they are built after the move; hashes_ is then
  // sized to give each input its slot.
  const std::vector<ByteView> views(inputs_.begin(), inputs_.end());
  hashes_.assign(inputs_.size(), Hash256{});
  pow::scrypt_pow_hashes(views, hashes_);
}

std::optional<Hash256> ScryptAhead::find(ByteView input) const {
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (std::ranges::equal(inputs_[i], input)) return hashes_[i];
  }
  return std::nullopt;
}

Hash256 DeferringHooks::scrypt_hash(ByteView input) {
  if (scrypt_ahead_) {
    if (auto h = scrypt_ahead_->find(input)) return *h;
  }
  return engines_.scrypt_hash(input);
}

Result<PowResult, BlockError> DeferringHooks::randomx_check(const Hash256& seed, ByteView input,
                                                            const U256& target) {
  return deferred_randomx_check(*this, seed, input, target);
}

Result<PowResult, BlockError> deferred_randomx_check(DeferringHooks& hooks, const Hash256& seed,
                                                     ByteView input, const U256& target) {
  // The input is only a view, so its bytes are copied to outlive the call. The block id is the one
  // set at this moment, so set_block_id must come before the header's check.
  hooks.checks().push_back(
      DeferredRandomxCheck{Bytes(input.begin(), input.end()), seed, target, hooks.block_id()});
  // This result carries no computed hash; was_deferred tells the caller that the proof is still
  // open.
  return PowResult{};
}

bool was_deferred(const std::vector<DeferredRandomxCheck>& checks, const Hash256& block_id) {
  // Only the last record is compared, so ask right after the header's own check: with records for
  // A then B, the answer for A is false.
  return !checks.empty() && checks.back().block_id == block_id;
}

Result<Hash256, BlockError> run_deferred(const DeferredRandomxCheck& check, PowHooks& engines) {
  auto machine = SOLVENBY_TRY(engines.randomx_machine(check.seed));
  if (!machine) return fail(BlockError::pow_engine("no RandomX machine"));
  const Hash256 hash = machine->hash(check.input);
  if (!pow::meets_target(hash, true, check.target)) return fail(BlockError::insufficient_work());
  return hash;
}

}  // namespace presync
}  // namespace solvenby
