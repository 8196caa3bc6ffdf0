// Address chains: the gap top-up, plan and claim rows, checks of stored
// locks, the receive address and the watch list.
#include <gtest/gtest.h>

#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::count;
using test::filled;
using test::run_sql;
using test::WalletDir;

// Each test starts from a freshly restored wallet in its own directory. dir_ is declared before
// w_, so the wallet is destroyed before the directory it lives in. rows() counts straight from the
// table; the chain numbers used here are 0 for receive, 1 for change, 3 for plan locks and 5 for
// claim locks.
class Addresses : public ::testing::Test {
 protected:
  void SetUp() override { w_.emplace(test::restored_wallet(dir_.path())); }
  Wallet& w() { return *w_; }
  std::int64_t rows(int chain) {
    return count(test::raw_db(w()),
                 "SELECT COUNT(*) FROM addresses WHERE chain = " + std::to_string(chain));
  }
  // A plan needs a real public key for its heir, so this one is derived from the wallet's own heir
  // keys.
  PublicKey heir_key() {
    auto s = hd::derive_key(w().keys(), KeyKind::Heir, 0);
    return keys::public_key_33(*s);
  }
  WalletDir dir_;
  std::optional<Wallet> w_;
};

TEST_F(Addresses, GapTopUp) {
  EXPECT_EQ(rows(0), 20);
  EXPECT_EQ(rows(1), 20);
  EXPECT_EQ(count(test::raw_db(w()), "SELECT MAX(idx) FROM addresses WHERE chain = 0"),
            19);
  // The chain must reach 20 indexes past the highest used one: with index 7 used the target is 7 +
  // 1 + 20 = 28 rows, so the last index is 27. The change chain has no used row and stays at 20.
  run_sql(test::raw_db(w()),
          "UPDATE addresses SET used = 1 WHERE chain = 0 AND idx = 7");
  ASSERT_TRUE(w().addresses().top_up());
  EXPECT_EQ(rows(0), 28);
  EXPECT_EQ(count(test::raw_db(w()), "SELECT MAX(idx) FROM addresses WHERE chain = 0"),
            27);
  EXPECT_EQ(rows(1), 20);
  // With no new use, a repeated top-up must add nothing.
  ASSERT_TRUE(w().addresses().top_up());
  EXPECT_EQ(rows(0), 28);
  // Every stored lock is the lock of its key.
  for (std::uint32_t i : {0u, 19u, 27u}) {
    auto st = sql::prepare(test::raw_db(w()),
                           "SELECT lock FROM addresses WHERE chain = 0 AND idx = ?1");
    ASSERT_TRUE(st->bind(1, std::int64_t{i}));
    ASSERT_TRUE(*st->step());
    EXPECT_TRUE(w().addresses().address_for_index(KeyKind::Receive, i, *st->blob(0)));
  }
}

// Rows can go missing from the middle of a chain; the top-up must fill every
// hole below its target in one call, not only indexes past the row count.
TEST_F(Addresses, GapTopUpFillsHoles) {
  struct Case {
    const char* damage;  // SQL run on the fresh 0..19 chains before the top-up
    int chain;
    std::int64_t expected;  // the chain then holds exactly indexes 0..expected-1
  };
  // The target depends on the highest used index, not on how many rows are left. In the second
  // case 15 rows survive the delete and index 12 is used, so the chain must grow to 12 + 1 + 20 =
  // 33 and get 5 to 9 back. In the third, index 18 gives 18 + 1 + 20 = 39, with both 0 and 19
  // restored.
  const Case cases[] = {
      {"DELETE FROM addresses WHERE chain = 0 AND idx BETWEEN 3 AND 5", 0, 20},
      {"DELETE FROM addresses WHERE chain = 0 AND idx BETWEEN 5 AND 9;"
       "UPDATE addresses SET used = 1 WHERE chain = 0 AND idx = 12",
       0, 33},
      {"DELETE FROM addresses WHERE chain = 1 AND idx IN (0, 19);"
       "UPDATE addresses SET used = 1 WHERE chain = 1 AND idx = 18",
       1, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    WalletDir dir;
    Wallet w = test::restored_wallet(dir.path());
    run_sql(test::raw_db(w), c.damage);
    auto topped = w.addresses().top_up();
    ASSERT_TRUE(topped) << topped.error().message();
    const std::string where = " FROM addresses WHERE chain = " + std::to_string(c.chain);
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*)" + where), c.expected);
    // Row count, distinct count and maximum together show that the chain is exactly 0 to expected
    // - 1, with no hole and no duplicate index.
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(DISTINCT idx)" + where),
              c.expected);
    EXPECT_EQ(count(test::raw_db(w), "SELECT MAX(idx)" + where), c.expected - 1);
    // This compares across both chains, so a refilled hole that took the lock of another index or
    // of the other chain would show up.
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(DISTINCT lock) FROM addresses"),
              count(test::raw_db(w), "SELECT COUNT(*) FROM addresses"));
    const KeyKind kind = c.chain == 0 ? KeyKind::Receive : KeyKind::Change;
    auto st =
        sql::prepare(test::raw_db(w), "SELECT idx, lock" + where + " ORDER BY idx");
    ASSERT_TRUE(st);
    while (*st->step()) {
      const auto idx = static_cast<std::uint32_t>(*st->int64(0));
      // The stored lock is passed in with its index, so a row that was refilled with the lock of a
      // different index fails here.
      EXPECT_TRUE(w.addresses().address_for_index(kind, idx, *st->blob(1))) << idx;
    }
    // Already whole: a second call changes nothing.
    ASSERT_TRUE(w.addresses().top_up());
    EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*)" + where), c.expected);
  }
}

TEST_F(Addresses, FirstUnusedAndTamperedLock) {
  auto first = w().addresses().first_unused(KeyKind::Receive);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, *w().addresses().derived_lock(KeyKind::Receive, 0));
  run_sql(test::raw_db(w()),
          "UPDATE addresses SET used = 1 WHERE chain = 0 AND idx = 0");
  EXPECT_EQ(*w().addresses().first_unused(KeyKind::Receive),
            *w().addresses().derived_lock(KeyKind::Receive, 1));
  // Thirty-two zero bytes have the right length but are not the lock derived for index 1, so the
  // mismatch error is expected. The 20-byte value further down has to be reported as a wrong
  // length instead.
  run_sql(test::raw_db(w()),
          "UPDATE addresses SET lock = zeroblob(32) WHERE chain = 0 AND idx = 1");
  auto bad = w().addresses().first_unused(KeyKind::Receive);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "wallet data is damaged: a stored address does not match this wallet's keys");
  run_sql(test::raw_db(w()),
          "UPDATE addresses SET lock = zeroblob(20) WHERE chain = 0 AND idx = 1");
  EXPECT_EQ(w().addresses().first_unused(KeyKind::Receive).error().message(),
            "wallet data is damaged: address lock has the wrong length");
  // Both change indexes 0 and 1 are unused, so the second unused is 1. The damaged receive row
  // does not disturb the change chain.
  const Hash256 change1 = *w().addresses().derived_lock(KeyKind::Change, 1);
  EXPECT_EQ(*w().addresses().second_unused(KeyKind::Change),
            Bytes(change1.bytes.begin(), change1.bytes.end()));
}

TEST_F(Addresses, ReceiveAddressNeedsConfirmedBackup) {
  auto text = w().addresses().receive_address();
  ASSERT_TRUE(text) << text.error().message();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text->rfind("rslvb1", 0), 0u);
  WalletDir other;
  // A newly created wallet has not had its recovery phrase confirmed, unlike the restored one
  // above, so the same call must be refused.
  auto made = Wallet::create(other.path(), Network::regtest, test::test_genesis(), test::kPassword,
                             test::kFastKdf, nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->first.addresses().receive_address().error().message(),
            "confirm your recovery phrase before receiving money");
}

TEST_F(Addresses, PlanAddressTakesPaymentsWhileOn) {
  InheritancePlan plan;
  plan.number = 0;
  plan.key_index = 4;
  plan.wait = 1000;
  plan.heir_key = heir_key();
  plan.confirmed = false;
  std::vector<InheritancePlan> plans{plan};
  // The reader captures plans by reference, so the test can edit the vector later. The wallet
  // keeps the plans it has read, which is why each edit is followed by forget_plans(); without it
  // the old plan state would still answer.
  w().addresses().set_plan_reader(
      [&](Wallet&) -> Result<std::vector<InheritancePlan>, WalletError> { return plans; });
  const Hash256 receive0 = *w().addresses().derived_lock(KeyKind::Receive, 0);
  EXPECT_EQ(*w().addresses().next_receive(), receive0);  // start not in a block yet

  plans[0].confirmed = true;
  w().addresses().forget_plans();
  const Hash256 plan_lock = *w().addresses().lock_for(plans[0]);
  EXPECT_EQ(*w().addresses().next_receive(), plan_lock);
  // Choosing the plan lock for receiving does not depend on its row; rebuild() is what writes it,
  // on chain 3 under the plan's key_index, here 4.
  ASSERT_TRUE(w().addresses().rebuild());
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM addresses WHERE chain = 3 AND idx = 4"),
            1);
  EXPECT_TRUE(*w().addresses().is_own_lock(plan_lock));

  plans[0].ending = true;
  w().addresses().forget_plans();
  // A plan that is ending no longer takes payments, so receiving falls back to the first unused
  // ordinary address.
  EXPECT_EQ(*w().addresses().next_receive(), receive0);

  // The plan disappears: its unused row goes; a used one stays as a lost lock.
  plans.clear();
  w().addresses().forget_plans();
  ASSERT_TRUE(w().addresses().rebuild());
  EXPECT_EQ(rows(3), 0);
  EXPECT_TRUE(w().addresses().lost_plan_locks().empty());
  // This row has no plan behind it but is marked used, so money may have gone to the lock.
  // rebuild() must keep it and report it, where the unused row was simply removed.
  run_sql(test::raw_db(w()),
          "INSERT INTO addresses (chain, idx, lock, used) VALUES (3, 9, x'" + plan_lock.hex() +
              "', 1)");
  ASSERT_TRUE(w().addresses().rebuild());
  EXPECT_EQ(rows(3), 1);
  ASSERT_EQ(w().addresses().lost_plan_locks().size(), 1u);
  EXPECT_EQ(w().addresses().lost_plan_locks()[0], plan_lock);
}

TEST_F(Addresses, ClaimRowsFollowTheClaimList) {
  const Hash256 a = filled(0xC1), b = filled(0xC2);
  w().addresses().set_claims({{0, 10, a}, {1, 10, b}});
  ASSERT_TRUE(w().addresses().rebuild());
  EXPECT_EQ(rows(5), 2);
  // A claim lock has a row in the address table but does not count as the wallet's own lock,
  // unlike a plan lock.
  EXPECT_FALSE(*w().addresses().is_own_lock(a));
  // Marking b used before the list changes shows whether the flag follows the lock or the
  // position.
  run_sql(test::raw_db(w()),
          "UPDATE addresses SET used = 1 WHERE lock = x'" + b.hex() + "'");
  test::insert_coin(test::raw_db(w()),
                    test::coin(filled(0xD0), 0, test::payment(500, a)));
  test::insert_coin(test::raw_db(w()),
                    test::coin(filled(0xD1), 0, test::payment(600, b)));

  w().addresses().set_claims({{1, 10, b}});  // claim a dropped: b moves to position 0
  // Rebuilding with the shorter list removes claim a's row along with its coin and sets
  // claims_lost. Claim b moves from index 1 to index 0 but keeps its used flag and its coin, so
  // rows are matched by lock, not by index.
  ASSERT_TRUE(w().addresses().rebuild());
  EXPECT_EQ(*w().meta().get("claims_lost"), Bytes{0x01});
  EXPECT_EQ(rows(5), 1);
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT used FROM addresses WHERE chain = 5 AND idx = 0"),
            1);
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE lock = x'" + a.hex() + "'"),
            0);
  EXPECT_EQ(count(test::raw_db(w()),
                  "SELECT COUNT(*) FROM coins WHERE lock = x'" + b.hex() + "'"),
            1);
}

TEST_F(Addresses, WatchListKeepsCoinsSpentOnlyUnconfirmed) {
  const Hash256 lock = *w().addresses().derived_lock(KeyKind::Receive, 0);
  test::CoinRow pending = test::coin(filled(0xE1), 2, test::payment(1, lock));
  // A spending txid without a spent height means the spend is not in a block yet, so this coin
  // must still be watched. The second coin has a spent height and drops off the list.
  pending.spent_txid = filled(0xEF);
  test::CoinRow confirmed = test::coin(filled(0xE2), 3, test::payment(1, lock));
  confirmed.spent_txid = filled(0xEF);
  confirmed.spent_height = 5;
  test::insert_coin(test::raw_db(w()), pending);
  test::insert_coin(test::raw_db(w()), confirmed);
  run_sql(test::raw_db(w()),
          "INSERT INTO swap_watch VALUES (x'" + filled(0x5A).hex() + "', 1)");
  auto list = w().addresses().watch_list();
  ASSERT_TRUE(list);
  // Twenty receive and twenty change locks come first, then one outpoint for the pending coin,
  // then the one swap entry.
  ASSERT_EQ(list->size(), 40u + 1u + 1u);
  Bytes key(pending.txid.bytes.begin(), pending.txid.bytes.end());
  // An outpoint entry is the 32-byte txid followed by the output number as four little-endian
  // bytes, here 2, making 36 bytes.
  for (std::uint8_t b : {2, 0, 0, 0}) key.push_back(b);
  EXPECT_EQ((*list)[40], key);
  EXPECT_EQ(list->back(), Bytes(32, 0x5A));
}

TEST_F(Addresses, ReusableAddresses) {
  // Receive 2 got a coin; 4 and 6 were handed out but never paid.
  run_sql(test::raw_db(w()),
          "UPDATE addresses SET used = 1 WHERE chain = 0 AND idx IN (1, 2, 4, 6)");
  test::insert_coin(
      test::raw_db(w()),
      test::coin(filled(0xF1), 0,
                 test::payment(1, *w().addresses().derived_lock(KeyKind::Receive, 2))));
  auto list = w().addresses().reusable();
  ASSERT_TRUE(list);
  // Index 1 is also marked used without a coin, but it lies below the paid index 2 and is not
  // returned.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].first, 4u);
  EXPECT_EQ((*list)[1].first, 6u);
  EXPECT_EQ((*list)[1].second, *w().addresses().derived_lock(KeyKind::Receive, 6));
  auto after = w().addresses().next_unused_after(
      KeyKind::Receive, w().addresses().derived_lock(KeyKind::Receive, 4)->view());
  ASSERT_TRUE(after && *after);
  // The search starts behind the given lock, so the unused indexes 0 and 3 are passed over and 5
  // is the answer.
  EXPECT_EQ((*after)->first, 5u);
}

TEST(LooksAlike, Cases) {
  struct Case {
    const char* a;
    const char* b;
    bool alike;
  };
  // Skipping the first character after the separator, then comparing the next six and the last
  // six, reproduces these results. In the row marked 6 of 12, abcZZZ against abcdef agrees in
  // three places and ZZZnop against klmnop in three more, which is enough. In the next row, abZZZg
  // gives only two and the end three, which is not. Because the tail is counted from the end, the
  // two strings may differ in length.
  const Case cases[] = {
      {"slvb1qabcdefghijklmnop", "slvb1qabcdefghijklmnop", false},     // itself
      {"slvb1qabcdefzzzzzzklmnop", "slvb1qabcdefyyyyyyklmnop", true},  // middle changed
      {"slvb1qabcdefghijklmnop", "tslvb1qabcdefghijklmnop", false},    // other prefix
      {"slvb1qabcdefghijk", "slvb1qabcdefghijm", false},               // 12-character data part
      {"slvb1xabcdefghijklmnop", "slvb1yabcdefghijklmnop", true},      // first char skipped
      {"slvb1qabcdefghijklmnop", "slvb1qzzzzzzghijkzzzzzz", false},
      {"slvb1qabcdefghijklmnop", "slvb1qabcZZZghijkZZZnop", true},   // exactly 6 of 12 agree
      {"slvb1qabcdefghijklmnop", "slvb1qabZZZghijkZZZZnop", false},  // 5 agree
      {"slvb1qabcdefghijklmnöp", "slvb1qabcdefghijklmnop", false},   // not ASCII
  };
  for (const auto& c : cases)
    EXPECT_EQ(wallet::looks_alike(c.a, c.b), c.alike) << c.a << " " << c.b;
}

}  // namespace
}  // namespace solvenby
