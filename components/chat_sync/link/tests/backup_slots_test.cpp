// Chat backups on relays kept in memory: the slot's chunks posted, listed
// back and deleted, the listing's limits, and the backup search's notes.
#include "chat_sync/link/backup_slots.h"

#include <gtest/gtest.h>

#include <string>

#include "chat_sync/testing/memory_relay.h"

namespace solvenby::chat_sync {
namespace {

using testing::MemoryRelays;
namespace backup = messaging::backup;

// A hash of 32 equal bytes, easy to tell apart in a failed check.
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Derived once and shared, so a backup posted by one helper can be opened by a later search with
// the same keys.
const messaging::BackupKeys& keys() {
  static const messaging::BackupKeys k = messaging::seal::backup_keys(Bytes(64, 0x40));
  return k;
}

// The chunks of a backup whose content names these numbers.
std::vector<Bytes> backup_chunks(std::uint64_t identity_number, std::uint64_t counter, std::uint8_t ed,
                                 std::uint8_t id, std::size_t padding = 0) {
  const std::string json = R"({"version":4,"identity_number":)" + std::to_string(identity_number) +
                           R"(,"counter":)" + std::to_string(counter) + R"(,"ed25519":")" + fill(ed).hex() +
                           R"(","pad":")" + std::string(padding, 'p') + R"("})";
  // The content is sealed as a whole and then split, so a chunk holds a piece of the sealed
  // container and not readable JSON.
  const Bytes sealed = *messaging::seal::seal(keys().container.view(), backup::kContainerLabel, as_bytes(json));
  backup::BackupId bid{};
  // Each byte of the backup id is `id`, which lets a test recognise a backup by id[0] alone.
  bid.fill(id);
  return *backup::split_chunks(sealed, bid, keys().chunk.view());
}

// Each test gets a fixture of its own, so relays and stored items don't carry over from one test
// to the next.
class BackupSlotsTest : public ::testing::Test {
 protected:
  std::unique_ptr<RelayLink> link(const std::string& name) { return std::move(*relays.opener()(name, false)); }
  // Posts the chunks into the slot of `name` over a link of its own.
  void post(const std::string& name, const std::vector<Bytes>& chunks) {
    auto l = link(name);
    const RelayStatus st = *l->status();
    // The slot comes from the status of the link that posts, because its reference holds for that
    // connection alone.
    const auto posted = post_backup_chunks(*l, backup_slot(keys(), st), st.difficulty, chunks);
    ASSERT_TRUE(posted) << posted.error().text();
    EXPECT_EQ(*posted, chunks.size());
  }
  MemoryRelays relays;
};

TEST_F(BackupSlotsTest, ChunksComeBackFromTheSlotAndGoInBatches) {
  relays.add("a:1", fill(0xa1), 4);
  // The 40000 bytes of padding push the backup to three chunks, so the order and number of chunks
  // are tested too.
  const std::vector<Bytes> chunks = backup_chunks(1, 1, 0xed, 1, 40000);
  ASSERT_EQ(chunks.size(), 3u);
  post("a:1", chunks);
  // Items of another owner in the same relay are no part of the slot.
  auto other = link("a:1");
  // One foreign item arrives by a stamped post; the next is put straight into the relay's store,
  // without a stamp.
  ASSERT_TRUE(other->post(fill(0x99), Bytes{1, 2, 3}, *chat_relay::mint_stamp(fill(0x99), Bytes{1, 2, 3}, 4)));
  relays.by_name["a:1"]->items.push_back({fill(0x98), 1000, Bytes{4}});

  // The slot is the same on every connection; its reference is not.
  auto l = link("a:1");
  const RelayStatus st = *l->status();
  const BackupSlot slot = backup_slot(keys(), st);
  const auto found = fetch_backup_chunks(*l, slot.ref, slot.owner);
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_EQ(found->size(), 3u);
  // The chunks must come back in the order they were posted, each with the hash that a later drop
  // names.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*found)[i].data, chunks[i]);
    EXPECT_EQ((*found)[i].hash, wire::sha256(chunks[i]));
  }
  // A reference signed for another connection opens nothing.
  auto third = link("a:1");
  // The fetch itself succeeds: the wrong reference gives an empty list, not an error.
  EXPECT_TRUE(fetch_backup_chunks(*third, slot.ref, slot.owner)->empty());

  // Posting the same chunks again is no change.
  post("a:1", chunks);
  EXPECT_EQ(relays.by_name["a:1"]->held_under(slot.owner), 3u);
  const std::vector<Hash256> first = {(*found)[0].hash};
  // Dropping the hash of the first chunk must leave the other two in the slot.
  ASSERT_TRUE(drop_in_batches(*l, slot.ref, first));
  EXPECT_EQ(relays.by_name["a:1"]->held_under(slot.owner), 2u);

  // 1200 ids make batches of 500, 500 and 200. The same hash can be repeated because the sizes are
  // checked, not what gets deleted.
  std::vector<Hash256> many(1200, fill(1));
  // The drop sent above was recorded as well and would spoil the count.
  relays.by_name["a:1"]->drops.clear();
  ASSERT_TRUE(drop_in_batches(*l, slot.ref, many));
  const auto& drops = relays.by_name["a:1"]->drops;
  ASSERT_EQ(drops.size(), 3u);
  EXPECT_EQ(drops[0].size(), 500u);
  EXPECT_EQ(drops[1].size(), 500u);
  EXPECT_EQ(drops[2].size(), 200u);
  relays.by_name["a:1"]->drops.clear();
  // With no ids, no message is sent at all, not even an empty one.
  ASSERT_TRUE(drop_in_batches(*l, slot.ref, {}));
  EXPECT_TRUE(relays.by_name["a:1"]->drops.empty());
  // The first of three batches fails, and the single recorded drop shows that the other two were
  // not sent.
  relays.by_name["a:1"]->on_drop = [] { return std::optional(SyncError::other("gone")); };
  EXPECT_EQ(drop_in_batches(*l, slot.ref, many).error().text(), "gone");
  EXPECT_EQ(relays.by_name["a:1"]->drops.size(), 1u);
}

TEST_F(BackupSlotsTest, ListingStopsAtItsLimits) {
  auto& relay = relays.add("a:1", fill(0xa1));
  auto l = link("a:1");
  const BackupSlot slot = backup_slot(keys(), *l->status());
  struct Case {
    const char* what;
    std::size_t item_bytes;
    bool more;
    // Serves as the expected number of fetches and of chunks, since each page made below holds one
    // item.
    std::size_t pages;
  };
  // Small pages run to the limit of 20. Pages of 4 MiB stop at the third, with 12 MiB read,
  // although the relay still says there is more.
  const Case cases[] = {
      {"endless small pages", 10, true, 20},
      {"pages of 4 MiB", 4 * 1024 * 1024, true, 3},
      {"a last page", 10, false, 1},
  };
  for (const Case& c : cases) {
    std::uint64_t seq = 0;
    relay->fetches.clear();
    // The hook answers in place of the relay's store. It refers to locals of this round, so it
    // must be replaced before a fetch that comes after the loop.
    relay->on_list = [&](std::span<const MailboxRef>, std::uint64_t after) -> std::optional<Result<RelayPage, SyncError>> {
      // Each request must resume at the sequence of the last item: 0, then 1, then 2.
      EXPECT_EQ(after, seq) << c.what;
      RelayPage page;
      page.items.push_back({slot.owner, ++seq, 0, Bytes(c.item_bytes, 7)});
      page.more = c.more;
      return page;
    };
    const auto found = fetch_backup_chunks(*l, slot.ref, slot.owner);
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(relay->fetches.size(), c.pages) << c.what;
    EXPECT_EQ(found->size(), c.pages) << c.what;
  }
  // An empty page ends it whatever it says; an error drops what was read.
  relay->fetches.clear();
  relay->on_list = [](std::span<const MailboxRef>, std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    return RelayPage{{}, true};
  };
  EXPECT_TRUE(fetch_backup_chunks(*l, slot.ref, slot.owner)->empty());
  // One fetch is enough: without an item the cursor can't move, so asking again would bring the
  // same page.
  EXPECT_EQ(relay->fetches.size(), 1u);
  // The first call gives sequence 1 and promises more, which forces the second call that fails.
  int calls = 0;
  relay->on_list = [&](std::span<const MailboxRef>, std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    if (++calls == 2) return Result<RelayPage, SyncError>(fail(SyncError::other("cut off")));
    return RelayPage{{{slot.owner, static_cast<std::uint64_t>(calls), 0, Bytes{1}}}, true};
  };
  EXPECT_EQ(fetch_backup_chunks(*l, slot.ref, slot.owner).error().text(), "cut off");
}

TEST_F(BackupSlotsTest, SearchNotesAndTheBackupChosen) {
  relays.add("a:1", fill(0xa1));
  relays.add("b:2", fill(0xb2));
  relays.add("c:3", fill(0xc3));
  relays.add("norelay:4", fill(0xd4))->relays = false;
  relays.add("down:5", fill(0xe5))->up = false;
  // Both names lead to the same relay object, so the search meets one relay identity under two
  // addresses.
  relays.by_name["twin:6"] = relays.by_name["a:1"];

  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> notes;
  };
  const std::string not_all(kNotAllAnsweredText);
  // Notes are compared whole and in order: the note about a single relay comes before the general
  // one that not all answered.
  const Case cases[] = {
      {"no name", {}, {std::string(kNameRelaysText)}},
      {"four names", {"a:1", "b:2", "c:3", "c:3"}, {std::string(kNameRelaysText)}},
      {"no relay store", {"a:1", "norelay:4"}, {"norelay:4: does not relay chat", not_all}},
      {"not answering", {"down:5", "a:1"}, {"down:5: " + std::string(kNoAnswerText), not_all}},
      {"the same relay twice", {"a:1", "twin:6"}, {std::string(kSameIdentityText)}},
      {"nothing there", {"a:1", "b:2"}, {}},
  };
  // No backup has been posted yet, so `best` must stay empty; these cases have to run before the
  // posts below.
  for (const Case& c : cases) {
    const BackupSearch s = find_backups(relays.opener(), c.names, keys());
    EXPECT_EQ(s.notes, c.notes) << c.what;
    EXPECT_FALSE(s.best) << c.what;
  }
  const BackupSearch empty = find_backups(relays.opener(), std::vector<std::string>{"a:1", "b:2"}, keys());
  // Both relays count as searched although neither holds a backup.
  EXPECT_EQ(empty.count, 2u);
  ASSERT_EQ(empty.searched.size(), 2u);
  EXPECT_EQ(empty.searched[1].name, "b:2");
  EXPECT_EQ(empty.searched[1].relay_id, fill(0xb2));
  ASSERT_EQ(empty.relay_keys.size(), 2u);
  EXPECT_EQ(empty.relay_keys[0], std::pair(std::string("a:1"), fill(0xa1)));

  // Two chats of this wallet: identity numbers 5 and 7.
  post("a:1", backup_chunks(5, 90, 0xe1, 1));
  post("b:2", backup_chunks(7, 3, 0xe2, 2));
  BackupSearch two_chats = find_backups(relays.opener(), std::vector<std::string>{"a:1", "b:2"}, keys());
  ASSERT_TRUE(two_chats.best);
  // Identity number 7 wins with counter 3 over number 5 with counter 90, so the identity number is
  // compared before the counter.
  EXPECT_EQ(two_chats.best->identity_number, 7u);
  EXPECT_TRUE(two_chats.other_chat);

  // One chat backed up twice: the higher counter, no other chat; an equal
  // pair keeps the one found first.
  post("c:3", backup_chunks(5, 3, 0xe1, 3));
  post("c:3", backup_chunks(5, 4, 0xe1, 4));
  post("c:3", backup_chunks(5, 4, 0xe1, 5));
  BackupSearch one_chat = find_backups(relays.opener(), std::vector<std::string>{"c:3"}, keys());
  ASSERT_TRUE(one_chat.best);
  EXPECT_EQ(one_chat.best->counter, 4u);
  // The counters posted are 3, 4 and 4 under ids 3, 4 and 5; id 4 was the first to reach counter 4
  // and is kept.
  EXPECT_EQ(one_chat.best->id[0], 4);
  EXPECT_FALSE(one_chat.other_chat);
  // The same identity number under another key is another chat.
  post("c:3", backup_chunks(5, 1, 0xe9, 6));
  // Its counter of 1 is the lowest in the slot, yet the differing key is enough to report another
  // chat.
  EXPECT_TRUE(find_backups(relays.opener(), std::vector<std::string>{"c:3"}, keys()).other_chat);

  // A listing that fails is a note; the other relays are still read.
  relays.by_name["b:2"]->on_list = [](std::span<const MailboxRef>, std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    return Result<RelayPage, SyncError>(fail(SyncError::other("busy")));
  };
  const BackupSearch partly = find_backups(relays.opener(), std::vector<std::string>{"a:1", "b:2"}, keys());
  EXPECT_EQ(partly.notes, std::vector<std::string>{"b:2: busy"});
  // The relay whose listing failed is not counted, unlike the empty relays earlier, which were
  // read to the end.
  EXPECT_EQ(partly.count, 1u);
  ASSERT_TRUE(partly.best);
  // The backup with number 7 is on the relay that failed, so number 5 is the best that could be
  // read.
  EXPECT_EQ(partly.best->identity_number, 5u);
}

}  // namespace
}  // namespace solvenby::chat_sync
