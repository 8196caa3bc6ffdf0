// The swap reminder over a scripted core and a moved wall clock: the level
// of each act-by time, each level announced once while the wallet stays
// locked, and the fresh start after unlocking or when the record goes.
#include <gtest/gtest.h>

#include "shell/desktop/swap_reminder.h"
#include "shell/testing/fake_desktop.h"

namespace solvenby::shell {
namespace {

using shell_testing::FakeDesktopCore;
using shell_testing::FakeNotifier;

constexpr std::uint64_t kNow = 1'800'000'000;

TEST(SwapReminderTest, TheLevelOfTheEarliestActByTime) {
  struct Case {
    std::vector<std::uint64_t> act_by;
    std::uint8_t want;
  };
  const Case cases[] = {
      {{}, 1},
      {{kNow + 7200}, 1},
      {{kNow + 3601}, 1},
      {{kNow + 3600}, 2},
      {{kNow + 1}, 2},
      {{kNow}, 3},
      {{kNow - 1}, 3},
      {{0}, 3},
      {{kNow + 7200, kNow + 3600, kNow + 9000}, 2},  // the earliest counts
      {{UINT64_MAX}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SwapReminder::level_of(SwapsDue{c.act_by}, kNow), c.want)
        << (c.act_by.empty() ? std::string("none") : std::to_string(c.act_by[0]));
  EXPECT_EQ(SwapReminder::level_of(SwapsDue{{3000}}, 0), 2);
}

struct Fixture {
  FakeDesktopCore core;
  FakeNotifier notifier;
  ManualClock clock{kNow};
  SwapReminder reminder;
  int shows = 0;

  void pass() { reminder.run(core, clock, notifier, [this] { ++shows; }); }
};

// `when` as the sentence joins it: "within about 2 hours", "by about ...".
std::pair<std::string, std::string> needs_by(const std::string& when) {
  return {"A swap needs Solvenby unlocked", "Unlock Solvenby to finish your swap: it needs acting on " + when + "."};
}
const std::pair<std::string, std::string> kDue{"A swap needs Solvenby unlocked",
                                               "Unlock Solvenby now to finish your swap: it is due."};

TEST(SwapReminderTest, EachLevelIsAnnouncedOnceWhileLockedAndAgainAfterAnUnlock) {
  Fixture f;
  f.core.set([](auto& s) {
    s.hold = SwapHold{1, "in about 2 hours", kNow + 7200, kNow, std::nullopt};
    s.due = SwapsDue{{kNow + 7200}};
  });
  f.pass();
  f.pass();
  EXPECT_EQ(f.reminder.level(), 1);
  EXPECT_EQ(f.notifier.shown(), (std::vector{needs_by("within about 2 hours")}));
  EXPECT_EQ(f.shows, 1);

  f.clock.advance(std::chrono::seconds(3599));  // 3601 s ahead: still level 1
  f.pass();
  EXPECT_EQ(f.notifier.shown().size(), 1u);
  f.core.set([](auto& s) { s.hold->now = kNow + 3600; });
  f.clock.advance(std::chrono::seconds(1));  // exactly 3600 s ahead
  f.pass();
  f.pass();
  EXPECT_EQ(f.reminder.level(), 2);
  EXPECT_EQ(f.notifier.shown().back(), needs_by("within about 60 minutes"));

  f.clock.advance(std::chrono::seconds(3600));
  f.pass();
  f.pass();
  EXPECT_EQ(f.reminder.level(), 3);
  EXPECT_EQ(f.notifier.shown().size(), 3u);
  EXPECT_EQ(f.notifier.shown().back(), kDue);
  EXPECT_EQ(f.shows, 3);

  // Unlocked: back to 0, nothing shown; locked again: level 3 again.
  f.core.set([](auto& s) { s.unlocked = true; });
  f.pass();
  EXPECT_EQ(f.reminder.level(), 0);
  EXPECT_EQ(f.notifier.shown().size(), 3u);
  f.core.set([](auto& s) { s.unlocked = false; });
  f.pass();
  EXPECT_EQ(f.notifier.shown().size(), 4u);
  EXPECT_EQ(f.notifier.shown().back(), kDue);
}

TEST(SwapReminderTest, NoActByTimeIsLevelOneForGoodAndNoHoldSaysSoon) {
  Fixture f;
  f.core.set([](auto& s) { s.due = SwapsDue{}; });
  for (int i = 0; i < 3; ++i) {
    f.pass();
    f.clock.advance(std::chrono::hours(10));
  }
  EXPECT_EQ(f.notifier.shown(), (std::vector{needs_by("soon")}));
}

TEST(SwapReminderTest, AnUnlockedWalletOrNoRecordNeverRemindsAndAFailedStatusCountsAsLocked) {
  struct Case {
    const char* name;
    Result<bool, std::string> unlocked;
    bool record;
    std::size_t notices;
  };
  const Case cases[] = {
      {"unlocked", true, true, 0},
      {"no record", false, false, 0},
      {"status failed", fail(std::string("busy")), true, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.core.set([&](auto& s) {
      s.unlocked = c.unlocked;
      if (c.record) s.due = SwapsDue{{kNow - 5}};
    });
    f.pass();
    EXPECT_EQ(f.notifier.shown().size(), c.notices) << c.name;
    EXPECT_EQ(f.reminder.level(), c.notices ? 3 : 0) << c.name;
  }
  // A record that goes away starts over.
  Fixture f;
  f.core.set([](auto& s) { s.due = SwapsDue{{kNow - 5}}; });
  f.pass();
  f.core.set([](auto& s) { s.due.reset(); });
  f.pass();
  EXPECT_EQ(f.reminder.level(), 0);
  f.core.set([](auto& s) { s.due = SwapsDue{{kNow - 5}}; });
  f.pass();
  EXPECT_EQ(f.notifier.shown().size(), 2u);
}

}  // namespace
}  // namespace solvenby::shell
