// The table census: counts, order-independent digests, value encodings and
// quoted names.
#include "wallet_core/db/table_census.h"

#include <gtest/gtest.h>

#include "common/hashes.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::run_sql;

// Two separate in-memory databases let a test compare the census of one with that of the other.
// census() chains the three calls in the order they feed one another: table names, then row counts
// for those names, then digests for the counted entries.
class Census : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &a_), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(":memory:", &b_), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(a_);
    sqlite3_close(b_);
  }
  std::vector<wallet::CensusEntry> census(sqlite3* db) {
    auto names = wallet::list_tables(db);
    // EXPECT rather than ASSERT, because this method returns a value and the ASSERT macros only
    // work in functions returning void.
    EXPECT_TRUE(names) << names.error().message();
    auto counted = wallet::count_table_rows(db, *names);
    EXPECT_TRUE(counted) << counted.error().message();
    auto entries = wallet::digest_tables(db, *counted);
    EXPECT_TRUE(entries) << entries.error().message();
    return *entries;
  }
  sqlite3* a_ = nullptr;
  sqlite3* b_ = nullptr;
};

TEST_F(Census, SameRowsInAnotherOrderGiveTheSameDigest) {
  run_sql(a_, "CREATE TABLE t (x, y); INSERT INTO t VALUES (1, 'a'), (2, x'00'), (NULL, 1.5);");
  run_sql(b_, "CREATE TABLE t (x, y); INSERT INTO t VALUES (NULL, 1.5), (2, x'00'), (1, 'a');");
  const auto ca = census(a_);
  ASSERT_EQ(ca.size(), 1u);
  EXPECT_EQ(ca[0].name, "t");
  EXPECT_EQ(ca[0].rows, 3);
  EXPECT_EQ(ca, census(b_));
  // Name and row count stay equal after this update, so the inequality below can only come from
  // the digest.
  run_sql(b_, "UPDATE t SET y = 'b' WHERE x = 1");
  EXPECT_NE(ca, census(b_));
}

TEST_F(Census, EncodingOfEachType) {
  // One row per table so each digest is of exactly one encoded value.
  run_sql(a_,
          "CREATE TABLE i (v); INSERT INTO i VALUES (1);"
          "CREATE TABLE s (v); INSERT INTO s VALUES ('1');"
          "CREATE TABLE n (v); INSERT INTO n VALUES (NULL);"
          "CREATE TABLE b (v); INSERT INTO b VALUES (x'0102');"
          "CREATE TABLE r (v); INSERT INTO r VALUES (1.0);"
          "CREATE TABLE e (v);");
  // A tag byte leads each value: 0 NULL, 1 integer, 2 real, 3 text, 4 blob. Integers and reals
  // follow as eight little-endian bytes, so 1.0 (bits 0x3FF0000000000000) ends in F0 3F. Text and
  // blobs put an eight-byte little-endian length before their content.
  const Bytes i = {1, 1, 0, 0, 0, 0, 0, 0, 0};
  const Bytes s = {3, 1, 0, 0, 0, 0, 0, 0, 0, '1'};
  const Bytes n = {0};
  const Bytes b = {4, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2};
  const Bytes r = {2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  const auto c = census(a_);
  ASSERT_EQ(c.size(), 6u);  // by name: b, e, i, n, r, s
  EXPECT_EQ(c[0].digest, hashes::sha256(b));
  EXPECT_EQ(c[1].rows, 0);
  EXPECT_EQ(c[1].digest, hashes::sha256(Bytes{}));
  EXPECT_EQ(c[2].digest, hashes::sha256(i));
  EXPECT_EQ(c[3].digest, hashes::sha256(n));
  EXPECT_EQ(c[4].digest, hashes::sha256(r));
  EXPECT_EQ(c[5].digest, hashes::sha256(s));
  // Integer 1 and text '1' must not collide; the tag and the length keep them apart.
  EXPECT_NE(c[2].digest, c[5].digest);
}

TEST_F(Census, QuotedNames) {
  EXPECT_EQ(wallet::quote_identifier("a\"b"), "\"a\"\"b\"");
  run_sql(a_,
          "CREATE TABLE \"we\"\"ird; DROP TABLE x\" (v); INSERT INTO \"we\"\"ird; DROP TABLE x\""
          " VALUES (5);");
  const auto c = census(a_);
  ASSERT_EQ(c.size(), 1u);
  // The listed name is the raw one, without quotes or doubling, so it has to be quoted again
  // wherever it goes into SQL.
  EXPECT_EQ(c[0].name, "we\"ird; DROP TABLE x");
  EXPECT_EQ(c[0].rows, 1);
}

TEST_F(Census, MissingTableFailsWhole) {
  run_sql(a_, "CREATE TABLE t (v);");
  auto counted = wallet::count_table_rows(a_, {"t", "gone"});
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().message(), "wallet database error: no such table: gone");
  // One missing table fails the whole call, even though t exists; no partial list comes back.
  auto digests = wallet::digest_tables(a_, {{"t", 0}, {"gone", 0}});
  ASSERT_FALSE(digests);
  EXPECT_EQ(digests.error().kind, WalletError::Kind::Database);
}

}  // namespace
}  // namespace solvenby
