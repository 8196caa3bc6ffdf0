/*
 * Assembles the block a miner works on, on top of the current tip. The block's time and votes are
 * settled first, because they decide which pool records would fail; the fees of those left out
 * then come off the total that the coinbase shares out. The header's roots are computed last, from
 * the filled block. Failed chain reads and conditions that rule out a block for now both come back
 * as a MinerError.
 */
#include "node/mempool/block_template.h"

#include <set>
#include <algorithm>

#include "common/checked_math.h"
#include "common/codec.h"
#include "consensus/base/subsidy.h"
#include "consensus/block/block_filter.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/pow/retarget.h"
#include "consensus/stake/stake_root.h"
#include "consensus/stake/staking_reward.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

std::string MinerError::message() const {
  switch (kind) {
    case Kind::HeightTagOverflow:
      return "block height no longer fits the coinbase height tag";
    case Kind::RewardOverflow:
      return "reward total overflows";
    case Kind::WaitingForVotes:
      return "waiting for stake votes on the latest block (" + std::to_string(found) + " of " +
             std::to_string(needed) + " so far)";
    case Kind::ChainState:
      if (rule) return "the block check refuses the block template: " + rule->message();
      return "could not read chain state: " + chain_text;
    case Kind::LaneCapped:
      return "algorithm " + std::to_string(algo) +
             " has 40 of the last 100 blocks while the cap is in force; wait, or mine another";
    case Kind::UnsupportedAlgo:
      return "unsupported proof-of-work algorithm " + std::to_string(algo);
  }
  return "no block template";
}

namespace miner {

namespace {

// Turns a chain error into a MinerError, so that SOLVENBY_TRY can pass it on from functions that
// fail with that type.
template <class T>
Result<T, MinerError> chain_read(Result<T, ChainError> r) {
  if (!r) return fail(MinerError::chain_state(r.error()));
  return std::move(*r);
}

// Encodes the value into a scratch writer and takes the length, so the result follows the real
// encoding.
template <class T>
std::uint64_t encoded_size(const T& v) {
  codec::Writer w;
  v.encode(w);
  return w.size();
}

// Returns null for an unknown id. The pointer leads into the chain's own index and is valid no
// longer than that entry.
const IndexEntry* entry_of(const ChainState& chain, const Hash256& id) {
  auto it = chain.block_index().find(id);
  return it == chain.block_index().end() ? nullptr : &it->second;
}

}  // namespace

// Follows prev_id back from id for at most 11 headers, then reverses them so that the oldest comes
// first.
Result<std::vector<LaneEntry>, ChainError> recent_entries(const ChainState& chain,
                                                          const Hash256& id) {
  std::vector<LaneEntry> out;
  Hash256 at = id;
  for (std::size_t i = 0; i < 11; ++i) {
    const IndexEntry* e = entry_of(chain, at);
    if (!e) return fail(ChainError::corrupt("an ancestor is missing from the index"));
    out.push_back(LaneEntry{e->header.time, e->header.bits, e->header.algo});
    // Height 0 has no parent to follow. From a block at height 3 the walk therefore gives four
    // entries and no error.
    if (e->height == 0) break;
    at = e->header.prev_id;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Goes through the drawn voters in draw order and takes at most one vote for each, up to
// kMaxBlockVotes. The snapshot and params pointers in ctx must be set once votes have been
// received, as they are dereferenced unchecked.
Result<DrawnVotes, MinerError> draw_voters(const VoterContext& ctx, std::uint64_t time) {
  DrawnVotes out;
  if (ctx.received.empty()) return out;
  const std::vector<StakeEntry> drawn =
      vote::eligible_voters(*ctx.snapshot, ctx.draw_seed, ctx.tip_time, time, *ctx.params);
  for (const StakeEntry& voter : drawn) {
    // Only a vote the block check counts: one it refuses would make every
    // template invalid.
    for (const Vote& v : ctx.received) {
      if (v.stake != voter.outpoint) continue;
      auto index = vote::counted_vote(v, ctx.tip_id, drawn, ctx.burned, ctx.params->magic);
      // A vote that does not count is passed over, so a later one from the same stake can still be
      // taken.
      if (!index) continue;
      if (vote::rejects_parent(v, *index)) ++out.cancel_count;
      out.votes.push_back(v);
      break;
    }
    if (out.votes.size() == vote::kMaxBlockVotes) break;
  }
  return out;
}

// An empty optional means the stake list at the tip is not active, which is different from a
// failed read.
Result<std::optional<TipVoters>, MinerError> tip_voters(const ChainState& chain,
                                                        std::span<const Vote> received) {
  const Hash256 tip = chain.tip();
  std::shared_ptr<const StakeList> snapshot =
      SOLVENBY_TRY(chain_read(chain.stake_snapshot_at(tip)));
  if (!snapshot->active) return std::optional<TipVoters>();
  const IndexEntry* tip_entry = entry_of(chain, tip);
  if (!tip_entry) return fail(MinerError::chain_state(ChainError::corrupt("unknown block")));
  std::shared_ptr<const FfgState> tip_state =
      SOLVENBY_TRY(chain_read(chain.finality_state_at(tip)));
  TipVoters out;
  // The context owns little: it points into the snapshot and the chain's params and views the
  // caller's votes, so these must outlive it. The ban check keeps the finality state alive through
  // its own shared pointer.
  out.context = VoterContext{tip_entry->header.time,
                             snapshot.get(),
                             &chain.params(),
                             tip_entry->work_hash,
                             [tip_state](const FinalityKey& key) { return tip_state->is_banned(key); },
                             received,
                             tip};
  // Moving the shared pointer leaves the list where it is, so the raw pointer taken above stays
  // valid as long as out.snapshot is kept.
  out.snapshot = std::move(snapshot);
  return std::optional<TipVoters>(std::move(out));
}

Result<Block, MinerError> build_template(const ChainState& chain, const Mempool& pool,
                                         const Hash256& payout_lock, std::uint64_t now,
                                         std::span<const Vote> votes, std::uint8_t algo,
                                         const TemplateExtras& extras) {
  const NetworkParams& params = chain.params();
  const Hash256 tip = chain.tip();
  const std::uint64_t H = chain.tip_height() + 1;
  const MultiState pow_state = SOLVENBY_TRY(chain_read(chain.pow_state_at(tip)));

  auto bits = pow::retarget_lane(algo, pow_state.lanes, params);
  if (!bits) return fail(MinerError::unsupported_algo(algo));

  std::array<std::uint8_t, 32> extra{};
  if (algo == static_cast<std::uint8_t>(PowAlgo::randomx)) {
    // 0 below 2,113, else H - 65 rounded down to a multiple of 2,048.
    const std::uint64_t seed_height = seeds::native_seed_height(H);
    // Ids of the active chain are looked up by height, so the height must be below their count.
    if (seed_height >= chain.active_ids().size()) {
      return fail(MinerError::chain_state(ChainError::corrupt("an ancestor is missing from the index")));
    }
    extra = chain.active_id_at(seed_height).bytes;
  }

  const std::vector<LaneEntry> recent = SOLVENBY_TRY(chain_read(recent_entries(chain, tip)));
  // The earliest time the template may use is one past the median of the recent headers.
  const std::uint64_t min_time = pow::median_time_past(recent) + 1;

  const IndexEntry* tip_entry = entry_of(chain, tip);
  const std::uint64_t tip_time = tip_entry ? tip_entry->header.time : 0;

  const bool capped = multi::lane_cap_exceeded(algo, pow_state);
  // The last time before kBlockDelay has passed since the tip. With a tip at 1000 and a delay of
  // 60 it would be 1059.
  const std::uint64_t deadline = checked::sat_sub(tip_time + kBlockDelay, 1);
  const std::uint64_t t0 = std::max(now, min_time);
  const bool may_wait = !capped && deadline >= min_time;

  const std::optional<TipVoters> voters = SOLVENBY_TRY(tip_voters(chain, votes));

  std::vector<Vote> chosen_votes;
  bool cancelling = false;
  std::uint64_t time = t0;
  if (voters) {
    const VoterContext& ctx = voters->context;
    DrawnVotes draw = SOLVENBY_TRY(draw_voters(ctx, t0));
    // Once the deadline has passed, the draw is repeated as of the deadline. If that one has
    // enough votes, votes and time move there together, since the drawn voters depend on the time.
    if (may_wait && t0 > deadline) {
      DrawnVotes early = SOLVENBY_TRY(draw_voters(ctx, deadline));
      if (vote::enough_votes(early.votes.size(), tip_time, deadline, params)) {
        draw = std::move(early);
        time = deadline;
      }
    }
    if (!vote::enough_votes(draw.votes.size(), tip_time, time, params)) {
      return fail(MinerError::waiting_for_votes(draw.votes.size(), vote::kVotesNeeded));
    }
    cancelling = draw.cancel_count >= vote::kCancelVotes;
    chosen_votes = std::move(draw.votes);
  } else if (may_wait && checked::sat_sub(t0, tip_time) <= params.vote_wait_max && deadline < t0) {
    // Without active stakes there is no draw to repeat; the time goes back to the deadline as long
    // as t0 is within vote_wait_max of the tip.
    time = deadline;
  }

  Mempool::Selection picked;
  // When enough votes reject the parent, the selection stays empty, so the block takes no pool
  // transactions and no fees.
  if (!cancelling) {
    std::uint64_t extras_bytes = 0;
    for (const Attestation& a : extras.attestations) extras_bytes += encoded_size(a);
    for (const Evidence& e : extras.evidence) extras_bytes += encoded_size(e);
    // Each attestation uses one unit of the budget and each evidence two plus its proofs, so three
    // proofs cost five. Saturating subtraction stops at 0 where plain unsigned arithmetic would
    // wrap to a huge budget.
    std::uint64_t stake_budget = checked::sat_sub(params.signature_budget, extras.attestations.size());
    for (const Evidence& e : extras.evidence) stake_budget = checked::sat_sub(stake_budget, 2 + e.proofs.size());
    picked = pool.select_for_template(checked::sat_sub(kTemplateBytes, extras_bytes), stake_budget);
  }

  // Records that would fail in this block (taken together, in order, with
  // its votes) leave the template, and so does whatever spends their outputs.
  const std::set<Hash256> failing = SOLVENBY_TRY(
      chain_read(chain.failing_pending_records(chosen_votes, time, picked.transactions)));
  std::vector<Transaction> txs;
  txs.reserve(picked.transactions.size());
  for (Transaction& tx : picked.transactions) {
    const Hash256 txid = tx.txid();
    if (failing.contains(txid)) {
      const std::uint64_t fee = pool.fee_of(txid).value_or(0);
      // The fees are unsigned, so a fee above the remaining sum must stop here before the
      // subtraction wraps.
      if (fee > picked.fees) return fail(MinerError::of(MinerError::Kind::RewardOverflow));
      picked.fees -= fee;
      continue;
    }
    txs.push_back(std::move(tx));
  }

  const RewardLimits limits =
      SOLVENBY_TRY(chain_read(chain.coinbase_rewards(chosen_votes, cancelling)));
  const std::uint64_t subsidy = limits.scale(subsidy::block_subsidy(H, params).miner_share);
  std::uint64_t total = 0;
  if (__builtin_add_overflow(subsidy, picked.fees, &total)) {
    return fail(MinerError::of(MinerError::Kind::RewardOverflow));
  }
  const subsidy::FundCuts cuts = subsidy::fund_cuts(total);
  const std::vector<std::pair<Hash256, std::uint64_t>> payouts = reward::voter_payouts(limits);
  // The funds' outputs are what the block check compares them with.
  auto funds = reward::fund_outputs(limits, total);
  if (!funds) return fail(MinerError::of(MinerError::Kind::RewardOverflow));
  const auto [dev, lp] = *funds;

  Transaction coinbase;
  coinbase.version = 2;
  // The outputs have a fixed order: the two funds, the voters' payouts, then the miner's rest,
  // which is left out when it is 0.
  coinbase.outputs.push_back(TxOutput{dev, params.dev_fund_lock, OutputKind::Payment{}});
  coinbase.outputs.push_back(TxOutput{lp, params.lp_fund_lock, OutputKind::Payment{}});
  for (const auto& [lock, amount] : payouts) {
    coinbase.outputs.push_back(TxOutput{amount, lock, OutputKind::Payment{}});
  }
  if (cuts.rest > 0) coinbase.outputs.push_back(TxOutput{cuts.rest, payout_lock, OutputKind::Payment{}});
  // The height goes into the 32-bit lock_time, so UINT32_MAX itself still fits and the next height
  // does not.
  if (H > UINT32_MAX) return fail(MinerError::of(MinerError::Kind::HeightTagOverflow));
  coinbase.lock_time = static_cast<std::uint32_t>(H);

  // For a capped lane may_wait is false, so time is still t0 here, and the lane is usable again
  // once the delay has passed.
  if (capped && time < tip_time + kBlockDelay) return fail(MinerError::lane_capped(algo));

  Block block;
  block.header.version = chain.block_version_for_height(H);
  block.header.prev_id = tip;
  block.header.time = time;
  block.header.bits = *bits;
  block.header.algo = algo;
  block.header.nonce = 0;
  block.header.extra = extra;
  block.transactions.reserve(txs.size() + 1);
  block.transactions.push_back(std::move(coinbase));
  for (Transaction& tx : txs) block.transactions.push_back(std::move(tx));
  block.votes = std::move(chosen_votes);
  block.attestations = extras.attestations;
  // A cancelling block drops the evidence but keeps the attestations.
  if (!cancelling) block.evidence = extras.evidence;
  // The roots depend on what the block holds, so anything added to it has to go in above this
  // point.
  block.header.merkle_root = block.merkle_root();
  block.header.filter_root = filter::root(block, chain.tip_filter_root());
  // The root this block must carry: the period's record inside a period,
  // the record its own stake step builds at a period start.
  block.header.stake_root = SOLVENBY_TRY(chain_read(chain.template_stake_changes(block, H)));
  return block;
}

}  // namespace miner
}  // namespace solvenby
