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
//
// A loop costs the caller little beyond its own share of the items: it
// posts the loop, takes items itself, and then waits only for the items
// workers have already taken. A worker that comes late finds nothing left
// and the caller never waits for it. Workers watch briefly for the next loop
// before sleeping, since one block's checks come as several loops in quick
// succession.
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

  // While a Hold lives, idle workers keep watching for the next loop instead
  // of going to sleep, and sleeping ones get up to watch: for a run of loops
  // with short serial stretches between them (one block's checks), where
  // waking sleepers for each loop would cost more than the loop. Workers
  // keep their cores busy meanwhile (yielding them to any other thread ready
  // to run), so a Hold spans the checks and nothing else. Sleepers are woken
  // a few at a time, each woken worker waking more.
  // It must end before the pool is destroyed.
  class Hold {
   public:
    explicit Hold(WorkerPool& pool);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    WorkerPool& pool_;
  };

 private:
  using Body = std::function<void(std::size_t)>;

  void work(const std::string& name);
  // Runs one posted loop of `count` items, body(base + j) for j in [0, count).
  void run_posted(std::size_t base, std::uint32_t count, const Body& body);
  // Takes and runs items of the posted loop until none is left.
  void drain();
  // Wakes up to n sleeping workers.
  void wake(std::uint32_t n);

  std::mutex loop_mu_;  // one loop at a time; taken by callers only

  // A loop is posted by setting body_, base_, count_ and done_, then
  // remaining_ (release), then bumping generation_. An item is taken by
  // decrementing remaining_: a worker that sees a value v above zero owns item
  // count_ - v of the loop posted last, whose fields it may then read; the
  // loop cannot end, nor another be posted, before that item is done.
  // remaining_ may go below zero from workers finding nothing; the next
  // post resets it.
  std::atomic<std::int64_t> remaining_{0};
  std::atomic<std::uint32_t> done_{0};  // items of the posted loop that have returned
  const Body* body_ = nullptr;
  std::size_t base_ = 0;
  std::uint32_t count_ = 0;

  std::atomic<std::uint64_t> generation_{0};  // bumped per post and on stop
  std::atomic<std::uint32_t> holds_{0};       // live Holds
  std::atomic<bool> stopping_{false};

  // Sleeping, only after watching in vain: a worker for the next post, the
  // caller for the end of its loop. The mutexes are taken only by sleepers
  // and by whoever wakes one.
  std::atomic<std::uint32_t> sleepers_{0};  // workers asleep or about to be
  std::mutex sleep_mu_;
  std::condition_variable wake_;
  std::atomic<bool> caller_asleep_{false};
  std::mutex end_mu_;
  std::condition_variable ended_;

  std::vector<std::jthread> workers_;  // last: joined before the state above goes
};

}  // namespace solvenby
