#include "common/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <limits>

namespace solvenby {
namespace {

// A few tens of microseconds of watching before sleeping: the gap between
// two loops of one block's checks, or the tail of a loop's last items.
constexpr int kSpins = 2000;

// Sleeping workers each waker wakes in turn (the caller, then each woken
// worker).
constexpr std::uint32_t kWakeFanOut = 2;

// Loops longer than this are run as several posts (done_ counts in 32 bits).
constexpr std::size_t kMaxPost = std::numeric_limits<std::uint32_t>::max();

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::string_view name) {
  const std::size_t workers = threads > 1 ? threads - 1 : 0;
  workers_.reserve(workers);
  for (std::size_t k = 1; k <= workers; ++k) {
    std::string thread_name = std::string(name) + "-" + std::to_string(k);
    if (thread_name.size() > 15) thread_name.resize(15);
    workers_.emplace_back([this, thread_name] { work(thread_name); });
  }
}

WorkerPool::~WorkerPool() {
  stopping_.store(true, std::memory_order_seq_cst);
  generation_.fetch_add(1, std::memory_order_seq_cst);
  { std::lock_guard lock(sleep_mu_); }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkerPool::drain() {
  while (true) {
    const std::int64_t left = remaining_.fetch_sub(1, std::memory_order_acquire);
    if (left <= 0) return;
    // The item is ours, so the loop's fields stay as posted until it is done.
    const Body& body = *body_;
    const std::uint32_t count = count_;
    // Items go out in rising order, so that a loop skipping work past a
    // failure it has found finds the early ones first.
    body(base_ + (count - static_cast<std::size_t>(left)));
    if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == count &&
        caller_asleep_.load(std::memory_order_seq_cst)) {
      // Taken and left so that the caller is either not yet waiting (and
      // sees the count) or waiting (and is woken).
      { std::lock_guard lock(end_mu_); }
      ended_.notify_one();
    }
  }
}

void WorkerPool::wake(std::uint32_t n) {
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  // Taken and left so that a sleeper is either not yet waiting (and sees the
  // generation) or waiting (and is woken).
  { std::lock_guard lock(sleep_mu_); }
  for (std::uint32_t k = 0; k < n; ++k) wake_.notify_one();
}

void WorkerPool::work(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.c_str());
  // Generation 0 is the pool's start: a post or a stop made before this
  // thread got going is still seen.
  std::uint64_t seen = 0;
  while (true) {
    std::uint64_t now = seen;
    for (int spin = 0; (now = generation_.load(std::memory_order_acquire)) == seen; ++spin) {
      if (spin < kSpins) {
        pause();
        continue;
      }
      if (holds_.load(std::memory_order_relaxed) == 0) break;
      // Watching on under a hold gives the core up to whatever else is
      // ready to run on it (the caller's serial work, another process on a
      // busy machine), yet comes straight back on an idle one.
      std::this_thread::yield();
    }
    if (now == seen) {
      // Counted as a sleeper before looking once more, so that a post or a
      // hold either is seen here or sees the sleeper and wakes it.
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      {
        std::unique_lock lock(sleep_mu_);
        wake_.wait(lock, [&] {
          return (now = generation_.load(std::memory_order_seq_cst)) != seen ||
                 holds_.load(std::memory_order_seq_cst) > 0;
        });
      }
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      // Sleepers are woken a few at a time, each woken worker waking more
      // while items are left or a hold wants them up, so that no one thread
      // pays for waking all (each wake costs its waker a system call and an
      // interrupt to the sleeper's core).
      if (!stopping_.load(std::memory_order_acquire) &&
          (remaining_.load(std::memory_order_relaxed) > 0 ||
           holds_.load(std::memory_order_relaxed) > 0))
        wake(kWakeFanOut);
      if (now == seen) continue;  // up to watch under a hold
      seen = now;
      if (stopping_.load(std::memory_order_acquire)) return;
    }
    seen = now;
    if (stopping_.load(std::memory_order_acquire)) return;
    drain();
  }
}

WorkerPool::Hold::Hold(WorkerPool& pool) : pool_(pool) {
  pool_.holds_.fetch_add(1, std::memory_order_seq_cst);
  // The woken wake the rest, so the caller gets to its loops at once.
  pool_.wake(kWakeFanOut);
}

WorkerPool::Hold::~Hold() {
  pool_.holds_.fetch_sub(1, std::memory_order_relaxed);
}

void WorkerPool::run_posted(std::size_t base, std::uint32_t count, const Body& body) {
  body_ = &body;
  base_ = base;
  count_ = count;
  done_.store(0, std::memory_order_relaxed);
  remaining_.store(count, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_seq_cst);
  wake(kWakeFanOut);
  drain();
  // Only items already taken are left; their ends are usually a moment away.
  for (int spin = 0; spin < kSpins && done_.load(std::memory_order_acquire) != count; ++spin)
    pause();
  if (done_.load(std::memory_order_acquire) == count) return;
  caller_asleep_.store(true, std::memory_order_seq_cst);
  {
    std::unique_lock lock(end_mu_);
    ended_.wait(lock, [&] { return done_.load(std::memory_order_seq_cst) == count; });
  }
  caller_asleep_.store(false, std::memory_order_relaxed);
}

void WorkerPool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  std::lock_guard one_loop(loop_mu_);
  if (workers_.empty() || count == 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  for (std::size_t base = 0; base < count; base += kMaxPost)
    run_posted(base, static_cast<std::uint32_t>(std::min(kMaxPost, count - base)), body);
}

}  // namespace solvenby
