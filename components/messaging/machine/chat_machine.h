// The chat machine: the protocol steps over one chat store's faces, doing
// no I/O of its own. It reads envelopes handed to it (receive), and its
// upkeep (tick, maintain) leaves what is to be posted in the store's
// outbox, which the relay round takes (ChatOutbox::ready_outbox) and marks
// done (ChatOutbox::mark_posted). Each step is whole or not at all, as the
// store's transactions make it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "messaging/store/chat_store.h"

namespace solvenby::messaging {

class ChatMachine {
 public:
  explicit ChatMachine(ChatStore& store) : store_(store) {}

  // Sending: a text, payment request or paid notice to a contact, in one
  // transaction (a failed send leaves no row and no advanced session); the
  // deliveries to post.
  Result<std::vector<Delivery>, ChatError> send(std::int64_t contact, const PayloadBody& body, std::uint64_t now);

  // Reconnecting: an again message to every confirmed contact without a
  // session that can be reached through its fallback key, each in its own
  // transaction (any failure, or no own relay pinned yet, skips that
  // contact alone and leaves nothing of it behind); the deliveries to post.
  Result<std::vector<Delivery>, ChatError> reconnect_all(std::uint64_t now);

  // Receiving. One envelope read from our mailbox `mailbox`: everything it
  // changes, its seen mark included, is one transaction, and the account in
  // memory changes only after it commits.
  Result<ChatEvent, ChatError> receive(const Hash256& mailbox, ByteView envelope, std::uint64_t now);

  // Upkeep. Announces our relays on sessions that lack them and finishes a
  // due announcement of the own relays; the number of contacts told.
  Result<std::uint64_t, ChatError> tick(std::uint64_t now);
  // Renews our fallback key after 30 days and tells every contact the
  // current one; whether it was renewed.
  Result<bool, ChatError> maintain(std::uint64_t now);

 private:
  Result<std::optional<Delivery>, ChatError> reconnect(std::int64_t contact, std::uint64_t now);
  Result<ChatEvent, ChatError> receive_on_session(const Hash256& mailbox_tag, const Envelope& env,
                                                  const std::optional<olm::PreKeyInfo>& prekey, const Hash256& seen,
                                                  std::uint64_t now);

  ChatStore& store_;
};

}  // namespace solvenby::messaging
