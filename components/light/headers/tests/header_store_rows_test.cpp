// The row readers and the bookkeeping tables, with rows damaged the way a
// broken disk or an older program would leave them.
#include <gtest/gtest.h>

#include <functional>

#include "common/hex.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::hex_blob;
using light_testing::regtest;
using light_testing::sql_int;
using light_testing::sql_run;

// An id made of one repeated byte, easy to write out in SQL and in expected blobs.
Hash256 id_of(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Holds a newly seeded store, whose single header row is the genesis. Tests damage rows through
// the store's own connection, so the next read sees the change without reopening.
class RowsTest : public light_testing::StoreTest {
 protected:
  void SetUp() override {
    store_.emplace(open_store());
    g_ = store_->genesis_id();
  }
  sqlite3* db() { return store_->raw_db(); }
  // Begins with a space, so it can follow a SET clause directly.
  std::string where_genesis() { return " WHERE hash = " + hex_blob(g_); }

  std::optional<HeaderStore> store_;
  Hash256 g_{};
};

TEST_F(RowsTest, DamagedHeaderColumnsAreCorruptWithTheirDetail) {
  struct Case {
    const char* set;
    const char* detail;
  };
  // Each column must be used up exactly: a byte too few ends the input early, a byte too many is
  // left trailing. The third case damages two columns at once and shows that the work is judged
  // before the header. A back-pointer flag may be 0 or 1, so 2 is refused. The casts are needed
  // because || yields text in SQL.
  const Case cases[] = {
      {"work = zeroblob(63)", "stored work has the wrong length"},
      {"work = zeroblob(65)", "stored work has the wrong length"},
      {"work = zeroblob(63), header = x'00'", "stored work has the wrong length"},
      {"last_of_algo = zeroblob(131)", "stored back-pointers have the wrong length"},
      {"last_of_algo = CAST(x'02' || zeroblob(131) AS BLOB)", "a stored back-pointer flag"},
      {"last_merged = zeroblob(31)", "a merged-seed back-pointer"},
      {"proof_hash = zeroblob(31)", "unexpected end of input"},
      {"proof_hash = zeroblob(33)", "trailing bytes after value"},
      {"seed = zeroblob(33)", "trailing bytes after value"},
      {"header = CAST(header || x'00' AS BLOB)", "trailing bytes after value"},
      {"header = substr(header, 1, 216)", "unexpected end of input"},
  };
  for (const auto& c : cases) {
    // Each case starts from the intact row, as the savepoint takes the previous damage back.
    sql_run(db(), "SAVEPOINT damage");
    sql_run(db(), std::string("UPDATE headers SET ") + c.set + where_genesis());
    auto r = store_->header(g_);
    ASSERT_FALSE(r.has_value()) << c.set;
    EXPECT_EQ(r.error().message(), std::string("header store is damaged: ") + c.detail) << c.set;
    // ROLLBACK TO undoes the change but leaves the savepoint open; RELEASE then closes it.
    sql_run(db(), "ROLLBACK TO damage; RELEASE damage");
  }
}

TEST_F(RowsTest, ColumnsOfTheWrongTypeOrRangeAreStoreErrors) {
  // These values fail while the column is being fetched, by type or by range, before any decoding.
  // They come back as store errors, not as the damage messages of the test above. A height of -1
  // has the right type but no unsigned value.
  const char* const sets[] = {"height = -1", "work = 'text'", "seed = 5", "proof_hash = 2.5"};
  for (const char* set : sets) {
    sql_run(db(), "SAVEPOINT damage");
    sql_run(db(), std::string("UPDATE headers SET ") + set + where_genesis());
    auto r = store_->header(g_);
    ASSERT_FALSE(r.has_value()) << set;
    EXPECT_EQ(r.error().kind, LightError::Kind::Db) << set;
    sql_run(db(), "ROLLBACK TO damage; RELEASE damage");
  }
  sql_run(db(), "UPDATE active SET height = -1");
  auto tip = store_->active_tip();
  ASSERT_FALSE(tip.has_value());
  EXPECT_EQ(tip.error().kind, LightError::Kind::Db);
}

TEST_F(RowsTest, AnUnsetBackPointerSlotIsNotReadAndThePresentOneIs) {
  // Slot 0 flag 0 with bytes after it, slot 2 set.
  sql_run(db(), "UPDATE headers SET last_of_algo = CAST(x'00' || randomblob(32) || zeroblob(33) || x'01' || " +
                    hex_blob(id_of(9)) + " || zeroblob(33) AS BLOB)" + where_genesis());
  // Slot i starts at byte 33 * i with its flag, followed by the id. The random bytes behind the
  // zero flag of slot 0 must not matter.
  auto rec = store_->header(g_).value();
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->last_of_algo[0], std::nullopt);
  EXPECT_EQ(rec->last_of_algo[2], id_of(9));
  LanePointers only2{};
  only2[2] = id_of(9);
  auto enc = headers::encode_back_pointers(only2);
  std::array<std::uint8_t, 132> expect{};
  // Slot 2 starts at 2 * 33 = 66: the flag is there and the id fills 67 to 98. Unset slots are
  // written as zeros.
  expect[66] = 1;
  std::fill(expect.begin() + 67, expect.begin() + 99, 9);
  EXPECT_EQ(enc, expect);
  std::array<std::uint8_t, 64> one{};
  // Work is stored in 64 bytes with the highest first, so the value 1 sits in the last byte.
  one[63] = 1;
  EXPECT_EQ(headers::encode_work(U512(1)), one);
}

TEST_F(RowsTest, WorkBlobsSortByValue) {
  // SQLite compares blobs byte by byte, so only a fixed width with the highest byte first sorts
  // like the numbers. The pair 255 and 256 shows it: with the lowest byte first, ff 00 would sort
  // after 00 01.
  const U512 values[] = {U512(0), U512(1), U512(255), U512(256), U512(1) << 300, U512::max()};
  for (std::size_t i = 0; i + 1 < std::size(values); ++i) {
    auto a = headers::encode_work(values[i]);
    auto b = headers::encode_work(values[i + 1]);
    EXPECT_LT(a, b) << i;
  }
}

TEST_F(RowsTest, StoredIdsOfTheWrongLengthAreCorrupt) {
  sql_run(db(), "UPDATE meta SET value = zeroblob(33) WHERE key = 'best'");
  EXPECT_EQ(store_->best().error().message(), "header store is damaged: trailing bytes after value");
  sql_run(db(), "UPDATE active SET hash = zeroblob(31)");
  EXPECT_EQ(store_->active_hash_at(0).error().message(), "header store is damaged: unexpected end of input");
}

TEST_F(RowsTest, MissingRequiredRowsAreStoreErrorsAndOptionalOnesAreNone) {
  // A lookup by a key that may well be absent answers with an empty optional, not with an error.
  EXPECT_EQ(store_->header(id_of(1)).value(), std::nullopt);
  EXPECT_EQ(store_->tail(id_of(1)).value(), std::nullopt);
  EXPECT_EQ(store_->node_key("nobody:1").value(), std::nullopt);
  EXPECT_EQ(store_->meta("started_from").value(), std::nullopt);
  EXPECT_EQ(store_->active_hash_at(5).value(), std::nullopt);
  sql_run(db(), "DELETE FROM meta WHERE key = 'best'");
  // The best id and the active tip must exist in each seeded store, so a missing row is an error
  // here.
  auto best = store_->best();
  ASSERT_FALSE(best.has_value());
  EXPECT_EQ(best.error().kind, LightError::Kind::Db);
  // rfind with position 0 tests only the start of the message; the rest is left open.
  EXPECT_EQ(best.error().message().rfind("header store error: ", 0), 0u);
  sql_run(db(), "DELETE FROM active");
  EXPECT_EQ(store_->active_tip().error().kind, LightError::Kind::Db);
}

TEST_F(RowsTest, MetaNumbersAndNodeKeysMustHaveTheirWidth) {
  sql_run(db(), "INSERT INTO meta (key, value) VALUES ('work_only_from', zeroblob(7))");
  // The message names the row that was read, which tells a maintainer which number is damaged.
  EXPECT_EQ(store_->meta("work_only_from").error().message(), "header store is damaged: bad work_only_from");
  sql_run(db(), "INSERT INTO node_keys (address, key) VALUES ('n:1', zeroblob(31))");
  EXPECT_EQ(store_->node_key("n:1").error().message(), "header store is damaged: damaged node key");
}

TEST_F(RowsTest, VoteCheckCodes) {
  ASSERT_TRUE(store_->save_vote_check(id_of(1), 3, 2));
  EXPECT_EQ(store_->vote_check(id_of(1)).value(), std::uint8_t{2});
  // 4 fits the returned byte but is no known outcome, so it counts as damage. 256 below doesn't
  // fit a byte at all and fails earlier, as a store error.
  sql_run(db(), "UPDATE vote_checks SET outcome = 4");
  EXPECT_EQ(store_->vote_check(id_of(1)).error().message(), "header store is damaged: unknown vote check");
  sql_run(db(), "UPDATE vote_checks SET outcome = 256");
  EXPECT_EQ(store_->vote_check(id_of(1)).error().kind, LightError::Kind::Db);
}

TEST_F(RowsTest, MergedSeedStateIsReadOnlyWhenPointedTo) {
  // A copy of the record. The pointer set on it later changes only this copy, not the stored row.
  HeaderRecord rec = *store_->header(g_).value();
  // No pointer: the empty state, even with the table gone.
  sql_run(db(), "ALTER TABLE seed_states RENAME TO gone");
  // With the table renamed, any query on it would fail, so success proves that a record without a
  // pointer never reads it.
  EXPECT_EQ(store_->seed_state(rec).value(), SeedState{});
  sql_run(db(), "ALTER TABLE gone RENAME TO seed_states");
  rec.last_merged = id_of(3);
  // Once a record points to a state, its absence is damage and must not pass for the empty state.
  EXPECT_EQ(store_->seed_state(rec).error().message(), "header store is damaged: a merged-seed state is missing");
  SeedState s;
  s.seeds.push_back(SeedEntry{id_of(4), 10, 12});
  sql_run(db(), "INSERT INTO seed_states (hash, state) VALUES (" + hex_blob(id_of(3)) + ", x'" +
                    hex::encode(s.encode()) + "')");
  EXPECT_EQ(store_->seed_state(rec).value(), s);
  sql_run(db(), "UPDATE seed_states SET state = CAST(state || x'00' AS BLOB)");
  EXPECT_EQ(store_->seed_state(rec).error().message(), "header store is damaged: trailing bytes after value");
}

TEST_F(RowsTest, PeriodStatesAndTailsMustFillTheirRows) {
  sql_run(db(), "UPDATE periods SET state = CAST(state || x'00' AS BLOB)");
  EXPECT_EQ(store_->period_state(g_).error().message(), "header store is damaged: trailing bytes after value");
  BlockTail t;
  // A value other than the default, so the comparison after reading shows that the field really
  // was stored.
  t.summary.leaf_count = 4;
  ASSERT_TRUE(store_->save_tail(id_of(1), 1, t));
  EXPECT_EQ(store_->tail(id_of(1)).value(), t);
  sql_run(db(), "UPDATE tails SET tail = CAST(tail || x'00' AS BLOB)");
  EXPECT_EQ(store_->tail(id_of(1)).error().message(), "header store is damaged: trailing bytes after value");
}

TEST_F(RowsTest, PruneKeepsTheLastTwoPeriodsAndRejectingVoteChecks) {
  // Regtest periods are 10 blocks: at 35 the cut is 20.
  for (std::uint64_t h : {5, 10, 19, 20, 30, 34}) {
    ASSERT_TRUE(store_->save_tail(id_of(static_cast<std::uint8_t>(h)), h, BlockTail{}));
    // Only height 10 gets the rejecting outcome 2; the others get 1.
    ASSERT_TRUE(store_->save_vote_check(id_of(static_cast<std::uint8_t>(h)), h, h == 10 ? 2 : 1));
    ASSERT_TRUE(store_->save_period(id_of(static_cast<std::uint8_t>(h)), h, PeriodState::empty()));
  }
  // 35 lies in the period that starts at 30, and one more period is kept, which gives the cut of
  // 20. That cut holds for period states only: the tails and passing vote checks at 20, 30 and 34
  // go as well.
  ASSERT_TRUE(store_->prune_below(35));
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM tails"), 0);
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM vote_checks"), 1);
  EXPECT_EQ(sql_int(db(), "SELECT height FROM vote_checks"), 10);
  // The rows at 5, 10 and 19 are gone, and so is the genesis row at 0.
  EXPECT_EQ(sql_int(db(), "SELECT min(height) FROM periods"), 20);
  // 15 lies in the period from 10, and one period earlier starts at 0. The rows at 20, 30 and 34
  // remain.
  ASSERT_TRUE(store_->prune_below(15));  // the cut is 0: no period goes
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM periods"), 3);
}

// A run of tails or vote checks saved together lands whole, or, when one
// row fails, not at all (nothing of it stays behind, and the store takes
// writes again).
TEST_F(RowsTest, BatchedTailsAndVoteChecksLandWholeOrNotAtAll) {
  struct Case {
    const char* table;
    // Saves n rows with heights 1 to n, so one body can test both tables.
    std::function<LightResult<void>(HeaderStore&, std::uint64_t)> save;  // rows 1..n
  };
  const std::vector<Case> cases = {
      {"tails",
       [](HeaderStore& s, std::uint64_t n) {
         std::vector<TailRow> rows;
         for (std::uint64_t h = 1; h <= n; ++h)
           rows.push_back(TailRow{id_of(static_cast<std::uint8_t>(h)), h, BlockTail{}});
         return s.save_tails(rows);
       }},
      {"vote_checks",
       [](HeaderStore& s, std::uint64_t n) {
         std::vector<VoteCheckRow> rows;
         for (std::uint64_t h = 1; h <= n; ++h)
           rows.push_back(VoteCheckRow{id_of(static_cast<std::uint8_t>(h)), h, 1});
         return s.save_vote_checks(rows);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    // Rows 1 to 3 go in before the fourth is refused. ABORT undoes only the failing statement, so
    // the first three disappear only if the store rolls its own transaction back.
    sql_run(db(), "CREATE TRIGGER refuse_four BEFORE INSERT ON " + table +
                      " WHEN NEW.height = 4 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(c.save(*store_, 6).has_value());
    EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM " + table), 0);
    sql_run(db(), "DROP TRIGGER refuse_four");
    // The same ids are saved again without the trigger, which would fail if the first attempt had
    // left a transaction open.
    ASSERT_TRUE(c.save(*store_, 6));
    EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM " + table), 6);
    ASSERT_TRUE(c.save(*store_, 0));  // nothing to save
  }
}

TEST_F(RowsTest, DerivationVerdictsAreReadOnlyFromThisVersion) {
  ASSERT_TRUE(store_->save_derivation(id_of(1), 10, 3, "root differs"));
  EXPECT_EQ(store_->derivation(id_of(1)).value(), (DerivationVerdict{3, "root differs"}));
  // Each verdict is stored with the version that reached it. One from another version reads as
  // none, so it can't stand in for a check by the present code.
  sql_run(db(), "UPDATE derivations SET version = '0.2.3'");
  EXPECT_EQ(store_->derivation(id_of(1)).value(), std::nullopt);
  // The row with the other version was hidden from reading but still there; clearing deletes it.
  ASSERT_TRUE(store_->clear_derivation(id_of(1)));
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM derivations"), 0);
}

TEST_F(RowsTest, WorkOnlyFromOnlyEverDecreases) {
  ASSERT_TRUE(store_->lower_work_only_from(400));
  // A higher value is no error: the call succeeds and 400 stays.
  ASSERT_TRUE(store_->lower_work_only_from(500));
  EXPECT_EQ(store_->meta("work_only_from").value(), std::uint64_t{400});
  ASSERT_TRUE(store_->lower_work_only_from(300));
  EXPECT_EQ(store_->meta("work_only_from").value(), std::uint64_t{300});
}

TEST_F(RowsTest, RetainNodeKeysComparesAddressesExactly) {
  ASSERT_TRUE(store_->save_node_key("Node.example:1", id_of(1)));
  ASSERT_TRUE(store_->save_node_key("other:2", id_of(2)));
  // The list spells the first address with a small n, so the stored key with the capital N isn't
  // matched and goes.
  ASSERT_TRUE(store_->retain_node_keys({"node.example:1", "other:2"}));
  EXPECT_EQ(store_->node_key("Node.example:1").value(), std::nullopt);
  EXPECT_EQ(store_->node_key("other:2").value(), id_of(2));
  // An empty list means that no address is kept, not that nothing is to be done.
  ASSERT_TRUE(store_->retain_node_keys({}));
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM node_keys"), 0);
}

TEST_F(RowsTest, DrawSeedOfAHeaderWithoutOneIsDamage) {
  EXPECT_TRUE(store_->draw_seed(g_).value().has_value());
  // An unknown header has no seed to give, which is an ordinary empty answer. A stored header
  // without one, as below, is damage.
  EXPECT_EQ(store_->draw_seed(id_of(1)).value(), std::nullopt);
  sql_run(db(), "UPDATE headers SET seed = NULL");
  EXPECT_EQ(store_->draw_seed(g_).error().message(), "header store is damaged: a stored header has no draw seed");
}

TEST_F(RowsTest, ReadingSharesOneSnapshotAndAlwaysEndsItsTransaction) {
  HeaderStore writer = open_store();  // a second connection to the same file
  const Hash256 child = id_of(7);
  // Inside: one snapshot, so a row another connection commits meanwhile is
  // not seen; a nested call reads in the same transaction.
  auto seen = store_->reading([&]() -> LightResult<std::pair<bool, bool>> {
    // Autocommit is 0 while a transaction is open on the connection.
    EXPECT_EQ(sqlite3_get_autocommit(db()), 0);
    // This read has to come before the other connection's write: in a deferred transaction SQLite
    // fixes the snapshot at the first read, not at BEGIN.
    const bool before = SOLVENBY_TRY(store_->vote_check(child)).has_value();
    // The write must succeed while the reader's transaction is open; if it were blocked, the
    // second look would prove nothing.
    EXPECT_TRUE(writer.save_vote_check(child, 7, 1));
    // SQLite can't open a transaction inside another, so the inner call has to join the outer one
    // and must not end it.
    const bool after = SOLVENBY_TRY(store_->reading(
        [&]() -> LightResult<bool> { return SOLVENBY_TRY(store_->vote_check(child)).has_value(); }));
    return std::pair{before, after};
  });
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_EQ(*seen, std::pair(false, false));
  EXPECT_EQ(sqlite3_get_autocommit(db()), 1);
  // With the transaction over, the next read takes a new snapshot and sees the row.
  EXPECT_EQ(store_->vote_check(child).value(), std::optional<std::uint8_t>(1));

  // A failing read is answered as it is and leaves no transaction open, so
  // a save that opens its own still lands.
  auto failed = store_->reading([&]() -> LightResult<void> {
    (void)SOLVENBY_TRY(store_->vote_check(child));
    // Fails after a successful read, so the transaction is in real use when the error has to end
    // it.
    return fail(LightError::corrupt("stopped"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "header store is damaged: stopped");
  EXPECT_EQ(sqlite3_get_autocommit(db()), 1);
  EXPECT_TRUE(store_->save_vote_checks(std::vector<VoteCheckRow>{{id_of(8), 8, 1}}));
  EXPECT_EQ(store_->vote_check(id_of(8)).value(), std::optional<std::uint8_t>(1));
}

}  // namespace
}  // namespace solvenby
