// Filter readers on arbitrary bytes: the wire record and the Golomb-Rice
// value decoder must never crash, and decoded values must be ascending.
#include <cstdint>
#include <cstdlib>

#include "consensus/primitives/block_filter.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteView in(data, size);
  codec::Reader r(in);
  auto f = BlockFilter::decode(r, 1 << 20);
  if (f) {
    codec::Writer w;
    f->encode(w);
    if (w.size() != r.position()) std::abort();
  }
  if (size < 4) return 0;
  // The first bytes choose N; the rest is the coded set.
  std::uint32_t n = (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8) % 4096;
  ByteView bits = in.subspan(2);
  auto values = filter::decode_items(bits, n);
  if (values) {
    if (values->size() != n) std::abort();
    for (std::size_t i = 1; i < values->size(); ++i)
      if ((*values)[i] < (*values)[i - 1]) std::abort();
    if (n > 0 && 8 * bits.size() < 20ull * n) std::abort();
  }
  Hash256 key{};
  BlockFilter any{n, Bytes(bits.begin(), bits.end())};
  (void)filter::match_any(any, key, {Bytes(data, data + std::min<std::size_t>(size, 36))});
  return 0;
}
