// AppCore in light mode, over a light client of the regtest network.
#include "app_core/testing/light_core.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "app_core/testing/fresh_core.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;

TEST(LightCoreTest, AFreshLightCoreIsLockedWithEverythingAtItsStart) {
  LightCore f;
  app_core_testing::expect_fresh(f, AppMode::light);
}

TEST(LightCoreTest, TheUtcOffsetTakesOnlyMinutesWithin840OfUtc) {
  LightCore f;
  AppCore& core = *f.core;
  struct Case {
    std::int32_t set;
    std::optional<std::int32_t> reads;
  };
  // In order: an ignored value leaves the one before.
  const Case cases[] = {
      {841, std::nullopt},  {840, 840},   {-840, -840}, {-841, -840}, {841, -840},
      {INT32_MIN, -840},  // the "unset" value itself is out of range
      {0, 0},             {INT32_MAX, 0}, {-1, -1},
  };
  for (const Case& c : cases) {
    core.set_utc_offset(c.set);
    EXPECT_EQ(core.utc_offset(), c.reads) << c.set;
  }
}

}  // namespace
}  // namespace solvenby
