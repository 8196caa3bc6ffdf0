/*
 * Checks the statement cache against a small in-memory SQLite table. A taken statement belongs to
 * its holder until the scope ends, then returns to the cache reset and unbound for the next use of
 * the same text. The tests follow that cycle through reuse, eviction and overlapping use.
 */
#include "messaging/store/statement_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby::messaging {
namespace {

// Declared before the cache in each test, so it is destroyed after it and the connection outlives
// the cached statements.
struct MemoryDb {
  sqlite3* db = nullptr;
  MemoryDb() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);", nullptr, nullptr, nullptr);
  }
  ~MemoryDb() { sqlite3_close_v2(db); }
};

TEST(StatementCache, ReusesUnboundStatementsAndKeepsSixteen) {
  MemoryDb m;
  StatementCache cache(m.db);
  sqlite3_stmt* first = nullptr;
  {
    auto a = cache.take("SELECT v FROM t WHERE v > ?1 ORDER BY v");
    ASSERT_TRUE(a);
    first = (*a)->raw();
    ASSERT_TRUE((*a)->bind(1, std::int64_t{1}));
    ASSERT_TRUE(*(*a)->step());
    EXPECT_EQ(*(*a)->int64(0), 2);
  }
  EXPECT_EQ(cache.idle(), 1u);
  {
    auto again = cache.take("SELECT v FROM t WHERE v > ?1 ORDER BY v");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->raw(), first);
    // Reset and unbound: NULL compares as nothing, so no row.
    EXPECT_FALSE(*(*again)->step());
  }
  // Each result is dropped at once, so twenty new texts go idle one after another and overfill the
  // cache.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(cache.take("SELECT " + std::to_string(i)));
  EXPECT_EQ(cache.idle(), StatementCache::kCapacity);
  auto evicted = cache.take("SELECT v FROM t WHERE v > ?1 ORDER BY v");
  ASSERT_TRUE(evicted);
  EXPECT_NE((*evicted)->raw(), first);  // the oldest went first
}

TEST(StatementCache, NestedUsesOfOneTextGetTheirOwnStatements) {
  MemoryDb m;
  StatementCache cache(m.db);
  auto outer = cache.take("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(outer);
  ASSERT_TRUE(*(*outer)->step());
  {
    auto inner = cache.take("SELECT v FROM t ORDER BY v");
    ASSERT_TRUE(inner);
    // The text matches, but the outer statement is still in use; sharing it would move the outer
    // cursor.
    EXPECT_NE((*inner)->raw(), (*outer)->raw());
    ASSERT_TRUE(*(*inner)->step());
  }
  ASSERT_TRUE(*(*outer)->step());
  EXPECT_EQ(*(*outer)->int64(0), 2);  // the inner use left the outer one where it was
  EXPECT_FALSE(cache.take("NOT SQL"));
}

}  // namespace
}  // namespace solvenby::messaging
