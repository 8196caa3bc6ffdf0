// A chain source for wallet tests: regtest-shaped blocks built with the
// consensus code (ids, merkle roots, compact filters and their header
// chain), an active chain that can be reorganised, and a queue of waiting
// transactions. No proof of work: the wallet never checks it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
#include "wallet_core/db/wallet.h"
#include "node_api/node_api.h"

namespace solvenby::test {

class TestChain : public NodeApi {
 public:
  explicit TestChain(std::uint64_t genesis_time = 1'700'000'000) {
    Block g;
    g.header.time = genesis_time;
    g.transactions.push_back(coinbase(0, {}));
    seal(g, Hash256{});
    store(g);
    active_.push_back(g.id());
  }

  GenesisRow genesis_row() const {
    const Block& g = blocks_.at(active_[0]);
    return GenesisRow{g.id(), g.header.filter_root};
  }
  std::uint64_t height() const { return active_.size() - 1; }
  const Block& at(std::uint64_t h) const { return blocks_.at(active_.at(h)); }

  // A block on the tip with a coinbase and `txs`.
  const Block& append(std::vector<Transaction> txs = {}, std::uint64_t salt = 0) {
    const Block& parent = at(height());
    Block b;
    b.header.prev_id = parent.id();
    b.header.time = parent.header.time + 60;
    b.transactions.push_back(coinbase(height() + 1, {}, salt));
    for (auto& t : txs) b.transactions.push_back(std::move(t));
    seal(b, parent.header.filter_root);
    store(b);
    active_.push_back(b.id());
    return blocks_.at(active_.back());
  }
  // Drops the top `n` blocks from the active chain (they stay known).
  void rewind(std::uint64_t n) { active_.resize(active_.size() - n); }

  // A payment from outside: an input no wallet owns, paying `lock`.
  static Transaction pay(const Hash256& lock, std::uint64_t amount, std::uint8_t tag) {
    Transaction t;
    Hash256 from;
    from.bytes.fill(tag);
    t.inputs.push_back(TxInput{OutPoint{from, 7}, Witness{}});
    TxOutput o;
    o.amount = amount;
    o.lock = lock;
    o.kind = OutputKind::Payment{};
    t.outputs.push_back(o);
    return t;
  }

  std::vector<Transaction> queue;
  std::set<Hash256> rejected;  // blocks whose child's votes reject them
  // As a light client: no verdict (Unknown) on a block not served yet.
  bool judges_served_blocks_only = false;
  std::set<Hash256> unjudged;  // blocks never given a verdict
  std::map<Hash256, BlockFilter> bad_filters;
  int calls = 0;

  Result<ChainTip, std::string> tip() override {
    ++calls;
    return ChainTip{height(), active_.back()};
  }
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t h) override {
    ++calls;
    if (h > height()) return std::optional<Hash256>{};
    return std::optional<Hash256>{active_[h]};
  }
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256& id) override {
    ++calls;
    auto it = blocks_.find(id);
    if (it == blocks_.end()) return std::optional<HeaderWithProofHash>{};
    HeaderWithProofHash h;
    h.header = it->second.header;
    h.proof_hash = it->second.proof.hash();
    return std::optional<HeaderWithProofHash>{h};
  }
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256& id) override {
    ++calls;
    if (auto bad = bad_filters.find(id); bad != bad_filters.end())
      return std::optional<BlockFilter>{bad->second};
    auto it = filters_.find(id);
    if (it == filters_.end()) return std::optional<BlockFilter>{};
    return std::optional<BlockFilter>{it->second};
  }
  Result<std::optional<Block>, std::string> block(const Hash256& id) override {
    ++calls;
    ++blocks_served;
    served_.insert(id);
    auto it = blocks_.find(id);
    if (it == blocks_.end()) return std::optional<Block>{};
    return std::optional<Block>{it->second};
  }
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256&) override {
    return std::vector<EvidenceKeys>{};
  }
  Result<CoinStatus, std::string> coin(const OutPoint&) override { return CoinStatus{}; }
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256&) override {
    return std::vector<FinalityKey>{};
  }
  Result<std::vector<Transaction>, std::string> pending_summaries() override { return queue; }
  // Queues the transaction as the node's mempool admits it: once.
  Result<Hash256, std::string> submit_transaction(const Transaction& tx) override {
    const Hash256 id = tx.txid();
    for (const auto& q : queue)
      if (q.txid() == id) return fail(std::string("transaction is already in the mempool"));
    queue.push_back(tx);
    return id;
  }
  Result<VoteVerdict, std::string> votes_on_block(const Hash256& id) override {
    if (unjudged.contains(id) || (judges_served_blocks_only && !served_.contains(id)))
      return VoteVerdict::Unknown;
    return rejected.count(id) > 0 ? VoteVerdict::Rejected : VoteVerdict::NotRejected;
  }

  int blocks_served = 0;

 private:
  std::set<Hash256> served_;

  static Transaction coinbase(std::uint64_t height, std::vector<TxOutput> outs,
                              std::uint64_t salt = 0) {
    Transaction t;
    t.lock_time = static_cast<std::uint32_t>(height * 1000 + salt);
    TxOutput o;
    o.amount = 50;
    o.lock.bytes.fill(0xCB);
    o.kind = OutputKind::Payment{};
    t.outputs.push_back(o);
    for (auto& x : outs) t.outputs.push_back(std::move(x));
    return t;
  }
  static void seal(Block& b, const Hash256& parent_filter_root) {
    b.header.merkle_root = b.merkle_root();
    b.header.filter_root = filter::root(b, parent_filter_root);
  }
  void store(const Block& b) {
    blocks_[b.id()] = b;
    filters_[b.id()] = filter::block_filter(b);
  }

  std::map<Hash256, Block> blocks_;
  std::map<Hash256, BlockFilter> filters_;
  std::vector<Hash256> active_;
};

}  // namespace solvenby::test
