#include <gtest/gtest.h>

#include <cstring>

#include "miner/engine/hashing_loop.h"
#include "miner/engine/miner_engine.h"
#include "miner/engine/work_loop.h"
#include "miner/testing/fakes.h"

namespace solvenby::engine {
namespace {

using namespace std::chrono_literals;
using testing::block_with;
using testing::regtest_header;

// Hashing threads driven pass by pass over a job the test publishes.
struct Rig {
  Rig() : shared(clock, nullptr) {}
  explicit Rig(std::shared_ptr<GpuDevice> gpu) : shared(clock, std::move(gpu)) {}

  void publish(std::uint64_t id, const Block& b, LaneState lane, bool share_mode = false) {
    auto j = std::make_shared<MinerJob>();
    j->id = id;
    j->block = b;
    j->lane = std::move(lane);
    j->share_mode = share_mode;
    shared.publish(std::move(j));
  }

  ManualClock clock;
  testing::ScriptedSource source;
  EngineShared shared;
};

// A SHA-256d lane that no hash can meet (target 0) or every hash meets.
Sha256dLane sha_lane(const Block& b, bool every_hash) {
  auto s = *hasher::create(b.header);
  s.target_be.fill(every_hash ? 0xff : 0x00);
  return s;
}

TEST(Hashing, MidstateSearchFindsTheFirstNonceAtOrBelowTheTarget) {
  // The target is the smallest header hash among nonces 0 .. 99, so a thread
  // counting from 0 must first find exactly that nonce.
  BlockHeader h = regtest_header(0);
  Hash256 best;
  best.bytes.fill(0xff);
  std::uint64_t argmin = 0;
  for (std::uint64_t n = 0; n < 100; ++n) {
    h.nonce = n;
    const Hash256 hh = h.hash();
    if (std::memcmp(hh.bytes.data(), best.bytes.data(), 32) < 0) {
      best = hh;
      argmin = n;
    }
  }
  h.nonce = 0;
  Block b = block_with(h);
  auto lane = *hasher::create(b.header);
  lane.target_be = best.bytes;
  Rig r;
  r.publish(1, b, lane, /*share_mode=*/true);
  HashingThread t(r.shared, r.source, 0, 1);
  t.pass();
  ASSERT_EQ(r.source.submitted_count(), 1u);
  EXPECT_EQ(r.source.submitted[0].header.nonce, argmin);
  EXPECT_EQ(r.source.submitted[0].header.hash(), best);
  EXPECT_EQ(r.shared.hashes.load(), argmin + 1);  // the solution counts
}

TEST(Hashing, ThreadsInterleaveNoncesAndKeepPlaceOnRepublish) {
  Rig r;
  Block b = block_with(regtest_header(0));
  r.publish(1, b, sha_lane(b, false));
  HashingThread t0(r.shared, r.source, 0, 2), t1(r.shared, r.source, 1, 2);
  t0.pass();
  t1.pass();
  EXPECT_EQ(t0.next_nonce(), 2 * kSha256dBatch);
  EXPECT_EQ(t1.next_nonce(), 2 * kSha256dBatch + 1);
  EXPECT_EQ(r.shared.hashes.load(), 2 * kSha256dBatch);

  r.publish(1, b, sha_lane(b, false));  // same id: nothing is reset
  t0.pass();
  EXPECT_EQ(t0.next_nonce(), 4 * kSha256dBatch);

  r.source.base = 7ULL << 48;
  r.publish(2, b, sha_lane(b, false));  // a new job starts at the base
  t1.pass();
  EXPECT_EQ(t1.next_nonce(), (7ULL << 48) + 1 + 2 * kSha256dBatch);
}

TEST(Hashing, ShareModeSubmitsEverySolutionAndKeepsTheJob) {
  Rig r;
  Block b = block_with(regtest_header(0));
  r.publish(1, b, sha_lane(b, true), /*share_mode=*/true);
  HashingThread t(r.shared, r.source, 0, 3);
  for (int i = 0; i < 5; ++i) t.pass();
  EXPECT_EQ(r.shared.shares.load(), 5u);
  EXPECT_EQ(r.shared.hashes.load(), 5u);
  ASSERT_EQ(r.source.submitted_count(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.source.submitted[i].header.nonce, 3u * i);
  EXPECT_NE(r.shared.current_job(), nullptr);

  r.source.submit_answer = fail(MineError::capped(PowAlgo::sha256d));
  t.pass();
  EXPECT_EQ(r.shared.shares.load(), 5u);
  EXPECT_EQ(r.shared.error(), MineError::capped(PowAlgo::sha256d).message());
}

TEST(Hashing, BlockModeTakesTheJobOut) {
  Rig r;
  Block b = block_with(regtest_header(0));
  r.publish(1, b, sha_lane(b, true));
  HashingThread t(r.shared, r.source, 0, 2);
  t.pass();
  EXPECT_EQ(r.shared.current_job(), nullptr);
  EXPECT_EQ(r.source.submitted_count(), 1u);
  EXPECT_EQ(r.shared.blocks.load(), 1u);
  EXPECT_TRUE(r.shared.new_work_wanted.load());
  MutexLock g(r.shared.last_block_mu);
  EXPECT_EQ(r.shared.last_block, r.clock.now());
}

TEST(Hashing, SolutionOfAReplacedJobIsDropped) {
  Rig r;
  Block b = block_with(regtest_header(0));
  r.publish(1, b, sha_lane(b, true));
  // The work thread replaces the job while this thread adopts it.
  r.source.on_nonce_base = [&] { r.publish(2, b, sha_lane(b, false)); };
  HashingThread t(r.shared, r.source, 0, 1);
  t.pass();
  EXPECT_EQ(r.source.submitted_count(), 0u);
  EXPECT_EQ(r.shared.blocks.load(), 0u);
  EXPECT_EQ(r.shared.current_job()->id, 2u);
  EXPECT_FALSE(r.shared.new_work_wanted.load());
}

TEST(Hashing, TwoThreadsSolvingTogetherSubmitOnce) {
  Rig r;
  Block b = block_with(regtest_header(0));
  r.publish(1, b, sha_lane(b, true));
  std::atomic<bool> go{false};
  auto run = [&](std::uint64_t i) {
    HashingThread t(r.shared, r.source, i, 2);
    while (!go) std::this_thread::yield();
    t.pass();
  };
  std::thread a(run, 0), c(run, 1);
  go = true;
  a.join();
  c.join();
  EXPECT_EQ(r.source.submitted_count(), 1u);
  EXPECT_EQ(r.shared.blocks.load(), 1u);
}

TEST(Hashing, RefusedBlockShowsItsTextAndStaleBlockIsOnlyCounted) {
  // A block refused by a rule is the miner's problem to show, the rule kept
  // by its kind beside the text when the source named it; one that came
  // too late (the node holds it, or another block got there first) is
  // counted as stale and shows nothing.
  struct Case {
    const char* name;
    MineError answer;
    std::optional<std::string> shown;
    std::uint64_t stale;
    std::optional<RuleRefusal> refusal = std::nullopt;
  };
  const Case cases[] = {
      {"invalid", MineError::other("invalid block: bad proof of work"),
       "invalid block: bad proof of work", 0},
      {"refused for a named rule",
       MineError::refused("invalid block: a vote", BlockError::bad_vote_signature()),
       "invalid block: a vote", 0, RuleRefusal{BlockError::bad_vote_signature(), true}},
      {"held already", MineError::stale("block was already submitted"), std::nullopt, 1},
      {"off the main chain",
       MineError::stale("another block got there first; this one is not on the main chain"),
       std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    Block b = block_with(regtest_header(0));
    r.publish(1, b, sha_lane(b, true));
    r.source.submit_answer = fail(c.answer);
    HashingThread t(r.shared, r.source, 0, 1);
    t.pass();
    EXPECT_EQ(r.shared.error(), c.shown);
    EXPECT_EQ(r.shared.refusal(), c.refusal);
    EXPECT_EQ(r.shared.blocks.load(), 0u);
    EXPECT_EQ(r.shared.stale.load(), c.stale);
    EXPECT_TRUE(r.shared.new_work_wanted.load());
  }
}

TEST(Hashing, RandomxWaitsForItsSeedThenHashes32PerBatch) {
  Rig r;
  Block b = block_with(regtest_header(2));
  RandomxLane lane;
  lane.header = b.header.encode();
  lane.target = U256(0);  // nothing meets it
  lane.seed.bytes = b.header.extra;
  r.publish(1, b, lane);
  HashingThread t(r.shared, r.source, 0, 1);
  EXPECT_EQ(t.pass(), 20ms);  // not prepared yet: not adopted
  EXPECT_EQ(r.shared.hashes.load(), 0u);

  guards::NullMonitor monitor;
  ASSERT_TRUE(prepare_randomx(r.shared, monitor, false, false, 1, lane.seed).has_value());
  EXPECT_EQ(t.pass(), 0ms);
  EXPECT_EQ(r.shared.hashes.load(), kRandomxBatch);
  EXPECT_EQ(t.next_nonce(), kRandomxBatch);
}

TEST(Hashing, FailingCardBacksOffAndCountsNothing) {
  auto gpu = std::make_shared<testing::FakeGpu>();
  gpu->answer = [](std::uint64_t) -> Result<std::optional<GpuFound>, std::string> {
    return fail(std::string("OpenCL: CL_OUT_OF_RESOURCES"));
  };
  Rig r(gpu);
  Block b = block_with(regtest_header(3), 10);
  GpuKawpowLane lane{Hash256{}, 10, U256(1)};
  r.publish(1, b, lane);
  HashingThread t(r.shared, r.source, 0, 1);
  t.pass();
  EXPECT_EQ(gpu->calls.load(), 1);
  EXPECT_EQ(r.shared.error(), "Fake GPU: OpenCL: CL_OUT_OF_RESOURCES");
  EXPECT_EQ(r.shared.hashes.load(), 0u);
  const int waits[] = {1, 2, 4, 8, 16, 32, 60, 60};
  for (int w : waits) {
    const int before = gpu->calls.load();
    r.clock.advance(std::chrono::seconds(w) - 1ms);
    EXPECT_LE(t.pass(), 100ms);
    EXPECT_EQ(gpu->calls.load(), before) << w;
    r.clock.advance(1ms);
    t.pass();
    EXPECT_EQ(gpu->calls.load(), before + 1) << w;
  }
}

TEST(Hashing, CardFindIsSubmittedWithItsMix) {
  auto gpu = std::make_shared<testing::FakeGpu>();
  Hash256 mix;
  mix.bytes.fill(0xab);
  gpu->answer = [mix](std::uint64_t start) -> Result<std::optional<GpuFound>, std::string> {
    return std::optional<GpuFound>(GpuFound{start + 5, mix});
  };
  Rig r(gpu);
  Block b = block_with(regtest_header(3), 10);
  r.publish(1, b, GpuKawpowLane{Hash256{}, 10, U256(1)});
  HashingThread t(r.shared, r.source, 0, 1);
  t.pass();
  ASSERT_EQ(r.source.submitted_count(), 1u);
  EXPECT_EQ(r.source.submitted[0].header.nonce, 5u);
  EXPECT_EQ(r.source.submitted[0].header.extra, mix.bytes);
  EXPECT_EQ(r.shared.hashes.load(), gpu->per_call);
}

TEST(Hashing, StopDuringCardBackOffEndsTheEngineQuickly) {
  auto gpu = std::make_shared<testing::FakeGpu>();
  gpu->answer = [](std::uint64_t) -> Result<std::optional<GpuFound>, std::string> {
    return fail(std::string("broken"));
  };
  auto source = std::make_shared<testing::ScriptedSource>();
  source->set(block_with(regtest_header(3), 10));
  auto monitor = std::make_shared<testing::FakeMonitor>();
  ManualClock clock;  // never moves: the back-off would last forever
  auto e = MinerEngine::start_gpu(source, monitor, MinerSettings{}, gpu, clock);
  ASSERT_TRUE(e.has_value());
  ASSERT_TRUE(testing::eventually([&] { return gpu->calls.load() >= 1; }));
  const auto t0 = std::chrono::steady_clock::now();
  MinerEngine::stop(std::move(*e));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);  // generous: a loaded machine
}

}  // namespace
}  // namespace solvenby::engine
