// Coin selection: the fee formula, change or fee, the input limit, the
// order coins are taken in, and the dropped-payment cover.
#include "wallet_core/spend/coin_selection.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::filled;
using test::payment;
using test::run_sql;
using test::WalletDir;
using Kind = WalletError::Kind;

// The third argument is the size of the outputs, 41 for each. Without plan inputs the fee is (143
// * n + 16 + e) * rate, so one input with recipient and change at rate 2 gives (143 + 16 + 82) * 2
// = 482. With a plan input present, a normal input weighs 144 and the fixed part is 20: 144 + 185
// + 20 + 41 = 390.
TEST(OwnChainFee, Sizes) {
  struct Case {
    std::uint64_t n, p, e, rate, fee;
  };
  const Case cases[] = {
      {1, 0, 82, 2, 482},  // one input, recipient and change
      {1, 0, 41, 2, 400},  // one input, recipient only
      {1, 1, 41, 1, 390},  // a plan input lifts the normal weight and fixed part
      {0, 2, 0, 1, 390},   // 185 * 2 + 20
      {500, 0, 82, 2, 143196},
      {600, 0, 82, 2, 171796},
      {3, 0, 41, 1000, (143 * 3 + 16 + 41) * 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wallet::own_chain_fee(c.n, c.p, c.e, c.rate), c.fee)
        << c.n << " " << c.p << " " << c.e;
}

// The two counts split the chosen coins by whether their lock is among the plan locks, and
// together they add up to the number of coins. They matter because the fee formula weighs the two
// sorts of input differently.
TEST(PlanInputs, CountedByLock) {
  auto with_lock = [](std::uint8_t b) {
    WalletCoin c;
    c.output.lock = filled(b);
    return c;
  };
  const std::vector<Hash256> plans = {filled(7), filled(9)};
  struct Case {
    std::vector<std::uint8_t> locks;
    std::vector<Hash256> plan_locks;
    std::uint64_t normal, plan;
  };
  const Case cases[] = {
      {{}, plans, 0, 0},
      {{1, 2}, {}, 2, 0},          // no plans: every coin is a normal one
      {{7, 1, 9, 7}, plans, 1, 3},  // a lock counts each time it is chosen
      {{8}, plans, 1, 0},          // a near lock is not a plan lock
  };
  for (const auto& c : cases) {
    std::vector<WalletCoin> coins;
    for (std::uint8_t b : c.locks) coins.push_back(with_lock(b));
    const wallet::PlanInputCounts n = wallet::count_plan_inputs(coins, c.plan_locks);
    EXPECT_EQ(n.normal, c.normal) << c.locks.size();
    EXPECT_EQ(n.plan, c.plan) << c.locks.size();
  }
}

// The pair is fee, then change; no value means the total can't pay even the fee without change.
// Change is kept from 1,000 up. With a total of 11,481 only 999 would be left after the 482 fee,
// so no change output is made and the whole surplus of 1,481 becomes the fee.
TEST(FeeAndChange, SurplusRule) {
  // One input at rate 2 with one recipient: 482 with change, 400 without.
  using P = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    std::uint64_t total, amount;
    P want;
  };
  const Case cases[] = {
      {10'000 + 482 + 1000, 10'000, P{{482, 1000}}},  // change of exactly 1,000
      {10'000 + 482 + 999, 10'000, P{{1481, 0}}},     // one less: the surplus is the fee
      {10'000 + 450, 10'000, P{{450, 0}}},            // below the fee with change, above without
      {10'000 + 400, 10'000, P{{400, 0}}},
      {10'000 + 399, 10'000, std::nullopt},
      {9'999, 10'000, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wallet::fee_and_change(c.total, c.amount, 1, 0, 41, 2), c.want) << c.total;
}

// Each group holds the coins of one dropped payment, and the result must spend at least one coin
// from each group. The coin that covers the most groups wins, then the smaller amount, then the
// smaller txid. A group with a staked or claim-ready coin asks for nothing, while one whose coins
// are all maturing or unknown makes the call fail.
TEST(DroppedRules, GreedyCover) {
  auto op = [](std::uint8_t b, std::uint32_t i = 0) { return OutPoint{filled(b), i}; };
  // Coins 2 and 7 share the amount 100 so that the txid has to break the tie. Outpoint 9 is left
  // out on purpose, for the unknown coin case.
  const std::vector<CoinCandidate> cands = {
      {500, op(1), CoinState::Spendable}, {100, op(2), CoinState::Spendable},
      {300, op(3), CoinState::Spendable}, {50, op(4), CoinState::Maturing},
      {70, op(5), CoinState::Staked},     {80, op(6), CoinState::ClaimReady},
      {100, op(7), CoinState::Spendable},
  };
  struct Case {
    const char* name;
    std::vector<std::vector<OutPoint>> groups;
    std::optional<std::vector<OutPoint>> want;  // none: DroppedPaymentPending
  };
  const Case cases[] = {
      {"no groups", {}, std::vector<OutPoint>{}},
      {"shared coin covers both", {{op(1), op(3)}, {op(3), op(2)}}, std::vector<OutPoint>{op(3)}},
      {"tie: smaller amount", {{op(1), op(3)}}, std::vector<OutPoint>{op(3)}},
      {"tie on amount: smaller txid", {{op(7), op(2)}}, std::vector<OutPoint>{op(2)}},
      {"immature only", {{op(4)}}, std::nullopt},
      {"staked coin needs nothing", {{op(4), op(5)}}, std::vector<OutPoint>{}},
      {"claim coin needs nothing", {{op(6)}}, std::vector<OutPoint>{}},
      {"unknown coin only", {{op(9)}}, std::nullopt},
      {"equal scores: smaller amount first",
       {{op(1)}, {op(2)}},
       std::vector<OutPoint>{op(2), op(1)}},
  };
  for (const auto& c : cases) {
    auto r = wallet::dropped_coin_rules(c.groups, cands);
    if (!c.want) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, Kind::DroppedPaymentPending) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, *c.want) << c.name;
    }
  }
}

// Gives each test a fresh restored wallet at tip 10 and writes coins and dropped payments straight
// into its database, so the rows don't pass through block or payment handling. Selection then
// reads them through the wallet.
class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    lock_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
    test::set_tip(test::raw_db(*w_), 10);
  }
  Wallet& w() { return *w_; }
  // Every coin pays the same receive lock at height 1, which with the tip at 10 means 10
  // confirmations. That is enough for a normal coin but not for a coinbase one. Coins sharing a
  // txid byte need different vouts.
  void add(std::uint8_t txid, std::uint64_t amount, std::uint32_t vout = 0, bool coinbase = false) {
    test::CoinRow c = coin(filled(txid), vout, payment(amount, lock_), 1);
    c.coinbase = coinbase;
    test::insert_coin(test::raw_db(w()), c);
  }
  // The dropped payment's txid is one hex digit repeated 64 times, taken from the low four bits of
  // the argument. Calls with the same digit therefore add coins to one group, and 0x1A would land
  // in the same group as 0xA.
  void drop(std::uint8_t dropped, std::uint8_t txid, std::uint32_t vout = 0) {
    run_sql(test::raw_db(w()),
            "INSERT INTO dropped (dropped_txid, txid, vout) VALUES (x'" +
                std::string(64, "0123456789ABCDEF"[dropped & 15]) + "', x'" +
                hex::encode(filled(txid).view()) + "', " + std::to_string(vout) + ")");
  }
  // The 41 is the size of the recipient's output alone; a change output adds another 41, hence the
  // 82 in the expected fees. With no rate in the options, the expected fees are those of rate 2.
  Result<CoinSelection, WalletError> select(std::uint64_t amount, SendOptions o = {}) {
    return wallet::select_coins(w(), amount, 41, o);
  }
  // Declared before the wallet because members are destroyed in reverse order, so the wallet goes
  // away while its directory object still exists.
  WalletDir dir_;
  std::optional<Wallet> w_;
  Hash256 lock_;
};

TEST_F(Selection, FeeRateLimits) {
  add(1, 1'000'000);
  for (std::uint64_t rate : {0u, 1001u}) {
    auto r = select(1000, SendOptions{rate, {}, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::FeeRateOutOfRange);
    EXPECT_EQ(r.error().message(), "the fee must be between 1 and 1000 base units per byte");
  }
  // Both ends of the range are accepted. The coin has to be large for this: at rate 1000 the fee
  // alone is 241,000.
  for (std::uint64_t rate : {1u, 1000u}) {
    auto r = select(1000, SendOptions{rate, {}, {}});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->fee, wallet::own_chain_fee(1, 0, 82, rate));
  }
}

TEST_F(Selection, LargestFirstUntilEnough) {
  add(1, 5'000);
  add(2, 50'000);
  add(3, 20'000);
  // The 50,000 coin is too small alone, and adding the 20,000 one reaches 70,000. The fee for two
  // inputs is (286 + 16 + 82) * 2 = 768, which leaves 9,232 as change, and the 5,000 coin stays
  // untouched.
  auto r = select(60'000);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->coins.size(), 2u);
  EXPECT_EQ(r->coins[0].output.amount, 50'000u);
  EXPECT_EQ(r->coins[1].output.amount, 20'000u);
  EXPECT_EQ(r->fee, wallet::own_chain_fee(2, 0, 82, 2));
  EXPECT_EQ(r->change, 70'000 - 60'000 - r->fee);
}

TEST_F(Selection, EmptyWalletNeedsOneInputFee) {
  auto r = select(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NotEnoughMoney);
  EXPECT_EQ(r.error().first, 0u);
  // The amount needed is figured as if one input were spent, with change: 1 + 482.
  EXPECT_EQ(r.error().second, 483u);
}

// Money no block holds yet can't be spent, but the refusal tells it: a
// payment on its way to the wallet and the change of its own payment on
// its way, whether the amount was typed or is everything (send all).
TEST_F(Selection, TooLittleTellsWhatNoBlockHoldsYet) {
  add(1, 400);  // spendable, but less than its own input's fee for send all
  // Runs both ways of asking, a typed amount and send all, and collects their errors so the same
  // checks cover both. It uses EXPECT with an if because a fatal ASSERT returns without a value,
  // which a lambda that returns a vector can't do.
  const auto refusals = [&] {
    std::vector<WalletError> out;
    auto typed = select(100'000'000);
    EXPECT_FALSE(typed);
    if (!typed) out.push_back(typed.error());
    auto all = wallet::send_all_amount(w(), 41, {});
    EXPECT_FALSE(all);
    if (!all) out.push_back(all.error());
    return out;
  };
  for (const WalletError& e : refusals()) {
    EXPECT_EQ(e.kind, Kind::NotEnoughMoney);
    EXPECT_EQ(e.first, 400u);
    EXPECT_EQ(e.arriving, 0u);
    EXPECT_EQ(e.coming_back, 0u);
  }
  run_sql(test::raw_db(w()),
          "INSERT INTO incoming (txid, amount, first_seen) VALUES (x'" + hex::encode(filled(7).view()) +
              "', 250000000, 1700000000)");
  // The NULL height marks the payment as not yet in a block. Of the 500,000,000 it spends,
  // 349,999,036 is change and 964 the fee, and only the change is expected in coming_back.
  run_sql(test::raw_db(w()),
          "INSERT INTO history (txid, height, time, received, sent, fee, change, label, moved) VALUES (x'" +
              hex::encode(filled(8).view()) + "', NULL, 1700000000, 349999036, 500000000, 964, 349999036, NULL, NULL)");
  for (const WalletError& e : refusals()) {
    EXPECT_EQ(e.kind, Kind::NotEnoughMoney);
    EXPECT_EQ(e.first, 400u);
    EXPECT_EQ(e.arriving, 250'000'000u);
    EXPECT_EQ(e.coming_back, 349'999'036u);
  }
  // A hand choice is refused for the coins chosen alone.
  auto chosen = select(100'000'000, SendOptions{std::nullopt, {OutPoint{filled(1), 0}}, {}});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().coming_back, 0u);
}

TEST_F(Selection, ImmatureCoinsAreNotSelected) {
  add(1, 1'000'000, 0, /*coinbase=*/true);  // 10 confirmations of 100
  auto r = select(1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NotEnoughMoney);
  EXPECT_EQ(r.error().first, 0u);
}

TEST_F(Selection, TooManySmallCoins) {
  // One transaction around the 600 inserts avoids a commit for each of them.
  run_sql(test::raw_db(w()), "BEGIN");
  for (std::uint32_t i = 0; i < 600; ++i) add(0x40, 10'000, i);
  run_sql(test::raw_db(w()), "COMMIT");
  // All 600 coins could pay this, since 5,500,000 plus the 171,796 fee is under 6,000,000, so the
  // input limit is what stops it. The error carries the most that 500 coins can send with change:
  // 5,000,000 - 143,196 = 4,856,804.
  auto r = select(5'500'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::TooManySmallCoins);
  EXPECT_EQ(r.error().first, 4'856'804u);
  // More than the whole wallet: plain shortage with the all-coin fee.
  r = select(6'000'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NotEnoughMoney);
  EXPECT_EQ(r.error().first, 6'000'000u);
  EXPECT_EQ(r.error().second, 6'000'000u + 171'796u);
}

TEST_F(Selection, MustSpendCoinsComeFirst) {
  add(1, 1'000'000);
  add(2, 2'000);
  // Coin 2 is the sole coin of a dropped payment, so it has to be spent again. It leads the
  // selection in spite of its size, and largest first then fills the rest.
  drop(0xA, 2);
  auto r = select(10'000);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->coins.size(), 2u);
  EXPECT_EQ(r->coins[0].txid, filled(2));
  EXPECT_EQ(r->coins[1].txid, filled(1));
}

TEST_F(Selection, MustSpendAloneWhenEnough) {
  add(1, 1'000'000);
  add(2, 20'000);
  drop(0xA, 2);
  auto r = select(10'000);
  ASSERT_TRUE(r) << r.error().message();
  // The 20,000 coin covers 10,000 plus the 482 fee, so no further coin is added, even though a
  // larger one exists.
  ASSERT_EQ(r->coins.size(), 1u);
  EXPECT_EQ(r->coins[0].txid, filled(2));
}

TEST_F(Selection, DroppedPaymentRespentIsForgotten) {
  add(2, 20'000);
  test::CoinRow spent = coin(filled(3), 0, payment(5'000, lock_), 1);
  // Two transactions that spend the same coin can't both confirm, so once one coin of the group is
  // spent elsewhere the dropped payment no longer needs cover. The whole group goes, including
  // coin 2, which is still unspent.
  spent.spent_txid = filled(0x77);
  test::insert_coin(test::raw_db(w()), spent);
  drop(0xA, 2);
  drop(0xA, 3);  // this group already has a coin spent again
  auto groups = wallet::dropped_coins(w());
  ASSERT_TRUE(groups);
  EXPECT_TRUE(groups->empty());
}

TEST_F(Selection, ImmatureDroppedCoinBlocksEverySend) {
  add(1, 1'000'000);
  add(2, 5'000, 0, /*coinbase=*/true);
  drop(0xA, 2);
  auto r = select(1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::DroppedPaymentPending);
  // Choosing a mature coin by hand doesn't get past the block: the dropped payment's coin can't be
  // spent yet, so the refusal is the same.
  r = select(1000, SendOptions{std::nullopt, {OutPoint{filled(1), 0}}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::DroppedPaymentPending);
}

TEST_F(Selection, HandChosenCoins) {
  add(1, 100'000);
  add(2, 3'000);
  add(3, 50'000, 0, /*coinbase=*/true);
  const OutPoint a{filled(1), 0}, b{filled(2), 0}, immature{filled(3), 0};
  struct Case {
    const char* name;
    std::vector<OutPoint> coins;
    std::uint64_t amount;
    std::optional<Kind> err;
  };
  const Case cases[] = {
      {"twice", {b, b}, 1000, Kind::DuplicateCoin},
      {"immature", {immature}, 1000, Kind::CoinNotSpendable},
      {"not ours", {OutPoint{filled(9), 0}}, 1000, Kind::CoinNotSpendable},
      {"too little", {b}, 10'000, Kind::NotEnoughMoney},
      {"small coin in the given order", {b, a}, 50'000, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = select(c.amount, SendOptions{std::nullopt, c.coins, {}});
    if (c.err) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.err) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      ASSERT_EQ(r->coins.size(), 2u);
      EXPECT_EQ(r->coins[0].txid, filled(2));
      EXPECT_EQ(r->coins[1].txid, filled(1));
    }
  }
  auto r = select(10'000, SendOptions{std::nullopt, {b}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().first, 3'000u);
  // The 482 is the fee for the one chosen coin with change. Coin 1 isn't drawn in to make up the
  // shortage, though it could.
  EXPECT_EQ(r.error().second, 10'000u + 482u);
  // The list repeats one coin 501 times, yet the error is about the count, so the limit of 500 is
  // reported ahead of the duplicate.
  std::vector<OutPoint> many(501, a);
  r = select(1, SendOptions{std::nullopt, many, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::TooManyCoins);
}

TEST_F(Selection, HandChoiceGetsMustSpendCoinsAppended) {
  add(1, 100'000);
  add(2, 3'000);
  drop(0xB, 2);
  auto r = select(1000, SendOptions{std::nullopt, {OutPoint{filled(1), 0}}, {}});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->coins.size(), 2u);
  // Coin 1 alone would be enough, but the dropped payment's coin is added all the same. It goes
  // after the hand-chosen ones, whereas an automatic selection puts it first.
  EXPECT_EQ(r->coins[1].txid, filled(2));
}

// "Send all": what a payment of the figure spends is every coin it counted,
// whole, with no change, and its fee is exactly the rest.
TEST_F(Selection, SendAllSpendsTheCountedCoinsWhole) {
  add(1, 1'000'000);
  add(2, 20'000);
  add(3, 5'000);
  add(4, 70'000, 0, /*coinbase=*/true);  // immature: not counted
  struct Case {
    const char* name;
    SendOptions options;
    std::uint64_t total;
    std::size_t coins;
    std::uint64_t rate;
  };
  const OutPoint big{filled(1), 0}, small{filled(3), 0};
  const Case cases[] = {
      {"every spendable coin", {}, 1'025'000, 3, 2},
      {"at a chosen rate", {5, {}, {}}, 1'025'000, 3, 5},
      {"the hand-chosen coins only", {std::nullopt, {big, small}, {}}, 1'005'000, 2, 2},
      {"a coin held by a payment still sending left out",
       {std::nullopt, {}, {OutPoint{filled(2), 0}}},
       1'005'000,
       2,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The figure is priced with the recipient's output only, as there is no change. For three
    // coins at rate 2 the fee is (429 + 16 + 41) * 2 = 972, giving 1,024,028. Selecting that
    // amount must then take the same coins and leave exactly this fee.
    auto most = wallet::send_all_amount(w(), 41, c.options);
    ASSERT_TRUE(most) << most.error().message();
    const std::uint64_t fee = wallet::own_chain_fee(c.coins, 0, 41, c.rate);
    EXPECT_EQ(*most, c.total - fee);
    auto r = select(*most, c.options);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->coins.size(), c.coins);
    EXPECT_EQ(r->change, 0u);
    EXPECT_EQ(r->fee, fee);
    // A base unit more is more than the wallet has.
    EXPECT_FALSE(select(*most + 1, c.options));
  }
}

TEST_F(Selection, SendAllRefusals) {
  auto empty = wallet::send_all_amount(w(), 41, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, Kind::NotEnoughMoney);
  add(1, 300);  // less than its own input's fee
  auto dust = wallet::send_all_amount(w(), 41, {});
  ASSERT_FALSE(dust);
  EXPECT_EQ(dust.error().kind, Kind::NotEnoughMoney);
  EXPECT_EQ(dust.error().first, 300u);
  // The wallet can't afford the payment here either, so these two errors also show that a bad rate
  // and a repeated coin are reported in preference to a shortage.
  auto rate = wallet::send_all_amount(w(), 41, SendOptions{0, {}, {}});
  ASSERT_FALSE(rate);
  EXPECT_EQ(rate.error().kind, Kind::FeeRateOutOfRange);
  auto twice = wallet::send_all_amount(
      w(), 41, SendOptions{std::nullopt, {OutPoint{filled(1), 0}, OutPoint{filled(1), 0}}, {}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, Kind::DuplicateCoin);
}

// More coins than one payment holds: the 500 it can spend, largest first.
TEST_F(Selection, SendAllStopsAtTheInputLimit) {
  run_sql(test::raw_db(w()), "BEGIN");
  for (std::uint32_t i = 0; i < 600; ++i) add(0x40, 10'000 + i, i);
  run_sql(test::raw_db(w()), "COMMIT");
  auto most = wallet::send_all_amount(w(), 41, {});
  ASSERT_TRUE(most) << most.error().message();
  std::uint64_t largest = 0;
  // Amounts grow with the index, so the 500 largest coins are 100 to 599, worth 5,174,750
  // together. Less the fee of (71,500 + 57) * 2 = 143,114, that leaves 5,031,636 to send.
  for (std::uint32_t i = 100; i < 600; ++i) largest += 10'000 + i;
  EXPECT_EQ(*most, largest - wallet::own_chain_fee(500, 0, 41, 2));
  // The automatic selection has to land on the same 500 coins. Any smaller coin in their place
  // would leave the total short, and a 501st would break the limit.
  auto r = select(*most);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->coins.size(), 500u);
  EXPECT_EQ(r->change, 0u);
}

}  // namespace
}  // namespace solvenby
