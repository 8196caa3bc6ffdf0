#include "node/pools/vote_duties.h"

#include "chain/chain_view.h"
#include "common/checked_math.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby {

const StakeEntry* DueVoters::next_due_voter() {
  while (next_ < drawn_.size()) {
    const StakeEntry& voter = drawn_[next_++];
    auto vote = votes_.find(voter.outpoint);
    if (vote != votes_.end() && vote->second.block_id == tip_) continue;
    if (burned_.contains(voter.finality_key)) continue;
    return &voter;
  }
  return nullptr;
}

std::vector<StakeEntry> due_voters(const StakeList& snapshot, const Hash256& tip,
                                   const IndexEntry& tip_entry, std::uint64_t now,
                                   const VoteTable& votes, const std::set<FinalityKey>& burned,
                                   const NetworkParams& params) {
  if (!snapshot.active) return {};
  std::vector<StakeEntry> drawn = vote::draw_voters(snapshot, tip_entry.work_hash, kDrawnVoters);
  drawn.resize(vote::max_votes(tip_entry.header.time, now, drawn.size(), params));
  std::vector<StakeEntry> out;
  DueVoters due(drawn, votes, tip, burned);
  while (const StakeEntry* v = due.next_due_voter()) out.push_back(*v);
  return out;
}

Result<std::vector<StakeEntry>, ChainError> vote_duties(const ChainView& chain,
                                                        const VoteTable& votes, std::uint64_t now) {
  const Hash256& tip = chain.tip();
  auto entry = chain.block_index().find(tip);
  if (entry == chain.block_index().end()) {
    return std::unexpected(ChainError::corrupt("a voted block isn't indexed"));
  }
  auto snapshot = SOLVENBY_TRY(chain.stake_snapshot_at(tip));
  if (!snapshot->active) return std::vector<StakeEntry>{};
  const std::vector<FinalityKey> burned_list = SOLVENBY_TRY(chain.burned_keys_sorted_at(tip));
  const std::set<FinalityKey> burned(burned_list.begin(), burned_list.end());
  return due_voters(*snapshot, tip, entry->second, now, votes, burned, chain.params());
}

namespace rpc {

std::optional<BlockSummary> block_summary_at(const ChainView& chain, std::uint64_t h) {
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
    if (checked::sat_add(s.height, params.stake_age) <= next_height) ++n;
  }
  return n;
}

}  // namespace rpc
}  // namespace solvenby
