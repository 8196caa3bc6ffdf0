// The outbox and sending on a real store: the class caps at their edges,
// what send queues as libolm peers read it, sends that fail half-way,
// ready and waiting rows, and reconnection from a contact's fallback key.
#include <gtest/gtest.h>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/chat_peer.h"
#include "messaging/testing/fixed_random.h"
#include "messaging/testing/store_access.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;
using Cls = ChatStore::OutboxClass;

// Fails the draws of one size from the n-th on, once.
class FailOnce final : public RandomSource {
 public:
  FailOnce(std::size_t size, int skip) : size_(size), skip_(skip) {}
  // The && counts down only on draws of the chosen size. With skip 0 the first such draw fails and
  // leaves -1, so later ones never meet 0 again; with skip 2 two pass and the third fails.
  bool fill(std::span<std::uint8_t> out) const override {
    if (out.size() == size_ && skip_-- == 0) return false;
    return os_random_source().fill(out);
  }

 private:
  std::size_t size_;
  // Mutable because fill is const in the interface, yet has to count.
  mutable int skip_;
};

// Real libolm peers read what the store queues, so the tests check both the rows and the
// ciphertext. The helpers go under the store with SQL: one fills the outbox without passing the
// caps, the other shows a session's stored bytes for comparison before and after.
class OutboxTest : public testing::ChatPeerFixture {
 protected:
  // Inserts the rows in one recursive statement, which is far quicker than thousands of enqueues
  // and isn't stopped by the caps under test. The rows are not ready, and random tags keep them
  // distinct.
  void fill_outbox(std::int64_t contact, int rows, int control) {
    // The recursion's first SELECT yields a row whatever the limit, so zero rows must leave here
    // or one would be inserted.
    if (rows == 0) return;
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
        ") INSERT INTO outbox (tag, session, contact, ready, sealed, control) SELECT randomblob(16), 0, " +
        std::to_string(contact) + ", 0, x'00', " + std::to_string(control) + " FROM n");
  }
  // The session and record columns as one hex string. Sending moves the ratchet, so an equal
  // string before and after shows that no step of it was kept. A missing row gives an empty
  // string.
  std::string session_column(std::int64_t id) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    sqlite3_prepare_v2(testing::StoreAccess::db(*store), "SELECT hex(session) || hex(record) FROM sessions WHERE id = ?1", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    // The text is copied into `out` before finalize ends the life of SQLite's pointer.
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }
};

TEST_F(OutboxTest, EachClassIsCappedAtItsEdges) {
  // The counts are what already waits before one more row is offered. With 4,990 rows of another
  // contact and 10 of this one the total is 5,000 and an ordinary row is refused, although the
  // contact itself is far below its own 500. One row less and it is admitted as the 5,000th.
  struct Case {
    const char* what;
    int others;    // non-control rows of another contact
    int own;       // non-control rows of this contact
    int controls;  // control rows of another contact
    int own_controls;
    Cls cls;
    bool admitted;
  } cases[] = {
      {"ordinary: 4,999 in all", 4999 - 10, 10, 0, 0, Cls::Ordinary, true},
      {"ordinary: 5,000 in all", 5000 - 10, 10, 0, 0, Cls::Ordinary, false},
      {"ordinary: 499 of the contact", 0, 499, 0, 0, Cls::Ordinary, true},
      {"ordinary: 500 of the contact", 0, 500, 0, 0, Cls::Ordinary, false},
      {"first message: 5,999 in all", 5999, 0, 0, 0, Cls::FirstMessage, true},
      {"first message: 6,000 in all", 5999, 1, 0, 0, Cls::FirstMessage, false},
      {"first message: no cap per contact", 0, 1000, 0, 0, Cls::FirstMessage, true},
      {"group: 1,999 of the group", 0, 1999, 0, 0, Cls::Group, true},
      {"group: 2,000 of the group", 0, 2000, 0, 0, Cls::Group, false},
      {"control: 15 of the contact", 0, 600, 0, 15, Cls::Control, true},
      {"control: 16 of the contact", 0, 0, 0, 16, Cls::Control, false},
      {"control: 999 in all", 0, 0, 999, 0, Cls::Control, true},
      {"control: 1,000 in all", 0, 0, 1000, 0, Cls::Control, false},
      {"control rows don't count for ordinary", 0, 0, 0, 16, Cls::Ordinary, true},
  };
  for (const Case& k : cases) {
    sql("DELETE FROM outbox");
    fill_outbox(2, k.others, 0);
    fill_outbox(1, k.own, 0);
    fill_outbox(2, k.controls, 1);
    fill_outbox(1, k.own_controls, 1);
    // Counted after the filling, so the check below sees only what the offered row adds: one if
    // admitted, none if refused.
    const std::int64_t before = sql_int("SELECT COUNT(*) FROM outbox");
    // The offered row belongs to contact 1, so the rows filled in for contact 2 weigh only on the
    // caps over all contacts.
    auto r = store->outbox().enqueue_outbox(5, 1, fill(3), std::nullopt, Bytes{1}, k.cls);
    EXPECT_EQ(r.has_value(), k.admitted) << k.what;
    if (!r) {
      EXPECT_EQ(r.error().kind, K::OutboxFull) << k.what;
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), before + (k.admitted ? 1 : 0)) << k.what;
    if (r) {
      // Only the control class sets the column. Group rows and first messages are stored with 0,
      // like ordinary ones.
      EXPECT_EQ(sql_int("SELECT control FROM outbox WHERE id = " + std::to_string(*r)), k.cls == Cls::Control ? 1 : 0);
    }
  }
}

TEST_F(OutboxTest, SendChoosesTheSessionAndThePeerReadsIt) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  struct Case {
    const char* what;
    bool answered;
    std::uint64_t started;
    bool cancel;
  };
  // Runs one scenario. `want` lists indexes into `sessions` in the order the deliveries must come,
  // and an empty `want` means that sending is refused. The label doubles as the message text, so a
  // message of another scenario can't pass for this one.
  const auto run = [&](const char* what, std::vector<Case> sessions, std::vector<std::size_t> want) {
    // Sessions of the last scenario would take part in the choice, and its outbox rows would spoil
    // the count of zero.
    sql("DELETE FROM sessions");
    sql("DELETE FROM outbox");
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      // The peer mailbox names the session: index 2 gets 0x92. The delivery's address then tells
      // which session was chosen.
      ids.push_back(*session_to(bob, c, static_cast<std::uint8_t>(0x10 + ids.size()),
                                fill(static_cast<std::uint8_t>(0x90 + i)), sessions[i].answered, sessions[i].started));
      if (sessions[i].cancel) {
        // Cancels just this session by its flag; the others of the same contact stay as they are.
        SessionRecord s = session(ids.back());
        s.set(session_flag::cancelled, true);
        ASSERT_TRUE(store->contacts().update_session_record(s));
      }
    }
    auto sent = ChatMachine(*store).send(c.id, text(what), kNow);
    if (want.empty()) {
      ASSERT_FALSE(sent) << what;
      EXPECT_EQ(sent.error().message(), "a message could not be read: no session; reconnect first");
      EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 0);
      return;
    }
    ASSERT_TRUE(sent) << what << ": " << sent.error().message();
    ASSERT_EQ(sent->size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ((*sent)[i].address, fill(static_cast<std::uint8_t>(0x90 + want[i]))) << what;
      // Bob decrypts with his own libolm account, so every chosen session must carry a message he
      // can read, not just the right address.
      auto p = bob.read(store->account().curve25519(), (*sent)[i].envelope);
      ASSERT_TRUE(p) << what;
      EXPECT_EQ(std::get<TextBody>(p->body).text, what);
      EXPECT_EQ(p->time, kNow);
    }
  };
  run("one answered, two pending: the answered one", {{"", false, 1, false}, {"", true, 1, false}, {"", false, 1, false}},
      {1});
  // The start time decides, not the row order: the first row started at 50, the second at 40, and
  // index 0 is expected.
  run("two answered: the later one", {{"", true, 50, false}, {"", true, 40, false}}, {0});
  run("two answered at the same time: the later row", {{"", true, 50, false}, {"", true, 50, false}}, {1});
  // Without an answer it isn't known which code the peer took, so the message goes out on both
  // sessions.
  run("only pending ones: all of them", {{"", false, 1, false}, {"", false, 2, false}}, {0, 1});
  run("a cancelled one is left out", {{"", false, 1, true}, {"", false, 2, false}}, {1});
  run("only cancelled ones: none", {{"", false, 1, true}}, {});
}

TEST_F(OutboxTest, AMessageIsStoredOnceAndMarksItsConversationRead) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  // Answered but without a peer mailbox: the session can encrypt, but the envelope has no address
  // to go to yet.
  ASSERT_TRUE(session_to(bob, c, 1, std::nullopt, true));
  const auto sent = ChatMachine(*store).send(c.id, text("hello"), kNow);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->empty());  // waits for the peer's mailbox
  EXPECT_EQ(sql_int("SELECT ready FROM outbox"), 0);
  EXPECT_TRUE(store->outbox().ready_outbox()->empty());
  const auto msgs = *store->outbox().messages(c.id, 10);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs[0].outgoing);
  EXPECT_EQ(std::get<TextBody>(msgs[0].payload.body).text, "hello");
  // Storing an own message moves the marker to the newest id, so it never shows up as unread.
  EXPECT_EQ(*store->meta().read_marker(c.id), sql_int("SELECT MAX(id) FROM messages"));

  // The same payload again is a copy.
  auto again = store->outbox().store_message(c, 1, msgs[0].payload, kNow + 1);
  ASSERT_TRUE(again);
  // The outer result is a success and the inner optional is empty: a copy is no error, it just
  // produces no event.
  EXPECT_FALSE(again->has_value());
  // Received, it is another message.
  auto received = store->outbox().store_message(c, 0, msgs[0].payload, kNow + 1);
  // The payload and its id are the same, but the direction is 0 instead of 1. A copy is recognised
  // only within one direction.
  ASSERT_TRUE(received && received->has_value());
  const auto& ev = std::get<ChatEvent::NewMessage>((*received)->event);
  EXPECT_EQ(ev.contact, c.id);
  EXPECT_FALSE(ev.message->outgoing);
  EXPECT_EQ(store->contacts().contacts()->at(0).unread, 1u);

  // Once the peer's mailbox is known the row is released to it.
  const std::int64_t sid = store->contacts().all_sessions()->at(0).id;
  // Release goes by session, so the row queued above becomes ready with the address 0x77.
  ASSERT_TRUE(store->outbox().release_waiting_outbox(sid, fill(0x77)));
  const auto ready = *store->outbox().ready_outbox();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].address, fill(0x77));
  EXPECT_EQ(std::get<TextBody>(bob.read(store->account().curve25519(), ready[0].envelope)->body).text, "hello");
}

TEST_F(OutboxTest, AnOwnMessageShowsHowFarItWent) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  ASSERT_TRUE(session_to(bob, c, 1, fill(0x55), true));
  // Reads the list afresh each time. Messages come oldest first, so index 0 stays "first" as more
  // are sent.
  const auto state_of = [&](std::size_t i) { return store->outbox().messages(c.id, 10)->at(i).state; };
  // Returns the outbox row's id, which the relay steps below need. The one answered session gives
  // exactly one delivery; anything else records a failure and returns 0.
  const auto sent = [&](const char* what) {
    auto d = ChatMachine(*store).send(c.id, text(what), kNow);
    if (!d || d->size() != 1u) {
      ADD_FAILURE() << what;
      return std::int64_t{0};
    }
    return d->at(0).id;
  };

  // Queued: waiting; once a relay took it, posted, also after it left the
  // outbox; dropped without any relay taking it, not sent.
  const std::int64_t first = sent("first");
  EXPECT_EQ(state_of(0), SendState::Waiting);
  // Posting has to be recorded before the row is deleted. After the deletion this alone tells a
  // message a relay took from one that was dropped.
  ASSERT_TRUE(store->outbox().mark_posted(first));
  EXPECT_EQ(state_of(0), SendState::Posted);
  ASSERT_TRUE(store->outbox().delete_outbox_item(first));
  EXPECT_EQ(state_of(0), SendState::Posted);
  const std::int64_t second = sent("second");
  ASSERT_TRUE(store->outbox().delete_outbox_item(second));
  EXPECT_EQ(state_of(1), SendState::NotSent);
  // One held back until the peer's mailbox is known waits too.
  sent("third");
  // No WHERE is needed: the rows of "first" and "second" are gone, so only that of "third" is
  // left.
  sql("UPDATE outbox SET ready = 0");
  EXPECT_EQ(state_of(2), SendState::Waiting);

  // An own message from before the store kept its rows, and a received
  // one, have no state.
  sql("DELETE FROM message_posts WHERE outbox = " + std::to_string(first));
  // Without its message_posts row nothing tells whether the message went out, so the state is
  // Unknown and not NotSent.
  EXPECT_EQ(state_of(0), SendState::Unknown);
  Payload in(Id16{7}, kNow, TextBody{"from Bob"});
  ASSERT_TRUE(store->outbox().store_message(c, 0, in, kNow + 1));
  const auto msgs = *store->outbox().messages(c.id, 10);
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_FALSE(msgs[3].outgoing);
  EXPECT_EQ(msgs[3].state, SendState::Unknown);
}

TEST_F(OutboxTest, ASendThatFailsLeavesNothingBehind) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  const std::int64_t sid = *session_to(bob, c, 1, fill(0x55), true);
  // Taken before the first attempt and compared after each case, so a ratchet step saved by any
  // failing send would show.
  const std::string before = session_column(sid);
  // The cases fail at different points: on the text's length, on the kind of payload, and on the
  // outbox cap.
  struct Case {
    const char* what;
    PayloadBody body;
    K kind;
  } cases[] = {
      {"a text of 4,001 characters", text(std::string(4001, 'x')), K::TooLong},
      {"a welcome", WelcomeBody{}, K::Unreadable},
      {"a relays payload", RelaysBody{1, {"a.example:1"}, {}}, K::Unreadable},
      {"a group payload", GroupLeaveBody{}, K::Unreadable},
      {"a full outbox", text("hi"), K::OutboxFull},
  };
  for (const Case& k : cases) {
    // 500 rows bring this contact to its ordinary cap. They are added before `rows` is counted, so
    // they don't look like something the send left behind.
    if (k.kind == K::OutboxFull) fill_outbox(c.id, 500, 0);
    const std::int64_t rows = sql_int("SELECT COUNT(*) FROM outbox");
    auto r = ChatMachine(*store).send(c.id, k.body, kNow);
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().kind, k.kind) << k.what;
    if (k.kind == K::Unreadable) {
      EXPECT_EQ(r.error().message(), "a message could not be read: sent by the chat core itself");
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), rows) << k.what;
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM messages"), 0) << k.what;
    EXPECT_EQ(session_column(sid), before) << k.what;
  }
  EXPECT_EQ(ChatMachine(*store).send(c.id + 9, text("hi"), kNow).error().kind, K::NoSuchContact);

  // A failing random source: nothing either.
  sql("DELETE FROM outbox");
  testing::FailingRandom failing;
  store->use_random(failing);
  // The outbox was emptied first; with the 500 rows still there the send could end in OutboxFull
  // instead of Random.
  EXPECT_EQ(ChatMachine(*store).send(c.id, text("hi"), kNow).error().kind, K::Random);
  // The working source has to be back before the last send, which must succeed.
  store->use_random(os_random_source());
  EXPECT_EQ(session_column(sid), before);
  // And the session still works: the peer reads what goes next.
  const auto sent = *ChatMachine(*store).send(c.id, text("now"), kNow);
  // Reading this shows that the failed sends left both ends of the session in step.
  EXPECT_EQ(std::get<TextBody>(bob.read(store->account().curve25519(), sent.at(0).envelope)->body).text, "now");
}

TEST_F(OutboxTest, RelaysForAPeerWithoutAddressesExposeTheBaseMailbox) {
  pin_all();
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  const std::int64_t sid = *session_to(bob, c, 0x31, fill(0x56), true);
  SessionRecord s = session(sid);
  s.set(session_flag::peer_lacks_addresses, true);
  ASSERT_TRUE(store->contacts().update_session_record(s));
  // Derived from the same seed, 0x31, that the session was made with, so this is the session's own
  // mailbox address.
  const Hash256 base = seal::seed_mailbox_address(fill(0x31).view());
  // Puts the mailbox on b.example:2 first. The new relay list leaves that relay out, so both a
  // relay that is joined and one that is left can be checked.
  ASSERT_TRUE(store->relays().expose_mailbox(base, {"b.example:2"}));

  // The returned 1 is the number of announcements queued, one for the only session.
  ASSERT_EQ(*store->relays().set_relays({"a.example:1"}, kNow), 1u);
  const auto ready = *store->outbox().ready_outbox();
  ASSERT_EQ(ready.size(), 1u);
  const auto got = bob.read(store->account().curve25519(), ready[0].envelope);
  ASSERT_TRUE(got);
  // The version is the time of the change, and the address list is empty because this peer can't
  // use one.
  EXPECT_EQ(std::get<RelaysBody>(got->body), (RelaysBody{kNow, {"a.example:1"}, {}}));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM own_addresses"), 0);
  // The table names relays by a blind index under the store's keys. The test has to compute the
  // same index to find the row.
  const Hash256 a = seal::blind_index(testing::StoreAccess::keys(*store), "relay", as_bytes(std::string_view("a.example:1")));
  const Hash256 b = seal::blind_index(testing::StoreAccess::keys(*store), "relay", as_bytes(std::string_view("b.example:2")));
  EXPECT_EQ(sql_int("SELECT until FROM exposed_on WHERE relay = x'" + a.hex() + "'"), static_cast<std::int64_t>(kForever));
  // The relay left behind isn't dropped at once: the mailbox stays exposed there for 172800
  // seconds, two days, while a.example:1 has it without end.
  EXPECT_EQ(sql_int("SELECT until FROM exposed_on WHERE relay = x'" + b.hex() + "'"),
            static_cast<std::int64_t>(kNow + 172800));
}

TEST_F(OutboxTest, GroupPayloadsCountByKindAndLoseAddressesForOlderPeers) {
  pin_all();
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  const std::int64_t sid = *session_to(bob, c, 0x31, fill(0x56), true);
  // The member has an address so that the roster has something to lose when it goes to an older
  // peer.
  RosterMember member;
  member.curve = fill(1);
  member.relays = {"m.example:1"};
  member.addresses = {fill(2)};
  struct Case {
    const char* what;
    PayloadBody body;
    int control;
  } cases[] = {
      {"group invite", GroupInviteBody{}, 1},
      {"group roster", GroupRosterBody{{}, 1, "g", {member}}, 1},
      {"group inbox", GroupInboxBody{{}, fill(0x44), 5, {"a.example:1"}, {fill(3)}}, 1},
      {"group leave", GroupLeaveBody{}, 1},
      {"group epoch", GroupEpochBody{}, 1},
      {"group hello", GroupHelloBody{}, 0},
  };
  // The same session serves both rounds and only its flag changes. The older peer comes second, so
  // the exposure checked after the loop is still in place.
  for (bool older_peer : {false, true}) {
    SessionRecord s = session(sid);
    s.set(session_flag::peer_lacks_addresses, older_peer);
    ASSERT_TRUE(store->contacts().update_session_record(s));
    for (const Case& k : cases) {
      // Leaves the new row alone in the outbox, so the query for its control column needs no id.
      sql("DELETE FROM outbox");
      // Sent through the outbox itself, because ChatMachine's send refuses group payloads from its
      // caller.
      auto sent = store->outbox().send(c.id, k.body, kNow);
      ASSERT_TRUE(sent) << k.what << ": " << sent.error().message();
      EXPECT_EQ(sql_int("SELECT control FROM outbox"), k.control) << k.what;
      const auto got = bob.read(store->account().curve25519(), sent->at(0).envelope);
      ASSERT_TRUE(got) << k.what;
      // Only the roster and the inbox were given addresses, so only these two can show them, and
      // only to a peer that knows them.
      EXPECT_EQ(has_addresses(*got), !older_peer && k.control == 1 &&
                                         (std::holds_alternative<GroupRosterBody>(k.body) ||
                                          std::holds_alternative<GroupInboxBody>(k.body)))
          << k.what << (older_peer ? " (older peer)" : "");
      // An older peer gets only the inbox's base address: version 5 becomes 0, and relays and
      // addresses are empty.
      if (older_peer && std::holds_alternative<GroupInboxBody>(k.body)) {
        EXPECT_EQ(std::get<GroupInboxBody>(got->body), (GroupInboxBody{{}, fill(0x44), 0, {}, {}}));
      }
    }
  }
  // The older peer reads the group inbox at its base address on our relays.
  const Hash256 inbox = seal::blind_index(testing::StoreAccess::keys(*store), "inbox", fill(0x44).view());
  // One row for each of our two relays, found by the inbox's blind index.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM exposed_on WHERE tag = x'" + inbox.hex() + "'"), 2);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM messages"), 0);  // none of them is a message
}

TEST_F(OutboxTest, ReadyRowsGoInOrderWithTheirRoutesAndDamagedOnesAreDropped) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  ASSERT_TRUE(store->relays().update_contact_relays(c, 1, {"r.example:1"}));
  const Bytes env{1, 1, 0, 0, 0, 0};
  // The four rows differ in their route: none, relays without addresses, one to be damaged, and a
  // full route.
  const std::int64_t plain = *store->outbox().enqueue_outbox(1, c.id, fill(1), std::nullopt, env, Cls::Ordinary);
  const std::int64_t relays_only =
      *store->outbox().enqueue_outbox(1, c.id, fill(2), Route{{"x:1", "y:2"}, {}}, env, Cls::FirstMessage);
  const std::int64_t damaged = *store->outbox().enqueue_outbox(1, c.id, fill(3), std::nullopt, env, Cls::Ordinary);
  const std::int64_t full = *store->outbox().enqueue_outbox(1, c.id, fill(4), Route{{"z:1"}, {fill(9)}}, env, Cls::Ordinary);
  // Two bytes can't be opened as a sealed row. The row sits between good ones, so the test also
  // shows that reading goes on after it.
  sql("UPDATE outbox SET sealed = x'0102' WHERE id = " + std::to_string(damaged));

  std::size_t dropped = 0;
  const auto ready = *store->outbox().ready_outbox(&dropped);
  EXPECT_EQ(dropped, 1u);
  // A row without a route takes the contact's relays and its own address. Two relays without
  // addresses repeat the row's address once per relay, giving {fill(2), fill(2)}. A full route is
  // used as it stands.
  const std::vector<Delivery> want{
      {plain, c.id, fill(1), {"r.example:1"}, {fill(1)}, env},
      {relays_only, c.id, fill(2), {"x:1", "y:2"}, {fill(2), fill(2)}, env},
      {full, c.id, fill(4), {"z:1"}, {fill(9)}, env},
  };
  EXPECT_EQ(ready, want);
  // Dropping means deleting: the damaged row won't turn up in the next read.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox WHERE id = " + std::to_string(damaged)), 0);
  ASSERT_TRUE(store->outbox().delete_outbox_item(plain));
  EXPECT_EQ(store->outbox().ready_outbox()->size(), 2u);
}

class ReconnectTest : public OutboxTest {
 protected:
  // A restored contact: no session, their fallback key and inbox known,
  // the inbox in the book.
  ChatContact restored(testing::Peer& peer, bool confirmed, std::uint8_t inbox) {
    const ChatContact c = contact_of(peer, confirmed);
    const FallbackKey fb{3, peer.fallback_key()};
    EXPECT_TRUE(store->contacts().save_reconnect(c, ReconnectRecord{fb, fill(inbox), 0, 0}));
    // The book entry is keyed by the same inbox as the reconnect record. Its address is one
    // higher, so the test can tell mailbox from address in the delivery.
    EXPECT_TRUE(store->relays().save_mailbox_book(fill(inbox), BookEntry{4, {"p.example:1"}, {fill(inbox + 1)}}));
    return c;
  }
};

TEST_F(ReconnectTest, AnAgainMessageGoesToEachRestorableContact) {
  pin_all();
  ASSERT_TRUE(store->meta().set_name("Alice"));
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol"),
                dave = testing::Peer::make("Dave"), erin = testing::Peer::make("Erin");
  const ChatContact b = restored(bob, true, 0x40);
  restored(carol, false, 0x50);  // unconfirmed: nothing
  const ChatContact d = contact_of(dave);  // no reconnect record: nothing
  const ChatContact e = restored(erin, true, 0x60);
  (void)d;

  // The first mailbox secret drawn fails: Bob is skipped, Erin still goes.
  FailOnce fail_first_secret(32, 0);
  // With skip 0 the first 32-byte draw fails and the later ones go through, so only the first
  // contact in turn is hit.
  store->use_random(fail_first_secret);
  auto first = ChatMachine(*store).reconnect_all(kNow);
  store->use_random(os_random_source());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].contact, e.id);
  // The one session is Erin's. Bob's failed attempt left none, or the next call would pass him
  // over.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM sessions"), 1);

  // Erin has a session now and isn't written to again, so Bob is the only one left.
  const auto second = *ChatMachine(*store).reconnect_all(kNow + 5);
  ASSERT_EQ(second.size(), 1u);
  const Delivery& to_bob = second[0];
  EXPECT_EQ(to_bob.contact, b.id);
  // The target comes from what was kept before: the inbox 0x40 from the record, relay and address
  // 0x41 from the book.
  EXPECT_EQ(to_bob.address, fill(0x40));
  EXPECT_EQ(to_bob.relays, (RelayList{"p.example:1"}));
  EXPECT_EQ(to_bob.addresses, (AddressList{fill(0x41)}));
  EXPECT_EQ(sql_int("SELECT control FROM outbox WHERE id = " + std::to_string(to_bob.id)), 0);

  // Bob reads it through the fallback key he published, with no earlier session needed.
  const auto got = bob.read(store->account().curve25519(), to_bob.envelope);
  ASSERT_TRUE(got);
  const auto& again = std::get<AgainBody>(got->body);
  EXPECT_EQ(again.name, "Alice");
  EXPECT_EQ(again.relays, (RelayList{"a.example:1", "b.example:2"}));
  const auto sessions = *store->contacts().sessions_of(b.id);
  ASSERT_EQ(sessions.size(), 1u);
  // Compared as a whole, so an extra flag, such as answered, would fail the test too.
  EXPECT_EQ(sessions[0].flags, session_flag::we_started | session_flag::reconnect | session_flag::limit_inbox_exposure);
  EXPECT_EQ(again.reply_mailbox, seal::seed_mailbox_address(sessions[0].mailbox_key.view()));
  // Registering the same key and relays again must give the addresses that were announced, or Bob
  // would write to others than we read.
  EXPECT_EQ(again.addresses, *store->relays().register_address(sessions[0].mailbox_key, again.relays));
  EXPECT_EQ(got->time, kNow + 5);

  // Everyone reachable has a session now: nothing more.
  EXPECT_TRUE(ChatMachine(*store).reconnect_all(kNow + 9)->empty());
  const auto list = *store->contacts().contacts();
  const auto bob_line = std::find_if(list.begin(), list.end(), [&](const ContactSummary& s) { return s.id == b.id; });
  EXPECT_FALSE(bob_line->needs_reconnect);
  // The time of the second call: the failed attempt at kNow left no trace.
  EXPECT_EQ(bob_line->reconnecting_since, kNow + 5);
}

TEST_F(ReconnectTest, NoteReconnectOnlyRaisesWhatWasSent) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  struct Case {
    // The steps build on one another: 5 is noted, 3 leaves 5, 5 again changes nothing, 9 raises
    // it.
    std::uint64_t made;
    std::uint64_t want;
  } cases[] = {{5, 5}, {3, 5}, {5, 5}, {9, 9}};
  for (const Case& k : cases) {
    ASSERT_TRUE(store->contacts().note_reconnect(c, k.made));
    EXPECT_EQ(store->contacts().reconnect_record(c)->sent_fallback, k.want) << k.made;
  }
  // Noting what we sent makes a record without inventing a fallback key for the peer.
  EXPECT_FALSE(store->contacts().reconnect_record(c)->fallback.has_value());
}

}  // namespace
}  // namespace solvenby::messaging
