// The mining commands through the dispatcher over a real full-node app core
// on regtest, as the page calls them: the app core's refusals unchanged,
// processor mining started and stopped on the node's work and through a
// pool on loopback (the graphics engine on its own pool), the graphics
// commands over the miner's own card door on a machine without that card,
// a temperature that is not finite written as null, the command-line
// miner's settings, test blocks raising the height, and the networks where
// pools and test blocks are refused.
//
// The engines idle on a source without work (the pool client or the node's
// work they were given is kept alive beside it), so no test pays for
// hashing; the real mining is the app core's and the miner's tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_core/testing/mined_core.h"
#include "app_core/testing/mining_core.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "consensus/base/network_params.h"
#include "contract/envelope.h"
#include "contract/json_document.h"
#include "miner/testing/test_pool.h"

namespace solvenby::contract {
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using app_core_testing::MiningCore;
using app_core_testing::MiningRig;
using app_core_testing::test_card;
using common_testing::eventually;
using contract::Reply;
using gpu::GpuVendor;

std::string json_text(std::string_view s) { return *json::compact(s); }

// The reply read back as T through the argument reader (a key the writer
// left out or misnamed fails the read).
template <class T>
T read_reply(const Reply& r) {
  EXPECT_TRUE(r.ok()) << r.text;
  T out{};
  auto doc = contract::JsonDocument::parse(r.text);
  EXPECT_TRUE(doc.has_value()) << r.text;
  if (!doc) return out;
  auto read = contract::read_value(doc->root(), out);
  EXPECT_TRUE(read.has_value()) << read.error() << " in " << r.text;
  return out;
}

bool holds(const Reply& r, std::string_view part) { return r.text.find(part) != std::string::npos; }

// One app core behind the real dispatcher and bodies.
class Page {
 public:
  explicit Page(std::shared_ptr<AppCore> core, std::string network = "regtest") {
    services.network_name = std::move(network);
    services.core.register_core(std::move(core));
  }
  Reply call(std::string_view name, std::string_view args = "{}") {
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(*payload), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    const auto index = match_command(name);
    EXPECT_TRUE(index.has_value()) << name;
    if (!index) return Reply{};
    dispatcher.run(*index, request);
    EXPECT_TRUE(got.has_value()) << name;
    return got.value_or(Reply{});
  }

  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

// Engines over a source with no work; the source the core handed in is
// held as long as the engine holds its own.
void idle_engines(MiningRig& rig) {
  auto idle = std::make_shared<testing::ScriptedSource>();
  MutexLock l(rig.mu);
  rig.engine_hook = [idle](std::shared_ptr<WorkSource> source, std::shared_ptr<guards::MachineMonitor> monitor,
                           const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu) {
    std::shared_ptr<WorkSource> kept(idle.get(), [idle, source](WorkSource*) mutable { source.reset(); });
    return MiningRig::start(std::move(kept), std::move(monitor), settings, std::move(gpu));
  };
}

std::vector<std::string> log_texts(AppCore& core) {
  std::vector<std::string> out;
  for (const LogLine& l : core.app_log().lines()) out.push_back(l.text);
  return out;
}

// A pool that keeps the lines each client sends and answers nothing.
struct RecordingPool {
  Mutex mu;
  std::vector<std::string> lines;
  testing::TestPool pool{[this](testing::PoolConn& c) {
    while (auto line = c.read_line()) {
      MutexLock l(mu);
      lines.push_back(std::move(*line));
    }
  }};
  std::vector<std::string> seen() {
    MutexLock l(mu);
    return lines;
  }
};

class MiningCommands : public ::testing::Test {
 protected:
  MiningCommands() {
    MutexLock l(m.rig->mu);
    m.rig->cards = {test_card(0, GpuVendor::Amd, 3)};
    m.rig->temperatures = {{3, 50.0f}};
  }
  std::size_t starts() {
    MutexLock l(m.rig->mu);
    return m.rig->started.size();
  }

  MiningCore m;
  Page page{m.core};
};

TEST_F(MiningCommands, NothingMiningIsAStatusAndTheStopsAnswerNull) {
  const app::MinerStatus s = read_reply<app::MinerStatus>(page.call("miner_status"));
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.cpu);
  EXPECT_EQ(s.algorithm, "RandomX");
  EXPECT_EQ(s.tries_per_second, 0u);
  EXPECT_EQ(s.paused, std::nullopt);
  EXPECT_EQ(s.fast_mode_needs_tenths, 28u);
  EXPECT_GE(s.threads, 1u);
  // A card is listed, but the graphics lane is off.
  EXPECT_EQ(s.gpus, std::vector<std::string>{"card 0"});
  EXPECT_EQ(s.auto_gpu, 0u);
  EXPECT_EQ(s.gpu, std::nullopt);

  const std::size_t lines = log_texts(*m.core).size();
  for (const char* stop : {"miner_stop", "miner_stop_cpu", "miner_stop_gpu"}) {
    EXPECT_EQ(page.call(stop), Reply::success("null")) << stop;
  }
  EXPECT_EQ(log_texts(*m.core).size(), lines);
}

TEST_F(MiningCommands, TheAppCoresRefusalsComeBackUnchangedAndStartNothing) {
  // The wallet is locked: what reaches the app core without a pool answers
  // the locked sentence; a pool text is read first.
  struct Case {
    const char* command;
    const char* args;
    contract::Message sentence;
  };
  const auto not_an_intensity = [](std::string word) {
    return contract::Message::of("refusals.gpuIntensityUnknown",
                                 {std::move(word)});
  };
  const Case cases[] = {
      {"miner_start", R"({"threads":null,"withGpu":false})", contract::Message(kWalletLockedSaid)},
      // An empty processor pool is a pool given: the reader refuses it.
      {"miner_start", R"({"withGpu":false,"cpuPool":""})", app_core_testing::kBadPoolText},
      {"miner_start", R"({"withGpu":false,"cpuPool":"bad pool","gpuPool":"127.0.0.1:1"})",
       app_core_testing::kBadPoolText},
      // Without a processor pool the graphics pool is not used at all.
      {"miner_start", R"({"withGpu":true,"cpuPool":null,"gpuPool":"bad pool"})", contract::Message(kWalletLockedSaid)},
      {"miner_start_gpu", R"({"index":0})", contract::Message(kWalletLockedSaid)},
      {"miner_start_gpu", R"({"index":0,"intensity":"ultra"})", not_an_intensity("ultra")},
      {"miner_start_gpu", R"({"index":0,"intensity":""})", not_an_intensity("")},
      {"miner_start_gpu", R"({"index":0,"intensity":null,"pool":"bad"})", app_core_testing::kBadPoolText},
      {"miner_config", R"({"threads":2})", contract::Message(kWalletLockedSaid)},
      {"mining_address", "{}", contract::Message(kWalletLockedSaid)},
      {"dev_mine", R"({"count":1})", contract::Message(kWalletLockedSaid)},
      {"pool_link", "{}", contract::Message(kWalletLockedSaid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(page.call(c.command, c.args), Reply::failure(c.sentence));
  }
  EXPECT_EQ(starts(), 0u);
  EXPECT_FALSE(m.core->mining().miner_status().running);
}

TEST_F(MiningCommands, TheProcessorStartsAndStopsOnTheNodesWork) {
  m.open_wallet();
  idle_engines(*m.rig);
  // No thread count: the engine gets the default, as the status shows it
  // while nothing runs.
  const std::uint64_t default_threads = m.core->mining().miner_status().threads;
  app::MinerStatus s = read_reply<app::MinerStatus>(page.call("miner_start", R"({"withGpu":false})"));
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.cpu);
  EXPECT_EQ(s.threads, default_threads);
  EXPECT_EQ(s.lanes, std::vector<std::string>{"CPU mining"});
  EXPECT_EQ(s.shares, std::nullopt);
  EXPECT_EQ(s.gpu, std::nullopt);
  EXPECT_EQ(page.call("miner_stop"), Reply::success("null"));
  EXPECT_EQ(log_texts(*m.core).back(), "Mining stopped");

  s = read_reply<app::MinerStatus>(page.call("miner_start", R"({"threads":1,"withGpu":false})"));
  EXPECT_EQ(s.threads, 1u);
  EXPECT_EQ(log_texts(*m.core).back(), "Mining started on 1 thread");
  {
    // The engine's figures (tries, preparing) move between two looks; what
    // runs, and how, does not.
    const app::MinerStatus through_page = read_reply<app::MinerStatus>(page.call("miner_status"));
    const app::MinerStatus direct = m.core->mining().miner_status();
    EXPECT_EQ(through_page.running, direct.running);
    EXPECT_EQ(through_page.cpu, direct.cpu);
    EXPECT_EQ(through_page.threads, direct.threads);
    EXPECT_EQ(through_page.lanes, direct.lanes);
    EXPECT_EQ(through_page.algorithm, direct.algorithm);
    EXPECT_EQ(through_page.gpus, direct.gpus);
    EXPECT_EQ(through_page.shares, direct.shares);
    EXPECT_EQ(through_page.gpu, direct.gpu);
  }
  EXPECT_TRUE(m.core->mining().miner_status().running);

  EXPECT_EQ(page.call("miner_stop_cpu"), Reply::success("null"));
  EXPECT_EQ(log_texts(*m.core).back(), "Processor mining stopped");
  s = read_reply<app::MinerStatus>(page.call("miner_status"));
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.lanes, std::vector<std::string>{});
  EXPECT_EQ(starts(), 2u);
}

TEST_F(MiningCommands, WithTheGraphicsFlagTheReadableCardMinesToo) {
  m.open_wallet();
  idle_engines(*m.rig);
  const app::MinerStatus s = read_reply<app::MinerStatus>(page.call("miner_start", R"({"threads":1,"withGpu":true})"));
  EXPECT_EQ(s.lanes, (std::vector<std::string>{"CPU mining", "GPU mining"}));
  ASSERT_TRUE(s.gpu.has_value());
  EXPECT_EQ(s.gpu->index, 0u);
  EXPECT_EQ(s.gpu->intensity, "medium");
  EXPECT_EQ(page.call("miner_stop_gpu"), Reply::success("null"));
  EXPECT_EQ(log_texts(*m.core).back(), "GPU mining stopped");
  const app::MinerStatus after = read_reply<app::MinerStatus>(page.call("miner_status"));
  EXPECT_TRUE(after.cpu);
  EXPECT_EQ(after.gpu, std::nullopt);

  // A card started on its own, at the intensity asked; another intensity
  // while it runs is the app core's refusal.
  EXPECT_EQ(page.call("miner_start_gpu", R"({"index":0,"intensity":"high"})").ok(), true);
  EXPECT_EQ(page.call("miner_start_gpu", R"({"index":0,"intensity":"low"})"),
            Reply::failure(contract::Message(app::kGpuIntensityRunningSaid)));
  EXPECT_EQ(read_reply<app::MinerStatus>(page.call("miner_status")).gpu->intensity, "high");
  EXPECT_EQ(page.call("miner_stop"), Reply::success("null"));
  EXPECT_FALSE(m.core->mining().miner_status().running);
}

TEST_F(MiningCommands, ThePoolsOnLoopbackGetTheWalletsMiningAddress) {
  m.open_wallet();
  idle_engines(*m.rig);
  const std::string address = *m.core->mining().mining_address();
  RecordingPool cpu_pool;
  RecordingPool gpu_pool;

  // A processor pool without a graphics pool leaves the card alone.
  app::MinerStatus s = read_reply<app::MinerStatus>(
      page.call("miner_start", R"({"threads":1,"withGpu":true,"cpuPool":")" + cpu_pool.pool.address() + R"("})"));
  EXPECT_EQ(s.lanes, std::vector<std::string>{"CPU mining"});
  EXPECT_EQ(s.shares, (app::ShareCounts{0, 0}));
  EXPECT_EQ(log_texts(*m.core).back(), "Mining started on 1 thread for the pool at " + cpu_pool.pool.address());
  ASSERT_TRUE(eventually([&] { return cpu_pool.seen().size() >= 2; }));
  EXPECT_NE(cpu_pool.seen()[0].find(R"("mining.subscribe")"), std::string::npos) << cpu_pool.seen()[0];
  EXPECT_NE(cpu_pool.seen()[1].find(json_text(address)), std::string::npos) << cpu_pool.seen()[1];
  EXPECT_EQ(page.call("miner_stop_cpu"), Reply::success("null"));
  EXPECT_EQ(read_reply<app::MinerStatus>(page.call("miner_status")).shares, std::nullopt);

  // Both pools: the card mines for its own.
  s = read_reply<app::MinerStatus>(page.call(
      "miner_start", R"({"threads":1,"withGpu":true,"cpuPool":")" + cpu_pool.pool.address() +
                         R"(","gpuPool":")" + gpu_pool.pool.address() + R"("})"));
  ASSERT_TRUE(s.gpu.has_value());
  EXPECT_EQ(s.gpu->shares, (app::ShareCounts{0, 0}));
  EXPECT_EQ(log_texts(*m.core).back(), "GPU mining started on Fake GPU for the pool at " + gpu_pool.pool.address());
  ASSERT_TRUE(eventually([&] { return !gpu_pool.seen().empty(); }));
  EXPECT_NE(gpu_pool.seen()[0].find(R"("kawpow")"), std::string::npos) << gpu_pool.seen()[0];
  EXPECT_EQ(page.call("miner_stop"), Reply::success("null"));

  // One card through a pool.
  s = read_reply<app::MinerStatus>(
      page.call("miner_start_gpu", R"({"index":0,"intensity":"low","pool":")" + gpu_pool.pool.address() + R"("})"));
  ASSERT_TRUE(s.gpu.has_value());
  EXPECT_FALSE(s.cpu);
  EXPECT_EQ(s.gpu->intensity, "low");
  EXPECT_EQ(s.gpu->shares, (app::ShareCounts{0, 0}));
  EXPECT_EQ(page.call("miner_stop"), Reply::success("null"));
  EXPECT_FALSE(m.core->mining().miner_status().running);
}

TEST_F(MiningCommands, ATemperatureThatIsNotFiniteIsWrittenNull) {
  m.open_wallet();
  idle_engines(*m.rig);
  ASSERT_TRUE(page.call("miner_start", R"({"threads":1,"withGpu":false})").ok());
  // A reading first, so that the null below is the reading's and not the
  // absence of one.
  m.monitor->set_temperature(61.5f);
  ASSERT_TRUE(eventually([&] { return holds(page.call("miner_status"), R"("temperature":61.5,)"); }));
  m.monitor->set_temperature(std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(eventually([&] { return holds(page.call("miner_status"), R"("temperature":null,)"); }));
  EXPECT_EQ(page.call("miner_stop"), Reply::success("null"));
}

TEST(MinerStatusWriter, AReadingThatIsNotFiniteIsNullWhereverItStands) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float reading : {nan, inf, -inf}) {
    app::MinerStatus s;
    s.temperature = reading;
    s.gpu = app::GpuLaneStatus{};
    s.gpu->temperature = reading;
    const std::string text = *json::compact(contract::AsReply<app::MinerStatus>{s});
    EXPECT_NE(text.find(R"("paused":null,"temperature":null,"problem":null,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("problem":null,"temperature":null,"paused":null,)"), std::string::npos) << text;
    // Still one JSON record the page can read.
    EXPECT_TRUE(contract::JsonDocument::parse(text).has_value()) << text;
  }
}

TEST_F(MiningCommands, TheMiningAddressAndTheCommandLineMinersSettings) {
  m.open_wallet();
  const std::string address = *m.core->mining().mining_address();
  EXPECT_EQ(page.call("mining_address"), Reply::success(json_text(address)));
  struct Case {
    const char* args;
    std::optional<std::uint64_t> threads;
  };
  for (const Case& c : {Case{"{}", std::nullopt}, Case{R"({"threads":null})", std::nullopt},
                        Case{R"({"threads":1})", 1}, Case{R"({"threads":0})", 0}}) {
    SCOPED_TRACE(c.args);
    const Reply r = page.call("miner_config", c.args);
    EXPECT_EQ(r, Reply::success(json_text(*m.core->mining().miner_config(c.threads))));
    EXPECT_TRUE(holds(r, address)) << r.text;
  }
}

// Over a chain that has its stake records (the mined core's base of 105
// blocks), as the page's "Create 10 test blocks" finds it.
TEST(DevMineCommand, TestBlocksRaiseTheHeightByTheCountAsked) {
  app_core_testing::PinEnv pins;
  app_core_testing::MinedCore m;
  Page page(m.core);
  const auto tip = [&] { return m.node->read_chain([](const ChainView& c) { return c.tip_height(); }); };
  ASSERT_EQ(tip(), 105u);
  EXPECT_EQ(page.call("dev_mine", R"({"count":10})"), Reply::failure(contract::Message(kWalletLockedSaid)));
  ASSERT_TRUE(m.core->session().restore_wallet(app_core_testing::kMiningPassword, app_core_testing::kMiningWords));
  EXPECT_EQ(page.call("dev_mine", R"({"count":10})"), Reply::success("115"));
  EXPECT_EQ(tip(), 115u);
  // None asked: the wallet is brought to the tip, which is told.
  EXPECT_EQ(page.call("dev_mine", R"({"count":0})"), Reply::success("115"));
  EXPECT_EQ(page.call("dev_mine", R"({"count":2})"), Reply::success("117"));
  EXPECT_EQ(m.core->chain_sync().last_sync()->height, 117u);
}

// An app core of `net` with no chain source: what is refused there is
// refused before the chain is looked at.
std::shared_ptr<AppCore> core_on(Network net, const std::shared_ptr<MiningRig>& rig,
                                 app_core_testing::DataFolder& folder, ManualClock& clock) {
  AppCoreParts parts;
  parts.params = &NetworkParams::of(net);
  parts.wallet_folder = folder.wallet();
  parts.kdf = app_core_testing::fast_kdf();
  parts.machine_monitor = std::make_shared<guards::NullMonitor>();
  parts.clocks = AppClocks{&clock, &clock};
  parts.mining = app_core_testing::test_doors(rig);
  parts.gpu_heat = app_core_testing::test_heat(rig);
  return AppCore::create(std::move(parts));
}

TEST(MiningCommandsElsewhere, PoolsOnlyOffTheMainNetworkAndTestBlocksOnlyOnRegtest) {
  app_core_testing::PinEnv pins;
  struct Case {
    Network net;
    const char* command;
    const char* args;
    contract::Message sentence;
  };
  const Case cases[] = {
      {Network::mainnet, "miner_start", R"({"withGpu":false,"cpuPool":"127.0.0.1:3333"})", contract::Message(app::kPoolsTestOnlySaid)},
      {Network::mainnet, "miner_start", R"({"withGpu":true,"cpuPool":"bad"})", contract::Message(app::kPoolsTestOnlySaid)},
      {Network::mainnet, "miner_start_gpu", R"({"index":0,"intensity":"ultra","pool":"127.0.0.1:3334"})",
       contract::Message(app::kPoolsTestOnlySaid)},
      {Network::mainnet, "dev_mine", R"({"count":10})", contract::Message(app::Mining::kRegtestOnlySaid)},
      {Network::testnet, "dev_mine", R"({"count":10})", contract::Message(app::Mining::kRegtestOnlySaid)},
      {Network::testnet, "dev_mine", R"({"count":0})", contract::Message(app::Mining::kRegtestOnlySaid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto rig = std::make_shared<MiningRig>();
    app_core_testing::DataFolder folder;
    ManualClock clock;
    Page page(core_on(c.net, rig, folder, clock), "mainnet");
    EXPECT_EQ(page.call(c.command, c.args), Reply::failure(c.sentence));
    EXPECT_TRUE(rig->started.empty());
  }
}

TEST(MiningCommandsWithoutACard, TheGraphicsCommandsAnswerTheMinersSentence) {
  auto rig = std::make_shared<MiningRig>();
  rig->miners_own_cards = true;  // no card listed: the miner's own door is asked
  MiningCore m(rig);
  Page page(m.core);
  m.open_wallet();
  idle_engines(*rig);
  // A card number no machine has, so the answer is the same on every one.
  const std::string why = "no OpenCL GPU number 4096";
  const Reply none = Reply::failure("This graphics card can't mine: " + why,
                                    Phrase("refusals.gpuCantMine", {PhraseValue::of_text(why)}));
  EXPECT_EQ(page.call("miner_start_gpu", R"({"index":4096})"), none);
  EXPECT_EQ(page.call("miner_start_gpu", R"({"index":4096,"intensity":"high"})"), none);
  EXPECT_TRUE(rig->started.empty());

  // The processor mines alone when no card can be read.
  const app::MinerStatus s = read_reply<app::MinerStatus>(page.call("miner_start", R"({"threads":1,"withGpu":true})"));
  EXPECT_EQ(s.lanes, std::vector<std::string>{"CPU mining"});
  EXPECT_EQ(s.gpus, std::vector<std::string>{});
  EXPECT_EQ(s.auto_gpu, std::nullopt);
  EXPECT_EQ(s.gpu, std::nullopt);
  EXPECT_EQ(page.call("miner_stop_gpu"), Reply::success("null"));
  EXPECT_TRUE(m.core->mining().miner_status().cpu);
  EXPECT_EQ(page.call("miner_stop"), Reply::success("null"));
}

}  // namespace
}  // namespace solvenby::commands
