// The state a miner engine's threads share, and the jobs the work thread
// publishes for the hashing threads. Internal to the engine (and its tests).
//
// Each group is guarded by its own lock or is atomic; no code holds two of
// these locks at once. A published MinerJob is immutable and shared: a
// hashing thread keeps its own reference while it hashes, so replacing or
// withdrawing the current job never waits for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/clock.h"
#include "common/hash256.h"
#include "common/hashes.h"
#include "common/mutex.h"
#include "common/uint256.h"
#include "consensus/block/block.h"
#include "miner/engine/gpu_device.h"
#include "pow_algos/randomx_engine.h"
#include "work_api/work_source.h"

namespace solvenby::engine {

// Lane 0: the SHA-256 state after the first 128 header bytes, the other 89
// bytes (the nonce at offset 49) and the target as 32 big-endian bytes.
struct Sha256dLane {
  hashes::Sha256 midstate;
  std::array<std::uint8_t, 89> tail{};
  std::array<std::uint8_t, 32> target_be{};
};
// Lane 2: the header encoding, the target and the seed (the header's extra).
struct RandomxLane {
  std::array<std::uint8_t, BlockHeader::kSize> header{};
  U256 target;
  Hash256 seed{};
};
// Lane 3 on a card: the KawPoW header hash, the height and the target.
struct GpuKawpowLane {
  Hash256 header_hash{};
  std::uint64_t height = 0;
  U256 target;
};
using LaneState = std::variant<Sha256dLane, RandomxLane, GpuKawpowLane>;

struct MinerJob {
  Block block;  // the template
  Clock::TimePoint created{};
  LaneState lane;
  std::uint64_t id = 0;
  std::uint64_t nonce_base = 0;
  bool share_mode = false;
};

struct HashSample {
  Clock::TimePoint at{};
  std::uint64_t hashes = 0;
  std::uint64_t busy_ns = 0;  // the threads' hashing time so far, summed
};

// Why RandomX runs light although the full dataset was allowed.
struct MemoryNote {
  std::optional<std::uint64_t> available;
  std::uint64_t needed = 0;
  // Whether `needed` exceeds `available`, and by how much (0 when not);
  // false and 0 without an available figure.
  std::pair<bool, std::uint64_t> shortfall() const {
    if (!available) return {false, 0};
    if (needed > *available) return {true, needed - *available};
    return {false, 0};
  }
  bool operator==(const MemoryNote&) const = default;
};

struct RandomxPrepared {
  Hash256 seed{};
  std::variant<std::monostate, pow_algos::RandomxCacheArc, pow_algos::RandomxDatasetArc> memory;
  bool holds_something() const { return memory.index() != 0; }
};

inline constexpr std::uint8_t kPauseBattery = 0;
inline constexpr std::uint8_t kPauseHot = 1;
inline constexpr std::uint8_t kRunning = 255;

// A block rule the work source's own block check named in refusing a
// template (found_block false) or a block the engine found (true).
struct RuleRefusal {
  BlockError rule;
  bool found_block = false;
  bool operator==(const RuleRefusal&) const = default;
};

struct EngineShared {
  EngineShared(const Clock& c, std::shared_ptr<GpuDevice> g) : clock(c), gpu(std::move(g)) {}

  const Clock& clock;

  mutable Mutex error_mu;
  std::optional<std::string> last_error GUARDED_BY(error_mu);
  // The source's refusal behind last_error when it named a broken block
  // rule: of a template, or of a block this engine found.
  std::optional<RuleRefusal> last_refusal GUARDED_BY(error_mu);
  // The source's wait for stake votes behind last_error, by its counts.
  std::optional<MineError::VotesAwaited> last_votes GUARDED_BY(error_mu);
  bool failed GUARDED_BY(error_mu) = false;  // a thread failed: last_error is its error and stays

  mutable Mutex note_mu;
  std::optional<MemoryNote> memory_note GUARDED_BY(note_mu);

  mutable Mutex job_mu;
  std::shared_ptr<const MinerJob> job GUARDED_BY(job_mu);

  const std::shared_ptr<GpuDevice> gpu;

  std::atomic<std::uint64_t> hashes{0};
  // Nanoseconds the threads spent hashing, summed over the threads: the
  // speed is told over it, not over time spent waiting for work.
  std::atomic<std::uint64_t> busy_ns{0};
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<std::uint64_t> shares{0};
  // Solved blocks that came too late (MineError::stale): counted, never a
  // problem to show.
  std::atomic<std::uint64_t> stale{0};

  mutable Mutex last_block_mu;
  std::optional<Clock::TimePoint> last_block GUARDED_BY(last_block_mu);

  mutable Mutex samples_mu;
  std::deque<HashSample> samples GUARDED_BY(samples_mu);

  mutable Mutex randomx_mu;
  RandomxPrepared randomx GUARDED_BY(randomx_mu);

  mutable Mutex temperature_mu;
  std::optional<float> temperature GUARDED_BY(temperature_mu);

  mutable Mutex mode_mu;
  std::uint8_t randomx_mode GUARDED_BY(mode_mu) = 2;  // 2 not prepared, 1 light, 0 full dataset
  bool randomx_flag GUARDED_BY(mode_mu) = false;

  std::atomic<bool> stop{false};
  std::atomic<bool> new_work_wanted{false};

  mutable Mutex pause_mu;
  std::uint8_t pause GUARDED_BY(pause_mu) = kRunning;

  std::atomic<bool> preparing{false};
  std::atomic<bool> capped{false};

  void set_error(std::string text) EXCLUDES(error_mu) {
    MutexLock l(error_mu);
    if (failed) return;
    last_error = std::move(text);
    last_refusal.reset();
    last_votes.reset();
  }
  // A source's refusal as the last error, its rule kept beside its text
  // when it names one.
  void set_refusal(const MineError& e, bool found_block) EXCLUDES(error_mu) {
    MutexLock l(error_mu);
    if (failed) return;
    last_error = e.message();
    last_refusal.reset();
    if (e.rule) last_refusal = RuleRefusal{*e.rule, found_block};
    last_votes = e.votes;
  }
  void clear_error() EXCLUDES(error_mu) {
    MutexLock l(error_mu);
    if (failed) return;
    last_error.reset();
    last_refusal.reset();
    last_votes.reset();
  }
  std::optional<RuleRefusal> refusal() const EXCLUDES(error_mu) {
    MutexLock l(error_mu);
    return last_refusal;
  }
  std::optional<MineError::VotesAwaited> votes_awaited() const EXCLUDES(error_mu) {
    MutexLock l(error_mu);
    return last_votes;
  }
  // A thread's loop failed: shows `text` as the last error from now on and
  // stops every thread of the engine. The first failure's text is kept.
  void fail_and_stop(std::string text) EXCLUDES(error_mu) {
    {
      MutexLock l(error_mu);
      if (!failed) last_error = std::move(text);
      failed = true;
    }
    stop = true;
  }
  std::optional<std::string> error() const EXCLUDES(error_mu) {
    MutexLock l(error_mu);
    return last_error;
  }
  std::shared_ptr<const MinerJob> current_job() const EXCLUDES(job_mu) {
    MutexLock l(job_mu);
    return job;
  }
  void publish(std::shared_ptr<const MinerJob> j) EXCLUDES(job_mu) {
    MutexLock l(job_mu);
    job = std::move(j);
  }
  void withdraw() EXCLUDES(job_mu) { publish(nullptr); }
  std::uint8_t pause_state() const EXCLUDES(pause_mu) {
    MutexLock l(pause_mu);
    return pause;
  }
};

// Hashes per second over the samples: (newest - oldest hashes) * 1000 /
// elapsed milliseconds (at least 1), saturating; 0 with fewer than two
// samples or when the newest is not later than the oldest.
std::uint64_t hashrate_of(const std::deque<HashSample>& samples);
// The speed while hashing: the hashes between the oldest and newest sample
// over the hashing time between them shared by `threads` threads, so that
// an engine that finds its block at once and waits for the next (an easy
// network) tells the steady speed of its tries, not how seldom it needs
// them; hashrate_of when the samples hold no hashing time.
std::uint64_t speed_of(const std::deque<HashSample>& samples, std::uint64_t threads);

}  // namespace solvenby::engine
