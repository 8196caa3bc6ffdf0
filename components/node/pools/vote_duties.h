// Small rules over the chain's own records: which of the voters drawn for
// the tip still owe a vote, and three figures of the node console. Pure
// functions of what they are handed; the callers hold the locks for the data
// they pass (the chain-state lock, then the vote-table lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "chain/chain_view.h"
#include "chain/store/chain_error.h"
#include "chain/store/chain_records.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/crypto/bls.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"

namespace solvenby {

// The node's table of the one vote it holds per stake.
using VoteTable = std::map<OutPoint, Vote>;

// A lazy filter over the voters drawn for the tip, in draw order: a voter is
// due unless the table holds its vote for the tip or its key is burned.
// Holds references to its arguments, which must outlive it.
class DueVoters {
 public:
  DueVoters(std::span<const StakeEntry> drawn, const VoteTable& votes, const Hash256& tip,
            const std::set<FinalityKey>& burned)
      : drawn_(drawn), votes_(votes), tip_(tip), burned_(burned) {}
  // The next due voter after the last one examined; nullptr at the end.
  const StakeEntry* next_due_voter();

 private:
  std::span<const StakeEntry> drawn_;
  const VoteTable& votes_;
  const Hash256& tip_;
  const std::set<FinalityKey>& burned_;
  std::size_t next_ = 0;
};

// At most this many voters are drawn for a block.
inline constexpr std::uint64_t kDrawnVoters = 25;

// The stakes that must vote on the tip now: of `drawn` (the first
// kDrawnVoters voters drawn for the tip with its own draw seed, its work
// hash, from the snapshot governing votes on it, in draw order) those a
// block at `now` may carry (vote::max_votes, the block check's cut); then
// those `DueVoters` yields.
std::vector<StakeEntry> due_voters(std::span<const StakeEntry> drawn, const Hash256& tip,
                                   const IndexEntry& tip_entry, std::uint64_t now,
                                   const VoteTable& votes, const std::set<FinalityKey>& burned,
                                   const NetworkParams& params);

namespace rpc {

struct BlockSummary {
  Hash256 id{};
  std::uint64_t height = 0;
  BlockHeader header;
};
// The active block at height `h` with its header; none above the tip or
// for a block missing from the index.
std::optional<BlockSummary> block_summary_at(const ChainView& chain, std::uint64_t h);
// The votes whose flag rejects the voted block.
std::uint64_t count_votes_rejecting_parent(std::span<const Vote> votes);
// The stakes old enough at height `next_height` (height + stake age,
// saturating, at most it).
std::uint64_t count_eligible_stakes(std::span<const StakeEntry> stakes, std::uint64_t next_height,
                                    const NetworkParams& params);

}  // namespace rpc
}  // namespace solvenby
