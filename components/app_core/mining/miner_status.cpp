// What the mining view, the tray and the close handler are told of the two
// engines. Only reads: the status through the published view of both
// slots, the tray's words through one slot's lock at a time, never two.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app_core/mining/gpu_heat.h"
#include "app_core/mining/mining.h"
#include "app_core/text/mining_words.h"
#include "miner/pool/pool_client.h"

namespace solvenby::app {

namespace {

// A pool's counters; none without a pool.
std::optional<ShareCounts> shares_of(const PoolClient* pool) {
  if (!pool) return std::nullopt;
  return ShareCounts{pool->accepted(), pool->rejected()};
}

// A text of the reply made `word`, written only when it differs: a reply
// kept between polls mostly holds the same words already. Inline, so a word
// of known length is compared without a call; the optional texts are taken
// by reference, since one copied through the stack costs more than the
// write itself.
[[gnu::always_inline]] inline void set_text(std::string& text, std::string_view word) {
  if (text != word) text.assign(word);
}
[[gnu::always_inline]] inline void set_text(std::optional<std::string>& text,
                                            const std::optional<std::string>& from) {
  if (!from) {
    text.reset();
  } else if (text) {
    set_text(*text, *from);
  } else {
    text.emplace(*from);
  }
}
// A reading written over the reply's when finite (finite_reading),
// else none; its value and flag are written one by one, since a reading
// put together elsewhere and copied whole waits on the stores that made it.
void set_reading(std::optional<float>& out, const std::optional<float>& reading) {
  if (finite_reading(reading)) {
    out = *reading;
  } else {
    out.reset();
  }
}
// The pause word of `pause` (pause_word) written over the reply's.
void set_pause(std::optional<std::string>& text, std::uint8_t pause) {
  const std::optional<std::string_view> word = pause_word(pause);
  if (!word) {
    text.reset();
  } else if (text) {
    set_text(*text, *word);
  } else {
    text.emplace(*word);
  }
}

// The lane named while no processor engine runs.
constexpr std::uint8_t kRandomxLane = static_cast<std::uint8_t>(PowAlgo::randomx);

// The state of a lane from a look at its slot: none when the slot was busy,
// else the engine's snapshot or none when it holds no engine.
std::uint8_t state_of(const std::optional<std::optional<EngineStatus>>& look, bool busy_counts) {
  if (!look) return busy_counts ? LaneState::mining : LaneState::unknown;
  if (!*look) return LaneState::stopped;
  const EngineStatus& s = **look;
  if (pause_word(s.pause)) return LaneState::paused;
  if (s.capped) return LaneState::paused;
  if (!s.last_error || s.hashrate != 0 || s.preparing) return LaneState::mining;
  return s.votes_awaited ? LaneState::waiting : LaneState::stuck;
}

std::vector<TrayLane> running_lanes(const LaneState& cpu, const LaneState& gpu) {
  std::vector<TrayLane> lanes;
  for (const LaneState* l : {&cpu, &gpu}) {
    if (l->state == LaneState::mining || l->state == LaneState::paused ||
        l->state == LaneState::stuck || l->state == LaneState::waiting)
      lanes.push_back(TrayLane{l->label, l->state == LaneState::paused,
                               l->state == LaneState::stuck, l->state == LaneState::waiting});
  }
  return lanes;
}

}  // namespace

MinerStatus Mining::miner_status() const {
  MinerStatus out;
  miner_status(out);
  return out;
}

void Mining::miner_status(MinerStatus& out) const {
  // The processors, the cache's thread figures and the words are the same
  // on every call: the view polls the status, and counting the processors
  // is a system call that costs more than the rest of it together.
  struct Figures {
    std::optional<std::uint64_t> cpus;
    std::optional<std::uint64_t> suggested_threads;
    std::uint64_t default_threads = 1;
  };
  static const Figures figures = [] {
    Figures f;
    const auto counted = engine::cpu_count();
    if (counted && *counted != 0) f.cpus = *counted;
    f.suggested_threads = engine::max_threads_for(cpu_cache::l3_bytes(), f.cpus);
    f.default_threads = engine::default_threads_for(f.cpus);
    return f;
  }();

  // One load: both lanes as they stood at one moment. The engines' own
  // snapshots are read through it without any slot.
  const std::shared_ptr<const MiningView> view = mining_view_.load();
  const bool cpu_runs = view->cpu != nullptr;
  const bool gpu_runs = view->gpu != nullptr;
  const EngineStatus cpu = cpu_runs ? view->cpu->status() : EngineStatus{};
  const EngineStatus gpu = gpu_runs ? view->gpu->status() : EngineStatus{};

  // Every field is written, most of them in place: a list or text keeps
  // its room from the reply's last use.
  out.running = cpu_runs || gpu_runs;
  out.cpu = cpu_runs;
  out.max_threads = figures.cpus.value_or(1);
  out.fast_mode_needs_tenths = MinerStatus::kFastModeNeedsTenths;
  out.suggested_threads = figures.suggested_threads;
  const std::vector<gpu::GpuInfo>& devices = gpu_heat_->devices();
  out.gpus.resize(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) set_text(out.gpus[i], devices[i].name);
  out.auto_gpu = gpu_heat_->recent_first_readable(context_.clock());
  out.lanes.resize(std::size_t{cpu_runs} + std::size_t{gpu_runs});
  if (cpu_runs) set_text(out.lanes.front(), kCpuLaneLabel);
  if (gpu_runs) set_text(out.lanes.back(), kGpuLaneLabel);

  // Either engine waiting for the votes on the node's tip says so once.
  std::optional<Phrase> votes_wait;
  if (gpu_runs) {
    GpuLaneStatus& g = out.gpu ? *out.gpu : out.gpu.emplace();
    g.index = view->gpu_index;
    set_text(g.intensity, intensity_word(view->gpu_intensity));
    set_text(g.device, gpu.gpu_name ? std::string_view(*gpu.gpu_name) : std::string_view());
    g.tries_per_second = gpu.hashrate;
    g.blocks_found = gpu.blocks;
    set_text(g.problem, gpu.last_error);
    g.problem_phrase = refusal_phrase(gpu.last_refusal);
    if (gpu.votes_awaited) {
      g.problem.reset();
      votes_wait = votes_awaited_phrase(*gpu.votes_awaited);
    }
    set_reading(g.temperature, gpu.temperature);
    set_pause(g.paused, gpu.pause);
    g.shares = shares_of(view->gpu_pool.get());
    g.preparing = gpu.preparing;
    g.capped = gpu.capped;
  } else {
    out.gpu.reset();
  }
  // The chain is walked only for a capped engine, and never in light mode.
  out.lane_room.reset();
  if ((cpu_runs && cpu.capped) || (gpu_runs && gpu.capped)) {
    if (chain_.ports.mining != nullptr) {
      if (const auto room = chain_.ports.mining->lane_room())
        out.lane_room = app::CpuGpuPair{room->cpu, room->gpu};
    }
  }

  // The processor's fields: the engine's, or those of none running.
  out.threads = cpu_runs ? cpu.threads : figures.default_threads;
  out.tries_per_second = cpu.hashrate;
  out.blocks_found = cpu.blocks;
  set_pause(out.paused, cpu.pause);
  set_reading(out.temperature, cpu.temperature);
  set_text(out.problem, cpu.last_error);
  out.problem_phrase = refusal_phrase(cpu.last_refusal);
  if (cpu.votes_awaited) {
    out.problem.reset();
    votes_wait = votes_awaited_phrase(*cpu.votes_awaited);
  }
  out.votes_wait = std::move(votes_wait);
  set_text(out.algorithm, lane_word(cpu_runs ? cpu.algorithm : kRandomxLane));
  out.preparing = cpu.preparing;
  out.fast_mode.reset();
  if (cpu.randomx_mode == 0) out.fast_mode = true;
  if (cpu.randomx_mode == 1) out.fast_mode = false;
  out.low_memory = cpu.randomx_mode == 1 && cpu.randomx_flag;
  out.memory_to_free_tenths =
      cpu.memory_note ? memory_to_free_tenths(cpu.memory_note) : std::nullopt;
  out.capped = cpu.capped;
  out.shares = cpu_runs ? shares_of(view->cpu_pool.get()) : std::nullopt;
}

LaneState Mining::lane_state(bool gpu_lane, bool busy_counts_as_mining) const {
  // Outer none: the slot was held elsewhere.
  std::optional<std::optional<EngineStatus>> look;
  if (gpu_lane) {
    if (gpu_engine_mu_.try_lock()) {
      look.emplace(gpu_engine_ ? std::optional(gpu_engine_->status()) : std::nullopt);
      gpu_engine_mu_.unlock();
    }
  } else {
    if (cpu_engine_mu_.try_lock()) {
      look.emplace(cpu_engine_ ? std::optional(cpu_engine_->status()) : std::nullopt);
      cpu_engine_mu_.unlock();
    }
  }
  return LaneState{std::string(gpu_lane ? kGpuLaneLabel : kCpuLaneLabel),
                   state_of(look, busy_counts_as_mining)};
}

std::optional<std::vector<TrayLane>> Mining::tray_mining_label() const {
  const LaneState cpu = lane_state(false, false);
  const LaneState gpu = lane_state(true, false);
  if (cpu.state == LaneState::unknown || gpu.state == LaneState::unknown) return std::nullopt;
  return running_lanes(cpu, gpu);
}

std::vector<TrayLane> Mining::mining_menu_state() const {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (auto lanes = tray_mining_label()) return std::move(*lanes);
  }
  return running_lanes(lane_state(false, true), lane_state(true, true));
}

std::optional<std::uint8_t> Mining::miner_pause_state() const {
  {
    MutexLock slot(cpu_engine_mu_);
    if (cpu_engine_) return cpu_engine_->status().pause;
  }
  MutexLock slot(gpu_engine_mu_);
  if (gpu_engine_) return gpu_engine_->status().pause;
  return std::nullopt;
}

}  // namespace solvenby::app
