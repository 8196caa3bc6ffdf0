// The history list and one transaction's details, read from the history,
// incoming, coins and addresses tables. Read-only.
#include "wallet_core/db/history_store.h"

#include <algorithm>
#include <string>

#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {
namespace {

using wallet_detail::clamp0;

// history columns: txid (32 bytes), height (optional u64), time (u64),
// received, sent (signed), fee (optional signed), coinbase flag, label
// (optional text), moved (optional signed).
Result<HistoryEntry, WalletError> history_row(const rows::Row& r) {
  HistoryEntry e;
  e.txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(0))));
  e.height = SOLVENBY_TRY(r.opt_u64(1));
  // A u64 read from a signed column always fits the signed time.
  e.time = static_cast<std::int64_t>(SOLVENBY_TRY(r.u64(2)));
  e.received = clamp0(SOLVENBY_TRY(r.i64(3)));
  e.sent = clamp0(SOLVENBY_TRY(r.i64(4)));
  const auto fee = SOLVENBY_TRY(r.opt_i64(5));
  // A NULL fee leaves the field unset, so an unknown fee stays distinct from a fee of 0.
  if (fee) e.fee = clamp0(*fee);
  e.coinbase = SOLVENBY_TRY(r.boolean(6));
  const auto label = SOLVENBY_TRY(r.opt_text(7));
  const auto moved = SOLVENBY_TRY(r.opt_i64(8));
  // A missing, zero or negative moved value gives 0. The amount is used only for the two staking
  // kinds below.
  const std::uint64_t moved_amount = moved && *moved > 0 ? static_cast<std::uint64_t>(*moved) : 0;
  if (label && *label == "stake")
    e.kind = HistoryKind{HistoryKind::Kind::Stake, moved_amount};
  else if (label && *label == "unstake")
    e.kind = HistoryKind{HistoryKind::Kind::Unstake, moved_amount};
  // A row has one label, so at most one of these flags is set; a row without a label sets none.
  e.reward = label && *label == "reward";
  e.commission = label && *label == "commission";
  e.inheritance = label && *label == "inheritance";
  e.heir_claim = label && *label == "heir_claim";
  e.offer_fee = label && *label == "offer_fee";
  return e;
}

// history_row reads these columns by position, 0 to 8, and details appends the recipient as column
// 9. A column added or moved here means changing those indexes too. The text needs the history
// table under the alias h.
constexpr const char* kHistoryColumns =
    "SELECT h.txid, h.height, h.time, h.received, h.sent, h.fee, "
    "EXISTS (SELECT 1 FROM coins c WHERE c.txid = h.txid AND c.coinbase = 1), h.label, h.moved";

// Sets no height, so an incoming payment reads as unconfirmed.
HistoryEntry incoming_entry(const Hash256& txid, std::int64_t amount, std::int64_t first_seen) {
  HistoryEntry e;
  e.txid = txid;
  e.time = first_seen;
  e.received = clamp0(amount);
  return e;
}

// An incoming row: txid (32 bytes), amount, first_seen (signed).
Result<HistoryEntry, WalletError> incoming_row(const rows::Row& r) {
  const Hash256 txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(0))));
  return incoming_entry(txid, SOLVENBY_TRY(r.i64(1)), SOLVENBY_TRY(r.i64(2)));
}

// The history's kind columns as the filters read them: a row is staking
// when its label is one of the staking labels, mined when one of its coins
// is a coinbase, outgoing when it sent anything.
constexpr const char* kStakingLabel = "COALESCE(h.label, '') IN ('stake', 'unstake', 'reward', 'commission')";
// The same test as the coinbase column in kHistoryColumns. Keep the two alike, or the mining
// filter and the entry's coinbase flag disagree.
constexpr const char* kCoinbase =
    "EXISTS (SELECT 1 FROM coins c WHERE c.txid = h.txid AND c.coinbase = 1)";

// The condition a history row meets to pass `filter` ("1" for all).
std::string history_condition(HistoryFilter filter) {
  // The COALESCE in these conditions matters for rows without a label: NULL IN (...) is NULL, and
  // so is its negation, so a plain payment would drop out of the received and sent lists.
  const std::string staking = kStakingLabel;
  const std::string coinbase = kCoinbase;
  switch (filter) {
    case HistoryFilter::All:
      return "1";
    case HistoryFilter::Received:
      // An inheritance row that sent nothing is left out here, so unless it is a coinbase it shows
      // only under All.
      return "h.sent <= 0 AND NOT " + coinbase + " AND NOT " + staking +
             " AND COALESCE(h.label, '') <> 'inheritance'";
    case HistoryFilter::Sent:
      return "h.sent > 0 AND NOT " + staking;
    case HistoryFilter::Mining:
      // A coinbase labelled reward or commission belongs to the staking filter, so no row is
      // listed under both mining and staking.
      return coinbase + " AND COALESCE(h.label, '') NOT IN ('reward', 'commission')";
    case HistoryFilter::Staking:
      return staking;
  }
  // Reached only by a value outside the enumerators; the condition then matches no history row.
  return "0";
}

// Incoming payments are payments received: they pass "all" and "received".
bool incoming_passes(HistoryFilter filter) {
  return filter == HistoryFilter::All || filter == HistoryFilter::Received;
}

}  // namespace

// Treats the incoming, unconfirmed and confirmed rows as one list, and uses each part's count to
// turn the offset into a place inside a part. With counts 2, 3 and 10, offset 4 and limit 5, the
// first part is skipped and leaves offset 2, the second gives its last row, the third its first
// four, and the total is 15.
Result<HistoryEntryPage, WalletError> HistoryStore::page(HistoryFilter filter, std::uint64_t offset,
                                                         std::uint32_t limit) const {
  sqlite3* db = wallet_detail::db_of(p_);
  const std::string condition = history_condition(filter);
  struct Part {
    std::string count;
    std::string rows;
    bool incoming;
  };
  std::vector<Part> parts;
  if (incoming_passes(filter))
    parts.push_back({"SELECT COUNT(*) FROM incoming",
                     "SELECT txid, amount, first_seen FROM incoming ORDER BY first_seen DESC, txid "
                     "LIMIT ?1 OFFSET ?2",
                     true});
  // The final txid key settles ties in time and height, so rows with equal times keep one order
  // and do not move between pages.
  for (const char* part : {" h.height IS NULL ORDER BY h.time DESC, h.txid",
                           " h.height IS NOT NULL ORDER BY h.height DESC, h.time DESC, h.txid"}) {
    const std::string_view text = part;
    // Each text above must contain this marker, since the tail is cut from this position and a
    // marker not found would make substr throw.
    const std::size_t order = text.find(" ORDER BY");
    // The count and the row query share this text, so the count is the number of rows the offset
    // can skip.
    const std::string where =
        " FROM history h WHERE (" + condition + ") AND" + std::string(text.substr(0, order));
    parts.push_back({"SELECT COUNT(*)" + where,
                     std::string(kHistoryColumns) + where + std::string(text.substr(order)) +
                         " LIMIT ?1 OFFSET ?2",
                     false});
  }
  HistoryEntryPage out;
  for (const Part& part : parts) {
    const std::uint64_t count = SOLVENBY_TRY(rows::one(db, part.count, {}, rows::u64_0));
    out.total += count;
    // Also taken by an empty part, where the count is 0. The offset left over is relative to the
    // start of the next part.
    if (offset >= count) {
      offset -= count;
      continue;
    }
    // The page is full, but the loop goes on so that the total includes the remaining parts. A
    // limit of 0 therefore returns the total alone.
    if (out.entries.size() >= limit) continue;
    const auto left = static_cast<std::int64_t>(limit - out.entries.size());
    // A count always fits a signed 64-bit offset.
    const auto skip = static_cast<std::int64_t>(offset);
    const auto read = part.incoming
                          ? SOLVENBY_TRY(rows::list(db, part.rows, {left, skip}, incoming_row))
                          : SOLVENBY_TRY(rows::list(db, part.rows, {left, skip}, history_row));
    out.entries.insert(out.entries.end(), read.begin(), read.end());
    // The page has started, so later parts are read from their first row.
    offset = 0;
  }
  return out;
}

// Gives the same order as page with the All filter and offset 0, but runs no counts.
Result<std::vector<HistoryEntry>, WalletError> HistoryStore::entries(std::uint32_t limit) const {
  std::vector<HistoryEntry> out = SOLVENBY_TRY(rows::list(
      wallet_detail::db_of(p_),
      "SELECT txid, amount, first_seen FROM incoming ORDER BY first_seen DESC, txid LIMIT ?1",
      {limit}, incoming_row));
  // Unconfirmed, then confirmed, newest first: each half in the order of
  // history_by_height, so only the rows shown are read (and pay for the
  // coinbase look-up).
  for (const char* part :
       {" WHERE h.height IS NULL ORDER BY h.time DESC, h.txid",
        " WHERE h.height IS NOT NULL ORDER BY h.height DESC, h.time DESC, h.txid"}) {
    // Each read is limited to the room left, so the size never passes the limit and the
    // subtraction below cannot wrap.
    if (out.size() >= limit) break;
    const auto rows_read = SOLVENBY_TRY(
        rows::list(wallet_detail::db_of(p_),
                   std::string(kHistoryColumns) + " FROM history h" + part + " LIMIT ?1",
                   {static_cast<std::int64_t>(limit - out.size())}, history_row));
    out.insert(out.end(), rows_read.begin(), rows_read.end());
  }
  return out;
}

Result<std::optional<TransactionDetails>, WalletError> HistoryStore::details(
    const Hash256& txid) const {
  using Row = std::pair<HistoryEntry, std::optional<Bytes>>;
  // The history row is looked up first, so a transaction found in both tables is described from
  // history; incoming is only the fallback.
  const auto row = SOLVENBY_TRY(rows::optional(
      wallet_detail::db_of(p_),
      std::string(kHistoryColumns) + ", h.recipient FROM history h WHERE h.txid = ?1",
      {txid.view()}, [](const rows::Row& r) -> Result<Row, WalletError> {
        return Row{SOLVENBY_TRY(history_row(r)), SOLVENBY_TRY(r.opt_bytes(9))};
      }));
  if (!row) {
    const auto in = SOLVENBY_TRY(rows::optional(
        wallet_detail::db_of(p_), "SELECT txid, amount, first_seen FROM incoming WHERE txid = ?1",
        {txid.view()}, incoming_row));
    // Found in neither table: an empty result, not an error.
    if (!in) return std::optional<TransactionDetails>{};
    TransactionDetails d;
    d.entry = *in;
    d.has_amount = true;
    d.amount = d.entry.received;
    return std::optional<TransactionDetails>{std::move(d)};
  }
  TransactionDetails d;
  d.entry = row->first;
  const std::optional<Bytes>& recipient_blob = row->second;
  bool own_recipient = false;
  if (recipient_blob) {
    if (recipient_blob->size() != 32) return fail(WalletError::damaged("bad recipient in history"));
    d.recipient = Hash256::from(*recipient_blob);
    // Looks at addresses of every chain, so a payment to a change address counts as the wallet's
    // own too. The coin queries below accept only chain 0.
    own_recipient = SOLVENBY_TRY(rows::exists(wallet_detail::db_of(p_),
                                              "SELECT 1 FROM addresses WHERE lock = ?1 LIMIT 1",
                                              {d.recipient->view()}));
  }

  const HistoryEntry& e = d.entry;
  // What left the wallet apart from the fee, floored at 0 because the values are unsigned. Sent
  // 100, received 30 and fee 2 give 68; sent 100, received 98 and fee 2 give 0.
  std::uint64_t net = e.sent > e.received ? e.sent - e.received : 0;
  if (e.fee) net = net > *e.fee ? net - *e.fee : 0;

  // The amount of this transaction's coins paid to receive addresses.
  auto paid_to_receive = [&]() -> Result<std::uint64_t, WalletError> {
    // EXISTS instead of a join counts a coin once even when several address rows share its lock.
    const auto amounts =
        SOLVENBY_TRY(rows::list(wallet_detail::db_of(p_),
                                "SELECT c.amount FROM coins c WHERE c.txid = ?1 AND EXISTS "
                                "(SELECT 1 FROM addresses a WHERE a.lock = c.lock AND a.chain = 0)",
                                {txid.view()}, rows::i64_0));
    std::uint64_t sum = 0;
    for (std::int64_t a : amounts) wallet_detail::add_or_keep(sum, clamp0(a));
    return sum;
  };

  bool stayed = false;
  // The order of these cases matters. With sent 100, received 98 and no fee stored, net is 2; the
  // own-recipient test has to come before the net test, or a transfer to the wallet itself would
  // show as a payment of 2.
  if (e.kind.kind != HistoryKind::Kind::Other) {
    d.amount = e.kind.amount;
    d.has_amount = true;
  } else if (e.sent == 0) {
    d.amount = e.received;
    d.has_amount = true;
  } else if (own_recipient) {
    d.amount = clamp0(SOLVENBY_TRY(amount_paid_to_lock(txid, *d.recipient)));
    stayed = true;
  } else if (e.sent >= e.received && net > 0) {
    d.amount = net;
    d.has_amount = true;
  } else {
    // No own recipient is recorded and net is 0 or received exceeds sent, so the value is taken as
    // staying in the wallet.
    d.amount = SOLVENBY_TRY(paid_to_receive());
    stayed = true;
  }
  // When the coins gave no amount, the fallbacks are tried in turn: the stored moved value, then
  // all that was received if the row is confirmed and names no recipient, then net. A confirmed
  // row without either, with received 50, shows 50.
  if (stayed) {
    d.to_self = true;
    if (d.amount > 0) {
      d.has_amount = true;
    } else {
      const auto moved = SOLVENBY_TRY(moved_amount(txid));
      if (moved && *moved > 0) {
        d.amount = static_cast<std::uint64_t>(*moved);
        d.has_amount = true;
      } else if (e.height && !d.recipient && e.received > 0) {
        d.amount = e.received;
        d.has_amount = true;
      } else {
        // With a net of 0 has_amount stays false, which tells the caller that the amount is
        // unknown rather than zero.
        d.amount = net;
        d.has_amount = net > 0;
      }
    }
  }

  const auto locks = SOLVENBY_TRY(rows::list(
      wallet_detail::db_of(p_),
      "SELECT c.lock FROM coins c WHERE c.txid = ?1 AND EXISTS "
      "(SELECT 1 FROM addresses a WHERE a.lock = c.lock AND a.chain = 0) ORDER BY c.vout",
      {txid.view()}, rows::bytes0));
  // Two outputs on the same lock are listed once, at the place of the lower vout, since the query
  // orders by vout.
  for (const Bytes& lock : locks) {
    if (lock.size() != 32) return fail(WalletError::damaged("bad coin lock"));
    const Hash256 h = Hash256::from(lock);
    if (std::find(d.paid_to.begin(), d.paid_to.end(), h) == d.paid_to.end()) d.paid_to.push_back(h);
  }
  return std::optional<TransactionDetails>{std::move(d)};
}

// details calls this only after it has read the history row of the same txid, so the single-row
// read finds its row. A NULL column gives nothing.
Result<std::optional<std::int64_t>, WalletError> HistoryStore::moved_amount(
    const Hash256& txid) const {
  return rows::one(wallet_detail::db_of(p_), "SELECT moved FROM history WHERE txid = ?1",
                   {txid.view()}, [](const rows::Row& r) { return r.opt_i64(0); });
}

// Spent coins count as well, so the amount does not change when the outputs are spent later. No
// matching coin gives 0, which sends details to its fallbacks.
Result<std::int64_t, WalletError> HistoryStore::amount_paid_to_lock(const Hash256& txid,
                                                                    const Hash256& lock) const {
  const auto amounts = SOLVENBY_TRY(
      rows::list(wallet_detail::db_of(p_), "SELECT amount FROM coins WHERE txid = ?1 AND lock = ?2",
                 {txid.view(), lock.view()}, rows::i64_0));
  std::uint64_t sum = 0;
  for (std::int64_t a : amounts) wallet_detail::add_or_keep(sum, wallet_detail::clamp0(a));
  return wallet_detail::cap_i64(sum);
}

}  // namespace solvenby
