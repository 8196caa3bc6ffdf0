// A fixed set of named worker threads that run the iterations of one loop at
// a time, the calling thread taking its share.
//
// WorkerPool(n, name) starts n - 1 workers named "<name>-<k>" (cut to the
// 15 characters a thread name holds); a loop then runs on n threads. The
// destructor stops and joins the workers; it must not run while a loop does.
//
// parallel_for may be called from any thread; calls from several threads at
// once run one after the other. The body must not throw and must not start
// a loop on the same pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace solvenby {

class WorkerPool {
 public:
  // `threads` counts the caller: 0 is taken as 1 (no workers).
  WorkerPool(std::size_t threads, std::string_view name);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads a loop runs on, the caller's included.
  std::size_t size() const { return workers_.size() + 1; }

  // Calls body(i) once for every i in [0, count), in no set order, and
  // returns once every call has returned.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

 private:
  void work(std::stop_token stop, std::string name);
  void drain();

  std::mutex loop_mu_;  // one loop at a time

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;          // guarded by mu_
  std::atomic<std::uint64_t> posted_{0};  // generation_, for spinning workers
  std::size_t sleepers_ = 0;              // workers waiting on wake_; guarded by mu_
  bool open_ = false;                     // workers may join the current loop; guarded by mu_
  std::size_t busy_ = 0;                  // workers inside the current loop; guarded by mu_
  const std::function<void(std::size_t)>* body_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};

  std::vector<std::jthread> workers_;  // last: joined before the state above goes
};

}  // namespace solvenby
