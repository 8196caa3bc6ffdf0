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

// The fixture's clock starts here and the act-by times are written as offsets from it, so a case
// reads as seconds ahead or overdue. It is 08:00 UTC, six hours before the `kDay` used further
// down.
constexpr std::uint64_t kNow = 1'800'000'000;

// `level_of` needs only the record and a time, so the thresholds are checked here without a clock,
// a core or a notifier.
TEST(SwapReminderTest, TheLevelOfTheEarliestActByTime) {
  struct Case {
    std::vector<std::uint64_t> act_by;
    std::uint8_t want;
  };
  // The limits are inclusive: 3600 s ahead is already level 2, and 0 s ahead is already level 3.
  // An empty list counts as level 1. The rows with 0 and UINT64_MAX guard the unsigned arithmetic:
  // subtracting `kNow` from 0 would wrap to a huge distance and read as level 1 instead of 3.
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
  // The list may be empty, so the message checks that before reading its first element.
  for (const Case& c : cases)
    EXPECT_EQ(SwapReminder::level_of(SwapsDue{c.act_by}, kNow), c.want)
        << (c.act_by.empty() ? std::string("none") : std::to_string(c.act_by[0]));
  // At time 0 a limit computed as now minus an hour would wrap round; 3000 s ahead must still be
  // level 2.
  EXPECT_EQ(SwapReminder::level_of(SwapsDue{{3000}}, 0), 2);
}

// The reminder remembers the level it last announced, so one fixture is one continuous history of
// passes. Cases that must not affect each other need a fixture each.
struct Fixture {
  FakeDesktopCore core;
  FakeNotifier notifier;
  ManualClock clock{kNow};
  SwapReminder reminder;
  int shows = 0;

  // Runs one check on the calling thread; nothing happens between passes, so a test sets the core
  // and the clock first and then sees exactly what that state causes. `shows` counts how often the
  // reminder invoked its callback.
  void pass(Language language = Language::en) { reminder.run(core, clock, notifier, [this] { ++shows; }, language); }
};

// `when` as the sentence joins it: "within about 2 hours", "by about ...".
constexpr const char* kTitle = "A swap needs Solvenby unlocked";
// Title and body are paired in the shape `shown()` returns, so whole notices can be compared.
std::pair<std::string, std::string> needs_by(const std::string& when) {
  return {kTitle, "Unlock Solvenby to finish your swap: it needs acting on " + when + "."};
}
// Level 3 has its own sentence with no time in it, so it is a constant rather than a `needs_by`
// call.
const std::pair<std::string, std::string> kDue{kTitle, "Unlock Solvenby now to finish your swap: it is due."};

TEST(SwapReminderTest, EachLevelIsAnnouncedOnceWhileLockedAndAgainAfterAnUnlock) {
  Fixture f;
  // The hold has no clock offset (nullopt), so the reminder speaks of time left instead of a time
  // of day.
  f.core.set([](auto& s) {
    s.hold = SwapHold{1, "in about 2 hours", kNow + 7200, kNow, std::nullopt};
    s.due = SwapsDue{{kNow + 7200}};
  });
  f.pass();
  // The repeated pass must add nothing, as the level is unchanged.
  f.pass();
  EXPECT_EQ(f.reminder.level(), 1);
  EXPECT_EQ(f.notifier.shown(), (std::vector{needs_by("within about 2 hours")}));
  EXPECT_EQ(f.shows, 1);

  f.clock.advance(std::chrono::seconds(3599));  // 3601 s ahead: still level 1
  f.pass();
  EXPECT_EQ(f.notifier.shown().size(), 1u);
  // The fake's hold doesn't follow the clock, so its `now` is moved by hand to the moment the
  // clock reaches on the next line. Both then leave 3600 s until the act-by time.
  f.core.set([](auto& s) { s.hold->now = kNow + 3600; });
  f.clock.advance(std::chrono::seconds(1));  // exactly 3600 s ahead
  f.pass();
  f.pass();
  EXPECT_EQ(f.reminder.level(), 2);
  // Exactly an hour left is said as 60 minutes, not as 1 hour.
  EXPECT_EQ(f.notifier.shown().back(), needs_by("within about 60 minutes"));

  // The clock has now moved 7200 s in all, so the swap is due at this very second.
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
  // Locking again goes straight to level 3, without announcing levels 1 and 2 on the way.
  f.pass();
  EXPECT_EQ(f.notifier.shown().size(), 4u);
  EXPECT_EQ(f.notifier.shown().back(), kDue);
}

TEST(SwapReminderTest, NoActByTimeIsLevelOneForGoodAndNoHoldSaysSoon) {
  Fixture f;
  // A record with no act-by times is not the same as no record: this one reminds, while an absent
  // one doesn't.
  f.core.set([](auto& s) { s.due = SwapsDue{}; });
  // The passes run at 0, 10 and 20 hours; without an act-by time the passing hours never raise the
  // level.
  for (int i = 0; i < 3; ++i) {
    f.pass();
    f.clock.advance(std::chrono::hours(10));
  }
  // Comparing the whole list checks both the wording and that only one notice came.
  EXPECT_EQ(f.notifier.shown(), (std::vector{needs_by("soon")}));
}

TEST(SwapReminderTest, EachReminderIsSaidInTheLanguageNamed) {
  // The hold's `until` is English no reminder should read: the times are
  // the shell's own words of the hold's moment or time left.
  constexpr std::uint64_t kDay = 1'800'021'600;  // Friday 15 January 2027, 2:00 pm UTC
  struct Case {
    const char* name;
    std::optional<SwapHold> hold;
    std::vector<std::uint64_t> act_by;
    std::string english;
    // Numbers that must appear in the body whatever the language, as the words around them differ.
    // Times are in 24-hour form, so the English 5:00 PM is 17:00 here.
    std::vector<std::string> values;  // in every other language
  };
  // The 99 hours in `until` match none of the real times, so a reminder that copied that text
  // would fail the English comparison. An offset of 0 in the hold gives a clock time, nullopt only
  // the time left. In "the earliest of two" the hold says 24 hours, but the record's 5 hours win.
  const Case cases[] = {
      {"on the user's clock", SwapHold{1, "in about 99 hours", kDay + 3 * 3'600, kDay, 0}, {kDay + 3 * 3'600},
       "Unlock Solvenby to finish your swap: it needs acting on by about 5:00 PM today (in 3 hours).",
       {"17:00", "3"}},
      {"the time left", SwapHold{1, "in about 99 hours", kDay + 3 * 3'600, kDay, std::nullopt}, {kDay + 3 * 3'600},
       "Unlock Solvenby to finish your swap: it needs acting on within about 3 hours.", {"3"}},
      {"within the hour", SwapHold{1, "in about 99 hours", kDay + 45 * 60, kDay, std::nullopt}, {kDay + 45 * 60},
       "Unlock Solvenby to finish your swap: it needs acting on within about 45 minutes.", {"45"}},
      {"no hold", std::nullopt, {}, "Unlock Solvenby to finish your swap: it needs acting on soon.", {}},
      {"a hold without a time", SwapHold{1, "in about 99 hours", std::nullopt, kDay, 0}, {},
       "Unlock Solvenby to finish your swap: it needs acting on soon.", {}},
      // The record's act-by time is named even when the hold read lacks one.
      {"a refund a day away, no hold", std::nullopt, {kDay + 86'400},
       "Unlock Solvenby to finish your swap: it needs acting on within about 24 hours.", {"24"}},
      {"a refund a day away, a hold without a time", SwapHold{1, "until it finishes", std::nullopt, kDay, 0},
       {kDay + 86'400}, "Unlock Solvenby to finish your swap: it needs acting on by about 2:00 PM tomorrow (in 24 hours).",
       {"14:00", "24"}},
      {"the earliest of two", SwapHold{1, "in about 99 hours", kDay + 86'400, kDay, std::nullopt},
       {kDay + 86'400, kDay + 5 * 3'600}, "Unlock Solvenby to finish your swap: it needs acting on within about 5 hours.",
       {"5"}},
      {"due", SwapHold{1, "in about 99 hours", std::nullopt, kDay, 0}, {kDay - 60},
       "Unlock Solvenby now to finish your swap: it is due.", {}},
  };
  // The search is case-sensitive and also matches inside longer words, so a translation that
  // happens to contain one of these pieces fails too.
  const std::string_view english_words[] = {"Unlock", "swap", "needs", "within", "soon", "due", " pm", "about"};
  // Each call builds a new fixture; with a shared one the level would already be announced after
  // the first language and the others would stay silent.
  auto reminded = [](const Case& c, Language language) {
    Fixture f;
    // The fixture starts at `kNow`, so the clock is moved to `kDay`, from which these cases count.
    f.clock.set_unix_seconds(kDay);
    f.core.set([&](auto& s) {
      s.hold = c.hold;
      s.due = SwapsDue{c.act_by};
    });
    f.pass(language);
    EXPECT_EQ(f.shows, 1);
    const auto shown = f.notifier.shown();
    EXPECT_EQ(shown.size(), 1u);
    // EXPECT doesn't stop the lambda, and ASSERT can't be used in one that returns a value, so an
    // empty list is handled here before `front()` is reached.
    return shown.empty() ? std::pair<std::string, std::string>() : shown.front();
  };
  for (const Case& c : cases) {
    // The checks inside `reminded` don't name the case; this trace adds it to their failures.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reminded(c, Language::en), (std::pair<std::string, std::string>(kTitle, c.english)));
    for (const Language language : {Language::es, Language::pt_br, Language::ru, Language::zh_cn}) {
      SCOPED_TRACE(language_code(language));
      const auto [title, body] = reminded(c, language);
      EXPECT_NE(title, kTitle);
      EXPECT_NE(title.find("Solvenby"), std::string::npos) << title;
      EXPECT_NE(body, c.english);
      // The product name stays untranslated in both title and body.
      EXPECT_NE(body.find("Solvenby"), std::string::npos) << body;
      for (const std::string_view word : english_words) {
        EXPECT_EQ(title.find(word), std::string::npos) << title;
        EXPECT_EQ(body.find(word), std::string::npos) << body;
      }
      for (const std::string& value : c.values) EXPECT_NE(body.find(value), std::string::npos) << body;
    }
  }
}

TEST(SwapReminderTest, AnUnlockedWalletOrNoRecordNeverRemindsAndAFailedStatusCountsAsLocked) {
  struct Case {
    const char* name;
    Result<bool, std::string> unlocked;
    bool record;
    // Also decides the level expected: 3 when a notice is due, otherwise 0.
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
      // Without a record `due` is left unset. With one, it is 5 s overdue, so a locked wallet goes
      // to level 3 at once.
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
  // This pass is what lets the reminder see the record gone and drop to 0. Without it the same
  // overdue time would still count as announced, and the last pass would show nothing.
  f.pass();
  EXPECT_EQ(f.reminder.level(), 0);
  f.core.set([](auto& s) { s.due = SwapsDue{{kNow - 5}}; });
  f.pass();
  EXPECT_EQ(f.notifier.shown().size(), 2u);
}

}  // namespace
}  // namespace solvenby::shell
