/*
 * Builds and serves a block of many transactions held as shared arrays with offsets into one byte
 * buffer. The builder appends previous outputs, outputs and bytes for each transaction, noting
 * positions rather than pointers because the vectors may still move as they grow. finish() turns
 * the positions into views and slots once the growth has ended, then hands out handles that share
 * the block. From then on only the cache of full Transactions changes, filled one slot at a time
 * under the block's mutex.
 */
#include "btc/primitives/tx_arena.h"

namespace solvenby::btc {

namespace tx_arena_detail {

// Runs with the mutex held by shared_at or at. A slot is parsed on the first call only; later
// calls find the pointer set and return the same object.
const Transaction* Block::make(std::uint32_t index) const {
  std::shared_ptr<const Transaction>& f = full[index];
  if (!f) {
    // The bytes were read once with the same refusals: this read succeeds.
    codec::Reader r(slots[index].raw);
    Decoded<Transaction> tx = Transaction::read(r);
    f = std::make_shared<const Transaction>(tx ? std::move(*tx) : Transaction{});
  }
  return f.get();
}

std::shared_ptr<const Transaction> Block::shared_at(std::uint32_t index) const {
  MutexLock lock(mutex);
  make(index);
  return full[index];
}

const Transaction* Block::at(std::uint32_t index) const {
  MutexLock lock(mutex);
  return make(index);
}

}  // namespace tx_arena_detail

using tx_arena_detail::Block;
using tx_arena_detail::Slot;

TxArenaBuilder::TxArenaBuilder() : block_(std::make_shared<Block>()) {}

void TxArenaBuilder::reserve(std::size_t txs, std::size_t bytes) {
  block_->raw.reserve(bytes);
  block_->prevouts.reserve(txs);
  // Two outputs per transaction is an estimate; going beyond it costs a reallocation and nothing
  // else, as no pointers are held yet.
  block_->outputs.reserve(txs * 2);
  script_at_.reserve(txs * 2);
  offsets_.reserve(txs);
  values_.reserve(txs);
}

namespace {

// Appends what a read tells into the block, scripts as positions in the
// bytes read.
class Collect final : public TxShapeVisitor {
 public:
  Collect(Block& b, std::vector<std::pair<std::size_t, std::size_t>>& script_at, ByteView input,
          std::size_t raw_base)
      : b_(b), script_at_(script_at), input_(input), raw_base_(raw_base) {}
  void inputs(std::size_t) override {}
  void prevout(const OutPoint& p) override { b_.prevouts.push_back(p); }
  void outputs(std::size_t) override {}
  void output(std::uint64_t value, ByteView script) override {
    b_.outputs.push_back({value, {}});
    // The script points into the input, so the difference is its place there. With 200 bytes
    // already in the block and a script 47 bytes into this input, the noted start is 247.
    const auto from = static_cast<std::size_t>(script.data() - input_.data());
    script_at_.emplace_back(raw_base_ + from, script.size());
  }

 private:
  Block& b_;
  std::vector<std::pair<std::size_t, std::size_t>>& script_at_;
  ByteView input_;
  std::size_t raw_base_;
};

}  // namespace

Decoded<Hash256> TxArenaBuilder::read(codec::Reader& r) {
  Block& b = *block_;
  const ByteView input = r.rest();
  const std::size_t base = r.position();
  // The sizes before the read serve twice: as this transaction's starting offsets, and as the
  // lengths to cut back to when it is refused.
  Offsets at{b.raw.size(), 0, b.prevouts.size(), b.outputs.size(), 0, 0};
  const std::size_t scripts = script_at_.size();
  Collect collect(b, script_at_, input, b.raw.size());
  Hash256 txid;
  if (Decoded<void> ok = read_tx_shape(r, txid, collect); !ok) {
    b.prevouts.resize(at.prevouts);
    b.outputs.resize(at.outputs);
    script_at_.resize(scripts);
    return fail(std::move(ok).error());
  }
  const ByteView read = input.first(r.position() - base);
  // The bytes go in only after the read succeeds, so a refusal has no raw bytes to undo.
  b.raw.insert(b.raw.end(), read.begin(), read.end());
  at.raw_size = read.size();
  at.n_in = static_cast<std::uint32_t>(b.prevouts.size() - at.prevouts);
  at.n_out = static_cast<std::uint32_t>(b.outputs.size() - at.outputs);
  offsets_.push_back(at);
  values_.push_back(nullptr);
  return txid;
}

void TxArenaBuilder::add(Transaction tx) {
  Block& b = *block_;
  auto value = std::make_shared<const Transaction>(std::move(tx));
  Offsets at{0,
             0,
             b.prevouts.size(),
             b.outputs.size(),
             static_cast<std::uint32_t>(value->inputs.size()),
             static_cast<std::uint32_t>(value->outputs.size())};
  for (const TxIn& in : value->inputs) b.prevouts.push_back(in.prevout);
  for (const TxOut& o : value->outputs) {
    // This view points into the heap-held Transaction, which stays put when its shared pointer
    // moves.
    b.outputs.push_back({o.value, o.script});
    script_at_.emplace_back(kNone, 0);
  }
  offsets_.push_back(at);
  values_.push_back(std::move(value));
}

std::vector<TxRef> TxArenaBuilder::finish() {
  Block& b = *block_;
  // raw has reached its final size here, so pointers into it will hold.
  for (std::size_t i = 0; i < b.outputs.size(); ++i)
    if (script_at_[i].first != kNone)
      b.outputs[i].script = ByteView(b.raw.data() + script_at_[i].first, script_at_[i].second);
  b.slots.reserve(offsets_.size());
  for (std::size_t k = 0; k < offsets_.size(); ++k) {
    const Offsets& o = offsets_[k];
    b.slots.push_back(
        Slot{&b, static_cast<std::uint32_t>(k), b.prevouts.data() + o.prevouts, o.n_in, o.n_out,
             b.outputs.data() + o.outputs,
             o.raw_size == 0 ? ByteView{} : ByteView(b.raw.data() + o.raw, o.raw_size)});
  }
  {
    MutexLock lock(b.mutex);
    b.full = std::move(values_);
  }
  std::vector<TxRef> refs;
  refs.reserve(b.slots.size());
  // The handle points at the slot but counts as an owner of the whole block.
  for (const Slot& s : b.slots) refs.push_back(TxRef(std::shared_ptr<const Slot>(block_, &s)));
  block_.reset();
  return refs;
}

}  // namespace solvenby::btc
