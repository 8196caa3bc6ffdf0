// The wallet's own sends on their way, kept with their signed bytes.
#include "wallet_core/db/pending_sends.h"

#include "common/codec.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_connection.h"
#include "wallet_core/db/wallet_internal.h"

namespace solvenby {

Result<void, WalletError> PendingSends::keep(const Hash256& txid, const Transaction& tx) {
  const Bytes bytes = tx.encode();
  // The update part leaves spend_id out on purpose of the conflict case: a send kept a second time
  // still holds its spend, while its failed mark and amount are cleared.
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "INSERT INTO pending_sends (txid, tx, spend_id, failed, amount) VALUES "
                         "(?1, ?2, NULL, 0, 0) ON CONFLICT(txid) DO UPDATE SET tx = excluded.tx, "
                         "failed = 0, amount = 0",
                         {txid.view(), ByteView(bytes)}));
  return {};
}

// An unknown txid matches no row and still returns success, so keep() has to run first or the
// spend id is lost. SQLite integers are signed, hence the pass through cap_i64.
Result<void, WalletError> PendingSends::set_spend(const Hash256& txid, std::uint64_t spend_id) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "UPDATE pending_sends SET spend_id = ?2 WHERE txid = ?1",
                         {txid.view(), wallet_detail::cap_i64(spend_id)}));
  return {};
}

Result<std::vector<PendingSendRow>, WalletError> PendingSends::on_its_way() const {
  // A row with no history entry is left out as well as a confirmed one, so a send must be in the
  // history before it shows up here.
  auto st = SOLVENBY_TRY(rows::statement(
      wallet_detail::db_of(p_),
      "SELECT txid, tx, spend_id FROM pending_sends WHERE failed = 0 AND txid IN (SELECT txid "
      "FROM history WHERE height IS NULL) ORDER BY txid",
      {}));
  std::vector<PendingSendRow> out;
  while (SOLVENBY_TRY(rows::step(st))) {
    const rows::Row r(st);
    PendingSendRow row;
    row.txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(0))));
    const Bytes bytes = SOLVENBY_TRY(r.bytes(1));
    auto tx = codec::decode_whole(bytes, [](codec::Reader& t) { return Transaction::decode(t); });
    // The txid is computed again from the decoded bytes, so a row never hands out a transaction
    // under another id. Such a row is skipped quietly, whereas a txid column that does not convert
    // fails the whole call.
    if (!tx || tx->txid() != row.txid) continue;
    bool swap_lock = false;
    // One output paying a watched lock is enough to leave out the whole transaction, whatever its
    // other outputs pay.
    for (const TxOutput& out : tx->outputs)
      if (SOLVENBY_TRY(p_.swaps.is_watched(out.lock))) swap_lock = true;
    if (swap_lock) continue;
    row.tx = std::move(*tx);
    // A negative id would wrap when cast, -1 becoming 18446744073709551615, so it is treated as no
    // spend. The send itself is still returned.
    if (auto id = SOLVENBY_TRY(r.opt_i64(2)); id && *id >= 0)
      row.spend_id = static_cast<std::uint64_t>(*id);
    out.push_back(std::move(row));
  }
  return out;
}

// The signed bytes stay in the row because take_failed reads them to set `staking`. Once marked,
// the row is passed over by on_its_way and forget_settled, and leaves through take_failed or
// becomes active again through keep.
Result<void, WalletError> PendingSends::mark_failed(const Hash256& txid, std::uint64_t amount) {
  SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_),
                         "UPDATE pending_sends SET failed = 1, amount = ?2 WHERE txid = ?1",
                         {txid.view(), wallet_detail::cap_i64(amount)}));
  return {};
}

Result<std::vector<FailedSend>, WalletError> PendingSends::take_failed() {
  std::vector<FailedSend> out;
  // Reading and deleting share one transaction, so the rows deleted are the rows read. A row that
  // fails to read returns before the DELETE, and the notices stay for a later call.
  SOLVENBY_TRY(wallet_detail::in_transaction(p_, [&]() -> Result<void, WalletError> {
    auto st = SOLVENBY_TRY(rows::statement(
        wallet_detail::db_of(p_),
        "SELECT txid, amount, tx FROM pending_sends WHERE failed = 1 ORDER BY txid", {}));
    while (SOLVENBY_TRY(rows::step(st))) {
      const rows::Row r(st);
      const Hash256 txid = SOLVENBY_TRY(wallet::hash32_from_blob(SOLVENBY_TRY(r.bytes(0))));
      FailedSend failed{txid, wallet_detail::clamp0(SOLVENBY_TRY(r.i64(1)))};
      // Bytes that no longer decode still get their notice, as a payment.
      const Bytes bytes = SOLVENBY_TRY(r.bytes(2));
      // Here the bytes decide only the staking flag, so their txid is not compared as it is in
      // on_its_way. One stake or unbonding output is enough.
      if (auto tx = codec::decode_whole(bytes, [](codec::Reader& t) { return Transaction::decode(t); }))
        for (const TxOutput& o : tx->outputs)
          if (o.kind.is<OutputKind::Stake>() || o.kind.is<OutputKind::Unbonding>()) failed.staking = true;
      out.push_back(failed);
    }
    SOLVENBY_TRY(rows::run(wallet_detail::db_of(p_), "DELETE FROM pending_sends WHERE failed = 1"));
    return {};
  }));
  return out;
}

Result<void, WalletError> PendingSends::forget_settled(std::int64_t depth, std::int64_t tip) {
  // With a depth of 6 and a tip of 106, a send confirmed at 100 goes (100 + 6 <= 106) and one at
  // 101 stays. A send missing from the history is deleted at once, so a new send has to be
  // recorded there before this runs. The NOT IN test also needs history.txid free of NULL, since
  // it is never true against a list that holds one.
  SOLVENBY_TRY(rows::run(
      wallet_detail::db_of(p_),
      "DELETE FROM pending_sends WHERE failed = 0 AND (txid NOT IN (SELECT txid FROM history) OR "
      "txid IN (SELECT txid FROM history WHERE height IS NOT NULL AND height + ?1 <= ?2))",
      {depth, tip}));
  return {};
}

}  // namespace solvenby
