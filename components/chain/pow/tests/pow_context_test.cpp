/*
 * Checks the prepared-result ring alone, then the work check that consumes it, then the threaded
 * batch, all against hashes from a single light RandomX machine. Queued hashes are made-up fill
 * bytes, so getting one back proves that a result was reused, while getting the reference hash
 * proves that it was computed. Tests that touch the context hold its lock, except around the batch
 * call, which takes the lock itself.
 */
#include "chain/pow/pow_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "common/hashes.h"
#include "pow_algos/randomx_engine.h"

namespace solvenby {
namespace {

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// No 256-bit hash is above all 0xff bytes, so this target is met by each input, while the zero
// target below turns down anything but an all-zero hash.
const U256 kEasiest = U256::from_le_bytes(filled(0xff).bytes);
const U256 kImpossible{};

Bytes input(std::uint8_t n) {
  return Bytes(217, n);
}

// The reference: one light machine, one thread.
Hash256 reference_hash(const Hash256& seed, ByteView in) {
  auto light = pow_algos::RandomxLight::create(seed.bytes);
  EXPECT_TRUE(light);
  return light->hash_light(in);
}

TEST(MergedProofRing, KeepsTheNewestSixteenAndTakesOldestFirst) {
  MergedProofRing ring;
  // Seventeen pushes into sixteen places: entry 0 is dropped and entries 1 to 16 remain.
  for (std::uint8_t i = 0; i < 17; ++i) {
    ring.push(PreparedWork::of(filled(1), input(i), kEasiest, filled(i)));
  }
  ASSERT_EQ(ring.size(), 16u);
  // The key's hash is left empty because a lookup compares only seed, digest and target.
  EXPECT_FALSE(ring.take(PreparedWork::of(filled(1), input(0), kEasiest, {})));
  EXPECT_EQ(ring.take(PreparedWork::of(filled(1), input(5), kEasiest, {})), filled(5));
  EXPECT_EQ(ring.size(), 15u);
  // The others keep their order.
  EXPECT_EQ(ring.entries().front().hash, filled(1));
  // With 5 taken out the order is 1, 2, 3, 4, 6, so index 4 holds 6.
  EXPECT_EQ(ring.entries()[4].hash, filled(6));

  // Two entries with one key are consumed one per take, oldest first.
  MergedProofRing twice;
  // The two hashes differ only to show which entry each take removed.
  twice.push(PreparedWork::of(filled(2), input(1), kEasiest, filled(0xa1)));
  twice.push(PreparedWork::of(filled(2), input(1), kEasiest, filled(0xa2)));
  const PreparedWork key = PreparedWork::of(filled(2), input(1), kEasiest, {});
  EXPECT_EQ(twice.take(key), filled(0xa1));
  EXPECT_EQ(twice.take(key), filled(0xa2));
  EXPECT_FALSE(twice.take(key));
}

TEST(MergedProofRing, KeyIsSeedInputAndTarget) {
  MergedProofRing ring;
  const PreparedWork w = PreparedWork::of(filled(1), input(1), kEasiest, filled(9));
  EXPECT_EQ(w.input_digest, hashes::sha256(input(1)));
  EXPECT_EQ(w.target.bytes, kEasiest.to_le_bytes());
  ring.push(w);
  // Each lookup changes one part of the key and keeps the other two, so a match that ignored any
  // part would show here.
  EXPECT_FALSE(ring.take(PreparedWork::of(filled(2), input(1), kEasiest, {})));
  EXPECT_FALSE(ring.take(PreparedWork::of(filled(1), input(2), kEasiest, {})));
  EXPECT_FALSE(ring.take(PreparedWork::of(filled(1), input(1), U256(5), {})));
  EXPECT_EQ(ring.size(), 1u);
}

class WorkCheck : public ::testing::Test {
 protected:
  // Computed once for the suite, since each reference machine has to set up RandomX for its seed
  // first.
  static void SetUpTestSuite() { real_ = reference_hash(filled(0x5e), input(1)); }
  PowContext ctx_;
  static inline Hash256 real_{};
};

TEST_F(WorkCheck, PreparedResultIsUsedWithoutHashing) {
  MutexLock lock(ctx_.mu);  // as the chain state holds it for its engine
  // The queued hash is not a real RandomX hash: getting it back shows that
  // nothing was hashed.
  ctx_.prepared.push(PreparedWork::of(filled(0x5e), input(1), kEasiest, filled(0x77)));
  ChainPowEngine engine(ctx_.engine, ctx_.prepared);
  EXPECT_EQ(engine.check_work(filled(0x5e), input(1), kEasiest), filled(0x77));
  EXPECT_EQ(ctx_.prepared.size(), 0u);
  // No cache was built for the seed either, so the engine wasn't reached at all.
  EXPECT_EQ(ctx_.engine.randomx_size(), 0u);
}

TEST_F(WorkCheck, OtherTargetIsHashedAgain) {
  MutexLock lock(ctx_.mu);  // as the chain state holds it for its engine
  // Same seed and input but another target, so the key doesn't match: the entry stays queued and
  // the hash is computed.
  ctx_.prepared.push(PreparedWork::of(filled(0x5e), input(1), kImpossible, filled(0x77)));
  ChainPowEngine engine(ctx_.engine, ctx_.prepared);
  EXPECT_EQ(engine.check_work(filled(0x5e), input(1), kEasiest), real_);
  EXPECT_EQ(ctx_.prepared.size(), 1u);
}

TEST_F(WorkCheck, PushedOutEntryIsHashedAgain) {
  MutexLock lock(ctx_.mu);  // as the chain state holds it for its engine
  ctx_.prepared.push(PreparedWork::of(filled(0x5e), input(1), kEasiest, filled(0x77)));
  // Sixteen newer entries, with inputs 100 to 115, fill the ring and push out the one for input 1.
  for (std::uint8_t i = 0; i < 16; ++i) {
    ctx_.prepared.push(PreparedWork::of(filled(0x5e), input(100 + i), kEasiest, filled(i)));
  }
  ChainPowEngine engine(ctx_.engine, ctx_.prepared);
  EXPECT_EQ(engine.check_work(filled(0x5e), input(1), kEasiest), real_);
}

TEST_F(WorkCheck, MissedTargetFailsAndLeavesTheQueue) {
  MutexLock lock(ctx_.mu);  // as the chain state holds it for its engine
  ctx_.prepared.push(PreparedWork::of(filled(0x5e), input(2), kEasiest, filled(0x77)));
  // This has to be a copy: entries() returns a reference to the live deque, which would compare
  // equal to itself whatever happened.
  const auto before = ctx_.prepared.entries();
  ChainPowEngine engine(ctx_.engine, ctx_.prepared);
  EXPECT_EQ(engine.check_work(filled(0x5e), input(1), kImpossible).error(),
            BlockError::insufficient_work());
  EXPECT_EQ(ctx_.prepared.entries(), before);
  // Through the hooks the consensus checks call.
  const auto via_hooks = engine.randomx_check(filled(0x5e), input(1), kEasiest);
  ASSERT_TRUE(via_hooks);
  EXPECT_EQ(*via_hooks, PowResult(real_));
}

DeferredRandomxCheck check_of(const Hash256& seed, std::uint8_t n, const U256& target) {
  DeferredRandomxCheck c;
  c.seed = seed;
  c.input = input(n);
  c.target = target;
  return c;
}

TEST(RandomxBatch, HashesEveryCheckInBatchOrder) {
  const Hash256 a = filled(0x5e), b = filled(0x6f);
  std::vector<DeferredRandomxCheck> checks;
  // Checks 2, 5 and 8 use seed b and the rest seed a. The batch works seed by seed, so its hashes
  // must be put back in batch order to match.
  for (std::uint8_t i = 0; i < 10; ++i) checks.push_back(check_of(i % 3 == 2 ? b : a, i, kEasiest));
  auto la = pow_algos::RandomxLight::create(a.bytes);
  auto lb = pow_algos::RandomxLight::create(b.bytes);
  ASSERT_TRUE(la && lb);
  std::vector<Hash256> expect;
  for (const auto& c : checks) expect.push_back((c.seed == a ? *la : *lb).hash_light(c.input));

  // One worker, several workers, and 0 for one per core must all give the same answer.
  for (unsigned threads : {1u, 4u, 0u}) {
    PowContext ctx;
    auto r = check_randomx_batch(ctx, checks, threads);
    ASSERT_TRUE(r) << threads;
    EXPECT_EQ(*r, expect) << threads;
    // Locked only after the call, because check_randomx_batch takes this lock itself.
    MutexLock lock(ctx.mu);
    EXPECT_EQ(ctx.prepared.size(), 0u) << threads;  // every prepared result was used
  }
  PowContext ctx;
  auto none = check_randomx_batch(ctx, {}, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RandomxBatch, FirstMissedTargetEndsTheBatch) {
  const Hash256 a = filled(0x5e);
  std::vector<DeferredRandomxCheck> checks;
  for (std::uint8_t i = 0; i < 40; ++i) checks.push_back(check_of(a, i, kEasiest));
  // Two checks fail, and a worker may reach 31 before the verdict on 23 is given. The answer must
  // still be 23, the first in order, whatever the thread timing.
  checks[23].target = kImpossible;
  checks[31].target = kImpossible;
  PowContext ctx;
  auto r = check_randomx_batch(ctx, checks, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (BatchFailure{23, BlockError::insufficient_work()}));
  MutexLock lock(ctx.mu);
  EXPECT_LE(ctx.prepared.size(), MergedProofRing::kCapacity);
}

TEST(RandomxBatch, AThreadThatCannotStartStopsTheStartedOnesAndFails) {
  const Hash256 a = filled(0x5e);
  std::vector<DeferredRandomxCheck> checks;
  for (std::uint8_t i = 0; i < 40; ++i) checks.push_back(check_of(a, i, kEasiest));
  // Worker number `fail_at` cannot start; with 0 none runs at all.
  for (int fail_at : {0, 1, 3}) {
    std::atomic<int> started = 0, finished = 0;
    const BatchThreadStarter start = [&](std::function<void()> body) {
      // Compared before the count goes up, so fail_at 1 lets one worker start and throws for the
      // second.
      if (started == fail_at) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      ++started;
      // The thread holds a reference to a local counter, which is sound only because the batch
      // joins its workers before it returns.
      return std::thread([&finished, body = std::move(body)] {
        body();
        // Raised after the body has returned, so a worker still running when the batch returns
        // could leave this count short of the started one.
        ++finished;
      });
    };
    PowContext ctx;
    auto r = check_randomx_batch(ctx, checks, 4, start);
    ASSERT_FALSE(r) << fail_at;
    // All checks share one seed, so the seed's first check is index 0 however many workers had
    // started.
    EXPECT_EQ(r.error().index, 0u);
    EXPECT_EQ(r.error().error.kind, BlockError::Kind::PowEngine);
    EXPECT_NE(r.error().error.message().find("couldn't start a thread"), std::string::npos)
        << r.error().error.message();
    EXPECT_EQ(started.load(), fail_at);
    EXPECT_EQ(finished.load(), fail_at);  // every started worker was joined
  }
}

}  // namespace
}  // namespace solvenby
