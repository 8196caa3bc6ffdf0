// LightPorts: the app core's doors (app_ports/chain_ports.h) over the light
// client: its status from the header store and the connected nodes, its
// start (dialling the nodes) and stop (closing every connection), a console
// that refuses with ports::kNotInLightMode, the active chain's change
// signal, and no block work and no votes.
//
// The light client must outlive the ports. The light client has no thread
// of its own; its status reads take its store lock (never a node's
// answer), so they do not wait on the network. Every port may be called
// from any thread at once.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app_ports/chain_ports.h"
#include "common/generation_signal.h"
#include "common/mutex.h"
#include "light/source/light_client.h"
#include "light/source/light_explorer.h"
#include "light/source/light_reads.h"

namespace solvenby {

class LightPorts final : public ports::ChainStatusPort,
                         public ports::ChainControlPort,
                         public ports::ConsolePort,
                         public ports::TipSignalPort,
                         public ports::MiningPort {
 public:
  explicit LightPorts(LightClient& client);
  LightPorts(const LightPorts&) = delete;
  LightPorts& operator=(const LightPorts&) = delete;

  // Every door but votes, the views' reads, light mode's choices and
  // the wallet's chain door included.
  ports::ChainPorts ports();

  // ---- Status ----
  // The active tip with its stored header's time and work.
  Result<ports::TipStatus, std::string> tip() override;
  Result<std::optional<std::uint64_t>, std::string> final_height() override;
  std::size_t peer_count() override;
  // The connected nodes; their heights are not kept by the client.
  std::vector<ports::PeerStatus> peers() override;
  // The best peer height is the highest stored header among the tips the
  // nodes announced.
  Result<ports::SyncState, std::string> sync_state() override;
  // The light client measures none of the full node's warnings.
  ports::ChainWarnings warnings() override { return {}; }

  // ---- Start and stop ----
  // Dials the configured nodes (LightClient::maintain_peers).
  Result<void, std::string> start() override EXCLUDES(control_mutex_);
  // Closes and drops every open connection; their reader threads are
  // joined as the last handle goes (a caller mid-request keeps its own).
  void stop() override EXCLUDES(control_mutex_);
  bool stopped() override { return stopped_.load(); }
  // Nothing: the light client reads the choice at its next start.
  void set_count_in_stats(bool) override {}

  // ---- Console: none in light mode ----
  Result<std::string, std::string> run_line(std::string_view line) override;
  Result<std::string, ports::ConsoleError> call(std::string_view method,
                                                std::span<const std::string> params) override;
  std::optional<std::string> front_door_method(std::string_view) override { return std::nullopt; }

  // ---- Active chain changes ----
  std::uint64_t generation() override { return signal_->generation(); }
  std::optional<std::uint64_t> wait_for_change(std::uint64_t last_seen, Clock::TimePoint deadline,
                                               const Clock& clock) override {
    return signal_->wait_for_change(last_seen, deadline, clock);
  }

  // ---- No block work ----
  WorkSource* work_source() override { return nullptr; }
  std::optional<ports::LaneRoom> lane_room() override { return std::nullopt; }
  // Refuses with ports::kNotInLightMode.
  Result<void, std::string> mine_dev_block(const Hash256&) override {
    return fail(std::string(ports::kNotInLightMode));
  }

 private:
  LightClient& client_;
  // The signal of the store the client holds when the ports are made.
  const std::shared_ptr<const GenerationSignal> signal_;
  LightChainReads reads_;
  LightChoices choices_;
  LightChainDoor door_;
  LightExplorer explorer_;
  Mutex control_mutex_;  // serialises start and stop
  std::atomic<bool> stopped_{false};
};

}  // namespace solvenby
