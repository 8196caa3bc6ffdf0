#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "common/mutex.h"
#include "miner/engine/miner_engine.h"
#include "miner/testing/fakes.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using engine::HashSample;
using testing::eventually;

TEST(MineErrorText, CappedAndOther) {
  EXPECT_EQ(MineError::capped(PowAlgo::kawpow).message(),
            "algorithm 3 has 40 of the last 100 blocks while the cap is in force; wait, or mine "
            "another");
  EXPECT_EQ(MineError::other("block was already submitted").message(),
            "block was already submitted");
}

TEST(Hashrate, FromSamples) {
  const Clock::TimePoint t0{};
  struct Case {
    std::deque<HashSample> samples;
    std::uint64_t want;
  } cases[] = {
      {{}, 0},
      {{{t0, 5}}, 0},
      {{{t0, 1000}, {t0 + 4500ms, 10000}}, 2000},
      {{{t0, 1000}, {t0, 9000}}, 0},                     // equal times
      {{{t0, 0}, {t0 + 500us, 10}}, 10000},              // elapsed counts as 1 ms
      {{{t0, 0}, {t0 + 1ms, UINT64_MAX}}, UINT64_MAX},   // saturates
      {{{t0, 0}, {t0 + 1s, 100}, {t0 + 2s, 300}}, 150},  // oldest to newest
  };
  for (const auto& c : cases) EXPECT_EQ(engine::hashrate_of(c.samples), c.want);
}

TEST(Hashrate, TheSpeedIsToldOverTheHashingTime) {
  // An easy network: 20 tries over 10 s, each block found at once and the
  // rest of the time spent waiting for the next template. The speed is
  // that of the tries, steady, not 2 a second rounding to 1 or 0.
  const Clock::TimePoint t0{};
  struct Case {
    const char* name;
    std::deque<HashSample> samples;
    std::uint64_t threads;
    std::uint64_t want;
  } cases[] = {
      {"one thread busy 20 ms", {{t0, 0, 0}, {t0 + 10s, 20, 20'000'000}}, 1, 1000},
      {"two threads busy 20 ms in all", {{t0, 0, 0}, {t0 + 10s, 20, 20'000'000}}, 2, 2000},
      {"no hashing time: over the samples' time", {{t0, 0, 0}, {t0 + 10s, 20, 0}}, 1, 2},
      {"nothing hashed while waiting", {{t0, 40, 5}, {t0 + 10s, 40, 5}}, 1, 0},
      {"a single sample", {{t0, 20, 20}}, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::speed_of(c.samples, c.threads), c.want) << c.name;
}

TEST(ThreadCount, ZeroIsOneAndTwicePerProcessorIsTheLimit) {
  EXPECT_EQ(engine::hashing_thread_count(0, 8), 1u);
  EXPECT_EQ(engine::hashing_thread_count(1000, 8), 16u);
  EXPECT_EQ(engine::hashing_thread_count(3, 8), 3u);
  EXPECT_EQ(engine::hashing_thread_count(5, std::nullopt), 2u);
}

TEST(MemoryNoteShortfall, Cases) {
  EXPECT_EQ((engine::MemoryNote{std::nullopt, 100}.shortfall()), std::make_pair(false, 0ul));
  EXPECT_EQ((engine::MemoryNote{40, 100}.shortfall()), std::make_pair(true, 60ul));
  EXPECT_EQ((engine::MemoryNote{200, 100}.shortfall()), std::make_pair(false, 0ul));
}

TEST(Settings, DefaultsByNetwork) {
  Hash256 key;
  key.bytes.fill(7);
  auto reg = MinerSettings::defaults(key, Network::regtest);
  EXPECT_EQ(reg.cooldown_after_block, 5s);
  EXPECT_FALSE(reg.randomx_full_dataset);
  EXPECT_EQ(reg.payout, key);
  EXPECT_EQ(reg.algorithm, 2);
  EXPECT_EQ(reg.max_temperature, 85.0f);
  EXPECT_TRUE(reg.large_pages && reg.pause_on_battery);
  EXPECT_EQ(reg.threads, engine::default_threads());
  for (Network n : {Network::mainnet, Network::testnet}) {
    auto s = MinerSettings::defaults(key, n);
    EXPECT_EQ(s.cooldown_after_block, 0s);
    EXPECT_TRUE(s.randomx_full_dataset);
  }
}

TEST(Nap, LastsItsLengthOrUntilAStop) {
  using Steady = std::chrono::steady_clock;
  // Without a stop it waits the whole length; a length of 0 not at all.
  std::stop_source none;
  auto t0 = Steady::now();
  engine::nap(none.get_token(), 30ms);
  EXPECT_GE(Steady::now() - t0, 30ms);
  t0 = Steady::now();
  engine::nap(none.get_token(), 0ms);
  EXPECT_LT(Steady::now() - t0, 1s);

  // A stop asked for before the nap: it returns at once.
  std::stop_source early;
  early.request_stop();
  t0 = Steady::now();
  engine::nap(early.get_token(), 60s);
  EXPECT_LT(Steady::now() - t0, 5s);

  // A stop asked for from another thread ends the nap, whether it comes
  // while the nap waits or as the nap begins (the rounds without a head
  // start); a nap the stop did not wake would run its minute.
  for (int round = 0; round < 200; ++round) {
    std::stop_source later;
    const auto start = Steady::now();
    std::thread napper([&] { engine::nap(later.get_token(), 60s); });
    if (round % 20 == 0) std::this_thread::sleep_for(5ms);
    later.request_stop();
    napper.join();
    ASSERT_LT(Steady::now() - start, 5s) << "round " << round;
  }
}

TEST(Engine, StatusRightAfterStartAndDropStopsThreads) {
  auto source = std::make_shared<testing::ScriptedSource>();
  auto monitor = std::make_shared<testing::FakeMonitor>();
  MinerSettings s;
  s.threads = 0;
  {
    auto e = MinerEngine::start_cpu(source, monitor, s);
    ASSERT_TRUE(e.has_value());
    auto st = e->status();
    EXPECT_EQ(st.threads, 1u);
    EXPECT_EQ(st.hashrate, 0u);
    EXPECT_EQ(st.randomx_mode, 2);
    EXPECT_EQ(st.algorithm, 2);
    EXPECT_FALSE(st.gpu_name.has_value());
    // The template failure shows as the last error; the engine keeps going.
    ASSERT_TRUE(eventually([&] { return e->status().last_error == "nothing yet"; }));
  }  // dropped without stop(): the destructor joins every thread
  const int asked = [&] {
    MutexLock l(source->mu);
    return source->templates_asked;
  }();
  EXPECT_GE(asked, 1);
}

TEST(Engine, GpuStartForcesOneThreadOnLaneThree) {
  auto source = std::make_shared<testing::ScriptedSource>();
  auto monitor = std::make_shared<testing::FakeMonitor>();
  auto gpu = std::make_shared<testing::FakeGpu>();
  MinerSettings s;
  s.threads = 8;
  s.algorithm = 2;
  auto e = MinerEngine::start_gpu(source, monitor, s, gpu);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->status().threads, 1u);
  EXPECT_EQ(e->status().algorithm, 3);
  EXPECT_EQ(e->status().gpu_name, "Fake GPU");
  ASSERT_TRUE(eventually([&] {
    MutexLock l(source->mu);
    return source->templates_asked > 0;
  }));
  {
    MutexLock l(source->mu);
    EXPECT_EQ(source->last_lane, PowAlgo::kawpow);
  }
  MinerEngine::stop(std::move(*e));
}

// A source whose template or submit calls throw, as a broken source might.
class ThrowingSource : public testing::ScriptedSource {
 public:
  Result<Block, MineError> block_template(const Hash256& payout, PowAlgo lane) override {
    if (on_template) on_template();
    return ScriptedSource::block_template(payout, lane);
  }
  Result<void, MineError> submit_block(const Block& b) override {
    if (on_submit) on_submit();
    return ScriptedSource::submit_block(b);
  }
  std::function<void()> on_template;  // runs on the work thread
  std::function<void()> on_submit;    // runs on a hashing thread
};

TEST(Engine, AThreadThatThrowsStopsTheEngineAndShowsWhy) {
  struct Case {
    const char* name;
    std::function<void(ThrowingSource&)> arm;
    std::string shown;
  } cases[] = {
      {"work loop, std::exception",
       [](ThrowingSource& s) { s.on_template = [] { throw std::runtime_error("source broke"); }; },
       "source broke"},
      {"hashing thread, std::exception",
       [](ThrowingSource& s) { s.on_submit = [] { throw std::runtime_error("submit broke"); }; },
       "submit broke"},
      {"hashing thread, no std::exception",
       [](ThrowingSource& s) { s.on_submit = [] { throw 7; }; },
       "the miner stopped on an error it could not name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<ThrowingSource>();
    source->set(testing::block_with(testing::regtest_header(0)));
    c.arm(*source);
    auto monitor = std::make_shared<testing::FakeMonitor>();
    MinerSettings s;
    s.threads = 2;
    s.algorithm = 0;
    auto e = MinerEngine::start_cpu(source, monitor, s);
    ASSERT_TRUE(e.has_value());
    ASSERT_TRUE(eventually([&] { return e->status().stopped; }));
    // The other threads end too: the work thread asks for no more
    // templates, and no later pass clears or replaces the error.
    const int asked = [&] {
      MutexLock l(source->mu);
      return source->templates_asked;
    }();
    MinerEngine& engine = *e;
    EXPECT_EQ(engine.status().last_error, c.shown);
    engine.stop_threads();
    EXPECT_EQ(engine.status().last_error, c.shown);
    MutexLock l(source->mu);
    EXPECT_LE(source->templates_asked, asked + 1);
  }
}

// Solo mining against a regression-test chain: every block the engine
// hands in must pass the consensus proof-of-work check.
class SoloMining : public ::testing::TestWithParam<PowAlgo> {};

TEST_P(SoloMining, EveryFoundBlockPassesTheConsensusCheck) {
  auto source = std::make_shared<testing::RegtestSource>(GetParam());
  auto monitor = std::make_shared<guards::NullMonitor>();
  Hash256 key;
  key.bytes.fill(0x42);
  MinerSettings s = MinerSettings::defaults(key, Network::regtest);
  s.cooldown_after_block = 0s;
  s.threads = 2;
  s.algorithm = static_cast<std::uint8_t>(GetParam());
  auto e = MinerEngine::start_cpu(source, monitor, s);
  ASSERT_TRUE(e.has_value());
  ASSERT_TRUE(eventually([&] { return source->height() >= 3; }, 120s))
      << e->status().last_error.value_or("");
  MinerEngine::stop(std::move(*e));
  EXPECT_EQ(source->refused.load(), 0);
  EXPECT_GE(source->height(), 3u);
}

INSTANTIATE_TEST_SUITE_P(CpuLanes, SoloMining,
                         ::testing::Values(PowAlgo::sha256d, PowAlgo::randomx),
                         [](const auto& info) { return std::string(pow_algo_name(info.param)); });

}  // namespace
}  // namespace solvenby
