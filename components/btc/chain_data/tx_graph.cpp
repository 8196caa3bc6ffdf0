#include "btc/chain_data/tx_graph.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace solvenby::btc {

WalletChangeSet TxGraph::insert(WalletChangeSet&& part, bool stage_txs) {
  WalletChangeSet fresh;
  txs_.reserve(txs_.size() + part.txs.size());
  for (auto& [txid, tx] : part.txs) {
    if (txs_.contains(txid)) continue;
    if (stage_txs) fresh.txs.emplace(txid, tx);
    txs_[txid] = Entry{std::make_shared<const Transaction>(std::move(tx)), next_order_++};
  }
  for (const auto& [op, out] : part.txouts)
    if (txouts_.emplace(op, out).second) fresh.txouts.emplace(op, out);
  for (const Anchor& a : part.anchors)
    if (anchors_[a.txid].insert(a).second) fresh.anchors.insert(a);
  for (const auto& [txid, t] : part.first_seen) {
    auto [it, added] = first_seen_.emplace(txid, t);
    if (added || t < it->second) {
      it->second = t;
      fresh.first_seen[txid] = t;
    }
  }
  auto later = [](std::map<Hash256, std::uint64_t>& held,
                  const std::map<Hash256, std::uint64_t>& in,
                  std::map<Hash256, std::uint64_t>& out) {
    for (const auto& [txid, t] : in) {
      auto [it, added] = held.emplace(txid, t);
      if (added || t > it->second) {
        it->second = t;
        out[txid] = t;
      }
    }
  };
  later(last_seen_, part.last_seen, fresh.last_seen);
  later(last_evicted_, part.last_evicted, fresh.last_evicted);
  return fresh;
}

std::vector<std::shared_ptr<const Transaction>> TxGraph::all() const {
  std::vector<std::shared_ptr<const Transaction>> out;
  out.reserve(txs_.size());
  for (const auto& [txid, entry] : txs_) out.push_back(entry.tx);
  return out;
}

std::shared_ptr<const Transaction> TxGraph::get(const Hash256& txid) const {
  auto it = txs_.find(txid);
  return it == txs_.end() ? nullptr : it->second.tx;
}

const TxOut* TxGraph::txout(const OutPoint& op) const {
  if (auto it = txs_.find(op.txid); it != txs_.end()) {
    if (op.vout < it->second.tx->outputs.size()) return &it->second.tx->outputs[op.vout];
    return nullptr;
  }
  if (auto it = txouts_.find(op); it != txouts_.end()) return &it->second;
  return nullptr;
}

std::vector<CanonicalTx> TxGraph::canonical(const LocalChain& chain) const {
  struct Candidate {
    const Hash256* txid;
    const Entry* entry;
    ChainPosition position;
  };
  std::vector<Candidate> confirmed, unconfirmed;
  confirmed.reserve(txs_.size());
  for (const auto& [txid, entry] : txs_) {
    Candidate c{&txid, &entry, {}};
    if (auto a = anchors_.find(txid); a != anchors_.end()) {
      for (const Anchor& anchor : a->second) {  // ascending height: the lowest block wins
        if (chain.contains(anchor.height, anchor.block_hash)) {
          c.position = {true, anchor.height, anchor.confirmation_time, std::nullopt};
          break;
        }
      }
    }
    if (!c.position.confirmed) {
      auto seen = last_seen_.find(txid);
      if (seen != last_seen_.end()) c.position.last_seen = seen->second;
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
    return std::tie(a.position.height, a.entry->order) <
           std::tie(b.position.height, b.entry->order);
  });
  std::sort(unconfirmed.begin(), unconfirmed.end(), [](const Candidate& a, const Candidate& b) {
    const std::uint64_t sa = a.position.last_seen.value_or(0),
                        sb = b.position.last_seen.value_or(0);
    if (a.position.last_seen.has_value() != b.position.last_seen.has_value())
      return a.position.last_seen.has_value();
    if (sa != sb) return sa > sb;
    return a.entry->order < b.entry->order;
  });

  std::unordered_set<OutPoint, OutPointHasher> spent;
  std::unordered_set<Hash256, Hash256Hasher> taken;
  spent.reserve(txs_.size() * 2);
  taken.reserve(txs_.size());
  std::vector<Candidate> out;
  out.reserve(confirmed.size() + unconfirmed.size());
  for (const Candidate& c : confirmed) {
    for (const TxIn& in : c.entry->tx->inputs) spent.insert(in.prevout);
    taken.insert(*c.txid);
    out.push_back(c);
  }
  // Unconfirmed ones until nothing more can be taken: a child may come
  // before its parent in last-seen order.
  std::vector<bool> done(unconfirmed.size(), false);
  bool progress = true;
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < unconfirmed.size(); ++i) {
      if (done[i]) continue;
      const Candidate& c = unconfirmed[i];
      bool conflict = false, waiting = false;
      for (const TxIn& in : c.entry->tx->inputs) {
        if (spent.contains(in.prevout)) conflict = true;
        if (txs_.contains(in.prevout.txid) && !taken.contains(in.prevout.txid)) waiting = true;
      }
      if (conflict) {
        done[i] = true;
        continue;
      }
      if (waiting) continue;
      for (const TxIn& in : c.entry->tx->inputs) spent.insert(in.prevout);
      taken.insert(*c.txid);
      done[i] = true;
      progress = true;
      out.push_back(c);
    }
  }
  const auto first_unconfirmed = out.begin() + static_cast<std::ptrdiff_t>(confirmed.size());
  std::sort(first_unconfirmed, out.end(),
            [](const Candidate& a, const Candidate& b) { return a.entry->order < b.entry->order; });
  std::vector<CanonicalTx> view;
  view.reserve(out.size());
  for (const Candidate& c : out) view.push_back({c.entry->tx, *c.txid, c.position});
  return view;
}

}  // namespace solvenby::btc
