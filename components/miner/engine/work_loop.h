// The engine's work thread: battery and heat guards, block templates turned
// into jobs for the hashing threads, the RandomX state for the job's seed,
// and the hash samples behind the hash rate.
//
// WorkLoop::pass runs one pass; the engine's work thread calls it every
// 200 ms until the stop flag is set. Only this loop publishes, replaces or
// withdraws jobs (a hashing thread may take out a job it solved). Failures
// become the engine's last error and delay the next build by a back-off
// (200 ms doubling to 10 s); the loop never ends on an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "miner/engine/engine_shared.h"
#include "miner/engine/miner_settings.h"
#include "miner/guards/machine_monitor.h"
#include "work_api/work_source.h"

namespace solvenby::engine {

inline constexpr std::chrono::milliseconds kWorkPoll{200};
// Below this much free memory RandomX runs light (2,848 MiB).
inline constexpr std::uint64_t kFullDatasetMemory = 2848ULL << 20;

namespace hasher {
// The lane-0 state of `header`; none when its bits give no target.
std::optional<Sha256dLane> create(const BlockHeader& header);
}  // namespace hasher

// Makes the RandomX state ready for `seed`: a light cache, or the full
// dataset when allowed and memory suffices (else light with the memory note).
// Nothing to do when the state already holds that seed. Error: the cache's
// "RandomX: ..." text.
Result<void, std::string> prepare_randomx(EngineShared& shared, guards::MachineMonitor& monitor,
                                          bool full_dataset, bool large_pages,
                                          std::uint64_t threads, const Hash256& seed);

class WorkLoop {
 public:
  WorkLoop(EngineShared& shared, WorkSource& source, guards::MachineMonitor& monitor,
           MinerSettings settings, std::uint64_t threads);

  // One pass of the loop (everything but the 200 ms nap).
  void pass();

 private:
  using TimePoint = Clock::TimePoint;
  void check_guards(TimePoint now);
  bool should_build(const std::shared_ptr<const MinerJob>& job, TimePoint now);
  void build(const std::shared_ptr<const MinerJob>& job, TimePoint now);
  void failed(const std::string& text, TimePoint now);
  void sample(TimePoint now);
  Result<LaneState, std::string> lane_for(const Block& block, TimePoint now);
  void reset_backoff() {
    deadline_.reset();
    backoff_ = std::chrono::milliseconds(200);
  }

  EngineShared& shared_;
  WorkSource& source_;
  guards::MachineMonitor& monitor_;
  const MinerSettings settings_;
  const std::uint64_t threads_;

  bool first_ = true;
  TimePoint last_guard_{};
  TimePoint last_tip_check_;
  TimePoint last_sample_{};
  std::optional<TimePoint> deadline_;
  std::chrono::nanoseconds backoff_{std::chrono::milliseconds(200)};
  std::uint64_t job_counter_ = 0;
  std::optional<Hash256> last_seed_;
  TimePoint seed_changed_{};
  bool kawpow_seen_ = false;
  std::uint64_t last_epoch_ = 0;
  std::uint64_t last_period_ = 0;
  std::optional<TimePoint> epoch_changed_;
  std::optional<TimePoint> period_changed_;
};

}  // namespace solvenby::engine
