// Builds stored chains for the chain-state tests without mining: blocks
// whose headers link to their parents and the index entries loading expects.
// Loading checks links and heights, never proof of work.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "chain/store/chain_records.h"
#include "chain/store/chain_store.h"
#include "consensus/rules/genesis.h"
#include "consensus/testing/block_fixtures.h"

namespace solvenby::chain_testing {

inline Bytes key_of(const Hash256& id) {
  return Bytes(id.bytes.begin(), id.bytes.end());
}

struct BuiltBlock {
  Block block;
  Hash256 id;
  IndexEntry entry;
};

// A child of `parent` (entry `parent_entry`); `salt` keeps siblings apart.
inline BuiltBlock child_of(const Hash256& parent, const IndexEntry& parent_entry,
                           std::uint64_t salt) {
  BuiltBlock b;
  b.block.header.version = 4;
  b.block.header.prev_id = parent;
  b.block.header.time = parent_entry.header.time + 60 + salt;
  b.block.header.nonce = salt;
  b.block.transactions.push_back(block_fixtures::coinbase(parent_entry.height + 1));
  b.id = b.block.id();
  b.entry.header = b.block.header;
  b.entry.height = parent_entry.height + 1;
  b.entry.chain_work = parent_entry.chain_work + U512(1);
  b.entry.proof_hash = b.block.proof.hash();
  b.entry.work_hash = b.block.header.hash();
  return b;
}

// Puts of a block, its index entry and (when `as_tip`) the new tip.
inline void add_to_batch(StoreBatch& batch, const BuiltBlock& b, bool as_tip) {
  batch.put(ColumnFamily::Blocks, key_of(b.id), b.block.encode());
  batch.put(ColumnFamily::Index, key_of(b.id), b.entry.to_bytes());
  if (as_tip) batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip), key_of(b.id));
}

// `count` blocks on top of genesis, written in one batch as the new tip.
inline std::vector<BuiltBlock> extend_from_genesis(ChainStore& store, const NetworkParams& params,
                                                   std::size_t count) {
  Block g = genesis::block(params);
  Hash256 parent = g.id();
  IndexEntry parent_entry = IndexEntry::genesis(g);
  std::vector<BuiltBlock> out;
  StoreBatch batch;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(child_of(parent, parent_entry, 0));
    add_to_batch(batch, out.back(), i + 1 == count);
    parent = out.back().id;
    parent_entry = out.back().entry;
  }
  (void)store.write(std::move(batch));
  return out;
}

// Counts the batches written through it.
class CountingStore final : public ChainStore {
 public:
  explicit CountingStore(std::unique_ptr<ChainStore> inner, int* writes)
      : inner_(std::move(inner)), writes_(writes) {}
  Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const override {
    return inner_->get(cf, key);
  }
  Result<void, std::string> write(StoreBatch batch) override {
    ++*writes_;
    return inner_->write(std::move(batch));
  }
  Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const override {
    return inner_->scan(cf);
  }
  std::shared_ptr<BlockReader> block_reader() const override { return inner_->block_reader(); }

 private:
  std::unique_ptr<ChainStore> inner_;
  int* writes_;
};

}  // namespace solvenby::chain_testing
