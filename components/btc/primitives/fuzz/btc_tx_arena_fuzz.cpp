// Arbitrary bytes through the compact transaction reader beside the full
// one: both take or refuse the same bytes, and what the compact form shows
// (id, previous outputs, outputs, the full transaction made later) is what
// the full reader gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "btc/primitives/tx_arena.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  codec::Reader full_reader(input), compact_reader(input);
  Hash256 full_id;
  auto tx = btc::Transaction::read_with_txid(full_reader, full_id);
  btc::TxArenaBuilder block;
  const auto id = block.read(compact_reader);
  FUZZ_CHECK(tx.has_value() == id.has_value());
  FUZZ_CHECK(block.size() == (tx ? 1u : 0u));
  if (!tx) return 0;
  FUZZ_CHECK(*id == full_id && full_id == tx->txid());
  FUZZ_CHECK(compact_reader.position() == full_reader.position());
  const btc::TxRef ref = block.finish().front();
  FUZZ_CHECK(ref.prevouts().size() == tx->inputs.size());
  for (std::size_t i = 0; i < tx->inputs.size(); ++i)
    FUZZ_CHECK(ref.prevouts()[i] == tx->inputs[i].prevout);
  FUZZ_CHECK(ref.outputs().size() == tx->outputs.size());
  for (std::size_t i = 0; i < tx->outputs.size(); ++i) {
    FUZZ_CHECK(ref.outputs()[i].value == tx->outputs[i].value);
    FUZZ_CHECK(std::ranges::equal(ref.outputs()[i].script, tx->outputs[i].script));
  }
  FUZZ_CHECK(ref.is_coinbase() == tx->is_coinbase());
  FUZZ_CHECK(*ref == *tx);
  return 0;
}
