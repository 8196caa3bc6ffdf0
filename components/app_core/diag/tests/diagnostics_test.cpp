// The diagnostics object over a hand-moved clock: the timing wrapper's
// slow and answered-after lines, the watchdog's stuck, waiting and crowd
// lines as passes see them, their order, and the watchdog thread itself.
#include "app_core/diag/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_core/diag/tests/diag_files.h"
#include "app_core/diag/tests/watchdog_threads.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/eventually.h"

namespace solvenby::diag {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// A Diagnostics of its own over a temporary folder and a manual clock,
// passes made by hand.
struct Scene {
  chain_testing::TempDir dir;
  ManualClock clock{1'700'000'000};
  std::unique_ptr<Diagnostics> diag = std::make_unique<Diagnostics>(
      dir.path(), clock, clock, WatchdogMode::by_hand);
  const std::filesystem::path log_path = diag->log_path();

  // The texts written after "started" (which is checked to come first).
  Texts texts() const {
    Texts all = diag_testing::texts_of(log_path);
    EXPECT_FALSE(all.empty());
    if (all.empty()) return all;
    EXPECT_EQ(all.front(), "started");
    return Texts(all.begin() + 1, all.end());
  }
  // Moves the clock by `d` and makes a pass there.
  void pass_after(std::chrono::nanoseconds d) {
    clock.advance(d);
    diag->watchdog_pass(clock.now());
  }
  // Passes every 5 seconds, as the thread makes them, for `total`.
  void passes_for(std::chrono::seconds total) {
    for (std::chrono::seconds t = 5s; t <= total; t += 5s) pass_after(5s);
  }
};

TEST(DiagnosticsCommands, ACommandTakingFiveSecondsOrMoreGetsItsTookLine) {
  struct Case {
    std::chrono::milliseconds runs;
    Texts want;
  };
  const Case cases[] = {
      {2s, {}},
      {4'900ms, {}},
      {5'000ms, {"command status took 5s"}},
      {5'999ms, {"command status took 5s"}},
      {20s, {"command status took 20s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs.count());
    Scene s;
    const int got = s.diag->time_command("status", [&] {
      s.clock.advance(c.runs);
      return 7;
    });
    EXPECT_EQ(got, 7);  // the body's answer comes back
    EXPECT_EQ(s.texts(), c.want);
  }
}

TEST(DiagnosticsCommands, ALongCommandWaitsThenTookComesBeforeAnsweredAfter) {
  struct Case {
    const char* what;
    std::chrono::seconds first_pass;  // after the command's start; 0: no passes
    Texts want;
  };
  const Case cases[] = {
      {"a pass falls on 30 s", 5s,
       {"command status waiting 30s", "command status took 42s",
        "command status answered after 42s"}},
      {"passes fall 4 s past each 5 s", 4s,
       {"command status waiting 34s", "command status took 42s",
        "command status answered after 42s"}},
      {"no watchdog pass saw it", 0s, {"command status took 42s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.diag->time_command("status", [&] {
      std::chrono::seconds at = 0s;
      if (c.first_pass > 0s) {
        for (std::chrono::seconds next = c.first_pass; next <= 42s; next += 5s) {
          s.pass_after(next - at);
          at = next;
        }
      }
      s.clock.advance(42s - at);
    });
    EXPECT_EQ(s.texts(), c.want);
  }
}

TEST(DiagnosticsCommands, AThrowingBodyStillEndsItsCommand) {
  Scene s;
  EXPECT_THROW(s.diag->time_command("send",
                                    [&] {
                                      s.clock.advance(6s);
                                      throw std::runtime_error("refused");
                                    }),
               std::runtime_error);
  s.pass_after(60s);  // a command left registered would be "waiting" now
  EXPECT_EQ(s.texts(), Texts{"command send took 6s"});
}

TEST(DiagnosticsCommands, EndingAnUnknownIdChangesNothing) {
  Scene s;
  const std::uint64_t status = s.diag->begin_command("status");
  s.diag->end_command(status + 1);  // never given out
  s.diag->end_command(kNoCommand);
  s.pass_after(30s);  // "status" is still registered
  s.diag->end_command(status);
  s.diag->end_command(status);  // ended already: no second line
  s.diag->log_slow_command("status", 4);  // below the slow mark: nothing
  EXPECT_EQ(s.texts(),
            (Texts{"command status waiting 30s", "command status answered after 30s"}));
}

TEST(DiagnosticsCommands, ACrowdOfCommandsGetsOneLinePerEpisodeAsPassesSampleIt) {
  Scene s;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 30; ++i) ids.push_back(s.diag->begin_command("status"));
  s.diag->watchdog_pass(s.clock.now());  // the crowd is first seen now
  s.passes_for(60s);
  // Between two passes the count dips to 24 and comes back: no pass saw
  // it, so the episode goes on.
  for (int i = 0; i < 6; ++i) s.diag->end_command(ids[i]);
  for (int i = 0; i < 6; ++i) ids[i] = s.diag->begin_command("status");
  s.passes_for(30s);
  // A pass sees 24: the episode ends; back at 25 a new one counts afresh.
  for (int i = 0; i < 6; ++i) s.diag->end_command(ids[i]);
  s.pass_after(5s);
  ids[0] = s.diag->begin_command("status");
  s.passes_for(30s);  // first seen at the first of these passes
  const auto crowd_lines = [&] {
    Texts lines;
    for (const std::string& t : s.texts()) {
      if (t.find("commands in flight") != std::string::npos) lines.push_back(t);
    }
    return lines;
  };
  EXPECT_EQ(crowd_lines(), Texts{"30 commands in flight for 30s"});
  s.pass_after(5s);
  EXPECT_EQ(crowd_lines(), (Texts{"30 commands in flight for 30s", "25 commands in flight for 30s"}));
}

TEST(DiagnosticsSteps, AStepRunningThirtySecondsGetsOneStuckLineAndItsEnd) {
  struct Case {
    std::chrono::seconds runs;
    bool passes;  // whether watchdog passes watched it
    Texts want;
  };
  const Case cases[] = {
      {29s, true, {}},
      {61s, true, {"sync loop stuck 30s in btc_sync", "sync loop btc_sync ended after 61s"}},
      {61s, false, {}},  // never reported stuck: its end is not worth a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs.count());
    Scene s;
    const std::shared_ptr<StageRecorder> loop = s.diag->create_recorder("sync loop");
    EXPECT_EQ(loop->loop_name(), "sync loop");
    loop->enter("btc_sync");
    if (c.passes) {
      s.passes_for(c.runs);
      s.pass_after(c.runs % 5s);  // and one at its last moment
    } else {
      s.clock.advance(c.runs);
    }
    loop->idle();
    s.passes_for(60s);  // an idle loop is never stuck
    EXPECT_EQ(s.texts(), c.want);
  }
}

TEST(DiagnosticsSteps, EveryEnterStartsANewStepEvenUnderTheSameName) {
  Scene s;
  const std::shared_ptr<StageRecorder> loop = s.diag->create_recorder("sync loop");
  loop->enter("btc_sync");
  s.passes_for(25s);
  loop->enter("btc_sync");  // the count starts again
  s.passes_for(25s);
  EXPECT_EQ(s.texts(), Texts{});
  s.passes_for(5s);
  loop->enter("ltc_sync");  // the stuck one ends, the next step runs
  s.passes_for(35s);
  loop->set("eth_sync", s.clock.now() + 2s);  // ended at a moment the loop gives
  EXPECT_EQ(s.texts(),
            (Texts{"sync loop stuck 30s in btc_sync", "sync loop btc_sync ended after 30s",
                   "sync loop stuck 30s in ltc_sync", "sync loop ltc_sync ended after 37s"}));
}

TEST(DiagnosticsSteps, APassWritesStuckStepsInCreationOrderThenWaitingCommandsThenTheCrowd) {
  Scene s;
  const auto sync = s.diag->create_recorder("sync loop");
  const auto price = s.diag->create_recorder("price thread");
  const auto chat = s.diag->create_recorder("chat thread");
  chat->enter("chat_tick");  // entered first, made last
  price->idle();
  sync->enter("btc_sync");
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(s.diag->begin_command(i == 0 ? "send" : "status"));
  s.diag->watchdog_pass(s.clock.now());
  s.pass_after(30s);
  Texts want = {"sync loop stuck 30s in btc_sync", "chat thread stuck 30s in chat_tick",
                "command send waiting 30s"};
  want.insert(want.end(), 24, "command status waiting 30s");
  want.push_back("25 commands in flight for 30s");
  EXPECT_EQ(s.texts(), want);
}

TEST(DiagnosticsSteps, ARecorderOutlivingItsDiagnosticsWritesNothingMore) {
  Scene s;
  const std::shared_ptr<StageRecorder> loop = s.diag->create_recorder("xmr thread");
  loop->enter("xmr_scan");
  s.pass_after(30s);
  s.diag.reset();
  loop->idle();  // its step had a stuck line, but the log is gone
  loop->enter("xmr_scan");
  EXPECT_EQ(s.texts(), Texts{"xmr thread stuck 30s in xmr_scan"});
}

TEST(DiagnosticsWatchdog, TheThreadPassesWhenTheClockMovesAndDestructionJoinsIt) {
  chain_testing::TempDir dir;
  ManualClock clock(1'700'000'000);
  auto diag = std::make_unique<Diagnostics>(dir.path(), clock, clock);
  const std::shared_ptr<StageRecorder> loop = diag->create_recorder("sync loop");
  loop->enter("btc_sync");
  ASSERT_TRUE(common_testing::eventually([] { return diag_testing::watchdog_threads() == 1; }));
  clock.advance(30s);  // past the first pass's 5 s, and the step stuck
  const auto written = [&](const Texts& want) {
    return common_testing::eventually(
        [&] { return diag_testing::texts_of(dir.path() / "diag.log") == want; });
  };
  ASSERT_TRUE(written({"started", "sync loop stuck 30s in btc_sync"}));
  // The next pass is due 5 s after that one, so a new step stuck in its
  // turn is seen too.
  loop->enter("ltc_sync");
  clock.advance(30s);
  ASSERT_TRUE(written({"started", "sync loop stuck 30s in btc_sync",
                       "sync loop btc_sync ended after 30s", "sync loop stuck 30s in ltc_sync"}));
  // The thread now waits for a moment the clock never reaches: only the
  // stop ends its pause.
  diag.reset();
  EXPECT_TRUE(common_testing::eventually([] { return diag_testing::watchdog_threads() == 0; }));
}

}  // namespace
}  // namespace solvenby::diag
