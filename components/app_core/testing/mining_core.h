// A full-node AppCore for the mining tests: over a regtest node on
// loopback (node_testing::SyncNode, genesis only), with a machine monitor
// the test sets, graphics cards listed and read as the test says, cards
// prepared as scripted ones (the index and work size asked for recorded;
// or by the miner itself when the rig says so),
// a pool reader of plain "host:port" texts, and an optional hook in front
// of the engines' start. Member order matters: the rig and the node
// outlive the core, which is destroyed first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/mining/gpu_heat.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/unicode_props.h"
#include "miner/testing/fakes.h"
#include "node/api/node_ports.h"
#include "node/testing/sync_nodes.h"

namespace solvenby::app_core_testing {

inline constexpr const char* kMiningPassword = "correct horse battery";
inline constexpr const char* kMiningWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The test pool reader's refusal, for texts starting with "bad".
inline constexpr const char* kBadPoolText = "That is not a pool address.";

// What the core's mining doors answer. The doors read it under its lock,
// so a test may change it between calls.
struct MiningRig {
  Mutex mu;
  std::vector<gpu::GpuInfo> cards;
  std::map<std::uint32_t, float> temperatures;  // by PCI bus; absent: unreadable
  std::optional<std::string> prepare_error;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> prepared;  // index, work size
  std::shared_ptr<testing::FakeGpu> card = std::make_shared<testing::FakeGpu>();
  // In front of every engine start when set: it may start the engine
  // itself (the miner's own start is `start`) or answer an error.
  std::function<Result<MinerEngine, std::string>(
      std::shared_ptr<WorkSource>, std::shared_ptr<guards::MachineMonitor>, const MinerSettings&,
      std::shared_ptr<GpuDevice>)>
      engine_hook;
  std::vector<MinerSettings> started;  // the settings of every engine start asked for
  // Cards prepared by the miner's own door (OpenCL on this machine) instead
  // of the scripted card; read once, when the doors are made.
  bool miners_own_cards = false;

  static Result<MinerEngine, std::string> start(std::shared_ptr<WorkSource> source,
                                                std::shared_ptr<guards::MachineMonitor> monitor,
                                                const MinerSettings& settings,
                                                std::shared_ptr<GpuDevice> gpu) {
    if (gpu) return MinerEngine::start_gpu(std::move(source), std::move(monitor), settings, std::move(gpu));
    return MinerEngine::start_cpu(std::move(source), std::move(monitor), settings);
  }
};

// A card of `kind` at `bus`, named "card <index>".
inline gpu::GpuInfo test_card(std::uint64_t index, gpu::GpuVendor kind, std::uint32_t bus) {
  gpu::GpuInfo g;
  g.name = "card " + std::to_string(index);
  g.kind = kind;
  g.pci_bus = bus;
  g.index = index;
  return g;
}

inline app::MiningDoors test_doors(const std::shared_ptr<MiningRig>& rig) {
  app::MiningDoors doors;
  if (!rig->miners_own_cards) {
    doors.prepare_gpu = [rig](std::uint64_t index, std::uint64_t work_size)
        -> Result<std::shared_ptr<GpuDevice>, std::string> {
      MutexLock l(rig->mu);
      rig->prepared.emplace_back(index, work_size);
      if (rig->prepare_error) return fail(*rig->prepare_error);
      return std::shared_ptr<GpuDevice>(rig->card);
    };
  }
  doors.start_engine = [rig](std::shared_ptr<WorkSource> source,
                             std::shared_ptr<guards::MachineMonitor> monitor,
                             const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu) {
    decltype(rig->engine_hook) hook;
    {
      MutexLock l(rig->mu);
      rig->started.push_back(settings);
      hook = rig->engine_hook;
    }
    if (hook) return hook(std::move(source), std::move(monitor), settings, std::move(gpu));
    return MiningRig::start(std::move(source), std::move(monitor), settings, std::move(gpu));
  };
  doors.pool_config = [](std::string_view text,
                         std::uint8_t) -> Result<app::MinerPoolTarget, std::string> {
    const std::string_view t = unicode::trim_white_space(text);
    if (t.empty() || t.starts_with("bad")) return fail(std::string(kBadPoolText));
    return app::MinerPoolTarget{std::string(t), std::nullopt};
  };
  return doors;
}

inline std::shared_ptr<app::GpuHeat> test_heat(const std::shared_ptr<MiningRig>& rig) {
  return std::make_shared<app::GpuHeat>(
      [rig] {
        MutexLock l(rig->mu);
        return rig->cards;
      },
      [rig](gpu::GpuVendor, std::uint32_t bus) -> std::optional<float> {
        MutexLock l(rig->mu);
        auto it = rig->temperatures.find(bus);
        if (it == rig->temperatures.end()) return std::nullopt;
        return it->second;
      });
}

// Full-node mode over a regtest node with the rig's doors. The graphics
// cards are listed at the first look, so set rig->cards before that.
class MiningCore {
 public:
  explicit MiningCore(std::shared_ptr<MiningRig> r = std::make_shared<MiningRig>())
      : rig(std::move(r)), core(make_core()) {}
  ~MiningCore() { core->mining().miner_stop(); }

  // The wallet, restored from fixed words (so it may mine at once).
  void open_wallet() {
    auto r = core->session().restore_wallet(kMiningPassword, kMiningWords);
    ASSERT_TRUE(r) << r.error();
  }

  PinEnv pins;  // first: the pin files stay out of the real state folder
  std::shared_ptr<MiningRig> rig;
  std::shared_ptr<testing::FakeMonitor> monitor = std::make_shared<testing::FakeMonitor>();
  ManualClock clock;
  node_testing::SyncNode node;
  DataFolder folder;
  std::shared_ptr<AppCore> core;

 private:
  std::shared_ptr<AppCore> make_core() {
    auto ports = std::make_shared<NodePorts>(node.node, NodePortsOptions{.running = true, .anchors = {}});
    AppCoreParts parts;
    parts.mode = AppMode::full_node;
    parts.chain = ChainSource{ports, ports->ports()};
    parts.params = &node.node->params();
    parts.wallet_folder = folder.wallet();
    parts.kdf = fast_kdf();
    parts.machine_monitor = monitor;
    parts.services = loopback_services();
    parts.clocks = AppClocks{&clock, &clock};
    parts.gpu_heat = test_heat(rig);
    parts.mining = test_doors(rig);
    return AppCore::create(std::move(parts));
  }
};

}  // namespace solvenby::app_core_testing
