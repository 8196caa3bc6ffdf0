// Contacts and sessions on a real store: the identity rule, unanswered
// codes, pruning, collisions, deletion and the stored records.
#include <gtest/gtest.h>

#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/chat_peer.h"
#include "messaging/testing/store_access.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;

// Tests in this class share the fixture's store, clock value kNow and helpers. As the assertions
// show, session_to takes the peer, the contact, a byte that fill() turns into our mailbox key, an
// optional peer mailbox, whether the peer started the session, and an optional time.
class SessionsTest : public testing::ChatPeerFixture {
 protected:
  // Looks the name up through the full contact listing, so it checks what was stored and not what
  // an upsert returned. An unknown id gives "?", which makes the caller's comparison fail with a
  // readable value.
  std::string contact_name(std::int64_t id) {
    auto list = store->contacts().contacts();
    EXPECT_TRUE(list) << list.error().message();
    for (const auto& c : *list)
      if (c.id == id) return c.name;
    return "?";
  }
};

TEST_F(SessionsTest, UpsertKeepsAConfirmedIdentityAndReplacesAnUnconfirmedOne) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact first = contact_of(bob, true);
  EXPECT_EQ(first.added, kNow);

  // Same keys, a new name: only the name changes; an empty name keeps it.
  auto renamed = store->contacts().upsert_contact(bob.curve(), bob.ed(), "Robert", true, kNow + 5);
  // The call passes kNow + 5, yet the added time checked below stays at kNow: a rename must not
  // move the date the contact was first stored.
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->id, first.id);
  EXPECT_EQ(renamed->added, kNow);
  EXPECT_EQ(contact_name(first.id), "Robert");
  ASSERT_TRUE(store->contacts().upsert_contact(bob.curve(), bob.ed(), "", true, kNow));
  EXPECT_EQ(contact_name(first.id), "Robert");

  // Another Ed25519 key for a confirmed contact is refused, nothing written.
  auto changed = store->contacts().upsert_contact(bob.curve(), fill(9), "Mallory", false, kNow);
  // The refused call also carried the name "Mallory", so checking both key and name afterwards
  // shows that the refusal comes before any part of the row changes.
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, K::IdentityChanged);
  EXPECT_EQ((*store->contacts().contact_by_id(first.id))->ed25519, bob.ed());
  EXPECT_EQ(contact_name(first.id), "Robert");

  // For an unconfirmed contact the key is replaced silently.
  testing::Peer carol = testing::Peer::make("Carol");
  const ChatContact c = contact_of(carol, false);
  // The call passes false for confirmed, so the swapped key must leave the contact unconfirmed as
  // well.
  auto replaced = store->contacts().upsert_contact(carol.curve(), fill(9), "", false, kNow);
  ASSERT_TRUE(replaced);
  EXPECT_EQ((*store->contacts().contact_by_id(c.id))->ed25519, fill(9));
  EXPECT_FALSE((*store->contacts().contact_by_id(c.id))->confirmed);
}

TEST_F(SessionsTest, ConfirmingDropsSessionsMadeWithAnotherKey) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob, false);
  auto other = olm::Session::outbound(store->account(), bob.curve(), bob.one_time_key());
  // Inserted directly, because this session has to carry fill(9) as the peer's Ed25519 key while
  // the contact holds Bob's own key. The session added next carries Bob's key, so the two differ
  // in exactly the field that confirming looks at.
  ASSERT_TRUE(store->contacts().insert_session(c, fill(1), std::nullopt, fill(9), *other, true, false, kNow));
  ASSERT_TRUE(session_to(bob, c, 2, std::nullopt, true));
  ASSERT_EQ(store->contacts().sessions_of(c.id)->size(), 2u);
  // Keys and name stay as they were and only the confirmed state rises. That alone must remove the
  // fill(9) session and keep the other.
  ASSERT_TRUE(store->contacts().upsert_contact(bob.curve(), bob.ed(), "", true, kNow));
  const auto left = *store->contacts().sessions_of(c.id);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].peer_ed25519, bob.ed());
}

// Two sessions we started may wait for an answer at once; a third is refused with UnansweredCodes
// until cancel_pending makes room.
TEST_F(SessionsTest, AThirdUnansweredCodeWaitsUntilOneIsCancelled) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  ASSERT_TRUE(session_to(bob, c, 1, std::nullopt, false));
  ASSERT_TRUE(session_to(bob, c, 2, std::nullopt, false));
  auto third = session_to(bob, c, 3, std::nullopt, false);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind, K::UnansweredCodes);
  // A session the peer starts is never refused by this rule.
  ASSERT_TRUE(session_to(bob, c, 4, std::nullopt, true));

  // Three sessions exist here but the count is 2, since the one the peer started is not pending.
  // The second call finds nothing left and returns 0, which is a success and not an error.
  EXPECT_EQ(*store->contacts().cancel_pending(c.id), 2u);
  EXPECT_EQ(*store->contacts().cancel_pending(c.id), 0u);
  // Mailbox 3 is used again after its refusal above. This works only because the refused attempt
  // left no session holding that mailbox.
  ASSERT_TRUE(session_to(bob, c, 3, std::nullopt, false));
  auto missing = store->contacts().cancel_pending(c.id + 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, K::NoSuchContact);
}

TEST_F(SessionsTest, EveryMailboxCollisionIsRefused) {
  testing::Peer bob = testing::Peer::make("Bob"), carol = testing::Peer::make("Carol");
  const ChatContact b = contact_of(bob), c = contact_of(carol);
  // Bob's session occupies both sides: our mailbox key fill(1) and the peer mailbox fill(0x51).
  // Each case below reuses one of them for a different contact, so the collision check has to span
  // contacts.
  ASSERT_TRUE(session_to(bob, b, 1, fill(0x51), true));

  struct Case {
    const char* what;
    std::uint8_t mailbox;
    std::optional<Hash256> peer_mailbox;
  } cases[] = {
      {"our mailbox again", 1, std::nullopt},
      {"a peer mailbox another session sends to", 2, fill(0x51)},
  };
  for (const Case& k : cases) {
    auto r = session_to(carol, c, k.mailbox, k.peer_mailbox, true);
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().message(), "a message could not be read: mailbox already in use") << k.what;
  }

  // A peer's per-relay addresses: ours, another owner's in the book, or
  // another session's destination.
  pin_all();
  const AddressList ours = *store->relays().register_address(fill(7), {"a.example:1"});
  ASSERT_TRUE(store->relays().save_mailbox_book(fill(0x61), BookEntry{1, {"x:1"}, {fill(0x62)}}));
  // In order: an address we registered ourselves, one in the book under owner 0x61, the peer
  // mailbox of Bob's session, and the address derived from the seed of our own mailbox in that
  // session. The mailbox asking is 0x70, which owns none of them.
  for (const Hash256& a : {ours[0], fill(0x62), fill(0x51), seal::seed_mailbox_address(fill(1).view())}) {
    auto r = store->contacts().mailbox_unused(fill(0x70), {a});
    ASSERT_FALSE(r) << a.hex();
    EXPECT_EQ(r.error().kind, K::Unreadable);
  }
  // The first argument is the mailbox the addresses are claimed for, so an address already tied to
  // that same mailbox is no collision. Without this exception a peer could not announce its known
  // addresses again.
  EXPECT_TRUE(store->contacts().mailbox_unused(fill(0x51), {fill(0x51)}));  // its own mailbox
  EXPECT_TRUE(store->contacts().mailbox_unused(fill(0x61), {fill(0x62)}));  // the owner's own entry
  EXPECT_TRUE(store->contacts().mailbox_unused(fill(0x70), {}));
}

// The numbers fit two limits: at most eight sessions in all, and at most three that have been idle
// for a day (86400 seconds) beside the new one. Eight recent plus one is nine, so one goes; four
// old plus one is five, and one of the four goes.
TEST_F(SessionsTest, PruningDropsTheOldestAnsweredSessions) {
  struct Case {
    const char* what;
    int stored;
    std::uint64_t age;  // how long each stored session has been idle
    int left;           // sessions after inserting one more
  } cases[] = {
      {"eight recent: the least recently used goes", 8, 100, 8},
      {"three old: none goes", 3, 200000, 4},
      {"four old: the oldest goes", 4, 200000, 4},
      {"six idle a day or more: three go", 6, 86405, 4},
      {"six barely not idle: none goes", 6, 86399, 7},
  };
  // Runs on across the cases, because all the contacts share one store and a mailbox already in
  // use would be refused.
  std::uint8_t mailbox = 1;
  for (const Case& k : cases) {
    testing::Peer peer = testing::Peer::make(k.what);
    const ChatContact c = contact_of(peer);
    std::vector<std::int64_t> ids;
    // Each session is one second younger than the one before, so ids runs from oldest to newest.
    // With age 86405 and six sessions the idle times are 86405 down to 86400, all at least a day;
    // with 86399 every one falls short.
    for (int i = 0; i < k.stored; ++i)
      ids.push_back(*session_to(peer, c, mailbox++, std::nullopt, true, kNow - k.age + static_cast<std::uint64_t>(i)));
    ASSERT_TRUE(session_to(peer, c, mailbox++, std::nullopt, true, kNow));
    const auto left = *store->contacts().sessions_of(c.id);
    EXPECT_EQ(static_cast<int>(left.size()), k.left) << k.what;
    // What went is always the oldest.
    const int gone = k.stored + 1 - k.left;
    // For six idle sessions, gone is 6 + 1 - 4 = 3, so ids[0] to ids[2] must be missing. Checking
    // the ids as well as the count catches pruning that removes the right number of wrong
    // sessions.
    for (int i = 0; i < gone; ++i)
      EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const SessionRecord& s) { return s.id == ids[i]; }))
          << k.what;
  }
}

TEST_F(SessionsTest, DeletingASessionKeepsReadyRowsOnly) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  pin_all();
  const std::int64_t id = *session_to(bob, c, 1, std::nullopt, true);
  // The address comes from seed fill(1), the mailbox key of the session above. That ties the
  // exposed_on row to this session, so it must disappear along with it.
  ASSERT_TRUE(store->relays().expose_mailbox(seal::seed_mailbox_address(fill(1).view()), {"a.example:1"}));
  const Bytes env{1, 2, 3};
  // The two rows differ only in the third argument, which is set here and empty in the next call.
  // After the deletion a single row remains, and its ready column is 1.
  ASSERT_TRUE(store->outbox().enqueue_outbox(id, c.id, fill(5), std::nullopt, env, ChatStore::OutboxClass::Ordinary));
  ASSERT_TRUE(store->outbox().enqueue_outbox(id, c.id, std::nullopt, std::nullopt, env, ChatStore::OutboxClass::Ordinary));
  ASSERT_EQ(sql_int("SELECT COUNT(*) FROM exposed_on"), 1);
  ASSERT_TRUE(store->contacts().delete_session(id));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM exposed_on"), 0);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM outbox"), 1);
  EXPECT_EQ(sql_int("SELECT ready FROM outbox"), 1);
}

TEST_F(SessionsTest, SessionsReadBackAndTheirRecordsAreChecked) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  const std::int64_t id = *session_to(bob, c, 1, fill(0x33), false);
  SessionRecord s = session(id);
  EXPECT_EQ(s.mailbox_key, fill(1));
  EXPECT_EQ(s.peer_mailbox, fill(0x33));
  // The peer mailbox argument sets has_peer_mailbox, and passing false for "the peer started it"
  // sets we_started. Comparing the whole value also proves that no other flag is set.
  EXPECT_EQ(s.flags, session_flag::we_started | session_flag::has_peer_mailbox | session_flag::limit_inbox_exposure);
  EXPECT_EQ(store->contacts().sessions_on_mailbox(s.mailbox_tag)->size(), 1u);

  // The Olm session written back reads back the same.
  olm::Session olm_session = *store->contacts().load_session(s);
  s.started = kNow + 7;
  ASSERT_TRUE(store->contacts().update_session(s, olm_session));
  EXPECT_EQ(session(id).started, kNow + 7);
  EXPECT_EQ(store->contacts().load_session(s)->pickle().view().size(), olm_session.pickle().view().size());

  // A record sealed for another row does not open; a short one is damaged.
  const Bytes short_record(104, 0);
  // Sealed with the store's own key and this row's own tags as associated data, so the record
  // opens properly. The failure then has to come from the length check on the 104 bytes inside.
  const Bytes sealed =
      *seal::seal(testing::StoreAccess::keys(*store).seal.view(), session_aad("session-record", s.curve_tag, s.mailbox_tag), short_record);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(testing::StoreAccess::db(*store), "UPDATE sessions SET record = ?1", -1, &st, nullptr), SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the blob. The UPDATE has no WHERE clause,
  // which is fine because the table holds just this one session.
  sqlite3_bind_blob(st, 1, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  // One damaged record fails the whole listing; it is not skipped silently.
  auto bad = store->contacts().all_sessions();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "chat data is damaged: session");
}

TEST_F(SessionsTest, ContactMailboxFallsBackToTheReconnectRecord) {
  testing::Peer bob = testing::Peer::make("Bob");
  const ChatContact c = contact_of(bob);
  // No session and no reconnect record gives a successful but empty result, unlike an unknown
  // contact, which is an error at the end of this test.
  EXPECT_EQ(*store->contacts().contact_mailbox(c.id), std::nullopt);
  ASSERT_TRUE(store->contacts().save_reconnect(c, ReconnectRecord{std::nullopt, fill(0x44), 0, 0}));
  EXPECT_EQ(*store->contacts().contact_mailbox(c.id), fill(0x44));
  ASSERT_TRUE(session_to(bob, c, 1, fill(0x45), true, kNow));
  ASSERT_TRUE(session_to(bob, c, 2, fill(0x46), true, kNow + 1));
  // Sessions take precedence over the reconnect record's 0x44, and between two sessions the later
  // one wins: 0x46 at kNow + 1 over 0x45 at kNow.
  EXPECT_EQ(*store->contacts().contact_mailbox(c.id), fill(0x46));
  EXPECT_EQ(store->contacts().contact_mailbox(c.id + 1).error().kind, K::NoSuchContact);
}

TEST(StoreRecords, ReconnectAndOutboxRecordsReadBack) {
  const ReconnectRecord full{FallbackKey{5, Hash256::from(Bytes(32, 3))}, Hash256::from(Bytes(32, 4)), 6, 7};
  Bytes bytes = encode_reconnect_record(full);
  ASSERT_EQ(bytes.size(), 90u);
  EXPECT_EQ(*read_reconnect_record(bytes), full);
  // Cutting 90 bytes to 82 removes the last eight, which hold last_again. Such a record must still
  // be read, with that field as 0.
  bytes.resize(82);  // written before last_again
  ReconnectRecord older = full;
  older.last_again = 0;
  EXPECT_EQ(*read_reconnect_record(bytes), older);
  // These lengths sit next to the two accepted ones, 82 and 90, so a reader that merely checked
  // for a minimum size would fail here.
  for (Bytes bad : {Bytes(81, 0), Bytes(89, 0), Bytes(91, 0)})
    EXPECT_EQ(read_reconnect_record(bad).error().message(), "chat data is damaged: reconnect");
  // The length is still a valid 82, so the refusal rests on the first byte alone.
  bytes[0] = 2;
  EXPECT_FALSE(read_reconnect_record(bytes));

  // One item per stored form: no route, relays without addresses, and relays with one address
  // each.
  const OutboxItem forms[] = {
      {Hash256::from(Bytes(32, 1)), std::nullopt, {9, 9}},
      {Hash256::from(Bytes(32, 1)), Route{{"a:1"}, {}}, {9}},
      {Hash256::from(Bytes(32, 1)), Route{{"a:1", "b:2"}, {Hash256::from(Bytes(32, 2)), Hash256::from(Bytes(32, 3))}}, {}},
  };
  for (const OutboxItem& item : forms) EXPECT_EQ(*read_outbox_item(encode_outbox_item(item)), item);
  // Form 2 with two relays and one address, a form above 2, a short item.
  Bytes mismatched = encode_outbox_item(forms[2]);
  // The offset is 51: a 32-byte hash, the form byte, a 4-byte relay count, then two relays of 4
  // length bytes and 3 characters. The address count starts there.
  mismatched[32 + 1 + 4 + 7 + 7] = 1;  // one address for two relays
  Bytes form3 = encode_outbox_item(forms[0]);
  form3[32] = 3;
  for (const Bytes& bad : {mismatched, form3, Bytes(31, 0)})
    EXPECT_EQ(read_outbox_item(bad).error().message(), "chat data is damaged: outbox");
}

// Pairing is all or nothing. Two addresses for three relays give the fallback address for all
// three, since a short list cannot tell which relay lacks its own.
TEST(StoreRecords, RelaysPairWithAddressesOnlyWhenThereIsOneEach) {
  const Hash256 one = Hash256::from(Bytes(32, 9));
  const AddressList three{Hash256::from(Bytes(32, 1)), Hash256::from(Bytes(32, 2)), Hash256::from(Bytes(32, 3))};
  const RelayList relays{"a:1", "b:2", "c:3"};
  struct Case {
    AddressList given;
    AddressList want;
  } cases[] = {
      {three, three},
      {{three[0], three[1]}, {one, one, one}},
      {{}, {one, one, one}},
  };
  for (const Case& k : cases) {
    const Route r = relays_with_addresses(relays, k.given, one);
    EXPECT_EQ(r.relays, relays);
    EXPECT_EQ(r.addresses, k.want);
  }
}

TEST(StoreRecords, ARosterHasANewcomerOnlyBeyondUsAndTheEarlierMembers) {
  // Only the curve key is filled in, so the expected results rest on that key.
  auto member = [](std::uint8_t b) {
    RosterMember m;
    m.curve = Hash256::from(Bytes(32, b));
    return m;
  };
  const Hash256 self = member(1).curve;
  // An earlier member who is absent now, such as member 3 in the third case, does not make a
  // newcomer; only someone in the present roster can.
  struct Case {
    const char* what;
    std::vector<RosterMember> roster, earlier;
    bool want;
  } cases[] = {
      {"only us", {member(1)}, {}, false},
      {"someone else, nothing earlier", {member(1), member(2)}, {}, true},
      {"us and earlier members", {member(1), member(2)}, {member(2), member(3)}, false},
      {"one new beside earlier ones", {member(2), member(4)}, {member(2)}, true},
      {"empty", {}, {member(2)}, false},
  };
  for (const Case& k : cases) EXPECT_EQ(roster_has_newcomer(k.roster, self, k.earlier), k.want) << k.what;
}

}  // namespace
}  // namespace solvenby::messaging
