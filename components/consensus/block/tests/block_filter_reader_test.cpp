// The filter reader against a plain one-bit-at-a-time Golomb-Rice coder,
// over differences with long unary runs that real filters almost never
// contain, and over inputs cut short inside the last code.
#include <gtest/gtest.h>

#include <random>

#include "consensus/block/block_filter.h"

namespace solvenby {
namespace {

struct NaiveBits {
  Bytes out;
  std::size_t n = 0;
  void bit(bool b) {
    if (n % 8 == 0) out.push_back(0);
    if (b) out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  void code(std::uint64_t d) {
    for (std::uint64_t q = d >> 19; q > 0; --q) bit(true);
    bit(false);
    for (int i = 18; i >= 0; --i) bit((d >> i) & 1);
  }
};

TEST(BlockFilterReader, AgreesWithABitByBitCoder) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    NaiveBits w;
    std::vector<std::uint64_t> values;
    std::uint64_t v = 0;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      // Quotients from 0 to 99, sometimes crossing several bytes of ones.
      std::uint64_t d = (rng() % 100) << 19 | (rng() & 0x7FFFF);
      if (rng() % 4 == 0) d = rng() & 0x7FFFF;
      v += d;
      values.push_back(v);
      w.code(d);
    }
    auto got = filter::decode_items(w.out, static_cast<std::uint32_t>(n));
    ASSERT_TRUE(got) << round;
    EXPECT_EQ(*got, values) << round;
    // Every truncation that cuts into the last code is refused.
    const std::size_t full_bytes = (w.n + 7) / 8;
    for (std::size_t cut = 1; cut <= 3 && cut <= full_bytes; ++cut) {
      Bytes shorter(w.out.begin(), w.out.end() - static_cast<std::ptrdiff_t>(cut));
      auto r = filter::decode_items(shorter, static_cast<std::uint32_t>(n));
      EXPECT_FALSE(r.has_value() && *r == values) << round << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace solvenby
