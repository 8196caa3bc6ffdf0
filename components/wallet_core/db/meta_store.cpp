// The meta table, the synced tip and the finality signer's settings.
#include "wallet_core/db/meta_store.h"

#include <algorithm>
#include <array>
#include <string>

#include "wallet_core/keys/helper_signing.h"
#include "wallet_core/keys/key_derivation.h"

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

namespace wallet {

Result<std::optional<Bytes>, WalletError> meta_get(sqlite3* db, std::string_view key) {
  return rows::optional(db, "SELECT value FROM meta WHERE key = ?1", {key}, rows::bytes0);
}

Result<void, WalletError> meta_set(sqlite3* db, std::string_view key, ByteView value) {
  SOLVENBY_TRY(rows::run(db,
                         "INSERT INTO meta (key, value) VALUES (?1, ?2)\n"
                         "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         {key, value}));
  return {};
}

Result<std::optional<std::uint64_t>, WalletError> meta_get_u64(sqlite3* db, std::string_view key) {
  const auto v = SOLVENBY_TRY(meta_get(db, key));
  // A value of another length is reported just like a missing key, so callers cannot tell the two
  // apart.
  if (!v || v->size() != 8) return std::optional<std::uint64_t>{};
  std::uint64_t n = 0;
  // Byte i carries the bits from 8 * i up, so 2C 01 followed by six zero bytes gives 0x2C + 0x100
  // = 300. Each byte is widened to 64 bits first, because shifting a plain int by 32 or more is
  // undefined.
  for (int i = 0; i < 8; ++i) n |= std::uint64_t{(*v)[i]} << (8 * i);
  return std::optional<std::uint64_t>{n};
}

Result<void, WalletError> meta_set_u64(sqlite3* db, std::string_view key, std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  // The exact inverse of meta_get_u64, and independent of the machine's byte order: 300 is stored
  // as 2C 01 and six zero bytes. The cast keeps the low 8 bits of each shifted value.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return meta_set(db, key, b);
}

}  // namespace wallet

Result<std::optional<Bytes>, WalletError> MetaStore::get(std::string_view key) const {
  return wallet::meta_get(wallet_detail::db_of(p_), key);
}

Result<void, WalletError> MetaStore::set(std::string_view key, ByteView value) {
  return wallet::meta_set(wallet_detail::db_of(p_), key, value);
}

Result<void, WalletError> MetaStore::remove(std::string_view key) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM meta WHERE key = ?1", {key}));
  return {};
}

// The test is strict: a value written with set_u64(key, 1) takes eight bytes and reads as false
// here. Flags have to be written as one byte, as confirm_backup does.
Result<bool, WalletError> MetaStore::flag(std::string_view key) const {
  auto v = SOLVENBY_TRY(get(key));
  return v && v->size() == 1 && (*v)[0] == 0x01;
}

// Folds "missing" and "stored 0" into one answer. Where the difference matters, as in
// phrase_checked, meta_get_u64 is called directly.
Result<std::uint64_t, WalletError> MetaStore::u64(std::string_view key) const {
  const auto v = SOLVENBY_TRY(wallet::meta_get_u64(wallet_detail::db_of(p_), key));
  return v.value_or(0);
}

Result<void, WalletError> MetaStore::set_u64(std::string_view key, std::uint64_t v) {
  return wallet::meta_set_u64(wallet_detail::db_of(p_), key, v);
}

// These are two separate statements, so without a transaction held by the caller the flag stays
// set when the second one fails. Calling it again is fine, since both writes replace what is
// there.
Result<void, WalletError> MetaStore::confirm_backup() {
  const std::uint8_t one = 1;
  SOLVENBY_TRY(set("backup_confirmed", ByteView(&one, 1)));
  return set_phrase_checked();
}

Result<std::optional<std::uint64_t>, WalletError> MetaStore::phrase_checked() const {
  return wallet::meta_get_u64(wallet_detail::db_of(p_), "phrase_checked");
}

Result<void, WalletError> MetaStore::confirm_restore() {
  const std::uint8_t one = 1;
  return set("restore_confirmed", ByteView(&one, 1));
}

Result<std::optional<std::uint64_t>, WalletError> MetaStore::notices_seen_until() const {
  return wallet::meta_get_u64(wallet_detail::db_of(p_), "notices_seen_until");
}

Result<void, WalletError> MetaStore::set_notices_seen_until(std::uint64_t v) {
  return set_u64("notices_seen_until", v);
}

Result<std::optional<std::string>, WalletError> MetaStore::rollback_folder() const {
  const auto v = SOLVENBY_TRY(get("rollback_folder"));
  if (!v) return std::optional<std::string>{};
  std::string text(v->begin(), v->end());
  // A stored value of the wrong form reads as no folder at all instead of failing, so callers see
  // either a well-formed id or nothing.
  if (!hex::is_random_id(text)) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(text)};
}

Result<SyncedTip, WalletError> MetaStore::tip() const {
  auto row = SOLVENBY_TRY(p_.blocks.highest());
  // Turns an empty table into an error, so tip_height and other callers need not handle a missing
  // tip. The error is built by hand here; no SQLite call returned it.
  if (!row) return fail(WalletError::database(SqliteError{SQLITE_NOTFOUND, "no block is stored"}));
  return *row;
}

Result<std::uint64_t, WalletError> MetaStore::tip_height() const {
  auto t = SOLVENBY_TRY(tip());
  return t.height;
}

Result<std::pair<std::uint64_t, std::uint64_t>, WalletError> MetaStore::ffg_duties() const {
  auto v = SOLVENBY_TRY(get("ffg_duties"));
  std::pair<std::uint64_t, std::uint64_t> out{0, 0};
  // The value is two little-endian 64-bit numbers back to back. Any other length gives (0, 0),
  // never a half-read pair.
  if (!v || v->size() != 16) return out;
  // Bytes 0 to 7 fill the first counter and bytes 8 to 15 the second: with 5 in byte 0, 7 in byte
  // 8 and zeros elsewhere the result is (5, 7).
  for (int i = 0; i < 8; ++i) {
    out.first |= std::uint64_t{(*v)[i]} << (8 * i);
    out.second |= std::uint64_t{(*v)[8 + i]} << (8 * i);
  }
  return out;
}

Result<void, std::string> wallet_detail::store_helper_key(const Wallet& w, const Secret& secret) {
  return helper_key::store_in_meta(secret, db_of(WalletParts::of(w)));
}

// Only the presence of the key counts, unlike flag(): a stored 0x00 would still mean lost. That is
// why clear_claims_lost deletes the row and does not write a zero.
Result<bool, WalletError> MetaStore::claims_lost() const {
  return rows::exists(wallet_detail::db_of(p_), "SELECT 1 FROM meta WHERE key = 'claims_lost'");
}

Result<void, WalletError> MetaStore::clear_claims_lost() {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM meta WHERE key = 'claims_lost'"));
  return {};
}

Result<FfgSignerState, WalletError> MetaStore::ffg_signer_state() const {
  auto row = SOLVENBY_TRY(p_.finality.signer());
  if (row) return *row;
  // No row: a wallet made before the signer had settings signs by default.
  FfgSignerState s;
  // FfgSignerState itself defaults to disabled, so this line is what makes a missing row mean
  // enabled. The other two fields keep their defaults.
  s.enabled = true;
  return s;
}

Result<void, WalletError> MetaStore::set_phrase_checked() {
  return set_u64("phrase_checked", p_.wall_clock->unix_seconds());
}

Result<void, WalletError> MetaStore::set_ffg_signer_state(const FfgSignerState& state) {
  return p_.finality.set_signer(state);
}

// The result lies between 2 and 4 for the short watch and between 36 and 38 for the long one.
Result<std::uint64_t, WalletError> MetaStore::finality_watch_epochs() const {
  const std::uint64_t base = SOLVENBY_TRY(ffg_long()) ? 36 : 2;
  const auto extra = SOLVENBY_TRY(get("ffg_extra"));
  std::uint64_t e = 0;
  // The extra is one byte, capped at 2, and any other length counts as none: with "ffg_long" set
  // and a stored byte of 9 the result is 36 + 2 = 38. std::min needs its type spelled out because
  // the byte and the literal differ in type.
  if (extra && extra->size() == 1) e = std::min<std::uint64_t>((*extra)[0], 2);
  return base + e;
}

Result<SignedEpochs, WalletError> MetaStore::highest_signed_epochs() const {
  return p_.finality.highest_signed();
}

}  // namespace solvenby
