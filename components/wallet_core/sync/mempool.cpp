// The unconfirmed pass: the wallet's own unconfirmed sends against the
// source's queue, swap secrets from queued claims, and incoming payments.
#include <map>

#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/spend_building.h"
#include "wallet_core/sync/wallet_sync.h"

namespace solvenby::wallet {
namespace {

using wallet_detail::add_or_keep;
using wallet_detail::cap_i64;

constexpr std::int64_t kForgetDepth = 1'000;
constexpr std::int64_t kClaimChain = 5;

}  // namespace

Result<void, WalletError> apply_mempool(Wallet& w, NodeApi& source) {
  auto queue_r = source.pending_summaries();
  if (!queue_r) return fail(WalletError::network(std::move(queue_r).error()));
  const std::vector<Transaction> queue = std::move(*queue_r);
  wallet_detail::WalletParts& p = wallet_detail::parts(w);
  const std::uint64_t tip = SOLVENBY_TRY(w.meta().tip_height());

  SOLVENBY_TRY(p.coin_table.forget_old_dropped(kForgetDepth, cap_i64(tip)));

  const std::vector<Hash256> own = SOLVENBY_TRY(p.history_table.unconfirmed());
  std::map<Hash256, const Transaction*> by_id;
  std::vector<Hash256> ids;
  ids.reserve(queue.size());
  for (const auto& t : queue) {
    ids.push_back(t.txid());
    by_id.emplace(ids.back(), &t);
  }
  if (!own.empty()) {
    auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
    for (const auto& txid : own) {
      auto it = by_id.find(txid);
      if (it != by_id.end()) {
        SOLVENBY_TRY(p.coin_table.mark_spent_if_unspent(txid, it->second->inputs));
        continue;
      }
      SOLVENBY_TRY(p.coin_table.drop_unconfirmed_spends(txid));
      SOLVENBY_TRY(p.history_table.forget_unconfirmed(txid));
      SOLVENBY_TRY(p.plan_notes.forget_unconfirmed(txid));
    }
    WALLET_DB(tx.commit());
    w.addresses().forget_plans();
  }

  const std::int64_t now = cap_i64(w.wall_clock().unix_seconds());
  auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
  {
    SwapStore& swap = p.swaps;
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
    auto own_coin = SOLVENBY_TRY(p.coin_table.own_spend_lookup());
    auto known = SOLVENBY_TRY(p.history_table.known_lookup());
    auto ours = SOLVENBY_TRY(p.address_table.own_lock_lookup());
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const Transaction& t = queue[i];
      bool spends_own = false;
      for (const auto& in : t.inputs) {
        if (SOLVENBY_TRY(own_coin.spends_own(in.prevout, kClaimChain))) {
          spends_own = true;
          break;
        }
      }
      if (spends_own) continue;
      if (SOLVENBY_TRY(known.known(ids[i]))) continue;
      std::uint64_t sum = 0;
      for (const auto& o : t.outputs) {
        if (SOLVENBY_TRY(ours.ours(o.lock, kClaimChain))) add_or_keep(sum, o.amount);
      }
      if (sum > 0) kept.emplace_back(ids[i], cap_i64(sum));
    }
  }
  SOLVENBY_TRY(p.history_table.replace_incoming(kept, now));
  WALLET_DB(tx.commit());
  return {};
}

}  // namespace solvenby::wallet
