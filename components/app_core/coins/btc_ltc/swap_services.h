// The small services the swap machinery asks of the twin coin wallets
// besides those on CoinWallet itself (twin_wallets.h): reading a swap's
// amount and the fee rate a swap's own claim or refund pays. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_core/swaps/swap_asset.h"
#include "common/result.h"

namespace solvenby::swaps {
// The largest swap amount in base units: 2^48 - 1.
inline constexpr std::uint64_t kMaxSwapAmount = (std::uint64_t{1} << 48) - 1;
// A swap amount of `asset`: the trimmed text as a decimal amount of at most
// 8 decimals, from 1 base unit to kMaxSwapAmount; else "Enter the {} amount
// as a number above zero." with the asset's ticker.
Result<std::uint64_t, std::string> parse_swap_amount(Asset asset, std::string_view text);
}  // namespace solvenby::swaps

namespace solvenby::app {

// What the coin's cached fee estimate gave, in base units per 1,000 weight
// units (250 is 1 per virtual byte).
struct SwapFeeFacts {
  // A fresh estimate, or a guess from the last good one.
  std::optional<std::uint64_t> usable;
  // The last good estimate ever seen.
  std::optional<std::uint64_t> last_good;
  // The rate a failed or partial estimate still gave.
  std::optional<std::uint64_t> partial;
};
inline constexpr std::uint64_t kSwapFeeFloor = 250;
inline constexpr std::uint64_t kSwapFeeDefault = 2'500;
// A usable estimate as it is; without one the fallback (the last good
// estimate, at least 250, or 2,500 without any), raised to a partial rate
// above it.
std::uint64_t swap_fee_rate(const SwapFeeFacts& facts);

}  // namespace solvenby::app
