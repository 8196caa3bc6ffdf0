// LtcSyncSource: the Litecoin compact-filter light client of one Litecoin
// wallet and its watched swap contracts. Built by make() (the peer rules and
// the start choice; a refusal builds nothing), it follows the chain in
// passes on its own thread, "ltc-sync": connect the wanted peers, take
// headers from each (a full reply of 2,000 asks the same peer again), cut
// the filter headers at a reorganisation, bring the filter headers level on
// the peers' vote, check the filters of every unchecked height against the
// followed scripts in batches of 2,000, fetch what matches, then answer a
// parked update request, save the header window and wait (`idle_wait`
// after a done pass, `retry_wait` when too few peers could be had or the
// clock looks wrong), taking commands meanwhile. A peer that fails is
// dropped and the next pass starts at once; a failure no pass can mend
// stops the loop, which then answers every command with a failure.
//
// Threads: the handle owns the thread, started by start() and stopped and
// joined by stop() or the destructor, which shut every peer connection down
// first. Commands (the next update, a broadcast) go through a queue of 16,
// each with a one-shot reply the caller waits for with a deadline on the
// source's clock. Three values are shared without a lock: the restore
// progress, peers_disagree and clock_looks_wrong. All public operations are
// for one caller thread.
//
// A start that needs a restore (a main-network wallet with history older
// than the built-in checkpoint) is chosen and its scan state built, but the
// restore pass is not part of this loop yet: such a source stops with
// SetUpFailed at its first pass.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/headers/pow_params.h"
#include "btc_sync/litecoin/ltc_start.h"
#include "btc_sync/litecoin/snapshot_store.h"
#include "btc_sync/p2p/resolver.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/socket_address.h"

namespace solvenby {

struct LtcSourceSettings {
  std::vector<SocketAddress> peers;
  LtcStartPoint start;
  std::shared_ptr<LtcSnapshotStore> snapshot_store;  // optional
  bool only_these_peers = false;
  std::uint8_t agreeing_peers = 1;
};

struct LtcSourceEnv {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  p2p::Resolver* resolver = nullptr;
  std::chrono::milliseconds idle_wait{30'000};
  std::chrono::milliseconds retry_wait{20'000};
};

class LtcSyncSource {
 public:
  static constexpr std::size_t kCommandCapacity = 16;

  // The network is the wallet's; a Bitcoin wallet is OtherCoin.
  static Result<LtcSyncSource, BtcSyncError> make(const btc::BtcWallet& wallet,
                                                  const btc::ContractWatchSet* watches,
                                                  LtcSourceSettings settings,
                                                  LtcSourceEnv env = {});

  LtcSyncSource(LtcSyncSource&&) noexcept;
  LtcSyncSource& operator=(LtcSyncSource&&) noexcept;
  ~LtcSyncSource();

  // Starts the thread; a second call does nothing.
  void start();
  // Shuts the peers down, ends the thread and joins it.
  void stop();

  // Asks for the next update and waits up to `limit`: false when none came
  // in time; else the update applied to the wallet and then every contract
  // update to its watch, each on its own, the first refusal returned after
  // all were tried. NotStarted before start().
  Result<bool, BtcSyncError> sync_once(btc::BtcWallet& wallet, btc::ContractWatchSet* watches,
                                       std::chrono::nanoseconds limit);
  // Hands the transaction to a connected peer that asks for it, waiting up
  // to `limit`: BroadcastFailed when none took it in time.
  Result<void, BtcSyncError> broadcast(const btc::Transaction& tx, std::chrono::nanoseconds limit);

  std::uint32_t restore_progress() const;
  bool peers_disagree() const;
  bool clock_looks_wrong() const;

  struct Loop;
  struct Channel;

 private:
  LtcSyncSource(std::unique_ptr<Loop> loop, std::shared_ptr<Channel> channel, const Clock& clock);

  std::unique_ptr<Loop> loop_;  // run by the thread once started
  std::shared_ptr<Channel> channel_;
  const Clock* clock_;
  bool started_ = false;
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace solvenby
