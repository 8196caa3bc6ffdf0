// The records of the app core's status views over the own chain: the
// overview, the node information, how light mode checked the branch it
// follows (with the branch waiting for the user's approval) and the
// network's per-lane figures, together with the pure rules that fill them
// (connection word, balance check, lane rates, shares). Plain values; the
// rules are safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json_writer.h"
#include "app_core/records/chain_summary.h"
#include "app_core/sync/sync_records.h"
#include "app_core/explorer/explorer_views.h"
#include "app_ports/chain_reads.h"
#include "app_ports/light_choices.h"
#include "consensus/base/network_params.h"

namespace solvenby::app {

// The connection word of the overview.
enum class NodeStatus : std::uint8_t { ok, syncing, offline, stuck };
// Where the chain's figures come from: this computer's node, the nodes
// the light client asked, or nowhere.
enum class FiguresSource : std::uint8_t { verified, nodes, unavailable };
// How the shown balance was confirmed.
enum class BalanceCheck : std::uint8_t { own_node, light_checked, light_work_only };

// The lower-case words the front-end reads.
std::string_view word(NodeStatus s);
std::string_view word(FiguresSource s);
std::string_view word(BalanceCheck c);

// The branch that waits for the user before light mode follows it.
struct ForkApproval {
  std::string fork;  // 64 lower-case hex digits: where it splits off
  std::uint64_t fork_height = 0;
  std::string tip;  // 64 lower-case hex digits
  std::uint64_t tip_height = 0;
  std::string reason;      // "too_deep" or "too_far_past_fork"
  std::uint64_t blocks = 0;  // blocks of the followed chain it would replace
  bool operator==(const ForkApproval&) const = default;
  void serialize(json::Writer& w) const;
};

// How the light client checked the branch it follows.
struct ChainCheck {
  // "work_only" when blocks above the release checkpoint were taken on
  // proof of work alone, else "verified".
  std::string label;
  std::optional<std::uint64_t> work_only_from;  // with "work_only" only
  // "up_to_date", "heavier_pending" or "needs_approval".
  std::string branch;
  std::optional<std::uint64_t> pending_height;  // with "heavier_pending"
  std::optional<ForkApproval> approval;         // with "needs_approval"
  std::optional<std::uint64_t> upgrade_from;
  // The release checkpoint lies more than 90 days back (never on regtest).
  bool checkpoint_outdated = false;
  std::optional<std::uint64_t> started_from;  // where the header store began
  bool operator==(const ChainCheck&) const = default;

  // 1 for "verified", 2 for "work_only", none for any other label.
  static std::optional<std::uint8_t> label_level(std::string_view label);
  void serialize(json::Writer& w) const;
};

// The branch check in the words the front-end reads.
ChainCheck chain_check_of(const ports::BranchCheck& check);

// The lanes' recent figures with the staked and voting shares.
struct NetworkShares {
  std::vector<explorer::LaneRate> lanes;  // four, in lane order
  std::optional<std::uint32_t> staked_share_bp;
  std::optional<std::uint32_t> voting_share_bp;
  FiguresSource shares_from = FiguresSource::unavailable;
  bool cap_in_force = false;
  std::uint32_t cap_limit = 0;
  std::uint32_t cap_active_algos = 0;
  std::uint32_t cap_active_blocks = 0;
  bool operator==(const NetworkShares&) const = default;
};

// The next block waits for stake votes on the tip: `votes` of the
// `needed` have arrived, and a block without them may come from Unix
// second `from` (the tip's time plus the longest vote wait).
struct VoteWait {
  std::uint64_t block = 0;  // the height of the block that waits
  std::uint64_t votes = 0;
  std::uint64_t needed = 0;
  std::uint64_t from = 0;
  bool operator==(const VoteWait&) const = default;
};

// The overview reply; amounts are coin amount texts.
struct Overview {
  std::string balance;
  std::string spendable;
  std::string not_spendable_yet;
  std::string staked;
  std::string unlocking;
  std::string incoming;
  std::string maturing;
  std::string pending_change;
  std::uint64_t wallet_height = 0;
  std::uint64_t chain_height = 0;
  std::uint64_t peers = 0;
  NodeStatus connection = NodeStatus::offline;
  std::uint64_t last_block_time = 0;
  // The chain has had no new block for this many whole minutes, longer
  // than it should (no_block_minutes); none while blocks come.
  std::optional<std::uint64_t> no_block_minutes;
  bool safety_problem = false;
  bool phrase_checked = false;
  std::optional<std::string> liquidity_pool_total;
  std::optional<std::string> dev_fund_total;
  std::optional<std::string> staking_apr;
  bool combine_suggested = false;
  FiguresSource figures = FiguresSource::unavailable;
  std::string mode;  // "full" or "light"
  std::uint64_t key_changed_nodes = 0;
  // Configured nodes whose names can't be found (Status::unresolved_nodes).
  std::vector<std::string> unresolved_nodes;
  std::optional<ChainCheck> stake_check;
  bool finality_conflict = false;
  std::optional<std::uint64_t> clock_lag_minutes;
  bool offline_too_long = false;
  std::optional<BalanceCheck> balance_check;
  std::optional<NetworkShares> network;
  std::string earned_24h;
  std::string earned_7d;
  // How many nodes of its network the source knows (the full node's set
  // peers, anchors, address book and seeds; in light mode the nodes of its
  // list, 0 with nobody to ask); none where it can't tell.
  std::optional<std::uint64_t> known_nodes;
  // The highest chain a connected full node told of, while it is above
  // chain_height: the node is catching up with it.
  std::optional<std::uint64_t> network_height;
  // Set while the next block waits for stake votes.
  std::optional<VoteWait> vote_wait;
  // The nodes kept connected because the program was told of them from
  // outside its settings (SOLVENBY_CONNECT), as address texts.
  std::vector<std::string> outside_nodes;
  bool operator==(const Overview&) const = default;
};

// One connection of the node information.
struct PeerView {
  std::uint64_t id = 0;
  std::string address;
  bool inbound = false;
  bool client = false;
  std::optional<std::uint64_t> height_at_connect;
  std::string key;  // the key's fingerprint text
  bool operator==(const PeerView&) const = default;
  void serialize(json::Writer& w) const;
};

// One of the chat's own relays with the key pinned for it.
struct RelayKeyView {
  std::string relay;
  std::optional<std::string> key;
  bool operator==(const RelayKeyView&) const = default;
  void serialize(json::Writer& w) const;
};

// A configured node that showed another key than the one pinned for it.
struct NodeKeyChange {
  std::string node;
  std::string key;      // fingerprint text of the key it showed
  std::string old_key;  // fingerprint text of the key trusted before; empty if unknown
  bool operator==(const NodeKeyChange&) const = default;
  void serialize(json::Writer& w) const;
};

// The Node tab's reply.
struct NodeInfo {
  std::string mode;     // "full" or "light"
  std::string network;  // "mainnet", "testnet" or "regtest"
  std::uint64_t chain_height = 0;
  std::string best_block_hash;
  std::uint64_t best_block_time = 0;
  std::uint64_t wallet_height = 0;
  std::optional<std::uint64_t> waiting_transactions;  // full-node mode
  std::vector<PeerView> peers;
  std::optional<std::string> own_key;  // full-node mode
  std::vector<RelayKeyView> relay_keys;
  std::vector<std::string> banned_nodes;
  std::vector<NodeKeyChange> key_changed_nodes;
  std::uint64_t uncertain_blocks = 0;
  bool queue_incomplete = false;
  std::optional<ChainCheck> stake_check;
  std::optional<LastSync> last_sync;
  std::optional<std::string> last_sync_error;
  std::optional<Phrase> last_sync_error_phrase;  // last_sync_error for the page to say
  std::optional<std::uint64_t> no_block_minutes;  // as in the overview
  bool operator==(const NodeInfo&) const = default;
  void serialize(json::Writer& w) const;
};

// ---- Rules ----

// How old the tip may grow before the chain counts as stalled: the longest
// wait for stake votes (a block with fewer than three votes may come only
// that long after its parent, an hour on all three networks) and then 30
// of the network's block times, never under 10 minutes. A chain waiting
// for votes works by its rules and is never called stalled; with the
// 60-second block time that is 5,400 s.
std::uint64_t stale_after(const NetworkParams& params);

// The whole minutes since the tip's block was made, when that is more than
// stale_after (a tip from the future is not old); none otherwise. On the
// regression-test network blocks come when someone mines one, so an old
// tip means nothing to a node alone; there it is told only when the source
// expects peers (set peers, or light mode's nodes), whose network should be
// making blocks, and never of genesis alone: its time is a constant of the
// program, and nobody has mined on that network yet. Never while a
// connected node told of a longer chain (`network_height` above the tip):
// the node is catching up, however old its tip.
std::optional<std::uint64_t> no_block_minutes(const NetworkParams& params, bool peers_expected,
                                              std::uint64_t tip_height, std::uint64_t tip_time,
                                              std::uint64_t now, std::uint64_t network_height = 0);

// The overview's connection word: offline without peers, save for a full
// node on the regression-test network that expects none (no set peers: it
// is the network); otherwise on the regression-test network syncing while
// the wallet's height differs from the chain's, else ok (an old tip there
// is told by no_block_minutes but pauses nothing); elsewhere stuck when the
// tip is older than stale_after (a tip from the future is not old), else
// syncing or ok as on regtest. A node behind a connected node's longer
// chain (`network_height`) is syncing.
NodeStatus connection_state(const NetworkParams& params, bool full_node, std::uint64_t peers,
                            bool peers_expected, std::uint64_t wallet_height,
                            std::uint64_t chain_height,
                            std::uint64_t tip_time, std::uint64_t now,
                            std::uint64_t network_height = 0);

// How the balance was confirmed: given when the connection is ok, or
// syncing with the wallet at height 1 or more and at most 2 blocks below
// the chain: own_node in full-node mode; in light mode by the label of
// `check` (none without one or for another label). None otherwise.
std::optional<BalanceCheck> balance_check(bool full_node, NodeStatus connection,
                                          std::uint64_t wallet_height,
                                          std::uint64_t chain_height,
                                          const std::optional<ChainCheck>& check);

// One walked block of the recent-block statistics.
using LaneSample = ports::LaneSample;

inline constexpr std::size_t kMaxLaneSamples = 1'000;
inline constexpr std::size_t kRecentWindow = 100;
inline constexpr std::size_t kLaneRateSamples = 61;
inline constexpr std::uint32_t kLaneCapLimit = 40;
inline constexpr std::uint32_t kLaneCapActiveAlgos = 3;
inline constexpr std::uint32_t kLaneCapActiveBlocks = 10;

// The four lanes' rates over `samples` (oldest first): each lane's work
// over the time its last 61 samples span (each gap capped at 6 lane
// spacings, a gap that does not move forward counted as 1 s); "0" while
// the span is 0 or the lane holds none of the last 100 samples.
std::vector<explorer::LaneRate> lane_rates(const std::vector<LaneSample>& samples,
                                           std::uint64_t lane_spacing);

// The shares of `lanes` with the figures: the staked and voting shares of
// the coins issued (only with the issued and staked pair and issued above
// 0; capped at 10,000 basis points), where they come from, and whether the
// lane cap is in force (3 lanes with 10 or more of the last 100 blocks).
NetworkShares network_shares(std::vector<explorer::LaneRate> lanes,
                             const std::optional<StakeSummary>& stakes);

}  // namespace solvenby::app
