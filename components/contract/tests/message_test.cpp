#include "contract/message.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/reply.h"

namespace solvenby::contract {
namespace {

TEST(Message, OneCallMakesThePhraseAndTheEnglishFromTheSameValues) {
  const Message m = Message::of("refusals.twinAmountNumber", "Enter the amount in {1} as a number, for example {2}",
                                {"LTC", count_part(7)});
  EXPECT_EQ(m.english(), "Enter the amount in LTC as a number, for example 7");
  EXPECT_EQ(m.phrase(), Phrase("refusals.twinAmountNumber", {PhraseValue::of_text("LTC"), PhraseValue::of_count(7)}));

  // Places in any order and more than once; braces that name no place are
  // written as they are.
  const Message again = Message::of("k", "{2}/{1}/{2} {} {0} {3} {x} {12", {"a", "b"});
  EXPECT_EQ(again.english(), "b/a/b {} {0} {3} {x} {12");
  EXPECT_EQ(again.phrase(), Phrase("k", {PhraseValue::of_text("a"), PhraseValue::of_text("b")}));

  const Message dollars = Message::of("k", "It counts as {1}.", {amount_part("12.50", "USD", "$12.50")});
  EXPECT_EQ(dollars.english(), "It counts as $12.50.");
  EXPECT_EQ(dollars.phrase(), Phrase("k", {PhraseValue::of_amount("12.50", "USD")}));
}

TEST(Message, AnotherProgramsWordsHaveNoPhrase) {
  const std::string system = "Permission denied";
  const Message m = system;
  EXPECT_EQ(m.english(), system);
  EXPECT_EQ(m.phrase(), std::nullopt);
  const Result<int, Message> failed = fail(system);
  EXPECT_EQ(failed.error(), Message(system));
}

TEST(Message, AReasonIsNestedWhenItHasAPhraseAndTextWhenItIsOtherWords) {
  const Message ours = Message::of("refusals.walletLocked", "The wallet is locked.");
  struct Case {
    const char* name;
    Message reason;
    PhraseValue nested;
  } const cases[] = {
      {"our sentence", ours, PhraseValue::of_phrase(*ours.phrase())},
      {"a node's answer", Message("bad-txns-inputs-missingorspent"),
       PhraseValue::of_text("bad-txns-inputs-missingorspent")},
  };
  for (const Case& c : cases) {
    const Message around = Message::of("refusals.swapLockFailed", "The swap couldn't lock your {1}: {2}", {"BTC", c.reason});
    EXPECT_EQ(around.english(), "The swap couldn't lock your BTC: " + c.reason.english()) << c.name;
    EXPECT_EQ(around.phrase(), Phrase("refusals.swapLockFailed", {PhraseValue::of_text("BTC"), c.nested})) << c.name;
  }
}

TEST(Message, JoinedSentencesKeepBothHalves) {
  const Message limit = Message::of("refusals.overUsdLimit", "Over the ${1} daily limit.", {count_part(1000)});
  const Message note = Message::of("coins.review.priceOutOfDate", "Prices are out of date.");
  const Message other = Message("a node's words.");

  const Message both = limit + note;
  EXPECT_EQ(both.english(), "Over the $1000 daily limit. Prices are out of date.");
  EXPECT_EQ(both.phrase(), Phrase(std::string(kSentencesKey),
                                  {PhraseValue::of_phrase(*limit.phrase()), PhraseValue::of_phrase(*note.phrase())}));

  const Message mixed = limit + other;
  EXPECT_EQ(mixed.phrase(), Phrase(std::string(kSentencesKey),
                                   {PhraseValue::of_phrase(*limit.phrase()), PhraseValue::of_text("a node's words.")}));
  EXPECT_EQ((other + Message("more words.")), Message("a node's words. more words."));

  // An empty half adds nothing, not even a blank.
  EXPECT_EQ(limit + Message(), limit);
  EXPECT_EQ(Message() + note, note);
  Message grown = limit;
  grown += note;
  EXPECT_EQ(grown, both);
}

TEST(Message, TheReplyWritesItsPhraseWhenItHasOneAndItsEnglishAlways) {
  const Message said = Message::of("refusal.approvalPaused", "Approval paused for {1}.", {span_part(7, "7 seconds")});
  EXPECT_EQ(Reply::failure(said).bridge_text(),
            R"({"err":"Approval paused for 7 seconds.",)"
            R"("phrase":{"key":"refusal.approvalPaused","values":{"1":{"span":7}}}})");
  EXPECT_EQ(Reply::failure(Message("Permission denied")).bridge_text(), R"({"err":"Permission denied"})");
  EXPECT_EQ(Reply::failure(Message("Permission denied")).json(), R"("Permission denied")");
}

}  // namespace
}  // namespace solvenby::contract
