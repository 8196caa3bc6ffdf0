// Our fallback key (made, rotated, told to contacts), what we keep of each
// contact's fallback key, and a contact's restart of a lost session through
// our fallback key with its replay refusal.
#include <sqlite3.h>

#include <algorithm>

#include "common/checked_math.h"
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
using detail::next_row;
using detail::storage;

namespace {

constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kWeek = 604800;
constexpr std::string_view kPrevFallbackLabel = "SLVB/chat/prev-fallback";

}  // namespace

Result<FallbackKey, ChatError> ChatInvites::rotate_fallback_key(std::uint64_t now) {
  const auto old = SOLVENBY_TRY(own_fallback_key());
  olm::Account copy = SOLVENBY_TRY(c_.account_.copy());
  SOLVENBY_TRY(copy.generate_fallback_key(*c_.random_));
  const auto key = copy.unpublished_fallback_key();
  if (!key) return fail(ChatError::damage("fallback key"));
  copy.mark_keys_as_published();

  std::uint64_t version = now;
  if (old && old->version <= checked::sat_add(now, kWeek))
    version = std::max(now, checked::sat_add(old->version, 1));

  SOLVENBY_TRY(c_.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(ChatMeta(c_).save_account(copy));
    SOLVENBY_TRY(save_own_fallback(OwnFallback{version, *key, now}));
    const Hash256 new_tag = c_.tag("fallback", key->view());
    if (old) {
      const Bytes sealed = SOLVENBY_TRY(c_.seal_under(as_bytes(kPrevFallbackLabel), old->key.view()));
      SOLVENBY_TRY(c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('prev_fallback', ?1)", {ByteView(sealed)}));
      const Hash256 old_tag = c_.tag("fallback", old->key.view());
      SOLVENBY_TRY(
          c_.exec("DELETE FROM reconnect_seen WHERE key_tag NOT IN (?1, ?2)", {new_tag.view(), old_tag.view()}));
      return {};
    }
    return c_.exec("DELETE FROM reconnect_seen WHERE key_tag != ?1", {new_tag.view()});
  }));
  c_.account_ = std::move(copy);
  c_.fallback_made_ = true;
  return FallbackKey{version, *key};
}

Result<OwnFallback, ChatError> ChatInvites::ensure_fallback_key(std::uint64_t now) {
  if (auto own = SOLVENBY_TRY(own_fallback_key())) return *own;
  SOLVENBY_TRY(rotate_fallback_key(now));
  const auto made = SOLVENBY_TRY(own_fallback_key());
  if (!made) return fail(ChatError::damage("no fallback key"));
  return *made;
}

Result<Payload, ChatError> ChatInvites::fallback_payload(std::uint64_t now) const {
  const auto own = SOLVENBY_TRY(own_fallback_key());
  if (!own) return fail(ChatError::damage("no fallback key"));
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));
  return Payload(pid, now, FallbackBody{FallbackKey{own->version, own->key}});
}

Result<bool, ChatError> ChatInvites::is_own_fallback_key(const Hash256& key) const {
  if (const auto own = SOLVENBY_TRY(own_fallback_key()); own && own->key == key) return true;
  const auto prev = SOLVENBY_TRY(c_.meta("prev_fallback"));
  if (!prev) return false;
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), kPrevFallbackLabel, *prev));
  return plain.size() == 32 && Hash256::from(plain.view()) == key;
}

Result<bool, ChatError> ChatInvites::remember_reconnect(const ChatContact& contact, const FallbackKey& key,
                                                      std::uint64_t now) {
  if (key.version > checked::sat_add(now, kWeek)) return false;
  ReconnectRecord rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(contact));
  if (rec.fallback && rec.fallback->version >= key.version) return false;
  rec.fallback = key;
  SOLVENBY_TRY(ChatContacts(c_).save_reconnect(contact, rec));
  return true;
}

Result<ChatEvent, ChatError> ChatInvites::handle_again(const ChatContact& contact, const olm::PreKeyInfo& prekey,
                                                     ByteView prekey_body, const Hash256& seen, std::uint64_t now) {
  if (!contact.confirmed || prekey.identity_key != contact.curve25519)
    return fail(ChatError::unreadable("again from someone else"));
  std::array<std::uint8_t, 64> what{};
  std::copy(contact.curve25519.bytes.begin(), contact.curve25519.bytes.end(), what.begin());
  std::copy(prekey.base_key.bytes.begin(), prekey.base_key.bytes.end(), what.begin() + 32);
  const Hash256 restart_tag = c_.tag("again", what);
  if (SOLVENBY_TRY(ChatMeta(c_).reconnect_seen_exists(restart_tag))) return fail(ChatError::unreadable("again already used"));
  ReconnectRecord rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(contact));
  if (rec.last_again != 0 && now < checked::sat_add(rec.last_again, kDay))
    return fail(hold_for_later(contact.curve_tag, contact.curve25519, seen, now));

  // A fallback key is not used up by a session, so the account copy only
  // changes by being saved; it still stands in for the store's account
  // until the commit.
  olm::Account copy = SOLVENBY_TRY(c_.account_.copy());
  auto made = olm::Session::inbound(copy, contact.curve25519, prekey_body);
  if (!made) return fail(ChatError::unreadable("session"));
  olm::Session session = std::move(*made);
  Payload again_payload;
  {
    auto plain = session.decrypt(olm::Message{0, Bytes(prekey_body.begin(), prekey_body.end())});
    if (!plain) return fail(ChatError::unreadable("session"));
    auto decoded = payload::decode_exact(plain->view());
    if (!decoded) return fail(ChatError::unreadable("payload"));
    again_payload = std::move(*decoded);
  }
  const auto* again = std::get_if<AgainBody>(&again_payload.body);
  if (again == nullptr) return fail(ChatError::unreadable("first message must say again"));
  if (SOLVENBY_TRY(ChatContacts(c_).mailbox_in_use(again->reply_mailbox)) || SOLVENBY_TRY(ChatContacts(c_).out_address_in_use(again->reply_mailbox)))
    return fail(ChatError::unreadable("mailbox already in use"));
  SOLVENBY_TRY(ChatContacts(c_).mailbox_unused(again->reply_mailbox, again->addresses));
  if (again->addresses.empty()) return fail(ChatError::unreadable("an older wallet's first message: it must update"));

  SessionRecord secret_holder;
  if (!c_.random_->fill(secret_holder.mailbox_key.bytes)) return fail(ChatError::of(ChatError::Kind::Random));
  const Hash256& mailbox_key = secret_holder.mailbox_key;
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(ChatError::of(ChatError::Kind::Random));

  Bytes welcome;
  const Route to = relays_with_addresses(again->relays, again->addresses, again->reply_mailbox);
  const std::int64_t row = SOLVENBY_TRY(c_.transaction([&]() -> Result<std::int64_t, ChatError> {
    WelcomeBody card = SOLVENBY_TRY(ChatRelays(c_).own_card(mailbox_key));
    welcome = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, Payload(pid, now, std::move(card))));
    const Payload fallback = SOLVENBY_TRY(fallback_payload(now));
    const Bytes fallback_envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, fallback));

    SOLVENBY_TRY(ChatContacts(c_).set_contact_name(contact, again->name));
    if (SOLVENBY_TRY(ChatRelays(c_).update_contact_relays(contact, again->relay_version, again->relays)))
      SOLVENBY_TRY(ChatGroups(c_).mark_rosters_dirty(contact.curve25519));
    SOLVENBY_TRY(
        ChatRelays(c_).save_mailbox_book(again->reply_mailbox, BookEntry{again->relay_version, again->relays, again->addresses}));
    const std::int64_t sid = SOLVENBY_TRY(
        ChatContacts(c_).insert_session(contact, mailbox_key, again->reply_mailbox, contact.ed25519, session, true, false, now));
    const std::int64_t queued =
        SOLVENBY_TRY(ChatOutbox(c_).enqueue_outbox(sid, contact.id, again->reply_mailbox, to, welcome, OutboxClass::FirstMessage));
    SOLVENBY_TRY(
        ChatOutbox(c_).enqueue_outbox(sid, contact.id, again->reply_mailbox, to, fallback_envelope, OutboxClass::FirstMessage));
    const Hash256 key_tag = c_.tag("fallback", prekey.one_time_key.view());
    SOLVENBY_TRY(
        c_.exec("INSERT INTO reconnect_seen (tag, key_tag) VALUES (?1, ?2)", {restart_tag.view(), key_tag.view()}));
    rec = SOLVENBY_TRY(ChatContacts(c_).reconnect_record(contact));
    rec.sent_fallback = std::max(rec.sent_fallback, std::get<FallbackBody>(fallback.body).key.version);
    rec.last_again = now;
    SOLVENBY_TRY(ChatContacts(c_).save_reconnect(contact, rec));
    SOLVENBY_TRY(ChatMeta(c_).save_account(copy));
    SOLVENBY_TRY(mark_seen(seen, now));
    return queued;
  }));
  c_.account_ = std::move(copy);

  // The key has been used for a restart: a new one, told to everyone. A
  // failure here leaves the restart taken and the key marked due.
  if (rotate_fallback_key(now)) {
    (void)ChatGroups(c_).mark_rosters_dirty(std::nullopt);
    (void)ChatOutbox(c_).announce_to_contacts(now);
  } else if (auto own = own_fallback_key(); own && *own) {
    OwnFallback due = **own;
    due.made = 0;
    (void)save_own_fallback(due);
  }

  ChatEvent::Connected out;
  out.target = SOLVENBY_TRY(ChatOutbox(c_).delivery_target(row, contact.id, again->reply_mailbox, to, welcome));
  out.contact = contact.id;
  out.known_before = true;
  out.again = true;
  return ChatEvent{std::move(out)};
}

Result<std::optional<OwnFallback>, ChatError> ChatInvites::own_fallback_key() const {
  const auto value = SOLVENBY_TRY(c_.meta("own_fallback"));
  if (!value) return std::optional<OwnFallback>();
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), "SLVB/chat/own-fallback", *value));
  auto own = std::optional<OwnFallback>(SOLVENBY_TRY(read_own_fallback(plain.view())));
  // Outside a transaction the row read is a committed one.
  if (sqlite3_get_autocommit(c_.db()) != 0) c_.fallback_made_ = true;
  return own;
}

Result<bool, ChatError> ChatInvites::has_own_fallback_key() const {
  if (c_.fallback_made_) return true;
  return SOLVENBY_TRY(own_fallback_key()).has_value();
}

Result<void, ChatError> ChatInvites::save_own_fallback(const OwnFallback& fallback) {
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(as_bytes(std::string_view("SLVB/chat/own-fallback")),
                                               encode_own_fallback(fallback)));
  return c_.exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('own_fallback', ?1)", {ByteView(sealed)});
}

}  // namespace solvenby::messaging
