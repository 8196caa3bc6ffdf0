// The outbox and sending: queued envelopes and their deliveries, the
// messages stored with them, and the announcements that go out.
// A face over one ChatStore (store.outbox()), holding only a reference to the
// store's shared core (store_core.h), which keeps the connection, keys and caches.
#pragma once

#include "messaging/store/store_core.h"

namespace solvenby::messaging {

// Whether a payload of kind `kind` is a message a person sends (a text, a
// payment request or a paid notice), as against one the chat sends itself.
bool is_message(PayloadKind kind);

class ChatOutbox {
 public:
  explicit ChatOutbox(StoreCore& core) : c_(core) {}
  // Tells every contact not yet told our current fallback key, each in its
  // own transaction (never call it inside one); the number that could not
  // be told now (no usable session, a full outbox), tried again next time.
  Result<std::uint64_t, ChatError> announce_to_contacts(std::uint64_t now);

  // Queues our relays and addresses on a session that lacks them; the
  // caller saves the record (flag set) and the advanced session.
  Result<void, ChatError> queue_announcement(SessionRecord& record, olm::Session& session, std::uint64_t now);
  Result<std::int64_t, ChatError> enqueue_outbox(std::int64_t session, std::int64_t contact,
                                                 const std::optional<Hash256>& destination,
                                                 const std::optional<Route>& route, ByteView envelope,
                                                 OutboxClass cls);
  Result<Bytes, ChatError> seal_outbox_item(ByteView tag, const OutboxItem& item) const;
  Result<OutboxItem, ChatError> open_outbox_item(ByteView tag, ByteView sealed) const;

  // Every ready row in id order. A row that does not open is deleted and
  // counted in `dropped`; only storage failures fail the call.
  Result<std::vector<Delivery>, ChatError> ready_outbox(std::size_t* dropped = nullptr);
  Result<Delivery, ChatError> delivery_target(std::int64_t id, std::int64_t contact, const Hash256& address,
                                              const std::optional<Route>& route, ByteView envelope) const;
  Result<void, ChatError> delete_outbox_item(std::int64_t id);

  // A relay took the outbox row: the message it carries counts as posted.
  Result<void, ChatError> mark_posted(std::int64_t outbox_id);
  Result<void, ChatError> release_waiting_outbox(std::int64_t session, const Hash256& peer_mailbox);

  // The payload as it goes on one session.
  Result<Payload, ChatError> prepare_delivery(const SessionRecord& record, const Payload& payload,
                                              std::uint64_t now);

  // Encrypts a body for the contact's session(s), queues it and stores a
  // message; no transaction of its own.
  Result<std::vector<Delivery>, ChatError> send(std::int64_t contact, const PayloadBody& body, std::uint64_t now);

  // Stores a message once; nothing when the same one is already stored.
  Result<std::optional<ChatEvent>, ChatError> store_message(const ChatContact& contact, std::uint8_t direction,
                                                            const Payload& payload, std::uint64_t time);

  // The row tag of a stored message.
  Hash256 message_tag(const ChatContact& contact, std::uint8_t direction, const Id16& payload_id) const;
  Result<SendState, ChatError> send_state(ByteView message_tag) const;
  Result<std::vector<MessageItem>, ChatError> messages(std::int64_t contact, std::uint32_t limit) const;
  Result<void, ChatError> mark_read(std::int64_t contact);

  // Our relays announced on one session that lacks them, in a transaction
  // of its own: kept once the announcement is queued and an own relay is
  // pinned (the base address then stops being exposed), rolled back
  // without failing while none is pinned or the outbox is full.
  Result<void, ChatError> announce_on_session(SessionRecord& record, std::uint64_t now);

 private:
  StoreCore& c_;
};

}  // namespace solvenby::messaging
