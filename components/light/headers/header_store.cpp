/*
 * Opens, creates and seeds the SQLite header store, lends out its prepared statements and sets an
 * unusable file aside at start-up. open_light_store calls HeaderStore::open, which applies the
 * schema and then lets the meta rows decide: a stored genesis id is checked against the network, a
 * missing one leads to seeding. Once constructed, the store owns the connection, and its cached
 * statements must be gone before that connection closes. Transactions are tracked through SQLite's
 * autocommit flag rather than a field of the store.
 */
#include "light/headers/header_store.h"

#include <fmt/format.h>

#include <system_error>

#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "common/files.h"
#include "consensus/rules/genesis.h"
#include "light/headers/store_internal.h"

namespace solvenby {

namespace {

// WAL with synchronous NORMAL: a commit is appended to the log without
// waiting for the disk, so a transaction still lands whole or not at all
// (a crash of the program loses nothing committed; a power cut may take
// back the last commits, never part of one). Everything here can be
// fetched and checked again from the nodes.
constexpr const char* kSchema = R"(PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS headers (
  hash BLOB PRIMARY KEY,
  height INTEGER NOT NULL,
  header BLOB NOT NULL,
  work BLOB NOT NULL,
  last_of_algo BLOB NOT NULL,
  proof_hash BLOB NOT NULL,
  last_merged BLOB,
  seed BLOB
);
CREATE TABLE IF NOT EXISTS seed_states (hash BLOB PRIMARY KEY, state BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS active (height INTEGER PRIMARY KEY, hash BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS active_by_hash ON active (hash);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS downloaded (hash BLOB PRIMARY KEY);
CREATE TABLE IF NOT EXISTS contained (txid BLOB NOT NULL, block BLOB NOT NULL, PRIMARY KEY (txid, block));
DROP TABLE IF EXISTS confirmed;
CREATE TABLE IF NOT EXISTS uncertain (hash BLOB PRIMARY KEY, child BLOB NOT NULL, cancelled INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS node_keys (address TEXT PRIMARY KEY, key BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS tails (hash BLOB PRIMARY KEY, height INTEGER NOT NULL, tail BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS tails_by_height ON tails (height);
CREATE TABLE IF NOT EXISTS periods (hash BLOB PRIMARY KEY, height INTEGER NOT NULL, state BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS periods_by_height ON periods (height);
CREATE TABLE IF NOT EXISTS vote_checks (child BLOB PRIMARY KEY, height INTEGER NOT NULL, outcome INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS invalid (hash BLOB PRIMARY KEY);
CREATE TABLE IF NOT EXISTS tips (hash BLOB PRIMARY KEY);
CREATE INDEX IF NOT EXISTS headers_by_work ON headers (work);
CREATE TABLE IF NOT EXISTS derivations (
  hash BLOB PRIMARY KEY,
  height INTEGER NOT NULL,
  status INTEGER NOT NULL,
  detail TEXT NOT NULL,
  version TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS derivations_by_height ON derivations (height);
DROP TABLE IF EXISTS attendance;
)";

LightError db_error(sqlite3* db, int rc) { return LightError::database(sql::last_error(db, rc)); }

// Makes a missing folder for the store, owner-only with any missing parents
// like the program's other data folders; a folder already there is used as
// it is (the store holds only public chain data).
LightResult<void> make_store_folder(const std::filesystem::path& folder) {
  // A bare file name such as "headers.db" has an empty parent path, so there is nothing to create.
  if (folder.empty()) return {};
  std::error_code ec;
  // An error in this query also reads as false and falls through to the creation below, whose own
  // failure is then reported.
  if (std::filesystem::is_directory(folder, ec)) return {};
  if (auto made = files::create_owner_only_dir(folder); !made) {
    // may_set_aside does not accept SQLITE_CANTOPEN, so a folder that cannot be made does not lead
    // to a store file being renamed.
    return fail(LightError::database(SqliteError{SQLITE_CANTOPEN, made.error().message()}));
  }
  return {};
}

// Runs one statement with the given blob parameters (ids and values).
LightResult<void> run_with(sqlite3* db, const char* text, std::initializer_list<ByteView> params) {
  auto st = sql::prepare(db, text);
  if (!st) return fail(LightError::database(st.error()));
  // SQLite numbers parameters from 1, so the first view fills ?1.
  int i = 1;
  for (ByteView p : params) {
    if (auto b = st->bind(i++, p); !b) return fail(LightError::database(b.error()));
  }
  if (auto r = st->run(); !r) return fail(LightError::database(r.error()));
  return {};
}

// Keeps a missing row apart from a failed read: no row is a success holding an empty optional.
// HeaderStore::open depends on this, since a missing 'genesis' row starts seeding while a read
// error must not.
LightResult<std::optional<Bytes>> read_meta_fixed(sqlite3* db, const char* text) {
  auto st = sql::prepare(db, text);
  if (!st) return fail(LightError::database(st.error()));
  auto row = st->step();
  if (!row) return fail(LightError::database(row.error()));
  if (!*row) return std::optional<Bytes>{};
  auto v = headers::col_blob(*st, 0);
  if (!v) return fail(std::move(v).error());
  return std::optional<Bytes>{std::move(*v)};
}

// Seeds a new store with the genesis rows, all in one transaction.
LightResult<void> seed_store(sqlite3* db, const Block& genesis,
                             const Hash256& gid) {
  if (auto b = sql::exec(db, "BEGIN DEFERRED"); !b) return fail(LightError::database(b.error()));
  // The steps sit in a lambda so that every early return from SOLVENBY_TRY reaches the single
  // rollback below.
  auto body = [&]() -> LightResult<void> {
    // Four bytes, low byte first: format 14 is stored as 14, 0, 0, 0. Only the first byte carries
    // the number, and a kFormat above 255 would not compile here because the braces forbid
    // narrowing.
    const std::array<std::uint8_t, 4> format{HeaderStore::kFormat, 0, 0, 0};
    const ByteView id(gid.bytes);
    SOLVENBY_TRY(run_with(db, "INSERT INTO meta (key, value) VALUES ('format', ?1)", {format}));
    SOLVENBY_TRY(run_with(db, "INSERT INTO meta (key, value) VALUES ('genesis', ?1)", {id}));
    const auto header = genesis.header.encode();
    // Stored work is cumulative, and with nothing before genesis its total is just its own work.
    const auto work = headers::encode_work(U512(pow::work_from_bits(genesis.header.bits)));
    // Genesis has no earlier headers to point to; zero flags decode as empty lanes. last_merged is
    // left out of the insert and so stays NULL.
    const std::array<std::uint8_t, headers::kBackPointerSize> none{};
    const Hash256 proof = genesis.proof.hash();
    const Hash256 seed = pow::work_hash(genesis.header, Hash256{});
    SOLVENBY_TRY(run_with(db,
                          "INSERT INTO headers (hash, height, header, work, last_of_algo, proof_hash, seed)\n"
                          "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6)",
                          {id, header, work, none, ByteView(proof.bytes), ByteView(seed.bytes)}));
    SOLVENBY_TRY(run_with(db, "INSERT INTO active (height, hash) VALUES (0, ?1)", {id}));
    SOLVENBY_TRY(run_with(db, "INSERT INTO meta (key, value) VALUES ('best', ?1)", {id}));
    SOLVENBY_TRY(run_with(db, "INSERT INTO tips (hash) VALUES (?1)", {id}));
    const Bytes state = PeriodState::empty().to_bytes();
    SOLVENBY_TRY(run_with(db, "INSERT INTO periods (hash, height, state) VALUES (?1, 0, ?2)", {id, state}));
    if (auto c = sql::exec(db, "COMMIT"); !c) return fail(LightError::database(c.error()));
    return {};
  };
  auto r = body();
  // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail, so it is
  // sent only while one is open. Its result is dropped so that the caller sees the error that
  // stopped the seeding.
  if (!r && sqlite3_get_autocommit(db) == 0) (void)sql::exec(db, "ROLLBACK");
  return r;
}

}  // namespace

LightError header_check_error(const BlockError& e) {
  if (e.kind == BlockError::Kind::TimeTooNew)
    return LightError::network("a new block is ahead of this computer's clock; check the time");
  return LightError::from(e);
}


HeaderStore::HeaderStore(sqlite3* db, const NetworkParams& params,
                         std::unique_ptr<LightPowEngines> engines, const Hash256& genesis_id)
    : db_(db), params_(&params), engines_(std::move(engines)), genesis_id_(genesis_id) {}

// Nulling the source's db_ leaves exactly one object to close the connection. Moving the list
// keeps its nodes in place, so pointers to cached entries stay valid. The signal is copied, not
// moved: readers already waiting on it keep hearing from the new store.
HeaderStore::HeaderStore(HeaderStore&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      params_(o.params_),
      engines_(std::move(o.engines_)),
      genesis_id_(o.genesis_id_),
      cache_(std::move(o.cache_)),
      pending_(std::move(o.pending_)),
      ancestor_memo_(std::move(o.ancestor_memo_)),
      active_changes_(o.active_changes_) {}

HeaderStore& HeaderStore::operator=(HeaderStore&& o) noexcept {
  if (this != &o) {
    // The old statements go before the old connection, since sqlite3_close_v2 keeps a connection
    // alive until its last statement is finalised.
    cache_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
    params_ = o.params_;
    engines_ = std::move(o.engines_);
    genesis_id_ = o.genesis_id_;
    cache_ = std::move(o.cache_);
    pending_ = std::move(o.pending_);
    ancestor_memo_ = std::move(o.ancestor_memo_);
    active_changes_ = o.active_changes_;
  }
  return *this;
}

HeaderStore::~HeaderStore() {
  cache_.clear();  // statements before the connection
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// Returns a store only when the meta rows match or seeding succeeds. The genesis id is compared
// before the format, so an old file of another network is reported as the wrong network, not as
// outdated.
LightResult<HeaderStore> HeaderStore::open(const std::filesystem::path& path,
                                           const NetworkParams& params,
                                           std::unique_ptr<LightPowEngines> engines,
                                           bool* seeding_failed) {
  if (seeding_failed != nullptr) *seeding_failed = false;
  SOLVENBY_TRY(make_store_folder(path.parent_path()));
  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must keep to one thread
  // at a time. With the URI flag, a path starting with "file:" is parsed as a URI.
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                     SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. The message has to be read
    // from it before it is closed; a null one leaves only the text for the code.
    LightError e = raw != nullptr ? db_error(raw, rc)
                                  : LightError::database(SqliteError{rc, sqlite3_errstr(rc)});
    if (raw != nullptr) sqlite3_close_v2(raw);
    return fail(std::move(e));
  }
  if (!engines) engines = native_pow_engines();
  // From here the store owns the connection and closes it on every path.
  const Block genesis = genesis::block(params);
  HeaderStore store(raw, params, std::move(engines), genesis.id());

  // SQLite opens files lazily, so a file that is not a database fails here rather than in
  // sqlite3_open_v2. On an existing store, IF NOT EXISTS keeps the tables and their rows.
  if (auto s = sql::exec(raw, kSchema); !s) return fail(LightError::database(s.error()));
  const auto format = SOLVENBY_TRY(read_meta_fixed(raw, "SELECT value FROM meta WHERE key = 'format'"));
  const auto gen = SOLVENBY_TRY(read_meta_fixed(raw, "SELECT value FROM meta WHERE key = 'genesis'"));
  if (gen) {
    // The length test comes first because std::equal would otherwise read past the 32 bytes of the
    // id for a longer blob.
    if (gen->size() != 32 || !std::equal(gen->begin(), gen->end(), store.genesis_id_.bytes.begin()))
      return fail(LightError::wrong_network());
    if (!format || format->size() != 4) return fail(LightError::outdated());
    codec::Reader r(*format);
    // An unreadable number becomes 0, which differs from kFormat and so counts as outdated.
    if (codec::read_u32(r).value_or(0) != kFormat) return fail(LightError::outdated());
    return store;
  }
  if (auto s = seed_store(raw, genesis, store.genesis_id_); !s) {
    // Set on this path alone, so the caller can tell a failed seeding from an error met while
    // opening or checking.
    if (seeding_failed != nullptr) *seeding_failed = true;
    return fail(std::move(s).error());
  }
  return store;
}

// ---- Statements ----

LightResult<HeaderStore::Stmt> HeaderStore::stmt(std::string_view text) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->text != text) continue;
    if (it->busy) break;  // in use further up the stack: use a statement of its own
    // Splicing relinks the node without moving the entry, so the pointer given to the handle stays
    // valid while the order changes.
    cache_.splice(cache_.begin(), cache_, it);
    cache_.front().busy = true;
    return Stmt(&cache_.front());
  }
  auto prepared = sql::prepare(db_, text);
  if (!prepared) return fail(LightError::database(prepared.error()));
  // Reached with a match only when the cached copy is busy. The new statement then stays out of
  // the cache, which keeps each text in it once.
  for (const auto& c : cache_) {
    if (c.text == text) return Stmt(std::move(*prepared));  // the busy twin keeps its place
  }
  // Walks from the least recently used end and drops the first idle entry. With 16 entries and the
  // last two busy, the 14th goes; a busy one is skipped because a handle still points to it.
  if (cache_.size() >= kStatementCache) {
    for (auto it = std::prev(cache_.end());; --it) {
      if (!it->busy) {
        cache_.erase(it);
        break;
      }
      if (it == cache_.begin()) break;
    }
  }
  // Still full means every entry is busy, so the statement belongs to its handle alone and is not
  // cached.
  if (cache_.size() >= kStatementCache) return Stmt(std::move(*prepared));
  cache_.push_front(Cached{std::string(text), std::move(*prepared), true});
  return Stmt(&cache_.front());
}

LightResult<void> HeaderStore::exec(const char* text) {
  if (auto r = sql::exec(db_, text); !r) return fail(LightError::database(r.error()));
  return {};
}

// DEFERRED takes no lock yet; the first statement that reads or writes the database does.
LightResult<void> HeaderStore::begin() { return exec("BEGIN DEFERRED"); }

// Does nothing outside a transaction, so it can be called after a failed COMMIT whether or not
// SQLite has already rolled back.
void HeaderStore::rollback() {
  if (sqlite3_get_autocommit(db_) == 0) (void)sql::exec(db_, "ROLLBACK");
}

// ---- Start-up ----

bool may_set_aside(const LightError& e, bool seeding_failed) {
  // A failed seeding qualifies whatever its error kind, even one the switch below would refuse.
  if (seeding_failed) return true;
  switch (e.kind) {
    case LightError::Kind::WrongNetwork:
    case LightError::Kind::Outdated:
      return true;
    case LightError::Kind::Db: {
      // Extended SQLite codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is
      // 779, and 779 & 0xFF is 11, SQLITE_CORRUPT.
      const int primary = e.db.code & 0xFF;
      return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }
    // Other failures, a locked database for instance, leave the file where it is.
    default:
      return false;
  }
}

// Tries at most twice: if the fresh store fails to open as well, that error is returned and
// nothing more is moved.
LightResult<HeaderStore> open_light_store(const std::filesystem::path& folder,
                                          const NetworkParams& params, std::uint64_t unix_now,
                                          std::string* note) {
  SOLVENBY_TRY(make_store_folder(folder));
  std::error_code ec;
  const auto path = folder / "headers.db";
  bool seeding_failed = false;
  auto first = HeaderStore::open(path, params, nullptr, &seeding_failed);
  if (first) return first;
  if (!may_set_aside(first.error(), seeding_failed)) return first;

  // With unix_now 1700000000 the file becomes "headers.db.unreadable-1700000000". The failed open
  // has already closed its connection by the time of the rename.
  const std::string suffix = fmt::format(".unreadable-{}", unix_now);
  auto moved = path;
  moved += suffix;
  // If this fails, the function returns before writing a note or touching the side files, and the
  // store stays under its old name.
  std::filesystem::rename(path, moved, ec);
  if (ec) return fail(LightError::database(SqliteError{SQLITE_IOERR, ec.message()}));
  if (note != nullptr) {
    *note = fmt::format("light mode's header store could not be opened ({}); moved it to {}",
                        first.error().message(), moved.string());
  }
  // Left behind, these files would sit beside the fresh "headers.db" under the very names SQLite
  // looks for.
  for (const char* side : {"-wal", "-shm"}) {
    auto from = path;
    from += side;
    auto to = from;
    to += suffix;
    std::filesystem::rename(from, to, ec);  // a missing side file is no failure
  }
  // Nothing is left at `path`, so this open creates the file and seeds it.
  return HeaderStore::open(path, params);
}

}  // namespace solvenby
