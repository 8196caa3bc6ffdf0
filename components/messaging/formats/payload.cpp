/*
 * Encodes, decodes and wipes chat payloads, and holds the text, relay, address and roster codecs
 * that invites share. A payload is a 16-byte id, a time, a kind byte and a body whose layout that
 * byte selects. Six kinds have a second wire number for the form that carries addresses; encoding
 * picks it from the contents, and decoding refuses an address form without addresses, so that a
 * decoded payload encodes back to the same bytes. Encoder and decoder branches have to change
 * together.
 */
#include "messaging/formats/payload.h"

#include <algorithm>

#include "common/secret.h"
#include "common/utf8.h"

namespace solvenby::messaging {

Decoded<Id16> read_id16(codec::Reader& r) {
  return codec::read_array<16>(r);
}
Decoded<Hash256> read_key32(codec::Reader& r) {
  return Hash256::decode(r);
}
Decoded<Ed25519Signature> read_sig64(codec::Reader& r) {
  return codec::read_array<64>(r);
}

namespace {

namespace c = solvenby::codec;

// The order matters: wire_kind picks entries by position, while the decoder has the same numbers
// written out as case labels.
constexpr std::uint8_t kAddressKinds[] = {14, 15, 16, 17, 18};  // Hello, Welcome, Relays, Again, GroupInbox
constexpr std::uint8_t kRosterWithAddresses = 19;
// One past the highest wire kind. The decoder refuses this value and above before it reads a body.
constexpr std::uint8_t kWireKinds = 20;
// Three keys, an empty relay list and the fallback flag.
constexpr std::size_t kMinMemberBytes = 3 * 32 + 4 + 1;

void write_announcement(c::Writer& w, const Announcement& a) {
  payload::write_text(w, a.name);
  a.reply_mailbox.encode(w);
  c::write_u64(w, a.relay_version);
  payload::write_relays(w, a.relays);
  if (!a.addresses.empty()) payload::write_addresses(w, a.addresses);
}

// T is WelcomeBody or AgainBody; both inherit their fields from Announcement, so one reader fills
// either. The field order mirrors write_announcement.
template <class T>
Decoded<T> read_announcement(c::Reader& r, bool with_addresses) {
  T out;
  auto name = SOLVENBY_TRY(payload::read_text(r, kMaxNameChars, "name"));
  auto mailbox = SOLVENBY_TRY(read_key32(r));
  auto version = SOLVENBY_TRY(c::read_u64(r));
  auto relays = SOLVENBY_TRY(payload::read_relays(r));
  out.name = std::move(name);
  out.reply_mailbox = mailbox;
  out.relay_version = version;
  if (with_addresses) {
    auto addresses = SOLVENBY_TRY(payload::read_addresses_for(r, relays));
    out.addresses = std::move(addresses);
  }
  // Moved only now, because read_addresses_for compares its count with this list.
  out.relays = std::move(relays);
  return out;
}

// Compares each pair, which for decoded lists is at most 3 by 3. An empty list on either side
// shares nothing, so members without addresses do not clash here.
bool shares_address(const AddressList& a, const AddressList& b) {
  for (const Hash256& x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

}  // namespace

// Starts from the variant index, which is the plain kind, and switches to the address form when
// the body holds addresses. A welcome, for example, has index 4 and is written as 4 without
// addresses and as 15 with them.
std::uint8_t Payload::wire_kind() const {
  const auto plain = static_cast<std::uint8_t>(body.index());
  auto has = [](const AddressList& a) { return !a.empty(); };
  bool with = false;
  switch (kind()) {
    case PayloadKind::Hello: with = has(std::get<HelloBody>(body).addresses); break;
    case PayloadKind::Welcome: with = has(std::get<WelcomeBody>(body).addresses); break;
    case PayloadKind::Relays: with = has(std::get<RelaysBody>(body).addresses); break;
    case PayloadKind::Again: with = has(std::get<AgainBody>(body).addresses); break;
    case PayloadKind::GroupInbox: with = has(std::get<GroupInboxBody>(body).addresses); break;
    // One member with addresses turns the whole roster into kind 19. The others then get an
    // address list too, written as a zero count when empty.
    case PayloadKind::GroupRoster: {
      const auto& members = std::get<GroupRosterBody>(body).members;
      return std::any_of(members.begin(), members.end(),
                         [](const RosterMember& m) { return !m.addresses.empty(); })
                 ? kRosterWithAddresses
                 : plain;
    }
    // The remaining kinds have no address form, so their index is the wire kind.
    default: return plain;
  }
  if (!with) return plain;
  switch (kind()) {
    case PayloadKind::Hello: return kAddressKinds[0];
    case PayloadKind::Welcome: return kAddressKinds[1];
    case PayloadKind::Relays: return kAddressKinds[2];
    case PayloadKind::Again: return kAddressKinds[3];
    default: return kAddressKinds[4];
  }
}

void Payload::encode(c::Writer& w) const {
  c::write_raw(w, id);
  c::write_u64(w, time);
  // Kept in a variable because the roster branch below has to follow the same choice that was
  // written in the kind byte.
  const std::uint8_t wire = wire_kind();
  c::write_u8(w, wire);
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, HelloBody>) {
          b.ed25519.encode(w);
          c::write_raw(w, b.signature);
          payload::write_text(w, b.name);
          b.invite_key.encode(w);
          b.reply_mailbox.encode(w);
          c::write_u64(w, b.relay_version);
          payload::write_relays(w, b.relays);
          if (!b.addresses.empty()) payload::write_addresses(w, b.addresses);
        } else if constexpr (std::is_same_v<T, TextBody>) {
          payload::write_text(w, b.text);
        } else if constexpr (std::is_same_v<T, PaymentRequestBody>) {
          c::write_raw(w, b.request_id);
          payload::write_text(w, b.coin);
          payload::write_text(w, b.amount);
          payload::write_text(w, b.address);
          payload::write_text(w, b.note);
        } else if constexpr (std::is_same_v<T, PaidBody>) {
          c::write_raw(w, b.request_id);
          payload::write_text(w, b.txid);
        } else if constexpr (std::is_same_v<T, WelcomeBody> || std::is_same_v<T, AgainBody>) {
          write_announcement(w, b);
        } else if constexpr (std::is_same_v<T, RelaysBody>) {
          c::write_u64(w, b.relay_version);
          payload::write_relays(w, b.relays);
          if (!b.addresses.empty()) payload::write_addresses(w, b.addresses);
        } else if constexpr (std::is_same_v<T, FallbackBody>) {
          c::write_u64(w, b.key.version);
          b.key.key.encode(w);
        } else if constexpr (std::is_same_v<T, GroupInviteBody> || std::is_same_v<T, GroupHelloBody>) {
          c::write_raw(w, b.group);
          payload::write_text(w, b.name);
        } else if constexpr (std::is_same_v<T, GroupInboxBody>) {
          c::write_raw(w, b.group);
          b.inbox.encode(w);
          // Stamp and relays go out only along with addresses. The kind byte is 18 in that case
          // and 9 otherwise, which tells the reader whether these three fields follow.
          if (!b.addresses.empty()) {
            c::write_u64(w, b.stamp);
            payload::write_relays(w, b.relays);
            payload::write_addresses(w, b.addresses);
          }
        } else if constexpr (std::is_same_v<T, GroupRosterBody>) {
          c::write_raw(w, b.group);
          c::write_u64(w, b.epoch);
          payload::write_text(w, b.name);
          c::write_len(w, b.members.size());
          for (const RosterMember& m : b.members) {
            payload::write_member(w, m);
            // Driven by the roster's kind and not by this member's own list, since the reader
            // expects a list after each member of a kind 19 roster.
            if (wire == kRosterWithAddresses) payload::write_addresses(w, m.addresses);
          }
        } else if constexpr (std::is_same_v<T, GroupLeaveBody>) {
          c::write_raw(w, b.group);
        } else {
          // Stops the build when a body type is added to the variant without a branch of its own;
          // otherwise it would be taken for an epoch body.
          static_assert(std::is_same_v<T, GroupEpochBody>);
          c::write_raw(w, b.group);
          c::write_u64(w, b.epoch);
        }
      },
      body);
}

// Visits whichever body is held and clears its strings in place; a body type with no branch here
// is left as it is. The destructor calls this, so it also runs on moved-from payloads, whose
// variant still holds the same body type. A new body with user text needs a branch here.
void Payload::wipe() {
  std::visit(
      [](auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, HelloBody> || std::is_same_v<T, GroupInviteBody> ||
                      std::is_same_v<T, GroupHelloBody> || std::is_same_v<T, GroupRosterBody>) {
          wipe_text(b.name);
        } else if constexpr (std::is_same_v<T, WelcomeBody> || std::is_same_v<T, AgainBody>) {
          wipe_text(b.name);
        } else if constexpr (std::is_same_v<T, TextBody>) {
          wipe_text(b.text);
        } else if constexpr (std::is_same_v<T, PaymentRequestBody>) {
          wipe_text(b.coin);
          wipe_text(b.amount);
          wipe_text(b.address);
          wipe_text(b.note);
        } else if constexpr (std::is_same_v<T, PaidBody>) {
          wipe_text(b.txid);
        }
      },
      body);
}

Bytes Payload::to_vec() const {
  c::Writer w(payload::kEncodeReserve);
  encode(w);
  return w.take();
}

// Reads the header, then the body that the kind byte selects. SOLVENBY_TRY returns on the first
// failure, so a payload comes back only when each field was read. Locals are read in wire order
// first and then moved into the body.
Decoded<Payload> Payload::decode(c::Reader& r) {
  Payload p;
  auto id = SOLVENBY_TRY(read_id16(r));
  auto time = SOLVENBY_TRY(c::read_u64(r));
  auto wire = SOLVENBY_TRY(c::read_u8(r));
  p.id = id;
  p.time = time;
  // With larger values gone, the default branch of the switch can be reached by 13 alone.
  if (wire >= kWireKinds) return fail(DecodeError::invalid("message type"));
  // Kinds from 14 up are the address forms. Each shares a case with its plain kind: 0 with 14, 4
  // with 15, 5 with 16, 7 with 17, 9 with 18 and 10 with 19.
  const bool with = wire >= 14;
  switch (wire) {
    case 0:
    case 14: {
      HelloBody b;
      auto ed = SOLVENBY_TRY(read_key32(r));
      auto sig = SOLVENBY_TRY(read_sig64(r));
      auto name = SOLVENBY_TRY(payload::read_text(r, kMaxNameChars, "name"));
      auto invite_key = SOLVENBY_TRY(read_key32(r));
      auto mailbox = SOLVENBY_TRY(read_key32(r));
      auto version = SOLVENBY_TRY(c::read_u64(r));
      auto relays = SOLVENBY_TRY(payload::read_relays(r));
      b.ed25519 = ed;
      b.signature = sig;
      b.name = std::move(name);
      b.invite_key = invite_key;
      b.reply_mailbox = mailbox;
      b.relay_version = version;
      if (with) {
        // Has to come before relays is moved into the body, as the address count is checked
        // against it.
        auto addresses = SOLVENBY_TRY(payload::read_addresses_for(r, relays));
        b.addresses = std::move(addresses);
      }
      b.relays = std::move(relays);
      p.body = std::move(b);
      break;
    }
    case 1: {
      auto text = SOLVENBY_TRY(payload::read_text(r, kMaxTextChars, "text"));
      p.body = TextBody{std::move(text)};
      break;
    }
    case 2: {
      PaymentRequestBody b;
      auto rid = SOLVENBY_TRY(read_id16(r));
      auto coin = SOLVENBY_TRY(payload::read_text(r, 16, "coin"));
      auto amount = SOLVENBY_TRY(payload::read_text(r, 32, "amount"));
      auto address = SOLVENBY_TRY(payload::read_text(r, 128, "address"));
      auto note = SOLVENBY_TRY(payload::read_text(r, 80, "note"));
      b.request_id = rid;
      b.coin = std::move(coin);
      b.amount = std::move(amount);
      b.address = std::move(address);
      b.note = std::move(note);
      p.body = std::move(b);
      break;
    }
    case 3: {
      auto rid = SOLVENBY_TRY(read_id16(r));
      auto txid = SOLVENBY_TRY(payload::read_text(r, 128, "txid"));
      p.body = PaidBody{rid, std::move(txid)};
      break;
    }
    case 4:
    case 15: {
      auto b = SOLVENBY_TRY(read_announcement<WelcomeBody>(r, with));
      p.body = std::move(b);
      break;
    }
    case 5:
    case 16: {
      RelaysBody b;
      auto version = SOLVENBY_TRY(c::read_u64(r));
      auto relays = SOLVENBY_TRY(payload::read_relays(r));
      // read_relays accepts an empty list, which a hello may carry; a relays message has to name
      // at least one.
      if (relays.empty()) return fail(DecodeError::invalid("relays"));
      b.relay_version = version;
      if (with) {
        auto addresses = SOLVENBY_TRY(payload::read_addresses_for(r, relays));
        b.addresses = std::move(addresses);
      }
      b.relays = std::move(relays);
      p.body = std::move(b);
      break;
    }
    case 6: {
      auto version = SOLVENBY_TRY(c::read_u64(r));
      auto key = SOLVENBY_TRY(read_key32(r));
      p.body = FallbackBody{FallbackKey{version, key}};
      break;
    }
    case 7:
    case 17: {
      auto b = SOLVENBY_TRY(read_announcement<AgainBody>(r, with));
      p.body = std::move(b);
      break;
    }
    case 8:
    case 12: {
      auto gid = SOLVENBY_TRY(read_id16(r));
      auto name = SOLVENBY_TRY(payload::read_text(r, kMaxNameChars, wire == 8 ? "group name" : "name"));
      // Kinds 8 and 12 have the same layout, so the number alone decides which body type is built.
      if (wire == 8) p.body = GroupInviteBody{gid, std::move(name)};
      else p.body = GroupHelloBody{gid, std::move(name)};
      break;
    }
    case 9:
    case 18: {
      GroupInboxBody b;
      auto gid = SOLVENBY_TRY(read_id16(r));
      auto inbox = SOLVENBY_TRY(read_key32(r));
      b.group = gid;
      b.inbox = inbox;
      // In kind 9 the stamp stays 0 and both lists stay empty, so encoding arrives at kind 9
      // again.
      if (with) {
        auto stamp = SOLVENBY_TRY(c::read_u64(r));
        auto relays = SOLVENBY_TRY(payload::read_relays(r));
        auto addresses = SOLVENBY_TRY(payload::read_addresses_for(r, relays));
        b.stamp = stamp;
        b.relays = std::move(relays);
        b.addresses = std::move(addresses);
      }
      p.body = std::move(b);
      break;
    }
    case 10:
    case 19: {
      GroupRosterBody b;
      auto gid = SOLVENBY_TRY(read_id16(r));
      auto epoch = SOLVENBY_TRY(c::read_u64(r));
      auto name = SOLVENBY_TRY(payload::read_text(r, kMaxNameChars, "group name"));
      auto members = SOLVENBY_TRY(payload::read_roster(r, with));
      b.group = gid;
      b.epoch = epoch;
      b.name = std::move(name);
      b.members = std::move(members);
      p.body = std::move(b);
      break;
    }
    case 11: {
      auto gid = SOLVENBY_TRY(read_id16(r));
      p.body = GroupLeaveBody{gid};
      break;
    }
    default: {  // 13
      auto gid = SOLVENBY_TRY(read_id16(r));
      auto epoch = SOLVENBY_TRY(c::read_u64(r));
      p.body = GroupEpochBody{gid, epoch};
      break;
    }
  }
  return p;
}

namespace payload {

Decoded<Payload> decode_exact(ByteView data) {
  return c::decode_whole(data, [](c::Reader& r) { return Payload::decode(r); });
}

// Checks the length twice: in bytes before anything is copied, then in code points. With max_chars
// 64, up to 256 bytes are taken, yet 256 ASCII letters are still refused because they count as 256
// characters. The count is taken only of valid UTF-8.
Decoded<std::string> read_text(c::Reader& r, std::uint32_t max_chars, const char* field) {
  // The bytes go straight into the text: no second copy of a plaintext.
  const auto len = SOLVENBY_TRY(c::read_count(r, 4 * max_chars));
  ByteView bytes;
  if (!r.take(len, bytes)) return fail(DecodeError::unexpected_end());
  std::string text(bytes.begin(), bytes.end());
  if (!utf8::is_valid(text) || utf8::count(text) > max_chars) {
    // A refused text may still be a user's plaintext, so it is cleared before the string is
    // released.
    wipe_text(text);
    return fail(DecodeError::invalid(field));
  }
  return text;
}

void write_text(c::Writer& w, std::string_view text) {
  c::write_bytes(w, as_bytes(text));
}

// Only ASCII characters pass, so the size in bytes equals the number of characters. Colons and
// brackets allow a port and an IPv6 literal, as in "[::1]:9333"; spaces and slashes are refused.
bool relay_name_valid(std::string_view name) {
  if (name.empty() || name.size() > kMaxRelayNameChars) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '.' || ch == ':' || ch == '[' || ch == ']' || ch == '_';
  });
}

// Compares each name with the ones before it, byte for byte, so names that differ only in case
// count as different. An empty list is valid. The size test comes first and keeps the nested loop
// to three comparisons.
bool relays_valid(const RelayList& relays) {
  if (relays.size() > kMaxRelays) return false;
  for (std::size_t i = 0; i < relays.size(); ++i) {
    if (!relay_name_valid(relays[i])) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (relays[j] == relays[i]) return false;
  }
  return true;
}

Decoded<RelayList> read_relays(c::Reader& r) {
  auto count = SOLVENBY_TRY(c::read_count(r, kMaxRelays));
  RelayList out;
  // Five bytes are the u32 length and one character, as an empty name is refused below. Taking the
  // smaller number ties the reservation to the input that is really there: a count of 3 with 7
  // bytes left reserves one slot.
  out.reserve(std::min<std::size_t>(count, r.remaining() / 5));  // a name takes at least 5 bytes
  for (std::uint32_t i = 0; i < count; ++i) {
    auto name = SOLVENBY_TRY(read_text(r, kMaxRelayNameChars, "relay"));
    out.push_back(std::move(name));
  }
  // Runs after the loop because duplicates can only be seen across names. A list that is cut short
  // therefore fails as UnexpectedEnd, even when an earlier name has a forbidden character.
  if (!relays_valid(out)) return fail(DecodeError::invalid("relays"));
  return out;
}

void write_relays(c::Writer& w, const RelayList& relays) {
  c::write_len(w, relays.size());
  for (const std::string& name : relays) write_text(w, name);
}

// Accepts an empty list and repeated addresses. Matching the count to the relays is left to the
// caller: read_addresses_for, read_roster and the invite decoder each do it.
Decoded<AddressList> read_addresses(c::Reader& r) {
  return c::read_list<Hash256>(r, kMaxRelays, 32, [](c::Reader& rr) { return Hash256::decode(rr); });
}

Decoded<AddressList> read_addresses_for(c::Reader& r, const RelayList& relays) {
  auto addresses = SOLVENBY_TRY(read_addresses(r));
  // The emptiness test is needed on its own: with no relays, 0 equals 0 would pass, and the
  // payload would then encode as its plain kind.
  if (addresses.empty() || addresses.size() != relays.size())
    return fail(DecodeError::invalid("addresses"));
  return addresses;
}

void write_addresses(c::Writer& w, const AddressList& addresses) {
  c::write_len(w, addresses.size());
  for (const Hash256& a : addresses) a.encode(w);
}

// Leaves addresses empty; in a kind 19 roster, read_roster takes them from the bytes that follow
// the member.
Decoded<RosterMember> read_member(c::Reader& r) {
  RosterMember m;
  auto curve = SOLVENBY_TRY(read_key32(r));
  auto ed = SOLVENBY_TRY(read_key32(r));
  auto inbox = SOLVENBY_TRY(read_key32(r));
  auto relays = SOLVENBY_TRY(read_relays(r));
  auto flag = SOLVENBY_TRY(c::read_u8(r));
  m.curve = curve;
  m.ed25519 = ed;
  m.inbox = inbox;
  m.relays = std::move(relays);
  // Only 0 and 1 are accepted. Any other value taken as true would be written back as 1, and the
  // bytes would no longer match the input.
  if (flag == 1) {
    auto version = SOLVENBY_TRY(c::read_u64(r));
    auto key = SOLVENBY_TRY(read_key32(r));
    m.fallback = FallbackKey{version, key};
  } else if (flag != 0) {
    return fail(DecodeError::invalid("fallback"));
  }
  return m;
}

// Does not write the member's addresses; Payload::encode adds them after this call when the
// roster's kind calls for them.
void write_member(c::Writer& w, const RosterMember& m) {
  m.curve.encode(w);
  m.ed25519.encode(w);
  m.inbox.encode(w);
  write_relays(w, m.relays);
  if (m.fallback) {
    c::write_u8(w, 1);
    c::write_u64(w, m.fallback->version);
    m.fallback->key.encode(w);
  } else {
    c::write_u8(w, 0);
  }
}

// Reads one to 32 members and refuses a roster in which two of them share a curve key, an inbox or
// an address. The flag has to match the form the bytes were written in, since nothing in the list
// itself tells the two apart.
Decoded<std::vector<RosterMember>> read_roster(c::Reader& r, bool with_addresses) {
  auto count = SOLVENBY_TRY(c::read_count(r, kMaxRosterMembers));
  std::vector<RosterMember> out;
  // The smallest member is 101 bytes (96 of keys, 4 of relay count, 1 of flag). A count of 32 with
  // 1010 bytes left therefore reserves 10 slots.
  out.reserve(std::min<std::size_t>(count, r.remaining() / kMinMemberBytes));
  bool any_addresses = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto m = SOLVENBY_TRY(read_member(r));
    if (with_addresses) {
      auto addresses = SOLVENBY_TRY(read_addresses(r));
      // A member may have no addresses while others do; one that has them needs as many as it has
      // relays.
      if (!addresses.empty() && addresses.size() != m.relays.size())
        return fail(DecodeError::invalid("addresses"));
      m.addresses = std::move(addresses);
      any_addresses = any_addresses || !m.addresses.empty();
    }
    // Compares with each member accepted so far, at most 496 pairs for 32 members. The new
    // member's addresses are already in place by now, which the overlap test needs.
    for (const RosterMember& earlier : out) {
      if (earlier.curve == m.curve || earlier.inbox == m.inbox ||
          shares_address(earlier.addresses, m.addresses))
        return fail(DecodeError::invalid("roster"));
    }
    out.push_back(std::move(m));
  }
  // A kind 19 roster in which no member has addresses is refused, because encoding it again would
  // give kind 10.
  if (out.empty() || (with_addresses && !any_addresses)) return fail(DecodeError::invalid("roster"));
  return out;
}

}  // namespace payload
}  // namespace solvenby::messaging
