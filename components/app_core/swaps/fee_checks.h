// The posting-fee checks behind the board view: which offers are checked
// this time, what one check finds through the chain source, and the whole
// pass over the cached board. The swaps service hands in its board lock
// (BoardAccess) and what it read of the chain; tests hand in a plain cache
// and a scripted chain source.
#pragma once

#include <cstdint>
#include <functional>

#include "app_core/swaps/board_cache.h"
#include "app_core/swaps/board_view.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"

namespace solvenby::offers {

// Recheck delays: a fee height far above the tip, and everything else that
// isn't settled yet.
inline constexpr std::uint64_t kFarRecheckSecs = 600;
inline constexpr std::uint64_t kRecheckSecs = 60;
// A fee height more than this many blocks above the tip is far.
inline constexpr std::uint64_t kFarBlocks = 10;
// The fee block is final once the tip is this many blocks past it.
inline constexpr std::uint64_t kFinalDepth = 2;

struct FeeCheckReach {
  NodeApi* chain = nullptr;  // none: every answer is not yet known
  std::uint64_t tip = 0;     // 0 when the chain summary failed
  Network network = Network::regtest;
  Hash256 dev_fund;          // the network's dev-fund lock
};

// Runs `f` on the cache with the board lock held, after a refresh of the
// relays when the board can be used: forced when `first` and the view was
// forced, else unforced.
using BoardAccess = std::function<void(bool first, const std::function<void(SwapBoardCache&)>& f)>;

// One offer's new check; `fee_at` gives the posting fee in force at a time
// (read under the board lock by the caller).
FeeCheck check_offer_fee(const FeeCheckReach& reach, const chat_sync::swap_board::BoardOffer& offer,
                         std::uint64_t now, const std::function<std::uint64_t(std::uint64_t)>& fee_at);

// The whole view: the board's offers joined with their checks, at most
// kFeeChecksPerView of them checked from the end of the list, the checks
// stored and the shown offers kept on the board.
BoardView check_board(const BoardAccess& board, const FeeCheckReach& reach, std::uint64_t now);

}  // namespace solvenby::offers
