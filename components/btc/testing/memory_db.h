// A SQLite connection for the store's and the wallet's tests: in memory,
// or on a file the test names; closed when dropped.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace solvenby::btc::test {

class TestDb {
 public:
  explicit TestDb(const std::string& path = ":memory:") {
    sqlite3_open_v2(path.c_str(), &db_,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
  }
  ~TestDb() { close(); }
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  sqlite3* get() const { return db_; }
  // Hands the connection over (to a wallet that owns it).
  sqlite3* release() {
    sqlite3* d = db_;
    db_ = nullptr;
    return d;
  }
  void close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  // Runs a batch; false (and the text in error()) when it fails.
  bool exec(const std::string& sql) {
    char* err = nullptr;
    const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
    error_ = err != nullptr ? err : "";
    sqlite3_free(err);
    return ok;
  }
  const std::string& error() const { return error_; }

  // The first column of the first row as text ("NULL" for NULL), or none.
  std::optional<std::string> text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> out;
    if (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      out = t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : "NULL";
    }
    sqlite3_finalize(s);
    return out;
  }
  std::int64_t count(const std::string& table) {
    return std::stoll(text("SELECT count(*) FROM " + table).value_or("-1"));
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace solvenby::btc::test
