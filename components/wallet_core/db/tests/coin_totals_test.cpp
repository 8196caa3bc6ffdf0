// The coins' kept total: moved by every kind of coin change in the same
// statement, checked against the coins on open and written again when it
// is missing, damaged or wrong; never trusted when it is not an integer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::count;
using test::filled;
using test::payment;
using test::run_sql;

class CoinTotals : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    lock_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
    test::set_tip(db(), 300);
  }
  Wallet& w() { return *w_; }
  sqlite3* db() { return test::raw_db(w()); }
  void reopen() {
    w_.reset();
    auto w =
        Wallet::unlock(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
  }
  std::uint64_t spendable() {
    auto b = w().coins().balances();
    EXPECT_TRUE(b) << (b ? "" : b.error().message());
    return b ? b->spendable : 0;
  }
  std::optional<std::int64_t> kept() {
    auto k = wallet::kept_plain_total(db());
    EXPECT_TRUE(k) << (k ? "" : k.error().message());
    return k ? *k : std::nullopt;
  }
  static std::string x(const Hash256& h) { return "x'" + h.hex() + "'"; }

  test::WalletDir dir_;
  std::optional<Wallet> w_;
  Hash256 lock_;
};

Hash256 txid_of(std::uint8_t n) {
  Hash256 h = filled(0x40);
  h.bytes[0] = n;
  return h;
}

TEST_F(CoinTotals, EveryKindOfCoinChangeMovesTheTotalWithIt) {
  OutputKind::Stake stake;
  stake.finality_key.fill(9);
  TxOutput staked = payment(9'000, lock_);
  staked.kind = stake;
  test::CoinRow reward = coin(txid_of(2), 0, payment(500, lock_), 290);
  reward.coinbase = true;

  struct Step {
    const char* name;
    std::function<void()> change;
    // The spendable balance after it (coins not plain payments included);
    // nothing where a stored coin is left damaged on purpose.
    std::optional<std::uint64_t> spendable;
  };
  const std::vector<Step> steps = {
      {"receive a payment",
       [&] { test::insert_coin(db(), coin(txid_of(1), 0, payment(1'000, lock_), 10)); }, 1'000},
      {"receive a second output of it",
       [&] { test::insert_coin(db(), coin(txid_of(1), 1, payment(30, lock_), 10)); }, 1'030},
      {"receive a maturing reward", [&] { test::insert_coin(db(), reward); }, 1'030},
      {"receive a stake", [&] { test::insert_coin(db(), coin(txid_of(3), 0, staked, 20)); },
       1'030},
      {"spend unconfirmed",
       [&] {
         run_sql(db(), "UPDATE coins SET spent_txid = " + x(filled(0x99)) +
                           " WHERE txid = " + x(txid_of(1)) + " AND vout = 0");
       },
       30},
      {"confirm the spend",
       [&] {
         run_sql(db(), "UPDATE coins SET spent_height = 40 WHERE spent_txid = " +
                           x(filled(0x99)));
       },
       30},
      {"roll the spend's block back",
       [&] { run_sql(db(), "UPDATE coins SET spent_height = NULL WHERE spent_height >= 40"); },
       30},
      {"drop the unconfirmed spend",
       [&] {
         run_sql(db(), "UPDATE coins SET spent_txid = NULL WHERE spent_txid = " +
                           x(filled(0x99)));
       },
       1'030},
      {"spend a stake", [&] { run_sql(db(), "UPDATE coins SET spent_txid = x'01' WHERE kind = 1"); },
       1'030},
      {"replace a coin with another amount",
       [&] { test::insert_coin(db(), coin(txid_of(1), 1, payment(70, lock_), 10), true); },
       1'070},
      {"replace a coin with a stake",
       [&] { test::insert_coin(db(), coin(txid_of(1), 1, staked, 10), true); }, 1'000},
      {"ignore a coin already known",
       [&] {
         run_sql(db(),
                 "INSERT OR IGNORE INTO coins SELECT * FROM coins WHERE txid = " + x(txid_of(1)));
       },
       1'000},
      {"damage an amount (no longer plain)",
       [&] { run_sql(db(), "UPDATE coins SET amount = 1001 WHERE amount = 1000"); }, std::nullopt},
      {"mend it", [&] { run_sql(db(), "UPDATE coins SET amount = 1000 WHERE amount = 1001"); },
       1'000},
      {"roll a block back",
       [&] { run_sql(db(), "DELETE FROM coins WHERE height >= 290"); }, 1'000},
      {"receive again", [&] { test::insert_coin(db(), reward); }, 1'000},
      {"clear the coins", [&] { run_sql(db(), "DELETE FROM coins WHERE true"); }, 0},
      {"receive after the clear",
       [&] { test::insert_coin(db(), coin(txid_of(4), 0, payment(7, lock_), 10)); }, 7},
      {"clear without a WHERE", [&] { run_sql(db(), "DELETE FROM coins"); }, 0},
  };
  test::expect_kept_total_is_the_sum(db());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    test::expect_kept_total_is_the_sum(db());
    if (s.spendable) {
      EXPECT_EQ(spendable(), *s.spendable);
    }
  }
}

TEST_F(CoinTotals, AChangeRolledBackTakesItsTotalBack) {
  test::insert_coin(db(), coin(txid_of(1), 0, payment(1'000, lock_), 10));
  run_sql(db(), "BEGIN");
  test::insert_coin(db(), coin(txid_of(2), 0, payment(5, lock_), 10));
  run_sql(db(), "UPDATE coins SET spent_txid = x'01' WHERE txid = " + x(txid_of(1)));
  run_sql(db(), "ROLLBACK");
  EXPECT_EQ(kept(), 1'000);
  EXPECT_EQ(spendable(), 1'000u);
}

// Whatever is planted in the total, the next open writes it again from the
// coins; and the one in use meanwhile is never one that does not decode.
TEST_F(CoinTotals, ADamagedTotalIsRebuiltFromTheCoins) {
  struct Plant {
    const char* name;
    const char* sql;
    // Read while the wallet stays open, the balances sum the coins (a wrong
    // integer is taken until the next open checks it).
    bool summed_while_open;
    bool writes_fail = false;  // the triggers then have no table to move
  };
  const std::vector<Plant> plants = {
      {"a wrong integer", "UPDATE coin_totals SET plain = 12345", false},
      {"a negative one", "UPDATE coin_totals SET plain = -1", false},
      {"text", "UPDATE coin_totals SET plain = '1000'", true},
      {"a real number", "UPDATE coin_totals SET plain = 1000.0", true},
      {"a blob", "UPDATE coin_totals SET plain = x'03E8'", true},
      {"NULL", "UPDATE coin_totals SET plain = NULL", true},
      {"a missing row", "DELETE FROM coin_totals", true},
      {"a row of another id", "UPDATE coin_totals SET id = 2", true},
      {"a missing table", "DROP TABLE coin_totals", false, true},
      // The coin below then lands without moving the total.
      {"a missing trigger", "DROP TRIGGER coin_totals_insert", false},
      {"a trigger of other text",
       "DROP TRIGGER coin_totals_delete; CREATE TRIGGER coin_totals_delete AFTER DELETE ON coins "
       "BEGIN SELECT 1; END",
       false},
  };
  std::uint8_t n = 10;
  std::uint64_t expected = 0;
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.name);
    test::insert_coin(db(), coin(txid_of(n++), 0, payment(1'000, lock_), 10));
    expected += 1'000;
    run_sql(db(), p.sql);
    if (p.writes_fail) {
      // A coin change fails rather than land beside a total it cannot move.
      EXPECT_FALSE(sql::exec(db(), "UPDATE coins SET spent_txid = x'01'"));
    } else {
      test::insert_coin(db(), coin(txid_of(n++), 0, payment(3, lock_), 10));
      expected += 3;
    }
    if (p.summed_while_open) {
      EXPECT_FALSE(kept().has_value());
      EXPECT_EQ(spendable(), expected);
    }
    reopen();
    test::expect_kept_total_is_the_sum(db());
    EXPECT_EQ(spendable(), expected);
    // The rebuilt triggers move it again (every 3 goes, thousands stay).
    test::insert_coin(db(), coin(txid_of(n++), 0, payment(3, lock_), 10));
    test::expect_kept_total_is_the_sum(db());
    run_sql(db(), "DELETE FROM coins WHERE amount = 3");
    expected -= expected % 1'000;
    test::expect_kept_total_is_the_sum(db());
    EXPECT_EQ(spendable(), expected);
  }
}

// A wallet stored before the totals were kept: its coins stay and the
// total is computed from them once, on open.
TEST_F(CoinTotals, AWalletWithoutTheTotalGainsItOnOpen) {
  run_sql(db(),
          "DROP TRIGGER coin_totals_insert; DROP TRIGGER coin_totals_delete;"
          " DROP TRIGGER coin_totals_update; DROP TABLE coin_totals;");
  for (std::uint8_t i = 0; i < 20; ++i)
    test::insert_coin(db(), coin(txid_of(i), 0, payment(100 + i, lock_), 10));
  reopen();
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM coins"), 20);
  EXPECT_EQ(count(db(),
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                  "'coin_totals_%'"),
            3);
  EXPECT_EQ(kept(), 20 * 100 + 190);
  EXPECT_EQ(spendable(), 20u * 100u + 190u);
  // Opened again, nothing is rebuilt: the stored triggers are today's.
  const std::int64_t schema = count(db(), "PRAGMA schema_version");
  reopen();
  EXPECT_EQ(count(db(), "PRAGMA schema_version"), schema);
}

// Past the signed 64-bit range the total is not one to trust (SQLite's
// arithmetic makes it a real number): balances sum the coins, with their
// overflow rule, until an open finds the sum back in range.
TEST_F(CoinTotals, ATotalPastTheSignedRangeIsNotTrusted) {
  constexpr std::uint64_t kBig = 6'000'000'000'000'000'000u;
  test::insert_coin(db(), coin(txid_of(1), 0, payment(kBig, lock_), 10));
  test::insert_coin(db(), coin(txid_of(2), 0, payment(kBig, lock_), 10));
  EXPECT_FALSE(kept().has_value());
  EXPECT_EQ(spendable(), 2 * kBig);
  reopen();
  EXPECT_FALSE(kept().has_value());
  EXPECT_EQ(spendable(), 2 * kBig);
  run_sql(db(), "DELETE FROM coins WHERE txid = " + x(txid_of(2)));
  EXPECT_EQ(spendable(), kBig);
  reopen();
  EXPECT_EQ(kept(), static_cast<std::int64_t>(kBig));
  EXPECT_EQ(spendable(), kBig);
}

}  // namespace
}  // namespace solvenby
