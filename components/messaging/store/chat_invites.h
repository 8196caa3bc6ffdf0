// Invites and the first messages between two people, and our fallback
// key with the restarts made through it.
// A face over one ChatStore (store.invites()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

// An invite row found by its mailbox.
struct InviteRow {
  Bytes tag;
  Bytes sealed;
  bool used = false;
};

class ChatInvites {
 public:
  explicit ChatInvites(StoreCore& core) : c_(core) {}
  // Our fallback key, if one was made.
  Result<std::optional<OwnFallback>, ChatError> own_fallback_key() const;

  // Whether one was made, without reading it again once it has been seen
  // in the committed store: a fallback key is replaced, never removed.
  Result<bool, ChatError> has_own_fallback_key() const;
  Result<void, ChatError> save_own_fallback(const OwnFallback& fallback);

  // Invites and the first messages between two people.
  // A signed invite living `lifetime` seconds; the account in memory
  // changes only once the invite is saved.
  Result<Invite, ChatError> new_invite(std::uint64_t now, std::uint64_t lifetime);

  // Accepts an invite: an unconfirmed contact, an unanswered session and
  // the hello queued for the invite's mailbox, in one transaction; the
  // delivery of the hello. The same invite again gives the same hello.
  Result<Delivery, ChatError> accept_invite(const Invite& invite, std::uint64_t now);
  Result<std::optional<Delivery>, ChatError> accepted_invite(const Invite& invite, const Hash256& accepted_tag);

  // A hello on the invite row (tag, sealed): the contact confirmed, the
  // session answered, the invite used, welcome and fallback queued.
  Result<ChatEvent, ChatError> handle_hello(ByteView invite_tag, ByteView invite_sealed,
                                            const olm::PreKeyInfo& prekey, ByteView prekey_body,
                                            const Hash256& seen, std::uint64_t now);

  // Gives a contact without relays of its own the invite's relays.
  Result<void, ChatError> merge_contact_relays(const ChatContact& contact, const RelayList& relays);

  // Our fallback key and restarts through it.
  Result<FallbackKey, ChatError> rotate_fallback_key(std::uint64_t now);
  Result<OwnFallback, ChatError> ensure_fallback_key(std::uint64_t now);

  // A fallback payload with our current key; Damaged "no fallback key".
  Result<Payload, ChatError> fallback_payload(std::uint64_t now) const;

  // Whether the key is our current or previous fallback key.
  Result<bool, ChatError> is_own_fallback_key(const Hash256& key) const;

  // Takes a contact's fallback key when its version is newer (and not more
  // than a week ahead of now); whether it was taken.
  Result<bool, ChatError> remember_reconnect(const ChatContact& contact, const FallbackKey& key,
                                             std::uint64_t now);

  // A restart by a contact through our fallback key.
  Result<ChatEvent, ChatError> handle_again(const ChatContact& contact, const olm::PreKeyInfo& prekey,
                                            ByteView prekey_body, const Hash256& seen, std::uint64_t now);

  // The invite whose mailbox has the blind index `mailbox_tag`, if any.
  Result<std::optional<InviteRow>, ChatError> invite_on_mailbox(const Hash256& mailbox_tag) const;
  // Whether an envelope with the seen mark `seen` was read already.
  Result<bool, ChatError> seen_before(const Hash256& seen) const;

  // The seen mark of an envelope read.
  Result<void, ChatError> mark_seen(const Hash256& seen, std::uint64_t now);
  // Keeps an envelope to be read again later; always an error: ReadLater
  // while it may wait, Unreadable once it may not, Storage.
  ChatError hold_for_later(const Hash256& scope, const Hash256& sender, const Hash256& seen, std::uint64_t now);
  // Drops expired invites (with their one-time keys), marks, waiting rows
  // and cancelled codes idle for a day, in one transaction.
  Result<void, ChatError> prune_expired(std::uint64_t now);

 private:
  StoreCore& c_;
};

}  // namespace solvenby::messaging
