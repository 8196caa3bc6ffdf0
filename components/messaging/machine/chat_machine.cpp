/*
 * Sends payloads to contacts, restarts lost sessions through fallback keys, sorts incoming
 * envelopes to their handlers and runs the periodic upkeep. An envelope enters at receive, which
 * drops repeats, decodes it and picks the invite, group or session path by its mailbox. On the
 * session path it is decrypted and checked first, and one transaction then writes what follows
 * from it. The store is the only state the methods share; a session is worked on as a local object
 * and has to be saved after its last encryption.
 */
#include "messaging/machine/chat_machine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::messaging {

namespace {

constexpr std::uint64_t kFallbackLifetime = 2592000;  // 30 days

ChatError unreadable(const char* what) {
  return ChatError::unreadable(what);
}

}  // namespace

Result<std::vector<Delivery>, ChatError> ChatMachine::send(std::int64_t contact, const PayloadBody& body,
                                                          std::uint64_t now) {
  // The variant's index is taken as the payload kind, so the alternatives of PayloadBody must
  // stand in the order of the PayloadKind values. Kinds that are not messages are refused here,
  // before a transaction is opened.
  if (!is_message(static_cast<PayloadKind>(body.index())))
    return fail(ChatError::unreadable("sent by the chat core itself"));
  return store_.transaction([&] { return store_.outbox().send(contact, body, now); });
}

Result<std::vector<Delivery>, ChatError> ChatMachine::reconnect_all(std::uint64_t now) {
  const std::vector<std::int64_t> ids = SOLVENBY_TRY(store_.contacts().contacts_without_sessions());
  std::vector<Delivery> out;
  for (std::int64_t id : ids) {
    auto d = reconnect(id, now);
    // d is false after a failure and *d is empty when the contact has no way to be reached; both
    // are left out of the result without stopping the loop.
    if (d && *d) out.push_back(std::move(**d));
  }
  return out;
}

// An empty result means there is nothing to do yet: the contact is unconfirmed, or its fallback
// key, its inbox, the book entry for that inbox or the relays are missing. These are looked up
// before any key is made, so such a contact costs no session and no row.
Result<std::optional<Delivery>, ChatError> ChatMachine::reconnect(std::int64_t id, std::uint64_t now) {
  const auto contact = SOLVENBY_TRY(store_.contacts().contact_by_id(id));
  if (!contact || !contact->confirmed) return std::optional<Delivery>();
  const ReconnectRecord rec = SOLVENBY_TRY(store_.contacts().reconnect_record(*contact));
  if (!rec.fallback || !rec.inbox) return std::optional<Delivery>();
  if (!SOLVENBY_TRY(store_.relays().mailbox_book_entry(*rec.inbox))) return std::optional<Delivery>();
  const Route to = SOLVENBY_TRY(store_.relays().delivery_relays(*rec.inbox, id));
  if (to.relays.empty()) return std::optional<Delivery>();
  // The contact's fallback key takes the place of a one-time key, which is what lets a session
  // start without a fresh key from the other side.
  olm::Session session =
      SOLVENBY_TRY(olm::Session::outbound(store_.account(), contact->curve25519, rec.fallback->key, store_.random()));
  SessionRecord secret_holder;  // wipes the mailbox secret on every way out
  if (!store_.random().fill(secret_holder.mailbox_key.bytes)) return fail(ChatError::of(ChatError::Kind::Random));
  const Hash256& mailbox_key = secret_holder.mailbox_key;

  // With no own relay pinned the contact is skipped (reconnect_all skips a
  // contact on any failure), and what the look for pinned relays wrote (the
  // announcement marked due) is rolled back with the rest.
  struct Queued {
    std::int64_t row = 0;
    Bytes envelope;
  };
  const auto queued = store_.transaction([&]() -> Result<Queued, ChatError> {
    const Route own = SOLVENBY_TRY(store_.relays().own_addresses_for(mailbox_key));
    if (own.relays.empty()) return fail(ChatError::unreadable("no own relay pinned"));
    Id16 pid{};
    if (!store_.random().fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
    AgainBody again;
    again.name = SOLVENBY_TRY(store_.meta().own_name());
    again.reply_mailbox = seal::seed_mailbox_address(mailbox_key.view());
    again.relay_version = SOLVENBY_TRY(store_.relays().read_own_relays()).first;
    again.relays = own.relays;
    again.addresses = own.addresses;
    const Payload payload(pid, now, std::move(again));
    Queued q;
    // Encrypting moves the ratchet on, so it comes before insert_session. A session stored earlier
    // would hold the old state, and the next message would use a message key a second time.
    q.envelope = SOLVENBY_TRY(store_.contacts().encrypt_payload(session, payload));
    // The peer's mailbox is still unknown and is passed as nullopt; the welcome that answers this
    // message brings it.
    const std::int64_t sid = SOLVENBY_TRY(
        store_.contacts().insert_session(*contact, mailbox_key, std::nullopt, contact->ed25519, session, false, true, now));
    q.row = SOLVENBY_TRY(
        store_.outbox().enqueue_outbox(sid, id, rec.inbox, std::nullopt, q.envelope, OutboxClass::FirstMessage));
    return q;
  });
  if (!queued) return fail(queued.error());
  return std::optional<Delivery>(
      SOLVENBY_TRY(store_.outbox().delivery_target(queued->row, id, *rec.inbox, std::nullopt, queued->envelope)));
}

Result<ChatEvent, ChatError> ChatMachine::receive(const Hash256& mailbox, ByteView envelope_bytes, std::uint64_t now) {
  // The answers to a hello, an again and a welcome all carry our fallback key, so one has to exist
  // before any of them is handled. It is saved on its own, ahead of the envelope's transaction.
  if (!SOLVENBY_TRY(store_.invites().has_own_fallback_key()))
    SOLVENBY_TRY(rotate_fallback_key(now));

  const Hash256 digest = hashes::sha256(envelope_bytes);
  const Hash256 seen = store_.meta().tag("envelope", digest.view());
  // A repeated envelope is a quiet success, not an error. The check comes before decryption
  // because the ratchet has moved past a message already read, so a second try would fail. An
  // envelope refused on the session path before its transaction gets no seen mark and can be tried
  // again.
  if (SOLVENBY_TRY(store_.invites().seen_before(seen)))
    return ChatEvent{ChatEvent::Nothing{}};

  auto decoded = envelope::decode(envelope_bytes);
  if (!decoded) return fail(unreadable("envelope"));
  const Envelope env = std::move(*decoded);
  std::optional<olm::PreKeyInfo> prekey;
  if (env.kind == Envelope::Kind::PreKey) {
    auto info = olm::read_prekey(env.body);
    if (!info) return fail(unreadable("olm"));
    prekey = *info;
  }

  const Hash256 inbox = store_.meta().tag("inbox", mailbox.view());
  // A mailbox is looked up first among the invites, then among the groups, and what is left goes
  // to the contact sessions.
  if (const auto invite = SOLVENBY_TRY(store_.invites().invite_on_mailbox(inbox))) {
    if (!prekey) return fail(unreadable("first message must start a session"));
    // handle_hello removes the invite's one-time key from the account when it marks the invite
    // used. Checked here, a second hello gets InviteUsed, not a failure to open a session.
    if (invite->used) return fail(ChatError::of(ChatError::Kind::InviteUsed));
    return handle_hello(invite->tag, invite->sealed, *prekey, env.body, seen, now);
  }
  if (auto group = SOLVENBY_TRY(store_.groups().query_groups("inbox_tag = ?1", inbox.view())))
    return store_.groups().receive_group_link(*group, env, prekey, seen, now);
  return receive_on_session(inbox, env, prekey, seen, now);
}

// Works in two stages. Everything up to the transaction reads and refuses without writing; the
// transaction then updates the session, the contact and the outbox together with the seen mark. A
// new payload kind needs its refusals in the first switch and its effects in the second.
Result<ChatEvent, ChatError> ChatMachine::receive_on_session(const Hash256& inbox, const Envelope& env,
                                                           const std::optional<olm::PreKeyInfo>& prekey,
                                                           const Hash256& seen, std::uint64_t now) {
  std::vector<SessionRecord> found = SOLVENBY_TRY(store_.contacts().sessions_on_mailbox(inbox));
  if (found.empty()) {
    // The lookup joins the contact; a session row left without one shows
    // here as a row the join dropped.
    if (SOLVENBY_TRY(store_.contacts().mailbox_has_session(inbox)))
      return fail(ChatError::damage("session without contact"));
    return fail(unreadable("unknown mailbox"));
  }
  SessionRecord record = std::move(found.back());
  const auto contact_row = SOLVENBY_TRY(store_.contacts().contact_by_id(record.contact));
  if (!contact_row) return fail(ChatError::damage("session without contact"));
  ChatContact contact = *contact_row;
  olm::Session session = SOLVENBY_TRY(store_.contacts().load_session(record));

  // The envelope kind is handed on as the Olm message type, so its values must match Olm's, where
  // 0 is a pre-key message.
  auto opened = session.decrypt(olm::Message{static_cast<std::uint8_t>(env.kind), env.body});
  if (!opened) {
    // Decryption with the known session is tried first, because a contact may go on sending
    // pre-key messages until it has our answer. Only one that fails and names our own fallback key
    // is taken for a restart.
    if (prekey && SOLVENBY_TRY(store_.invites().is_own_fallback_key(prekey->one_time_key)))
      return handle_again(contact, *prekey, env.body, seen, now);
    return fail(unreadable("decrypt"));
  }
  auto decoded = payload::decode_exact(opened->view());
  // The plaintext is wiped before the decoding result is looked at, so a malformed payload does
  // not leave it behind.
  opened->clear();
  if (!decoded) return fail(unreadable("payload"));
  const Payload payload = std::move(*decoded);

  switch (payload.kind()) {
    case PayloadKind::Hello: return fail(unreadable("unexpected hello"));
    case PayloadKind::Again: return fail(unreadable("unexpected again"));
    case PayloadKind::GroupHello: return fail(unreadable("unexpected group session"));
    case PayloadKind::Welcome: {
      // A welcome answers a session we started, and does so once; a second one could otherwise
      // move the peer's mailbox.
      if (!record.has(session_flag::we_started) || record.has(session_flag::welcomed))
        return fail(unreadable("unexpected welcome"));
      const auto& w = std::get<WelcomeBody>(payload.body);
      if (SOLVENBY_TRY(store_.contacts().mailbox_in_use(w.reply_mailbox)) || SOLVENBY_TRY(store_.contacts().out_address_in_use(w.reply_mailbox)))
        return fail(unreadable("mailbox already in use"));
      SOLVENBY_TRY(store_.contacts().mailbox_unused(w.reply_mailbox, w.addresses));
      break;
    }
    case PayloadKind::Relays:
      if (record.has(session_flag::has_peer_mailbox))
        SOLVENBY_TRY(store_.contacts().mailbox_unused(record.peer_mailbox, std::get<RelaysBody>(payload.body).addresses));
      break;
    default: break;
  }

  // A confirmed contact keeps its signing key, so a session made under another one is refused. An
  // unconfirmed contact takes the session's key in the transaction below.
  if (contact.confirmed && contact.ed25519 != record.peer_ed25519)
    return fail(ChatError::of(ChatError::Kind::IdentityChanged));

  return store_.transaction([&]() -> Result<ChatEvent, ChatError> {
    // Reaching this point means that the peer's message decrypted, which is enough to count the
    // session as answered and to undo a cancellation.
    record.started = now;
    record.set(session_flag::answered, true);
    record.set(session_flag::cancelled, false);
    if (!contact.confirmed) {
      contact.ed25519 = record.peer_ed25519;
      contact.confirmed = true;
      SOLVENBY_TRY(store_.contacts().update_contact_record(contact));
      SOLVENBY_TRY(store_.contacts().replace_session(contact));
    }
    bool announce = false;
    // The first payload with addresses ends the restricted state of the session. The announcement
    // itself waits until after the switch, since a welcome fills in record.peer_mailbox there.
    if (record.has(session_flag::peer_lacks_addresses) && has_addresses(payload)) {
      record.set(session_flag::peer_lacks_addresses, false);
      record.set(session_flag::limit_inbox_exposure, false);
      announce = true;
    }

    ChatEvent event{ChatEvent::Nothing{}};
    switch (payload.kind()) {
      case PayloadKind::Welcome: {
        const auto& w = std::get<WelcomeBody>(payload.body);
        record.set(session_flag::welcomed, true);
        record.peer_mailbox = w.reply_mailbox;
        record.set(session_flag::has_peer_mailbox, true);
        SOLVENBY_TRY(store_.contacts().set_session_out_tag(record.id, w.reply_mailbox));
        SOLVENBY_TRY(store_.contacts().set_contact_name(contact, w.name));
        SOLVENBY_TRY(store_.relays().update_contact_relays(contact, w.relay_version, w.relays));
        // A welcome without addresses passes only on a session already marked as lacking them.
        // Otherwise the failure rolls back the rows written just above. Clearing
        // limit_inbox_exposure here also keeps the shorten_exposure_of call below from running.
        if (w.addresses.empty()) {
          if (!record.has(session_flag::peer_lacks_addresses))
            return fail(unreadable("an older wallet's first message: it must update"));
          record.set(session_flag::limit_inbox_exposure, false);
          SOLVENBY_TRY(store_.relays().announce_and_expose(seal::seed_mailbox_address(record.mailbox_key.view())));
        }
        SOLVENBY_TRY(store_.relays().save_mailbox_book(w.reply_mailbox, BookEntry{w.relay_version, w.relays, w.addresses}));
        SOLVENBY_TRY(store_.outbox().release_waiting_outbox(record.id, w.reply_mailbox));
        const Payload fallback = SOLVENBY_TRY(store_.invites().fallback_payload(now));
        SOLVENBY_TRY(store_.contacts().note_reconnect(contact, std::get<FallbackBody>(fallback.body).key.version));
        const Bytes envelope = SOLVENBY_TRY(store_.contacts().encrypt_payload(session, fallback));
        SOLVENBY_TRY(store_.outbox().enqueue_outbox(record.id, contact.id, w.reply_mailbox, std::nullopt, envelope,
                                    OutboxClass::FirstMessage));
        event.event = ChatEvent::Answered{contact.id};
        break;
      }
      case PayloadKind::Relays: {
        const auto& r = std::get<RelaysBody>(payload.body);
        if (record.has(session_flag::has_peer_mailbox))
          SOLVENBY_TRY(store_.relays().save_mailbox_book(record.peer_mailbox, BookEntry{r.relay_version, r.relays, r.addresses}));
        // Roster entries carry a member's relays and fallback key, so the rosters are marked only
        // when the update reports true; the fallback case below works the same way.
        if (SOLVENBY_TRY(store_.relays().update_contact_relays(contact, r.relay_version, r.relays)))
          SOLVENBY_TRY(store_.groups().mark_rosters_dirty(contact.curve25519));
        event.event = ChatEvent::RelaysReceived{contact.id};
        break;
      }
      case PayloadKind::Fallback:
        if (SOLVENBY_TRY(store_.invites().remember_reconnect(contact, std::get<FallbackBody>(payload.body).key, now)))
          SOLVENBY_TRY(store_.groups().mark_rosters_dirty(contact.curve25519));
        event.event = ChatEvent::FallbackReceived{contact.id};
        break;
      case PayloadKind::Text:
      case PayloadKind::PaymentRequest:
      case PayloadKind::Paid:
        if (auto stored = SOLVENBY_TRY(store_.outbox().store_message(contact, 0, payload, now))) event = std::move(*stored);
        break;
      default: {
        // The group code gets pointers to this very record and session. Answers encrypted on a
        // separately loaded copy would be lost when update_session writes this one.
        PreparedSession prepared{&record, &session};
        event = SOLVENBY_TRY(receive_group_control(contact, payload, prepared, now));
        break;
      }
    }

    if (announce) SOLVENBY_TRY(store_.outbox().queue_announcement(record, session, now));
    // The session's mailbox_tag is the blind index of its base address.
    if (record.has(session_flag::limit_inbox_exposure)) SOLVENBY_TRY(store_.relays().shorten_exposure_of(record.mailbox_tag, {}, now));
    // The session is moved away here, so every encryption must come before this line. The seen
    // mark commits with it: a failure leaves both unwritten and the envelope readable again.
    SOLVENBY_TRY(store_.contacts().update_session(record, std::move(session)));
    SOLVENBY_TRY(store_.invites().mark_seen(seen, now));
    return event;
  });
}

Result<std::uint64_t, ChatError> ChatMachine::tick(std::uint64_t now) {
  std::vector<SessionRecord> sessions = SOLVENBY_TRY(store_.contacts().all_sessions());
  for (SessionRecord& s : sessions) {
    // Without a peer mailbox there is nowhere to announce to, and a session with limited exposure
    // waits for receive_on_session to lift the limit.
    if (!s.has(session_flag::has_peer_mailbox) || s.has(session_flag::limit_inbox_exposure)) continue;
    SOLVENBY_TRY(store_.outbox().announce_on_session(s, now));
  }

  if (!SOLVENBY_TRY(store_.meta().announce_due())) return 0;
  const RelayList own = SOLVENBY_TRY(store_.relays().own_relays());
  const RelayPins pins = SOLVENBY_TRY(store_.relays().relay_pins());
  // The due mark stays in place while our relays are not all pinned, so a later tick tries again.
  // Below, it is deleted in the transaction that applies the relays, and a failure there keeps it
  // too.
  if (own.empty() || !all_relays_pinned(own, pins)) return 0;
  return store_.transaction([&]() -> Result<std::uint64_t, ChatError> {
    SOLVENBY_TRY(store_.meta().delete_announce_due());
    return store_.relays().apply_relays(own, now);
  });
}

Result<bool, ChatError> ChatMachine::maintain(std::uint64_t now) {
  const auto own = SOLVENBY_TRY(store_.invites().own_fallback_key());
  // A key made at 1000000 is kept through 3591999 and renewed at 3592000. A made time ahead of the
  // clock also leads to renewal, as does the 0 that handle_again sets when its own rotation fails.
  const bool keep = own && own->made <= now && now < checked::sat_add(own->made, kFallbackLifetime);
  if (!keep) {
    SOLVENBY_TRY(rotate_fallback_key(now));
    // Our roster entries carry the fallback key.
    SOLVENBY_TRY(store_.groups().mark_rosters_dirty(std::nullopt));
  }
  // Runs on each call, renewed or not, so telling the contacts does not depend on the key having
  // changed just now.
  SOLVENBY_TRY(store_.outbox().announce_to_contacts(now));
  return !keep;
}

}  // namespace solvenby::messaging
