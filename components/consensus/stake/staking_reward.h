// Staking rewards: the staking pool of a block, what each paid vote earns,
// the miner's share scaled by the votes carried, the voter outputs of the
// coinbase and the yearly yield shown to users.
//
// None of these fail but fund_outputs: an overflowing total stake gives a pool of 0, the
// reserve top-up and the yield saturate, a failed multiply-divide counts as
// 0 for cuts and commissions and as "unchanged" for the miner share. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"

namespace solvenby {

// What a block pays to its voters.
struct RewardLimits {
  bool active = false;               // voting active for the block; else nothing is paid
  std::uint64_t votes = 0;           // votes the block carries
  std::uint64_t expected = 0;        // min(stakes in the snapshot, 5)
  std::vector<PayoutEntry> payouts;  // one per paid vote, in vote order
  std::uint64_t per_voter = 0;       // a fifth of the pool
  std::uint64_t per_voter_cut = 0;   // each fund's 0.5 % of one voter's reward
  std::uint64_t per_voter_net = 0;   // per_voter - 2 * per_voter_cut

  // The miner share after the votes: unchanged when not active, 0 with
  // nothing expected, else share * min(votes, expected) / expected.
  std::uint64_t scale(std::uint64_t miner_share) const;
  // per_voter times the number of payouts (new money paid to voters),
  // saturating.
  std::uint64_t voters_total() const;

  bool operator==(const RewardLimits&) const = default;
};

namespace reward {

// 31,536,000 / block_time; a block_time of 0 counts as 1.
std::uint64_t blocks_per_year(const NetworkParams& p);

// The staking pool between 1 % a year of the total stake (reached with the
// reserve's help) and 35 % a year (a hard ceiling).
std::uint64_t capped_staking_reward(std::uint64_t staking_share, std::uint64_t total_stake,
                                    std::uint64_t reserve, const NetworkParams& p);

// The reward of a block carrying `votes` on its parent, whose voters were
// drawn with the parent's seed from `snapshot`. Undelegated stakes in
// `unrewarded` vote without reward.
RewardLimits block_staking_reward(const StakeList& snapshot, const Hash256& parent_seed,
                                  std::span<const Vote> votes, std::uint64_t staking_share,
                                  std::uint64_t reserve, const NetworkParams& p,
                                  const std::set<OutPoint>& unrewarded);

// The payout entries earned by the block's votes: votes in order, stopping
// at the first whose stake is not among the five drawn.
std::vector<PayoutEntry> paid_votes(std::span<const StakeEntry> five_drawn,
                                    std::span<const Vote> votes,
                                    const std::set<OutPoint>& unrewarded);

// The voter outputs in order: per payout the stake's share, then the node's
// commission (at most 10 %) when it is above 0.
std::vector<std::pair<Hash256, std::uint64_t>> voter_payouts(const RewardLimits& limits);

// The amounts of coinbase outputs 0 (dev fund) and 1 (liquidity pool) for
// a miner amount (scaled share plus fees): each fund's cut of it plus its
// cut of every paid vote (once per vote, whatever outputs the vote pays).
// The block check compares against it and templates pay it. RewardOverflow
// when a total leaves the u64 range.
Result<std::pair<std::uint64_t, std::uint64_t>, BlockError> fund_outputs(
    const RewardLimits& limits, std::uint64_t miner_amount);

// floor(pool * bpy * 10,000 / total stake) basis points a year, saturating;
// 0 without stake.
std::uint64_t staking_apr_bp(std::uint64_t pool, std::uint64_t total_stake, const NetworkParams& p);

}  // namespace reward
}  // namespace solvenby
