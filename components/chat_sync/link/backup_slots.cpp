/*
 * Derives the backup slot of a relay from the backup keys and that relay's status, then lists,
 * fills or empties the slot over a link the caller supplies. find_backups joins the steps: it
 * opens the named relays, goes on only when each answered and no two look alike, then derives each
 * slot, reads its chunks and keeps the newest summary. Nothing is remembered between calls.
 */
#include "chat_sync/link/backup_slots.h"

#include <algorithm>
#include <memory>
#include <set>

#include "common/checked_math.h"
#include "wire/relay_records.h"

namespace solvenby::chat_sync {

namespace backup = messaging::backup;

// The signature in ref is made with the status's client_key, so a slot goes with the connection
// that status came from. The owner id is computed from the address, which therefore has to be
// filled in first.
BackupSlot backup_slot(const messaging::BackupKeys& keys, const RelayStatus& status) {
  const messaging::RelayOpen signed_open = messaging::seal::slot_sign(keys, status.relay_id, status.client_key);
  BackupSlot slot;
  slot.ref = MailboxRef{signed_open.public_key, signed_open.signature};
  slot.address = messaging::seal::slot_mailbox_address(keys, status.relay_id);
  slot.owner = chat_relay::relay_id(status.relay_id, slot.address);
  return slot;
}

Result<std::vector<BackupChunkRef>, SyncError> fetch_backup_chunks(RelayLink& link, const MailboxRef& ref,
                                                                   const Hash256& owner) {
  std::vector<BackupChunkRef> out;
  std::uint64_t cursor = 0;
  std::uint64_t bytes = 0;
  for (std::size_t pages = 0; pages < kMaxReadPages; ++pages) {
    RelayPage page = SOLVENBY_TRY(link.list_page(std::span(&ref, 1), cursor));
    for (RelayItem& item : page.items) {
      // The cursor moves past items of other owners too, or the next page would list them again.
      // Sequences 4, 9, 7 leave it at 9.
      cursor = std::max(cursor, item.sequence);
      bytes = checked::sat_add(bytes, static_cast<std::uint64_t>(item.envelope.size()));
      if (item.relay_id != owner) continue;
      // Members in braces are initialised left to right, so the hash is taken before the envelope
      // is moved away.
      out.push_back(BackupChunkRef{wire::sha256(item.envelope), std::move(item.envelope)});
    }
    // The size is checked only after a whole page was added, so the result can pass the limit by
    // part of that page. Items of other owners count towards it as well.
    if (page.items.empty() || !page.more || bytes > kMaxSlotBytes) break;
  }
  return out;
}

Result<void, SyncError> drop_in_batches(RelayLink& link, const MailboxRef& ref, std::span<const Hash256> hashes) {
  // With 1,200 hashes and 500 to a request this sends 500, 500 and 200; an empty span sends
  // nothing. Batches sent before an error are not undone.
  for (std::size_t at = 0; at < hashes.size(); at += kMaxIdsPerDrop)
    SOLVENBY_TRY(link.send_batch(ref, hashes.subspan(at, std::min(kMaxIdsPerDrop, hashes.size() - at))));
  return {};
}

Result<std::size_t, SyncError> post_backup_chunks(RelayLink& link, const BackupSlot& slot, std::uint8_t difficulty,
                                                  std::span<const Bytes> chunks) {
  std::size_t held = 0;
  for (const Bytes& chunk : chunks) {
    const auto stamp = chat_relay::mint_stamp(slot.owner, chunk, chat_relay::required_stamp_bits(difficulty, chunk));
    if (!stamp) return fail(SyncError::other("the relay asks for more work than any relay may"));
    const RelayPostResult r = SOLVENBY_TRY(link.post(slot.owner, chunk, *stamp));
    // AlreadyHeld counts as success, so posting the same chunks again after a partial failure can
    // complete.
    if (r != RelayPostResult::Stored && r != RelayPostResult::AlreadyHeld)
      return fail(SyncError::other("the relay did not take the backup"));
    ++held;
  }
  return held;
}

BackupSearch find_backups(const RelayOpener& open, std::span<const std::string> names,
                          const messaging::BackupKeys& keys) {
  BackupSearch out;
  if (names.empty() || names.size() > 3) {
    out.notes.emplace_back(kNameRelaysText);
    return out;
  }
  struct Kept {
    std::string name;
    std::unique_ptr<RelayLink> link;
    RelayStatus status;
  };
  std::vector<Kept> kept;
  for (const std::string& name : names) {
    auto link = open(name, false);
    if (!link) {
      out.notes.push_back(relay_line(name, link.error().text()));
      continue;
    }
    auto status = (*link)->status();
    if (!status) {
      out.notes.push_back(relay_line(name, status.error().text()));
      continue;
    }
    if (!status->relays) {
      out.notes.push_back(relay_line(name, kNoChatRelayText));
      continue;
    }
    kept.push_back(Kept{name, std::move(*link), *status});
  }
  // One relay missing ends the search before any slot is read, since a newer backup might be on
  // the relay that did not answer.
  if (kept.size() < names.size()) {
    out.notes.emplace_back(kNotAllAnsweredText);
    return out;
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      const auto ki = kept[i].link->relay_key(), kj = kept[j].link->relay_key();
      // Server keys are compared only when both are known. Naming one relay twice also ends here,
      // as both entries show the same identity.
      if (kept[i].status.relay_id == kept[j].status.relay_id || (ki && kj && *ki == *kj)) {
        out.notes.emplace_back(kSameIdentityText);
        return out;
      }
    }

  std::vector<std::pair<std::uint64_t, std::optional<Hash256>>> seen;
  for (Kept& k : kept) {
    const BackupSlot slot = backup_slot(keys, k.status);
    auto chunks = fetch_backup_chunks(*k.link, slot.ref, slot.owner);
    // A failure at this stage skips just this relay, so count can end below the number of names.
    if (!chunks) {
      out.notes.push_back(relay_line(k.name, chunks.error().text()));
      continue;
    }
    ++out.count;
    out.searched.push_back(SearchedRelay{k.name, k.status.relay_id});
    if (const auto key = k.link->relay_key()) out.relay_keys.emplace_back(k.name, *key);
    std::vector<Bytes> data;
    data.reserve(chunks->size());
    for (BackupChunkRef& c : *chunks) data.push_back(std::move(c.data));
    for (backup::BackupSummary& s : backup::read_backups(keys, data)) {
      // Recorded before the summary may be moved into best below.
      seen.emplace_back(s.identity_number, s.ed25519);
      // The identity number outranks the counter: (2, 1) beats (1, 9). On a tie the one found
      // first stays.
      if (!out.best || std::pair(s.identity_number, s.counter) > std::pair(out.best->identity_number, out.best->counter))
        out.best = std::move(s);
    }
  }
  if (out.best)
    out.other_chat = std::any_of(seen.begin(), seen.end(), [&](const auto& p) {
      if (p.first != out.best->identity_number) return true;
      // For the same identity number, a key missing on either side is not taken as a difference.
      return out.best->ed25519 && p.second && *p.second != *out.best->ed25519;
    });
  return out;
}

}  // namespace solvenby::chat_sync
