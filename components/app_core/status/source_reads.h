// The app core's reads of its typed chain source, one set per mode. The
// node's and the light client's headers cannot share a translation unit
// (each names a MempoolEntry of its own), so the full node's reads live in
// node_reads.cpp and the light client's in light_reads.cpp, and the views
// call them through these declarations. Each read takes the source's own
// locks only while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/status/chain_summary.h"
#include "app_core/text/rows.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

class Node;
class LightClient;

namespace explorer {
class Source;
}

namespace app_core_detail {

using ExplorerRead = std::function<void(const explorer::Source&)>;

// ---- Full node (node_reads.cpp) ----
ChainTipSummary node_tip(Node& node);
Result<StakeSummary, std::string> node_stake_summary(Node& node);
std::uint64_t node_peer_count(Node& node);
std::uint64_t node_final_height(Node& node);
// `f` runs under the chain lock.
void node_explore(Node& node, const ExplorerRead& f);
// explorer::history_vote_targets under the chain lock.
std::vector<std::pair<std::uint64_t, Hash256>> node_vote_targets(
    Node& node, const std::vector<app::HistoryItem>& rows);
// explorer::vote_tally under the chain lock.
Result<std::optional<app::VoteTally>, std::string> node_vote_tally(Node& node, const Hash256& id);
// The transaction `txid` of the active block at `height`.
Result<std::optional<Transaction>, std::string> node_block_transaction(Node& node,
                                                                       std::uint64_t height,
                                                                       const Hash256& txid);
// The transaction from the pending pool.
std::optional<Transaction> node_pending_transaction(Node& node, const Hash256& txid);
// The active chain's length (the genesis block counts).
std::uint64_t node_chain_length(Node& node);
// Under the chain lock: whether the delegation state holds a helper record
// for `key`, or else whether some stake's voting key is `key`; false when
// neither read works.
bool node_helper_key_on_chain(Node& node, const std::array<std::uint8_t, 33>& key);
// Into the node's pending pool and on to its full-node peers: nothing, or
// the pool's refusal text.
Result<void, std::string> node_submit(const std::shared_ptr<Node>& node, const Transaction& tx);

// The chain state's unexpected upgrade signals, under the chain lock
// (node_version_reads.cpp).
std::vector<std::uint8_t> node_upgrade_signals(Node& node);

// ---- Light client (light_reads.cpp) ----
// The active tip's height and id; none when the light client can't give it
// (light_version_reads.cpp, as the next one).
std::optional<std::pair<std::uint64_t, Hash256>> light_active_tip(LightClient& client);
// updates::signalling_blocks over the light client's active headers.
std::vector<std::uint8_t> light_upgrade_signals(LightClient& client, const NetworkParams& params,
                                                std::uint64_t tip_height);

Result<ChainTipSummary, std::string> light_tip(LightClient& client);
std::optional<StakeSummary> light_stake_summary(LightClient& client);
std::uint64_t light_peer_count(LightClient& client);
std::uint64_t light_final_height(LightClient& client);
Result<std::set<std::uint64_t>, std::string> light_uncertain_heights(LightClient& client);
void light_explore(LightClient& client, const ExplorerRead& f);
// Through the light client's chain interface: the block id at the height,
// then the block from the nodes.
Result<std::optional<Transaction>, std::string> light_block_transaction(
    const std::shared_ptr<LightClient>& client, std::uint64_t height, const Hash256& txid);
// From the unconfirmed transactions the nodes report.
Result<std::optional<Transaction>, std::string> light_pending_transaction(
    const std::shared_ptr<LightClient>& client, const Hash256& txid);
// To every open node: nothing, or the light client's sentence when none
// took it.
Result<void, std::string> light_submit(const std::shared_ptr<LightClient>& client,
                                       const Transaction& tx);

}  // namespace app_core_detail
}  // namespace solvenby
