// Node: block votes, finality votes and evidence over the node's pools, the
// helper-node slot and the maintenance round's re-send.
#include "node/net/node.h"

#include <algorithm>

namespace solvenby {

// The vote code's fan-out: the node's own relay.
class Node::VoteFanOut final : public VoteRelay {
 public:
  // The node makes this object in init_votes and keeps it in vote_relay_, so a plain reference
  // back is enough.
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
  // Any peer at all sets `any`, but `outbound_full_node` needs one that is neither inbound nor a
  // light client.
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

// The runner captures the bare node pointer, so whatever keeps a copy must not call it after the
// node is gone.
ChainRunner Node::chain_runner() {
  return [this](const std::function<void(ChainState&)>& f) { with_chain(f); };
}

// The relay is made first because BlockVotes and FinalityIntake are built from `*vote_relay_`.
// start_helper_node dereferences block_votes_ and helper_host_, so this must have run before it.
void Node::init_votes() {
  vote_relay_ = std::make_unique<VoteFanOut>(*this);
  block_votes_ = std::make_unique<BlockVotes>(chain_runner(), *vote_relay_, *options_.wall);
  finality_ = std::make_unique<FinalityIntake>(chain_runner(), pools_, *vote_relay_, *params_,
                                               chain_.genesis_id());
  helper_host_ = std::make_unique<HelperPeers>(*this);
  // An option that holds an empty set counts as given and is kept; only an absent one falls back
  // to the built-in keys.
  known_node_keys_ =
      options_.known_node_keys.value_or(readiness::built_in_node_keys(params_->network));
  if (!options_.rebroadcast_votes) {
    options_.rebroadcast_votes = [](Node& n) { (void)n.rebroadcast_votes(); };
  }
}

// The qualified call reaches the free function; unqualified, the name would find this member
// instead.
RebroadcastRound Node::rebroadcast_votes() {
  return solvenby::rebroadcast_votes(*block_votes_, pools_, chain_runner(), *vote_relay_,
                                     *options_.random);
}

std::shared_ptr<HelperNode> Node::start_helper_node(std::unique_ptr<HelperKey> key) {
  return helper_slot_.start(
      HelperDeps{*params_, chain_runner(), *block_votes_, *helper_host_, *options_.wall},
      std::move(key));
}

// Chain, mempool, recent rejects and pools move on within one hold of the chain, so the next
// holder does not find the tip moved and the pools behind. Disk sync, evidence and relays wait
// until hold_chain has returned.
Result<void, ChainError> Node::choose_final(const Hash256& id) {
  Result<void, ChainError> out;
  OwedSync owed;
  hold_chain(owed, [&](ChainState& chain) {
    chain.chain_lock().assert_held();  // run by hold_chain under the lock
    auto moved = chain.choose_final(id);
    if (!moved) {
      out = fail(std::move(moved).error());
      return;
    }
    mempool_.with_pool([&](Mempool& pool) {
      pool.update_for_block(moved->connected, moved->disconnected, chain);
    });
    with_recent_rejects([](RecentRejects& r) { r.clear(); });
    const std::uint64_t epoch_length = params_->epoch_length;
    // The tip has already moved, so this is the epoch of the block after the new tip: with a
    // length of 100, tip 198 gives 1 and tip 199 gives 2. A zero length gives 0 instead of a
    // division by zero.
    const std::uint64_t next_epoch = epoch_length == 0 ? 0 : (chain.tip_height() + 1) / epoch_length;
    pools_.block_connected({}, next_epoch);
  });
  // Runs before `out` is checked, so a sync owed by a failed choice is still done, and a sync
  // error replaces the choice's own. Nothing is relayed until the sync has succeeded.
  if (auto synced = owed.run(); !synced) return fail(ChainError::store(std::move(synced).error()));
  if (!out) return out;
  finality_->refresh_evidence(true);
  if (auto tip_message = justified_tip_message()) relay(*tip_message, std::nullopt);
  relay(Message(Message::BlockIds{{id}}), std::nullopt);
  return {};
}

// ---- Signing readiness ----

std::set<NodeKey> Node::known_keys() {
  MutexLock lock(known_keys_mutex_);
  return known_node_keys_;
}

std::vector<PeerView> Node::peer_views() {
  MutexLock lock(peers_mutex_);
  std::vector<PeerView> views;
  views.reserve(peers_.size());
  for (const auto& [n, p] : peers_) {
    PeerView v;
    v.address = p->address;
    std::copy(p->static_key.begin(), p->static_key.end(), v.node_key.begin());
    v.inbound = p->inbound();
    v.client = p->client();
    v.announced_tip = p->announced_tip.get();
    views.push_back(std::move(v));
  }
  return views;
}

// Keys and peers are copied before the chain is held, so the mutexes guarding them are not kept
// locked while with_chain runs. The answer can therefore count a peer that has just left.
SigningReadiness Node::signing_readiness(const ReadinessFlags& flags) {
  const std::set<NodeKey> known = known_keys();
  const std::vector<PeerView> peers = peer_views();
  return with_chain([&](ChainState& chain) {
    return readiness::signing_readiness(flags, needs_peers(), peers, ChainStateIndexView(chain),
                                        known);
  });
}

bool Node::branch_conflict() {
  const std::vector<PeerView> peers = peer_views();
  return with_chain([&](ChainState& chain) {
    return readiness::branch_conflict(peers, ChainStateIndexView(chain));
  });
}

std::uint64_t Node::in_step_groups() {
  const std::vector<PeerView> peers = peer_views();
  return with_chain([&](ChainState& chain) {
    return readiness::in_step_groups(peers, ChainStateIndexView(chain));
  });
}

std::uint64_t Node::in_step_known_keys() {
  const std::set<NodeKey> known = known_keys();
  // Answers without copying the peer table or taking the chain.
  if (known.empty()) return 0;
  const std::vector<PeerView> peers = peer_views();
  return with_chain([&](ChainState& chain) {
    return readiness::in_step_known_keys(peers, ChainStateIndexView(chain), known);
  });
}

bool Node::has_known_keys() {
  MutexLock lock(known_keys_mutex_);
  return !known_node_keys_.empty();
}

std::uint64_t Node::known_key_peers() {
  const std::set<NodeKey> known = known_keys();
  const std::vector<PeerView> peers = peer_views();
  return readiness::known_key_peers(peers, known);
}

}  // namespace solvenby
