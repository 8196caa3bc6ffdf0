// The scan for swaps the book lost: the notes this wallet wrote into its
// own locks (on the own chain, and on Bitcoin and Litecoin while that coin
// wallet is open) turned back into records. A counter the book knows is
// never rebuilt, also when its record was pruned long ago, so a swap comes
// back at most once. Not thread-safe: the caller holds the wallet, the
// coin wallets and the book.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/coins/btc_ltc/swap_coin_access.h"
#include "app_core/swaps/swap_book.h"
#include "btc/wallet/btc_wallet.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_notes.h"
#include "wallet_core/swap/swap_watch.h"

namespace solvenby::swaps {

inline constexpr std::string_view kFoundOnChainLog = "A swap was found from its note on chain";

// Three days of the coin's blocks: how far a coin lock's deadline lies
// past the height the swap started at.
constexpr std::uint32_t coin_blocks_of_three_days(Asset coin) {
  return coin == Asset::ltc ? 1'728 : 432;
}

// A swap that gave SLVB, from its note and the coin that paid its lock
// (`coin` is the lock's coin with the note's outpoint).
FoundSwap found_from_slvb_note(const RestoredSwap& note, const LockedSwapCoin& coin);
// A swap that gave `coin`, from the note in its coin lock, with the SLVB tip.
FoundSwap found_from_coin_note(const RestoredCoinSwap& note, Asset coin, std::uint64_t slvb_tip);

// The notes on the chains whose counters `known` lacks, rebuilt, SLVB ones
// first, then Bitcoin's, then Litecoin's (a coin wallet that isn't open is
// null). A read that fails is its sentence.
MessageOr<std::vector<FoundSwap>> find_lost_swaps(Wallet& wallet, const SwapBook& book,
                                                  btc::BtcWallet* btc_wallet,
                                                  btc::BtcWallet* ltc_wallet,
                                                  std::uint64_t slvb_tip);
// The same over the open coin wallets as a swap step reaches them.
MessageOr<std::vector<FoundSwap>> find_lost_swaps_of(Wallet& wallet, const SwapBook& book,
                                                     app::SwapCoinAccess* btc,
                                                     app::SwapCoinAccess* ltc,
                                                     std::uint64_t slvb_tip);

// Appends, in order, each found swap whose counter is still not known:
// watched (`watch`, may be empty), its counter known, one log line each.
// The number appended.
std::size_t adopt_found_swaps(SwapBook& book, const std::vector<FoundSwap>& found, std::uint64_t now,
                              const std::function<void(const SwapRecord&)>& watch,
                              std::vector<std::string>& log);

}  // namespace solvenby::swaps
