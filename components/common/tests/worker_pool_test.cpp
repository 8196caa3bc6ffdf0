#include "common/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace solvenby {
namespace {

// Every index runs exactly once, for loops shorter and longer than the pool,
// and the pool can be reused loop after loop.
TEST(WorkerPool, EveryIndexRunsOnce) {
  for (std::size_t threads : {0u, 1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    EXPECT_EQ(pool.size(), threads == 0 ? 1u : threads);
    for (std::size_t count : {0u, 1u, 2u, 14u, 15u, 16u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      pool.parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(runs[i].load(), 1) << "threads " << threads << " count " << count << " i " << i;
    }
  }
}

// A loop of as many items as threads, each waiting for all the others,
// only finishes when every thread of the pool takes one; the workers carry
// the pool's name. Under a hold too, whose waking goes from worker to
// worker: none is left asleep.
TEST(WorkerPool, LoopRunsOnEveryThreadAndWorkersAreNamed) {
  for (const bool held : {false, true}) {
    constexpr std::size_t kThreads = 4;
    WorkerPool pool(kThreads, "sigcheck-pool");
    std::optional<WorkerPool::Hold> hold;
    if (held) hold.emplace(pool);
    std::latch all_in(kThreads);
    std::mutex mu;
    std::set<std::thread::id> ids;
    std::set<std::string> names;
    const std::thread::id caller = std::this_thread::get_id();
    pool.parallel_for(kThreads, [&](std::size_t) {
      all_in.arrive_and_wait();
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(mu);
      ids.insert(std::this_thread::get_id());
      if (std::this_thread::get_id() != caller) names.insert(name);
    });
    EXPECT_EQ(ids.size(), kThreads);
    EXPECT_TRUE(ids.count(caller));
    EXPECT_EQ(names,
              (std::set<std::string>{"sigcheck-pool-1", "sigcheck-pool-2", "sigcheck-pool-3"}));
    hold.reset();
  }
}

// Under a hold, every worker of a large pool takes part in a loop of as
// many items as threads, each waiting for all the others.
TEST(WorkerPool, HoldWakesEveryWorkerOfALargePool) {
  constexpr std::size_t kThreads = 15;
  WorkerPool pool(kThreads, "test");
  for (int round = 0; round < 3; ++round) {
    WorkerPool::Hold hold(pool);
    std::latch all_in(kThreads);
    std::atomic<std::size_t> runs{0};
    pool.parallel_for(kThreads, [&](std::size_t) {
      all_in.arrive_and_wait();
      runs.fetch_add(1);
    });
    EXPECT_EQ(runs.load(), kThreads) << round;
  }
}

// Loops started from two threads at once each cover their own range fully.
TEST(WorkerPool, LoopsFromSeveralCallersDoNotMix) {
  WorkerPool pool(3, "test");
  constexpr std::size_t kCount = 500;
  std::vector<std::atomic<int>> a(kCount), b(kCount);
  {
    std::jthread first([&] {
      for (int round = 0; round < 20; ++round)
        pool.parallel_for(kCount, [&](std::size_t i) { a[i].fetch_add(1); });
    });
    std::jthread second([&] {
      for (int round = 0; round < 20; ++round)
        pool.parallel_for(kCount, [&](std::size_t i) { b[i].fetch_add(1); });
    });
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(a[i].load(), 20) << i;
    ASSERT_EQ(b[i].load(), 20) << i;
  }
}

// Short loops in quick succession, from one caller and from several at once:
// a worker still finishing one loop, or waking late for it, must neither run
// an item twice nor take one of the next loop under the old body, and no
// call may come after its loop has returned (the body and its counters live
// on the caller's stack; ASan sees a late call). The same with each caller
// holding the workers ready through its loops, holds overlapping.
TEST(WorkerPool, ManyQuickLoopsRunEveryIndexOnceWhateverTheCallers) {
  constexpr int kLoops = 2'000;
  for (const bool held : {false, true}) {
    for (std::size_t callers : {1u, 4u}) {
      WorkerPool pool(4, "test");
      std::atomic<int> bad_loops{0};
      {
        std::vector<std::jthread> threads;
        for (std::size_t c = 0; c < callers; ++c) {
          threads.emplace_back([&, c] {
            std::optional<WorkerPool::Hold> hold;
            if (held) hold.emplace(pool);
            for (int round = 0; round < kLoops; ++round) {
              const std::size_t count = 2 + (round * 7 + c * 3) % 40;
              std::vector<std::atomic<int>> runs(count);
              std::atomic<std::size_t> calls{0};
              pool.parallel_for(count, [&](std::size_t i) {
                if (i < count) runs[i].fetch_add(1);
                calls.fetch_add(1);
              });
              bool ok = calls.load() == count;
              for (std::size_t i = 0; i < count; ++i) ok = ok && runs[i].load() == 1;
              if (!ok) bad_loops.fetch_add(1);
            }
          });
        }
      }
      EXPECT_EQ(bad_loops.load(), 0) << callers << " callers" << (held ? ", held" : "");
    }
  }
}

// A hold with no loop under it, or ended just before the pool goes, leaves
// the pool to stop and join as usual.
TEST(WorkerPool, HoldsEndCleanly) {
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    { WorkerPool::Hold idle(pool); }
    std::atomic<int> runs{0};
    {
      WorkerPool::Hold a(pool);
      WorkerPool::Hold b(pool);
      pool.parallel_for(100, [&](std::size_t) { runs.fetch_add(1); });
    }
    pool.parallel_for(100, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 200) << threads;
  }
}

}  // namespace
}  // namespace solvenby
