// The history and incoming tables as the sync, spend, stake and inheritance
// code change and look them up.
#include "wallet_core/db/history_table.h"

#include <limits>
#include <string>
#include <utility>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {

// Tracks the wallet's transactions by the height column of their history row: NULL is unconfirmed,
// a number is confirmed. record_sent stores a row without height and with its received amount in
// change, BlockScan::put confirms the same txid and zeroes change, and undo_blocks reverses that.
// block_scan and known_lookup prepare the statements that put and known then rebind for each txid.
// Payments not yet in a block sit apart in incoming, which replace_incoming brings in line with a
// new list; the balance sums read both tables.
Result<HistoryTable::BlockScan, WalletError> HistoryTable::block_scan() {
  BlockScan s;
  // A transaction the wallet sent keeps the time it was sent at (the row
  // its send recorded, or the first scan's), not the time of the block that
  // confirms it: the list and the export show when the user paid.
  s.put_history_ = WALLET_DB(sql::prepare(
      wallet_detail::db_of(p_),
      "INSERT INTO history (txid, height, time, received, sent, fee, change, label, moved) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8) ON CONFLICT(txid) DO UPDATE SET height = "
      "excluded.height, "
      "time = CASE WHEN history.sent > 0 THEN history.time ELSE excluded.time END, "
      "received = excluded.received, sent = excluded.sent, fee = excluded.fee, "
      "change = 0, label = excluded.label, moved = excluded.moved"));
  return s;
}

// The upsert does not name recipient, so a payment stored by record_sent keeps its recipient when
// the scan confirms it. A row first created here gets none.
Result<void, WalletError> HistoryTable::BlockScan::put(const Hash256& txid,
                                                       const ConfirmedEntry& e) {
  sql::Statement& st = put_history_;
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and this one
  // serves many transactions.
  st.reset();
  WALLET_DB(st.bind(1, txid.view()));
  WALLET_DB(st.bind(2, e.height));
  WALLET_DB(st.bind(3, e.time));
  WALLET_DB(st.bind(4, e.received));
  WALLET_DB(st.bind(5, e.sent));
  // SQLite keeps bound values across a reset, so a missing fee, label or moved is bound as NULL
  // explicitly. Otherwise the value from the preceding put could be stored with this transaction.
  if (e.fee)
    WALLET_DB(st.bind(6, *e.fee));
  else
    WALLET_DB(st.bind_null(6));
  if (e.label)
    WALLET_DB(st.bind_text(7, *e.label));
  else
    WALLET_DB(st.bind_null(7));
  if (e.moved)
    WALLET_DB(st.bind(8, *e.moved));
  else
    WALLET_DB(st.bind_null(8));
  WALLET_DB(st.run());
  return {};
}

Result<void, WalletError> HistoryTable::undo_blocks(std::int64_t h, bool whole_tail) {
  // An operator cannot be a bound parameter, so it is joined into the text from these two
  // literals; the height itself is bound.
  const std::string op = whole_tail ? ">=" : "=";
  // The delete must come before the update, which clears the height this condition matches on.
  // With h = 100 and whole_tail, a row at 100 with sent 0 goes, while one at 101 with sent 80 and
  // received 30 stays, unconfirmed with change 30.
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM history WHERE height " + op + " ?1" + " AND sent = 0", {h}));
  SOLVENBY_TRY(rows::run(
      wallet_detail::db_of(p_),
      "UPDATE history SET height = NULL, change = received WHERE height " + op + " ?1", {h}));
  return {};
}

// ?3 fills both received and change. A stored row with this txid is replaced whole, so nothing of
// it survives, its height included.
Result<void, WalletError> HistoryTable::record_sent(const Hash256& txid, const SentEntry& e) {
  auto h =
      WALLET_DB(sql::prepare(wallet_detail::db_of(p_),
                             "INSERT OR REPLACE INTO history (txid, height, time, received, "
                             "sent, fee, change, recipient, "
                             "label, moved) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?3, ?6, ?7, ?8)"));
  WALLET_DB(h.bind(1, txid.view()));
  WALLET_DB(h.bind(2, e.time));
  WALLET_DB(h.bind(3, e.received));
  WALLET_DB(h.bind(4, e.sent));
  // The statement is fresh, and SQLite reads an unbound parameter as NULL, so absent values need
  // no bind_null here.
  if (e.fee) WALLET_DB(h.bind(5, *e.fee));
  if (e.recipient) WALLET_DB(h.bind(6, e.recipient->view()));
  if (e.label) WALLET_DB(h.bind_text(7, *e.label));
  if (e.moved) WALLET_DB(h.bind(8, *e.moved));
  WALLET_DB(h.run());
  return {};
}

Result<std::vector<Hash256>, WalletError> HistoryTable::unconfirmed() const {
  std::vector<Hash256> out;
  for (const Bytes& b :
       SOLVENBY_TRY(rows::list(wallet_detail::db_of(p_),
                               "SELECT txid FROM history WHERE height IS NULL", {}, rows::bytes0)))
    out.push_back(SOLVENBY_TRY(wallet::hash32_from_blob(b)));
  return out;
}

Result<std::uint64_t, WalletError> HistoryTable::unconfirmed_count() const {
  return rows::one(wallet_detail::db_of(p_), "SELECT COUNT(*) FROM history WHERE height IS NULL",
                   {}, rows::u64_0);
}

Result<void, WalletError> HistoryTable::forget_unconfirmed(const Hash256& txid) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM history WHERE txid = ?1 AND height IS NULL", {txid.view()}));
  return {};
}

Result<std::optional<std::uint64_t>, WalletError> HistoryTable::unconfirmed_outflow(
    const Hash256& txid) const {
  // An empty result means no unconfirmed row, which differs from 0, the answer for a row that
  // takes nothing: sent 100 and received 30 give 70, sent 10 and received 30 give 0.
  auto row = SOLVENBY_TRY(rows::optional(
      wallet_detail::db_of(p_),
      "SELECT sent, received FROM history WHERE txid = ?1 AND height IS NULL", {txid.view()},
      [](const rows::Row& r) -> Result<std::pair<std::int64_t, std::int64_t>, WalletError> {
        return std::pair{SOLVENBY_TRY(r.i64(0)), SOLVENBY_TRY(r.i64(1))};
      }));
  if (!row) return std::optional<std::uint64_t>{};
  // The difference of two signed 64-bit values can need 65 bits. Its largest value, 2^64 - 1,
  // still fits the unsigned result, so the cast loses nothing.
  const __int128 d = static_cast<__int128>(row->first) - row->second;
  return std::optional<std::uint64_t>(d <= 0 ? 0 : static_cast<std::uint64_t>(d));
}

Result<HistoryTable::KnownLookup, WalletError> HistoryTable::known_lookup() const {
  KnownLookup l;
  l.st_ =
      WALLET_DB(sql::prepare(wallet_detail::db_of(p_), "SELECT 1 FROM history WHERE txid = ?1"));
  return l;
}

Result<bool, WalletError> HistoryTable::KnownLookup::known(const Hash256& txid) {
  st_.reset();
  WALLET_DB(st_.bind(1, txid.view()));
  return WALLET_DB(st_.step());
}

// With A and B stored and B and C in kept, A is deleted, B keeps its first_seen and C gets now. An
// empty kept clears incoming. The steps depend on each other, so a failure midway relies on the
// caller's transaction to roll back.
Result<void, WalletError> HistoryTable::replace_incoming(
    const std::vector<std::pair<Hash256, std::int64_t>>& kept, std::int64_t now) {
  sqlite3* db = wallet_detail::db_of(p_);
  WALLET_DB(sql::exec(db,
                      "CREATE TEMP TABLE IF NOT EXISTS incoming_now (txid BLOB PRIMARY KEY);"
                      // Row by row (WHERE true): a cleared table would
                      // move the balance tables' drift and drop the kept
                      // balances for nothing.
                      "DELETE FROM incoming_now WHERE true;"));
  {
    // OR IGNORE lets a txid appear twice in kept; the upsert below then leaves the last amount.
    auto now_st =
        WALLET_DB(sql::prepare(db, "INSERT OR IGNORE INTO incoming_now (txid) VALUES (?1)"));
    auto put = WALLET_DB(sql::prepare(
        db,
        "INSERT INTO incoming (txid, amount, first_seen) VALUES (?1, ?2, ?3) ON CONFLICT(txid) DO "
        "UPDATE SET amount = excluded.amount"));
    for (const auto& [txid, amount] : kept) {
      now_st.reset();
      WALLET_DB(now_st.bind(1, txid.view()));
      WALLET_DB(now_st.run());
      put.reset();
      WALLET_DB(put.bind(1, txid.view()));
      WALLET_DB(put.bind(2, amount));
      WALLET_DB(put.bind(3, now));
      WALLET_DB(put.run());
    }
  }
  WALLET_DB(
      sql::exec(db, "DELETE FROM incoming WHERE txid NOT IN (SELECT txid FROM incoming_now)"));
  return {};
}

namespace {

// The signed column 0 of every row, summed outside SQL so that a stored sum
// past the 64-bit range does not fail the whole balance.
Result<std::uint64_t, WalletError> sum_column(sqlite3* db, const char* text) {
  constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  auto st = SOLVENBY_TRY(rows::statement(db, text, {}));
  // Limits are applied to the final total, not row by row, so the order of rows does not matter:
  // 5, -8 and 4 give 1, where stopping at 0 after each row would give 4.
  __int128 sum = 0;
  while (SOLVENBY_TRY(rows::step(st))) sum += SOLVENBY_TRY(rows::Row(st).i64(0));
  if (sum < 0) return std::uint64_t{0};
  return sum > static_cast<__int128>(kU64Max) ? kU64Max : static_cast<std::uint64_t>(sum);
}

}  // namespace

Result<std::uint64_t, WalletError> HistoryTable::pending_change() const {
  return sum_column(wallet_detail::db_of(p_), "SELECT change FROM history WHERE height IS NULL");
}

Result<std::uint64_t, WalletError> HistoryTable::incoming_amount() const {
  return sum_column(wallet_detail::db_of(p_), "SELECT amount FROM incoming");
}

Result<std::uint64_t, WalletError> HistoryTable::sent_after(std::int64_t time) const {
  // An empty function tests false in the overload, so no row is skipped and no txid is decoded.
  return sent_after(time, {});
}

Result<std::uint64_t, WalletError> HistoryTable::sent_after(
    std::int64_t time, const std::function<bool(const Hash256&)>& skip) const {
  constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  // The label IS NULL test is needed because NULL != 'inheritance' is not true in SQL, and
  // unlabelled rows would drop out. The time bound is exclusive.
  auto st = SOLVENBY_TRY(rows::statement(wallet_detail::db_of(p_),
                                         "SELECT sent, received, txid FROM history WHERE time > ?1 "
                                         "AND (label IS NULL OR label != 'inheritance')",
                                         {time}));
  std::uint64_t sum = 0;
  while (SOLVENBY_TRY(rows::step(st))) {
    const rows::Row r(st);
    const std::int64_t sent = SOLVENBY_TRY(r.i64(0));
    const std::int64_t received = SOLVENBY_TRY(r.i64(1));
    if (skip && skip(SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.blob(2)))))) continue;
    // Each row is judged alone, so a net gain does not offset spending: (sent 100, received 30)
    // and (sent 10, received 50) add up to 70, not 30.
    const __int128 d = static_cast<__int128>(sent) - received;
    if (d > 0)
      wallet_detail::add_or_keep(
          sum, d > static_cast<__int128>(kU64Max) ? kU64Max : static_cast<std::uint64_t>(d));
  }
  return sum;
}

Result<void, WalletError> HistoryTable::forget_claim_entry(const Hash256& txid) {
  // Label and zero amounts must all match, so a row for the same txid that carries an amount is
  // kept.
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "DELETE FROM history WHERE txid = ?1 AND label = 'inheritance' AND "
                         "sent = 0 AND received = 0",
                         {txid.view()}));
  return {};
}

// The row has a height from the start, so the unconfirmed queries pass over it. As its sent is 0,
// undo_blocks deletes it with its block.
Result<void, WalletError> HistoryTable::add_claim_entry(const Hash256& txid, std::int64_t height,
                                                        std::int64_t time, std::string_view label) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "INSERT OR IGNORE INTO history (txid, height, time, received, sent, "
                         "fee, change, label, moved) VALUES (?1, ?2, ?3, 0, 0, NULL, 0, ?4, "
                         "NULL)",
                         {txid.view(), height, time, label}));
  return {};
}

Result<std::uint64_t, WalletError> HistoryTable::payments_to(const Hash256& recipient) const {
  return rows::one(wallet_detail::db_of(p_), "SELECT COUNT(*) FROM history WHERE recipient = ?1",
                   {recipient.view()}, rows::u64_0);
}

Result<void, WalletError> HistoryTable::each_recipient(
    const std::function<Result<bool, WalletError>(const Bytes&)>& visit) const {
  auto st = SOLVENBY_TRY(
      rows::statement(wallet_detail::db_of(p_),
                      "SELECT DISTINCT recipient FROM history WHERE recipient IS NOT NULL", {}));
  // An early stop and a full walk both return success, so the caller must note in visit whether it
  // found something. An error from visit ends the walk and is returned.
  while (SOLVENBY_TRY(rows::step(st)))
    if (SOLVENBY_TRY(visit(SOLVENBY_TRY(rows::Row(st).bytes(0))))) break;
  return {};
}

Result<std::optional<std::int64_t>, WalletError> HistoryTable::reward_received_since(
    std::int64_t time) const {
  // EXISTS, unlike a join, counts a transaction once however many coinbase coins it has: received
  // 50 with two such coins adds 50, not 100. COALESCE turns the NULL sum of no matching rows into
  // 0. The time bound is inclusive, unlike in sent_after.
  return rows::optional(
      wallet_detail::db_of(p_),
      "SELECT COALESCE(SUM(received), 0) FROM history WHERE height IS NOT NULL AND sent = 0 AND "
      "time >= ?1 AND (label = 'reward' OR EXISTS (SELECT 1 FROM coins WHERE coins.txid = "
      "history.txid AND coins.coinbase = 1))",
      {time}, rows::i64_0);
}

}  // namespace solvenby
