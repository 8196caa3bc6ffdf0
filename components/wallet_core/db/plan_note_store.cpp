// The inheritance plan notes of the wallet's own transactions.
#include "wallet_core/db/plan_note_store.h"

#include <string>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

Result<void, WalletError> PlanNoteStore::record_confirmed(ByteView note, const Hash256& txid,
                                                          std::int64_t height) {
  // A note first stored by record_sent gets its height through the update branch, and a note
  // confirmed again in another transaction replaces both txid and height, so there is one row for
  // each note.
  auto st = WALLET_DB(sql::prepare(
      wallet_detail::db_of(p_),
      "INSERT INTO plan_notes (note, txid, height) VALUES (?1, ?2, ?3) ON CONFLICT(note) DO "
      "UPDATE SET txid = excluded.txid, height = excluded.height"));
  WALLET_DB(st.bind(1, note));
  WALLET_DB(st.bind(2, txid.view()));
  WALLET_DB(st.bind(3, height));
  WALLET_DB(st.run());
  return {};
}

Result<void, WalletError> PlanNoteStore::record_sent(ByteView note, const Hash256& txid) {
  // OR IGNORE leaves an existing row alone, so sending a note again cannot turn a confirmed height
  // back into NULL.
  auto st = WALLET_DB(
      sql::prepare(wallet_detail::db_of(p_),
                   "INSERT OR IGNORE INTO plan_notes (note, txid, height) VALUES (?1, ?2, NULL)"));
  WALLET_DB(st.bind(1, note));
  WALLET_DB(st.bind(2, txid.view()));
  WALLET_DB(st.run());
  return {};
}

Result<void, WalletError> PlanNoteStore::undo_blocks(std::int64_t h, bool whole_tail) {
  // An operator cannot be a bound parameter, so it is joined into the text, and only from these
  // two literals; the height stays bound. With h = 50, "=" clears block 50 alone and ">=" clears
  // 50, 51 and up. Rows already NULL match neither.
  const std::string op = whole_tail ? ">=" : "=";
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "UPDATE plan_notes SET height = NULL WHERE height " + op + " ?1", {h}));
  return {};
}

Result<void, WalletError> PlanNoteStore::forget_unconfirmed(const Hash256& txid) {
  // The height test protects confirmed notes. A note whose block was undone has a NULL height
  // again, so it can be forgotten here.
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM plan_notes WHERE txid = ?1 AND height IS NULL",
                         {txid.view()}));
  return {};
}

Result<std::vector<PlanNoteRow>, WalletError> PlanNoteStore::by_height() const {
  // `height IS NULL` is 0 for confirmed rows and 1 for the rest, which puts unconfirmed notes
  // last; plain ascending order in SQLite would put NULL first. read_plans depends on this order
  // to settle a plan's terms.
  return rows::list(wallet_detail::db_of(p_),
                    "SELECT note, height FROM plan_notes ORDER BY height IS NULL, height, note", {},
                    [](const rows::Row& r) -> Result<PlanNoteRow, WalletError> {
                      return PlanNoteRow{SOLVENBY_TRY(r.bytes(0)), SOLVENBY_TRY(r.opt_i64(1))};
                    });
}

Result<std::vector<Bytes>, WalletError> PlanNoteStore::notes() const {
  return rows::list(wallet_detail::db_of(p_), "SELECT note FROM plan_notes", {}, rows::bytes0);
}

}  // namespace solvenby
