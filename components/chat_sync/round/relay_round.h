// One round of the chat's traffic with its relays, run by the chat thread's
// tick with the open store and the relay state kept between rounds:
//
//  1. the own relays that may be read are linked (connect_relays);
//  2. the own mailboxes exposed on each are read, 64 references a request,
//     at most 20 pages a batch and about 32 MiB a round; items filed under
//     an id none of the relay's mailboxes has are ignored and stay there;
//  3. what was read goes to the store in mailbox order, and every envelope
//     that was taken (or can never be read) is deleted from its relay;
//  4. the store's upkeep runs;
//  5. the ready outbox is posted to each recipient's relays with stamps,
//     the contacts taken in turn, and an item leaves the outbox once more
//     than half of its relays hold it (or once at least one holds it and no
//     other is merely refusing for now, or three days have passed).
//
// Relay failures never end a round: the relay loses its link, is backed
// off and gets a line in the round. Everything runs on the calling thread
// and blocks it while relays answer (15 s at most per request).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "chat_sync/link/relay_access.h"
#include "chat_sync/link/sync_error.h"
#include "messaging/store/chat_store.h"

namespace solvenby::chat_sync {

// Bytes of envelopes one round reads at most; the rest waits for the next.
inline constexpr std::uint64_t kRoundReadBytes = (std::uint64_t{1} << 25) - 1;
// Posts to one relay for one item in one round, BadStamp retries included.
inline constexpr std::size_t kRoundPostTries = 3;
// How long an item held by too few relays waits for the others.
inline constexpr std::uint64_t kHeldWaitSecs = 259'200;
// The put-off of an item that stayed after a relay answered: doubling.
inline constexpr std::uint64_t kFirstStaySecs = 60;
inline constexpr std::uint64_t kMaxStaySecs = 3600;

// Lines of the round.
inline constexpr std::string_view kMoreToRead =
    "more to read than one round holds; the rest next round";
inline constexpr std::string_view kNotReadYet = "a message couldn't be read yet: ";
inline constexpr std::string_view kNoRelaysYet = "a message has no relays to go to yet";
inline constexpr std::string_view kWorkSpent =
    "this round's proof of work is spent; the rest next round";
inline constexpr std::string_view kRefusedByAll = "a message was refused by all of its relays";
inline constexpr std::string_view kDamagedDropped = "a queued message was damaged and was dropped";
inline constexpr std::string_view kStoppedRelaying = "stopped relaying";

// The reason a relay line gives for a refused post.
std::string_view post_refusal_text(RelayPostResult result);

// The earliest of the times noted.
struct Deadline {
  static void note(std::optional<std::uint64_t>& wake_at, std::uint64_t at) {
    if (!wake_at || *wake_at > at) wake_at = at;
  }
};

// One relay round at `now`. Its lines, events and counts go into `round`.
// Fails with the store's error (or the random source's failure) and ends
// the round there: before anything was read (linking the relays, listing
// the mailboxes) `round` is left empty; later, what the round gathered stays
// in `round`, since the envelopes behind its events are already taken.
Result<void, SyncError> sync_mailboxes(SyncState& state, messaging::ChatStore& store,
                                       std::uint64_t now, SyncRound& round);

}  // namespace solvenby::chat_sync
