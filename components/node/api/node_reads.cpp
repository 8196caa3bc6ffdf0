/*
 * Answers the app's status views and the wallet's chain requests from the node in this process.
 * The reading side draws on several sources, namely the published tip snapshot, the peer table,
 * the pool and the chain under its lock, and values from different sources may be a moment apart
 * unless the code compares them. The wallet side looks up blocks and transactions, dials peers and
 * relays again what the pool still holds. Not found is usually an empty value, while an error
 * means that a read failed.
 */
#include "node/api/node_reads.h"

#include <algorithm>
#include <utility>

#include "node/api/api_over_node.h"
#include "node/discovery/discovery.h"
#include "node/discovery/seed_lookup.h"
#include "consensus/pow/pow.h"
#include "consensus/stake/voter_draw.h"
#include "node/mempool/block_template.h"
#include "node/session/answer_serving.h"
#include "transport/noise_handshake.h"

namespace solvenby {

// The reference kept in active_ stays valid because node_ holds the node for this object's whole
// life; node_ must remain declared before the other two, which are built from it.
NodeChainReads::NodeChainReads(std::shared_ptr<Node> node)
    : node_(std::move(node)), board_(node_->tip_board()), active_(*node_) {}

Result<ports::TipStatus, std::string> NodeChainReads::view_tip() {
  const std::shared_ptr<const TipSnapshot> t = board_->read();
  return ports::TipStatus{t->id, t->height, t->time, t->chain_work};
}

Result<std::optional<ports::StakeFigures>, std::string> NodeChainReads::stake_figures() {
  auto reply = status_reply(*node_);
  if (!reply) return fail(reply.error().message());
  ports::StakeFigures s;
  s.tip = reply->tip;
  s.height = reply->height;
  s.dev_fund = reply->amount_a;
  s.liquidity_pool = reply->amount_b;
  s.apr_bp = reply->yield_bps;
  s.voting_stake = reply->total_stake;
  s.rewards_live = reply->rewards_live;
  // The issued and staked totals are an optional part of the reply; without them both fields keep
  // their defaults.
  if (reply->extra) {
    s.issued = reply->extra->first;
    s.staked = reply->extra->second;
  }
  s.verified = true;
  return std::optional<ports::StakeFigures>(std::move(s));
}

Result<std::optional<ports::StakeHolders>, std::string> NodeChainReads::stake_holders(
    const std::vector<OutPoint>& stakes) {
  return node_->read_chain(
      [&](const ChainView& c) -> Result<std::optional<ports::StakeHolders>, std::string> {
        auto state = c.load_delegation_state();
        if (!state) return fail(state.error().message());
        return std::optional<ports::StakeHolders>(ports::holders_in(*state, stakes, c.tip_height()));
      });
}

// Leaves light clients out, so it can be lower than the length of the peer table: five rows with
// two clients give 3.
std::uint64_t NodeChainReads::view_peer_count() {
  std::uint64_t n = 0;
  for (const PeerRow& row : node_->peer_list()) {
    if (!row.client) ++n;
  }
  return n;
}

bool NodeChainReads::expects_peers() {
  return node_->has_peers_to_dial();
}

// The peer figures are always filled in. The vote wait is added only when every later test passes,
// so each early return hands back valid notes that just make no claim about waiting.
ports::NetworkNotes NodeChainReads::network_notes(std::uint64_t now) {
  ports::NetworkNotes out;
  out.known_nodes = node_->known_node_count();
  for (const SocketAddress& a : node_->set_outside()) out.set_outside.push_back(a.to_string());
  for (const PeerRow& row : node_->peer_list()) {
    if (!row.client) out.best_peer_height = std::max(out.best_peer_height, row.height);
  }
  const std::shared_ptr<const TipSnapshot> tip = board_->read();
  const NetworkParams& params = node_->params();
  // The end of the longest wait, capped so the sum cannot wrap. With a tip time of 1000, a block
  // time of 60 and a longest wait of 300, the notes go on to count votes only for now from 1060 up
  // to but not including 1300.
  const std::uint64_t from = tip->time > UINT64_MAX - params.vote_wait_max
                                 ? UINT64_MAX
                                 : tip->time + params.vote_wait_max;
  // A block just made has had no time for votes yet; past the longest
  // wait a block without them may come.
  if (now < tip->time + std::max<std::uint64_t>(params.block_time, 1) || now >= from) return out;
  // Filled in by the callback below and read only if that callback reports a wait, so the zero is
  // never shown for a count that could not be made.
  std::uint64_t counted = 0;
  // The votes a block made now would carry (at its time: now, or just past
  // the median of the last blocks' times), by the rule the block check
  // applies: a held vote of a voter not yet eligible, or one the chain
  // would refuse, is not one of them.
  const std::optional<bool> waits =
      node_->read_chain([&](const ChainView& c) -> std::optional<bool> {
        // The snapshot was taken before the chain lock, so the chain may have moved on since. In
        // that case the result is unknown, as votes for the old tip say nothing about the next
        // block.
        if (c.state().tip() != tip->id) return std::nullopt;
        auto recent = miner::recent_entries(c.state(), tip->id);
        if (!recent) return std::nullopt;
        // A block's time must lie past the median of recent ones: with now at 1000 and a median of
        // 1004, the votes are drawn for time 1005.
        const std::uint64_t time = std::max(now, pow::median_time_past(*recent) + 1);
        const std::vector<Vote> held = node_->block_votes().pending_on(tip->id);
        auto voters = miner::tip_voters(c.state(), held);
        // Two tests: the lookup may fail, or it may succeed and hold nothing. Either way the
        // answer is unknown, not a wait.
        if (!voters || !*voters) return std::nullopt;
        auto drawn = miner::draw_voters((*voters)->context, time);
        if (!drawn) return std::nullopt;
        counted = drawn->votes.size();
        return !vote::enough_votes(counted, tip->time, time, params);
      });
  if (!waits || !*waits) return out;
  // The wait concerns the block after the tip, so a tip at height 41 is reported as 42.
  out.vote_wait = ports::VoteWait{tip->height + 1, counted, vote::kVotesNeeded, from};
  return out;
}

std::uint64_t NodeChainReads::view_final_height() {
  // Zero stands for no final height yet; callers that must tell the two apart need the optional
  // form in NodePorts::final_height.
  return board_->read()->final_height.value_or(0);
}

// Walks back from the given block through the previous ids, so the samples run from newest to
// oldest. From height 3 with room for ten, it returns those of heights 3, 2 and 1.
Result<std::vector<ports::LaneSample>, std::string> NodeChainReads::lane_samples(const Hash256& tip,
                                                                                 std::size_t max) {
  return node_->read_chain([&](const ChainView& c) {
    std::vector<ports::LaneSample> samples;
    Hash256 id = tip;
    while (samples.size() < max) {
      const IndexEntry* entry = c.index_entry(id);
      // The block at height 0 is left out. An unknown id also ends the walk, so an unknown
      // starting block gives an empty list, not an error.
      if (entry == nullptr || entry->height == 0) break;
      samples.push_back({entry->header.time, entry->header.bits, entry->header.algo});
      id = entry->header.prev_id;
    }
    return samples;
  });
}

Result<ports::PeerDetails, std::string> NodeChainReads::peer_details() {
  ports::PeerDetails out;
  std::vector<PeerRow> rows = node_->peer_list();
  // Sorts a copy of the rows by peer number, which keeps the listing in a steady order between
  // calls whatever order the table returns.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PeerRow& a, const PeerRow& b) { return a.number < b.number; });
  for (const PeerRow& row : rows) {
    out.peers.push_back(ports::PeerDetail{row.number, row.address.to_string(), row.inbound,
                                          row.client, row.height,
                                          transport::key_fingerprint(row.static_key)});
  }
  out.own_key = transport::key_fingerprint(node_->public_key());
  out.waiting_transactions = node_->mempool().with_pool(
      [](const Mempool& m) { return static_cast<std::uint64_t>(m.size()); });
  return out;
}

std::optional<std::vector<std::uint8_t>> NodeChainReads::own_upgrade_signals() {
  return board_->read()->upgrade_signals;
}

std::optional<bool> NodeChainReads::reachable() {
  switch (node_->reachability_state()) {
    case ReachState::Reachable:
      return true;
    case ReachState::Unreachable:
      return false;
    // Unknown falls through to the empty result, so a caller can tell not yet determined from a
    // definite false.
    case ReachState::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<Hash256> NodeChainReads::ActiveChain::id_at(std::uint64_t height) const {
  // The full qualification is needed: inside this class the plain name ChainView means its base,
  // activation::ChainView, not the node's chain view.
  return node_.read_chain([&](const ::solvenby::ChainView& c) -> std::optional<Hash256> {
    // Checked in the same hold as the lookup, so the tip cannot drop below this height between the
    // two.
    if (height > c.tip_height()) return std::nullopt;
    return c.active_id_at(height);
  });
}

std::optional<std::uint32_t> NodeChainReads::ActiveChain::version_of(const Hash256& id) const {
  return node_.read_chain([&](const ::solvenby::ChainView& c) -> std::optional<std::uint32_t> {
    // Looks in the block index by id and does not test whether the block is on the active chain.
    const IndexEntry* entry = c.index_entry(id);
    if (entry == nullptr) return std::nullopt;
    return entry->header.version;
  });
}

// ---- NodeChainDoor ----

NodeChainDoor::NodeChainDoor(std::shared_ptr<Node> node)
    : node_(std::move(node)), api_(chain_api_over_node(node_)) {}

std::optional<ports::TipCheck> NodeChainDoor::tip_check(const Hash256& id) {
  // Both answers come from one hold, so the height belongs to the chain state in which the block
  // was looked up.
  return node_->read_chain([&](const ChainView& c) {
    return ports::TipCheck{c.contains_block(id), c.tip_height()};
  });
}

std::vector<ports::PeerNote> NodeChainDoor::peer_notes() {
  std::vector<ports::PeerNote> out;
  for (const PeerRow& row : node_->peer_list()) out.push_back({row.number, row.inbound, row.client});
  return out;
}

Result<std::optional<Transaction>, std::string> NodeChainDoor::block_transaction(
    std::uint64_t height, const Hash256& txid) {
  return node_->read_chain(
      [&](const ChainView& c) -> Result<std::optional<Transaction>, std::string> {
        // A height above the tip is an ordinary miss, like a block that is not there or lacks the
        // transaction; only a failed block read is an error.
        if (height > c.tip_height()) return std::optional<Transaction>();
        auto block = c.read_block(c.active_id_at(height));
        if (!block) return fail(block.error().message());
        if (!*block) return std::optional<Transaction>();
        for (Transaction& tx : (*block)->transactions) {
          // The block is a local copy, so the match can be moved out of it instead of copied.
          if (tx.txid() == txid) return std::optional<Transaction>(std::move(tx));
        }
        return std::optional<Transaction>();
      });
}

Result<std::optional<Transaction>, std::string> NodeChainDoor::pending_transaction(
    const Hash256& txid) {
  return node_->mempool().with_pool([&](const Mempool& pool) { return pool.get_transaction(txid); });
}

// The named nodes join the set peers; the seeds (no name) are dialled once.
// Every set peer that is not connected is dialled now, past its back-off,
// and so are the other nodes the node knows (its last anchors, then its
// address book), past the book's waits.
void NodeChainDoor::reconnect(const std::vector<std::pair<std::string, SocketAddress>>& nodes) {
  for (const auto& [text, address] : nodes) {
    // Tested before each dial, so a shutdown ends the pass at the next address instead of after
    // the whole list.
    if (node_->stopping()) return;
    // Banned, table full or unreachable: the next one.
    if (text.empty()) {
      (void)node_->connect(address);
    } else {
      (void)node_->keep_connected(address);
    }
  }
  // Read after the first loop, so the list can already include the nodes named there.
  for (const SocketAddress& address : node_->kept_peers()) {
    if (node_->stopping()) return;
    (void)node_->keep_connected(address);
  }
  if (node_->stopping()) return;
  (void)discovery::redial_known(*node_, true);
}

std::vector<SocketAddress> NodeChainDoor::seed_addresses(const SeedResolver& resolver) {
  std::vector<SocketAddress> out;
  const Network network = node_->params().network;
  // Any network other than testnet gets an empty list, and the resolver is not called.
  if (network != Network::testnet) return out;
  for (const SeedEndpoint& e : seeds::resolve_seed_hosts(true, network, resolver))
    out.push_back(SocketAddress{e.ip, e.port, e.flow_info, e.scope_id});
  return out;
}

void NodeChainDoor::relay_again(const Transaction& tx) {
  const Hash256 id = tx.txid();
  // Only the lookup runs inside the pool; the relay follows once it is released. A transaction
  // that leaves the pool in between is therefore still sent. What goes out is the caller's copy,
  // matched by id.
  const bool held = node_->mempool().with_pool(
      [&](const Mempool& pool) { return pool.get_transaction(id).has_value(); });
  if (held) node_->relay(Message(Message::Transaction{tx}), std::nullopt);
}

}  // namespace solvenby
