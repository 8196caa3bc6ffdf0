// The unconfirmed pass: the wallet's own unconfirmed sends against the
// source's queue and the chain, swap secrets from queued claims, and
// incoming payments.
#include <map>

#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/spend/safety_operations.h"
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
  // The spends of the sends the chain refused, given back once the pass
  // is committed.
  std::vector<std::uint64_t> refused_spends;
  if (!own.empty()) {
    std::map<Hash256, PendingSendRow> on_its_way;
    for (PendingSendRow& row : SOLVENBY_TRY(p.pending_sends.on_its_way()))
      on_its_way.emplace(row.txid, std::move(row));
    auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
    for (const auto& txid : own) {
      auto it = by_id.find(txid);
      if (it != by_id.end()) {
        SOLVENBY_TRY(p.coin_table.mark_spent_if_unspent(txid, it->second->inputs));
        continue;
      }
      // A send of ours the network took stays on its way while the queue
      // lacks it (a node restarted with an empty queue): only the chain
      // settles it. Refused, when a block spent one of its coins in
      // another transaction: failed, its other coins free again.
      if (auto mine = on_its_way.find(txid); mine != on_its_way.end()) {
        const PendingSendRow& row = mine->second;
        const auto state = SOLVENBY_TRY(p.coin_table.inputs_state(txid, row.tx.inputs));
        if (state == CoinTable::InputsState::Open) {
          SOLVENBY_TRY(p.coin_table.mark_spent_if_unspent(txid, row.tx.inputs));
          continue;
        }
        if (state == CoinTable::InputsState::Conflict) {
          const auto outflow = SOLVENBY_TRY(p.history_table.unconfirmed_outflow(txid));
          SOLVENBY_TRY(p.coin_table.release_unconfirmed_spends(txid));
          SOLVENBY_TRY(p.history_table.forget_unconfirmed(txid));
          SOLVENBY_TRY(p.plan_notes.forget_unconfirmed(txid));
          SOLVENBY_TRY(p.pending_sends.mark_failed(txid, outflow.value_or(0)));
          if (row.spend_id) refused_spends.push_back(*row.spend_id);
          continue;
        }
        // A coin it spends is unknown here (undone with its block): what
        // the queue says decides, as for a transaction without bytes.
      }
      SOLVENBY_TRY(p.coin_table.drop_unconfirmed_spends(txid));
      SOLVENBY_TRY(p.history_table.forget_unconfirmed(txid));
      SOLVENBY_TRY(p.plan_notes.forget_unconfirmed(txid));
    }
    WALLET_DB(tx.commit());
    w.addresses().forget_plans();
  }
  SOLVENBY_TRY(p.pending_sends.forget_settled(kForgetDepth, cap_i64(tip)));
  for (const std::uint64_t id : refused_spends) (void)release_prepared(w, id, std::nullopt);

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
