/*
 * Posts a public message through one retry loop shared by channel and swap-board posts; the two
 * stamp_post wrappers differ in how they derive the room id.
 */
#include "chat_sync/link/stamp_post.h"

#include <string>

namespace solvenby::chat_sync {

Result<RelayPostResult, SyncError> stamp_post_in_room(RelayLink& link, const Hash256& room_id,
                                                      ByteView message) {
  RelayPostResult answer = RelayPostResult::BadStamp;
  for (std::size_t tries = 0; tries < kStampPostTries; ++tries) {
    const RelayStatus status = SOLVENBY_TRY(link.status());
    if (!status.relays) return RelayPostResult::NotRelay;
    // Checked before any minting, so a relay can't set this thread to work beyond the limit.
    if (status.difficulty > kMaxRelayDifficulty)
      return fail(SyncError::other(std::string(kTooMuchWorkText)));
    const std::uint32_t bits = room::required_stamp_bits(status.difficulty);
    const auto nonce = chat_relay::mint_stamp(room_id, message, bits);
    if (!nonce) return fail(SyncError::other(std::string(kTooMuchWorkText)));
    answer = SOLVENBY_TRY(link.post(room_id, message, *nonce));
    // BadStamp is the one answer that repeats the loop; the next round reads the difficulty again,
    // so a change between status and post is picked up.
    if (answer != RelayPostResult::BadStamp) return answer;
  }
  // Reached when the last try was answered with BadStamp too.
  return answer;
}

namespace rooms {
Result<RelayPostResult, SyncError> stamp_post(RelayLink& link, Network network, Channel channel,
                                              ByteView message) {
  return stamp_post_in_room(link, ::solvenby::room::room_id(network, channel), message);
}
}  // namespace rooms

namespace swap_board {
Result<RelayPostResult, SyncError> stamp_post(RelayLink& link, Network network,
                                              std::uint8_t board_room, ByteView message) {
  return stamp_post_in_room(link, ::solvenby::swap_board::room_id(network, board_room), message);
}
}  // namespace swap_board

}  // namespace solvenby::chat_sync
