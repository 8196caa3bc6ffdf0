// The sides of a swap: SLVB, Bitcoin and Litecoin, with their names and
// the block times every swap time estimate uses.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace solvenby::swaps {

// In JSON "slvb", "btc", "ltc". One side of a swap is SLVB; the other, the
// swap's coin, is Bitcoin or Litecoin.
enum class Asset : std::uint8_t { slvb, btc, ltc };
inline constexpr std::array<std::string_view, 3> kAssetNames{"slvb", "btc", "ltc"};
constexpr std::span<const std::string_view> choice_names(Asset) {
  return kAssetNames;
}

constexpr std::string_view short_name(Asset a) {
  switch (a) {
    case Asset::slvb: return "SLVB";
    case Asset::btc: return "BTC";
    case Asset::ltc: return "LTC";
  }
  return "SLVB";
}

// "Bitcoin" and "Litecoin"; SLVB has no other name.
constexpr std::string_view long_name(Asset a) {
  switch (a) {
    case Asset::slvb: return "SLVB";
    case Asset::btc: return "Bitcoin";
    case Asset::ltc: return "Litecoin";
  }
  return "SLVB";
}

// Seconds a block, nominal.
constexpr std::uint64_t block_seconds(Asset a) {
  switch (a) {
    case Asset::slvb: return 60;
    case Asset::btc: return 600;
    case Asset::ltc: return 150;
  }
  return 60;
}

}  // namespace solvenby::swaps
