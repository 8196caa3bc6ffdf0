// The page's error reports in the diagnostics log: each one line whatever
// the page sent (breaks, controls, direction marks, broken UTF-8), its parts
// bounded without cutting a character, and the log's limit of reports per
// minute with the count of those held back.
#include "app_core/diag/page_errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_core/diag/diagnostics.h"
#include "app_core/diag/tests/diag_files.h"
#include "chain/testing/temp_dir.h"
#include "common/utf8.h"

namespace solvenby::diag {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

const std::string kEllipsis = "\xe2\x80\xa6";

TEST(PageErrorText, MakesOneCleanLineOfWhatThePageSent) {
  struct Case {
    const char* what;
    std::string screen, message, stack;
    std::string want;
  };
  const Case cases[] = {
      {"a stack's lines joined, their indents gone", "explorer",
       "TypeError: rows.map is not a function",
       "TypeError: rows.map is not a function\n    at Blocks (index.js:1:20)\r\n    at div\n\n",
       "page error on explorer: TypeError: rows.map is not a function | TypeError: rows.map is not "
       "a "
       "function | at Blocks (index.js:1:20) | at div"},
      {"a stack of the other engine's shape", "home", "RangeError: Invalid Date",
       "dayBefore@index.js:3:9\nlistTime@index.js:4:1",
       "page error on home: RangeError: Invalid Date | dayBefore@index.js:3:9 | "
       "listTime@index.js:4:1"},
      {"no stack, no screen", "", "Error: lost", "", "page error on unknown: Error: lost"},
      {"controls, a tab, escapes and direction marks dropped", "se\x1bnd",
       "bad\t\x7f value\xe2\x80\xae!", "at x\xe2\x80\xa8y",
       "page error on send: bad value! | at xy"},
      {"a line separator is no break of its own: dropped", "chat", "a\xe2\x80\xa8z", "",
       "page error on chat: az"},
      {"malformed UTF-8 read as the replacement character", "node", "bad \xff\xc3 byte", "",
       "page error on node: bad \xef\xbf\xbd\xef\xbf\xbd byte"},
      {"only a stack", "swap", "", "at a", "page error on swap: at a"},
      {"a screen of white space only", " \n ", "m", "", "page error on unknown: m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page_error_text(c.screen, c.message, c.stack), c.want);
  }
}

TEST(PageErrorText, BoundsTheScreenAndTheMessageWithItsStackWithoutCuttingACharacter) {
  const std::string prefix_of_home = "page error on home: ";
  // Two-byte characters, so a cut at an odd byte would split one.
  const std::string long_e(5000, 'x');
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";

  struct Case {
    const char* what;
    std::string message, stack;
    std::size_t message_bytes;  // the message's part as written, its "…" counted
    bool stack_shown;
  };
  const Case cases[] = {
      {"a long message alone takes all the room", long_e, "at a", kPageErrorBytes, false},
      {"a long message of two-byte characters", accents, "", kPageErrorBytes - 1, false},
      {"a short message leaves the rest to the stack", "short", accents, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = page_error_text("home", c.message, c.stack);
    ASSERT_TRUE(line.starts_with(prefix_of_home));
    const std::string rest = line.substr(prefix_of_home.size());
    EXPECT_LE(rest.size(), kPageErrorBytes);
    EXPECT_TRUE(utf8::is_valid(line));
    EXPECT_EQ(rest.find('\n'), std::string::npos);
    const std::size_t split = rest.find(" | ");
    EXPECT_EQ(split != std::string::npos, c.stack_shown);
    const std::string said = c.stack_shown ? rest.substr(0, split) : rest;
    EXPECT_EQ(said.size(), c.message_bytes);
    if (c.message.size() > kPageErrorBytes) {
      EXPECT_TRUE(said.ends_with(kEllipsis));
    }
    if (c.stack_shown) {
      EXPECT_TRUE(rest.ends_with(kEllipsis));
      EXPECT_GE(rest.size(),
                kPageErrorBytes - 1);  // the stack fills the room, less a split character
    }
  }

  const std::string screen = page_error_text(std::string(100, 's'), "m", "");
  EXPECT_EQ(screen, "page error on " + std::string(kPageScreenBytes - kEllipsis.size(), 's') +
                        kEllipsis + ": m");
}

// A Diagnostics over a temporary folder and a hand-moved clock.
struct Scene {
  chain_testing::TempDir dir;
  ManualClock clock{1'700'000'000};
  std::unique_ptr<Diagnostics> diag =
      std::make_unique<Diagnostics>(dir.path(), clock, clock, WatchdogMode::by_hand);

  // The texts written after "started".
  Texts texts() const {
    Texts all = diag_testing::texts_of(diag->log_path());
    EXPECT_FALSE(all.empty());
    if (all.empty()) return all;
    EXPECT_EQ(all.front(), "started");
    return Texts(all.begin() + 1, all.end());
  }
  void reports(int from, int to) {
    for (int i = from; i < to; ++i) diag->page_error("home", "Error: " + std::to_string(i), "");
  }
};

TEST(PageErrorLimit, WritesAHandfulAMinuteAndCountsTheRestBeforeTheNextWindowsFirst) {
  Scene s;
  s.reports(0, 12);  // 5 written, 7 held
  s.clock.advance(59s);
  s.reports(12, 13);  // still the first window: held too
  Texts want;
  for (int i = 0; i < 5; ++i) want.push_back("page error on home: Error: " + std::to_string(i));
  EXPECT_EQ(s.texts(), want);

  s.clock.advance(1s);  // the window opened 60 s ago has closed
  s.reports(13, 14);
  want.push_back("8 more page errors were not written");
  want.push_back("page error on home: Error: 13");
  EXPECT_EQ(s.texts(), want);

  // A window that held nothing back tells no count.
  s.clock.advance(10min);
  s.reports(14, 15);
  want.push_back("page error on home: Error: 14");
  EXPECT_EQ(s.texts(), want);
}

TEST(PageErrorLimit, AWindowOpensWithTheFirstReportAfterTheLastOneClosed) {
  PageErrorLimit limit;
  const Clock::TimePoint t0{std::chrono::seconds(1000)};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limit.admit(t0 + std::chrono::seconds(i)).write);
  EXPECT_FALSE(limit.admit(t0 + 30s).write);
  // 90 s on: the window opened at t0 has closed, a new one opens here and
  // runs to t0 + 150 s.
  const auto opened = limit.admit(t0 + 90s);
  EXPECT_TRUE(opened.write);
  EXPECT_EQ(opened.untold, 1u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(limit.admit(t0 + 100s).write);
  EXPECT_FALSE(limit.admit(t0 + 149s).write);
  const auto next = limit.admit(t0 + 150s);
  EXPECT_TRUE(next.write);
  EXPECT_EQ(next.untold, 1u);
}

}  // namespace
}  // namespace solvenby::diag
