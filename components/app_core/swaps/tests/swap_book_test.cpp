/*
 * Checks how a swap book is written to JSON and read back, and the small helpers on its records
 * and offer. Sample builders give one open record, one own offer and a fuller book; the JSON tests
 * serialize such a book, often replace a piece of its text, then parse it and compare. Those
 * replacements match exact pieces of text, so the builders' values, the key order and the compact
 * spacing are relied on by many cases at once. Older and variant texts must read, damaged ones
 * must be refused, and a problem phrase that can't be read is dropped while its book stays. The
 * helper tests at the end need no JSON, and the tests share constants only, so they can run in any
 * order.
 */
#include "app_core/swaps/swap_book.h"

#include <gtest/gtest.h>

#include "app_core/text/said.h"
#include "contract/json_writer.h"
#include "contract/message.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace solvenby::swaps {
namespace {

// 64 hex digits, so OfferRecord::seed() gives 32 bytes from it, the first 0x01. SeedAndUp cuts one
// digit off to get a key that is no seed.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// An open swap in which this wallet is the maker and gives SLVB for Bitcoin. The coin isn't set
// here: the default is what the written form shows as "btc". The expected JSON and the array-form
// texts spell these values out by hand, so a change here has to be made there too. Many variants
// compare with a fresh open_record(3) to show that a missing key reads as the default.
SwapRecord open_record(std::uint32_t counter) {
  SwapRecord r;
  r.counter = counter;
  r.maker = true;
  r.give = Asset::slvb;
  r.give_amount = 5;
  r.get_amount = 6;
  r.their_key = std::string(66, 'a');
  r.hash = std::string(64, 'b');
  r.our_timeout = 1440;
  // Their timeout is a height on the Bitcoin chain: btc_from 800'000 plus the 66 that
  // offer_windows gives the taker's side when the maker gives SLVB for Bitcoin. Our 1440 is the
  // maker's window of the same pair.
  r.their_timeout = 800'066;
  r.slvb_from = 100;
  r.btc_from = 800'000;
  r.taker_gives_up_at = 460;
  r.created = 1'700'000'000;
  return r;
}

// An own offer of SLVB for Litecoin, with the windows offer_windows(true, Asset::ltc) returns,
// 1440 and 264. Its state isn't set and is written as "paying"; fee height, offer time, id and
// problem are unset, so comparing with a fresh offer() shows that clear_problem left nothing
// behind.
OfferRecord offer() {
  OfferRecord o;
  o.counter = 9;
  o.key = Secret::from_text(kKey);
  o.maker_gives_slvb = true;
  o.coin = Asset::ltc;
  o.slvb_amount = 1;
  o.coin_amount = 2;
  o.maker_window = 1440;
  o.taker_window = 264;
  o.expires = 7'200;
  o.created = 3'600;
  o.fee = 1000;
  o.fee_txid = std::string(64, 'c');
  return o;
}

// A phrase with a value of every kind, a nested phrase among them.
Phrase typed_phrase() {
  // Places 1 to 3 hold a text, a phrase with six values of its own and a phrase without values.
  // The negative time needs a signed number, and the last text needs both UTF-8 and an escaped
  // quote. The tests of unreadable phrases look for pieces such as {"span":90} and {"time":-5}, so
  // these values have to stay unique in the book's text.
  return Phrase("refusals.swapLockFailed",
                {PhraseValue::of_text("SLVB"),
                 PhraseValue::of_phrase(Phrase("refusals.inner",
                                               {PhraseValue::of_amount("1.5", "BTC"), PhraseValue::of_time(-5),
                                                PhraseValue::of_span(90), PhraseValue::of_count(3),
                                                PhraseValue::of_address("slvb1qq"), PhraseValue::of_text("é\"")})),
                 PhraseValue::of_phrase(Phrase("refusals.bare"))});
}

// A book with every kind of value set somewhere.
SwapBook full_book() {
  // The two records differ on purpose: the first is open with nearly everything unset, the second
  // is ended with its optional fields filled. An edit that takes the first match therefore lands
  // in the first record when both have the text, while the problem with its phrase is found at
  // records[1].
  SwapBook b;
  b.records.push_back(open_record(1));
  b.records.back().seen = SeenStatus{"Checking\u2026", Phrase("soon.selfSwap.stands.checking"), 1'700'000'600};
  SwapRecord ended = open_record(2);
  ended.maker = false;
  ended.give = Asset::ltc;
  ended.coin = Asset::ltc;
  ended.btc_from = 0;
  ended.ltc_from = 2'500'000;
  // The largest u64, 18446744073709551615. It can't pass through a double unchanged, so the round
  // trip fails if a number is ever read or written that way. UnreadableBooks raises its last digit
  // by one to get a value past the width.
  ended.taker_gives_up_at = std::numeric_limits<std::uint64_t>::max();
  ended.our_lock_txid = std::string(64, 'd');
  ended.spend = PendingSpend{true, std::string(64, 'e'), 2'500'010, "0200", 250};
  ended.outcome = Outcome::swapped;
  ended.restored = true;
  // The English has quotes and a line break, so it has to be escaped in the JSON. It also differs
  // from anything the phrase would say, which lets a test tell the kept English from the phrase.
  ended.set_problem(contract::Message(typed_phrase(), "a \"quoted\"\nproblem"));
  ended.act_by = 1'700'003'600;
  ended.told = {"locked", "problem:x"};
  ended.our_lock_tx = "02000000";
  ended.until_final = true;
  ended.spend_paid = 1'998'615;
  ended.fee_rate = 250;
  b.records.push_back(ended);
  b.known = {1, 2};
  b.btc_sends.push_back({std::string(64, '1'), "bc1qaddr", 700});
  b.ltc_sends.push_back({std::string(64, '2'), "ltc1qaddr", 800});
  b.offer = offer();
  b.offer->fee_height = 55;
  b.offer->offer_time = 3'700;
  b.offer->id = std::string(64, 'f');
  // Set apart from the default "paying", so a reader that lost the state would show. Several
  // variants edit the text "state":"posted" and depend on it.
  b.offer->state = OfferState::posted;
  b.accepts.push_back({std::string(64, '3'), std::string(64, '4'), 2, 99});
  b.retired_counters = {4, 7};
  return b;
}

// Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. On failure
// the caller gets an empty text, which then fails in its own comparison or parse.
std::string text_of(const SwapBook& b) {
  auto t = b.serialize();
  EXPECT_TRUE(t) << (t ? "" : t.error());
  return t ? *t : std::string();
}

// `text` with the first `from` replaced by `to`; fails the test when absent.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  // Only the first match is replaced. A missing match has to fail the test: otherwise the case
  // would go on with an unedited book and seem to prove something about a text it never made.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Compares the books and also their texts, so that a difference in the written form shows even
// when the two books compare equal.
TEST(SwapBookJson, RoundTripKeepsEveryValueAndTheBytes) {
  const SwapBook b = full_book();
  const std::string text = text_of(b);
  auto read = SwapBook::parse(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, b);
  EXPECT_EQ(text_of(*read), text);
  // The offer's key is written as its own text, neither masked nor encoded, so a serialized book
  // has to be handled as a secret.
  EXPECT_NE(text.find(std::string("\"key\":\"") + std::string(kKey) + "\""), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("\"taker_gives_up_at\":18446744073709551615"), std::string::npos);

  // The deep copy carries the key too.
  EXPECT_EQ(b.clone(), b);
}

// Each claim or refund sent is kept once, re-priced ones too, the latest
// sixteen of each.
TEST(SwapRecordSpends, EachSpendSentIsKeptOnceAndTheLatestSixteen) {
  // With no spend set, note_spend adds nothing to either list.
  SwapRecord r;
  r.note_spend();
  EXPECT_TRUE(r.claim_txids.empty() && r.refund_txids.empty());
  // The first member decides the list: false puts the txid among the refunds, true among the
  // claims. The second of the two calls below finds "r1" already there and adds nothing.
  r.spend = PendingSpend{false, "r1", 10, std::nullopt, std::nullopt};
  r.note_spend();
  r.note_spend();
  EXPECT_EQ(r.refund_txids, std::vector<std::string>{"r1"});
  for (int i = 0; i < 20; ++i) {
    r.spend = PendingSpend{true, "c" + std::to_string(i), 10, std::nullopt, std::nullopt};
    r.note_spend();
  }
  // Twenty claims, c0 to c19, go in and sixteen stay, so the four oldest, c0 to c3, are dropped
  // and c4 is at the front. The refund list has its own limit, so "r1" is still there after all
  // those claims.
  ASSERT_EQ(r.claim_txids.size(), kMaxSpendTxids);
  EXPECT_EQ(r.claim_txids.front(), "c4");
  EXPECT_EQ(r.claim_txids.back(), "c19");
  EXPECT_EQ(r.refund_txids, std::vector<std::string>{"r1"});
}

// Holds the exact text, so a key that is added, renamed or moved fails here first. Empty lists are
// written as [] and unset values as null, not left out, and the edits in the other tests need
// those pieces to be there.
TEST(SwapBookJson, WrittenFormHasEveryKeyInOrder) {
  EXPECT_EQ(text_of(SwapBook{}),
            R"({"records":[],"known":[],"btc_sends":[],"ltc_sends":[],"offer":null,"accepts":[],)"
            R"("retired_counters":[]})");
  SwapBook b;
  b.records.push_back(open_record(3));
  b.offer = offer();
  // A record and an offer write their problem differently: the record has the English and the
  // phrase, while the offer also has problem_key and problem_values for a refused posting fee.
  EXPECT_EQ(
      text_of(b),
      R"({"records":[{"counter":3,"maker":true,"give":"slvb","give_amount":5,"get_amount":6,)"
      R"("their_key":")" +
          std::string(66, 'a') + R"(","hash":")" + std::string(64, 'b') +
          R"(","our_timeout":1440,"their_timeout":800066,"slvb_from":100,"btc_from":800000,)"
          R"("coin":"btc","ltc_from":0,"taker_gives_up_at":460,"created":1700000000,)"
          R"("our_lock_txid":null,"spend":null,"outcome":null,"restored":false,"problem":null,)"
          R"("act_by":null,"told":[],"our_lock_tx":null,"until_final":false,"their_lock_seen":false,)"
          R"("claim_txids":[],"refund_txids":[],"spend_paid":null,"fee_rate":null,"problem_phrase":null,)"
          R"("seen":null}],)"
          R"("known":[],)"
          R"("btc_sends":[],"ltc_sends":[],)"
          R"("offer":{"counter":9,"key":")" +
          std::string(kKey) +
          R"(","maker_gives_slvb":true,"coin":"ltc","slvb_amount":1,"coin_amount":2,)"
          R"("maker_window":1440,"taker_window":264,"expires":7200,"created":3600,"fee":1000,)"
          R"("fee_txid":")" +
          std::string(64, 'c') +
          R"(","fee_height":null,"offer_time":null,"id":null,"state":"paying","problem":null,)"
          R"("problem_key":null,"problem_values":[],"problem_phrase":null},)"
          R"("accepts":[],"retired_counters":[]})");
}

// A problem keeps its phrase whole, typed values and all, written once,
// and reads back as the message it was set from.
TEST(SwapBookJson, AProblemKeepsItsPhraseWhole) {
  const Phrase waits("soon.selfSwap.problems.lockWaitsForWatch", {PhraseValue::of_text("Bitcoin")});
  struct Case {
    const char* name;
    contract::Message problem;
    std::optional<Phrase> kept;
    const char* written;  // the key and values as written
  };
  // The expected pieces begin at fee_rate, so they also show that no separate key or list of
  // values is written between it and the phrase. In the last case the text value at place 1 is
  // written as a bare string, "1":"Bitcoin", where other kinds of value are objects such as
  // {"span":90}.
  const Case cases[] = {
      {"a phrase with typed values", contract::Message(typed_phrase(), "The lock of swap 77 failed (stored)."),
       typed_phrase(), R"("fee_rate":null,"problem_phrase":{)"},
      {"a reason as it came", "A reason as it came.", std::nullopt,
       R"("fee_rate":null,"problem_phrase":null,"seen":null})"},
      {"a phrase of texts", app::phrase_message(waits), waits,
       R"("fee_rate":null,"problem_phrase":{"key":"soon.selfSwap.problems.lockWaitsForWatch","values":{"1":"Bitcoin"}})"},
  };
  for (const Case& c : cases) {
    SwapBook b;
    b.records.push_back(open_record(3));
    b.records[0].set_problem(c.problem);
    EXPECT_EQ(b.records[0].problem_phrase(), c.kept) << c.name;
    EXPECT_EQ(b.records[0].problem_message(), c.problem) << c.name;
    const std::string text = text_of(b);
    EXPECT_NE(text.find(c.written), std::string::npos) << c.name << ": " << text;
    auto read = SwapBook::parse(text);
    ASSERT_TRUE(read) << c.name << ": " << read.error().text();
    EXPECT_EQ(*read, b) << c.name;
    EXPECT_EQ(read->records[0].problem_phrase(), c.kept) << c.name;
    // The record was equal to open_record(3) before its problem was set, so being equal again
    // shows that English and phrase are both gone.
    read->records[0].clear_problem();
    EXPECT_EQ(read->records[0], open_record(3)) << c.name;
  }
}

// An offer's refused posting fee is written with its kind and read back
// as it was; a later problem of another kind leaves no kind behind.
TEST(SwapBookJson, AnOffersRefusedFeeIsWrittenWithItsKind) {
  SwapBook b;
  b.offer = offer();
  // The reason is kept twice: at the end of the English sentence and alone in problem_values, from
  // where fee_refusal() can give it back without its lead-in.
  b.offer->set_fee_refused("mempool is full");
  const std::string text = text_of(b);
  EXPECT_NE(text.find(R"("problem":"The network refused the posting fee: mempool is full",)"
                      R"("problem_key":"fee_refused","problem_values":["mempool is full"],"problem_phrase":null})"),
            std::string::npos)
      << text;
  auto read = SwapBook::parse(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, b);
  EXPECT_EQ(read->offer->fee_refusal(), "mempool is full");
  // The plain text has to clear the earlier kind and its values. If they stayed, fee_refusal()
  // would still answer "mempool is full" for a problem that has nothing to do with the fee.
  read->offer->set_problem("The relays didn't take it.");
  EXPECT_EQ(read->offer->fee_refusal(), std::nullopt);
  // Set again first, so that clear_problem has a kind and a value to remove and the comparison
  // with offer() means something.
  read->offer->set_fee_refused("x");
  read->offer->clear_problem();
  EXPECT_EQ(*read->offer, offer());
}

// The own offer's problem keeps the phrase of the refusal it passes on,
// read back whole; a refused posting fee is known by its kind alone.
TEST(SwapBookJson, AnOffersProblemKeepsItsRefusalsPhrase) {
  SwapBook b;
  b.offer = offer();
  b.offer->set_problem(contract::Message(typed_phrase(), "The offer's relays said no (stored)."));
  EXPECT_EQ(b.offer->problem_said, typed_phrase());
  auto read = SwapBook::parse(text_of(b));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, b);
  EXPECT_EQ(read->offer->problem_said, typed_phrase());
  // From here each call starts from the state the one before left: phrase to fee refusal, to plain
  // text, to a new phrase, to none. Each change must replace the phrase of the last problem
  // instead of leaving it beside the new English.
  read->offer->set_fee_refused("mempool is full");
  EXPECT_EQ(read->offer->problem_said, std::nullopt);
  read->offer->set_problem("A reason as it came.");
  EXPECT_EQ(read->offer->problem_said, std::nullopt);
  read->offer->set_problem(contract::Message(Phrase("soon.selfSwap.problems.x"), "It waits."));
  EXPECT_EQ(read->offer->problem_said, Phrase("soon.selfSwap.problems.x"));
  read->offer->clear_problem();
  EXPECT_EQ(*read->offer, offer());
}

TEST(SwapBookJson, AnOfferKeyThatNeedsEscapesRoundTrips) {
  SwapBook b;
  b.offer = offer();
  // The length is given because the text has a zero byte before its last letter, where a plain C
  // string would end. The eight bytes are a, quote, b, backslash, c, line break, zero and z.
  b.offer->key = Secret::from_text(std::string_view("a\"b\\c\n\0z", 8));
  auto read = SwapBook::parse(text_of(b));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, b);
  // The book reads although this key is no seed: parse takes the key as text, and it is seed()
  // that wants 64 hex digits. Code that needs the seed has to check for none even after a good
  // read.
  EXPECT_FALSE(read->offer->seed());
}

// Each case gives a text that must read and a check on what came out. The checks are plain
// function pointers, so their lambdas can't capture anything and have to build the values they
// expect themselves.
TEST(SwapBookJson, ReadableVariants) {
  const std::string rec = text_of(full_book());
  struct Case {
    const char* name;
    std::string text;
    void (*check)(const SwapBook&);
  };
  // Cuts the lone record out of a written book: {"records":[ is 12 characters long, and the record
  // ends just before ],"known". It is then wrapped in a book with no other key, so each case built
  // from it also shows that the other lists and the offer may be missing.
  const std::string one = R"({"records":[)" + [] {
    SwapBook b;
    b.records.push_back(open_record(3));
    std::string t = *b.serialize();
    return t.substr(12, t.find("],\"known\"") - 12);
  }() + "]}";
  // An older book's problem, read as its phrase and written again once.
  const auto expect_waits = [](const SwapBook& b) {
    const Phrase waits("soon.selfSwap.problems.lockWaitsForWatch", {PhraseValue::of_text("Bitcoin")});
    // Said in the catalog's words, not the English the older book kept.
    const std::optional<contract::Message> said = b.records[0].problem_message();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->phrase(), waits);
    EXPECT_EQ(said->english(), "Solvenby can't check the Bitcoin network for a hidden claim right now, so your lock "
                               "waits. Nothing of yours is locked.");
    // The text has no offer in it, so the offer's own problem_key can't be what is found here.
    // Reading it once more shows that nothing was lost by writing the phrase alone.
    const std::string again = *b.serialize();
    EXPECT_EQ(again.find("problem_key"), std::string::npos) << again;
    auto reread = SwapBook::parse(again);
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, b);
  };
  // Edits that remove a key take one comma along, so the JSON stays well formed; nested edits run
  // from the inside out. In the array form the place gives the meaning: the 22 values up to told
  // must be there, and our_lock_tx may follow as the 23rd. A new field can therefore only go at
  // the end, or old arrays would be read into the wrong fields.
  const Case cases[] = {
      {"only records", R"({"records":[]})", [](const SwapBook& b) { EXPECT_EQ(b, SwapBook{}); }},
      {"record without coin reads as Bitcoin", edited(one, R"("coin":"btc",)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].coin, Asset::btc); }},
      {"record without ltc_from", edited(one, R"("ltc_from":0,)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].ltc_from, 0u); }},
      // A book written before the signed lock was kept.
      {"record without its kept lock",
       edited(one, R"(,"our_lock_tx":null,"until_final":false,"their_lock_seen":false,"claim_txids":[],"refund_txids":[],"spend_paid":null)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      // A book written before the other side's lock was remembered: an
      // ended swap then reads as if it wasn't seen.
      {"refunded record without their_lock_seen",
       edited(edited(one, R"(,"their_lock_seen":false,"claim_txids":[],"refund_txids":[])", ""), R"("outcome":null)",
              R"("outcome":"refunded")"),
       [](const SwapBook& b) { EXPECT_FALSE(b.records[0].their_lock_seen); }},
      {"record with the spends it sent",
       edited(one, R"("claim_txids":[])", R"("claim_txids":["aa","bb"])"),
       [](const SwapBook& b) {
         // Filling the claims leaves the refunds empty, so the two lists, which stand side by side
         // in the text, aren't mixed up.
         EXPECT_EQ(b.records[0].claim_txids, (std::vector<std::string>{"aa", "bb"}));
         EXPECT_TRUE(b.records[0].refund_txids.empty());
       }},
      {"record whose other lock was seen",
       edited(one, R"("their_lock_seen":false)", R"("their_lock_seen":true)"),
       [](const SwapBook& b) { EXPECT_TRUE(b.records[0].their_lock_seen); }},
      // A book written before ended swaps were followed to their final
      // spends: its ended records are followed no more.
      {"ended record without until_final",
       edited(edited(one, R"(,"until_final":false)", ""), R"("outcome":null)",
              R"("outcome":"swapped")"),
       [](const SwapBook& b) {
         EXPECT_EQ(b.records[0].outcome, Outcome::swapped);
         EXPECT_FALSE(b.records[0].until_final);
       }},
      {"ended record followed until final",
       edited(edited(one, R"("until_final":false)", R"("until_final":true)"), R"("outcome":null)",
              R"("outcome":"refunded")"),
       [](const SwapBook& b) { EXPECT_TRUE(b.records[0].until_final); }},
      // A book written before what a claim or refund pays was noted.
      {"record without what its spend pays", edited(one, R"(,"spend_paid":null)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      {"record with what its spend pays",
       edited(one, R"("spend_paid":null)", R"("spend_paid":1998615)"),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].spend_paid, 1'998'615u); }},
      // A book written before the approved fee rate was kept: its swaps
      // pay the rate of the moment, as they did.
      {"record without its approved fee rate", edited(one, R"(,"fee_rate":null)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      {"record with its approved fee rate", edited(one, R"("fee_rate":null)", R"("fee_rate":250)"),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].fee_rate, 250u); }},
      // A book written before a problem kept its phrase: its problem reads
      // as its English alone.
      {"record without its problem's phrase", edited(one, R"(,"problem_phrase":null)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      // A book written before the whole phrase was kept: its key and text
      // values are the phrase; one written before the problem was kept
      // once holds both forms. Either is written again as the phrase alone.
      {"record with its problem's key and texts alone",
       edited(edited(one, R"(,"problem_phrase":null)",
                     R"(,"problem_key":"soon.selfSwap.problems.lockWaitsForWatch","problem_values":["Bitcoin"])"),
              R"("problem":null)", R"("problem":"It waits.")"),
       expect_waits},
      {"record with its problem's key and texts beside its whole phrase",
       edited(edited(one, R"(,"problem_phrase":null)",
                     R"(,"problem_key":"soon.selfSwap.problems.lockWaitsForWatch","problem_values":["Bitcoin"],)"
                     R"("problem_phrase":{"key":"soon.selfSwap.problems.lockWaitsForWatch","values":{"1":"Bitcoin"}})"),
              R"("problem":null)", R"("problem":"It waits.")"),
       expect_waits},
      // A book written before an open swap's last reading was kept: its
      // view is the live one until the next reading.
      {"record without its last reading", edited(one, R"(,"seen":null)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      {"record with its last reading",
       edited(one, R"("seen":null)",
              R"("seen":{"text":"Checking…","phrase":{"key":"soon.selfSwap.stands.checking"},"at":5})"),
       [](const SwapBook& b) {
         EXPECT_EQ(b.records[0].seen,
                   (SeenStatus{"Checking…", Phrase("soon.selfSwap.stands.checking"), 5}));
       }},
      {"record with a last reading whose phrase this release can't read",
       edited(one, R"("seen":null)", R"("seen":{"text":"x","phrase":{"key":"a.b","values":{"1":{"newer":1}}},"at":5})"),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].seen, (SeenStatus{"x", std::nullopt, 5})); }},
      {"record with its kept lock", edited(one, R"("our_lock_tx":null)", R"("our_lock_tx":"0200")"),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].our_lock_tx, "0200"); }},
      {"record without optional fields",
       edited(edited(edited(edited(edited(one, R"("our_lock_txid":null,)", ""), R"("spend":null,)",
                                   ""),
                            R"("outcome":null,)", ""),
                     R"("problem":null,)", ""),
              R"("act_by":null,)", ""),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      {"unknown keys dropped at every level",
       edited(edited(one, R"({"counter":3,)", R"({"counter":3,"later":{"x":[1,-2.5e3]},)"),
              R"({"records")", R"({"new":"key","records")"),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0], open_record(3)); }},
      {"number sets merged and sorted",
       R"({"records":[],"known":[5,2,5],"retired_counters":[9,9]})",
       [](const SwapBook& b) {
         // The text gives 5, 2, 5, and the set holds 2 and 5. Such a book is written back as
         // [2,5], so its new text differs from the one it was read from although nothing was lost.
         EXPECT_EQ(b.known, (std::set<std::uint32_t>{2, 5}));
         EXPECT_EQ(b.retired_counters, (std::set<std::uint32_t>{9}));
         EXPECT_NE(b.serialize()->find(R"("known":[2,5])"), std::string::npos);
       }},
      {"asset as a one-key object", edited(one, R"("give":"slvb")", R"("give":{"ltc":null})"),
       [](const SwapBook& b) { EXPECT_EQ(b.records[0].give, Asset::ltc); }},
      {"book and record in array form",
       R"([[[3,true,"slvb",5,6,")" + std::string(66, 'a') + R"(",")" + std::string(64, 'b') +
           R"(",1440,800066,100,800000,"btc",0,460,1700000000,null,null,null,false,null,null,[]]]])",
       [](const SwapBook& b) { EXPECT_EQ(b.records.at(0), open_record(3)); }},
      {"record in array form with its kept lock",
       R"([[[3,true,"slvb",5,6,")" + std::string(66, 'a') + R"(",")" + std::string(64, 'b') +
           R"(",1440,800066,100,800000,"btc",0,460,1700000000,null,null,null,false,null,null,[],"ab"]]])",
       [](const SwapBook& b) { EXPECT_EQ(b.records.at(0).our_lock_tx, "ab"); }},
      {"offer without its later fields",
       edited(edited(edited(edited(rec, R"("fee_height":55,)", ""), R"("offer_time":3700,)", ""),
                     R"("id":")" + std::string(64, 'f') + "\",", ""),
              R"(,"problem":null,"problem_key":null,"problem_values":[],"problem_phrase":null},"accepts")", R"(},"accepts")"),
       [](const SwapBook& b) {
         // This ASSERT leaves only the check function, before the empty offer would be used; the
         // loop goes on with the next case.
         ASSERT_TRUE(b.offer);
         EXPECT_FALSE(b.offer->fee_height || b.offer->offer_time || b.offer->id ||
                      b.offer->problem);
         // The state was not among the keys taken out, so it must still be the "posted" of
         // full_book().
         EXPECT_EQ(b.offer->state, OfferState::posted);
       }},
      // A book written before an offer's problem kept its kind: the posting
      // fee's refusal is known by its English, any other problem is as it
      // came.
      {"offer whose posting fee was refused, before its problem's kind",
       edited(rec, R"("state":"posted","problem":null,"problem_key":null,"problem_values":[],"problem_phrase":null})",
              R"("state":"paying","problem":"The network refused the posting fee: mempool is full"})"),
       [](const SwapBook& b) {
         ASSERT_TRUE(b.offer);
         EXPECT_EQ(b.offer->problem, "The network refused the posting fee: mempool is full");
         // This text has no problem_key: the kind is worked out while reading, from the sentence's
         // fixed beginning, "The network refused the posting fee: ". What follows it, "mempool is
         // full", becomes the reason.
         EXPECT_EQ(b.offer->problem_key, "fee_refused");
         EXPECT_EQ(b.offer->fee_refusal(), "mempool is full");
       }},
      {"offer with another problem, before its problem's kind",
       edited(rec, R"("state":"posted","problem":null,"problem_key":null,"problem_values":[],"problem_phrase":null})",
              R"("state":"posted","problem":"The relays didn't take it."})"),
       [](const SwapBook& b) {
         ASSERT_TRUE(b.offer);
         EXPECT_EQ(b.offer->problem, "The relays didn't take it.");
         // The sentence doesn't begin like a refused fee, so no kind is made up for it and the
         // problem stays plain English.
         EXPECT_EQ(b.offer->problem_key, std::nullopt);
         EXPECT_EQ(b.offer->fee_refusal(), std::nullopt);
       }},
      // Today's: the kind decides, whatever the English.
      {"offer with its problem's kind",
       edited(rec, R"("problem":null,"problem_key":null,"problem_values":[])",
              R"("problem":"The fee was turned down.","problem_key":"fee_refused","problem_values":["mempool is full"])"),
       [](const SwapBook& b) {
         ASSERT_TRUE(b.offer);
         EXPECT_EQ(b.offer->problem, "The fee was turned down.");
         // The English here has no reason in it, so this answer can only have come from
         // problem_values.
         EXPECT_EQ(b.offer->fee_refusal(), "mempool is full");
       }},
      {"offer from before its problem's phrase",
       edited(rec, R"("problem_values":[],"problem_phrase":null},"accepts")", R"("problem_values":[]},"accepts")"),
       [](const SwapBook& b) { EXPECT_EQ(b, full_book()); }},
      {"offer with its problem's phrase",
       edited(rec, R"("problem":null,"problem_key":null,"problem_values":[],"problem_phrase":null)",
              R"("problem":"It failed.","problem_key":null,"problem_values":[],)"
              R"("problem_phrase":{"key":"refusals.x","values":{"1":{"amount":"2","coin":"LTC"}}})"),
       [](const SwapBook& b) {
         ASSERT_TRUE(b.offer);
         EXPECT_EQ(b.offer->problem_said, Phrase("refusals.x", {PhraseValue::of_amount("2", "LTC")}));
         // A phrase alone doesn't make a problem a fee refusal; that takes the kind, which is null
         // here.
         EXPECT_EQ(b.offer->fee_refusal(), std::nullopt);
       }},
      {"white space after the book",
       R"(  {"records":[]} )"
       "\n\t",
       [](const SwapBook& b) { EXPECT_TRUE(b.records.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = SwapBook::parse(c.text);
    // A text that can't be read ends the whole test, since there is no book to check; the trace
    // names the case.
    ASSERT_TRUE(read) << read.error().text() << "\n" << c.text;
    c.check(*read);
  }
}

TEST(SwapBookJson, UnreadableBooks) {
  const std::string full = text_of(full_book());
  // RoundTripKeepsEveryValueAndTheBytes shows that the unedited text reads, so each refusal of an
  // edited one comes from its single change. Fields such as restored, told and counter are
  // required, unlike the later ones ReadableVariants leaves out. Numbers must be whole and fit
  // their width: 4294967296 is one past the largest u32, and 5.0 is refused although it equals 5.
  // The short array has 21 values where 22 are needed.
  const std::pair<const char*, std::string> cases[] = {
      {"no records", R"({"known":[]})"},
      {"record without restored", edited(full, R"("restored":false,)", "")},
      {"record without told", edited(full, R"(,"told":[])", "")},
      {"record without counter", edited(full, R"({"counter":1,)", "{")},
      {"key given twice", edited(full, R"("maker":true,)", R"("maker":true,"maker":false,)")},
      {"records given twice", edited(full, R"({"records":)", R"({"records":[],"records":)")},
      {"asset in capitals", edited(full, R"("give":"slvb")", R"("give":"BTC")")},
      {"unknown asset", edited(full, R"("coin":"btc")", R"("coin":"doge")")},
      {"u32 past its width", edited(full, R"("our_timeout":1440)", R"("our_timeout":4294967296)")},
      {"u64 past its width",
       edited(full, "18446744073709551615", "18446744073709551616")},
      {"negative number", edited(full, R"("give_amount":5)", R"("give_amount":-5)")},
      {"fraction", edited(full, R"("give_amount":5)", R"("give_amount":5.0)")},
      {"wrong kind", edited(full, R"("maker":true)", R"("maker":1)")},
      {"unknown outcome", edited(full, R"("outcome":"swapped")", R"("outcome":"won")")},
      {"spend without txid", edited(full, "\"txid\":\"" + std::string(64, 'e') + "\",", "")},
      {"offer without state", edited(full, R"(,"state":"posted")", "")},
      {"unknown offer state", edited(full, R"("state":"posted")", R"("state":"open")")},
      {"accept without at", edited(full, R"(,"at":99)", "")},
      {"coin send without amount", edited(full, R"(,"amount":700)", "")},
      {"text after the book", full + "x"},
      {"second book after the first", full + "{}"},
      {"record array one short",
       R"({"records":[[3,true,"slvb",5,6,"a","b",1,2,100,0,"btc",0,460,1,null,null,null,false,null,null]]})"},
      {"empty text", ""},
      // A phrase that isn't JSON is a damaged book like any other value.
      {"problem phrase cut short", edited(full, R"({"span":90})", R"({"span":90)")},
      {"problem phrase with a broken string", edited(full, R"("SLVB")", "\"SL\xff\"")},
  };
  for (const auto& [name, text] : cases) {
    // EXPECT rather than ASSERT, so one text that wrongly reads doesn't hide the cases after it.
    EXPECT_FALSE(SwapBook::parse(text)) << name;
  }
}

// A problem's phrase this release can't read (a newer one's member or kind
// of value, or one written wrong) leaves the book as it is: the record has
// no phrase and keeps its English, or the key and texts written beside it.
TEST(SwapBookJson, AProblemPhraseThatCantBeReadIsNone) {
  const std::string full = text_of(full_book());
  // The phrase's text by itself, for the cases that replace it whole. It has to match what the
  // book writes for the same phrase, or edited() fails to find it.
  const std::string typed = json::compact(typed_phrase()).value();
  // These texts are all well-formed JSON, unlike the cut or broken phrases in UnreadableBooks,
  // which refuse the book. A fault deep in the nested phrase drops the whole outer phrase, not
  // just that place. A member given twice inside a phrase costs only the phrase, while a record's
  // key given twice costs the book. Moving "SLVB" to place 4 leaves 2, 3 and 4 without a 1.
  const std::pair<const char*, std::string> cases[] = {
      {"a member of a newer phrase", edited(full, R"({"key":"refusals.swapLockFailed")",
                                            R"({"plural":{"n":1},"key":"refusals.swapLockFailed")")},
      {"a nested phrase's member", edited(full, R"({"key":"refusals.bare")", R"({"kind":1,"key":"refusals.bare")")},
      {"a value of a newer kind", edited(full, R"({"span":90})", R"({"percent":"12.5"})")},
      {"a value of no kind", edited(full, R"({"span":90})", R"([90])")},
      {"a gap in its places", edited(full, R"("values":{"1":"SLVB")", R"("values":{"4":"SLVB")")},
      {"place 0", edited(full, R"({"1":"SLVB")", R"({"0":"SLVB")")},
      {"an amount without its coin", edited(full, R"(,"coin":"BTC")", "")},
      {"a time as a fraction", edited(full, R"({"time":-5})", R"({"time":-5.5})")},
      {"a member given twice", edited(full, R"({"span":90})", R"({"span":90,"span":91})")},
      {"the empty phrase", edited(full, typed, R"({"key":"","values":{}})")},
      {"a text", edited(full, typed, R"("soon")")},
      {"a list", edited(full, typed, R"([{"key":"refusals.bare"}])")},
  };
  SwapBook expected = full_book();
  // Only the phrase is taken away. Comparing whole books then shows that the fields after it in
  // the record, the other record and the offer were still read.
  expected.records[1].problem_said.reset();
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto read = SwapBook::parse(text);
    ASSERT_TRUE(read) << read.error().text() << "\n" << text;
    EXPECT_EQ(read->records[1].problem, "a \"quoted\"\nproblem");
    EXPECT_EQ(read->records[1].problem_phrase(), std::nullopt);
    EXPECT_EQ(*read, expected);
  }

  // An empty phrase given for a problem is none, so it is never written.
  SwapRecord given = open_record(4);
  given.set_problem(contract::Message(Phrase(), "It stopped."));
  EXPECT_EQ(given.problem_phrase(), std::nullopt);
  EXPECT_EQ(given.problem_key, std::nullopt);

  // With the key and texts written beside it (as a book from before the
  // problem was kept once wrote them), those are its phrase; the own
  // offer's problem reads the same way.
  SwapBook b;
  b.records.push_back(open_record(3));
  const Phrase waits("soon.selfSwap.problems.lockWaitsForWatch", {PhraseValue::of_text("Bitcoin")});
  b.records[0].set_problem(contract::Message(waits, "It waits."));
  b.offer = offer();
  b.offer->set_problem(contract::Message(Phrase("refusals.x", {PhraseValue::of_amount("2", "LTC")}), "It failed."));
  // Two edits: the record gets an unknown member in its phrase and the older key and values before
  // it, and the offer's amount gets an unknown member. Neither phrase can be read now, but only
  // the record has something to fall back on.
  const std::string newer =
      edited(edited(text_of(b), R"("problem_phrase":{"key":"soon.selfSwap)",
                    R"("problem_key":"soon.selfSwap.problems.lockWaitsForWatch","problem_values":["Bitcoin"],)"
                    R"("problem_phrase":{"since":2,"key":"soon.selfSwap)"),
             R"({"amount":"2","coin":"LTC"})", R"({"amount":"2","coin":"LTC","decimals":8})");
  auto read = SwapBook::parse(newer);
  ASSERT_TRUE(read) << read.error().text() << "\n" << newer;
  EXPECT_EQ(read->records[0].problem, "It waits.");
  EXPECT_EQ(read->records[0].problem_phrase(), waits);
  ASSERT_TRUE(read->offer);
  EXPECT_EQ(read->offer->problem, "It failed.");
  // The offer's problem_key is null here, so nothing takes the place of the dropped phrase and the
  // English is all that remains.
  EXPECT_EQ(read->offer->problem_said, std::nullopt);
}

TEST(SwapBook, CoinSendsKeepTheLatest200PerCoin) {
  SwapBook b;
  b.note_coin_send(Asset::ltc, {"l", "to", 1});
  // 201 sends with amounts 0 to 200 against a limit of 200: the oldest, amount 0, is dropped, so
  // the list runs from 1 to 200. The Litecoin send noted before them stays, as each coin has its
  // own list.
  for (std::uint64_t i = 0; i < 201; ++i) b.note_coin_send(Asset::btc, {"t", "to", i});
  // A send of SLVB itself goes into neither list, which the sizes and the last amount below
  // confirm.
  b.note_coin_send(Asset::slvb, {"s", "to", 1});
  ASSERT_EQ(b.btc_sends.size(), 200u);
  EXPECT_EQ(b.btc_sends.front().amount, 1u);
  EXPECT_EQ(b.btc_sends.back().amount, 200u);
  EXPECT_EQ(b.ltc_sends.size(), 1u);
}

// True the first time a text is given and false after that, with told keeping the texts in order.
// The list is written with the book, so what was told is still known after it is read again.
TEST(SwapRecordHelpers, TellOnce) {
  SwapRecord r;
  EXPECT_TRUE(r.tell_once("locked"));
  EXPECT_FALSE(r.tell_once("locked"));
  EXPECT_TRUE(r.tell_once("problem:x"));
  EXPECT_EQ(r.told, (std::vector<std::string>{"locked", "problem:x"}));
}

TEST(SwapRecordHelpers, RestoredRecord) {
  FoundSwap f;
  f.counter = 12;
  f.maker = false;
  f.hash.bytes.fill(0xAB);
  f.their_key.fill(0x02);
  f.our_timeout = 660;
  // Height 2'500'000 plus 576, the maker's window offer_windows gives when the maker gives
  // Litecoin; our 660 is the taker's window of that pair. This is a taker who gives SLVB, the
  // reverse of open_record.
  f.their_timeout = 2'500'576;
  f.get_amount = 7;
  f.lock_txid = std::string(64, '5');
  f.give = Asset::slvb;
  f.give_amount = 8;
  f.coin = Asset::ltc;
  f.coin_height = 2'500'000;
  f.slvb_height = 900;
  // Fields not set here, such as outcome and taker_gives_up_at, are expected to keep their
  // defaults, so the comparison also fails if restored_record fills in more than it found.
  SwapRecord want;
  want.counter = 12;
  want.give = Asset::slvb;
  want.give_amount = 8;
  want.get_amount = 7;
  want.their_key = std::string(66, '0');
  // Bytes of 0x02 in hex are "02" repeated: the text starts as zeros and each odd place becomes a
  // 2, giving 66 digits for 33 bytes. The hash is built the same way from 0xAB, as 64 digits in
  // lower case.
  for (std::size_t i = 1; i < 66; i += 2) want.their_key[i] = '2';
  want.hash = std::string(64, 'a');
  for (std::size_t i = 1; i < 64; i += 2) want.hash[i] = 'b';
  want.our_timeout = 660;
  want.their_timeout = 2'500'576;
  want.slvb_from = 900;
  want.coin = Asset::ltc;
  want.ltc_from = 2'500'000;
  want.created = 1'234;
  want.our_lock_txid = std::string(64, '5');
  want.restored = true;
  EXPECT_EQ(restored_record(f, 1'234), want);
  // The same coin height now has to go to btc_from and leave ltc_from at 0: the coin decides which
  // of the two start heights is filled.
  f.coin = Asset::btc;
  const SwapRecord btc = restored_record(f, 1'234);
  EXPECT_EQ(btc.btc_from, 2'500'000u);
  EXPECT_EQ(btc.ltc_from, 0u);
}

TEST(SwapRecordHelpers, TheirPubkey) {
  SwapRecord r;
  r.their_key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  const auto key = r.their_pubkey();
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x02);
  EXPECT_EQ((*key)[32], 0x98);
  // Each bad key breaks one rule: 04 is the prefix of an uncompressed key, the second is a byte
  // short with 64 digits, the third has the right length but ends in a letter that isn't hex, and
  // the last is empty. All give no key.
  for (const char* bad : {"0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
                          "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f817",
                          "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f8179g",
                          ""}) {
    r.their_key = bad;
    EXPECT_FALSE(r.their_pubkey()) << bad;
  }
}

TEST(SwapRecordHelpers, SelectionsOverRecords) {
  std::vector<SwapRecord> rs(5, open_record(0));
  for (std::uint32_t i = 0; i < 5; ++i) rs[i].counter = i;
  rs[1].outcome = Outcome::lost;
  rs[2].our_lock_txid = "x";
  rs[3].outcome = Outcome::refunded;
  rs[0].act_by = 10;
  rs[4].act_by = 20;
  rs[3].act_by = 30;  // ended: not due
  // Record 2 has a lock and records 1 and 3 have ended, which leaves 0 and 4.
  EXPECT_EQ(unlocked_open_counters(rs), (std::vector<std::uint32_t>{0, 4}));
  // These are places in the vector, not counters, though the two are the same numbers here. A
  // second argument of 2 leaves out the record at 3, and 9, more than the five records there are,
  // gives an empty list.
  EXPECT_EQ(finished_indices(rs, 0), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(finished_indices(rs, 2), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(finished_indices(rs, 9).empty());
  // Three swaps are open, 0, 2 and 4. Record 2 counts although it has no act_by, and only 10 and
  // 20 are listed, because the 30 belongs to a swap that has ended.
  EXPECT_EQ(swaps_due_of(rs), (SwapsDue{3, {10, 20}}));

  std::string display(64, '0');
  display.replace(0, 2, "ab");  // the first displayed byte is the last stored
  // The second text isn't hex and the third has only 62 digits. Both are skipped without spoiling
  // the good one, so the result can be shorter than the list of sends and its places needn't
  // match.
  const std::vector<BtcSendRecord> sends = {
      {display, "a", 1}, {"not a txid", "b", 2}, {display.substr(2), "c", 3}};
  const auto ids = parse_txids(sends);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].bytes[31], 0xab);
  EXPECT_EQ(ids[0].bytes[0], 0x00);
}

// Litecoin's windows are four times Bitcoin's, 264 for 66 and 576 for 144, as its blocks are meant
// to come four times as often. The windows on the SLVB side, 1'440 and 660, are the same for both
// coins. SLVB against itself is no swap and has no windows.
TEST(OfferRecordHelpers, WindowsByDirectionAndCoin) {
  EXPECT_EQ(offer_windows(true, Asset::btc), (OfferWindows{1'440, 66}));
  EXPECT_EQ(offer_windows(true, Asset::ltc), (OfferWindows{1'440, 264}));
  EXPECT_EQ(offer_windows(false, Asset::btc), (OfferWindows{144, 660}));
  EXPECT_EQ(offer_windows(false, Asset::ltc), (OfferWindows{576, 660}));
  EXPECT_EQ(offer_windows(true, Asset::slvb), std::nullopt);
}

TEST(OfferRecordHelpers, SeedAndUp) {
  OfferRecord o = offer();
  auto seed = o.seed();
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->size(), 32u);
  EXPECT_EQ(seed->data()[0], 0x01);
  // 63 digits, one short of a seed. The next key has all 64 characters but ends in "g", so length
  // and digits are each checked.
  o.key = Secret::from_text(kKey.substr(1));
  EXPECT_FALSE(o.seed());
  o.key = Secret::from_text(std::string(63, 'a') + "g");
  EXPECT_FALSE(o.seed());

  struct Case {
    OfferState state;
    std::uint64_t now;
    bool up;
  };
  // The offer expires at 7'200, and that second is already too late: 7'199 is up, 7'200 isn't. The
  // withdrawn, started and expired cases use time 0, long before the end, so only their state can
  // be the reason they aren't up.
  for (const Case& c : {Case{OfferState::paying, 7'199, true}, Case{OfferState::posted, 0, true},
                        Case{OfferState::posted, 7'200, false},
                        Case{OfferState::withdrawn, 0, false},
                        Case{OfferState::started, 0, false}, Case{OfferState::expired, 0, false}}) {
    o.state = c.state;
    EXPECT_EQ(o.up(c.now), c.up) << static_cast<int>(c.state) << " " << c.now;
  }
}

}  // namespace
}  // namespace solvenby::swaps
