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
#include "sqlite/sqlite_db.h"

namespace solvenby::messaging {

namespace fs = std::filesystem;

namespace detail {

Result<void, ChatError> bind_all(sql::Statement& st, std::initializer_list<Arg> args) {
  int i = 1;
  for (const auto& a : args) {
    Result<void, SqliteError> r;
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
  if (!*row) return 0;
  auto v = st.int64(0);
  if (!v) return fail(storage(v.error()));
  return *v;
}

Result<bool, ChatError> next_row(sql::Statement& st) {
  auto row = st.step();
  if (!row) return fail(storage(row.error()));
  return *row;
}

Result<Bytes, ChatError> blob_at(const sql::Statement& st, int col) {
  auto v = st.blob(col);
  if (!v) return fail(storage(v.error()));
  return std::move(*v);
}

ByteView blob_view(const sql::Statement& st, int col) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.raw(), col));
  const int size = sqlite3_column_bytes(st.raw(), col);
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

constexpr std::string_view kAccountLabel = "SLVB/chat/account";
using detail::kNameLabel;
using detail::kRelaysLabel;
constexpr std::string_view kPinsLabel = "SLVB/chat/relay-pins";
constexpr std::string_view kKeyPinsLabel = "SLVB/chat/relay-key-pins";
constexpr std::int64_t kMaxMarker = std::numeric_limits<std::int64_t>::max();

using detail::Arg;
using detail::bind_all;
using detail::int_bound;
using detail::run_bound;
using detail::storage;

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void remove_with_companions(const fs::path& p) {
  for (std::string_view s : {"", "-wal", "-journal"}) ::unlink(with_suffix(p, s).c_str());
}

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
  return utf8::is_valid(name) && utf8::count(name) <= kMaxNameChars;
}

}  // namespace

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
  for (std::string_view s : {"", "-wal", "-journal"})
    if (exists_any(with_suffix(path, s))) return fail(ChatError::of(ChatError::Kind::AlreadyExists));

  std::array<std::uint8_t, 16> name_bytes{};
  if (!random.fill(name_bytes)) return fail(ChatError::of(ChatError::Kind::Random));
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
    auto tx = sql::Transaction::begin(raw);
    if (!tx) return fail(storage(tx.error()));
    if (!name_fits(start.name)) return fail(ChatError::of(ChatError::Kind::TooLong));
    if (!payload::relays_valid(start.relays)) return fail(ChatError::of(ChatError::Kind::BadRelays));
    for (int batch = 1; batch <= 6; ++batch) SOLVENBY_TRY(run_batch(raw, schema_batch(batch)));

    const std::uint8_t schema = 2;
    SOLVENBY_TRY(exec_bound(raw, "INSERT INTO meta (key, value) VALUES ('schema', ?1)", {ByteView(&schema, 1)}));
    {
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
    auto committed = tx->commit();
    if (!committed) return fail(storage(committed.error()));

    const std::string mode = SOLVENBY_TRY(journal_delete(raw));
    std::string lower = mode;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower != "delete") return fail(ChatError::damage("could not finish the store"));
    db.close();
    if (exists_any(with_suffix(temp, "-wal"))) return fail(ChatError::damage("could not finish the store"));

    if (::link(temp.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return fail(ChatError::of(ChatError::Kind::AlreadyExists));
      return fail(ChatError::from(std::error_code(errno, std::generic_category())));
    }
    return {};
  };
  auto built = build();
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

  const bool book = SOLVENBY_TRY(has_mailbox_book(raw));

  SOLVENBY_TRY(run_batch(raw, schema_batch(2)));
  SOLVENBY_TRY(run_batch(raw, schema_batch(3)));
  SOLVENBY_TRY(run_batch(raw, schema_batch(4)));
  if (!SOLVENBY_TRY(outbox_has_control(raw)))
    SOLVENBY_TRY(run_batch(raw, "ALTER TABLE outbox ADD COLUMN control INTEGER NOT NULL DEFAULT 0"));
  if (!SOLVENBY_TRY(later_has_sender(raw))) SOLVENBY_TRY(run_batch(raw, "ALTER TABLE later ADD COLUMN sender BLOB"));

  ChatStore store(std::move(account), std::move(db), std::move(keys));
  if (!book) SOLVENBY_TRY(store.migrate_mailbox_book());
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
        SOLVENBY_TRY(core_.exec("INSERT OR IGNORE INTO exposed_on (tag, relay, until)\n"
                          "SELECT t.*, ?1, ?2 FROM (" + std::string(query) + ") t",
                          {relay_tag.view(), static_cast<std::int64_t>(kForever)}));
      }
    }
    const std::vector<SessionRecord> sessions = SOLVENBY_TRY(this->contacts().all_sessions());
    for (const SessionRecord& s : sessions) SOLVENBY_TRY(this->contacts().update_session_record(s));
    return {};
  }));
  checkpoint();
  return {};
}

StoreCore::StoreCore(olm::Account account, ChatDb db, StoreKeys keys)
    : account_(std::move(account)),
      db_(std::move(db)),
      keys_(std::move(keys)),
      cache_(std::make_unique<StatementCache>(db_.get())) {}

ChatStore::ChatStore(olm::Account account, ChatDb db, StoreKeys keys)
    : core_(std::move(account), std::move(db), std::move(keys)) {}

Result<StatementCache::Lease, ChatError> StoreCore::statement(std::string_view text) const {
  auto lease = cache_->take(text);
  if (!lease) return fail(storage(lease.error()));
  return std::move(*lease);
}

Result<void, ChatError> StoreCore::exec(std::string_view text, std::initializer_list<Arg> args) {
  auto st = SOLVENBY_TRY(statement(text));
  return run_bound(*st, args);
}

Result<std::int64_t, ChatError> StoreCore::query_int(std::string_view text, std::initializer_list<Arg> args) const {
  auto st = SOLVENBY_TRY(statement(text));
  return int_bound(*st, args);
}

ChatStore& ChatStore::operator=(ChatStore&& o) noexcept {
  if (this != &o) {
    checkpoint();
    core_.cache_.reset();
    core_ = std::move(o.core_);
  }
  return *this;
}

ChatStore::~ChatStore() {
  core_.cache_.reset();
  checkpoint();
}

void ChatStore::checkpoint() {
  messaging::checkpoint(core_.db_.get());
}

// Meta.

Result<std::optional<Bytes>, ChatError> StoreCore::meta(std::string_view key) const {
  auto st = SOLVENBY_TRY(statement("SELECT value FROM meta WHERE key = ?1"));
  SOLVENBY_TRY(bind_all(*st, {key}));
  auto row = st->step();
  if (!row) return fail(storage(row.error()));
  if (!*row) return std::optional<Bytes>();
  auto v = st->blob(0);
  if (!v) return fail(storage(v.error()));
  return std::optional<Bytes>(std::move(*v));
}

Result<void, ChatError> ChatMeta::put_meta(std::string_view key, ByteView value) {
  return c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)", {key, value});
}

Result<Secret, ChatError> StoreCore::open_meta(std::string_view key, std::string_view label) const {
  const auto value = SOLVENBY_TRY(meta(key));
  if (!value) return fail(storage(SqliteError{SQLITE_NOTFOUND, "no meta row " + std::string(key)}));
  return seal::open(keys_.seal.view(), label, *value);
}

Result<void, ChatError> ChatMeta::save_account(const olm::Account& account) {
  const Secret json = SOLVENBY_TRY(account_to_json(account));
  const Bytes sealed = SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), kAccountLabel, json.view()));
  SOLVENBY_TRY(c_.exec("UPDATE meta SET value = ?1 WHERE key = 'account'", {ByteView(sealed)}));
  if (sqlite3_changes(c_.db()) != 1) return fail(ChatError::damage("no chat identity"));
  return {};
}

Result<std::string, ChatError> ChatMeta::own_name() const {
  const Secret plain = SOLVENBY_TRY(c_.open_meta("name", kNameLabel));
  if (!utf8::is_valid(plain.text())) return fail(ChatError::damage("name"));
  return std::string(plain.text());
}

Result<RelayList, ChatError> ChatRelays::own_relays() const {
  const auto value = SOLVENBY_TRY(c_.meta("relays"));
  if (!value) return fail(ChatError::damage("relays"));
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kRelaysLabel, *value));
  auto decoded = SOLVENBY_TRY(decode_relays(plain.view()));
  return std::move(decoded.second);
}

Result<std::uint64_t, ChatError> StoreCore::plain_u64(std::string_view key, std::uint64_t absent) const {
  const auto value = SOLVENBY_TRY(meta(key));
  if (!value) return absent;
  return read_u64_at(*value, 0);
}

Result<std::uint64_t, ChatError> ChatMeta::identity_number() const {
  return c_.plain_u64("identity_number", 1);
}

Result<std::uint64_t, ChatError> ChatMeta::keep_this_chat(std::uint64_t other) {
  const std::uint64_t current = SOLVENBY_TRY(identity_number());
  const std::uint64_t above = other == std::numeric_limits<std::uint64_t>::max() ? other : other + 1;
  const std::uint64_t next = std::max(current, above);
  const Bytes v = u64_bytes(next);
  SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('identity_number', ?1)",
                          {ByteView(v)}));
  return next;
}

Result<std::uint64_t, ChatError> ChatMeta::generation() const {
  return c_.plain_u64("generation", 0);
}

Result<std::uint64_t, ChatError> ChatMeta::set_generation(std::uint64_t minimum) {
  const std::uint64_t current = SOLVENBY_TRY(generation());
  const std::uint64_t raised = current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
  const std::uint64_t next = std::max(raised, minimum);
  const Bytes v = u64_bytes(next);
  SOLVENBY_TRY(
      c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('generation', ?1)", {ByteView(v)}));
  return next;
}

Result<std::uint64_t, ChatError> ChatMeta::backup_counter() const {
  return c_.plain_u64("backup_counter", 0);
}

Result<void, ChatError> ChatMeta::set_backup_counter(std::uint64_t counter) {
  const Bytes v = u64_bytes(counter);
  return c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('backup_counter', ?1)",
                    {ByteView(v)});
}

Result<void, ChatError> ChatMeta::set_read_marker(std::int64_t contact, std::int64_t message_id) {
  const Bytes v = u64_bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(message_id, 0)));
  return put_meta("read/" + std::to_string(contact), v);
}

Result<void, ChatError> ChatMeta::set_group_read_marker(std::int64_t group, std::int64_t message_id) {
  const Bytes v = u64_bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(message_id, 0)));
  return put_meta("group-read/" + std::to_string(group), v);
}

Result<std::int64_t, ChatError> StoreCore::marker(const std::string& key) const {
  const auto value = SOLVENBY_TRY(meta(key));
  if (!value || value->size() < 8) return 0;
  const std::uint64_t v = *read_u64_at(*value, 0);
  return v > static_cast<std::uint64_t>(kMaxMarker) ? kMaxMarker : static_cast<std::int64_t>(v);
}

Result<std::int64_t, ChatError> ChatMeta::read_marker(std::int64_t contact) const {
  return c_.marker("read/" + std::to_string(contact));
}

Result<std::int64_t, ChatError> ChatMeta::group_read_marker(std::int64_t group) const {
  return c_.marker("group-read/" + std::to_string(group));
}

Result<RelayPins, ChatError> ChatRelays::relay_pins() const {
  const auto value = SOLVENBY_TRY(c_.meta("relay_pins"));
  if (!value) return fail(ChatError::damage("relay pins"));
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kPinsLabel, *value));
  return read_relay_pins(plain.view());
}

Result<RelayPins, ChatError> ChatRelays::relay_key_pins() const {
  const auto value = SOLVENBY_TRY(c_.meta("relay_key_pins"));
  if (!value) return RelayPins{};
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kKeyPinsLabel, *value));
  return read_relay_pins(plain.view());
}

Result<void, ChatError> ChatRelays::write_relay_pins(const RelayPins& pins) {
  const Bytes sealed = SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), kPinsLabel, encode_relay_pins(pins)));
  return s_.meta().put_meta("relay_pins", sealed);
}

Result<void, ChatError> ChatRelays::write_relay_key_pins(const RelayPins& pins) {
  const Bytes sealed = SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), kKeyPinsLabel, encode_relay_pins(pins)));
  return s_.meta().put_meta("relay_key_pins", sealed);
}

Result<RelayList, ChatError> ChatRelays::pinned_own_relays() {
  const RelayPins pins = SOLVENBY_TRY(relay_pins());
  const RelayList own = SOLVENBY_TRY(own_relays());
  RelayList pinned;
  for (const std::string& name : own)
    if (all_relays_pinned({name}, pins)) pinned.push_back(name);
  if (pinned.size() != own.size()) {
    const std::uint8_t one = 1;
    SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('announce_due', ?1)",
                            {ByteView(&one, 1)}));
  }
  return pinned;
}

Result<bool, ChatError> ChatMeta::announce_due() const {
  const auto value = SOLVENBY_TRY(c_.meta("announce_due"));
  return value.has_value();
}

Result<void, ChatError> ChatMeta::delete_announce_due() {
  return c_.exec("DELETE FROM meta WHERE key = 'announce_due'", {});
}

Result<void, ChatError> ChatContacts::update_session_record(std::int64_t session, ByteView record) {
  auto st = SOLVENBY_TRY(c_.statement(
      "SELECT c.curve_tag, s.mailbox_tag FROM sessions s JOIN contacts c ON c.id = s.contact WHERE s.id = ?1"));
  SOLVENBY_TRY(bind_all(*st, {session}));
  auto row = st->step();
  if (!row) return fail(storage(row.error()));
  if (!*row) return fail(ChatError::damage("session without contact"));
  auto curve = st->blob(0);
  auto mailbox = st->blob(1);
  if (!curve || !mailbox) return fail(storage(!curve ? curve.error() : mailbox.error()));
  const Hash256 curve_tag = SOLVENBY_TRY(key32(*curve));
  const Hash256 mailbox_tag = SOLVENBY_TRY(key32(*mailbox));
  const Bytes sealed =
      SOLVENBY_TRY(seal::seal(c_.keys_.seal.view(), session_aad("session-record", curve_tag, mailbox_tag), record));
  return c_.exec("UPDATE sessions SET record = ?1 WHERE id = ?2", {ByteView(sealed), session});
}

Result<std::int64_t, ChatError> ChatMeta::count_new_messages(std::int64_t contact, std::int64_t last_read) const {
  return c_.query_int("SELECT COUNT(*) FROM messages WHERE contact = ?1 AND id > ?2", {contact, last_read});
}

Result<bool, ChatError> ChatMeta::reconnect_seen_exists(const Hash256& tag) const {
  const auto n =
      SOLVENBY_TRY(c_.query_int("SELECT EXISTS (SELECT 1 FROM reconnect_seen WHERE tag = ?1)", {tag.view()}));
  return n != 0;
}

Result<std::int64_t, ChatError> ChatMeta::count_outbox(std::string_view condition, std::int64_t parameter) const {
  return c_.query_int("SELECT COUNT(*) FROM outbox WHERE " + std::string(condition), {parameter});
}

}  // namespace solvenby::messaging
