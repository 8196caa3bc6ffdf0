// The finality signer's signed rows and settings.
#include "wallet_core/db/finality_store.h"

#include <string>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

using wallet_detail::cap_i64;
using wallet_detail::clamp0;

// Caps the target the same way insert does, so a vote stored under a capped epoch is found again.
// Targets past the signed range share one key: 2^63 and 2^63 + 5 both look up 2^63 - 1.
Result<std::optional<Bytes>, WalletError> FinalityStore::signed_at(std::uint64_t target) const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT data FROM ffg_signed WHERE target_epoch = ?1", {cap_i64(target)},
                        rows::bytes0);
}

// The verb becomes part of the SQL text, so it must be a fixed keyword and never input; the two
// callers pass literals. The epochs and the data are bound as parameters.
Result<void, WalletError> FinalityStore::insert(const char* verb, std::uint64_t target,
                                                std::uint64_t source, ByteView data) {
  SOLVENBY_TRY(rows::run(
      wallet_detail::db_of(p_),
      std::string(verb) + " INTO ffg_signed (target_epoch, source_epoch, data) VALUES (?1, ?2, ?3)",
      {cap_i64(target), cap_i64(source), data}));
  return {};
}

Result<void, WalletError> FinalityStore::add_signed(std::uint64_t target, std::uint64_t source,
                                                    ByteView data) {
  // Plain INSERT makes a second row for the same target an error, so data already signed for an
  // epoch is never overwritten here.
  return insert("INSERT", target, source, data);
}

Result<void, WalletError> FinalityStore::add_signed_if_new(std::uint64_t target,
                                                           std::uint64_t source, ByteView data) {
  // Success does not tell whether a row was added. A caller that needs to know which data is
  // stored has to read it with signed_at.
  return insert("INSERT OR IGNORE", target, source, data);
}

Result<std::vector<SignedVoteRow>, WalletError> FinalityStore::signed_votes() const {
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT source_epoch, target_epoch, data FROM ffg_signed ORDER BY target_epoch",
                    {}, [](const rows::Row& r) -> Result<SignedVoteRow, WalletError> {
                      // The fields are filled by position, source before target, in the order of
                      // the SELECT. ImportedVote has the two the other way round.
                      return SignedVoteRow{clamp0(SOLVENBY_TRY(r.i64(0))),
                                           clamp0(SOLVENBY_TRY(r.i64(1))),
                                           SOLVENBY_TRY(r.bytes(2))};
                    });
}

Result<std::uint64_t, WalletError> FinalityStore::merge_imported(
    const std::vector<ImportedVote>& votes) {
  sqlite3* db = wallet_detail::db_of(p_);
  std::uint64_t changed = 0;
  auto tx = WALLET_DB(sql::Transaction::begin(db));
  // In the conflict clause the bare source_epoch is the stored value and excluded.source_epoch the
  // imported one. With source 7 stored, an import of 9 raises it to 9 and an import of 5 leaves 7.
  // The data column is not in the SET list, so the stored vote stays.
  auto st = WALLET_DB(
      sql::prepare(db,
                   "INSERT INTO ffg_signed (target_epoch, source_epoch, data) VALUES (?1, ?2, ?3) "
                   "ON CONFLICT(target_epoch) DO UPDATE SET source_epoch = MAX(source_epoch, "
                   "excluded.source_epoch)"));
  for (const auto& v : votes) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset has
    // to come before the binds on each pass.
    st.reset();
    WALLET_DB(st.bind(1, cap_i64(v.target)));
    WALLET_DB(st.bind(2, cap_i64(v.source)));
    WALLET_DB(st.bind(3, ByteView(v.data)));
    WALLET_DB(st.run());
    // SQLite counts a row the conflict clause updated even when its values stay the same, so a
    // known target with a lower source still adds 1.
    changed += static_cast<std::uint64_t>(sqlite3_changes(db));
  }
  // Drops the prepared insert before the commit, because SQLite cannot commit while a write
  // statement is still pending on the connection.
  st = sql::Statement();
  WALLET_DB(tx.commit());
  return changed;
}

// An aggregate without GROUP BY gives one row even for an empty table, where both values are NULL
// and read as nothing. The two maxima may come from different rows: source 3 with target 10 and
// source 5 with target 8 give target 10 and source 5.
Result<SignedEpochs, WalletError> FinalityStore::highest_signed() const {
  return rows::one(wallet_detail::db_of(p_),
                   "SELECT MAX(target_epoch), MAX(source_epoch) FROM ffg_signed", {},
                   [](const rows::Row& r) -> Result<SignedEpochs, WalletError> {
                     return SignedEpochs{SOLVENBY_TRY(r.opt_i64(0)), SOLVENBY_TRY(r.opt_i64(1))};
                   });
}

Result<std::optional<FfgSignerState>, WalletError> FinalityStore::signer() const {
  return rows::optional(wallet_detail::db_of(p_),
                        "SELECT enabled, watch_from, stopped FROM ffg_signer WHERE id = 1", {},
                        [](const rows::Row& r) -> Result<FfgSignerState, WalletError> {
                          FfgSignerState s;
                          s.enabled = SOLVENBY_TRY(r.boolean(0));
                          s.watch_from = SOLVENBY_TRY(r.opt_u64(1));
                          s.stopped = SOLVENBY_TRY(r.boolean(2));
                          return s;
                        });
}

Result<void, WalletError> FinalityStore::set_signer(const FfgSignerState& state) {
  // NULL keeps "no watch start" apart from a watch start at epoch 0.
  const rows::Param watch_from =
      state.watch_from ? rows::Param(cap_i64(*state.watch_from)) : rows::Param(nullptr);
  SOLVENBY_TRY(rows::run(
      wallet_detail::db_of(p_),
      "INSERT INTO ffg_signer (id, enabled, watch_from, stopped) VALUES (1, ?1, ?2, ?3) "
      "ON CONFLICT(id) DO UPDATE SET enabled = excluded.enabled, watch_from = "
      "excluded.watch_from, stopped = excluded.stopped",
      {std::int64_t{state.enabled ? 1 : 0}, watch_from, std::int64_t{state.stopped ? 1 : 0}}));
  return {};
}

Result<void, WalletError> FinalityStore::clear_watch() {
  WALLET_DB(
      sql::exec(wallet_detail::db_of(p_), "UPDATE ffg_signer SET watch_from = NULL WHERE id = 1"));
  return {};
}

}  // namespace solvenby
