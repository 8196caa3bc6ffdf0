// TableChanges: a count of the rows written through one connection to a
// chosen set of its tables, so a value read from those tables can be kept
// until one of them changes, whatever is written to the others.
//
// It holds the connection's update hook (SQLite keeps one per connection:
// nothing else may set one while it lives) and clears it when dropped, so
// it must be dropped before the connection closes. Each row inserted,
// updated or deleted through the connection in a watched table is reported
// by the hook and counted when the change is made: a change later rolled
// back still counts (the count only grows). Changes made through other
// connections are not seen at all (PRAGMA data_version covers those).
//
// Some changes SQLite never reports through the hook:
// - a DELETE without WHERE, which SQLite runs by clearing the table (give
//   such a statement "WHERE true" and its rows are deleted, and reported,
//   one by one);
// - the rows a REPLACE conflict removes (the row it inserts is reported, so
//   the table's count still moves);
// - the rows of WITHOUT ROWID and virtual tables;
// - DROP TABLE and other schema changes.
// The first and third still move the connection's total of changed rows,
// which the hook's reports in all tables otherwise match, so the stamp also
// carries how far that total has drifted from the reports: a table cleared
// unreported moves it (as does a statement that failed after some of its
// rows were reported, which only costs a needless re-read). Code that
// clears a watched table should still write "WHERE true": the drift is a
// backstop, and a failed statement reporting exactly as many rows as an
// unreported clear removed would hide that clear from it.
//
// The hook runs on the thread stepping the statement, so the stamp is read
// under whatever keeps the connection to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace solvenby::sql {

class TableChanges {
 public:
  struct Stamp {
    // Rows of the watched tables reported so far.
    std::uint64_t watched = 0;
    // The connection's total of changed rows minus the rows reported in any
    // table.
    std::int64_t unreported = 0;
    bool operator==(const Stamp&) const = default;
  };

  // Starts counting writes through `db` to `tables` (names compared without
  // regard to case, in any attached database).
  TableChanges(sqlite3* db, std::vector<std::string> tables);
  ~TableChanges();
  TableChanges(const TableChanges&) = delete;
  TableChanges& operator=(const TableChanges&) = delete;

  // Where the counts are now: equal stamps mean no row of a watched table
  // changed through this connection in between.
  Stamp stamp() const {
    return Stamp{watched_, static_cast<std::int64_t>(sqlite3_total_changes64(db_)) - reported_};
  }

 private:
  static void on_update(void* self, int op, const char* database, const char* table,
                        sqlite3_int64 rowid);

  sqlite3* db_;
  std::vector<std::string> tables_;
  std::uint64_t watched_ = 0;
  std::int64_t reported_ = 0;
};

}  // namespace solvenby::sql
