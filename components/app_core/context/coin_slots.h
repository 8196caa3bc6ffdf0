// What the coins share with the services above them: the slots whose state
// the core tells (the first five are the coins, in the order of the coins'
// array, coins/coins.h) and a coin's latest price as the price feed hands
// it over.
#pragma once

#include <cstdint>

#include "common/amount.h"

namespace solvenby {

// The coins and the features whose state AppCore::slot_filled tells; the
// first five are the coins, in the order of the coins' array (coins.h).
enum class FeatureSlot {
  bitcoin,
  litecoin,
  monero,
  solana,
  ethereum,
  chat,
  swap_book,
  board,  // the swap board's cache, made the first time it is used
  market,
};

// A coin's latest US-dollar price as the price feed handed it over:
// micro-dollars per whole coin and the Unix time of the fetch.
struct CoinPrice {
  amount::U128 micro_usd = 0;
  std::uint64_t time = 0;
  bool operator==(const CoinPrice&) const = default;
};

namespace app_core_testing {
struct CoinStandIns;  // testing/coin_stand_ins.h
}  // namespace app_core_testing

}  // namespace solvenby
