// The pure rules of the Bitcoin and Litecoin payments: the price notes and
// refusal texts, the fee-estimate cache over a moving clock, the guess's
// age words, the preview's figures, the replacement rates, the look-alike
// choice and the approval texts of both coins.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/fee_rate.h"
#include "app_core/coins/btc_ltc/look_alike.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "contract/message.h"

namespace solvenby::app {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The catalog's words for the dollar limit's refusal with $5 left, and for
// a pause whose end is the clock's start.
const std::string kOverFive =
    "This would go over your daily sending limit for other coins. About $5 can still be sent in the next 24 hours.";
const std::string kPaused =
    "Sending is paused because the safety record was reset. It starts again on 1970-01-01 00:00 UTC. This happens "
    "when these wallet files are opened on another computer or by another user account, or when the safety record "
    "is lost, damaged or an older copy.";
const std::string kOutOfDate =
    "Prices are out of date, so your daily limit counts at a safer rate until they update.";
const std::string kDisagree =
    "Price sources disagree, so your daily limit counts at a safer rate until they agree.";
const std::string kYoung =
    "This wallet has only just started tracking this coin's price, so your daily limit counts at "
    "a safer rate for its first 3 days.";

// The price reading a row of the counted-figure tables describes.
template <class Row>
safety::PriceReading reading_of(const Row& c) {
  safety::PriceReading price;
  price.latest = c.latest;
  price.high = c.high;
  price.floor = c.floor;
  price.age = c.age;
  price.disputed = c.disputed;
  price.young = c.young;
  return price;
}

TEST(PaymentNotesTest, TheFirstReasonThatAppliesGivesTheNote) {
  struct Case {
    std::uint64_t age;
    bool disputed, young;
    std::optional<std::string> note;
    const char* page_key;  // the note's phrase for the page; none without a note
  } cases[] = {
      {3'600, false, false, std::nullopt, nullptr},
      {3'601, false, false, kOutOfDate, "coins.review.priceOutOfDate"},
      {3'601, true, true, kOutOfDate, "coins.review.priceOutOfDate"},
      {0, true, true, kDisagree, "coins.review.priceDisputed"},
      {0, false, true, kYoung, "coins.review.priceYoung"},
      {0, false, false, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    safety::PriceReading price;
    price.age = c.age;
    price.disputed = c.disputed;
    price.young = c.young;
    const std::optional<PaymentNote> note = limit_price_note(price);
    EXPECT_EQ(note_text(note), c.note);
    EXPECT_EQ(note ? std::optional<Phrase>(note->phrase) : std::nullopt,
              c.page_key ? std::optional<Phrase>(Phrase(c.page_key)) : std::nullopt);
  }
}

// What a payment counts as under the daily limit, at what rate and why,
// whenever that rate isn't today's price.
TEST(PaymentNotesTest, TheCountedFigureAndItsReason) {
  struct Case {
    const char* what;
    const char* asset;
    std::uint64_t latest, high, floor, age;
    bool disputed, young;
    std::optional<std::uint64_t> counted;
    std::optional<std::string> note;
  } cases[] = {
      {"today's price", "ETH", 2'000'000'000, 2'000'000'000, 600'000'000, 0, false, false, 5'000'000, std::nullopt},
      {"the floor, doubled while young", "XMR", 16'000'000, 16'000'000, 180'000'000, 0, false, true, 36'000'000,
       "This payment counts as $36.00 toward your daily limit, with XMR at $360.00 a coin rather than today's "
       "$16.00: the lowest price this wallet counts XMR at is $180.00, doubled for the first 3 days this wallet "
       "tracks XMR's price."},
      {"the floor alone, no payment", "SOL", 10'000'000, 12'000'000, 25'000'000, 0, false, false, std::nullopt,
       "Your daily limit counts SOL at $25.00 a coin rather than today's $10.00: the lowest price this wallet "
       "counts SOL at is $25.00."},
      {"the week's high, out of date", "BTC", 60'000'000'000, 70'000'000'000, 20'000'000'000, 3'601, true, true,
       1, "This payment counts as $0.01 toward your daily limit, with BTC at $140,000.00 a coin rather than "
          "today's $60,000.00: its highest price of the last 7 days was $70,000.00, doubled while prices are out "
          "of date."},
      {"today's price, disputed", "LTC", 80'000'000, 80'000'000, 20'000'000, 0, true, false, 1'600'000,
       "This payment counts as $1.60 toward your daily limit, with LTC at $160.00 a coin rather than today's "
       "$80.00: today's price, doubled while price sources disagree."},
      {"USDC never under a dollar", "USDC", 990'000, 990'000, 1'000'000, 0, false, false, std::nullopt,
       "Your daily limit counts USDC at $1.00 a coin rather than today's $0.99: the lowest price this wallet "
       "counts USDC at is $1.00."},
      // USDC's dollar is its floor even where its own reading has none, and
      // a doubled price below it is no reason.
      {"USDC's dollar above a week's high", "USDC", 980'000, 996'000, 0, 0, false, false, 2'000'000,
       "This payment counts as $2.00 toward your daily limit, with USDC at $1.00 a coin rather than today's "
       "$0.98: the lowest price this wallet counts USDC at is $1.00."},
      {"USDC's dollar above a doubled price", "USDC", 400'000, 400'000, 0, 0, true, false, std::nullopt,
       "Your daily limit counts USDC at $1.00 a coin rather than today's $0.40: the lowest price this wallet "
       "counts USDC at is $1.00."},
      {"USDC doubled above its dollar", "USDC", 600'000, 600'000, 0, 0, true, false, std::nullopt,
       "Your daily limit counts USDC at $1.20 a coin rather than today's $0.60: today's price, doubled while "
       "price sources disagree."},
      // Prices go to the nearest cent, half a cent up; what the payment
      // counts as goes up.
      {"prices rounded", "ETH", 1'234'994'999, 1'299'995'000, 0, 3'601, false, false, 10'000'001,
       "This payment counts as $10.01 toward your daily limit, with ETH at $2,599.99 a coin rather than today's "
       "$1,234.99: its highest price of the last 7 days was $1,300.00, doubled while prices are out of date."},
  };
  for (const auto& c : cases) {
    const safety::PriceReading price = reading_of(c);
    EXPECT_EQ(usd_counted_note(price, c.asset, c.counted), c.note) << c.what;
  }
  EXPECT_EQ(joined_notes(std::optional<std::string>(), std::nullopt), std::nullopt);
  EXPECT_EQ(joined_notes(std::string("A."), std::nullopt), "A.");
  EXPECT_EQ(joined_notes(std::nullopt, std::string("B.")), "B.");
  EXPECT_EQ(joined_notes(std::string("A."), std::string("B.")), "A. B.");
}

// The counted note's phrase for the page: the same figures as dollar
// amounts (the payment's rounded up to a cent, the rates to the nearest), the asset as
// it is, and why as a phrase of its own, doubled around its start.
TEST(PaymentNotesTest, TheCountedNoteAsAPhrase) {
  const auto usd = [](const char* figure) { return PhraseValue::of_amount(figure, "USD"); };
  const auto text = [](const char* t) { return PhraseValue::of_text(t); };
  const auto nested = [](Phrase p) { return PhraseValue::of_phrase(std::move(p)); };
  struct Case {
    const char* what;
    const char* asset;
    std::uint64_t latest, high, floor, age;
    bool disputed, young;
    std::optional<std::uint64_t> counted;
    std::optional<Phrase> phrase;
  } cases[] = {
      {"today's price", "ETH", 2'000'000'000, 2'000'000'000, 600'000'000, 0, false, false, 5'000'000, std::nullopt},
      {"the floor, doubled while young", "XMR", 16'000'000, 16'000'000, 180'000'000, 0, false, true, 36'000'001,
       Phrase("coins.review.countedPayment",
              {usd("36.01"), text("XMR"), usd("360.00"), usd("16.00"),
               nested(Phrase("coins.review.doubledYoung",
                             {nested(Phrase("coins.review.rateFloor", {text("XMR"), usd("180.00")})), text("XMR")}))})},
      {"the floor alone, no payment", "SOL", 10'000'000, 12'000'000, 25'000'000, 0, false, false, std::nullopt,
       Phrase("coins.review.countedLimit", {text("SOL"), usd("25.00"), usd("10.00"),
                                          nested(Phrase("coins.review.rateFloor", {text("SOL"), usd("25.00")}))})},
      {"the week's high, out of date", "BTC", 60'000'000'000, 70'000'000'000, 20'000'000'000, 3'601, true, true,
       1,
       Phrase("coins.review.countedPayment",
              {usd("0.01"), text("BTC"), usd("140000.00"), usd("60000.00"),
               nested(Phrase("coins.review.doubledOutOfDate",
                             {nested(Phrase("coins.review.rateHigh", {usd("70000.00")}))}))})},
      {"today's price, disputed", "LTC", 80'000'000, 80'000'000, 20'000'000, 0, true, false, std::nullopt,
       Phrase("coins.review.countedLimit",
              {text("LTC"), usd("160.00"), usd("80.00"),
               nested(Phrase("coins.review.doubledDisputed", {nested(Phrase("coins.review.rateToday"))}))})},
      {"USDC's dollar", "USDC", 994'999, 995'000, 0, 0, false, false, std::nullopt,
       Phrase("coins.review.countedLimit", {text("USDC"), usd("1.00"), usd("0.99"),
                                           nested(Phrase("coins.review.rateFloor", {text("USDC"), usd("1.00")}))})},
  };
  for (const auto& c : cases) {
    const safety::PriceReading price = reading_of(c);
    const std::optional<PaymentNote> note = counted_note(price, c.asset, c.counted);
    EXPECT_EQ(note ? std::optional<Phrase>(note->phrase) : std::nullopt, c.phrase) << c.what;
    // The English beside it is the counted note's, word for word.
    EXPECT_EQ(note_text(note), usd_counted_note(price, c.asset, c.counted)) << c.what;
  }

  // Two notes join as one paragraph and as the phrase of two sentences.
  const PaymentNote a{"A.", Phrase("coins.review.priceYoung")};
  const PaymentNote b{"B.", Phrase("coins.review.priceDisputed")};
  EXPECT_EQ(joined_notes(std::optional<PaymentNote>(), std::nullopt), std::nullopt);
  EXPECT_EQ(joined_notes(a, std::nullopt), a);
  EXPECT_EQ(joined_notes(std::nullopt, b), b);
  EXPECT_EQ(joined_notes(a, b),
            (PaymentNote{"A. B.", Phrase("coins.line.sentences", {nested(a.phrase), nested(b.phrase)})}));

  // A view takes both, and a note added later joins both.
  CoinSendPreview view;
  set_price_note(view, a);
  add_price_note(view, b);
  EXPECT_EQ(view.price_note, "A. B.");
  EXPECT_EQ(view.price_note_phrase, joined_notes(a, b)->phrase);
  add_price_note(view, std::nullopt);
  EXPECT_EQ(view.price_note, "A. B.");
  // A counted note that gives the doubling's reason takes the place of the
  // limit's own price note, which would say it again; one that doesn't
  // joins it.
  PaymentNote doubled{"C.", Phrase("coins.review.countedLimit"), true};
  for (const bool gives : {true, false}) {
    doubled.gives_doubling = gives;
    CoinSendPreview young;
    set_price_note(young, a);
    add_price_note(young, doubled);
    EXPECT_EQ(young.price_note, gives ? "C." : "A. C.");
    EXPECT_EQ(limit_and_counted_notes(a, doubled), gives ? doubled : joined_notes(a, doubled));
  }
  EXPECT_EQ(limit_and_counted_notes(a, std::nullopt), a);
  set_price_note(view, std::nullopt);
  EXPECT_EQ(view.price_note, std::nullopt);
  EXPECT_EQ(view.price_note_phrase, std::nullopt);
}

// A USDC payment's figure holds its ETH fee at ETH's own rate; the note
// says how much of it that is, so the figure follows from what it states.
TEST(PaymentNotesTest, AUsdcPaymentsNoteNamesItsEthFee) {
  safety::PriceReading price;
  price.latest = 1'000'000;
  price.high = 1'000'000;
  price.floor = 1'000'000;
  price.young = true;
  // 1 USDC at $2.00 and a fee of $0.785 at ETH's rate.
  const auto note = counted_note(price, "USDC", 2'785'000, 785'000);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text,
            "This payment counts as $2.79 toward your daily limit, $0.79 of it for its ETH fee, with USDC at $2.00 a "
            "coin rather than today's $1.00: today's price, doubled for the first 3 days this wallet tracks USDC's "
            "price.");
  const auto usd = [](const char* figure) { return PhraseValue::of_amount(figure, "USD"); };
  EXPECT_EQ(note->phrase,
            Phrase("coins.review.countedPaymentFee",
                   {usd("2.79"), usd("0.79"), PhraseValue::of_text("USDC"), usd("2.00"), usd("1.00"),
                    PhraseValue::of_phrase(Phrase("coins.review.doubledYoung",
                                                  {PhraseValue::of_phrase(Phrase("coins.review.rateToday")),
                                                   PhraseValue::of_text("USDC")}))}));
  // Without a fee in another coin the sentence is the plain one.
  EXPECT_EQ(counted_note(price, "USDC", 2'000'000)->phrase.key, "coins.review.countedPayment");
}

TEST(PaymentNotesTest, OnlyTheDollarLimitRefusalTakesTheNote) {
  const WalletError over = WalletError::safety(SafetyError::over_usd_limit(5'000'000));
  const WalletError other = WalletError::safety(SafetyError::of(SafetyError::Kind::Paused));
  const PaymentNote note{kOutOfDate, Phrase("coins.review.priceOutOfDate")};
  EXPECT_EQ(spend_refusal(over, note).english(), kOverFive + " " + kOutOfDate);
  EXPECT_EQ(spend_refusal(over, std::nullopt).english(), kOverFive);
  EXPECT_EQ(spend_refusal(other, note).english(), kPaused);
}

// A payment over the dollar limit is told with what it counts as (cents
// up) and what can still go (cents down), then why it counts at its rate,
// all in one phrase the page words; with no figure known, the limit's own
// sentence, the note after it in the same phrase.
TEST(PaymentNotesTest, OverTheDollarLimitSaysWhatThePaymentCountsAs) {
  const WalletError over = WalletError::safety(SafetyError::over_usd_limit(120'000'009'999, 240'160'001));
  const PaymentNote why{"Your daily limit counts BTC at $240160.00 a coin rather than today's $120080.00: ...",
                        Phrase("coins.review.countedLimit")};
  const contract::Message said = spend_refusal(over, why);
  EXPECT_EQ(said.english(),
            "This payment counts as $240.17 toward your daily limit (all coins together), more than the $120,000.00 "
            "that can still be sent in the next 24 hours. " + why.text);
  const auto usd = [](const char* figure) { return PhraseValue::of_amount(figure, "USD"); };
  EXPECT_EQ(said.phrase(),
            Phrase("coins.line.sentences",
                   {PhraseValue::of_phrase(Phrase("refusals.overUsdLimitCounted", {usd("240.17"), usd("120000.00")})),
                    PhraseValue::of_phrase(why.phrase)}));
  // No note: the refusal alone, still worded.
  EXPECT_EQ(spend_refusal(over, std::nullopt).phrase(),
            Phrase("refusals.overUsdLimitCounted", {usd("240.17"), usd("120000.00")}));
  // Another refusal is as before; the limit with nothing counted keeps its
  // own phrase with the note's.
  const WalletError paused = WalletError::safety(SafetyError::of(SafetyError::Kind::Paused));
  EXPECT_EQ(spend_refusal(paused, why).english(), kPaused);
  const WalletError unknown = WalletError::safety(SafetyError::over_usd_limit(5'000'000));
  const contract::Message limit = spend_refusal(unknown, why);
  EXPECT_EQ(limit.english(), kOverFive + " " + why.text);
  EXPECT_EQ(limit.phrase(), Phrase("coins.line.sentences",
                                   {PhraseValue::of_phrase(Phrase("refusals.overUsdLimit", {PhraseValue::of_count(5)})),
                                    PhraseValue::of_phrase(why.phrase)}));
}

// Where the wallet knows when more can be sent, the refusal says it after
// the figures: the moment in the page's words (the user's clock), in UTC in
// the English.
TEST(PaymentNotesTest, OverTheDollarLimitSaysWhenMoreCanBeSent) {
  SafetyError e = SafetyError::over_usd_limit(80'000'000, 120'000'000);
  e.more_from = 1'798'974'300;  // 2027-01-03 11:05 UTC
  const contract::Message said = spend_refusal(WalletError::safety(e), std::nullopt);
  EXPECT_EQ(said.english(),
            "This payment counts as $120.00 toward your daily limit (all coins together), more than the $80.00 "
            "that can still be sent in the next 24 hours. More can be sent from 11:05 AM on January 3, 2027 UTC.");
  const auto usd = [](const char* figure) { return PhraseValue::of_amount(figure, "USD"); };
  EXPECT_EQ(said.phrase(),
            Phrase("coins.line.sentences",
                   {PhraseValue::of_phrase(Phrase("refusals.overUsdLimitCounted", {usd("120.00"), usd("80.00")})),
                    PhraseValue::of_phrase(Phrase("coins.shared.limitMoreFrom", {PhraseValue::of_time(1'798'974'300)}))}));
}

// A payment held for the 24-hour wait says what it counts as and what
// today's payments to new addresses come to with it.
TEST(PaymentNotesTest, AHeldPaymentSaysWhatItCountsAs) {
  const auto note = held_note(WalletError::safety(SafetyError::new_address_large_send(1'000'170'000, 240'160'001)));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text, "This payment counts as $240.17, which brings today's payments to new addresses to $1,000.17.");
  EXPECT_EQ(note->phrase, Phrase("coins.review.heldCounted", {PhraseValue::of_amount("240.17", "USD"),
                                                              PhraseValue::of_amount("1000.17", "USD")}));
  EXPECT_EQ(held_note(WalletError::safety(SafetyError::of(SafetyError::Kind::NewAddressLargeSend))), std::nullopt);
  EXPECT_EQ(held_note(WalletError::safety(SafetyError::over_usd_limit(1, 2))), std::nullopt);
}

// The cache over a clock the test moves; each request answers from the
// queue and is counted.
struct CacheRun {
  FeeEstimateCache cache;
  int asked = 0;
  bool reconnecting = false;  // as the client says after each request
  CachedFee at(std::uint64_t now,
               MessageOr<std::pair<std::uint64_t, std::uint32_t>> answer =
                   fail(std::string("down"))) {
    if (auto known = cache.without_asking(now)) return *known;
    ++asked;
    return cache.after_asking(now, answer, reconnecting);
  }
};

using Kind = CachedFee::Kind;
using Est = std::pair<std::uint64_t, std::uint32_t>;

TEST(FeeCacheTest, FreshForTenMinutesThenAskedAgain) {
  CacheRun r;
  EXPECT_EQ(r.at(1'000, Est{2'000, 3}), (CachedFee{Kind::fresh, 2'000, 0, std::nullopt}));
  EXPECT_EQ(r.at(1'599).rate, 2'000u);
  EXPECT_EQ(r.asked, 1);
  EXPECT_EQ(r.at(1'600, Est{3'000, 2}).rate, 3'000u);
  EXPECT_EQ(r.asked, 2);
}

TEST(FeeCacheTest, AfterAFailedRequestNoneForAMinuteThenAskedAgain) {
  CacheRun r;
  EXPECT_EQ(r.at(10'000), (CachedFee{Kind::none, 0, 0, std::nullopt}));
  EXPECT_EQ(r.at(10'059).kind, Kind::none);
  EXPECT_EQ(r.asked, 1);
  EXPECT_EQ(r.at(10'060, Est{500, 1}).kind, Kind::fresh);
  EXPECT_EQ(r.asked, 2);
}

// A client left without a peer (its node restarting) answers at once: it
// is asked again at the next send, so the first send once the node is back
// has its estimate; the minute's pause comes back with the peers.
TEST(FeeCacheTest, WhileTheClientReconnectsItIsAskedAgainAtOnce) {
  CacheRun r;
  r.reconnecting = true;
  EXPECT_EQ(r.at(10'000, Est{800, 0}), (CachedFee{Kind::none, 0, 0, 800}));
  EXPECT_EQ(r.at(10'001).kind, Kind::none);
  EXPECT_EQ(r.asked, 2);
  r.reconnecting = false;
  EXPECT_EQ(r.at(10'002, Est{800, 0}).kind, Kind::none);
  EXPECT_EQ(r.at(10'003, Est{900, 6}).kind, Kind::none);  // paused: not asked
  EXPECT_EQ(r.asked, 3);
  // A last good estimate is the guess meanwhile, as for any failure.
  CacheRun g;
  g.at(0, Est{1'000, 6});
  g.reconnecting = true;
  EXPECT_EQ(g.at(700), (CachedFee{Kind::guess, 1'000, 11, std::nullopt}));
  EXPECT_EQ(g.at(701, Est{1'200, 3}), (CachedFee{Kind::fresh, 1'200, 0, std::nullopt}));
  EXPECT_EQ(g.asked, 3);
}

TEST(FeeCacheTest, TheLastGoodEstimateServesAsAGuessForSixHours) {
  CacheRun r;
  r.at(0, Est{1'000, 6});
  // 5 h 59 min later, no fresh one comes.
  EXPECT_EQ(r.at(21'540), (CachedFee{Kind::guess, 1'000, 359, std::nullopt}));
  // At 6 h nothing is left.
  EXPECT_EQ(r.at(21'600).kind, Kind::none);
  EXPECT_EQ(r.asked, 3);
}

TEST(FeeCacheTest, AFallbackRaisesTheGuessButNeverLowersIt) {
  struct Case {
    std::uint64_t fallback, guessed;
  } cases[] = {{3'000, 3'000}, {400, 1'000}};
  for (const auto& c : cases) {
    CacheRun r;
    r.at(0, Est{1'000, 6});
    EXPECT_EQ(r.at(700, Est{c.fallback, 0}), (CachedFee{Kind::guess, c.guessed, 11, std::nullopt}));
    // Reused for its minute, without asking.
    EXPECT_EQ(r.at(759).rate, c.guessed);
    EXPECT_EQ(r.asked, 2);
  }
  // With no good estimate, the fallback rides along with none.
  CacheRun r;
  EXPECT_EQ(r.at(0, Est{800, 0}), (CachedFee{Kind::none, 0, 0, 800}));
}

TEST(FeeCacheTest, NoReuseWindowAsksEveryTime) {
  CacheRun r;
  r.cache.fresh_reuse_secs = 0;
  EXPECT_EQ(r.at(5, Est{900, 1}).kind, Kind::fresh);
  r.at(5);
  r.at(5);
  EXPECT_EQ(r.asked, 3);
}

TEST(FeeCacheTest, SendRatesAndNotes) {
  struct Case {
    std::uint64_t minutes;
    std::string words;
  } ages[] = {{0, "a minute"},    {1, "a minute"}, {2, "2 minutes"},
              {89, "89 minutes"}, {90, "2 hours"}, {359, "6 hours"}};
  for (const auto& c : ages) {
    const std::optional<std::string> note =
        send_fee_rate_of(TwinCoin::bitcoin, {Kind::guess, 700, c.minutes, std::nullopt})->note;
    ASSERT_TRUE(note) << c.minutes;
    EXPECT_NE(note->find("the estimate from " + c.words + " ago."), std::string::npos) << *note;
  }

  EXPECT_EQ(*send_fee_rate_of(TwinCoin::bitcoin, {Kind::fresh, 700, 0, std::nullopt}),
            (SendFeeRate{700, std::nullopt}));
  EXPECT_EQ(send_fee_rate_of(TwinCoin::litecoin, {Kind::guess, 700, 90, std::nullopt})->note,
            "The network fee is a guess: no recent Litecoin blocks could be read, so it uses the "
            "estimate from 2 hours ago. If it is slow, you can speed it up from History.");
  // The page's phrase of the guess names the coin and the same age.
  const struct {
    std::uint64_t minutes;
    Phrase age;
  } page_ages[] = {{1, Phrase("coins.review.ageMinute")},
                   {89, Phrase("coins.review.ageMinutes", {PhraseValue::of_count(89)})},
                   {90, Phrase("coins.review.ageHours", {PhraseValue::of_count(2)})}};
  for (const auto& c : page_ages)
    EXPECT_EQ(send_fee_rate_of(TwinCoin::bitcoin, {Kind::guess, 700, c.minutes, std::nullopt})->page_phrase,
              Phrase("coins.review.feeGuess", {PhraseValue::of_text("Bitcoin"), PhraseValue::of_phrase(c.age)}))
        << c.minutes;
  EXPECT_EQ(send_fee_rate_of(TwinCoin::bitcoin, {Kind::fresh, 700, 0, std::nullopt})->page_phrase, std::nullopt);
  const contract::Message unknown = send_fee_rate_of(TwinCoin::bitcoin, {Kind::none, 0, 0, 900}).error();
  EXPECT_EQ(unknown.english(),
            "The network fee can't be estimated yet: no recent Bitcoin blocks could be read. Try "
            "again in a minute, or set the fee yourself in Advanced mode.");
  EXPECT_EQ(unknown.phrase(), Phrase("refusals.feeNotEstimated", {PhraseValue::of_text("Bitcoin")}));
  // The refusal says what the client is doing, and advises only what is
  // not done yet: the fee box once Advanced mode shows it.
  const struct {
    FeeRefusalFacts facts;
    const char* key;
    const char* advice;
  } refusals[] = {
      {{false, false}, "refusals.feeNotEstimated", "set the fee yourself in Advanced mode."},
      {{false, true}, "refusals.feeNotEstimatedFeeBox", "type a fee rate in the Fee rate box."},
      {{true, false}, "refusals.feeReconnecting", "set the fee yourself in Advanced mode."},
      {{true, true}, "refusals.feeReconnectingFeeBox", "type a fee rate in the Fee rate box."},
  };
  for (const auto& c : refusals) {
    const contract::Message said = send_fee_rate_of(TwinCoin::litecoin, {Kind::none, 0, 0, 900}, c.facts).error();
    EXPECT_EQ(said.phrase(), Phrase(c.key, {PhraseValue::of_text("Litecoin")}));
    EXPECT_TRUE(said.english().ends_with(c.advice)) << said.english();
    EXPECT_EQ(said.english().find("Litecoin is reconnecting") != std::string::npos, c.facts.reconnecting)
        << said.english();
    if (c.facts.advanced) {
      EXPECT_EQ(said.english().find("Advanced mode"), std::string::npos) << said.english();
    }
  }
}

TEST(PreviewFiguresTest, FeePerVbyteRoundsHalfUpAndHighFeeAtTenTimes) {
  struct Rate {
    std::uint64_t fee, weight, per_vbyte;
  } rates[] = {
      {141, 564, 1},   {211, 564, 1}, {212, 564, 2},  // vsize 141
      {141, 561, 1},                                  // 561 / 4 rounds up to 141
      {5, 0, 5},                                      // at least 1 vbyte
      {kMax, 4, kMax},                                // the addition saturates
  };
  for (const auto& r : rates) EXPECT_EQ(fee_per_vbyte_of(r.fee, r.weight), r.per_vbyte) << r.fee;
  EXPECT_FALSE(is_high_fee(1'000, 100));
  EXPECT_TRUE(is_high_fee(999, 100));
  EXPECT_TRUE(is_high_fee(kMax - 1, kMax / 5));  // the product saturates
}

TEST(ReplacementRateTest, CurrentAndMinimumRates) {
  EXPECT_EQ(current_fee_rate_of(2'000, 800), 2'500u);
  EXPECT_EQ(current_fee_rate_of(2'001, 800), 2'502u);  // rounded up
  EXPECT_EQ(current_fee_rate_of(std::nullopt, 800), 250u);
  EXPECT_EQ(current_fee_rate_of(2'000, 0), 250u);
  EXPECT_EQ(current_fee_rate_of(kMax / 999, 800), 250u);  // fee x 1,000 overflows
  struct Case {
    std::uint64_t current, minimum;
  } cases[] = {{2'500, 3'125},     {250, 500},      {251, 501},
               {240'000, 250'000}, {kMax, 250'000}, {kMax / 125 + 1, 250'000}};
  for (const auto& c : cases) EXPECT_EQ(min_replacement_rate(c.current), c.minimum) << c.current;
}

TEST(LookAlikeTest, TheFirstCandidateThatLooksAlikeAsWritten) {
  const std::string dest = "bcrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kygt080";
  // Same prefix and 6 of the 12 compared characters changed.
  const std::string near = "bcrt1qw508d6qejxtdg4y5r3zarvary0c5xw7kyzzzzz";
  const std::string near_upper = "BCRT1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KYZZZZZ";
  const std::string other_prefix = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kygt081";
  const std::string far = "bcrt1qzzzzzzqejxtdg4y5r3zarvary0c5xwzzzzzzzz";
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::optional<std::string> found;
  } cases[] = {
      {"the same address", {dest}, std::nullopt},
      {"the same but for case", {"BCRT1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KYGT080"}, std::nullopt},
      {"another prefix", {other_prefix}, std::nullopt},
      {"nothing alike", {far}, std::nullopt},
      {"short data parts",
       {
           "bcrt1qw508d6qejxt",
       },
       std::nullopt},
      {"upper case, as written", {far, near_upper, near}, near_upper},
      {"the earliest one", {near, near_upper}, near},
  };
  for (const auto& c : cases) EXPECT_EQ(first_lookalike(dest, c.candidates), c.found) << c.name;
  // Short data parts never match each other.
  const std::vector<std::string> shorts{"bcrt1qw508d6qejxs"};
  EXPECT_EQ(first_lookalike("bcrt1qw508d6qejxt", shorts), std::nullopt);
}

PreparedCoinPayment payment(std::uint64_t amount, std::uint64_t fee, bool new_recipient) {
  PreparedCoinPayment p;
  p.recipient = "bcrt1qexample";
  p.amount = amount;
  p.fee = fee;
  p.new_recipient = new_recipient;
  p.tx.inputs.resize(1);
  p.tx.outputs.push_back(btc::TxOut{amount, Bytes(22, 0)});
  return p;
}

TEST(ApprovalTextTest, ParagraphsInOrderForBothCoins) {
  PreparedCoinPayment p = payment(150'000'000, 1'000, true);
  safety::PriceReading stale;
  stale.age = 4'000;
  p.price = stale;
  const PendingNotes notes{
      "bcrt1qsaved",
      Phrase("desktop.payment.fee_guess", {PhraseValue::of_text("Bitcoin"),
                                           PhraseValue::of_phrase(Phrase("desktop.age.minutes", {PhraseValue::of_count(20)}))})};
  const std::string fee_note =
      "The network fee is a guess: no recent Bitcoin blocks could be read, so it uses the estimate from 20 "
      "minutes ago. If it is slow, you can speed it up from History.";
  const ApprovalRequest btc = approval_text(TwinCoin::bitcoin, p, notes);
  EXPECT_EQ(btc.title, "Approve this Bitcoin payment");
  EXPECT_EQ(btc.button, "Send");
  EXPECT_EQ(
      btc.message,
      "Send 1.5 BTC to\nbcrt1qexample\n\nNetwork fee: 0.00001 BTC. In all, 1.50001 BTC leaves "
      "this wallet.\n\n" + fee_note + "\n\nWarning: this address looks like bcrt1qsaved, which this "
      "wallet has paid or saved, but it is a different address. Check every character.\n\n" +
          kOutOfDate + "\n\nPayments can't be undone.");
  const ApprovalRequest ltc = approval_text(TwinCoin::litecoin, p, notes);
  EXPECT_EQ(ltc.title, "Approve this Litecoin payment");
  EXPECT_EQ(
      ltc.message,
      "Send 1.5 LTC to\nbcrt1qexample\n\nNetwork fee: 0.00001 LTC. In all, 1.50001 LTC leaves "
      "this wallet.\n\n" + fee_note + "\n\nWarning: this address looks like bcrt1qsaved, which this "
      "wallet has saved, but it is a different address. Check every character.\n\nThis "
      "wallet has never paid this address before. Check it.\n\n" +
          kOutOfDate + "\n\nPayments can't be undone.");
  p.price.reset();
  EXPECT_EQ(
      approval_text(TwinCoin::bitcoin, p, PendingNotes{}).message,
      "Send 1.5 BTC to\nbcrt1qexample\n\nNetwork fee: 0.00001 BTC. In all, 1.50001 BTC leaves "
      "this wallet.\n\nThis wallet has never paid this address before. Check it.\n\nPayments "
      "can't be undone.");

  const ApprovalRequest up = speed_up_approval_text(TwinCoin::litecoin, p);
  EXPECT_EQ(up.title, "Speed up this Litecoin payment");
  EXPECT_EQ(up.button, "Speed up");
  EXPECT_EQ(
      up.message,
      "Pay a higher network fee so 1.5 LTC to\nbcrt1qexample\nconfirms sooner.\n\nNew network "
      "fee: 0.00001 LTC.\n\nThe payment itself doesn't change.");
  EXPECT_EQ(up.title_phrase, Phrase("desktop.speed_up.title.coin", {PhraseValue::of_text("Litecoin")}));
  EXPECT_EQ(up.button_phrase, Phrase("desktop.speed_up.button"));
  EXPECT_EQ(up.paragraphs,
            (std::vector<Phrase>{Phrase("desktop.speed_up.twin", {PhraseValue::of_amount("1.5", "LTC"),
                                                          PhraseValue::of_address("bcrt1qexample")}),
                                 Phrase("desktop.speed_up.new_fee", {PhraseValue::of_amount("0.00001", "LTC")}),
                                 Phrase("desktop.speed_up.unchanged")}));
  // A stale price is noted after the fee, in both.
  p.price = stale;
  const ApprovalRequest stale_up = speed_up_approval_text(TwinCoin::bitcoin, p);
  EXPECT_EQ(stale_up.title, "Speed up this Bitcoin payment");
  EXPECT_EQ(stale_up.title_phrase, Phrase("desktop.speed_up.title.coin", {PhraseValue::of_text("Bitcoin")}));
  EXPECT_TRUE(stale_up.message.ends_with("doesn't change.\n\n" + kOutOfDate)) << stale_up.message;
  ASSERT_EQ(stale_up.paragraphs.size(), 4u);
  EXPECT_EQ(stale_up.paragraphs.back(), Phrase("desktop.payment.price.out_of_date"));
}

TEST(PreviewFiguresTest, ThePreviewOfAPreparedPayment) {
  PreparedCoinPayment p = payment(kMax, 10, false);
  const CoinSendPreview v = send_preview(p);
  EXPECT_EQ(v.amount, "184467440737.09551615");
  EXPECT_EQ(v.total, v.amount);  // the sum saturates
  EXPECT_FALSE(v.new_recipient);
  EXPECT_FALSE(v.needs_wait);
  EXPECT_FALSE(v.high_fee);
  EXPECT_EQ(v.price_note, std::nullopt);
  EXPECT_EQ(v.price_note_phrase, std::nullopt);
  p.price = safety::PriceReading{};
  p.price->disputed = true;
  const CoinSendPreview disputed = send_preview(p);
  EXPECT_EQ(disputed.price_note, kDisagree);
  EXPECT_EQ(disputed.price_note_phrase, Phrase("coins.review.priceDisputed"));
}

TEST(SentRecordTest, TheNewestMatchingRecordWins) {
  Hash256 id;
  id.bytes.fill(0xab);
  const std::string text = btc::display_hex(id);
  const std::vector<swaps::BtcSendRecord> sent{
      {text, "old", 1}, {"other", "x", 2}, {text, "new", 3}};
  EXPECT_EQ(find_sent_record(sent, id)->to, "new");
  Hash256 none;
  EXPECT_EQ(find_sent_record(sent, none), std::nullopt);
}

TEST(ScheduledRowsTest, AllowanceCutsTheCents) {
  struct Case {
    std::uint64_t micro;
    const char* text;
  } cases[] = {{1'234'567, "1.23"}, {999, "0.00"}, {5'000'000, "5.00"}, {19'990'000, "19.99"}};
  for (const auto& c : cases) EXPECT_EQ(usd_allowance_text(c.micro), c.text);
}

}  // namespace
}  // namespace solvenby::app
