// The explorer's Source over the full node's chain state, and the vote
// tallies the own-chain history shows. Everything here runs while the
// caller holds the node's chain lock (Node::read_chain hands out the view),
// so one call sees one chain state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/explorer/explorer_views.h"
#include "app_core/text/rows.h"
#include "chain/state/chain_view.h"

namespace solvenby::explorer {

class NodeSource final : public Source {
 public:
  // `chain` must stay valid (its lock held) while the source is used.
  explicit NodeSource(const ChainView& chain) : chain_(chain) {}

  bool light() const override { return false; }
  Result<ChainPosition, std::string> position() const override;
  Result<std::optional<BlockFacts>, std::string> block_at(std::uint64_t height) const override;
  Result<std::optional<app::VoteTally>, std::string> tally_after(
      std::uint64_t height) const override;
  Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const override;
  Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const override;

 private:
  const ChainView& chain_;
};

// The votes the stored block `id` carries: how many approve its parent, of
// how many (each capped at 2^32 - 1); none for a block that is not stored
// or carries no votes. Fails with the chain error's text.
Result<std::optional<app::VoteTally>, std::string> vote_tally(const ChainView& chain,
                                                              const Hash256& id);

// For each history row that is mined, not a staking reward, confirmed at a
// height h below the tip: (h, the id of the active block at h + 1), the
// block whose votes are about h. In the rows' order.
std::vector<std::pair<std::uint64_t, Hash256>> history_vote_targets(
    const std::vector<app::HistoryItem>& rows, const ChainView& chain);

}  // namespace solvenby::explorer
