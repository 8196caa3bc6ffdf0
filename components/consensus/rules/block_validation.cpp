#include "consensus/rules/block_validation.h"

#include <atomic>
#include <optional>
#include <vector>

#include "common/amount.h"
#include "common/checked_math.h"
#include "consensus/base/subsidy.h"
#include "consensus/block/block_filter.h"
#include "consensus/block/merkle.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/tx_validation.h"

namespace solvenby {
namespace {

bool all_zero(const std::array<std::uint8_t, 32>& a) {
  for (auto b : a)
    if (b != 0) return false;
  return true;
}

}  // namespace

namespace pow {

Result<void, BlockError> check_header(const BlockHeader& header, const HeaderContext& ctx) {
  const NetworkParams& params = ctx.params;
  const std::uint64_t height = ctx.state.next_height;

  if (header.prev_id != ctx.parent_id) return fail(BlockError::wrong_parent());

  const std::uint32_t required_version = height < params.version5_height ? 4 : 5;
  if ((header.version & 0xFFu) != required_version)
    return fail(BlockError::bad_version(header.version));

  if (header.algo >= kPowAlgoCount) return fail(BlockError::bad_algo(header.algo));

  const auto lane = static_cast<PowAlgo>(header.algo);
  if ((lane == PowAlgo::sha256d || lane == PowAlgo::scrypt) && !all_zero(header.extra))
    return fail(BlockError::bad_extra_field());

  const std::uint32_t required_bits =
      SOLVENBY_TRY(retarget_lane(header.algo, ctx.state.lanes, params));
  if (header.bits != required_bits) return fail(BlockError::wrong_bits(header.bits, required_bits));

  if (header.time <= median_time_past(ctx.recent)) return fail(BlockError::time_too_old());
  if (header.time > checked::sat_add(ctx.now, params.max_future_drift))
    return fail(BlockError::time_too_new());

  if (multi::lane_cap_exceeded(header.algo, ctx.state)) {
    const std::uint64_t last_time = ctx.recent.empty() ? 0 : ctx.recent.back().time;
    if (header.time < checked::sat_add(last_time, params.late_block_delay))
      return fail(BlockError::cap_exceeded(header.algo));
  }

  if (lane == PowAlgo::randomx) {
    Hash256 seed;
    seed.bytes = header.extra;
    if (seed != ctx.native_seed) {
      auto admitted = ctx.state.seeds.admit(seed, height);
      if (!admitted) return fail(std::move(admitted.error()));
    }
  }
  return {};
}

Result<PowResult, BlockError> check_block_proof(const BlockHeader& header, const PowProof& proof,
                                                const HeaderContext& ctx, PowHooks& hooks) {
  SOLVENBY_TRY(check_header(header, ctx));
  return check_header_pow(header, proof, ctx.state.next_height, ctx.native_seed, ctx.state.seeds,
                          hooks, ctx.params);
}

}  // namespace pow

namespace block {

Result<void, BlockError> check_extensions(std::span<const ExtensionEntry> extensions) {
  if (extensions.size() > block_limits::kMaxExtensions) return fail(BlockError::bad_extensions());
  std::uint64_t total = 0;
  for (const auto& e : extensions) {
    auto sum = checked::add(total, e.data.size());
    if (!sum || *sum > block_limits::kMaxExtensionData) return fail(BlockError::bad_extensions());
    total = *sum;
  }
  for (std::size_t i = 1; i < extensions.size(); ++i)
    if (extensions[i].type <= extensions[i - 1].type) return fail(BlockError::bad_extensions());
  return {};
}

namespace {

// Blocks of fewer inputs and outputs than this have their filter built on
// one thread beside the transactions' round (see check_body).
constexpr std::size_t kFilterBesideBelow = 4096;

// The body rules, each transaction going through `tx_check(i, tx)` by way
// of `parallel`; the first failing transaction in block order is reported.
// The transactions' wtxids go to `wtxids_out` when it is given.
template <class TxCheck>
Result<void, BlockError> check_body(const Block& block, const Hash256& parent_filter_header,
                                    const TxCheck& tx_check,
                                    const signatures::ParallelFor& parallel,
                                    std::vector<Hash256>* wtxids_out = nullptr,
                                    std::vector<Hash256>* txids_out = nullptr) {
  if (block.transactions.empty()) return fail(BlockError::empty());
  const auto& txs = block.transactions;
  const std::size_t n = txs.size();

  // A first round measures every transaction and takes its share of the
  // stake changes (needed for the Merkle root too), so that an oversized
  // block or oversized lists are refused before any hashing of the body;
  // both walk every output, which is too slow for the calling thread alone.
  std::vector<std::uint64_t> sizes(n);
  std::vector<StakeChanges> shares(n);
  signatures::run_loop(parallel, n, [&](std::size_t i) {
    sizes[i] = txs[i].encoded_size();
    shares[i] = tx_stake_changes(txs[i]);
  });
  std::uint64_t size = block.size_without_transactions();
  for (std::uint64_t s : sizes) size += s;
  if (size > block_rules::kMaxBlockSize) return fail(BlockError::too_large());

  const StakeChanges changes = merge_stake_changes(shares);
  if (changes.unstaked.size() > block_limits::kMaxStakeChanges ||
      changes.staked.size() > block_limits::kMaxStakeChanges ||
      changes.record_txids.size() > block_limits::kMaxStakeChanges)
    return fail(BlockError::too_many_stake_changes());

  // One round of the loop hashes every transaction for the Merkle root, so
  // that a block whose root is wrong costs no transaction checks; a second
  // runs the transactions' own checks, whose failures count only once the
  // body rules before them have passed. Past a known failure nothing can
  // change the verdict: its checks are skipped.
  std::vector<Hash256> wtxids(n);
  if (txids_out) txids_out->assign(n, Hash256{});
  signatures::run_loop(parallel, n, [&](std::size_t i) {
    const Transaction& tx = txs[i];
    if (txids_out) {
      const Transaction::Ids ids = tx.ids();
      wtxids[i] = ids.wtxid;
      (*txids_out)[i] = ids.txid;
    } else {
      wtxids[i] = tx.wtxid();
    }
  });
  if (wtxids_out) *wtxids_out = wtxids;
  const auto leaves = block.tx_and_body_leaves(changes, std::move(wtxids));
  if (merkle::root(leaves, parallel) != block.header.merkle_root)
    return fail(BlockError::bad_merkle_root());

  // On a loop, a small block's filter is built on one thread as the first
  // item of the transactions' round, beside their checks (each parses its
  // keys, the longest round of the body), rather than in rounds of its own:
  // for a few thousand items those rounds cost more than the filter. It is
  // compared where the rules place it.
  const bool filter_beside = parallel && filter::item_bound(block) < kFilterBesideBelow;
  std::optional<Hash256> filter_root;
  const std::size_t first_tx = filter_beside ? 1 : 0;
  std::vector<std::optional<TxError>> errors(n);
  std::atomic<std::size_t> first_bad{n};
  signatures::run_loop(parallel, n + first_tx, [&](std::size_t k) {
    if (k < first_tx) {
      filter_root = filter::root(block, parent_filter_header);
      return;
    }
    const std::size_t i = k - first_tx;
    if (i > first_bad.load(std::memory_order_relaxed)) return;
    const Transaction& tx = txs[i];
    if (i > 0 && tx.inputs.empty()) {
      errors[i] = TxError::unexpected_coinbase();
    } else if (auto checked = tx_check(i, tx); !checked) {
      errors[i] = std::move(checked.error());
    } else {
      return;
    }
    std::size_t seen = first_bad.load(std::memory_order_relaxed);
    while (i < seen && !first_bad.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  });

  SOLVENBY_TRY(check_extensions(block.extensions));

  if (!filter_root) filter_root = filter::root(block, parent_filter_header, parallel);
  if (*filter_root != block.header.filter_root) return fail(BlockError::bad_filter_root());

  if (!block.transactions.front().inputs.empty()) return fail(BlockError::missing_coinbase());

  for (std::size_t i = 0; i < n; ++i)
    if (errors[i]) return fail(BlockError::tx(i, block.transactions[i].txid(), *errors[i]));
  return {};
}

}  // namespace

Result<void, BlockError> check_context_free(const Block& block, const Hash256& parent_filter_header,
                                            const TxContextFreeCheck& tx_check) {
  return check_body(block, parent_filter_header,
                    [&](std::size_t, const Transaction& tx) {
                      return tx_check ? tx_check(tx) : validate::check_tx_context_free(tx);
                    },
                    {});
}

Result<void, BlockError> check_context_free(const Block& block,
                                            const Hash256& parent_filter_header) {
  return check_context_free(block, parent_filter_header, TxContextFreeCheck{});
}

Result<void, BlockError> check_context_free(const Block& block, const Hash256& parent_filter_header,
                                            std::vector<validate::ParsedTxKeys>& keys,
                                            const signatures::ParallelFor& parallel) {
  std::vector<Hash256> wtxids;
  return check_context_free(block, parent_filter_header, keys, wtxids, parallel);
}

Result<void, BlockError> check_context_free(const Block& block, const Hash256& parent_filter_header,
                                            std::vector<validate::ParsedTxKeys>& keys,
                                            std::vector<Hash256>& wtxids,
                                            const signatures::ParallelFor& parallel) {
  keys.clear();
  keys.resize(block.transactions.size());
  std::vector<Hash256> txids;
  SOLVENBY_TRY(check_body(
      block, parent_filter_header,
      [&](std::size_t i, const Transaction& tx) {
        return validate::check_tx_context_free(tx, keys[i]);
      },
      parallel, &wtxids, &txids));
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i].txid = txids[i];
  return {};
}

}  // namespace block

namespace reward {

Result<void, BlockError> check_coinbase(const Transaction& coinbase, std::uint64_t height,
                                        std::uint64_t miner_amount, const NetworkParams& params,
                                        const RewardLimits& limits) {
  if (static_cast<std::uint64_t>(coinbase.lock_time) != height)
    return fail(BlockError::bad_coinbase_height());
  const auto& outs = coinbase.outputs;
  if (outs.size() < 2) return fail(BlockError::missing_fund_outputs());

  const auto [dev_total, lp_total] = SOLVENBY_TRY(fund_outputs(limits, miner_amount));
  if (outs[0].lock != params.dev_fund_lock || outs[0].amount != dev_total)
    return fail(BlockError::bad_dev_fund_output());
  if (outs[1].lock != params.lp_fund_lock || outs[1].amount != lp_total)
    return fail(BlockError::bad_lp_output());

  const auto voters = voter_payouts(limits);
  if (outs.size() - 2 < voters.size()) return fail(BlockError::bad_staking_outputs());
  for (std::size_t i = 0; i < voters.size(); ++i) {
    const TxOutput& o = outs[2 + i];
    if (o.lock != voters[i].first || o.amount != voters[i].second)
      return fail(BlockError::bad_staking_outputs());
  }

  for (const auto& o : outs)
    if (!o.kind.is<OutputKind::Payment>()) return fail(BlockError::bad_coinbase_output_kind());

  const std::size_t first_finder = 2 + voters.size();
  std::uint64_t finder_sum = 0;
  for (std::size_t i = first_finder; i < outs.size(); ++i)
    if (outs[i].amount == 0) return fail(BlockError::bad_finder_outputs());
  for (std::size_t i = first_finder; i < outs.size(); ++i) {
    auto sum = checked::add(finder_sum, outs[i].amount);
    if (!sum) return fail(BlockError::reward_overflow());
    finder_sum = *sum;
  }
  if (finder_sum != subsidy::fund_cuts(miner_amount).rest)
    return fail(BlockError::bad_finder_outputs());
  return {};
}

}  // namespace reward

namespace stake {

Result<U256, BlockError> header_counted_work(const BlockHeader& header, const BlockHeader& parent,
                                             std::uint64_t parent_height, const MultiState& state,
                                             const NetworkParams& params) {
  return counted_work(header, parent, parent_height, state, params);
}

Result<U256, BlockError> block_counted_work(const Block& block, const BlockHeader& parent,
                                            std::uint64_t parent_height, const MultiState& state,
                                            const NetworkParams& params) {
  return counted_work(block.header, parent, parent_height, state, params);
}

}  // namespace stake

namespace ffg {
Result<void, BlockError> check_block_finality_data(const Block& block, const NetworkParams& params) {
  return check_block_finality_data(block.transactions, block.attestations, block.evidence, params);
}
}  // namespace ffg
}  // namespace solvenby
