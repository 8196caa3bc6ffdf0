// One hashing thread of a miner engine: takes the current job, searches its
// share of the nonce space (thread i of n tries base + i, base + i + n, ...)
// and hands solutions to the WorkSource, as a block or as a pool share.
// With a card attached the single hashing thread drives the card instead.
//
// HashingThread::pass runs one pass and answers how long the thread should
// nap before the next (zero: go on at once); the engine's thread loop naps
// that long unless the stop flag is set. No failure ends the thread: a
// RandomX machine or card failure becomes the engine's last error and the
// thread waits (200 ms, or the card's back-off of 1, 2, 4 ... 60 s).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "miner/engine/engine_shared.h"
#include "pow_algos/randomx_engine.h"
#include "work_api/work_source.h"

namespace solvenby::engine {

inline constexpr std::uint64_t kSha256dBatch = 20'000;
inline constexpr std::uint64_t kRandomxBatch = 32;

class HashingThread {
 public:
  HashingThread(EngineShared& shared, WorkSource& source, std::uint64_t index, std::uint64_t count);

  std::chrono::milliseconds pass();

  std::uint64_t next_nonce() const { return nonce_; }
  std::uint64_t gpu_backoff_seconds() const { return gpu_backoff_; }

 private:
  struct Solution {
    std::uint64_t nonce = 0;
    std::optional<Hash256> mix;
  };
  // False when the job cannot be adopted yet (its RandomX state is not ready).
  bool adopt(const std::shared_ptr<const MinerJob>& job, std::chrono::milliseconds& nap);
  std::optional<Solution> sha256d_batch(const Sha256dLane& lane);
  std::optional<Solution> randomx_batch(const RandomxLane& lane);
  std::optional<Solution> gpu_call(const GpuKawpowLane& lane, std::chrono::milliseconds& nap);
  void submit(const Solution& s);

  EngineShared& shared_;
  WorkSource& source_;
  const std::uint64_t index_;
  const std::uint64_t count_;

  std::shared_ptr<const MinerJob> job_;
  std::uint64_t nonce_ = 0;
  std::optional<pow_algos::RandomxVm> vm_;
  Hash256 vm_seed_{};
  std::array<std::uint8_t, BlockHeader::kSize> rx_header_{};

  bool gpu_called_ = false;
  std::uint64_t gpu_epoch_ = 0;
  std::uint64_t gpu_backoff_ = 1;
  std::optional<Clock::TimePoint> gpu_retry_at_;
};

}  // namespace solvenby::engine
