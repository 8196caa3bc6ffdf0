// The history list and transaction details.
#include <gtest/gtest.h>

#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::filled;
using test::payment;
using test::run_sql;

// Gives each test a restored wallet in a folder of its own. Rows are written straight into the
// database, past the wallet's own code, so a test can set exact column values, negative or
// misspelt ones included.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    // Coins paid to receive_ count as payments to the user and those paid to change_ do not; the
    // tests of amounts and of paid_to rest on this difference.
    receive_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
    change_ = *w_->addresses().derived_lock(KeyKind::Change, 0);
  }
  Wallet& w() { return *w_; }
  // A history row; `extra` holds more columns and values.
  void row(std::uint8_t id, const std::string& height, std::int64_t time, std::int64_t received,
           std::int64_t sent, const std::string& rest_columns = "",
           const std::string& rest_values = "") {
    // Values are pasted in as SQL text, so height may be the word NULL, and the extra columns and
    // values must each start with a comma. filled(id) has the id in its first byte, which is how
    // tests recognise the row later.
    run_sql(test::raw_db(w()),
            "INSERT INTO history (txid, height, time, received, sent" + rest_columns +
                ") VALUES (x'" + filled(id).hex() + "', " + height + ", " + std::to_string(time) +
                ", " + std::to_string(received) + ", " + std::to_string(sent) + rest_values + ")");
  }
  // The outer layer tells whether the call worked, the inner one whether the transaction is known.
  // A helper with a return value can't use ASSERT, so either failure is recorded and an empty
  // value goes back.
  TransactionDetails details(std::uint8_t id) {
    auto d = w().history().details(filled(id));
    EXPECT_TRUE(d && *d) << (d ? "none" : d.error().message());
    return d && *d ? **d : TransactionDetails{};
  }
  // Declared before the wallet, so it is destroyed after it: members go in reverse order.
  test::WalletDir dir_;
  std::optional<Wallet> w_;
  Hash256 receive_, change_;
};

TEST_F(History, OrderAndIncomingFirst) {
  // Height decides before time. Row 2 has none and leads, the three at height 9 follow, and row 1
  // comes last although its time, 100, is the newest. Within height 9 the later time goes first,
  // and rows 4 and 5, equal in both, come in ascending order.
  row(1, "5", 100, 10, 0);
  row(2, "NULL", 50, 20, 0);
  row(3, "9", 10, 30, 0);
  row(4, "9", 20, 40, 0);
  row(5, "9", 20, 50, 0);
  auto list = w().history().entries(10);
  ASSERT_TRUE(list);
  std::vector<std::uint8_t> order;
  for (const auto& e : *list) order.push_back(e.txid.bytes[0]);
  EXPECT_EQ(order, (std::vector<std::uint8_t>{2, 4, 5, 3, 1}));
  EXPECT_FALSE((*list)[0].height);

  // The values are txid, amount and time; the second amount is negative on purpose.
  run_sql(test::raw_db(w()), "INSERT INTO incoming VALUES (x'" + filled(0x70).hex() +
                                 "', 5, 1000),"
                                 "(x'" +
                                 filled(0x71).hex() + "', -3, 2000)");
  // The limit covers both parts together: the newer incoming payment takes the single place and no
  // history row follows.
  list = w().history().entries(1);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().txid, filled(0x71));
  // The stored -3 reads as 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(list->front().received, 0u);
  EXPECT_EQ(list->front().time, 2000);
  // Incoming holds two payments, so three entries can be reached only by going on into the history
  // rows.
  EXPECT_EQ(w().history().entries(3)->size(), 3u);
}

TEST_F(History, RowDecoding) {
  // The rows try, in turn, a negative received amount, a stake with its moved amount, a stake
  // without one, an unstake with negative moved and fee, and a label in the wrong case.
  row(1, "1", 1, -5, 0, ", label", ", 'reward'");
  row(2, "1", 1, 0, 500, ", label, moved", ", 'stake', 500");
  row(3, "1", 1, 0, 500, ", label", ", 'stake'");
  row(4, "1", 1, 0, 9, ", label, moved, fee", ", 'unstake', -4, -1");
  row(5, "1", 1, 0, 0, ", label", ", 'Reward'");
  // The coinbase mark of an entry comes from a coin with the same txid, not from the label.
  test::CoinRow cb = coin(filled(5), 0, payment(1, receive_));
  cb.coinbase = true;
  test::insert_coin(test::raw_db(w()), cb);
  auto list = *w().history().entries(10);
  // An absent id gives a default entry.
  auto find = [&](std::uint8_t id) {
    for (const auto& e : list)
      if (e.txid == filled(id)) return e;
    return HistoryEntry{};
  };
  EXPECT_TRUE(find(1).reward);
  EXPECT_EQ(find(1).received, 0u);
  // The reward label sets a flag of its own and leaves the kind at Other.
  EXPECT_EQ(find(1).kind, (HistoryKind{HistoryKind::Kind::Other, 0}));
  EXPECT_EQ(find(2).kind, (HistoryKind{HistoryKind::Kind::Stake, 500}));
  EXPECT_EQ(find(3).kind, (HistoryKind{HistoryKind::Kind::Stake, 0}));
  EXPECT_EQ(find(4).kind, (HistoryKind{HistoryKind::Kind::Unstake, 0}));
  // A stored fee of -1 becomes a fee of 0 that is present, not a missing fee.
  EXPECT_EQ(find(4).fee, std::optional<std::uint64_t>{0});
  EXPECT_FALSE(find(5).reward);
  EXPECT_TRUE(find(5).coinbase);
  EXPECT_FALSE(find(1).coinbase);
}

// Pages of the whole history: every entry reachable by offset across the
// incoming, unconfirmed and confirmed parts, and each filter counting and
// paging the whole history, not only its newest rows.
TEST_F(History, PagesAndFiltersReachEveryEntry) {
  // 0x70: an incoming payment; 1: unconfirmed send; 2..: confirmed, one per
  // kind, then many older receipts.
  run_sql(test::raw_db(w()), "INSERT INTO incoming VALUES (x'" + filled(0x70).hex() + "', 5, 900)");
  row(1, "NULL", 800, 0, 100);
  row(2, "50", 700, 0, 100, ", label, moved", ", 'stake', 90");
  row(3, "49", 600, 7, 0, ", label", ", 'reward'");
  row(4, "48", 500, 7, 0);  // mined (a coinbase coin below)
  test::CoinRow cb = coin(filled(4), 0, payment(7, receive_));
  cb.coinbase = true;
  test::insert_coin(test::raw_db(w()), cb);
  row(5, "47", 400, 0, 30);  // an old send, below many receipts
  // Thirty receipts at one height with times from 290 down to 261, so a higher id is older and
  // sorts later.
  for (std::uint8_t id = 10; id < 40; ++id) row(id, "20", 300 - id, 1, 0);
  row(6, "1", 10, 0, 40);  // the oldest send

  const auto ids = [](const HistoryEntryPage& p) {
    std::vector<int> out;
    for (const auto& e : p.entries) out.push_back(e.txid.bytes[0]);
    return out;
  };
  const auto whole = *w().history().entries(1000);
  // One incoming payment, the rows 1 to 6 and thirty receipts make 37.
  ASSERT_EQ(whole.size(), 37u);
  // Every entry is on exactly one page, in the list's order.
  std::vector<HistoryEntry> paged;
  // Offsets run from 0 to 36: nine full pages hold 36 entries and the tenth holds the last one.
  // The total stays 37 throughout, since it counts what matches the filter and not what is on the
  // page.
  for (std::uint64_t offset = 0; offset < 40; offset += 4) {
    const auto p = w().history().page(HistoryFilter::All, offset, 4);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->total, 37u);
    paged.insert(paged.end(), p->entries.begin(), p->entries.end());
  }
  EXPECT_EQ(paged, whole);

  struct Case {
    HistoryFilter filter;
    std::uint64_t offset;
    std::uint32_t limit;
    std::uint64_t total;
    std::vector<int> ids;
  };
  // The four filters split the list without overlap: 3 + 2 + 1 + 31 = 37. The stake in row 2 is
  // therefore not under Sent, nor are the reward and the mined row under Received. An offset at
  // the end or a limit of 0 gives no entries but still the right total.
  const Case cases[] = {
      {HistoryFilter::Sent, 0, 10, 3, {1, 5, 6}}, {HistoryFilter::Sent, 2, 10, 3, {6}},
      {HistoryFilter::Sent, 3, 10, 3, {}},        {HistoryFilter::Staking, 0, 10, 2, {2, 3}},
      {HistoryFilter::Mining, 0, 10, 1, {4}},     {HistoryFilter::Received, 0, 2, 31, {0x70, 10}},
      {HistoryFilter::Received, 30, 5, 31, {39}}, {HistoryFilter::All, 0, 0, 37, {}},
  };
  for (const auto& c : cases) {
    const auto p = w().history().page(c.filter, c.offset, c.limit);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->total, c.total) << int(c.filter) << " at " << c.offset;
    EXPECT_EQ(ids(*p), c.ids) << int(c.filter) << " at " << c.offset;
  }
}

TEST_F(History, DetailsAmountRules) {
  const Hash256 foreign = filled(0xF0);
  // 1: outgoing 1,000 with fee 10 to someone else.
  row(1, "3", 1, 0, 1000, ", fee, recipient", ", 10, x'" + foreign.hex() + "'");
  // 2: to the wallet's own receive address.
  row(2, "3", 1, 200, 1010, ", fee, recipient", ", 10, x'" + receive_.hex() + "'");
  test::insert_coin(test::raw_db(w()), coin(filled(2), 0, payment(800, receive_)));
  test::insert_coin(test::raw_db(w()), coin(filled(2), 1, payment(200, change_)));
  // 3: a move between own addresses: sent - received is the fee.
  row(3, "3", 1, 990, 1000, ", fee", ", 10");
  test::insert_coin(test::raw_db(w()), coin(filled(3), 1, payment(600, receive_)));
  test::insert_coin(test::raw_db(w()), coin(filled(3), 0, payment(390, change_)));
  // 4: the same with nothing paid to a receive address, confirmed.
  row(4, "3", 1, 990, 1000, ", fee", ", 10");
  // 5: incoming only.
  row(5, "3", 1, 70, 0);
  // 6: stake moves.
  row(6, "3", 1, 0, 5000, ", label, moved", ", 'stake', 4000");

  struct Case {
    std::uint8_t id;
    bool has_amount;
    std::uint64_t amount;
    bool to_self;
  };
  // Row 1 is 1000 - 10 = 990. Rows 2 and 3 show what reached the receive address, 800 and 600,
  // without the change. Row 4 has no such coin, so what came back, 990, is shown, and it counts as
  // a move to self because 1000 - 990 equals the fee. Row 6 shows the 4000 moved, not the 5000
  // sent.
  const Case cases[] = {
      {1, true, 990, false}, {2, true, 800, true}, {3, true, 600, true},
      {4, true, 990, true},  {5, true, 70, false}, {6, true, 4000, false},
  };
  for (const auto& c : cases) {
    const TransactionDetails d = details(c.id);
    EXPECT_EQ(d.has_amount, c.has_amount) << int(c.id);
    EXPECT_EQ(d.amount, c.amount) << int(c.id);
    EXPECT_EQ(d.to_self, c.to_self) << int(c.id);
  }
  EXPECT_EQ(details(1).recipient, foreign);
  // The change output of the same transaction is left out.
  EXPECT_EQ(details(2).paid_to, std::vector<Hash256>{receive_});
  EXPECT_TRUE(details(4).paid_to.empty());
}

TEST_F(History, PaidToIsDistinctInOutputOrder) {
  const Hash256 r1 = *w().addresses().derived_lock(KeyKind::Receive, 1);
  row(1, "3", 1, 30, 0);
  // Inserted in the order 2, 0, 1, 3. Sorted by output they pay r1, receive_, receive_ and
  // change_, so the list is r1 and then receive_ once.
  test::insert_coin(test::raw_db(w()), coin(filled(1), 2, payment(10, receive_)));
  test::insert_coin(test::raw_db(w()), coin(filled(1), 0, payment(10, r1)));
  test::insert_coin(test::raw_db(w()), coin(filled(1), 1, payment(10, receive_)));
  test::insert_coin(test::raw_db(w()), coin(filled(1), 3, payment(10, change_)));
  EXPECT_EQ(details(1).paid_to, (std::vector<Hash256>{r1, receive_}));
}

TEST_F(History, UnknownIncomingAndDamaged) {
  // An unknown txid is no error: the call succeeds and its optional is empty.
  auto none = w().history().details(filled(0x99));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  run_sql(test::raw_db(w()),
          "INSERT INTO incoming VALUES (x'" + filled(0x70).hex() + "', 1000, 5)");
  // A payment found only in the incoming table has details too, with no height yet.
  const TransactionDetails in = details(0x70);
  EXPECT_TRUE(in.has_amount);
  EXPECT_EQ(in.amount, 1000u);
  EXPECT_FALSE(in.entry.height);

  // 20 bytes cannot be a lock, and that is reported as damage instead of being shown as a missing
  // recipient.
  row(1, "3", 1, 0, 5, ", recipient", ", zeroblob(20)");
  auto bad = w().history().details(filled(1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "wallet data is damaged: bad recipient in history");

  // A txid of two bytes: one unreadable row fails the whole list instead of being skipped.
  run_sql(test::raw_db(w()),
          "INSERT INTO history (txid, time, received, sent) VALUES (x'0102', 1, 0, 0)");
  auto list = w().history().entries(10);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, WalletError::Kind::Damaged);

  // The earlier bad rows go first, since they would fail the list by themselves. Text in the time
  // column gives a Database error, unlike a blob of the wrong length, which gives Damaged.
  run_sql(test::raw_db(w()),
          "DELETE FROM history; INSERT INTO history (txid, time, received, sent) VALUES (x'" +
              filled(3).hex() + "', 'noon', 0, 0)");
  list = w().history().entries(10);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, WalletError::Kind::Database);
}

}  // namespace
}  // namespace solvenby
