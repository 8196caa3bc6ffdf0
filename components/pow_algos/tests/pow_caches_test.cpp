#include "pow_algos/pow_caches.h"

#include <gtest/gtest.h>

namespace solvenby::pow_algos {
namespace {

Hash256 seed(std::uint8_t n) {
  Hash256 s;
  s.bytes[0] = n;
  return s;
}

TEST(PowCaches, SixthSeedEvictsTheLeastRecentlyUsed) {
  PowCaches caches;
  std::shared_ptr<RandomxLight> second;
  for (std::uint8_t i = 1; i <= 5; ++i) {
    auto vm = caches.randomx_vm(seed(i));
    ASSERT_TRUE(vm) << vm.error().message();
    if (i == 2) second = *vm;
  }
  EXPECT_EQ(caches.machines_created(), 5u);
  const Hash256 before = second->hash_light(as_bytes("input"));

  // Asking again for seed 1 creates nothing and leaves seed 2 the least recently used.
  auto again = caches.randomx_vm(seed(1));
  ASSERT_TRUE(again);
  EXPECT_EQ(caches.machines_created(), 5u);

  ASSERT_TRUE(caches.randomx_vm(seed(6)));
  EXPECT_EQ(caches.machines_created(), 6u);
  EXPECT_EQ(caches.randomx_size(), 5u);
  EXPECT_FALSE(caches.holds_seed(seed(2)));
  for (std::uint8_t i : {1, 3, 4, 5, 6}) EXPECT_TRUE(caches.holds_seed(seed(i))) << int(i);
  EXPECT_EQ(caches.use_counter(), 7u);

  // The evicted machine stays usable for whoever still holds it.
  EXPECT_EQ(second->hash_light(as_bytes("input")), before);
  EXPECT_NE((*again)->hash_light(as_bytes("input")), before);  // another seed, another hash
}

TEST(PowCaches, KawpowContextsShareTheUseCounterAndReportEngineErrors) {
  auto caches = PowCaches::with_capacities(0, 0);  // a capacity of 0 is taken as 1
  auto first = caches.kawpow_context(0);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*first)->epoch(), 0u);
  auto again = caches.kawpow_context(0);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(caches.use_counter(), 2u);

  auto bad = caches.kawpow_context(32640);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "KawPow: epoch 32640 is past the last one the reference handles (32639)");
  // A request that can never succeed leaves the cached context in place.
  EXPECT_TRUE(caches.holds_epoch(0));
  EXPECT_EQ(caches.use_counter(), 3u);

  // A new epoch takes the only slot; the context handed out earlier lives on with its holders.
  auto next = caches.kawpow_context(1);
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)->epoch(), 1u);
  EXPECT_FALSE(caches.holds_epoch(0));
  EXPECT_EQ(caches.kawpow_size(), 1u);
  EXPECT_TRUE((*first)->hash(1, Hash256{}, 0));
  EXPECT_EQ(caches.machines_created(), 0u);
}

}  // namespace
}  // namespace solvenby::pow_algos
