// Backups: what goes into one and the groups made again from one.
// A face over one ChatStore (store.backups()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

class ChatBackups {
 public:
  explicit ChatBackups(StoreCore& core) : c_(core) {}
  // Backups. The content: the account without any one-time key, the
  // contacts in id order with their relays, fallback keys and inboxes, and
  // the own name, relays and fallback key, sealed under the container key.
  // The groups we are in go in as far as the room left allows.
  Result<BackupContent, ChatError> backup_content(const BackupKeys& keys, std::uint64_t counter);

  // The content under a counter above the stored one (and at least
  // `counter_floor`), cut into chunks under a fresh backup id; the counter
  // is stored only once the chunks are made.
  Result<Backup, ChatError> make_backup(const BackupKeys& keys, std::uint64_t counter_floor);

  // The groups we are joining or in as the JSON array of a backup, those
  // of other admins first, each whole or left out (and counted) when it
  // does not fit in `limit` bytes (at most 65,536).
  Result<BackupGroupsText, ChatError> backup_groups(std::size_t limit) const;

  // The groups of a backup's array that can be made again: ours with our
  // own roster entry, and those of an admin among the backup's confirmed
  // contacts (Curve25519, Ed25519 pairs); others are dropped. Damaged
  // "backup" for any fault of form or content. Reads no store.
  static Result<std::vector<BackupGroup>, ChatError> restore_group(
      std::string_view text, const Hash256& our_curve, const Hash256& our_ed25519,
      const std::vector<std::pair<Hash256, Hash256>>& confirmed);

  // Inserts them into a store being restored, after its contacts: ours
  // joined and marked restored, others joining afresh.
  Result<void, ChatError> restore_groups(const std::vector<BackupGroup>& groups);

 private:
  StoreCore& c_;
};

}  // namespace solvenby::messaging
