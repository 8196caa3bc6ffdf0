// The swap tables: watched locks, the coins at them, found notes and learnt
// secrets.
#include "wallet_core/db/swap_store.h"

#include "common/codec.h"
#include "common/hashes.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {
namespace {

// Succeeds only when the record decoded and the reader then stands at the end of its input, so a
// blob holding a valid record plus extra bytes counts as damaged. `r` must be the reader the
// decode consumed: the decode runs while the arguments are evaluated, before at_end() is asked
// here.
template <class T>
Result<T, WalletError> decoded(Decoded<T>&& d, const codec::Reader& r) {
  if (!d) return fail(WalletError::damaged(d.error()));
  if (!r.at_end()) return fail(WalletError::damaged("bytes left over after a stored record"));
  return std::move(*d);
}

}  // namespace

Result<std::optional<std::uint64_t>, WalletError> SwapStore::watched_from(
    const Hash256& lock) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT from_height FROM swap_watch WHERE lock = ?1", {lock.view()},
                        rows::u64_0);
}

// The upsert lets a lock be watched again without an error and only ever lowers its start: with
// 500 stored, a call with 700 leaves 500 and a call with 300 stores 300.
Result<void, WalletError> SwapStore::watch(const Hash256& lock, std::int64_t from_height) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "INSERT INTO swap_watch (lock, from_height) VALUES (?1, ?2)\n"
                         "             ON CONFLICT(lock) DO UPDATE SET from_height = "
                         "MIN(from_height, excluded.from_height)",
                         {lock.view(), from_height}));
  return {};
}

Result<bool, WalletError> SwapStore::is_watched(const Hash256& lock) const {
  return rows::exists(wallet_detail::db_of(p_), "SELECT 1 FROM swap_watch WHERE lock = ?1",
                      {lock.view()});
}

// The query has no ORDER BY, so callers must not rely on the order of the locks.
Result<std::vector<Bytes>, WalletError> SwapStore::watched_locks() const {
  return rows::list(wallet_detail::db_of(p_), "SELECT lock FROM swap_watch", {}, rows::bytes0);
}

Result<void, WalletError> SwapStore::forget_lock(const Hash256& lock) {
  // Both tables must change together, or a failure between the deletes would leave coins of a lock
  // nobody watches. A failing delete returns before commit(). Notes that name the lock and learnt
  // secrets are not touched.
  auto tx = WALLET_DB(sql::Transaction::begin(wallet_detail::db_of(p_)));
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_), "DELETE FROM swap_watch WHERE lock = ?1", {lock.view()}));
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_), "DELETE FROM swap_coins WHERE lock = ?1", {lock.view()}));
  WALLET_DB(tx.commit());
  return {};
}

// Goes by spent_height, which record_spend sets and roll_back_from clears, so a coin is listed
// again once its spend has been rolled back.
Result<std::vector<Bytes>, WalletError> SwapStore::unspent_outpoint_keys() const {
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT txid, vout FROM swap_coins WHERE spent_height IS NULL", {},
                    rows::outpoint_key01);
}

Result<std::optional<Bytes>, WalletError> SwapStore::coin_lock(const Hash256& txid,
                                                               std::uint32_t vout) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT lock FROM swap_coins WHERE txid = ?1 AND vout = ?2",
                        {txid.view(), vout}, rows::bytes0);
}

// The output is handed out still encoded, so a damaged one goes unnoticed here, whereas
// coins_of_lock fails on it.
Result<std::optional<SwapCoinAt>, WalletError> SwapStore::coin_at(const OutPoint& outpoint) const {
  return rows::optional(
      wallet_detail::db_of(p_),
      "SELECT output, height, spent_height FROM swap_coins WHERE txid = ?1 AND vout = ?2",
      {outpoint.txid.view(), outpoint.index},
      [](const rows::Row& r) -> Result<SwapCoinAt, WalletError> {
        return SwapCoinAt{SOLVENBY_TRY(r.bytes(0)), SOLVENBY_TRY(r.u64(1)),
                          SOLVENBY_TRY(r.opt_u64(2))};
      });
}

// This is a plain UPDATE: it adds no row for an outpoint that record_coin has not stored. A second
// call replaces all four spend columns, so passing no secret then clears one stored earlier.
Result<void, WalletError> SwapStore::record_spend(const Hash256& txid, std::uint32_t vout,
                                                  ByteView tx, std::int64_t input,
                                                  std::int64_t height,
                                                  std::optional<ByteView> secret) {
  // Starts as null so that a missing secret is stored as NULL and not as an empty blob.
  rows::Param secret_param = nullptr;
  if (secret) secret_param = *secret;
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "UPDATE swap_coins SET spent_tx = ?1, spent_input = ?2, spent_height = "
                "?3,\n             secret = ?4\n             WHERE txid = ?5 AND vout = ?6",
                {tx, input, height, secret_param, txid.view(), vout}));
  return {};
}

// On a known outpoint the lock, the coinbase flag and the spend columns keep their old values. A
// coin stored at height 100 and spent at 120, then recorded again at 101, has height 101 and is
// still spent at 120.
Result<void, WalletError> SwapStore::record_coin(const Hash256& txid, std::int64_t vout,
                                                 const Hash256& lock, std::int64_t height,
                                                 bool coinbase, ByteView output) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "INSERT INTO swap_coins (txid, vout, lock, height, coinbase, output)\n"
                "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
                "             ON CONFLICT(txid, vout) DO UPDATE SET\n"
                "             height = excluded.height, output = excluded.output",
                {txid.view(), vout, lock.view(), height, std::int64_t{coinbase ? 1 : 0}, output}));
  return {};
}

Result<std::vector<StoredSwapCoin>, WalletError> SwapStore::coins_of_lock(
    const Hash256& lock) const {
  return rows::list(
      wallet_detail::db_of(p_),
      "SELECT txid, vout, output, height, coinbase, spent_tx, spent_input,\n"
      "             spent_height, secret\n"
      "             FROM swap_coins WHERE lock = ?1 ORDER BY height, txid, vout",
      {lock.view()}, [&](const rows::Row& row) -> Result<StoredSwapCoin, WalletError> {
        StoredSwapCoin c;
        c.outpoint.txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(row.bytes(0))));
        c.outpoint.index = SOLVENBY_TRY(row.u32(1));
        // The bytes get a name of their own so that they stay alive while the reader works on
        // them.
        const Bytes out = SOLVENBY_TRY(row.bytes(2));
        codec::Reader rd(out);
        c.output = SOLVENBY_TRY(decoded(TxOutput::decode(rd), rd));
        c.height = SOLVENBY_TRY(row.u64(3));
        c.coinbase = SOLVENBY_TRY(row.boolean(4));
        const auto spent_tx = SOLVENBY_TRY(row.opt_bytes(5));
        const auto spent_input = SOLVENBY_TRY(row.opt_u64(6));
        const auto spent_height = SOLVENBY_TRY(row.opt_u64(7));
        // record_spend writes these columns together and roll_back_from clears them together. A
        // row with only some of them set reads as unspent, and its transaction bytes are then not
        // decoded at all.
        if (spent_tx && spent_input && spent_height) {
          StoredSwapCoin::Spend spend;
          codec::Reader tr(*spent_tx);
          spend.tx = SOLVENBY_TRY(decoded(Transaction::decode(tr), tr));
          spend.input = *spent_input;
          spend.height = *spent_height;
          c.spend = std::move(spend);
        }
        return c;
      });
}

// The bound is inclusive. With h = 100, a coin from 100 is deleted along with its spend, a coin
// from 90 spent at 105 becomes unspent, and one from 90 spent at 99 stays as it is. Watched locks
// and the swap_secrets table are kept. Without a transaction held by the caller, a failure midway
// would leave the earlier statements applied.
Result<void, WalletError> SwapStore::roll_back_from(std::int64_t h) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_), "DELETE FROM swap_coins WHERE height >= ?1", {h}));
  // Unspent coins are left alone because a comparison with NULL is never true in SQL.
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "UPDATE swap_coins SET spent_tx = NULL, spent_input = NULL, spent_height = NULL, "
                "secret = NULL WHERE spent_height >= ?1",
                {h}));
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_), "DELETE FROM swap_notes WHERE height >= ?1", {h}));
  return {};
}

// The conflict key is the txid alone, so a transaction keeps at most one note, the last one
// recorded. All other columns are replaced together, which keeps each mac beside the note it came
// with.
Result<void, WalletError> SwapStore::record_note(const Hash256& txid, std::uint32_t counter,
                                                 std::uint32_t vout, const Hash256& lock,
                                                 std::int64_t height, ByteView note,
                                                 const Hash256& mac) {
  SOLVENBY_TRY(
      rows::run(wallet_detail::db_of(p_),
                "INSERT INTO swap_notes (txid, counter, vout, lock, height, note, mac)\n"
                "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
                "             ON CONFLICT(txid) DO UPDATE SET height = excluded.height, counter = "
                "excluded.counter,\n"
                "             vout = excluded.vout, lock = excluded.lock, note = excluded.note,\n"
                "             mac = excluded.mac",
                {txid.view(), counter, vout, lock.view(), height, note, mac.view()}));
  return {};
}

// A column of the wrong type fails the whole list, but a txid, lock or mac of the wrong length
// passes through unnoticed.
Result<std::vector<SwapNoteRow>, WalletError> SwapStore::notes() const {
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT txid, counter, vout, lock, height, note, mac FROM swap_notes\n"
                    "             ORDER BY height, counter",
                    {}, [](const rows::Row& r) -> Result<SwapNoteRow, WalletError> {
                      SwapNoteRow row;
                      row.txid = SOLVENBY_TRY(r.bytes(0));
                      row.counter = SOLVENBY_TRY(r.u32(1));
                      row.vout = SOLVENBY_TRY(r.u32(2));
                      row.lock = SOLVENBY_TRY(r.bytes(3));
                      row.height = SOLVENBY_TRY(r.u64(4));
                      row.note = SOLVENBY_TRY(r.bytes(5));
                      row.mac = SOLVENBY_TRY(r.bytes(6));
                      return row;
                    });
}

// MAX over an empty table still yields one row, holding NULL, hence a query for exactly one row
// with an optional value in it. Notes numbered 3 and 7 give 7. The result can fall again, since
// roll_back_from deletes notes.
Result<std::optional<std::uint64_t>, WalletError> SwapStore::highest_note_number() const {
  return rows::one(wallet_detail::db_of(p_), "SELECT MAX(counter) FROM swap_notes", {},
                   [](const rows::Row& r) { return r.opt_u64(0); });
}

// Looks for the exact number, so gaps count as unused: with 3 and 7 stored, 5 is not used.
Result<bool, WalletError> SwapStore::note_number_used(std::uint32_t n) const {
  return rows::exists(wallet_detail::db_of(p_), "SELECT 1 FROM swap_notes WHERE counter = ?1", {n});
}

Result<void, WalletError> SwapStore::record_secret(ByteView secret) {
  if (secret.size() != 32)
    return fail(WalletError::with_text(WalletError::Kind::Swap, "a swap secret is 32 bytes"));
  // The key is computed here and not taken from the caller, so a row's hash matches its secret.
  // Recording the same secret twice succeeds and changes nothing.
  const Hash256 hash = hashes::sha256(secret);
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "INSERT OR IGNORE INTO swap_secrets (hash, secret) VALUES (?1, ?2)",
                         {hash.view(), secret}));
  return {};
}

// Neither roll_back_from nor forget_lock deletes from this table, so a secret stays available
// after the spend that showed it is undone.
Result<std::optional<Bytes>, WalletError> SwapStore::secret_for(const Hash256& hash) const {
  return rows::optional(wallet_detail::db_of(p_), "SELECT secret FROM swap_secrets WHERE hash = ?1",
                        {hash.view()}, rows::bytes0);
}

}  // namespace solvenby
