// AppCore::miner_status while both engines run (a processor engine of two
// threads and a graphics engine on a scripted card, both idle on a source
// without work), beside the bare MinerEngine::status calls of two engines
// started the same way, in the same run: what the status adds on top of
// the two snapshots (the published view of the slots, the pools, the
// device names, the first readable card, the words). The status is timed
// as the command's poll takes it, into one reply kept from call to call,
// and as a fresh reply returned by value. Each iteration times a batch of
// each; the counters are the means per call and the ratios to the bare
// calls (the goal for the kept reply: at most 1.5). The pin files are
// under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/mining/gpu_heat.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "miner/guards/machine_monitor.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// No work at all: the engines' threads wait and retry.
class IdleSource final : public WorkSource {
 public:
  Result<Hash256, std::string> tip_id() override { return fail(std::string("no work")); }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override { return std::nullopt; }
  Result<Block, MineError> block_template(const Hash256&, PowAlgo) override {
    return fail(MineError::other("no work"));
  }
  Result<void, MineError> submit_block(const Block&) override { return {}; }
  std::optional<Hash256> seed_hash(const Block&) override { return std::nullopt; }
  std::uint64_t work_generation() override { return 0; }
};

class IdlePort final : public ports::MiningPort {
 public:
  WorkSource* work_source() override { return &source; }
  std::optional<ports::LaneRoom> lane_room() override { return std::nullopt; }
  Result<void, std::string> mine_dev_block(const Hash256&) override {
    return fail(std::string("no blocks"));
  }
  IdleSource source;
};

class QuietCard final : public GpuDevice {
 public:
  std::string name() const override { return "Bench GPU"; }
  std::optional<float> temperature() const override { return 55.0f; }
  std::uint64_t nonces_per_call() const override { return 1024; }
  std::optional<std::uint64_t> memory_bytes() const override { return std::nullopt; }
  Result<std::optional<GpuFound>, std::string> search(const Hash256&, std::uint64_t, const U256&,
                                                      std::uint64_t, std::uint64_t) override {
    return std::optional<GpuFound>{};
  }
};

double us_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count();
}

void BM_MinerStatusBesideEngineSnapshots(benchmark::State& state) {
  app_core_testing::PinEnv pins;
  app_core_testing::DataFolder folder;
  ManualClock clock;
  auto port = std::make_shared<IdlePort>();
  auto monitor = std::make_shared<guards::NullMonitor>();
  AppCoreParts parts;
  parts.mode = AppMode::full_node;
  parts.chain.owner = port;
  parts.chain.ports.mining = port.get();
  parts.params = &NetworkParams::of(Network::regtest);
  parts.wallet_folder = folder.wallet();
  parts.kdf = app_core_testing::fast_kdf();
  parts.machine_monitor = monitor;
  parts.services = app_core_testing::loopback_services();
  parts.clocks = AppClocks{&clock, &clock};
  gpu::GpuInfo card;
  card.name = "Bench GPU";
  card.kind = gpu::GpuVendor::Amd;
  card.pci_bus = 3;
  parts.gpu_heat = std::make_shared<app::GpuHeat>(
      [card] { return std::vector<gpu::GpuInfo>{card}; },
      [](gpu::GpuVendor, std::uint32_t) -> std::optional<float> { return 55.0f; });
  parts.mining.prepare_gpu = [](std::uint64_t, std::uint64_t)
      -> Result<std::shared_ptr<GpuDevice>, std::string> { return std::make_shared<QuietCard>(); };
  auto core = AppCore::create(std::move(parts));
  if (auto r = core->session().restore_wallet(kPassword, kWords); !r) {
    state.SkipWithError(r.error().english().c_str());
    return;
  }
  auto started = core->mining().start_mining(2, true, std::nullopt);
  if (!started || started->lanes.size() != 2) {
    state.SkipWithError(started ? "both engines did not start" : started.error().english().c_str());
    return;
  }

  // The bare engines, started as the core starts its own.
  MinerSettings settings = MinerSettings::defaults(Hash256{}, Network::regtest);
  settings.threads = 2;
  auto source = std::shared_ptr<WorkSource>(port, &port->source);
  auto cpu = MinerEngine::start_cpu(source, monitor, settings);
  auto gpu = MinerEngine::start_gpu(source, monitor, settings, std::make_shared<QuietCard>());
  if (!cpu || !gpu) {
    state.SkipWithError("the bare engines did not start");
    return;
  }

  // Each timing covers a batch of calls, so the clock's own cost stays out
  // of the ratio.
  constexpr int kBatch = 32;
  double bare = 0, kept = 0, by_value = 0;
  app::MinerStatus reply;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      EngineStatus a = cpu->status();
      EngineStatus b = gpu->status();
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
    }
    bare += us_since(t) / kBatch;
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      core->mining().miner_status(reply);
      benchmark::DoNotOptimize(reply);
    }
    kept += us_since(t) / kBatch;
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      app::MinerStatus s = core->mining().miner_status();
      benchmark::DoNotOptimize(s);
    }
    by_value += us_since(t) / kBatch;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bare / n;
  state.counters["miner_status_us"] = kept / n;
  state.counters["ratio"] = kept / bare;
  state.counters["by_value_us"] = by_value / n;
  state.counters["by_value_ratio"] = by_value / bare;
  core->mining().miner_stop();
}
BENCHMARK(BM_MinerStatusBesideEngineSnapshots)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
