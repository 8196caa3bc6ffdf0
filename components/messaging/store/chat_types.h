// The chat store's records in memory: contacts and sessions with the
// session flags, the reconnect record, outbox items and deliveries, mailbox
// book entries, own mailboxes and their relay polls, and what the store
// gives the app core (contact summaries, message items, events). The
// stored forms of the fixed-size ones and their readers are here too, each
// with the Damaged text it gives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "messaging/formats/payload.h"
#include "messaging/group/group_record.h"
#include "messaging/seal/error.h"
#include "wire/relay_records.h"

namespace solvenby::messaging {

// One person the chat knows, by their Curve25519 identity key.
struct ChatContact {
  std::int64_t id = 0;
  Hash256 curve_tag;  // blind index "curve" of curve25519
  Hash256 curve25519;
  Hash256 ed25519;
  std::uint64_t added = 0;
  bool confirmed = false;  // from now on a different ed25519 is refused
  bool operator==(const ChatContact&) const = default;
};

// The bits of a session record's flags byte.
namespace session_flag {
inline constexpr std::uint8_t answered = 1 << 0;     // the peer has spoken on it
inline constexpr std::uint8_t we_started = 1 << 1;
inline constexpr std::uint8_t welcomed = 1 << 2;
inline constexpr std::uint8_t cancelled = 1 << 3;    // an unanswered code the user gave up
inline constexpr std::uint8_t has_peer_mailbox = 1 << 4;
inline constexpr std::uint8_t reconnect = 1 << 5;    // started by us from their fallback key
inline constexpr std::uint8_t peer_lacks_addresses = 1 << 6;
inline constexpr std::uint8_t limit_inbox_exposure = 1 << 7;  // our relays and addresses were sent
}  // namespace session_flag

inline constexpr std::size_t kSessionRecordBytes = 105;

// One double-ratchet session with a contact, bound to one mailbox of ours.
// The mailbox secret is wiped when the record goes.
struct SessionRecord {
  Hash256 curve_tag;
  Hash256 mailbox_tag;  // blind index "inbox" of the mailbox address of mailbox_key
  Hash256 mailbox_key;
  Hash256 peer_mailbox;  // zero unless has_peer_mailbox
  Hash256 peer_ed25519;
  std::int64_t id = 0;
  std::int64_t contact = 0;
  std::uint64_t started = 0;  // creation, then the time of each message read
  std::uint8_t flags = 0;

  SessionRecord() = default;
  SessionRecord(const SessionRecord&) = default;
  SessionRecord(SessionRecord&&) = default;
  SessionRecord& operator=(const SessionRecord&) = default;
  SessionRecord& operator=(SessionRecord&&) = default;
  ~SessionRecord();

  bool has(std::uint8_t flag) const { return (flags & flag) != 0; }
  void set(std::uint8_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
  // Neither answered nor cancelled.
  bool unanswered_code() const { return !has(session_flag::answered) && !has(session_flag::cancelled); }
};

// The 105 bytes: mailbox_key, peer_mailbox, peer_ed25519, started, flags.
// The caller wipes the encoding.
Bytes encode_session_record(const SessionRecord& record);
// Fills those fields of `out`; Damaged "session" for another length.
Result<void, ChatError> read_session_record(ByteView plain, SessionRecord& out);

// What the chat keeps to start a new session with a contact without an
// invite: their newest fallback key, their inbox, and how far we told them
// ours. 90 bytes; an 82-byte record from before last_again reads with 0.
struct ReconnectRecord {
  std::optional<FallbackKey> fallback;  // with the version it travels with
  std::optional<Hash256> inbox;
  std::uint64_t sent_fallback = 0;
  std::uint64_t last_again = 0;
  bool operator==(const ReconnectRecord&) const = default;
};
Bytes encode_reconnect_record(const ReconnectRecord& record);
Result<ReconnectRecord, ChatError> read_reconnect_record(ByteView plain);  // Damaged "reconnect"

// Our fallback key: its version (strictly rising from key to key), the
// public key and when it was made (0: due for rotation). 48 bytes.
struct OwnFallback {
  std::uint64_t version = 0;
  Hash256 key;
  std::uint64_t made = 0;
  bool operator==(const OwnFallback&) const = default;
};
Bytes encode_own_fallback(const OwnFallback& f);
Result<OwnFallback, ChatError> read_own_fallback(ByteView plain);  // Damaged "fallback key"

// An invite's secrets: its one-time key, its mailbox secret (wiped when
// the record goes) and its expiry. 72 bytes.
struct InviteSecret {
  Hash256 one_time_key;
  Hash256 mailbox_secret;
  std::uint64_t expires = 0;
  ~InviteSecret();
};

// Relays named for a delivery, with one address per relay or none.
struct Route {
  RelayList relays;
  AddressList addresses;
  bool operator==(const Route&) const = default;
};

// An outbox row's sealed content.
struct OutboxItem {
  Hash256 destination;  // zero while unknown
  std::optional<Route> route;  // form 0: none; 1: relays only; 2: relays and addresses
  Bytes envelope;
  bool operator==(const OutboxItem&) const = default;
};
Bytes encode_outbox_item(const OutboxItem& item);
Result<OutboxItem, ChatError> read_outbox_item(ByteView plain);  // Damaged "outbox"

// An envelope ready to post.
struct Delivery {
  std::int64_t id = 0;       // the outbox row
  std::int64_t contact = 0;  // negative for group-link traffic
  Hash256 address;
  RelayList relays;
  AddressList addresses;  // one per relay, in the relays' order
  Bytes envelope;
  bool operator==(const Delivery&) const = default;
};

// Where a peer's mailbox is reached: the relays it announced and its
// address on each.
struct BookEntry {
  std::uint64_t version = 0;
  RelayList relays;
  AddressList addresses;
  bool operator==(const BookEntry&) const = default;
};
Bytes encode_book_entry(const BookEntry& entry);
Result<BookEntry, ChatError> read_book_entry(ByteView plain);  // Damaged "mailbox book"

// A mailbox of ours: its base secret and the secrets polled for it.
struct OwnMailbox {
  Hash256 base;
  std::vector<Hash256> polled;
  ~OwnMailbox();
};

// One entry of a relay poll.
struct MailboxPoll {
  Hash256 base_address;
  Hash256 polled_address;  // a per-relay address, or the base address
  Ed25519Signature signature{};
  Hash256 public_key;
};

// Our mailboxes to read on one relay, taken before its keys are known:
// each with whether its base address is exposed there.
struct RelayMailboxes {
  std::vector<OwnMailbox> mailboxes;
  std::vector<bool> base_exposed;  // one per mailbox
};

// The signed poll list of `mailboxes` for the relay store `relay_key` on
// the connection `client_key`.
std::vector<MailboxPoll> relay_polls(const RelayMailboxes& mailboxes, const Hash256& relay_key,
                                     const Hash256& client_key);

// One line of the contact list.
struct ContactSummary {
  std::int64_t id = 0;
  std::string name;
  RelayList relays;
  Hash256 curve25519;
  Hash256 ed25519;
  std::uint64_t added = 0;
  bool confirmed = false;
  std::uint64_t pending = 0;  // unanswered codes
  std::uint64_t waiting = 0;  // outbox rows waiting for the peer's mailbox
  std::uint64_t unread = 0;
  bool needs_reconnect = false;  // no session that isn't cancelled
  std::optional<std::uint64_t> reconnecting_since;
};

// How far an own message has gone: unknown for one sent before the store
// kept it (and for every incoming one), waiting while its envelope is in the
// outbox with no relay holding it, posted once a relay took it, not sent
// when it left the outbox without any relay taking it.
enum class SendState : std::uint8_t { Unknown = 0, Waiting = 1, Posted = 2, NotSent = 3 };

// One message of a conversation.
struct MessageItem {
  Payload payload;
  std::uint64_t stored_at = 0;
  bool outgoing = false;
  Hash256 member;  // in a group, the writer's Curve25519 key
  SendState state = SendState::Unknown;  // filled by ChatStore::messages
};
using GroupMessageItem = MessageItem;

// One member of a group as listed.
struct GroupMemberEntry {
  std::optional<std::int64_t> contact;
  std::string name;
  Hash256 curve;
  Hash256 ed25519;
  bool admin = false;
  bool you = false;
  bool linked = false;
};

// One group as listed.
struct GroupEntry {
  std::optional<std::int64_t> admin_contact;
  std::string name;
  std::vector<GroupMemberEntry> members;
  std::int64_t id = 0;
  Id16 group_id{};
  std::uint64_t invited = 0;
  std::uint64_t unread = 0;
  std::uint64_t waiting = 0;
  bool admin = false;
  bool needs_check = false;
  GroupState state = GroupState::Invited;
};

// What the receiving side reports for each envelope it handled.
struct ChatEvent {
  struct Connected {
    Delivery target;
    std::int64_t contact = 0;
    bool known_before = false;
    bool again = false;
  };
  struct Answered { std::int64_t contact = 0; };
  struct RelaysReceived { std::int64_t contact = 0; };
  struct FallbackReceived { std::int64_t contact = 0; };
  struct NewMessage {
    std::int64_t contact = 0;
    std::unique_ptr<MessageItem> message;  // its own allocation keeps the event small
  };
  struct Nothing {};
  struct GroupInvited { std::int64_t group = 0; };
  struct GroupChanged { std::int64_t group = 0; };
  struct GroupRemoved { std::int64_t group = 0; };
  struct GroupLinked { std::int64_t group = 0; };
  struct NewGroupMessage {
    std::int64_t group = 0;
    std::unique_ptr<MessageItem> message;
  };
  using Variant = std::variant<Connected, Answered, RelaysReceived, FallbackReceived, NewMessage, Nothing,
                               GroupInvited, GroupChanged, GroupRemoved, GroupLinked, NewGroupMessage>;
  Variant event;
};

// "Payload carries a non-empty address list": the forms 14 to 19.
bool has_addresses(const Payload& p);
// The relays with one address each: the list when it has one per relay,
// else `one` for every relay.
Route relays_with_addresses(const RelayList& relays, const AddressList& addresses, const Hash256& one);

// Whether the roster holds someone other than `self` whose identity key no
// member of the earlier roster has (with no earlier roster, anyone else).
bool roster_has_newcomer(const std::vector<RosterMember>& roster, const Hash256& self,
                         const std::vector<RosterMember>& earlier);

}  // namespace solvenby::messaging
