// Mining control and the miner status over a regtest node on loopback:
// the processor engine mines the node's work and its blocks pay the
// wallet's receive address; stops join the engines (every handle of the
// work source is let go); an engine or pool client that can't start a
// thread fails the start and fills no slot; the graphics engine starts on
// the first card whose temperature can be read, at the intensity's work
// size; pools are checked before anything starts, and a processor pool is
// mined against the miner's own test pool server. The status and the
// tray's words as the engines stand; the words themselves as tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/mining_core.h"
#include "app_core/text/mining_words.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "miner/testing/fakes.h"
#include "miner/settings/settings_template.h"
#include "miner/testing/test_pool.h"

namespace solvenby {
namespace {

using app_core_testing::MiningCore;
using app_core_testing::MiningRig;
using app_core_testing::test_card;
using common_testing::eventually;
using gpu::GpuVendor;

// The failing engine hooks return this text and the tests compare the start's error with it whole,
// so it must pass through the start unchanged.
constexpr std::string_view kThreadFailure =
    "the miner couldn't start a thread: Resource temporarily unavailable";

std::vector<std::string> log_texts(AppCore& core) {
  std::vector<std::string> out;
  for (const LogLine& l : core.app_log().lines()) out.push_back(l.text);
  return out;
}

std::uint64_t height_of(Node& node) {
  return node.read_chain([](const ChainView& c) { return c.tip_height(); });
}

// True when at least one output of the block's first transaction, its coinbase, is locked to
// `lock`. A block that can't be read, or isn't there, counts as not paying instead of ending the
// test.
bool coinbase_pays(Node& node, std::uint64_t height, const Hash256& lock) {
  return node.read_chain([&](const ChainView& c) {
    auto block = c.read_block(c.active_id_at(height));
    if (!block || !*block) return false;
    for (const TxOutput& out : (*block)->transactions.front().outputs)
      if (out.lock == lock) return true;
    return false;
  });
}

// Engines that idle on a source with no work, so a status test costs no
// hashing; the source given by the core is kept, to see when it is let go.
struct IdleEngines {
  std::shared_ptr<testing::ScriptedSource> idle = std::make_shared<testing::ScriptedSource>();
  std::weak_ptr<WorkSource> given;

  // The hook keeps `this`, and the engine's handle points at `idle` without owning it. A test must
  // therefore stop its engines before this struct ends.
  void install(MiningRig& rig) {
    MutexLock l(rig.mu);
    rig.engine_hook = [this](std::shared_ptr<WorkSource> source,
                             std::shared_ptr<guards::MachineMonitor> monitor,
                             const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu) {
      // A handle of its own, which holds the core's source as long as the
      // engine holds it (let go when the engine lets go, not when the weak
      // handle below ends).
      std::shared_ptr<WorkSource> kept(idle.get(), [source](WorkSource*) mutable { source.reset(); });
      // Overwritten at each start: with both lanes running it watches the engine started last,
      // which is the graphics one after start_mining.
      given = kept;
      return MiningRig::start(std::move(kept), std::move(monitor), settings, std::move(gpu));
    };
  }
};

// ---- Words ----

TEST(MiningWords, LanesPausesAndIntensities) {
  // Lane numbers are the ones the starts cast from PowAlgo. A number past the known ones gives
  // "unknown", up to the type's largest, 255, so a bad value still has a word to show.
  const std::pair<std::uint8_t, std::string_view> lanes[] = {
      {0, "sha256d"}, {1, "scrypt"}, {2, "RandomX"}, {3, "kawpow"}, {4, "unknown"}, {255, "unknown"}};
  for (const auto& [lane, word] : lanes) EXPECT_EQ(app::lane_word(lane), word) << int(lane);

  // A pause number without a word gives none, where an unknown lane gives a word of its own.
  const std::pair<std::uint8_t, std::optional<std::string_view>> pauses[] = {
      {0, "battery"}, {1, "hot"}, {2, "user"}, {3, std::nullopt}, {255, std::nullopt}};
  for (const auto& [pause, word] : pauses) EXPECT_EQ(app::pause_word(pause), word) << int(pause);

  struct Intensity {
    std::string_view word;
    std::optional<std::uint8_t> value;
  };
  // The match is exact: neither a capital nor a trailing space is forgiven, and the empty word is
  // not taken as medium. Medium by default belongs to start_gpu_mining, and only when no word is
  // given at all.
  const Intensity words[] = {{"low", 0},           {"medium", 1},          {"high", 2},
                             {"High", std::nullopt}, {"high ", std::nullopt}, {"", std::nullopt},
                             {"med", std::nullopt}};
  for (const Intensity& c : words) EXPECT_EQ(app::intensity_of(c.word), c.value) << c.word;

  // Each step up is four times the one before: 1,048,576, then 4,194,304, then 16,777,216. An
  // unknown value, 9 here, falls back to medium in both the word and the size, so the two never
  // disagree.
  const std::tuple<std::uint8_t, std::string_view, std::uint64_t> sizes[] = {
      {0, "low", 1'048'576}, {1, "medium", 4'194'304}, {2, "high", 16'777'216}, {9, "medium", 4'194'304}};
  for (const auto& [value, word, size] : sizes) {
    EXPECT_EQ(app::intensity_word(value), word) << int(value);
    EXPECT_EQ(app::intensity_work_size(value), size) << int(value);
  }
  const contract::Message refused = app::not_an_intensity_text("High");
  EXPECT_EQ(refused.english(), "High is not a graphics card intensity.");
  ASSERT_TRUE(refused.phrase());
  EXPECT_EQ(refused.phrase()->key, "refusals.gpuIntensityUnknown");
}

TEST(MiningWords, MemoryToFreeIsRoundedUpInTenthsOfAGib) {
  constexpr std::uint64_t kGib = 1ull << 30;
  struct Case {
    const char* name;
    std::optional<engine::MemoryNote> note;
    std::optional<std::uint64_t> tenths;
  };
  // A note holds the free bytes, then the needed ones. The shortfall is counted in tenths of a GiB
  // and rounded up: one GiB short is 10 tenths, one byte more makes it 11, and a single byte short
  // is already 1. The last row times ten doesn't fit in 64 bits; its answer is ten times 2 to the
  // 34th.
  const Case cases[] = {
      {"no note", std::nullopt, std::nullopt},
      {"no free figure", engine::MemoryNote{std::nullopt, 2 * kGib}, std::nullopt},
      {"one GiB short", engine::MemoryNote{kGib, 2 * kGib}, 10},
      {"a byte more is rounded up", engine::MemoryNote{kGib, 2 * kGib + 1}, 11},
      {"free equals the need", engine::MemoryNote{2 * kGib, 2 * kGib}, std::nullopt},
      {"free above the need", engine::MemoryNote{3 * kGib, 2 * kGib}, std::nullopt},
      {"one byte short", engine::MemoryNote{kGib - 1, kGib}, 1},
      {"a shortfall whose tenths pass 64 bits", engine::MemoryNote{0, UINT64_MAX}, 171'798'691'840ull},
  };
  for (const Case& c : cases) EXPECT_EQ(app::memory_to_free_tenths(c.note), c.tenths) << c.name;
}

TEST(MiningWords, ReadingsLinesAndPoolTexts) {
  // Only finite readings pass. A NaN let into the status would make a reply unequal to its own
  // copy, as NaN equals nothing, and the tests that compare whole replies would never agree.
  EXPECT_EQ(app::finite_reading(61.5f), 61.5f);
  EXPECT_EQ(app::finite_reading(std::nullopt), std::nullopt);
  EXPECT_EQ(app::finite_reading(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(app::finite_reading(std::numeric_limits<float>::infinity()), std::nullopt);

  // One thread is written in the singular, any other count here in the plural.
  EXPECT_EQ(app::cpu_mining_started_line(1, std::nullopt), "Mining started on 1 thread");
  EXPECT_EQ(app::cpu_mining_started_line(4, std::nullopt), "Mining started on 4 threads");
  EXPECT_EQ(app::cpu_mining_started_line(2, "127.0.0.1:3333"),
            "Mining started on 2 threads for the pool at 127.0.0.1:3333");
  EXPECT_EQ(app::gpu_mining_started_line("Fake GPU", std::nullopt), "GPU mining started on Fake GPU");
  EXPECT_EQ(app::gpu_mining_started_line("Fake GPU", "pool.example:4444 (encrypted)"),
            "GPU mining started on Fake GPU for the pool at pool.example:4444 (encrypted)");

  app::MinerPoolTarget plain{"pool.example:3333", std::nullopt};
  app::MinerPoolTarget pinned{"pool.example:4444", std::array<std::uint8_t, 32>{}};
  EXPECT_EQ(plain.text(), "pool.example:3333");
  EXPECT_EQ(pinned.text(), "pool.example:4444 (encrypted)");
}

// ---- Refusals before anything starts ----

TEST(MiningRefusals, MainNetworkPoolsAndLockedWallets) {
  // The same calls run on both networks. Only the expected answers differ: on the main network the
  // pool refusal comes first, while on the test network the start goes on to the next check that
  // fails.
  for (const Network net : {Network::mainnet, Network::testnet}) {
    ManualClock clock;
    app_core_testing::DataFolder folder;
    AppCoreParts parts;
    parts.params = &NetworkParams::of(net);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    auto rig = std::make_shared<MiningRig>();
    parts.mining = app_core_testing::test_doors(rig);
    parts.gpu_heat = app_core_testing::test_heat(rig);
    // The core is given no node and its wallet is never opened. A pool lifts the need for the
    // node's work, so on the test network a start with a good pool text gets as far as the locked
    // wallet.
    auto core = AppCore::create(std::move(parts));
    const std::string pool_answer =
        net == Network::mainnet ? std::string(contract::english_of("refusals.poolsTestOnly")) : std::string(contract::english_of("refusals.walletLocked"));
    // On the main network a pool is refused before the pool text, the
    // intensity or the wallet is looked at.
    EXPECT_EQ(core->mining().start_mining(2, false, app::MiningPools{"bad", std::nullopt}).error().english(),
              net == Network::mainnet ? pool_answer : app_core_testing::kBadPoolText);
    EXPECT_EQ(core->mining().start_mining(2, false, app::MiningPools{"127.0.0.1:1", ""}).error().english(), pool_answer);
    // Two things are wrong on the test network, the word and the locked wallet, and the word is
    // the one reported: the intensity is checked before the payout address is fetched.
    EXPECT_EQ(core->mining().start_gpu_mining(0, "High", "127.0.0.1:1").error().english(),
              net == Network::mainnet ? pool_answer : "High is not a graphics card intensity.");
    EXPECT_EQ(core->mining().miner_start_gpu_with_pool(0, "low", "127.0.0.1:1").error().english(), pool_answer);
    // No refusal above reached the engine door.
    EXPECT_TRUE(rig->started.empty());
  }
}

TEST(MiningRefusals, TheirOrderOnARegtestNode) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    // The card reads at 50 degrees, so what stops the starts below is never a missing card.
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 3)};
    m.rig->temperatures = {{3, 50.0f}};
  }
  // Locked: the pool texts are checked first, then the lock.
  EXPECT_EQ(core.mining().start_mining(std::nullopt, false, std::nullopt).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.mining().start_mining(1, false, app::MiningPools{" bad pool", std::nullopt}).error().english(),
            app_core_testing::kBadPoolText);
  // An unknown word is refused while the wallet is still locked, so the caller learns of the bad
  // word without having to unlock first.
  EXPECT_EQ(core.mining().start_gpu_mining(0, "ultra", std::nullopt).error().english(),
            "ultra is not a graphics card intensity.");
  EXPECT_EQ(core.mining().start_gpu_mining(0, std::nullopt, "bad").error().english(), app_core_testing::kBadPoolText);
  // With the word known, no pool to read and the node offering work, the lock is the first refusal
  // left.
  EXPECT_EQ(core.mining().start_gpu_mining(0, "low", std::nullopt).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.mining().miner_config(2).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core.mining().mining_address().error().english(), contract::english_of("refusals.walletLocked"));

  m.open_wallet();
  // A graphics pool the reader refuses stops the start before the processor
  // starts, but only with the graphics flag and a readable card.
  EXPECT_EQ(core.mining().start_mining(1, true, app::MiningPools{"127.0.0.1:1", "bad"}).error().english(),
            app_core_testing::kBadPoolText);
  // The processor's own pool was good and its lane is started first, so nothing running here shows
  // that the graphics pool was read ahead of both.
  EXPECT_FALSE(core.mining().miner_status().running);
  EXPECT_TRUE(m.rig->started.empty());
  {
    MutexLock l(m.rig->mu);
    m.rig->temperatures.clear();  // no card reads now
  }
  IdleEngines idle;
  idle.install(*m.rig);
  // The same texts as before now start the processor: without a readable card the bad graphics
  // pool is never read. The test runs no pool at the processor's address, and the start is
  // expected to succeed all the same.
  auto started = core.mining().start_mining(1, true, app::MiningPools{"127.0.0.1:1", "bad"});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->lanes, std::vector<std::string>{"CPU mining"});
  core.mining().miner_stop();
  EXPECT_TRUE(m.rig->prepared.empty());
}

// ---- The processor engine on the node's work ----

TEST(ProcessorMining, BlocksPayTheWalletAndTheStopJoinsTheEngine) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  std::weak_ptr<WorkSource> given;
  {
    MutexLock l(m.rig->mu);
    // The hook hands everything on to a real engine, so this test hashes; only the source's handle
    // is replaced. `given` is held by reference and must outlive the starts.
    m.rig->engine_hook = [&given](std::shared_ptr<WorkSource> source,
                                  std::shared_ptr<guards::MachineMonitor> monitor,
                                  const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu) {
      // A handle of its own (the node's work lives as long as the node).
      std::shared_ptr<WorkSource> own(source.get(), [source](WorkSource*) mutable { source.reset(); });
      given = own;
      return MiningRig::start(std::move(own), std::move(monitor), settings, std::move(gpu));
    };
  }
  auto status = core.mining().start_mining(1, false, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->running);
  EXPECT_TRUE(status->cpu);
  EXPECT_EQ(status->threads, 1u);
  EXPECT_EQ(status->algorithm, "RandomX");
  EXPECT_EQ(status->lanes, std::vector<std::string>{"CPU mining"});
  // Mining on the node's work has no share counts at all, which differs from a pool with none sent
  // yet, {0, 0}.
  EXPECT_EQ(status->shares, std::nullopt);
  EXPECT_EQ(log_texts(core).back(), "Mining started on 1 thread");

  const auto address = core.mining().mining_address();
  ASSERT_TRUE(address) << address.error();
  // Decoded as mining_payout does it, to get the key that the engine was told to pay.
  const auto lock = address::decode(core.params().address_prefix, *address);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(eventually([&] { return height_of(*m.node.node) >= 1; }, std::chrono::seconds(120)))
      << core.mining().miner_status().problem.value_or("");
  EXPECT_TRUE(coinbase_pays(*m.node.node, 1, *lock));
  // The engine's counter is polled on its own: the chain's tip and the count are separate values,
  // and the tip having moved doesn't prove the count has.
  ASSERT_TRUE(eventually([&] { return core.mining().miner_status().blocks_found >= 1; }));

  // Shown to be alive first; otherwise the expiry after the stop could have come from the engine
  // dropping its source earlier.
  ASSERT_FALSE(given.expired());
  core.mining().miner_stop();
  // Joined: the engine's threads are gone and with them every handle of
  // the node's work they held.
  EXPECT_TRUE(given.expired());
  const app::MinerStatus after = core.mining().miner_status();
  EXPECT_FALSE(after.running);
  // The count belongs to the engine and goes with it, so a stopped miner shows zero again.
  EXPECT_EQ(after.blocks_found, 0u);
  EXPECT_EQ(log_texts(core).back(), "Mining stopped");
}

TEST(ProcessorMining, ThreadCountsAndARunningEngineLeftAsItIs) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  const std::uint64_t cpus = app::logical_processors();
  struct Case {
    std::optional<std::uint64_t> asked;
    std::uint64_t threads;
  };
  // Zero is raised to one and anything above the processors is cut to them, while no count at all
  // leaves the engine's own default. The rows with `cpus` hold on a machine with a single
  // processor too.
  const Case cases[] = {{0, 1}, {1, 1}, {cpus, cpus}, {cpus + 1, cpus}, {1'000'000, cpus},
                        {std::nullopt, engine::default_threads()}};
  for (const Case& c : cases) {
    const std::string name = c.asked ? std::to_string(*c.asked) : "none";
    auto status = core.mining().start_mining(c.asked, false, std::nullopt);
    ASSERT_TRUE(status) << name << ": " << status.error();
    EXPECT_EQ(status->threads, c.threads) << name;
    // The status could repeat the asked count, so what the engine was really started with is
    // compared as well.
    EXPECT_EQ(m.rig->started.back().threads, c.threads) << name;
    EXPECT_EQ(log_texts(core).back(), app::cpu_mining_started_line(c.threads, std::nullopt)) << name;
    // Needed between rows: a running engine is left as it is, and the next row's count would be
    // ignored.
    core.mining().miner_stop();
  }

  ASSERT_TRUE(core.mining().start_mining(1, false, std::nullopt));
  // Starts and log lines are counted now so that the second start can be shown to add neither.
  const std::size_t starts = m.rig->started.size();
  const std::size_t lines = log_texts(core).size();
  // Another count or a pool changes nothing while the engine runs.
  auto again = core.mining().start_mining(cpus, false, app::MiningPools{"127.0.0.1:1", std::nullopt});
  // The start succeeds though it changes nothing: its reply describes the engine that runs. Still
  // one thread and still no shares, as no client was started for the pool it named.
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->threads, 1u);
  EXPECT_EQ(again->shares, std::nullopt);
  EXPECT_EQ(m.rig->started.size(), starts);
  EXPECT_EQ(log_texts(core).size(), lines);
  core.mining().miner_stop();
}

TEST(ProcessorMining, AThreadThatCannotStartFailsTheStartAndFillsNoSlot) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  std::weak_ptr<WorkSource> given;
  {
    MutexLock l(m.rig->mu);
    // Fails after it has been handed the source, so `given` can tell whether the start let go of
    // everything it had made by then.
    m.rig->engine_hook = [&given](std::shared_ptr<WorkSource> source,
                                  std::shared_ptr<guards::MachineMonitor>, const MinerSettings&,
                                  std::shared_ptr<GpuDevice>) -> Result<MinerEngine, std::string> {
      given = source;
      return fail(std::string(kThreadFailure));
    };
  }
  const std::size_t lines = log_texts(core).size();
  // Reads until the client hangs up and never answers, which is enough for a client to connect to.
  testing::TestPool pool([](testing::PoolConn& c) {
    while (c.read_line()) {
    }
  });
  for (const bool with_pool : {false, true}) {
    std::optional<app::MiningPools> pools;
    if (with_pool) pools = app::MiningPools{pool.address(), std::nullopt};
    EXPECT_EQ(core.mining().start_mining(2, false, pools).error().english(), kThreadFailure) << with_pool;
    // The pool client started for the engine is stopped and dropped.
    if (with_pool) {
      // Asked only with a pool. There the source is the client itself, which the failed start must
      // drop; the node's work is shared with the chain source's owner, so its handle lives on
      // after the failure.
      EXPECT_TRUE(given.expired());
    }
    const app::MinerStatus status = core.mining().miner_status();
    EXPECT_FALSE(status.running) << with_pool;
    // No shares in the pool round either: the client is put in the slot only after the engine has
    // started, so a failed start leaves no pool behind in the status.
    EXPECT_EQ(status.shares, std::nullopt) << with_pool;
    EXPECT_EQ(core.mining().lane_state(false, false).state, app::LaneState::stopped);
  }
  {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Nvidia, 7)};
    m.rig->temperatures = {{7, 40.0f}};
  }
  // The same door starts graphics engines, so the hook fails this start too, after the card has
  // been prepared.
  EXPECT_EQ(core.mining().start_gpu_mining(0, "high", std::nullopt).error().english(), kThreadFailure);
  EXPECT_EQ(core.mining().miner_status().gpu, std::nullopt);
  // Three failed starts have logged nothing, as the start line is written only once the lane is
  // filled and published.
  EXPECT_EQ(log_texts(core).size(), lines);
}

// ---- The graphics engine ----

TEST(GpuMining, StartsOnTheFirstReadableCardAtMediumWithTheProcessor) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    // Each card fails or passes for its own reason. Card 0 has a temperature but a kind that is
    // not asked, card 1 has none at bus 2, card 2 reads 55 at bus 3 and is chosen, and card 3
    // reads too but comes later in the list, cooler or not.
    m.rig->cards = {test_card(0, GpuVendor::Other, 1), test_card(1, GpuVendor::Amd, 2),
                    test_card(2, GpuVendor::Nvidia, 3), test_card(3, GpuVendor::Amd, 4)};
    m.rig->temperatures = {{1, 40.0f}, {3, 55.0f}, {4, 45.0f}};  // card 1 unreadable
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  auto status = core.mining().start_mining(1, true, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->lanes, (std::vector<std::string>{"CPU mining", "GPU mining"}));
  EXPECT_EQ(status->gpus, (std::vector<std::string>{"card 0", "card 1", "card 2", "card 3"}));
  // The status names the same card that the start took, index 2, though the two look it up by
  // different calls.
  EXPECT_EQ(status->auto_gpu, 2u);
  ASSERT_TRUE(status->gpu);
  EXPECT_EQ(status->gpu->index, 2u);
  EXPECT_EQ(status->gpu->intensity, "medium");
  EXPECT_EQ(status->gpu->device, "Fake GPU");
  EXPECT_EQ(status->gpu->shares, std::nullopt);
  // One preparation only, for card 2 with medium's 4,194,304 nonces a call: start_mining passes no
  // intensity word, so the level stays at its default.
  EXPECT_EQ(m.rig->prepared, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 4'194'304}}));
  EXPECT_EQ(m.rig->started.back().algorithm, 2u);  // the miner puts its card on lane 3 itself
  const auto lines = log_texts(core);
  // Guards the next line: with fewer than two lines the index would wrap below zero.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Mining started on 1 thread");
  EXPECT_EQ(lines.back(), "GPU mining started on Fake GPU");

  // The graphics engine alone.
  core.mining().miner_stop_cpu();
  EXPECT_EQ(log_texts(core).back(), "Processor mining stopped");
  const app::MinerStatus gpu_only = core.mining().miner_status();
  EXPECT_TRUE(gpu_only.running);
  EXPECT_FALSE(gpu_only.cpu);
  EXPECT_EQ(gpu_only.lanes, std::vector<std::string>{"GPU mining"});
  // The top-level algorithm describes the processor lane and stays "RandomX" without one. The fast
  // mode has nothing to report once that engine is gone.
  EXPECT_EQ(gpu_only.algorithm, "RandomX");
  EXPECT_EQ(gpu_only.fast_mode, std::nullopt);
  ASSERT_TRUE(gpu_only.gpu);
  EXPECT_EQ(gpu_only.gpu->device, "Fake GPU");
  // The idle source's "nothing yet" holds it: on, but not mining, once the
  // engine's thread has asked for work and heard it.
  const std::vector<app::TrayLane> held{{"GPU mining", false, true}};
  EXPECT_TRUE(eventually([&] { return core.mining().tray_mining_label() == held; }));
  EXPECT_EQ(core.mining().tray_mining_label(), held);
  core.mining().miner_stop_gpu();
  EXPECT_EQ(log_texts(core).back(), "GPU mining stopped");
  EXPECT_FALSE(core.mining().miner_status().running);
}

TEST(GpuMining, WithoutAReadableCardOnlyTheProcessorMines) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    // The card is listed but has no temperature, so it counts as unreadable. The start still
    // succeeds, on the processor alone, and reports no card it would choose.
    m.rig->cards = {test_card(0, GpuVendor::Amd, 2)};
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  auto status = core.mining().start_mining(1, true, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->lanes, std::vector<std::string>{"CPU mining"});
  EXPECT_EQ(status->auto_gpu, std::nullopt);
  EXPECT_TRUE(m.rig->prepared.empty());
  core.mining().miner_stop();

  // Pools given with a blank graphics pool: the card is left alone even
  // when one reads.
  {
    MutexLock l(m.rig->mu);
    m.rig->temperatures = {{2, 50.0f}};
  }
  // The blank text is trimmed to nothing, and that overrides the graphics flag even though the
  // card now reads 50 degrees.
  status = core.mining().start_mining(1, true, app::MiningPools{"127.0.0.1:1", " \t"});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->lanes, std::vector<std::string>{"CPU mining"});
  EXPECT_TRUE(m.rig->prepared.empty());
  core.mining().miner_stop();
}

TEST(GpuMining, IntensitiesRunningEnginesAndCardErrors) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1), test_card(1, GpuVendor::Amd, 2)};
    // Every preparation fails until this is cleared. No temperatures are set in this test: a start
    // that names its card by index doesn't ask whether the card can be read.
    m.rig->prepare_error = "OpenCL: no memory";
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  const contract::Message cant_mine = core.mining().start_gpu_mining(0, "low", std::nullopt).error();
  // Compared as a message first, key and argument, then below as the English it makes. The card's
  // own error is kept as the argument inside the refusal.
  EXPECT_EQ(cant_mine, contract::Message::of("refusals.gpuCantMine",
                                             {"OpenCL: no memory"}));
  EXPECT_EQ(cant_mine.english(), "This graphics card can't mine: OpenCL: no memory");
  EXPECT_EQ(core.mining().miner_status().gpu, std::nullopt);
  {
    MutexLock l(m.rig->mu);
    m.rig->prepare_error.reset();
  }
  auto high = core.mining().miner_start_gpu(1, "high");
  ASSERT_TRUE(high) << high.error();
  // Index and size go through as asked: card 1 with high's 16,777,216 nonces.
  EXPECT_EQ(m.rig->prepared.back(), (std::pair<std::uint64_t, std::uint64_t>{1, 16'777'216}));
  ASSERT_TRUE(high->gpu);
  EXPECT_EQ(high->gpu->intensity, "high");
  EXPECT_EQ(high->gpu->index, 1u);
  // A graphics start never touches the processor lane.
  EXPECT_FALSE(high->cpu);

  const std::size_t prepared = m.rig->prepared.size();
  // The same intensity on another card: the running card stays.
  auto same = core.mining().start_gpu_mining(0, "high", std::nullopt);
  ASSERT_TRUE(same) << same.error();
  // Card 0 was asked and card 1 is still the answer: a running engine is compared by intensity
  // alone.
  EXPECT_EQ(same->gpu->index, 1u);
  EXPECT_EQ(core.mining().start_gpu_mining(1, "low", std::nullopt).error().english(), contract::english_of("refusals.gpuIntensityRunning"));
  EXPECT_EQ(core.mining().start_gpu_mining(1, std::nullopt, std::nullopt).error().english(),
            contract::english_of("refusals.gpuIntensityRunning"));  // no word is medium
  // Neither refusal prepared a card, as the running engine's intensity is looked at before the
  // device is set up. A second preparation would disturb nothing that is kept, but it would show
  // here.
  EXPECT_EQ(m.rig->prepared.size(), prepared);
  core.mining().miner_stop();
  EXPECT_EQ(log_texts(core).back(), "Mining stopped");
}

// ---- Pools ----

// A pool that records what the client says when it subscribes and
// authorises, and then sends nothing.
struct RecordingPool {
  // The mutex and the list are declared before the pool, so they are destroyed after it and the
  // pool's handler can't outlive what it writes to.
  Mutex mu;
  std::vector<nlohmann::json> messages;
  testing::TestPool pool{[this](testing::PoolConn& c) {
    while (auto line = c.read_line()) {
      // Parsed without exceptions: a line that isn't JSON becomes a discarded value in the list
      // and doesn't throw out of the pool's handler.
      auto msg = nlohmann::json::parse(*line, nullptr, false);
      MutexLock l(mu);
      messages.push_back(std::move(msg));
    }
  }};
  std::size_t count() {
    MutexLock l(mu);
    return messages.size();
  }
};

TEST(PoolMining, TheProcessorMinesForThePoolInTheWalletsName) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  RecordingPool pool;
  auto status = core.mining().miner_start_with_pools(1, false, pool.pool.address(), std::nullopt);
  ASSERT_TRUE(status) << status.error();
  // Present from the start with both counts at zero, which is how the status shows that a pool is
  // set.
  EXPECT_EQ(status->shares, (app::ShareCounts{0, 0}));
  EXPECT_EQ(log_texts(core).back(), "Mining started on 1 thread for the pool at " + pool.pool.address());
  // Both messages are awaited before the list is indexed, as the client sends them on its own time
  // after the start has returned.
  ASSERT_TRUE(eventually([&] { return pool.count() >= 2; }));
  const auto address = core.mining().mining_address();
  ASSERT_TRUE(address);
  {
    MutexLock l(pool.mu);
    EXPECT_EQ(pool.messages[0]["method"], "mining.subscribe");
    // The name of the lane comes from the algorithm that start_mining passes to the client,
    // RandomX for the processor.
    EXPECT_EQ(pool.messages[0]["params"][1], "randomx");
    EXPECT_EQ(pool.messages[1]["method"], "mining.authorize");
    // The login is the wallet's receive address and the second value is kPoolWorker, the fixed
    // worker name that both lanes send.
    EXPECT_EQ(pool.messages[1]["params"][0], *address);
    EXPECT_EQ(pool.messages[1]["params"][1], "solvenby-wallet");
  }
  core.mining().miner_stop_cpu();
  // The shares are read from the lane's client, so they go when the lane is taken, not when the
  // pool hangs up.
  EXPECT_EQ(core.mining().miner_status().shares, std::nullopt);

  // A graphics pool alone mines on the node's work.
  IdleEngines idle;
  idle.install(*m.rig);
  // With no processor pool given, the graphics pool text is dropped before anything reads it. The
  // processor then mines the node's work, so the log line names no pool.
  status = core.mining().miner_start_with_pools(1, false, std::nullopt, pool.pool.address());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->shares, std::nullopt);
  EXPECT_EQ(log_texts(core).back(), "Mining started on 1 thread");
  core.mining().miner_stop();
}

TEST(PoolMining, TheGraphicsEngineMinesForItsOwnPool) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1)};
    m.rig->temperatures = {{1, 50.0f}};
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  RecordingPool cpu_pool;
  RecordingPool gpu_pool;
  // Each lane gets a client and a pool of its own. The idle engines do no work for them, so the
  // clients only connect and log in, and all share counts stay at zero.
  auto status = core.mining().start_mining(1, true, app::MiningPools{cpu_pool.pool.address(), gpu_pool.pool.address()});
  ASSERT_TRUE(status) << status.error();
  ASSERT_TRUE(status->gpu);
  EXPECT_EQ(status->gpu->shares, (app::ShareCounts{0, 0}));
  EXPECT_EQ(status->shares, (app::ShareCounts{0, 0}));
  EXPECT_EQ(log_texts(core).back(),
            "GPU mining started on Fake GPU for the pool at " + gpu_pool.pool.address());
  ASSERT_TRUE(eventually([&] { return gpu_pool.count() >= 1; }));
  {
    MutexLock l(gpu_pool.mu);
    // Tells the two clients apart: the graphics one subscribes for KawPoW, and to the second pool.
    EXPECT_EQ(gpu_pool.messages[0]["params"][1], "kawpow");
  }
  core.mining().miner_stop();
  const app::MinerStatus after = core.mining().miner_status();
  // Both share counts go with their lanes, the processor's at the top level and the graphics
  // card's inside `gpu`.
  EXPECT_EQ(after.shares, std::nullopt);
  EXPECT_EQ(after.gpu, std::nullopt);
}

// ---- Status, tray and the stops ----

// The view polls the status: the card mining would start on is read from
// the sensors at most once in five seconds, not on every poll.
TEST(MinerStatusView, TheCardsSensorsAreReadAtMostOnceInFiveSeconds) {
  MiningCore m;
  // Swaps all the readings at once under the rig's lock, as the status may be reading them. An
  // empty map makes every card unreadable.
  auto temperatures = [&](std::map<std::uint32_t, float> t) {
    std::lock_guard l(m.rig->mu);
    m.rig->temperatures = std::move(t);
  };
  {
    std::lock_guard l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1)};
  }
  temperatures({{1, 50.0f}});
  // The first poll reads the sensor and its answer starts the five seconds.
  EXPECT_EQ(m.core->mining().miner_status().auto_gpu, 0u);
  temperatures({});  // the card stops answering
  EXPECT_EQ(m.core->mining().miner_status().auto_gpu, 0u);
  // Moves to the last millisecond of the kept answer; the one millisecond below completes the
  // 5,000 and makes the next poll read again, which now finds no card.
  m.clock.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(m.core->mining().miner_status().auto_gpu, 0u);
  m.clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(m.core->mining().miner_status().auto_gpu, std::nullopt);
}

TEST(MinerStatusView, NothingRunning) {
  MiningCore m;
  {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1)};
  }
  const app::MinerStatus s = m.core->mining().miner_status();
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.cpu);
  EXPECT_TRUE(s.lanes.empty());
  EXPECT_EQ(s.algorithm, "RandomX");
  EXPECT_EQ(s.fast_mode, std::nullopt);
  // Without an engine the status shows the count a start would use, not zero, so the view has a
  // figure to offer.
  EXPECT_EQ(s.threads, engine::default_threads());
  EXPECT_EQ(s.max_threads, app::logical_processors());
  EXPECT_EQ(s.tries_per_second, 0u);
  EXPECT_EQ(s.paused, std::nullopt);
  EXPECT_EQ(s.temperature, std::nullopt);
  EXPECT_EQ(s.memory_to_free_tenths, std::nullopt);
  EXPECT_EQ(s.fast_mode_needs_tenths, 28u);
  EXPECT_EQ(s.suggested_threads, engine::max_threads_for_cache());
  // The chain is not asked for lane room here, as no engine is capped.
  EXPECT_EQ(s.lane_room, std::nullopt);
  EXPECT_EQ(s.gpus, std::vector<std::string>{"card 0"});
  EXPECT_EQ(s.auto_gpu, std::nullopt);
  EXPECT_EQ(s.gpu, std::nullopt);
  EXPECT_EQ(s.shares, std::nullopt);
  // An empty list means that no lane is on. It differs from no list at all, which the tray gets
  // when a slot is busy and the answer isn't known.
  EXPECT_EQ(m.core->mining().tray_mining_label(), std::vector<app::TrayLane>{});
  EXPECT_TRUE(m.core->mining().mining_menu_state().empty());
  // Nothing stopped, nothing logged.
  const std::size_t lines = m.core->app_log().lines().size();
  // Each stop finds an empty lane, so its join reports that nothing ran and no line is written.
  m.core->mining().miner_stop();
  m.core->mining().miner_stop_cpu();
  m.core->mining().miner_stop_gpu();
  EXPECT_EQ(m.core->app_log().lines().size(), lines);
}

TEST(MinerStatusView, AHotProcessorIsPausedAndTheTraySaysSo) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  ASSERT_TRUE(core.mining().start_mining(1, false, std::nullopt));
  EXPECT_EQ(core.mining().miner_status().paused, std::nullopt);
  // The idle source has no work: the engine shows that problem and tries
  // nothing, so the tray, as the page, says it is on but not mining.
  ASSERT_TRUE(eventually([&] { return core.mining().miner_status().problem == "nothing yet"; }));
  EXPECT_EQ(core.mining().miner_status().tries_per_second, 0u);
  // A problem together with no tries makes the lane stuck. The pair of flags below is paused, then
  // stuck.
  EXPECT_EQ(core.mining().lane_state(false, false).state, app::LaneState::stuck);
  EXPECT_EQ(core.mining().tray_mining_label(), (std::vector<app::TrayLane>{{"CPU mining", false, true}}));
  EXPECT_EQ(core.mining().mining_menu_state(), (std::vector<app::TrayLane>{{"CPU mining", false, true}}));
  // A pause says more than the problem behind it.
  m.monitor->set_temperature(95.0f);
  // Polled, as the engine takes up the new temperature on its own thread. The idle source's
  // problem is still behind it, so both reasons hold from here on.
  ASSERT_TRUE(eventually([&] { return core.mining().miner_status().paused == "hot"; }));
  EXPECT_EQ(core.mining().miner_status().temperature, 95.0f);
  // Two states fit, and paused wins over stuck. The tray entry below leaves its second flag at
  // false for the same reason.
  EXPECT_EQ(core.mining().lane_state(false, false).state, app::LaneState::paused);
  EXPECT_EQ(core.mining().tray_mining_label(), (std::vector<app::TrayLane>{{"CPU mining", true}}));
  EXPECT_EQ(core.mining().mining_menu_state(), (std::vector<app::TrayLane>{{"CPU mining", true}}));
  core.mining().miner_stop();
}

TEST(MinerStatusView, ACappedEngineWaitsAndTheChainIsAskedForLaneRoom) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  IdleEngines idle;
  {
    MutexLock l(idle.idle->mu);
    idle.idle->tip = Hash256{};
  }
  // The source refuses work because the lane is at its cap, which the engine reports as capped and
  // not as a plain problem.
  idle.idle->set(fail(MineError::capped(PowAlgo::randomx)));
  idle.install(*m.rig);
  ASSERT_TRUE(core.mining().start_mining(1, false, std::nullopt));
  ASSERT_TRUE(eventually([&] { return core.mining().miner_status().capped; }));
  // Two sources meet in this reply: the cap comes from the scripted source, while the lane room is
  // read from the real node. That is why the engine is capped though both lanes have room.
  const app::MinerStatus s = core.mining().miner_status();
  // The node's chain (genesis alone) leaves both lanes room.
  EXPECT_EQ(s.lane_room, (app::CpuGpuPair{true, true}));
  // The status keeps the cap apart from its pause word, but the lane's state folds the two
  // together, since in either case the engine is waiting.
  EXPECT_EQ(s.paused, std::nullopt);
  EXPECT_EQ(core.mining().lane_state(false, false).state, app::LaneState::paused);
  EXPECT_EQ(core.mining().tray_mining_label(), (std::vector<app::TrayLane>{{"CPU mining", true}}));

  // Work again: no longer capped, and the chain is not read.
  idle.idle->set(fail(MineError::other("nothing yet")));
  ASSERT_TRUE(eventually([&] { return !core.mining().miner_status().capped; }));
  // Lane room is filled only while an engine is capped, which spares the other polls a read under
  // the chain's lock.
  EXPECT_EQ(core.mining().miner_status().lane_room, std::nullopt);
  core.mining().miner_stop();
}

TEST(MinerStatusView, ABusySlotGivesTheTrayNoWordsAndTheCloseHandlerCountsItAsMining) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  // A gate inside the engine door. start_mining calls that door while holding the processor slot,
  // so as long as the hook waits here the slot stays busy. The hook uses these locals by
  // reference, so they are declared before the thread that runs it and the thread is joined before
  // they end.
  Mutex gate_mu;
  CondVar gate_cv;
  bool entered = false;
  bool release = false;
  {
    MutexLock l(m.rig->mu);
    m.rig->engine_hook = [&](std::shared_ptr<WorkSource>, std::shared_ptr<guards::MachineMonitor>,
                             const MinerSettings&,
                             std::shared_ptr<GpuDevice>) -> Result<MinerEngine, std::string> {
      MutexLock l(gate_mu);
      entered = true;
      gate_cv.notify_all();
      while (!release) gate_cv.wait(l);
      return fail(std::string(kThreadFailure));
    };
  }
  // The start fails in the end and its reply isn't needed; only the time it spends inside the door
  // matters.
  std::jthread starter([&] { (void)core.mining().start_mining(1, false, std::nullopt); });
  {
    // Waits until the hook has been entered. Without this the checks could run before the slot is
    // taken and see a lane that is merely stopped.
    MutexLock l(gate_mu);
    while (!entered) gate_cv.wait(l);
  }
  // The processor slot is held by the start.
  EXPECT_EQ(core.mining().lane_state(false, false).state, app::LaneState::unknown);
  // The first argument picks the graphics lane, and the second says whether a busy slot counts as
  // mining. Here true gives mining where false gave unknown.
  EXPECT_EQ(core.mining().lane_state(false, true).state, app::LaneState::mining);
  // The graphics slot is free, so its state is known even while the other lane is starting.
  EXPECT_EQ(core.mining().lane_state(true, false).state, app::LaneState::stopped);
  // The tray gets no list at all instead of a wrong one, while the menu state counts the busy lane
  // as mining.
  EXPECT_EQ(core.mining().tray_mining_label(), std::nullopt);
  EXPECT_EQ(core.mining().mining_menu_state(), (std::vector<app::TrayLane>{{"CPU mining", false}}));
  {
    MutexLock l(gate_mu);
    // Set under the gate's mutex: changed without it, the flag could turn between the hook's test
    // and its wait, and the wake-up would be missed.
    release = true;
  }
  gate_cv.notify_all();
  // The start has to be over before the last look. It failed and filled no slot, so the tray gets
  // an empty list again, not an unknown one.
  starter.join();
  EXPECT_EQ(core.mining().tray_mining_label(), std::vector<app::TrayLane>{});
}

// A reply kept from poll to poll is written over whole: whatever it held
// (here every field set to something no status says, long texts included)
// gives way to the status of now, for each state of the two lanes.
TEST(MinerStatusView, AKeptReplyIsWrittenOverWhole) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    // Two cards with one reading: the reply lists both but can only choose card 0.
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1), test_card(1, GpuVendor::Nvidia, 2)};
    m.rig->temperatures = {{1, 50.0f}};
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  testing::TestPool cpu_pool([](testing::PoolConn& c) {
    while (c.read_line()) {
    }
  });
  testing::TestPool gpu_pool([](testing::PoolConn& c) {
    while (c.read_line()) {
    }
  });

  const std::string long_text(64, 'x');
  app::MinerStatus junk;
  junk.running = true;
  junk.cpu = true;
  junk.threads = 99;
  junk.max_threads = 99;
  junk.tries_per_second = 99;
  junk.blocks_found = 99;
  junk.paused = long_text;
  junk.temperature = 99.0f;
  junk.problem = long_text;
  // Three entries, more than the two lanes a reply can name. If the lists were overwritten entry
  // by entry without being shortened, the third would stay behind. The card list below has one too
  // many for the same check.
  junk.lanes = {long_text, long_text, long_text};
  junk.algorithm = long_text;
  junk.preparing = true;
  junk.fast_mode = true;
  junk.low_memory = true;
  junk.memory_to_free_tenths = 99;
  junk.fast_mode_needs_tenths = 99;
  junk.suggested_threads = 999;
  junk.capped = true;
  junk.lane_room = app::CpuGpuPair{true, true};
  junk.gpus = {long_text, long_text, long_text};
  junk.auto_gpu = 99;
  // Filled by position, so the values must follow the order of the fields in GpuLaneStatus.
  junk.gpu = app::GpuLaneStatus{99, long_text, long_text, 99, 99, long_text, 99.0f, long_text,
                                app::ShareCounts{99, 99}, true, true, Phrase(long_text)};
  junk.shares = app::ShareCounts{99, 99};
  junk.problem_phrase = Phrase(long_text);

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  // The steps build on one another and can't be reordered: each starts or stops lanes from the
  // state that the one before left.
  const Step steps[] = {
      {"nothing running", [] {}},
      {"both lanes on pools",
       [&] {
         // Inside a step ASSERT_TRUE leaves only the lambda, not the test, so the comparison below
         // still runs after a failed start and names the step.
         ASSERT_TRUE(core.mining().start_mining(1, true, app::MiningPools{cpu_pool.address(), gpu_pool.address()}));
       }},
      {"the graphics lane alone", [&] { core.mining().miner_stop_cpu(); }},
      {"the processor lane alone, without a pool",
       [&] {
         // The processor was stopped by the step before, so this start really makes a new engine,
         // with two threads and without the earlier pool.
         core.mining().miner_stop_gpu();
         ASSERT_TRUE(core.mining().start_mining(2, false, std::nullopt));
       }},
      {"a hot processor beside a high graphics lane",
       [&] {
         m.monitor->set_temperature(95.0f);
         // A new graphics engine at high, without a pool, beside the processor that the heat
         // pauses. The card's own reading stays at 50.
         ASSERT_TRUE(core.mining().start_gpu_mining(0, "high", std::nullopt));
         ASSERT_TRUE(eventually([&] { return core.mining().miner_status().paused == "hot"; }));
       }},
      {"all stopped again", [&] { core.mining().miner_stop(); }},
  };
  // Two kinds of leftovers are tried: `kept` carries the true reply of the step before, and
  // `from_junk` starts from the made-up values at each step.
  app::MinerStatus kept = junk;  // written over step after step
  for (const Step& step : steps) {
    step.run();
    app::MinerStatus from_junk = junk;
    // The engines' figures may move between two reads: the same state is
    // read again until both forms agree.
    EXPECT_TRUE(eventually([&] {
      // The two overwritten replies are read first and a fresh one last, and all three must be
      // equal. A field left unwritten would differ on every try, so polling can't hide it.
      core.mining().miner_status(kept);
      core.mining().miner_status(from_junk);
      const app::MinerStatus fresh = core.mining().miner_status();
      return kept == fresh && from_junk == fresh;
    })) << step.name;
  }
}

// Status readers on several threads while the engines start and stop and
// their pools change: every reply is of one state of both lanes. Each
// state here has its own marks (the processor on a pool runs one thread
// and has shares, without a pool two threads and none; the graphics card
// at medium has a pool, at high none), and only the states the steps pass
// through may show, so a reply mixing two states, or an engine with
// another start's pool or intensity, is caught.
TEST(MinerStatusView, ReadersSeeOneStateOfBothLanesWhileEnginesChange) {
  // On one processor a wish for two threads is cut to one, and the start without a pool would no
  // longer have its own thread count.
  if (app::logical_processors() < 2) GTEST_SKIP() << "needs two processors to tell the starts apart";
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1)};
    m.rig->temperatures = {{1, 50.0f}};
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  testing::TestPool cpu_pool([](testing::PoolConn& c) {
    while (c.read_line()) {
    }
  });
  testing::TestPool gpu_pool([](testing::PoolConn& c) {
    while (c.read_line()) {
    }
  });

  // Each reply is reduced to two letters, one for each lane. The question mark stands for fields
  // that don't belong together and appears in no allowed state, so such a reply is always recorded
  // as torn.
  enum Cpu : char { cpu_none = '-', cpu_pool1 = 'P', cpu_plain2 = 'N', cpu_bad = '?' };
  enum Gpu : char { gpu_none = '-', gpu_medium_pool = 'M', gpu_high = 'H', gpu_bad = '?' };
  const std::uint64_t default_threads = engine::default_threads();
  const auto cpu_of = [&](const app::MinerStatus& s) -> char {
    const bool lane = !s.lanes.empty() && s.lanes.front() == "CPU mining";
    if (s.cpu != lane || s.algorithm != "RandomX") return cpu_bad;
    // Without a processor engine the status shows the default thread count, no shares and no
    // tries; anything else is left over from an engine that is gone.
    if (!s.cpu) return s.threads == default_threads && !s.shares && s.tries_per_second == 0 ? cpu_none : cpu_bad;
    if (s.threads == 1 && s.shares) return cpu_pool1;
    if (s.threads == 2 && !s.shares) return cpu_plain2;
    return cpu_bad;
  };
  const auto gpu_of = [&](const app::MinerStatus& s) -> char {
    // The graphics lane is listed last, so it is looked for at the back, as the processor's is at
    // the front. With one lane both ends are the same entry, and only its label decides.
    const bool lane = !s.lanes.empty() && s.lanes.back() == "GPU mining";
    if (s.gpu.has_value() != lane) return gpu_bad;
    if (!s.gpu) return gpu_none;
    if (s.gpu->index != 0 || s.gpu->device != "Fake GPU") return gpu_bad;
    // Intensity and pool have to match the same start: medium came only with a pool, high only
    // without one.
    if (s.gpu->intensity == "medium" && s.gpu->shares) return gpu_medium_pool;
    if (s.gpu->intensity == "high" && !s.gpu->shares) return gpu_high;
    return gpu_bad;
  };
  // The states the steps below pass through (a stop of both takes the
  // processor out first).
  const std::set<std::string> states = {"--", "P-", "PM", "-M", "N-", "NH", "-H"};

  std::atomic<bool> done{false};
  Mutex seen_mu;
  std::set<std::string> seen;
  std::vector<std::string> torn;
  std::atomic<int> readers_started{0};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      app::MinerStatus kept;  // written over, as the command's poll does
      bool counted = false;
      while (!done.load()) {
        // One reader takes a new reply each time, the other two write over their own, so both
        // forms of the call run against the changing lanes.
        app::MinerStatus s;
        if (r == 0) {
          s = core.mining().miner_status();
        } else {
          core.mining().miner_status(kept);
          s = kept;
        }
        const std::string state{cpu_of(s), gpu_of(s)};
        // Taken after the reply has been read, so the readers wait for each other only while
        // recording and not during the reads under test.
        MutexLock l(seen_mu);
        seen.insert(state);
        // Two ways to fail: a pair of letters that no step produces, or a `running` flag that
        // disagrees with the lanes in the same reply.
        if (!states.contains(state) || s.running != (s.cpu || s.gpu.has_value()))
          torn.push_back(state);
        if (!counted) {
          counted = true;
          // Counted only after a first whole reply has been recorded, and once for each reader.
          readers_started.fetch_add(1);
        }
      }
    });
  }
  // No engine starts until all three readers have reported, so the state with nothing running is
  // sure to have been seen.
  ASSERT_TRUE(eventually([&] { return readers_started.load() == 3; }));
  const app::MiningPools pools{cpu_pool.address(), gpu_pool.address()};
  // One round passes through P-, PM, then -M and -- in the stop of both, then N-, NH, -H and --
  // again. Each round ends with both lanes empty, so the next start makes new engines.
  for (int round = 0; round < 15; ++round) {
    ASSERT_TRUE(core.mining().start_mining(1, true, pools));
    core.mining().miner_stop();
    ASSERT_TRUE(core.mining().start_mining(2, false, std::nullopt));
    ASSERT_TRUE(core.mining().start_gpu_mining(0, "high", std::nullopt));
    core.mining().miner_stop_cpu();
    core.mining().miner_stop_gpu();
  }
  done.store(true);
  // Destroying the threads joins them, and that must come before the lock below: a reader still
  // recording needs the same mutex to finish.
  readers.clear();

  MutexLock l(seen_mu);
  // The message is built only when the check fails, so `front` is never called on an empty list.
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn replies, the first " << torn.front();
  // Only this state is certain to be seen. The others may pass between two reads, so missing them
  // is no failure.
  EXPECT_TRUE(seen.contains("--"));
  EXPECT_FALSE(core.mining().miner_status().running);
}

TEST(MinerStops, LockingTheWalletEndsBothEngines) {
  MiningCore m;
  AppCore& core = *m.core;
  {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 1)};
    m.rig->temperatures = {{1, 50.0f}};
  }
  m.open_wallet();
  IdleEngines idle;
  idle.install(*m.rig);
  auto status = core.mining().start_mining(1, true, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(status->lanes.size(), 2u);
  // The test calls no stop itself: locking the wallet has to end both engines, and they are
  // expected to be joined by the time it returns.
  core.session().lock_wallet();
  // The graphics engine was started last, so this handle is the one it held. That the processor's
  // engine is gone too is shown by `running` below.
  EXPECT_TRUE(idle.given.expired());
  const app::MinerStatus after = core.mining().miner_status();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.gpu, std::nullopt);
  EXPECT_EQ(core.mining().tray_mining_label(), std::vector<app::TrayLane>{});
}

TEST(MinerConfig, TheCommandLineMinersSettingsForThisWallet) {
  MiningCore m;
  AppCore& core = *m.core;
  m.open_wallet();
  const auto address = core.mining().mining_address();
  ASSERT_TRUE(address) << address.error();
  const std::uint64_t cpus = app::logical_processors();
  struct Case {
    std::optional<std::uint64_t> asked;
    std::optional<std::uint64_t> written;
  };
  // The second value is what the text must contain: 0 is written as 1, 1,000 is cut to the
  // processors and 3 is cut only on a machine with fewer. No count stays no count, so the template
  // isn't given a default in its place.
  const Case cases[] = {{0, 1}, {3, std::min<std::uint64_t>(3, cpus)}, {1'000, cpus}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    auto text = core.mining().miner_config(c.asked);
    ASSERT_TRUE(text) << text.error();
    miner_settings::SettingsTemplateInput input;
    // Only the threads, network and address are set here. The temperature limit and the battery
    // pause that miner_config sets itself must therefore write the same text as the template's
    // defaults.
    input.threads = c.written;
    input.network = "regtest";
    input.address = *address;
    EXPECT_EQ(*text, miner_settings::write_template(input));
  }
}

}  // namespace
}  // namespace solvenby
