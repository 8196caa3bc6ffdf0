/*
 * Tests how groups travel through a backup: which ones are written and in what order within a byte
 * budget, what the reader refuses or skips, and what a restored store holds afterwards. The
 * fixture connects two real stores, because a group run by someone else can only come back when
 * its admin is a confirmed contact. The reader is also fed handwritten JSON with made-up keys,
 * independent of those stores. The last test fills a backup with contacts to see the groups give
 * way first and the whole backup fail later.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_store.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::messaging {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

Hash256 h(std::uint8_t b) { return Hash256::from(Bytes(32, b)); }
Hash256 inbox_of(const Hash256& inbox_key) {
  GroupRecord g;
  // The address is derived by GroupRecord itself from the inbox key alone, so the tests hold no
  // second version of that rule.
  g.inbox_key = inbox_key;
  return g.inbox_address();
}

const BackupKeys& keys() {
  static const BackupKeys k = seal::backup_keys(Bytes(64, 0x40));
  return k;
}

// Alice's store is the one under test; Bob supplies a real contact and a foreign admin. Both are
// made anew for each test, so row ids, contacts and the backup counter do not carry over.
class BackupGroupsTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    auto a = testing::make_chat(folder() / "alice.db", 1, "Alice");
    auto b = testing::make_chat(folder() / "bob.db", 2, "Bob");
    ASSERT_TRUE(a && b);
    alice = std::move(*a);
    bob = std::move(*b);
    ASSERT_TRUE(testing::connect(*alice, *bob, kNow));
  }
  void TearDown() override {
    alice.reset();
    bob.reset();
  }
  Hash256 self() const { return alice->account().curve25519(); }
  Hash256 bob_key() const { return bob->account().curve25519(); }
  // A group in Alice's store; ours when `admin` is her key, with her own
  // entry and Bob, and `invited` invitees.
  std::int64_t add(const Hash256& admin, std::uint8_t key, std::string name, GroupState state = GroupState::Joined,
                   std::size_t invited = 0) {
    // One number sets all the distinguishing values: key 2 gives a group id of sixteen 0x02 bytes,
    // inbox key h(2), created 1002 and epoch 2, the values the expected JSON below spells out.
    GroupRecord g;
    g.group_id.fill(key);
    g.admin = admin;
    g.gid_tag = group::gid_tag(testing::StoreAccess::keys(*alice), admin, g.group_id);
    g.name = std::move(name);
    g.inbox_key = h(key);
    g.state = state;
    g.created = 1000 + key;
    g.epoch = key;
    // Only a group of ours gets a roster and invitees. A foreign group keeps both lists empty, and
    // `invited` has no effect on it.
    if (admin == self()) {
      g.members.push_back(RosterMember{self(), alice->account().ed25519(), g.inbox_address(), {}, std::nullopt, {}});
      // Bob's inbox address is an arbitrary value, kept apart from the inbox keys by the offset of
      // 100.
      g.members.push_back(RosterMember{bob_key(), bob->account().ed25519(), h(key + 100), {}, std::nullopt, {}});
      for (std::size_t i = 0; i < invited; ++i) g.invited.push_back(h(static_cast<std::uint8_t>(200 + i)));
    }
    return *alice->groups().insert_group(g);
  }
  std::unique_ptr<ChatStore> alice, bob;
};

TEST_F(BackupGroupsTest, WritesActiveGroupsOthersFirstWithinTheBudget) {
  add(self(), 1, "ours");
  add(bob_key(), 2, "theirs");
  add(bob_key(), 3, "invited", GroupState::Invited);
  add(bob_key(), 4, "left", GroupState::Left);
  add(bob_key(), 5, "joining", GroupState::Joining);

  const BackupGroupsText all = *alice->backups().backup_groups(65536);
  // The invited and left groups are not in the text and are not counted either: the number covers
  // only groups that qualified but did not fit.
  EXPECT_EQ(all.left_out, 0u);
  const std::string theirs = R"({"group":")" + hex::encode(Bytes(16, 2)) +
                             R"(","admin":")" + bob_key().hex() + R"(","name":"theirs","inbox_key":")" + h(2).hex() +
                             R"(","epoch":2,"created":1002,"members":[],"invited":[]})";
  // The foreign group comes first although ours was inserted before it.
  ASSERT_EQ(all.text.substr(0, theirs.size() + 1), "[" + theirs);
  const std::size_t joining = all.text.find("\"joining\"");
  const std::size_t ours = all.text.find("\"ours\"");
  ASSERT_NE(joining, std::string::npos);
  ASSERT_NE(ours, std::string::npos);
  EXPECT_LT(joining, ours);
  // The JSON key of the same word is followed by a colon, so this text with a comma could only
  // come from the group's name.
  EXPECT_EQ(all.text.find("invited\","), std::string::npos);
  EXPECT_EQ(all.text.find("\"left\""), std::string::npos);
  EXPECT_NE(all.text.find(R"("members":[{"curve":")" + self().hex() + R"(","inbox":")" + inbox_of(h(1)).hex() + "\"}"),
            std::string::npos);

  // Each group whole or not at all: with room for the two small foreign
  // groups only, ours (listed last, the largest) is left out.
  const std::size_t two = theirs.size() * 2 + 1 + 3 + 2;  // "joining" is one byte longer than "theirs"
  const BackupGroupsText some = *alice->backups().backup_groups(two);
  EXPECT_EQ(some.left_out, 1u);
  EXPECT_EQ(some.text.find("\"ours\""), std::string::npos);
  EXPECT_NE(some.text.find("\"joining\""), std::string::npos);
  // A larger group left out does not stop a smaller one after it.
  const BackupGroupsText one = *alice->backups().backup_groups(theirs.size() + 3);
  EXPECT_EQ(one.left_out, 2u);
  EXPECT_EQ(one.text, "[" + theirs + "]");
  // The budget must exceed the text by one byte: the array holding only this group is
  // theirs.size() + 2 bytes long, yet it is written at + 3 and not at + 2.
  const BackupGroupsText none = *alice->backups().backup_groups(theirs.size() + 2);
  EXPECT_EQ(none.left_out, 3u);
  EXPECT_EQ(none.text, "[]");
}

// A record for the reader in its written form; `fields` replaces or adds
// raw members after the eight.
std::string record(const std::string& group, const Hash256& admin, const std::string& name, const Hash256& inbox_key,
                   const std::string& members, const std::string& invited, const std::string& extra = "") {
  // The values go in unescaped and unchecked, which lets a case pass a group id of the wrong
  // length or an additional member.
  return R"({"group":")" + group + R"(","admin":")" + admin.hex() + R"(","name":")" + name + R"(","inbox_key":")" +
         inbox_key.hex() + R"(","epoch":1,"created":2,"members":)" + members + R"(,"invited":)" + invited + extra + "}";
}
std::string member(const Hash256& curve, const Hash256& inbox) {
  return R"({"curve":")" + curve.hex() + R"(","inbox":")" + inbox.hex() + "\"}";
}

// restore_group is static and gets everything it needs as arguments, so the keys here are invented
// and the fixture's stores stay untouched. The cases separate two outcomes: a rule about form,
// size or uniqueness refuses the whole text, while a group that merely cannot be used is skipped
// and the others are kept.
TEST_F(BackupGroupsTest, ReaderChecksFormAndContent) {
  const Hash256 us = h(0xaa), our_ed = h(0xab), carol = h(0xcc), carol_ed = h(0xcd), dave = h(0xdd);
  // Carol is the only confirmed contact; Dave is left out on purpose for the case with an unknown
  // admin.
  const std::vector<std::pair<Hash256, Hash256>> confirmed = {{carol, carol_ed}};
  const std::string gid(32, '1');
  // The default group ids differ between ours and theirs, so one of each can share an array; two
  // of the same kind need an explicit id, or they count as the same group twice.
  auto ours = [&](std::uint8_t key, const std::string& gid_hex = std::string(32, '2')) {
    return record(gid_hex, us, "ours", h(key), "[" + member(us, inbox_of(h(key))) + "]", "[]");
  };
  auto theirs = [&](std::uint8_t key, const Hash256& admin = h(0xcc), const std::string& g = std::string(32, '1')) {
    return record(g, admin, "theirs", h(key), "[]", "[]");
  };
  auto many_members = [&](std::size_t members, std::size_t invited) {
    // Our own entry comes first and counts towards `members`, because a group of ours without it
    // would be skipped before its size could matter.
    std::string m = "[" + member(us, inbox_of(h(9)));
    // Keys start at h(1), inboxes at h(101) and invitees at h(200), so no value repeats and only
    // the totals decide: 20 + 12 = 32 people are accepted, 20 + 13 = 33 are not.
    for (std::size_t i = 1; i < members; ++i) m += "," + member(h(static_cast<std::uint8_t>(i)), h(static_cast<std::uint8_t>(100 + i)));
    std::string inv = "[";
    for (std::size_t i = 0; i < invited; ++i) inv += std::string(i ? "," : "") + "\"" + h(static_cast<std::uint8_t>(200 + i)).hex() + "\"";
    return record(gid, us, "big", h(9), m + "]", inv + "]");
  };
  std::string hundred = "[", hundred_one;
  for (int i = 0; i < 100; ++i)
    hundred += std::string(i ? "," : "") + theirs(static_cast<std::uint8_t>(i), carol, hex::encode(Bytes(16, static_cast<std::uint8_t>(i))));
  // The additional group has its own id and inbox key, so it can only be refused for being number
  // 101, one over kMaxBackupGroups.
  hundred_one = hundred + "," + theirs(200, carol, std::string(32, 'f')) + "]";
  hundred += "]";
  // Takes 128 bytes for 64 characters, which shows that the name limit counts characters and not
  // bytes.
  const std::string name64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xc3\xa9";
    return s;
  }();

  struct Case {
    const char* what;
    std::string text;
    int kept;  // -1: refused
  };
  // Inbox addresses must be unique across the whole text, whether they come from a group's inbox
  // key or from a member entry; several refused cases repeat one between two groups. A count of 1
  // beside two listed groups marks a skip: the group without our entry or with an unconfirmed
  // admin is dropped and its neighbour stays.
  const Case cases[] = {
      {"empty", "[]", 0},
      {"ours and theirs", "[" + ours(1) + "," + theirs(2) + "]", 2},
      {"array form", R"([[")" + gid + R"(",")" + carol.hex() + R"(","n",")" + h(3).hex() + R"(",0,0,[],[]]])", 1},
      {"upper-case group id", "[" + theirs(2, carol, std::string(32, 'A')) + "]", 1},
      {"100 groups", hundred, 100},
      {"101 groups", hundred_one, -1},
      {"64 two-byte characters", "[" + record(gid, carol, name64, h(2), "[]", "[]") + "]", 1},
      {"65 characters", "[" + record(gid, carol, std::string(65, 'n'), h(2), "[]", "[]") + "]", -1},
      {"20 members and 12 invited", "[" + many_members(20, 12) + "]", 1},
      {"20 members and 13 invited", "[" + many_members(20, 13) + "]", -1},
      {"31 digits", "[" + theirs(2, carol, std::string(31, '1')) + "]", -1},
      {"33 digits", "[" + theirs(2, carol, std::string(33, '1')) + "]", -1},
      {"ninth key", "[" + record(gid, carol, "x", h(2), "[]", "[]", R"(,"extra":1)") + "]", -1},
      {"not an array", "{}", -1},
      {"text after the array", "[] x", -1},
      {"two groups, one inbox", "[" + theirs(2) + "," + theirs(2, carol, std::string(32, '3')) + "]", -1},
      {"a member's inbox is another group's",
       "[" + theirs(2) + "," + record(gid, us, "o", h(4), "[" + member(us, inbox_of(h(4))) + "," + member(carol, inbox_of(h(2))) + "]", "[]") + "]",
       -1},
      {"our own entry in two groups of ours",
       "[" + ours(4) + "," + record(std::string(32, '5'), us, "o", h(5), "[" + member(us, inbox_of(h(4))) + "," + member(us, inbox_of(h(5))) + "]", "[]") + "]",
       -1},
      {"the same group twice", "[" + theirs(2) + "," + theirs(3) + "]", -1},
      {"ours without our entry", "[" + record(gid, us, "o", h(4), "[" + member(carol, h(50)) + "]", "[]") + "," + theirs(2) + "]", 1},
      {"admin not a confirmed contact", "[" + theirs(2, dave) + "," + theirs(3, carol, std::string(32, '3')) + "]", 1},
      {"member repeated",
       "[" + record(gid, us, "o", h(4), "[" + member(us, inbox_of(h(4))) + "," + member(carol, h(51)) + "," + member(carol, h(52)) + "]", "[]") + "]",
       -1},
      {"bad invited key", "[" + record(gid, us, "o", h(4), "[" + member(us, inbox_of(h(4))) + "]", "[\"00\"]") + "]", -1},
  };
  for (const Case& c : cases) {
    auto r = ChatBackups::restore_group(c.text, us, our_ed, confirmed);
    if (c.kept < 0) {
      ASSERT_FALSE(r) << c.what;
      // Each refusal gives the same message, so only the case's label tells which rule was being
      // tried.
      EXPECT_EQ(r.error().message(), "chat data is damaged: backup") << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      EXPECT_EQ(r->size(), static_cast<std::size_t>(c.kept)) << c.what;
    }
  }
  // The own-entry repeat case above fails for its inbox, not its key: two
  // groups of ours with our entry in each read.
  EXPECT_EQ(ChatBackups::restore_group("[" + ours(4) + "," + ours(5, std::string(32, '5')) + "]", us, our_ed, confirmed)->size(), 2u);
  // The written record has no ed25519 key for the admin. The reader fills it in, from our own key
  // for our group and from the confirmed pair for Carol's.
  const auto read = *ChatBackups::restore_group("[" + ours(1) + "," + theirs(2) + "]", us, our_ed, confirmed);
  EXPECT_EQ(read[0].admin_ed25519, our_ed);
  EXPECT_EQ(read[1].admin_ed25519, carol_ed);
  EXPECT_EQ(read[1].inbox_key, h(2));
}

// Takes the full way round: groups in Alice's store, chunks, the best backup found among them, and
// a new store made from its container.
TEST_F(BackupGroupsTest, GroupsComeBackFromABackup) {
  add(self(), 1, "ours", GroupState::Joined, 2);
  add(bob_key(), 2, "theirs");
  const Backup made = *alice->backups().make_backup(keys(), 0);
  EXPECT_EQ(made.groups_left_out, 0u);
  const auto best = backup::best_backup_summary(keys(), made.chunks);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->content.text().find("\"groups\":null"), std::string::npos);

  auto restored = ChatStore::restore_from_backup(folder() / "restored.db", Bytes(32, 3), keys(), best->container);
  ASSERT_TRUE(restored) << restored.error().message();
  // The order of the backup shows here too: the foreign group is first, although ours was inserted
  // first.
  const auto groups = *restored->groups().all_groups();
  ASSERT_EQ(groups.size(), 2u);
  const GroupRecord& theirs = groups[0];
  EXPECT_EQ(theirs.name, "theirs");
  // A foreign group comes back as one still being joined: the name, admin and inbox key survive,
  // while the epoch starts again at 0 instead of the 2 it was saved with.
  EXPECT_EQ(theirs.state, GroupState::Joining);
  EXPECT_TRUE(theirs.members.empty());
  EXPECT_EQ(theirs.epoch, 0u);
  EXPECT_EQ(theirs.admin_ed25519, bob->account().ed25519());
  EXPECT_EQ(theirs.inbox_key, h(2));
  // Our own group keeps its roster, invitees and epoch 1, since the backup holds them, but it is
  // marked as restored and waits for relinking.
  const GroupRecord& ours = groups[1];
  EXPECT_EQ(ours.state, GroupState::Joined);
  EXPECT_TRUE(ours.restored);
  EXPECT_EQ(ours.epoch, 1u);
  EXPECT_EQ(ours.invited.size(), 2u);
  EXPECT_EQ(ours.relink_until, kRelinkPending);
  ASSERT_EQ(ours.members.size(), 2u);
  EXPECT_EQ(ours.members[1].curve, bob_key());
  // A member is written only as a curve key and an inbox address, so the relays and the fallback
  // checked here are supplied by the restore.
  EXPECT_EQ(ours.members[1].relays, testing::test_relays());
  EXPECT_TRUE(ours.members[1].fallback);
  // Until the group is relinked, sending to it is refused with an error of its own kind.
  EXPECT_EQ(ChatMachine(*restored).send_group_text(ours.row_id, TextBody{"hi"}, kNow).error().kind,
            ChatError::Kind::RestoredGroup);
}

TEST_F(BackupGroupsTest, ContactsFillingTheContentLeaveNoRoomForGroups) {
  add(bob_key(), 2, "theirs");
  // Contacts are added until the groups no longer fit: the content then
  // stays within the limit, and every contact is still in it.
  const std::string name(60, 'x');
  int added = 0;
  auto add_contacts = [&](int n) {
    // Each batch is one transaction, so a contact that fails to insert undoes its whole batch.
    // `added` is captured by reference and goes on counting across batches.
    auto added_all = alice->transaction([&]() -> Result<void, ChatError> {
      for (int i = 0; i < n; ++i, ++added) {
        Bytes k(32, 0x77);
        // The counter's two low bytes make the keys distinct: contact 300 gets 0x2c and 0x01. That
        // holds up to 65536 contacts, well above the 2000 used here.
        k[0] = static_cast<std::uint8_t>(added);
        k[1] = static_cast<std::uint8_t>(added >> 8);
        ChatContact c{0, seal::blind_index(testing::StoreAccess::keys(*alice), "curve", k), Hash256::from(k),
                      Hash256::from(k), kNow, true};
        SOLVENBY_TRY(alice->contacts().insert_contact(c, name));
      }
      return {};
    });
    ASSERT_TRUE(added_all) << added_all.error().message();
  };
  std::size_t last_with_groups = 0;
  for (;;) {
    // Goes in steps of 40 while the last size is more than 20000 bytes below the limit, then one
    // contact at a time, so the moment the group drops out is met closely.
    add_contacts(last_with_groups < backup::kMaxContainer - 20000 ? 40 : 1);
    const BackupContent content = *alice->backups().backup_content(keys(), 1);
    ASSERT_LE(content.sealed.size(), backup::kMaxContainer) << added;
    if (content.groups_left_out == 1) {
      // The content may shrink only by about the group that was left out; a bigger drop would mean
      // that contacts were lost or that the group was dropped too early. If it were missing in the
      // very first round, the unsigned subtraction from 0 would wrap to a huge number and fail the
      // check.
      EXPECT_GT(content.sealed.size(), last_with_groups - 2000);
      break;
    }
    last_with_groups = content.sealed.size();
    // Bounds the loop in case the group is never left out.
    ASSERT_LT(added, 2000);
  }
  // Past the limit with contacts alone the backup fails, the counter kept.
  while (added < 2000) {
    add_contacts(1);
    auto content = alice->backups().backup_content(keys(), 1);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->groups_left_out, 1u);
    // backup_content still succeeds with an oversized result, so the loop can watch the size cross
    // the limit; the refusal comes from make_backup.
    if (content->sealed.size() > backup::kMaxContainer) break;
  }
  const std::uint64_t counter = *alice->meta().backup_counter();
  // If the loop had ended at 2000 contacts without passing the limit, this would not report
  // TooLong, so the test cannot succeed by accident.
  EXPECT_EQ(alice->backups().make_backup(keys(), 0).error().kind, ChatError::Kind::TooLong);
  EXPECT_EQ(*alice->meta().backup_counter(), counter);
}

}  // namespace
}  // namespace solvenby::messaging
