// The meta table, the synced tip and the finality signer's settings.
#include "wallet_core/db/meta_store.h"

#include <algorithm>
#include <array>

#include "wallet_core/db/wallet_internal.h"

namespace solvenby {

Result<std::optional<Bytes>, WalletError> MetaStore::get(std::string_view key) const {
  auto st = WALLET_DB(sql::prepare(p_.db(), "SELECT value FROM meta WHERE key = ?1"));
  WALLET_DB(st.bind_text(1, key));
  if (!WALLET_DB(st.step())) return std::optional<Bytes>{};
  return std::optional<Bytes>{WALLET_DB(st.blob(0))};
}

Result<void, WalletError> MetaStore::set(std::string_view key, ByteView value) {
  auto st = WALLET_DB(sql::prepare(p_.db(),
                                   "INSERT INTO meta (key, value) VALUES (?1, ?2) "
                                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  WALLET_DB(st.bind_text(1, key));
  WALLET_DB(st.bind(2, value));
  WALLET_DB(st.run());
  return {};
}

Result<void, WalletError> MetaStore::remove(std::string_view key) {
  auto st = WALLET_DB(sql::prepare(p_.db(), "DELETE FROM meta WHERE key = ?1"));
  WALLET_DB(st.bind_text(1, key));
  WALLET_DB(st.run());
  return {};
}

Result<bool, WalletError> MetaStore::flag(std::string_view key) const {
  auto v = SOLVENBY_TRY(get(key));
  return v && v->size() == 1 && (*v)[0] == 0x01;
}

Result<std::uint64_t, WalletError> MetaStore::u64(std::string_view key) const {
  auto v = SOLVENBY_TRY(get(key));
  if (!v || v->size() != 8) return std::uint64_t{0};
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n |= std::uint64_t{(*v)[i]} << (8 * i);
  return n;
}

Result<void, WalletError> MetaStore::set_u64(std::string_view key, std::uint64_t v) {
  std::array<std::uint8_t, 8> b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return set(key, b);
}

Result<SyncedTip, WalletError> MetaStore::tip() const {
  auto st = WALLET_DB(sql::prepare(
      p_.db(), "SELECT height, hash, filter_root FROM blocks ORDER BY height DESC LIMIT 1"));
  if (!WALLET_DB(st.step()))
    return fail(WalletError::database(SqliteError{SQLITE_NOTFOUND, "no block is stored"}));
  SyncedTip t;
  t.height = wallet_detail::clamp0(WALLET_DB(st.int64(0)));
  t.hash = SOLVENBY_TRY(wallet::hash32_from_blob(WALLET_DB(st.blob(1))));
  t.filter_root = SOLVENBY_TRY(wallet::hash32_from_blob(WALLET_DB(st.blob(2))));
  return t;
}

Result<std::uint64_t, WalletError> MetaStore::tip_height() const {
  auto t = SOLVENBY_TRY(tip());
  return t.height;
}

Result<std::pair<std::uint64_t, std::uint64_t>, WalletError> MetaStore::ffg_duties() const {
  auto v = SOLVENBY_TRY(get("ffg_duties"));
  std::pair<std::uint64_t, std::uint64_t> out{0, 0};
  if (!v || v->size() != 16) return out;
  for (int i = 0; i < 8; ++i) {
    out.first |= std::uint64_t{(*v)[i]} << (8 * i);
    out.second |= std::uint64_t{(*v)[8 + i]} << (8 * i);
  }
  return out;
}

Result<FfgSignerState, WalletError> MetaStore::ffg_signer_state() const {
  auto st = WALLET_DB(
      sql::prepare(p_.db(), "SELECT enabled, watch_from, stopped FROM ffg_signer WHERE id = 1"));
  FfgSignerState s;
  // No row: a wallet made before the signer had settings signs by default.
  if (!WALLET_DB(st.step())) {
    s.enabled = true;
    return s;
  }
  s.enabled = WALLET_DB(st.int64(0)) != 0;
  auto wf = WALLET_DB(st.opt_int64(1));
  if (wf && *wf >= 0) s.watch_from = static_cast<std::uint64_t>(*wf);
  s.stopped = WALLET_DB(st.int64(2)) != 0;
  return s;
}

Result<void, WalletError> MetaStore::set_phrase_checked() {
  return set_u64("phrase_checked", p_.wall_clock->unix_seconds());
}

Result<void, WalletError> MetaStore::set_ffg_signer_state(const FfgSignerState& state) {
  auto st = WALLET_DB(sql::prepare(
      p_.db(),
      "INSERT INTO ffg_signer (id, enabled, watch_from, stopped) VALUES (1, ?1, ?2, ?3) "
      "ON CONFLICT(id) DO UPDATE SET enabled = excluded.enabled, watch_from = "
      "excluded.watch_from, stopped = excluded.stopped"));
  WALLET_DB(st.bind(1, std::int64_t{state.enabled ? 1 : 0}));
  if (state.watch_from)
    WALLET_DB(st.bind(2, wallet_detail::cap_i64(*state.watch_from)));
  else
    WALLET_DB(st.bind_null(2));
  WALLET_DB(st.bind(3, std::int64_t{state.stopped ? 1 : 0}));
  WALLET_DB(st.run());
  return {};
}

Result<std::uint64_t, WalletError> MetaStore::finality_watch_epochs() const {
  const std::uint64_t base = SOLVENBY_TRY(ffg_long()) ? 36 : 2;
  const auto extra = SOLVENBY_TRY(get("ffg_extra"));
  std::uint64_t e = 0;
  if (extra && extra->size() == 1) e = std::min<std::uint64_t>((*extra)[0], 2);
  return base + e;
}

Result<SignedEpochs, WalletError> MetaStore::highest_signed_epochs() const {
  auto st = WALLET_DB(
      sql::prepare(p_.db(), "SELECT MAX(target_epoch), MAX(source_epoch) FROM ffg_signed"));
  if (!WALLET_DB(st.step()))
    return fail(WalletError::database(SqliteError{SQLITE_DONE, "query returned no rows"}));
  return SignedEpochs{WALLET_DB(st.opt_int64(0)), WALLET_DB(st.opt_int64(1))};
}

}  // namespace solvenby
