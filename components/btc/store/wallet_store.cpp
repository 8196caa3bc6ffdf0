/*
 * Keeps a wallet's change set in SQLite tables. Both load functions go through load_into, which in
 * one transaction creates the version table, runs the migration steps each table family still
 * lacks and then reads every table, checking types, ranges and hex on the way. write() sends a
 * change set through write_all in a transaction of its own, reusing prepared statements when the
 * caller passes a cache. It creates no tables, so the database must have been through a load
 * before. Columns and parameters are found by name, and the first error ends the call before its
 * commit.
 */
#include "btc/store/wallet_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "btc/primitives/descriptor.h"
#include "common/hex.h"

namespace solvenby::btc::wallet_store {
namespace {

using sql::Statement;

// The largest INTEGER SQLite can hold, as its integers are signed 64-bit; bind_u64 refuses
// anything above it.
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// One group of tables with its own version. The name is the key in bdk_schemas, and the index of a
// step is the version stored for it, so new steps go at the end: moving or removing one would
// shift the meaning of versions already stored.
struct Family {
  std::string_view name;
  std::vector<std::vector<std::string_view>> steps;  // statements of each step
};

// The migration steps, in the order they ran when the format grew. A step
// of several statements runs as one batch joined with "; ".
const std::array<Family, 4>& families() {
  // Built once, from views of string literals that last as long as the program. SQLite adds a NOT
  // NULL column only with a default that is not null, hence the -1 for confirmation_time; the
  // UPDATE in the same step then replaces it in the rows already there, as read_u63 would refuse a
  // negative time.
  static const std::array<Family, 4> kFamilies = {{
      {"bdk_wallet",
       {{"CREATE TABLE bdk_wallet ( id INTEGER PRIMARY KEY NOT NULL CHECK (id = 0), "
         "descriptor TEXT, change_descriptor TEXT, network TEXT ) STRICT"},
        {"CREATE TABLE bdk_wallet_locked_outpoints ( txid TEXT NOT NULL, vout INTEGER NOT NULL, "
         "PRIMARY KEY(txid, vout) ) STRICT"}}},
      {"bdk_localchain",
       {{"CREATE TABLE bdk_blocks ( block_height INTEGER PRIMARY KEY NOT NULL, "
         "block_hash TEXT NOT NULL ) STRICT"}}},
      {"bdk_txgraph",
       {{"CREATE TABLE bdk_txs ( txid TEXT PRIMARY KEY NOT NULL, raw_tx BLOB, "
         "last_seen INTEGER ) STRICT",
         "CREATE TABLE bdk_txouts ( txid TEXT NOT NULL, vout INTEGER NOT NULL, "
         "value INTEGER NOT NULL, script BLOB NOT NULL, PRIMARY KEY (txid, vout) ) STRICT",
         "CREATE TABLE bdk_anchors ( txid TEXT NOT NULL REFERENCES bdk_txs (txid), "
         "block_height INTEGER NOT NULL, block_hash TEXT NOT NULL, anchor BLOB NOT NULL, "
         "PRIMARY KEY (txid, block_height, block_hash) ) STRICT"},
        // An old anchor without the member gets time 0 rather than failing
        // the step for ever; a JSON text kept as a BLOB is read as text.
        {"ALTER TABLE bdk_anchors ADD COLUMN confirmation_time INTEGER DEFAULT -1 NOT NULL",
         "UPDATE bdk_anchors SET confirmation_time = "
         "COALESCE(json_extract(CAST(anchor AS TEXT), '$.confirmation_time'), 0)",
         "ALTER TABLE bdk_anchors DROP COLUMN anchor"},
        {"ALTER TABLE bdk_txs ADD COLUMN last_evicted INTEGER"},
        {"ALTER TABLE bdk_txs ADD COLUMN first_seen INTEGER"}}},
      {"bdk_keychaintxout",
       {{"CREATE TABLE bdk_descriptor_last_revealed ( descriptor_id TEXT PRIMARY KEY NOT NULL, "
         "last_revealed INTEGER NOT NULL ) STRICT"},
        {"CREATE TABLE bdk_descriptor_derived_spks ( descriptor_id TEXT NOT NULL, "
         "spk_index INTEGER NOT NULL, spk BLOB NOT NULL, PRIMARY KEY (descriptor_id, spk_index) ) "
         "STRICT"}}},
  }};
  return kFamilies;
}

// The error for a value that SQLite delivered but that has the wrong type, range or form for its
// field; the text names the column and not the value.
SqliteError conversion(std::string_view what) {
  return SqliteError{SQLITE_MISMATCH, fmt::format("cannot read {}", what)};
}

Result<Statement, SqliteError> prepare(sqlite3* db, std::string_view text) {
  return sql::prepare(db, text);
}

// SQLite numbers parameters from 1 and answers 0 for an unknown name. The name includes its colon,
// as in ":txid". A failure here means that the statement text and the binding code disagree, not
// that the data is bad.
Result<int, SqliteError> param(const Statement& s, const char* name) {
  const int i = sqlite3_bind_parameter_index(s.raw(), name);
  if (i == 0) return fail(SqliteError{SQLITE_RANGE, fmt::format("no parameter {}", name)});
  return i;
}

Result<void, SqliteError> bind_text(Statement& s, const char* name, std::string_view v) {
  return s.bind_text(SOLVENBY_TRY(param(s, name)), v);
}

Result<void, SqliteError> bind_blob(Statement& s, const char* name, ByteView v) {
  return s.bind(SOLVENBY_TRY(param(s, name)), v);
}

// The check comes before the cast because 2^63 would turn into a negative integer, which read_u63
// refuses on the next load.
Result<void, SqliteError> bind_u64(Statement& s, const char* name, std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(kMaxI64))
    return fail(SqliteError{SQLITE_TOOBIG, fmt::format("{} is above 2^63 - 1", name)});
  return s.bind(SOLVENBY_TRY(param(s, name)), static_cast<std::int64_t>(v));
}

// A statement's result columns by name, looked up once for all its rows
// (sqlite3_column_name takes the connection's mutex).
struct Row {
  explicit Row(const Statement& statement) : st(statement) {
    const int n = sqlite3_column_count(st.raw());
    for (int i = 0; i < n; ++i) {
      const char* text = sqlite3_column_name(st.raw(), i);
      // SQLite gives a null name when it runs out of memory; the empty string put in its place
      // makes column() fail for that name.
      names.emplace_back(text != nullptr ? text : "");
    }
  }
  // A reference, so the statement must stay in place for as long as its Row is used.
  const Statement& st;
  std::vector<std::string> names;
};

// A linear search through the few columns of one SELECT, giving SQLite's index from 0. A missing
// name is an error of the query text, reported as such and not as a bad value.
Result<int, SqliteError> column(const Row& r, std::string_view name) {
  for (std::size_t i = 0; i < r.names.size(); ++i)
    if (r.names[i].size() == name.size() && r.names[i] == name) return static_cast<int>(i);
  return fail(SqliteError{SQLITE_ERROR, fmt::format("no column {}", name)});
}

// A column's value, read with one call into the connection: the store has
// one caller at a time, so the value's own readers need no lock of theirs.
sqlite3_value* value_of(const Row& s, int i) {
  return sqlite3_column_value(s.st.raw(), i);
}

// An integer column; another type fails as Statement::int64 fails it.
Result<std::int64_t, SqliteError> read_int(const Row& s, std::string_view name) {
  const int i = SOLVENBY_TRY(column(s, name));
  sqlite3_value* v = value_of(s, i);
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return s.st.int64(i);
  return static_cast<std::int64_t>(sqlite3_value_int64(v));
}

// Accepts 0 to 4294967295. Without the check 4294967296 would be cut to 0 and -1 would become
// 4294967295, each a plausible height or index.
Result<std::uint32_t, SqliteError> read_u32(const Row& s, std::string_view name) {
  const std::int64_t v = SOLVENBY_TRY(read_int(s, name));
  if (v < 0 || v > 0xffffffffLL) return fail(conversion(name));
  return static_cast<std::uint32_t>(v);
}

// Takes 0 to 2^63 - 1, the same range that bind_u64 lets through; the upper end needs no test,
// since the column cannot hold more.
Result<std::uint64_t, SqliteError> read_u63(const Row& s, std::string_view name) {
  const std::int64_t v = SOLVENBY_TRY(read_int(s, name));
  if (v < 0) return fail(conversion(name));
  return static_cast<std::uint64_t>(v);
}

// NULL gives nothing, which keeps a time that was not stored apart from a stored 0. A negative
// integer fails as in read_u63.
Result<std::optional<std::uint64_t>, SqliteError> read_opt_u63(const Row& s,
                                                               std::string_view name) {
  const int i = SOLVENBY_TRY(column(s, name));
  sqlite3_value* value = value_of(s, i);
  const int t = sqlite3_value_type(value);
  std::optional<std::int64_t> v;
  if (t == SQLITE_INTEGER)
    v = sqlite3_value_int64(value);
  else if (t != SQLITE_NULL)
    v = SOLVENBY_TRY(s.st.opt_int64(i));  // its error
  if (!v) return std::optional<std::uint64_t>{};
  if (*v < 0) return fail(conversion(name));
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(*v)};
}

Result<std::optional<std::string>, SqliteError> read_opt_text(const Row& s, std::string_view name) {
  return s.st.opt_text(SOLVENBY_TRY(column(s, name)));
}

// For columns that must have a value: NULL, which read_opt_text passes on as nothing, is an error
// here.
Result<std::string, SqliteError> read_text(const Row& s, std::string_view name) {
  std::optional<std::string> v = SOLVENBY_TRY(read_opt_text(s, name));
  if (!v) return fail(conversion(name));
  return std::move(*v);
}

// The bytes of a BLOB or of a TEXT value, valid until the statement steps
// on; nothing for NULL.
Result<std::optional<ByteView>, SqliteError> read_opt_view(const Row& s, std::string_view name) {
  const int i = SOLVENBY_TRY(column(s, name));
  sqlite3_value* v = value_of(s, i);
  const int t = sqlite3_value_type(v);
  if (t == SQLITE_NULL) return std::optional<ByteView>{};
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) return fail(conversion(name));
  const auto* p = static_cast<const std::uint8_t*>(t == SQLITE_BLOB ? sqlite3_value_blob(v)
                                                                    : sqlite3_value_text(v));
  // Asked for after the blob or text call, because fetching text may convert its encoding and the
  // length has to be that of the converted bytes.
  const int n = sqlite3_value_bytes(v);
  // SQLite returns a null pointer for a BLOB of no bytes. That becomes an empty view, which
  // callers can tell from the nothing given for NULL.
  if (p == nullptr || n <= 0) return std::optional<ByteView>{ByteView{}};
  return std::optional<ByteView>{ByteView(p, static_cast<std::size_t>(n))};
}

// Bytes of a BLOB or of a TEXT value; nothing for NULL.
Result<std::optional<Bytes>, SqliteError> read_opt_bytes(const Row& s, std::string_view name) {
  const std::optional<ByteView> v = SOLVENBY_TRY(read_opt_view(s, name));
  if (!v) return std::optional<Bytes>{};
  // A copy, so unlike the view it outlives the next step of the statement.
  return std::optional<Bytes>{Bytes(v->begin(), v->end())};
}

// NULL fails, while a value of no bytes passes as empty Bytes.
Result<Bytes, SqliteError> read_bytes(const Row& s, std::string_view name) {
  std::optional<Bytes> v = SOLVENBY_TRY(read_opt_bytes(s, name));
  if (!v) return fail(conversion(name));
  return std::move(*v);
}

// A txid or block hash: 64 hex digits in display order. With a text and
// its hash last read, the same text gives that hash unparsed.
Result<Hash256, SqliteError> read_hash(const Row& s, std::string_view name,
                                       std::string* last_text = nullptr,
                                       Hash256* last_hash = nullptr) {
  const int i = SOLVENBY_TRY(column(s, name));
  sqlite3_value* v = value_of(s, i);
  if (sqlite3_value_type(v) != SQLITE_TEXT) {
    SOLVENBY_TRY(read_text(s, name));  // the error of a value not a text
    // Reached when read_text accepted the value although it is not TEXT; either way no hash comes
    // from such a column.
    return fail(conversion(name));
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  const int n = sqlite3_value_bytes(v);
  const std::string_view text =
      p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
  // An empty last_text means that nothing has been read yet, so an empty column goes on to the
  // parser and does not return the unset last_hash. A caller that passes last_text must pass
  // last_hash too.
  if (last_text != nullptr && !last_text->empty() && text == *last_text) return *last_hash;
  std::optional<Hash256> h = parse_display_hex(text);
  if (!h) return fail(conversion(name));
  // Updated only after a successful parse, so the remembered text and hash belong together.
  if (last_text != nullptr) {
    last_text->assign(text);
    *last_hash = *h;
  }
  return *h;
}

// A descriptor id: 64 hex digits, first byte first.
Result<Hash256, SqliteError> read_id(const Row& s, std::string_view name) {
  const std::string text = SOLVENBY_TRY(read_text(s, name));
  Hash256 h;
  bool lower = true;
  // Upper case digits are refused. The key column compares text byte by byte, so "AB..." and
  // "ab..." could otherwise stand in two rows for one id, and write_all would replace only the row
  // spelled as hex() spells it.
  for (char c : text) lower &= !(c >= 'A' && c <= 'F');
  if (text.size() != 64 || !lower || !hex::decode_into(text, h.bytes))
    return fail(conversion(name));
  return h;
}

// Hash256's order, deciding most pairs on their first eight bytes.
bool hash_less(const Hash256& a, const Hash256& b) {
  // The first byte ends up highest, so comparing the two integers is comparing the first eight
  // bytes in order: 01 00... gives 0x0100... and sorts after 00 ff..., which gives 0x00ff.... Only
  // a tie needs the full comparison.
  std::uint64_t x = 0, y = 0;
  for (int i = 0; i < 8; ++i) {
    x = (x << 8) | a.bytes[static_cast<std::size_t>(i)];
    y = (y << 8) | b.bytes[static_cast<std::size_t>(i)];
  }
  if (x != y) return x < y;
  return a < b;
}

// Runs the steps of one family after its stored version.
Result<void, SqliteError> migrate(sqlite3* db, const Family& family) {
  // Must run inside a transaction, with bdk_schemas already created. No row for the family means
  // that none of its steps has run.
  Statement get = SOLVENBY_TRY(prepare(db, "SELECT version FROM bdk_schemas WHERE name = :name"));
  SOLVENBY_TRY(bind_text(get, ":name", family.name));
  std::optional<std::int64_t> version;
  if (SOLVENBY_TRY(get.step())) version = SOLVENBY_TRY(get.int64(0));
  // The stored version is the index of the last step done, so work starts one above it. With
  // version 1 stored for bdk_txgraph, first is 2 and steps 2 and 3 run; with 3 stored the loop
  // does nothing. A negative version counts as no version and starts at 0.
  std::size_t first =
      version ? static_cast<std::size_t>(std::max<std::int64_t>(*version, -1) + 1) : 0;
  if (version && *version < 0) first = 0;
  for (std::size_t step = first; step < family.steps.size(); ++step) {
    // The version is recorded before the step's statements run. The order does no harm because
    // both lie in the transaction of load_into: if the batch fails, the version is not committed
    // either.
    Statement put = SOLVENBY_TRY(
        prepare(db, "INSERT OR REPLACE INTO bdk_schemas (name, version) VALUES (:name, :version)"));
    SOLVENBY_TRY(bind_text(put, ":name", family.name));
    SOLVENBY_TRY(bind_u64(put, ":version", step));
    SOLVENBY_TRY(put.run());
    std::string batch;
    for (std::string_view statement : family.steps[step]) {
      if (!batch.empty()) batch += "; ";
      batch += statement;
    }
    SOLVENBY_TRY(sql::exec(db, batch.c_str()));
  }
  return {};
}

// With `apart`, the transactions and anchors go there rather than into
// `out`.
Result<void, SqliteError> read_all(sqlite3* db, WalletChangeSet& out, StoredWallet* apart) {
  {
    // The table's CHECK (id = 0) allows one row at most, so a single step is enough. Without a row
    // the three fields stay empty.
    Statement s =
        SOLVENBY_TRY(prepare(db, "SELECT descriptor, change_descriptor, network FROM bdk_wallet"));
    const Row row(s);
    if (SOLVENBY_TRY(s.step())) {
      out.descriptor = SOLVENBY_TRY(read_opt_text(row, "descriptor"));
      out.change_descriptor = SOLVENBY_TRY(read_opt_text(row, "change_descriptor"));
      out.network = SOLVENBY_TRY(read_opt_text(row, "network"));
      // The parse is only a check and its result is dropped; the text is kept as stored. An error
      // in either column is reported under the name "descriptor".
      for (const auto* d : {&out.descriptor, &out.change_descriptor})
        if (*d && !WpkhDescriptor::parse(**d)) return fail(conversion("descriptor"));
      if (out.network && !is_network_name(*out.network)) return fail(conversion("network"));
    }
  }
  {
    // A row here means locked. Unlocking deletes the row, so a load yields no false entries.
    Statement s = SOLVENBY_TRY(prepare(db, "SELECT txid, vout FROM bdk_wallet_locked_outpoints"));
    const Row row(s);
    while (SOLVENBY_TRY(s.step())) {
      const OutPoint op{SOLVENBY_TRY(read_hash(row, "txid")), SOLVENBY_TRY(read_u32(row, "vout"))};
      out.locked_outpoints[op] = true;
    }
  }
  {
    // Removed blocks have no row, so each entry loaded has a hash.
    Statement s = SOLVENBY_TRY(prepare(db, "SELECT block_height, block_hash FROM bdk_blocks"));
    const Row row(s);
    while (SOLVENBY_TRY(s.step()))
      out.blocks[SOLVENBY_TRY(read_u32(row, "block_height"))] =
          SOLVENBY_TRY(read_hash(row, "block_hash"));
  }
  {
    Statement s = SOLVENBY_TRY(
        prepare(db, "SELECT txid, raw_tx, first_seen, last_seen, last_evicted FROM bdk_txs"));
    const Row row(s);
    // Each transaction with the id of its bytes, whatever the txid column
    // says; then in id order, the first row of an id kept, as with one
    // insertion per row.
    std::vector<std::pair<Hash256, Transaction>> read_txs;
    // Pairs each id with the position of its transaction in the builder, so that the sort moves
    // small pairs and leaves the transactions where they are.
    std::vector<std::pair<Hash256, std::size_t>> read_ids;  // into the block
    TxArenaBuilder block;
    while (SOLVENBY_TRY(s.step())) {
      // The column's txid is needed even when the bytes give their own id, because the three times
      // below are filed under it.
      const Hash256 txid = SOLVENBY_TRY(read_hash(row, "txid"));
      // raw_tx is NULL in the bare rows that write_all makes for a time or an anchor whose
      // transaction is not stored. Such a row gives its times but no transaction.
      if (std::optional<ByteView> raw = SOLVENBY_TRY(read_opt_view(row, "raw_tx"))) {
        codec::Reader r(*raw);
        if (apart != nullptr) {
          Decoded<Hash256> id = block.read(r);
          if (!id) return fail(conversion("raw_tx"));
          // The transaction just read is the builder's last, at size() - 1.
          read_ids.emplace_back(*id, block.size() - 1);
        } else {
          Hash256 id;
          Decoded<Transaction> tx = Transaction::read_with_txid(r, id);
          if (!tx) return fail(conversion("raw_tx"));
          read_txs.emplace_back(id, std::move(*tx));
        }
      }
      // A NULL time makes no entry, so the maps list only times that were stored.
      if (auto t = SOLVENBY_TRY(read_opt_u63(row, "first_seen"))) out.first_seen[txid] = *t;
      if (auto t = SOLVENBY_TRY(read_opt_u63(row, "last_seen"))) out.last_seen[txid] = *t;
      if (auto t = SOLVENBY_TRY(read_opt_u63(row, "last_evicted"))) out.last_evicted[txid] = *t;
    }
    if (apart != nullptr) {
      // By id, then by row: the order a stable sort by id gives.
      std::sort(read_ids.begin(), read_ids.end(), [](const auto& a, const auto& b) {
        if (hash_less(a.first, b.first)) return true;
        if (hash_less(b.first, a.first)) return false;
        return a.second < b.second;
      });
      std::vector<TxRef> refs = block.finish();
      std::vector<std::pair<Hash256, TxRef>>& txs = apart->txs;
      txs.reserve(read_ids.size());
      // Equal ids are now neighbours with the lowest row first, so comparing with the last one
      // kept drops the repeats. Rows 0, 1, 2 with ids B, A, B sort to (A,1), (B,0), (B,2), and the
      // references 1 and 0 are kept. Each position occurs once, so no reference is moved twice.
      for (const auto& [id, at] : read_ids)
        if (txs.empty() || txs.back().first != id) txs.emplace_back(id, std::move(refs[at]));
    } else {
      // The sort has to be stable: emplace_hint below does not replace an entry, so the first row
      // of an id wins only if equal ids keep their row order.
      std::stable_sort(read_txs.begin(), read_txs.end(),
                       [](const auto& a, const auto& b) { return hash_less(a.first, b.first); });
      // The ids arrive in ascending order, which makes the end of the map the right hint and
      // spares a search per transaction.
      for (auto& [id, tx] : read_txs) out.txs.emplace_hint(out.txs.end(), id, std::move(tx));
    }
  }
  {
    Statement s = SOLVENBY_TRY(prepare(db, "SELECT txid, vout, value, script FROM bdk_txouts"));
    const Row row(s);
    while (SOLVENBY_TRY(s.step())) {
      const OutPoint op{SOLVENBY_TRY(read_hash(row, "txid")), SOLVENBY_TRY(read_u32(row, "vout"))};
      TxOut o;
      o.value = SOLVENBY_TRY(read_u63(row, "value"));
      // An empty script is accepted; only NULL or a value of another type fails.
      o.script = SOLVENBY_TRY(read_bytes(row, "script"));
      out.txouts[op] = std::move(o);
    }
  }
  {
    Statement s = SOLVENBY_TRY(
        prepare(db, "SELECT txid, block_height, block_hash, confirmation_time FROM bdk_anchors"));
    const Row row(s);
    // Anchors of one block come together: its hash text is parsed once.
    std::string last_text;
    Hash256 last_hash;
    while (SOLVENBY_TRY(s.step())) {
      Anchor a;
      a.txid = SOLVENBY_TRY(read_hash(row, "txid"));
      a.height = SOLVENBY_TRY(read_u32(row, "block_height"));
      a.block_hash = SOLVENBY_TRY(read_hash(row, "block_hash", &last_text, &last_hash));
      a.confirmation_time = SOLVENBY_TRY(read_u63(row, "confirmation_time"));
      // The separate list keeps the anchors in row order, while the set sorts them itself.
      if (apart != nullptr)
        apart->anchors.push_back(a);
      else
        out.anchors.insert(out.anchors.end(), a);  // rows mostly come in order
    }
  }
  {
    Statement s = SOLVENBY_TRY(
        prepare(db, "SELECT descriptor_id, last_revealed FROM bdk_descriptor_last_revealed"));
    const Row row(s);
    while (SOLVENBY_TRY(s.step()))
      out.last_revealed[SOLVENBY_TRY(read_id(row, "descriptor_id"))] =
          SOLVENBY_TRY(read_u32(row, "last_revealed"));
  }
  {
    Statement s = SOLVENBY_TRY(
        prepare(db, "SELECT descriptor_id, spk_index, spk FROM bdk_descriptor_derived_spks"));
    const Row row(s);
    while (SOLVENBY_TRY(s.step())) {
      const Hash256 id = SOLVENBY_TRY(read_id(row, "descriptor_id"));
      const std::uint32_t index = SOLVENBY_TRY(read_u32(row, "spk_index"));
      // The outer entry appears with the first script of an id, so an id without rows is absent
      // and not present with an empty map.
      out.derived_scripts[id][index] = SOLVENBY_TRY(read_bytes(row, "spk"));
    }
  }
  return {};
}

}  // namespace

// Gives the cached statement for this exact text, preparing it on first use. The cache keeps
// ownership, and callers with the same text share one statement, so a caller must finish with it
// before the text is asked for again.
Result<Statement*, SqliteError> WriteStatements::get(sqlite3* db, std::string_view text) {
  // A prepared statement belongs to the connection that made it, so a change of connection empties
  // the cache.
  if (db != db_) {
    entries_.clear();
    db_ = db;
  }
  for (auto& [t, s] : entries_) {
    if (t == text) {
      // SQLite refuses to bind a statement that has stepped and was not reset, so this comes
      // before it is handed out again.
      s.reset();
      return &s;
    }
  }
  // The text is copied into the entry because the caller's may be a temporary from fmt::format. If
  // preparing fails, the function returns before an entry is added.
  entries_.emplace_back(std::string(text), SOLVENBY_TRY(prepare(db_, text)));
  return &entries_.back().second;
}

// The statements stay prepared, so a later write with the same cache does not have to compile them
// again.
void WriteStatements::reset_all() {
  for (auto& entry : entries_) entry.second.reset();
}

namespace {

// Must run inside a transaction: it stops at the first error, and what was written until then is
// undone only by leaving that transaction uncommitted. Statements are shared between rows, so each
// use binds every parameter anew.
Result<void, SqliteError> write_all(sqlite3* db, const WalletChangeSet& c,
                                    WriteStatements& statements) {
  struct {
    sqlite3* db;
    WriteStatements& statements;
    Result<Statement*, SqliteError> get(std::string_view text) { return statements.get(db, text); }
  } cache{db, statements};
  // 1. The wallet row: a value once stored is kept.
  const std::pair<const char*, const std::optional<std::string>*> wallet_columns[] = {
      {"descriptor", &c.descriptor},
      {"change_descriptor", &c.change_descriptor},
      {"network", &c.network}};
  for (const auto& [name, value] : wallet_columns) {
    // An absent value is skipped, meaning no change; it does not clear what is stored.
    if (!*value) continue;
    // The bare column name in COALESCE is the value already in the row. A stored "bitcoin" stays
    // when "signet" arrives, while a NULL is filled. This is the rule merge() follows for staged
    // changes.
    Statement& s = *SOLVENBY_TRY(cache.get(
        fmt::format("INSERT INTO bdk_wallet (id, {0}) VALUES (0, :value) ON CONFLICT (id) DO "
                    "UPDATE SET {0} = COALESCE({0}, :value)",
                    name)));
    SOLVENBY_TRY(bind_text(s, ":value", **value));
    SOLVENBY_TRY(s.run());
  }
  // 2. Locked outputs.
  for (const auto& [op, locked] : c.locked_outpoints) {
    // Both forms can be repeated: locking a locked output or unlocking one without a row leaves
    // the table as it was.
    Statement& s = *SOLVENBY_TRY(cache.get(
        locked ? "INSERT OR IGNORE INTO bdk_wallet_locked_outpoints (txid, vout) VALUES "
                 "(:txid, :vout)"
               : "DELETE FROM bdk_wallet_locked_outpoints WHERE txid = :txid AND vout = :vout"));
    SOLVENBY_TRY(bind_text(s, ":txid", display_hex(op.txid)));
    SOLVENBY_TRY(bind_u64(s, ":vout", op.vout));
    SOLVENBY_TRY(s.run());
  }
  // 3. Blocks in ascending height.
  for (const auto& [height, hash] : c.blocks) {
    Statement& s = *SOLVENBY_TRY(
        cache.get(hash ? "INSERT OR REPLACE INTO bdk_blocks (block_height, block_hash) VALUES "
                         "(:block_height, :block_hash)"
                       : "DELETE FROM bdk_blocks WHERE block_height = :block_height"));
    SOLVENBY_TRY(bind_u64(s, ":block_height", height));
    // The DELETE text has no :block_hash, and binding it there would fail in param().
    if (hash) SOLVENBY_TRY(bind_text(s, ":block_hash", display_hex(*hash)));
    SOLVENBY_TRY(s.run());
  }
  // 4. Transactions: the times of an existing row stay.
  for (const auto& [txid, tx] : c.txs) {
    // An upsert and not INSERT OR REPLACE, which would delete the old row and lose its times along
    // with it.
    Statement& s = *SOLVENBY_TRY(cache.get(
        "INSERT INTO bdk_txs (txid, raw_tx) VALUES (:txid, :raw_tx) ON CONFLICT (txid) DO "
        "UPDATE SET raw_tx = :raw_tx"));
    // The key comes from the transaction itself and not from the map's key, so the txid column
    // agrees with the bytes beside it.
    SOLVENBY_TRY(bind_text(s, ":txid", display_hex(tx.txid())));
    SOLVENBY_TRY(bind_blob(s, ":raw_tx", tx.serialize()));
    SOLVENBY_TRY(s.run());
  }
  // 5-7. The three times, each alone.
  const std::pair<const char*, const std::map<Hash256, std::uint64_t>*> times[] = {
      {"first_seen", &c.first_seen},
      {"last_seen", &c.last_seen},
      {"last_evicted", &c.last_evicted}};
  // A time may arrive for a txid without a row; the INSERT then makes one with a NULL raw_tx. The
  // new time replaces the stored one even if it is earlier or later: the minimum and maximum rules
  // belong to merge() and are not applied here.
  for (const auto& [name, map] : times) {
    // The name serves as both column and parameter, so last_seen gives "last_seen = :last_seen".
    // The text is built once per column and finds the same cached statement for each row.
    const std::string text = fmt::format(
        "INSERT INTO bdk_txs (txid, {0}) VALUES (:txid, :{0}) ON CONFLICT (txid) DO UPDATE SET "
        "{0} = :{0}",
        name);
    const std::string param_name = fmt::format(":{}", name);
    for (const auto& [txid, t] : *map) {
      Statement& s = *SOLVENBY_TRY(cache.get(text));
      SOLVENBY_TRY(bind_text(s, ":txid", display_hex(txid)));
      SOLVENBY_TRY(bind_u64(s, param_name.c_str(), t));
      SOLVENBY_TRY(s.run());
    }
  }
  // 8. Floating outputs.
  for (const auto& [op, o] : c.txouts) {
    // Replacing the whole row loses nothing, because the statement sets all four columns.
    Statement& s = *SOLVENBY_TRY(cache.get(
        "INSERT OR REPLACE INTO bdk_txouts (txid, vout, value, script) VALUES (:txid, :vout, "
        ":value, :script)"));
    SOLVENBY_TRY(bind_text(s, ":txid", display_hex(op.txid)));
    SOLVENBY_TRY(bind_u64(s, ":vout", op.vout));
    SOLVENBY_TRY(bind_u64(s, ":value", o.value));
    SOLVENBY_TRY(bind_blob(s, ":script", o.script));
    SOLVENBY_TRY(s.run());
  }
  // 9. Anchors, each behind a bare transaction row.
  for (const Anchor& a : c.anchors) {
    // bdk_anchors refers to bdk_txs by txid, so the parent row has to exist first wherever foreign
    // keys are enforced. OR IGNORE leaves a row that already has bytes or times untouched.
    Statement& bare =
        *SOLVENBY_TRY(cache.get("INSERT OR IGNORE INTO bdk_txs (txid) VALUES (:txid)"));
    SOLVENBY_TRY(bind_text(bare, ":txid", display_hex(a.txid)));
    SOLVENBY_TRY(bare.run());
    // The time is not part of the primary key, so the same anchor with another time replaces the
    // row. If the set holds both 100 and 200 for one transaction and block, it yields 100 first
    // and 200 is what remains.
    Statement& s = *SOLVENBY_TRY(cache.get(
        "INSERT OR REPLACE INTO bdk_anchors (txid, block_height, block_hash, "
        "confirmation_time) VALUES (:txid, :block_height, :block_hash, :confirmation_time)"));
    SOLVENBY_TRY(bind_text(s, ":txid", display_hex(a.txid)));
    SOLVENBY_TRY(bind_u64(s, ":block_height", a.height));
    SOLVENBY_TRY(bind_text(s, ":block_hash", display_hex(a.block_hash)));
    SOLVENBY_TRY(bind_u64(s, ":confirmation_time", a.confirmation_time));
    SOLVENBY_TRY(s.run());
  }
  // 10. Last revealed indices.
  for (const auto& [id, index] : c.last_revealed) {
    Statement& s = *SOLVENBY_TRY(cache.get(
        "INSERT OR REPLACE INTO bdk_descriptor_last_revealed (descriptor_id, last_revealed) "
        "VALUES (:descriptor_id, :last_revealed)"));
    // Written with hex() and not display_hex(), because read_id decodes the first byte first.
    SOLVENBY_TRY(bind_text(s, ":descriptor_id", id.hex()));
    SOLVENBY_TRY(bind_u64(s, ":last_revealed", index));
    SOLVENBY_TRY(s.run());
  }
  // 11. Derived scripts.
  for (const auto& [id, scripts] : c.derived_scripts) {
    // An id with an empty map writes no row, so it is absent after the next load.
    for (const auto& [index, spk] : scripts) {
      Statement& s = *SOLVENBY_TRY(cache.get(
          "INSERT OR REPLACE INTO bdk_descriptor_derived_spks (descriptor_id, spk_index, spk) "
          "VALUES (:descriptor_id, :spk_index, :spk)"));
      SOLVENBY_TRY(bind_text(s, ":descriptor_id", id.hex()));
      SOLVENBY_TRY(bind_u64(s, ":spk_index", index));
      SOLVENBY_TRY(bind_blob(s, ":spk", spk));
      SOLVENBY_TRY(s.run());
    }
  }
  return {};
}

}  // namespace

// The match is exact and in lower case, so "Bitcoin" and "mainnet" fail. read_all rejects a stored
// network that is not listed here, and write_all does not check, so a name has to pass this test
// before it is put into a change set.
bool is_network_name(std::string_view name) {
  return name == "bitcoin" || name == "testnet" || name == "testnet4" || name == "signet" ||
         name == "regtest";
}

namespace {

Result<void, SqliteError> load_into(sqlite3* db, WalletChangeSet& out, StoredWallet* apart) {
  // The transaction covers writes as well as reads, since the steps below may create and alter
  // tables. An error before the commit leaves the database at its former versions.
  sql::Transaction tx = SOLVENBY_TRY(sql::Transaction::begin_read(db));
  // Comes first because migrate() selects from this table, even in a new database.
  SOLVENBY_TRY(sql::exec(db,
                         "CREATE TABLE IF NOT EXISTS bdk_schemas ( name TEXT PRIMARY KEY NOT NULL, "
                         "version INTEGER NOT NULL ) STRICT"));
  // All families are brought up to date before the first read, as read_all names columns that only
  // the last steps add.
  for (const Family& f : families()) SOLVENBY_TRY(migrate(db, f));
  SOLVENBY_TRY(read_all(db, out, apart));
  // Needed even when the caller only wants to read, or the new tables and versions would not be
  // kept.
  SOLVENBY_TRY(tx.commit());
  return {};
}

}  // namespace

// Gives everything in one change set, with transactions and anchors in its own containers. On an
// error the partly filled set is dropped.
Result<WalletChangeSet, SqliteError> load(sqlite3* db) {
  WalletChangeSet out;
  SOLVENBY_TRY(load_into(db, out, nullptr));
  return out;
}

Result<StoredWallet, SqliteError> load_stored(sqlite3* db) {
  StoredWallet out;
  // The result is passed twice on purpose: transactions and anchors go into out itself and all
  // other parts into out.rest, whose txs and anchors therefore stay empty.
  SOLVENBY_TRY(load_into(db, out.rest, &out));
  return out;
}

Result<void, SqliteError> write(sqlite3* db, const WalletChangeSet& changes,
                                WriteStatements* statements) {
  // Used when the caller passes no cache. It is declared before the transaction and so destroyed
  // after it, which means that a rollback still finds the statements alive but already reset.
  WriteStatements own;
  WriteStatements& kept = statements != nullptr ? *statements : own;
  sql::Transaction tx = SOLVENBY_TRY(sql::Transaction::begin_read(db));
  // The result is held and not tested at once, so that reset_all() also runs after a failed write.
  Result<void, SqliteError> written = write_all(db, changes, kept);
  // No statement of the cache is left in the middle of a step, whether the
  // transaction commits or rolls back.
  kept.reset_all();
  // An error returns here, before the commit, so a change set is stored as a whole or not at all.
  SOLVENBY_TRY(std::move(written));
  SOLVENBY_TRY(tx.commit());
  return {};
}

}  // namespace solvenby::btc::wallet_store
