// LightChainReads and LightChoices: the app core's status views' reads
// (app_ports/chain_reads.h) and light mode's own choices
// (app_ports/light_choices.h) over the light client: its header store,
// its open nodes and the status they agreed on, its key mismatches and the
// branch waiting for approval.
//
// LightChainDoor: the wallet's door (app_ports/chain_door.h) over the
// light client: its chain interface (LightChainApi), the pending
// transactions its nodes report, and the replacing of its nodes.
//
// The light client must outlive all three. Every operation may be called from
// any thread at once; each takes the light client's locks only while it
// runs and never waits on a node's answer.
#pragma once

#include "app_ports/chain_door.h"
#include "app_ports/tx_relay.h"
#include "app_ports/chain_reads.h"
#include "app_ports/light_choices.h"
#include "light/source/light_chain_api.h"
#include "light/source/light_client.h"

namespace solvenby {

class LightChainReads final : public ports::ChainReadsPort {
 public:
  explicit LightChainReads(LightClient& client) : client_(client), active_(client) {}
  LightChainReads(const LightChainReads&) = delete;
  LightChainReads& operator=(const LightChainReads&) = delete;

  // The active tip, with its stored header's time (0 without one).
  Result<ports::TipStatus, std::string> view_tip() override;
  // The status the nodes agreed on while its tip is still the active tip.
  Result<std::optional<ports::StakeFigures>, std::string> stake_figures() override;
  std::uint64_t view_peer_count() override;
  bool expects_peers() override { return true; }
  // The nodes it knows are those of the user's list (LightClient::
  // listed_nodes); a light client learns of no others.
  ports::NetworkNotes network_notes(std::uint64_t now) override;
  std::uint64_t view_final_height() override;
  Result<std::set<std::uint64_t>, std::string> uncertain_heights() override;
  // One header read at a time; a failed read is the light client's
  // sentence.
  Result<std::vector<ports::LaneSample>, std::string> lane_samples(const Hash256& tip,
                                                                   std::size_t max) override;
  Result<ports::PeerDetails, std::string> peer_details() override;
  std::uint64_t key_change_count() override;
  // The caller counts them over the active headers.
  std::optional<std::vector<std::uint8_t>> own_upgrade_signals() override { return std::nullopt; }
  const activation::ChainView& active_chain() override { return active_; }
  std::optional<bool> reachable() override { return std::nullopt; }
  void recheck_reachability() override {}
  // The delegation state of the voter period the active tip is in.
  Result<std::optional<ports::StakeHolders>, std::string> stake_holders(
      const std::vector<OutPoint>& stakes) override;

 private:
  class ActiveHeaders final : public activation::ChainView {
   public:
    explicit ActiveHeaders(LightClient& client) : client_(client) {}
    std::optional<Hash256> id_at(std::uint64_t height) const override;
    std::optional<std::uint32_t> version_of(const Hash256& id) const override;

   private:
    LightClient& client_;
  };

  LightClient& client_;
  ActiveHeaders active_;
};

class LightChoices final : public ports::LightChoicesPort {
 public:
  explicit LightChoices(LightClient& client) : client_(client) {}
  LightChoices(const LightChoices&) = delete;
  LightChoices& operator=(const LightChoices&) = delete;

  Result<ports::BranchCheck, std::string> branch_check(std::uint64_t now) override;
  std::vector<std::pair<std::string, std::array<std::uint8_t, 32>>> key_mismatches() override {
    return client_.key_mismatches();
  }
  Result<bool, std::string> accept_node_key(const std::string& node,
                                            const std::array<std::uint8_t, 32>& key) override;
  std::optional<Hash256> waiting_fork() override;
  void approve_fork(const Hash256& fork, const Hash256& tip) override {
    client_.approve_fork(fork, tip);
  }

 private:
  LightClient& client_;
};

class LightChainDoor final : public ports::ChainDoorPort, public ports::TxRelayPort {
 public:
  // Over a client held elsewhere, which must outlive the door.
  explicit LightChainDoor(LightClient& client);
  LightChainDoor(const LightChainDoor&) = delete;
  LightChainDoor& operator=(const LightChainDoor&) = delete;

  NodeApi& chain_api() override { return api_; }
  std::optional<ports::TipCheck> tip_check(const Hash256&) override { return std::nullopt; }
  std::vector<ports::PeerNote> peer_notes() override { return {}; }
  // The block id at the height, then the block from the nodes.
  Result<std::optional<Transaction>, std::string> block_transaction(std::uint64_t height,
                                                                    const Hash256& txid) override;
  // From the unconfirmed transactions the nodes report.
  Result<std::optional<Transaction>, std::string> pending_transaction(const Hash256& txid) override;
  // Refreshes the nodes' agreed status (the answer is not used).
  void after_sync() override { (void)client_.network_status(); }
  // Nothing when `nodes` is empty.
  void reconnect(const std::vector<std::pair<std::string, SocketAddress>>& nodes) override;
  std::vector<SocketAddress> seed_addresses(const SeedResolver&) override { return {}; }
  // Sent as a submit is (no open node: nothing sent).
  void relay_again(const Transaction& tx) override { (void)api_.submit_transaction(tx); }

 private:
  LightClient& client_;
  LightChainApi api_;
};

}  // namespace solvenby
