// The store's upkeep on a manual clock: the tick's announcements (per
// session and of the own relays once every one is pinned), the fallback
// key's rotation, renewal after 30 days and its telling to every contact,
// and a store from before the mailbox book brought up to date once.
#include <gtest/gtest.h>

#include <chrono>

#include "common/clock.h"
#include "common/hex.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::messaging {
namespace {

using K = ChatError::Kind;
using std::chrono::seconds;

// Thirty days in seconds, 30 * 86400. The bound is inclusive: the renewal test finds nothing to do
// at an age of 2591999 and a new key at exactly 2592000.
constexpr std::uint64_t kThirtyDays = 2592000;

// Alice is the store under upkeep and Bob is her one contact. Time moves only through
// clock.advance, so a test sets the exact age of what it looks at, and what Bob reads from Alice's
// outbox shows whether something was really announced.
class UpkeepTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    auto a = testing::make_chat(folder() / "alice.db", 1, "Alice");
    auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
    ASSERT_TRUE(a && b);
    alice = std::move(*a);
    bob = std::move(*b);
    auto ids = testing::connect(*alice, *bob, clock.unix_seconds());
    ASSERT_TRUE(ids) << ids.error().message();
    bob_id = ids->alice_sees_bob;
  }
  // Closes both stores before the fixture's members and its base are destroyed.
  void TearDown() override {
    alice.reset();
    bob.reset();
  }
  std::uint64_t now() const { return clock.unix_seconds(); }
  // A query that fails to prepare or gives no row yields -1, so an expected 0 cannot be met by a
  // broken query.
  std::int64_t rows(const std::string& q) { return testing::count_rows(testing::StoreAccess::db(*alice), q); }
  // Reads the newest listed session afresh at each call. The result is a copy: a change to it
  // reaches the store only through update_session_record. Alice must have at least one session
  // with Bob.
  SessionRecord alice_session() { return alice->contacts().sessions_of(bob_id)->back(); }
  // The kinds of what Bob reads of Alice's outbox now.
  std::vector<std::size_t> bob_reads() {
    // A failed pass is recorded as a test failure and gives an empty list, so a check for "Bob got
    // nothing" cannot hide it.
    auto events = testing::pass_all(*alice, *bob, now());
    EXPECT_TRUE(events) << events.error().message();
    std::vector<std::size_t> out;
    if (events)
      for (const ChatEvent& e : *events) out.push_back(e.event.index());
    return out;
  }
  // Positions of alternatives in the event variant, compared with index(). Adding or moving an
  // alternative ahead of them shifts these numbers without a compile error.
  static constexpr std::size_t kRelays = 2, kFallback = 3;

  ManualClock clock;
  std::unique_ptr<ChatStore> alice, bob;
  // Bob's contact number in Alice's store only. Where a test needs Bob's contact for Alice, it
  // looks her up by her account key.
  std::int64_t bob_id = 0;
};

TEST_F(UpkeepTest, ATickWithNothingDueWritesNothing) {
  // The snapshot holds every column of every table, so a changed value shows up as well as an
  // added or removed row.
  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  EXPECT_EQ(*ChatMachine(*alice).tick(now()), 0u);
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);
}

TEST_F(UpkeepTest, ASessionIsAnnouncedOnceItsRelaysArePinned) {
  SessionRecord s = alice_session();
  // Clears the flag that a completed announcement sets, so the session counts as not yet
  // announced. The check after the second tick sees it set again.
  s.set(session_flag::limit_inbox_exposure, false);
  ASSERT_TRUE(alice->contacts().update_session_record(s));
  // The address is derived from the session's mailbox key and exposed on the test relays, so the
  // tick has this mailbox's exposure to deal with.
  const Hash256 base = seal::seed_mailbox_address(s.mailbox_key.view());
  ASSERT_TRUE(alice->relays().expose_mailbox(base, testing::test_relays()));
  // The pins are kept aside before the list is emptied, because the second half of the test must
  // put the very same ones back.
  const RelayPins pins = *alice->relays().relay_pins();
  ASSERT_TRUE(alice->relays().write_relay_pins({}));

  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  EXPECT_EQ(*ChatMachine(*alice).tick(now()), 0u);
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);  // not announced, no exposure shortened

  ASSERT_TRUE(alice->relays().write_relay_pins(pins));
  clock.advance(seconds(60));
  // The count stays 0 although the session is announced in this tick. The session flag and the
  // event Bob reads are the proof here, not the return value.
  EXPECT_EQ(*ChatMachine(*alice).tick(now()), 0u);
  EXPECT_TRUE(alice_session().has(session_flag::limit_inbox_exposure));
  // 172800 is two days (2 * 86400): after the announcement no exposure may run longer than that
  // from now.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM exposed_on WHERE until > " + std::to_string(now() + 172800)), 0);
  EXPECT_EQ(bob_reads(), std::vector<std::size_t>{kRelays});
  // Announced once: the next tick has nothing to do.
  const std::string after = testing::snapshot(testing::StoreAccess::db(*alice));
  EXPECT_EQ(*ChatMachine(*alice).tick(now()), 0u);
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), after);
}

TEST_F(UpkeepTest, AnnounceDueWaitsUntilEveryOwnRelayIsPinned) {
  const std::uint64_t version = alice->relays().read_own_relays()->first;
  const RelayPins pins = *alice->relays().relay_pins();
  // Leaves one of the two own relays without a pin, the state in which the announcement has to
  // wait.
  ASSERT_TRUE(alice->relays().write_relay_pins({pins.at(0)}));
  ASSERT_TRUE(alice->meta().put_meta("announce_due", Bytes{1}));

  const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
  EXPECT_EQ(*ChatMachine(*alice).tick(now()), 0u);
  // The mark must outlive a tick that could not announce. If it were cleared here, the tick after
  // the last pin would have nothing to send.
  EXPECT_TRUE(*alice->meta().announce_due());
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before);

  ASSERT_TRUE(alice->relays().pin_relay(pins.at(1).name, pins.at(1).key));
  clock.advance(seconds(10));
  // Unlike a session's announcement, the one of the own relays is counted in the result.
  EXPECT_EQ(*ChatMachine(*alice).tick(now()), 1u);
  EXPECT_FALSE(*alice->meta().announce_due());
  // The announcement raises the version of the own relays, and the last check of this test finds
  // the same version in Bob's store.
  EXPECT_GT(alice->relays().read_own_relays()->first, version);
  EXPECT_EQ(bob_reads(), std::vector<std::size_t>{kRelays});
  // The outer dereference opens the result, the inner one the optional contact; Bob must already
  // know Alice's key.
  const ChatContact alice_at_bob = **bob->contacts().contact_by_key(alice->account().curve25519());
  EXPECT_EQ(bob->relays().contact_relays(alice_at_bob.id)->first, alice->relays().read_own_relays()->first);
}

TEST_F(UpkeepTest, TheFallbackKeyIsRenewedAfterThirtyDaysAndToldToEveryone) {
  const OwnFallback first = **alice->invites().own_fallback_key();
  // Brings the key to an age of one second under the limit, whatever has passed since it was made.
  // With an age of 0 this advances 2591999 seconds, with an age of 10 it advances 2591989.
  clock.advance(seconds(kThirtyDays - 1 - (now() - first.made)));
  EXPECT_FALSE(*ChatMachine(*alice).maintain(now()));
  EXPECT_EQ(**alice->invites().own_fallback_key(), first);
  EXPECT_TRUE(bob_reads().empty());  // Bob has this one already

  clock.advance(seconds(1));
  EXPECT_TRUE(*ChatMachine(*alice).maintain(now()));
  const OwnFallback second = **alice->invites().own_fallback_key();
  EXPECT_NE(second.key, first.key);
  EXPECT_GT(second.version, first.version);
  EXPECT_EQ(second.made, now());
  // The replaced key stays live for one more rotation, so a restart made with it is still
  // recognised while the new key spreads.
  EXPECT_TRUE(*alice->invites().is_own_fallback_key(first.key));
  EXPECT_EQ(bob_reads(), std::vector<std::size_t>{kFallback});
  const ChatContact alice_at_bob = **bob->contacts().contact_by_key(alice->account().curve25519());
  const ReconnectRecord told = *bob->contacts().reconnect_record(alice_at_bob);
  // Version and key must arrive as a pair, since Bob judges a later key by the version he holds.
  EXPECT_EQ(told.fallback, (FallbackKey{second.version, second.key}));
  // Told once.
  EXPECT_FALSE(*ChatMachine(*alice).maintain(now()));
  EXPECT_TRUE(bob_reads().empty());

  // A key made in the future is renewed; so is one marked due.
  ASSERT_TRUE(alice->invites().save_own_fallback(OwnFallback{second.version, second.key, now() + 100}));
  EXPECT_TRUE(*ChatMachine(*alice).maintain(now()));
  const OwnFallback third = **alice->invites().own_fallback_key();
  // A made time of 0 is how a key is marked due: its age is then the whole clock value, far above
  // thirty days.
  ASSERT_TRUE(alice->invites().save_own_fallback(OwnFallback{third.version, third.key, 0}));
  EXPECT_TRUE(*ChatMachine(*alice).maintain(now()));
  // Only the current and the previous key are live. The renewals since have pushed the first key
  // out of both places.
  EXPECT_FALSE(*alice->invites().is_own_fallback_key(first.key));
}

TEST_F(UpkeepTest, MaintainWithoutAnyKeyMakesAndAnnouncesOne) {
  // Removes the current and the previous key, so that maintain finds none at all instead of one
  // that is merely old.
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(*alice), "DELETE FROM meta WHERE key IN ('own_fallback', 'prev_fallback')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const ChatContact bob_contact = **alice->contacts().contact_by_id(bob_id);
  ReconnectRecord rec = *alice->contacts().reconnect_record(bob_contact);
  // Sets back Alice's note of the fallback version sent to Bob, so the new key still has to be
  // told to him.
  rec.sent_fallback = 0;
  ASSERT_TRUE(alice->contacts().save_reconnect(bob_contact, rec));
  // With the old version deleted there is nothing to count up from. Moving the clock on lets a
  // version taken from the time exceed the one Bob holds, and he takes only higher ones.
  clock.advance(seconds(kThirtyDays));
  EXPECT_TRUE(*ChatMachine(*alice).maintain(now()));
  EXPECT_EQ((*alice->invites().own_fallback_key())->made, now());
  EXPECT_EQ(bob_reads(), std::vector<std::size_t>{kFallback});
}

TEST_F(UpkeepTest, RotationVersionsAndLiveKeys) {
  // The new version is the larger of now and old + 1, unless the old one lies more than a week
  // (604800) ahead of now. So 1005 gives 1006, 999 gives 1000, and 701000 is too far ahead and
  // falls back to 1000. 605800 is exactly a week ahead, still counts and gives 605801.
  const struct {
    std::uint64_t now, old_version, expected;
  } cases[] = {{1000, 1005, 1006}, {1000, 999, 1000}, {1000, 1000 + 700000, 1000}, {1000, 1000 + 604800, 604801 + 1000}};
  for (const auto& c : cases) {
    ASSERT_TRUE(alice->invites().save_own_fallback(OwnFallback{c.old_version, Hash256::from(Bytes(32, 9)), 5}));
    const FallbackKey made = *ChatMachine(*alice).rotate_fallback_key(c.now);
    EXPECT_EQ(made.version, c.expected) << c.old_version;
  }

  // After two rotations the first key is no longer live and its restart
  // marks are gone.
  const OwnFallback first = **alice->invites().own_fallback_key();
  // The restart marks name a fallback key by a blind index made with the store's own keys. The
  // test has to compute the same tag, or the row it inserts would not belong to this key.
  const Hash256 first_tag = seal::blind_index(testing::StoreAccess::keys(*alice), "fallback", first.key.view());
  ASSERT_TRUE(ChatMachine(*alice).rotate_fallback_key(now()));
  // The mark is inserted after the first rotation, while its key is still live as the previous
  // one, so only the next rotation can be what removes it.
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(*alice), ("INSERT INTO reconnect_seen (tag, key_tag) VALUES (x'01', x'" +
                                       hex::encode(first_tag.view()) + "')").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(*alice->invites().is_own_fallback_key(first.key));
  // This second rotation drops the first key, and its restart marks must go with it.
  ASSERT_TRUE(ChatMachine(*alice).rotate_fallback_key(now()));
  EXPECT_FALSE(*alice->invites().is_own_fallback_key(first.key));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM reconnect_seen"), 0);
}

TEST_F(UpkeepTest, RememberReconnectTakesOnlyNewerVersions) {
  const ChatContact c = **alice->contacts().contact_by_id(bob_id);
  const FallbackKey held = *(*alice->contacts().reconnect_record(c)).fallback;
  // The accepted case stands last because taking it raises the held version the other rows are
  // measured against. 604801 is one second more than a week, the first value too far ahead.
  const struct {
    const char* name;
    std::uint64_t version;
    bool taken;
  } cases[] = {
      {"equal", held.version, false},
      {"lower", held.version - 1, false},
      {"more than a week ahead", now() + 604801, false},
      {"newer", held.version + 1, true},
  };
  for (const auto& k : cases) {
    const std::string before = testing::snapshot(testing::StoreAccess::db(*alice));
    // The offered key is the same in each case and only the version decides. An equal version is
    // refused even though it comes with another key.
    EXPECT_EQ(*alice->invites().remember_reconnect(c, FallbackKey{k.version, Hash256::from(Bytes(32, 4))}, now()), k.taken)
        << k.name;
    if (!k.taken) {
      EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*alice)), before) << k.name;
    }
  }
}

// These tests change the store's file directly between openings, so a store is closed before the
// raw helpers alter its tables. Opening the file again with the same key is what starts the
// migration.
class MigrationTest : public testing::StoreFixture {
 protected:
  static constexpr std::uint64_t kNow = 1'700'000'000;
  // A store with two sessions and one open invite, made old: the mailbox
  // book's tables dropped.
  void make_old(bool with_relays) {
    {
      // The inner scope closes both stores before the tables are dropped.
      auto a = testing::make_chat(path(), 1, "Alice");
      auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
      ASSERT_TRUE(a && b);
      ASSERT_TRUE(testing::connect(**a, **b, kNow));
      // Connecting leaves a session and a used invite; this adds an open invite, which makes three
      // mailboxes.
      ASSERT_TRUE(ChatMachine(**a).new_invite(kNow, 86400));
      if (!with_relays) {
        // The replacement is sealed with the store's own seal key under the label of this entry,
        // so that opening the store can decrypt it and finds no relays.
        ASSERT_TRUE((*a)->meta().put_meta("relays", *seal::seal(testing::StoreAccess::keys(**a).seal.view(), "SLVB/chat/own-relays",
                                                         Bytes(12, 0))));
      }
    }
    // Sessions and invites stay in the file, and from them the migration works out which mailboxes
    // to expose.
    raw_exec("DROP TABLE mailbox_book; DROP TABLE book_addresses; DROP TABLE own_addresses; DROP TABLE exposed_on");
  }
};

TEST_F(MigrationTest, AnOldStoreIsExposedForGoodOnEveryOwnRelayOnce) {
  make_old(true);
  const std::int64_t mailboxes = raw_int("SELECT (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM invites)");
  ASSERT_EQ(mailboxes, 3);  // the session, the used invite and the open one
  std::string records;
  {
    auto s = ChatStore::open(path(), Bytes(32, 1));
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->contacts().all_sessions()->size(), 1u);
    records = testing::snapshot(testing::StoreAccess::db(*s));
  }
  // One row for each mailbox on each own relay: 3 * 2 = 6.
  EXPECT_EQ(raw_int("SELECT COUNT(*) FROM exposed_on"), mailboxes * 2);
  // The smallest end being kForever means that no exposure ends earlier. The cast is needed
  // because SQLite's integers are signed.
  EXPECT_EQ(raw_int("SELECT MIN(until) FROM exposed_on"), static_cast<std::int64_t>(kForever));
  EXPECT_EQ(raw_int("SELECT COUNT(*) FROM mailbox_book"), 0);
  // Opened again: nothing changes.
  auto s = ChatStore::open(path(), Bytes(32, 1));
  ASSERT_TRUE(s);
  // Equal snapshots show that the second opening neither exposes again nor rewrites a record.
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(*s)), records);
}

TEST_F(MigrationTest, WithoutOwnRelaysNothingIsExposed) {
  make_old(false);
  auto s = ChatStore::open(path(), Bytes(32, 1));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*s), "SELECT COUNT(*) FROM exposed_on"), 0);
  // The table's presence shows that the migration ran, so the 0 above is its result and not a sign
  // that it was skipped.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*s), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'mailbox_book'"), 1);
}

TEST_F(MigrationTest, AFailedMigrationLeavesTheFileAsItWasAndRunsAgain) {
  make_old(true);
  // Keeps the sealed records in a table of the same file, so the damage done next can be undone by
  // id.
  raw_exec("CREATE TABLE keep_record AS SELECT id, record FROM sessions");
  raw_exec("UPDATE sessions SET record = x'00'");
  auto broken = ChatStore::open(path(), Bytes(32, 1));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, K::Decrypt);
  // The table must not outlive the failure: the file has to look old still, so that the next
  // opening migrates it again.
  EXPECT_EQ(raw_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'mailbox_book'"), 0);
  raw_exec("UPDATE sessions SET record = (SELECT record FROM keep_record k WHERE k.id = sessions.id)");
  auto s = ChatStore::open(path(), Bytes(32, 1));
  ASSERT_TRUE(s) << s.error().message();
  // All three mailboxes on both relays, as in an undisturbed migration.
  EXPECT_EQ(testing::count_rows(testing::StoreAccess::db(*s), "SELECT COUNT(*) FROM exposed_on"), 3 * 2);
}

}  // namespace
}  // namespace solvenby::messaging
