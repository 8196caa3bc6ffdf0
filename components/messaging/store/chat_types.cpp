/*
 * Turns the chat store's in-memory records into byte strings and back, wipes the mailbox secrets
 * some of them hold, and answers small questions about routes and rosters. Each encoder writes its
 * fields in a fixed order with no names or tags, so its reader must take them in the same order.
 * Readers refuse bytes that don't fit with a Damaged error naming the kind of record. The
 * functions share no state, and sealing the bytes is left to the caller.
 */
#include "messaging/store/chat_types.h"

#include <algorithm>

#include "common/codec.h"
#include "common/secret.h"

namespace solvenby::messaging {

SessionRecord::~SessionRecord() {
  wipe_span(mailbox_key.bytes);
}

InviteSecret::~InviteSecret() {
  wipe_span(mailbox_secret.bytes);
}

// The polled secrets are overwritten here, while the vector still owns its memory; its own
// destructor runs afterwards and would free them unwiped.
OwnMailbox::~OwnMailbox() {
  wipe_span(base.bytes);
  for (Hash256& s : polled) wipe_span(s.bytes);
}

Bytes encode_session_record(const SessionRecord& record) {
  codec::Writer w(kSessionRecordBytes);
  record.mailbox_key.encode(w);
  record.peer_mailbox.encode(w);
  record.peer_ed25519.encode(w);
  codec::write_u64(w, record.started);
  codec::write_u8(w, record.flags);
  return w.take();
}

// The one length check covers every fixed offset below: 32 + 32 + 32 + 8 + 1 = 105. On failure
// `out` is untouched; on success its ids and tags keep what the caller put there, since they are
// not part of the bytes.
Result<void, ChatError> read_session_record(ByteView plain, SessionRecord& out) {
  if (plain.size() != kSessionRecordBytes) return fail(ChatError::damage("session"));
  out.mailbox_key = Hash256::from(plain.first(32));
  out.peer_mailbox = Hash256::from(plain.subspan(32, 32));
  out.peer_ed25519 = Hash256::from(plain.subspan(64, 32));
  std::uint64_t started = 0;
  // Lowest byte first: bytes 96 and 97 holding 1 and 2, with zeros after, give 2 * 256 + 1 = 513.
  for (int i = 7; i >= 0; --i) started = started << 8 | plain[96 + static_cast<std::size_t>(i)];
  out.started = started;
  out.flags = plain[104];
  return {};
}

// An absent fallback or inbox is written as a 0 flag followed by zeros, so the length stays the
// same and the reader can tell absence from a key.
Bytes encode_reconnect_record(const ReconnectRecord& record) {
  codec::Writer w(90);
  codec::write_u8(w, record.fallback ? 1 : 0);
  codec::write_u64(w, record.fallback ? record.fallback->version : 0);
  (record.fallback ? record.fallback->key : Hash256{}).encode(w);
  codec::write_u8(w, record.inbox ? 1 : 0);
  (record.inbox ? *record.inbox : Hash256{}).encode(w);
  codec::write_u64(w, record.sent_fallback);
  codec::write_u64(w, record.last_again);
  return w.take();
}

Result<ReconnectRecord, ChatError> read_reconnect_record(ByteView plain) {
  // The reads below are dereferenced unchecked and rely on this test: 1 + 8 + 32 + 1 + 32 + 8 =
  // 82, and 8 more for last_again makes 90.
  if (plain.size() != 82 && plain.size() != 90) return fail(ChatError::damage("reconnect"));
  codec::Reader r(plain);
  ReconnectRecord out;
  const std::uint8_t has_fallback = *codec::read_u8(r);
  const std::uint64_t made = *codec::read_u64(r);
  const Hash256 key = *Hash256::decode(r);
  const std::uint8_t has_inbox = *codec::read_u8(r);
  const Hash256 inbox = *Hash256::decode(r);
  out.sent_fallback = *codec::read_u64(r);
  if (!r.at_end()) out.last_again = *codec::read_u64(r);
  if (has_fallback > 1 || has_inbox > 1) return fail(ChatError::damage("reconnect"));
  if (has_fallback) out.fallback = FallbackKey{made, key};
  if (has_inbox) out.inbox = inbox;
  return out;
}

Bytes encode_own_fallback(const OwnFallback& f) {
  codec::Writer w(48);
  codec::write_u64(w, f.version);
  f.key.encode(w);
  codec::write_u64(w, f.made);
  return w.take();
}

Result<OwnFallback, ChatError> read_own_fallback(ByteView plain) {
  if (plain.size() != 48) return fail(ChatError::damage("fallback key"));
  codec::Reader r(plain);
  OwnFallback f;
  f.version = *codec::read_u64(r);
  f.key = *Hash256::decode(r);
  f.made = *codec::read_u64(r);
  return f;
}

Bytes encode_outbox_item(const OutboxItem& item) {
  codec::Writer w(64 + item.envelope.size());
  item.destination.encode(w);
  // A route with no addresses is form 1 even when its relay list is empty, so it reads back as a
  // route and not as none.
  const std::uint8_t form = !item.route ? 0 : item.route->addresses.empty() ? 1 : 2;
  codec::write_u8(w, form);
  // Written for form 0 too, as an empty list, because the reader takes a relay list before it
  // looks at the form.
  payload::write_relays(w, item.route ? item.route->relays : RelayList{});
  if (form == 2) payload::write_addresses(w, item.route->addresses);
  w.put(item.envelope);
  return w.take();
}

Result<OutboxItem, ChatError> read_outbox_item(ByteView plain) {
  auto bad = [] { return ChatError::damage("outbox"); };
  codec::Reader r(plain);
  OutboxItem out;
  auto destination = Hash256::decode(r);
  if (!destination) return fail(bad());
  out.destination = *destination;
  auto form = codec::read_u8(r);
  if (!form || *form > 2) return fail(bad());
  auto relays = payload::read_relays(r);
  if (!relays) return fail(bad());
  if (*form == 2) {
    auto addresses = payload::read_addresses(r);
    // The counts are compared before either list is moved into the route; addresses pair with
    // relays by position.
    if (!addresses || addresses->size() != relays->size()) return fail(bad());
    out.route = Route{std::move(*relays), std::move(*addresses)};
  } else if (*form == 1) {
    out.route = Route{std::move(*relays), {}};
  }
  // The envelope carries no length of its own, so it must stay the last field: whatever remains
  // belongs to it, even nothing.
  const ByteView rest = r.rest();
  out.envelope.assign(rest.begin(), rest.end());
  return out;
}

Bytes encode_book_entry(const BookEntry& entry) {
  codec::Writer w(16 + entry.relays.size() * 140);
  codec::write_u64(w, entry.version);
  payload::write_relays(w, entry.relays);
  payload::write_addresses(w, entry.addresses);
  return w.take();
}

Result<BookEntry, ChatError> read_book_entry(ByteView plain) {
  auto r = codec::decode_whole(plain, [](codec::Reader& rd) -> Decoded<BookEntry> {
    BookEntry e;
    e.version = SOLVENBY_TRY(codec::read_u64(rd));
    e.relays = SOLVENBY_TRY(payload::read_relays(rd));
    e.addresses = SOLVENBY_TRY(payload::read_addresses(rd));
    // Unlike an outbox route, a book entry can't have relays without addresses.
    if (e.addresses.size() != e.relays.size()) return fail(DecodeError::invalid("mailbox book"));
    return e;
  });
  if (!r) return fail(ChatError::damage("mailbox book"));
  return std::move(*r);
}

bool has_addresses(const Payload& p) {
  return p.wire_kind() >= 14;
}

// A list of the wrong length is dropped whole, not padded: three relays with two addresses get
// `one` three times.
Route relays_with_addresses(const RelayList& relays, const AddressList& addresses, const Hash256& one) {
  Route out{relays, {}};
  if (!addresses.empty() && addresses.size() == relays.size()) {
    out.addresses = addresses;
  } else {
    out.addresses.assign(relays.size(), one);
  }
  return out;
}

// Members are matched by `curve` alone, so a changed name or other field makes nobody a newcomer.
// With self A, earlier {A, B} and roster {A, B, C}, C gives true; a roster of only A gives false
// even with no earlier one.
bool roster_has_newcomer(const std::vector<RosterMember>& roster, const Hash256& self,
                         const std::vector<RosterMember>& earlier) {
  for (const RosterMember& m : roster) {
    if (m.curve == self) continue;
    if (earlier.empty()) return true;
    if (std::none_of(earlier.begin(), earlier.end(), [&](const RosterMember& e) { return e.curve == m.curve; }))
      return true;
  }
  return false;
}

}  // namespace solvenby::messaging
