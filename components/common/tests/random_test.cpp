#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace solvenby {
namespace {

TEST(OsRandom, FillsEveryByteAndTwoFillsDiffer) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(os_random(a));
  ASSERT_TRUE(os_random_source().fill(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));
  EXPECT_NE(b, (std::array<std::uint8_t, 32>{}));
}

TEST(OsRandom, FillsLargeAndEmptyBuffers) {
  // The kernel may answer a large request in parts; every byte gets filled.
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_TRUE(os_random(big));
  // The last kilobyte is filled too, not only the front.
  EXPECT_TRUE(std::any_of(big.end() - 1024, big.end(), [](std::uint8_t v) { return v != 0; }));
  EXPECT_TRUE(os_random({}));
}

}  // namespace
}  // namespace solvenby
