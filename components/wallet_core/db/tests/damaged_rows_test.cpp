// Damaged rows in every store's tables: a value of the wrong type, an
// integer out of its range, text that is not UTF-8 or bytes that do not
// decode fail the read with the wallet's error; nothing crashes and no
// wrong value is returned.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "wallet_core/db/wallet_connection.h"
#include "wallet_core/spend/coin_selection.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::filled;
using test::run_sql;

using Operation = std::function<Result<void, WalletError>(Wallet&)>;

// Keeps only whether a read succeeded, and its error if not, so that readers with different value
// types all fit the one Operation signature. The result is taken as an rvalue because the error is
// moved out of it.
template <class T>
Result<void, WalletError> drop_value(Result<T, WalletError>&& r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

// Every reader of the coins table.
const std::vector<std::pair<const char*, Operation>>& coin_readers() {
  // Built on the first call and then shared by reference. Each Case that names this list copies
  // it, as Case holds its readers by value.
  static const std::vector<std::pair<const char*, Operation>> ops = {
      {"unspent", [](Wallet& w) { return drop_value(w.coins().unspent()); }},
      {"balances", [](Wallet& w) { return drop_value(w.coins().balances()); }},
      {"views", [](Wallet& w) { return drop_value(w.coins().views()); }},
      {"view_page", [](Wallet& w) { return drop_value(w.coins().view_page(std::nullopt, 10)); }},
      {"balance_overview", [](Wallet& w) { return drop_value(w.coins().balance_overview()); }},
  };
  return ops;
}

// One way to damage a wallet, together with the readers that must all notice it with the same
// error.
struct Case {
  const char* what;
  std::string damage;  // SQL run on a wallet holding one coin and one history row
  // Each of these must fail on its own. A reader that does not touch the damaged value has to be
  // left out of the case, or the test fails.
  std::vector<std::pair<const char*, Operation>> readers;
  std::string error;  // the start of the error's message
};

// Builds the same small, valid wallet for both tests, so that the SQL damage is the one difference
// between a wallet that reads and one that does not.
class DamagedRows : public ::testing::Test {
 protected:
  // A wallet with one unbonding-free payment coin on its first receive
  // address and one confirmed history row.
  Wallet fresh(test::WalletDir& dir) {
    Wallet w = test::restored_wallet(dir.path());
    sqlite3* db = test::raw_db(w);
    // Taken from the wallet's own receive chain, so the coin inserted next pays a lock the wallet
    // has derived.
    const Hash256 lock = *w.addresses().derived_lock(KeyKind::Receive, 0);
    test::insert_coin(db, test::coin(filled(0xA1), 0, test::payment(5'000, lock), 3));
    test::set_tip(db, 10);
    // 64 hex digits make a 32-byte id of 0xbb bytes, the same id the details reader asks for. With
    // another id here, details would have no row to read.
    run_sql(db, "INSERT INTO history (txid, height, time, received, sent, fee, label, moved) "
                "VALUES (x'" + std::string(64, 'b') + "', 3, 100, 5000, 0, NULL, NULL, NULL)");
    // The entries reader covers this table as well as history, so one incoming row is needed for
    // the case that damages its amount.
    run_sql(db, "INSERT INTO incoming (txid, amount, first_seen) VALUES (x'" +
                    std::string(64, 'c') + "', 70, 90)");
    return w;
  }
};

// Each case applies one SQL statement to a new wallet, then expects every listed reader to fail
// with a message that begins as given.
TEST_F(DamagedRows, EveryReaderFailsWithTheWalletError) {
  const std::string db_error = "wallet database error: ";
  const std::string damaged = "wallet data is damaged: ";
  // The order matters: the cases pick entries as history_readers[0] and details as
  // history_readers[1] where only one of the two applies.
  auto history_readers = std::vector<std::pair<const char*, Operation>>{
      {"entries", [](Wallet& w) { return drop_value(w.history().entries(50)); }},
      {"details",
       [](Wallet& w) {
         Hash256 id;
         // Matches the id of the history row that fresh() inserts.
         id.bytes.fill(0xbb);
         return drop_value(w.history().details(id));
       }},
  };
  // Writes a coin before it reads, unlike the other readers. It runs after the case's SQL, so the
  // bad withdrawable row is already stored when its coin arrives.
  auto unbonding_state = [](Wallet& w) -> Result<void, WalletError> {
    // An unbonding coin's state reads its withdrawable epoch.
    const Hash256 lock = *w.addresses().derived_lock(KeyKind::Receive, 1);
    // Output 0 of the 0xA2 transaction is the pair that the damaged withdrawable row names. If the
    // two differed, the epoch would belong to no coin and the text would go unread.
    test::insert_coin(test::raw_db(w),
                      test::coin(filled(0xA2), 0, TxOutput{900, lock, OutputKind::Unbonding{}}, 4));
    return drop_value(w.coins().views());
  };
  // An SQL blob literal of 32 bytes: x'a2a2...a2' with 64 hex digits, equal to filled(0xA2).
  std::string unbonding_txid = "x'";
  for (int i = 0; i < 32; ++i) unbonding_txid += "a2";
  unbonding_txid += "'";
  // The same form for filled(0xA1), the payment coin from fresh(), so that the dropped row points
  // at a coin that exists.
  std::string own_coin_txid = "x'";
  for (int i = 0; i < 32; ++i) own_coin_txid += "a1";
  own_coin_txid += "'";
  // The index in a message counts the columns of the reader's own query, not those of the table:
  // epoch is the third column inserted into withdrawable, yet its error says index 0. Reordering a
  // query's columns therefore changes these texts. 4294967296 is the first integer above the u32
  // range. The shortened history txid is tried with entries alone, because details looks for the
  // full 32-byte id, which x'bbbb' no longer equals.
  const std::vector<Case> cases = {
      // coins
      {"txid of another type", "UPDATE coins SET txid = 'abc'", coin_readers(),
       db_error + "invalid column type at index 0: found TEXT"},
      {"txid of another length", "UPDATE coins SET txid = x'0102'", coin_readers(), damaged},
      {"index above u32", "UPDATE coins SET vout = 4294967296", coin_readers(),
       db_error + "integer out of range at index 1: 4294967296"},
      {"negative index", "UPDATE coins SET vout = -1", coin_readers(),
       db_error + "integer out of range at index 1: -1"},
      {"output as text", "UPDATE coins SET output = 'out'", coin_readers(),
       db_error + "invalid column type at index 2: found TEXT"},
      {"output that does not decode", "UPDATE coins SET output = x'00'", coin_readers(), damaged},
      {"height as a real", "UPDATE coins SET height = 1.5", coin_readers(),
       db_error + "invalid column type at index 3: found REAL"},
      {"coinbase flag as text", "UPDATE coins SET coinbase = 'yes'", coin_readers(),
       db_error + "invalid column type at index 4: found TEXT"},
      // The amount column the balance sums read must be the output's own:
      // a plain coin, and a young coinbase coin (the maturing sum).
      {"amount column unlike its output's", "UPDATE coins SET amount = 4000", coin_readers(),
       damaged + "a stored coin's amount differs from its output"},
      {"amount column unlike a young coinbase output's",
       "UPDATE coins SET amount = 6000, coinbase = 1", coin_readers(),
       damaged + "a stored coin's amount differs from its output"},
      {"withdrawable epoch as text",
       "INSERT INTO withdrawable (txid, vout, epoch) VALUES (" + unbonding_txid + ", 0, 'soon')",
       {{"unbonding state", unbonding_state}},
       db_error + "invalid column type at index 0: found TEXT"},
      // history and incoming
      {"negative height", "UPDATE history SET height = -5", history_readers,
       db_error + "integer out of range at index 1: -5"},
      {"negative time", "UPDATE history SET time = -1", history_readers,
       db_error + "integer out of range at index 2: -1"},
      {"received as text", "UPDATE history SET received = 'lots'", history_readers,
       db_error + "invalid column type at index 3: found TEXT"},
      {"label not UTF-8", "UPDATE history SET label = CAST(x'ff' AS TEXT)", history_readers,
       db_error + "invalid UTF-8 text at index 7"},
      {"label as bytes", "UPDATE history SET label = x'01'", history_readers,
       db_error + "invalid column type at index 7: found BLOB"},
      {"history txid of another length", "UPDATE history SET txid = x'bbbb'",
       {history_readers[0]}, damaged},
      {"recipient as text", "UPDATE history SET recipient = 'me'", {history_readers[1]},
       db_error + "invalid column type at index 9: found TEXT"},
      {"incoming amount as text", "UPDATE incoming SET amount = 'some'", {history_readers[0]},
       db_error + "invalid column type at index 1: found TEXT"},
      // addresses
      {"used index above u32",
       "UPDATE addresses SET idx = 4294967296, used = 1 WHERE chain = 0 AND idx = 3",
       {{"top_up", [](Wallet& w) { return w.addresses().top_up(); }}},
       db_error + "integer out of range at index 0: 4294967296"},
      {"plan index as text",
       "INSERT INTO addresses (chain, idx, lock, used) VALUES (3, 'x', x'0707', 0)",
       {{"rebuild", [](Wallet& w) { return w.addresses().rebuild(); }}},
       db_error + "invalid column type at index 0: found TEXT"},
      // dropped payments, read by coin selection
      {"dropped payment id as text",
       "INSERT INTO dropped (dropped_txid, txid, vout) VALUES ('gone', " + own_coin_txid + ", 0)",
       {{"dropped coins", [](Wallet& w) { return drop_value(wallet::dropped_coins(w)); }}},
       db_error + "invalid column type at index 0: found TEXT"},
      // meta, through the safety state and the genesis step
      {"safety pin as text", "INSERT OR REPLACE INTO meta (key, value) VALUES ('safety_pin', 'p')",
       {{"safety state", [](Wallet& w) { return drop_value(w.safety().state()); }}},
       db_error + "invalid column type at index 0: found TEXT"},
      {"genesis hash as text", "UPDATE blocks SET hash = 'g' WHERE height = 0",
       {{"genesis check",
         [](Wallet& w) {
           return wallet::check_genesis(test::raw_db(w), test::test_genesis());
         }}},
       db_error + "invalid column type at index 0: found TEXT"},
  };
  for (const Case& c : cases) {
    // One damaged wallet per case: its readers only read, or fail first.
    test::WalletDir dir;
    // A new wallet for each case, since damage is never undone and would otherwise show up in the
    // next case's errors.
    Wallet w = fresh(dir);
    // The damage is done beneath an already open wallet, so it is the reads that must catch it,
    // not the opening.
    run_sql(test::raw_db(w), c.damage);
    for (const auto& [name, op] : c.readers) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      const auto r = op(w);
      // Fatal, because the next line needs an error to look at. One reader that succeeds ends the
      // whole test, and later cases do not run.
      ASSERT_FALSE(r);
      // Only the start is compared, so a case can give just the general "wallet data is damaged: "
      // and leave the detail open. The full message is printed on a mismatch.
      EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error) << r.error().message();
    }
  }
}

// The control for the test above: with the same rows and no damage these reads succeed, so the
// failures there come from the damage and not from the fixture.
TEST_F(DamagedRows, TheUndamagedWalletReadsEverything) {
  test::WalletDir dir;
  Wallet w = fresh(dir);
  for (const auto& [name, op] : coin_readers()) EXPECT_TRUE(op(w)) << name;
  // The single 5,000 coin is the whole spendable balance.
  EXPECT_EQ(w.coins().balances()->spendable, 5'000u);
  const auto entries = w.history().entries(50);
  ASSERT_TRUE(entries) << entries.error().message();
  // One row from history and one from incoming.
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_TRUE(w.addresses().top_up());
  EXPECT_TRUE(w.addresses().rebuild());
  EXPECT_TRUE(w.safety().state());
}

}  // namespace
}  // namespace solvenby
