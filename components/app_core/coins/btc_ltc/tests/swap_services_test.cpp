// The pure swap services of the twin coin wallets: reading a swap amount
// and the fee rate a swap's own claim or refund pays.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app_core/coins/btc_ltc/swap_services.h"

namespace solvenby::app {
namespace {

TEST(SwapServicesTest, SwapAmountsReadOnlyFromOneUnitTo48Bits) {
  struct Case {
    swaps::Asset asset;
    const char* text;
    std::optional<std::uint64_t> units;  // none: refused
  };
  const Case cases[] = {
      {swaps::Asset::btc, "0.00000001", 1},
      {swaps::Asset::btc, "  1.5 ", 150'000'000},
      {swaps::Asset::btc, "2814749.76710655", 281'474'976'710'655},  // 2^48 - 1
      {swaps::Asset::btc, "2814749.76710656", std::nullopt},         // 2^48
      {swaps::Asset::btc, "0", std::nullopt},
      {swaps::Asset::btc, "-1", std::nullopt},
      {swaps::Asset::btc, "one", std::nullopt},
      {swaps::Asset::btc, "0.000000001", std::nullopt},
      {swaps::Asset::ltc, "", std::nullopt},
      {swaps::Asset::slvb, "1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = swaps::parse_swap_amount(c.asset, c.text);
    if (c.units) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.units) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error(), "Enter the " + std::string(swaps::short_name(c.asset)) +
                                 " amount as a number above zero.")
          << c.text;
    }
  }
}

TEST(SwapServicesTest, TheSwapFeeRateFallsBackToTheLastGoodEstimate) {
  struct Case {
    const char* name;
    SwapFeeFacts facts;
    std::uint64_t rate;
  };
  const Case cases[] = {
      {"a usable estimate", {1'000, 9'000, 20'000}, 1'000},
      {"never an estimate, nothing returned", {std::nullopt, std::nullopt, std::nullopt}, 2'500},
      {"an old good estimate below the floor", {std::nullopt, 200, std::nullopt}, 250},
      {"an old good estimate above it", {std::nullopt, 4'000, std::nullopt}, 4'000},
      {"a partial rate above the fallback", {std::nullopt, 4'000, 5'000}, 5'000},
      {"a partial rate below the fallback", {std::nullopt, std::nullopt, 1'000}, 2'500},
  };
  for (const Case& c : cases) EXPECT_EQ(swap_fee_rate(c.facts), c.rate) << c.name;
}

}  // namespace
}  // namespace solvenby::app
