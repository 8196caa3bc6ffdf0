// What the desktop side hears of open swaps from the real app core: the
// close and quit questions, the swap reminder and their wording, read
// from the locked wallet's summary of its swaps.
#include "shell/desktop/desktop_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app_core/core/app_core.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/testing/light_core.h"

namespace solvenby::shell {
namespace {

TEST(DesktopCoreSwaps, OpenSwapsOfTheLockedWalletHoldTheProgramAndTheirTimesReachTheReminder) {
  app_core_testing::LightCore c;
  std::unique_ptr<DesktopCore> desktop = app_core_desktop(c.core);
  EXPECT_EQ(desktop->swap_hold(), std::nullopt);
  EXPECT_FALSE(desktop->swaps_due().has_value());

  const std::uint64_t now = c.core->wall_clock().unix_seconds();
  swaps::SwapBook book;
  swaps::SwapRecord waiting, timed, ended;
  waiting.counter = 1;
  timed.counter = 2;
  timed.act_by = now + 3 * 3600;
  ended.counter = 3;
  ended.outcome = swaps::Outcome::refunded;
  book.records = {waiting, timed, ended};
  std::filesystem::create_directories(c.core->wallet_folder());
  swaps::write_swaps_due(c.core->wallet_folder(), book);

  const std::optional<SwapHold> hold = desktop->swap_hold();
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->open, 2u);
  EXPECT_EQ(hold->until, "in about 3 hours");
  // With the values it was worded from, for the shell's own words.
  EXPECT_EQ(hold->act_by, now + 3 * 3600);
  EXPECT_EQ(hold->now, now);
  const std::optional<SwapsDue> due = desktop->swaps_due();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->act_by, std::vector<std::uint64_t>{now + 3 * 3600});
}

}  // namespace
}  // namespace solvenby::shell
