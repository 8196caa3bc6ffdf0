// The list and balance queries: their plans use the query indexes, pages
// follow the full lists, and the summed balances agree with the states.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/hex.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::coin;
using test::filled;
using test::payment;
using test::run_sql;

class Queries : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    lock_ = *w_->addresses().derived_lock(KeyKind::Receive, 0);
  }
  Wallet& w() { return *w_; }
  sqlite3* db() { return test::raw_db(w()); }
  void put(const test::CoinRow& c) { test::insert_coin(db(), c); }
  Balances balances() {
    auto b = w().coins().balances();
    EXPECT_TRUE(b) << (b ? "" : b.error().message());
    return b ? *b : Balances{};
  }

  test::WalletDir dir_;
  std::optional<Wallet> w_;
  Hash256 lock_;
};

Hash256 txid_of(int n) {
  Hash256 h = filled(0x30);
  h.bytes[0] = static_cast<std::uint8_t>(n);
  h.bytes[1] = static_cast<std::uint8_t>(n >> 8);
  return h;
}

// --- Plans -----------------------------------------------------------------

// Every SELECT a call runs, with its bound values written in.
class StatementLog {
 public:
  explicit StatementLog(sqlite3* db) : db_(db) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::on_statement, this);
  }
  ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  const std::set<std::string>& statements() const { return seen_; }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text != nullptr && std::string_view(text).starts_with("SELECT"))
      static_cast<StatementLog*>(self)->seen_.insert(text);
    sqlite3_free(text);
    return 0;
  }
  sqlite3* db_;
  std::set<std::string> seen_;
};

std::vector<std::string> plan_of(sqlite3* db, const std::string& statement) {
  std::vector<std::string> lines;
  auto st = sql::prepare(db, "EXPLAIN QUERY PLAN " + statement);
  EXPECT_TRUE(st) << statement;
  if (!st) return lines;
  while (*st->step())
    lines.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 3)));
  return lines;
}

// Whether a statement's program reads a row of `table` itself: a column,
// the rowid or a seek on a cursor opened on the table's b-tree (a deferred
// seek alone reads nothing until such a read).
bool reads_table_rows(sqlite3* db, const std::string& statement, const std::string& table) {
  const std::int64_t root = test::count(
      db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
  auto st = sql::prepare(db, "EXPLAIN " + statement);
  EXPECT_TRUE(st) << statement;
  if (!st) return true;
  std::set<std::int64_t> cursors;
  bool reads = false;
  while (*st->step()) {
    const std::string op = reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 1));
    const std::int64_t p1 = sqlite3_column_int64(st->raw(), 2);
    if (op == "OpenRead" && sqlite3_column_int64(st->raw(), 3) == root) cursors.insert(p1);
    if ((op == "Column" || op == "Rowid" || op == "SeekRowid" || op == "NotExists" ||
         op == "FinishSeek") &&
        cursors.contains(p1))
      reads = true;
  }
  return reads;
}

TEST_F(Queries, ListsAndSumsReadIndexesInOrder) {
  for (int i = 0; i < 40; ++i) {
    test::CoinRow c = coin(txid_of(i), 0, payment(1'000 + i % 7, lock_), 1 + i);
    c.coinbase = i % 5 == 0;
    put(c);
    run_sql(db(), "INSERT INTO history (txid, height, time, received, sent) VALUES (x'" +
                      txid_of(i).hex() + "', " + (i % 9 == 0 ? "NULL" : std::to_string(i)) + ", " +
                      std::to_string(i) + ", 5, 0)");
  }
  run_sql(db(), "INSERT INTO incoming VALUES (x'" + filled(0x71).hex() + "', 5, 10), (x'" +
                    filled(0x72).hex() + "', 6, 20)");
  test::set_tip(db(), 60);
  // Claims add the lock filters to the sums.
  const Hash256 claim_lock = filled(0xC5);
  const std::vector<InheritanceClaim> claims = {{0, 10, claim_lock}};

  struct Case {
    const char* name;
    std::function<bool(Wallet&)> call;
  };
  const std::vector<Case> cases = {
      {"balances", [](Wallet& w) { return w.coins().balances().has_value(); }},
      {"balances with a claim",
       [&](Wallet& w) {
         w.addresses().set_claims(claims);
         const bool ok = w.coins().balances().has_value();
         w.addresses().set_claims({});
         return ok;
       }},
      {"coin list", [](Wallet& w) { return w.coins().views().has_value(); }},
      {"unspent", [](Wallet& w) { return w.coins().unspent().has_value(); }},
      {"coin page", [](Wallet& w) { return w.coins().view_page(std::nullopt, 10).has_value(); }},
      {"later coin page",
       [](Wallet& w) {
         return w.coins().view_page(CoinListKey{1'003, txid_of(3), 0}, 10).has_value();
       }},
      {"history page",
       [](Wallet& w) {
         auto e = w.history().entries(20);
         EXPECT_TRUE(e) << (e ? "" : e.error().message());
         return e.has_value();
       }},
  };
  // The check below sees a read of the table where there is one.
  ASSERT_TRUE(
      reads_table_rows(db(), "SELECT SUM(reward) FROM coins WHERE spent_txid IS NULL", "coins"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> statements;
    {
      StatementLog log(db());
      ASSERT_TRUE(c.call(w()));
      statements = log.statements();
    }
    ASSERT_FALSE(statements.empty());
    bool narrow_sum = false;
    for (const auto& s : statements) {
      const auto plan = plan_of(db(), s);
      std::string all;
      for (const auto& line : plan) all += line + "\n";
      for (const auto& line : plan) {
        EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << s << "\n" << all;
        // A full read of the coins or the history without an index.
        if (line == "SCAN coins" || line == "SCAN history" || line.starts_with("SCAN coins ") ||
            line.starts_with("SCAN history ")) {
          EXPECT_NE(line.find("INDEX"), std::string::npos) << s << "\n" << all;
        }
      }
      // A sum over every plain payment would read only its narrow index;
      // the others seek ranges of coins_unspent_sums.
      if (s.starts_with("SELECT SUM(amount) FROM coins INDEXED BY coins_unspent_plain_amounts")) {
        EXPECT_NE(all.find("USING INDEX coins_unspent_plain_amounts"), std::string::npos)
            << s << "\n"
            << all;
        EXPECT_FALSE(reads_table_rows(db(), s, "coins")) << s;
        narrow_sum = true;
      } else if (s.starts_with("SELECT SUM(amount) FROM coins")) {
        EXPECT_NE(all.find("COVERING INDEX coins_unspent_sums"), std::string::npos) << s << "\n"
                                                                                    << all;
      }
    }
    // The balances take the plain payments' kept total: nothing, balances
    // included, sums every coin.
    EXPECT_FALSE(narrow_sum);
  }
}

TEST_F(Queries, AnExistingWalletGainsTheIndexesOnOpen) {
  const std::string names =
      "name IN ('coins_unspent_by_amount', 'coins_unspent_sums', 'coins_unspent_plain_by_lock', "
      "'coins_unspent_plain_amounts', 'history_by_height', 'incoming_by_time')";
  EXPECT_EQ(
      test::count(db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND " + names), 6);
  run_sql(db(),
          "DROP INDEX coins_unspent_by_amount; DROP INDEX coins_unspent_sums; "
          "DROP INDEX coins_unspent_plain_by_lock; DROP INDEX coins_unspent_plain_amounts; "
          "DROP INDEX history_by_height; DROP INDEX incoming_by_time;");
  w_.reset();
  auto reopened =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(reopened) << reopened.error().message();
  w_.emplace(std::move(*reopened));
  EXPECT_EQ(
      test::count(db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND " + names), 6);
}

// An index stored with other text than today's (a wallet written before its
// expression changed) is built again on open, so the queries that name it
// or repeat its expression still find it, and the coins stay as they are.
TEST_F(Queries, AnIndexOfOlderTextIsRebuiltOnOpen) {
  auto definitions = [](sqlite3* db) {
    std::vector<std::pair<std::string, std::string>> out;
    auto st = sql::prepare(db,
                           "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql "
                           "IS NOT NULL ORDER BY name");
    EXPECT_TRUE(st);
    while (*st->step())
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 1)));
    return out;
  };
  const auto today = definitions(db());
  put(coin(txid_of(1), 0, payment(1'000, lock_), 1));
  test::set_tip(db(), 10);
  run_sql(db(),
          "DROP INDEX coins_unspent_plain_amounts; CREATE INDEX coins_unspent_plain_amounts ON "
          "coins (amount) WHERE spent_txid IS NULL AND kind = 0;"
          "DROP INDEX coins_unspent_sums; CREATE INDEX coins_unspent_sums ON coins (kind, amount)"
          " WHERE spent_txid IS NULL;");
  ASSERT_NE(definitions(db()), today);
  w_.reset();
  auto reopened =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(reopened) << reopened.error().message();
  w_.emplace(std::move(*reopened));
  EXPECT_EQ(definitions(db()), today);
  EXPECT_EQ(balances().spendable, 1'000u);
}

// --- Balances ----------------------------------------------------------------

// What the balances are by definition: each unspent coin's state at the
// tip, claim locks counting as waiting until ready.
Balances coin_by_coin(Wallet& w, std::uint64_t tip) {
  Balances b;
  const auto& claims = w.addresses().claims();
  const std::vector<WalletCoin> coins = *w.coins().unspent();
  for (const auto& c : coins) {
    const CoinState s = *w.coins().state_of(c, tip);
    if (s == CoinState::Unusable) continue;
    const bool claim_lock = std::any_of(claims.begin(), claims.end(),
                                        [&](const auto& cl) { return cl.lock == c.output.lock; });
    std::uint64_t* f = nullptr;
    if (claim_lock && s != CoinState::ClaimReady && s != CoinState::BurnedStake)
      f = &b.claim_waiting;
    else if (s == CoinState::Spendable)
      f = &b.spendable;
    else if (s == CoinState::Maturing)
      f = &b.maturing;
    else if (s == CoinState::Staked)
      f = &b.staked;
    else if (s == CoinState::Unlocking)
      f = &b.unlocking;
    else if (s == CoinState::ClaimWaiting)
      f = &b.claim_waiting;
    else if (s == CoinState::ClaimReady)
      f = &b.claim_ready;
    else
      f = &b.burned_stake;
    *f += c.output.amount;
  }
  b.total = b.spendable + b.maturing + b.staked + b.unlocking;
  return b;
}

TEST_F(Queries, SummedBalancesAgreeWithEachCoinsState) {
  const Hash256 claim_lock = filled(0xC5);
  Hash256 look_alike = claim_lock;  // same first 8 bytes, another lock
  look_alike.bytes[31] = 0x01;
  OutputKind::Stake stake;
  stake.finality_key.fill(7);
  TxOutput unbonding = payment(5, lock_);
  unbonding.kind = OutputKind::Unbonding{};
  int n = 0;
  // Coinbase and plain coins on both sides of maturity (regtest: 100).
  for (std::int64_t h : {1, 2, 49, 50, 51, 52, 150}) {
    for (bool cb : {false, true}) {
      for (const Hash256& lock : {lock_, claim_lock, look_alike}) {
        test::CoinRow c = coin(txid_of(n), 0, payment(100 + n, lock), h);
        c.coinbase = cb;
        put(c);
        ++n;
      }
    }
  }
  TxOutput staked = payment(3'000, lock_);
  staked.kind = stake;
  put(coin(txid_of(n++), 0, staked, 5));
  put(coin(txid_of(n++), 0, unbonding, 140));
  // Columns a reader of the output alone would not trust: the capped
  // amount and a kind column that disagrees are taken from the output.
  put(coin(txid_of(n++), 0, payment(7'000, lock_), 3));
  run_sql(db(), "UPDATE coins SET amount = 9223372036854775807 WHERE txid = x'" +
                    txid_of(n - 1).hex() + "'");
  put(coin(txid_of(n++), 0, payment(9'000, lock_), 3));
  run_sql(db(), "UPDATE coins SET kind = 2 WHERE txid = x'" + txid_of(n - 1).hex() + "'");
  test::CoinRow spent = coin(txid_of(n++), 0, payment(1'000'000, lock_), 3);
  spent.spent_txid = filled(0xEE);
  put(spent);

  struct Case {
    std::int64_t tip;
    std::vector<InheritanceClaim> claims;
  };
  const std::vector<Case> cases = {
      {150, {}},
      {149, {}},
      {148, {}},
      {40, {}},
      {0, {}},
      {150, {{0, 10, claim_lock}}},
      {55, {{0, 10, claim_lock}}},
      {151, {{0, 200, claim_lock}, {1, 0, look_alike}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tip " << c.tip << ", " << c.claims.size() << " claims");
    test::set_tip(db(), c.tip);
    run_sql(db(), "DELETE FROM blocks WHERE height > " + std::to_string(c.tip));
    w().addresses().set_claims(c.claims);
    const Balances want = coin_by_coin(w(), static_cast<std::uint64_t>(c.tip));
    const Balances got = balances();
    EXPECT_EQ(got.spendable, want.spendable);
    EXPECT_EQ(got.maturing, want.maturing);
    EXPECT_EQ(got.staked, want.staked);
    EXPECT_EQ(got.unlocking, want.unlocking);
    EXPECT_EQ(got.claim_waiting, want.claim_waiting);
    EXPECT_EQ(got.claim_ready, want.claim_ready);
    EXPECT_EQ(got.total, want.total);
  }
}

TEST_F(Queries, SumsPastTheSignedRangeKeepTheOverflowRule) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> amounts;
    std::uint64_t spendable;
  };
  const std::vector<Case> cases = {
      // Each fits a column, their sum only the unsigned range.
      {"past the signed range",
       {6'000'000'000'000'000'000u, 6'000'000'000'000'000'000u},
       12'000'000'000'000'000'000u},
      // Each past a column: the second would overflow and is left out.
      {"past the unsigned range", {kHalf + 1, kHalf + 1}, kHalf + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_sql(db(), "DELETE FROM coins");
    int n = 0;
    for (std::uint64_t a : c.amounts) put(coin(txid_of(n++), 0, payment(a, lock_)));
    EXPECT_EQ(balances().spendable, c.spendable);
  }
}

// A claimed lock's coins are taken back out of the plain sums: together
// they pass the signed range though each side fits.
TEST_F(Queries, ClaimedCoinsPastTheSignedRangeStillCountOnce) {
  constexpr std::uint64_t kBig = 6'000'000'000'000'000'000u;
  const Hash256 claim_lock = filled(0xC5);
  put(coin(txid_of(1), 0, payment(kBig, lock_), 1));
  put(coin(txid_of(2), 0, payment(kBig, claim_lock), 1));
  put(coin(txid_of(3), 0, payment(5, claim_lock), 149));
  test::set_tip(db(), 150);
  w().addresses().set_claims({{0, 10, claim_lock}});
  const Balances b = balances();
  EXPECT_EQ(b.spendable, kBig);
  EXPECT_EQ(b.claim_ready, kBig);
  EXPECT_EQ(b.claim_waiting, 5u);
  EXPECT_EQ(b.total, kBig);
}

// Balances asked for again are handed out again only while nothing under
// them changed: each change below, through another handle, this one or
// neither, shows in the next call.
TEST_F(Queries, RepeatedBalancesFollowEveryChange) {
  auto other =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(other) << other.error().message();
  sqlite3* other_db = test::raw_db(*other);
  const Hash256 claim_lock = filled(0xC5);
  test::CoinRow young = coin(txid_of(1), 0, payment(40, lock_), 60);
  young.coinbase = true;
  put(young);
  put(coin(txid_of(2), 0, payment(500, claim_lock), 1));
  test::set_tip(db(), 100);

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a coin written through another handle",
       [&] { test::insert_coin(other_db, coin(txid_of(3), 0, payment(7, lock_), 2)); }},
      {"a coin spent through another handle",
       [&] {
         run_sql(other_db, "UPDATE coins SET spent_txid = x'" + filled(0xEE).hex() +
                               "' WHERE txid = x'" + txid_of(3).hex() + "'");
       }},
      {"the tip moved through another handle (the coinbase coin matures)",
       [&] { test::set_tip(other_db, 160); }},
      {"a coin written through this handle",
       [&] { put(coin(txid_of(4), 0, payment(9, lock_), 2)); }},
      {"a claim set, nothing written",
       [&] {
         w().addresses().set_claims({{0, 10, claim_lock}});
       }},
      {"the claim dropped", [&] { w().addresses().set_claims({}); }},
  };
  Balances before = balances();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const Balances want = coin_by_coin(w(), *w().meta().tip_height());
    EXPECT_NE(want, before);
    EXPECT_EQ(balances(), want);
    before = want;
  }

  // Rows written in a transaction count while it is open and not once it
  // rolls back.
  {
    auto tx = sql::Transaction::begin(db());
    ASSERT_TRUE(tx);
    put(coin(txid_of(5), 0, payment(11, lock_), 2));
    EXPECT_EQ(balances().spendable, before.spendable + 11);
  }
  EXPECT_EQ(balances(), before);
}

// How many statements of a call read the coins table.
std::size_t coin_reads(const StatementLog& log) {
  return static_cast<std::size_t>(std::count_if(
      log.statements().begin(), log.statements().end(),
      [](const std::string& s) { return s.find("FROM coins") != std::string::npos; }));
}

// The kept balances outlive writes to tables they do not read, and every
// kind of change to each table they do read (through this handle, through
// another, or in a transaction rolled back) is in the next balances. Each
// change moves the balances; a third handle, which reads the tables again
// whenever another handle has committed, says what they must be.
TEST_F(Queries, KeptBalancesOutliveUnrelatedWritesOnly) {
  auto other =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(other) << other.error().message();
  auto ref =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(ref) << ref.error().message();
  sqlite3* other_db = test::raw_db(*other);
  auto fresh = [&] {
    auto b = ref->coins().balances();
    EXPECT_TRUE(b) << (b ? "" : b.error().message());
    return b ? *b : Balances{};
  };
  auto where_txid = [](int n) { return " WHERE txid = x'" + txid_of(n).hex() + "'"; };

  // At tip 100 (regtest: coinbase maturity 100, unlock delay 31, epochs of
  // 5 blocks): a plain coin, two young coinbase coins, a stake and an
  // unbonding coin withdrawable from height 100 while it has no stored
  // epoch.
  OutputKind::Stake stake;
  stake.finality_key.fill(0x4B);
  TxOutput staked = payment(3'000, lock_);
  staked.kind = stake;
  TxOutput unbonding = payment(500, lock_);
  unbonding.kind = OutputKind::Unbonding{};
  test::CoinRow young = coin(txid_of(2), 0, payment(40, lock_), 60);
  young.coinbase = true;
  test::CoinRow younger = coin(txid_of(3), 0, payment(60, lock_), 90);
  younger.coinbase = true;
  put(coin(txid_of(1), 0, payment(1'000, lock_), 1));
  put(young);
  put(younger);
  put(coin(txid_of(4), 0, staked, 5));
  put(coin(txid_of(5), 0, unbonding, 60));
  test::set_tip(db(), 100);

  // Writes to tables the balances do not read: the kept ones are handed out
  // without a read of the coins.
  const std::vector<std::pair<const char*, std::function<void()>>> unrelated = {
      {"a meta value", [&] { ASSERT_TRUE(w().meta().set("touch", ByteView())); }},
      {"a meta value replaced (REPLACE)",
       [&] { run_sql(db(), "INSERT OR REPLACE INTO meta VALUES ('touch', x'01')"); }},
      {"an address label",
       [&] { run_sql(db(), "INSERT INTO address_labels VALUES (x'01', 'shop')"); }},
      {"the labels cleared", [&] { run_sql(db(), "DELETE FROM address_labels WHERE true"); }},
      {"a meta value in a transaction rolled back",
       [&] {
         auto tx = sql::Transaction::begin(db());
         ASSERT_TRUE(tx);
         ASSERT_TRUE(w().meta().set("touch", ByteView()));
       }},
  };
  ASSERT_EQ(balances(), fresh());
  for (const auto& [name, write] : unrelated) {
    SCOPED_TRACE(name);
    const Balances kept = balances();
    write();
    StatementLog log(db());
    EXPECT_EQ(balances(), kept);
    EXPECT_EQ(coin_reads(log), 0u);
  }

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a coin inserted", [&] { put(coin(txid_of(6), 0, payment(7, lock_), 2)); }},
      {"a coin's row updated (its height: the older coinbase coin matures)",
       [&] { run_sql(db(), "UPDATE coins SET height = 1" + where_txid(2)); }},
      {"a coin spent",
       [&] {
         run_sql(db(), "UPDATE coins SET spent_txid = x'" + filled(0xEE).hex() +
                           "', spent_height = 100" + where_txid(6));
       }},
      {"a coin deleted", [&] { run_sql(db(), "DELETE FROM coins" + where_txid(1)); }},
      {"a coin replaced by REPLACE",
       [&] { test::insert_coin(db(), coin(txid_of(1), 0, payment(1'200, lock_), 1), true); }},
      {"the tip moved (the younger coinbase coin matures)", [&] { test::set_tip(db(), 190); }},
      {"the tip moved back", [&] { run_sql(db(), "DELETE FROM blocks WHERE height > 100"); }},
      {"a withdrawable epoch stored (the unbonding coin unlocks later)",
       [&] {
         run_sql(db(), "INSERT INTO withdrawable (txid, vout, epoch) VALUES (x'" +
                           txid_of(5).hex() + "', 0, 30)");
       }},
      {"the withdrawable epochs replaced (the chain says the coin is free)",
       [&] {
         struct FreeCoins : test::TestChain {
           Result<CoinStatus, std::string> coin(const OutPoint&) override {
             return CoinStatus{CoinStatus::Kind::NotUnbonding, 0};
           }
         } source;
         ASSERT_TRUE(w().coins().replace_withdrawable(source));
         EXPECT_GT(test::count(db(), "SELECT COUNT(*) FROM withdrawable"), 0);
         EXPECT_EQ(test::count(db(), "SELECT COUNT(*) FROM withdrawable WHERE epoch != 0"), 0);
       }},
      {"the stake's finality key burned",
       [&] { ASSERT_TRUE(w().coins().record_burned_key(stake.finality_key, 50)); }},
      {"a pending transaction's change",
       [&] {
         run_sql(db(),
                 "INSERT INTO history (txid, height, time, received, sent, change) VALUES"
                 " (x'" +
                     filled(0x61).hex() + "', NULL, 1, 0, 90, 25)");
       }},
      {"an incoming payment",
       [&] {
         run_sql(db(), "INSERT INTO incoming (txid, amount, first_seen) VALUES (x'" +
                           filled(0x62).hex() + "', 70, 1)");
       }},
      // Cleared whole, not row by row: SQLite reports no row of it.
      {"the incoming payments cleared whole", [&] { run_sql(db(), "DELETE FROM incoming"); }},
      {"a coin written through another handle",
       [&] { test::insert_coin(other_db, coin(txid_of(7), 0, payment(9, lock_), 2)); }},
      {"a coin spent through another handle",
       [&] {
         run_sql(other_db,
                 "UPDATE coins SET spent_txid = x'" + filled(0xEE).hex() + "'" + where_txid(7));
       }},
      {"every coin cleared whole", [&] { run_sql(db(), "DELETE FROM coins"); }},
  };
  Balances before = balances();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const Balances want = fresh();
    EXPECT_NE(want, before);
    {
      StatementLog log(db());
      EXPECT_EQ(balances(), want);
      EXPECT_GT(coin_reads(log), 0u);
    }
    // Asked again with nothing changed: the same, kept.
    StatementLog log(db());
    EXPECT_EQ(balances(), want);
    EXPECT_EQ(coin_reads(log), 0u);
    before = want;
  }

  // A coin written in a transaction is in the balances read inside it, and
  // gone from the next ones once the transaction rolls back.
  put(coin(txid_of(8), 0, payment(300, lock_), 2));
  before = balances();
  ASSERT_EQ(before, fresh());
  {
    auto tx = sql::Transaction::begin(db());
    ASSERT_TRUE(tx);
    put(coin(txid_of(9), 0, payment(11, lock_), 2));
    run_sql(db(), "UPDATE coins SET spent_txid = x'" + filled(0xEE).hex() + "'" + where_txid(8));
    EXPECT_EQ(balances().spendable, before.spendable + 11 - 300);
  }
  EXPECT_EQ(balances(), before);
  EXPECT_EQ(fresh(), before);
}

// The writes the sync and spend code make through the stores of the
// balance tables (coins, history, incoming, blocks, burned keys) are each
// in the next balances: a store that wrote them anywhere but on the
// handle's own connection, or cleared a table without reporting its rows,
// would leave the kept balances stale. A second handle, which reads the
// tables again after every commit, says what they must be.
TEST_F(Queries, KeptBalancesFollowTheStoresOwnWrites) {
  auto ref =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(ref) << ref.error().message();
  auto fresh = [&] {
    auto b = ref->coins().balances();
    EXPECT_TRUE(b) << (b ? "" : b.error().message());
    return b ? *b : Balances{};
  };
  wallet_detail::WalletParts& p = wallet_detail::parts(w());
  put(coin(txid_of(1), 0, payment(1'000, lock_), 1));
  test::CoinRow young = coin(txid_of(2), 0, payment(40, lock_), 60);
  young.coinbase = true;
  put(young);
  OutputKind::Stake stake;
  stake.finality_key.fill(0x4B);
  TxOutput staked = payment(3'000, lock_);
  staked.kind = stake;
  put(coin(txid_of(3), 0, staked, 5));
  test::set_tip(db(), 100);

  const Hash256 sent = txid_of(9);
  std::vector<TxInput> spends(1);
  spends[0].prevout = OutPoint{txid_of(1), 0};
  SentEntry entry;
  entry.received = 25;
  entry.sent = 1'000;
  const struct {
    const char* name;
    std::function<Result<void, WalletError>()> write;
  } cases[] = {
      {"a coin spent unconfirmed", [&] { return p.coin_table.mark_spent(sent, spends); }},
      {"its spend dropped", [&] { return p.coin_table.drop_unconfirmed_spends(sent); }},
      {"a send's pending change", [&] { return p.history_table.record_sent(sent, entry); }},
      {"the send forgotten", [&] { return p.history_table.forget_unconfirmed(sent); }},
      {"an incoming payment",
       [&] { return p.history_table.replace_incoming({{txid_of(10), 33}}, 1'000); }},
      {"the incoming payments replaced by none",
       [&] { return p.history_table.replace_incoming({}, 1'000); }},
      {"a block that matures the coinbase coin",
       [&] { return p.blocks.add(160, filled(0xB1), filled(0xB2)); }},
      {"the block rolled back", [&] { return p.blocks.remove_from(101); }},
      {"the stake's key burned",
       [&] { return w().coins().record_burned_key(stake.finality_key, 50); }},
      {"the burned key rolled back", [&] { return w().coins().forget_burned_from(50); }},
      {"a block's coins undone", [&] { return p.coin_table.undo_blocks(60, false); }},
  };
  Balances before = balances();
  ASSERT_EQ(before, fresh());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = c.write();
    ASSERT_TRUE(written) << written.error().message();
    const Balances want = fresh();
    EXPECT_NE(want, before);
    EXPECT_EQ(balances(), want);
    before = want;
  }
}

// --- Pages -------------------------------------------------------------------

TEST_F(Queries, CoinPagesFollowTheCoinList) {
  // Equal amounts (ordered by txid, then index) and hidden coins between.
  OutputKind::Stake stake;
  int n = 0;
  for (std::uint64_t amount : {500, 500, 300, 500, 900, 300, 100}) {
    put(coin(txid_of(n % 3), static_cast<std::uint32_t>(n), payment(amount, lock_)));
    TxOutput staked = payment(amount, lock_);
    staked.kind = stake;
    put(coin(txid_of(100 + n), 0, staked));
    ++n;
  }
  const auto all = *w().coins().views();
  ASSERT_EQ(all.size(), 7u);
  for (std::uint32_t page = 1; page <= 8; ++page) {
    SCOPED_TRACE(page);
    std::vector<WalletCoinView> joined;
    std::optional<CoinListKey> after;
    for (;;) {
      auto got = w().coins().view_page(after, page);
      ASSERT_TRUE(got);
      ASSERT_LE(got->size(), page);
      joined.insert(joined.end(), got->begin(), got->end());
      if (got->size() < page) break;
      after = CoinListKey{got->back().amount, got->back().txid, got->back().vout};
    }
    ASSERT_EQ(joined.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(joined[i].txid, all[i].txid) << i;
      EXPECT_EQ(joined[i].vout, all[i].vout) << i;
    }
  }
  EXPECT_TRUE(w().coins().view_page(std::nullopt, 0)->empty());
}

TEST_F(Queries, ADamagedCoinFailsOnlyThePagesThatReachIt) {
  put(coin(txid_of(1), 0, payment(900, lock_)));
  put(coin(txid_of(2), 0, payment(100, lock_)));
  run_sql(db(), "UPDATE coins SET output = x'0102' WHERE txid = x'" + txid_of(2).hex() + "'");
  auto first = w().coins().view_page(std::nullopt, 1);
  ASSERT_TRUE(first) << first.error().message();
  auto next = w().coins().view_page(CoinListKey{900, txid_of(1), 0}, 1);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "wallet data is damaged: unexpected end of input");
  EXPECT_FALSE(w().coins().views());
}

TEST_F(Queries, HistoryPagesArePrefixesOfOneOrder) {
  auto history = [&](int id, const std::string& height, std::int64_t time) {
    run_sql(db(), "INSERT INTO history (txid, height, time, received, sent) VALUES (x'" +
                      txid_of(id).hex() + "', " + height + ", " + std::to_string(time) + ", 1, 0)");
  };
  // Ties at every level: first seen, time, height and time.
  run_sql(db(), "INSERT INTO incoming VALUES (x'" + txid_of(41).hex() + "', 1, 70), (x'" +
                    txid_of(40).hex() + "', 1, 70), (x'" + txid_of(42).hex() + "', 1, 90)");
  history(21, "NULL", 5);
  history(20, "NULL", 5);
  history(22, "NULL", 8);
  history(11, "7", 3);
  history(10, "7", 3);
  history(12, "7", 4);
  history(13, "9", 1);
  const std::vector<int> order = {42, 40, 41, 22, 20, 21, 13, 12, 10, 11};
  for (std::uint32_t limit = 0; limit <= order.size() + 1; ++limit) {
    SCOPED_TRACE(limit);
    auto got = w().history().entries(limit);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), std::min<std::size_t>(limit, order.size()));
    for (std::size_t i = 0; i < got->size(); ++i) EXPECT_EQ((*got)[i].txid, txid_of(order[i])) << i;
  }
}

// Every answer of the balances and the coin list is one state of the
// tables, however another handle's commits fall between its statements.
// The other handle moves the wallet between two states: at tip 200 a plain
// coin of 1,000 unspent, a young coinbase coin of 40 maturing and a stake
// of 30 staked; or at tip 300 the plain coin spent, the coinbase coin
// grown spendable and the stake's key burned. Each call lets one such
// commit land just before its n-th statement, for every n up to past its
// last statement; a read that mixes the two (an old tip with new coins, the
// plain coin with the burned stake, ...) is in neither state.
TEST_F(Queries, EachAnswerReadsOneStateOfTheTables) {
  auto other =
      Wallet::open(dir_.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  ASSERT_TRUE(other) << other.error().message();
  sqlite3* other_db = test::raw_db(*other);
  OutputKind::Stake stake;
  stake.finality_key.fill(0x4E);
  TxOutput staked = payment(30, lock_);
  staked.kind = stake;
  test::CoinRow young = coin(txid_of(3), 0, payment(40, lock_), 150);
  young.coinbase = true;
  put(coin(txid_of(1), 0, payment(1'000, lock_), 1));
  put(coin(txid_of(2), 0, staked, 5));
  put(young);
  test::set_tip(db(), 200);

  bool moved = false;  // the second state
  auto move = [&] {
    const std::string coin_row = " WHERE txid = x'" + txid_of(1).hex() + "'";
    const std::string key = "x'" + hex::encode(ByteView(stake.finality_key)) + "'";
    const std::string block = "x'" + filled(0x56).hex() + "'";
    run_sql(other_db, moved ? "BEGIN; UPDATE coins SET spent_txid = NULL" + coin_row +
                                  "; DELETE FROM burned_keys WHERE true;"
                                  " DELETE FROM blocks WHERE height > 200; COMMIT"
                            : "BEGIN; UPDATE coins SET spent_txid = x'" + filled(0xEE).hex() +
                                  "'" + coin_row + "; INSERT INTO burned_keys VALUES (" + key +
                                  ", 1); INSERT INTO blocks VALUES (300, " + block + ", " +
                                  block + "); COMMIT");
    moved = !moved;
  };
  // Runs `move` once, as the reader's n-th statement starts.
  struct Trigger {
    std::function<void()> move;
    int countdown = 0;
    static int on_statement(unsigned, void* self, void*, void*) {
      auto* t = static_cast<Trigger*>(self);
      if (t->countdown > 0 && --t->countdown == 0) t->move();
      return 0;
    }
  } trigger{move};
  sqlite3_trace_v2(db(), SQLITE_TRACE_STMT, &Trigger::on_statement, &trigger);

  Balances first;
  first.spendable = 1'000;
  first.maturing = 40;
  first.staked = 30;
  first.total = 1'070;
  Balances second;
  second.spendable = 40;
  second.burned_stake = 30;  // in no total
  second.total = 40;
  // The stake is listed only once burned.
  const std::vector<std::pair<Hash256, CoinState>> first_list = {
      {txid_of(1), CoinState::Spendable}, {txid_of(3), CoinState::Maturing}};
  const std::vector<std::pair<Hash256, CoinState>> second_list = {
      {txid_of(3), CoinState::Spendable}, {txid_of(2), CoinState::BurnedStake}};
  auto listed = [](const std::vector<WalletCoinView>& views) {
    std::vector<std::pair<Hash256, CoinState>> out;
    for (const auto& v : views) out.emplace_back(v.txid, v.state);
    return out;
  };
  const struct {
    const char* name;
    std::function<void()> read;
  } calls[] = {
      {"balances",
       [&] {
         const Balances b = balances();
         EXPECT_TRUE(b == first || b == second)
             << "spendable " << b.spendable << ", maturing " << b.maturing << ", staked "
             << b.staked << ", burned " << b.burned_stake << ", total " << b.total;
       }},
      {"coin list",
       [&] {
         const auto v = w().coins().views();
         ASSERT_TRUE(v) << v.error().message();
         EXPECT_TRUE(listed(*v) == first_list || listed(*v) == second_list) << v->size();
       }},
      {"coin page",
       [&] {
         const auto v = w().coins().view_page(std::nullopt, 10);
         ASSERT_TRUE(v) << v.error().message();
         EXPECT_TRUE(listed(*v) == first_list || listed(*v) == second_list) << v->size();
       }},
  };
  for (const auto& c : calls) {
    for (int n = 1; n <= 30; ++n) {
      SCOPED_TRACE(testing::Message() << c.name << ", a commit before statement " << n);
      move();  // a commit before the call, so the kept balances are not the answer
      trigger.countdown = n;
      c.read();
    }
  }
  sqlite3_trace_v2(db(), 0, nullptr, nullptr);

  // The balances kept from a call a commit raced are not handed out once
  // nothing moves any more: they are the state the tables are in.
  EXPECT_EQ(balances(), moved ? second : first);
  move();
  EXPECT_EQ(balances(), moved ? second : first);
  EXPECT_EQ(balances(), moved ? second : first);
}

}  // namespace
}  // namespace solvenby
