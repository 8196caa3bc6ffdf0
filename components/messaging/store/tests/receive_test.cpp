// Receiving under faults and hostile input: every envelope is taken in one
// transaction (a fault at any write leaves rows and account as they were,
// and the envelope offered again is taken once), refusals write nothing,
// and the waiting room for envelopes to read later keeps its limits.
#include <gtest/gtest.h>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/chat_peer.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/two_stores.h"
#include "wire/ed25519.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;
using testing::Peer;

// Time is always passed in, never read from a clock, so limits can be met to the second as offsets
// from this value.
constexpr std::uint64_t kNow = 1'700'000'000;

// 32 equal bytes: different values of `b` give different hashes, and a failed comparison is easy
// to recognise.
Hash256 fill(std::uint8_t b) {
  return Hash256::from(Bytes(32, b));
}

// Encrypts on `s` and so moves it on, even if the envelope is never delivered. Olm's message type
// 0 is a pre-key message, which a session sends until it has read an answer; several envelopes of
// a new session thus share one base key.
Bytes envelope_of(olm::Session& s, const Payload& p) {
  Bytes plain = p.to_vec();
  const olm::Message m = *s.encrypt(plain);
  return Envelope{m.type == 0 ? Envelope::Kind::PreKey : Envelope::Kind::Normal, m.body}.to_vec();
}

// Alice is a real store, while her peers are libolm accounts that build envelopes by hand, so a
// test can send what a proper store would not. The helpers draw mailboxes, addresses and payload
// ids from one counter, so that no two envelopes clash by accident.
class ReceiveTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    auto a = testing::make_chat(folder() / "alice.db", 1, "Alice");
    ASSERT_TRUE(a);
    alice = std::move(*a);
    // Without a fallback key the first envelope received would make one. That would change rows
    // and account in tests which expect a refusal to write nothing.
    ASSERT_TRUE(ChatMachine(*alice).ensure_fallback_key(kNow));
  }
  // Closes the store here, before the fixture itself is destroyed.
  void TearDown() override { alice.reset(); }

  // A hello from `p` on the invite, changed by `edit` before it is sealed.
  template <typename Edit>
  Bytes hello_from(Peer& p, olm::Session& s, const Invite& inv, Edit edit) {
    HelloBody h;
    h.ed25519 = p.ed();
    // Signs the curve key together with the Ed25519 key. This happens before `edit` runs, so an
    // edit that changes the Ed25519 key has to sign again.
    h.signature = p.account.sign(hello_signed_bytes(p.curve(), p.ed()));
    h.name = p.name;
    h.invite_key = inv.ed25519;
    h.reply_mailbox = fill(next_++);
    h.relay_version = 3;
    h.relays = {"p.example:1"};
    h.addresses = {fill(next_++)};
    // Runs after all fields are set and before sealing: the change travels inside a correctly
    // encrypted envelope, and the refusal comes from the content.
    edit(h);
    return envelope_of(s, Payload(Id16{next_++}, kNow, std::move(h)));
  }
  Bytes hello_from(Peer& p, olm::Session& s, const Invite& inv) {
    return hello_from(p, s, inv, [](HelloBody&) {});
  }
  // Makes a new session, and so a new base key, on each call. The one-time key is the invite's, so
  // several peers can try the same invite.
  olm::Session session_to_invite(Peer& p, const Invite& inv) {
    return *olm::Session::outbound(p.account, inv.curve, inv.one_time_key);
  }
  // Asks for the fallback key at the time of the call, as a peer would who holds the latest one.
  olm::Session session_to_fallback(Peer& p) {
    return *olm::Session::outbound(p.account, alice->account().curve25519(), (*alice->invites().own_fallback_key())->key);
  }
  // Unlike a hello this carries no identity key and no signature. The curve key of the session is
  // what tells who sent it.
  Bytes again_from(Peer& p, olm::Session& s) {
    AgainBody a;
    a.name = p.name;
    a.reply_mailbox = fill(next_++);
    a.relay_version = 4;
    a.relays = {"p.example:1"};
    a.addresses = {fill(next_++)};
    return envelope_of(s, Payload(Id16{next_++}, kNow, std::move(a)));
  }
  // Our mailbox of the contact's newest session.
  Hash256 mailbox_of(std::int64_t contact) {
    // The last session in the list is taken as the newest, so after a restart the result is
    // another mailbox. Callers that need the old one must fetch it before.
    const auto sessions = *alice->contacts().sessions_of(contact);
    return seal::seed_mailbox_address(sessions.back().mailbox_key.view());
  }

  std::unique_ptr<ChatStore> alice;
  // Starts above the small ids that tests write by hand. A hello uses three values, the first
  // being 0x10 for the mailbox, 0x11 for the address and 0x12 for the payload id.
  std::uint8_t next_ = 0x10;
};

TEST_F(ReceiveTest, HostileInputIsRefusedAndWritesNothing) {
  Peer carol = Peer::make("Carol"), dave = Peer::make("Dave"), eve = Peer::make("Eve");
  // This invite gets used by Carol. The second stays open, so the hellos below are refused for
  // their content and not because the invite is spent.
  const Invite first = *ChatMachine(*alice).new_invite(kNow, 86400);
  const Invite open = *ChatMachine(*alice).new_invite(kNow, 86400);

  // Carol arrives through the first invite and later restarts once.
  olm::Session to_first = session_to_invite(carol, first);
  const Bytes hello = hello_from(carol, to_first, first);
  // Made before the first hello is delivered: a different envelope with the same base key, so it
  // is not recognised as a plain copy but meets the used invite.
  const Bytes hello_again = hello_from(carol, to_first, first);  // the same session: the same base key
  auto met = ChatMachine(*alice).receive(first.mailbox, hello, kNow);
  ASSERT_TRUE(met) << met.error().message();
  const std::int64_t carol_id = std::get<ChatEvent::Connected>(met->event).contact;
  const ChatContact carol_contact = **alice->contacts().contact_by_id(carol_id);
  // Fetched before the restart, because mailbox_of gives the newest session's mailbox and would
  // return another one afterwards.
  const Hash256 carol_mailbox = mailbox_of(carol_id);
  const Hash256 carol_reply = alice->contacts().sessions_of(carol_id)->back().peer_mailbox;

  olm::Session restart = session_to_fallback(carol);
  const Bytes again = again_from(carol, restart);
  const Bytes again_replayed = again_from(carol, restart);  // same base key, another envelope
  // Taken 10 seconds after the hello, which gives Carol a second session with a mailbox of its
  // own.
  ASSERT_TRUE(ChatMachine(*alice).receive(carol_mailbox, again, kNow + 10));
  const Hash256 restarted_mailbox = mailbox_of(carol_id);

  // Dave is a contact we wrote to first and who never answered.
  const ChatContact dave_contact = *alice->contacts().upsert_contact(dave.curve(), dave.ed(), "Dave", false, kNow);
  {
    // Alice is the one who starts this session, and nothing from Dave ever arrives on it, so it
    // stays unanswered.
    auto s = *olm::Session::outbound(alice->account(), dave.curve(), dave.one_time_key());
    ASSERT_TRUE(alice->contacts().insert_session(dave_contact, fill(0x70), std::nullopt, dave.ed(), s, false, false, kNow));
  }
  // The seed 0x70 is the one given to insert_session, so this is the address on which Dave would
  // answer.
  const Hash256 dave_mailbox = seal::seed_mailbox_address(fill(0x70).view());

  // Another Ed25519 key for Carol, signed properly with it.
  const ed25519::SigningKey other_ed = ed25519::SigningKey::generate();
  const Bytes other_signed = hello_signed_bytes(carol.curve(), other_ed.public_key());

  // Four of Carol's envelopes already wait to be read later.
  for (std::uint8_t i = 0; i < 4; ++i)
    ASSERT_EQ(alice->invites().hold_for_later(carol_contact.curve_tag, carol.curve(), fill(0xc0 + i), kNow + 20).kind,
              K::ReadLater);

  // Sessions are made once and then used for several cases. Refused envelopes move only the
  // sender's side, so Alice has to cope with the gaps.
  olm::Session carol_on_open = session_to_invite(carol, open);
  olm::Session eve_on_open = session_to_invite(eve, open);
  olm::Session eve_restart = session_to_fallback(eve);
  olm::Session dave_restart = session_to_fallback(dave);
  olm::Session carol_new_restart = session_to_fallback(carol);
  olm::Session eve_to_invite_key = session_to_invite(eve, open);
  // A null `text` means that the kind alone is checked. The expiry case uses open.expires itself
  // as the time: an invite is already expired in that second, not one later.
  const struct {
    const char* name;
    Hash256 mailbox;
    Bytes envelope;
    std::uint64_t now;
    K kind;
    const char* text;
  } cases[] = {
      {"a hello on a used invite, its base key seen", first.mailbox, hello_again, kNow + 30, K::InviteUsed, nullptr},
      {"a restart replayed in another envelope", carol_mailbox, again_replayed, kNow + 30, K::Unreadable,
       "again already used"},
      {"a hello for another identity", open.mailbox,
       hello_from(eve, eve_on_open, open, [](HelloBody& h) { h.invite_key = fill(0x99); }), kNow + 30, K::Unreadable,
       "hello for another identity"},
      {"a hello after the invite's expiry", open.mailbox, hello_from(eve, eve_on_open, open), open.expires,
       K::InviteExpired, nullptr},
      {"a hello signed over another identity key", open.mailbox,
       hello_from(eve, eve_on_open, open,
                  [&](HelloBody& h) { h.signature = eve.account.sign(hello_signed_bytes(fill(3), eve.ed())); }),
       kNow + 30, K::Unreadable, "hello signature"},
      {"a hello naming our invite's mailbox", open.mailbox,
       hello_from(eve, eve_on_open, open, [&](HelloBody& h) { h.reply_mailbox = open.mailbox; }), kNow + 30,
       K::Unreadable, "mailbox already in use"},
      {"a hello naming a mailbox a session writes to", open.mailbox,
       hello_from(eve, eve_on_open, open, [&](HelloBody& h) { h.reply_mailbox = carol_reply; }), kNow + 30,
       K::Unreadable, "mailbox already in use"},
      {"a hello naming one of our per-relay addresses", open.mailbox,
       hello_from(eve, eve_on_open, open, [&](HelloBody& h) { h.addresses = {open.addresses[0]}; }), kNow + 30,
       K::Unreadable, "mailbox already in use"},
      {"a hello without addresses", open.mailbox,
       hello_from(eve, eve_on_open, open, [](HelloBody& h) { h.addresses.clear(); }), kNow + 30, K::Unreadable,
       "an older wallet's first message: it must update"},
      {"a known contact's hello with another Ed25519 key", open.mailbox,
       hello_from(carol, carol_on_open, open,
                  [&](HelloBody& h) {
                    // Key and signature are changed together, so the signature is valid. What
                    // remains to refuse is that Carol is already known under another Ed25519 key.
                    h.ed25519 = other_ed.public_key();
                    h.signature = other_ed.sign("", other_signed);
                  }),
       kNow + 30, K::IdentityChanged, nullptr},
      {"a restart from a contact that never answered", dave_mailbox, again_from(dave, dave_restart), kNow + 30,
       K::Unreadable, "again from someone else"},
      {"a restart from another key on a contact's mailbox", restarted_mailbox, again_from(eve, eve_restart),
       kNow + 30, K::Unreadable, "again from someone else"},
      {"a fifth envelope of one sender waiting", restarted_mailbox, again_from(carol, carol_new_restart), kNow + 30,
       K::Unreadable, "too many waiting to be read"},
      {"a pre-key message to a key that is no fallback key", restarted_mailbox,
       hello_from(eve, eve_to_invite_key, open), kNow + 30, K::Unreadable, "decrypt"},
  };
  for (const auto& c : cases) {
    const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
    // The account also lives in memory. A key used up there but not in the rows wouldn't show in
    // the snapshot, so its pickle is compared as well.
    const Secret pickle = alice->account().pickle();
    auto r = ChatMachine(*alice).receive(c.mailbox, c.envelope, c.now);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
    if (c.text) {
      EXPECT_EQ(r.error().message(), std::string("a message could not be read: ") + c.text) << c.name;
    }
    // The whole database is compared, so no refused envelope may leave even a mark that it was
    // seen.
    EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before) << c.name;
    EXPECT_TRUE(alice->account().pickle().equals(pickle.view())) << c.name;
  }

  // A copy is nothing at all, and the open invite still takes a good hello.
  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  // The very envelope that made Carol a contact. It counts as a success with no event, unlike
  // hello_again, which is refused.
  auto copy = ChatMachine(*alice).receive(first.mailbox, hello, kNow + 40);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(copy->event));
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);
  // Eve uses the same session as in the refused hellos. None of them has used up the invite's
  // one-time key or closed the invite.
  auto good = ChatMachine(*alice).receive(open.mailbox, hello_from(eve, eve_on_open, open), kNow + 40);
  ASSERT_TRUE(good) << good.error().message();
}

TEST_F(ReceiveTest, AWelcomeOnlyOnASessionWeStartedAndOnlyOnce) {
  Peer carol = Peer::make("Carol");
  const Invite invite = *ChatMachine(*alice).new_invite(kNow, 86400);
  olm::Session s = session_to_invite(carol, invite);
  auto met = ChatMachine(*alice).receive(invite.mailbox, hello_from(carol, s, invite), kNow);
  ASSERT_TRUE(met);
  const std::int64_t id = std::get<ChatEvent::Connected>(met->event).contact;
  // A complete welcome, addresses included, so that the only thing wrong is the session: Carol
  // started it, and a welcome belongs to one that we started.
  WelcomeBody w;
  w.name = "Carol";
  w.reply_mailbox = fill(0x44);
  w.relays = {"p.example:1"};
  w.addresses = {fill(0x45)};
  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  auto r = ChatMachine(*alice).receive(mailbox_of(id), envelope_of(s, Payload(Id16{1}, kNow, w)), kNow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "a message could not be read: unexpected welcome");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);

  // The refusal must not harm the session: the next message on it is read as usual.
  auto text = ChatMachine(*alice).receive(mailbox_of(id), envelope_of(s, Payload(Id16{2}, kNow, TextBody{"hi"})), kNow + 1);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(std::holds_alternative<ChatEvent::NewMessage>(text->event));

  // A session whose contact row is gone is damage, not an unknown mailbox.
  const Hash256 mailbox = mailbox_of(id);
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(*alice), "DELETE FROM contacts", nullptr, nullptr, nullptr), SQLITE_OK);
  auto orphan = ChatMachine(*alice).receive(mailbox, envelope_of(s, Payload(Id16{3}, kNow, TextBody{"?"})), kNow + 2);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "chat data is damaged: session without contact");
}

// Offers one delivery with a fault at each row write in turn until it is
// taken: every failed offer leaves rows and account as they were, and the
// envelope offered once more is a copy.
void take_once_under_faults(ChatStore& store, const Delivery& d, std::uint64_t now, const char* what) {
  testing::WriteFaults faults(testing::StoreAccess::db(store));
  ASSERT_TRUE(faults.ok());
  int failures = 0;
  // `at` is the write that fails. If taking the envelope needs seven writes, the rounds 1 to 7
  // fail, the fault of round 8 is never reached, and the envelope is taken with seven failures
  // counted.
  for (int at = 1;; ++at) {
    // Ends the test if the envelope is refused for a reason of its own, which would otherwise
    // repeat forever.
    ASSERT_LT(at, 500) << what;
    const std::string before = testing::snapshot(testing::StoreAccess::db(store));
    const Secret pickle = store.account().pickle();
    faults.fail_at(at);
    auto r = ChatMachine(store).receive(d.address, d.envelope, now);
    // Switched off before anything is checked, so the checks and the next round start without a
    // fault pending.
    faults.fail_at(0);
    if (r) {
      // Had a failed round left a mark that the envelope was seen, this offer would come back as a
      // copy with nothing in it.
      EXPECT_FALSE(std::holds_alternative<ChatEvent::Nothing>(r->event)) << what;
      break;
    }
    ++failures;
    EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(store)), before) << what << " at write " << at << ": " << r.error().message();
    EXPECT_TRUE(store.account().pickle().equals(pickle.view())) << what << " at write " << at;
  }
  // If the first offer had gone through, no fault would have been met and the loop would have
  // shown nothing.
  EXPECT_GT(failures, 0) << what;
  auto copy = ChatMachine(store).receive(d.address, d.envelope, now);
  ASSERT_TRUE(copy) << what;
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(copy->event)) << what;
}

TEST_F(ReceiveTest, EachEnvelopeIsOneTransactionUnderAFaultAtEveryWrite) {
  auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
  ASSERT_TRUE(b);
  ChatStore& bob = **b;
  // Makes Bob's key beforehand, so that the faults below hit the writes of the envelope and not
  // those of the key.
  ASSERT_TRUE(ChatMachine(bob).ensure_fallback_key(kNow));
  // Takes the oldest ready row and deletes it, as if a relay had accepted it. Without the deletion
  // the next call would return the same one.
  auto next_ready = [](ChatStore& s) {
    auto ready = *s.outbox().ready_outbox();
    EXPECT_FALSE(ready.empty());
    Delivery d = ready.front();
    EXPECT_TRUE(s.outbox().delete_outbox_item(d.id));
    return d;
  };

  const Invite invite = *ChatMachine(*alice).new_invite(kNow, 86400);
  ASSERT_TRUE(ChatMachine(bob).accept_invite(invite, kNow));
  // From here the order is fixed: each delivery comes from what the other side queued on taking an
  // earlier one. Alice's hello answer and fallback key are two rows, so she is asked twice in a
  // row.
  take_once_under_faults(*alice, next_ready(bob), kNow, "the hello");
  take_once_under_faults(bob, next_ready(*alice), kNow + 1, "the welcome");
  take_once_under_faults(bob, next_ready(*alice), kNow + 2, "the inviter's fallback key");
  take_once_under_faults(*alice, next_ready(bob), kNow + 3, "the invitee's fallback key");
  const std::int64_t alice_at_bob = (*bob.contacts().contact_by_key(alice->account().curve25519()))->id;
  ASSERT_TRUE(ChatMachine(bob).send(alice_at_bob, TextBody{"one"}, kNow + 4));
  take_once_under_faults(*alice, next_ready(bob), kNow + 4, "a text");
  // One message in spite of all the failed offers and the copy at the end.
  EXPECT_EQ(alice->outbox().messages((*alice->contacts().contact_by_key(bob.account().curve25519()))->id, 10)->size(), 1u);

  // A restart after Bob lost his sessions.
  const ChatContact alice_there = **bob.contacts().contact_by_id(alice_at_bob);
  ReconnectRecord kept = *bob.contacts().reconnect_record(alice_there);
  // The inbox is the mailbox Bob writes to at Alice's. It has to be copied from the session before
  // the sessions are deleted, or there would be nowhere to send the restart.
  kept.inbox = bob.contacts().all_sessions()->at(0).peer_mailbox;
  ASSERT_TRUE(bob.contacts().save_reconnect(alice_there, kept));
  // Takes away sessions and queue but leaves contact and reconnect record, which is all that a
  // restart needs.
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(bob), "DELETE FROM sessions; DELETE FROM outbox", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(ChatMachine(bob).reconnect_all(kNow + 5)->size(), 1u);
  take_once_under_faults(*alice, next_ready(bob), kNow + 5, "a restart");
}

// A store without a fallback key makes one on its first envelope; a fault
// at any write of the making leaves no key and the account as it was, and
// the next envelope makes the key after all.
TEST_F(ReceiveTest, AFirstEnvelopesFallbackKeyIsMadeAgainAfterAFault) {
  // An envelope for a mailbox nobody has. It is refused in any case, so the only lasting change
  // can be the new fallback key.
  const Bytes stray = Envelope{Envelope::Kind::Normal, Bytes(40, 0x33)}.to_vec();
  int failures = 0;
  // Each round needs a new store, because the key is made only once in a store's life.
  for (int at = 1;; ++at) {
    ASSERT_LT(at, 20);
    auto c = testing::make_chat(folder() / ("carol" + std::to_string(at) + ".db"), 3, "Carol");
    ASSERT_TRUE(c);
    ChatStore& carol = **c;
    ASSERT_FALSE(*carol.invites().own_fallback_key());
    const Secret pickle = carol.account().pickle();
    testing::WriteFaults faults(testing::StoreAccess::db(carol));
    ASSERT_TRUE(faults.ok());
    faults.fail_at(at);
    auto r = ChatMachine(carol).receive(fill(0x44), stray, kNow);
    faults.fail_at(0);
    ASSERT_FALSE(r);
    // A storage error means that the fault was hit while the key was being made. Any other refusal
    // means the making had already succeeded.
    if (r.error().is(K::Storage)) {
      ++failures;
      EXPECT_FALSE(*carol.invites().own_fallback_key()) << "at write " << at;
      EXPECT_TRUE(carol.account().pickle().equals(pickle.view())) << "at write " << at;
      // The same envelope again, now without a fault. `r` is replaced, so the checks below hold
      // for both ways through the loop.
      r = ChatMachine(carol).receive(fill(0x44), stray, kNow);
      ASSERT_FALSE(r);
    }
    EXPECT_EQ(r.error().message(), "a message could not be read: unknown mailbox") << "at write " << at;
    // The envelope is refused, yet the key stays: making it doesn't depend on the envelope being
    // accepted.
    EXPECT_TRUE(*carol.invites().own_fallback_key()) << "at write " << at;
    EXPECT_FALSE(carol.account().pickle().equals(pickle.view())) << "at write " << at;
    // Every round with a fault keeps `failures` equal to `at`. With three writes the fourth round
    // meets no fault, 3 is less than 4, and the loop ends.
    if (failures < at) break;  // no fault was hit: every write has had its turn
  }
  EXPECT_GT(failures, 0);
}

TEST_F(ReceiveTest, RestartsAreOnePerDayAndOthersWaitForLater) {
  auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
  ASSERT_TRUE(b);
  ChatStore& bob = **b;
  const auto ids = testing::connect(*alice, bob, kNow);
  ASSERT_TRUE(ids) << ids.error().message();
  const ChatContact alice_there = **bob.contacts().contact_by_id(ids->bob_sees_alice);
  // Plays a loss at Bob's end: keeps the mailbox of his newest session as the inbox, drops
  // sessions and outbox, and reconnects. The inbox has to be saved first, since it is known only
  // from the session.
  auto lose_and_restart = [&](std::uint64_t now) {
    ReconnectRecord kept = *bob.contacts().reconnect_record(alice_there);
    kept.inbox = bob.contacts().all_sessions()->back().peer_mailbox;
    EXPECT_TRUE(bob.contacts().save_reconnect(alice_there, kept));
    EXPECT_EQ(sqlite3_exec(testing::StoreAccess::db(bob), "DELETE FROM sessions; DELETE FROM outbox", nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto d = *ChatMachine(bob).reconnect_all(now);
    EXPECT_EQ(d.size(), 1u);
    return d.at(0);
  };
  const Delivery first = lose_and_restart(kNow + 10);
  ASSERT_TRUE(ChatMachine(*alice).receive(first.address, first.envelope, kNow + 10));
  // Passing in both directions lets the answer to the restart reach Bob and his replies come back,
  // so the second loss starts from a working session.
  ASSERT_TRUE(testing::pass_all(*alice, bob, kNow + 11));
  ASSERT_TRUE(testing::pass_all(bob, *alice, kNow + 11));

  const Delivery second = lose_and_restart(kNow + 20);
  // Only ten seconds after the restart that was taken, so this one is held and not refused for
  // good: the same envelope can be offered again.
  auto held = ChatMachine(*alice).receive(second.address, second.envelope, kNow + 20);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, K::ReadLater);
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM later"), 1);
  // Still within the day: kept. A day after the first restart: taken.
  EXPECT_EQ(ChatMachine(*alice).receive(second.address, second.envelope, kNow + 3600).error().kind, K::ReadLater);
  // The day counts from the restart that was taken at kNow + 10, not from kNow + 20 when this
  // envelope first came. At exactly 86400 seconds it is allowed.
  auto taken = ChatMachine(*alice).receive(second.address, second.envelope, kNow + 10 + 86400);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_TRUE(std::get<ChatEvent::Connected>(taken->event).again);
  // Taking the envelope also clears its waiting row.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM later"), 0);
}

TEST_F(ReceiveTest, WaitingRoomLimitsAndSeenMarks) {
  const Hash256 scope = fill(1), sender = fill(2), other = fill(3);
  // The steps share one store and build on each other, so their order matters. Offering 0x10 again
  // doesn't use a second place, which is why three more fit before the fifth is refused.
  const struct {
    const char* name;
    Hash256 sender;
    std::uint8_t seen;
    std::uint64_t now;
    K kind;
    const char* text;
  } steps[] = {
      {"first of a sender", sender, 0x10, kNow, K::ReadLater, nullptr},
      {"the same again within two days", sender, 0x10, kNow + 172799, K::ReadLater, nullptr},
      {"second", sender, 0x11, kNow, K::ReadLater, nullptr},
      {"third", sender, 0x12, kNow, K::ReadLater, nullptr},
      {"fourth", sender, 0x13, kNow, K::ReadLater, nullptr},
      {"fifth of one sender", sender, 0x14, kNow, K::Unreadable, "too many waiting to be read"},
      {"another sender in the same scope", other, 0x15, kNow, K::ReadLater, nullptr},
      {"the first after two days", sender, 0x10, kNow + 172800, K::Unreadable, "waited too long to be read"},
  };
  for (const auto& s : steps) {
    // The last step comes 172800 seconds, two days, after the first and is too late; one second
    // less was still accepted.
    const ChatError e = alice->invites().hold_for_later(scope, s.sender, fill(s.seen), s.now);
    EXPECT_EQ(e.kind, s.kind) << s.name << ": " << e.message();
    if (s.text) {
      EXPECT_EQ(e.message(), std::string("a message could not be read: ") + s.text) << s.name;
    }
  }
  // Four of the one sender and one of the other. The refused 0x14 left no row, and 0x10 still has
  // its own although it waited too long.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM later"), 5);

  // Seen: the waiting row goes, the mark's expiry is clamped.
  ASSERT_TRUE(alice->invites().mark_seen(fill(0x10), ~std::uint64_t{0}));
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM later"), 4);
  // The time asked for was the largest 64-bit value. It is cut to kForever, which the signed
  // column can hold.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT expires FROM seen"), static_cast<std::int64_t>(kForever));

  // Pruning drops waiting rows 60 days old and expired marks.
  ASSERT_TRUE(alice->invites().mark_seen(fill(0x20), kNow));
  // 5184000 seconds are 60 days to the second, and rows of exactly that age go.
  ASSERT_TRUE(alice->invites().prune_expired(kNow + 5184000));
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM later"), 0);
  // The mark of 0x20 has expired; that of 0x10 has no end and stays.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM seen"), 1);
}

TEST_F(ReceiveTest, PruningRemovesTheOneTimeKeysOfExpiredUnusedInvitesOnly) {
  Peer carol = Peer::make("Carol");
  // Both invites last 100 seconds, so the prune at kNow + 100 falls exactly on their expiry.
  const Invite used = *ChatMachine(*alice).new_invite(kNow, 100);
  const Invite unused = *ChatMachine(*alice).new_invite(kNow, 100);
  olm::Session s = session_to_invite(carol, used);
  ASSERT_TRUE(ChatMachine(*alice).receive(used.mailbox, hello_from(carol, s, used), kNow));
  ASSERT_TRUE(alice->invites().prune_expired(kNow + 100));
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM invites"), 0);
  // Neither invite's key is left in the account: the used one went with
  // the hello, the unused one with the pruning.
  for (const Invite* inv : {&used, &unused}) {
    // Tried on a copy, so the attempt can't change the account that the next round looks at.
    olm::Account copy = *alice->account().copy();
    Peer eve = Peer::make("Eve");
    olm::Session late = session_to_invite(eve, *inv);
    const olm::Message m = *late.encrypt(as_bytes("x"));
    // An inbound session needs the private half of the one-time key. That it can't be made shows
    // that the key is gone from the account.
    EXPECT_FALSE(olm::Session::inbound(copy, eve.curve(), m.body));
  }
}

// The peer's invite, accepted by Alice and our hello read by the peer with
// libolm: our mailbox of the new session and the peer's contact id.
std::pair<Hash256, std::int64_t> accept_from(ChatStore& alice, Peer& peer, std::uint8_t mailbox) {
  // The invite is built by hand because the peer is a bare libolm account without a store.
  Invite invite;
  invite.curve = peer.curve();
  invite.ed25519 = peer.ed();
  invite.one_time_key = peer.one_time_key();
  invite.mailbox = fill(mailbox);
  invite.relays = {"p.example:1"};
  invite.addresses = {fill(mailbox + 1)};
  invite.expires = kNow + 86400;
  // Signed last: the bytes are taken from the invite as it stands, so a field set after this would
  // not match the signature.
  invite.signature = peer.account.sign(invite::signed_bytes(invite));
  const Delivery hello = *ChatMachine(alice).accept_invite(invite, kNow);
  // The peer has to read the hello before writing back: the tests answer on `peer.inbound`.
  const auto read = peer.read(alice.account().curve25519(), hello.envelope);
  EXPECT_TRUE(read);
  if (!read) return {};
  const auto& h = std::get<HelloBody>(read->body);
  EXPECT_EQ(h.invite_key, peer.ed());
  EXPECT_TRUE(ed25519::verify_strict(h.ed25519, h.signature, "",
                                     hello_signed_bytes(alice.account().curve25519(), h.ed25519)));
  // The reply mailbox in our hello is where we expect the answer, so the tests deliver the peer's
  // envelopes there.
  return {h.reply_mailbox, (*alice.contacts().contact_by_key(peer.curve()))->id};
}

TEST_F(ReceiveTest, TheWelcomeOfAPeerWhoseInviteWeAccepted) {
  Peer carol = Peer::make("Carol");
  const auto [ours, contact] = accept_from(*alice, carol, 0x31);
  // Accepting an invite alone doesn't confirm the contact. That comes with the welcome below.
  EXPECT_FALSE((*alice->contacts().contact_by_id(contact))->confirmed);

  WelcomeBody w;
  w.name = "Carol";
  w.reply_mailbox = fill(0x33);
  w.relay_version = 2;
  w.relays = {"p.example:1"};
  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  // This welcome has everything but addresses, and nothing marks the session as one with an older
  // peer, so it is refused.
  auto old = ChatMachine(*alice).receive(ours, envelope_of(*carol.inbound, Payload(Id16{1}, kNow, w)), kNow + 1);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().message(), "a message could not be read: an older wallet's first message: it must update");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);

  // The same body, now with an address, under a new payload id. The refused one changed nothing at
  // Alice's end, so the session still waits for its welcome.
  w.addresses = {fill(0x34)};
  auto welcomed = ChatMachine(*alice).receive(ours, envelope_of(*carol.inbound, Payload(Id16{2}, kNow, w)), kNow + 2);
  ASSERT_TRUE(welcomed) << welcomed.error().message();
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Answered>(welcomed->event));
  EXPECT_TRUE((*alice->contacts().contact_by_id(contact))->confirmed);
  const SessionRecord s = alice->contacts().sessions_of(contact)->back();
  EXPECT_TRUE(s.has(session_flag::welcomed) && s.has(session_flag::answered) && s.has(session_flag::has_peer_mailbox));
  EXPECT_EQ(s.peer_mailbox, w.reply_mailbox);
  EXPECT_EQ(**alice->relays().mailbox_book_entry(w.reply_mailbox), (BookEntry{2, w.relays, w.addresses}));
  // Our fallback key follows to her new mailbox and she can read it.
  const std::vector<Delivery> ready = *alice->outbox().ready_outbox();
  ASSERT_FALSE(ready.empty());
  // The row queued last goes to the mailbox that the welcome has just named, which Alice didn't
  // know before.
  EXPECT_EQ(ready.back().address, w.reply_mailbox);
  const auto fb = carol.read(alice->account().curve25519(), ready.back().envelope);
  ASSERT_TRUE(fb);
  EXPECT_EQ(std::get<FallbackBody>(fb->body).key.key, (*alice->invites().own_fallback_key())->key);

  // The payload id is new, so this is no copy. It is refused because the session has already had
  // its welcome.
  auto twice = ChatMachine(*alice).receive(ours, envelope_of(*carol.inbound, Payload(Id16{3}, kNow, w)), kNow + 3);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "a message could not be read: unexpected welcome");
}

TEST_F(ReceiveTest, APeerWithoutAddressesIsServedOnItsBaseMailboxUntilItUpgrades) {
  Peer carol = Peer::make("Carol");
  const auto [ours, contact] = accept_from(*alice, carol, 0x35);
  SessionRecord s = alice->contacts().sessions_of(contact)->back();
  // With this flag set beforehand, the same kind of welcome that the test above sees refused is
  // accepted.
  s.set(session_flag::peer_lacks_addresses, true);
  ASSERT_TRUE(alice->contacts().update_session_record(s));
  const Hash256 base = seal::seed_mailbox_address(s.mailbox_key.view());
  // Counts only exposures without an end. One that is capped later drops out of the count even if
  // its row remains.
  const std::string exposed = "SELECT COUNT(*) FROM exposed_on WHERE until = " + std::to_string(kForever);

  // Its welcome without addresses: our mailbox is exposed for good on the
  // pinned own relays and the session stops limiting that.
  WelcomeBody w;
  w.name = "Carol";
  w.reply_mailbox = fill(0x37);
  w.relay_version = 2;
  w.relays = {"p.example:1"};
  auto welcomed = ChatMachine(*alice).receive(ours, envelope_of(*carol.inbound, Payload(Id16{1}, kNow, w)), kNow + 1);
  ASSERT_TRUE(welcomed) << welcomed.error().message();
  s = alice->contacts().sessions_of(contact)->back();
  EXPECT_TRUE(s.has(session_flag::peer_lacks_addresses));
  EXPECT_FALSE(s.has(session_flag::limit_inbox_exposure));
  // Two rows, one for each of our pinned relays.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), exposed), 2);
  EXPECT_EQ(ours, base);

  // Its first payload with addresses: no longer without them, told our
  // per-relay addresses, and the base mailbox's exposure capped.
  const std::int64_t queued = testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM outbox");
  // Version 3 follows the welcome's 2, so it replaces the book entry, and the address in it is the
  // sign that the peer has been updated.
  const RelaysBody relays{3, {"p.example:1"}, {fill(0x38)}};
  auto upgraded = ChatMachine(*alice).receive(ours, envelope_of(*carol.inbound, Payload(Id16{2}, kNow, relays)), kNow + 2);
  ASSERT_TRUE(upgraded) << upgraded.error().message();
  EXPECT_TRUE(std::holds_alternative<ChatEvent::RelaysReceived>(upgraded->event));
  s = alice->contacts().sessions_of(contact)->back();
  EXPECT_FALSE(s.has(session_flag::peer_lacks_addresses));
  EXPECT_TRUE(s.has(session_flag::limit_inbox_exposure));
  // No endless exposure is left, because the peer can now be given addresses of their own for each
  // relay.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), exposed), 0);
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*alice), "SELECT COUNT(*) FROM outbox"), queued + 1);
  // The one row added is the last in the queue: our answer with the addresses Carol should use
  // from now on.
  const auto told = carol.read(alice->account().curve25519(), alice->outbox().ready_outbox()->back().envelope);
  ASSERT_TRUE(told);
  const auto& ann = std::get<RelaysBody>(told->body);
  EXPECT_EQ(ann.relays, testing::test_relays());
  // One address per relay, in place of the one base mailbox shared by both.
  EXPECT_EQ(ann.addresses.size(), 2u);
  EXPECT_EQ(**alice->relays().mailbox_book_entry(w.reply_mailbox), (BookEntry{3, relays.relays, relays.addresses}));
}

TEST_F(ReceiveTest, AGroupLeaveForNoGroupOfOursIsRefusedWhole) {
  Peer carol = Peer::make("Carol");
  const auto [ours, contact] = accept_from(*alice, carol, 0x3a);
  (void)contact;
  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  // The session and its encryption are in order. Alice simply has no group, so the leave can't
  // belong to one of hers.
  auto r = ChatMachine(*alice).receive(ours, envelope_of(*carol.inbound, Payload(Id16{1}, kNow, GroupLeaveBody{})), kNow + 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Unreadable);
  EXPECT_STREQ(r.error().what, "not a group of ours");
  // Refused whole: not even the session's step from decrypting the message is kept.
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);
}

}  // namespace
}  // namespace solvenby::messaging
