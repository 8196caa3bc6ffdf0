// NodeChainReads: the app core's status views' reads (app_ports/
// chain_reads.h) over a built-in full node: the tip, the final height and
// the upgrade signals from the published tip record, the status figures
// from the node's own status answer, the peers from its table, and the
// recent headers from its block index under one hold of the chain lock.
//
// NodeChainDoor: the wallet's door (app_ports/chain_door.h) over the
// node: one chain interface relaying submits to the full-node peers, with
// the sync's and the transaction view's reads and the dialling of saved
// nodes.
//
// Both keep the node alive. Every operation may be called from any thread
// at once and takes the node's locks only while it runs.
#pragma once

#include <memory>

#include "app_ports/chain_door.h"
#include "app_ports/tx_relay.h"
#include "app_ports/chain_reads.h"
#include "chain/state/tip_board.h"
#include "node/api/node_chain_api.h"
#include "node/net/node.h"

namespace solvenby {

class NodeChainReads final : public ports::ChainReadsPort {
 public:
  explicit NodeChainReads(std::shared_ptr<Node> node);
  NodeChainReads(const NodeChainReads&) = delete;
  NodeChainReads& operator=(const NodeChainReads&) = delete;

  Result<ports::TipStatus, std::string> view_tip() override;
  Result<std::optional<ports::StakeFigures>, std::string> stake_figures() override;
  // The peers that are not light clients.
  std::uint64_t view_peer_count() override;
  // Whether the node has anyone to dial (Node::has_peers_to_dial): set
  // peers, anchors, an address book with entries, seeds.
  bool expects_peers() override;
  std::uint64_t view_final_height() override;
  Result<std::set<std::uint64_t>, std::string> uncertain_heights() override { return {}; }
  Result<std::vector<ports::LaneSample>, std::string> lane_samples(const Hash256& tip,
                                                                   std::size_t max) override;
  Result<ports::PeerDetails, std::string> peer_details() override;
  std::uint64_t key_change_count() override { return 0; }
  std::optional<std::vector<std::uint8_t>> own_upgrade_signals() override;
  const activation::ChainView& active_chain() override { return active_; }
  std::optional<bool> reachable() override;
  void recheck_reachability() override { node_->recheck_reachability(); }
  // The nodes it knows (Node::known_node_count), its full-node peers'
  // highest chain, and, once the tip is older than a block time, whether
  // the next block waits for stake votes on it: voting open for the tip,
  // fewer votes held than a block needs, and the longest vote wait not
  // over yet.
  ports::NetworkNotes network_notes(std::uint64_t now) override;
  // The delegation state at the tip, read under one hold of the chain
  // lock.
  Result<std::optional<ports::StakeHolders>, std::string> stake_holders(
      const std::vector<OutPoint>& stakes) override;

 private:
  // The node's active chain, one chain-lock hold per lookup.
  class ActiveChain final : public activation::ChainView {
   public:
    explicit ActiveChain(Node& node) : node_(node) {}
    std::optional<Hash256> id_at(std::uint64_t height) const override;
    std::optional<std::uint32_t> version_of(const Hash256& id) const override;

   private:
    Node& node_;
  };

  const std::shared_ptr<Node> node_;
  const std::shared_ptr<const TipBoard> board_;
  ActiveChain active_;
};

class NodeChainDoor final : public ports::ChainDoorPort, public ports::TxRelayPort {
 public:
  explicit NodeChainDoor(std::shared_ptr<Node> node);
  NodeChainDoor(const NodeChainDoor&) = delete;
  NodeChainDoor& operator=(const NodeChainDoor&) = delete;

  NodeApi& chain_api() override { return *api_; }
  std::optional<ports::TipCheck> tip_check(const Hash256& id) override;
  std::vector<ports::PeerNote> peer_notes() override;
  // Under one hold of the chain lock.
  Result<std::optional<Transaction>, std::string> block_transaction(std::uint64_t height,
                                                                    const Hash256& txid) override;
  // From the node's own pool.
  Result<std::optional<Transaction>, std::string> pending_transaction(const Hash256& txid) override;
  void after_sync() override {}
  void reconnect(const std::vector<std::pair<std::string, SocketAddress>>& nodes) override;
  std::vector<SocketAddress> seed_addresses(const SeedResolver& resolver) override;
  // Only what the node's own pool holds.
  void relay_again(const Transaction& tx) override;

 private:
  const std::shared_ptr<Node> node_;
  const std::unique_ptr<NodeChainApi> api_;
};

}  // namespace solvenby
