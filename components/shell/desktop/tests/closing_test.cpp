// Closing the window, the exit request and quitting over a scripted core:
// the decisions of each mix of swap hold, keep_in_tray, tray and quitting,
// the notices a close shows, the quit question's wording and answers, and
// the tray menu's clicks.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/eventually.h"
#include "shell/desktop/closing.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/tray.h"
#include "shell/testing/fake_desktop.h"

namespace solvenby::shell {
namespace {

using common_testing::eventually;
using shell_testing::FakeDesktopCore;
using shell_testing::FakeNotifier;
using shell_testing::FakeQuitDialog;
using Notices = std::vector<std::pair<std::string, std::string>>;

// A Closing over scripted fakes, with its hooks counted. `closing` is declared last so that it is
// built after the fakes it refers to and destroyed before them. The counters are atomic because a
// confirmed quit may call the hooks from another thread. locks_at_hide starts at -1, which tells
// "never hidden" apart from "hidden with no lock yet".
struct Fixture {
  FakeDesktopCore core;
  FakeNotifier notifier;
  FakeQuitDialog dialog;
  LanguageChoice language;
  std::atomic<int> hides{0}, shows{0}, exits{0};
  // The wallet's locks when the window was last hidden.
  std::atomic<int> locks_at_hide{-1};
  Closing closing{&core, notifier, dialog, hooks(), &language};

  // The lock count is stored before the hide is counted, so a test that has seen the hide also
  // sees the count that belongs to it.
  ClosingHooks hooks() {
    return {[this] {
              locks_at_hide = core.locks();
              ++hides;
            },
            [this] { ++shows; }, [this] { ++exits; }};
  }
};

// 2:30 pm UTC, Wednesday 15 November 2023.
constexpr std::uint64_t kAt = 1'700'058'600;
// One swap to act on three hours after kAt. It carries no clock offset, so notices name the time
// left and not a time of day.
const SwapHold kHold{1, "in about 3 hours", kAt + 3 * 3'600, kAt, std::nullopt};

// Runs each mix on a fresh Fixture and checks the outcome, the hides and whether the quit question
// starts. The rows show that an open swap without a tray has to ask, while keep_in_tray without a
// tray simply lets the window close.
TEST(ClosingTest, TheCloseRequestFollowsHoldTrayAndQuitting) {
  struct Case {
    const char* name;
    bool hold, keep_in_tray, tray_ready, quitting;
    CloseOutcome want;
    int hides;
    bool asks;  // the quit confirmation starts
  };
  const Case cases[] = {
      {"nothing keeps it", false, false, true, false, CloseOutcome::go_ahead, 0, false},
      {"nothing keeps it, no tray", false, false, false, false, CloseOutcome::go_ahead, 0, false},
      {"a swap with the tray", true, false, true, false, CloseOutcome::hidden, 1, false},
      {"keep_in_tray with the tray", false, true, true, false, CloseOutcome::hidden, 1, false},
      {"a swap without the tray asks", true, false, false, false, CloseOutcome::confirming, 0, true},
      {"a swap without the tray, already quitting", true, false, false, true, CloseOutcome::go_ahead, 0, false},
      {"keep_in_tray without the tray", false, true, false, false, CloseOutcome::go_ahead, 0, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.core.set([&](auto& s) {
      if (c.hold) s.hold = kHold;
      s.keep_in_tray = c.keep_in_tray;
    });
    // The tray counts as missing until this call, so the rows without it leave it out.
    if (c.tray_ready) f.closing.set_tray_ready();
    if (c.quitting) {
      // Quitting comes from a confirmed quit; without a hold none is asked.
      f.core.set([](auto& s) { s.hold.reset(); });
      // With no hold this quits without a question, on the calling thread, so the state is settled
      // before the hold is put back.
      f.closing.quit_confirmation();
      // The hold returns only now, to show that quitting outweighs an open swap.
      f.core.set([&](auto& s) {
        if (c.hold) s.hold = kHold;
      });
      f.hides = 0;  // the quit's own hide; the close's are counted from here
    }
    EXPECT_EQ(f.closing.close_request(), c.want) << c.name;
    EXPECT_EQ(f.hides.load(), c.hides) << c.name;
    if (c.asks) {
      // The question is put from another thread after close_request has returned, so it has to be
      // waited for.
      EXPECT_TRUE(eventually([&] { return f.dialog.asked().size() == 1; })) << c.name;
    } else {
      EXPECT_TRUE(f.dialog.asked().empty()) << c.name;
    }
  }
}

// A null core means there is no hold and no setting to read, so nothing delays the close or the
// exit, even with the tray ready. Only the exit hook is given and counted; it has run by the time
// quit_confirmation returns.
TEST(ClosingTest, WithoutTheCoreTheCloseAndExitGoAhead) {
  FakeNotifier notifier;
  FakeQuitDialog dialog;
  int exits = 0;
  Closing closing(nullptr, notifier, dialog, {{}, {}, [&] { ++exits; }});
  closing.set_tray_ready();
  EXPECT_EQ(closing.close_request(), CloseOutcome::go_ahead);
  EXPECT_TRUE(closing.exit_request());
  closing.quit_confirmation();
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(dialog.asked().empty());
}

// Two runs: a plain one, where the still-running notice appears once however often the window is
// closed, and a mining one, where each close shows its notice again.
TEST(ClosingTest, AHiddenCloseTellsOnceThatItRunsAndEveryTimeThatItMines) {
  Fixture f;
  f.closing.set_tray_ready();
  f.core.set([](auto& s) { s.keep_in_tray = true; });
  const std::pair<std::string, std::string> running{
      "Solvenby is still running", "Solvenby keeps running in the tray. Quit it from the tray icon."};
  EXPECT_EQ(f.closing.close_request(), CloseOutcome::hidden);
  EXPECT_EQ(f.closing.close_request(), CloseOutcome::hidden);
  // Two closes, one notice: the second close hides the window silently.
  EXPECT_EQ(f.notifier.shown(), Notices{running});

  // Three closes while mining: three notices, the lanes' labels without
  // "(paused)", the swap's time when one is open.
  Fixture m;
  m.closing.set_tray_ready();
  // keep_in_tray stays unset here; the open swap alone is enough to send the window to the tray.
  // Its hold has no act-by time, so the notice says "until the swap ends".
  m.core.set([](auto& s) {
    s.hold = SwapHold{2, "until it finishes"};
    // The two lanes differ in their flag, yet both labels must come out alike in the notice.
    s.menu_lanes = {{"CPU mining", true}, {"GPU mining", false}};
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.closing.close_request(), CloseOutcome::hidden);
  const std::pair<std::string, std::string> mining{
      "Solvenby is still mining",
      "Mining is still on (CPU mining · GPU mining). Stop it, or quit Solvenby, from the tray icon. It also keeps "
      "running for your swap: it is needed until the swap ends."};
  EXPECT_EQ(m.notifier.shown(), (Notices{mining, mining, mining}));
  // A mining notice counts as the first one: a close without mining now
  // shows nothing.
  m.core.set([](auto& s) { s.menu_lanes.clear(); });
  EXPECT_EQ(m.closing.close_request(), CloseOutcome::hidden);
  EXPECT_EQ(m.notifier.shown().size(), 3u);
  // Three mining closes and the last one: a dropped notice doesn't keep the window from hiding.
  EXPECT_EQ(m.hides.load(), 4);
}

// The hold's moment lies 3 * 3,600 seconds ahead and has no clock offset, which gives "within
// about 3 hours".
TEST(ClosingTest, TheFirstStillRunningNoticeNamesTheSwapsTime) {
  Fixture f;
  f.closing.set_tray_ready();
  f.core.set([](auto& s) { s.hold = kHold; });
  f.closing.close_request();
  EXPECT_EQ(f.notifier.shown(),
            (Notices{{"Solvenby is still running",
                      "Solvenby keeps running in the tray for your swap: it needs acting on within about 3 hours. Quit it "
                      "from the tray icon."}}));
}

// The one notice a close into the tray shows, in `language`.
std::pair<std::string, std::string> close_notice(const std::optional<SwapHold>& hold,
                                                 const std::vector<MiningLane>& lanes, Language language) {
  // A new Fixture for each call, because the still-running notice is shown only once per Closing
  // and a shared one would stay silent from the second call on.
  Fixture f;
  f.language.set(language);
  f.closing.set_tray_ready();
  f.core.set([&](auto& s) {
    s.hold = hold;
    // Set even when there is a hold, so that a call without one still hides the window and shows a
    // notice.
    s.keep_in_tray = true;
    s.menu_lanes = lanes;
  });
  EXPECT_EQ(f.closing.close_request(), CloseOutcome::hidden);
  const Notices shown = f.notifier.shown();
  EXPECT_EQ(shown.size(), 1u);
  // EXPECT_EQ doesn't stop the function, so an empty list must be caught here before front() is
  // called on it.
  return shown.empty() ? std::pair<std::string, std::string>() : shown.front();
}

// The order matters: tray_word in the next test is read with the same index.
constexpr Language kOthers[] = {Language::es, Language::pt_br, Language::ru, Language::zh_cn};

// English is compared word for word. The other four languages are checked by their parts: the
// tray's word, the numbers, the lane labels, and the absence of English words. A translation can
// thus be reworded without touching this test, as long as those parts stay.
TEST(ClosingTest, TheCloseNoticesAreSaidInTheLanguageNamed) {
  // Each hold's `until` is English no notice should read: the times are
  // the shell's own words of the hold's moment or time left.
  const SwapHold on_clock{1, "in about 99 hours", kAt + 3 * 3'600, kAt, 0};
  // The same moment as on_clock but without an offset, so the notice can't name a time of day and
  // gives the time left.
  const SwapHold time_left{2, "in about 99 hours", kAt + 3 * 3'600, kAt, std::nullopt};
  // Here the offset is known but the moment isn't, and the notice falls back to "until the swap
  // ends".
  const SwapHold no_time{1, "in about 99 hours", std::nullopt, kAt, 0};
  const std::vector<MiningLane> lanes{{"CPU mining", true}, {"GPU mining", false}};
  const std::string running = "Solvenby is still running", mining = "Solvenby is still mining";
  const std::string quit_here = ". Quit it from the tray icon.";
  const std::string lanes_on =
      "Mining is still on (CPU mining · GPU mining). Stop it, or quit Solvenby, from the tray icon.";
  struct Case {
    const char* name;
    std::optional<SwapHold> hold;
    bool mining;
    std::pair<std::string, std::string> english;
    std::vector<std::string> values;  // in every language
  };
  // The last column lists what must survive translation. With offset 0 the moment is 14:30 plus
  // three hours, hence "5:30" and "3"; the row with only the time left has just the "3".
  const Case cases[] = {
      {"running, no swap", std::nullopt, false,
       {running, "Solvenby keeps running in the tray" + quit_here}, {}},
      {"running, a swap on the user's clock", on_clock, false,
       {running,
        "Solvenby keeps running in the tray for your swap: it needs acting on by about 5:30 PM today (in 3 "
        "hours)" + quit_here},
       {"5:30", "3"}},
      {"running, a swap's time left", time_left, false,
       {running, "Solvenby keeps running in the tray for your swap: it needs acting on within about 3 hours" + quit_here}, {"3"}},
      {"running, a swap without a time", no_time, false,
       {running, "Solvenby keeps running in the tray for your swap: it is needed until the swap ends" + quit_here}, {}},
      {"mining, no swap", std::nullopt, true, {mining, lanes_on}, {}},
      {"mining, a swap on the user's clock", on_clock, true,
       {mining, lanes_on + " It also keeps running for your swap: it needs acting on by about 5:30 PM today (in 3 hours)."}, {"5:30", "3"}},
      {"mining, a swap's time left", time_left, true,
       {mining, lanes_on + " It also keeps running for your swap: it needs acting on within about 3 hours."}, {"3"}},
  };
  // Words of the English notices that no other language's may hold.
  const std::string_view english_words[] = {"running", "tray", "swap", "mining", "Mining", " pm", "about", "finish"};
  // The tray's word in each other language.
  const std::string_view tray_word[] = {"bandeja", "bandeja", "трее", "托盘"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty lane list is what makes the notice a still-running one and not a mining one.
    const std::vector<MiningLane> on = c.mining ? lanes : std::vector<MiningLane>{};
    EXPECT_EQ(close_notice(c.hold, on, Language::en), c.english);
    for (std::size_t l = 0; l < std::size(kOthers); ++l) {
      const Language language = kOthers[l];
      SCOPED_TRACE(language_code(language));
      const auto [title, body] = close_notice(c.hold, on, language);
      EXPECT_NE(title, c.english.first);
      EXPECT_NE(body, c.english.second);
      EXPECT_NE(title.find("Solvenby"), std::string::npos) << title;
      EXPECT_NE(body.find(tray_word[l]), std::string::npos) << body;
      // Catches a sentence that is only partly translated, which the inequality checks above would
      // let through.
      for (const std::string_view word : english_words) {
        EXPECT_EQ(title.find(word), std::string::npos) << title;
        EXPECT_EQ(body.find(word), std::string::npos) << body;
      }
      for (const std::string& value : c.values) {
        // The moment on the language's 24-hour clock.
        const std::string said = value == "5:30" ? "17:30" : value;
        // English says 5:30 PM where the other languages say 17:30, so the value is swapped before
        // the search.
        EXPECT_NE(body.find(said), std::string::npos) << body;
      }
      // Labels are looked up in the catalog, not spelled out here, and must be joined by " · " in
      // the order of the lanes. The paused mark must be missing although the first lane's flag is
      // set.
      if (c.mining) {
        EXPECT_NE(body.find(std::string(contract::text_of("desktop.dialog.cpu_lane", language)) + " · " +
                            std::string(contract::text_of("desktop.dialog.gpu_lane", language))),
                  std::string::npos)
            << body;
        EXPECT_EQ(body.find(contract::text_of("desktop.dialog.lane_paused", language)), std::string::npos) << body;
      }
    }
  }
}

// The language is read at each close, not when Closing is built. Mining lanes are used because a
// mining notice shows on each close, so a single Closing can give one notice per language. "Lane
// X" has no translation and must come through unchanged beside the translated label.
TEST(ClosingTest, TheCloseNoticesTakeTheLanguageNamedLastAndLaneLabelsTheyDontKnowAsTheyCame) {
  Fixture f;
  f.closing.set_tray_ready();
  f.core.set([](auto& s) {
    s.keep_in_tray = true;
    s.menu_lanes = {{"CPU mining", false}, {"Lane X", false}};
  });
  f.language.set(Language::ru);
  f.closing.close_request();
  f.language.set(Language::es);
  f.closing.close_request();
  const Notices shown = f.notifier.shown();
  ASSERT_EQ(shown.size(), 2u);
  // A result of 0 means the body starts with this sentence; the rest of the notice is left open.
  EXPECT_EQ(shown[0].second.find("Майнинг всё ещё включён (Майнинг на процессоре · Lane X)."), 0u) << shown[0].second;
  EXPECT_EQ(shown[1].second.find("La minería sigue activada (Minería con el procesador · Lane X)."), 0u)
      << shown[1].second;
}

TEST(ClosingTest, AChangedEnglishHoldTextInTheCoreCantTurnTheNoticesEnglish) {
  // The same hold as the core might word its English otherwise: the same
  // notices in every language, English included.
  SwapHold hold{1, "in about 3 hours", kAt + 3 * 3'600, kAt, std::nullopt};
  // Differs from `hold` in the English `until` alone, so any difference between the notices would
  // have to come from that text.
  SwapHold reworded = hold;
  reworded.until = "for roughly three hours";
  // Covers the five languages by number, which relies on their enumerators running from 0 to 4.
  for (std::size_t l = 0; l < 5; ++l) {
    const auto language = static_cast<Language>(l);
    SCOPED_TRACE(language_code(language));
    for (const bool mining : {false, true}) {
      const std::vector<MiningLane> lanes = mining ? std::vector<MiningLane>{{"CPU mining", false}}
                                                   : std::vector<MiningLane>{};
      const auto said = close_notice(hold, lanes, language);
      EXPECT_EQ(close_notice(reworded, lanes, language), said);
      // "roughly" occurs only in the reworded text. As both notices were just found equal, its
      // absence here holds for both.
      EXPECT_EQ(said.second.find("roughly"), std::string::npos) << said.second;
    }
  }
}

// Two closes at the same moment must agree on which of them shows the first notice. One round
// could pass by luck of timing, so fifty are run, each with a Closing that has shown nothing yet.
TEST(ClosingTest, TwoRacingClosesShowOneFirstNotice) {
  for (int round = 0; round < 50; ++round) {
    Fixture f;
    f.closing.set_tray_ready();
    f.core.set([](auto& s) { s.keep_in_tray = true; });
    // Both threads spin on this flag, so that they enter close_request as close together as
    // possible instead of one finishing while the other is still starting.
    std::atomic<bool> go{false};
    auto close = [&] {
      while (!go.load()) std::this_thread::yield();
      f.closing.close_request();
    };
    std::jthread a(close), b(close);
    go.store(true);
    // Joined by hand because a jthread joins only at the end of its scope, which would be after
    // the counts below are read.
    a.join();
    b.join();
    EXPECT_EQ(f.notifier.shown().size(), 1u) << "round " << round;
    // Only the notice is limited to one; both closes still hide the window.
    EXPECT_EQ(f.hides.load(), 2);
  }
}

// quit_message is called without a Closing, so the hold alone decides the wording. A known time
// gives "for about" a span, or "until about" a time of day when the offset is known too. The count
// picks "A swap is" for 1 and "swaps are" for 0 and 2.
TEST(ClosingTest, TheQuitQuestionSaysHowManySwapsAndUntilWhen) {
  struct Case {
    SwapHold hold;
    const char* says;
  };
  const std::string then = " If it isn't running then, you can lose the coins you locked.";
  const std::string lose = ", or you can lose the coins you locked.";
  // 2:30 pm UTC.
  constexpr std::uint64_t now = 1'700'058'600;
  const Case cases[] = {
      {{1, "", now + 3 * 3'600, now, std::nullopt},
       "A swap is open. Solvenby must be running to finish it, for about 3 hours."},
      {{1, "", now + 3 * 3'600, now, 0},
       "A swap is open. Solvenby must be running to finish it, until about 5:30 PM today (in 3 hours)."},
      {{0, "", now + 120, now, std::nullopt}, "0 swaps are open. Solvenby must be running to finish it, for about 2 minutes."},
      // Without a time to name, the sentence says until when on its own.
      {{1, "", std::nullopt, now, 0}, "A swap is open. Solvenby must keep running until it finishes"},
      {{2, "", std::nullopt, now, 0}, "2 swaps are open. Solvenby must keep running until they finish"},
  };
  for (const Case& c : cases) {
    const std::string says = c.says;
    // The full stop tells the two shapes apart. A sentence that names a time is complete and is
    // followed by a second one; the other is left open and continues with ", or you can lose".
    const std::string tail = says.ends_with(".") ? then : lose;
    EXPECT_EQ(Closing::quit_message(c.hold), says + tail + "\n\nQuit anyway?");
  }
}

// Goes through both answers on one Closing: first the refusal, which must leave no trace, then the
// consent, which hides, locks and exits in that order.
TEST(ClosingTest, KeepRunningChangesNothingAndQuitAnywayLocksAndExits) {
  Fixture f;
  f.core.set([](auto& s) {
    s.hold = kHold;
    s.unlocked = true;
  });
  // The exit request with a swap open asks, and is held up.
  EXPECT_FALSE(f.closing.exit_request());
  // exit_request returns false at once and the question comes from another thread, hence the wait.
  ASSERT_TRUE(eventually([&] { return f.dialog.asked().size() == 1; }));
  EXPECT_EQ(f.dialog.asked()[0], Closing::quit_message(kHold));
  // "Keep running" (the script's default): nothing changed.
  f.closing.join_threads();
  // Checked only after the join: before it, a zero could just mean that the answer hadn't been
  // handled yet.
  EXPECT_FALSE(f.closing.quitting());
  EXPECT_EQ(f.exits.load(), 0);
  EXPECT_EQ(f.core.locks(), 0);
  EXPECT_EQ(f.hides.load(), 0);

  // The next exit request asks again; "Quit anyway" quits.
  f.dialog.answer(true);
  EXPECT_FALSE(f.closing.exit_request());
  // The exit hook is the last step of quitting, so once it is counted, the lock and the hide can
  // be read without waiting again.
  ASSERT_TRUE(eventually([&] { return f.exits.load() == 1; }));
  EXPECT_EQ(f.dialog.asked().size(), 2u);
  EXPECT_TRUE(f.closing.quitting());
  EXPECT_EQ(f.core.locks(), 1);
  // The window went before the wallet was locked.
  EXPECT_EQ(f.hides.load(), 1);
  // The lock count was still 0 when the window was hidden and is 1 now, which proves the order.
  EXPECT_EQ(f.locks_at_hide.load(), 0);
  // Once quitting, nothing holds the exit up.
  EXPECT_TRUE(f.closing.exit_request());
  EXPECT_EQ(f.dialog.asked().size(), 2u);
}

TEST(ClosingTest, WithoutASwapQuittingAsksNothing) {
  Fixture f;
  // Without a hold the exit request is let through directly; the quit that follows comes from the
  // menu.
  EXPECT_TRUE(f.closing.exit_request());
  f.closing.on_menu(kMenuQuit);
  // The menu's quit finishes on another thread, so the exit is awaited before the rest is read.
  ASSERT_TRUE(eventually([&] { return f.exits.load() == 1; }));
  EXPECT_TRUE(f.dialog.asked().empty());
  EXPECT_TRUE(f.closing.quitting());
  // The wallet is locked on the way out even though no swap was open and nothing was asked.
  EXPECT_EQ(f.core.locks(), 1);
  // The tray's quit hides the window at once, before the wallet is locked.
  EXPECT_EQ(f.hides.load(), 1);
  EXPECT_EQ(f.locks_at_hide.load(), 0);
}

// Stopping the miners is waited for, since it happens off the calling thread, while opening the
// window is done by the time on_menu returns. An id the menu doesn't know must change nothing.
TEST(ClosingTest, TheMenuStopsMiningOpensTheWindowAndIgnoresTheRest) {
  Fixture f;
  f.closing.on_menu(kMenuStopMining);
  ASSERT_TRUE(eventually([&] { return f.core.stops() == 1; }));
  f.closing.on_menu(kMenuOpen);
  EXPECT_EQ(f.shows.load(), 1);
  // "Open" and "open " are near misses: ids are compared exactly, with case and spaces counting.
  for (std::string_view other : {"mining", "", "Open", "open "}) f.closing.on_menu(other);
  EXPECT_EQ(f.shows.load(), 1);
  EXPECT_EQ(f.core.stops(), 1);
  EXPECT_EQ(f.exits.load(), 0);
}

}  // namespace
}  // namespace solvenby::shell
