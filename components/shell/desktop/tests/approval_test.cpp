// The approval's guards over a scripted prompt and a moved clock: a key
// held when the dialog would appear, a yes that came too quickly, the
// second asking's 3 seconds, and the answer as the app core's gate sees it.
#include <gtest/gtest.h>

#include "app_core/context/approval_gate.h"
#include "contract/catalog.h"
#include "shell/desktop/approval.h"
#include "shell/testing/fake_desktop.h"

namespace solvenby::shell {
namespace {

using namespace std::chrono_literals;
using shell_testing::FakeApprovalPrompt;

const ApprovalRequest kRequest{"Sign a message", "Sign \"hello\" with your address?", "Sign"};

TEST(ApprovalTest, TheGuardsDecideEachAnswer) {
  struct Answer {
    bool yes;
    std::chrono::nanoseconds after;
  };
  struct Case {
    const char* name;
    std::chrono::nanoseconds key_held;
    std::vector<Answer> answers;
    std::optional<bool> want;  // none: the key-held refusal
    std::vector<bool> asked;   // second_try of each asking
    int passed_over = 0;       // early yeses the second dialog stayed open through
  };
  const Case cases[] = {
      {"yes after a second", 0s, {{true, 1s}}, true, {false}},
      {"yes after ten seconds", 0s, {{true, 10s}}, true, {false}},
      {"no at once", 0s, {{false, 100ms}}, false, {false}},
      {"no after a while", 0s, {{false, 30s}}, false, {false}},
      {"too quick, then 3.5 s", 0s, {{true, 400ms}, {true, 3500ms}}, true, {false, true}},
      {"too quick, then exactly 3 s", 0s, {{true, 999ms}, {true, 3s}}, true, {false, true}},
      // An early yes in the second asking is passed over, never taken as a
      // no: the same dialog waits for the real answer.
      {"too quick, then 2 s and nothing more", 0s, {{true, 400ms}, {true, 2s}}, false, {false, true}, 1},
      {"too quick, then 2.999 s, then 3.2 s", 0s, {{true, 400ms}, {true, 2999ms}, {true, 3200ms}}, true,
       {false, true}, 1},
      {"too quick, then at once, then 5 s", 0s, {{true, 400ms}, {true, 100ms}, {true, 5s}}, true, {false, true}, 1},
      {"too quick, then 1 s, then no", 0s, {{true, 400ms}, {true, 1s}, {false, 4s}}, false, {false, true}, 1},
      {"too quick, then no", 0s, {{true, 400ms}, {false, 5s}}, false, {false, true}},
      {"too quick, then an early no", 0s, {{true, 400ms}, {false, 500ms}}, false, {false, true}},
      {"a key let go after 0.5 s", 500ms, {{true, 1500ms}}, true, {false}},
      {"a key let go just in time", 2s, {{true, 1s}}, true, {false}},
      {"a key held over 2 s", 2100ms, {{true, 5s}}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    FakeApprovalPrompt prompt(clock);
    if (c.key_held > 0s) prompt.hold_key_for(c.key_held);
    for (const Answer& a : c.answers) prompt.answer(a.yes, a.after);
    const auto start = clock.now();
    const MessageOr<bool> got = ask_approval(prompt, kRequest);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().english(), contract::english_of("refusals.keyHeld")) << c.name;
      // The page words it from its tables.
      EXPECT_EQ(got.error().phrase(), Phrase("refusals.keyHeld")) << c.name;
      // The key was watched for 2 s in 20 ms steps, then refused.
      EXPECT_EQ(clock.now() - start, 2s) << c.name;
    }
    std::vector<bool> asked;
    int passed_over = 0;
    for (const auto& a : prompt.asked()) {
      asked.push_back(a.second_try);
      passed_over += a.passed_over;
    }
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(passed_over, c.passed_over) << c.name;
  }
}

TEST(ApprovalTest, TheSecondAskingPutsTheTooQuicklySentenceInFront) {
  ManualClock clock;
  FakeApprovalPrompt prompt(clock);
  prompt.answer(true, 400ms);
  prompt.answer(true, 4s);
  ASSERT_TRUE(ask_approval(prompt, kRequest).value());
  const auto asked = prompt.asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].message, kRequest.message);
  EXPECT_EQ(asked[1].message,
            "That was answered too quickly to have been read. Read it, then answer again: an answer in the next 3 "
            "seconds isn't taken.\n\n" +
                kRequest.message);
}

// While the second asking takes no yes, its confirming button says so and
// counts the seconds down; then it is the request's button again.
TEST(ApprovalTest, TheSecondAskingsButtonSaysHowLongItWaits) {
  const ApprovalDialog first = approval_dialog(kRequest, false);
  EXPECT_EQ(confirm_label(first, 0s), kRequest.button);
  const ApprovalDialog second = approval_dialog(kRequest, true);
  const struct {
    std::chrono::milliseconds shown_for;
    std::string label;
  } cases[] = {
      {0ms, "Read it first: " + kRequest.button + " works in 3 s"},
      {400ms, "Read it first: " + kRequest.button + " works in 3 s"},
      {1200ms, "Read it first: " + kRequest.button + " works in 2 s"},
      {2999ms, "Read it first: " + kRequest.button + " works in 1 s"},
      {3000ms, kRequest.button},
      {9000ms, kRequest.button},
  };
  for (const auto& c : cases) EXPECT_EQ(confirm_label(second, c.shown_for), c.label) << c.shown_for.count();
}

TEST(ApprovalTest, AKeyPressedAgainBeforeTheSecondAskingRefuses) {
  ManualClock clock;
  FakeApprovalPrompt prompt(clock);
  struct PressingPrompt final : ApprovalPrompt {
    FakeApprovalPrompt& inner;
    explicit PressingPrompt(FakeApprovalPrompt& p) : inner(p) {}
    bool key_held() override { return inner.key_held(); }
    void pause(std::chrono::nanoseconds d) override { inner.pause(d); }
    DialogAnswer ask(const ApprovalDialog& r, bool second) override {
      DialogAnswer a = inner.ask(r, second);
      inner.hold_key_for(1h);  // Return still down after the quick yes
      return a;
    }
  } pressing(prompt);
  prompt.answer(true, 300ms);
  const auto got = ask_approval(pressing, kRequest);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().english(), contract::english_of("refusals.keyHeld"));
  EXPECT_EQ(prompt.asked().size(), 1u);
}

TEST(ApprovalTest, TheGateGetsTheDialogsAnswerAndTheRefusalText) {
  ManualClock clock;
  FakeApprovalPrompt prompt(clock);
  DialogApprover approver(prompt);
  ApprovalGate gate(clock);
  prompt.answer(true, 2s);
  EXPECT_EQ(gate.run(approver, kRequest).value(), true);
  prompt.answer(false, 2s);
  EXPECT_EQ(gate.run(approver, kRequest).value(), false);
  EXPECT_EQ(gate.cancellations(), 1u);
  clock.advance(1min);
  prompt.hold_key_for(1h);
  const auto refused = gate.run(approver, kRequest);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().english(), contract::english_of("refusals.keyHeld"));
  EXPECT_EQ(refused.error().phrase(), Phrase("refusals.keyHeld"));
  // A refusal is neither a yes nor a no for the gate.
  EXPECT_EQ(gate.cancellations(), 1u);
}

}  // namespace
}  // namespace solvenby::shell
