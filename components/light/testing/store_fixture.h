// A temporary folder with a regression-test header store, and helpers that
// reach into its rows the way damage would.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "light/headers/header_store.h"
#include "light/testing/header_chain.h"

namespace solvenby::light_testing {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "light-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs one statement on a connection; fails the test on an error.
inline void sql_run(sqlite3* db, const std::string& text) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << text << ": " << (err ? err : "");
  sqlite3_free(err);
}

// One integer from a query, or none.
inline std::optional<std::int64_t> sql_int(sqlite3* db, const std::string& text) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::int64_t> out;
  if (sqlite3_step(st) == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return out;
}

inline std::string hex_blob(const Hash256& id) {
  static const char* digits = "0123456789abcdef";
  std::string s = "x'";
  for (auto b : id.bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s + "'";
}

class StoreTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return folder_.path() / "headers.db"; }

  HeaderStore open_store(const NetworkParams& params = regtest()) {
    auto s = HeaderStore::open(db_path(), params);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
    return std::move(*s);
  }

  TempFolder folder_;
};

}  // namespace solvenby::light_testing
