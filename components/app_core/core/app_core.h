// AppCore: the one object that holds the running wallet together. It owns
// the fixed parts (mode, chain source through the app ports, network,
// wallet folder, KDF, machine monitor, outside services, HTTP client,
// clocks), the approval gate, the activity log, the worker loops, and one
// service per area of the wallet, each reached through its handle:
// session(), addresses(), activity(), sends(), inheritance(), staking(),
// mining(), status(), chain_sync(), updates(), prices(), settings(),
// coins(), chat(), swaps() and the test market's market(). Each service's
// header states its own operations and locks; the services reach one
// another only through these handles.
//
// The shell builds exactly one, after the node or the light client runs,
// with open_full_node or open_light, and shares it (std::shared_ptr) with
// the command layer and the loops until the program exits. Construction
// starts no thread, does no I/O of its own and never fails; the worker
// loops and try-again threads it starts later are its own, and stop() (or
// the destructor) wakes and joins them. A fresh AppCore is locked: every
// operation that needs the open wallet answers kWalletLockedSaid.
//
// Thread-safety: any thread may call any operation at any time. The fixed
// parts never change and are read without a lock; counters and flags are
// atomics; everything else sits behind a lock of its service or of the
// core. The order across services, the one place it is written (each
// service's header names only its own locks' places in it):
//   1. the session's lifecycle lock (nothing else held); under it the pin
//      store's cell, or the chat's lock and after it the chat's open-error
//      lock or its status record's lock (never both); the chat's lock is
//      never held together with the wallet lock;
//   2. Monero's records cache lock (coins/xmr/monero.h), held across the
//      Monero tick's passes;
//   3. the session's wallet lock;
//   4. under it, one at a time: a coin slot lock (coins),
//      the swap book's or board's, or the market's slot lock, the
//      delegations file lock (staking), the updates file lock or the
//      update state lock (updates; never both); except that the twin coin
//      wallets (coins/btc_ltc/twin_wallets.h) go in this order: the
//      point-of-sale book, the Bitcoin slot, the Litecoin slot, then the
//      swap-book view and the chain clients' own leaf locks, and a swap
//      step takes both coin slots and then the swap book
//      (swaps/swap_locks.h); no slot is held while a chain client is
//      waited on;
//   5. leaf locks, under which nothing is taken: the notices (settings),
//      the sync records (chain_sync; the sync lock never together with
//      the wallet lock), the status caches (status), the
//      history tallies (activity), the mining view (under an engine slot),
//      the approval gate and the activity log.
// The mining engine slots are taken with no other app-core lock held (the
// wallet lock is let go before a start takes one). The locks of steps 4
// and 5 name their place after the wallet lock (ACQUIRED_AFTER), which the
// clang build checks wherever one function takes both, and the sanitizer
// build's lock-order recorder checks at run time (common/mutex.h). No code
// takes the wallet lock while holding a lock of step 4 or 5, and no lock is
// held
// across the approver, a network request or a file dialog. The locks are
// common's Mutex, which has no poisoning: an exception unwinding out of a
// holder releases the lock, and the next holder finds the value as it was
// left.
// Into the chain source the order goes on as wallet lock, then the node's
// chain lock, then its pool lock (node/net/node.h orders those two): the
// sync and the staking steps read the chain under the wallet lock (and the
// finality pass hands in its block votes there), and no app-core lock is
// ever taken while a node lock is held. No transaction reaches the node's
// admission, which takes both node locks for its signature checks, under
// an app-core lock: a confirmed payment, stake, unstake, delegation or
// helper record is recorded as sending under the wallet lock and submitted
// with no app-core lock held (sends/submit_unlocked.h), its outcome
// recorded under the wallet lock again; the unlock's resubmits of what was
// left sending hold only the lifecycle lock.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_core/activity/activity.h"
#include "app_core/chat/channels.h"
#include "app_core/chat/chat.h"
#include "app_core/coins/coins.h"
#include "app_core/trade/market.h"
#include "app_core/swaps/swaps.h"
#include "app_core/context/app_context.h"
#include "app_core/records/chain_summary.h"
#include "app_core/core/core_types.h"
#include "app_core/inheritance/inheritance_records.h"
#include "app_core/inheritance/inheritance.h"
#include "app_core/mining/mining.h"
#include "app_core/status/network_stats.h"
#include "app_core/records/notices.h"
#include "app_core/session/open_wallet.h"
#include "app_core/session/wallet_session.h"
#include "app_core/context/outside_services.h"
#include "app_core/prices/prices_and_pools.h"
#include "app_core/updates/announcements.h"
#include "app_core/addresses/addresses.h"
#include "app_core/sends/send_records.h"
#include "app_core/sends/sends.h"
#include "app_core/status/status.h"
#include "app_core/status/status_entries.h"
#include "app_core/status/status_views.h"
#include "app_core/sync/chain_sync.h"
#include "app_core/updates/update_service.h"
#include "app_core/updates/updates.h"
#include "app_core/explorer/history_tallies.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/settings/preferences.h"
#include "app_core/staking/staking.h"
#include "app_core/settings/settings.h"
#include "app_core/text/small_checks.h"
#include "app_core/text/history_csv.h"
#include "app_core/text/rows.h"
#include "app_ports/chain_ports.h"
#include "common/bytes.h"
#include "common/clock.h"
#include "common/crash_recorder.h"
#include "common/mutex.h"
#include "common/owned_threads.h"
#include "common/result.h"
#include "common/stop_signal.h"
#include "consensus/crypto/bls.h"
#include "consensus/base/network_params.h"
#include "http/http_client.h"
#include "miner/guards/machine_monitor.h"
#include "wallet_core/vault/keystore.h"

namespace solvenby {

class AppCore {
  struct Tag {};

 public:

  // Full-node mode over the running node: the ports over it (node/api
  // node_ports.h), the network of its parameters, the machine's hardware
  // probe as the monitor.
  static std::shared_ptr<AppCore> open_full_node(std::shared_ptr<Node> node,
                                                 std::filesystem::path wallet_folder,
                                                 const KdfParams& kdf, OutsideServices services,
                                                 AppClocks clocks);
  // Light mode over the light client (light/source light_ports.h) of the
  // network `params` (static, as NetworkParams::of gives it). The monitor is
  // the hardware probe too, so pool mining keeps its guards.
  static std::shared_ptr<AppCore> open_light(std::shared_ptr<LightClient> client,
                                             const NetworkParams& params,
                                             std::filesystem::path wallet_folder,
                                             const KdfParams& kdf, OutsideServices services,
                                             AppClocks clocks);
  // Any chain source and monitor (tests hand doubles). `parts.params`,
  // both clocks and the monitor must be set; the ports' status, control,
  // console, tip signal and mining doors too.
  static std::shared_ptr<AppCore> create(AppCoreParts parts);

  AppCore(Tag, AppCoreParts parts);
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // ---- Fixed at construction, read without a lock ----
  // The context every service is built over (context/app_context.h); the
  // accessors below read it.
  AppContext& context() { return context_; }
  const AppContext& context() const { return context_; }
  AppMode mode() const { return context_.mode(); }
  const ports::ChainPorts& chain() const { return context_.chain(); }
  const ChainSource& chain_source() const { return context_.chain_source(); }
  const NetworkParams& params() const { return context_.params(); }
  std::uint8_t network() const { return context_.network(); }
  bool on_main_network() const { return context_.on_main_network(); }
  const std::filesystem::path& wallet_folder() const { return context_.wallet_folder(); }
  std::filesystem::path data_folder() const { return context_.data_folder(); }
  const KdfParams& kdf() const { return context_.kdf(); }
  guards::MachineMonitor& machine_monitor() const { return context_.machine_monitor(); }
  const OutsideServices& services() const { return context_.services(); }
  const Clock& clock() const { return context_.clock(); }
  const WallClock& wall_clock() const { return context_.wall_clock(); }

  // ---- The services: each area's operations, reached through its handle ----
  app::WalletSession& session() { return *session_; }
  const app::WalletSession& session() const { return *session_; }
  app::Addresses& addresses() { return *addresses_; }
  const app::Addresses& addresses() const { return *addresses_; }
  app::Activity& activity() { return *activity_; }
  const app::Activity& activity() const { return *activity_; }
  app::Sends& sends() { return *sends_; }
  const app::Sends& sends() const { return *sends_; }
  app::Inheritance& inheritance() { return *inheritance_; }
  const app::Inheritance& inheritance() const { return *inheritance_; }
  app::Staking& staking() { return *staking_; }
  const app::Staking& staking() const { return *staking_; }
  app::Mining& mining() { return *mining_; }
  const app::Mining& mining() const { return *mining_; }
  app::Status& status() { return *status_; }
  const app::Status& status() const { return *status_; }
  app::ChainSync& chain_sync() { return *chain_sync_; }
  const app::ChainSync& chain_sync() const { return *chain_sync_; }
  app::Updates& updates() { return *updates_; }
  const app::Updates& updates() const { return *updates_; }
  app::PricesAndPools& prices() { return *prices_; }
  const app::PricesAndPools& prices() const { return *prices_; }
  app::Settings& settings() { return *settings_; }
  const app::Settings& settings() const { return *settings_; }
  app::Coins& coins() { return coins_; }
  const app::Coins& coins() const { return coins_; }
  app::Chat& chat() { return chat_; }
  const app::Chat& chat() const { return chat_; }
  // The official channels' cache, behind its own lock.
  app::channels::Channels& channels() { return channels_; }
  app::Swaps& swaps() { return *swaps_; }
  const app::Swaps& swaps() const { return *swaps_; }
  app::Market& market() { return market_; }
  const app::Market& market() const { return market_; }

  // ---- Leaf parts with their own locks ----
  // The one gate in front of the user's confirmation dialog (base pause
  // 5 seconds); its decline count and pause outlive locking the wallet.
  ApprovalGate& approval() { return context_.approval(); }
  // The activity log.
  AppLog& app_log() { return context_.app_log(); }

  // ---- Feature slots ----
  // Whether the feature's state is set (the slot's service answers; for a
  // coin, whether it is on).
  bool slot_filled(FeatureSlot slot) const;

  // Unix seconds of the last accepted try-again; 0 at start.
  std::uint64_t last_try_again() const { return last_try_again_.load(); }



  // ---- The HTTP client ----
  // The app core's one HTTP client, over the services record's CA file (the
  // system's roots without one). Requests made through it block on the
  // caller's thread and are made with no app-core lock held.
  const http::HttpClient& http_client() const { return context_.http_client(); }

  // ---- Coin checks (text/small_checks.h) ----
  // The Solana signature-text check (the Solana client's unless one was
  // given) and the Ethereum per-hash lookup (empty until its feature
  // lands).
  const app::CoinChecks& coin_checks() const { return context_.coin_checks(); }

  // ---- Worker loops and try-again (loops.cpp) ----
  // Starts the four loops as named threads ("sync loop", "price thread",
  // "xmr thread", "chat thread"), each with its stage recorder, naming each
  // built stage before it runs it and pausing after each round on the
  // clock (2 s, 5 s, 5 s, 1 s; the sync loop's also ends when the chain
  // source's tip signal moves). The sync loop runs wake_check, sync,
  // helper_tick, delegation_tick and check_events (and the shell's swap
  // reminder when `hooks` has one), the xmr thread xmr_tick (coins/xmr);
  // stages of features not built yet are skipped, not entered. Notices a
  // stage records go to hooks.show_notice in order. A stage that throws is
  // logged, told once as a notice and its first failure given to
  // hooks.record_crash, and its loop goes on. Once only: a second call, or
  // a call after stop(), does nothing.
  void start_loops(app::LoopHooks hooks = {}) EXCLUDES(loops_mu_);
  // Sets the stop flag, wakes every pause and joins the loops and the
  // try-again threads; idempotent. A stage that does not return holds
  // stop() up until it does. No loop or try-again starts afterwards.
  void stop() EXCLUDES(loops_mu_);
  // Asks the node (or the light client) to reconnect to the saved nodes
  // now, on a kept thread that reads them from "connection.json", and
  // answers at once without touching a file: false when the last
  // accepted request is less than 10 seconds old (or another caller won the
  // same moment), or after stop(). An exception out of that thread's work
  // is logged and given to the loops' crash record.
  // `resolver` looks the saved nodes up (none: the system's name lookup).
  bool try_again(std::shared_ptr<const SeedResolver> resolver = nullptr) EXCLUDES(loops_mu_);
  // stop() was called: a long stage leaves the rest of its round undone.
  bool stop_requested() const { return context_.stop_requested(); }
  ~AppCore();


 private:
  // The narrow links handed to the lower services (service_links.cpp), each
  // made when its service is built and called only once the core is:
  // the status's chain facts and the other coins' histories, for the
  // activity's views;
  app::ActivityPeers activity_peers();
  // the coins' newest payments, for the notices;
  app::SettingsPeers settings_peers();
  // the prices' pool target, the staking's block votes and the sync run to
  // completion, for mining;
  app::MiningPeers mining_peers();
  // the coins' slots and the mining address, for the pools and prices;
  app::PricesPeers prices_peers();
  // the swaps' hold and the miner's stop, for an update's install.
  app::UpdatesPeers updates_peers();

  // ---- Fixed ----
  AppContext context_;

  // ---- The services ----
  // Built in the constructor's body, once the services below it are;
  // declared first, so that it goes last.
  std::unique_ptr<app::Sends> sends_;

  // The open wallet and its session (the lifecycle and wallet locks).
  const std::unique_ptr<app::WalletSession> session_;
  // Built in the constructor's body, after the sends.
  std::unique_ptr<app::Inheritance> inheritance_;
  std::unique_ptr<app::Activity> activity_;
  // The own addresses, contacts, signed messages and the QR scan.
  const std::unique_ptr<app::Addresses> addresses_;
  // The other coins' wallets, the open wallet's chat and its channels, the
  // swaps and the test market.
  app::Coins coins_;
  app::Chat chat_;
  app::channels::Channels channels_;
  // Built in the constructor's body, after the sends and the settings.
  std::unique_ptr<app::Swaps> swaps_;
  app::Market market_;
  // ---- Settings, notices and the UTC offset (settings/settings.h) ----
  std::unique_ptr<app::Settings> settings_;

  // ---- Updates and announcements (updates/update_service.h) ----
  std::unique_ptr<app::Updates> updates_;

  // ---- Mining (mining/) ----
  std::unique_ptr<app::Mining> mining_;
  // ---- Own-chain sync (sync/) ----
  std::unique_ptr<app::ChainSync> chain_sync_;

  // ---- Worker loops (loops.cpp) ----
  Mutex loops_mu_;
  bool loops_started_ GUARDED_BY(loops_mu_) = false;
  std::vector<std::jthread> loops_ GUARDED_BY(loops_mu_);
  // One loop's rounds until stop(): each stage named to the recorder (and
  // the hooks) and run, its notices shown, then idle and the pause.
  // `tip` (the sync loop's) also ends the pause when its generation moves
  // past the one read at the round's start.
  void run_loop(std::string_view name, std::chrono::seconds pause,
                const std::shared_ptr<const app::LoopHooks>& hooks,
                std::vector<app::LoopStage> stages, ports::TipSignalPort* tip = nullptr);
  // The pause after a round: until stop (true), `deadline` on the clock, or
  // a generation of `tip` other than `seen` (false).
  bool pause_loop(Clock::TimePoint deadline, ports::TipSignalPort* tip, std::uint64_t seen) const;
  // Try-again threads; ended ones are joined at the next try-again, the
  // rest at stop(). Started under loops_mu_ so that none starts after stop.
  OwnedThreads retries_;
  // The loops' crash record (LoopHooks::record_crash), also the try-again
  // threads'; none before start_loops.
  CrashRecorder record_crash_ GUARDED_BY(loops_mu_);
  // One try-again's work on its thread: the saved nodes (and, on the test
  // network, the seed hosts) dialled by the node, or handed to the light
  // client.
  void dial_saved_nodes(const std::vector<std::string>& nodes, const SeedResolver& resolver) const;

  // ---- Pools and prices (prices/prices_and_pools.h) ----
  std::unique_ptr<app::PricesAndPools> prices_;
  std::atomic<std::uint64_t> last_try_again_{0};

  // ---- Services ----
  std::unique_ptr<app::Status> status_;

  // Staking, helpers and delegations (staking/staking.h).
  std::unique_ptr<app::Staking> staking_;
};

}  // namespace solvenby
