// Chat backups on the user's relays: the backup slot of one relay (its
// reference, address and the owner id its items are filed under), listing
// the chunks in a slot, posting a backup's chunks into it with their
// stamps, deleting chunks in batches, and the search of one to three
// relays for this wallet's chat backups that a restore starts with.
//
// Runs on the calling thread; a link is used by one caller at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chat_sync/link/relay_access.h"
#include "chat_sync/link/relay_link.h"
#include "messaging/seal/seal.h"
#include "messaging/store/backup_chunks.h"

namespace solvenby::chat_sync {

// One relay's backup slot for a connection whose status is `status`.
struct BackupSlot {
  MailboxRef ref;
  Hash256 address;
  Hash256 owner;  // the id its items are filed under
};
BackupSlot backup_slot(const messaging::BackupKeys& keys, const RelayStatus& status);

// One chunk found in a slot: its bytes and their SHA-256, the id the relay
// deletes it by.
struct BackupChunkRef {
  Hash256 hash;
  Bytes data;
};

inline constexpr std::uint64_t kMaxSlotBytes = 10 * 1024 * 1024 - 1;

// The slot's items filed under `owner`, page after page (at most 20 pages,
// stopping once about 10 MiB were read); an error drops what was read.
Result<std::vector<BackupChunkRef>, SyncError> fetch_backup_chunks(RelayLink& link, const MailboxRef& ref,
                                                                   const Hash256& owner);
// Deletes the chunks with these hashes, 500 to a request, in order; the
// first error ends it.
Result<void, SyncError> drop_in_batches(RelayLink& link, const MailboxRef& ref, std::span<const Hash256> hashes);
// Posts every chunk under the slot's owner id, each with a stamp of the
// relay's difficulty; how many the relay stored or already held. A refusal
// other than those is an error naming it.
Result<std::size_t, SyncError> post_backup_chunks(RelayLink& link, const BackupSlot& slot, std::uint8_t difficulty,
                                                  std::span<const Bytes> chunks);

struct SearchedRelay {
  std::string name;
  Hash256 relay_id;
};

struct BackupSearch {
  std::vector<std::string> notes;
  std::vector<SearchedRelay> searched;
  std::vector<std::pair<std::string, Hash256>> relay_keys;
  std::uint64_t count = 0;
  std::optional<messaging::backup::BackupSummary> best;
  bool other_chat = false;  // a slot holds a backup of another chat of this wallet
};

inline constexpr std::string_view kNameRelaysText = "name 1 to 3 of your relays to look for the backup on";
inline constexpr std::string_view kNotAllAnsweredText =
    "not all your relays answered; try again when they do (leave one out only if you no longer use it)";
inline constexpr std::string_view kSameIdentityText =
    "two of your relays show the same identity; leave out the one you don't trust";
inline constexpr std::string_view kNoChatRelayText = "does not relay chat";

// Looks for this wallet's chat backups on the relays named (opened with
// `open`, not strictly); never fails as a whole, every failure is a note.
BackupSearch find_backups(const RelayOpener& open, std::span<const std::string> names,
                          const messaging::BackupKeys& keys);

}  // namespace solvenby::chat_sync
