// The table change count: which writes move it and which do not.
#include "sqlite/table_changes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlite/sqlite_db.h"

namespace solvenby::sql {
namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

Db open_memory() {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  return Db(db);
}

void run(sqlite3* db, const std::string& text) {
  auto r = exec(db, text.c_str());
  ASSERT_TRUE(r) << text << ": " << r.error().text;
}

// A fresh table pair per case: "watched" (three rows, one index) and
// "other" (two rows).
constexpr const char* kTables =
    "CREATE TABLE watched (k INTEGER PRIMARY KEY, v INTEGER NOT NULL UNIQUE);"
    "CREATE INDEX watched_v ON watched (v DESC);"
    "INSERT INTO watched VALUES (1, 10), (2, 20), (3, 30);"
    "CREATE TABLE other (k INTEGER PRIMARY KEY, v INTEGER);"
    "INSERT INTO other VALUES (1, 1), (2, 2);";

TEST(TableChanges, EachWriteToAWatchedTableMovesTheStamp) {
  struct Case {
    const char* sql;
    std::uint64_t watched;    // rows reported in "watched"
    std::int64_t unreported;  // rows changed but never reported
  };
  const std::vector<Case> cases = {
      {"INSERT INTO watched VALUES (4, 40)", 1, 0},
      {"INSERT INTO WATCHED VALUES (4, 40)", 1, 0},  // names are matched without case
      {"UPDATE watched SET v = v + 1 WHERE k >= 2", 2, 0},
      {"UPDATE watched SET v = v WHERE k = 99", 0, 0},
      {"DELETE FROM watched WHERE k = 1", 1, 0},
      {"DELETE FROM watched WHERE true", 3, 0},
      // The insert is reported; the row it replaced is not, nor counted.
      {"INSERT OR REPLACE INTO watched VALUES (1, 20)", 1, 0},
      {"INSERT INTO watched VALUES (1, 11) ON CONFLICT (k) DO UPDATE SET v = excluded.v", 1, 0},
      {"INSERT OR IGNORE INTO watched VALUES (1, 10)", 0, 0},
      // Cleared as a whole, not row by row: no report, but the connection's
      // total moves.
      {"DELETE FROM watched", 0, 3},
      {"DELETE FROM other", 0, 2},
      {"INSERT INTO other VALUES (3, 3)", 0, 0},
      {"DELETE FROM other WHERE true", 0, 0},
      {"CREATE TEMP TABLE t (k INTEGER); INSERT INTO t VALUES (1); DELETE FROM t WHERE true", 0, 0},
      {"SELECT * FROM watched", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Db db = open_memory();
    run(db.get(), kTables);
    TableChanges changes(db.get(), {"watched"});
    const TableChanges::Stamp before = changes.stamp();
    EXPECT_EQ(before, (TableChanges::Stamp{0, 0}));
    run(db.get(), c.sql);
    EXPECT_EQ(changes.stamp(), (TableChanges::Stamp{c.watched, c.unreported}));
  }
}

// A WITHOUT ROWID table is never reported: only the drift shows its writes.
TEST(TableChanges, AWithoutRowidTableMovesOnlyTheDrift) {
  Db db = open_memory();
  run(db.get(), "CREATE TABLE w (k INTEGER PRIMARY KEY, v INTEGER) WITHOUT ROWID");
  TableChanges changes(db.get(), {"w"});
  run(db.get(), "INSERT INTO w VALUES (1, 1), (2, 2)");
  EXPECT_EQ(changes.stamp(), (TableChanges::Stamp{0, 2}));
}

TEST(TableChanges, ARolledBackChangeStaysCounted) {
  Db db = open_memory();
  run(db.get(), kTables);
  TableChanges changes(db.get(), {"other", "watched"});
  {
    auto tx = Transaction::begin(db.get());
    ASSERT_TRUE(tx);
    run(db.get(), "INSERT INTO watched VALUES (4, 40)");
    run(db.get(), "UPDATE other SET v = 0");
  }
  EXPECT_EQ(changes.stamp(), (TableChanges::Stamp{3, 0}));
  // A statement that fails part-way (the second row meets the third's
  // value): the row it changed before the failure was reported, though the
  // statement took it back and the connection's total never counted it.
  EXPECT_FALSE(exec(db.get(), "UPDATE watched SET v = CASE k WHEN 1 THEN 15 ELSE 30 END"));
  EXPECT_EQ(changes.stamp(), (TableChanges::Stamp{4, -1}));
}

TEST(TableChanges, DroppedItLeavesTheConnectionWithoutAHook) {
  Db db = open_memory();
  run(db.get(), kTables);
  std::optional<TableChanges> changes;
  changes.emplace(db.get(), std::vector<std::string>{"watched"});
  changes.reset();
  int calls = 0;
  // The connection's hook is free again and nothing of the dropped counter
  // is called.
  EXPECT_EQ(
      sqlite3_update_hook(
          db.get(),
          [](void* n, int, const char*, const char*, sqlite3_int64) { ++*static_cast<int*>(n); },
          &calls),
      nullptr);
  run(db.get(), "INSERT INTO watched VALUES (4, 40)");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace solvenby::sql
