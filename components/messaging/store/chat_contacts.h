// The contacts and their sessions: rows, the Olm sessions kept in them,
// the mailboxes they use, and the reconnect records. None of these opens
// a transaction except cancel_pending; callers that
// change several rows hold one (ChatStore::transaction).
// A face over one ChatStore (store.contacts()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

class ChatContacts {
 public:
  explicit ChatContacts(StoreCore& core) : c_(core) {}
  using Arg = StoreCore::Arg;

  // Rewrites one session row's record, sealed under the session's two tags;
  // Damaged "session without contact" when the row or its contact is gone.
  Result<void, ChatError> update_session_record(std::int64_t session, ByteView record);

  Result<std::int64_t, ChatError> insert_contact(const ChatContact& contact, std::string_view name);
  Result<std::optional<ChatContact>, ChatError> contact_by_id(std::int64_t id) const;
  Result<std::optional<ChatContact>, ChatError> contact_by_key(const Hash256& curve25519) const;

  // Adds or updates a contact. A confirmed contact's Ed25519 key never
  // changes (IdentityChanged, nothing written); confirming one drops its
  // sessions made with another key. An empty name keeps the stored one.
  Result<ChatContact, ChatError> upsert_contact(const Hash256& curve25519, const Hash256& ed25519,
                                                std::string_view name, bool confirmed, std::uint64_t now);
  Result<void, ChatError> update_contact_record(const ChatContact& contact);
  Result<void, ChatError> set_contact_name(const ChatContact& contact, std::string_view name);

  // The peer mailbox a restarted session would go to: the latest answered
  // session's, else the reconnect record's inbox.
  Result<std::optional<Hash256>, ChatError> contact_mailbox(std::int64_t contact);

  // A new session on the mailbox of `mailbox_key`. Refuses a mailbox or
  // peer mailbox already in use (Unreadable "mailbox already in use") and a
  // third unanswered code (UnansweredCodes); prunes older answered sessions.
  // May fail after its insert: run it inside a transaction.
  Result<std::int64_t, ChatError> insert_session(const ChatContact& contact, const Hash256& mailbox_key,
                                                 const std::optional<Hash256>& peer_mailbox,
                                                 const Hash256& peer_ed25519, const olm::Session& session,
                                                 bool answered, bool reconnect, std::uint64_t now);
  Result<olm::Session, ChatError> load_session(const SessionRecord& record) const;
  Result<void, ChatError> update_session(const SessionRecord& record, const olm::Session& session);

  // The same, keeping the session in memory beside the value written, so
  // that the next load of that row takes it back instead of reading the
  // pickle again; a row written since (or a write rolled back) reads anew.
  Result<void, ChatError> update_session(const SessionRecord& record, olm::Session&& session);

  // The record column alone (update_session_record with its encoding).
  Result<void, ChatError> update_session_record(const SessionRecord& record);

  // The session with its mailbox exposures and its outbox rows not yet
  // ready; rows ready to send stay.
  Result<void, ChatError> delete_session(std::int64_t id);

  // Drops the contact's sessions whose peer key isn't the contact's.
  Result<void, ChatError> replace_session(const ChatContact& contact);

  // Cancels the contact's unanswered codes in one transaction; the count.
  Result<std::uint64_t, ChatError> cancel_pending(std::int64_t contact);
  Result<std::vector<SessionRecord>, ChatError> all_sessions() const;
  Result<std::vector<SessionRecord>, ChatError> sessions_of(std::int64_t contact) const;
  Result<std::vector<SessionRecord>, ChatError> sessions_on_mailbox(const Hash256& mailbox_tag) const;

  // Refuses a peer's per-relay addresses that collide with what we use.
  Result<void, ChatError> mailbox_unused(const Hash256& peer_mailbox, const AddressList& addresses);
  Result<bool, ChatError> mailbox_in_use(const Hash256& address) const;
  // Whether any session row, with its contact or without, reads the
  // mailbox with the blind index `mailbox_tag`.
  Result<bool, ChatError> mailbox_has_session(const Hash256& mailbox_tag) const;
  Result<bool, ChatError> out_address_in_use(const Hash256& address) const;
  Result<void, ChatError> set_session_out_tag(std::int64_t session, const Hash256& peer_mailbox);

  // A payload as an envelope of the session, which advances; the caller
  // saves it.
  Result<Bytes, ChatError> encrypt_payload(olm::Session& session, const Payload& payload) const;

  // Reconnection.
  Result<ReconnectRecord, ChatError> reconnect_record(const ChatContact& contact) const;
  Result<void, ChatError> save_reconnect(const ChatContact& contact, const ReconnectRecord& record);

  // Raises how far we told the contact our fallback key (its version).
  Result<void, ChatError> note_reconnect(const ChatContact& contact, std::uint64_t version);

  // The contacts without any session, in id order.
  Result<std::vector<std::int64_t>, ChatError> contacts_without_sessions() const;

  // The app core's lists.
  Result<std::vector<ContactSummary>, ChatError> contacts() const;
  Result<std::optional<ChatContact>, ChatError> contact_by_curve(const Hash256& curve25519) const;

 private:
  Result<std::optional<ChatContact>, ChatError> query_contact(std::string_view condition, Arg arg) const;
  Result<std::vector<SessionRecord>, ChatError> query_sessions(std::string_view condition,
                                                               std::optional<Arg> arg) const;
  // Each record handed to `visit` in turn instead of kept.
  Result<void, ChatError> visit_sessions(std::string_view condition, std::optional<Arg> arg,
                                         const std::function<void(const SessionRecord&)>& visit) const;
  StoreCore& c_;
};

}  // namespace solvenby::messaging
