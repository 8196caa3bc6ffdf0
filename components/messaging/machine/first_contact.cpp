// The chat machine's first messages between two people: making an invite,
// accepting one with a signed hello (the same hello again when accepted
// twice), the inviter reading that hello and answering with a welcome and
// our fallback key, a contact's restart of a lost session through our
// fallback key, and that key's rotation.
//
// Each first message is taken in one transaction; the Olm account is
// changed on a copy, which replaces the store's account only after the
// commit, so a failure leaves both the rows and the account as they were.
#include <algorithm>
#include <array>
#include <utility>

#include "common/checked_math.h"
#include "common/secret.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "wire/ed25519.h"

namespace solvenby::messaging {

namespace {

constexpr std::int64_t kMaxOpenInvites = 50;
// The least time between two restarts taken from one contact.
constexpr std::uint64_t kDay = 86400;
// How far ahead of the clock the last fallback version may lie and still be counted up from.
constexpr std::uint64_t kWeek = 604800;

ChatError random_failed() {
  return ChatError::of(ChatError::Kind::Random);
}

// The first message of a session just opened to us (a hello or an again),
// decrypted and read whole; its plaintext is wiped on the way out.
Result<Payload, ChatError> first_payload(olm::Session& session, ByteView prekey_body) {
  // Type 0 is Olm's pre-key message, the only form that can open a session. The body is copied
  // because the message owns its bytes.
  auto plain = session.decrypt(olm::Message{0, Bytes(prekey_body.begin(), prekey_body.end())});
  if (!plain) return fail(ChatError::unreadable("session"));
  auto decoded = payload::decode_exact(plain->view());
  if (!decoded) return fail(ChatError::unreadable("payload"));
  return std::move(*decoded);
}

}  // namespace

// Expired invites are pruned before the count, so they do not use up places. With 50 still open
// the next call is refused, before any key is made.
Result<Invite, ChatError> ChatMachine::new_invite(std::uint64_t now, std::uint64_t lifetime) {
  SOLVENBY_TRY(store_.invites().prune_expired(now));
  if (SOLVENBY_TRY(store_.invites().open_invite_count(now)) >= kMaxOpenInvites)
    return fail(ChatError::of(ChatError::Kind::TooManyInvites));

  olm::Account copy = SOLVENBY_TRY(store_.account().copy());
  SOLVENBY_TRY(copy.generate_one_time_keys(1, store_.random()));
  // The new key has to be read while it is still unpublished. Marking it right after keeps it out
  // of this list at the next call, where front() could otherwise hand the same one-time key to a
  // second invite.
  const std::vector<Hash256> fresh = copy.unpublished_one_time_keys();
  if (fresh.empty()) return fail(ChatError::damage("no one-time key made"));
  const Hash256 one_time_key = fresh.front();
  copy.mark_keys_as_published();

  InviteSecret secret;  // wipes the mailbox secret on every way out
  if (!store_.random().fill(secret.mailbox_secret.bytes)) return fail(random_failed());
  const Route own = SOLVENBY_TRY(store_.relays().own_addresses_for(secret.mailbox_secret));
  // An invite without relays could not be answered, so none is made until our own relays give a
  // route.
  if (own.relays.empty()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));

  Invite invite;
  invite.curve = copy.curve25519();
  invite.ed25519 = copy.ed25519();
  invite.one_time_key = one_time_key;
  invite.mailbox = seal::seed_mailbox_address(secret.mailbox_secret.view());
  invite.relays = own.relays;
  invite.addresses = own.addresses;
  // A very large lifetime stops at the largest time; a wrapped sum would make the invite expired
  // from the start.
  invite.expires = checked::sat_add(now, lifetime);
  // Signed once the other fields are set: a field changed after this line would no longer match
  // the signature.
  invite.signature = copy.sign(invite::signed_bytes(invite));

  // The saved copy becomes the account in memory only after the save succeeded. The other way
  // round, a failed save would leave memory with a key the store does not know.
  SOLVENBY_TRY(store_.invites().save_invite(invite, secret.mailbox_secret, copy));
  store_.replace_account(std::move(copy));
  return invite;
}

Result<void, ChatError> ChatMachine::merge_contact_relays(const ChatContact& contact,
                                                          const RelayList& relays) {
  const auto [version, stored] = SOLVENBY_TRY(store_.relays().contact_relays(contact.id));
  // Version 0 with an empty list means that nothing is known about the contact's relays. Anything
  // else stays as it is, so an invite cannot replace relays the contact has told us itself.
  if (version != 0 || !stored.empty()) return {};
  return store_.relays().write_contact_relays(contact, 0, relays);
}

Result<Delivery, ChatError> ChatMachine::accept_invite(const Invite& invite, std::uint64_t now) {
  SOLVENBY_TRY(invite.verify(now));
  // The account is only read on this side: starting a session outward uses up none of our own
  // keys, so no copy is made and none has to be saved.
  const olm::Account& account = store_.account();
  if (invite.curve == account.curve25519()) return fail(ChatError::of(ChatError::Kind::OwnInvite));
  if (SOLVENBY_TRY(store_.contacts().mailbox_in_use(invite.mailbox)))
    return fail(ChatError::of(ChatError::Kind::InvalidInvite));
  if (invite.addresses.empty()) return fail(ChatError::of(ChatError::Kind::OldInvite));
  // An invite that names one of our own addresses would have us post the hello to ourselves.
  for (const Hash256& a : invite.addresses)
    if (SOLVENBY_TRY(store_.relays().is_own_address(a)))
      return fail(ChatError::of(ChatError::Kind::InvalidInvite));

  const Bytes signed_bytes = invite::signed_bytes(invite);
  const Hash256 accepted_tag = store_.meta().tag("accepted", signed_bytes);
  // The tag covers the signed bytes of the invite, so exactly the same invite finds its earlier
  // hello. The lookup comes before any session is made; a second session would use the invite's
  // one-time key again, and the inviter accepts it just once.
  if (auto earlier = SOLVENBY_TRY(store_.invites().accepted_invite(invite, accepted_tag)))
    return std::move(*earlier);

  auto made = olm::Session::outbound(account, invite.curve, invite.one_time_key, store_.random());
  if (!made) {
    // A failing random source is our own trouble and is reported as such. Any other failure is put
    // down to the keys in the invite.
    if (made.error().is(ChatError::Kind::Random)) return fail(std::move(made).error());
    return fail(ChatError::of(ChatError::Kind::InvalidInvite));
  }
  olm::Session session = std::move(*made);
  SessionRecord secret_holder;  // wipes our new mailbox secret on every way out
  if (!store_.random().fill(secret_holder.mailbox_key.bytes)) return fail(random_failed());
  const Hash256& mailbox_key = secret_holder.mailbox_key;
  const Hash256 our_mailbox = seal::seed_mailbox_address(mailbox_key.view());

  // Our new addresses are recorded inside the transaction, so that a
  // refusal leaves none of them behind.
  Bytes envelope;
  // One route serves both the queued row and the delivery returned at the end, so the two agree on
  // where the hello goes.
  const Route to = relays_with_addresses(invite.relays, invite.addresses, invite.mailbox);
  std::int64_t contact_id = 0;
  const std::int64_t row =
      SOLVENBY_TRY(store_.transaction([&]() -> Result<std::int64_t, ChatError> {
        const std::uint64_t relay_version = SOLVENBY_TRY(store_.relays().read_own_relays()).first;
        const Route own = SOLVENBY_TRY(store_.relays().own_addresses_for(mailbox_key));
        if (own.relays.empty()) return fail(ChatError::of(ChatError::Kind::RelaysNotAnswered));

        Id16 pid{};
        if (!store_.random().fill(pid)) return fail(random_failed());
        HelloBody hello;
        hello.ed25519 = account.ed25519();
        // The signature ties our Olm identity key to our signing key. handle_hello checks it
        // against the identity key that opened the session, so neither key can be exchanged alone.
        hello.signature = account.sign(hello_signed_bytes(account.curve25519(), account.ed25519()));
        hello.name = SOLVENBY_TRY(store_.meta().own_name());
        // Names the inviter the hello is meant for; handle_hello refuses one that carries another
        // identity's key.
        hello.invite_key = invite.ed25519;
        hello.reply_mailbox = our_mailbox;
        hello.relay_version = relay_version;
        hello.relays = own.relays;
        hello.addresses = own.addresses;
        // Encrypted before insert_session, so the stored session is already past this message and
        // its key is not used again.
        envelope = SOLVENBY_TRY(
            store_.contacts().encrypt_payload(session, Payload(pid, now, std::move(hello))));

        // The contact has no name yet and is unconfirmed; the welcome supplies the name, and the
        // first message that decrypts on the session confirms it.
        const ChatContact contact = SOLVENBY_TRY(
            store_.contacts().upsert_contact(invite.curve, invite.ed25519, "", false, now));
        contact_id = contact.id;
        SOLVENBY_TRY(merge_contact_relays(contact, invite.relays));
        const std::int64_t sid = SOLVENBY_TRY(store_.contacts().insert_session(
            contact, mailbox_key, std::nullopt, invite.ed25519, session, false, false, now));
        const std::int64_t queued = SOLVENBY_TRY(store_.outbox().enqueue_outbox(
            sid, contact.id, invite.mailbox, to, envelope, OutboxClass::FirstMessage));
        // Keeps the row and the envelope under the tag, which is what a repeated accept_invite
        // gets back. In the same transaction, neither can exist without the other.
        SOLVENBY_TRY(store_.invites().remember_accepted(accepted_tag, invite, our_mailbox, queued,
                                                        envelope));
        return queued;
      }));
  return store_.outbox().delivery_target(row, contact_id, invite.mailbox, to, envelope);
}

// Refuses whatever is wrong with the hello before the transaction opens, then writes contact,
// session, used invite, account and both answers together. Only the welcome is returned for
// delivery; the fallback envelope waits in the outbox.
Result<ChatEvent, ChatError> ChatMachine::handle_hello(ByteView invite_tag, ByteView invite_sealed,
                                                       const olm::PreKeyInfo& prekey,
                                                       ByteView prekey_body, const Hash256& seen,
                                                       std::uint64_t now) {
  const InviteSecret secret =
      SOLVENBY_TRY(store_.relays().open_invite_record(invite_tag, invite_sealed));
  // The pre-key header names the one-time key it was made for, so a hello for another invite is
  // turned away before any session work.
  if (prekey.one_time_key != secret.one_time_key)
    return fail(ChatError::unreadable("not for this invite"));
  // The expiry second itself is already too late: an invite with expires 1000 is last accepted at
  // 999.
  if (now >= secret.expires) return fail(ChatError::of(ChatError::Kind::InviteExpired));

  // A refusal below just drops this copy. The invite's one-time key then stays in the store's
  // account, and a bad hello cannot use up the invite for the person it was given to.
  olm::Account copy = SOLVENBY_TRY(store_.account().copy());
  auto made = olm::Session::inbound(copy, prekey.identity_key, prekey_body);
  if (!made) return fail(ChatError::unreadable("session"));
  olm::Session session = std::move(*made);
  // The invite's one-time key is used up by this session.
  if (!copy.remove_one_time_keys(session)) return fail(ChatError::unreadable("session"));
  Payload hello_payload = SOLVENBY_TRY(first_payload(session, prekey_body));
  const auto* hello = std::get_if<HelloBody>(&hello_payload.body);
  if (hello == nullptr) return fail(ChatError::unreadable("first message must say hello"));
  if (hello->invite_key != copy.ed25519())
    return fail(ChatError::unreadable("hello for another identity"));
  // A signing key of small order would let one signature pass for many messages, so it says
  // nothing about who signed.
  if (ed25519::has_small_order(hello->ed25519)) return fail(ChatError::unreadable("signing key"));
  // The second half of the 64-byte signature is a scalar. Values at or above the group order are
  // refused, as they would give the same signature a second valid form.
  if (!ed25519::scalar_is_canonical(ByteView(hello->signature).subspan(32)))
    return fail(ChatError::unreadable("signature"));
  if (!ed25519::verify_strict(hello->ed25519, hello->signature, "",
                              hello_signed_bytes(prekey.identity_key, hello->ed25519)))
    return fail(ChatError::unreadable("hello signature"));
  if (SOLVENBY_TRY(store_.contacts().mailbox_in_use(hello->reply_mailbox)) ||
      SOLVENBY_TRY(store_.contacts().out_address_in_use(hello->reply_mailbox)))
    return fail(ChatError::unreadable("mailbox already in use"));
  SOLVENBY_TRY(store_.contacts().mailbox_unused(hello->reply_mailbox, hello->addresses));
  if (hello->addresses.empty())
    return fail(ChatError::unreadable("an older wallet's first message: it must update"));

  // Asked before the transaction, since upsert_contact would make the answer true for a new
  // contact as well.
  const bool known =
      SOLVENBY_TRY(store_.contacts().contact_by_key(prekey.identity_key)).has_value();
  SessionRecord secret_holder;
  if (!store_.random().fill(secret_holder.mailbox_key.bytes)) return fail(random_failed());
  const Hash256& mailbox_key = secret_holder.mailbox_key;
  Id16 pid{};
  if (!store_.random().fill(pid)) return fail(random_failed());

  Bytes welcome;
  const Route to = relays_with_addresses(hello->relays, hello->addresses, hello->reply_mailbox);
  std::int64_t contact_id = 0;
  const std::int64_t row =
      SOLVENBY_TRY(store_.transaction([&]() -> Result<std::int64_t, ChatError> {
        // The card registers our new addresses, so it is made inside the
        // transaction: a refusal leaves none of them behind.
        WelcomeBody card = SOLVENBY_TRY(store_.relays().own_card(mailbox_key));
        // The welcome and then the fallback are encrypted on the same session, in the order they
        // are queued. Both come before insert_session, so the stored ratchet is past both.
        welcome = SOLVENBY_TRY(
            store_.contacts().encrypt_payload(session, Payload(pid, now, std::move(card))));
        const Payload fallback = SOLVENBY_TRY(store_.invites().fallback_payload(now));
        const Bytes fallback_envelope =
            SOLVENBY_TRY(store_.contacts().encrypt_payload(session, fallback));
        const std::uint64_t fallback_version = std::get<FallbackBody>(fallback.body).key.version;

        // The contact is confirmed at once, because the checked signature has already tied its two
        // keys together.
        const ChatContact contact = SOLVENBY_TRY(store_.contacts().upsert_contact(
            prekey.identity_key, hello->ed25519, hello->name, true, now));
        contact_id = contact.id;
        SOLVENBY_TRY(
            store_.relays().update_contact_relays(contact, hello->relay_version, hello->relays));
        SOLVENBY_TRY(store_.relays().save_mailbox_book(
            hello->reply_mailbox,
            BookEntry{hello->relay_version, hello->relays, hello->addresses}));
        const std::int64_t sid = SOLVENBY_TRY(store_.contacts().insert_session(
            contact, mailbox_key, hello->reply_mailbox, hello->ed25519, session, true, false, now));
        // The used mark and the account without the one-time key commit together, so the rows and
        // the key cannot disagree about whether the invite is spent.
        SOLVENBY_TRY(store_.invites().mark_invite_used(invite_tag));
        SOLVENBY_TRY(store_.meta().save_account(copy));
        const std::int64_t queued = SOLVENBY_TRY(store_.outbox().enqueue_outbox(
            sid, contact.id, hello->reply_mailbox, to, welcome, OutboxClass::FirstMessage));
        SOLVENBY_TRY(store_.outbox().enqueue_outbox(sid, contact.id, hello->reply_mailbox, to,
                                                    fallback_envelope, OutboxClass::FirstMessage));
        SOLVENBY_TRY(store_.contacts().note_reconnect(contact, fallback_version));
        SOLVENBY_TRY(store_.invites().mark_seen(seen, now));
        return queued;
      }));
  // Only now does memory give up the one-time key; done before the commit, a rollback would leave
  // the invite open with its key missing.
  store_.replace_account(std::move(copy));

  ChatEvent::Connected out;
  out.target = SOLVENBY_TRY(
      store_.outbox().delivery_target(row, contact_id, hello->reply_mailbox, to, welcome));
  out.contact = contact_id;
  out.known_before = known;
  out.again = false;
  return ChatEvent{std::move(out)};
}

// Takes a restart in place of a message the old session could not read. The contact's keys are
// already confirmed, so the sender is recognised by its identity key alone and the old signing key
// carries over to the new session.
Result<ChatEvent, ChatError> ChatMachine::handle_again(const ChatContact& contact,
                                                       const olm::PreKeyInfo& prekey,
                                                       ByteView prekey_body, const Hash256& seen,
                                                       std::uint64_t now) {
  if (!contact.confirmed || prekey.identity_key != contact.curve25519)
    return fail(ChatError::unreadable("again from someone else"));
  // The tag joins the contact's identity key with the session's base key, which is fresh for each
  // start. The same again sent twice gives the same tag and is refused, even inside a different
  // envelope.
  std::array<std::uint8_t, 64> what{};
  std::copy(contact.curve25519.bytes.begin(), contact.curve25519.bytes.end(), what.begin());
  std::copy(prekey.base_key.bytes.begin(), prekey.base_key.bytes.end(), what.begin() + 32);
  const Hash256 restart_tag = store_.meta().tag("again", what);
  if (SOLVENBY_TRY(store_.meta().reconnect_seen_exists(restart_tag)))
    return fail(ChatError::unreadable("again already used"));
  ReconnectRecord rec = SOLVENBY_TRY(store_.contacts().reconnect_record(contact));
  // One restart a day for each contact: after one at 100000 the next is taken from 186400 on. A
  // last_again of 0 means there has been none, and hold_for_later supplies the error that is
  // returned for an early one.
  if (rec.last_again != 0 && now < checked::sat_add(rec.last_again, kDay))
    return fail(store_.invites().hold_for_later(contact.curve_tag, contact.curve25519, seen, now));

  // A fallback key is not used up by a session, so the account copy only
  // changes by being saved; it still stands in for the store's account
  // until the commit.
  olm::Account copy = SOLVENBY_TRY(store_.account().copy());
  auto made = olm::Session::inbound(copy, contact.curve25519, prekey_body);
  if (!made) return fail(ChatError::unreadable("session"));
  olm::Session session = std::move(*made);
  Payload again_payload = SOLVENBY_TRY(first_payload(session, prekey_body));
  const auto* again = std::get_if<AgainBody>(&again_payload.body);
  if (again == nullptr) return fail(ChatError::unreadable("first message must say again"));
  // The reply mailbox must be new to us in both directions, as for a hello; sharing one would mix
  // two sessions on one address.
  if (SOLVENBY_TRY(store_.contacts().mailbox_in_use(again->reply_mailbox)) ||
      SOLVENBY_TRY(store_.contacts().out_address_in_use(again->reply_mailbox)))
    return fail(ChatError::unreadable("mailbox already in use"));
  SOLVENBY_TRY(store_.contacts().mailbox_unused(again->reply_mailbox, again->addresses));
  if (again->addresses.empty())
    return fail(ChatError::unreadable("an older wallet's first message: it must update"));

  SessionRecord secret_holder;
  if (!store_.random().fill(secret_holder.mailbox_key.bytes)) return fail(random_failed());
  const Hash256& mailbox_key = secret_holder.mailbox_key;
  Id16 pid{};
  if (!store_.random().fill(pid)) return fail(random_failed());

  Bytes welcome;
  const Route to = relays_with_addresses(again->relays, again->addresses, again->reply_mailbox);
  const std::int64_t row = SOLVENBY_TRY(store_.transaction([&]()
                                                               -> Result<std::int64_t, ChatError> {
    WelcomeBody card = SOLVENBY_TRY(store_.relays().own_card(mailbox_key));
    welcome = SOLVENBY_TRY(
        store_.contacts().encrypt_payload(session, Payload(pid, now, std::move(card))));
    const Payload fallback = SOLVENBY_TRY(store_.invites().fallback_payload(now));
    const Bytes fallback_envelope =
        SOLVENBY_TRY(store_.contacts().encrypt_payload(session, fallback));

    SOLVENBY_TRY(store_.contacts().set_contact_name(contact, again->name));
    if (SOLVENBY_TRY(
            store_.relays().update_contact_relays(contact, again->relay_version, again->relays)))
      SOLVENBY_TRY(store_.groups().mark_rosters_dirty(contact.curve25519));
    SOLVENBY_TRY(store_.relays().save_mailbox_book(
        again->reply_mailbox, BookEntry{again->relay_version, again->relays, again->addresses}));
    // The signing key comes from the contact, not from the message, so receive_on_session finds no
    // change of identity on the new session.
    const std::int64_t sid = SOLVENBY_TRY(store_.contacts().insert_session(
        contact, mailbox_key, again->reply_mailbox, contact.ed25519, session, true, false, now));
    const std::int64_t queued = SOLVENBY_TRY(store_.outbox().enqueue_outbox(
        sid, contact.id, again->reply_mailbox, to, welcome, OutboxClass::FirstMessage));
    SOLVENBY_TRY(store_.outbox().enqueue_outbox(sid, contact.id, again->reply_mailbox, to,
                                                fallback_envelope, OutboxClass::FirstMessage));
    // Written in the transaction that takes the restart, so the check at the top refuses the same
    // again from the commit on, and a rollback leaves it usable.
    SOLVENBY_TRY(store_.invites().remember_restart(restart_tag, prekey.one_time_key));
    // Read afresh, since the calls above may have changed the record after the first read; saving
    // the older copy would undo that. The max keeps sent_fallback from going back to a lower
    // version.
    rec = SOLVENBY_TRY(store_.contacts().reconnect_record(contact));
    rec.sent_fallback =
        std::max(rec.sent_fallback, std::get<FallbackBody>(fallback.body).key.version);
    rec.last_again = now;
    SOLVENBY_TRY(store_.contacts().save_reconnect(contact, rec));
    SOLVENBY_TRY(store_.meta().save_account(copy));
    SOLVENBY_TRY(store_.invites().mark_seen(seen, now));
    return queued;
  }));
  store_.replace_account(std::move(copy));

  // The key has been used for a restart: a new one, told to everyone. A
  // failure here leaves the restart taken and the key marked due.
  if (rotate_fallback_key(now)) {
    (void)store_.groups().mark_rosters_dirty(std::nullopt);
    (void)store_.outbox().announce_to_contacts(now);
  } else if (auto own = store_.invites().own_fallback_key(); own && *own) {
    // With made at 0 the key's 30 days are long over by any current clock, so the next maintain
    // renews it. The key itself is unchanged and stays usable until then.
    OwnFallback due = **own;
    due.made = 0;
    (void)store_.invites().save_own_fallback(due);
  }

  ChatEvent::Connected out;
  out.target = SOLVENBY_TRY(
      store_.outbox().delivery_target(row, contact.id, again->reply_mailbox, to, welcome));
  out.contact = contact.id;
  // Always true here: an unconfirmed contact was refused at the start.
  out.known_before = true;
  out.again = true;
  return ChatEvent{std::move(out)};
}

Result<FallbackKey, ChatError> ChatMachine::rotate_fallback_key(std::uint64_t now) {
  const auto old = SOLVENBY_TRY(store_.invites().own_fallback_key());
  olm::Account copy = SOLVENBY_TRY(store_.account().copy());
  SOLVENBY_TRY(copy.generate_fallback_key(store_.random()));
  // Has to be read before mark_keys_as_published, after which the key no longer counts as
  // unpublished.
  const auto key = copy.unpublished_fallback_key();
  if (!key) return fail(ChatError::damage("fallback key"));
  copy.mark_keys_as_published();

  // Versions follow the clock but still rise when it stands still or falls back a little. At now =
  // 1000000, an old version 999000 gives 1000000 and 1000500 gives 1000501. An old version of
  // 1604801 lies more than a week ahead and is ignored, giving 1000000, so one wrong clock does
  // not push all later versions ahead.
  std::uint64_t version = now;
  if (old && old->version <= checked::sat_add(now, kWeek))
    version = std::max(now, checked::sat_add(old->version, 1));

  // The third value is the time the key was made, from which maintain counts its age; version and
  // made can differ. Memory follows only after the save, as in new_invite.
  SOLVENBY_TRY(store_.invites().save_fallback_key(copy, OwnFallback{version, *key, now}, old));
  store_.replace_account(std::move(copy));
  return FallbackKey{version, *key};
}

// Gives the existing key whatever its age, since renewal is left to maintain. A new one is read
// back from the store because rotate_fallback_key returns the version and key without the time it
// was made.
Result<OwnFallback, ChatError> ChatMachine::ensure_fallback_key(std::uint64_t now) {
  if (auto own = SOLVENBY_TRY(store_.invites().own_fallback_key())) return *own;
  SOLVENBY_TRY(rotate_fallback_key(now));
  const auto made = SOLVENBY_TRY(store_.invites().own_fallback_key());
  if (!made) return fail(ChatError::damage("no fallback key"));
  return *made;
}

}  // namespace solvenby::messaging
