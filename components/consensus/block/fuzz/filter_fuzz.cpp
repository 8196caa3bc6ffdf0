// Filter readers on arbitrary bytes: the wire record and the Golomb-Rice
// value decoder must never crash, and decoded values must be ascending.
#include <algorithm>
#include <cstdint>

#include "common/fuzz_check.h"
#include "consensus/block/block_filter.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  fuzz::check_round_trip(
      in, [](codec::Reader& r) { return BlockFilter::decode(r, 1 << 20); },
      [](const BlockFilter& f, codec::Writer& w) { f.encode(w); });
  if (size < 4) return 0;
  // The first bytes choose N; the rest is the coded set.
  std::uint32_t n = (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8) % 4096;
  ByteView bits = in.subspan(2);
  auto values = filter::decode_items(bits, n);
  if (values) {
    FUZZ_CHECK(values->size() == n);
    for (std::size_t i = 1; i < values->size(); ++i) FUZZ_CHECK((*values)[i] >= (*values)[i - 1]);
    FUZZ_CHECK(n == 0 || 8 * bits.size() >= 20ull * n);
  }
  Hash256 key{};
  BlockFilter any{n, Bytes(bits.begin(), bits.end())};
  (void)filter::match_any(any, key, {Bytes(data, data + std::min<std::size_t>(size, 36))});
  return 0;
}
