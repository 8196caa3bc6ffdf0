// The unconfirmed pass: the wallet's own unconfirmed sends against the
// source's queue, swap secrets from queued claims, and incoming payments.
#include <map>

#include "sqlite/sqlite_db.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::wallet {
namespace {

using wallet_detail::add_or_keep;
using wallet_detail::cap_i64;

constexpr std::int64_t kForgetDepth = 1'000;
constexpr std::int64_t kClaimChain = 5;

Result<void, WalletError> run_txid(sqlite3* db, const char* text, const Hash256& txid) {
  auto st = WALLET_DB(sql::prepare(db, text));
  WALLET_DB(st.bind(1, txid.view()));
  WALLET_DB(st.run());
  return {};
}

}  // namespace

Result<void, WalletError> apply_mempool(Wallet& w, NodeApi& source) {
  auto queue_r = source.pending_summaries();
  if (!queue_r) return fail(WalletError::network(std::move(queue_r).error()));
  const std::vector<Transaction> queue = std::move(*queue_r);
  sqlite3* db = wallet_detail::connection(w);
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());

  {
    auto st = WALLET_DB(
        sql::prepare(db,
                     "DELETE FROM dropped WHERE dropped_txid IN (SELECT d.dropped_txid FROM "
                     "dropped d JOIN coins c "
                     "ON c.txid = d.txid AND c.vout = d.vout WHERE c.spent_height IS NOT NULL AND "
                     "c.spent_height + ?1 <= ?2)"));
    WALLET_DB(st.bind(1, kForgetDepth));
    WALLET_DB(st.bind(2, cap_i64(tip)));
    WALLET_DB(st.run());
  }

  std::vector<Hash256> own;
  for (const Bytes& b : SOLVENBY_TRY(
           rows::list(db, "SELECT txid FROM history WHERE height IS NULL", {}, rows::bytes0)))
    own.push_back(SOLVENBY_TRY(hash32_from_blob(b)));
  std::map<Hash256, const Transaction*> by_id;
  std::vector<Hash256> ids;
  ids.reserve(queue.size());
  for (const auto& t : queue) {
    ids.push_back(t.txid());
    by_id.emplace(ids.back(), &t);
  }
  if (!own.empty()) {
    auto tx = WALLET_DB(sql::Transaction::begin(db));
    for (const auto& txid : own) {
      auto it = by_id.find(txid);
      if (it != by_id.end()) {
        auto st = WALLET_DB(sql::prepare(db,
                                         "UPDATE coins SET spent_txid = ?1 WHERE txid = ?2 AND "
                                         "vout = ?3 AND spent_txid IS NULL"));
        for (const auto& in : it->second->inputs) {
          st.reset();
          WALLET_DB(st.bind(1, txid.view()));
          WALLET_DB(st.bind(2, in.prevout.txid.view()));
          WALLET_DB(st.bind(3, std::int64_t{in.prevout.index}));
          WALLET_DB(st.run());
        }
        continue;
      }
      SOLVENBY_TRY(
          run_txid(db,
                   "INSERT OR IGNORE INTO dropped (dropped_txid, txid, vout) SELECT ?1, txid, vout "
                   "FROM coins WHERE spent_txid = ?1 AND spent_height IS NULL",
                   txid));
      SOLVENBY_TRY(run_txid(
          db, "UPDATE coins SET spent_txid = NULL WHERE spent_txid = ?1 AND spent_height IS NULL",
          txid));
      SOLVENBY_TRY(run_txid(db, "DELETE FROM history WHERE txid = ?1 AND height IS NULL", txid));
      SOLVENBY_TRY(run_txid(db, "DELETE FROM plan_notes WHERE txid = ?1 AND height IS NULL", txid));
    }
    WALLET_DB(tx.commit());
    w.addresses().forget_plans();
  }

  const std::int64_t now = cap_i64(w.wall_clock().unix_seconds());
  auto tx = WALLET_DB(sql::Transaction::begin(db));
  {
    SwapStore& swap = wallet_detail::parts(w).swaps;
    for (const auto& t : queue) {
      for (const auto& in : t.inputs) {
        const auto lock_blob = SOLVENBY_TRY(swap.coin_lock(in.prevout.txid, in.prevout.index));
        if (!lock_blob) continue;
        const Hash256 lock = SOLVENBY_TRY(lock_from_blob(*lock_blob));
        if (auto secret = swaps::secret_from_witness(in, lock))
          SOLVENBY_TRY(swap.record_secret(ByteView(secret->data(), secret->size())));
      }
    }
  }
  std::vector<std::pair<Hash256, std::int64_t>> kept;
  {
    auto own_coin = WALLET_DB(sql::prepare(
        db,
        "SELECT 1 FROM coins WHERE txid = ?1 AND vout = ?2 AND lock NOT IN (SELECT lock FROM "
        "addresses WHERE chain = ?3)"));
    auto known = WALLET_DB(sql::prepare(db, "SELECT 1 FROM history WHERE txid = ?1"));
    auto ours =
        WALLET_DB(sql::prepare(db, "SELECT 1 FROM addresses WHERE lock = ?1 AND chain != ?2"));
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const Transaction& t = queue[i];
      bool spends_own = false;
      for (const auto& in : t.inputs) {
        own_coin.reset();
        WALLET_DB(own_coin.bind(1, in.prevout.txid.view()));
        WALLET_DB(own_coin.bind(2, std::int64_t{in.prevout.index}));
        WALLET_DB(own_coin.bind(3, kClaimChain));
        if (WALLET_DB(own_coin.step())) {
          spends_own = true;
          break;
        }
      }
      if (spends_own) continue;
      known.reset();
      WALLET_DB(known.bind(1, ids[i].view()));
      if (WALLET_DB(known.step())) continue;
      std::uint64_t sum = 0;
      for (const auto& o : t.outputs) {
        ours.reset();
        WALLET_DB(ours.bind(1, o.lock.view()));
        WALLET_DB(ours.bind(2, kClaimChain));
        if (WALLET_DB(ours.step())) add_or_keep(sum, o.amount);
      }
      if (sum > 0) kept.emplace_back(ids[i], cap_i64(sum));
    }
  }
  WALLET_DB(sql::exec(db,
                      "CREATE TEMP TABLE IF NOT EXISTS incoming_now (txid BLOB PRIMARY KEY);"
                      // Row by row (WHERE true): a cleared table would
                      // move the balance tables' drift and drop the kept
                      // balances for nothing.
                      "DELETE FROM incoming_now WHERE true;"));
  {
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
  WALLET_DB(tx.commit());
  return {};
}

}  // namespace solvenby::wallet
