#include "common/sodium_init.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>
#include <vector>

namespace solvenby {
namespace {

TEST(SodiumReady, ConcurrentFirstCallsAllSeeAReadyLibrary) {
  // The threads race for the first call; each must find libsodium usable.
  std::vector<int> seen(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      unsigned char b[16];
      seen[i] = sodium_ready() ? 1 : 2;
      if (seen[i] == 1) randombytes_buf(b, sizeof b);
    });
  for (auto& t : threads) t.join();
  for (int s : seen) EXPECT_EQ(s, 1);
  EXPECT_TRUE(sodium_ready());
}

}  // namespace
}  // namespace solvenby
