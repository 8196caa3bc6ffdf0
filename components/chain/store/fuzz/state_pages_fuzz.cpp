// The state page decoder on arbitrary bytes: it may not crash or
// over-allocate, and whatever decodes re-encodes and decodes to the same
// value.
#include <cstddef>
#include <cstdint>

#include "chain/store/state_pages.h"
#include "common/fuzz_check.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  if (auto p = codec::decode_whole(in, serve::decode_stake_chunk)) {
    auto again = codec::decode_whole(p->encode(), serve::decode_stake_chunk);
    FUZZ_CHECK(again && *again == *p);
  }
  return 0;
}
