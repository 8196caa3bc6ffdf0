// NodeExplorer: the explorer's reads (app_ports/explorer_port.h) over a
// built-in full node: each explore() runs under one hold of the node's
// chain lock, so one call sees one chain state; the vote tallies come from
// the stored blocks.
//
// Keeps the node alive. Every operation may be called from any thread at
// once and takes the chain lock only while it runs.
#pragma once

#include <memory>

#include "app_ports/explorer_port.h"
#include "chain/chain_view.h"
#include "node/net/node.h"

namespace solvenby {

// The explorer's source over a chain view; `chain` must stay valid (its
// lock held) while the source is used.
class ChainViewExplorerSource final : public ports::ExplorerSource {
 public:
  explicit ChainViewExplorerSource(const ChainView& chain) : chain_(chain) {}

  bool light() const override { return false; }
  Result<ports::ChainPosition, std::string> position() const override;
  Result<std::optional<ports::BlockFacts>, std::string> block_at(
      std::uint64_t height) const override;
  Result<std::optional<ports::VoteCount>, std::string> tally_after(
      std::uint64_t height) const override;
  Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const override;
  Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const override;

 private:
  const ChainView& chain_;
};

// The votes the stored block `id` carries; none for a block that is not
// stored or carries no votes. Fails with the chain error's text.
Result<std::optional<ports::VoteCount>, std::string> stored_vote_count(const ChainView& chain,
                                                                       const Hash256& id);

class NodeExplorer final : public ports::ExplorerPort {
 public:
  explicit NodeExplorer(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  NodeExplorer(const NodeExplorer&) = delete;
  NodeExplorer& operator=(const NodeExplorer&) = delete;

  void explore(const std::function<void(const ports::ExplorerSource&)>& f) override;
  std::vector<std::pair<std::uint64_t, Hash256>> next_block_ids(
      const std::vector<std::uint64_t>& heights) override;
  Result<std::optional<ports::VoteCount>, std::string> vote_tally(const Hash256& id) override;

 private:
  const std::shared_ptr<Node> node_;
};

}  // namespace solvenby
