// The program's one installed Diagnostics: requests before it is started
// are dropped, a second start keeps the first, the free functions reach it,
// and when the last handle goes it is stopped and uninstalled.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_core/diag/diagnostics.h"
#include "app_core/diag/tests/diag_files.h"
#include "app_core/diag/tests/watchdog_threads.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/eventually.h"

namespace solvenby::diag {
namespace {

using namespace std::chrono_literals;
using diag_testing::texts_of;
using diag_testing::watchdog_threads;
using Texts = std::vector<std::string>;

TEST(DiagInstallTest, StartInstallsOnceAndTheLastHandleUninstalls) {
  chain_testing::TempDir first_dir;
  chain_testing::TempDir second_dir;
  ManualClock clock(1'700'000'000);
  const auto first_log = first_dir.path() / "diag.log";
  const auto second_log = second_dir.path() / "diag.log";

  // Nothing installed: everything is dropped, commands still run.
  EXPECT_EQ(installed(), nullptr);
  log("dropped");
  EXPECT_EQ(begin_command("status"), kNoCommand);
  end_command(kNoCommand);
  log_slow_command("status", 60);
  EXPECT_EQ(time_command("status", [] { return 3; }), 3);
  const std::shared_ptr<StageRecorder> early = StageRecorder::create("price thread");
  early->enter("price_tick");
  early->idle();

  std::shared_ptr<Diagnostics> diag = start(first_dir.path(), clock, clock);
  ASSERT_NE(diag, nullptr);
  EXPECT_EQ(installed(), diag);
  EXPECT_EQ(diag->log_path(), first_log);
  {
    // A second start, with another folder, changes nothing.
    std::shared_ptr<Diagnostics> again = start(second_dir.path(), clock, clock);
    EXPECT_EQ(again, diag);
  }
  EXPECT_FALSE(std::filesystem::exists(second_log));
  ASSERT_TRUE(common_testing::eventually([] { return watchdog_threads() == 1; }));

  log("hello");
  // Made before the 7 s move: a pass that move sets off may read the clock
  // only after the 30 s move below, and must already see the loop.
  const std::shared_ptr<StageRecorder> loop = StageRecorder::create("sync loop");
  time_command("status", [&] { clock.advance(7s); });
  loop->enter("btc_sync");
  clock.advance(30s);  // the watchdog thread's pass finds the step stuck
  ASSERT_TRUE(common_testing::eventually([&] { return texts_of(first_log).size() == 4; }));
  loop->idle();
  EXPECT_EQ(texts_of(first_log), (Texts{"started", "hello", "command status took 7s",
                                        "sync loop stuck 30s in btc_sync",
                                        "sync loop btc_sync ended after 30s"}));
  EXPECT_EQ(watchdog_threads(), 1);  // one watchdog, however many starts

  diag.reset();  // the last handle: stopped, joined, uninstalled
  EXPECT_EQ(installed(), nullptr);
  // A joined thread's task can stay listed a moment after the join.
  EXPECT_TRUE(common_testing::eventually([] { return watchdog_threads() == 0; }));
  log("dropped too");
  loop->enter("btc_sync");
  EXPECT_EQ(texts_of(first_log).size(), 5u);

  // Once uninstalled, a start installs anew.
  diag = start(second_dir.path(), clock, clock);
  EXPECT_EQ(installed(), diag);
  log("second");
  EXPECT_EQ(texts_of(second_log), (Texts{"started", "second"}));
  diag.reset();
  EXPECT_EQ(installed(), nullptr);
}

}  // namespace
}  // namespace solvenby::diag
