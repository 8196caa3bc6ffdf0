#include "common/lock_order.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/mutex.h"

// The Clang lock check would refuse the inverted orders below at compile
// time; they are what it cannot see across functions, so it is told to look
// away here.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace solvenby {
namespace {

class LockOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lock_order::kOn) GTEST_SKIP() << "this build has no lock-order recorder";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Two ways of holding a lock while another is taken, over each lock kind.
struct Pair {
  const char* name;
  // Takes the first lock, then the second inside `then`.
  std::function<void(const std::function<void()>& then)> first;
  std::function<void()> second;
  Mutex* second_lock;
};

struct Locks {
  Mutex a, b, c, d, e;
  SharedMutex s, r;
};

std::vector<Pair> pairs(Locks& l) {
  return {
      {"scoped locks",
       [&](const std::function<void()>& then) {
         MutexLock hold(l.a);
         then();
       },
       [&] { MutexLock hold(l.b); }, &l.b},
      {"lock() and a scoped lock",
       [&](const std::function<void()>& then) {
         l.a.lock();
         then();
         l.a.unlock();
       },
       [&] { MutexLock hold(l.c); }, &l.c},
      {"a writer, then a mutex",
       [&](const std::function<void()>& then) {
         WriterLock hold(l.s);
         then();
       },
       [&] { MutexLock hold(l.d); }, &l.d},
      {"a reader, then a mutex",
       [&](const std::function<void()>& then) {
         ReaderLock hold(l.r);
         then();
       },
       [&] { MutexLock hold(l.e); }, &l.e},
  };
}

TEST_F(LockOrder, TheSameOrderAgainIsFineAndIsKeptOnce) {
  Locks l;
  for (Pair& p : pairs(l)) {
    const std::uint64_t before = lock_order::pairs_kept();
    for (int i = 0; i < 3; ++i) p.first(p.second);
    EXPECT_EQ(lock_order::pairs_kept(), before + 1) << p.name;
  }
}

TEST_F(LockOrder, AnInvertedOrderStopsTheProgramNamingBothPlaces) {
  for (std::size_t i = 0; i < 4; ++i) {
    auto run = [i] {
      Locks l;
      Pair p = pairs(l)[i];
      p.first(p.second);
      // The second lock held, the first waited for: the other way round.
      Pair q = pairs(l)[i];
      std::function<void()> take_first = [&] { q.first([] {}); };
      MutexLock hold(*q.second_lock);
      take_first();
    };
    EXPECT_DEATH(run(), "lock order inverted(.|\n)*this order:(.|\n)*lock_order_test\\.cpp:[0-9]+"
                        "(.|\n)*the order kept earlier:(.|\n)*lock_order_test\\.cpp:[0-9]+")
        << pairs(*std::make_unique<Locks>())[i].name;
  }
}

TEST_F(LockOrder, OrdersTakenOnDifferentThreadsMeet) {
  auto run = [] {
    Mutex a, b;
    std::thread([&] {
      MutexLock ha(a);
      MutexLock hb(b);
    }).join();
    MutexLock hb(b);
    MutexLock ha(a);
  };
  EXPECT_DEATH(run(), "lock order inverted");
}

TEST_F(LockOrder, ATriedLockAddsNoPairAndADestroyedLockForgetsItsPairs) {
  Mutex a;
  const std::uint64_t before = lock_order::pairs_kept();
  {
    Mutex b;
    {
      MutexLock ha(a);
      ASSERT_TRUE(b.try_lock());
      b.unlock();
    }
    EXPECT_EQ(lock_order::pairs_kept(), before);
    {
      MutexLock ha(a);
      MutexLock hb(b);
    }
    EXPECT_EQ(lock_order::pairs_kept(), before + 1);
  }
  EXPECT_EQ(lock_order::pairs_kept(), before);
  // A new lock, perhaps at b's old address, taken the other way is fine.
  Mutex c;
  MutexLock hc(c);
  MutexLock ha(a);
}

TEST_F(LockOrder, ALockTakenWhileATriedOneIsHeldIsOrderedAfterIt) {
  Mutex a, b;
  ASSERT_TRUE(a.try_lock());
  { MutexLock hb(b); }
  a.unlock();
  auto run = [&] {
    MutexLock hb(b);
    MutexLock ha(a);
  };
  EXPECT_DEATH(run(), "lock order inverted");
}

}  // namespace
}  // namespace solvenby
