// Relays and mailboxes: the own relays and their pins, the own mailboxes,
// their addresses and exposure on each relay, the mailbox book and the
// contacts' relays.
// A face over one ChatStore (store.relays()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

class ChatRelays {
 public:
  explicit ChatRelays(StoreCore& core) : c_(core) {}
  Result<RelayList, ChatError> own_relays() const;
  Result<RelayPins, ChatError> relay_pins() const;
  Result<RelayPins, ChatError> relay_key_pins() const;  // empty when absent
  Result<void, ChatError> write_relay_pins(const RelayPins& pins);
  Result<void, ChatError> write_relay_key_pins(const RelayPins& pins);

  // The own relays that have a pinned key, in own-relay order; raises the
  // announcement flag when some own relay has none.
  Result<RelayList, ChatError> pinned_own_relays();

  // Own relays and the two pin lists.
  Result<std::pair<std::uint64_t, RelayList>, ChatError> read_own_relays() const;
  Result<void, ChatError> pin_relay(std::string_view name, const Hash256& key);
  Result<void, ChatError> pin_relay_key(std::string_view name, const Hash256& key);

  // A change of the own relays in one transaction, announced to every
  // contact as far as its relays are pinned; the number of contacts told.
  Result<std::uint64_t, ChatError> set_relays(const RelayList& relays, std::uint64_t now);

  // The same inside the caller's transaction.
  Result<std::uint64_t, ChatError> apply_relays(const RelayList& relays, std::uint64_t now);

  // Mailboxes, exposure and own addresses.
  Result<AddressList, ChatError> register_address(const Hash256& mailbox_key, const RelayList& relays);
  Result<bool, ChatError> is_own_address(const Hash256& address) const;
  Result<void, ChatError> expose_mailbox(const Hash256& address, const RelayList& relays);
  Result<void, ChatError> expose_group_inbox(const Hash256& address, const RelayList& relays,
                                             std::uint64_t until);
  Result<void, ChatError> announce_and_expose(const Hash256& address);
  Result<void, ChatError> shorten_exposure(const Hash256& address, const RelayList& kept, std::uint64_t now);

  // The same for the mailbox whose blind index "inbox" is `inbox`.
  Result<void, ChatError> shorten_exposure_of(const Hash256& inbox, const RelayList& kept, std::uint64_t now);

  // The pinned own relays and the mailbox's address on each, registered.
  Result<Route, ChatError> own_addresses_for(const Hash256& mailbox_key);

  // Sessions' mailboxes, then those of the invites still open at `now`.
  Result<std::vector<OwnMailbox>, ChatError> own_mailboxes(std::uint64_t now) const;

  // An invite row's secrets; Damaged "invite" for another length.
  Result<InviteSecret, ChatError> open_invite_record(ByteView tag, ByteView sealed) const;

  // The mailboxes to read on `relay` at `now`; relay_polls signs them.
  Result<RelayMailboxes, ChatError> mailboxes_on_relay(std::string_view relay, std::uint64_t now) const;
  Result<std::vector<MailboxPoll>, ChatError> mailboxes_for_relay(std::string_view relay, const Hash256& relay_key,
                                                                  const Hash256& client_key,
                                                                  std::uint64_t now) const;

  // The mailbox book and the contacts' relays.
  Result<void, ChatError> save_mailbox_book(const Hash256& owner, const BookEntry& entry);
  Result<void, ChatError> replace_book_addresses(const Hash256& owner, const AddressList& addresses);
  Result<std::optional<BookEntry>, ChatError> mailbox_book_entry(const Hash256& owner) const;
  Result<bool, ChatError> address_owned_by_other(const Hash256& owner, const Hash256& address) const;
  Result<std::pair<std::uint64_t, RelayList>, ChatError> contact_relays(std::int64_t contact) const;
  Result<void, ChatError> write_contact_relays(const ChatContact& contact, std::uint64_t version,
                                               const RelayList& relays);
  Result<bool, ChatError> update_contact_relays(const ChatContact& contact, std::uint64_t version,
                                                const RelayList& relays);
  Result<Route, ChatError> delivery_relays(const Hash256& peer_mailbox, std::int64_t contact) const;
  Result<WelcomeBody, ChatError> own_card(const Hash256& mailbox_key);

 private:
  Result<RelayPins, ChatError> pin_into(RelayPins pins, std::string_view name, const Hash256& key) const;
  StoreCore& c_;
};

}  // namespace solvenby::messaging
