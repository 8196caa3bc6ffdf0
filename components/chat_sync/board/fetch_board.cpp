/*
 * Pages through the board rooms of each relay, feeds their entries to a BoardState and tallies the
 * outcome in one report. fetch_board prunes first, so an ended offer no longer holds its maker's
 * place, then shares one set of room references between the reads. The cursor is kept in the
 * board, so a later call resumes there, and a relay that fails costs a failure line while the
 * others are still read.
 */
#include "chat_sync/board/fetch_board.h"

#include <algorithm>
#include <array>

#include "wire/swap_board.h"

namespace solvenby::chat_sync::swap_board {

namespace {

using Refs = std::array<MailboxRef, kSwapBoardRooms>;

// One relay's pages into the board, from its cursor on.
void read_relay(BoardState& board, RelayLink& link, const std::string& address, const Refs& refs,
                std::uint64_t now, BoardFetchReport& report) {
  const Network network = board.network();
  const std::uint16_t number = board.relay_number(address);
  std::uint64_t after = board.cursor(address);
  std::uint64_t greatest = after;
  std::uint64_t applied = 0;
  bool answered = false;
  for (std::size_t pages = 1;; ++pages) {
    auto page = link.list_page(refs, after);
    if (!page) {
      report.failures.push_back(address + ": " + page.error().text());
      break;
    }
    answered = true;
    std::uint64_t page_top = 0;
    for (const RelayItem& item : page->items) {
      page_top = std::max(page_top, item.sequence);
      const auto room = ::solvenby::swap_board::kind_of_room(network, item.relay_id);
      if (!room) {
        ++report.refused;
        continue;
      }
      if (board.apply_signed(*room, item.envelope, now, number)) {
        ++report.applied;
        ++applied;
        continue;
      }
      // Not taken: either known already or not a sound message.
      const std::uint64_t age = kRoomAgeSecs[*room];
      // The floor stops at 0 because the times are unsigned: with now = 500 and an age of 900 the
      // subtraction would wrap.
      if (!::solvenby::swap_board::verify_message(item.envelope, network, *room, now, now > age ? now - age : 0))
        ++report.refused;
    }
    greatest = std::max(greatest, page_top);
    // A page that doesn't get past `after` ends the read, since asking again from the same place
    // would make no progress.
    if (page->items.empty() || page_top <= after || !page->more || pages >= kBoardFetchPages ||
        applied > kBoardFetchAppliedPerRelay)
      break;
    after = page_top;
  }
  if (answered) ++report.answered;
  // Reached after a failed page too, so the pages already read aren't fetched again.
  board.set_cursor(address, greatest);
}

}  // namespace

BoardFetchReport fetch_board(BoardState& board, const RelayOpener& open, std::span<const std::string> relays,
                             std::uint64_t now) {
  board.prune(now);
  Refs refs;
  for (std::uint8_t room = 0; room < kSwapBoardRooms; ++room)
    refs[room] = ::solvenby::swap_board::public_room_ref(board.network(), room);
  BoardFetchReport report;
  for (const std::string& address : relays) {
    auto link = open(address, false);
    if (!link) {
      report.failures.push_back(address + ": " + link.error().text());
      continue;
    }
    read_relay(board, **link, address, refs, now, report);
  }
  return report;
}

}  // namespace solvenby::chat_sync::swap_board
