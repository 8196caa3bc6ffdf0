#include "pow_algos/randomx_engine.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace solvenby::pow_algos {
namespace {

// RandomX's own published example: key "test key 000", input "This is a test".
constexpr const char* kKey = "test key 000";
constexpr const char* kInput = "This is a test";
constexpr const char* kExpected =
    "639183aae1bf4c9a35884cb46b09cad9175f04efd7684e7262a0ac1c2f0b4e3f";

TEST(RandomxEngine, LightMachineGivesThePublishedHash) {
  auto light = RandomxLight::create(as_bytes(kKey));
  ASSERT_TRUE(light) << light.error().message();
  EXPECT_EQ(light->hash_light(as_bytes(kInput)).hex(), kExpected);
  // The same machine hashes again without drift.
  EXPECT_EQ(light->vm().hash(as_bytes(kInput)).hex(), kExpected);
}

TEST(RandomxEngine, SharedCacheOutlivesItsFirstHolder) {
  auto cache = RandomxCache::create(as_bytes(kKey));
  ASSERT_TRUE(cache) << cache.error().message();
  auto vm = RandomxVm::new_light(*cache);
  ASSERT_TRUE(vm) << vm.error().message();
  cache->reset();  // the machine holds the cache alive
  EXPECT_EQ(vm->hash_light(as_bytes(kInput)).hex(), kExpected);
  RandomxVm moved = std::move(*vm);
  EXPECT_EQ(moved.hash(as_bytes(kInput)).hex(), kExpected);
}

TEST(RandomxEngine, PortableFlagsGiveTheSameHash) {
  // The interpreter without JIT or hardware AES must agree with the JIT.
  auto light = RandomxLight::with_flags(as_bytes(kKey), 0);
  ASSERT_TRUE(light) << light.error().message();
  EXPECT_EQ(light->hash_light(as_bytes(kInput)).hex(), kExpected);
}

// The library leaks its 72-byte cache record when a large-page allocation
// fails, which the leak checker of the sanitizer build would report.
#if !defined(__SANITIZE_ADDRESS__)
TEST(RandomxEngine, UnavailableLargePagesGiveTheCacheError) {
  // Machines without reserved huge pages refuse a large-page cache; where
  // they are reserved the cache must work like any other.
  auto light = RandomxLight::with_flags(as_bytes(kKey),
                                        randomx_recommended_flags() | kRandomxFlagLargePages);
  if (light) {
    EXPECT_EQ(light->hash_light(as_bytes(kInput)).hex(), kExpected);
  } else {
    EXPECT_EQ(light.error(), PowError::randomx(kRandomxCacheAllocFailed));
  }
}

#endif

TEST(RandomxEngine, DatasetRangesSplitAsDocumented) {
  constexpr std::uint64_t kItems = 34'078'719;  // the library's dataset item count
  auto one = dataset_init_ranges(kItems, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (DatasetRange{0, kItems}));

  EXPECT_EQ(dataset_init_ranges(kItems, 100).size(), 64u);

  auto two = dataset_init_ranges(kItems, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (DatasetRange{0, 17'039'359}));  // items 0 to 17,039,358
  EXPECT_EQ(two[1], (DatasetRange{17'039'359, 17'039'360}));

  // Any count covers every item exactly once, in order.
  for (unsigned n : {1u, 3u, 7u, 15u, 64u, 65u}) {
    std::uint64_t next = 0;
    for (const DatasetRange& r : dataset_init_ranges(kItems, n)) {
      EXPECT_EQ(r.start, next);
      next += r.count;
    }
    EXPECT_EQ(next, kItems) << n;
  }
}

TEST(PowError, TextsAreExact) {
  EXPECT_EQ(PowError::randomx(kRandomxVmFailed).message(), "RandomX: the VM couldn't be created");
  EXPECT_EQ(PowError::randomx(kRandomxCacheAllocFailed).message(),
            "RandomX: the cache couldn't be allocated");
  EXPECT_EQ(PowError::randomx(kRandomxDatasetAllocFailed).message(),
            "RandomX: the 2 GB dataset couldn't be allocated");
  EXPECT_EQ(PowError::height_too_high(2147483648u).message(),
            "KawPow: height 2147483648 is beyond the reference's block numbers (2^31)");
  EXPECT_EQ(PowError::epoch_alloc_failed(7).message(),
            "KawPow: the epoch 7 context couldn't be allocated");
  EXPECT_EQ(PowError::epoch_too_high(32640).message(),
            "KawPow: epoch 32640 is past the last one the reference handles (32639)");
  EXPECT_EQ(PowError::wrong_epoch(7500, 0).message(), "KawPow: height 7500 isn't in epoch 0");
}

}  // namespace
}  // namespace solvenby::pow_algos
