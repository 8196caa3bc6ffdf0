#include "pow_algos/randomx_engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// Each text names its engine first and shows the numbers it carries; no two
// errors read the same.
TEST(PowError, TextsNameTheEngineAndShowTheirValues) {
  struct Case {
    PowError error;
    const char* engine;
    std::vector<std::string> shows;
  };
  const Case cases[] = {
      {PowError::randomx(kRandomxVmFailed), "RandomX: ", {kRandomxVmFailed}},
      {PowError::randomx(kRandomxCacheAllocFailed), "RandomX: ", {kRandomxCacheAllocFailed}},
      {PowError::randomx(kRandomxDatasetAllocFailed), "RandomX: ", {kRandomxDatasetAllocFailed}},
      {PowError::height_too_high(2147483648u), "KawPow: ", {"2147483648"}},
      {PowError::epoch_alloc_failed(7), "KawPow: ", {"epoch 7 "}},
      {PowError::epoch_too_high(32640), "KawPow: ", {"32640"}},
      {PowError::wrong_epoch(7500, 3), "KawPow: ", {"7500", "epoch 3"}},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const std::string text = c.error.message();
    EXPECT_EQ(text.rfind(c.engine, 0), 0u) << text;
    EXPECT_NE(text.back(), '.') << text;
    for (const std::string& v : c.shows) EXPECT_NE(text.find(v), std::string::npos) << text;
    EXPECT_TRUE(seen.insert(text).second) << "shared: " << text;
  }
  // The last epoch the text names is the one the engine enforces.
  EXPECT_NE(PowError::epoch_too_high(kKawpowLastEpoch + 1)
                .message()
                .find("(" + std::to_string(kKawpowLastEpoch) + ")"),
            std::string::npos);
}

}  // namespace
}  // namespace solvenby::pow_algos
