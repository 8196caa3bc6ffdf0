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
// A main-network wallet with history older than the built-in checkpoint is
// served by a restore first: every pass fetches the blocks the scan state
// has queued (the peer by height), then follows the headers from the
// restore floor up to the checkpoint height H in requests of at most 2,000
// headers with the peers in turn (a reply's headers above H are dropped;
// a short reply, a slow one after its batch is used, and one peer per 300
// s without progress are dropped; peers offering nothing new are counted
// as dissenters, and a majority of them sends the restore back to a saved
// point), checks filter headers and filters on the way and saves the
// wallet-sync snapshot after each step below H. At H the chain must end in
// the checkpoint's block and filter header: another block starts the
// restore over, other filter headers are cross-checked with every peer and
// the peers giving other ones are dropped. The third start-over or going
// back stops the loop with LitecoinRestoreKeptFailing. A block of the
// wallet's own chain the followed headers replace leaves its view; when the
// wallet's own old blocks disagree with the restored chain the scan goes
// back below them, and when they agree the source goes on from the
// built-in checkpoint with a forward pass, in the same pass.
//
// Header batches and a stored header window are checked with their scrypt
// hashes on a pool of every core, made and owned by the loop.
//
// Threads: the handle owns the thread, started by start() and stopped and
// joined by stop() or the destructor, which shut every peer connection down
// first. Commands (the next update, a broadcast, fee samples, the peers'
// fee floor) go through a queue of 16, each with a one-shot reply the
// caller waits for with a deadline on the source's clock (a broadcast from
// send_command has one nobody waits for); a forward pass
// takes them only while it waits, a restore also between its steps. Three
// values are shared without a lock: the restore progress, peers_disagree
// and clock_looks_wrong.
//
// The requests (next_update, send_command, broadcast, the fee questions and
// the shared values) may come from several threads at once, each waiting
// for its own reply; of two update requests waiting together the later one
// is answered and the earlier one told that none came. start(), stop() and
// moving the source belong to its owner, which keeps the source alive
// while any request runs; a stop() ends every request's wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/headers/checkpoint.h"
#include "btc_sync/headers/pow_params.h"
#include "btc_sync/litecoin/ltc_start.h"
#include "btc_sync/litecoin/snapshot_store.h"
#include "btc_sync/litecoin/wallet_view.h"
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

// The chain a source follows in place of its network's own: its
// proof-of-work rules, built-in checkpoint and restore floor (a restore
// run on a short chain made for a test).
struct LtcChainRules {
  LtcPowParams params;
  LtcCheckpoint builtin;
  LtcCheckpoint restore_floor;
};

struct LtcSourceEnv {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  p2p::Resolver* resolver = nullptr;
  std::chrono::milliseconds idle_wait{30'000};
  std::chrono::milliseconds retry_wait{20'000};
  // A broadcast no connected peer took is held this long while the peers
  // are connected again, tried every reconnect_every (a node that just
  // restarted takes it then).
  std::chrono::milliseconds reconnect_hold{15'000};
  std::chrono::milliseconds reconnect_every{1'000};
  std::optional<LtcChainRules> chain_rules;  // none: the network's own
};

class LtcSyncSource {
 public:
  static constexpr std::size_t kCommandCapacity = 16;
  static constexpr auto kEstimateLimit = std::chrono::seconds(60);
  // A restore's header request taking this long drops its peer once its
  // headers are used; this long without progress drops the next peer.
  static constexpr auto kSlowHeaders = std::chrono::seconds(20);
  static constexpr auto kNoProgressLimit = std::chrono::seconds(300);

  // The network is the wallet's; a Bitcoin wallet is OtherCoin.
  static Result<LtcSyncSource, BtcSyncError> make(const btc::BtcWallet& wallet,
                                                  const btc::ContractWatchSet* watches,
                                                  LtcSourceSettings settings,
                                                  LtcSourceEnv env = {});

  LtcSyncSource(LtcSyncSource&&) noexcept;
  LtcSyncSource& operator=(LtcSyncSource&&) noexcept;
  ~LtcSyncSource();

  // Starts the thread; a second call, or one after stop(), does nothing.
  void start();
  // Shuts the peers down, ends the thread and joins it. Requests made after
  // it answer NotStarted; requests the loop ended under answer Stopped.
  void stop();

  // Asks for the next update and waits up to `limit`: false when none came
  // in time; else the update applied to the wallet and then every contract
  // update to its watch, each on its own, the first refusal returned after
  // all were tried. OtherCoin for a Bitcoin wallet; NotStarted before
  // start().
  Result<bool, BtcSyncError> sync_once(btc::BtcWallet& wallet, btc::ContractWatchSet* watches,
                                       std::chrono::nanoseconds limit);
  // The same in two steps, so a caller can wait without holding the
  // wallet: the next update within `limit` (none when none came in time),
  // then its application (OtherCoin for a Bitcoin wallet).
  Result<std::optional<LtcWalletUpdate>, BtcSyncError> next_update(std::chrono::nanoseconds limit);
  static Result<void, BtcSyncError> apply(btc::BtcWallet& wallet, btc::ContractWatchSet* watches,
                                          const LtcWalletUpdate& update);
  // Queues the transaction for a broadcast nobody waits for: it is lost
  // without a word when 16 commands are already waiting, the loop has
  // ended, or the source was never started or is stopped.
  void send_command(const btc::Transaction& tx);
  // Writes the transaction to every connected peer, waiting up to `limit`;
  // a peer whose write fails is dropped. When no write went through, the
  // transaction is held for the env's reconnect_hold while the peers are
  // connected again, and written then. BroadcastFailed when the queue is
  // full or the hold ran out with no write through;
  // BroadcastUnanswered when no answer came in time (the command stays
  // queued and is written still); Stopped when the loop ended first.
  Result<void, BtcSyncError> broadcast(const btc::Transaction& tx, std::chrono::nanoseconds limit);
  // The fee rates of up to `n` of the newest blocks the header window
  // holds, asked of the first peer (litoshi per 1,000 weight units, newest
  // first; a block that could not be had gives none); empty while a restore
  // runs or no peer can be had. With no peer connected, or one whose
  // connection ended (its node restarted), the peers are connected again
  // first, once. NotStarted before start(); Stopped when no answer came
  // within `limit`.
  Result<std::vector<std::uint64_t>, BtcSyncError> fee_samples(std::uint32_t n,
                                                               std::chrono::nanoseconds limit);
  // The smallest fee floor the connected peers announced, per 1,000 weight
  // units; errors as for fee_samples.
  Result<std::optional<std::uint64_t>, BtcSyncError> peer_fee_floor(std::chrono::nanoseconds limit);
  // The fee rate to pay: six samples and the peers' floor through
  // suggest_fee_rate (250 to 250,000), both answered within 60 s.
  Result<std::uint64_t, BtcSyncError> fee_estimate();

  std::uint32_t restore_progress() const;
  // None while no restore runs; else how far it has looked, capped at the
  // built-in checkpoint's height, and that height.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> progress() const;
  bool peers_disagree() const;
  // Whether a peer is connected: false from the loop's start until its
  // first connection, after a pass or a write found none left, and once the
  // loop ended.
  bool peers_connected() const;
  bool clock_looks_wrong() const;

  struct Loop;
  struct Channel;

 private:
  LtcSyncSource(std::unique_ptr<Loop> loop, std::shared_ptr<Channel> channel, const Clock& clock);

  // Started and not yet stopped: requests are taken.
  bool running() const;

  std::unique_ptr<Loop> loop_;  // run by the thread once started
  std::shared_ptr<Channel> channel_;
  const Clock* clock_;
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace solvenby
