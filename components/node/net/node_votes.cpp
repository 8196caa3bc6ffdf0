// Node: block votes, finality votes and evidence over the node's pools, the
// helper-node slot and the maintenance round's re-send.
#include "node/net/node.h"

namespace solvenby {

// The vote code's fan-out: the node's own relay.
class Node::VoteFanOut final : public VoteRelay {
 public:
  explicit VoteFanOut(Node& node) : node_(node) {}
  void relay(const Message& m, std::optional<PeerNumber> leave_out) override {
    node_.relay(m, leave_out);
  }

 private:
  Node& node_;
};

// What the helper-node runtime reads of the node: its stop flag and peers.
class Node::HelperPeers final : public HelperHost {
 public:
  explicit HelperPeers(Node& node) : node_(node) {}
  bool node_stopping() const override { return node_.stopping(); }
  Peers peers() override {
    Peers out;
    for (const PeerRow& row : node_.peer_list()) {
      out.any = true;
      if (!row.inbound && !row.client) out.outbound_full_node = true;
    }
    return out;
  }

 private:
  Node& node_;
};

ChainRunner Node::chain_runner() {
  return [this](const std::function<void(ChainState&)>& f) { with_chain(f); };
}

void Node::init_votes() {
  vote_relay_ = std::make_unique<VoteFanOut>(*this);
  block_votes_ = std::make_unique<BlockVotes>(chain_runner(), *vote_relay_, *options_.wall);
  finality_ = std::make_unique<FinalityIntake>(chain_runner(), pools_, *vote_relay_, *params_,
                                               chain_.active_chain.front());
  helper_host_ = std::make_unique<HelperPeers>(*this);
  if (!options_.rebroadcast_votes) {
    options_.rebroadcast_votes = [](Node& n) { (void)n.rebroadcast_votes(); };
  }
}

RebroadcastRound Node::rebroadcast_votes() {
  return solvenby::rebroadcast_votes(*block_votes_, pools_, chain_runner(), *vote_relay_,
                                     *options_.random);
}

std::shared_ptr<HelperNode> Node::start_helper_node(std::unique_ptr<HelperKey> key) {
  return helper_slot_.start(
      HelperDeps{*params_, chain_runner(), *block_votes_, *helper_host_, *options_.wall},
      std::move(key));
}

}  // namespace solvenby
