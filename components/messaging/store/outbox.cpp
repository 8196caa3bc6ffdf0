// The outbox (classes and their caps, sealed items, ready rows, waiting rows
// released once the peer's mailbox is known), sending a payload over a
// contact's sessions, the stored messages, and the lists the app core shows:
// contacts with their counts, a conversation's messages, read markers.
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "common/secret.h"
#include "common/utf8.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::int_at;
using detail::kNameLabel;
using detail::next_row;
using detail::storage;

namespace {

// One limit on queued rows. ?1 in the condition is bound to the contact id when per_contact is set
// and to 0 otherwise.
struct Cap {
  const char* condition;  // counted over the rows already queued
  bool per_contact;
  std::int64_t limit;
};

// Per class: the caps it must stay under, all of them.
std::vector<Cap> caps_of(ChatStore::OutboxClass cls) {
  using C = ChatStore::OutboxClass;
  // Ordinary, first-message and group rows are counted in one pool of control = 0, not per class.
  // With 5000 such rows queued, ordinary and group sends are refused while first messages still
  // pass until 6000. Control rows have a pool of their own, so a backlog of messages does not
  // block them.
  switch (cls) {
    case C::Ordinary:
      // "?1 = ?1" is true for the bound 0 and only gives the parameter a place, so that both kinds
      // of cap can be counted by the same call.
      return {{"control = 0 AND ?1 = ?1", false, 5000}, {"control = 0 AND contact = ?1", true, 500}};
    case C::FirstMessage: return {{"control = 0 AND ?1 = ?1", false, 6000}};
    case C::Group:
      return {{"control = 0 AND ?1 = ?1", false, 5000}, {"control = 0 AND contact = ?1", true, 2000}};
    case C::Control:
      return {{"control = 1 AND ?1 = ?1", false, 1000}, {"control = 1 AND contact = ?1", true, 16}};
  }
  return {};
}

// A kind missing here is queued by send as ordinary and counts against the caps for messages.
bool is_control(PayloadKind k) {
  switch (k) {
    case PayloadKind::GroupInvite:
    case PayloadKind::GroupInbox:
    case PayloadKind::GroupRoster:
    case PayloadKind::GroupLeave:
    case PayloadKind::GroupEpoch: return true;
    default: return false;
  }
}

// Whether the payload reads back whole under its own decoder.
bool fits(const Payload& p) {
  // The encoding is plaintext, so it is wiped before returning, whatever the decoder said.
  Bytes bytes = p.to_vec();
  const bool ok = payload::decode_exact(bytes).has_value();
  wipe_bytes(bytes);
  return ok;
}

}  // namespace

// Only these kinds are kept by send in the conversation and linked to their outbox rows; the rest
// leave no trace in the message list.
bool is_message(PayloadKind k) {
  return k == PayloadKind::Text || k == PayloadKind::PaymentRequest || k == PayloadKind::Paid;
}

// The row's tag is part of the associated data, so the item opens only with the tag it was sealed
// under. Anything that reseals a row must reuse its tag, as release_waiting_outbox does.
Result<Bytes, ChatError> ChatOutbox::seal_outbox_item(ByteView tag_bytes, const OutboxItem& item) const {
  Bytes plain = encode_outbox_item(item);
  auto sealed = c_.seal_under(aad("outbox", tag_bytes), plain);
  wipe_bytes(plain);
  return sealed;
}

Result<OutboxItem, ChatError> ChatOutbox::open_outbox_item(ByteView tag_bytes, ByteView sealed) const {
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("outbox", tag_bytes), sealed));
  return read_outbox_item(plain.view());
}

// Checks the caps, then stores the sealed row and returns its id. Without a destination the row is
// stored with ready = 0 and stays out of ready_outbox until release_waiting_outbox fills the
// address in.
Result<std::int64_t, ChatError> ChatOutbox::enqueue_outbox(std::int64_t session, std::int64_t contact,
                                                          const std::optional<Hash256>& destination,
                                                          const std::optional<Route>& route, ByteView envelope,
                                                          OutboxClass cls) {
  for (const Cap& cap : caps_of(cls)) {
    const std::int64_t n = SOLVENBY_TRY(ChatMeta(c_).count_outbox(cap.condition, cap.per_contact ? contact : 0));
    // The limit is the highest number of rows allowed: with 499 ordinary rows for a contact the
    // 500th is accepted, and with 500 the next is refused.
    if (n >= cap.limit) return fail(ChatError::of(ChatError::Kind::OutboxFull));
  }
  // The tag is random because it is needed for sealing, before the insert has produced a row id.
  std::array<std::uint8_t, 16> row_tag{};
  if (!c_.random_->fill(row_tag)) return fail(ChatError::of(ChatError::Kind::Random));
  OutboxItem item{destination.value_or(Hash256{}), route, Bytes(envelope.begin(), envelope.end())};
  const Bytes sealed = SOLVENBY_TRY(seal_outbox_item(row_tag, item));
  SOLVENBY_TRY(c_.exec("INSERT INTO outbox (tag, session, contact, ready, sealed, control)\n"
                    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    {ByteView(row_tag), session, contact, std::int64_t{destination ? 1 : 0}, ByteView(sealed),
                     std::int64_t{cls == OutboxClass::Control ? 1 : 0}}));
  // Read right after the insert: a later insert on the same connection would replace this value.
  return sqlite3_last_insert_rowid(c_.db());
}

// Lists the rows ready to post, oldest first. Rows are collected before any is opened, so the
// deletes below do not run while the SELECT is still stepping over the same table.
Result<std::vector<Delivery>, ChatError> ChatOutbox::ready_outbox(std::size_t* dropped) {
  struct Row {
    std::int64_t id, contact;
    Bytes tag, sealed;
  };
  std::vector<Row> rows;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT id, tag, contact, sealed FROM outbox WHERE ready = 1 ORDER BY id"));
    // The column order differs from the field order of Row: contact is column 2 and tag is column
    // 1.
    while (SOLVENBY_TRY(next_row(*st)))
      rows.push_back(Row{SOLVENBY_TRY(int_at(*st, 0)), SOLVENBY_TRY(int_at(*st, 2)), SOLVENBY_TRY(blob_at(*st, 1)),
                         SOLVENBY_TRY(blob_at(*st, 3))});
  }
  std::vector<Delivery> out;
  std::size_t bad = 0;
  for (const Row& row : rows) {
    auto item = open_outbox_item(row.tag, row.sealed);
    if (!item) {
      // A row that can never be read would stop every round: it goes.
      if (!item.error().is(ChatError::Kind::Decrypt) && !item.error().is(ChatError::Kind::Damaged))
        return fail(std::move(item).error());
      // Only a row that fails to decrypt or decode is deleted and counted in bad. Other errors end
      // the call, since the row itself may be sound.
      SOLVENBY_TRY(delete_outbox_item(row.id));
      ++bad;
      continue;
    }
    std::optional<Route> route;
    // Addresses run parallel to relays, one for each. A stored route without any is filled with
    // the destination: three relays give three copies of it. An item with no route at all stays
    // empty here, and delivery_target looks the relays up.
    if (item->route) {
      route = item->route->addresses.empty()
                  ? Route{item->route->relays, AddressList(item->route->relays.size(), item->destination)}
                  : *item->route;
    }
    out.push_back(SOLVENBY_TRY(delivery_target(row.id, row.contact, item->destination, route, item->envelope)));
  }
  if (dropped) *dropped = bad;
  return out;
}

Result<Delivery, ChatError> ChatOutbox::delivery_target(std::int64_t id, std::int64_t contact, const Hash256& address,
                                                       const std::optional<Route>& route, ByteView envelope) const {
  Delivery d;
  d.id = id;
  d.contact = contact;
  d.address = address;
  d.envelope.assign(envelope.begin(), envelope.end());
  // A route that is given is used as it is, even if its relay list is empty; only a missing one is
  // looked up by address and contact.
  Route to = route ? *route : SOLVENBY_TRY(ChatRelays(c_).delivery_relays(address, contact));
  d.relays = std::move(to.relays);
  d.addresses = std::move(to.addresses);
  return d;
}

Result<void, ChatError> ChatOutbox::delete_outbox_item(std::int64_t id) {
  return c_.exec("DELETE FROM outbox WHERE id = ?1", {id});
}

// Keyed by outbox row, not by message: a message sent over several sessions has one link per
// envelope, and send_state needs only one of them posted.
Result<void, ChatError> ChatOutbox::mark_posted(std::int64_t outbox_id) {
  return c_.exec("UPDATE message_posts SET posted = 1 WHERE outbox = ?1", {outbox_id});
}

// Reduces all envelopes of a message to a count, whether any was posted, and whether any is still
// queued. Two envelopes with one posted and one queued give 2, 1, 1 and read as Posted; two that
// are gone unposted give 2, 0, 0 and read as NotSent.
Result<SendState, ChatError> ChatOutbox::send_state(ByteView message_tag) const {
  // A row still waiting for a group member's link counts as an envelope
  // on its way, as an outbox row does.
  auto st = SOLVENBY_TRY(c_.statement(
      "SELECT COUNT(*), IFNULL(MAX(posted), 0), IFNULL(MAX(live), 0) FROM (\n"
      "  SELECT p.posted AS posted, o.id IS NOT NULL AS live\n"
      "    FROM message_posts p LEFT JOIN outbox o ON o.id = p.outbox WHERE p.message = ?1\n"
      "  UNION ALL SELECT 0, g.id IS NOT NULL\n"
      "    FROM waiting_posts w LEFT JOIN group_waiting g ON g.id = w.waiting WHERE w.message = ?1)"));
  SOLVENBY_TRY(bind_all(*st, {message_tag}));
  if (!SOLVENBY_TRY(next_row(*st))) return SendState::Unknown;
  // An aggregate without GROUP BY yields a row even when nothing matches, so a count of 0 is what
  // tells that the message has no envelopes.
  if (SOLVENBY_TRY(int_at(*st, 0)) == 0) return SendState::Unknown;
  if (SOLVENBY_TRY(int_at(*st, 1)) != 0) return SendState::Posted;
  return SOLVENBY_TRY(int_at(*st, 2)) != 0 ? SendState::Waiting : SendState::NotSent;
}

// Once a session's peer mailbox is known, its waiting rows get that address and become ready. They
// are read in full first, as the loop updates the table being selected from.
Result<void, ChatError> ChatOutbox::release_waiting_outbox(std::int64_t session, const Hash256& peer_mailbox) {
  struct Row {
    std::int64_t id;
    Bytes tag, sealed;
  };
  std::vector<Row> rows;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT id, tag, sealed FROM outbox WHERE session = ?1 AND ready = 0"));
    SOLVENBY_TRY(bind_all(*st, {session}));
    while (SOLVENBY_TRY(next_row(*st)))
      rows.push_back(Row{SOLVENBY_TRY(int_at(*st, 0)), SOLVENBY_TRY(blob_at(*st, 1)), SOLVENBY_TRY(blob_at(*st, 2))});
  }
  for (const Row& row : rows) {
    OutboxItem item = SOLVENBY_TRY(open_outbox_item(row.tag, row.sealed));
    item.destination = peer_mailbox;
    const Bytes sealed = SOLVENBY_TRY(seal_outbox_item(row.tag, item));
    // The flag and the resealed item change in one statement, so a row is never ready while its
    // item still lacks the destination.
    SOLVENBY_TRY(c_.exec("UPDATE outbox SET ready = 1, sealed = ?1 WHERE id = ?2", {ByteView(sealed), row.id}));
  }
  return {};
}

// Shapes one payload for the session it goes to, as a peer without per-relay addresses must be
// reached at a base address. Id and time are kept, so all copies remain the same message. It can
// write relay records, so it is more than a conversion.
Result<Payload, ChatError> ChatOutbox::prepare_delivery(const SessionRecord& record, const Payload& payload,
                                                       std::uint64_t now) {
  const bool legacy = record.has(session_flag::peer_lacks_addresses);
  switch (payload.kind()) {
    case PayloadKind::Relays: {
      RelaysBody body = std::get<RelaysBody>(payload.body);
      if (legacy) {
        // The base address comes from this session's mailbox key. A peer that lacks per-relay
        // addresses gets none in the body, so the base address is opened on the announced relays
        // before the list is cleared.
        const Hash256 base = seal::seed_mailbox_address(record.mailbox_key.view());
        SOLVENBY_TRY(ChatRelays(c_).expose_mailbox(base, body.relays));
        SOLVENBY_TRY(ChatRelays(c_).shorten_exposure(base, body.relays, now));
        body.addresses.clear();
      } else {
        // Whatever addresses the caller put in the body are replaced by ones registered for this
        // session's own key, so two sessions are not given one shared list.
        body.addresses = SOLVENBY_TRY(ChatRelays(c_).register_address(record.mailbox_key, body.relays));
      }
      return Payload(payload.id, payload.time, std::move(body));
    }
    case PayloadKind::GroupInbox: {
      if (!legacy) return payload;
      const auto& in = std::get<GroupInboxBody>(payload.body);
      // The contact is looked up before the inbox is exposed, so a session whose contact is gone
      // changes no relay state.
      if (!SOLVENBY_TRY(ChatContacts(c_).contact_by_id(record.contact))) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
      // A peer without per-relay addresses reads the inbox at its base
      // address, so it is served on every pinned relay.
      SOLVENBY_TRY(ChatRelays(c_).announce_and_expose(in.inbox));
      // Only the group and inbox are copied; the stamp, relays and addresses keep their default
      // values.
      GroupInboxBody plain;
      plain.group = in.group;
      plain.inbox = in.inbox;
      return Payload(payload.id, payload.time, std::move(plain));
    }
    case PayloadKind::GroupRoster: {
      if (!legacy) return payload;
      GroupRosterBody body = std::get<GroupRosterBody>(payload.body);
      // The members' relays and inbox addresses stay, so such a peer still has a base address for
      // each member.
      for (RosterMember& m : body.members) m.addresses.clear();
      return Payload(payload.id, payload.time, std::move(body));
    }
    default: return payload;
  }
}

// Encrypts the body for the chosen sessions and queues one row for each. It opens no transaction
// of its own, and an error partway leaves earlier writes to the caller's rollback, as in
// announce_to_contacts. The result lists only rows that can be posted now, so it may be empty on
// success.
Result<std::vector<Delivery>, ChatError> ChatOutbox::send(std::int64_t contact_id, const PayloadBody& body,
                                                         std::uint64_t now) {
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  const Payload payload(pid, now, body);
  if (!fits(payload)) return fail(ChatError::of(ChatError::Kind::TooLong));
  const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_id(contact_id));
  if (!contact) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
  std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).sessions_of(contact_id));

  std::vector<SessionRecord> chosen;
  if (std::any_of(sessions.begin(), sessions.end(),
                  [](const SessionRecord& s) { return s.has(session_flag::answered); })) {
    // Sorts unanswered sessions to the front and the rest by start, so the last is the newest
    // answered one. With answered sessions started at 10 and 30 and an unanswered one at 50, the
    // one from 30 is used.
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionRecord& a, const SessionRecord& b) {
      const bool aa = a.has(session_flag::answered), ba = b.has(session_flag::answered);
      return aa != ba ? !aa : a.started < b.started;
    });
    chosen.push_back(sessions.back());
  } else {
    // With no answered session, a copy goes over each session that still has an unanswered code.
    for (const SessionRecord& s : sessions)
      if (s.unanswered_code()) chosen.push_back(s);
  }
  if (chosen.empty()) return fail(ChatError::unreadable("no session; reconnect first"));

  const OutboxClass cls = is_control(payload.kind()) ? OutboxClass::Control : OutboxClass::Ordinary;
  std::vector<Delivery> out;
  std::vector<std::int64_t> rows;
  for (const SessionRecord& s : chosen) {
    const Payload prepared = SOLVENBY_TRY(prepare_delivery(s, payload, now));
    // Checked again for each session, since preparing can add addresses and make the payload
    // longer than the one that passed above.
    if (!fits(prepared)) return fail(ChatError::of(ChatError::Kind::TooLong));
    olm::Session session = SOLVENBY_TRY(ChatContacts(c_).load_session(s));
    const Bytes envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, prepared));
    // Encrypting moves the session's ratchet on. The new state has to be stored with the envelope,
    // or the next send would load the old state and use the same message key twice.
    SOLVENBY_TRY(ChatContacts(c_).update_session(s, session));
    const bool known = s.has(session_flag::has_peer_mailbox);
    const std::optional<Hash256> destination = known ? std::optional<Hash256>(s.peer_mailbox) : std::nullopt;
    const std::int64_t row = SOLVENBY_TRY(enqueue_outbox(s.id, contact_id, destination, std::nullopt, envelope, cls));
    rows.push_back(row);
    // The row is queued but waits for the peer's mailbox, so there is no delivery to hand back
    // yet. Its id is already in rows and is still linked to the message.
    if (!known) continue;
    Route to = SOLVENBY_TRY(ChatRelays(c_).delivery_relays(s.peer_mailbox, contact_id));
    out.push_back(Delivery{row, contact_id, s.peer_mailbox, std::move(to.relays), std::move(to.addresses), envelope});
  }
  if (is_message(payload.kind())) {
    // Stored once, from the payload as the caller gave it, however many sessions carried a copy.
    // The tag computed next is the one store_message used, which lets send_state find these rows.
    SOLVENBY_TRY(store_message(*contact, 1, payload, now));
    const Hash256 message = message_tag(*contact, 1, payload.id);
    for (const std::int64_t row : rows)
      SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO message_posts (outbox, message) VALUES (?1, ?2)",
                        {row, message.view()}));
  }
  return out;
}

// The tag covers 49 bytes: the contact's key, the direction at 32 and the payload id from 33. The
// same payload seen again yields the same tag, and the direction byte keeps a sent and a received
// payload with equal ids apart.
Hash256 ChatOutbox::message_tag(const ChatContact& contact, std::uint8_t direction, const Id16& payload_id) const {
  std::array<std::uint8_t, 32 + 1 + 16> what{};
  std::copy(contact.curve25519.bytes.begin(), contact.curve25519.bytes.end(), what.begin());
  what[32] = direction;
  std::copy(payload_id.begin(), payload_id.end(), what.begin() + 33);
  return c_.tag("message", what);
}

// Stores a message once and returns the event to show. An empty result means the tag was already
// there, so a repeated delivery raises no second event.
Result<std::optional<ChatEvent>, ChatError> ChatOutbox::store_message(const ChatContact& contact,
                                                                     std::uint8_t direction, const Payload& payload,
                                                                     std::uint64_t time) {
  const Hash256 message_tag = this->message_tag(contact, direction, payload.id);

  // One buffer, large enough for any payload, so nothing is copied on the
  // way and one wipe clears it.
  codec::Writer w(payload::kEncodeReserve + 9);
  // Direction takes 1 byte and time 8, so the payload starts at 9; messages reads it back at these
  // offsets.
  codec::write_u8(w, direction);
  codec::write_u64(w, time);
  payload.encode(w);
  Bytes plain = w.take();
  auto sealed = c_.seal_under(message_aad(contact.curve_tag, message_tag.view()), plain);
  wipe_bytes(plain);
  // The error is returned only after the wipe above, so the plaintext is cleared on failure too.
  if (!sealed) return fail(std::move(sealed).error());
  SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO messages (contact, tag, body) VALUES (?1, ?2, ?3)",
                    {contact.id, message_tag.view(), ByteView(*sealed)}));
  // INSERT OR IGNORE succeeds on a duplicate, so the change count is the only sign of it. The
  // check must also precede the use of the last row id, which an ignored insert does not update.
  if (sqlite3_changes(c_.db()) == 0) return std::optional<ChatEvent>();
  // Sending moves the read marker to our own message, so neither it nor anything before it is
  // counted as new.
  if (direction == 1) SOLVENBY_TRY(ChatMeta(c_).set_read_marker(contact.id, sqlite3_last_insert_rowid(c_.db())));
  auto item = std::make_unique<MessageItem>();
  item->payload = payload;
  item->stored_at = time;
  item->outgoing = direction != 0;
  return std::optional<ChatEvent>(ChatEvent{ChatEvent::NewMessage{contact.id, std::move(item)}});
}

// The app core's lists.

Result<std::vector<MessageItem>, ChatError> ChatOutbox::messages(std::int64_t contact_id, std::uint32_t limit) const {
  const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_id(contact_id));
  if (!contact) return fail(ChatError::of(ChatError::Kind::NoSuchContact));
  auto st = SOLVENBY_TRY(c_.statement("SELECT tag, body FROM messages WHERE contact = ?1 ORDER BY id DESC LIMIT ?2"));
  SOLVENBY_TRY(bind_all(*st, {contact_id, static_cast<std::int64_t>(limit)}));
  std::vector<MessageItem> out;
  while (SOLVENBY_TRY(next_row(*st))) {
    const Bytes message_tag = SOLVENBY_TRY(blob_at(*st, 0));
    const Bytes sealed = SOLVENBY_TRY(blob_at(*st, 1));
    const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), message_aad(contact->curve_tag, message_tag), sealed));
    if (plain.empty()) return fail(ChatError::damage("message"));
    // Guards the 9-byte header: subspan(9) below needs at least that much.
    if (plain.size() < 9) return fail(ChatError::damage("short record"));
    auto payload = payload::decode_exact(plain.view().subspan(9));
    if (!payload) return fail(ChatError::damage("message"));
    // Unlike ready_outbox, an unreadable row here fails the whole list and is not deleted.
    MessageItem& m = out.emplace_back();
    m.outgoing = plain.data()[0] != 0;
    m.stored_at = SOLVENBY_TRY(read_u64_at(plain.view(), 1));
    m.payload = std::move(*payload);
    // The state is looked up for sent messages only; received ones keep the default.
    if (m.outgoing) m.state = SOLVENBY_TRY(send_state(message_tag));
  }
  // The query takes the newest rows first so that LIMIT drops the old ones. With ids 1 to 10 and a
  // limit of 3 it yields 10, 9, 8, turned here into 8, 9, 10.
  std::reverse(out.begin(), out.end());
  return out;
}

Result<void, ChatError> ChatOutbox::mark_read(std::int64_t contact) {
  auto st = SOLVENBY_TRY(c_.statement("SELECT MAX(id) FROM messages WHERE contact = ?1"));
  SOLVENBY_TRY(bind_all(*st, {contact}));
  if (!SOLVENBY_TRY(next_row(*st))) return {};
  auto max = st->opt_int64(0);
  if (!max) return fail(storage(max.error()));
  // MAX over no rows is NULL: a conversation without messages leaves the marker as it was.
  if (!*max) return {};
  const std::int64_t id = **max;
  return ChatMeta(c_).set_read_marker(contact, id);
}

// Queues our relay announcement on a session. It also succeeds without queuing anything when the
// peer's mailbox is unknown, the flag is already set or we have no relays. The flag on the record
// tells the cases apart, and the caller must save both record and session, which change in memory
// only.
Result<void, ChatError> ChatOutbox::queue_announcement(SessionRecord& record, olm::Session& session,
                                                      std::uint64_t now) {
  if (!record.has(session_flag::has_peer_mailbox) || record.has(session_flag::limit_inbox_exposure)) return {};
  Route own = SOLVENBY_TRY(ChatRelays(c_).own_addresses_for(record.mailbox_key));
  if (own.relays.empty()) return {};
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  const std::uint64_t version = SOLVENBY_TRY(ChatRelays(c_).read_own_relays()).first;
  const Payload payload(pid, now, RelaysBody{version, std::move(own.relays), std::move(own.addresses)});
  const Bytes envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, payload));
  SOLVENBY_TRY(enqueue_outbox(record.id, record.contact, record.peer_mailbox, std::nullopt, envelope,
                              OutboxClass::Ordinary));
  // Set only after the row is queued, so a failed attempt is not taken for a finished one.
  record.set(session_flag::limit_inbox_exposure, true);
  return {};
}

// Sends our current fallback key to contacts who have not had this version, and returns how many
// could not be told. Having no key of our own gives 0.
Result<std::uint64_t, ChatError> ChatOutbox::announce_to_contacts(std::uint64_t now) {
  const auto own = SOLVENBY_TRY(ChatInvites(c_).own_fallback_key());
  if (!own) return 0;
  std::vector<std::int64_t> contacts;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT DISTINCT contact FROM sessions ORDER BY contact"));
    while (SOLVENBY_TRY(next_row(*st))) contacts.push_back(SOLVENBY_TRY(int_at(*st, 0)));
  }
  std::uint64_t not_told = 0;
  for (std::int64_t id : contacts) {
    const auto contact = SOLVENBY_TRY(ChatContacts(c_).contact_by_id(id));
    if (!contact) continue;
    ReconnectRecord rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(*contact));
    // With version 4 current, a contact marked 4 is skipped and one marked 3 is sent the key, so
    // the call can be repeated without sending twice.
    if (rec.sent_fallback >= own->version) continue;
    // The queued message and the contact's mark commit together. Apart, a failure between them
    // could leave a contact marked but never told, or told again on the next call.
    auto told = c_.transaction([&]() -> Result<void, ChatError> {
      SOLVENBY_TRY(send(id, FallbackBody{FallbackKey{own->version, own->key}}, now));
      rec.sent_fallback = own->version;
      return ChatContacts(c_).save_reconnect(*contact, rec);
    });
    if (!told) {
      const ChatError& e = told.error();
      // This contact's transaction rolled back; others already told stay told.
      if (e.is(ChatError::Kind::UnansweredCodes) || e.is(ChatError::Kind::Unreadable) ||
          e.is(ChatError::Kind::OutboxFull)) {
        ++not_told;
        continue;
      }
      // Errors beyond these three are not tied to one contact, so they end the run.
      return fail(std::move(told).error());
    }
  }
  return not_told;
}

Result<void, ChatError> ChatOutbox::announce_on_session(SessionRecord& record, std::uint64_t now) {
  // By hand: a full outbox or no own relay pinned yet rolls back, and the tick goes on.
  auto tx = sql::Transaction::begin(c_.db());
  if (!tx) return fail(storage(tx.error()));
  olm::Session session = SOLVENBY_TRY(ChatContacts(c_).load_session(record));
  auto queued = queue_announcement(record, session, now);
  if (!queued) {
    if (queued.error().is(ChatError::Kind::OutboxFull)) return {};  // rolls back; next tick
    return fail(std::move(queued).error());
  }
  // No own relay pinned yet: rolls back what looking for one wrote (the
  // announcement marked due, kept only once one is sent); the tick goes on.
  if (!record.has(session_flag::limit_inbox_exposure)) return {};
  // The peer now has our per-relay addresses: the base address may go.
  if (!record.has(session_flag::peer_lacks_addresses))
    SOLVENBY_TRY(ChatRelays(c_).shorten_exposure(seal::seed_mailbox_address(record.mailbox_key.view()), {}, now));
  // The record with its new flag, the advanced session and the queued envelope are committed as
  // one; returning before the commit undoes all three in the database.
  SOLVENBY_TRY(ChatContacts(c_).update_session(record, session));
  auto committed = tx->commit();
  if (!committed) return fail(storage(committed.error()));
  return {};
}

}  // namespace solvenby::messaging
