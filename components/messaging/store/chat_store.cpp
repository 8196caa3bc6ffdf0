/*
 * Creates and opens the encrypted chat store, a SQLite file whose account, name, relay list and
 * pins are sealed under keys drawn from the chat key. Creation builds the whole file under a
 * temporary name, links it to its real path and then goes through the same open as an existing
 * store. Open checks the schema number, unseals the account and brings older tables up to date
 * before it hands out a store. The store's one core is shared by the small face objects that carry
 * the real operations. The helpers at the top bind arguments, step statements and turn SQLite
 * failures into ChatError for them.
 */
#include "messaging/store/chat_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "common/hex.h"
#include "common/utf8.h"
#include "messaging/store/sql_args.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {

namespace fs = std::filesystem;

namespace detail {

// Binds the arguments in order, counting from 1 as SQLite does, so the first fills ?1 and the
// second ?2. Stops at the first failure with the earlier ones already bound.
Result<void, ChatError> bind_all(sql::Statement& st, std::initializer_list<Arg> args) {
  int i = 1;
  for (const auto& a : args) {
    Result<void, SqliteError> r;
    // Byte views are bound as blobs and string views as text. SQLite never finds a blob equal to a
    // text of the same bytes, so an argument's type must match how the column was written.
    if (const auto* n = std::get_if<std::int64_t>(&a)) r = st.bind(i, *n);
    else if (const auto* b = std::get_if<ByteView>(&a)) r = st.bind(i, *b);
    else r = st.bind_text(i, std::get<std::string_view>(a));
    if (!r) return fail(storage(r.error()));
    ++i;
  }
  return {};
}

Result<void, ChatError> run_bound(sql::Statement& st, std::initializer_list<Arg> args) {
  SOLVENBY_TRY(bind_all(st, args));
  auto r = st.run();
  if (!r) return fail(storage(r.error()));
  return {};
}

// The first column of the first row as an integer; 0 without a row.
Result<std::int64_t, ChatError> int_bound(sql::Statement& st, std::initializer_list<Arg> args) {
  SOLVENBY_TRY(bind_all(st, args));
  auto row = st.step();
  if (!row) return fail(storage(row.error()));
  // A missing row and a stored 0 look the same here; a caller that must tell them apart steps with
  // next_row instead.
  if (!*row) return 0;
  auto v = st.int64(0);
  if (!v) return fail(storage(v.error()));
  return *v;
}

// False means the rows have run out, while a failed step is an error, so a loop can't mistake a
// broken read for the end.
Result<bool, ChatError> next_row(sql::Statement& st) {
  auto row = st.step();
  if (!row) return fail(storage(row.error()));
  return *row;
}

// Returns bytes the caller owns, which outlive the next step; blob_view gives the same column
// without that.
Result<Bytes, ChatError> blob_at(const sql::Statement& st, int col) {
  auto v = st.blob(col);
  if (!v) return fail(storage(v.error()));
  return std::move(*v);
}

// Points into SQLite's own memory: the view dies when the statement is stepped, reset or
// finalized, or the column is converted to another type.
ByteView blob_view(const sql::Statement& st, int col) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.raw(), col));
  const int size = sqlite3_column_bytes(st.raw(), col);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back as
  // an empty view.
  if (data == nullptr || size <= 0) return {};
  return {data, static_cast<std::size_t>(size)};
}

Result<std::int64_t, ChatError> int_at(const sql::Statement& st, int col) {
  auto v = st.int64(col);
  if (!v) return fail(storage(v.error()));
  return *v;
}

}  // namespace detail

namespace {

using detail::kAccountLabel;
using detail::kNameLabel;
using detail::kRelaysLabel;
using detail::kPinsLabel;

using detail::Arg;
using detail::bind_all;
using detail::int_bound;
using detail::run_bound;
using detail::storage;

// Appends to the file name itself, without a separator: "chat.db" with "-wal" gives "chat.db-wal".
fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

// Looks at the name without following it, so a dangling symlink counts as present. A lookup that
// fails for another reason counts as absent.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void remove_with_companions(const fs::path& p) {
  for (std::string_view s : {"", "-wal", "-journal"}) ::unlink(with_suffix(p, s).c_str());
}

// Makes the new directory entry durable, which syncing the file alone doesn't promise. Best
// effort: the store is already complete, so failures are ignored.
void sync_folder(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// For the store under construction, which has no cache.
Result<void, ChatError> exec_bound(sqlite3* db, std::string_view text, std::initializer_list<Arg> args) {
  auto st = sql::prepare(db, text);
  if (!st) return fail(storage(st.error()));
  return run_bound(*st, args);
}

// The chat name rule: at most 64 characters of UTF-8.
bool name_fits(std::string_view name) {
  // Counts characters, not bytes: 64 letters of two bytes each, 128 bytes in all, fit, and a 65th
  // doesn't.
  return utf8::is_valid(name) && utf8::count(name) <= kMaxNameChars;
}

}  // namespace

// The "identity" label must be the same here and in account_from_json, which passes it when
// reading the pickle back.
Result<Secret, ChatError> account_to_json(const olm::Account& account) {
  return pickle_to_json(account.pickle(), "identity");
}

Result<olm::Account, ChatError> account_from_json(ByteView json) {
  const Secret pickle = SOLVENBY_TRY(pickle_from_json(json, "identity"));
  return olm::Account::from_pickle(pickle.view());
}

// Creation.

Result<ChatStore, ChatError> ChatStore::create_new(const fs::path& path, ByteView chat_key,
                                                   std::uint64_t identity_number, const RandomSource& random) {
  auto account = olm::Account::create(random);
  if (!account) return fail(std::move(account).error());
  NewStore start;
  start.identity_number = identity_number;
  return create(path, chat_key, *account, start, random);
}

Result<ChatStore, ChatError> ChatStore::create(const fs::path& path, ByteView chat_key, const olm::Account& account,
                                               const NewStore& start, const RandomSource& random) {
  // Side files count too: SQLite finds a journal or WAL by name, so a stray one could be applied
  // to the new database.
  for (std::string_view s : {"", "-wal", "-journal"})
    if (exists_any(with_suffix(path, s))) return fail(ChatError::of(ChatError::Kind::AlreadyExists));

  std::array<std::uint8_t, 16> name_bytes{};
  if (!random.fill(name_bytes)) return fail(ChatError::of(ChatError::Kind::Random));
  // The temporary file sits beside the target because a hard link can't cross file systems.
  // "chat.db" becomes "chat.db.new." and 32 hex digits.
  const fs::path temp = with_suffix(path, ".new." + hex::encode(name_bytes));

  // Owner-only from the start: SQLite's side files take the file's mode.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return fail(ChatError::of(ChatError::Kind::AlreadyExists));
    return fail(ChatError::from(std::error_code(errno, std::generic_category())));
  }
  ::close(fd);

  auto build = [&]() -> Result<void, ChatError> {
    ChatDb db = SOLVENBY_TRY(open_connection(temp, false));
    const StoreKeys keys = seal::store_keys(chat_key);
    sqlite3* raw = db.get();
    // No store stands over the new file yet, so its first rows are written
    // in a transaction on the bare connection; a failure drops the file.
    SOLVENBY_TRY(transaction_on(raw, [&]() -> Result<void, ChatError> {
      // Checked before the first table is made, so a bad name or relay list ends the transaction
      // with nothing written.
      if (!name_fits(start.name)) return fail(ChatError::of(ChatError::Kind::TooLong));
      if (!payload::relays_valid(start.relays)) return fail(ChatError::of(ChatError::Kind::BadRelays));
      for (int batch = 1; batch <= 6; ++batch) SOLVENBY_TRY(run_batch(raw, schema_batch(batch)));

      // Stored as a single unsealed byte; open compares the value with exactly that, so the two
      // places must change together.
      const std::uint8_t schema = 2;
      SOLVENBY_TRY(exec_bound(raw, "INSERT INTO meta (key, value) VALUES ('schema', ?1)", {ByteView(&schema, 1)}));
      {
        // The inner block ends the life of the plain account JSON as soon as its sealed form is
        // stored.
        const Secret json = SOLVENBY_TRY(account_to_json(account));
        const Bytes sealed = SOLVENBY_TRY(seal::seal(keys.seal.view(), kAccountLabel, json.view(), random));
        SOLVENBY_TRY(exec_bound(raw, "INSERT INTO meta (key, value) VALUES ('account', ?1)", {ByteView(sealed)}));
      }
      const Bytes name = SOLVENBY_TRY(seal::seal(keys.seal.view(), kNameLabel, as_bytes(start.name), random));
      SOLVENBY_TRY(exec_bound(raw, "INSERT INTO meta (key, value) VALUES ('name', ?1)", {ByteView(name)}));
      const Bytes relays = SOLVENBY_TRY(
          seal::seal(keys.seal.view(), kRelaysLabel, encode_relays(start.relay_version, start.relays), random));
      SOLVENBY_TRY(exec_bound(raw, "INSERT INTO meta (key, value) VALUES ('relays', ?1)", {ByteView(relays)}));
      const Bytes pins = SOLVENBY_TRY(seal::seal(keys.seal.view(), kPinsLabel, empty_pin_list(), random));
      SOLVENBY_TRY(exec_bound(raw, "INSERT INTO meta (key, value) VALUES ('relay_pins', ?1)", {ByteView(pins)}));
      const Bytes number = u64_bytes(start.identity_number);
      SOLVENBY_TRY(exec_bound(raw, "INSERT OR REPLACE INTO meta (key, value) VALUES ('identity_number', ?1)",
                              {ByteView(number)}));
      return {};
    }));

    // SQLite reports the journal mode in force even when it couldn't switch, so the answer is
    // checked. Rows left in a WAL would stay behind under the temporary name, as the link carries
    // the main file alone.
    const std::string mode = SOLVENBY_TRY(journal_delete(raw));
    std::string lower = mode;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower != "delete") return fail(ChatError::damage("could not finish the store"));
    db.close();
    if (exists_any(with_suffix(temp, "-wal"))) return fail(ChatError::damage("could not finish the store"));

    // Unlike a rename, link fails when the target exists, so a store that appeared since the first
    // check is never overwritten.
    if (::link(temp.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return fail(ChatError::of(ChatError::Kind::AlreadyExists));
      return fail(ChatError::from(std::error_code(errno, std::generic_category())));
    }
    return {};
  };
  auto built = build();
  // Runs after success too: the linked file then has two names, and removing the temporary one
  // leaves the data under the real path.
  remove_with_companions(temp);
  if (!built) return fail(std::move(built).error());
  sync_folder(path);
  return open(path, chat_key);
}

// Opening.

Result<ChatStore, ChatError> ChatStore::open(const fs::path& path, ByteView chat_key) {
  ChatDb db = SOLVENBY_TRY(open_connection(path, false));
  StoreKeys keys = seal::store_keys(chat_key);
  sqlite3* raw = db.get();

  // Reads one value on the bare connection, as no store exists yet. An absent row is an empty
  // optional, not an error, so each caller can name what is missing.
  auto read_value = [&](const char* text) -> Result<std::optional<Bytes>, ChatError> {
    auto st = sql::prepare(raw, text);
    if (!st) return fail(storage(st.error()));
    auto row = st->step();
    if (!row) return fail(storage(row.error()));
    if (!*row) return std::optional<Bytes>();
    auto v = st->blob(0);
    if (!v) return fail(storage(v.error()));
    return std::optional<Bytes>(std::move(*v));
  };

  const auto schema = SOLVENBY_TRY(read_value("SELECT value FROM meta WHERE key = 'schema'"));
  if (!schema) return fail(ChatError::damage("no chat schema"));
  if (*schema != Bytes{2}) return fail(ChatError::damage("unknown chat schema"));

  const auto sealed_account = SOLVENBY_TRY(read_value("SELECT value FROM meta WHERE key = 'account'"));
  if (!sealed_account) return fail(ChatError::damage("no chat identity"));
  // A wrong chat key shows here, before any migration has run.
  auto opened = seal::open(keys.seal.view(), kAccountLabel, *sealed_account);
  if (!opened) return fail(std::move(opened).error());
  olm::Account account = SOLVENBY_TRY(account_from_json(opened->view()));
  opened->clear();

  // Asked before batch 5 runs, since that batch makes the book's tables; asked later, the answer
  // would be yes for older stores too and their migration would be skipped.
  const bool book = SOLVENBY_TRY(has_mailbox_book(raw));

  // These batches run on every open, even right after create has run them, so each must be
  // harmless on tables that already exist.
  SOLVENBY_TRY(run_batch(raw, schema_batch(2)));
  SOLVENBY_TRY(run_batch(raw, schema_batch(3)));
  SOLVENBY_TRY(run_batch(raw, schema_batch(4)));
  // SQLite's ADD COLUMN has no "if not exists" form and fails on a duplicate, so each column is
  // looked for first. The default gives existing rows a value for the NOT NULL column.
  if (!SOLVENBY_TRY(outbox_has_control(raw)))
    SOLVENBY_TRY(run_batch(raw, "ALTER TABLE outbox ADD COLUMN control INTEGER NOT NULL DEFAULT 0"));
  if (!SOLVENBY_TRY(later_has_sender(raw))) SOLVENBY_TRY(run_batch(raw, "ALTER TABLE later ADD COLUMN sender BLOB"));

  ChatStore store(std::move(account), std::move(db), std::move(keys));
  if (!book) SOLVENBY_TRY(store.migrate_mailbox_book());
  // Repeats what the migration did for an older store, and covers stores that already had the
  // book.
  SOLVENBY_TRY(run_batch(store.db(), schema_batch(5)));
  SOLVENBY_TRY(run_batch(store.db(), schema_batch(6)));
  store.checkpoint();
  return store;
}

// A store from before the mailbox book: its tables made, every mailbox it
// listens on exposed for good on every own relay (peers that only know the
// base addresses keep reaching it), and every session record sealed again
// in the current form; all in one transaction, so a failure leaves the
// file as it was and the next open tries again.
Result<void, ChatError> ChatStore::migrate_mailbox_book() {
  SOLVENBY_TRY(core_.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(run_batch(core_.db(), schema_batch(5)));
    const RelayList relays = SOLVENBY_TRY(this->relays().own_relays());
    for (const std::string& relay : relays) {
      const Hash256 relay_tag = core_.tag("relay", as_bytes(relay));
      for (std::string_view query : {"SELECT mailbox_tag FROM sessions", "SELECT mailbox_tag FROM invites",
                                     "SELECT inbox_tag FROM groups"}) {
        // Each run adds one row per mailbox of one table for one relay: with 2 relays, 5 sessions,
        // 1 invite and 2 groups, six statements offer 16 rows. The concatenated text comes from
        // the fixed list above; the values are bound.
        SOLVENBY_TRY(core_.exec("INSERT OR IGNORE INTO exposed_on (tag, relay, until)\n"
                          "SELECT t.*, ?1, ?2 FROM (" + std::string(query) + ") t",
                          {relay_tag.view(), static_cast<std::int64_t>(kForever)}));
      }
    }
    // Read in full before the first rewrite, so no select is still walking the sessions while
    // their rows change.
    const std::vector<SessionRecord> sessions = SOLVENBY_TRY(this->contacts().all_sessions());
    for (const SessionRecord& s : sessions) SOLVENBY_TRY(this->contacts().update_session_record(s));
    return {};
  }));
  // Kept outside the transaction, because SQLite can't checkpoint while the same connection is
  // writing.
  checkpoint();
  return {};
}

ChatStore::ChatStore(olm::Account account, ChatDb db, StoreKeys keys)
    : core_(std::move(account), std::move(db), std::move(keys)) {}

ChatStore& ChatStore::operator=(ChatStore&& o) noexcept {
  if (this != &o) {
    // The old connection is checkpointed while still held, and the cache goes before it is
    // replaced, as SQLite can't fully close a connection with prepared statements outstanding. The
    // self-assignment test keeps a store from emptying itself.
    checkpoint();
    core_.cache_.reset();
    core_ = std::move(o.core_);
  }
  return *this;
}

// Also runs for moved-from stores, such as the local one open returns, so both steps must cope
// with an emptied core.
ChatStore::~ChatStore() {
  core_.cache_.reset();
  checkpoint();
}

void ChatStore::checkpoint() {
  // Qualified because the plain name would find this member, which takes no argument, instead of
  // the free function.
  messaging::checkpoint(core_.db_.get());
}

// Meta.

ChatMeta ChatStore::meta() {
  // Each face refers to this store's core, so it mustn't outlive the store or be used after the
  // store is moved from.
  return ChatMeta(core_);
}
const ChatMeta ChatStore::meta() const {
  // Faces take a mutable core, hence the cast. The const on the returned face is what limits a
  // const store's callers to reading methods, so keep it on each of these overloads.
  return ChatMeta(const_cast<StoreCore&>(core_));
}

ChatRelays ChatStore::relays() {
  return ChatRelays(core_);
}
const ChatRelays ChatStore::relays() const {
  return ChatRelays(const_cast<StoreCore&>(core_));
}

ChatContacts ChatStore::contacts() {
  return ChatContacts(core_);
}
const ChatContacts ChatStore::contacts() const {
  return ChatContacts(const_cast<StoreCore&>(core_));
}

ChatOutbox ChatStore::outbox() {
  return ChatOutbox(core_);
}
const ChatOutbox ChatStore::outbox() const {
  return ChatOutbox(const_cast<StoreCore&>(core_));
}

ChatInvites ChatStore::invites() {
  return ChatInvites(core_);
}
const ChatInvites ChatStore::invites() const {
  return ChatInvites(const_cast<StoreCore&>(core_));
}

ChatGroups ChatStore::groups() {
  return ChatGroups(core_);
}
const ChatGroups ChatStore::groups() const {
  return ChatGroups(const_cast<StoreCore&>(core_));
}

ChatBackups ChatStore::backups() {
  return ChatBackups(core_);
}
const ChatBackups ChatStore::backups() const {
  return ChatBackups(const_cast<StoreCore&>(core_));
}

}  // namespace solvenby::messaging
