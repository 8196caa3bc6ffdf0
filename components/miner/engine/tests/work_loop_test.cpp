#include <gtest/gtest.h>

#include <cmath>

#include "common/mutex.h"
#include "miner/engine/work_loop.h"
#include "miner/testing/fakes.h"

namespace solvenby::engine {
namespace {

using namespace std::chrono_literals;
using testing::block_with;
using testing::regtest_header;

// One work loop driven pass by pass on a manual clock.
struct Loop {
  explicit Loop(MinerSettings s = {}, std::shared_ptr<GpuDevice> gpu = nullptr)
      : shared(clock, std::move(gpu)), settings(s) {
    settings.randomx_full_dataset = s.randomx_full_dataset;
    loop.emplace(shared, source, monitor, settings, 1);
  }
  void pass(std::chrono::nanoseconds after = 200ms) {
    clock.advance(after);
    loop->pass();
  }
  std::uint64_t job_id() {
    auto j = shared.current_job();
    return j ? j->id : 0;
  }

  ManualClock clock;
  testing::ScriptedSource source;
  testing::FakeMonitor monitor;
  EngineShared shared;
  MinerSettings settings;
  std::optional<WorkLoop> loop;
};

MinerSettings sha_settings() {
  MinerSettings s;
  s.algorithm = 0;
  s.randomx_full_dataset = false;
  return s;
}

TEST(WorkLoop, BatteryPausesWhateverTheTemperature) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0)));
  l.monitor.battery = guards::kOnBattery;
  l.monitor.set_temperature(20.0f);
  l.pass();
  EXPECT_EQ(l.shared.pause_state(), kPauseBattery);
  EXPECT_EQ(l.job_id(), 0u);

  // Off: the battery is not even asked.
  MinerSettings s = sha_settings();
  s.pause_on_battery = false;
  Loop m(s);
  m.source.set(block_with(regtest_header(0)));
  m.monitor.battery = guards::kOnBattery;
  m.pass();
  EXPECT_EQ(m.shared.pause_state(), kRunning);
  EXPECT_EQ(m.monitor.battery_asked.load(), 0);
  EXPECT_EQ(m.job_id(), 1u);
}

TEST(WorkLoop, HeatPauseHasTenDegreesOfHysteresis) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0)));
  struct Step {
    std::optional<float> t;
    std::uint8_t want;
  } steps[] = {
      {84.9f, kRunning}, {85.0f, kPauseHot}, {80.0f, kPauseHot}, {75.0f, kPauseHot},
      {74.9f, kRunning}, {84.9f, kRunning},  {NAN, kRunning},    {std::nullopt, kRunning},
  };
  for (const auto& s : steps) {
    l.monitor.set_temperature(s.t);
    l.pass(2s);
    EXPECT_EQ(l.shared.pause_state(), s.want) << s.t.value_or(-1);
    if (s.want == kPauseHot) {
      EXPECT_EQ(l.shared.current_job(), nullptr);
    }
  }
  // Readings are taken at most every 2 seconds.
  l.monitor.set_temperature(99.0f);
  l.pass(1s);
  EXPECT_EQ(l.shared.pause_state(), kRunning);
  l.pass(1s);
  EXPECT_EQ(l.shared.pause_state(), kPauseHot);
}

TEST(WorkLoop, UnchangedTemplateKeepsItsJobId) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0)));
  for (int i = 0; i < 10; ++i) {
    l.pass(21s);  // old enough to be rebuilt each time
    EXPECT_EQ(l.job_id(), 1u);
  }
  auto first = l.shared.current_job();
  BlockHeader h = regtest_header(0);
  h.time += 1;
  l.source.set(block_with(h));
  l.pass(21s);
  EXPECT_EQ(l.job_id(), 2u);
  EXPECT_NE(l.shared.current_job(), first);
}

TEST(WorkLoop, NewTipMakesTheJobStale) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0, 0x21)));
  l.pass();
  EXPECT_EQ(l.job_id(), 1u);
  {
    MutexLock g(l.source.mu);
    l.source.tip = Hash256{};
    l.source.tip->bytes.fill(0x33);
  }
  l.source.set(block_with(regtest_header(0, 0x33)));
  l.pass(500ms);  // the tip is asked at most once a second
  EXPECT_EQ(l.job_id(), 1u);
  l.pass(600ms);
  EXPECT_EQ(l.job_id(), 2u);
}

TEST(WorkLoop, UnminableLaneBacksOffUpToTenSeconds) {
  MinerSettings s = sha_settings();
  s.algorithm = 1;
  Loop l(s);
  l.source.set(block_with(regtest_header(1)));
  l.pass();
  EXPECT_EQ(l.shared.error(), "this lane can't mine algorithm 1");
  // Asked again after 200, 400, 800 ms, 1.6, 3.2, 6.4, 10, 10 s.
  const std::chrono::milliseconds gaps[] = {200ms, 400ms, 800ms, 1600ms, 3200ms, 6400ms, 10s, 10s};
  for (auto gap : gaps) {
    int before = l.source.templates_asked;
    l.pass(gap - 1ms);
    EXPECT_EQ(l.source.templates_asked, before) << gap.count();
    l.pass(1ms);
    EXPECT_EQ(l.source.templates_asked, before + 1) << gap.count();
  }
}

TEST(WorkLoop, MalformedDifficultyAndKawpowWithoutCard) {
  Loop l(sha_settings());
  BlockHeader h = regtest_header(0);
  h.bits = 0;
  l.source.set(block_with(h));
  l.pass();
  EXPECT_EQ(l.shared.error(), "work has malformed difficulty");

  MinerSettings s = sha_settings();
  s.algorithm = 3;
  Loop k(s);
  k.source.set(block_with(regtest_header(3)));
  k.pass();
  EXPECT_EQ(k.shared.error(), "this lane can't mine algorithm 3");
}

TEST(WorkLoop, CappedWithdrawsTheJobQuietly) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0)));
  l.pass();
  ASSERT_EQ(l.job_id(), 1u);
  l.shared.set_error("old");
  l.source.set(fail(MineError::capped(PowAlgo::sha256d)));
  l.shared.new_work_wanted = true;
  l.pass();
  EXPECT_TRUE(l.shared.capped.load());
  EXPECT_EQ(l.shared.current_job(), nullptr);
  EXPECT_EQ(l.shared.error(), std::nullopt);

  l.source.set(block_with(regtest_header(0)));
  l.pass(1s);
  EXPECT_FALSE(l.shared.capped.load());
  EXPECT_EQ(l.job_id(), 2u);
}

TEST(WorkLoop, OtherRefusalKeepsTheJob) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0)));
  l.pass();
  l.source.set(fail(MineError::other("node is syncing")));
  l.pass(21s);
  EXPECT_EQ(l.shared.error(), "node is syncing");
  EXPECT_EQ(l.job_id(), 1u);
}

// The source's wait for stake votes is kept by its counts beside the text,
// so the lane can say it waits; words that only look like it are a plain
// problem, and the next template or any other answer ends the wait.
TEST(WorkLoop, AWaitForVotesIsKeptByItsCounts) {
  Loop l(sha_settings());
  l.source.set(block_with(regtest_header(0)));
  l.pass();
  l.source.set(fail(MineError::waiting_for_votes("waiting for stake votes: 1 of 3", 1, 3)));
  l.shared.new_work_wanted = true;
  l.pass(21s);
  EXPECT_EQ(l.shared.error(), "waiting for stake votes: 1 of 3");
  EXPECT_EQ(l.shared.votes_awaited(), (MineError::VotesAwaited{1, 3}));
  EXPECT_EQ(l.shared.refusal(), std::nullopt);

  l.source.set(fail(MineError::other("waiting for stake votes: 1 of 3")));
  l.shared.new_work_wanted = true;
  l.pass(21s);
  EXPECT_EQ(l.shared.error(), "waiting for stake votes: 1 of 3");
  EXPECT_EQ(l.shared.votes_awaited(), std::nullopt) << "words alike are not the wait";

  l.source.set(fail(MineError::waiting_for_votes("waiting for stake votes: 2 of 3", 2, 3)));
  l.shared.new_work_wanted = true;
  l.pass(21s);
  EXPECT_EQ(l.shared.votes_awaited(), (MineError::VotesAwaited{2, 3}));
  l.source.set(block_with(regtest_header(0, 0x22)));
  l.shared.new_work_wanted = true;
  l.pass(21s);
  EXPECT_EQ(l.shared.error(), std::nullopt);
  EXPECT_EQ(l.shared.votes_awaited(), std::nullopt);
}

TEST(WorkLoop, CooldownAfterAcceptedBlock) {
  MinerSettings s = sha_settings();
  s.cooldown_after_block = 5s;
  Loop l(s);
  l.source.set(block_with(regtest_header(0)));
  {
    MutexLock g(l.shared.last_block_mu);
    l.shared.last_block = l.clock.now();
  }
  for (int i = 0; i < 24; ++i) l.pass(200ms);  // 4.8 s
  EXPECT_EQ(l.source.templates_asked, 0);
  l.pass(200ms);
  EXPECT_EQ(l.source.templates_asked, 1);
}

TEST(WorkLoop, ShareTargetRaisesTheTarget) {
  Loop l(sha_settings());
  BlockHeader h = regtest_header(0);
  h.bits = 0x1d00ffff;
  l.source.set(block_with(h));
  ShareTarget easy{};
  easy[31] = 0x7f;  // little-endian: 0x7f00..00
  l.source.share = easy;
  l.source.base = 0xabcd000000000000ULL;
  l.pass();
  auto job = l.shared.current_job();
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->share_mode);
  EXPECT_EQ(job->nonce_base, 0xabcd000000000000ULL);
  EXPECT_EQ(std::get<Sha256dLane>(job->lane).target_be[0], 0x7f);
}

TEST(WorkLoop, HashSamplesKeepTenSeconds) {
  Loop l(sha_settings());
  for (int i = 0; i < 30; ++i) {
    l.shared.hashes += 100;
    l.pass(500ms);
  }
  MutexLock g(l.shared.samples_mu);
  // One sample a second; the oldest is at most 10 s old (exactly 10 stays).
  EXPECT_EQ(l.shared.samples.size(), 11u);
  EXPECT_EQ(l.shared.samples.back().at - l.shared.samples.front().at, 10s);
  EXPECT_EQ(hashrate_of(l.shared.samples), 200u);
}

TEST(WorkLoop, RandomxSeedLimiterAndLightModeNote) {
  MinerSettings s;
  s.algorithm = 2;
  s.randomx_full_dataset = true;
  Loop l(s);
  l.monitor.memory = kFullDatasetMemory - 1;  // one byte short: light mode with the note
  l.source.set(block_with(regtest_header(2)));
  l.pass();
  ASSERT_EQ(l.job_id(), 1u) << l.shared.error().value_or("");
  {
    MutexLock g(l.shared.mode_mu);
    EXPECT_EQ(l.shared.randomx_mode, 1);
    EXPECT_TRUE(l.shared.randomx_flag);
  }
  {
    MutexLock g(l.shared.note_mu);
    EXPECT_EQ(l.shared.memory_note, (MemoryNote{kFullDatasetMemory - 1, kFullDatasetMemory}));
  }

  BlockHeader other = regtest_header(2);
  other.extra.fill(0x77);
  l.source.set(block_with(other));
  l.pass(30s);
  EXPECT_EQ(l.shared.error(),
            "the node changed the RandomX seed again within 60 s; waiting before building another");
  EXPECT_EQ(l.job_id(), 1u);  // the old job stays

  l.pass(31s);  // 61 s after the first seed
  EXPECT_EQ(l.job_id(), 2u) << l.shared.error().value_or("");
  EXPECT_EQ(l.shared.error(), std::nullopt);
  MutexLock g(l.shared.randomx_mu);
  EXPECT_EQ(l.shared.randomx.seed.bytes, other.extra);
}

TEST(WorkLoop, KawpowChecksBeforePublishing) {
  auto gpu = std::make_shared<testing::FakeGpu>();
  gpu->memory = 4ULL << 30;
  MinerSettings s;
  s.algorithm = 3;
  Loop l(s, gpu);
  BlockHeader h = regtest_header(3);
  l.source.set(block_with(h, 400 * 7500));
  l.pass();
  EXPECT_EQ(l.shared.error(),
            "KawPow epoch 400 needs up to 4224 MB of GPU memory, more than the 4096 MB this "
            "device has; not built");

  Loop t(s, gpu);
  {
    MutexLock g(t.source.mu);
    t.source.height = 7499;  // next block 7,500: epoch 1, so epoch 3 is too far
  }
  t.source.set(block_with(h, 3 * 7500));
  t.pass();
  EXPECT_EQ(t.shared.error(),
            "the node's KawPow work is for block 22500, epoch 3, far past its own tip at block "
            "7499; refused");

  Loop p(s, gpu);
  p.source.set(block_with(h, 30));
  p.pass();
  ASSERT_EQ(p.job_id(), 1u) << p.shared.error().value_or("");
  EXPECT_EQ(std::get<GpuKawpowLane>(p.shared.current_job()->lane).height, 30u);
  p.source.set(block_with(h, 33));  // the next period, 5 s later
  p.shared.new_work_wanted = true;
  p.pass(5s);
  EXPECT_EQ(p.shared.error(), "the node changed the KawPow period again within 10 s; waiting");
  p.source.set(block_with(h, 7500));  // the next epoch
  p.pass(6s);
  EXPECT_EQ(p.shared.error(), "the node changed the KawPow epoch again within 60 s; waiting");

  Block no_coinbase;
  no_coinbase.header = h;
  p.source.set(no_coinbase);
  p.pass(60s);
  EXPECT_EQ(p.shared.error(), "work has no coinbase");
}

}  // namespace
}  // namespace solvenby::engine
