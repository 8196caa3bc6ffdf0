// Reading the swap board's three rooms of every chosen relay into the
// board. Each relay is read from its cursor, at most ten pages and no
// further once 1,999 of its entries were applied in this read; an entry the
// board doesn't take is checked as a received message, and counts as
// refused when the check fails. Runs to its end on the calling thread; the
// caller serialises it with the board's other uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chat_sync/board/board_state.h"
#include "chat_sync/link/relay_access.h"

namespace solvenby::chat_sync::swap_board {

inline constexpr std::size_t kBoardFetchPages = 10;
inline constexpr std::uint64_t kBoardFetchAppliedPerRelay = 1'999;

struct BoardFetchReport {
  std::vector<std::string> failures;  // "address: error text"
  std::uint64_t answered = 0;         // relays whose first page came back
  std::uint64_t applied = 0;          // entries the board took
  std::uint64_t refused = 0;          // entries of no board room, or failing the check
};

// Prunes the board, then reads every relay of `relays` in order over links
// from `open` (strict off).
BoardFetchReport fetch_board(BoardState& board, const RelayOpener& open, std::span<const std::string> relays,
                             std::uint64_t now);

}  // namespace solvenby::chat_sync::swap_board
