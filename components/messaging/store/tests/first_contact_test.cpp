// Two stores meet: an invite, its acceptance and hello, the welcome and the
// fallback keys, messages both ways, the same invite accepted twice, a
// restart through our fallback key after the other side lost its sessions,
// and how receive routes what it is given.
#include <gtest/gtest.h>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/store/chat_store.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;
using testing::connect;
using testing::pass_all;

// The tests drive two real stores through ChatMachine and hand the sealed envelopes across
// themselves, either one at a time with receive or a whole outbox at once with pass_all. The order
// is fixed by the data: Alice's invite yields Bob's hello, and receiving that hello is what queues
// her welcome and fallback key. Results are checked on the returned event, then on the contact,
// invite and outbox views, then on raw rows or database snapshots. Time is an argument to each
// call, so expiry depends only on the offset from kNow.
constexpr std::uint64_t kNow = 1'700'000'000;

// GoogleTest builds a new fixture object for each test, so a test may delete rows or corrupt a
// record without disturbing the next one.
class FirstContactTest : public testing::StoreFixture {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, which is why the tests dereference
  // alice and bob without checking them.
  void SetUp() override {
    auto a = testing::make_chat(folder() / "alice.db", 1, "Alice");
    auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
    ASSERT_TRUE(a && b);
    alice = std::move(*a);
    bob = std::move(*b);
  }
  // This also runs when SetUp failed. Resetting an empty pointer does nothing, so a store that was
  // never assigned needs no special case.
  void TearDown() override {
    alice.reset();
    bob.reset();
  }
  // Returns the one number the query yields, so the tests also use it to read a single column such
  // as used or expires, not just a COUNT.
  static std::int64_t rows(ChatStore& s, const std::string& q) { return testing::count_rows(testing::StoreAccess::db(s), q); }
  // The text of the only message the event carries.
  static std::string text_of(const ChatEvent& e) {
    // The event and the payload body are two separate variants, and a miss in either gives a
    // marker string instead of a failure. A caller can therefore compare the result directly, or
    // scan mixed events for one text.
    const auto* m = std::get_if<ChatEvent::NewMessage>(&e.event);
    if (m == nullptr) return "<not a message>";
    const auto* t = std::get_if<TextBody>(&m->message->payload.body);
    return t ? t->text : "<not a text>";
  }
  // Sends one text, passes the sender's whole outbox across and returns the text that came out.
  // Errors come back as strings, so the caller's EXPECT_EQ prints the step that failed. The
  // sender's outbox must be empty beforehand: one leftover item next to the text would give
  // "events: 2".
  std::string say(ChatStore& from, std::int64_t contact, ChatStore& to, std::string text, std::uint64_t now) {
    auto sent = ChatMachine(from).send(contact, TextBody{std::move(text)}, now);
    if (!sent) return "send: " + sent.error().message();
    auto events = pass_all(from, to, now);
    if (!events) return "receive: " + events.error().message();
    if (events->size() != 1) return "events: " + std::to_string(events->size());
    return text_of(events->front());
  }

  std::unique_ptr<ChatStore> alice, bob;
};

// The steps build on each other and cannot be reordered: the hello creates Alice's contact, her
// welcome confirms Bob's, and only then do texts flow in both directions.
TEST_F(FirstContactTest, InviteHelloWelcomeFallbackKeysAndMessagesBothWays) {
  const Invite invite = *ChatMachine(*alice).new_invite(kNow, 86400);
  EXPECT_EQ(invite.version(), 3);
  EXPECT_TRUE(invite.verify(kNow));
  const Delivery hello = *ChatMachine(*bob).accept_invite(invite, kNow);
  EXPECT_EQ(hello.address, invite.mailbox);
  EXPECT_EQ(hello.relays, invite.relays);
  EXPECT_EQ(hello.addresses, invite.addresses);

  // Five seconds into an invite that lasts 86400, so expiry plays no part here.
  auto first = ChatMachine(*alice).receive(hello.address, hello.envelope, kNow + 5);
  ASSERT_TRUE(first) << first.error().message();
  // std::get throws if the event is of another kind, which ends the test at this point.
  const auto& connected = std::get<ChatEvent::Connected>(first->event);
  EXPECT_FALSE(connected.known_before);
  EXPECT_FALSE(connected.again);
  // The star opens the result and leaves an optional, so a missing contact is caught by the
  // assertion that follows.
  const auto bob_there = *alice->contacts().contact_by_id(connected.contact);
  ASSERT_TRUE(bob_there);
  EXPECT_TRUE(bob_there->confirmed);
  EXPECT_EQ(bob_there->curve25519, bob->account().curve25519());
  // A used invite keeps its row and is only marked, so the count of invites alone would not show
  // that it was spent.
  EXPECT_EQ(rows(*alice, "SELECT used FROM invites"), 1);
  // The hello's copy still in Bob's outbox is refused as seen.
  auto copy = ChatMachine(*alice).receive(hello.address, hello.envelope, kNow + 6);
  // A duplicate counts as handled: it is a success that carries Nothing, not an error.
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(copy->event));

  // Alice's welcome then her fallback key; Bob answers with his key.
  auto at_bob = pass_all(*alice, *bob, kNow + 10);
  ASSERT_TRUE(at_bob) << at_bob.error().message();
  // The positions matter as well as the count. The welcome has to come first, since it is what
  // answers Bob's session.
  ASSERT_EQ(at_bob->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Answered>((*at_bob)[0].event));
  EXPECT_TRUE(std::holds_alternative<ChatEvent::FallbackReceived>((*at_bob)[1].event));
  // Two stars, one for the result and one for the optional inside it.
  const auto alice_there = **bob->contacts().contact_by_key(alice->account().curve25519());
  EXPECT_TRUE(alice_there.confirmed);
  const ReconnectRecord bob_knows = *bob->contacts().reconnect_record(alice_there);
  ASSERT_TRUE(bob_knows.fallback);
  EXPECT_EQ(bob_knows.fallback->key, (*alice->invites().own_fallback_key())->key);
  EXPECT_EQ(bob_knows.fallback->version, (*alice->invites().own_fallback_key())->version);

  // Bob's outbox was never drained when the hello was handed over by hand, so that hello travels
  // again ahead of his key.
  auto at_alice = pass_all(*bob, *alice, kNow + 20);
  ASSERT_TRUE(at_alice) << at_alice.error().message();
  ASSERT_EQ(at_alice->size(), 2u);  // the hello again (seen) and Bob's fallback key
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>((*at_alice)[0].event));
  EXPECT_TRUE(std::holds_alternative<ChatEvent::FallbackReceived>((*at_alice)[1].event));
  EXPECT_EQ((*alice->contacts().reconnect_record(*bob_there)).fallback->key, (*bob->invites().own_fallback_key())->key);
  // Each has told the other its key.
  EXPECT_EQ((*alice->contacts().reconnect_record(*bob_there)).sent_fallback, (*alice->invites().own_fallback_key())->version);
  EXPECT_EQ((*bob->contacts().reconnect_record(alice_there)).sent_fallback, (*bob->invites().own_fallback_key())->version);

  EXPECT_EQ(say(*bob, alice_there.id, *alice, "hi Alice", kNow + 30), "hi Alice");
  EXPECT_EQ(say(*alice, bob_there->id, *bob, "hi Bob", kNow + 31), "hi Bob");
  EXPECT_EQ(say(*alice, bob_there->id, *bob, "again", kNow + 32), "again");
  EXPECT_EQ(say(*bob, alice_there.id, *alice, "and back", kNow + 33), "and back");
  // Each side stores what it sent and what it received: two texts out and two in make four. The
  // limit of 10 is above that, so nothing is cut off.
  EXPECT_EQ(alice->outbox().messages(bob_there->id, 10)->size(), 4u);
  EXPECT_EQ(bob->outbox().messages(alice_there.id, 10)->size(), 4u);

  // Names travel with the hello and the welcome.
  const auto names = *bob->contacts().contacts();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].name, "Alice");
  EXPECT_EQ(alice->contacts().contacts()->at(0).name, "Bob");
  // Both outboxes end empty, so no item is left behind that would be delivered again.
  EXPECT_EQ(rows(*alice, "SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(rows(*bob, "SELECT COUNT(*) FROM outbox"), 0);
}

// Accepting again must be harmless for a user who opens the same invite twice, so the result
// depends on whether the session from the first acceptance still exists.
TEST_F(FirstContactTest, AcceptingTwiceRepeatsTheSameHello) {
  const Invite invite = *ChatMachine(*alice).new_invite(kNow, 86400);
  const Delivery first = *ChatMachine(*bob).accept_invite(invite, kNow);
  const Delivery second = *ChatMachine(*bob).accept_invite(invite, kNow + 60);
  // The whole Delivery is compared, envelope included. Encrypting the hello anew would give other
  // bytes, so equality shows that the stored one is returned.
  EXPECT_EQ(second, first);
  EXPECT_EQ(rows(*bob, "SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(rows(*bob, "SELECT COUNT(*) FROM contacts"), 1);
  EXPECT_EQ(rows(*bob, "SELECT COUNT(*) FROM outbox"), 1);

  // With that session gone the invite is accepted anew.
  ASSERT_TRUE(bob->contacts().delete_session(bob->contacts().all_sessions()->at(0).id));
  // Still within the invite's day. A new session encrypts the hello under new keys, which is why
  // the envelope differs from the first.
  const Delivery third = *ChatMachine(*bob).accept_invite(invite, kNow + 120);
  EXPECT_NE(third.envelope, first.envelope);
  EXPECT_EQ(rows(*bob, "SELECT COUNT(*) FROM sessions"), 1);
  // The new acceptance takes the place of the old record instead of adding a second one.
  EXPECT_EQ(rows(*bob, "SELECT COUNT(*) FROM accepted"), 1);

  // A stored acceptance too short to hold its mailboxes and outbox row.
  const Hash256 accepted_tag = seal::blind_index(testing::StoreAccess::keys(*bob), "accepted", invite::signed_bytes(invite));
  // Sealed with Bob's own key and the associated data of the real record, so it opens correctly
  // and the refusal comes from its length alone.
  const Bytes short_record = *seal::seal(testing::StoreAccess::keys(*bob).seal.view(), aad("accepted", accepted_tag.view()), Bytes(71, 1));
  sqlite3_stmt* st = nullptr;
  // The UPDATE has no WHERE clause, which is enough because the check above found exactly one
  // accepted row.
  ASSERT_EQ(sqlite3_prepare_v2(testing::StoreAccess::db(*bob), "UPDATE accepted SET sealed = ?1", -1, &st, nullptr), SQLITE_OK);
  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so short_record must stay
  // alive until the statement has run.
  sqlite3_bind_blob(st, 1, short_record.data(), static_cast<int>(short_record.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  // The session from the third acceptance still exists, so this call is a repeat and has to read
  // the stored record.
  auto damaged = ChatMachine(*bob).accept_invite(invite, kNow + 180);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "chat data is damaged: accepted invite");
}

// Each refusal has its own error kind and must leave Bob's database as it was, so a rejected
// invite creates no contact, session or outbox row.
TEST_F(FirstContactTest, AcceptRefusals) {
  const Invite good = *ChatMachine(*alice).new_invite(kNow, 86400);
  Invite v2 = good;
  v2.addresses.clear();
  // Signed again after the change, so that the missing addresses are what gets refused and not a
  // signature that no longer fits.
  v2.signature = alice->account().sign(invite::signed_bytes(v2));
  Invite forged = good;
  // One second is added after signing, so the signature still covers the old expiry.
  forged.expires += 1;
  // Making this invite writes to Bob's database, so it has to happen before the snapshots in the
  // loop.
  const Invite own = *ChatMachine(*bob).new_invite(kNow, 86400);
  // The table holds pointers to the invites above. The expired case passes now equal to expires,
  // so the moment of expiry already counts as too late.
  const struct {
    const char* name;
    const Invite* invite;
    std::uint64_t now;
    K kind;
  } cases[] = {
      {"expired", &good, good.expires, K::InviteExpired},
      {"signature over other bytes", &forged, kNow, K::InvalidInvite},
      {"our own invite", &own, kNow, K::OwnInvite},
      {"an invite without addresses", &v2, kNow, K::OldInvite},
  };
  for (const auto& c : cases) {
    const std::string before = testing::snapshot(testing::StoreAccess::db(*bob));
    auto r = ChatMachine(*bob).accept_invite(*c.invite, c.now);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
    EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*bob)), before) << c.name;
  }
  // An invite whose mailbox or address is one of ours: Alice's own invite
  // signed again with Bob's keys names Bob's mailbox.
  Invite mine = own;
  // Bob's invite gets Alice's two keys and her signature, so neither the signature check nor the
  // check for our own keys stops it. What remains to refuse is a mailbox and addresses that Bob
  // reads himself.
  mine.curve = alice->account().curve25519();
  mine.ed25519 = alice->account().ed25519();
  mine.signature = alice->account().sign(invite::signed_bytes(mine));
  auto r = ChatMachine(*bob).accept_invite(mine, kNow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::InvalidInvite);
}

// Alice never receives the hellos, so both of Bob's first two acceptances stay unanswered when the
// third arrives.
TEST_F(FirstContactTest, AThirdUnansweredCodeToOnePersonIsRefusedWhole) {
  ASSERT_TRUE(ChatMachine(*bob).accept_invite(*ChatMachine(*alice).new_invite(kNow, 86400), kNow));
  ASSERT_TRUE(ChatMachine(*bob).accept_invite(*ChatMachine(*alice).new_invite(kNow, 86400), kNow));
  const Invite third = *ChatMachine(*alice).new_invite(kNow, 86400);
  // The third invite is new to Bob, so equal snapshots show that the limit is checked before
  // anything about it is stored.
  const std::string before = testing::snapshot(testing::StoreAccess::db(*bob));
  auto r = ChatMachine(*bob).accept_invite(third, kNow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::UnansweredCodes);
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*bob)), before);
}

TEST_F(FirstContactTest, NewInviteLimitsAndPins) {
  // Indexes 0 to 49 make fifty open invites, and the next one at the same time is refused.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ChatMachine(*alice).new_invite(kNow, 100)) << i;
  auto full = ChatMachine(*alice).new_invite(kNow, 100);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, K::TooManyInvites);
  // Expired ones neither count nor stay; their one-time keys go too.
  auto later = ChatMachine(*alice).new_invite(kNow + 100, ~std::uint64_t{0});
  // At kNow + 100 all fifty, made to last 100 seconds, have expired and make room. Adding the
  // largest 64-bit lifetime to the time would wrap around, and the expiry stays at the maximum
  // instead.
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->expires, ~std::uint64_t{0});
  EXPECT_EQ(rows(*alice, "SELECT COUNT(*) FROM invites"), 1);
  // SQLite integers are signed 64-bit, so the row holds kForever where the invite itself carries
  // the largest unsigned value.
  EXPECT_EQ(rows(*alice, "SELECT expires FROM invites"), static_cast<std::int64_t>(kForever));

  // No pinned relay: nothing made, the account unchanged.
  ASSERT_TRUE(alice->relays().write_relay_pins({}));
  // The pickle shows whether the account changed, for example by one-time keys generated before
  // the missing relay was noticed.
  const Secret pickle = alice->account().pickle();
  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  auto none = ChatMachine(*alice).new_invite(kNow + 200, 100);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, K::RelaysNotAnswered);
  EXPECT_TRUE(alice->account().pickle().equals(pickle.view()));
  // The one row left is the invite made above that does not expire.
  EXPECT_EQ(rows(*alice, "SELECT COUNT(*) FROM invites"), 1);
}

// Bob still knows Alice but has no session with her, so he starts a new one through the fallback
// key he kept. Alice must recognise him as the same contact.
TEST_F(FirstContactTest, RestartThroughOurFallbackKeyAfterTheOtherLostItsSessions) {
  const auto ids = connect(*alice, *bob, kNow);
  ASSERT_TRUE(ids) << ids.error().message();
  ASSERT_EQ(say(*bob, ids->bob_sees_alice, *alice, "before", kNow + 1), "before");
  // Remembered now because the restart uses this key up and Alice replaces it.
  const Hash256 alice_key_used = (*alice->invites().own_fallback_key())->key;

  // Bob loses his sessions as a restore from a backup would: what he keeps
  // is Alice's fallback key and the mailbox to write to.
  const ChatContact alice_there = **bob->contacts().contact_by_id(ids->bob_sees_alice);
  ReconnectRecord kept = *bob->contacts().reconnect_record(alice_there);
  // The mailbox is read from the session, so it has to be saved before the sessions are deleted.
  kept.inbox = bob->contacts().all_sessions()->at(0).peer_mailbox;
  ASSERT_TRUE(bob->contacts().save_reconnect(alice_there, kept));
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(*bob), "DELETE FROM sessions; DELETE FROM outbox", nullptr, nullptr, nullptr), SQLITE_OK);

  const std::vector<Delivery> again = *ChatMachine(*bob).reconnect_all(kNow + 100);
  ASSERT_EQ(again.size(), 1u);
  // The envelope is handed over by hand below. Left in the outbox, it would be delivered a second
  // time by the later pass_all.
  ASSERT_TRUE(bob->outbox().delete_outbox_item(again[0].id));
  auto restarted = ChatMachine(*alice).receive(again[0].address, again[0].envelope, kNow + 100);
  ASSERT_TRUE(restarted) << restarted.error().message();
  const auto& c = std::get<ChatEvent::Connected>(restarted->event);
  EXPECT_TRUE(c.again);
  EXPECT_TRUE(c.known_before);
  // The same contact id as before: the restart replaces the session and creates no second Bob.
  EXPECT_EQ(c.contact, ids->alice_sees_bob);
  // The used key was replaced, the old one still live, and Bob told.
  const OwnFallback now_key = **alice->invites().own_fallback_key();
  EXPECT_NE(now_key.key, alice_key_used);
  // Keeping the replaced key means that a start already made with it can still be read.
  EXPECT_TRUE(*alice->invites().is_own_fallback_key(alice_key_used));
  EXPECT_EQ(rows(*alice, "SELECT COUNT(*) FROM reconnect_seen"), 1);

  // The same restart offered again in the same envelope is a copy.
  auto copy = ChatMachine(*alice).receive(again[0].address, again[0].envelope, kNow + 101);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(copy->event));

  auto at_bob = pass_all(*alice, *bob, kNow + 110);
  ASSERT_TRUE(at_bob) << at_bob.error().message();
  // Only the first event is fixed, as the answer to Bob's restart. The number of items after it is
  // left open.
  ASSERT_GE(at_bob->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Answered>((*at_bob)[0].event));
  EXPECT_EQ((*bob->contacts().reconnect_record(alice_there)).fallback->key, now_key.key);
  // Empties Bob's outbox first, because say accepts exactly one event.
  ASSERT_TRUE(pass_all(*bob, *alice, kNow + 111));
  EXPECT_EQ(say(*bob, ids->bob_sees_alice, *alice, "I'm back", kNow + 120), "I'm back");
  EXPECT_EQ(say(*alice, ids->alice_sees_bob, *bob, "welcome back", kNow + 121), "welcome back");
}

// First come envelopes that must be refused, by mailbox and by content, then a text written too
// early to be sent at once.
TEST_F(FirstContactTest, ReceiveRouting) {
  const Invite invite = *ChatMachine(*alice).new_invite(kNow, 86400);
  const Delivery hello = *ChatMachine(*bob).accept_invite(invite, kNow);
  const Envelope hello_env = *envelope::decode(hello.envelope);
  // The body is Bob's genuine hello and only the kind is changed, so the refusal can only come
  // from that kind.
  const Bytes as_normal = Envelope{Envelope::Kind::Normal, hello_env.body}.to_vec();
  // The envelope itself decodes, so this case gets past the first check and fails in the Olm
  // reader.
  const Bytes not_prekey = Envelope{Envelope::Kind::PreKey, Bytes(40, 7)}.to_vec();
  const Hash256 stranger = Hash256::from(Bytes(32, 0x55));

  const struct {
    const char* name;
    Hash256 mailbox;
    Bytes envelope;
    K kind;
    const char* text;
  } cases[] = {
      {"not an envelope", invite.mailbox, Bytes{9, 9, 9}, K::Unreadable, "a message could not be read: envelope"},
      {"a pre-key body our reader refuses", invite.mailbox, not_prekey, K::Unreadable,
       "a message could not be read: olm"},
      {"a normal message on an invite", invite.mailbox, as_normal, K::Unreadable,
       "a message could not be read: first message must start a session"},
      {"a mailbox we do not hold", stranger, hello.envelope, K::Unreadable,
       "a message could not be read: unknown mailbox"},
  };
  // Done before the first snapshot, so that storing the fallback key cannot look like a change
  // made by a refused message.
  ASSERT_TRUE(ChatMachine(*alice).ensure_fallback_key(kNow));
  for (const auto& c : cases) {
    const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
    auto r = ChatMachine(*alice).receive(c.mailbox, c.envelope, kNow);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().message(), c.text) << c.name;
    EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before) << c.name;
  }

  // The genuine hello still works, so the bad envelopes sent to the same mailbox did not use the
  // invite up.
  ASSERT_TRUE(ChatMachine(*alice).receive(hello.address, hello.envelope, kNow));
  // A text Bob writes before the welcome waits for Alice's mailbox.
  ASSERT_TRUE(ChatMachine(*bob).send(bob->contacts().contacts()->at(0).id, TextBody{"early"}, kNow));
  // The send succeeded although the text cannot leave yet: it is stored, but not listed as ready.
  EXPECT_EQ(bob->outbox().ready_outbox()->size(), 1u);  // only the hello

  // The welcome reaches Bob and releases the text that waited for it.
  auto at_bob = pass_all(*alice, *bob, kNow + 1);
  ASSERT_TRUE(at_bob) << at_bob.error().message();
  // This delivery also carries the repeated hello, which gives Nothing, so the loop below looks
  // for the text among the events and does not rely on its position.
  auto at_alice = pass_all(*bob, *alice, kNow + 2);
  ASSERT_TRUE(at_alice) << at_alice.error().message();
  bool got_early = false;
  for (const ChatEvent& e : *at_alice) got_early |= text_of(e) == "early";
  EXPECT_TRUE(got_early);
}

}  // namespace
}  // namespace solvenby::messaging
