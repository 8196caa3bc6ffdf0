/*
 * Turns the votes a block carries into the amounts its coinbase pays. block_staking_reward bounds
 * the pool by the snapshot's total stake, splits it into fifths, sets aside both funds' cuts and
 * matches the votes against the drawn voters. The RewardLimits it returns is then what scale,
 * voters_total, voter_payouts and fund_outputs work from. These must all read the same
 * RewardLimits, or the voters' net shares and the two fund cuts no longer add up to voters_total.
 */
#include "consensus/stake/staking_reward.h"

#include <algorithm>

#include "common/amount.h"
#include "common/checked_math.h"
#include "consensus/base/subsidy.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

namespace {

constexpr std::uint64_t kSecondsPerYear = 31'536'000;
constexpr std::uint64_t kPayingVoters = 5;

}  // namespace

std::uint64_t RewardLimits::scale(std::uint64_t miner_share) const {
  if (!active) return miner_share;
  if (expected == 0) return 0;
  // The min keeps surplus votes from raising the share above its full amount: a share of 1,000
  // with 3 of 5 votes gives 600, with 7 of 5 still 1,000.
  return amount::mul_div(miner_share, std::min(votes, expected), expected).value_or(miner_share);
}

std::uint64_t RewardLimits::voters_total() const {
  // Counts the gross per_voter, not the net, because the two fund cuts taken from it are paid out
  // as well.
  return checked::sat_mul(per_voter, payouts.size());
}

namespace reward {

std::uint64_t blocks_per_year(const NetworkParams& p) {
  return kSecondsPerYear / (p.block_time == 0 ? 1 : p.block_time);
}

std::uint64_t capped_staking_reward(std::uint64_t s, std::uint64_t total, std::uint64_t reserve,
                                    const NetworkParams& p) {
  const std::uint64_t bpy = blocks_per_year(p);
  // bpy is 0 only for a block time above a year, which no network has; no
  // pool then rather than a division by zero.
  if (total == 0 || bpy == 0) return 0;
  const std::uint64_t per_year = 100 * bpy;  // bpy is at most 31,536,000
  const std::uint64_t ceiling = checked::sat_mul_div(total, 35, per_year);
  const std::uint64_t floor = total / per_year;
  if (ceiling < s) return ceiling;
  if (s >= floor) return s;
  // The reserve only lifts the pool up to the floor. With 60-second blocks and a total of
  // 52,560,000,000, per_year is 52,560,000, the floor 1,000 and the ceiling 35,000: a share of 400
  // with a reserve of 500 gives 900, with a reserve of 5,000 it gives 1,000.
  return std::min(checked::sat_add(s, reserve), floor);
}

std::vector<PayoutEntry> paid_votes(std::span<const StakeEntry> five_drawn,
                                    std::span<const Vote> votes,
                                    const std::set<OutPoint>& unrewarded) {
  std::vector<PayoutEntry> out;
  for (const Vote& v : votes) {
    auto it = std::find_if(five_drawn.begin(), five_drawn.end(),
                           [&](const StakeEntry& e) { return e.outpoint == v.stake; });
    // A vote from outside the draw ends the list, so later votes earn nothing even if their stakes
    // were drawn; an unrewarded stake below is merely skipped.
    if (it == five_drawn.end()) break;
    if (!it->delegated() && unrewarded.contains(it->outpoint)) continue;
    out.push_back(PayoutEntry::of(*it));
  }
  return out;
}

RewardLimits block_staking_reward(const StakeList& snapshot, const Hash256& parent_seed,
                                  std::span<const Vote> votes, std::uint64_t staking_share,
                                  std::uint64_t reserve, const NetworkParams& p,
                                  const std::set<OutPoint>& unrewarded) {
  RewardLimits r;
  if (!snapshot.active) return r;
  r.active = true;
  r.votes = votes.size();
  r.expected = std::min<std::uint64_t>(snapshot.size(), kPayingVoters);
  if (votes.empty()) return r;
  const std::uint64_t pool =
      capped_staking_reward(staking_share, snapshot.total_weight(), reserve, p);
  // Divides by 5 even when fewer votes or stakes exist, so the fifth of a missing vote is not
  // shared among the others.
  const std::uint64_t per_voter = pool / kPayingVoters;
  // Each fund's cut of one voter's reward, at the rate of its cut of the
  // miner amount.
  const std::uint64_t cut = subsidy::fund_cuts(per_voter).dev_cut;
  // Also catches a per_voter of 0. The result then keeps its votes and expected counts, so scale
  // still works, but has no payouts.
  if (per_voter <= 2 * cut) return r;
  r.per_voter = per_voter;
  r.per_voter_cut = cut;
  r.per_voter_net = per_voter - 2 * cut;
  const std::vector<StakeEntry> five = vote::draw_voters(snapshot, parent_seed, kPayingVoters);
  r.payouts = paid_votes(five, votes, unrewarded);
  return r;
}

std::vector<std::pair<Hash256, std::uint64_t>> voter_payouts(const RewardLimits& limits) {
  std::vector<std::pair<Hash256, std::uint64_t>> out;
  out.reserve(limits.payouts.size() * 2);
  for (const PayoutEntry& e : limits.payouts) {
    const std::uint64_t bp = std::min<std::uint64_t>(e.commission, NodeRecord::kMaxCommission);
    // A net reward of 990 at 1,000 basis points gives the node 99 and the stake 891. The cap on bp
    // keeps the subtraction below from wrapping.
    const std::uint64_t commission = amount::mul_div(limits.per_voter_net, bp, 10'000).value_or(0);
    out.emplace_back(e.reward_lock, limits.per_voter_net - commission);
    if (commission > 0) out.emplace_back(e.node_reward_lock, commission);
  }
  return out;
}

Result<std::pair<std::uint64_t, std::uint64_t>, BlockError> fund_outputs(
    const RewardLimits& limits, std::uint64_t miner_amount) {
  const subsidy::FundCuts cuts = subsidy::fund_cuts(miner_amount);
  const auto voters = checked::mul(limits.per_voter_cut, limits.payouts.size());
  if (!voters) return fail(BlockError::reward_overflow());
  const auto dev = checked::add(cuts.dev_cut, *voters);
  const auto lp = checked::add(cuts.lp_cut, *voters);
  if (!dev || !lp) return fail(BlockError::reward_overflow());
  return std::pair{*dev, *lp};
}

std::uint64_t staking_apr_bp(std::uint64_t pool, std::uint64_t total, const NetworkParams& p) {
  if (total == 0) return 0;
  // blocks_per_year is at most 31,536,000, so its product with 10,000 fits.
  return checked::sat_mul_div(pool, blocks_per_year(p) * 10'000, total);
}

}  // namespace reward
}  // namespace solvenby
