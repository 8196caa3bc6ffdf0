// Stored header records and the lookups of single rows.
#include "light/headers/store_internal.h"

namespace solvenby {

using headers::col_blob;
using headers::col_count;
using headers::col_opt_blob;

// Loads one full record. An unknown id is an empty optional, while a row that can't be read or
// decoded is an error. The column numbers below follow the order of the SELECT list, so the two
// must change together.
LightResult<std::optional<HeaderRecord>> HeaderStore::header(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt(
      "SELECT header, height, work, last_of_algo, last_merged, proof_hash, seed\n"
      "FROM headers WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, id));
  if (!SOLVENBY_TRY(st.step())) return std::optional<HeaderRecord>{};
  HeaderRow row;
  row.header = SOLVENBY_TRY(col_blob(st.s(), 0));
  row.height = SOLVENBY_TRY(col_count(st.s(), 1));
  row.work = SOLVENBY_TRY(col_blob(st.s(), 2));
  row.last_of_algo = SOLVENBY_TRY(col_blob(st.s(), 3));
  // This column and seed may be NULL, and the reader for optional blobs keeps that apart from a
  // value.
  row.last_merged = SOLVENBY_TRY(col_opt_blob(st.s(), 4));
  row.proof_hash = SOLVENBY_TRY(col_blob(st.s(), 5));
  row.seed = SOLVENBY_TRY(col_opt_blob(st.s(), 6));
  return std::optional<HeaderRecord>{SOLVENBY_TRY(headers::decode_row(id, row))};
}

// Loads and decodes the whole row even though only the header is returned; height_of does the same
// for the height.
LightResult<std::optional<BlockHeader>> HeaderStore::block_header(const Hash256& id) {
  auto rec = SOLVENBY_TRY(header(id));
  if (!rec) return std::optional<BlockHeader>{};
  return std::optional<BlockHeader>{rec->header};
}

LightResult<std::optional<std::uint64_t>> HeaderStore::height_of(const Hash256& id) {
  auto rec = SOLVENBY_TRY(header(id));
  if (!rec) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{rec->height};
}

// The best header is the one recorded in meta, which need not be on the active chain: locator()
// walks from it down to the first active block. A store without this row gives an error.
LightResult<Hash256> HeaderStore::best() {
  auto st = SOLVENBY_TRY(stmt("SELECT value FROM meta WHERE key = 'best'"));
  if (!SOLVENBY_TRY(st.step()))
    return fail(LightError::database(SqliteError{SQLITE_NOTFOUND, "no row for the best header"}));
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
  return headers::stored_hash(v);
}

// For links that must exist, such as a stored header's parent. It turns an absent row into a
// corruption error with the caller's message, so chain walks need no test of their own.
LightResult<HeaderRecord> HeaderStore::required(const Hash256& id, const char* missing) {
  auto rec = SOLVENBY_TRY(header(id));
  if (!rec) return fail(LightError::corrupt(missing));
  return std::move(*rec);
}

// No row gives an empty optional, as after prune_below has removed it. A stored tail that does not
// decode is an error, so damage is not mistaken for absence.
LightResult<std::optional<BlockTail>> HeaderStore::tail(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("SELECT tail FROM tails WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, id));
  if (!SOLVENBY_TRY(st.step())) return std::optional<BlockTail>{};
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
  auto t = BlockTail::from_bytes(v);
  if (!t) return fail(LightError::from(t.error()));
  return std::optional<BlockTail>{std::move(*t)};
}

// As with tail(), an absent state and a damaged one are told apart.
LightResult<std::optional<PeriodState>> HeaderStore::period_state(const Hash256& id) {
  auto st = SOLVENBY_TRY(stmt("SELECT state FROM periods WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, id));
  if (!SOLVENBY_TRY(st.step())) return std::optional<PeriodState>{};
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
  auto p = codec::decode_whole(v, [](codec::Reader& r) { return PeriodState::decode(r); });
  if (!p) return fail(LightError::from(p.error()));
  return std::optional<PeriodState>{std::move(*p)};
}

// Finds the highest multiple of interval, up to at_most, where an active block has a saved period
// state or a current verdict. With an interval of 100 and at_most of 350, a state at 200 and a
// verdict at 300 give 300.
LightResult<std::optional<std::uint64_t>> HeaderStore::highest_marked_period(
    std::uint64_t at_most, std::uint64_t interval) {
  // In SQLite a remainder by 0 is NULL, so no row could match anyway.
  if (interval == 0) return std::optional<std::uint64_t>{};
  // Each table is read from its highest row down (periods by its height
  // index) and joined on the active row of the same height and hash, so a
  // row of a block off the active chain is passed over.
  std::optional<std::uint64_t> out;
  {
    // SQLite keeps the table order of a CROSS JOIN, so periods stays the outer table and LIMIT 1
    // can stop at the first match.
    auto st = SOLVENBY_TRY(stmt(
        "SELECT p.height FROM periods p CROSS JOIN active a\n"
        "ON a.height = p.height AND a.hash = p.hash\n"
        "WHERE p.height <= ?1 AND p.height % ?2 = 0 ORDER BY p.height DESC LIMIT 1"));
    SOLVENBY_TRY(st.bind_u64(1, at_most));
    SOLVENBY_TRY(st.bind_u64(2, interval));
    if (SOLVENBY_TRY(st.step())) out = SOLVENBY_TRY(col_count(st.s(), 0));
  }
  {
    // Verdicts carry a version, so those saved under another kVersion are left out; period states
    // have no such filter.
    auto st = SOLVENBY_TRY(stmt(
        "SELECT d.height FROM derivations d CROSS JOIN active a\n"
        "ON a.height = d.height AND a.hash = d.hash\n"
        "WHERE d.height <= ?1 AND d.height % ?2 = 0 AND d.version = ?3\n"
        "ORDER BY d.height DESC LIMIT 1"));
    SOLVENBY_TRY(st.bind_u64(1, at_most));
    SOLVENBY_TRY(st.bind_u64(2, interval));
    SOLVENBY_TRY(st.bind_text(3, kVersion));
    if (SOLVENBY_TRY(st.step())) {
      const std::uint64_t h = SOLVENBY_TRY(col_count(st.s(), 0));
      // The periods result stands unless the verdict is higher.
      if (!out || h > *out) out = h;
    }
  }
  return out;
}

// Like highest_marked_period, but without the join on the active chain: keep decides for each
// height and id, so blocks of a branch that is not active yet can be found. The range excludes
// above and includes at_most.
LightResult<std::optional<std::uint64_t>> HeaderStore::highest_marked_period_where(
    std::uint64_t above, std::uint64_t at_most, std::uint64_t interval,
    const std::function<bool(std::uint64_t, const Hash256&)>& keep) {
  if (interval == 0 || at_most <= above) return std::optional<std::uint64_t>{};
  // Both tables are stepped from their highest row down (each by its height
  // index) and merged, so a first sync, whose branch forks at genesis, stops
  // at the top period instead of listing every period below it.
  auto periods = SOLVENBY_TRY(stmt(
      "SELECT height, hash FROM periods WHERE height > ?1 AND height <= ?2 AND height % ?3 = 0\n"
      "ORDER BY height DESC"));
  SOLVENBY_TRY(periods.bind_u64(1, above));
  SOLVENBY_TRY(periods.bind_u64(2, at_most));
  SOLVENBY_TRY(periods.bind_u64(3, interval));
  auto verdicts = SOLVENBY_TRY(stmt(
      "SELECT height, hash FROM derivations\n"
      "WHERE height > ?1 AND height <= ?2 AND height % ?3 = 0 AND version = ?4\n"
      "ORDER BY height DESC"));
  SOLVENBY_TRY(verdicts.bind_u64(1, above));
  SOLVENBY_TRY(verdicts.bind_u64(2, at_most));
  SOLVENBY_TRY(verdicts.bind_u64(3, interval));
  SOLVENBY_TRY(verdicts.bind_text(4, kVersion));
  using Row = std::optional<std::pair<std::uint64_t, Hash256>>;
  // Steps one statement and returns its row, or an empty Row once it is used up.
  const auto next = [](Stmt& st) -> LightResult<Row> {
    if (!SOLVENBY_TRY(st.step())) return Row{};
    const std::uint64_t h = SOLVENBY_TRY(col_count(st.s(), 0));
    const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 1));
    // The copy below writes into a fixed 32-byte id, so any other length has to be refused first.
    if (v.size() != 32) return fail(LightError::corrupt("damaged period row"));
    Hash256 id;
    std::copy(v.begin(), v.end(), id.bytes.begin());
    return Row{std::pair{h, id}};
  };
  // One row of each table is held at a time, which is all the merge needs.
  Row p = SOLVENBY_TRY(next(periods));
  Row d = SOLVENBY_TRY(next(verdicts));
  while (p || d) {
    // Takes the higher of the two rows, and the period on equal heights. Periods at 300 and 100
    // with verdicts at 300 and 200 are offered as 300, 300, 200, 100. Both rows at 300 are offered
    // because they may belong to different blocks.
    const bool take_p = p && (!d || p->first >= d->first);
    Row& row = take_p ? p : d;
    // Heights only fall from here on, so the first row accepted is the highest.
    if (keep(row->first, row->second)) return std::optional<std::uint64_t>{row->first};
    // Only the table whose row was just refused moves on; the other row waits for the next
    // comparison.
    row = SOLVENBY_TRY(next(take_p ? periods : verdicts));
  }
  return std::optional<std::uint64_t>{};
}

// An address without a key gives an empty optional, while a key that is not 32 bytes long is an
// error.
LightResult<std::optional<Hash256>> HeaderStore::node_key(std::string_view address) {
  auto st = SOLVENBY_TRY(stmt("SELECT key FROM node_keys WHERE address = ?1"));
  SOLVENBY_TRY(st.bind_text(1, address));
  if (!SOLVENBY_TRY(st.step())) return std::optional<Hash256>{};
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
  if (v.size() != 32) return fail(LightError::corrupt("damaged node key"));
  Hash256 k;
  std::copy(v.begin(), v.end(), k.bytes.begin());
  return std::optional<Hash256>{k};
}

// The state is stored once, under the header named by last_merged, and records that name the same
// header share it. A record without last_merged has the default state, but one that names a header
// must find its row.
LightResult<SeedState> HeaderStore::seed_state(const HeaderRecord& rec) {
  if (!rec.last_merged) return SeedState{};
  auto st = SOLVENBY_TRY(stmt("SELECT state FROM seed_states WHERE hash = ?1"));
  SOLVENBY_TRY(st.bind_id(1, *rec.last_merged));
  if (!SOLVENBY_TRY(st.step())) return fail(LightError::corrupt("a merged-seed state is missing"));
  const Bytes v = SOLVENBY_TRY(col_blob(st.s(), 0));
  auto s = codec::decode_whole(v, [](codec::Reader& r) { return SeedState::decode(r); });
  if (!s) return fail(LightError::from(s.error()));
  return std::move(*s);
}

// Returns the raw bytes and leaves checking their length to the caller, as meta() does.
LightResult<std::optional<Bytes>> HeaderStore::meta_blob(std::string_view key) {
  auto st = SOLVENBY_TRY(stmt("SELECT value FROM meta WHERE key = ?1"));
  SOLVENBY_TRY(st.bind_text(1, key));
  if (!SOLVENBY_TRY(st.step())) return std::optional<Bytes>{};
  return std::optional<Bytes>{SOLVENBY_TRY(col_blob(st.s(), 0))};
}

}  // namespace solvenby
