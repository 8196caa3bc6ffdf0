// Typed column reads, parameter counts, one-row and list reads, and the
// collectors over wallet records.
#include "wallet_core/db/row_readers.h"

#include <gtest/gtest.h>

#include "wallet_core/db/collectors.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::filled;
using test::run_sql;

// A plain in-memory connection with one table holding a value of each type.
class RowReaders : public ::testing::Test {
 protected:
  // Column v has no declared type, so SQLite keeps each value in the type it was inserted with
  // instead of converting it. The cast relabels the byte ff as text without checking it, which
  // gives text that is not valid UTF-8. There are nine rows, a number a later test counts on.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    run_sql(db_,
            "CREATE TABLE t (k TEXT PRIMARY KEY, v);"
            "INSERT INTO t VALUES ('blob', x'0102'), ('text', 'hi'), ('int', 7),"
            " ('null', NULL), ('real', 1.5), ('neg', -1), ('u32max', 4294967295),"
            " ('big', 4294967296), ('badutf8', CAST(x'ff' AS TEXT));");
  }
  void TearDown() override { sqlite3_close(db_); }

  template <class F>
  auto read(const char* key, F&& f) {
    // Selects at most one row, as k is the primary key, and passes it to f with v as column 0.
    return rows::one(db_, "SELECT v FROM t WHERE k = ?1", {key}, f);
  }
  sqlite3* db_ = nullptr;
};

TEST_F(RowReaders, ColumnKinds) {
  EXPECT_EQ(*read("blob", rows::bytes0), (Bytes{1, 2}));
  EXPECT_EQ(*read("text", rows::text0), "hi");
  // The stored value is 7, so a nonzero integer other than 1 also reads as true.
  EXPECT_EQ(*read("int", rows::bool0), true);
  // The largest u32 still reads as one. The next integer, 4294967296, needs the u64 reader.
  EXPECT_EQ(*read("u32max", rows::u32_0), 4294967295u);
  EXPECT_EQ(*read("big", rows::u64_0), 4294967296u);
  EXPECT_EQ(*read("neg", rows::i64_0), -1);
  // The optional readers turn NULL into an empty optional and read other values as usual. The
  // plain readers treat NULL as a wrong type.
  auto opt = [](const rows::Row& r) { return r.opt_u64(0); };
  EXPECT_EQ(*read("null", opt), std::nullopt);
  EXPECT_EQ(*read("int", opt), 7u);
  auto opt_text = [](const rows::Row& r) { return r.opt_text(0); };
  EXPECT_EQ(*read("null", opt_text), std::nullopt);
}

// No value is converted to fit: 1.5 is not cut to 1, -1 does not wrap to a large unsigned number,
// and 4294967296 does not wrap to 0.
TEST_F(RowReaders, DamagedValuesAreDatabaseErrors) {
  struct Case {
    const char* key;
    // One signature for readers of any value type; the bool carries nothing beyond success.
    std::function<Result<bool, WalletError>(const rows::Row&)> read;
    const char* message;
  };
  // Wraps a reader so that its error is passed on and its value dropped. The reader is captured by
  // copy, so the wrapper stays valid after this call returns.
  auto as = [](auto f) {
    return [f](const rows::Row& r) -> Result<bool, WalletError> {
      SOLVENBY_TRY(f(r));
      return true;
    };
  };
  // The key picks the stored value and the reader asks for something it is not. In the last two
  // rows, an optional read still refuses text, and column 3 is refused because the query returns
  // one column, at index 0.
  const Case cases[] = {
      {"text", as(rows::bytes0),
       "wallet database error: invalid column type at index 0: found TEXT"},
      {"blob", as(rows::text0),
       "wallet database error: invalid column type at index 0: found BLOB"},
      {"null", as(rows::bytes0),
       "wallet database error: invalid column type at index 0: found NULL"},
      {"real", as(rows::i64_0),
       "wallet database error: invalid column type at index 0: found REAL"},
      {"big", as(rows::u32_0),
       "wallet database error: integer out of range at index 0: 4294967296"},
      {"neg", as(rows::u32_0), "wallet database error: integer out of range at index 0: -1"},
      {"neg", as(rows::u64_0), "wallet database error: integer out of range at index 0: -1"},
      {"badutf8", as(rows::text0), "wallet database error: invalid UTF-8 text at index 0"},
      {"text", as([](const rows::Row& r) { return r.opt_u64(0); }),
       "wallet database error: invalid column type at index 0: found TEXT"},
      {"int", as([](const rows::Row& r) { return r.bytes(3); }),
       "wallet database error: invalid column index 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = read(c.key, c.read);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WalletError::Kind::Database);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST_F(RowReaders, StatementsAndParameters) {
  // one() reports a missing row as an error that is_no_row() recognises, while optional() turns
  // the same case into a success with no value.
  auto none = rows::one(db_, "SELECT v FROM t WHERE k = ?1", {"missing"}, rows::bytes0);
  ASSERT_FALSE(none);
  EXPECT_TRUE(rows::is_no_row(none.error()));
  EXPECT_EQ(*rows::optional(db_, "SELECT v FROM t WHERE k = ?1", {"missing"}, rows::bytes0),
            std::nullopt);

  // SQLite treats an unbound parameter as NULL, so without the count check this query would match
  // nothing and look like a missing row. The later is_no_row() check keeps the two apart.
  auto few = rows::one(db_, "SELECT v FROM t WHERE k = ?1", {}, rows::bytes0);
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error().message(),
            "wallet database error: wrong number of parameters: the statement takes 1, 0 given");
  EXPECT_FALSE(rows::is_no_row(few.error()));
  // Tests the result itself, not the bool inside: one parameter too many is an error. The exists()
  // checks further down dereference the result to test its answer.
  EXPECT_FALSE(rows::exists(db_, "SELECT 1 FROM t", {"extra"}));

  // A second statement is refused, so nothing after the first runs unseen.
  auto two = rows::run(db_, "DELETE FROM t WHERE k = 'int'; DROP TABLE t", {});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(),
            "wallet database error: the query holds more than one statement");
  // All nine rows are still there, so the first statement did not run either; the DELETE alone
  // would have left eight.
  EXPECT_EQ(*rows::one(db_, "SELECT COUNT(*) FROM t", {}, rows::u64_0), 9u);
  // Trailing white space, a semicolon and comments are not a statement.
  EXPECT_TRUE(rows::one(db_, "SELECT COUNT(*) FROM t; -- all\n", {}, rows::u64_0));

  EXPECT_TRUE(*rows::exists(db_, "SELECT 1 FROM t WHERE k = ?1", {"int"}));
  EXPECT_FALSE(*rows::exists(db_, "SELECT 1 FROM t WHERE k = ?1", {"nope"}));
  // run() returns the number of rows changed. The values are bound in order, 8 to ?1 and "int" to
  // ?2.
  EXPECT_EQ(*rows::run(db_, "UPDATE t SET v = ?1 WHERE k = ?2", {std::int64_t{8}, "int"}), 1);
}

TEST_F(RowReaders, ListStopsAtTheFirstBadRow) {
  // Sorted by v, so the result is 7 and then 4294967295 whatever the order of the rows in the
  // table.
  auto ints =
      rows::list(db_, "SELECT v FROM t WHERE k IN ('int', 'u32max') ORDER BY v", {}, rows::u32_0);
  ASSERT_TRUE(ints);
  EXPECT_EQ(*ints, (std::vector<std::uint32_t>{7, 4294967295u}));
  // The 7 comes first and reads well, then 4294967296 does not fit u32. The whole list fails; the
  // good row is not returned as a partial result.
  auto bad =
      rows::list(db_, "SELECT v FROM t WHERE k IN ('int', 'big') ORDER BY v", {}, rows::u32_0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, WalletError::Kind::Database);
}

TEST(Collectors, RequestCandidatesAndClaimLocks) {
  const std::vector<ReusableAddress> unpaid = {{1, filled(1)}, {2, filled(2)}, {3, filled(3)}};
  const Bytes label2(32, 2);
  // The label equals the lock of address 2, 32 bytes of 02, so that address is left out. Addresses
  // 1 and 3 remain in their original order.
  const auto candidates = collect::request_candidates(unpaid, std::vector<Bytes>{label2});
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].first, 1u);
  EXPECT_EQ(candidates[1].first, 3u);

  InheritanceClaim claim;
  claim.lock = filled(9);
  // The first lock belongs to the claim. The last has the same byte but is one byte short, so it
  // does not match and is returned along with the lock of eights.
  const std::vector<Bytes> stored = {Bytes(32, 9), Bytes(32, 8), Bytes(31, 9)};
  const auto lost = collect::unclaimed_claim_locks(stored, std::vector<InheritanceClaim>{claim});
  EXPECT_EQ(lost, (std::vector<Bytes>{Bytes(32, 8), Bytes(31, 9)}));
}

TEST(Collectors, ListedFirstAndUnflagged) {
  const std::vector<int> coins = {10, 11, 12, 13};
  // The keys are 0, 1, 2 and 3, so the listed keys 3 and 1 stand for coins 13 and 11.
  auto key = [](int c) { return c % 10; };
  const std::vector<int> listed = {3, 1}, none;
  // Listed coins move to the front but keep the order of the coins, not of the list: 11 comes
  // before 13 although 3 is listed before 1. The others follow in their own order.
  EXPECT_EQ((collect::listed_first<int, int>(coins, listed, key)),
            (std::vector<int>{11, 13, 10, 12}));
  EXPECT_EQ((collect::listed_first<int, int>(coins, none, key)), coins);
  const std::vector<std::pair<int, bool>> flagged = {{1, true}, {2, false}, {3, false}};
  EXPECT_EQ(collect::unflagged<int>(flagged), (std::vector<int>{2, 3}));
}

TEST(Collectors, CoinListStakesAndUnbonding) {
  const Hash256 claim_lock = test::filled(0xC1);
  // The tag sets the txid, the output index and an amount of 100 times itself, so a row in any
  // result can be traced back to its coin: 300 and index 3 can only be coin 3.
  auto coin = [](std::uint8_t tag, OutputKind kind, std::int64_t height, const Hash256& lock) {
    WalletCoin c;
    c.txid = test::filled(tag);
    c.vout = tag;
    c.height = height;
    c.output = TxOutput{std::uint64_t{tag} * 100, lock, std::move(kind)};
    return c;
  };
  const Hash256 own = test::filled(0x0A);
  using S = CoinState;
  // Each state appears at least once. Coins 9 and 10 repeat a stake and an unbonding coin under
  // the claim's lock, to show which collectors leave claimed coins out.
  const std::vector<StatedCoin> coins = {
      {coin(1, OutputKind::Payment{}, 5, own), S::Spendable, std::nullopt},
      {coin(2, OutputKind::Payment{}, 6, own), S::Maturing, std::nullopt},
      {coin(3, OutputKind::Stake{}, 7, own), S::Staked, std::nullopt},
      {coin(4, OutputKind::Unbonding{}, 8, own), S::Unlocking, 900},
      {coin(5, OutputKind::Payment{}, 9, own), S::Unusable, std::nullopt},
      {coin(6, OutputKind::Payment{}, 9, claim_lock), S::ClaimWaiting, std::nullopt},
      {coin(7, OutputKind::Payment{}, 9, claim_lock), S::ClaimReady, std::nullopt},
      {coin(8, OutputKind::Stake{}, 10, own), S::BurnedStake, std::nullopt},
      {coin(9, OutputKind::Stake{}, 11, claim_lock), S::Staked, std::nullopt},
      {coin(10, OutputKind::Unbonding{}, 12, claim_lock), S::Unlocking, 950},
      {coin(11, OutputKind::Stake{}, -3, own), S::Staked, std::nullopt},
  };
  // Shares its lock with coins 6, 7, 9 and 10.
  const std::vector<InheritanceClaim> claims = {{0, 10, claim_lock}};

  std::vector<std::uint32_t> listed;
  // The list leaves out staked, unusable and claim coins by their state. It is given no claims, so
  // unlocking coin 10 stays in although it lies under the claim's lock.
  for (const auto& v : collect::coin_list(coins)) {
    listed.push_back(v.vout);
    EXPECT_EQ(v.unlock_height.has_value(), v.state == S::Unlocking) << v.vout;
  }
  EXPECT_EQ(listed, (std::vector<std::uint32_t>{1, 2, 4, 8, 10}));
  EXPECT_EQ(collect::coin_view(coins[3])->unlock_height, 900u);

  // Coin 9 is left out for its claim's lock and coin 8 for its burned state. The third field is
  // the height plus the 20 passed in: 7 + 20 = 27 for coin 3, and 0 + 20 = 20 for coin 11.
  const auto stakes = collect::stakes(coins, claims, 20);
  ASSERT_EQ(stakes.size(), 2u);
  EXPECT_EQ(stakes[0], (StakeRow{300, 7, 27, 3, test::filled(3)}));
  EXPECT_EQ(stakes[1], (StakeRow{1100, 0, 20, 11, test::filled(11)}));  // negative height as 0
  // The sum stops at the largest u64. Plain addition of 7 would wrap around to 6, and the stake
  // would seem to count from a height long past.
  EXPECT_EQ(collect::stakes(coins, claims, std::numeric_limits<std::uint64_t>::max())[0].counts_from,
            std::numeric_limits<std::uint64_t>::max());
  // With no claims the claim's stake is listed too.
  EXPECT_EQ(collect::stakes(coins, {}, 20).size(), 3u);

  // Coin 10 is unlocking too but lies under the claim's lock, so only coin 4 is returned. Without
  // claims, both are.
  EXPECT_EQ(collect::unbonding(coins, claims),
            (std::vector<UnbondingCoin>{{test::filled(4), 400, 900}}));
  EXPECT_EQ(collect::unbonding(coins, {}).size(), 2u);
}

}  // namespace
}  // namespace solvenby
