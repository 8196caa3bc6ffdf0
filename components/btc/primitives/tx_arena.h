// Transactions held in a compact form: the previous outputs of each one's
// inputs and its outputs (value and script), kept for many transactions in
// one block, with the full Transaction made from its stored bytes on first
// need. A block is made once by a TxArenaBuilder and never changes; each
// TxRef shares it, so the views stay valid while any handle lives.
//
// A block of read transactions holds their bytes as read; a block of
// Transaction values holds those values themselves (nothing to parse later).
// Handles may be used from several threads at once: the one-time parse is
// behind the block's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "btc/primitives/transaction.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace solvenby::btc {

struct TxOutView {
  std::uint64_t value = 0;
  ByteView script;
};

namespace tx_arena_detail {

struct Block;

struct Slot {
  const Block* block = nullptr;
  std::uint32_t index = 0;
  const OutPoint* prevouts = nullptr;
  std::uint32_t n_in = 0;
  std::uint32_t n_out = 0;
  const TxOutView* outputs = nullptr;
  ByteView raw;  // the bytes read; empty for a slot made from a value
};

struct Block {
  Bytes raw;
  std::vector<OutPoint> prevouts;
  std::vector<TxOutView> outputs;
  std::vector<Slot> slots;
  mutable Mutex mutex;
  // Each slot's Transaction once made (from the start for a value).
  mutable std::vector<std::shared_ptr<const Transaction>> full GUARDED_BY(mutex);

  std::shared_ptr<const Transaction> shared_at(std::uint32_t index) const EXCLUDES(mutex);
  const Transaction* at(std::uint32_t index) const EXCLUDES(mutex);

 private:
  const Transaction* make(std::uint32_t index) const REQUIRES(mutex);
};

}  // namespace tx_arena_detail

// One transaction of a block; empty when default-made.
class TxRef {
 public:
  TxRef() = default;
  explicit operator bool() const { return slot_ != nullptr; }

  std::span<const OutPoint> prevouts() const { return {slot_->prevouts, slot_->n_in}; }
  std::span<const TxOutView> outputs() const { return {slot_->outputs, slot_->n_out}; }
  // Exactly one input spending the null outpoint.
  bool is_coinbase() const { return slot_->n_in == 1 && slot_->prevouts[0].is_null(); }
  // The outputs of every transaction of this handle's block, in the order
  // the block was made: one walk through memory in a row, where a walk
  // over handles in another order jumps about the block.
  std::span<const TxOutView> block_outputs() const { return slot_->block->outputs; }

  // The full transaction, parsed on first need; valid while a handle of
  // its block lives.
  const Transaction& operator*() const { return *slot_->block->at(slot_->index); }
  const Transaction* operator->() const { return slot_->block->at(slot_->index); }
  std::shared_ptr<const Transaction> shared() const {
    return slot_->block->shared_at(slot_->index);
  }

 private:
  friend class TxArenaBuilder;
  explicit TxRef(std::shared_ptr<const tx_arena_detail::Slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<const tx_arena_detail::Slot> slot_;
};

// Makes one block. Not for use after finish().
class TxArenaBuilder {
 public:
  TxArenaBuilder();
  // Room for about this many transactions of this many bytes in all.
  void reserve(std::size_t txs, std::size_t bytes);
  // One transaction from the front of the reader, with the refusals and the
  // id of Transaction::read_with_txid; its bytes are kept. Nothing is added
  // on a refusal.
  Decoded<Hash256> read(codec::Reader& r);
  void add(Transaction tx);
  std::size_t size() const { return offsets_.size(); }
  // The handles, in the order the transactions were read or added.
  std::vector<TxRef> finish();

 private:
  struct Offsets {
    std::size_t raw = 0, raw_size = 0, prevouts = 0, outputs = 0;
    std::uint32_t n_in = 0, n_out = 0;
  };
  std::shared_ptr<tx_arena_detail::Block> block_;
  std::vector<Offsets> offsets_;
  // Per output: where its script starts in the block's bytes, or kNone for
  // an output whose view is final (into a Transaction value).
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, std::size_t>> script_at_;  // start, size
  std::vector<std::shared_ptr<const Transaction>> values_;      // per slot; null for a read one
};

}  // namespace solvenby::btc
