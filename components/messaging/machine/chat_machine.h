// The chat machine: the protocol steps over one chat store's faces, doing
// no I/O of its own. It makes and accepts invites, reads envelopes handed
// to it (receive), runs the user's group commands, and its
// upkeep (tick, maintain, group_tick) leaves what is to be posted in the store's
// outbox, which the relay round takes (ChatOutbox::ready_outbox) and marks
// done (ChatOutbox::mark_posted). Each step is whole or not at all, as the
// store's transactions make it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "messaging/store/chat_store.h"

namespace solvenby::messaging {

class ChatMachine {
 public:
  explicit ChatMachine(ChatStore& store) : store_(store) {}

  // Invites and the first messages between two people.
  // A signed invite living `lifetime` seconds; the account in memory
  // changes only once the invite is saved.
  Result<Invite, ChatError> new_invite(std::uint64_t now, std::uint64_t lifetime);
  // Accepts an invite: an unconfirmed contact, an unanswered session and
  // the hello queued for the invite's mailbox, in one transaction; the
  // delivery of the hello. The same invite again gives the same hello.
  Result<Delivery, ChatError> accept_invite(const Invite& invite, std::uint64_t now);

  // Our fallback key: a new one (its version above the last one's unless
  // that lies more than a week ahead), saved with the account in one
  // transaction; and the current one, made when there is none.
  Result<FallbackKey, ChatError> rotate_fallback_key(std::uint64_t now);
  Result<OwnFallback, ChatError> ensure_fallback_key(std::uint64_t now);

  // Groups on the user's command, each in one transaction, making our
  // fallback key first when there is none (our roster entry carries it).
  // A new group with us as its admin and the invitations to post.
  Result<CreatedGroup, ChatError> create_group(std::string_view name,
                                               const std::vector<std::int64_t>& contacts,
                                               std::uint64_t now);
  // Invites more contacts to a group we administer.
  Result<std::vector<Delivery>, ChatError> add_group_members(
      std::int64_t group, const std::vector<std::int64_t>& contacts, std::uint64_t now);
  // Takes an invitation back, or removes a member under a new epoch and
  // mailbox key; everyone left and the member told.
  Result<std::vector<Delivery>, ChatError> remove_group_member(std::int64_t group,
                                                               const Hash256& member,
                                                               std::uint64_t now);
  // Joins a group we are invited to: our inbox announced to its admin.
  Result<std::vector<Delivery>, ChatError> join_group(std::int64_t group, std::uint64_t now);
  // Leaves a group (the admin tells everyone; a member tells the admin,
  // or not at all when it cannot be reached now), or declines an
  // invitation, whose row then goes.
  Result<std::vector<Delivery>, ChatError> leave_group(std::int64_t group, std::uint64_t now);
  // A restored group we administer, confirmed: a new epoch told to every
  // member and to everyone owed the roster.
  Result<std::vector<Delivery>, ChatError> confirm_group(std::int64_t group, std::uint64_t now);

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

  // A text to every member of a group we are in: over each answered link,
  // queued for the members without one; kept as our message.
  Result<std::vector<Delivery>, ChatError> send_group_text(std::int64_t group,
                                                           const PayloadBody& body,
                                                           std::uint64_t now);

  // Group upkeep: each group in its own transaction; the deliveries to post.
  Result<std::vector<Delivery>, ChatError> group_tick(std::uint64_t now);

  // A group control message (invitation, roster, inbox announcement, leave
  // or epoch notice) from `sender` over a contact session, inside the
  // transaction of the envelope that carried it (receive); answers to the
  // sender go out over `prepared` when it holds a session. Checked whole
  // before anything is written.
  Result<ChatEvent, ChatError> receive_group_control(const ChatContact& sender, const Payload& payload,
                                                     PreparedSession& prepared, std::uint64_t now);

  // Upkeep. Announces our relays on sessions that lack them and finishes a
  // due announcement of the own relays; the number of contacts told.
  Result<std::uint64_t, ChatError> tick(std::uint64_t now);
  // Renews our fallback key after 30 days and tells every contact the
  // current one; whether it was renewed.
  Result<bool, ChatError> maintain(std::uint64_t now);

 private:
  // A hello on the invite row (tag, sealed): the contact confirmed, the
  // session answered, the invite used, welcome and fallback queued.
  Result<ChatEvent, ChatError> handle_hello(ByteView invite_tag, ByteView invite_sealed,
                                            const olm::PreKeyInfo& prekey, ByteView prekey_body,
                                            const Hash256& seen, std::uint64_t now);
  // A restart by a contact through our fallback key, after which the key
  // is rotated and told to everyone.
  Result<ChatEvent, ChatError> handle_again(const ChatContact& contact,
                                            const olm::PreKeyInfo& prekey, ByteView prekey_body,
                                            const Hash256& seen, std::uint64_t now);
  // Gives a contact without relays of its own the invite's relays.
  Result<void, ChatError> merge_contact_relays(const ChatContact& contact, const RelayList& relays);

  // Brings a group's waiting rows, the inbox's exposure and the links into
  // line with its roster and starts the missing links that are ours to
  // start; the hellos to post. Inside the caller's transaction.
  Result<std::vector<Delivery>, ChatError> apply_roster(GroupRecord& group, std::uint64_t now);

  Result<std::optional<Delivery>, ChatError> reconnect(std::int64_t contact, std::uint64_t now);
  Result<ChatEvent, ChatError> receive_on_session(const Hash256& mailbox_tag, const Envelope& env,
                                                  const std::optional<olm::PreKeyInfo>& prekey, const Hash256& seen,
                                                  std::uint64_t now);

  ChatStore& store_;
};

}  // namespace solvenby::messaging
