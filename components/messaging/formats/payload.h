// The plaintext an Olm message carries (Payload: a header and one of 14
// kinds of body) and the records it shares with invites and stored groups:
// the relay list, the address list and the roster member.
//
// Little-endian integers, u32 counts and u32-length texts (common's codec);
// every count and length is checked against its maximum before anything is
// allocated or copied. Texts limited to N characters are at most 4N bytes of
// valid UTF-8 holding at most N code points. Failures are DecodeErrors whose
// Invalid texts name the field ("name", "relays", "roster", ...).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec.h"
#include "common/hash256.h"
#include "wire/relay_records.h"

namespace solvenby::messaging {

using Id16 = std::array<std::uint8_t, 16>;
using RelayList = std::vector<std::string>;
using AddressList = std::vector<Hash256>;

inline constexpr std::uint32_t kMaxRelays = 3;
inline constexpr std::uint32_t kMaxRelayNameChars = 100;
inline constexpr std::uint32_t kMaxNameChars = 64;
inline constexpr std::uint32_t kMaxTextChars = 4000;
inline constexpr std::uint32_t kMaxRosterMembers = 32;

struct FallbackKey {
  std::uint64_t version = 0;
  Hash256 key;
  bool operator==(const FallbackKey&) const = default;
};

struct RosterMember {
  Hash256 curve;
  Hash256 ed25519;
  Hash256 inbox;
  RelayList relays;
  std::optional<FallbackKey> fallback;
  AddressList addresses;  // empty unless the roster came with addresses
  bool operator==(const RosterMember&) const = default;
};

// The body kinds, numbered as their plain wire kinds.
enum class PayloadKind : std::uint8_t {
  Hello = 0,
  Text = 1,
  PaymentRequest = 2,
  Paid = 3,
  Welcome = 4,
  Relays = 5,
  Fallback = 6,
  Again = 7,
  GroupInvite = 8,
  GroupInbox = 9,
  GroupRoster = 10,
  GroupLeave = 11,
  GroupHello = 12,
  GroupEpoch = 13,
};

struct HelloBody {
  Hash256 ed25519;
  Ed25519Signature signature{};
  std::string name;
  Hash256 invite_key;  // Ed25519 identity key of the invite being answered
  Hash256 reply_mailbox;
  std::uint64_t relay_version = 0;
  RelayList relays;
  AddressList addresses;
  bool operator==(const HelloBody&) const = default;
};
struct TextBody {
  std::string text;
  bool operator==(const TextBody&) const = default;
};
struct PaymentRequestBody {
  Id16 request_id{};
  std::string coin, amount, address, note;
  bool operator==(const PaymentRequestBody&) const = default;
};
struct PaidBody {
  Id16 request_id{};
  std::string txid;
  bool operator==(const PaidBody&) const = default;
};
// What a welcome and an again message carry alike.
struct Announcement {
  std::string name;
  Hash256 reply_mailbox;
  std::uint64_t relay_version = 0;
  RelayList relays;
  AddressList addresses;
  bool operator==(const Announcement&) const = default;
};
struct WelcomeBody : Announcement {};
struct AgainBody : Announcement {};
struct RelaysBody {
  std::uint64_t relay_version = 0;
  RelayList relays;  // at least one
  AddressList addresses;
  bool operator==(const RelaysBody&) const = default;
};
struct FallbackBody {
  FallbackKey key;
  bool operator==(const FallbackBody&) const = default;
};
struct GroupInviteBody {
  Id16 group{};
  std::string name;
  bool operator==(const GroupInviteBody&) const = default;
};
struct GroupInboxBody {
  Id16 group{};
  Hash256 inbox;
  // Sent only with addresses; read as 0 and none otherwise.
  std::uint64_t stamp = 0;
  RelayList relays;
  AddressList addresses;
  bool operator==(const GroupInboxBody&) const = default;
};
struct GroupRosterBody {
  Id16 group{};
  std::uint64_t epoch = 0;
  std::string name;
  std::vector<RosterMember> members;
  bool operator==(const GroupRosterBody&) const = default;
};
struct GroupLeaveBody {
  Id16 group{};
  bool operator==(const GroupLeaveBody&) const = default;
};
struct GroupHelloBody {
  Id16 group{};
  std::string name;
  bool operator==(const GroupHelloBody&) const = default;
};
struct GroupEpochBody {
  Id16 group{};
  std::uint64_t epoch = 0;
  bool operator==(const GroupEpochBody&) const = default;
};

// In PayloadKind order: index() is the kind.
using PayloadBody =
    std::variant<HelloBody, TextBody, PaymentRequestBody, PaidBody, WelcomeBody, RelaysBody,
                 FallbackBody, AgainBody, GroupInviteBody, GroupInboxBody, GroupRosterBody,
                 GroupLeaveBody, GroupHelloBody, GroupEpochBody>;

// Its texts are what the user wrote, so they are wiped when it is released.
struct Payload {
  Id16 id{};
  std::uint64_t time = 0;
  PayloadBody body;

  Payload() = default;
  Payload(const Id16& i, std::uint64_t t, PayloadBody b) : id(i), time(t), body(std::move(b)) {}
  Payload(const Payload&) = default;
  Payload(Payload&&) noexcept = default;
  Payload& operator=(const Payload&) = default;
  Payload& operator=(Payload&&) noexcept = default;
  ~Payload() { wipe(); }
  // Zeroes every text of the body.
  void wipe();

  PayloadKind kind() const { return static_cast<PayloadKind>(body.index()); }
  // The kind byte this payload is written with (the address-carrying form
  // when it carries addresses).
  std::uint8_t wire_kind() const;
  void encode(codec::Writer& w) const;
  // The encoding in a new buffer reserved with 64 KiB; the caller wipes it.
  Bytes to_vec() const;
  // Reads one payload from the front; the rest stays unread.
  static Decoded<Payload> decode(codec::Reader& r);
  bool operator==(const Payload&) const = default;
};

namespace payload {

inline constexpr std::size_t kEncodeReserve = 64 * 1024;

// Decode over a whole byte string; bytes left over are TrailingBytes.
Decoded<Payload> decode_exact(ByteView data);

// A text of at most `max_chars` characters; Invalid(field) for bad UTF-8 or
// too many code points, TooLong past 4 * max_chars bytes.
Decoded<std::string> read_text(codec::Reader& r, std::uint32_t max_chars, const char* field);
void write_text(codec::Writer& w, std::string_view text);

bool relay_name_valid(std::string_view name);
// At most 3 names, each valid, no two equal.
bool relays_valid(const RelayList& relays);
Decoded<RelayList> read_relays(codec::Reader& r);
void write_relays(codec::Writer& w, const RelayList& relays);
// At most 3 addresses (TooLong above).
Decoded<AddressList> read_addresses(codec::Reader& r);
// As read_addresses, and one per relay (at least one): else Invalid "addresses".
Decoded<AddressList> read_addresses_for(codec::Reader& r, const RelayList& relays);
void write_addresses(codec::Writer& w, const AddressList& addresses);

Decoded<RosterMember> read_member(codec::Reader& r);
void write_member(codec::Writer& w, const RosterMember& m);
Decoded<std::vector<RosterMember>> read_roster(codec::Reader& r, bool with_addresses);

}  // namespace payload

// Fixed arrays of 16, 32 and 64 bytes; UnexpectedEnd when short.
Decoded<Id16> read_id16(codec::Reader& r);
Decoded<Hash256> read_key32(codec::Reader& r);
Decoded<Ed25519Signature> read_sig64(codec::Reader& r);

}  // namespace solvenby::messaging
