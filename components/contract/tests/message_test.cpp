/*
 * Checks that a message keeps two forms in step: the English sentence, and a phrase made of a
 * catalog key and its values. Message::of takes the key and the values, english() fills the
 * catalog's pattern with them, and phrase() hands them on unfilled. A message made from plain text
 * has English but no phrase, and this difference runs through the nesting, joining and reply
 * tests. The expected sentences are the catalog's own wording, so rewording an entry used here
 * means changing its test too.
 */
#include "contract/message.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/catalog.h"
#include "contract/reply.h"

namespace solvenby::contract {
namespace {

TEST(Message, OneCallMakesThePhraseAndTheEnglishFromTheSameValues) {
  // The English is the catalog's text of the key with the values' English
  // in its places; the phrase holds the same values.
  const Message m = Message::of("refusals.twinAmountNumber", {"LTC"});
  // The value takes the pattern's place in the sentence, while the phrase checked next still holds
  // "LTC" as a separate text value.
  EXPECT_EQ(m.english(), "Enter the amount in LTC as a number, for example 0.001.");
  EXPECT_EQ(m.phrase(), Phrase("refusals.twinAmountNumber", {PhraseValue::of_text("LTC")}));

  // How a value is said depends on its kind: the count 1000 goes in as bare digits, while the
  // amount 120000.00 in USD becomes $120,000.00. The moment 1798974300 is 2 days, 11 hours and 5
  // minutes after the start of 2027 in UTC. Spans are in seconds and lose precision: 7200 is about
  // 2 hours, 10740 (2 hours 59 minutes) about 3 hours, and 61 about 2 minutes, not 1.
  const struct {
    const char* name;
    // Rows may start from a FixedMessage as well, which converts to Message here; both then have
    // to give the same sentence for the same key.
    Message said;
    std::string english;
  } cases[] = {
      {"a place named twice", Message::of("refusals.coinOff", {"BTC"}),
       "BTC is off. Turn on Advanced mode in Settings, then switch BTC on under Coins."},
      {"a count in its English", Message::of("refusals.overUsdLimit", {count_part(1000)}),
       "This would go over your daily sending limit for other coins. About $1000 can still be sent in the next 24 "
       "hours."},
      // An amount is said as every window says it, dollars with their sign.
      {"amounts as the catalog says them",
       Message::of("refusals.overUsdLimitCounted", {amount_part("240.17", "USD"), amount_part("120000.00", "USD")}),
       "This payment counts as $240.17 toward your daily limit (all coins together), more than the $120,000.00 that "
       "can still be sent in the next 24 hours."},
      {"a coin's amount", Message::of("refusals.solAccountEmpty", {amount_part("0.00089088", "SOL")}),
       "That SOL account is empty, and Solana needs at least 0.00089088 SOL in an account. Send at least that much."},
      {"a moment on UTC's clock", Message::of("coins.shared.limitMoreFrom", {time_part(1'798'974'300)}),
       "More can be sent from 11:05 AM on January 3, 2027 UTC."},
      {"a place with an option", Message::of("desktop.notice.swap_reminder.within", {span_part(7200)}),
       "Unlock Solvenby to finish your swap: it needs acting on within about 2 hours."},
      // A name the page fills itself stays as it is; a place past the
      // values given too.
      {"a name, not a place", Message::of("coins.eth.newFee", {"0.01"}),
       "New network fee: at most {fee} (0.01 ETH more counts against today's limit)."},
      {"a value short", Message::of("refusals.swapLockFailed", {"BTC"}), "The swap couldn't lock your BTC: {2}"},
      {"no values", Message::of("refusals.walletLocked"), "The wallet is locked. Enter your password to open it."},
      {"a fixed message", FixedMessage{"refusals.walletLocked"},
       "The wallet is locked. Enter your password to open it."},
      // The older forms: what they wrote beside the key is not said.
      {"an old pattern", Message::of("refusals.walletLocked", "Locked."),
       "The wallet is locked. Enter your password to open it."},
      {"an old fixed message", FixedMessage{"refusals.walletLocked", "Locked."},
       "The wallet is locked. Enter your password to open it."},
      // Never an empty sentence: a key the catalog lacks (which the
      // generator's check keeps out of the sources) says itself.
      {"a key the catalog lacks", Message::of("refusals.noSuchKey", {"a"}), "refusals.noSuchKey"},
      // A span its placeholder asks for in a way of its own is said as every
      // window says it, not as the part's English wrote it.
      {"a span as its length", Message::of("desktop.notice.swap_time.for", {span_part(10'740)}),
       "it needs acting on within about 3 hours"},
      {"a span rounded as every window rounds it",
       Message::of("desktop.notice.swap_reminder.within", {span_part(61)}),
       "Unlock Solvenby to finish your swap: it needs acting on within about 2 minutes."},
  };
  // EXPECT rather than ASSERT, so one wrong sentence does not hide the others; the name tells
  // which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.said.english(), c.english) << c.name;
}

TEST(Message, APluralFamilyIsSaidByItsCount) {
  // The first value picks the form: 1 takes the singular, 0 and 12 the general one. A text counts
  // too if it is a whole number, so "1" gives "1 relay", while "1.5" falls to the general form and
  // is shown as written. The waitingNote rows show that the form for one may be worded without the
  // digit, with the second value still in its place.
  const struct {
    const char* name;
    Message said;
    std::string english;
  } cases[] = {
      {"one", Message::of("chat.relayCount", {count_part(1)}), "Messages go through 1 relay."},
      {"none", Message::of("chat.relayCount", {count_part(0)}), "Messages go through 0 relays."},
      {"many", Message::of("chat.relayCount", {count_part(12)}), "Messages go through 12 relays."},
      {"a count written as text", Message::of("chat.relayCount", {"1"}), "Messages go through 1 relay."},
      {"a text that is no count", Message::of("chat.relayCount", {"1.5"}), "Messages go through 1.5 relays."},
      {"the form for exactly one", Message::of("coins.btc.waitingNote", {count_part(1), "LTC"}),
       "One payment in LTC is waiting: see Send LTC."},
      {"the other form beside it", Message::of("coins.btc.waitingNote", {count_part(3), "LTC"}),
       "3 payments in LTC are waiting: see Send LTC."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.said.english(), c.english) << c.name;
}

TEST(Message, TheCatalogIsThePagesEnglishTable) {
  // Sorted and every key once (the lookup depends on it), and each entry
  // says something.
  const auto all = catalog();
  // Without this floor an empty catalog would pass both loops below, which would have nothing to
  // check.
  ASSERT_GT(all.size(), 1000u);
  // Strictly less than the key before it: this fails on a duplicate as well as on a wrong order.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].key, all[i].key);
  for (const CatalogText& t : all) EXPECT_FALSE(english_of(t.key).empty()) << t.key;
  EXPECT_EQ(english_of("refusals.wrongPassword"), "That password is not right.");
  // Looked up without values, a plural key gives its general form with {1} left in place.
  EXPECT_EQ(english_of("chat.relayCount"), "Messages go through {1} relays.");
  // A prefix shared by many keys is not itself a key. Here the answer is an empty text, whereas a
  // Message with an unknown key says the key.
  EXPECT_EQ(english_of("refusals"), "");
  // These two fall past the last key and before the first, the ends where a search over a sorted
  // table could step outside it.
  EXPECT_EQ(catalog_text("zzz.after.every.key"), nullptr);
  EXPECT_EQ(catalog_text(""), nullptr);
}

TEST(Message, AnotherProgramsWordsHaveNoPhrase) {
  const std::string system = "Permission denied";
  const Message m = system;
  EXPECT_EQ(m.english(), system);
  EXPECT_EQ(m.phrase(), std::nullopt);
  // The text given to fail() turns into a Message on its way into the Result, so callers can pass
  // on a system error without wrapping it.
  const Result<int, Message> failed = fail(system);
  EXPECT_EQ(failed.error(), Message(system));
}

TEST(Message, AReasonIsNestedWhenItHasAPhraseAndTextWhenItIsOtherWords) {
  const Message ours = Message::of("refusals.walletLocked");
  // `nested` is the form the reason should take as the second value of the outer phrase: a phrase
  // if it has one, plain text otherwise.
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
    const Message around = Message::of("refusals.swapLockFailed", {"BTC", c.reason});
    // Whatever its form in the phrase, the reason's English fills the second place of the outer
    // sentence.
    EXPECT_EQ(around.english(), "The swap couldn't lock your BTC: " + c.reason.english()) << c.name;
    EXPECT_EQ(around.phrase(), Phrase("refusals.swapLockFailed", {PhraseValue::of_text("BTC"), c.nested})) << c.name;
  }
}

TEST(Message, JoinedSentencesKeepBothHalves) {
  const Message limit = Message::of("refusals.walletLocked");
  const Message note = Message::of("coins.review.priceOutOfDate");
  const Message other = Message("a node's words.");

  // Joining puts one blank between the sentences. The joined phrase has the key kSentencesKey and
  // holds the two halves as its values, in order.
  const Message both = limit + note;
  EXPECT_EQ(both.english(),
            "The wallet is locked. Enter your password to open it. Prices are out of date, so your daily limit "
            "counts at a safer rate until they update.");
  EXPECT_EQ(both.phrase(), Phrase(std::string(kSentencesKey),
                                  {PhraseValue::of_phrase(*limit.phrase()), PhraseValue::of_phrase(*note.phrase())}));

  // One half with a phrase is enough for the joined message to have one; the other half goes in as
  // text.
  const Message mixed = limit + other;
  EXPECT_EQ(mixed.phrase(), Phrase(std::string(kSentencesKey),
                                   {PhraseValue::of_phrase(*limit.phrase()), PhraseValue::of_text("a node's words.")}));
  // With no phrase on either side the result is plain text again, equal to a message made from the
  // whole sentence.
  EXPECT_EQ((other + Message("more words.")), Message("a node's words. more words."));

  // An empty half adds nothing, not even a blank.
  EXPECT_EQ(limit + Message(), limit);
  EXPECT_EQ(Message() + note, note);
  // Works on a copy, as += changes its left side; the result must equal what + gave.
  Message grown = limit;
  grown += note;
  EXPECT_EQ(grown, both);
}

TEST(Message, TheReplyWritesItsPhraseWhenItHasOneAndItsEnglishAlways) {
  // The English rounds 7 seconds to "about 1 minute", but the phrase carries the exact 7, so
  // whoever words the phrase does its own rounding. Values are keyed by place, starting at "1".
  const Message said = Message::of("refusals.approvalPaused", {span_part(7)});
  EXPECT_EQ(Reply::failure(said).bridge_text(),
            R"({"err":"Approval paused for about 1 minute after a cancelled request.",)"
            R"("phrase":{"key":"refusals.approvalPaused","values":{"1":{"span":7}}}})");
  // Without a phrase the member is left out altogether, not written as null.
  EXPECT_EQ(Reply::failure(Message("Permission denied")).bridge_text(), R"({"err":"Permission denied"})");
  EXPECT_EQ(Reply::failure(Message("Permission denied")).json(), R"("Permission denied")");
}

}  // namespace
}  // namespace solvenby::contract
