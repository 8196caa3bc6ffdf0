/*
 * Searches nonces for the current job in short passes. A pass compares the published job with the
 * one this thread holds, adopts it when the id differs, runs one batch or card call for the job's
 * lane and submits a solution if it finds one. Adoption has to come before the batch, since it
 * sets the RandomX machine, the header copy and the first nonce. The nonce position then carries
 * over from pass to pass while the job stays the same.
 */
#include "miner/engine/hashing_loop.h"

#include <fmt/format.h>

#include <cstring>

#include "consensus/pow/pow.h"

namespace solvenby::engine {

using namespace std::chrono_literals;

// A count of 0 becomes 1 because count_ is the step between nonces: with 0 a batch would try one
// nonce over and over.
HashingThread::HashingThread(EngineShared& shared, WorkSource& source, std::uint64_t index,
                             std::uint64_t count)
    : shared_(shared), source_(source), index_(index), count_(count == 0 ? 1 : count) {}

bool HashingThread::adopt(const std::shared_ptr<const MinerJob>& job,
                          std::chrono::milliseconds& nap) {
  if (const auto* rx = std::get_if<RandomxLane>(&job->lane)) {
    if (!vm_ || vm_seed_ != rx->seed) {
      vm_.reset();
      RandomxPrepared prepared;
      {
        // Copied under the lock, while the machine is built after it, so other threads don't wait
        // for the build. Memory of another seed is left alone: its hashes would be wrong for this
        // job.
        MutexLock l(shared_.randomx_mu);
        if (shared_.randomx.holds_something() && shared_.randomx.seed == rx->seed) {
          prepared = shared_.randomx;
        }
      }
      if (!prepared.holds_something()) {
        nap = 20ms;
        return false;
      }
      auto vm = std::holds_alternative<pow_algos::RandomxDatasetArc>(prepared.memory)
                    ? pow_algos::RandomxVm::new_full(
                          std::get<pow_algos::RandomxDatasetArc>(prepared.memory))
                    : pow_algos::RandomxVm::new_light(
                          std::get<pow_algos::RandomxCacheArc>(prepared.memory));
      if (!vm) {
        shared_.set_error(vm.error().message());
        nap = 200ms;
        return false;
      }
      vm_.emplace(std::move(*vm));
      vm_seed_ = rx->seed;
    }
    rx_header_ = rx->header;
  }
  job_ = job;
  // With base 1000 and 4 threads, thread 2 starts at 1002 and goes on with 1006 and 1010.
  nonce_ = source_.nonce_base() + index_;
  return true;
}

std::chrono::milliseconds HashingThread::pass() {
  std::chrono::milliseconds nap{0};
  auto job = shared_.current_job();
  if (!job) {
    job_.reset();
    return 20ms;
  }
  if (!job_ || job_->id != job->id) {
    if (!adopt(job, nap)) return nap;
  }

  std::optional<Solution> found;
  const Clock::TimePoint began = shared_.clock.now();
  if (const auto* s = std::get_if<Sha256dLane>(&job_->lane)) {
    found = sha256d_batch(*s);
  } else if (const auto* r = std::get_if<RandomxLane>(&job_->lane)) {
    found = randomx_batch(*r);
  } else {
    found = gpu_call(std::get<GpuKawpowLane>(job_->lane), nap);
  }
  const Clock::TimePoint ended = shared_.clock.now();
  if (ended > began) {
    shared_.busy_ns.fetch_add(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(ended - began).count()));
  }
  if (found) submit(*found);
  return nap;
}

std::optional<HashingThread::Solution> HashingThread::sha256d_batch(const Sha256dLane& lane) {
  std::array<std::uint8_t, 89> tail = lane.tail;
  std::uint64_t tried = 0;
  std::optional<Solution> found;
  for (; tried < kSha256dBatch; ++tried) {
    for (int b = 0; b < 8; ++b) tail[49 + b] = static_cast<std::uint8_t>(nonce_ >> (8 * b));
    // Hashing changes the state, so each try starts from a copy of the midstate and feeds only the
    // 89 tail bytes, with the nonce in little-endian order.
    hashes::Sha256 h = lane.midstate;
    const Hash256 first = h.update(ByteView(tail)).finish();
    const Hash256 second = hashes::sha256(first.bytes);
    // Compared as big-endian numbers; a hash equal to the target wins.
    if (std::memcmp(second.bytes.data(), lane.target_be.data(), 32) <= 0) {
      found = Solution{nonce_, std::nullopt};
      ++tried;
      break;
    }
    nonce_ += count_;
  }
  shared_.hashes.fetch_add(tried);
  return found;
}

std::optional<HashingThread::Solution> HashingThread::randomx_batch(const RandomxLane& lane) {
  std::uint64_t tried = 0;
  std::optional<Solution> found;
  for (; tried < kRandomxBatch; ++tried) {
    for (int b = 0; b < 8; ++b) rx_header_[177 + b] = static_cast<std::uint8_t>(nonce_ >> (8 * b));
    const Hash256 h = vm_->hash(ByteView(rx_header_));
    if (pow::meets_target(h, true, lane.target)) {
      found = Solution{nonce_, std::nullopt};
      ++tried;
      break;
    }
    nonce_ += count_;
  }
  shared_.hashes.fetch_add(tried);
  return found;
}

std::optional<HashingThread::Solution> HashingThread::gpu_call(const GpuKawpowLane& lane,
                                                               std::chrono::milliseconds& nap) {
  GpuDevice& gpu = *shared_.gpu;
  const auto now = shared_.clock.now();
  if (gpu_retry_at_ && now < *gpu_retry_at_) {
    // Rounded up, so that a remainder under 1 ms still naps instead of spinning.
    nap = std::min<std::chrono::milliseconds>(
        100ms, std::chrono::ceil<std::chrono::milliseconds>(*gpu_retry_at_ - now));
    return std::nullopt;
  }
  gpu_retry_at_.reset();
  const std::uint64_t n = gpu.nonces_per_call();
  // Heights 0 to 7499 are epoch 0, and 7500 begins epoch 1. A failed call doesn't record its
  // epoch, so the retry shows as preparing again.
  const std::uint64_t epoch = lane.height / 7500;
  const bool new_epoch = !gpu_called_ || epoch != gpu_epoch_;
  if (new_epoch) shared_.preparing = true;
  auto r = gpu.search(lane.header_hash, lane.height, lane.target, nonce_, n);
  if (new_epoch) shared_.preparing = false;
  if (!r) {
    shared_.set_error(fmt::format("{}: {}", gpu.name(), r.error()));
    gpu_retry_at_ = now + std::chrono::seconds(gpu_backoff_);
    // Doubles up to 60: 16 gives 32, 32 is cut to 30 and gives 60, and 60 stays.
    gpu_backoff_ = std::min<std::uint64_t>(gpu_backoff_, 30) * 2;
    nap = std::min<std::chrono::milliseconds>(100ms, std::chrono::seconds(gpu_backoff_));
    return std::nullopt;
  }
  gpu_backoff_ = 1;
  gpu_called_ = true;
  gpu_epoch_ = epoch;
  // A call covers an unbroken run of nonces, so the position moves by n, not by count_. A failed
  // call returned above, and its run is tried again.
  nonce_ += n;
  shared_.hashes.fetch_add(n);  // a failed call tried nothing
  if (!*r) return std::nullopt;
  return Solution{(*r)->nonce, (*r)->mix};
}

void HashingThread::submit(const Solution& s) {
  Block block = job_->block;
  block.header.nonce = s.nonce;
  if (s.mix) block.header.extra = s.mix->bytes;
  const bool on_cpu = !std::holds_alternative<GpuKawpowLane>(job_->lane);

  if (job_->share_mode) {
    auto r = source_.submit_block(block);
    if (r) {
      shared_.shares.fetch_add(1);
    } else {
      shared_.set_error(r.error().message());
    }
    // A CPU batch stops on the winning nonce, so without this step it would find the same share
    // again. A card call has already moved past its run.
    if (on_cpu) nonce_ = s.nonce + count_;
    return;
  }

  bool taken = false;
  {
    // Several threads may solve one job. The first to clear it here submits; the others find it
    // gone or replaced and drop their solution. The lock is released before submit_block, so
    // nobody waits on the source for it.
    MutexLock l(shared_.job_mu);
    if (shared_.job && shared_.job->id == job_->id) {
      shared_.job.reset();
      taken = true;
    }
  }
  if (taken) {
    auto r = source_.submit_block(block);
    if (r) {
      shared_.blocks.fetch_add(1);
      MutexLock l(shared_.last_block_mu);
      shared_.last_block = shared_.clock.now();
    } else if (r.error().is_stale()) {
      shared_.stale.fetch_add(1);
    } else {
      shared_.set_refusal(r.error(), true);
    }
    // Set after a refusal too: the job was withdrawn above, and the hashing threads idle until
    // another is published.
    shared_.new_work_wanted = true;
  }
  job_.reset();
}

}  // namespace solvenby::engine
