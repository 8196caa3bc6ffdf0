// The one connection of a chat store to "chat.db": opened read-write in
// SQLite's no-mutex mode, never waiting for a lock (busy timeout 0), in
// exclusive locking mode with WAL journaling and secure delete, and locked
// at once by an empty exclusive transaction, so a second opener in this or
// any other process fails with Locked instead of waiting. Also the schema
// batches and the migration probes.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "common/result.h"
#include "messaging/seal/error.h"

namespace solvenby::messaging {

// Owns one sqlite3 connection; closes it when dropped.
class ChatDb {
 public:
  ChatDb() = default;
  explicit ChatDb(sqlite3* db) : db_(db) {}
  ChatDb(ChatDb&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  ChatDb& operator=(ChatDb&& o) noexcept;
  ChatDb(const ChatDb&) = delete;
  ChatDb& operator=(const ChatDb&) = delete;
  ~ChatDb() { close(); }

  sqlite3* get() const { return db_; }
  void close();

 private:
  sqlite3* db_ = nullptr;
};

// With `create`, anything at the path (file or folder) is AlreadyExists and
// SQLite may make the file; without it the file must be there. A file that
// does not open is Storage; a busy or locked answer to the settings is
// Locked, with the connection closed.
Result<ChatDb, ChatError> open_connection(const std::filesystem::path& path, bool create);

// "PRAGMA journal_mode = DELETE": the mode SQLite reports.
Result<std::string, ChatError> journal_delete(sqlite3* db);
// "PRAGMA wal_checkpoint(TRUNCATE)", its result and failure ignored.
void checkpoint(sqlite3* db);

// The schema, five batches; 2 to 5 may run again on a current file.
const char* schema_batch(int n);

// Migration probes.
Result<bool, ChatError> outbox_has_control(sqlite3* db);
Result<bool, ChatError> has_mailbox_book(sqlite3* db);
Result<bool, ChatError> later_has_sender(sqlite3* db);

// Runs a batch; any failure is Storage.
Result<void, ChatError> run_batch(sqlite3* db, const char* batch);

}  // namespace solvenby::messaging
