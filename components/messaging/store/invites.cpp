// Invites and the first messages between two people: making an invite,
// accepting one with a signed hello (the same hello again when accepted
// twice), and the inviter reading that hello and answering with a welcome
// and our fallback key.
//
// Each first message is taken in one transaction; the Olm account is
// changed on a copy, which replaces the store's account only after the
// commit, so a failure leaves both the rows and the account as they were.
#include <sqlite3.h>

#include <algorithm>

#include "common/checked_math.h"
#include "common/secret.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/store/sql_args.h"
#include "wire/ed25519.h"

namespace solvenby::messaging {

using detail::bind_all;
using detail::blob_at;
using detail::next_row;
using detail::storage;

namespace {

constexpr std::int64_t kMaxOpenInvites = 50;

std::int64_t clamp_time(std::uint64_t t) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(t, kForever));
}

ChatError random_failed() {
  return ChatError::of(ChatError::Kind::Random);
}

}  // namespace

Result<Invite, ChatError> ChatInvites::new_invite(std::uint64_t now, std::uint64_t lifetime) {
  SOLVENBY_TRY(prune_expired(now));
  const std::int64_t open =
      SOLVENBY_TRY(c_.query_int("SELECT COUNT(*) FROM invites WHERE used = 0 AND expires > ?1", {clamp_time(now)}));
  if (open >= kMaxOpenInvites) return fail(ChatError::of(ChatError::Kind::TooManyInvites));

  olm::Account copy = SOLVENBY_TRY(c_.account_.copy());
  SOLVENBY_TRY(copy.generate_one_time_keys(1, *c_.random_));
  const std::vector<Hash256> fresh = copy.unpublished_one_time_keys();
  if (fresh.empty()) return fail(ChatError::damage("no one-time key made"));
  const Hash256 one_time_key = fresh.front();
  copy.mark_keys_as_published();

  InviteSecret secret;  // wipes the mailbox secret on every way out
  if (!c_.random_->fill(secret.mailbox_secret.bytes)) return fail(random_failed());
  const Route own = SOLVENBY_TRY(ChatRelays(c_).own_addresses_for(secret.mailbox_secret));
  if (own.relays.empty()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));

  Invite invite;
  invite.curve = copy.curve25519();
  invite.ed25519 = copy.ed25519();
  invite.one_time_key = one_time_key;
  invite.mailbox = seal::seed_mailbox_address(secret.mailbox_secret.view());
  invite.relays = own.relays;
  invite.addresses = own.addresses;
  invite.expires = checked::sat_add(now, lifetime);
  invite.signature = copy.sign(invite::signed_bytes(invite));

  const Hash256 row_tag = c_.tag("invite", one_time_key.view());
  const Hash256 mailbox_tag = c_.tag("inbox", invite.mailbox.view());
  Secret plain(72);
  std::copy(one_time_key.bytes.begin(), one_time_key.bytes.end(), plain.data());
  std::copy(secret.mailbox_secret.bytes.begin(), secret.mailbox_secret.bytes.end(), plain.data() + 32);
  codec::store_u64(plain.data() + 64, invite.expires);
  const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("invite", row_tag.view()), plain.view()));

  SOLVENBY_TRY(c_.transaction([&]() -> Result<void, ChatError> {
    SOLVENBY_TRY(c_.exec("INSERT INTO invites (tag, mailbox_tag, sealed, expires) VALUES (?1, ?2, ?3, ?4)",
                      {row_tag.view(), mailbox_tag.view(), ByteView(sealed), clamp_time(invite.expires)}));
    return ChatMeta(c_).save_account(copy);
  }));
  c_.account_ = std::move(copy);
  return invite;
}

Result<void, ChatError> ChatInvites::merge_contact_relays(const ChatContact& contact, const RelayList& relays) {
  const auto [version, stored] = SOLVENBY_TRY(ChatRelays(c_).contact_relays(contact.id));
  if (version != 0 || !stored.empty()) return {};
  return ChatRelays(c_).write_contact_relays(contact, 0, relays);
}

Result<Delivery, ChatError> ChatInvites::accept_invite(const Invite& invite, std::uint64_t now) {
  SOLVENBY_TRY(invite.verify(now));
  if (invite.curve == c_.account_.curve25519()) return fail(ChatError::of(ChatError::Kind::OwnInvite));
  if (SOLVENBY_TRY(ChatContacts(c_).mailbox_in_use(invite.mailbox))) return fail(ChatError::of(ChatError::Kind::InvalidInvite));
  if (invite.addresses.empty()) return fail(ChatError::of(ChatError::Kind::OldInvite));
  for (const Hash256& a : invite.addresses)
    if (SOLVENBY_TRY(ChatRelays(c_).is_own_address(a))) return fail(ChatError::of(ChatError::Kind::InvalidInvite));

  const Bytes signed_bytes = invite::signed_bytes(invite);
  const Hash256 accepted_tag = c_.tag("accepted", signed_bytes);
  if (auto earlier = SOLVENBY_TRY(accepted_invite(invite, accepted_tag))) return std::move(*earlier);

  auto made = olm::Session::outbound(c_.account_, invite.curve, invite.one_time_key, *c_.random_);
  if (!made) {
    if (made.error().is(ChatError::Kind::Random)) return fail(std::move(made).error());
    return fail(ChatError::of(ChatError::Kind::InvalidInvite));
  }
  olm::Session session = std::move(*made);
  SessionRecord secret_holder;  // wipes our new mailbox secret on every way out
  if (!c_.random_->fill(secret_holder.mailbox_key.bytes)) return fail(random_failed());
  const Hash256& mailbox_key = secret_holder.mailbox_key;
  const Hash256 our_mailbox = seal::seed_mailbox_address(mailbox_key.view());

  // Our new addresses are recorded inside the transaction, so that a
  // refusal leaves none of them behind.
  Bytes envelope;
  const Route to = relays_with_addresses(invite.relays, invite.addresses, invite.mailbox);
  std::int64_t contact_id = 0;
  const std::int64_t row = SOLVENBY_TRY(c_.transaction([&]() -> Result<std::int64_t, ChatError> {
    const std::uint64_t relay_version = SOLVENBY_TRY(ChatRelays(c_).read_own_relays()).first;
    const Route own = SOLVENBY_TRY(ChatRelays(c_).own_addresses_for(mailbox_key));
    if (own.relays.empty()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));

    Id16 pid{};
    if (!c_.random_->fill(pid)) return fail(random_failed());
    HelloBody hello;
    hello.ed25519 = c_.account_.ed25519();
    hello.signature = c_.account_.sign(hello_signed_bytes(c_.account_.curve25519(), c_.account_.ed25519()));
    hello.name = SOLVENBY_TRY(ChatMeta(c_).own_name());
    hello.invite_key = invite.ed25519;
    hello.reply_mailbox = our_mailbox;
    hello.relay_version = relay_version;
    hello.relays = own.relays;
    hello.addresses = own.addresses;
    envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, Payload(pid, now, std::move(hello))));

    const ChatContact contact = SOLVENBY_TRY(ChatContacts(c_).upsert_contact(invite.curve, invite.ed25519, "", false, now));
    contact_id = contact.id;
    SOLVENBY_TRY(merge_contact_relays(contact, invite.relays));
    const std::int64_t sid =
        SOLVENBY_TRY(ChatContacts(c_).insert_session(contact, mailbox_key, std::nullopt, invite.ed25519, session, false, false, now));
    const std::int64_t queued =
        SOLVENBY_TRY(ChatOutbox(c_).enqueue_outbox(sid, contact.id, invite.mailbox, to, envelope, OutboxClass::FirstMessage));
    Secret plain(72 + envelope.size());
    std::copy(invite.mailbox.bytes.begin(), invite.mailbox.bytes.end(), plain.data());
    std::copy(our_mailbox.bytes.begin(), our_mailbox.bytes.end(), plain.data() + 32);
    codec::store_u64(plain.data() + 64, static_cast<std::uint64_t>(queued));
    std::copy(envelope.begin(), envelope.end(), plain.data() + 72);
    const Bytes sealed = SOLVENBY_TRY(c_.seal_under(aad("accepted", accepted_tag.view()), plain.view()));
    SOLVENBY_TRY(c_.exec("DELETE FROM accepted WHERE tag = ?1", {accepted_tag.view()}));
    SOLVENBY_TRY(c_.exec("INSERT INTO accepted (tag, sealed, expires) VALUES (?1, ?2, ?3)",
                      {accepted_tag.view(), ByteView(sealed), clamp_time(invite.expires)}));
    return queued;
  }));
  return ChatOutbox(c_).delivery_target(row, contact_id, invite.mailbox, to, envelope);
}

Result<std::optional<Delivery>, ChatError> ChatInvites::accepted_invite(const Invite& invite,
                                                                      const Hash256& accepted_tag) {
  Bytes sealed;
  {
    auto st = SOLVENBY_TRY(c_.statement("SELECT sealed FROM accepted WHERE tag = ?1"));
    SOLVENBY_TRY(bind_all(*st, {accepted_tag.view()}));
    if (!SOLVENBY_TRY(next_row(*st))) return std::optional<Delivery>();
    sealed = SOLVENBY_TRY(blob_at(*st, 0));
  }
  const Secret plain = SOLVENBY_TRY(seal::open(c_.keys_.seal.view(), aad("accepted", accepted_tag.view()), sealed));
  if (plain.size() < 72) return fail(ChatError::damage("accepted invite"));
  const Hash256 our_mailbox = Hash256::from(plain.view().subspan(32, 32));
  const std::vector<SessionRecord> sessions = SOLVENBY_TRY(ChatContacts(c_).sessions_on_mailbox(c_.tag("inbox", our_mailbox.view())));
  if (sessions.empty() || sessions.back().peer_ed25519 != invite.ed25519) return std::optional<Delivery>();
  const std::uint64_t row = *read_u64_at(plain.view(), 64);
  if (row > static_cast<std::uint64_t>(kForever)) return fail(ChatError::damage("accepted invite"));
  const Route to = relays_with_addresses(invite.relays, invite.addresses, invite.mailbox);
  return std::optional<Delivery>(SOLVENBY_TRY(ChatOutbox(c_).delivery_target(static_cast<std::int64_t>(row), sessions.back().contact,
                                                             invite.mailbox, to, plain.view().subspan(72))));
}

Result<ChatEvent, ChatError> ChatInvites::handle_hello(ByteView invite_tag, ByteView invite_sealed,
                                                     const olm::PreKeyInfo& prekey, ByteView prekey_body,
                                                     const Hash256& seen, std::uint64_t now) {
  const InviteSecret secret = SOLVENBY_TRY(ChatRelays(c_).open_invite_record(invite_tag, invite_sealed));
  if (prekey.one_time_key != secret.one_time_key) return fail(ChatError::unreadable("not for this invite"));
  if (now >= secret.expires) return fail(ChatError::of(ChatError::Kind::InviteExpired));

  olm::Account copy = SOLVENBY_TRY(c_.account_.copy());
  auto made = olm::Session::inbound(copy, prekey.identity_key, prekey_body);
  if (!made) return fail(ChatError::unreadable("session"));
  olm::Session session = std::move(*made);
  // The invite's one-time key is used up by this session.
  if (!copy.remove_one_time_keys(session)) return fail(ChatError::unreadable("session"));
  Payload hello_payload;
  {
    auto plain = session.decrypt(olm::Message{0, Bytes(prekey_body.begin(), prekey_body.end())});
    if (!plain) return fail(ChatError::unreadable("session"));
    auto decoded = payload::decode_exact(plain->view());
    if (!decoded) return fail(ChatError::unreadable("payload"));
    hello_payload = std::move(*decoded);
  }
  const auto* hello = std::get_if<HelloBody>(&hello_payload.body);
  if (hello == nullptr) return fail(ChatError::unreadable("first message must say hello"));
  if (hello->invite_key != copy.ed25519()) return fail(ChatError::unreadable("hello for another identity"));
  if (ed25519::has_small_order(hello->ed25519)) return fail(ChatError::unreadable("signing key"));
  if (!ed25519::scalar_is_canonical(ByteView(hello->signature).subspan(32)))
    return fail(ChatError::unreadable("signature"));
  if (!ed25519::verify_strict(hello->ed25519, hello->signature, "",
                              hello_signed_bytes(prekey.identity_key, hello->ed25519)))
    return fail(ChatError::unreadable("hello signature"));
  if (SOLVENBY_TRY(ChatContacts(c_).mailbox_in_use(hello->reply_mailbox)) || SOLVENBY_TRY(ChatContacts(c_).out_address_in_use(hello->reply_mailbox)))
    return fail(ChatError::unreadable("mailbox already in use"));
  SOLVENBY_TRY(ChatContacts(c_).mailbox_unused(hello->reply_mailbox, hello->addresses));
  if (hello->addresses.empty()) return fail(ChatError::unreadable("an older wallet's first message: it must update"));

  const bool known = SOLVENBY_TRY(ChatContacts(c_).contact_by_key(prekey.identity_key)).has_value();
  SessionRecord secret_holder;
  if (!c_.random_->fill(secret_holder.mailbox_key.bytes)) return fail(random_failed());
  const Hash256& mailbox_key = secret_holder.mailbox_key;
  Id16 pid{};
  if (!c_.random_->fill(pid)) return fail(random_failed());

  Bytes welcome;
  const Route to = relays_with_addresses(hello->relays, hello->addresses, hello->reply_mailbox);
  std::int64_t contact_id = 0;
  const std::int64_t row = SOLVENBY_TRY(c_.transaction([&]() -> Result<std::int64_t, ChatError> {
    // The card registers our new addresses, so it is made inside the
    // transaction: a refusal leaves none of them behind.
    WelcomeBody card = SOLVENBY_TRY(ChatRelays(c_).own_card(mailbox_key));
    welcome = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, Payload(pid, now, std::move(card))));
    const Payload fallback = SOLVENBY_TRY(fallback_payload(now));
    const Bytes fallback_envelope = SOLVENBY_TRY(ChatContacts(c_).encrypt_payload(session, fallback));
    const std::uint64_t fallback_version = std::get<FallbackBody>(fallback.body).key.version;

    const ChatContact contact =
        SOLVENBY_TRY(ChatContacts(c_).upsert_contact(prekey.identity_key, hello->ed25519, hello->name, true, now));
    contact_id = contact.id;
    SOLVENBY_TRY(ChatRelays(c_).update_contact_relays(contact, hello->relay_version, hello->relays));
    SOLVENBY_TRY(
        ChatRelays(c_).save_mailbox_book(hello->reply_mailbox, BookEntry{hello->relay_version, hello->relays, hello->addresses}));
    const std::int64_t sid = SOLVENBY_TRY(
        ChatContacts(c_).insert_session(contact, mailbox_key, hello->reply_mailbox, hello->ed25519, session, true, false, now));
    SOLVENBY_TRY(c_.exec("UPDATE invites SET used = 1 WHERE tag = ?1", {invite_tag}));
    SOLVENBY_TRY(ChatMeta(c_).save_account(copy));
    const std::int64_t queued =
        SOLVENBY_TRY(ChatOutbox(c_).enqueue_outbox(sid, contact.id, hello->reply_mailbox, to, welcome, OutboxClass::FirstMessage));
    SOLVENBY_TRY(
        ChatOutbox(c_).enqueue_outbox(sid, contact.id, hello->reply_mailbox, to, fallback_envelope, OutboxClass::FirstMessage));
    SOLVENBY_TRY(ChatContacts(c_).note_reconnect(contact, fallback_version));
    SOLVENBY_TRY(mark_seen(seen, now));
    return queued;
  }));
  c_.account_ = std::move(copy);

  ChatEvent::Connected out;
  out.target = SOLVENBY_TRY(ChatOutbox(c_).delivery_target(row, contact_id, hello->reply_mailbox, to, welcome));
  out.contact = contact_id;
  out.known_before = known;
  out.again = false;
  return ChatEvent{std::move(out)};
}

}  // namespace solvenby::messaging
