// The app core's worker loops over a regtest node on loopback, on the
// manual clock: the four loops and the sync loop's stages in their order,
// each loop's pause on the clock, notices of a stage shown as they come,
// a stage that throws told once and recorded as a crash once while its
// loop goes on, and a try-again that throws recorded too; the sync loop's
// pause ended by a new tip with the clock standing still, and the views'
// generation told after its sync pass; stop() ending every pause at once
// and joining everything; and try-again's ten-second gate and its dial of
// the saved nodes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/mined_node.h"
#include "app_core/testing/pin_env.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "common/thread_name.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using common_testing::eventually;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// What the hooks saw, read from the test thread.
class Seen {
 public:
  app::LoopHooks hooks() {
    app::LoopHooks h;
    h.on_stage = [this](std::string_view loop, std::string_view stage) {
      MutexLock lock(mu_);
      current_[std::string(loop)].push_back(std::string(stage));
    };
    h.on_round = [this](std::string_view loop) {
      MutexLock lock(mu_);
      rounds_[std::string(loop)].push_back(std::move(current_[std::string(loop)]));
      current_.erase(std::string(loop));
    };
    h.show_notice = [this](const Notice& n) {
      MutexLock lock(mu_);
      shown_.push_back(n.title);
    };
    h.views_changed = [this](std::uint64_t generation) {
      MutexLock lock(mu_);
      told_.push_back(generation);
    };
    h.record_crash = [this](const std::exception_ptr& caught, const std::source_location& where) {
      std::string what;
      try {
        std::rethrow_exception(caught);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
        what = "?";
      }
      MutexLock lock(mu_);
      crashes_.push_back(
          {thread_name(), std::filesystem::path(where.file_name()).filename().string(), what});
    };
    return h;
  }
  // A crash record: the failing thread's own name, the catching file, the
  // exception's text.
  struct Crash {
    std::string thread;
    std::string file;
    std::string what;
    bool operator==(const Crash&) const = default;
  };
  std::vector<Crash> crashes() {
    MutexLock lock(mu_);
    return crashes_;
  }
  std::vector<std::uint64_t> told() {
    MutexLock lock(mu_);
    return told_;
  }
  std::size_t rounds(const std::string& loop) {
    MutexLock lock(mu_);
    return rounds_[loop].size();
  }
  std::vector<std::string> stages(const std::string& loop, std::size_t round) {
    MutexLock lock(mu_);
    return rounds_[loop].at(round);
  }
  std::vector<std::string> shown() {
    MutexLock lock(mu_);
    return shown_;
  }

 private:
  Mutex mu_;
  std::map<std::string, std::vector<std::string>> current_ GUARDED_BY(mu_);
  std::map<std::string, std::vector<std::vector<std::string>>> rounds_ GUARDED_BY(mu_);
  std::vector<std::string> shown_ GUARDED_BY(mu_);
  std::vector<std::uint64_t> told_ GUARDED_BY(mu_);
  std::vector<Crash> crashes_ GUARDED_BY(mu_);
};

class Loops : public ::testing::Test {
 protected:
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
  Seen seen;
};

TEST_F(Loops, EachLoopRunsItsStagesInOrderAndPausesOnTheClock) {
  app::LoopHooks hooks = seen.hooks();
  hooks.swap_reminder = [] { return std::vector<Notice>(); };
  core.start_loops(std::move(hooks));
  core.start_loops(seen.hooks());  // a second start does nothing

  const char* loops[] = {"sync loop", "price thread", "xmr thread", "chat thread"};
  ASSERT_TRUE(eventually([&] {
    for (const char* l : loops)
      if (seen.rounds(l) < 1) return false;
    return true;
  }));
  EXPECT_EQ(seen.stages("sync loop", 0),
            (std::vector<std::string>{"wake_check", "sync", "btc_sync", "ltc_sync", "swap_tick", "offer_tick",
                                      "helper_tick", "delegation_tick", "relay_on_their_way", "check_events", "swap_reminder"}));
  EXPECT_EQ(seen.stages("price thread", 0), (std::vector<std::string>{"price_tick", "sol_tick", "eth_tick"}));
  EXPECT_EQ(seen.stages("xmr thread", 0), (std::vector<std::string>{"xmr_tick"}));
  EXPECT_EQ(seen.stages("chat thread", 0), (std::vector<std::string>{"swaps_checked", "chat_tick"}));

  // One second: only the chat thread's pause is over.
  m.clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return seen.rounds("chat thread") >= 2; }));
  EXPECT_EQ(seen.rounds("sync loop"), 1u);
  m.clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return seen.rounds("sync loop") >= 2; }));
  EXPECT_EQ(seen.rounds("price thread"), 1u);
  EXPECT_EQ(seen.rounds("xmr thread"), 1u);
  m.clock.advance(3s);
  ASSERT_TRUE(eventually(
      [&] { return seen.rounds("price thread") >= 2 && seen.rounds("xmr thread") >= 2; }));

  // A locked wallet: the loops keep going and nothing is shown.
  EXPECT_TRUE(seen.shown().empty());
  // stop() ends the pauses at once (the clock stands still) and joins.
  core.stop();
  const std::size_t after = seen.rounds("sync loop");
  core.start_loops(seen.hooks());  // nothing starts after a stop
  m.clock.advance(10s);
  EXPECT_EQ(seen.rounds("sync loop"), after);
  core.stop();  // idempotent
}

TEST_F(Loops, TheSyncLoopSyncsTheWalletAndShowsWhatCheckEventsRecorded) {
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  app::Preferences prefs;
  prefs.notify_received = true;
  ASSERT_TRUE(core.settings().set_preferences(prefs));
  core.start_loops(seen.hooks());
  ASSERT_TRUE(eventually([&] { return seen.rounds("sync loop") >= 1; }));
  EXPECT_TRUE(core.chain_sync().last_sync());  // the round's sync caught the wallet up

  m.pay_wallet(1, 50'000'000);
  m.clock.advance(2s);
  ASSERT_TRUE(eventually([&] { return !seen.shown().empty(); }));
  EXPECT_EQ(seen.shown().front(), "Payment on its way");
  core.stop();
}

TEST_F(Loops, ANewTipEndsTheSyncLoopsPauseAndTheMovedViewsAreTold) {
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
  core.start_loops(seen.hooks());
  ASSERT_TRUE(eventually([&] {
    return seen.rounds("sync loop") >= 1 && !seen.told().empty() &&
           seen.rounds("chat thread") >= 1 && seen.rounds("price thread") >= 1;
  }));
  // The first pass is told: nothing was read before it.
  const std::vector<std::uint64_t> first = seen.told();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], core.status().views_generation());

  // The clock stands still, so only the block can end the 2 s pause; the
  // wallet's pass after it moves what the overview shows.
  const std::uint64_t height = m.node->read_chain([](const ChainView& c) { return c.tip_height(); });
  ASSERT_EQ(app_core_testing::mine_blocks(*m.node, m.finder.lock(), 1).size(), 1u);
  ASSERT_TRUE(eventually([&] { return seen.rounds("sync loop") >= 2 && seen.told().size() >= 2; }));
  EXPECT_GT(seen.told().back(), first[0]);
  auto v = core.status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->chain_height, height + 1);
  EXPECT_EQ(v->wallet_height, height + 1);
  // The other loops still wait on the clock.
  EXPECT_EQ(seen.rounds("chat thread"), 1u);
  EXPECT_EQ(seen.rounds("price thread"), 1u);
  core.stop();
}

TEST_F(Loops, AStageThatThrowsIsToldOnceAndItsLoopGoesOn) {
  app::LoopHooks hooks = seen.hooks();
  std::atomic<int> calls{0};
  hooks.swap_reminder = [&calls]() -> std::vector<Notice> {
    if (calls.fetch_add(1) % 2 == 0) throw std::runtime_error("the reminder's file is gone");
    throw 7;  // not even an exception type
  };
  core.start_loops(std::move(hooks));
  ASSERT_TRUE(eventually(
      [&] { return seen.rounds("sync loop") >= 1 && seen.rounds("chat thread") >= 1; }));
  m.clock.advance(2s);
  ASSERT_TRUE(eventually([&] { return seen.rounds("sync loop") >= 2; }));
  m.clock.advance(2s);
  ASSERT_TRUE(eventually([&] { return seen.rounds("sync loop") >= 3; }));
  // Every round ran to its end, the failing stage included; the failure was
  // shown once and recorded as a notice, naming the stage and the error.
  EXPECT_EQ(seen.stages("sync loop", 2).back(), "swap_reminder");
  EXPECT_GE(calls.load(), 3);
  EXPECT_EQ(seen.shown(), (std::vector<std::string>{"Something went wrong in the background"}));
  const std::vector<Notice> recorded = core.settings().notices();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_NE(recorded[0].body.find("\"swap_reminder\" step of the sync loop"), std::string::npos)
      << recorded[0].body;
  EXPECT_NE(recorded[0].body.find("the reminder's file is gone"), std::string::npos);
  EXPECT_EQ(recorded[0].title_phrase, notice_said("backgroundFailed"));
  EXPECT_EQ(recorded[0].body_phrase,
            notice_said("backgroundFailedBody", {PhraseValue::of_text("swap_reminder"), PhraseValue::of_text("sync loop"),
                                                 PhraseValue::of_text("the reminder's file is gone")}));
  // Its first failure is a crash record, made on the loop's own thread at
  // the loop's catch; the failures after it are not.
  EXPECT_EQ(seen.crashes(),
            (std::vector<Seen::Crash>{{"sync loop", "loops.cpp", "the reminder's file is gone"}}));
  // The other loops were not held up.
  EXPECT_TRUE(eventually([&] { return seen.rounds("chat thread") >= 2; }));
  core.stop();
}

TEST_F(Loops, TryAgainDialsTheSavedNodesAtMostOnceInTenSeconds) {
  auto& saved = m.net.add_node();
  app::ConnectionSettings settings;
  settings.nodes = {saved.address.to_string()};
  ASSERT_TRUE(app::ConnectionSettings::save(settings, core.data_folder()));

  EXPECT_TRUE(core.try_again());
  EXPECT_EQ(core.last_try_again(), m.clock.unix_seconds());
  ASSERT_TRUE(eventually([&] { return m.node->peer_list().size() == 1; }));
  m.clock.advance(9s);
  EXPECT_FALSE(core.try_again());
  m.clock.advance(1s);
  EXPECT_TRUE(core.try_again());  // the node is there already: the dial is refused, quietly
  core.stop();
  m.clock.advance(10s);
  EXPECT_FALSE(core.try_again());  // nothing starts after a stop
}

// A name lookup that fails by throwing.
class ThrowingResolver final : public SeedResolver {
 public:
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string&,
                                                   std::uint16_t) const override {
    throw std::runtime_error("the lookup fell over");
  }
};

TEST_F(Loops, ATryAgainThatThrowsIsACrashRecordOfTheLoops) {
  app::ConnectionSettings settings;
  settings.nodes = {"node.example:39333"};
  ASSERT_TRUE(app::ConnectionSettings::save(settings, core.data_folder()));
  core.start_loops(seen.hooks());
  EXPECT_TRUE(core.try_again(std::make_shared<ThrowingResolver>()));
  ASSERT_TRUE(eventually([&] { return !seen.crashes().empty(); })) << "no crash record came";
  // The try-again thread has no name of its own.
  EXPECT_EQ(seen.crashes(), (std::vector<Seen::Crash>{{std::string(kUnnamedThread), "loops.cpp",
                                                       "the lookup fell over"}}));
  // The loops go on.
  const std::size_t rounds = seen.rounds("chat thread");
  m.clock.advance(1s);
  EXPECT_TRUE(eventually([&] { return seen.rounds("chat thread") > rounds; }));
  core.stop();
}

// The read calls this thread has made so far, as the kernel counts them
// per thread; none where the count can't be read.
std::optional<std::uint64_t> reads_of_this_thread() {
  std::ifstream in("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") return value;
  }
  return std::nullopt;
}

// try_again is answered on the shell's main thread: the saved nodes are
// read from "connection.json" on the new thread, the caller reads nothing.
TEST_F(Loops, TryAgainReadsTheSavedNodesOffTheCallersThread) {
  auto& saved = m.net.add_node();
  app::ConnectionSettings settings;
  settings.nodes = {saved.address.to_string()};
  ASSERT_TRUE(app::ConnectionSettings::save(settings, core.data_folder()));

  const std::optional<std::uint64_t> first = reads_of_this_thread();
  const std::optional<std::uint64_t> before = reads_of_this_thread();
  if (!first || !before) GTEST_SKIP() << "no per-thread read count here";
  const std::uint64_t own_look = *before - *first;  // what one look costs
  EXPECT_TRUE(core.try_again());
  const std::optional<std::uint64_t> after = reads_of_this_thread();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after - *before, own_look) << "try_again read on the caller's thread";
  // The new thread read them: the saved node is dialled.
  EXPECT_TRUE(eventually([&] { return m.node->peer_list().size() == 1; }));
  core.stop();
}

}  // namespace
}  // namespace solvenby
