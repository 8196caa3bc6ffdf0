// The approval gate over sequences of answers and times: one request at a
// time, the pause after declines in a row (5 s doubling to 20 s, its
// remaining time rounded up to whole seconds), the reset by an approval
// or by a decline long after the last pause,
// and refusal texts and exceptions from the approver that neither count
// nor reset.
#include "app_core/context/approval_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app_core/testing/scripted_approver.h"
#include "contract/catalog.h"
#include "contract/message.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using app_core_testing::ScriptedApproverError;

constexpr const char* kApproved = "<approved>";
constexpr const char* kDeclined = "<declined>";
constexpr const char* kThrows = "<throws>";

// Every pause is under a minute, which every window says as its least:
// the seconds are the phrase's value, checked beside it.
std::string paused(int) { return "Approval paused for about 1 minute after a cancelled request."; }

struct Step {
  std::chrono::milliseconds wait;       // the clock moves this far before the call
  std::optional<ScriptedAnswer> answer;  // none: the gate must refuse without asking
  std::string outcome;                   // kApproved, kDeclined, kThrows or the text
  std::uint32_t count;                   // the declines in a row afterwards
  bool second_while_open = false;        // a second call is made while this one is open
  std::optional<Phrase> phrase{};        // the refusal's phrase, when the gate refused
};

Step approve(std::uint32_t count = 0, std::chrono::milliseconds wait = 0ms) {
  return {wait, ScriptedAnswer::approve(), kApproved, count};
}
Step decline(std::uint32_t count, std::chrono::milliseconds wait = 0ms) {
  return {wait, ScriptedAnswer::decline(), kDeclined, count};
}
// Refused for the pause's `secs` seconds left.
Step refused(int secs, std::uint32_t count, std::chrono::milliseconds wait = 0ms) {
  return {wait, std::nullopt, paused(secs), count, false,
          Phrase("refusals.approvalPaused", {PhraseValue::of_span(static_cast<std::uint64_t>(secs))})};
}

// The k-th decline in a row, then the pause it starts measured from both
// ends: refused for `secs` seconds at once and for 1 second a millisecond
// before it ends; the next step may come once it has.
std::vector<Step> decline_and_wait_out(std::uint32_t k, int secs) {
  const auto pause = std::chrono::milliseconds(secs * 1000);
  return {decline(k), refused(secs, k), refused(1, k, pause - 1ms),
          {1ms, std::nullopt, "", k}};  // a no-op step: the clock moves to the pause's end
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"a second request while one is open is refused at once",
                 {{0ms, ScriptedAnswer::approve().held(), kApproved, 0, true},
                  {0ms, ScriptedAnswer::decline().held(), kDeclined, 1, true},
                  // The held decline's pause runs as usual afterwards.
                  refused(5, 1)}});
  out.push_back({"the pause's remaining time is rounded up",
                 {decline(1), refused(3, 1, 2000ms), refused(1, 1, 2500ms),
                  // At the pause's end exactly, the request goes through.
                  approve(0, 500ms)}});
  {
    Case c{"declines in a row pause 5, 10, then 20 seconds for every further one", {}};
    const int pauses[] = {5, 10, 20, 20, 20, 20};
    for (std::uint32_t k = 1; k <= std::size(pauses); ++k) {
      for (Step& s : decline_and_wait_out(k, pauses[k - 1])) c.steps.push_back(std::move(s));
    }
    out.push_back(std::move(c));
  }
  {
    Case c{"an approval after three declines starts the sequence over", {}};
    for (std::uint32_t k = 1; k <= 3; ++k) {
      for (Step& s : decline_and_wait_out(k, 5 << (k - 1))) c.steps.push_back(std::move(s));
    }
    c.steps.push_back(approve());
    c.steps.push_back(decline(1));
    c.steps.push_back(refused(5, 1));
    out.push_back(std::move(c));
  }
  {
    Case c{"the approver's refusal text after two declines keeps the count", {}};
    for (std::uint32_t k = 1; k <= 2; ++k) {
      for (Step& s : decline_and_wait_out(k, 5 << (k - 1))) c.steps.push_back(std::move(s));
    }
    c.steps.push_back({0ms, ScriptedAnswer::refuse("A key is held down."), "A key is held down.", 2});
    // The refusal started no pause: the next request is shown at once.
    c.steps.push_back(decline(3));
    c.steps.push_back(refused(20, 3));
    out.push_back(std::move(c));
  }
  {
    Case c{"an approver that throws leaves the gate closed and the count as it was", {}};
    for (Step& s : decline_and_wait_out(1, 5)) c.steps.push_back(std::move(s));
    c.steps.push_back({0ms, ScriptedAnswer::raise("dialog crashed"), kThrows, 1});
    c.steps.push_back(decline(2));
    c.steps.push_back(refused(10, 2));
    out.push_back(std::move(c));
  }
  {
    Case c{"a decline a minute after the last pause ended counts as the first", {}};
    for (Step& s : decline_and_wait_out(1, 5)) c.steps.push_back(std::move(s));
    for (Step& s : decline_and_wait_out(2, 10)) c.steps.push_back(std::move(s));
    // 59.999 s after the pause: still in a row.
    c.steps.push_back(decline(3, 59999ms));
    c.steps.push_back(refused(20, 3));
    c.steps.push_back(decline(1, 80000ms));
    c.steps.push_back(refused(5, 1));
    out.push_back(std::move(c));
  }
  out.push_back({"a refusal text from the approver starts no pause",
                 {{0ms, ScriptedAnswer::refuse("No display."), "No display.", 0}, approve()}});
  return out;
}

// What one call gave, in the outcome's words: the refusal as it came.
contract::Message outcome_of(ApprovalGate& gate, Approver& approver, const ApprovalRequest& request) {
  try {
    const MessageOr<bool> r = gate.run(approver, request);
    if (!r) return r.error();
    return *r ? kApproved : kDeclined;
  } catch (const ScriptedApproverError&) {
    return kThrows;
  }
}

TEST(ApprovalGateTest, SequencesOfAnswersAndTimes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    ApprovalGate gate(clock);
    ScriptedApprover approver;
    std::vector<ApprovalRequest> asked;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      clock.advance(s.wait);
      if (!s.answer && s.outcome.empty()) continue;  // the clock moved, nothing asked
      const ApprovalRequest request{"Title " + std::to_string(i), "Body", "Save"};
      if (s.answer) {
        approver.push(*s.answer);
        asked.push_back(request);
      }
      contract::Message got;
      if (s.second_while_open) {
        auto first = std::async(std::launch::async,
                                [&] { return outcome_of(gate, approver, request); });
        approver.wait_until_held();
        const ApprovalRequest second{"Second", "Body", "Go"};
        const contract::Message open = outcome_of(gate, approver, second);
        EXPECT_EQ(open.english(), contract::english_of("refusals.approvalOpen"));
        EXPECT_EQ(open.phrase(), Phrase("refusals.approvalOpen"));
        approver.release();
        got = first.get();
      } else {
        got = outcome_of(gate, approver, request);
      }
      EXPECT_EQ(got.english(), s.outcome);
      // The page words the gate's refusal by its phrase, the pause's
      // seconds as its value.
      if (s.phrase) {
        EXPECT_EQ(got.phrase(), s.phrase);
      }
      EXPECT_EQ(gate.cancellations(), s.count);
    }
    // Only the requests the gate let through reached the approver, untouched.
    EXPECT_EQ(approver.shown(), asked);
    EXPECT_EQ(approver.answers_left(), 0u);
  }
}

TEST(ApprovalGateTest, LongRunsAndLargeBasesStayAtTheCap) {
  // Bases whose doubling passes the 20-second cap after a few declines,
  // one whose product overflows 64 bits of nanoseconds (wrapped, it would
  // be a pause of 16 ns), and a run long enough that a shift not stopped
  // at 16 would pass 63.
  struct Case {
    std::chrono::nanoseconds base;
    std::uint32_t declines;
    int pause_secs;
  };
  const Case cases[] = {
      {1s, 1, 1},
      {1s, 5, 16},
      {1s, 6, 20},
      {std::chrono::nanoseconds((std::int64_t{1} << 60) + 1), 5, 20},
      // Past 64 declines an unbounded shift would wrap around to base x 1.
      {5s, 70, 20},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    ApprovalGate gate(clock, c.base);
    ScriptedApprover approver;
    for (std::uint32_t k = 0; k < c.declines; ++k) {
      if (k > 0) clock.advance(ApprovalGate::kMaxPause);  // past any earlier pause
      approver.push(ScriptedAnswer::decline());
      ASSERT_EQ(outcome_of(gate, approver, {}).english(), kDeclined) << k;
    }
    EXPECT_EQ(outcome_of(gate, approver, {}).english(), paused(c.pause_secs)) << c.declines;
  }
}

// A request's English is the catalog's words for its phrases, a span said
// in English; a request the catalog can't word (a key it lacks, or one
// named without its group) keeps the English it had.
TEST(ApprovalWords, ARequestsEnglishIsTheCatalogsWordsForItsPhrases) {
  const struct {
    const char* what;
    const char* title;
    const char* button;
    std::vector<Phrase> paragraphs;
    const char* title_said;
    const char* message_said;
  } rows[] = {
      {"two paragraphs", "desktop.pool.link.title", "desktop.pool.link.button",
       {Phrase("desktop.pool.link.intro"), Phrase("desktop.pool.link.words", {PhraseValue::of_text("pay me")})},
       "Link your addresses to the pool",
       "Sign this message with your mining address, so the pool pays the Bitcoin and Litecoin your mining "
       "machines earn to this wallet:\n\n\u201Cpay me\u201D"},
      {"whole keys", "desktop.pool.link.title", "desktop.pool.link.button",
       {Phrase("desktop.pool.link.words", {PhraseValue::of_text("pay me")})}, "Link your addresses to the pool",
       "\u201Cpay me\u201D"},
      {"a span", "desktop.swap.start.title", "desktop.swap.start.button",
       {Phrase("desktop.swap.start.keep_open.span", {PhraseValue::of_text("BTC"), PhraseValue::of_span(3 * 3600)})},
       "Start this swap",
       "Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your "
       "BTC comes back by itself after the lock ends (in about 3 hours), less network fees."},
      {"a key the catalog lacks", "desktop.pool.link.title", "desktop.pool.link.button",
       {Phrase("desktop.pool.link.noSuchText")}, "Kept title", "Kept message"},
      {"a key without its group", "pool.link.title", "pool.link.button", {}, "Kept title", "Kept message"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ApprovalRequest r{"Kept title", "Kept message", "Kept button"};
    r.title_phrase = Phrase(row.title);
    r.button_phrase = Phrase(row.button);
    r.paragraphs = row.paragraphs;
    word_in_english(r);
    EXPECT_EQ(r.title, row.title_said);
    EXPECT_EQ(r.message, row.message_said);
  }
}

}  // namespace
}  // namespace solvenby
