// The history list and one transaction's details, read from the history,
// incoming, coins and addresses tables. Read-only.
#include "wallet_core/db/history_store.h"

#include <algorithm>
#include <string>

#include "wallet_core/db/wallet_internal.h"

namespace solvenby {
namespace {

using wallet_detail::clamp0;

// history columns: txid, height, time, received, sent, fee, coinbase flag,
// label, moved; `first` is the index of txid.
Result<HistoryEntry, WalletError> history_row(const sql::Statement& st) {
  HistoryEntry e;
  e.txid = SOLVENBY_TRY(wallet::hash32_from_blob(WALLET_DB(st.blob(0))));
  const auto height = WALLET_DB(st.opt_int64(1));
  if (height) e.height = clamp0(*height);
  e.time = WALLET_DB(st.int64(2));
  e.received = clamp0(WALLET_DB(st.int64(3)));
  e.sent = clamp0(WALLET_DB(st.int64(4)));
  const auto fee = WALLET_DB(st.opt_int64(5));
  if (fee) e.fee = clamp0(*fee);
  e.coinbase = WALLET_DB(st.int64(6)) != 0;
  const auto label = WALLET_DB(st.opt_text(7));
  const auto moved = WALLET_DB(st.opt_int64(8));
  const std::uint64_t moved_amount = moved && *moved > 0 ? static_cast<std::uint64_t>(*moved) : 0;
  if (label && *label == "stake")
    e.kind = HistoryKind{HistoryKind::Kind::Stake, moved_amount};
  else if (label && *label == "unstake")
    e.kind = HistoryKind{HistoryKind::Kind::Unstake, moved_amount};
  e.reward = label && *label == "reward";
  e.inheritance = label && *label == "inheritance";
  return e;
}

constexpr const char* kHistoryColumns =
    "SELECT h.txid, h.height, h.time, h.received, h.sent, h.fee, "
    "EXISTS (SELECT 1 FROM coins c WHERE c.txid = h.txid AND c.coinbase = 1), h.label, h.moved";

HistoryEntry incoming_entry(const Hash256& txid, std::int64_t amount, std::int64_t first_seen) {
  HistoryEntry e;
  e.txid = txid;
  e.time = first_seen;
  e.received = clamp0(amount);
  return e;
}

}  // namespace

Result<std::vector<HistoryEntry>, WalletError> HistoryStore::entries(std::uint32_t limit) const {
  std::vector<HistoryEntry> out;
  {
    auto st = WALLET_DB(sql::prepare(
        p_.db(),
        "SELECT txid, amount, first_seen FROM incoming ORDER BY first_seen DESC, txid LIMIT ?1"));
    WALLET_DB(st.bind(1, std::int64_t{limit}));
    while (WALLET_DB(st.step())) {
      const Hash256 txid = SOLVENBY_TRY(wallet::hash32_from_blob(WALLET_DB(st.blob(0))));
      out.push_back(incoming_entry(txid, WALLET_DB(st.int64(1)), WALLET_DB(st.int64(2))));
    }
  }
  // Unconfirmed, then confirmed, newest first: each half in the order of
  // history_by_height, so only the rows shown are read (and pay for the
  // coinbase look-up).
  for (const char* part :
       {" WHERE h.height IS NULL ORDER BY h.time DESC, h.txid",
        " WHERE h.height IS NOT NULL ORDER BY h.height DESC, h.time DESC, h.txid"}) {
    if (out.size() >= limit) break;
    auto st = WALLET_DB(sql::prepare(
        p_.db(), std::string(kHistoryColumns) + " FROM history h" + part + " LIMIT ?1"));
    WALLET_DB(st.bind(1, static_cast<std::int64_t>(limit - out.size())));
    while (WALLET_DB(st.step())) out.push_back(SOLVENBY_TRY(history_row(st)));
  }
  return out;
}

Result<std::optional<TransactionDetails>, WalletError> HistoryStore::details(
    const Hash256& txid) const {
  auto st = WALLET_DB(sql::prepare(
      p_.db(), std::string(kHistoryColumns) + ", h.recipient FROM history h WHERE h.txid = ?1"));
  WALLET_DB(st.bind(1, txid.view()));
  if (!WALLET_DB(st.step())) {
    auto in =
        WALLET_DB(sql::prepare(p_.db(), "SELECT amount, first_seen FROM incoming WHERE txid = ?1"));
    WALLET_DB(in.bind(1, txid.view()));
    if (!WALLET_DB(in.step())) return std::optional<TransactionDetails>{};
    TransactionDetails d;
    d.entry = incoming_entry(txid, WALLET_DB(in.int64(0)), WALLET_DB(in.int64(1)));
    d.has_amount = true;
    d.amount = d.entry.received;
    return std::optional<TransactionDetails>{std::move(d)};
  }
  TransactionDetails d;
  d.entry = SOLVENBY_TRY(history_row(st));
  const auto recipient_blob = WALLET_DB(st.opt_blob(9));
  st = sql::Statement();
  bool own_recipient = false;
  if (recipient_blob) {
    if (recipient_blob->size() != 32) return fail(WalletError::damaged("bad recipient in history"));
    d.recipient = Hash256::from(*recipient_blob);
    auto q = WALLET_DB(sql::prepare(p_.db(), "SELECT 1 FROM addresses WHERE lock = ?1 LIMIT 1"));
    WALLET_DB(q.bind(1, d.recipient->view()));
    own_recipient = WALLET_DB(q.step());
  }

  const HistoryEntry& e = d.entry;
  std::uint64_t net = e.sent > e.received ? e.sent - e.received : 0;
  if (e.fee) net = net > *e.fee ? net - *e.fee : 0;

  // The amount of this transaction's coins paid to receive addresses.
  auto paid_to_receive = [&]() -> Result<std::uint64_t, WalletError> {
    auto q = WALLET_DB(
        sql::prepare(p_.db(),
                     "SELECT c.amount FROM coins c WHERE c.txid = ?1 AND EXISTS "
                     "(SELECT 1 FROM addresses a WHERE a.lock = c.lock AND a.chain = 0)"));
    WALLET_DB(q.bind(1, txid.view()));
    std::uint64_t sum = 0;
    while (WALLET_DB(q.step())) wallet_detail::add_or_keep(sum, clamp0(WALLET_DB(q.int64(0))));
    return sum;
  };

  bool stayed = false;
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
    d.amount = SOLVENBY_TRY(paid_to_receive());
    stayed = true;
  }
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
        d.amount = net;
        d.has_amount = net > 0;
      }
    }
  }

  auto q = WALLET_DB(sql::prepare(
      p_.db(),
      "SELECT c.lock FROM coins c WHERE c.txid = ?1 AND EXISTS "
      "(SELECT 1 FROM addresses a WHERE a.lock = c.lock AND a.chain = 0) ORDER BY c.vout"));
  WALLET_DB(q.bind(1, txid.view()));
  while (WALLET_DB(q.step())) {
    const Bytes lock = WALLET_DB(q.blob(0));
    if (lock.size() != 32) return fail(WalletError::damaged("bad coin lock"));
    const Hash256 h = Hash256::from(lock);
    if (std::find(d.paid_to.begin(), d.paid_to.end(), h) == d.paid_to.end()) d.paid_to.push_back(h);
  }
  return std::optional<TransactionDetails>{std::move(d)};
}

Result<std::optional<std::int64_t>, WalletError> HistoryStore::moved_amount(
    const Hash256& txid) const {
  auto st = WALLET_DB(sql::prepare(p_.db(), "SELECT moved FROM history WHERE txid = ?1"));
  WALLET_DB(st.bind(1, txid.view()));
  if (!WALLET_DB(st.step()))
    return fail(WalletError::database(SqliteError{SQLITE_DONE, "query returned no rows"}));
  return WALLET_DB(st.opt_int64(0));
}

Result<std::int64_t, WalletError> HistoryStore::amount_paid_to_lock(const Hash256& txid,
                                                                    const Hash256& lock) const {
  auto st =
      WALLET_DB(sql::prepare(p_.db(), "SELECT amount FROM coins WHERE txid = ?1 AND lock = ?2"));
  WALLET_DB(st.bind(1, txid.view()));
  WALLET_DB(st.bind(2, lock.view()));
  std::uint64_t sum = 0;
  while (WALLET_DB(st.step()))
    wallet_detail::add_or_keep(sum, wallet_detail::clamp0(WALLET_DB(st.int64(0))));
  return wallet_detail::cap_i64(sum);
}

}  // namespace solvenby
