// MinerEngine: the in-process miner of one lane for one payout key, with
// its hashing threads and one work thread.
//
// The work comes from a WorkSource (the built-in node or a pool client);
// a MachineMonitor answers the battery, heat and memory questions; a
// GpuDevice, when attached, does the hashing of lane 3. start() returns at
// once: nothing waits for work. The engine never stops on an error of its
// work: failures show as EngineStatus::last_error and the threads retry.
// A thread whose loop fails (throws) stops the whole engine instead: its
// error (the exception's text, or a fixed sentence for one without) stays
// the last error and EngineStatus::stopped turns true.
//
// Threads: `threads` hashing threads (0 counts as 1, at most twice the
// logical processors) and one work thread, all owned by the handle; stop(),
// stop_threads() and the destructor set the stop flag and join them
// (hashing threads first), which takes at most one batch of hashes or one
// card call. A stopped engine is not restarted; start a new one.
//
// Thread-safety: status() may be called from any thread while the engine
// runs; stop and destruction from one thread (not from the engine's own).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "miner/engine/engine_shared.h"
#include "miner/engine/gpu_device.h"
#include "miner/engine/miner_settings.h"
#include "miner/guards/machine_monitor.h"
#include "work_api/work_source.h"

namespace solvenby {

struct EngineStatus {
  std::optional<engine::MemoryNote> memory_note;
  std::optional<std::string> gpu_name;
  std::optional<std::string> last_error;
  // The block rule behind last_error, by its kind, when the source named one.
  std::optional<engine::RuleRefusal> last_refusal;
  // The stake votes the source's next block waits for, when that wait is
  // last_error: the lane waits by the chain's rules, with no problem.
  std::optional<MineError::VotesAwaited> votes_awaited;
  std::optional<float> temperature;
  std::uint64_t threads = 0;
  std::uint64_t hashrate = 0;  // hashes per second over the last 10 s
  std::uint64_t hashes = 0;
  std::uint64_t blocks = 0;  // accepted by the WorkSource
  std::uint64_t shares = 0;  // accepted by the WorkSource
  std::uint64_t stale = 0;   // solved too late: held already, or off the main chain
  std::uint8_t randomx_mode = 2;
  bool randomx_flag = false;
  bool preparing = false;
  bool capped = false;
  bool stopped = false;  // stopped by stop() or by a thread that failed
  std::uint8_t pause = engine::kRunning;
  std::uint8_t algorithm = 0;
};

namespace engine {
// Hashing threads started for `wanted` on a machine of `cpus` processors
// (none: counted as 1): 1 for 0, else min(wanted, 2 * cpus).
std::uint64_t hashing_thread_count(std::uint64_t wanted, std::optional<std::uint64_t> cpus);
// The pause of a thread between its passes: waits `d` on the steady clock
// (not at all for 0 or less), ending as soon as a stop is asked for on
// `stop` (at once when one already was).
void nap(std::stop_token stop, std::chrono::milliseconds d);
}  // namespace engine

class MinerEngine {
 public:
  // Starts the threads. Error: "the miner couldn't start a thread: {}" (the
  // threads already started are stopped and joined first).
  static Result<MinerEngine, std::string> start(std::shared_ptr<WorkSource> source,
                                                std::shared_ptr<guards::MachineMonitor> monitor,
                                                const MinerSettings& settings,
                                                std::shared_ptr<GpuDevice> gpu,
                                                const Clock& clock = steady_clock());
  static Result<MinerEngine, std::string> start_cpu(std::shared_ptr<WorkSource> source,
                                                    std::shared_ptr<guards::MachineMonitor> monitor,
                                                    const MinerSettings& settings,
                                                    const Clock& clock = steady_clock());
  // One hashing thread on lane 3 driving `gpu`; the other settings as given.
  static Result<MinerEngine, std::string> start_gpu(std::shared_ptr<WorkSource> source,
                                                    std::shared_ptr<guards::MachineMonitor> monitor,
                                                    const MinerSettings& settings,
                                                    std::shared_ptr<GpuDevice> gpu,
                                                    const Clock& clock = steady_clock());

  MinerEngine(MinerEngine&&) = default;
  MinerEngine& operator=(MinerEngine&&) = delete;
  ~MinerEngine() { stop_threads(); }

  // stop_threads(), then the handle is released.
  static void stop(MinerEngine engine) { engine.stop_threads(); }
  void stop_threads();

  EngineStatus status() const;

 private:
  MinerEngine(std::shared_ptr<engine::EngineShared> shared, std::uint64_t count,
              std::uint8_t algorithm)
      : shared_(std::move(shared)), count_(count), algorithm_(algorithm) {}

  std::vector<std::jthread> threads_;  // hashing threads in index order, then the work thread
  std::shared_ptr<engine::EngineShared> shared_;
  std::uint64_t count_ = 0;
  std::uint8_t algorithm_ = 0;
};

}  // namespace solvenby
