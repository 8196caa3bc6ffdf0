// A regtest chain of whole blocks as a scripted node serves it: headers
// with real proofs of work (through HeaderChain), blocks whose merkle and
// filter roots their headers commit to, the blocks' filters, and a pool of
// waiting transactions that takes what the client sends. The handler runs
// on the node's session threads; every member is under one lock.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "common/mutex.h"
#include "consensus/block/block_filter.h"
#include "consensus/pow/pow.h"
#include "light/peer/testing/scripted_node.h"
#include "light/testing/header_chain.h"

namespace solvenby::light_testing {

class ServedChain {
 public:
  ServedChain() {
    const Block& g = chain_.genesis();
    blocks_[g.id()] = g;
    order_.push_back(g.id());
  }

  const Block& genesis() const {
    MutexLock lock(mutex_);
    return chain_.genesis();
  }
  Hash256 tip_id() const {
    MutexLock lock(mutex_);
    return order_.back();
  }
  std::uint64_t height() const {
    MutexLock lock(mutex_);
    return order_.size() - 1;
  }

  // A block on the tip holding a coinbase and everything in the pool.
  Block mine() {
    MutexLock lock(mutex_);
    std::vector<Transaction> txs;
    for (auto& [id, tx] : pool_) txs.push_back(std::move(tx));
    pool_.clear();
    return append_locked(std::move(txs));
  }
  // A block on the tip with exactly `txs` (and a coinbase).
  Block append(std::vector<Transaction> txs = {}) {
    MutexLock lock(mutex_);
    return append_locked(std::move(txs));
  }

  // Puts a transaction in the pool, as if another peer had sent it.
  void offer(const Transaction& tx) {
    MutexLock lock(mutex_);
    pool_[tx.txid()] = tx;
  }
  std::size_t pool_size() const {
    MutexLock lock(mutex_);
    return pool_.size();
  }
  std::map<std::string, int> asked() const {
    MutexLock lock(mutex_);
    return asked_;
  }
  // Makes the node serve this block in place of the real one.
  void serve_instead(const Hash256& id, Block b) {
    MutexLock lock(mutex_);
    substitutes_[id] = std::move(b);
  }

  test::ScriptedNode::Handler handler() {
    return [this](const Message& m, test::NodeSession& s) { answer(m, s); };
  }

 private:
  static Transaction coinbase(std::uint64_t height) {
    Transaction t;
    t.lock_time = static_cast<std::uint32_t>(height);
    TxOutput o;
    o.amount = 50;
    o.lock.bytes.fill(0xCB);
    o.kind = OutputKind::Payment{};
    t.outputs.push_back(o);
    return t;
  }

  Block append_locked(std::vector<Transaction> txs) REQUIRES(mutex_) {
    const Block& parent = blocks_.at(order_.back());
    Block b;
    b.transactions.push_back(coinbase(order_.size()));
    for (auto& t : txs) b.transactions.push_back(std::move(t));
    HeaderWithProof h = chain_.draft();
    b.header.prev_id = h.header.prev_id;  // the filter is keyed by it
    h.header.merkle_root = b.merkle_root();
    h.header.filter_root = filter::root(b, parent.header.filter_root);
    EXPECT_TRUE(pow::grind_nonce(h.header, chain_params(), 1'000'000));
    chain_.add(h);
    b.header = h.header;
    b.proof = h.proof;
    blocks_[b.id()] = b;
    order_.push_back(b.id());
    headers_.push_back(h);
    return b;
  }

  static const NetworkParams& chain_params() { return NetworkParams::of(Network::regtest); }

  void answer(const Message& m, test::NodeSession& s) {
    MutexLock lock(mutex_);
    if (auto* g = m.get<Message::GetHeadersWithProofs>()) {
      ++asked_["headers"];
      std::size_t from = 0;
      for (const Hash256& id : g->locator) {
        auto it = std::find(order_.begin(), order_.end(), id);
        if (it != order_.end()) {
          from = static_cast<std::size_t>(it - order_.begin());
          break;
        }
      }
      const std::size_t to = std::min(headers_.size(), from + 2000);
      s.send(Message::HeadersWithProofs{{headers_.begin() + static_cast<std::ptrdiff_t>(from),
                                         headers_.begin() + static_cast<std::ptrdiff_t>(to)}});
    } else if (auto* gb = m.get<Message::GetBlocks>()) {
      ++asked_["blocks"];
      for (const Hash256& id : gb->ids) {
        if (auto sub = substitutes_.find(id); sub != substitutes_.end()) {
          s.send(Message::Block{sub->second});
        } else if (auto it = blocks_.find(id); it != blocks_.end()) {
          s.send(Message::Block{it->second});
        }
      }
    } else if (auto* gf = m.get<Message::GetFilters>()) {
      ++asked_["filters"];
      msg::Filters r;
      r.start_height = gf->start_height;
      for (std::uint64_t h = gf->start_height; h < order_.size() && r.filters.size() < gf->count;
           ++h) {
        r.filters.push_back(FilterEntry{order_[h], filter::block_filter(blocks_.at(order_[h]))});
      }
      s.send(Message::Filters{std::move(r)});
    } else if (m.get<Message::GetMempool>()) {
      ++asked_["mempool"];
      std::vector<Hash256> ids;
      for (const auto& [id, tx] : pool_) ids.push_back(id);
      s.send(Message::MempoolIds{std::move(ids)});
    } else if (auto* gt = m.get<Message::GetTxs>()) {
      for (const Hash256& id : gt->txids) {
        if (auto it = pool_.find(id); it != pool_.end()) s.send(Message::Transaction{it->second});
      }
    } else if (auto* tx = m.get<Message::Transaction>()) {
      ++asked_["submit"];
      pool_[tx->tx.txid()] = tx->tx;
    } else if (auto* p = m.get<Message::Ping>()) {
      s.send(Message::Pong{p->nonce});
    }
  }

  mutable Mutex mutex_;
  HeaderChain chain_ GUARDED_BY(mutex_);
  std::vector<HeaderWithProof> headers_ GUARDED_BY(mutex_);  // above genesis
  std::vector<Hash256> order_ GUARDED_BY(mutex_);            // ids by height
  std::map<Hash256, Block> blocks_ GUARDED_BY(mutex_);
  std::map<Hash256, Block> substitutes_ GUARDED_BY(mutex_);
  std::map<Hash256, Transaction> pool_ GUARDED_BY(mutex_);
  std::map<std::string, int> asked_ GUARDED_BY(mutex_);
};

}  // namespace solvenby::light_testing
