// The records and doors of the app core's mining control: the status the
// mining view polls (MinerStatus and its parts), the pool a processor or
// graphics engine mines for, the tray's per-lane words, and the doors
// through which the AppCore sets up a graphics card, starts an engine and
// reads a pool text (each defaulting to the miner's own).
//
// Plain values; the doors are called from command threads and must be
// safe to call from several at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "contract/message.h"
#include "contract/phrase.h"
#include "miner/engine/gpu_device.h"
#include "miner/engine/miner_engine.h"
#include "miner/engine/miner_settings.h"
#include "miner/guards/machine_monitor.h"
#include "work_api/work_source.h"

namespace solvenby::app {

// A pool's accepted and rejected shares, read from its client's counters.
struct ShareCounts {
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  bool operator==(const ShareCounts&) const = default;
};

// Whether the RandomX lane (cpu) and the KawPoW lane (gpu) have room under
// the lane cap.
struct CpuGpuPair {
  bool cpu = false;
  bool gpu = false;
  bool operator==(const CpuGpuPair&) const = default;
};

// The running graphics engine.
struct GpuLaneStatus {
  std::uint64_t index = 0;   // the stored device index
  std::string intensity;     // "low", "medium" or "high"
  std::string device;        // the snapshot's device name, empty when absent
  std::uint64_t tries_per_second = 0;
  std::uint64_t blocks_found = 0;
  std::optional<std::string> problem;
  std::optional<float> temperature;  // finite readings only
  std::optional<std::string> paused;
  std::optional<ShareCounts> shares;  // when a graphics pool is set
  bool preparing = false;
  bool capped = false;
  std::optional<Phrase> problem_phrase;  // as the processor's
  bool operator==(const GpuLaneStatus&) const = default;
};

// The reply of miner_status and of every mining start, fields in the
// order of its JSON keys.
struct MinerStatus {
  static constexpr std::uint64_t kFastModeNeedsTenths = 28;

  bool running = false;  // either engine runs
  bool cpu = false;      // the processor engine runs
  std::uint64_t threads = 0;
  std::uint64_t max_threads = 1;
  std::uint64_t tries_per_second = 0;
  std::uint64_t blocks_found = 0;
  std::optional<std::string> paused;
  std::optional<float> temperature;
  std::optional<std::string> problem;
  std::vector<std::string> lanes;  // "CPU mining", then "GPU mining"
  std::string algorithm = "RandomX";
  bool preparing = false;
  std::optional<bool> fast_mode;
  bool low_memory = false;
  std::optional<std::uint64_t> memory_to_free_tenths;
  std::uint64_t fast_mode_needs_tenths = kFastModeNeedsTenths;
  std::optional<std::uint64_t> suggested_threads;
  bool capped = false;
  std::optional<CpuGpuPair> lane_room;
  std::vector<std::string> gpus;
  std::optional<std::uint64_t> auto_gpu;
  std::optional<GpuLaneStatus> gpu;
  std::optional<ShareCounts> shares;  // when a processor pool is set
  // `problem` in words when it is the node's block check refusing a block
  // template or a found block, by the rule's kind (refusal_phrase); none
  // for any other.
  std::optional<Phrase> problem_phrase;
  // Set while the engines wait for the stake votes the node's next block
  // needs (votes_awaited_phrase); their `problem` is then none.
  std::optional<Phrase> votes_wait;
  bool operator==(const MinerStatus&) const = default;
};

// A pool as mining control takes it: "host:port" and, for an encrypted
// connection, the SHA-256 fingerprint of the key it is pinned to.
struct MinerPoolTarget {
  std::string host_port;
  std::optional<std::array<std::uint8_t, 32>> fingerprint;
  bool encrypted() const { return fingerprint.has_value(); }
  // "host:port", with " (encrypted)" after it when encrypted.
  std::string text() const { return host_port + (encrypted() ? " (encrypted)" : ""); }
  bool operator==(const MinerPoolTarget&) const = default;
};

// The pools of a processor start: the processor's pool text and the
// graphics card's, which may be none or blank.
struct MiningPools {
  std::string cpu;
  std::optional<std::string> gpu;
};

// One lane as the tray and the close handler weigh it.
// A lane held by a problem (its engine has a problem text and makes no
// tries: a pool that refuses the connection, a card that fails) is on but
// not mining, as the Mine page's headline says.
// A lane whose engine waits because the node's next block waits for stake
// votes is on and waiting, by the chain's rules: no problem.
struct LaneState {
  enum : std::uint8_t { mining = 0, paused = 1, stopped = 2, stuck = 3, waiting = 4, unknown = 255 };
  std::string label;  // "CPU mining" or "GPU mining"
  std::uint8_t state = stopped;
  bool operator==(const LaneState&) const = default;
};
// A running lane for the tray: its label, whether it waits (paused or
// capped), whether a problem holds it and whether it waits for stake votes.
struct TrayLane {
  std::string label;
  bool paused = false;
  bool stuck = false;
  bool waiting = false;
  bool operator==(const TrayLane&) const = default;
};

// The logical processors this process may run on; 1 when they can't be
// counted.
inline std::uint64_t logical_processors() {
  auto n = engine::cpu_count();
  return n && *n > 0 ? *n : 1;
}

inline constexpr std::string_view kCpuLaneLabel = "CPU mining";
inline constexpr std::string_view kGpuLaneLabel = "GPU mining";
inline constexpr std::string_view kPoolWorker = "solvenby-wallet";
inline constexpr contract::FixedMessage kPoolsTestOnlySaid{"refusals.poolsTestOnly"};
inline constexpr contract::FixedMessage kGpuIntensityRunningSaid{"refusals.gpuIntensityRunning"};

// How the AppCore reaches the miner. Each empty door is the miner's own:
// GpuMiner::prepare, MinerEngine::start_cpu and start_gpu, and the pool
// endpoints' reading of a pool text (AppCore::pool_target).
struct MiningDoors {
  // Card `index` of the app core's device list, prepared with `work_size`
  // nonces a call; the card's error text.
  using PrepareGpu = std::function<Result<std::shared_ptr<GpuDevice>, std::string>(
      std::uint64_t index, std::uint64_t work_size)>;
  // An engine over `source`: the processor engine without `gpu`, the
  // graphics engine (one worker on the KawPoW lane) with it.
  using StartEngine = std::function<Result<MinerEngine, std::string>(
      std::shared_ptr<WorkSource> source, std::shared_ptr<guards::MachineMonitor> monitor,
      const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu)>;
  // A user's pool text (not yet trimmed) on network 0, 1 or 2 as a pool
  // target, or the sentence refusing it.
  using PoolConfig =
      std::function<Result<MinerPoolTarget, std::string>(std::string_view text, std::uint8_t network)>;

  PrepareGpu prepare_gpu;
  StartEngine start_engine;
  PoolConfig pool_config;
};

}  // namespace solvenby::app
