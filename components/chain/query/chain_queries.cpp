// Read-only chain questions of the node's peers, console, app and miner.
#include <set>

#include "chain/query/chain_queries.h"
#include "chain/store/record_decoders.h"
#include "common/checked_math.h"
#include "consensus/base/subsidy.h"
#include "consensus/stake/staking_reward.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

Result<ChainQueries::StakingInfo, ChainError> ChainQueries::staking_info() const {
  auto snapshot = SOLVENBY_TRY(fin_.stake_snapshot_at(rec().tip()));
  std::uint64_t weight = 0;
  for (const StakeEntry& e : snapshot->entries) {
    auto s = checked::add(weight, e.amount);
    if (!s) {
      // An overflowing sum is answered as weight 0, not as a partial sum or an error.
      weight = 0;
      break;
    }
    weight = *s;
  }
  // While the snapshot isn't active the rate is 0, but the weight is still reported.
  if (!SOLVENBY_TRY(fin_.snapshot_active_at(rec().tip()))) return StakingInfo{0, weight};
  // The rate is that of the next block, the one a staker could still earn from, hence tip height +
  // 1.
  const auto split = subsidy::block_subsidy(rec().tip_height() + 1, rec().params());
  const std::uint64_t per_block = reward::capped_staking_reward(
      split.staking_share, weight, rec().totals().reserve, rec().params());
  return StakingInfo{reward::staking_apr_bp(per_block, weight, rec().params()), weight};
}

Result<RewardLimits, ChainError> ChainQueries::coinbase_rewards(std::span<const Vote> votes,
                                                                bool cancels_tip) const {
  auto snapshot = SOLVENBY_TRY(fin_.stake_snapshot_at(rec().tip()));
  if (!snapshot->active) return RewardLimits{};
  std::uint64_t reserve = rec().totals().reserve;
  // A block that cancels the tip counts the amount issued by the tip as back in the reserve: with
  // 1000 in reserve and 50 issued, the reward is worked out from 1050.
  if (cancels_tip) {
    const FinalityScratch none;
    const BlockUndo undo = SOLVENBY_TRY(rec().read_undo(rec().tip(), none));
    auto sum = checked::add(reserve, undo.issued);
    if (!sum) return fail(ChainError::corrupt("staking reserve overflow"));
    reserve = *sum;
  }
  auto state = SOLVENBY_TRY(fin_.tip_finality_state());
  auto entry = rec().block_index().find(rec().tip());
  if (entry == rec().block_index().end())
    return fail(ChainError::corrupt("a voted block isn't indexed"));
  const std::uint64_t h = rec().tip_height() + 1;
  // Stakes whose validator missed its finality vote earn nothing for voting.
  std::set<OutPoint> unrewarded;
  // The votes themselves are passed on whole; this set only marks the stakes that get no reward.
  for (const Vote& v : votes) {
    if (state->missed_attestation(rec().params(), h, v.stake)) unrewarded.insert(v.stake);
  }
  const auto split = subsidy::block_subsidy(h, rec().params());
  return reward::block_staking_reward(*snapshot, entry->second.work_hash, votes,
                                      split.staking_share, reserve, rec().params(), unrewarded);
}

Result<std::vector<std::pair<OutPoint, Coin>>, ChainError> ChainQueries::coins_of_address(
    const Hash256& lock) const {
  // Reads the whole coin set, so the cost grows with all coins and not with those of the address.
  // One entry that doesn't decode fails the query.
  auto pairs = rec().store().scan(ColumnFamily::Utxo);
  if (!pairs) return fail(ChainError::store(std::move(pairs).error()));
  std::vector<std::pair<OutPoint, Coin>> out;
  for (const KeyValue& kv : *pairs) {
    auto coin = SOLVENBY_TRY(utxo::decode_entry(kv));
    if (coin.second.output.lock == lock) out.push_back(std::move(coin));
  }
  return out;
}

// True only when the votes carried by the block's child cancel it; votes that don't verify are an
// error, not false.
Result<bool, ChainError> ChainQueries::votes_on_block(const Hash256& id) const {
  auto entry = rec().block_index().find(id);
  if (entry == rec().block_index().end()) return false;
  const std::uint64_t h = entry->second.height;
  // The tip has no child to carry votes, so it answers false. With the tip at 100, height 99 is
  // the last one examined, which also keeps the h + 1 lookup below in range.
  if (h >= rec().tip_height() || rec().active_ids()[h] != id) return false;
  auto next = SOLVENBY_TRY(rec().read_block(rec().active_ids()[h + 1]));
  if (!next) return false;
  // The votes are judged by the snapshot that belongs to this block's height, not by the tip's.
  auto snapshot =
      SOLVENBY_TRY(fin_.load_snapshot(id, h, stake::snapshot_height(h, rec().params())));
  auto verdict =
      vote::verify_block_votes(next->votes, id, entry->second.work_hash, entry->second.header.time,
                               next->header.time, *snapshot, snapshot->active, rec().params());
  if (!verdict) return fail(ChainError::invalid(verdict.error()));
  return *verdict == vote::kParentCancelled;
}

Result<std::optional<Bytes>, ChainError> ChainQueries::read_block_bytes(const Hash256& id) const {
  return rec().block_record(ColumnFamily::Blocks, id);
}

// The reference points into the block index, so it is good only while the tip's entry stays there.
const Hash256& ChainQueries::tip_filter_root() const {
  return rec().block_index().at(rec().tip()).header.filter_root;
}

}  // namespace solvenby
