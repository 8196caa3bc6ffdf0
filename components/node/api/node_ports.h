// NodePorts: the app core's doors (app_ports/chain_ports.h) over a built-in
// full node: its status from the published tip record and the node's own
// status reads, its start and stop, its console, the tip record's change
// signal, its block work for the miner, and the wallet's voting at it.
//
// Built over a node that already runs (the full node's start-up) or one
// not yet started, which start() starts. Keeps the node alive. Every port
// may be called from any thread at once; none holds a lock of its own
// across a call into the node, except start and stop, which are serialised.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_ports/chain_ports.h"
#include "chain/state/tip_board.h"
#include "common/mutex.h"
#include "common/socket_address.h"
#include "node/api/node_explorer.h"
#include "node/api/node_reads.h"
#include "node/console/console_node.h"
#include "node/mempool/work_service.h"
#include "node/net/node.h"

namespace solvenby {

struct NodePortsOptions {
  // The node already runs (start_full_node started it): start() only
  // answers, and stop() still stops it.
  bool running = false;
  // Dialled by start() on a node it starts (Node::start).
  std::vector<SocketAddress> anchors;
};

class NodePorts final : public ports::ChainStatusPort,
                        public ports::ChainControlPort,
                        public ports::ConsolePort,
                        public ports::TipSignalPort,
                        public ports::MiningPort,
                        public ports::VotePort,
                        public ports::StakeChainPort {
 public:
  explicit NodePorts(std::shared_ptr<Node> node, NodePortsOptions options = {});
  NodePorts(const NodePorts&) = delete;
  NodePorts& operator=(const NodePorts&) = delete;

  // Every door, votes, the staking's chain reads, the views' reads and
  // the wallet's chain door included; no light choices.
  ports::ChainPorts ports();

  // ---- Status ----
  Result<ports::TipStatus, std::string> tip() override;
  Result<std::optional<std::uint64_t>, std::string> final_height() override;
  std::size_t peer_count() override;
  std::vector<ports::PeerStatus> peers() override;
  Result<ports::SyncState, std::string> sync_state() override;
  ports::ChainWarnings warnings() override;

  // ---- Start and stop ----
  Result<void, std::string> start() override;
  // Node::stop: every peer dropped, every node thread joined.
  void stop() override;
  bool stopped() override;
  // The node's daily statistics switched at once (netstats::set_enabled).
  void set_count_in_stats(bool on) override;

  // ---- Console ----
  Result<std::string, std::string> run_line(std::string_view line) override;
  Result<std::string, ports::ConsoleError> call(std::string_view method,
                                                std::span<const std::string> params) override;
  std::optional<std::string> front_door_method(std::string_view line) override;

  // ---- Tip changes (the tip record's generation) ----
  std::uint64_t generation() override;
  std::optional<std::uint64_t> wait_for_change(std::uint64_t last_seen, Clock::TimePoint deadline,
                                               const Clock& clock) override;

  // ---- Block work ----
  WorkSource* work_source() override { return &work_; }
  // Under the chain lock, from the proof-of-work state at the tip.
  std::optional<ports::LaneRoom> lane_room() override;
  Result<void, std::string> mine_dev_block(const Hash256& payout) override;

  // ---- Votes ----
  std::uint64_t tip_epoch() override;
  Result<std::optional<ports::FinalityDuty>, std::string> duty(const FinalityKey& key) override;
  std::vector<AttestationData> votes_seen_from(const FinalityKey& key) override;
  Result<bool, std::string> hand_in_own_vote(const Attestation& vote) override;
  Result<void, std::string> start_helper(std::unique_ptr<ports::HelperSigner> signer) override;
  std::optional<ports::HelperStatus> helper_status() override;
  void stop_helper() override;

  // ---- The staking's chain ----
  std::uint64_t tip_height() override;
  std::uint64_t staked_total() override;
  Result<ports::DelegationCopy, std::string> delegations(bool with_stakes) override;
  bool helper_key_on_chain(const PublicKey& key) override;
  std::vector<Transaction> pending_transactions() override;
  Result<ports::BlockVoteDuties, std::string> block_vote_duties() override;
  Result<bool, std::string> hand_in_block_vote(const Vote& vote) override;
  ports::SigningReadiness signing_readiness(const ports::ReadinessFlags& flags) override;
  std::optional<std::uint64_t> known_key_peers() override;
  bool needs_peers() override;
  Result<ports::JustifiedAtTip, std::string> justified_at_tip() override;

 private:
  const std::shared_ptr<Node> node_;
  // The chain state's board: set once when the chain state is made, read
  // without the chain lock.
  const std::shared_ptr<const TipBoard> board_;
  ConsoleNode console_;
  NodeWorkSource work_;
  NodeChainReads reads_;
  NodeChainDoor door_;
  NodeExplorer explorer_;
  const std::vector<SocketAddress> anchors_;

  Mutex control_mutex_;  // guards started_, serialises start and stop
  bool started_ GUARDED_BY(control_mutex_) = false;
};

}  // namespace solvenby
