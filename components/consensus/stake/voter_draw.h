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
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/bls.h"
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
// A block carries at least this many votes on its parent unless the
// parent is vote_wait_max seconds older than it.
inline constexpr std::size_t kVotesNeeded = 3;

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

// The key that signs a stake's votes: its own voting key, or the helper
// node's key once the stake is delegated to one. Every signer and every
// check of a vote reads it here.
inline const PublicKey& signing_key(const StakeEntry& stake) {
  return stake.effective_voting_key;
}

// Whether a finality key is burned in the state a vote is judged on.
using BurnedKeyTest = std::function<bool(const FinalityKey&)>;

// The voters whose votes a block at `time` may carry on its parent: the
// first max_votes(parent_time, time) drawn with the parent's seed, in draw
// order.
std::vector<StakeEntry> eligible_voters(const StakeList& snapshot, const Hash256& parent_seed,
                                        std::uint64_t parent_time, std::uint64_t time,
                                        const NetworkParams& p);

// Whether `count` votes are enough for a block at `time` on a parent of
// `parent_time`: at least kVotesNeeded, or none needed once the parent is
// vote_wait_max seconds old.
bool enough_votes(std::size_t count, std::uint64_t parent_time, std::uint64_t time,
                  const NetworkParams& p);

// The refusal of a vote by a stake whose finality key is burned.
inline BlockError burned_voter() {
  return BlockError::bad_finality_data("a vote by a burned stake");
}

// Whether vote `v` counts for block `voted` among its eligible voters
// (`drawn`, in draw order): on that block, by a drawn stake, signed under
// the stake's signing_key, not by a stake whose finality key is burned.
// Answers the voter's index in the draw, or the broken rule:
// VoteForWrongBlock, VoteNotAdmissible, BadVoteSignature, or burned_voter().
Result<std::size_t, BlockError> counted_vote(const Vote& v, const Hash256& voted,
                                             std::span<const StakeEntry> drawn,
                                             const BurnedKeyTest& burned, std::uint32_t magic);

// Whether a counted vote at draw index `index` counts towards cancelling
// the parent.
inline bool rejects_parent(const Vote& v, std::size_t index) {
  return index < kCountedVoters && !v.approve;
}

// Checks a block's votes on its parent P and returns the verdict (0 no
// votes, 1 parent stands, 2 parent cancelled) or the first broken rule:
// VotesNotAllowed, TooManyVotes, NotEnoughVotes, then per vote in order
// counted_vote's refusal or VotesOutOfOrder, whose `index` is the refused
// vote's position in `votes`. `burned` tests the parent's finality state.
Result<std::uint8_t, BlockError> verify_block_votes(
    std::span<const Vote> votes, const Hash256& parent_id, const Hash256& parent_seed,
    std::uint64_t parent_time, std::uint64_t block_time, const StakeList& snapshot,
    bool voting_active, const NetworkParams& p, const BurnedKeyTest& burned = {});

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
