// The full node's side of the app core's chain reads (source_reads.h).
#include "app_core/status/source_reads.h"

#include "app_core/explorer/node_source.h"
#include "app_core/text/error_text.h"
#include "node/api/api_over_node.h"
#include "node/net/node.h"
#include "node/session/answer_serving.h"

namespace solvenby::app_core_detail {

// Gives the tip's id, height and block time.
ChainTipSummary node_tip(Node& node) {
  // The id first, then its entry under a second hold of the lock: the
  // chain may have moved between them, and the id read first is the one
  // answered.
  const auto [id, height] = node.read_chain([](const ChainView& c) {
    return std::pair<Hash256, std::uint64_t>(c.tip(), c.tip_height());
  });
  const std::uint64_t time = node.read_chain([&](const ChainView& c) -> std::uint64_t {
    const IndexEntry* entry = c.index_entry(id);
    // When the id has no entry the time is 0, while the id and height from the first read are
    // still answered.
    return entry == nullptr ? 0 : entry->header.time;
  });
  return ChainTipSummary{id, height, time};
}

Result<StakeSummary, std::string> node_stake_summary(Node& node) {
  auto reply = status_reply(node);
  if (!reply) return fail(app::chain_error_text(reply.error()));
  return StakeSummary::of(*reply, true);
}

// Counts the rows not marked as clients, so the result can be smaller than the list node_peers()
// returns, which keeps both kinds.
std::uint64_t node_peer_count(Node& node) {
  std::uint64_t n = 0;
  for (const PeerRow& row : node.peer_list()) {
    if (!row.client) ++n;
  }
  return n;
}

// Answers 0 when the chain view gives no final height, so a caller can't tell that case from a
// final height of 0.
std::uint64_t node_final_height(Node& node) {
  return node.read_chain([](const ChainView& c) -> std::uint64_t {
    auto h = c.final_height();
    return h ? *h : 0;
  });
}

// `f` runs inside read_chain, and the source it gets is a local over that chain view. It must
// finish its work before returning and must not keep a reference to the source.
void node_explore(Node& node, const ExplorerRead& f) {
  node.read_chain([&](const ChainView& c) {
    const explorer::NodeSource source(c);
    f(source);
  });
}

// All rows are handled within one read_chain call, so their targets come from the same chain.
std::vector<std::pair<std::uint64_t, Hash256>> node_vote_targets(
    Node& node, const std::vector<app::HistoryItem>& rows) {
  return node.read_chain(
      [&](const ChainView& c) { return explorer::history_vote_targets(rows, c); });
}

Result<std::optional<app::VoteTally>, std::string> node_vote_tally(Node& node, const Hash256& id) {
  return node.read_chain([&](const ChainView& c) { return explorer::vote_tally(c, id); });
}

// There are three outcomes: an error text when the block can't be read, an empty value when the
// height is above the tip, the block isn't there or it lacks `txid`, and otherwise the
// transaction.
Result<std::optional<Transaction>, std::string> node_block_transaction(Node& node,
                                                                       std::uint64_t height,
                                                                       const Hash256& txid) {
  return node.read_chain([&](const ChainView& c) -> Result<std::optional<Transaction>, std::string> {
    // Tested before the height is looked up, and within the same read_chain call, so the tip it is
    // compared with belongs to the same view as the lookup.
    if (height > c.tip_height()) return std::optional<Transaction>();
    auto block = c.read_block(c.active_id_at(height));
    if (!block) return fail(app::chain_error_text(block.error()));
    if (!*block) return std::optional<Transaction>();
    for (Transaction& tx : (*block)->transactions) {
      if (tx.txid() == txid) return std::optional<Transaction>(std::move(tx));
    }
    return std::optional<Transaction>();
  });
}

std::optional<Transaction> node_pending_transaction(Node& node, const Hash256& txid) {
  return node.mempool().with_pool([&](const Mempool& pool) { return pool.get_transaction(txid); });
}

// Only a failure carries anything back; whatever a successful submission returns is dropped.
Result<void, std::string> node_submit(const std::shared_ptr<Node>& node, const Transaction& tx) {
  auto sent = chain_api_over_node(node)->submit_transaction(tx);
  if (!sent) return fail(std::move(sent).error());
  return {};
}

// Heights start at 0, so a tip at height 9 means a chain of 10 blocks.
std::uint64_t node_chain_length(Node& node) { return node_tip(node).height + 1; }

// Looks for the key in two places: among the nodes of the delegation state, then among the voting
// keys of all stakes, one by one. Both reads share one with_chain call and so see the same state.
bool node_helper_key_on_chain(Node& node, const std::array<std::uint8_t, 33>& key) {
  return node.with_chain([&](ChainState& c) {
    auto state = c.load_delegation_state();
    // A delegation state that fails to load isn't reported; the search goes on to the stakes.
    if (state && state->node(key) != nullptr) return true;
    auto stakes = c.all_stakes();
    // A failed read of the stakes also answers false, so false means the key was not found, not
    // that it is proven absent.
    if (!stakes) return false;
    for (const StakeEntry& s : *stakes)
      if (s.voting_key == key) return true;
    return false;
  });
}

}  // namespace solvenby::app_core_detail
