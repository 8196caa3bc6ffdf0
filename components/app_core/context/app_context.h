// AppContext: the fixed parts every service of the app core may use, at
// the bottom of its floors. It holds the chain source's doors, the network's
// parameters, the wallet folder, the key stretching of new keystores, the
// machine monitor, the outside services and their HTTP client, the coin
// checks, both clocks, the approval gate, the activity log and the stop
// signal of the worker loops. AppCore builds exactly one and hands it to
// each service by reference; it lives as long as the AppCore.
//
// Thread-safety: everything but the gate, the log and the stop signal is
// fixed at construction and read without a lock; those three are leaf
// parts with their own locks (or atomics), under which nothing is taken.
#pragma once

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "app_core/context/app_log.h"
#include "app_core/context/approval_gate.h"
#include "app_core/context/context_types.h"
#include "app_core/context/outside_services.h"
#include "app_core/text/small_checks.h"
#include "app_ports/chain_ports.h"
#include "common/clock.h"
#include "common/stop_signal.h"
#include "consensus/base/network_params.h"
#include "http/http_client.h"
#include "miner/guards/machine_monitor.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {

class AppContext {
 public:
  struct Parts {
    ChainSource chain;  // its kind already published
    const NetworkParams* params = nullptr;
    std::filesystem::path wallet_folder;
    KdfParams kdf;
    std::shared_ptr<guards::MachineMonitor> machine_monitor;
    OutsideServices services;
    // None: one over the services record's CA file (the system's roots
    // without one).
    std::shared_ptr<const http::HttpClient> http;
    app::CoinChecks coin_checks;
    AppClocks clocks;
  };

  explicit AppContext(Parts parts)
      : chain_(std::move(parts.chain)),
        params_(parts.params),
        network_(static_cast<std::uint8_t>(parts.params->network)),
        wallet_folder_(std::move(parts.wallet_folder)),
        kdf_(parts.kdf),
        machine_monitor_(std::move(parts.machine_monitor)),
        services_(std::move(parts.services)),
        http_(parts.http ? std::move(parts.http)
                         : std::make_shared<const http::HttpClient>(services_.ca_file)),
        coin_checks_(std::move(parts.coin_checks)),
        clock_(parts.clocks.clock),
        wall_(parts.clocks.wall),
        approval_(*clock_, ApprovalGate::kDefaultBasePause),
        app_log_(*wall_) {
    assert(machine_monitor_ && clock_ && wall_);
  }
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // The kind of the chain source, as the opener published it.
  AppMode mode() const { return chain_.kind; }
  // The chain source's doors; votes is null in light mode.
  const ports::ChainPorts& chain() const { return chain_.ports; }
  // The source behind the doors (ChainSource's owner).
  const ChainSource& chain_source() const { return chain_; }
  const NetworkParams& params() const { return *params_; }
  // The network byte: 0 main, 1 test, 2 regression test.
  std::uint8_t network() const { return network_; }
  bool on_main_network() const { return network_ == 0; }
  const std::filesystem::path& wallet_folder() const { return wallet_folder_; }
  // The per-network data folder; "connection.json" lies here.
  std::filesystem::path data_folder() const { return app::data_folder_of(wallet_folder_); }
  const KdfParams& kdf() const { return kdf_; }
  guards::MachineMonitor& machine_monitor() const { return *machine_monitor_; }
  const std::shared_ptr<guards::MachineMonitor>& machine_monitor_handle() const {
    return machine_monitor_;
  }
  const OutsideServices& services() const { return services_; }
  // Requests made through it block on the caller's thread and are made with
  // no app-core lock held.
  const http::HttpClient& http_client() const { return *http_; }
  // The Solana signature-text check and the Ethereum per-hash lookup.
  const app::CoinChecks& coin_checks() const { return coin_checks_; }
  const Clock& clock() const { return *clock_; }
  const WallClock& wall_clock() const { return *wall_; }

  // The one gate in front of the user's confirmation dialog; its decline
  // count and pause outlive locking the wallet.
  ApprovalGate& approval() { return approval_; }
  // The activity log.
  AppLog& app_log() { return app_log_; }
  // The worker loops' stop: a long stage leaves the rest of its round
  // undone once it is set.
  StopSignal& stop_signal() { return stop_signal_; }
  const StopSignal& stop_signal() const { return stop_signal_; }
  bool stop_requested() const { return stop_signal_.stopped(); }

 private:
  const ChainSource chain_;
  const NetworkParams* const params_;
  const std::uint8_t network_;
  const std::filesystem::path wallet_folder_;
  const KdfParams kdf_;
  const std::shared_ptr<guards::MachineMonitor> machine_monitor_;
  const OutsideServices services_;
  const std::shared_ptr<const http::HttpClient> http_;
  const app::CoinChecks coin_checks_;
  const Clock* const clock_;
  const WallClock* const wall_;
  ApprovalGate approval_;
  AppLog app_log_;
  StopSignal stop_signal_;
};

}  // namespace solvenby
