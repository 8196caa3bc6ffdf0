// The block undo, delegation undo, page-count and transaction-page decoders
// on arbitrary bytes: none may crash or over-allocate, and whatever decodes
// re-encodes and decodes to the same value.
#include <cstddef>
#include <cstdint>

#include "chain/store/block_undo.h"
#include "chain/store/serve_records.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  if (auto u = BlockUndo::decode_exact(in)) {
    auto again = BlockUndo::decode_exact(u->encode());
    FUZZ_CHECK(again && *again == *u);
  }
  {
    codec::Reader r(in);
    if (auto d = DelegationUndo::decode(r)) {
      const Bytes bytes = d->encode();
      codec::Reader r2(bytes);
      auto again = DelegationUndo::decode(r2);
      FUZZ_CHECK(again && *again == *d);
    }
  }
  if (auto c = PageCounts::decode_exact(in)) FUZZ_CHECK(fuzz::same_bytes(c->encode(), in));
  if (auto p = TxPageRecord::decode_exact(in)) {
    auto again = TxPageRecord::decode_exact(p->encode());
    FUZZ_CHECK(again && *again == *p);
  }
  return 0;
}
