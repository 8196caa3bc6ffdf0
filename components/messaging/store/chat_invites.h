// The rows of invites and of the first messages between two people, of our
// fallback key and the restarts made through it, and the seen marks; the
// protocol steps over them are the chat machine's.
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

  // Invites and the rows of the first messages between two people; the
  // steps themselves are the chat machine's.
  // The invites neither used nor expired at `now`.
  Result<std::int64_t, ChatError> open_invite_count(std::uint64_t now) const;
  // Saves a new invite with its mailbox secret, and the account that
  // published its one-time key, in one transaction.
  Result<void, ChatError> save_invite(const Invite& invite, const Hash256& mailbox_secret,
                                      const olm::Account& account);
  // The hello sent for an accepted invite, by the accepted mark of its
  // signed bytes, while its session stands; none otherwise.
  Result<std::optional<Delivery>, ChatError> accepted_invite(const Invite& invite, const Hash256& accepted_tag);
  // Remembers an accepted invite: our new mailbox and the hello queued on
  // outbox row `queued`, replacing an earlier mark. Inside a transaction.
  Result<void, ChatError> remember_accepted(const Hash256& accepted_tag, const Invite& invite,
                                            const Hash256& our_mailbox, std::int64_t queued,
                                            ByteView envelope);
  // Marks the invite row `tag` used by its hello.
  Result<void, ChatError> mark_invite_used(ByteView tag);

  // Our fallback key and restarts through it.
  // Saves `account` with its new fallback key `fresh` in one transaction,
  // keeping `old` as the previous key and dropping the restart marks of
  // any older one.
  Result<void, ChatError> save_fallback_key(const olm::Account& account, const OwnFallback& fresh,
                                            const std::optional<OwnFallback>& old);
  // Marks the restart `restart_tag` through our fallback key `key` taken.
  Result<void, ChatError> remember_restart(const Hash256& restart_tag, const Hash256& key);

  // A fallback payload with our current key; Damaged "no fallback key".
  Result<Payload, ChatError> fallback_payload(std::uint64_t now) const;

  // Whether the key is our current or previous fallback key.
  Result<bool, ChatError> is_own_fallback_key(const Hash256& key) const;

  // Takes a contact's fallback key when its version is newer (and not more
  // than a week ahead of now); whether it was taken.
  Result<bool, ChatError> remember_reconnect(const ChatContact& contact, const FallbackKey& key,
                                             std::uint64_t now);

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
