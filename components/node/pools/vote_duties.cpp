/*
 * Works out which drawn voters still owe a vote on the tip, and computes a few console figures
 * from chain records. due_voters cuts the draw to the prefix a block may carry, then drains a
 * DueVoters filter over it and copies out what it yields. The functions under rpc are independent
 * of that path.
 */
#include "node/pools/vote_duties.h"

#include "chain/chain_view.h"
#include "common/checked_math.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

const StakeEntry* DueVoters::next_due_voter() {
  while (next_ < drawn_.size()) {
    const StakeEntry& voter = drawn_[next_++];
    // A stored vote for some other block does not settle the duty; the voter is skipped only when
    // the stored block_id equals the tip.
    auto vote = votes_.find(voter.outpoint);
    if (vote != votes_.end() && vote->second.block_id == tip_) continue;
    if (burned_.contains(voter.finality_key)) continue;
    return &voter;
  }
  return nullptr;
}

std::vector<StakeEntry> due_voters(std::span<const StakeEntry> drawn, const Hash256& tip,
                                   const IndexEntry& tip_entry, std::uint64_t now,
                                   const VoteTable& votes, const std::set<FinalityKey>& burned,
                                   const NetworkParams& params) {
  // Cutting a prefix keeps draw order, so voters drawn earlier take precedence.
  const std::span<const StakeEntry> allowed =
      drawn.first(vote::max_votes(tip_entry.header.time, now, drawn.size(), params));
  std::vector<StakeEntry> out;
  DueVoters due(allowed, votes, tip, burned);
  while (const StakeEntry* v = due.next_due_voter()) out.push_back(*v);
  return out;
}

namespace rpc {

std::optional<BlockSummary> block_summary_at(const ChainView& chain, std::uint64_t h) {
  // Heights count from 0: with 10 active ids, 9 is the last height found and 10 gives nullopt.
  if (h >= chain.active_ids().size()) return std::nullopt;
  const Hash256& id = chain.active_id_at(h);
  auto entry = chain.block_index().find(id);
  if (entry == chain.block_index().end()) return std::nullopt;
  return BlockSummary{id, h, entry->second.header};
}

std::uint64_t count_votes_rejecting_parent(std::span<const Vote> votes) {
  std::uint64_t n = 0;
  for (const Vote& v : votes) n += v.approve ? 0 : 1;
  return n;
}

std::uint64_t count_eligible_stakes(std::span<const StakeEntry> stakes, std::uint64_t next_height,
                                    const NetworkParams& params) {
  std::uint64_t n = 0;
  for (const StakeEntry& s : stakes) {
    // A stake at height 100 with a stake age of 50 counts from next_height 150 on, not at 149.
    if (checked::sat_add(s.height, params.stake_age) <= next_height) ++n;
  }
  return n;
}

}  // namespace rpc
}  // namespace solvenby
