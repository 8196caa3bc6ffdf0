/*
 * Stores what is known of transactions and derives from it, against a given chain, the set that
 * counts. insert and both forms of restore lead into add, which merges a change set so that
 * repeats change nothing; insert alone also collects what was new. Each transaction gets a rising
 * order number when first added, which canonical uses to break ties and to order its result.
 * canonical works the view out afresh on each call, so later inserts show up only in the next one.
 */
#include "btc/chain_data/tx_graph.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace solvenby::btc {

// Keeps the lowest anchor in `first_` and the others sorted in `rest_`, so find_if meets them in
// ascending order. With height 4 held, inserting 3 moves 4 to the front of `rest_`, 6 then goes
// behind it, and the same 4 again returns false.
bool TxGraph::Anchors::insert(const Anchor& a) {
  if (!has_first_) {
    first_ = a;
    has_first_ = true;
    return true;
  }
  if (a == first_) return false;
  if (a < first_) {
    rest_.insert(rest_.begin(), first_);
    first_ = a;
    return true;
  }
  auto at = std::lower_bound(rest_.begin(), rest_.end(), a);
  if (at != rest_.end() && *at == a) return false;
  rest_.insert(at, a);
  return true;
}

WalletChangeSet TxGraph::insert(WalletChangeSet&& part) {
  WalletChangeSet fresh;
  add(std::move(part), &fresh);
  return fresh;
}

void TxGraph::restore(WalletChangeSet&& stored) {
  add(std::move(stored), nullptr);
}

void TxGraph::restore(WalletChangeSet&& stored, std::vector<std::pair<Hash256, TxRef>>&& txs,
                      const std::vector<Anchor>& anchors) {
  if (txs.size() > txs_.size()) txs_.reserve(txs_.size() + txs.size());
  // These take their order numbers before the ones in `stored`, and a txid already held keeps its
  // entry and number.
  for (auto& [txid, tx] : txs) {
    auto [it, added] = txs_.try_emplace(txid);
    if (added) it->second = Entry{std::move(tx), next_order_++};
  }
  if (anchors.size() > anchors_.size()) anchors_.reserve(anchors_.size() + anchors.size());
  for (const Anchor& a : anchors) anchors_[a.txid].insert(a);
  add(std::move(stored), nullptr);
}

void TxGraph::add(WalletChangeSet&& part, WalletChangeSet* fresh) {
  // Sized ahead only for a part larger than what is held (a load), so that
  // small updates keep the tables' own growth.
  if (part.txs.size() > txs_.size()) txs_.reserve(txs_.size() + part.txs.size());
  // The new transactions go into one block; their entries get their
  // handles when it is made.
  TxArenaBuilder block;
  // Pointers to an unordered_map's elements survive a rehash, so they can be kept while more are
  // added. Until the handles are assigned below, these entries have a number but no transaction.
  std::vector<Entry*> added_entries;
  for (auto& [txid, tx] : part.txs) {
    auto [it, added] = txs_.try_emplace(txid);
    if (!added) continue;
    // Copied at this point because the transaction is moved into the block a few lines on.
    if (fresh) fresh->txs.emplace(txid, tx);
    it->second.order = next_order_++;
    added_entries.push_back(&it->second);
    block.add(std::move(tx));
  }
  if (!added_entries.empty()) {
    std::vector<TxRef> refs = block.finish();
    for (std::size_t i = 0; i < refs.size(); ++i) added_entries[i]->tx = std::move(refs[i]);
  }
  for (const auto& [op, out] : part.txouts)
    if (txouts_.emplace(op, out).second && fresh) fresh->txouts.emplace(op, out);
  if (part.anchors.size() > anchors_.size())
    anchors_.reserve(anchors_.size() + part.anchors.size());
  // The insert stands left of `fresh`, so that a restore, which passes null, still adds the
  // anchor.
  for (const Anchor& a : part.anchors)
    if (anchors_[a.txid].insert(a) && fresh) fresh->anchors.insert(a);
  // The earliest time wins here, the latest in the two maps after it: with 60 held, an incoming 55
  // replaces a first-seen time but not a last-seen one.
  for (const auto& [txid, t] : part.first_seen) {
    auto [it, added] = first_seen_.emplace(txid, t);
    if (added || t < it->second) {
      it->second = t;
      if (fresh) fresh->first_seen[txid] = t;
    }
  }
  auto later = [](std::map<Hash256, std::uint64_t>& held,
                  const std::map<Hash256, std::uint64_t>& in,
                  std::map<Hash256, std::uint64_t>* out) {
    for (const auto& [txid, t] : in) {
      auto [it, added] = held.emplace(txid, t);
      if (added || t > it->second) {
        it->second = t;
        if (out) (*out)[txid] = t;
      }
    }
  };
  later(last_seen_, part.last_seen, fresh ? &fresh->last_seen : nullptr);
  later(last_evicted_, part.last_evicted, fresh ? &fresh->last_evicted : nullptr);
}

std::vector<std::shared_ptr<const Transaction>> TxGraph::all() const {
  std::vector<std::shared_ptr<const Transaction>> out;
  out.reserve(txs_.size());
  for (const auto& [txid, entry] : txs_) out.push_back(entry.tx.shared());
  return out;
}

std::shared_ptr<const Transaction> TxGraph::get(const Hash256& txid) const {
  auto it = txs_.find(txid);
  return it == txs_.end() ? nullptr : it->second.tx.shared();
}

const TxOut* TxGraph::txout(const OutPoint& op) const {
  // A held transaction settles the answer: an index past its outputs gives null without a look at
  // the floating ones. The bound is checked on the compact form, so the full transaction is asked
  // for only when the output exists.
  if (auto it = txs_.find(op.txid); it != txs_.end()) {
    if (op.vout < it->second.tx.outputs().size()) return &it->second.tx->outputs[op.vout];
    return nullptr;
  }
  if (auto it = txouts_.find(op); it != txouts_.end()) return &it->second;
  return nullptr;
}

std::optional<TxOutView> TxGraph::output(const OutPoint& op) const {
  if (auto it = txs_.find(op.txid); it != txs_.end()) {
    const std::span<const TxOutView> outs = it->second.tx.outputs();
    if (op.vout < outs.size()) return outs[op.vout];
    return std::nullopt;
  }
  if (auto it = txouts_.find(op); it != txouts_.end())
    return TxOutView{it->second.value, it->second.script};
  return std::nullopt;
}

std::vector<CanonicalTx> TxGraph::canonical(const LocalChain& chain) const {
  struct Candidate {
    const Hash256* txid;
    const Entry* entry;
    std::uint64_t order;  // the entry's, kept here for the sorts
    ChainPosition position;
  };
  std::vector<Candidate> confirmed, unconfirmed;
  confirmed.reserve(txs_.size());
  for (const auto& [txid, entry] : txs_) {
    Candidate c{&txid, &entry, entry.order, {}};
    if (auto a = anchors_.find(txid); a != anchors_.end()) {
      // Ascending height: the lowest block wins.
      const Anchor* in_chain = a->second.find_if(
          [&](const Anchor& anchor) { return chain.contains(anchor.height, anchor.block_hash); });
      if (in_chain != nullptr)
        c.position = {true, in_chain->height, in_chain->confirmation_time, std::nullopt,
                      std::nullopt};
    }
    // Set after the anchor search, as the assignment there replaces the whole position and would
    // clear it.
    if (auto first = first_seen_.find(txid); first != first_seen_.end())
      c.position.first_seen = first->second;
    if (!c.position.confirmed) {
      auto seen = last_seen_.find(txid);
      if (seen != last_seen_.end()) c.position.last_seen = seen->second;
      // A tie goes to the eviction: seen at 50 and evicted at 50 is out, seen at 60 is back in.
      // One skipped here is never taken, so its unconfirmed children are left out too.
      auto evicted = last_evicted_.find(txid);
      if (evicted != last_evicted_.end() &&
          (!c.position.last_seen || evicted->second >= *c.position.last_seen))
        continue;
      unconfirmed.push_back(c);
    } else {
      confirmed.push_back(c);
    }
  }
  std::sort(confirmed.begin(), confirmed.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.position.height, a.order) < std::tie(b.position.height, b.order);
  });
  // This is the order in which conflicts are settled, not the order returned. Those without a
  // last-seen time go last, even behind a time of 0. Order numbers are unique, so the hash table's
  // iteration order has no effect.
  std::sort(unconfirmed.begin(), unconfirmed.end(), [](const Candidate& a, const Candidate& b) {
    const std::uint64_t sa = a.position.last_seen.value_or(0),
                        sb = b.position.last_seen.value_or(0);
    if (a.position.last_seen.has_value() != b.position.last_seen.has_value())
      return a.position.last_seen.has_value();
    if (sa != sb) return sa > sb;
    return a.order < b.order;
  });

  // What the confirmed ones spend and which are taken matter only to the
  // unconfirmed ones.
  std::unordered_set<OutPoint, OutPointHasher> spent;
  std::unordered_set<Hash256, Hash256Hasher> taken;
  std::vector<Candidate> out;
  out.reserve(confirmed.size() + unconfirmed.size());
  if (!unconfirmed.empty()) {
    spent.reserve(txs_.size() * 2);
    taken.reserve(txs_.size());
    for (const Candidate& c : confirmed) {
      for (const OutPoint& prevout : c.entry->tx.prevouts()) spent.insert(prevout);
      taken.insert(*c.txid);
    }
  }
  out.insert(out.end(), confirmed.begin(), confirmed.end());
  // Unconfirmed ones until nothing more can be taken: a child may come
  // before its parent in last-seen order.
  std::vector<bool> done(unconfirmed.size(), false);
  // A pass that takes nothing ends the loop. Dropping a conflict need not count as progress, since
  // it adds nothing to `taken` and so frees no waiting child.
  bool progress = true;
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < unconfirmed.size(); ++i) {
      if (done[i]) continue;
      const Candidate& c = unconfirmed[i];
      bool conflict = false, waiting = false;
      // Only a parent the graph holds can make a transaction wait; an unknown one is no obstacle.
      // A conflict is final, because `spent` only grows, while a waiting one is tried again if
      // another pass follows.
      for (const OutPoint& prevout : c.entry->tx.prevouts()) {
        if (spent.contains(prevout)) conflict = true;
        if (txs_.contains(prevout.txid) && !taken.contains(prevout.txid)) waiting = true;
      }
      if (conflict) {
        done[i] = true;
        continue;
      }
      if (waiting) continue;
      for (const OutPoint& prevout : c.entry->tx.prevouts()) spent.insert(prevout);
      taken.insert(*c.txid);
      done[i] = true;
      progress = true;
      out.push_back(c);
    }
  }
  // Last-seen order has done its work by now; the confirmed ones stay in front and only the tail
  // is put back into entry order.
  const auto first_unconfirmed = out.begin() + static_cast<std::ptrdiff_t>(confirmed.size());
  std::sort(first_unconfirmed, out.end(),
            [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
  std::vector<CanonicalTx> view;
  view.reserve(out.size());
  for (const Candidate& c : out) view.push_back({c.entry->tx, *c.txid, c.position});
  return view;
}

}  // namespace solvenby::btc
