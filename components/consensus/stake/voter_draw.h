// The voter draw and the checks of a block's votes on its parent.
//
// Voters for a block are drawn from the governing voting snapshot by a
// lottery weighted by stake amount and seeded with the block's draw seed
// (its work hash), so they are fixed as soon as the block is. A block
// carries up to five votes on its parent; three rejections among the first
// five drawn voters cancel the parent. At the end of each voting period,
// stakes that were drawn but never voted are dropped from the next
// snapshot, at most a third of the weight at a time.
//
// Pure functions over the values passed in; no state, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"

namespace solvenby {

// Per stake outpoint, the counters of one voting period.
struct AbsentCount {
  std::uint32_t drawn = 0;        // among the five drawn for a block
  std::uint32_t drawn_short = 0;  // ... for a block whose child carried fewer than 3 votes
  std::uint32_t voted = 0;        // votes cast
  bool operator==(const AbsentCount&) const = default;
};
using AbsentCounters = std::map<OutPoint, AbsentCount>;

namespace vote {

inline constexpr std::size_t kMaxBlockVotes = 5;
inline constexpr std::size_t kCountedVoters = 5;  // draw indices that can cancel
inline constexpr std::size_t kCancelVotes = 3;

// Verdicts of verify_block_votes.
inline constexpr std::uint8_t kNoVotes = 0;
inline constexpr std::uint8_t kParentStands = 1;
inline constexpr std::uint8_t kParentCancelled = 2;

// Draws up to min(max, stakes) distinct entries, in draw order, weighted by
// amount; entries of amount 0 are never drawn and the draw stops early when
// no weight remains. Drawing more only extends the list.
std::vector<StakeEntry> draw_voters(const StakeList& list, const Hash256& seed, std::uint64_t max);

// 5 + min(time - parent_time, vote_wait_max) / vote_wait_step, at most
// `available`. A time before the parent's counts as no time.
std::uint64_t max_votes(std::uint64_t parent_time, std::uint64_t time, std::uint64_t available,
                        const NetworkParams& p);

// Checks a block's votes on its parent P and returns the verdict (0 no
// votes, 1 parent stands, 2 parent cancelled) or the first broken rule:
// VotesNotAllowed, TooManyVotes, NotEnoughVotes, VoteForWrongBlock,
// VoteNotAdmissible, VotesOutOfOrder, BadVoteSignature.
Result<std::uint8_t, BlockError> verify_block_votes(
    std::span<const Vote> votes, const Hash256& parent_id, const Hash256& parent_seed,
    std::uint64_t parent_time, std::uint64_t block_time, const StakeList& snapshot,
    bool voting_active, const NetworkParams& p);

// Counts one block B of the period: the five voters drawn with B's seed and
// the votes on B carried by its child.
void tally_absent(AbsentCounters& counters, const StakeList& snapshot, const Hash256& seed,
                  std::span<const Vote> votes_on_block);

// The absent stakes to drop from the next snapshot: never voted, drawn too
// often or drawn for a short block; greedy by (short desc, drawn desc,
// outpoint asc), keeping more than min_voting_stakes stakes and dropping at
// most a third of the weight. Nothing for an inactive snapshot.
std::set<OutPoint> absent_to_drop(const AbsentCounters& counters, const StakeList& snapshot,
                                  const NetworkParams& p);

// The entries whose outpoint is not in `absent`, in their order.
std::vector<StakeEntry> copy_entries(std::span<const StakeEntry> entries,
                                     const std::set<OutPoint>& absent);

}  // namespace vote
}  // namespace solvenby
