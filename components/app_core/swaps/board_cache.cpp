/*
 * Reads the swap board into the cache at a limited rate, and separately posts one message to a
 * list of relays. Refreshing changes the cache's members without taking a lock, so the caller has
 * to hold one; posting touches no cache and reports per relay what happened.
 */
#include "app_core/swaps/board_cache.h"

#include "app_core/chat/channels.h"
#include "chat_sync/link/stamp_post.h"
#include "common/checked_math.h"

namespace solvenby::offers {

void SwapBoardCache::refresh(const chat_sync::RelayOpener& open, std::span<const std::string> relays,
                             std::uint64_t now, bool force) {
  if (last_fetch_ && !force) {
    const std::uint64_t t = *last_fetch_;
    // After a read at 100, calls from 100 to 119 return here and 120 reads again. A clock set back
    // below 100 also reads, instead of waiting to catch up.
    if (t <= now && now < checked::sat_add(t, kBoardReadSecs)) return;
  }
  const auto report = chat_sync::swap_board::fetch_board(board_, open, relays, now);
  // Set even when no relay answered, so silent relays are not asked again on each call.
  last_fetch_ = now;
  if (report.answered == 0 && !report.failures.empty())
    problem_ = contract::Message::of(std::string(kRelaysNotAnsweringKey)).english();
  else
    problem_.reset();
}

BoardPostReport post_offer_to_relays(bool /*regtest: the opener's own*/, Network network,
                                     const chat_sync::RelayOpener& open, std::span<const std::string> relays,
                                     const SwapBoardMessage& message, std::uint64_t now) {
  BoardPostReport out;
  const std::uint8_t room = message.room();
  const Bytes bytes = message.encode();
  // An unknown room gets age 0, which makes the bound below `now` itself; a clock not past the age
  // gives 0, since the unsigned subtraction would wrap.
  const std::uint64_t age = room < kSwapBoardRooms ? chat_sync::swap_board::kRoomAgeSecs[room] : 0;
  if (auto checked = swap_board::verify_message(bytes, network, room, now, now > age ? now - age : 0);
      !checked) {
    out.failures.push_back("not posted: " + checked.error().message());
    return out;
  }
  for (const std::string& address : relays) {
    // A relay that can't be opened adds one failure line and the loop goes on to the next.
    auto link = open(address, false);
    if (!link) {
      out.failures.push_back(chat_sync::relay_line(address, link.error().text()));
      continue;
    }
    auto answer = chat_sync::swap_board::stamp_post(**link, network, room, bytes);
    link->reset();
    if (!answer) {
      out.failures.push_back(chat_sync::relay_line(address, answer.error().text()));
    } else if (*answer == chat_sync::RelayPostResult::Stored || *answer == chat_sync::RelayPostResult::AlreadyHeld) {
      out.relays.push_back(address);
    } else {
      out.failures.push_back(chat_sync::relay_line(address, app::channels::post_result_name(*answer)));
    }
  }
  return out;
}

}  // namespace solvenby::offers
