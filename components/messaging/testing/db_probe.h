// Looking into a chat store's connection from a test: every row of every
// table as one text (to see that nothing changed), row counts, and faults
// injected at the n-th row write through temporary triggers, which vanish
// with the connection and never touch the file's schema.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/hex.h"

namespace solvenby::messaging::testing {

inline std::vector<std::string> main_tables(sqlite3* db) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

// Every row of every table, in a fixed order, as text.
inline std::string snapshot(sqlite3* db) {
  std::string out;
  for (const std::string& table : main_tables(db)) {
    out += "[" + table + "]\n";
    sqlite3_stmt* st = nullptr;
    const std::string q = "SELECT * FROM main.\"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) continue;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
        const int n = sqlite3_column_bytes(st, c);
        out += hex::encode(ByteView(p, p ? static_cast<std::size_t>(n) : 0)) + "|";
      }
      out += "\n";
    }
    sqlite3_finalize(st);
  }
  return out;
}

inline std::int64_t count_rows(sqlite3* db, const std::string& query) {
  sqlite3_stmt* st = nullptr;
  std::int64_t out = -1;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return out;
}

// Makes the n-th row write (insert, update or delete on any table) after
// `fail_at` fail; 0 fails none. Counting restarts with each call.
class WriteFaults {
 public:
  explicit WriteFaults(sqlite3* db) : db_(db) {
    exec("CREATE TEMP TABLE IF NOT EXISTS write_fault (n INTEGER NOT NULL, at INTEGER NOT NULL)");
    exec("DELETE FROM temp.write_fault; INSERT INTO temp.write_fault VALUES (0, 0)");
    for (const std::string& table : main_tables(db)) {
      for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
        exec("CREATE TEMP TRIGGER IF NOT EXISTS \"fault_" + table + "_" + op + "\" BEFORE " + op + " ON main.\"" +
             table +
             "\" BEGIN UPDATE write_fault SET n = n + 1;"
             " SELECT RAISE(ABORT, 'injected write fault') WHERE (SELECT n = at FROM temp.write_fault); END");
      }
    }
  }
  void fail_at(std::int64_t at) {
    exec("UPDATE temp.write_fault SET n = 0, at = " + std::to_string(at));
  }
  // Whether every trigger was made.
  bool ok() const { return ok_; }

 private:
  void exec(const std::string& text) { ok_ &= sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3* db_;
  bool ok_ = true;
};

}  // namespace solvenby::messaging::testing
