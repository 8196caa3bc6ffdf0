// The transaction graph: transactions (shared, immutable, held in their
// compact form: previous outputs and outputs at hand, the full
// transaction made on first need), outputs
// known without their transaction, anchors (a transaction confirmed in a
// block) and first-seen, last-seen and last-evicted times; and its
// canonical view against a local chain.
//
// Canonical view: a transaction with an anchor in a block the local chain
// holds is confirmed (the lowest such block). An unconfirmed one is
// canonical unless it was evicted at or after it was last seen, one of its
// inputs is spent by a transaction already taken (confirmed ones first, then
// unconfirmed ones by last-seen time, latest first), or it spends an output
// of a graph transaction that is not canonical. Canonical order: confirmed
// by height, then unconfirmed, each by the order transactions entered the
// graph.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "btc/chain_data/local_chain.h"
#include "btc/primitives/transaction.h"
#include "btc/primitives/tx_arena.h"
#include "btc/store/wallet_change_set.h"

namespace solvenby::btc {

struct ChainPosition {
  bool confirmed = false;
  std::uint32_t height = 0;                // confirmed
  std::uint64_t confirmation_time = 0;     // confirmed
  std::optional<std::uint64_t> last_seen;  // unconfirmed
  // When this wallet first had it (made it, or saw it before a block held
  // it); none for one it first met in a block.
  std::optional<std::uint64_t> first_seen;
};

struct CanonicalTx {
  TxRef tx;
  Hash256 txid;
  ChainPosition position;
};

class TxGraph {
 public:
  // Adds what the change set holds; returns the part that was new (for
  // staging), times kept one way as WalletChangeSet::merge does.
  // The transactions are moved out of `part`.
  WalletChangeSet insert(WalletChangeSet&& part);
  // insert() for a stored state: the same additions, nothing returned.
  void restore(WalletChangeSet&& stored);
  // restore() of a store read with its transactions and anchors apart:
  // the transactions as handles in id order, one per id; the anchors in any
  // order.
  void restore(WalletChangeSet&& stored, std::vector<std::pair<Hash256, TxRef>>&& txs,
               const std::vector<Anchor>& anchors);

  std::shared_ptr<const Transaction> get(const Hash256& txid) const;
  // The output an outpoint names: from its transaction or a floating one;
  // valid while the graph lives (outputs are never removed). Null if unknown.
  const TxOut* txout(const OutPoint& op) const;
  // txout() as a view, without making the full transaction it is in.
  std::optional<TxOutView> output(const OutPoint& op) const;

  std::vector<CanonicalTx> canonical(const LocalChain& chain) const;
  // Every transaction held, in no particular order.
  std::vector<std::shared_ptr<const Transaction>> all() const;
  // Calls f(txid, TxRef) for every transaction held, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& [txid, entry] : txs_) f(txid, entry.tx);
  }
  std::size_t size() const { return txs_.size(); }
  // When this wallet first had the transaction; none when it first met it
  // in a block or doesn't hold it.
  std::optional<std::uint64_t> first_seen(const Hash256& txid) const {
    const auto it = first_seen_.find(txid);
    if (it == first_seen_.end()) return std::nullopt;
    return it->second;
  }

 private:
  struct Entry {
    TxRef tx;
    std::uint64_t order = 0;
  };
  std::unordered_map<Hash256, Entry, Hash256Hasher> txs_;
  std::unordered_map<OutPoint, TxOut, OutPointHasher> txouts_;
  // The anchors of one transaction in Anchor order, the lowest inline (most
  // transactions have one).
  class Anchors {
   public:
    // False when already held.
    bool insert(const Anchor& a);
    // The first anchor in order that `f` accepts, or null.
    template <class F>
    const Anchor* find_if(F&& f) const {
      if (!has_first_) return nullptr;
      if (f(first_)) return &first_;
      for (const Anchor& a : rest_)
        if (f(a)) return &a;
      return nullptr;
    }

   private:
    bool has_first_ = false;
    Anchor first_;
    std::vector<Anchor> rest_;  // sorted, each above first_
  };
  std::unordered_map<Hash256, Anchors, Hash256Hasher> anchors_;
  std::map<Hash256, std::uint64_t> first_seen_, last_seen_, last_evicted_;
  std::uint64_t next_order_ = 0;
  // What insert() and restore() share; what was new goes to `fresh` if any.
  void add(WalletChangeSet&& part, WalletChangeSet* fresh);
};

}  // namespace solvenby::btc
