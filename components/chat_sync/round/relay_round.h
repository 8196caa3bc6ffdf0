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
//
// A caller that guards the store with a lock runs the round in its five
// steps instead, and holds the lock only around those that use the store:
//
//   take_round_input  store      what reading needs: own relays, pins, mailboxes
//   read_relays       SyncState  linking and reading (the relays answer)
//   file_reads        store      pins, envelopes, upkeep; the outbox taken
//   send_round        SyncState  deletions and posting (the relays answer)
//   store_posts       store      the outbox items posted and done
//
// The SyncState steps never touch the store, and the store steps never
// wait for a relay. sync_mailboxes runs the five in a row.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The reason a relay line gives for a refused post.
std::string_view post_refusal_text(RelayPostResult result);

// The earliest of the times noted.
struct Deadline {
  static void note(std::optional<std::uint64_t>& wake_at, std::uint64_t at) {
    if (!wake_at || *wake_at > at) wake_at = at;
  }
};

// What reading the relays needs from the store.
struct RoundInput {
  OwnRelays own;
  // Our mailboxes on each own relay, by its name.
  std::map<std::string, messaging::RelayMailboxes, std::less<>> mailboxes;
};

// A mailbox on a relay: the relay's name and the mailbox's address there.
using MailboxKey = std::pair<std::string, Hash256>;

// One envelope read from a relay, until the store has seen it.
struct ReadEnvelope {
  std::string relay;
  Bytes envelope;
  std::size_t position = 0;  // of its mailbox in the relay's list
  std::uint64_t seq = 0;
  Hash256 address;        // the mailbox's own address
  Hash256 relay_address;  // its address on that relay
};

// What the relays gave: the own relays as taken, the pins linking made,
// the envelopes read and the references that opened their mailboxes.
struct RoundReads {
  OwnRelays own;
  std::vector<NewPin> pins;
  std::vector<ReadEnvelope> received;
  std::map<MailboxKey, MailboxRef> refs;
};

// What filing left for the relays: the envelopes to delete from each
// mailbox, with the references to open them, and the ready outbox (none
// when filing failed before taking it) with the count of damaged items the
// store dropped from it.
struct RoundOutbox {
  std::map<MailboxKey, std::vector<Hash256>> clearing;
  std::map<MailboxKey, MailboxRef> refs;
  std::optional<std::vector<messaging::Delivery>> ready;
  std::size_t damaged = 0;
};

// A change that posting leaves for the outbox, in the order made: an item
// the recipient can read from now on, or an item done with (delivered or
// refused by all of its relays).
struct OutboxWrite {
  enum class Kind : std::uint8_t { Posted, Done };
  Kind kind = Kind::Posted;
  std::int64_t id = 0;
  bool operator==(const OutboxWrite&) const = default;
};

// Step 1: the own relays, their pins and the mailboxes on each. Fails with
// the store's error.
Result<RoundInput, SyncError> take_round_input(const messaging::ChatStore& store,
                                               std::uint64_t now);
// Step 2: links the own relays and reads the mailboxes on those that may be
// read; what goes wrong with a relay is a line in `round`. No store call.
RoundReads read_relays(SyncState& state, RoundInput input, std::uint64_t now, SyncRound& round);
// Step 3: stores the pins, then the envelopes in mailbox order, runs the
// store's upkeep and takes the ready outbox into `out`. When the own relays
// or their pins are no longer those taken in step 1, nothing read is kept
// (it stays on the relays for the next round). A failure to store a pin
// empties `round`; later failures keep what was filed, and `out` then holds
// the deletions but no outbox.
Result<void, SyncError> file_reads(messaging::ChatStore& store, RoundReads& reads,
                                   std::uint64_t now, SyncRound& round, RoundOutbox& out);
// Step 4: deletes what was filed from the relays, then posts the outbox (if
// taken); the outbox changes go to `writes`. Fails only with the random
// source, after which nothing more is posted. No store call.
Result<void, SyncError> send_round(SyncState& state, RoundOutbox& outbox, std::uint64_t now,
                                   SyncRound& round, std::vector<OutboxWrite>& writes);
// Step 5: the outbox changes, in order; at the first failure the items
// whose posting is not recorded yet are taken as not held, so that a later
// round records it.
Result<void, SyncError> store_posts(SyncState& state, messaging::ChatStore& store,
                                    const std::vector<OutboxWrite>& writes);

// One relay round at `now`. Its lines, events and counts go into `round`.
// Fails with the store's error (or the random source's failure) and ends
// the round there: before anything was read (linking the relays, listing
// the mailboxes) `round` is left empty; later, what the round gathered stays
// in `round`, since the envelopes behind its events are already taken.
Result<void, SyncError> sync_mailboxes(SyncState& state, messaging::ChatStore& store,
                                       std::uint64_t now, SyncRound& round);

}  // namespace solvenby::chat_sync
