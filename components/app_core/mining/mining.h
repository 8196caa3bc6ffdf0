// Mining: the processor and graphics engine slots of the app core, each
// with the pool client its engine runs on, the view of both slots the
// status reads, the GPU heat check and the doors to the miner; the starts,
// stops, status, lane and tray words, the mining address, the command-line
// miner's settings text and the regression-test network's test blocks.
//
// One is owned by the AppCore (core.mining()) and lives as long as it.
// Construction starts no thread, does no I/O and never fails.
//
// Thread-safety: any thread may call any operation at any time. The slot
// locks are taken with no other app-core lock held (the wallet lock is let
// go before a start takes one); the view's lock is a leaf taken under a
// slot. No lock is held while waiting on another thread: a stop takes the
// engine out under its slot's lock and joins it after letting go.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/context/app_context.h"
#include "app_core/mining/mining_control.h"
#include "app_core/mining/template_watch.h"
#include "app_core/prices/pool_endpoints.h"
#include "app_core/session/wallet_session.h"
#include "common/bytes.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby {

class PoolClient;  // miner/pool/pool_client.h
namespace app {
class GpuHeat;  // mining/gpu_heat.h
}

namespace app {

// What mining reaches of the services around it, each one call.
struct MiningPeers {
  // The miner's target for a pool text on this network
  // (PricesAndPools::pool_target).
  std::function<MessageOr<pool::PoolTarget>(std::string_view text)> pool_target;
  // The block votes of a test block (Staking::cast_block_votes), and the
  // wallet brought up to the tip (ChainSync::sync_chain run to completion);
  // both take the wallet lock and the sync's locks.
  std::function<MessageOr<void>()> cast_block_votes;
  std::function<MessageOr<void>()> sync_to_completion;
};

class Mining {
 public:
  // `doors` empty: the miner's own; `gpu_heat` none: this machine's cards
  // and sensors. The context's chain source (its owner keeps the node's
  // work alive) and machine monitor are kept; `context` and `session`
  // outlive this.
  Mining(AppContext& context, WalletSession& session, MiningPeers peers, MiningDoors doors,
         std::shared_ptr<GpuHeat> gpu_heat);
  Mining(const Mining&) = delete;
  Mining& operator=(const Mining&) = delete;

  static constexpr contract::FixedMessage kRegtestOnlySaid{"refusals.regtestOnly"};
  static constexpr std::uint32_t kMaxDevBlocks = 200;

  // The list position of the first graphics card over the miner's
  // temperature limit (its devices listed on first use), or none.
  std::optional<std::uint64_t> mining_gpu_too_hot() const;
  // The list position of the first graphics card whose temperature can be
  // read, or none.
  std::optional<std::uint64_t> first_readable_gpu() const;

  // Two engine slots (processor, graphics card), each with the pool slot of
  // the pool client feeding it; a pool slot is set only while its engine
  // was started on that pool and is emptied whenever that engine stops.
  // Every failure is one sentence and starts nothing (but a failed graphics
  // start in start_mining leaves the processor engine of that call
  // running). No lock is held while waiting on another thread: a stop takes
  // the engine out under its slot's lock and joins it after letting go.
  //
  // Starts the processor engine (left as it is when one runs) paying the
  // wallet's receive address, on the node's work or on `pools->cpu`; then,
  // with `with_gpu`, the graphics engine on the first card whose
  // temperature can be read (at medium intensity, on `pools->gpu`; a blank
  // graphics pool text with pools given leaves the card alone). The refusals
  // come in this order: a pool on the main network (kPoolsTestOnlySaid) or
  // a pool text the reader refuses, both pools checked before anything
  // starts; node work in light mode (kNeedsFullNodeSaid); kWalletLockedSaid; the
  // wallet's and the address decoder's sentences; an engine or pool client
  // that can't start its threads. Takes the wallet lock, and lets it go
  // before a slot.
  MessageOr<MinerStatus> start_mining(std::optional<std::uint64_t> threads, bool with_gpu,
                                                std::optional<MiningPools> pools)
      EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // Starts the graphics engine on card `index` at `intensity` ("low",
  // "medium" when none, "high"; any other word is refused), on the node's
  // work or on `pool`. A running graphics engine is left as it is when the
  // intensity matches (whatever card or pool was asked) and refuses another
  // intensity with kGpuIntensityRunningSaid. Takes the wallet lock, and
  // lets it go before the slot.
  MessageOr<MinerStatus> start_gpu_mining(std::uint64_t index,
                                                    std::optional<std::string_view> intensity,
                                                    std::optional<std::string_view> pool)
      EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // Both engines stopped (processor first, threads joined), both pool
  // slots emptied; "Mining stopped" when one was running. Called by the
  // stop command, the tray's "Stop mining", the wallet lock and the update
  // install's preparation.
  void miner_stop() EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // One engine stopped ("Processor mining stopped", "GPU mining stopped"
  // when it ran); its pool slot emptied in any case.
  void miner_stop_cpu() EXCLUDES(cpu_engine_mu_);
  void miner_stop_gpu() EXCLUDES(gpu_engine_mu_);

  // The command layer's entries: no pools; pools when a processor pool
  // text is given (a graphics pool alone mines on the node's work).
  MessageOr<MinerStatus> miner_start(std::optional<std::uint64_t> threads, bool with_gpu);
  MessageOr<MinerStatus> miner_start_with_pools(std::optional<std::uint64_t> threads,
                                                          bool with_gpu,
                                                          std::optional<std::string> cpu_pool,
                                                          std::optional<std::string> gpu_pool);
  MessageOr<MinerStatus> miner_start_gpu(std::uint64_t index,
                                                   std::optional<std::string> intensity);
  MessageOr<MinerStatus> miner_start_gpu_with_pool(std::uint64_t index,
                                                             std::optional<std::string> intensity,
                                                             std::string pool);
  // The settings text of the separate command-line miner for this wallet:
  // its receive address, `threads` clamped to 1 .. the logical processors
  // (none given: none written), this network, pause on battery, 85 degrees.
  // Takes the wallet lock.
  MessageOr<std::string> miner_config(std::optional<std::uint64_t> threads);
  // The payout address: the wallet's receive address (refused until the
  // recovery words are confirmed). Takes the wallet lock.
  MessageOr<std::string> mining_address();

  // What the mining view shows, of one state of both slots (a start or
  // stop is seen whole or not at all). Takes no slot or pool lock: the
  // engines' own snapshots, and the node's chain lock only when a running
  // engine is capped; never fails.
  MinerStatus miner_status() const;
  // The same status written over `out`, whatever it held: every field is
  // set, and its lists and texts keep their room, so a poller that keeps
  // one reply allocates nothing for it once warmed up.
  void miner_status(MinerStatus& out) const;
  // One lane's state without waiting for its slot: mining, paused (paused
  // or capped), stuck (a problem and no tries) or stopped; a slot held elsewhere (a start or stop under
  // way) is mining when `busy_counts_as_mining`, else unknown.
  LaneState lane_state(bool gpu_lane, bool busy_counts_as_mining) const
      EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // The tray's words: the running lanes, processor first, each with
  // whether it waits; none while either slot is busy, so the tray keeps
  // what it shows.
  std::optional<std::vector<TrayLane>> tray_mining_label() const
      EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);
  // The close handler's words: up to 20 rounds 1 ms apart until neither
  // slot is busy, then a last round that counts a busy slot as mining.
  std::vector<TrayLane> mining_menu_state() const EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);

  // Regression-test network only: the built-in node mines min(count, 200)
  // blocks paying the wallet's current receive address (the wallet's block
  // votes handed in before each), then the wallet syncs to completion;
  // the node's tip height. kRegtestOnlySaid elsewhere (before anything
  // else), kWalletLockedSaid, kNeedsFullNodeSaid, or the first failure's sentence
  // (blocks accepted before it stay). Takes the wallet lock and the sync's
  // locks.
  MessageOr<std::uint64_t> dev_mine(std::uint32_t count);

  // The miner's pause state (engine_shared's pause_state) of the running
  // processor engine, else of the graphics engine; none while neither runs.
  std::optional<std::uint8_t> miner_pause_state() const EXCLUDES(cpu_engine_mu_, gpu_engine_mu_);

 private:
  AppContext& context_;
  WalletSession& session_;
  const MiningPeers peers_;
  const MiningDoors mining_doors_;
  // Thread-safe on its own (gpu_heat.h).
  const std::shared_ptr<GpuHeat> gpu_heat_;
  const ChainSource chain_;
  const std::shared_ptr<guards::MachineMonitor> machine_monitor_;

  // Engine slots, each with the pool client its engine's work source is
  // (set only while that engine runs on it); taken with no other app-core
  // lock held (the wallet lock is let go before a start takes one). An
  // engine is shared with the published view below, so the status can read
  // it without the slot; only the slot's holder starts or stops it. The
  // tray tries a slot's lock without waiting (try_lock), to tell a slot
  // being started or stopped from one at rest.
  mutable Mutex cpu_engine_mu_;
  std::shared_ptr<MinerEngine> cpu_engine_ GUARDED_BY(cpu_engine_mu_);
  std::shared_ptr<PoolClient> cpu_pool_ GUARDED_BY(cpu_engine_mu_);
  mutable Mutex gpu_engine_mu_;
  std::shared_ptr<MinerEngine> gpu_engine_ GUARDED_BY(gpu_engine_mu_);
  std::shared_ptr<PoolClient> gpu_pool_ GUARDED_BY(gpu_engine_mu_);
  std::uint64_t gpu_index_ GUARDED_BY(gpu_engine_mu_) = 0;
  std::uint8_t gpu_intensity_ GUARDED_BY(gpu_engine_mu_) = 1;
  // Both slots as miner_status reads them: replaced whole (never changed in
  // place) by the holder of the slot that changed, before it lets go of
  // that slot, and loaded without any lock, so every status is of one state
  // of both lanes. An engine in it may be stopping or stopped: its status
  // is still readable (its threads are joined by the stopper, never here).
  struct MiningView {
    std::shared_ptr<const MinerEngine> cpu;
    std::shared_ptr<const PoolClient> cpu_pool;
    std::shared_ptr<const MinerEngine> gpu;
    std::shared_ptr<const PoolClient> gpu_pool;
    std::uint64_t gpu_index = 0;
    std::uint8_t gpu_intensity = 1;
  };
  // Serialises the replacements (each copies the other lane from the view
  // it replaces); a leaf lock taken under a slot.
  mutable Mutex mining_view_mu_ ACQUIRED_AFTER(cpu_engine_mu_, gpu_engine_mu_);
  std::atomic<std::shared_ptr<const MiningView>> mining_view_{std::make_shared<const MiningView>()};
  // The view with the processor lane (or the graphics lane) as its slot now
  // holds it.
  void publish_cpu_lane() REQUIRES(cpu_engine_mu_) EXCLUDES(mining_view_mu_);
  void publish_gpu_lane() REQUIRES(gpu_engine_mu_) EXCLUDES(mining_view_mu_);
  // What a stop takes out of a slot (leaving it empty and published so):
  // the engine, joined after the slot is let go, and its pool client, let
  // go when this is.
  struct TakenLane {
    std::shared_ptr<MinerEngine> engine;
    std::shared_ptr<PoolClient> pool;
    // The engine's threads stopped and joined; true when an engine ran.
    bool join() {
      if (!engine) return false;
      engine->stop_threads();
      return true;
    }
  };
  TakenLane take_cpu_lane() EXCLUDES(cpu_engine_mu_, mining_view_mu_);
  TakenLane take_gpu_lane() EXCLUDES(gpu_engine_mu_, mining_view_mu_);
  // The mining address and its payout key, read under the wallet lock and
  // let go: the wallet's or the decoder's sentence, or kWalletLockedSaid.
  MessageOr<std::pair<std::string, Hash256>> mining_payout();
  // A pool text checked for this network: kPoolsTestOnlySaid on the main
  // network, else the pool reader's target or sentence.
  MessageOr<MinerPoolTarget> read_pool(std::string_view text) const;
  // The node's work as an engine's source; none in light mode.
  std::shared_ptr<WorkSource> node_work() const;
  // A pool client for `target` paying `address` on `lane`; the miner's
  // failure in its own words.
  static MessageOr<std::shared_ptr<PoolClient>> start_pool_client(const MinerPoolTarget& target,
                                                                  const std::string& address,
                                                                  std::uint8_t lane);
  // An engine over `source` (see MiningDoors::StartEngine); the miner's
  // failure in its own words.
  MessageOr<MinerEngine> start_engine(std::shared_ptr<WorkSource> source, const MinerSettings& settings,
                                      std::shared_ptr<GpuDevice> gpu) const;
  // Card `index` set up to mine; a card that can't, in the sentence
  // "This graphics card can't mine: " and the card's own words.
  MessageOr<std::shared_ptr<GpuDevice>> prepare_gpu(std::uint64_t index, std::uint64_t work_size) const;
};

}  // namespace app
}  // namespace solvenby
