// PageBuffer keeps its bytes across growth and shrinking, reads new bytes as
// zero (also where a shrink left old ones in a kept page) and holds whole
// pages of its size only.
#include "common/page_buffer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace solvenby {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

void fill(PageBuffer& b, std::uint8_t seed) {
  for (std::size_t i = 0; i < b.size(); ++i) b.data()[i] = static_cast<std::uint8_t>(seed + i * 13);
}

TEST(PageBuffer, ResizesKeepBytesAndZeroTheNewOnes) {
  // Each step: fill, resize, check the kept prefix and the zero tail.
  const std::vector<std::size_t> sizes = {
      1, 100, kPage, kPage + 1, 10 * kPage + 5, 3 * kPage + 7, 3 * kPage + 9, 40, 65'536 * 5, 17};
  PageBuffer b;
  std::uint8_t seed = 1;
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::size_t old = b.size();
    fill(b, seed);
    ASSERT_TRUE(b.resize(n));
    EXPECT_EQ(b.size(), n);
    EXPECT_EQ(b.mapped(), (n + kPage - 1) / kPage * kPage);
    const std::size_t kept = std::min(old, n);
    for (std::size_t i = 0; i < kept; ++i) {
      ASSERT_EQ(b.data()[i], static_cast<std::uint8_t>(seed + i * 13)) << i;
    }
    for (std::size_t i = kept; i < n; ++i) ASSERT_EQ(b.data()[i], 0) << i;
    seed = static_cast<std::uint8_t>(seed + 50);
  }
}

TEST(PageBuffer, EmptiedAndMovedBuffersHoldNothing) {
  PageBuffer a;
  ASSERT_TRUE(a.resize(3 * kPage));
  fill(a, 9);
  PageBuffer b(std::move(a));
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.mapped(), 0u);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.size(), 3 * kPage);
  EXPECT_EQ(b.data()[5], static_cast<std::uint8_t>(9 + 5 * 13));
  PageBuffer c;
  ASSERT_TRUE(c.resize(10));
  c = std::move(b);
  EXPECT_EQ(c.size(), 3 * kPage);
  ASSERT_TRUE(c.resize(0));
  EXPECT_EQ(c.mapped(), 0u);
  EXPECT_EQ(c.data(), nullptr);
  EXPECT_FALSE(c.resize(SIZE_MAX));
  EXPECT_EQ(c.size(), 0u);
}

}  // namespace
}  // namespace solvenby
