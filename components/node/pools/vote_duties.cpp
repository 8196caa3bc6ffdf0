#include "node/pools/vote_duties.h"

#include "chain/state/chain_state.h"
#include "common/checked_math.h"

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

namespace rpc {

std::optional<BlockSummary> block_summary_at(const ChainState& chain, std::uint64_t h) {
  if (h >= chain.active_chain.size()) return std::nullopt;
  const Hash256& id = chain.active_chain[h];
  auto entry = chain.block_index.find(id);
  if (entry == chain.block_index.end()) return std::nullopt;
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
