/*
 * Opens and locks a chat store's SQLite file, and holds the schema text together with the probes
 * that tell which parts of it a file already has. open_connection puts the raw handle into a
 * ChatDb at once, so each later return either closes it or hands it on. The other functions borrow
 * a plain sqlite3 pointer and keep nothing between calls. The schema declares no foreign keys, so
 * SQLite itself does not keep rows that point across tables in step.
 */
#include "messaging/store/connection.h"

#include <system_error>

#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {

namespace {

// SQLite may answer with an extended code, whose low byte is the primary one: 517
// (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY. Comparing the whole code would miss such
// answers.
bool is_busy(const SqliteError& e) {
  const int primary = e.code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Reads the first column of the first row as a flag. No row at all counts as false, not as an
// error.
Result<bool, ChatError> query_bool(sqlite3* db, const char* text) {
  auto st = sql::prepare(db, text);
  if (!st) return fail(ChatError::from(st.error()));
  auto row = st->step();
  if (!row) return fail(ChatError::from(row.error()));
  if (!*row) return false;
  auto v = st->int64(0);
  if (!v) return fail(ChatError::from(v.error()));
  return *v != 0;
}

// Has no IF NOT EXISTS, unlike the later batches, so it fails on a file that already holds these
// tables. AUTOINCREMENT keeps SQLite from giving a deleted outbox row's id to a new one, which
// matters because message_posts refers to outbox rows by id. out_tag may be NULL in many sessions,
// since UNIQUE does not compare NULLs.
constexpr const char* kBatch1 = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE invites (tag BLOB PRIMARY KEY, mailbox_tag BLOB NOT NULL UNIQUE, sealed BLOB NOT NULL,
                      expires INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE accepted (tag BLOB PRIMARY KEY, sealed BLOB NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE contacts (id INTEGER PRIMARY KEY, curve_tag BLOB NOT NULL UNIQUE, record BLOB NOT NULL,
                       name BLOB NOT NULL, relays BLOB NOT NULL);
CREATE TABLE sessions (id INTEGER PRIMARY KEY, contact INTEGER NOT NULL, mailbox_tag BLOB NOT NULL UNIQUE,
                       out_tag BLOB UNIQUE, record BLOB NOT NULL, session BLOB NOT NULL);
CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, tag BLOB NOT NULL UNIQUE,
                     session INTEGER NOT NULL, contact INTEGER NOT NULL, ready INTEGER NOT NULL,
                     sealed BLOB NOT NULL, control INTEGER NOT NULL DEFAULT 0);
CREATE INDEX outbox_by_session ON outbox (session);
CREATE TABLE seen (tag BLOB PRIMARY KEY, expires INTEGER NOT NULL);
CREATE INDEX sessions_by_contact ON sessions (contact);
CREATE TABLE messages (id INTEGER PRIMARY KEY, contact INTEGER NOT NULL, tag BLOB NOT NULL UNIQUE,
                       body BLOB NOT NULL);
CREATE INDEX messages_by_contact ON messages (contact, id);
)sql";

// key_tag ties each restart mark to the fallback key it came through, so the marks can be dropped
// key by key.
constexpr const char* kBatch2 = R"sql(
CREATE TABLE IF NOT EXISTS reconnect (curve_tag BLOB PRIMARY KEY, sealed BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS reconnect_seen (tag BLOB PRIMARY KEY, key_tag BLOB NOT NULL);
)sql";

// member_tag is unique in group_links but not in group_waiting: a member has at most one link row
// under a tag, while several texts can wait for it. The index on (grp, id) yields one group's
// messages in id order without a sort.
constexpr const char* kBatch3 = R"sql(
CREATE TABLE IF NOT EXISTS groups (id INTEGER PRIMARY KEY, gid_tag BLOB NOT NULL UNIQUE,
                                   inbox_tag BLOB NOT NULL UNIQUE, active INTEGER NOT NULL,
                                   record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS group_links (id INTEGER PRIMARY KEY, grp INTEGER NOT NULL,
                                        member_tag BLOB NOT NULL UNIQUE, record BLOB NOT NULL,
                                        session BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS group_links_by_group ON group_links (grp);
CREATE TABLE IF NOT EXISTS group_waiting (id INTEGER PRIMARY KEY, grp INTEGER NOT NULL,
                                          member_tag BLOB NOT NULL, sealed BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS group_waiting_by_member ON group_waiting (member_tag);
CREATE TABLE IF NOT EXISTS group_messages (id INTEGER PRIMARY KEY, grp INTEGER NOT NULL,
                                           tag BLOB NOT NULL UNIQUE, body BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS group_messages_by_group ON group_messages (grp, id);
)sql";

// IF NOT EXISTS leaves a table that is already there as it is and adds no column to it. A `later`
// table without `sender` therefore still lacks it after this batch, which later_has_sender can
// tell.
constexpr const char* kBatch4 = R"sql(
CREATE TABLE IF NOT EXISTS later (tag BLOB PRIMARY KEY, scope BLOB NOT NULL,
                                  first_seen INTEGER NOT NULL, sender BLOB);
CREATE INDEX IF NOT EXISTS later_by_scope ON later (scope, first_seen);
)sql";

// The two-column primary keys allow one address tag under several owners and on several relays,
// but each pair only once.
constexpr const char* kBatch5 = R"sql(
CREATE TABLE IF NOT EXISTS mailbox_book (owner BLOB PRIMARY KEY, sealed BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS book_addresses (tag BLOB NOT NULL, owner BLOB NOT NULL,
                                           PRIMARY KEY (tag, owner));
CREATE TABLE IF NOT EXISTS own_addresses (tag BLOB PRIMARY KEY);
CREATE TABLE IF NOT EXISTS exposed_on (tag BLOB NOT NULL, relay BLOB NOT NULL, until INTEGER NOT NULL,
                                       PRIMARY KEY (tag, relay));
)sql";

// Which outbox rows carry which own message (by its row tag), and whether a
// relay took one: what a message's send state is read from. A group text
// still waiting for a member's link has its group_waiting rows there too.
constexpr const char* kBatch6 = R"sql(
CREATE TABLE IF NOT EXISTS message_posts (outbox INTEGER PRIMARY KEY, message BLOB NOT NULL,
                                          posted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS message_posts_by_message ON message_posts (message);
CREATE TABLE IF NOT EXISTS waiting_posts (waiting INTEGER PRIMARY KEY, message BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS waiting_posts_by_message ON waiting_posts (message);
)sql";

}  // namespace

ChatDb& ChatDb::operator=(ChatDb&& o) noexcept {
  // Without this test a self-move would close the connection and leave the object empty.
  if (this != &o) {
    close();
    db_ = o.db_;
    // Both objects would otherwise close the same handle.
    o.db_ = nullptr;
  }
  return *this;
}

void ChatDb::close() {
  // With statements still open, sqlite3_close_v2 puts off the real close until the last of them is
  // finalized, so the file lock can outlast this call.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<ChatDb, ChatError> open_connection(const std::filesystem::path& path, bool create) {
  if (create) {
    // symlink_status does not follow links, so a dangling symlink also counts as something there.
    std::error_code ec;
    // Any metadata failure counts as nothing there.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec)
      return fail(ChatError::of(ChatError::Kind::AlreadyExists));
  }
  sqlite3* raw = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection: two threads must not use it at the
  // same time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually returns a handle even when the open fails, and it must be closed too. Owning it
  // before rc is looked at covers that case, and the error text is still read before db goes away.
  ChatDb db(raw);
  if (rc != SQLITE_OK) return fail(ChatError::from(sql::last_error(raw, rc)));
  sqlite3_busy_timeout(raw, 0);
  // The order matters. With exclusive locking set before the first WAL access, SQLite needs no
  // shared-memory file. The empty transaction then takes the lock, which exclusive mode keeps
  // after the COMMIT. Opening does not read the file's content, so a file that is no database
  // fails only here.
  for (const char* step : {"PRAGMA locking_mode = EXCLUSIVE; PRAGMA secure_delete = ON;",
                           "PRAGMA journal_mode = WAL;", "BEGIN EXCLUSIVE; COMMIT;"}) {
    auto r = sql::exec(raw, step);
    if (!r) {
      if (is_busy(r.error())) return fail(ChatError::of(ChatError::Kind::Locked));
      return fail(ChatError::from(r.error()));
    }
  }
  return db;
}

// Success means only that the statement gave an answer. If the mode cannot be changed SQLite may
// name the one still in force (an in-memory database says "memory"), so the caller has to compare
// the text with "delete". No row or a NULL gives an empty string.
Result<std::string, ChatError> journal_delete(sqlite3* db) {
  auto st = sql::prepare(db, "PRAGMA journal_mode = DELETE");
  if (!st) return fail(ChatError::from(st.error()));
  auto row = st->step();
  if (!row) return fail(ChatError::from(row.error()));
  if (!*row) return std::string();
  auto text = st->opt_text(0);
  if (!text) return fail(ChatError::from(text.error()));
  return text->value_or("");
}

// Skipping or failing loses no data: committed pages stay in the write-ahead log and are still
// read from there. Null is accepted, as from a closed ChatDb.
void checkpoint(sqlite3* db) {
  if (db) (void)sql::exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Any n outside 1 to 5 yields the sixth batch, so a loop over the batches needs its own upper
// bound.
const char* schema_batch(int n) {
  switch (n) {
    case 1: return kBatch1;
    case 2: return kBatch2;
    case 3: return kBatch3;
    case 4: return kBatch4;
    case 5: return kBatch5;
    default: return kBatch6;
  }
}

Result<bool, ChatError> outbox_has_control(sqlite3* db) {
  return query_bool(db, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('outbox') WHERE name = 'control')");
}

Result<bool, ChatError> has_mailbox_book(sqlite3* db) {
  return query_bool(db, "SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'mailbox_book')");
}

Result<bool, ChatError> later_has_sender(sqlite3* db) {
  return query_bool(db, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('later') WHERE name = 'sender')");
}

// Opens no transaction of its own. Unless the caller has one open, the statements before a failing
// one stay in effect.
Result<void, ChatError> run_batch(sqlite3* db, const char* batch) {
  auto r = sql::exec(db, batch);
  if (!r) return fail(ChatError::from(r.error()));
  return {};
}

}  // namespace solvenby::messaging
