#include "common/worker_pool.h"

#include <pthread.h>

namespace solvenby {
namespace {

// About 100 microseconds of watching for the next loop.
constexpr int kSpins = 4000;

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
    workers_.emplace_back(
        [this, thread_name](std::stop_token stop) { work(std::move(stop), thread_name); });
  }
}

WorkerPool::~WorkerPool() {
  for (std::jthread& t : workers_) t.request_stop();
  workers_.clear();  // joins
}

void WorkerPool::drain() {
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed))
    (*body_)(i);
}

void WorkerPool::work(std::stop_token stop, std::string name) {
  ::pthread_setname_np(::pthread_self(), name.c_str());
  std::uint64_t seen = 0;
  std::unique_lock lock(mu_);
  while (true) {
    // Loops often come in quick succession (one block's checks): watch for
    // the next one briefly before sleeping, since waking sleeping threads
    // costs the caller more than a short loop.
    lock.unlock();
    for (int spin = 0;
         spin < kSpins && posted_.load(std::memory_order_acquire) == seen && !stop.stop_requested();
         ++spin)
      pause();
    lock.lock();
    // A worker joins only while the loop is open: once the caller has closed
    // it the body may be gone.
    ++sleepers_;
    const bool joined = wake_.wait(lock, stop, [&] { return open_ && generation_ != seen; });
    --sleepers_;
    if (!joined) return;
    seen = generation_;
    ++busy_;
    lock.unlock();
    drain();
    lock.lock();
    if (--busy_ == 0) done_.notify_all();
  }
}

void WorkerPool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  std::lock_guard one_loop(loop_mu_);
  bool wake = false;
  if (workers_.empty() || count == 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  {
    std::lock_guard lock(mu_);
    body_ = &body;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    ++generation_;
    posted_.store(generation_, std::memory_order_release);
    open_ = true;
    wake = sleepers_ > 0;
  }
  if (wake) wake_.notify_all();
  drain();
  std::unique_lock lock(mu_);
  open_ = false;
  done_.wait(lock, [&] { return busy_ == 0; });
  body_ = nullptr;
}

}  // namespace solvenby
