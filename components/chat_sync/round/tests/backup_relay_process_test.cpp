// A chat backed up to real relays and restored from them: two regtest test
// nodes on loopback with relay stores. Alice's backups are posted into her
// backup slot on each relay, found by the backup search, the superseded one
// deleted; a new store restored from the newest reaches Bob again through
// his fallback key, and texts flow both ways by relay rounds.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat_sync/link/backup_slots.h"
#include "chat_sync/round/relay_round.h"
#include "chat_sync/testing/relay_node.h"
#include "consensus/base/network_params.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/store_fixture.h"

namespace solvenby::chat_sync {
namespace {

using messaging::ChatEvent;
using messaging::ChatStore;
using messaging::TextBody;
namespace backup = messaging::backup;

// Rounds take the time as an argument, so the test moves its clock by arithmetic and never has to
// wait for a delay to pass.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr int kRelayBits = 2;
using testing::RelayNode;
using testing::texts;

class BackupRelayProcessTest : public messaging::testing::StoreFixture {
 protected:
  // A store with the relay state that belongs to it. Both are held by pointer, so a chat can be
  // moved, or dropped by assigning an empty one.
  struct Chat {
    std::unique_ptr<ChatStore> store;
    std::unique_ptr<SyncState> state;
  };

  void SetUp() override {
    // sodium_init gives 1 when the library was already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 2; ++i) {
      // The nodes must run before the chats are made, since make() hands their names to each new
      // store as its own relays.
      nodes.push_back(std::make_unique<RelayNode>(folder() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
    alice = make("alice.db", 1, "Alice");
    bob = make("bob.db", 2, "Bob");
  }
  void TearDown() override {
    // The chats go first, so that their relay state is gone by the time the nodes are stopped.
    alice = {};
    bob = {};
    restored = {};
    for (auto& n : nodes) EXPECT_TRUE(n->process.stop().has_value());
  }
  LookupSettings regtest() const { return LookupSettings{true, NetworkParams::of(Network::regtest).magic}; }

  Chat wrap(ChatStore store) {
    Chat c;
    c.store = std::make_unique<ChatStore>(std::move(store));
    // Each wrapped store starts with a new SyncState, so a restored chat has no links or delays
    // left from the old one.
    c.state = std::make_unique<SyncState>(lookup_opener(regtest(), resolver));
    return c;
  }
  Chat make(const std::string& file, std::uint8_t key, const std::string& name) {
    messaging::NewStore start;
    start.name = name;
    start.relays = names;
    start.relay_version = 1;
    auto account = messaging::olm::Account::create();
    EXPECT_TRUE(account);
    auto s = ChatStore::create(folder() / file, Bytes(32, key), *account, start);
    EXPECT_TRUE(s) << s.error().message();
    // A function that returns a value cannot use ASSERT, so a failed creation is recorded by
    // EXPECT and yields an empty chat.
    return s ? wrap(std::move(*s)) : Chat{};
  }
  SyncRound run(Chat& c, std::uint64_t now) {
    SyncRound r;
    auto ok = sync_mailboxes(*c.state, *c.store, now, r);
    EXPECT_TRUE(ok) << ok.error().text();
    return r;
  }
  // The backup's chunks into the slot on every relay.
  void post_everywhere(const messaging::Backup& made) {
    for (const std::string& name : names) {
      auto link = lookup_relay(regtest(), resolver, name, false);
      ASSERT_TRUE(link) << link.error().text();
      // The slot is derived from the keys and this relay's own status, so it is worked out anew
      // for each relay.
      const RelayStatus st = *(*link)->status();
      auto posted = post_backup_chunks(**link, backup_slot(keys, st), st.difficulty, made.chunks);
      ASSERT_TRUE(posted) << posted.error().text();
      EXPECT_EQ(*posted, made.chunks.size());
    }
  }

  // Declared ahead of the chats, so it is destroyed after them.
  SystemResolver resolver;
  std::vector<std::unique_ptr<RelayNode>> nodes;
  std::vector<std::string> names;
  Chat alice, bob, restored;
  // Fixed bytes, so that making, finding and restoring the backups all use the same keys.
  const messaging::BackupKeys keys = messaging::seal::backup_keys(Bytes(64, 0x40));
};

TEST_F(BackupRelayProcessTest, AChatRestoredFromItsRelaysTalksAgain) {
  run(alice, kNow);
  run(bob, kNow);
  const messaging::Invite invite = *messaging::ChatMachine(*alice.store).new_invite(kNow, 86400);
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).accept_invite(invite, kNow));
  std::uint64_t now = kNow + 1;
  // The 40 s step is longer than the longest random put-off of 30 s, so an item delayed in one
  // round is due in the next. Alice runs a second after Bob and can read what he has just posted.
  for (int i = 0; i < 6; ++i, now += 40) {
    run(bob, now);
    run(alice, now + 1);
  }
  ASSERT_EQ(alice.store->contacts().contacts()->size(), 1u);
  // Both outboxes must be empty here, so that the count of sent items after the restore covers the
  // reconnection alone.
  ASSERT_TRUE(alice.store->outbox().ready_outbox()->empty());
  ASSERT_TRUE(bob.store->outbox().ready_outbox()->empty());

  // Two backups, one after the other, on both relays.
  const messaging::Backup older = *alice.store->backups().make_backup(keys, now);
  post_everywhere(older);
  // Made at the same time as the older one, so it is the counter, not the clock, that tells which
  // is newer.
  const messaging::Backup newer = *alice.store->backups().make_backup(keys, now);
  EXPECT_EQ(newer.counter, older.counter + 1);
  post_everywhere(newer);

  BackupSearch found = find_backups(lookup_opener(regtest(), resolver), names, keys);
  EXPECT_TRUE(found.notes.empty()) << found.notes.front();
  // Two backups, each on two relays: the copies are not counted separately.
  EXPECT_EQ(found.count, 2u);
  EXPECT_EQ(found.relay_keys.size(), 2u);
  ASSERT_TRUE(found.best);
  EXPECT_EQ(found.best->id, newer.id);
  EXPECT_EQ(found.best->counter, newer.counter);
  EXPECT_FALSE(found.other_chat);

  // The writer deletes what the newest backup superseded.
  for (const std::string& name : names) {
    auto link = lookup_relay(regtest(), resolver, name, false);
    ASSERT_TRUE(link);
    const BackupSlot slot = backup_slot(keys, *(*link)->status());
    const auto held = *fetch_backup_chunks(**link, slot.ref, slot.owner);
    EXPECT_EQ(held.size(), older.chunks.size() + newer.chunks.size());
    std::vector<Hash256> stale;
    // Chunks of both backups share the slot. Opening a chunk's data with the chunk key gives the
    // id of its backup, and every chunk with an id other than the newest is marked for deletion by
    // its hash.
    for (const BackupChunkRef& c : held)
      if (backup::open_chunk_ref(c.data, keys.chunk.view()) != newer.id) stale.push_back(c.hash);
    ASSERT_TRUE(drop_in_batches(**link, slot.ref, stale));
    // The drop is not answered; the relay takes one connection's requests in
    // order, so a read on the same connection comes after it.
    EXPECT_EQ(fetch_backup_chunks(**link, slot.ref, slot.owner)->size(), newer.chunks.size()) << name;
  }

  // Alice's computer is gone; her chat comes back from the relays.
  alice = {};
  // The new store has its own file and storage key; the chat itself comes only from the container
  // the search found and the backup keys.
  auto made = ChatStore::restore_from_backup(folder() / "restored.db", Bytes(32, 7), keys, found.best->container);
  ASSERT_TRUE(made) << made.error().message();
  restored = wrap(std::move(*made));
  now += 100;
  run(restored, now);  // pins the relays
  EXPECT_EQ(restored.store->relays().relay_pins()->size(), 2u);
  const auto again = *messaging::ChatMachine(*restored.store).reconnect_all(now);
  ASSERT_EQ(again.size(), 1u);
  // With two relays, more than half means both, so a count of 1 after a single round fits both
  // having taken the message.
  EXPECT_EQ(run(restored, now).sent, 1u);

  std::vector<ChatEvent> at_bob;
  for (int i = 0; i < 6; ++i, now += 40) {
    SyncRound r = run(bob, now);
    for (ChatEvent& e : r.events) at_bob.push_back(std::move(e));
    run(restored, now + 1);
  }
  // Must hold before the first event is looked at below.
  ASSERT_FALSE(at_bob.empty());
  const auto* connected = std::get_if<ChatEvent::Connected>(&at_bob[0].event);
  ASSERT_NE(connected, nullptr);
  EXPECT_TRUE(connected->again);

  // Bob looks the contact up by the restored account's key, which ties the restored chat to an
  // identity he knows.
  const std::int64_t to_alice = (*bob.store->contacts().contact_by_key(restored.store->account().curve25519()))->id;
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(to_alice, TextBody{"you're back"}, now));
  run(bob, now);
  EXPECT_EQ(texts(run(restored, now + 1).events), std::vector<std::string>{"you're back"});
  const std::int64_t to_bob = restored.store->contacts().contacts()->at(0).id;
  // Two seconds on, because the restored chat's last round ran at now + 1 and the clock should not
  // go back.
  ASSERT_TRUE(messaging::ChatMachine(*restored.store).send(to_bob, TextBody{"from the backup"}, now + 2));
  run(restored, now + 2);
  EXPECT_EQ(texts(run(bob, now + 3).events), std::vector<std::string>{"from the backup"});
}

}  // namespace
}  // namespace solvenby::chat_sync
