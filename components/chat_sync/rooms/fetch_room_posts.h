// Reading the four channel rooms of every chosen relay into the channels'
// state. Each relay is read from where the last fetch stopped, at most ten
// pages and until 2,000 of its messages were taken, so one busy or hostile
// relay cannot hold the fetch; every item is checked as a received post
// (room 0 up to 365 days old, the others up to 30) before the state sees it.
// Runs to its end on the calling thread; the caller serialises it with the
// state's other uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chat_sync/link/relay_access.h"
#include "chat_sync/link/resolver.h"
#include "chat_sync/rooms/room_state.h"

namespace solvenby::chat_sync {

inline constexpr std::size_t kRoomFetchPages = 10;
inline constexpr std::uint64_t kRoomFetchTakenPerRelay = 2'000;
inline constexpr std::uint64_t kDevRoomAgeSecs = 31'536'000;     // 365 days
inline constexpr std::uint64_t kChannelRoomAgeSecs = 2'592'000;  // 30 days

struct RoomFetchReport {
  std::vector<std::string> errors;  // "address: error text"
  std::uint64_t answered = 0;       // relays that returned at least one page
  std::uint64_t new_posts = 0;      // messages the state took
  std::uint64_t rejected = 0;       // items of no channel room, or failing the check
};

// Over links from `open` (strict off).
RoomFetchReport fetch_room_posts(rooms::RoomState& state, const RelayOpener& open,
                                 std::span<const std::string> relays, std::uint64_t now);
// Over lookup_relay with the state's lookup settings.
RoomFetchReport fetch_room_posts(rooms::RoomState& state, RelayResolver& resolver,
                                 std::span<const std::string> relays, std::uint64_t now);

}  // namespace solvenby::chat_sync
