// The tray over the running app core: mining started and stopped by the
// page's commands, a pause for heat and the tray's own "Stop mining" show
// in the refresher's texts, picture and stop entry.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/testing/mining_core.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "contract/envelope.h"
#include "shell/desktop/desktop_core.h"
#include "shell/desktop/tray.h"
#include "shell/testing/fake_desktop.h"

namespace solvenby::shell {
namespace {

using app_core_testing::MiningCore;
using app_core_testing::MiningRig;
using common_testing::eventually;
using shell_testing::FakeTray;

// Engines over a source with no work, so the test pays for no hashing.
void idle_engines(MiningRig& rig) {
  auto idle = std::make_shared<testing::ScriptedSource>();
  MutexLock l(rig.mu);
  rig.engine_hook = [idle](std::shared_ptr<WorkSource> source, std::shared_ptr<guards::MachineMonitor> monitor,
                           const MinerSettings& settings, std::shared_ptr<GpuDevice> gpu) {
    std::shared_ptr<WorkSource> kept(idle.get(), [idle, source](WorkSource*) mutable { source.reset(); });
    return MiningRig::start(std::move(kept), std::move(monitor), settings, std::move(gpu));
  };
}

class TrayMining : public ::testing::Test {
 protected:
  TrayMining() {
    m.open_wallet();
    idle_engines(*m.rig);
    services.network_name = "regtest";
    services.core.register_core(m.core);
  }
  contract::Reply call(std::string_view name, std::string_view args = "{}") {
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    std::optional<contract::Reply> got;
    commands::CommandRequest request{std::string(name), std::move(*payload), 1,
                                     commands::Responder([&](contract::Reply r) { got = std::move(r); })};
    dispatcher.run(*commands::match_command(name), request);
    EXPECT_TRUE(got.has_value() && got->ok()) << name << (got ? ": " + got->text : "");
    return got.value_or(contract::Reply{});
  }
  // One pass; the calls it made on the tray.
  std::vector<std::string> pass() {
    tray.clear();
    refresher.pass();
    return tray.calls();
  }

  MiningCore m;
  commands::CommandServices services;
  commands::CommandPool pool;
  commands::Dispatcher dispatcher{services, pool};
  std::unique_ptr<DesktopCore> desktop = app_core_desktop(m.core);
  FakeTray tray;
  TrayRefresher refresher{desktop.get(), tray, true};
};

const std::vector<std::string> kNotMining{"tooltip: Solvenby", "badged: 0", "label: Not mining", "stop: 0"};
// The idle engine is on, but its source's "nothing yet" keeps it from
// trying: the tray says so, as the Mine page does, and it can be stopped.
const std::vector<std::string> kCpuHeld{"tooltip: Solvenby: not mining right now — CPU mining (hit a problem)",
                                        "badged: 0", "label: Not mining right now: CPU mining (hit a problem)",
                                        "stop: 1"};

TEST_F(TrayMining, TheTextsFollowTheMiningCommands) {
  EXPECT_EQ(pass(), kNotMining);
  call("miner_start", R"({"threads":1,"withGpu":false})");
  ASSERT_TRUE(eventually([&] { return m.core->mining().miner_status().problem.has_value(); }));
  EXPECT_EQ(pass(), kCpuHeld);
  EXPECT_EQ(desktop->mining_menu_state(), (std::vector<MiningLane>{{"CPU mining", false, true}}));

  // Too hot: the lane waits, and the tray says it is paused.
  m.monitor->set_temperature(95.0f);
  ASSERT_TRUE(eventually([&] { return m.core->mining().miner_status().paused == "hot"; }));
  EXPECT_EQ(pass(), (std::vector<std::string>{"tooltip: Solvenby: mining is on, paused — CPU mining (paused)",
                                              "badged: 1", "label: Mining is on, paused: CPU mining (paused)",
                                              "stop: 1"}));
  EXPECT_EQ(desktop->mining_menu_state(), (std::vector<MiningLane>{{"CPU mining", true}}));

  call("miner_stop");
  EXPECT_EQ(pass(), kNotMining);
  EXPECT_EQ(pass(), std::vector<std::string>{});
  EXPECT_EQ(desktop->mining_menu_state(), std::vector<MiningLane>{});
}

TEST_F(TrayMining, TheTraysStopEntryStopsWhatThePageStarted) {
  call("miner_start", R"({"threads":1,"withGpu":false})");
  ASSERT_TRUE(eventually([&] { return m.core->mining().miner_status().problem.has_value(); }));
  EXPECT_EQ(pass(), kCpuHeld);
  desktop->stop_mining();
  EXPECT_FALSE(m.core->mining().miner_status().running);
  EXPECT_EQ(m.core->app_log().lines().back().text, "Mining stopped");
  EXPECT_EQ(pass(), kNotMining);
  // The page sees it too.
  EXPECT_NE(call("miner_status").text.find(R"({"running":false,)"), std::string::npos);
}

}  // namespace
}  // namespace solvenby::shell
