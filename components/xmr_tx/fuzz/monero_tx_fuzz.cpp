// Reads fuzzer bytes as a whole transaction, a pruned one and a block.
// Checks that no read passes the input, that a success consumed no more
// than the input and kept exactly the bytes it consumed, that the pruned
// form of a whole transaction reads as the same prefix, and that the hashes
// of whatever was read can be taken. The borrowing readers must agree with
// the owning ones: the same outcome, failure text, records and hashes.
#include <cstdint>
#include <cstring>

#include "common/fuzz_check.h"
#include "xmr_tx/monero_tx.h"

using namespace solvenby;
using namespace solvenby::xmr_tx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  if (auto t = read_transaction(in)) {
    FUZZ_CHECK(t->consumed <= size);
    FUZZ_CHECK(t->tx.blob.size() == t->consumed);
    FUZZ_CHECK(std::memcmp(t->tx.blob.data(), data, t->consumed) == 0);
    FUZZ_CHECK(transaction_hash(t->tx).has_value());
    const std::size_t pruned_len = t->tx.prefix_len + t->tx.base_len;
    auto p = read_pruned_transaction(in.first(pruned_len));
    FUZZ_CHECK(p && p->consumed == pruned_len && p->tx.prefix == t->tx.prefix);
  }
  if (auto p = read_pruned_transaction(in)) {
    FUZZ_CHECK(p->consumed <= size);
    (void)transaction_hash(p->tx, Hash32{});
  }
  if (auto b = read_block(in)) {
    FUZZ_CHECK(b->consumed <= size);
    FUZZ_CHECK(b->block.number().has_value());
    (void)block_hash(b->block);
  }

  RecordArena arena;
  {
    auto o = read_transaction(in);
    auto v = read_transaction_view(in, arena);
    FUZZ_CHECK(o.has_value() == v.has_value());
    if (o) {
      FUZZ_CHECK(o->consumed == v->consumed && v->tx.prefix == o->tx.prefix);
      FUZZ_CHECK(v->tx.blob.data() == data && v->tx.blob.size() == o->consumed);
      FUZZ_CHECK(transaction_hash(v->tx) == transaction_hash(o->tx));
      // The ring offsets walked over hold exactly their count of varints.
      for (const InputView& in : v->tx.prefix.inputs) {
        std::size_t ends = 0;
        for (std::uint8_t b : in.key_offsets) ends += b < 0x80;
        FUZZ_CHECK(in.generating || (ends == in.ring_size && in.offsets().size() == in.ring_size));
      }
    } else {
      FUZZ_CHECK(o.error() == v.error());
    }
  }
  {
    auto o = read_pruned_transaction(in);
    auto v = read_pruned_transaction_view(in, arena);
    FUZZ_CHECK(o.has_value() == v.has_value());
    if (o) {
      FUZZ_CHECK(o->consumed == v->consumed && v->tx.prefix == o->tx.prefix);
      FUZZ_CHECK(transaction_hash(v->tx, Hash32{}) == transaction_hash(o->tx, Hash32{}));
    } else {
      FUZZ_CHECK(o.error() == v.error());
    }
  }
  {
    auto o = read_block(in);
    auto v = read_block_view(in, arena);
    FUZZ_CHECK(o.has_value() == v.has_value());
    if (o) {
      FUZZ_CHECK(o->consumed == v->consumed && v->block.number() == o->block.number());
      FUZZ_CHECK(block_hash(v->block) == block_hash(o->block));
    } else {
      FUZZ_CHECK(o.error() == v.error());
    }
  }
  return 0;
}
