// What the mining view, the tray and the close handler are told of the two
// engines. Only reads: one slot's lock at a time, never two.
#include <chrono>
#include <thread>

#include "app_core/core/app_core.h"
#include "app_core/core/gpu_heat.h"
#include "app_core/core/mining_reads.h"
#include "app_core/text/mining_words.h"
#include "miner/pool/pool_client.h"

namespace solvenby {

namespace {

// Gives the view its own copy of the word for a pause code. None means the code has no word, which
// state_of reads as not paused.
std::optional<std::string> word_of_pause(std::uint8_t pause) {
  const auto word = app::pause_word(pause);
  if (!word) return std::nullopt;
  return std::string(*word);
}

// Both callers hold the pool's mutex around this call, so the pool can't be swapped out between
// the two reads.
app::ShareCounts shares_of(const PoolClient& pool) {
  return app::ShareCounts{pool.accepted(), pool.rejected()};
}

// The state of a lane from a look at its slot: none when the slot was busy,
// else the engine's snapshot or none when it holds no engine.
std::uint8_t state_of(const std::optional<std::optional<EngineStatus>>& look, bool busy_counts) {
  // A busy slot is unknown to the tray, which then gives no answer, and mining to the last look of
  // mining_menu_state, which must give one.
  if (!look) return busy_counts ? app::LaneState::mining : app::LaneState::unknown;
  if (!*look) return app::LaneState::stopped;
  const EngineStatus& s = **look;
  // A pause with a word and a cap both show as paused. An engine whose pause code has no word but
  // whose capped flag is set is therefore still paused, not mining.
  if (app::pause_word(s.pause)) return app::LaneState::paused;
  return s.capped ? app::LaneState::paused : app::LaneState::mining;
}

std::vector<app::TrayLane> running_lanes(const app::LaneState& cpu, const app::LaneState& gpu) {
  std::vector<app::TrayLane> lanes;
  for (const app::LaneState* l : {&cpu, &gpu}) {
    // Stopped and unknown lanes are both left out, so a caller that must tell them apart has to
    // look at the states before calling this.
    if (l->state == app::LaneState::mining || l->state == app::LaneState::paused)
      lanes.emplace_back(l->label, l->state == app::LaneState::paused);
  }
  return lanes;
}

}  // namespace

app::MinerStatus AppCore::miner_status() const {
  app::MinerStatus out;
  // The processors are counted once: the view polls the status, and the
  // count is a system call that costs more than the rest of it together.
  static const std::optional<std::uint64_t> cpus = []() -> std::optional<std::uint64_t> {
    const auto counted = engine::cpu_count();
    // A count of zero is treated like a failed one, so max_threads below falls back to 1. The
    // first call's answer, none included, stays for the life of the process.
    if (!counted || *counted == 0) return std::nullopt;
    return *counted;
  }();
  out.max_threads = cpus.value_or(1);
  std::optional<EngineStatus> cpu;
  std::optional<EngineStatus> gpu;
  {
    // The snapshot is copied out and the lock let go before the GPU's slot is taken. The two
    // snapshots can thus be from slightly different moments, and everything below works on the
    // copies.
    app::SlotLock slot(cpu_engine_mu_);
    if (cpu_engine_) cpu = cpu_engine_->status();
  }
  {
    app::SlotLock slot(gpu_engine_mu_);
    if (gpu_engine_) gpu = gpu_engine_->status();
  }
  const std::vector<gpu::GpuInfo>& devices = gpu_heat_->devices();
  out.gpus.reserve(devices.size());
  for (const gpu::GpuInfo& d : devices) out.gpus.push_back(d.name);
  out.auto_gpu = first_readable_gpu();

  if (gpu) {
    app::GpuLaneStatus g;
    // The index and intensity come from the core's own fields, not from the snapshot, so they are
    // read a little later than the engine's figures.
    g.index = gpu_index_.load();
    g.intensity = std::string(app::intensity_word(gpu_intensity_.load()));
    // The snapshot belongs to this call, so its strings can be moved out. Only its flags and
    // whether it exists are read afterwards.
    if (gpu->gpu_name) g.device = std::move(*gpu->gpu_name);
    g.tries_per_second = gpu->hashrate;
    g.blocks_found = gpu->blocks;
    g.problem = std::move(gpu->last_error);
    g.temperature = app::finite_reading(gpu->temperature);
    g.paused = word_of_pause(gpu->pause);
    {
      MutexLock lock(gpu_pool_mu_);
      // An engine may run with no pool set; the shares then keep their initial value.
      if (gpu_pool_) g.shares = shares_of(*gpu_pool_);
    }
    g.preparing = gpu->preparing;
    g.capped = gpu->capped;
    out.gpu = std::move(g);
  }
  out.lanes.reserve(2);
  if (cpu) out.lanes.emplace_back(app::kCpuLaneLabel);
  if (gpu) out.lanes.emplace_back(app::kGpuLaneLabel);
  // The chain is walked only for a capped engine, and never in light mode.
  if ((cpu && cpu->capped) || (gpu && gpu->capped)) {
    if (mode_ == AppMode::full_node && chain_.node)
      out.lane_room = app_core_detail::node_lane_room(*chain_.node);
  }
  // The optional count is passed on, not max_threads, so that an unknown count isn't taken for a
  // machine with one processor.
  out.suggested_threads = engine::max_threads_for(cpu_cache::l3_bytes(), cpus);

  out.running = cpu.has_value() || gpu.has_value();
  out.cpu = cpu.has_value();
  // With no CPU engine the threads show the default for this machine and the other CPU figures
  // keep their initial values. Whatever holds for both engines must be filled in above this
  // return.
  if (!cpu) {
    out.threads = engine::default_threads_for(cpus);
    return out;
  }
  out.threads = cpu->threads;
  out.tries_per_second = cpu->hashrate;
  out.blocks_found = cpu->blocks;
  out.paused = word_of_pause(cpu->pause);
  out.temperature = app::finite_reading(cpu->temperature);
  out.problem = std::move(cpu->last_error);
  out.algorithm = std::string(app::lane_word(cpu->algorithm));
  out.preparing = cpu->preparing;
  // A mode other than 0 or 1 matches neither line and leaves fast_mode as it started.
  if (cpu->randomx_mode == 0) out.fast_mode = true;
  if (cpu->randomx_mode == 1) out.fast_mode = false;
  out.low_memory = cpu->randomx_mode == 1 && cpu->randomx_flag;
  out.memory_to_free_tenths = app::memory_to_free_tenths(cpu->memory_note);
  out.capped = cpu->capped;
  {
    MutexLock lock(cpu_pool_mu_);
    if (cpu_pool_) out.shares = shares_of(*cpu_pool_);
  }
  return out;
}

// Tries the lock and never waits for it, so a slow start or stop of an engine can't hold up the
// caller.
app::LaneState AppCore::lane_state(bool gpu_lane, bool busy_counts_as_mining) const {
  // Outer none: the slot was held elsewhere.
  std::optional<std::optional<EngineStatus>> look;
  if (gpu_lane) {
    if (gpu_engine_mu_.try_lock()) {
      // The emplace fills the outer optional even when there is no engine. Without that an empty
      // slot would look like a busy one, and the lane would be unknown instead of stopped.
      look.emplace(gpu_engine_ ? std::optional(gpu_engine_->status()) : std::nullopt);
      gpu_engine_mu_.unlock();
    }
  } else {
    if (cpu_engine_mu_.try_lock()) {
      look.emplace(cpu_engine_ ? std::optional(cpu_engine_->status()) : std::nullopt);
      cpu_engine_mu_.unlock();
    }
  }
  return app::LaneState{std::string(gpu_lane ? app::kGpuLaneLabel : app::kCpuLaneLabel),
                        state_of(look, busy_counts_as_mining)};
}

// One busy slot is enough for no answer at all, even if the other lane is known to be mining. None
// means ask again; an empty list means that neither engine runs.
std::optional<std::vector<app::TrayLane>> AppCore::tray_mining_label() const {
  const app::LaneState cpu = lane_state(false, false);
  const app::LaneState gpu = lane_state(true, false);
  if (cpu.state == app::LaneState::unknown || gpu.state == app::LaneState::unknown)
    return std::nullopt;
  return running_lanes(cpu, gpu);
}

std::vector<app::TrayLane> AppCore::mining_menu_state() const {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    // The first look is made at once, so 20 rounds sleep at most 19 times, about 19 ms or somewhat
    // more by the system's timer.
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (auto lanes = tray_mining_label()) return std::move(*lanes);
  }
  // After the last round a slot that is still held counts as mining, so a lane that may be running
  // is listed and not silently dropped.
  return running_lanes(lane_state(false, true), lane_state(true, true));
}

// The CPU engine answers first, whatever its code is. The GPU's pause is returned only when there
// is no CPU engine, and the first lock is released before the second is taken.
std::optional<std::uint8_t> AppCore::miner_pause_state() const {
  {
    app::SlotLock slot(cpu_engine_mu_);
    if (cpu_engine_) return cpu_engine_->status().pause;
  }
  app::SlotLock slot(gpu_engine_mu_);
  if (gpu_engine_) return gpu_engine_->status().pause;
  return std::nullopt;
}

}  // namespace solvenby
