// The till: amounts of an order, the rule that lets a later sale take an
// unpaid sale's address, the counted payments and the state a sale's
// payments give it, and the charge over a light-mode core whose Bitcoin
// wallet follows a scripted chain client (prices by age, the limits on
// unpaid sales, unused addresses and kept sales).
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app_core/coins/venpay/venpay.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using app_core_testing::QuietChain;
using venpay::PayCoin;
using venpay::Sale;

// Only bitcoin_ready uses the password and the words, so a test that hasn't called it runs with a
// locked wallet. The locked refusal in ASaleIsPricedKeptAndFollowed depends on that.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A row carries either the cents or the refusal sentence. The quoted part of a sentence is the
// text left after trimming, which is why "$" is refused as an empty pair of quotes.
TEST(VenPayAmounts, OneAmountOfAnOrder) {
  struct Case {
    const char* text;
    // Empty marks a row that must be refused; the refusal column is read for those rows only.
    std::optional<std::uint64_t> cents;
    const char* refusal;
  } cases[] = {
      {"12.50", 1'250, ""},
      {" $12.5 ", 1'250, ""},
      {"$$5", 500, ""},
      {".5", 50, ""},
      {"12.", 1'200, ""},
      {"0", 0, ""},
      {"9999999.99", 999'999'999, ""},
      {"1,250", std::nullopt, "\"1,250\" isn't an amount in dollars."},
      {"1.255", std::nullopt, "\"1.255\" isn't an amount in dollars."},
      {"12345678", std::nullopt, "\"12345678\" isn't an amount in dollars."},
      {"-5", std::nullopt, "\"-5\" isn't an amount in dollars."},
      {"$", std::nullopt, "\"\" isn't an amount in dollars."},
      {" . ", std::nullopt, "\".\" isn't an amount in dollars."},
      {"", std::nullopt, "\"\" isn't an amount in dollars."},
      {"1.2.3", std::nullopt, "\"1.2.3\" isn't an amount in dollars."},
      {"$ 5", std::nullopt, "\" 5\" isn't an amount in dollars."},
      {"12345678901234567", std::nullopt, "That amount is too long."},
  };
  // The page words the refusal with what was typed, "$" and white space left out.
  EXPECT_EQ(venpay::parse_total(" $1,250").error().phrase(),
            Phrase("refusals.venpayNotAnAmount", {PhraseValue::of_text("1,250")}));
  // Forty digits also break the seven-digit rule, so this shows that the length check comes first.
  // The table pins the limit from both sides: ten characters pass and seventeen are too long.
  EXPECT_EQ(venpay::parse_total(std::string(40, '1')).error().phrase(), Phrase("refusals.venpayAmountTooLong"));
  for (const auto& c : cases) {
    auto got = venpay::parse_total(c.text);
    // This asks whether a value is present, not whether it is above zero, so the "0" row is still
    // checked as an accepted amount.
    if (c.cents) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.cents) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().english(), c.refusal) << c.text;
    }
  }
}

// Builds a sale with matching figures: 1,250 cents become 25,000 units, or 0.00025 of a coin. The
// address is made up and belongs to no wallet, so code that compares it with a wallet's own
// address rejects the record. The cancelled flag, the start height and the retired amounts stay at
// their defaults.
Sale sale_of(std::uint64_t id, PayCoin coin, std::uint64_t cents, std::uint64_t created) {
  Sale s;
  s.id = id;
  s.coin = coin;
  s.index = static_cast<std::uint32_t>(id);
  s.address = "addr" + std::to_string(id);
  s.cents = cents;
  s.price_micro = 50'000'000'000;  // $50,000 a coin: a cent is 20 units
  s.units = cents * 20;
  s.created = created;
  return s;
}

// The first row meets all the rules and most rows after it spoil one of them, so a failing row
// names the rule that broke.
TEST(VenPayReuse, AnUnpaidSaleGivesUpItsAddressOnlyWhenEveryRuleHolds) {
  constexpr std::uint64_t t0 = 1'800'000'000;
  // 3 x 86,400 seconds. The rows at exactly this age and one second less show that the bound
  // itself is old enough.
  constexpr std::uint64_t three_days = 259'200;
  struct Case {
    const char* what;
    PayCoin coin;
    bool cancelled;
    std::uint64_t age;
    std::uint32_t height;  // the chain now; the old sale started at 1,000
    // The old sale asks 1,000 cents x 20 = 20,000 units, so 20,000 is the same amount again and
    // 30,000 is a new one.
    std::uint64_t new_units;
    // Amounts that earlier sales asked for at the same address. One of them can't be asked there
    // again, even though the old sale's own amount differs.
    std::vector<std::uint64_t> retired;
    bool paid;
    // Whether the call hands back the old sale's position. False still means success: the new sale
    // takes a fresh address.
    bool reused;
  } cases[] = {
      {"every rule holds", PayCoin::Btc, true, three_days, 1'432, 30'000, {}, false, true},
      {"a second short", PayCoin::Btc, true, three_days - 1, 1'432, 30'000, {}, false, false},
      {"a block short", PayCoin::Btc, true, three_days, 1'431, 30'000, {}, false, false},
      {"the same amount", PayCoin::Btc, true, three_days, 1'432, 20'000, {}, false, false},
      {"an amount asked there before", PayCoin::Btc, true, three_days, 1'432, 30'000, {30'000}, false, false},
      {"known to be paid", PayCoin::Btc, true, three_days, 1'432, 30'000, {}, true, false},
      {"not cancelled, its hold long over", PayCoin::Btc, false, three_days, 1'432, 30'000, {}, false, true},
      {"Litecoin needs 1,728 blocks", PayCoin::Ltc, true, three_days, 2'727, 30'000, {}, false, false},
      {"Litecoin after 1,728 blocks", PayCoin::Ltc, true, three_days, 2'728, 30'000, {}, false, true},
  };
  for (const auto& c : cases) {
    Sale old = sale_of(1, c.coin, 1'000, t0);
    old.cancelled = c.cancelled;
    // Bitcoin needs 1,000 + 432 = 1,432 and Litecoin 1,000 + 1,728 = 2,728. At ten and two and a
    // half minutes a block, both waits come to about three days.
    old.tip_at_start = 1'000;
    old.retired = c.retired;
    std::vector<Sale> sales{old};
    // The flags run parallel to the sales, one for each position.
    std::vector<bool> paid{c.paid};
    auto got = venpay::reuse_or_make_room(sales, paid, c.coin, t0 + c.age, c.new_units, c.height);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    // The result has two layers: the outer one says the call wasn't refused, the inner one holds
    // the position to reuse, if there is one.
    EXPECT_EQ(got->has_value(), c.reused) << c.what;
    // Reuse only reports a position. Taking the old sale off the list is left to the caller, so
    // the size stays at one here.
    EXPECT_EQ(sales.size(), 1u) << c.what;
  }

  // Of several that may, the one started first; another coin's never.
  std::vector<Sale> sales{sale_of(1, PayCoin::Ltc, 100, t0 - 10), sale_of(2, PayCoin::Btc, 200, t0),
                          sale_of(3, PayCoin::Btc, 300, t0 - 5), sale_of(4, PayCoin::Btc, 400, t0 - 5)};
  std::vector<bool> paid(4, false);
  auto got = venpay::reuse_or_make_room(sales, paid, PayCoin::Btc, t0 + three_days, 1'000'000, 5'000);
  ASSERT_TRUE(got && *got);
  // Position 0 is older but is a Litecoin sale. Positions 2 and 3 started in the same second, and
  // the one nearer the front of the list wins the tie.
  EXPECT_EQ(**got, 2u);
}

TEST(VenPayReuse, FifteenUnpaidSalesOrFiftyKeptOnesStopAFreshAddress) {
  constexpr std::uint64_t t0 = 1'800'000'000;
  std::vector<Sale> sales;
  // The sales are one second old when the next one asks, and none is cancelled, so their holds
  // still run and none can give up its address.
  for (std::uint64_t id = 1; id <= 15; ++id) sales.push_back(sale_of(id, PayCoin::Btc, id, t0));
  std::vector<bool> paid(15, false);
  // The amounts on the list are multiples of 20 units, so 99 matches none of them; the count of
  // waiting sales is what refuses this one.
  const auto waiting = venpay::reuse_or_make_room(sales, paid, PayCoin::Btc, t0 + 1, 99, 0);
  EXPECT_EQ(waiting.error().english(),
            "15 Bitcoin sales are still waiting for payment. A cancelled or unpaid one frees its address "
            "three days after it started.");
  EXPECT_EQ(waiting.error().phrase(),
            Phrase("refusals.venpayUnpaidLimit", {PhraseValue::of_text("15"), PhraseValue::of_text("Bitcoin")}));
  // Litecoin has none waiting: a fresh address.
  EXPECT_TRUE(venpay::reuse_or_make_room(sales, paid, PayCoin::Ltc, t0 + 1, 99, 0));

  // Fifty kept, none known to be paid: no room.
  sales.clear();
  // The remainder by seven mixes the start times, so list order and age order differ. These are
  // Litecoin sales, so the limit on unpaid Bitcoin sales stays out of the way and only the limit
  // on kept sales can refuse.
  for (std::uint64_t id = 1; id <= 50; ++id) sales.push_back(sale_of(id, PayCoin::Ltc, id, t0 + 100 - id % 7));
  paid.assign(50, false);
  EXPECT_EQ(venpay::reuse_or_make_room(sales, paid, PayCoin::Btc, t0 + 200, 99, 0).error().english(),
            "VenPay is keeping as many sales as it can and none of them is known to be paid. Turn on Bitcoin "
            "and Litecoin so their paid sales can make room.");
  // A refusal must leave the list whole, because what gets removed is decided before anything is
  // erased.
  EXPECT_EQ(sales.size(), 50u);
  // Two known paid: the one started first goes, the list order kept.
  paid[10] = true;  // created t0 + 100 - 4
  // Position 13 holds id 14, and 14 % 7 = 0 makes it start four seconds after id 11 at position
  // 10. Id 11 is therefore the one to go.
  paid[13] = true;  // created t0 + 100 - 0
  auto made = venpay::reuse_or_make_room(sales, paid, PayCoin::Btc, t0 + 200, 99, 0);
  ASSERT_TRUE(made);
  // Room was made, but no address is reused: the empty inner value tells the caller to take a
  // fresh one.
  EXPECT_FALSE(*made);
  // One sale leaves, so that the new one brings the list back to fifty.
  ASSERT_EQ(sales.size(), 49u);
  ASSERT_EQ(paid.size(), 49u);
  // Id 12 slid from position 11 to 10 when id 11 was erased.
  EXPECT_EQ(sales[10].id, 12u);
  // The flag of id 14 moved from position 13 to 12 along with its sale. Erasing from only one of
  // the two lists would attach flags to the wrong sales.
  EXPECT_TRUE(paid[12]);
}

// A payment as the wallet would report it. Time 0 stands for no known time and passes the age
// rule, so rows that aren't about age can leave it out. The till's rules read the amount, the
// confirmations and the time, not the confirmed flag.
btc::BtcAddressPayment pay(std::uint64_t amount, std::uint32_t confirmations, std::uint64_t time = 0) {
  btc::BtcAddressPayment p;
  p.amount = amount;
  p.confirmations = confirmations;
  p.confirmed = confirmations > 0;
  p.time = time;
  return p;
}

// Runs sale_status over payment lists without a wallet. Several rows mix conditions to fix which
// one wins: money received outranks a cancelled sale, and a full payment outranks a hold that has
// run out.
TEST(VenPayState, WhatThePaymentsMakeOfASale) {
  constexpr std::uint64_t t0 = 1'800'000'000;
  Sale ltc = sale_of(7, PayCoin::Ltc, 1'250, t0);  // 25,000 units: 0.00025 LTC
  ltc.retired = {40'000};
  Sale btc = sale_of(8, PayCoin::Btc, 1'250, t0);
  Sale cancelled = ltc;
  cancelled.cancelled = true;
  struct Case {
    const char* what;
    // A reference into the three sales above, which outlive the table.
    const Sale& sale;
    std::vector<btc::BtcAddressPayment> payments;
    std::uint64_t now;
    const char* state;
    const char* words;
    // Counts payments without a block too, so a sale can show its full amount here while it is
    // still only seen.
    const char* received;
    // Empty when the sale isn't paid; the loop then expects no spend phrase at all.
    const char* spend;
    // Seconds left of the 600-second hold: 590 at ten seconds in. States other than waiting report
    // 0, even when the hold would still be running.
    std::uint64_t hold_left;
  } cases[] = {
      {"nothing yet", ltc, {}, t0 + 10, "waiting", "Waiting for payment\u2026", "0", "", 590},
      {"the hold over", ltc, {}, t0 + 600, "expired",
       "The price hold ran out. If they already sent it, wait for its block before charging again.", "0", "", 0},
      {"cancelled", cancelled, {}, t0 + 10, "cancelled", "Sale cancelled.", "0", "", 0},
      {"cancelled with part paid", cancelled, {pay(10'000, 0)}, t0 + 10, "short",
       "Paid less than asked: received 0.0001 of 0.00025 LTC.", "0.0001", "", 0},
      {"seen in full", ltc, {pay(20'000, 0), pay(5'000, 0)}, t0 + 700, "seen",
       "Payment seen \u00b7 waiting for its first block", "0.00025", "", 0},
      {"Litecoin in one block", ltc, {pay(25'000, 1)}, t0 + 10, "paid", "Paid \u00b7 in 1 block", "0.00025",
       "It can be spent from this wallet after 5 more blocks, about 13 minutes.", 0},
      {"Litecoin deep enough", ltc, {pay(30'000, 9), pay(1, 6)}, t0 + 10, "paid", "Paid \u00b7 in 6 blocks",
       "0.00030001", "It can be spent from this wallet now.", 0},
      {"Bitcoin in two blocks", btc, {pay(25'000, 2)}, t0 + 10, "paid", "Paid \u00b7 in 2 blocks", "0.00025",
       "It can be spent from this wallet after 1 more block, about 10 minutes.", 0},
      {"an amount asked there before", ltc, {pay(40'000, 3)}, t0 + 10, "waiting", "Waiting for payment\u2026",
       "0", "", 590},
      {"paid long before the sale", ltc, {pay(25'000, 3, t0 - 7'201)}, t0 + 10, "waiting",
       "Waiting for payment\u2026", "0", "", 590},
      {"paid within the slack", ltc, {pay(25'000, 3, t0 - 7'200)}, t0 + 10, "paid", "Paid \u00b7 in 3 blocks",
       "0.00025", "It can be spent from this wallet after 3 more blocks, about 8 minutes.", 0},
  };
  // Each sentence with its phrase, the way the sale's view sets both.
  const auto count = [](std::uint64_t n) { return PhraseValue::of_count(n); };
  // Looked up with at(), which throws for a sentence that isn't listed, so a new row in the table
  // above needs its phrase added here. The minutes are rounded up: five Litecoin blocks take 12.5
  // minutes and read 13, three take 7.5 and read 8.
  const std::map<std::string, Phrase> phrase_of = {
      {"Waiting for payment\u2026", Phrase("coins.line.saleWaiting")},
      {"The price hold ran out. If they already sent it, wait for its block before charging again.",
       Phrase("coins.line.saleExpired")},
      {"Sale cancelled.", Phrase("coins.line.saleCancelled")},
      {"Paid less than asked: received 0.0001 of 0.00025 LTC.",
       Phrase("coins.line.saleShort", {PhraseValue::of_text("0.0001"), PhraseValue::of_amount("0.00025", "LTC")})},
      {"Payment seen \u00b7 waiting for its first block", Phrase("coins.line.saleSeen")},
      {"Paid \u00b7 in 1 block", Phrase("coins.line.salePaid", {count(1)})},
      {"Paid \u00b7 in 2 blocks", Phrase("coins.line.salePaid", {count(2)})},
      {"Paid \u00b7 in 3 blocks", Phrase("coins.line.salePaid", {count(3)})},
      {"Paid \u00b7 in 6 blocks", Phrase("coins.line.salePaid", {count(6)})},
      {"It can be spent from this wallet now.", Phrase("coins.line.saleSpendNow")},
      {"It can be spent from this wallet after 5 more blocks, about 13 minutes.",
       Phrase("coins.line.saleSpendAfter", {count(5), count(13)})},
      {"It can be spent from this wallet after 1 more block, about 10 minutes.",
       Phrase("coins.line.saleSpendAfter", {count(1), count(10)})},
      {"It can be spent from this wallet after 3 more blocks, about 8 minutes.",
       Phrase("coins.line.saleSpendAfter", {count(3), count(8)})},
  };
  for (const auto& c : cases) {
    // The depth is handed in by the test. With 6 for Litecoin, the row with payments 9 and 6
    // blocks deep is just spendable, because the shallowest payment decides.
    const std::uint32_t needed = c.sale.coin == PayCoin::Btc ? 3 : 6;
    auto v = venpay::sale_status(c.sale, c.payments, needed, c.now);
    ASSERT_TRUE(v) << c.what;
    EXPECT_EQ(v->state, c.state) << c.what;
    EXPECT_EQ(v->state_words, c.words) << c.what;
    EXPECT_EQ(v->received, c.received) << c.what;
    EXPECT_EQ(v->spend_words, c.spend) << c.what;
    EXPECT_EQ(v->state_phrase, phrase_of.at(c.words)) << c.what;
    // An empty column must match a missing phrase, not a phrase with empty words.
    EXPECT_EQ(v->spend_phrase,
              *c.spend == '\0' ? std::nullopt : std::optional<Phrase>(phrase_of.at(c.spend))) << c.what;
    EXPECT_EQ(v->hold_left, c.hold_left) << c.what;
  }
  // The fields that come from the sale alone, with no payments: 1,250 cents read 12.50 and 25,000
  // units read 0.00025.
  auto v = *venpay::sale_status(ltc, {}, 6, t0);
  EXPECT_EQ(v.coin, "LTC");
  EXPECT_EQ(v.coin_name, "Litecoin");
  EXPECT_EQ(v.uri, "litecoin:addr7?amount=0.00025");
  EXPECT_EQ(v.usd, "12.50");
  EXPECT_EQ(v.price_usd, "50000.00");
  EXPECT_FALSE(v.qr.empty());
  Sale odd = btc;
  odd.price_micro = 60'123'456'789;  // cut, not rounded
  // The price is $60,123.456789; rounding would show 60123.46.
  EXPECT_EQ(venpay::sale_status(odd, {}, 3, t0)->price_usd, "60123.45");
}

// The small list helpers on their own. Their results are positions in the list, not sale ids.
TEST(VenPaySelections, CountedPaymentsAndUnpaidSales) {
  Sale s = sale_of(5, PayCoin::Btc, 100, 1'800'000'000);
  s.retired = {7'000, 8'000};
  // A retired amount is left out even when it came after the sale started.
  const auto counted = venpay::counted_payments(
      {pay(7'000, 1, 1'800'000'100), pay(2'000, 0), pay(3'000, 1, 1'799'000'000)}, 1'799'992'800, s);
  // The 7,000 is a retired amount and the 3,000 is older than the floor. The 2,000 has no time and
  // is kept.
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0].amount, 2'000u);
  std::vector<Sale> sales{sale_of(1, PayCoin::Btc, 1, 1), sale_of(2, PayCoin::Ltc, 1, 1),
                          sale_of(3, PayCoin::Btc, 1, 1), sale_of(4, PayCoin::Btc, 1, 1)};
  // Position 1 is Litecoin and position 2 is flagged paid, which leaves 0 and 3.
  EXPECT_EQ(venpay::unpaid_of_coin(sales, PayCoin::Btc, {false, false, true, false}, 0, 4),
            (std::vector<std::size_t>{0, 3}));
  // The range starts at 1 and stops before 3, so the unpaid sales at 0 and 3 aren't looked at.
  EXPECT_EQ(venpay::unpaid_of_coin(sales, PayCoin::Btc, {false, false, false, false}, 1, 3),
            (std::vector<std::size_t>{2}));
  // One true pair is enough, even after a false one for the same id, and an id that isn't on the
  // list is ignored.
  EXPECT_EQ(venpay::paid_flags(sales, {{3, false}, {3, true}, {9, true}}),
            (std::vector<bool>{false, false, true, false}));
  // With no sales kept, numbering starts at 1.
  EXPECT_EQ(*venpay::next_sale_id({}), 1u);
  std::vector<Sale> high{sale_of(1, PayCoin::Btc, 1, 1)};
  // 2^40 is the last id that can be given out. Once a kept sale has it, the next one is refused.
  high[0].id = (1ull << 40) - 1;
  EXPECT_EQ(*venpay::next_sale_id(high), 1ull << 40);
  high[0].id = 1ull << 40;
  EXPECT_EQ(venpay::next_sale_id(high).error().english(), "VenPay's sales record is full. Contact support.");
  EXPECT_EQ(venpay::next_sale_id(high).error().phrase(), Phrase("refusals.venpayBookFull"));
}

// A core whose coin wallets talk to QuietChain instead of a server. Litecoin stays off in these
// tests, and several of the expected refusals rest on that.
class VenPayCharge : public ::testing::Test {
 protected:
  // The variables are cleared first so that the shell running the tests can't switch a coin on.
  // The members are built before this body runs, so twins() can be used here.
  VenPayCharge() {
    for (const char* n : {"SOLVENBY_BTC", "SOLVENBY_LTC"}) ::unsetenv(n);
    // The maker is stored and outlives the loop, so it has to capture the coin by value.
    for (TwinCoin coin : {TwinCoin::bitcoin, TwinCoin::litecoin})
      twins().set_client_maker(coin, [coin]() -> Result<std::unique_ptr<CoinChain>, std::string> {
        return std::unique_ptr<CoinChain>(std::make_unique<QuietChain>(coin));
      });
  }
  // bitcoin_ready sets this variable for the whole process; left set, it would carry over into
  // later tests.
  ~VenPayCharge() override { ::unsetenv("SOLVENBY_BTC"); }
  TwinWallets& twins() { return lc.core->coins().twins(); }
  VenPay& till() { return lc.core->coins().venpay(); }
  std::uint64_t now() const { return lc.clock.unix_seconds(); }
  // The age is taken off the core's own clock, so a price can be made exactly as old as a test
  // needs.
  void price_btc(std::uint64_t micro, std::uint64_t age) {
    lc.core->coins().set_price(FeatureSlot::bitcoin, CoinPrice{micro, now() - age});
  }
  // Bitcoin on, its wallet open and caught up, priced at $60,000.
  void bitcoin_ready() {
    ::setenv("SOLVENBY_BTC", "1", 1);
    // A failed ASSERT leaves this helper only; the calling test would carry on without a ready
    // wallet.
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    twins().open(TwinCoin::bitcoin);
    // The price has to be set before the charge below, because a missing price is refused earlier
    // than a wallet that is catching up.
    price_btc(60'000'000'000, 0);
    // This refused charge saves nothing, so the first sale of a test still gets id 1.
    EXPECT_EQ(till().venpay_charge("1", "BTC").error().english(),
              "The Bitcoin wallet is still catching up. Try again in a moment.");
    twins().sync(TwinCoin::bitcoin);
  }

  // Declared before the core, so it is set up before the core is built and torn down after the
  // core is gone.
  PinEnv pins;
  LightCore lc;
};

// Adding up an order needs no open wallet, no coin switched on and no price.
TEST_F(VenPayCharge, TheOrdersTotal) {
  VenPay& till = this->till();
  using L = std::vector<std::string_view>;
  EXPECT_EQ(*till.venpay_total(L{"$12.50", "3"}), "15.50");
  EXPECT_EQ(*till.venpay_total(L{}), "0.00");
  // Exactly $10,000.00 still passes; the next case is one cent more.
  EXPECT_EQ(*till.venpay_total(L{"9999.99", ".01"}), "10000.00");
  const auto over = till.venpay_total(L{"9999.99", ".02"});
  EXPECT_EQ(over.error().english(), "A sale can be at most $10,000.00.");
  EXPECT_EQ(over.error().phrase(), Phrase("refusals.venpaySaleLimit", {PhraseValue::of_amount("10000.00", "USD")}));
  // The first bad line is the one reported; "1,0" comes after it and isn't reached.
  EXPECT_EQ(till.venpay_total(L{"1", "x", "1,0"}).error().english(), "\"x\" isn't an amount in dollars.");
  // The sum would be only $101, so it is the number of lines that refuses this order.
  const L many(101, "1");
  EXPECT_EQ(till.venpay_total(many).error(),
            contract::Message(Phrase("refusals.venpayTooManyLines", {PhraseValue::of_count(100)}),
                              "An order can have at most 100 amounts."));
  const L hundred(100, "1");
  EXPECT_EQ(*till.venpay_total(hundred), "100.00");
}

// The first refusals come with the wallet still locked, which fixes the order of the checks: coin,
// amount, empty order, limit, and only then the wallet.
TEST_F(VenPayCharge, ASaleIsPricedKeptAndFollowed) {
  // The coin's name must match exactly, so lower case is refused.
  EXPECT_EQ(till().venpay_charge("12.50", "btc").error(),
            contract::Message(Phrase("refusals.venpayWrongCoin"), "VenPay takes Bitcoin or Litecoin for now."));
  EXPECT_EQ(till().venpay_charge("12,50", "BTC").error().english(), "\"12,50\" isn't an amount in dollars.");
  EXPECT_EQ(till().venpay_charge("$0.00", "BTC").error(),
            contract::Message(Phrase("refusals.venpayEmptyOrder"), "Add something to the order first."));
  EXPECT_EQ(till().venpay_charge("10000.01", "LTC").error().english(), "A sale can be at most $10,000.00.");
  EXPECT_EQ(till().venpay_charge("12.50", "BTC").error().english(), "The wallet is locked. Enter your password to open it.");
  bitcoin_ready();
  // Litecoin is switched off as well, but the missing price is noticed first.
  EXPECT_EQ(till().venpay_charge("12.50", "LTC").error().english(),
            "There's no current Litecoin price, so this sale can't be priced. Check that price updates are on, "
            "then try again.");

  // $12.50 at $60,000: ceil(1,250 x 10^12 / 6 x 10^10) = 20,834 units.
  auto sale = till().venpay_charge("$12.50", "BTC");
  ASSERT_TRUE(sale) << sale.error();
  EXPECT_EQ(sale->id, 1u);
  EXPECT_EQ(sale->amount, "0.00020834");
  EXPECT_EQ(sale->usd, "12.50");
  EXPECT_EQ(sale->price_usd, "60000.00");
  EXPECT_EQ(sale->state, "waiting");
  EXPECT_EQ(sale->hold_left, 600u);
  // bcrt1 is the prefix of Bitcoin's regtest addresses.
  EXPECT_TRUE(sale->address.starts_with("bcrt1")) << sale->address;
  EXPECT_EQ(sale->uri, "bitcoin:" + sale->address + "?amount=0.00020834");
  // Read back from the folder, this shows that the record is on disk by the time the charge
  // returns.
  auto kept = venpay::load_sales(lc.folder.wallet());
  ASSERT_TRUE(kept && kept->size() == 1);
  EXPECT_EQ((*kept)[0].units, 20'834u);
  EXPECT_EQ((*kept)[0].created, now());

  // The same amount again while the first is unpaid: another address.
  auto second = till().venpay_charge("12.50", "BTC");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, 2u);
  EXPECT_NE(second->address, sale->address);
  // The largest sale is charged.
  EXPECT_TRUE(till().venpay_charge("10000", "BTC"));

  lc.clock.advance(std::chrono::seconds(100));
  auto later = till().venpay_sale(1);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->hold_left, 500u);
  EXPECT_EQ(later->address, sale->address);
  auto cancelled = till().venpay_cancel(1);
  // Cancelling answers with the sale's view worked out afresh, so the new state shows at once.
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, "cancelled");
  EXPECT_EQ(cancelled->hold_left, 0u);
  const contract::Message not_kept(Phrase("refusals.venpayNotKept"), "That sale isn't kept any more.");
  EXPECT_EQ(till().venpay_sale(9).error(), not_kept);
  EXPECT_EQ(till().venpay_cancel(9).error(), not_kept);
  lc.clock.advance(std::chrono::seconds(500));
  // Exactly 600 seconds have passed since this sale started. The hold covers the seconds before
  // that, so 500 were left at 100 and none are now.
  EXPECT_EQ(till().venpay_sale(2)->state, "expired");

  // A record whose address is not this wallet's is not followed.
  kept = venpay::load_sales(lc.folder.wallet());
  (*kept)[1].address = "bcrt1qsomeoneelse";
  ASSERT_TRUE(venpay::save_sales(*kept, lc.folder.wallet()));
  EXPECT_EQ(till().venpay_sale(2).error().english(), "This sale's record doesn't match this wallet.");
  EXPECT_EQ(till().venpay_sale(2).error().phrase(), Phrase("refusals.venpayNotThisWallet"));
  // The next charge drops it.
  ASSERT_TRUE(till().venpay_charge("1", "BTC"));
  kept = venpay::load_sales(lc.folder.wallet());
  // Sales 1 and 3 stay and the new one makes three. Ids go on from the largest kept, so the new
  // sale is 4 and the dropped 2 isn't given out again.
  ASSERT_EQ(kept->size(), 3u);
  EXPECT_EQ((*kept)[1].id, 3u);
  EXPECT_EQ((*kept)[2].id, 4u);
}

// The two prices around the limit show that 900 seconds still counts as current.
TEST_F(VenPayCharge, APriceIsUsedUpTo900SecondsOld) {
  bitcoin_ready();
  price_btc(60'000'000'000, 900);
  EXPECT_TRUE(till().venpay_charge("1", "BTC"));
  price_btc(60'000'000'000, 901);
  EXPECT_EQ(till().venpay_charge("1", "BTC").error().english(),
            "There's no current Bitcoin price, so this sale can't be priced. Check that price updates are on, "
            "then try again.");
  // A price stamped ahead of the clock counts as new.
  lc.core->coins().set_price(FeatureSlot::bitcoin, CoinPrice{60'000'000'000, now() + 5'000});
  EXPECT_TRUE(till().venpay_charge("1", "BTC"));
  struct Case {
    // Wide enough for the row with 2^64, one more than the 64 bits the charge calculates in.
    amount::U128 micro;
    const char* total;
    const char* sentence;
  } cases[] = {
      {0, "1", "That price can't be right."},
      {amount::U128{1} << 64, "1", "That price can't be right."},
      {400, "10000", "That price can't be right."},  // above the largest coin amount
      {1'000'000'000'000'000, "1", "This sale is too small to pay in Bitcoin."},
  };
  for (const auto& c : cases) {
    // The prices are stamped now, so only their size can refuse them. At 400 micro-dollars a coin,
    // $10,000 would be 10^18 / 400 = 2.5 x 10^15 units. At a billion dollars a coin, $1 is a tenth
    // of a unit, rounded up to 1 and still too small.
    lc.core->coins().set_price(FeatureSlot::bitcoin, CoinPrice{c.micro, now()});
    EXPECT_EQ(till().venpay_charge(c.total, "BTC").error().english(), c.sentence) << c.total;
  }
  EXPECT_EQ(venpay::load_sales(lc.folder.wallet())->size(), 2u);  // refusals save nothing
}

TEST_F(VenPayCharge, FifteenWaitingSalesOrSixteenUnusedAddressesStopTheNext) {
  bitcoin_ready();
  // The sales are only moments old, so none can hand its address on and the fifteenth takes the
  // last place.
  for (int i = 1; i <= 15; ++i) ASSERT_TRUE(till().venpay_charge(std::to_string(i), "BTC")) << i;
  EXPECT_EQ(till().venpay_charge("16", "BTC").error().english(),
            "15 Bitcoin sales are still waiting for payment. A cancelled or unpaid one frees its address three "
            "days after it started.");
  // Emptying the record lifts the limit on unpaid sales, but the wallet still counts the addresses
  // it gave out. That lets the second limit be reached.
  ASSERT_TRUE(venpay::save_sales({}, lc.folder.wallet()));
  // Fifteen addresses revealed for sales and one shown to receive.
  ASSERT_TRUE(twins().receive(TwinCoin::bitcoin));
  EXPECT_EQ(till().venpay_charge("16", "BTC").error().english(),
            "Too many Bitcoin addresses are waiting unused. Once one of the sales is paid, VenPay can take more.");
}

// If a sale could take an address shown for receiving, money sent there for another reason would
// count towards the sale.
TEST_F(VenPayCharge, AnAddressShownForReceivingIsNeverASales) {
  bitcoin_ready();
  auto shown = twins().receive(TwinCoin::bitcoin);
  ASSERT_TRUE(shown);
  auto sale = till().venpay_charge("1", "BTC");
  ASSERT_TRUE(sale) << sale.error();
  EXPECT_NE(sale->address, shown->address);
}

TEST_F(VenPayCharge, FiftyKeptSalesNoneKnownPaidLeaveNoRoom) {
  bitcoin_ready();
  std::vector<Sale> sales;
  // The addresses are made up and would be dropped if Litecoin's wallet were asked. Litecoin is
  // off, so the records stay and none is known to be paid.
  for (std::uint64_t id = 1; id <= 50; ++id) sales.push_back(sale_of(id, PayCoin::Ltc, 100 + id, now()));
  ASSERT_TRUE(venpay::save_sales(sales, lc.folder.wallet()));
  EXPECT_EQ(till().venpay_charge("1", "BTC").error().english(),
            "VenPay is keeping as many sales as it can and none of them is known to be paid. Turn on Bitcoin "
            "and Litecoin so their paid sales can make room.");
  // The sale is found, but whether its coin is on is checked before its address is compared with
  // the wallet.
  EXPECT_EQ(till().venpay_sale(3).error().english(), "Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins.");
}

}  // namespace
}  // namespace solvenby::app
