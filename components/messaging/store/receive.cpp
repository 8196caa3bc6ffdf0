// The receiving side: one envelope from one of our mailboxes is told apart
// (a copy already read, a hello on an invite, a message on a session or a
// restart through our fallback key), opened and applied in one
// transaction together with its seen mark, so that it is taken whole or
// not at all and may be offered again. Also the seen marks, envelopes kept
// to be read later, and the pruning of what has expired.
#include <sqlite3.h>

#include <algorithm>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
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
using detail::next_row;
using detail::storage;

namespace {

constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kSeenLifetime = 5184000;  // 60 days
constexpr std::uint64_t kLaterWindow = 172800;    // two days
constexpr std::int64_t kLaterPerScope = 64;
constexpr std::int64_t kLaterPerSender = 4;

std::int64_t clamp_time(std::uint64_t t) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(t, kForever));
}

ChatError unreadable(const char* what) {
  return ChatError::unreadable(what);
}

}  // namespace

Result<ChatEvent, ChatError> ChatStore::receive(const Hash256& mailbox, ByteView envelope_bytes, std::uint64_t now) {
  if (!SOLVENBY_TRY(this->invites().has_own_fallback_key())) SOLVENBY_TRY(this->invites().rotate_fallback_key(now));

  const Hash256 digest = hashes::sha256(envelope_bytes);
  const Hash256 seen = core_.tag("envelope", digest.view());
  if (SOLVENBY_TRY(core_.query_int("SELECT EXISTS (SELECT 1 FROM seen WHERE tag = ?1)", {seen.view()})) != 0)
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

  const Hash256 inbox = core_.tag("inbox", mailbox.view());
  {
    Bytes invite_tag, invite_sealed;
    bool found = false, used = false;
    {
      auto st = SOLVENBY_TRY(core_.statement("SELECT tag, sealed, used FROM invites WHERE mailbox_tag = ?1"));
      SOLVENBY_TRY(bind_all(*st, {inbox.view()}));
      if (SOLVENBY_TRY(next_row(*st))) {
        found = true;
        invite_tag = SOLVENBY_TRY(blob_at(*st, 0));
        invite_sealed = SOLVENBY_TRY(blob_at(*st, 1));
        used = SOLVENBY_TRY(int_at(*st, 2)) != 0;
      }
    }
    if (found) {
      if (!prekey) return fail(unreadable("first message must start a session"));
      if (used) return fail(ChatError::of(ChatError::Kind::InviteUsed));
      return this->invites().handle_hello(invite_tag, invite_sealed, *prekey, env.body, seen, now);
    }
  }
  if (auto group = SOLVENBY_TRY(this->groups().query_groups("inbox_tag = ?1", inbox.view())))
    return this->groups().receive_group_link(*group, env, prekey, seen, now);
  return receive_on_session(inbox, env, prekey, seen, now);
}

Result<ChatEvent, ChatError> ChatStore::receive_on_session(const Hash256& inbox, const Envelope& env,
                                                           const std::optional<olm::PreKeyInfo>& prekey,
                                                           const Hash256& seen, std::uint64_t now) {
  std::vector<SessionRecord> found = SOLVENBY_TRY(this->contacts().sessions_on_mailbox(inbox));
  if (found.empty()) {
    // The lookup joins the contact; a session row left without one shows
    // here as a row the join dropped.
    if (SOLVENBY_TRY(core_.query_int("SELECT EXISTS (SELECT 1 FROM sessions WHERE mailbox_tag = ?1)", {inbox.view()})) != 0)
      return fail(ChatError::damage("session without contact"));
    return fail(unreadable("unknown mailbox"));
  }
  SessionRecord record = std::move(found.back());
  const auto contact_row = SOLVENBY_TRY(this->contacts().contact_by_id(record.contact));
  if (!contact_row) return fail(ChatError::damage("session without contact"));
  ChatContact contact = *contact_row;
  olm::Session session = SOLVENBY_TRY(this->contacts().load_session(record));

  auto opened = session.decrypt(olm::Message{static_cast<std::uint8_t>(env.kind), env.body});
  if (!opened) {
    if (prekey && SOLVENBY_TRY(this->invites().is_own_fallback_key(prekey->one_time_key)))
      return this->invites().handle_again(contact, *prekey, env.body, seen, now);
    return fail(unreadable("decrypt"));
  }
  auto decoded = payload::decode_exact(opened->view());
  opened->clear();
  if (!decoded) return fail(unreadable("payload"));
  const Payload payload = std::move(*decoded);

  switch (payload.kind()) {
    case PayloadKind::Hello: return fail(unreadable("unexpected hello"));
    case PayloadKind::Again: return fail(unreadable("unexpected again"));
    case PayloadKind::GroupHello: return fail(unreadable("unexpected group session"));
    case PayloadKind::Welcome: {
      if (!record.has(session_flag::we_started) || record.has(session_flag::welcomed))
        return fail(unreadable("unexpected welcome"));
      const auto& w = std::get<WelcomeBody>(payload.body);
      if (SOLVENBY_TRY(this->contacts().mailbox_in_use(w.reply_mailbox)) || SOLVENBY_TRY(this->contacts().out_address_in_use(w.reply_mailbox)))
        return fail(unreadable("mailbox already in use"));
      SOLVENBY_TRY(this->contacts().mailbox_unused(w.reply_mailbox, w.addresses));
      break;
    }
    case PayloadKind::Relays:
      if (record.has(session_flag::has_peer_mailbox))
        SOLVENBY_TRY(this->contacts().mailbox_unused(record.peer_mailbox, std::get<RelaysBody>(payload.body).addresses));
      break;
    default: break;
  }

  if (contact.confirmed && contact.ed25519 != record.peer_ed25519)
    return fail(ChatError::of(ChatError::Kind::IdentityChanged));

  return core_.transaction([&]() -> Result<ChatEvent, ChatError> {
    record.started = now;
    record.set(session_flag::answered, true);
    record.set(session_flag::cancelled, false);
    if (!contact.confirmed) {
      contact.ed25519 = record.peer_ed25519;
      contact.confirmed = true;
      SOLVENBY_TRY(this->contacts().update_contact_record(contact));
      SOLVENBY_TRY(this->contacts().replace_session(contact));
    }
    bool announce = false;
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
        SOLVENBY_TRY(this->contacts().set_session_out_tag(record.id, w.reply_mailbox));
        SOLVENBY_TRY(this->contacts().set_contact_name(contact, w.name));
        SOLVENBY_TRY(this->relays().update_contact_relays(contact, w.relay_version, w.relays));
        if (w.addresses.empty()) {
          if (!record.has(session_flag::peer_lacks_addresses))
            return fail(unreadable("an older wallet's first message: it must update"));
          record.set(session_flag::limit_inbox_exposure, false);
          SOLVENBY_TRY(this->relays().announce_and_expose(seal::seed_mailbox_address(record.mailbox_key.view())));
        }
        SOLVENBY_TRY(this->relays().save_mailbox_book(w.reply_mailbox, BookEntry{w.relay_version, w.relays, w.addresses}));
        SOLVENBY_TRY(this->outbox().release_waiting_outbox(record.id, w.reply_mailbox));
        const Payload fallback = SOLVENBY_TRY(this->invites().fallback_payload(now));
        SOLVENBY_TRY(this->contacts().note_reconnect(contact, std::get<FallbackBody>(fallback.body).key.version));
        const Bytes envelope = SOLVENBY_TRY(this->contacts().encrypt_payload(session, fallback));
        SOLVENBY_TRY(this->outbox().enqueue_outbox(record.id, contact.id, w.reply_mailbox, std::nullopt, envelope,
                                    OutboxClass::FirstMessage));
        event.event = ChatEvent::Answered{contact.id};
        break;
      }
      case PayloadKind::Relays: {
        const auto& r = std::get<RelaysBody>(payload.body);
        if (record.has(session_flag::has_peer_mailbox))
          SOLVENBY_TRY(this->relays().save_mailbox_book(record.peer_mailbox, BookEntry{r.relay_version, r.relays, r.addresses}));
        if (SOLVENBY_TRY(this->relays().update_contact_relays(contact, r.relay_version, r.relays)))
          SOLVENBY_TRY(this->groups().mark_rosters_dirty(contact.curve25519));
        event.event = ChatEvent::RelaysReceived{contact.id};
        break;
      }
      case PayloadKind::Fallback:
        if (SOLVENBY_TRY(this->invites().remember_reconnect(contact, std::get<FallbackBody>(payload.body).key, now)))
          SOLVENBY_TRY(this->groups().mark_rosters_dirty(contact.curve25519));
        event.event = ChatEvent::FallbackReceived{contact.id};
        break;
      case PayloadKind::Text:
      case PayloadKind::PaymentRequest:
      case PayloadKind::Paid:
        if (auto stored = SOLVENBY_TRY(this->outbox().store_message(contact, 0, payload, now))) event = std::move(*stored);
        break;
      default: {
        PreparedSession prepared{&record, &session};
        event = SOLVENBY_TRY(this->groups().receive_group_control(contact, payload, prepared, now));
        break;
      }
    }

    if (announce) SOLVENBY_TRY(this->outbox().queue_announcement(record, session, now));
    // The session's mailbox_tag is the blind index of its base address.
    if (record.has(session_flag::limit_inbox_exposure)) SOLVENBY_TRY(this->relays().shorten_exposure_of(record.mailbox_tag, {}, now));
    SOLVENBY_TRY(this->contacts().update_session(record, std::move(session)));
    SOLVENBY_TRY(this->invites().mark_seen(seen, now));
    return event;
  });
}

Result<void, ChatError> ChatInvites::mark_seen(const Hash256& seen, std::uint64_t now) {
  SOLVENBY_TRY(c_.exec("INSERT OR IGNORE INTO seen (tag, expires) VALUES (?1, ?2)",
                    {seen.view(), clamp_time(checked::sat_add(now, kSeenLifetime))}));
  return c_.exec("DELETE FROM later WHERE tag = ?1", {seen.view()});
}

ChatError ChatInvites::hold_for_later(const Hash256& scope, const Hash256& sender, const Hash256& seen,
                                    std::uint64_t now) {
  auto run = [&]() -> Result<void, ChatError> {
    {
      auto st = SOLVENBY_TRY(c_.statement("SELECT first_seen FROM later WHERE tag = ?1"));
      SOLVENBY_TRY(bind_all(*st, {seen.view()}));
      if (SOLVENBY_TRY(next_row(*st))) {
        const std::int64_t first = SOLVENBY_TRY(int_at(*st, 0));
        const std::uint64_t since = static_cast<std::uint64_t>(std::max<std::int64_t>(first, 0));
        if (now < checked::sat_add(since, kLaterWindow)) return fail(ChatError::of(ChatError::Kind::ReadLater));
        return fail(unreadable("waited too long to be read"));
      }
    }
    std::array<std::uint8_t, 64> both{};
    std::copy(scope.bytes.begin(), scope.bytes.end(), both.begin());
    std::copy(sender.bytes.begin(), sender.bytes.end(), both.begin() + 32);
    const Hash256 sender_tag = c_.tag("later-sender", both);
    const Hash256 scope_tag = c_.tag("later", scope.view());
    std::int64_t count = 0, from_sender = 0;
    {
      auto st = SOLVENBY_TRY(c_.statement(
          "SELECT COUNT(*), COALESCE(SUM(sender IS ?3), 0) FROM later\n"
          "                 WHERE scope = ?1 AND first_seen > ?2"));
      SOLVENBY_TRY(bind_all(*st, {scope_tag.view(), clamp_time(checked::sat_sub(now, kLaterWindow)),
                                  sender_tag.view()}));
      if (SOLVENBY_TRY(next_row(*st))) {
        count = SOLVENBY_TRY(int_at(*st, 0));
        from_sender = SOLVENBY_TRY(int_at(*st, 1));
      }
    }
    if (count >= kLaterPerScope || from_sender >= kLaterPerSender) return fail(unreadable("too many waiting to be read"));
    SOLVENBY_TRY(c_.exec("INSERT INTO later (tag, scope, first_seen, sender) VALUES (?1, ?2, ?3, ?4)",
                      {seen.view(), scope_tag.view(), clamp_time(now), sender_tag.view()}));
    return fail(ChatError::of(ChatError::Kind::ReadLater));
  };
  return run().error();
}

Result<void, ChatError> ChatInvites::prune_expired(std::uint64_t now_in) {
  const std::int64_t now = clamp_time(now_in);
  struct Row {
    Bytes tag, sealed;
  };
  std::vector<Row> expired;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT tag, sealed FROM invites WHERE used = 0 AND expires <= ?1"));
    SOLVENBY_TRY(bind_all(*st, {now}));
    while (SOLVENBY_TRY(next_row(*st))) expired.push_back(Row{SOLVENBY_TRY(blob_at(*st, 0)), SOLVENBY_TRY(blob_at(*st, 1))});
  }
  std::vector<std::int64_t> stale;
  {
    const std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).all_sessions());
    for (const SessionRecord& s : sessions) {
      if (!s.has(session_flag::cancelled)) continue;
      if (checked::sat_add(s.started, kDay) > static_cast<std::uint64_t>(now)) continue;
      const bool answered_sibling = std::any_of(sessions.begin(), sessions.end(), [&](const SessionRecord& o) {
        return o.contact == s.contact && o.has(session_flag::answered);
      });
      if (answered_sibling) stale.push_back(s.id);
    }
  }
  std::optional<olm::Account> copy;
  if (!expired.empty()) {
    copy = SOLVENBY_TRY(c_.account_.copy());
    for (const Row& row : expired) {
      auto secret = ChatRelays(c_).open_invite_record(row.tag, row.sealed);
      if (!secret) continue;
      (void)copy->remove_one_time_key(secret->one_time_key, *c_.random_);
    }
  }

  SOLVENBY_TRY(c_.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(c_.exec("DELETE FROM exposed_on WHERE tag IN\n"
                      "                 (SELECT mailbox_tag FROM invites WHERE expires <= ?1)",
                      {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM invites WHERE expires <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM accepted WHERE expires <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM seen WHERE expires <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM exposed_on WHERE until <= ?1", {now}));
    SOLVENBY_TRY(c_.exec("DELETE FROM later WHERE first_seen <= ?1",
                      {clamp_time(checked::sat_sub(static_cast<std::uint64_t>(now), kSeenLifetime))}));
    for (std::int64_t id : stale) SOLVENBY_TRY(ChatContacts(c_).delete_session(id));
    if (copy) SOLVENBY_TRY(ChatMeta(c_).save_account(*copy));
    return {};
  }));
  if (copy) c_.account_ = std::move(*copy);
  return {};
}

}  // namespace solvenby::messaging
