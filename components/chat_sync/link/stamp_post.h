// Posting one signed public message (a channel post or a swap-board
// message) to one relay with the proof-of-work stamp the relay asks for:
// the relay's difficulty is asked, the stamp minted for the message's room,
// and the post retried with a fresh status and stamp while the relay answers
// BadStamp, three posts at most. Runs to its end on the calling thread.
#pragma once

#include <cstdint>

#include "chat_sync/link/relay_link.h"
#include "wire/room_posts.h"
#include "wire/swap_board.h"

namespace solvenby::chat_sync {

inline constexpr std::uint32_t kMaxRelayDifficulty = 24;
inline constexpr std::size_t kStampPostTries = 3;
inline constexpr std::string_view kTooMuchWorkText = "the relay asks for more work than any relay may";

// The post under `room_id`: the relay's answer (NotRelay, without posting,
// from a peer that keeps no relay store), or the status or post error
// unchanged, or "the relay asks for more work than any relay may" for a
// difficulty above 24.
Result<RelayPostResult, SyncError> stamp_post_in_room(RelayLink& link, const Hash256& room_id,
                                                      ByteView message);

namespace rooms {
// A signed channel post (RoomPost::encode) in the channel's room.
Result<RelayPostResult, SyncError> stamp_post(RelayLink& link, Network network, Channel channel,
                                              ByteView message);
}  // namespace rooms

namespace swap_board {
// A signed swap-board message (SwapBoardMessage::encode) in the board room.
Result<RelayPostResult, SyncError> stamp_post(RelayLink& link, Network network,
                                              std::uint8_t board_room, ByteView message);
}  // namespace swap_board

}  // namespace solvenby::chat_sync
