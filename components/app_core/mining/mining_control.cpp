// Mining control: the starts and stops of the two engine slots, the doors
// to the miner, and the mining address with the command-line miner's
// settings text.
#include <algorithm>
#include <utility>

#include "app_core/mining/mining.h"

#include "app_core/status/status_entries.h"
#include "app_core/mining/gpu_heat.h"
#include "app_core/text/error_text.h"
#include "app_core/text/mining_words.h"
#include "common/unicode_props.h"
#include "miner/gpu/gpu_miner.h"
#include "miner/pool/pool_client.h"
#include "miner/settings/settings_template.h"

namespace solvenby::app {

namespace {

// A requested thread count: 0 is 1, more than the processors is cut to them.
std::uint64_t clamp_threads(std::uint64_t wanted) {
  // logical_processors never gives less than 1, so the bounds stay in order. On eight processors 0
  // gives 1, 5 gives 5 and 12 gives 8.
  return std::clamp<std::uint64_t>(wanted, 1, logical_processors());
}

}  // namespace

Mining::Mining(AppContext& context, WalletSession& session, MiningPeers peers, MiningDoors doors,
               std::shared_ptr<GpuHeat> gpu_heat)
    : context_(context),
      session_(session),
      peers_(std::move(peers)),
      mining_doors_(std::move(doors)),
      gpu_heat_(gpu_heat ? std::move(gpu_heat) : GpuHeat::for_this_machine()),
      chain_(context.chain_source()),
      machine_monitor_(context.machine_monitor_handle()) {}

std::optional<std::uint64_t> Mining::mining_gpu_too_hot() const {
  return gpu_heat_->first_too_hot();
}

std::optional<std::uint64_t> Mining::first_readable_gpu() const {
  return gpu_heat_->first_readable();
}

// Gives the receive address in both forms a start needs: the text for a pool's login and the
// decoded key for the engine's settings. The text is moved out last, after the decoding has read
// it.
MessageOr<std::pair<std::string, Hash256>> Mining::mining_payout() {
  auto address = mining_address();
  if (!address) return fail(std::move(address).error());
  auto key = address::decode(context_.params().address_prefix, *address);
  if (!key) return fail(address_error_message(std::move(key).error()));
  return std::pair<std::string, Hash256>(std::move(*address), *key);
}

MessageOr<std::string> Mining::mining_address() {
  return session_.with_open([](Wallet& w) -> MessageOr<std::string> {
    auto a = w.addresses().receive_address();
    if (!a) return fail(wallet_error_message(std::move(a).error()));
    return *a;
  });
}

// Threads left out stay unset in the template; a given count is held to the same range as a
// start's.
MessageOr<std::string> Mining::miner_config(std::optional<std::uint64_t> threads) {
  auto address = mining_address();
  if (!address) return fail(std::move(address).error());
  miner_settings::SettingsTemplateInput input;
  if (threads) input.threads = clamp_threads(*threads);
  input.network = network_name(context_.network());
  input.address = std::move(*address);
  // MinerConfig's test builds its expected text with both of these left at the template's
  // defaults, so another value here fails it.
  input.max_temperature = 85.0f;
  input.pause_on_battery = true;
  return miner_settings::write_template(input);
}

// The network is looked at first, so on the main network even an unreadable text gets the
// poolsTestOnly refusal. A reader set in the doors replaces the peers' reading wholly.
MessageOr<MinerPoolTarget> Mining::read_pool(std::string_view text) const {
  if (context_.on_main_network()) return fail(contract::Message(kPoolsTestOnlySaid));
  if (mining_doors_.pool_config) return mining_doors_.pool_config(text, context_.network());
  // The pool endpoints' own reading of the text.
  const pool::PoolTarget target = SOLVENBY_TRY(peers_.pool_target(text));
  // The fingerprint is filled only for an encrypted target: its presence alone makes
  // start_pool_client choose the pinned connection.
  MinerPoolTarget out;
  out.host_port = target.address;
  if (target.encrypted) out.fingerprint = target.fingerprint;
  return out;
}

// Null when the chain source has no mining port or the port has no work; both starts turn that
// into the full-node refusal.
std::shared_ptr<WorkSource> Mining::node_work() const {
  ports::MiningPort* mining = chain_.mining_work();
  if (mining == nullptr) return nullptr;
  WorkSource* source = mining->work_source();
  if (source == nullptr) return nullptr;
  // The chain source's owner keeps the node, and so its work, alive.
  return std::shared_ptr<WorkSource>(chain_.owner, source);
}

// The client handed back is already started, so a caller whose engine then fails must stop it, as
// both starts do.
MessageOr<std::shared_ptr<PoolClient>> Mining::start_pool_client(const MinerPoolTarget& target,
                                                                 const std::string& address,
                                                                 std::uint8_t lane) {
  const auto algo = static_cast<PowAlgo>(lane);
  auto started = target.fingerprint ? PoolClient::start_pinned(target.host_port, *target.fingerprint, address,
                                                               std::string(kPoolWorker), algo)
                                    : PoolClient::start_plain(target.host_port, address,
                                                              std::string(kPoolWorker), algo);
  if (!started) return fail(contract::Message(std::move(started).error()));
  return std::move(*started);
}

// A door, when set, serves both kinds of engine and tells them apart by `gpu`; without one, a null
// `gpu` picks the processor engine.
MessageOr<MinerEngine> Mining::start_engine(std::shared_ptr<WorkSource> source, const MinerSettings& settings,
                                            std::shared_ptr<GpuDevice> gpu) const {
  Result<MinerEngine, std::string> engine =
      mining_doors_.start_engine ? mining_doors_.start_engine(std::move(source), machine_monitor_, settings,
                                                              std::move(gpu))
      : gpu ? MinerEngine::start_gpu(std::move(source), machine_monitor_, settings, std::move(gpu))
            : MinerEngine::start_cpu(std::move(source), machine_monitor_, settings);
  if (!engine) return fail(contract::Message(std::move(engine).error()));
  return std::move(*engine);
}

MessageOr<std::shared_ptr<GpuDevice>> Mining::prepare_gpu(std::uint64_t index, std::uint64_t work_size) const {
  Result<std::shared_ptr<GpuDevice>, std::string> device =
      mining_doors_.prepare_gpu ? mining_doors_.prepare_gpu(index, work_size) : GpuMiner::prepare(index, work_size);
  if (!device)
    return fail(contract::Message::of("refusals.gpuCantMine",
                                      {contract::Message(std::move(device).error())}));
  return std::move(*device);
}

// Starts the processor lane, then the graphics lane if wanted. A processor engine that already
// runs is kept, whatever threads or pool are asked, though the checks are still made. A refusal by
// the graphics start is returned with the processor lane left running.
MessageOr<MinerStatus> Mining::start_mining(std::optional<std::uint64_t> threads,
                                                      bool with_gpu,
                                                      std::optional<MiningPools> pools) {
  // Both pools are checked before anything starts.
  std::optional<MinerPoolTarget> cpu_pool;
  if (pools) {
    auto target = read_pool(pools->cpu);
    if (!target) return fail(std::move(target).error());
    cpu_pool = std::move(*target);
  }
  std::optional<std::string> gpu_pool_text;
  bool gpu_wanted = with_gpu;
  if (pools) {
    const std::string_view trimmed =
        unicode::trim_white_space(pools->gpu ? std::string_view(*pools->gpu) : std::string_view());
    if (trimmed.empty()) {
      gpu_wanted = false;  // pools without a graphics pool leave the card alone
    } else {
      gpu_pool_text = std::string(trimmed);
      // Read here only to refuse early; start_gpu_mining reads the text again for its target.
      // Without the graphics flag or a readable card, a bad text passes unread.
      if (with_gpu && first_readable_gpu()) {
        if (auto checked = read_pool(trimmed); !checked) return fail(std::move(checked).error());
      }
    }
  }
  // A processor pool brings its own work, so only a start without one needs the node's.
  if (!cpu_pool && !chain_.offers_mining_work())
    return fail(contract::Message(kNeedsFullNodeSaid));
  auto payout = mining_payout();
  if (!payout) return fail(std::move(payout).error());

  MinerSettings settings = MinerSettings::defaults(payout->second, context_.params().network);
  if (threads) settings.threads = clamp_threads(*threads);
  {
    // Held from the test for an engine until the lane is published, so two starts at once can't
    // both fill the slot. It is released before the graphics start, so no start holds both slots.
    MutexLock slot(cpu_engine_mu_);
    if (!cpu_engine_) {
      std::shared_ptr<PoolClient> client;
      std::shared_ptr<WorkSource> source;
      if (cpu_pool) {
        auto started = start_pool_client(*cpu_pool, payout->first,
                                         static_cast<std::uint8_t>(PowAlgo::randomx));
        if (!started) return fail(std::move(started).error());
        client = std::move(*started);
        // One object in two roles: the engine draws work from it, and the lane keeps it as the
        // pool client.
        source = client;
      } else {
        source = node_work();
        if (!source) return fail(contract::Message(kNeedsFullNodeSaid));
      }
      auto engine = start_engine(std::move(source), settings, nullptr);
      if (!engine) {
        if (client) client->stop();
        return fail(std::move(engine).error());
      }
      cpu_engine_ = std::make_shared<MinerEngine>(std::move(*engine));
      cpu_pool_ = std::move(client);
      publish_cpu_lane();
      const std::optional<std::string> pool_text =
          cpu_pool ? std::optional(cpu_pool->text()) : std::nullopt;
      context_.app_log().push(cpu_mining_started_line(settings.threads, pool_text));
    }
  }
  if (gpu_wanted) {
    // The card is chosen anew and may have stopped reading since the check above; then only the
    // processor mines. No intensity word means medium.
    if (const std::optional<std::uint64_t> device = first_readable_gpu()) {
      return start_gpu_mining(
          *device, std::nullopt,
          gpu_pool_text ? std::optional<std::string_view>(*gpu_pool_text) : std::nullopt);
    }
  }
  return miner_status();
}

// Refusals come in a fixed order: pool text, intensity, missing node work, wallet, then the slot.
// A card already mining at the asked intensity is kept, whatever index or pool is given.
MessageOr<MinerStatus> Mining::start_gpu_mining(std::uint64_t index,
                                                          std::optional<std::string_view> intensity,
                                                          std::optional<std::string_view> pool) {
  std::optional<MinerPoolTarget> target;
  if (pool) {
    auto read = read_pool(*pool);
    if (!read) return fail(std::move(read).error());
    target = std::move(*read);
  }
  std::uint8_t level = 1;
  if (intensity) {
    const std::optional<std::uint8_t> known = intensity_of(*intensity);
    if (!known) return fail(not_an_intensity_text(*intensity));
    level = *known;
  }
  if (!target && !chain_.offers_mining_work()) return fail(contract::Message(kNeedsFullNodeSaid));
  auto payout = mining_payout();
  if (!payout) return fail(std::move(payout).error());
  {
    MutexLock slot(gpu_engine_mu_);
    if (gpu_engine_) {
      if (gpu_intensity_ != level) return fail(contract::Message(kGpuIntensityRunningSaid));
    } else {
      // Prepared before the pool client is started, so a card that fails leaves no connection to
      // undo.
      auto device = prepare_gpu(index, intensity_work_size(level));
      if (!device) return fail(std::move(device).error());
      // Taken now, as the device is moved into the engine before the log line needs its name.
      const std::string name = (*device)->name();
      std::shared_ptr<PoolClient> client;
      std::shared_ptr<WorkSource> source;
      if (target) {
        auto started =
            start_pool_client(*target, payout->first, static_cast<std::uint8_t>(PowAlgo::kawpow));
        if (!started) return fail(std::move(started).error());
        client = std::move(*started);
        source = client;
      } else {
        source = node_work();
        if (!source) return fail(contract::Message(kNeedsFullNodeSaid));
      }
      const MinerSettings settings =
          MinerSettings::defaults(payout->second, context_.params().network);
      auto engine = start_engine(std::move(source), settings, std::move(*device));
      if (!engine) {
        if (client) client->stop();
        return fail(std::move(engine).error());
      }
      gpu_index_ = index;
      gpu_intensity_ = level;
      gpu_engine_ = std::make_shared<MinerEngine>(std::move(*engine));
      gpu_pool_ = std::move(client);
      publish_gpu_lane();
      const std::optional<std::string> pool_text =
          target ? std::optional(target->text()) : std::nullopt;
      context_.app_log().push(gpu_mining_started_line(name, pool_text));
    }
  }
  return miner_status();
}

// Replaces the shared view with a changed copy, so a reader holding the old one keeps a whole
// state. The mutex covers load to store: without it, two lanes publishing at once could each copy
// the old view, and one change would be lost. Each caller holds its lane's slot, which guards the
// fields copied.
void Mining::publish_cpu_lane() {
  MutexLock lock(mining_view_mu_);
  auto view = std::make_shared<MiningView>(*mining_view_.load());
  view->cpu = cpu_engine_;
  view->cpu_pool = cpu_pool_;
  mining_view_.store(std::move(view));
}

void Mining::publish_gpu_lane() {
  MutexLock lock(mining_view_mu_);
  auto view = std::make_shared<MiningView>(*mining_view_.load());
  view->gpu = gpu_engine_;
  view->gpu_pool = gpu_pool_;
  view->gpu_index = gpu_index_;
  view->gpu_intensity = gpu_intensity_;
  mining_view_.store(std::move(view));
}

// Empties the slot under its lock and leaves the joining to the caller. Of two stops at once, one
// gets the engine and the other an empty lane.
Mining::TakenLane Mining::take_cpu_lane() {
  MutexLock slot(cpu_engine_mu_);
  TakenLane out{std::exchange(cpu_engine_, nullptr), std::exchange(cpu_pool_, nullptr)};
  if (out.engine || out.pool) publish_cpu_lane();
  return out;
}

Mining::TakenLane Mining::take_gpu_lane() {
  MutexLock slot(gpu_engine_mu_);
  TakenLane out{std::exchange(gpu_engine_, nullptr), std::exchange(gpu_pool_, nullptr)};
  if (out.engine || out.pool) publish_gpu_lane();
  return out;
}

void Mining::miner_stop() {
  // Both lanes leave the view before either is joined, so a slow join never shows a stopping
  // engine as running.
  TakenLane cpu = take_cpu_lane();
  TakenLane gpu = take_gpu_lane();
  // Joined with no slot held, so the status and the tray never wait on it;
  // the pool clients are let go after both.
  const bool cpu_ran = cpu.join();
  // Each join has its own statement: inside the `||` below, a processor lane that ran would leave
  // the graphics lane unjoined.
  const bool gpu_ran = gpu.join();
  if (cpu_ran || gpu_ran) context_.app_log().push("Mining stopped");
}

void Mining::miner_stop_cpu() {
  if (take_cpu_lane().join()) context_.app_log().push("Processor mining stopped");
}

void Mining::miner_stop_gpu() {
  if (take_gpu_lane().join()) context_.app_log().push("GPU mining stopped");
}

MessageOr<MinerStatus> Mining::miner_start(std::optional<std::uint64_t> threads,
                                                     bool with_gpu) {
  return start_mining(threads, with_gpu, std::nullopt);
}

MessageOr<MinerStatus> Mining::miner_start_with_pools(
    std::optional<std::uint64_t> threads, bool with_gpu, std::optional<std::string> cpu_pool,
    std::optional<std::string> gpu_pool) {
  // Without a processor pool the graphics pool text is dropped unread, and both lanes use the
  // node's work.
  if (!cpu_pool) return start_mining(threads, with_gpu, std::nullopt);
  return start_mining(threads, with_gpu, MiningPools{std::move(*cpu_pool), std::move(gpu_pool)});
}

MessageOr<MinerStatus> Mining::miner_start_gpu(std::uint64_t index,
                                                         std::optional<std::string> intensity) {
  return start_gpu_mining(index, intensity, std::nullopt);
}

MessageOr<MinerStatus> Mining::miner_start_gpu_with_pool(
    std::uint64_t index, std::optional<std::string> intensity, std::string pool) {
  // The view points into `pool`, this call's own copy, which lives until the start returns.
  return start_gpu_mining(index, intensity, std::string_view(pool));
}

}  // namespace solvenby::app
