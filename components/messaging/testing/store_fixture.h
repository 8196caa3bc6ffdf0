// A fresh folder per test with the path of a chat store in it, the chat
// keys the tests use, and plain access to the file for tests that change it
// behind the store's back (only while no store holds it).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace solvenby::messaging::testing {

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "chat-test-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) folder_ = made;
    path_ = folder_ / "chat.db";
  }
  ~StoreFixture() override {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& path() const { return path_; }
  static Bytes key(std::uint8_t b) { return Bytes(32, b); }

  // Runs SQL on the file through a connection of its own.
  void raw_exec(const std::string& text) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << text;
    sqlite3_free(err);
    sqlite3_close(db);
  }
  // The first column of the first row, as an integer (-1 when no row).
  std::int64_t raw_int(const std::string& text) const {
    sqlite3* db = nullptr;
    std::int64_t out = -1;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace solvenby::messaging::testing
