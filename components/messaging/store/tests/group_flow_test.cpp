// Groups among three and four stores that hand each other their outboxes:
// creating, inviting and joining, rosters and pairwise links, texts with
// their waiting queues, removing, leaving, declining and inviting again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <functional>
#include <set>
#include <utility>

#include "messaging/machine/chat_machine.h"
#include "messaging/seal/seal.h"
#include "messaging/store/backup_chunks.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/group_fixture.h"
#include "messaging/testing/store_access.h"

namespace solvenby::messaging {
namespace {

using testing::count_events;
using testing::failures;
using testing::Handed;
using testing::kNow;

class GroupFlowTest : public testing::GroupFixture {
 protected:
  GroupFlowTest() : GroupFixture(4) {}
};

// Checks the settled state that the other tests start from: each store sees the same four members,
// and each link works in both directions.
TEST_F(GroupFlowTest, MembersJoinLinkUpAndEveryoneReadsEveryText) {
  const std::int64_t g = make_group({1, 2, 3});
  const GroupEntry admin = entry(0, g);
  // The admin counts as a member, so three invited stores give four entries.
  ASSERT_EQ(admin.members.size(), 4u);
  EXPECT_EQ(admin.invited, 0u);
  for (std::size_t i = 1; i < 4; ++i) {
    const GroupEntry e = entry(i, group_of(i));
    EXPECT_EQ(e.state, GroupState::Joined);
    ASSERT_EQ(e.members.size(), 4u) << "store " << i;
    // The loop includes the store's own entry, so a store also counts as linked with itself.
    for (const GroupMemberEntry& m : e.members) EXPECT_TRUE(m.linked) << "store " << i;
  }
  for (const GroupMemberEntry& m : admin.members) EXPECT_TRUE(m.linked);

  // The writers take turns and their text is delivered before the next one writes, which gives the
  // same order in all four stores.
  for (std::size_t writer = 0; writer < 4; ++writer) {
    auto sent = ChatMachine(net()[writer])
                    .send_group_text(group_of(writer), TextBody{"from " + std::to_string(writer)},
                                     kNow + 10);
    ASSERT_TRUE(sent) << sent.error().message();
    // One copy goes to each of the other three members. A group text is sent pairwise and not as
    // one shared message.
    EXPECT_EQ(sent->size(), 3u) << "every link works, so nothing waits";
    auto handed = net().settle(kNow + 10);
    ASSERT_TRUE(handed);
    EXPECT_EQ(failures(*handed), "");
  }
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(texts(i, group_of(i)),
              (std::vector<std::string>{"from 0", "from 1", "from 2", "from 3"}))
        << i;
    // Our own text moves the read marker past everything before it.
    EXPECT_EQ(entry(i, group_of(i)).unread, 3 - i);
  }
}

// The state of a text is derived from its copies: as long as none was posted and some remain it
// waits, one posted copy is enough to call it posted, and none posted with none left means not
// sent.
TEST_F(GroupFlowTest, AnOwnTextShowsHowFarItWent) {
  const std::int64_t g = make_group({1, 2, 3});
  // A failed read is reported and yields an empty list, so the comparison that follows fails too
  // instead of crashing.
  const auto states = [&](std::size_t store, std::int64_t id) {
    std::vector<SendState> out;
    auto list = net()[store].groups().group_messages(id, 100);
    EXPECT_TRUE(list) << list.error().message();
    if (list)
      for (const GroupMessageItem& m : *list) out.push_back(m.state);
    return out;
  };
  // Queued for every member: waiting; once a relay took any copy: posted;
  // every copy gone without a relay taking one: not sent.
  auto first = ChatMachine(net()[0]).send_group_text(g, TextBody{"one"}, kNow + 10);
  ASSERT_TRUE(first) << first.error().message();
  auto second = ChatMachine(net()[0]).send_group_text(g, TextBody{"two"}, kNow + 11);
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_EQ(first->size(), 3u);
  // Six copies are queued, three for each text, and no relay has taken one.
  EXPECT_EQ(states(0, g), (std::vector<SendState>{SendState::Waiting, SendState::Waiting}));
  // Only one of the three copies of the first text is marked, and that alone turns the whole text
  // to Posted.
  ASSERT_TRUE(net()[0].outbox().mark_posted(first->front().id));
  // The copies of the second text are removed without any having been marked, which is what
  // separates NotSent from Posted.
  for (const Delivery& d : *second) ASSERT_TRUE(net()[0].outbox().delete_outbox_item(d.id));
  EXPECT_EQ(states(0, g), (std::vector<SendState>{SendState::Posted, SendState::NotSent}));
  // What the others received has no state of ours.
  ASSERT_TRUE(net().settle(kNow + 12));
  // Store 1 has only one entry, because the copies of the second text were deleted before they
  // could be delivered.
  EXPECT_EQ(states(1, group_of(1)), (std::vector<SendState>{SendState::Unknown}));
}

// Both sides compare the same two keys, so they agree on who starts without exchanging a message.
// The second half breaks that order on purpose and checks that the same comparison settles the
// clash.
TEST_F(GroupFlowTest, TheSmallerKeyStartsEachLinkAndTwoStartedAtOnceSettleOnOne) {
  make_group({1, 2});
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      if (i == j) continue;
      const auto l = link(i, j);
      ASSERT_TRUE(l) << i << " with " << j;
      EXPECT_TRUE(l->answered);
      // Seen from both ends: for each pair exactly one store has started_by_us set, the one with
      // the smaller key.
      EXPECT_EQ(l->started_by_us, net().key(i) < net().key(j)) << i << " with " << j;
    }

  // Both members forget their links and open a link window: each starts a
  // link to everyone at once.
  for (std::size_t i : {1u, 2u}) {
    ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(net()[i]), "DELETE FROM group_links", nullptr, nullptr, nullptr),
              SQLITE_OK);
    GroupRecord g = record(i);
    // An open link window lets a store start links whatever the key order, which is what makes
    // stores 1 and 2 collide.
    g.relink_until = kRelinkPending;
    ASSERT_TRUE(net()[i].groups().update_group(g));
    auto started = ChatMachine(net()[i]).group_tick(kNow + 50);
    ASSERT_TRUE(started) << started.error().message();
    // Each of the two starts a link to both other members, so four starts are under way at once.
    EXPECT_EQ(started->size(), 2u);
  }
  auto handed = net().settle(kNow + 50);
  ASSERT_TRUE(handed);
  // Only the pair of stores 1 and 2 has starts crossing each other. The smaller key refuses the
  // other's start, while the starts towards store 0 meet no rival.
  EXPECT_EQ(refusals(*handed, "our session stands"), 1u);
  // The second argument leaves the expected refusal out, so any other failure would still show up
  // here.
  EXPECT_EQ(failures(*handed, "our session stands"), "");
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      if (i != j) {
        const auto l = link(i, j);
        ASSERT_TRUE(l && l->answered) << i << " with " << j;
      }
  // Texts from both former rivals show that the two ends hold the same session, which the answered
  // flags alone would not prove.
  for (std::size_t writer : {1u, 2u}) {
    auto sent = ChatMachine(net()[writer])
                    .send_group_text(group_of(writer), TextBody{"after " + std::to_string(writer)},
                                     kNow + 60);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->size(), 2u);
    ASSERT_TRUE(net().settle(kNow + 60));
  }
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(texts(i, group_of(i)), (std::vector<std::string>{"after 1", "after 2"}));
}

// Of two links started at once, the start the larger key gave up can reach
// the smaller key after the answer to its own start, read late from
// another relay or posted after that answer. It is refused, and the two
// stay on the one link both hold.
TEST_F(GroupFlowTest, AStartGivenUpForOursAndReadLateLeavesTheLinkAsItIs) {
  // Store 0 takes no part in the clash but stays in the group, so the links with it are remade at
  // the same time.
  make_group({1, 2});
  const std::uint64_t t = kNow + 50;
  for (std::size_t i : {1u, 2u}) {
    // Without their links, and with the window opened below, stores 1 and 2 both start towards
    // each other, whichever has the smaller key.
    ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(net()[i]), "DELETE FROM group_links", nullptr, nullptr, nullptr),
              SQLITE_OK);
    GroupRecord g = record(i);
    g.relink_until = kRelinkPending;
    ASSERT_TRUE(net()[i].groups().update_group(g));
    ASSERT_TRUE(ChatMachine(net()[i]).group_tick(t));
  }
  // Which store has the smaller key is worked out at run time, so the test does not depend on how
  // the keys come out.
  const std::size_t smaller = net().key(1) < net().key(2) ? 1 : 2;
  // The two indexes are 1 and 2, so subtracting one from 3 gives the other.
  const std::size_t larger = 3 - smaller;
  // The item of `from`'s outbox for `to`'s group inbox, taken off it.
  auto take = [&](std::size_t from, std::size_t to) {
    // Deliveries for a group member are recognised by the member's inbox address. The first match
    // is taken, so a caller wanting a later item must have removed the earlier ones.
    const Hash256 inbox = record(to).inbox_address();
    auto ready = net()[from].outbox().ready_outbox();
    EXPECT_TRUE(ready);
    for (const Delivery& d : *ready)
      if (d.address == inbox) {
        // Removing the item keeps settle from delivering it too, so the test alone decides when it
        // arrives.
        EXPECT_TRUE(net()[from].outbox().delete_outbox_item(d.id));
        return d;
      }
    // The failure is recorded without stopping the lambda, which still has to return something,
    // and the receive that follows then fails on the empty delivery.
    ADD_FAILURE() << "nothing from " << from << " for " << to;
    return Delivery{};
  };
  // Both starts are taken before either is received, so neither store knows of the other's yet.
  const Delivery stands = take(smaller, larger);
  const Delivery given_up = take(larger, smaller);
  // The larger key gets the smaller key's start, drops its own and queues an answer.
  auto got = ChatMachine(net()[larger]).receive(stands.address, stands.envelope, t);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(std::holds_alternative<ChatEvent::GroupLinked>(got->event));
  // The larger key's own start was already taken out above, so the item now found for this inbox
  // is the answer.
  const Delivery answer = take(larger, smaller);

  got = ChatMachine(net()[smaller]).receive(given_up.address, given_up.envelope, t);
  ASSERT_FALSE(got);
  // First arrival, while the smaller key's own start is still unanswered: that start wins.
  EXPECT_STREQ(got.error().what, "our session stands");
  got = ChatMachine(net()[smaller]).receive(answer.address, answer.envelope, t + 1);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(std::holds_alternative<ChatEvent::GroupLinked>(got->event));
  // Taken after the answer was accepted, so that equality below covers the finished link.
  const std::string before = testing::snapshot(testing::StoreAccess::db(net()[smaller]));
  got = ChatMachine(net()[smaller]).receive(given_up.address, given_up.envelope, t + 2);
  ASSERT_FALSE(got);
  // Second arrival, after the answer. The reason differs because the link is now complete, and the
  // envelope is refused again instead of passing as a copy already seen.
  EXPECT_STREQ(got.error().what, "an older session");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[smaller])), before);
  const auto kept = link(smaller, larger);
  ASSERT_TRUE(kept);
  // Both flags together identify the surviving link as the one the smaller key started.
  EXPECT_TRUE(kept->started_by_us && kept->answered);

  // Delivers what was left in the outboxes, including the starts towards store 0 that the test did
  // not take out.
  ASSERT_TRUE(net().settle(t + 2));
  for (std::size_t writer : {smaller, larger}) {
    auto sent =
        ChatMachine(net()[writer])
            .send_group_text(group_of(writer), TextBody{"by " + std::to_string(writer)}, t + 3);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->size(), 2u);
    auto handed = net().settle(t + 3);
    ASSERT_TRUE(handed);
    EXPECT_EQ(failures(*handed), "");
  }
  // The expected order follows the loop above, where the smaller key writes first.
  const std::vector<std::string> both{"by " + std::to_string(smaller),
                                      "by " + std::to_string(larger)};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(texts(i, group_of(i)), both) << i;
}

// The admin's chat brought back from its backup elsewhere: the backup knows
// the member without its addresses, so once the group is confirmed the admin
// waits for the member to tell them again, though it told them a minute
// before, and links up with it there as soon as it is told, not at its next
// upkeep: the member, still linked with the admin's old chat, starts no link
// of its own. Texts go both ways, the member's link with the admin's old
// chat given up for the new one.
TEST_F(GroupFlowTest, AGroupBroughtBackByItsAdminLinksUpAgainOnceConfirmed) {
  // Only store 1 joins, so the admin has a single link to rebuild and each check concerns that one
  // member.
  make_group({1});
  ASSERT_EQ(texts(1, group_of(1)), std::vector<std::string>{});
  const BackupKeys keys = seal::backup_keys(Bytes(64, 0x40));
  // The backup is made while the group is linked, so it describes a state that the member still
  // holds after the restore.
  const Backup made = *net()[0].backups().make_backup(keys, 0);
  const auto best = backup::best_backup_summary(keys, made.chunks);
  ASSERT_TRUE(best);
  auto restored = ChatStore::restore_from_backup(folder() / "brought-back.db", Bytes(32, 0x70),
                                                 keys, best->container);
  ASSERT_TRUE(restored) << restored.error().message();
  // The restored store gets its relays pinned again before it takes store 0's place in the net.
  for (const std::string& relay : testing::test_relays())
    ASSERT_TRUE(restored->relays().pin_relay(relay, Hash256::from(Bytes(32, 0xa1))));
  // The store that was replaced is not kept, so the old admin chat no longer runs. The
  // parameterised test further down covers the case where it does.
  net().replace(0, std::make_unique<ChatStore>(std::move(*restored)));
  const std::uint64_t later = kNow + 100;
  // Store 0 has the three other stores as contacts, and the chat brought back must start a new
  // session with each of them.
  ASSERT_EQ(ChatMachine(net()[0]).reconnect_all(later)->size(), 3u);
  auto met = net().settle(later);
  ASSERT_TRUE(met);
  EXPECT_EQ(failures(*met), "");

  const std::int64_t g = group_of(0);
  // A restored group stays marked until its admin confirms it, because it may have changed since
  // the backup was made.
  EXPECT_TRUE(entry(0, g).needs_check);
  // The member told the admin its addresses a minute before.
  GroupRecord at_member = record(1);
  // Set by hand so that the member's last announcement is only 60 seconds old when the admin asks.
  at_member.roster_sent_at = later - 60;
  ASSERT_TRUE(net()[1].groups().update_group(at_member));
  auto confirmed = ChatMachine(net()[0]).confirm_group(g, later);
  ASSERT_TRUE(confirmed) << confirmed.error().message();
  // The member's entry came back without its addresses: nothing goes to its
  // bare group inbox, which it doesn't read on any relay.
  const Hash256 member_inbox = record(1).inbox_address();
  // Goes through the member's mailboxes on each test relay to find the one of the group inbox,
  // recognised by the address derived from its base.
  for (const std::string& relay : testing::test_relays()) {
    const RelayMailboxes on = *net()[1].relays().mailboxes_on_relay(relay, later);
    for (std::size_t i = 0; i < on.mailboxes.size(); ++i)
      if (seal::seed_mailbox_address(on.mailboxes[i].base.view()) == member_inbox) {
        // The flag at index i belongs to the mailbox at the same index. False means that the base
        // address itself is not read there, so a delivery sent to it would stay unread.
        EXPECT_FALSE(on.base_exposed[i]) << relay;
      }
  }
  // The condition above is then applied to what the admin queued: no delivery may name that inbox
  // among its addresses.
  for (const Delivery& d : *confirmed)
    for (const Hash256& a : d.addresses) EXPECT_NE(a, member_inbox) << "outbox row " << d.id;
  auto linked = net().settle(later);
  ASSERT_TRUE(linked);
  EXPECT_EQ(failures(*linked), "");
  // The test calls no group_tick after the confirmation, so a link that waited for the next upkeep
  // would fail here.
  for (const GroupMemberEntry& m : entry(0, g).members) EXPECT_TRUE(m.linked) << m.name;

  auto sent = ChatMachine(net()[0]).send_group_text(g, TextBody{"back"}, later + 10);
  ASSERT_TRUE(sent) << sent.error().message();
  auto to_member = net().settle(later + 10);
  ASSERT_TRUE(to_member);
  EXPECT_EQ(failures(*to_member), "");
  // The member reads the admin's text over the new link, although it had a working link with the
  // admin's earlier chat.
  EXPECT_EQ(texts(1, group_of(1)), std::vector<std::string>{"back"});
  ASSERT_TRUE(ChatMachine(net()[1]).send_group_text(group_of(1), TextBody{"welcome"}, later + 11));
  auto to_admin = net().settle(later + 11);
  ASSERT_TRUE(to_admin);
  EXPECT_EQ(failures(*to_admin), "");
  EXPECT_EQ(texts(0, g), (std::vector<std::string>{"back", "welcome"}));
}

// A chat brought back from its backup while the one it came from still
// runs, as the group's admin (store 0) or as a member (store 1). The old chat
// goes on reading its group mailboxes and takes off the relays for good what
// it can't read there, so the chat brought back reads none of the mailboxes
// the old one reads; it links up with the other again, and texts go both
// ways.
class BroughtBackGroupTest : public testing::GroupFixture,
                             public ::testing::WithParamInterface<std::size_t> {
 protected:
  // Two stores are enough: the parameter says which of them is brought back, and the other one is
  // the peer it must link up with again.
  BroughtBackGroupTest() : GroupFixture(2) {}

  // Every address `store` reads on each test relay at `now`.
  static std::set<Hash256> read_addresses(const ChatStore& store, std::uint64_t now) {
    // A set, because the same address may be read on both relays and only membership matters for
    // the comparison.
    std::set<Hash256> out;
    // Asks for the polls of each relay with the key it was pinned under. A failed query is
    // reported and that relay adds nothing, so the set may be smaller but the test has failed
    // already.
    for (const auto& [relay, key] : kPins) {
      auto polls = store.relays().mailboxes_for_relay(relay, Hash256::from(Bytes(32, key)),
                                                      Hash256::from(Bytes(32, 0x5c)), now);
      EXPECT_TRUE(polls) << polls.error().message();
      if (polls)
        for (const MailboxPoll& p : *polls) out.insert(p.polled_address);
    }
    return out;
  }

  // Each relay name goes with the byte that fills its 32-byte key. The same pairs pin the relays
  // of the restored store and are used when asking both stores, so the key given always matches
  // the one pinned here.
  static constexpr std::array<std::pair<const char*, std::uint8_t>, 2> kPins{
      {{"a.example:1", 0xa1}, {"b.example:2", 0xb2}}};
};

// The admin rebuilds the group from its own record, a member through the admin. Both must end on
// addresses that the old chat does not read.
TEST_P(BroughtBackGroupTest, ReadsNoneOfTheOldChatsMailboxesAndLinksUpAgain) {
  const std::size_t back = GetParam();
  // With two stores the peer is index 1 when 0 is brought back and index 0 when 1 is.
  const std::size_t other = 1 - back;
  make_group({1});
  // The key material depends on the parameter, 0x40 for the admin and 0x41 for the member, so the
  // two runs use different backup keys.
  const BackupKeys keys = seal::backup_keys(Bytes(64, static_cast<std::uint8_t>(0x40 + back)));
  const Backup made = *net()[back].backups().make_backup(keys, 0);
  const auto best = backup::best_backup_summary(keys, made.chunks);
  ASSERT_TRUE(best);
  auto restored = ChatStore::restore_from_backup(folder() / "brought-back.db", Bytes(32, 0x70),
                                                 keys, best->container);
  ASSERT_TRUE(restored) << restored.error().message();
  for (const auto& [relay, key] : kPins)
    ASSERT_TRUE(restored->relays().pin_relay(relay, Hash256::from(Bytes(32, key))));
  // The old store is kept alive here, because its mailboxes are compared with those of the new one
  // at the end.
  const std::unique_ptr<ChatStore> old =
      net().replace(back, std::make_unique<ChatStore>(std::move(*restored)));

  // Past the admin's spacing of rosters, so that a member's new addresses
  // reach the other at once.
  const std::uint64_t later = kNow + 1000;
  // The pairwise sessions are restored first, since group control messages travel over them.
  ASSERT_TRUE(ChatMachine(net()[back]).reconnect_all(later));
  ASSERT_TRUE(net().settle(later));
  // Only an admin has to confirm its group. A member that was brought back goes on to the ticks
  // directly.
  if (back == 0) {
    ASSERT_TRUE(ChatMachine(net()[0]).confirm_group(group_of(0), later));
  }
  // New addresses, rosters and link starts answer one another, so one exchange is not enough. Four
  // turns, one second apart, let both stores do their upkeep and read what the other sent.
  for (std::uint64_t t = later; t < later + 4; ++t) {
    for (std::size_t i : {0u, 1u}) {
      auto ticked = ChatMachine(net()[i]).group_tick(t);
      ASSERT_TRUE(ticked) << ticked.error().message();
    }
    auto handed = net().settle(t);
    ASSERT_TRUE(handed);
    EXPECT_EQ(failures(*handed), "");
  }

  // Both sets are taken at the same time, later + 4, since the addresses a store reads can depend
  // on the moment asked for.
  const std::set<Hash256> old_reads = read_addresses(*old, later + 4);
  // An address in both sets would let the old chat take messages off the relay before the new one
  // had read them.
  for (const Hash256& a : read_addresses(net()[back], later + 4))
    EXPECT_FALSE(old_reads.contains(a)) << "an address the old chat reads";
  for (const GroupMemberEntry& m : entry(back, group_of(back)).members)
    EXPECT_TRUE(m.linked) << m.name;

  ASSERT_TRUE(
      ChatMachine(net()[back]).send_group_text(group_of(back), TextBody{"back"}, later + 10));
  // Delivered before the other store writes, so both ends show the two texts in the same order.
  ASSERT_TRUE(net().settle(later + 10));
  ASSERT_TRUE(
      ChatMachine(net()[other]).send_group_text(group_of(other), TextBody{"welcome"}, later + 11));
  ASSERT_TRUE(net().settle(later + 11));
  EXPECT_EQ(texts(back, group_of(back)), (std::vector<std::string>{"back", "welcome"}));
  EXPECT_EQ(texts(other, group_of(other)), (std::vector<std::string>{"back", "welcome"}));
}

// Runs the test twice, with store 0 as the admin brought back and with store 1 as the member.
INSTANTIATE_TEST_SUITE_P(AdminOrMember, BroughtBackGroupTest, ::testing::Values(0u, 1u));

// Texts for a member without a working link are kept back in a queue of their own, apart from the
// outbox, and must come out in the order they were written.
TEST_F(GroupFlowTest, AMemberWithoutAWorkingLinkGetsItsWaitingCopiesInOrder) {
  // Store 3 is left out, so each text has one member who can be reached and one who cannot.
  auto made = ChatMachine(net()[0]).create_group("friends",
                                                 {net().contact(0, 1), net().contact(0, 2)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  for (std::size_t m : {1u, 2u}) ASSERT_TRUE(ChatMachine(net()[m]).join_group(group_of(m), kNow));
  // Store 2's announcement reaches the admin, but nothing reaches store 2.
  net().hold(2);
  ASSERT_TRUE(net().settle(kNow));
  // All three are sent at the same second, so their order on arrival has to come from the queue
  // and not from the time.
  for (const char* text : {"a", "b", "c"}) {
    auto sent = ChatMachine(net()[0]).send_group_text(made->group, TextBody{text}, kNow + 5);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->size(), 1u) << "only store 1 has a working link";
  }
  // Three texts for one unreachable member. The copies for store 1 are in the outbox and are not
  // counted here.
  EXPECT_EQ(entry(0, made->group).waiting, 3u);
  ASSERT_TRUE(net().settle(kNow + 5));
  EXPECT_TRUE(texts(2, group_of(2)).empty());

  // Once store 2 receives again, the link can complete, and that releases its queue without the
  // texts being sent anew.
  net().hold(2, false);
  auto handed = net().settle(kNow + 6);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  EXPECT_EQ(texts(2, group_of(2)), (std::vector<std::string>{"a", "b", "c"}));
  // Store 1 got its copies earlier over its own link, so the release must not give it any of them
  // twice.
  EXPECT_EQ(texts(1, group_of(1)), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(entry(0, made->group).waiting, 0u);
}

// A text written before any member's link answered waits for the links,
// and says so: waiting while held back, still waiting once its copy is
// queued over the new link, posted when a relay takes that copy.
TEST_F(GroupFlowTest, ATextWaitingForALinkShowsHowFarItWent) {
  // Reads the states from store 0, the writer, since a receiving store keeps no sending state for
  // the text.
  const auto states = [&](std::int64_t id) {
    std::vector<SendState> out;
    auto list = net()[0].groups().group_messages(id, 100);
    EXPECT_TRUE(list) << list.error().message();
    if (list)
      for (const GroupMessageItem& m : *list) out.push_back(m.state);
    return out;
  };
  // With one member besides the admin, the state of the text depends on a single copy.
  auto made = ChatMachine(net()[0]).create_group("pair", {net().contact(0, 2)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  ASSERT_TRUE(ChatMachine(net()[2]).join_group(group_of(2), kNow));
  net().hold(2);
  ASSERT_TRUE(net().settle(kNow));
  auto sent = ChatMachine(net()[0]).send_group_text(made->group, TextBody{"first"}, kNow + 5);
  ASSERT_TRUE(sent) << sent.error().message();
  // No delivery is returned, yet the send succeeded. A caller must not take an empty list for an
  // error.
  ASSERT_TRUE(sent->empty()) << "no link works yet";
  EXPECT_EQ(states(made->group), std::vector<SendState>{SendState::Waiting});

  net().hold(2, false);
  // Goes round by round instead of settling, to stop as soon as the copy has moved from the
  // waiting queue to the outbox. Settling would deliver it as well and hide that state. The limit
  // of 12 only keeps a broken link from looping for ever.
  for (int n = 0; n < 12 && entry(0, made->group).waiting != 0; ++n) ASSERT_TRUE(net().round(kNow + 6));
  ASSERT_EQ(entry(0, made->group).waiting, 0u);
  // The waiting queue is empty and the copy is in the outbox, but no relay has it yet, so the
  // state must not change.
  EXPECT_EQ(states(made->group), std::vector<SendState>{SendState::Waiting});
  auto ready = net()[0].outbox().ready_outbox();
  ASSERT_TRUE(ready);
  ASSERT_FALSE(ready->empty());
  // Marks all that is ready, since the outbox may hold control messages besides the copy of the
  // text.
  for (const Delivery& d : *ready) ASSERT_TRUE(net()[0].outbox().mark_posted(d.id));
  EXPECT_EQ(states(made->group), std::vector<SendState>{SendState::Posted});
  ASSERT_TRUE(net().settle(kNow + 7));
  EXPECT_EQ(texts(2, group_of(2)), std::vector<std::string>{"first"});
  // The copy has left the outbox by now, yet the text does not fall back to NotSent, because a
  // relay had taken it first.
  EXPECT_EQ(states(made->group), std::vector<SendState>{SendState::Posted});
}

// Whoever leaves the roster knows the addresses in use, so a removal also moves the remaining
// members to new ones while their inboxes keep their identity.
TEST_F(GroupFlowTest, RemovingAMemberMovesTheMailboxEpochAndTellsThemTheyAreOut) {
  const std::int64_t g = make_group({1, 2, 3});
  const Hash256 inbox_before = record(1).inbox_address();
  // Taken from the admin's record, because the later check is whether the admin has learned the
  // new addresses.
  const AddressList addresses_before = record(0).member(net().key(1))->addresses;
  auto removed = ChatMachine(net()[0]).remove_group_member(g, net().key(3), kNow + 100);
  ASSERT_TRUE(removed) << removed.error().message();
  // The removed member also gets a delivery, as it would not learn of the removal otherwise.
  EXPECT_EQ(removed->size(), 3u) << "the two who stay and the one removed";
  auto handed = net().settle(kNow + 100);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  EXPECT_EQ(count_events<ChatEvent::GroupRemoved>(*handed, 3), 1u);

  const GroupRecord admin = record(0);
  EXPECT_GE(admin.epoch, kNow + 100);
  // The roster epoch rises with other changes too. The mailbox epoch follows it here because a
  // member went.
  EXPECT_EQ(admin.mailbox_epoch, admin.epoch);
  ASSERT_EQ(admin.old_mailboxes.size(), 1u);
  // The group had used mailbox epoch 0 until now. It is kept as an old mailbox with an end time,
  // so that messages sent before the others heard of the change still arrive.
  EXPECT_EQ(admin.old_mailboxes[0], (OldMailbox{0, kNow + 100 + kOldMailboxKept}));
  for (std::size_t i : {1u, 2u}) {
    const GroupRecord r = record(i);
    EXPECT_EQ(r.members.size(), 3u);
    EXPECT_EQ(r.epoch, admin.epoch);
    EXPECT_EQ(r.mailbox_epoch, admin.epoch) << "someone left the roster";
    // Without the link no further text can be encrypted for the removed member by mistake.
    EXPECT_FALSE(link(i, 3)) << "the link with the removed member goes";
  }
  EXPECT_EQ(record(1).inbox_address(), inbox_before);
  // The members moved to new addresses for the new epoch and told the
  // admin; their inbox address stays.
  const GroupRecord admin_after = record(0);
  // The record is read again after settling, because the admin's copy above was made before the
  // members' announcements were compared.
  const RosterMember* moved = admin_after.member(net().key(1));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->inbox, inbox_before);
  EXPECT_NE(moved->addresses, addresses_before);
  // Our relays are asked for the new epoch's mailbox and, for two days, the
  // old one.
  auto polled = [&](std::uint64_t at) -> std::size_t {
    // Counts the addresses that the admin asks for on the mailbox of this group, found by its base
    // key. A mailbox that is not listed gives 0, which neither check accepts.
    auto mailboxes = net()[0].relays().own_mailboxes(at);
    EXPECT_TRUE(mailboxes);
    for (const OwnMailbox& m : *mailboxes)
      if (m.base == admin.inbox_key) return m.polled.size();
    return 0;
  };
  EXPECT_EQ(polled(kNow + 100), 2u);
  // At exactly the end time the old mailbox is already dropped, so the period it is kept for does
  // not include its last second.
  EXPECT_EQ(polled(kNow + 100 + kOldMailboxKept), 1u);
  const GroupRecord out = record(3);
  EXPECT_EQ(out.state, GroupState::Removed);
  // The removed store sees only the admin in its last roster and so learns nothing about who
  // remains.
  ASSERT_EQ(out.members.size(), 1u) << "the admin-only roster";
  EXPECT_EQ(out.members[0].curve, net().key(0));
  EXPECT_EQ(entry(3, group_of(3)).state, GroupState::Removed);

  auto sent = ChatMachine(net()[1]).send_group_text(group_of(1), TextBody{"without 3"}, kNow + 200);
  ASSERT_TRUE(sent);
  // One copy for the admin and one for store 2. Nothing is queued for store 3, which the next
  // check confirms.
  EXPECT_EQ(sent->size(), 2u);
  EXPECT_EQ(entry(1, group_of(1)).waiting, 0u);
  ASSERT_TRUE(net().settle(kNow + 200));
  EXPECT_TRUE(texts(3, group_of(3)).empty());
  EXPECT_EQ(texts(2, group_of(2)), std::vector<std::string>{"without 3"});
  // The removed store refuses by itself, without asking the admin, because its own record says
  // Removed.
  auto refused =
      ChatMachine(net()[3]).send_group_text(group_of(3), TextBody{"still here?"}, kNow + 200);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ChatError::Kind::NotInGroup));
}

// A group cannot go on without its admin, so leaving as the admin ends it for all members, while a
// member who leaves goes alone.
TEST_F(GroupFlowTest, AnAdminLeavingTellsEveryMemberTheyAreOut) {
  const std::int64_t g = make_group({1, 2});
  auto left = ChatMachine(net()[0]).leave_group(g, kNow + 50);
  ASSERT_TRUE(left) << left.error().message();
  // One delivery for each of the two members.
  EXPECT_EQ(left->size(), 2u);
  auto handed = net().settle(kNow + 50);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "") << "a roster without its admin would be refused";
  for (std::size_t i : {1u, 2u}) {
    // Exactly one event per member: the news is neither missing nor repeated.
    EXPECT_EQ(count_events<ChatEvent::GroupRemoved>(*handed, i), 1u);
    EXPECT_EQ(record(i).state, GroupState::Removed);
  }
  // The admin's own record ends as Left and not as Removed, so the two ways out can be told apart
  // afterwards.
  EXPECT_EQ(record(0).state, GroupState::Left);
}

// The same call leaves a group, declines an invitation and is refused after leaving. Which of them
// happens depends on the state of the store's record.
TEST_F(GroupFlowTest, LeavingDecliningAndAnInvitationAfterLeaving) {
  auto made = ChatMachine(net()[0]).create_group(
      "friends", {net().contact(0, 1), net().contact(0, 2), net().contact(0, 3)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  ASSERT_TRUE(ChatMachine(net()[1]).join_group(group_of(1), kNow));
  // Store 2 has not joined, so leaving at this point means declining.
  auto declined = ChatMachine(net()[2]).leave_group(group_of(2), kNow);
  ASSERT_TRUE(declined) << declined.error().message();
  EXPECT_TRUE(net()[2].groups().groups()->empty()) << "a declined invitation leaves no row";
  auto handed = net().settle(kNow);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  EXPECT_EQ(entry(0, made->group).invited, 1u) << "store 3 is still invited";
  // The admin and store 1. Store 2 declined and store 3 has not replied, so neither is counted as
  // a member.
  EXPECT_EQ(entry(0, made->group).members.size(), 2u);
  EXPECT_EQ(record(1).state, GroupState::Joined);

  // Kept for comparison with the inbox of the second membership.
  const Hash256 first_inbox = record(1).inbox_address();
  ASSERT_TRUE(ChatMachine(net()[1]).leave_group(group_of(1), kNow + 10));
  // Unlike a declined invitation, a membership that has ended keeps its row, so the texts received
  // before can still be shown.
  EXPECT_EQ(record(1).state, GroupState::Left);
  ASSERT_TRUE(net().settle(kNow + 10));
  EXPECT_EQ(entry(0, made->group).members.size(), 1u);
  // Left is final for this membership, so leaving a second time is an error and queues nothing.
  auto again = ChatMachine(net()[1]).leave_group(group_of(1), kNow + 11);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ChatError::Kind::NotInGroup));

  // The admin may invite someone who left. The record that store 1 kept is then reused for the new
  // invitation.
  ASSERT_TRUE(
      ChatMachine(net()[0]).add_group_members(made->group, {net().contact(0, 1)}, kNow + 20));
  handed = net().settle(kNow + 20);
  ASSERT_TRUE(handed);
  EXPECT_EQ(count_events<ChatEvent::GroupInvited>(*handed, 1), 1u);
  const GroupRecord invited = record(1);
  EXPECT_EQ(invited.state, GroupState::Invited);
  // Nobody is listed until a roster arrives, and that happens only after joining.
  EXPECT_TRUE(invited.members.empty());
  EXPECT_NE(invited.inbox_address(), first_inbox) << "a fresh inbox for the new membership";
  ASSERT_TRUE(ChatMachine(net()[1]).join_group(group_of(1), kNow + 30));
  handed = net().settle(kNow + 30);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  EXPECT_EQ(record(1).state, GroupState::Joined);
  // The member is back once and not twice: the admin and store 1.
  EXPECT_EQ(entry(0, made->group).members.size(), 2u);
}

// Hostile control traffic: each case is refused and store 1 stays as it was
// row for row.
TEST_F(GroupFlowTest, HostileControlTrafficIsRefusedAndChangesNothing) {
  const std::int64_t g = make_group({1, 2, 3});
  // The true record of the admin is the basis of the forged rosters, so a case differs from a
  // valid roster only in what it changes.
  const GroupRecord admin = record(0);
  const GroupRecord mine = record(1);
  // Builds a roster that would be accepted if left as it is. The epoch is 1000 ahead, since a
  // roster that is not newer would be ignored before its content is checked. The change is then
  // applied to the members.
  auto roster = [&](auto&& change) {
    GroupRosterBody r{admin.group_id, admin.epoch + 1000, admin.name, admin.members};
    change(r.members);
    return r;
  };
  auto at = [&](std::vector<RosterMember>& ms, std::size_t store) -> RosterMember& {
    // Finds the entry by the member's key. The result is dereferenced without a check, so the
    // store must be in the list.
    return *std::find_if(ms.begin(), ms.end(),
                         [&](const RosterMember& m) { return m.curve == net().key(store); });
  };
  Id16 other_group{};
  // An id that none of the stores has a group for.
  other_group.fill(0x77);
  // (Our group inbox itself cannot be given twice: a roster naming one
  // inbox twice does not even decode.)
  const Hash256 our_session_mailbox = **net()[0].contacts().contact_mailbox(net().contact(0, 1));

  // Store 1 runs a group of its own, which store 2 has joined and to which
  // store 0 is invited.
  auto own = ChatMachine(net()[1]).create_group("own", {net().contact(1, 0), net().contact(1, 2)},
                                                kNow + 200);
  ASSERT_TRUE(own) << own.error().message();
  ASSERT_TRUE(net().settle(kNow + 200));
  // Store 2 becomes a full member while store 0 stays invited, so the announcements below can come
  // from either kind of sender.
  ASSERT_TRUE(ChatMachine(net()[2]).join_group(group_of(2), kNow + 200));
  ASSERT_TRUE(net().settle(kNow + 200));
  // Looked up by row id because store 1 now has two groups, one that it runs and one that it
  // joined.
  const GroupRecord run = **net()[1].groups().query_groups("id = ?1", own->group);
  ASSERT_NE(run.member(net().key(2)), nullptr);
  const RosterMember two = *run.member(net().key(2));
  const RosterMember self = *run.member(net().key(1));
  // The cases take over these lists as a whole. If they were empty, an announcement would claim no
  // address and the case would prove nothing.
  ASSERT_EQ(two.addresses.size(), 2u);
  ASSERT_EQ(self.addresses.size(), 2u);
  Hash256 fresh_inbox;
  // An inbox that nobody uses, so that where it appears the refusal must come from the addresses
  // or from the sender's membership.
  fresh_inbox.bytes.fill(0x33);
  // The relays are those of store 2 whoever sends, since the cases are about the inbox, the stamp
  // and the addresses.
  auto announce = [&](const Hash256& inbox, std::uint64_t stamp, AddressList addresses) {
    return GroupInboxBody{run.group_id, inbox, stamp, two.relays, std::move(addresses)};
  };

  // The body is a function, so it is built when its case runs. A null what means that only the
  // kind of error is checked, and from names the sending store, which is the admin of the shared
  // group unless a case says otherwise.
  struct Case {
    const char* name;
    std::function<PayloadBody()> body;
    ChatError::Kind kind;
    const char* what;
    std::size_t from = 0;
  };
  // The cases fall into three groups: rosters from the admin, control messages for a group that
  // store 1 does not run, and announcements for the group that it does run.
  const Case cases[] = {
      {"a roster without its admin",
       [&] {
         // All others stay in the list, so the only thing missing is the sender of the roster.
         return roster([&](auto& ms) {
           std::erase_if(ms, [&](const RosterMember& m) { return m.curve == net().key(0); });
         });
       },
       ChatError::Kind::Unreadable, "roster without its admin"},
      {"a roster whose admin has another signing key",
       [&] { return roster([&](auto& ms) { at(ms, 0).ed25519.bytes[0] ^= 1; }); },
       ChatError::Kind::Unreadable, "roster without its admin"},
      {"a roster naming our inbox wrongly",
       [&] { return roster([&](auto& ms) { at(ms, 1).inbox.bytes[0] ^= 1; }); },
       ChatError::Kind::Unreadable, "roster names us wrongly"},
      {"a roster naming our signing key wrongly",
       [&] { return roster([&](auto& ms) { at(ms, 1).ed25519.bytes[0] ^= 1; }); },
       ChatError::Kind::Unreadable, "roster names us wrongly"},
      {"a roster giving the mailbox we read the admin on to another member",
       [&] { return roster([&](auto& ms) { at(ms, 2).inbox = our_session_mailbox; }); },
       ChatError::Kind::Unreadable, "mailbox already in use"},
      {"a roster giving another member's addresses to a member",
       [&] {
         return roster([&](auto& ms) {
           // Store 2 takes over the addresses of store 3, whose own entry is changed below. What
           // must be noticed is the clash with the addresses already stored.
           at(ms, 2).addresses = at(ms, 3).addresses;
           for (Hash256& a : at(ms, 3).addresses)
             a.bytes[0] ^= 1;  // no address twice in one roster
         });
       },
       ChatError::Kind::Unreadable, "mailbox already in use"},
      {"a roster giving one of our addresses to a member",
       [&] {
         return roster([&](auto& ms) {
           // Here one of our own addresses goes to store 2 and our entry is altered to avoid a
           // repeat. The inbox and keys in our entry stay right, so the check on how we are named
           // passes and the clash is found after it.
           at(ms, 2).addresses[0] = at(ms, 1).addresses[0];
           at(ms, 1).addresses[0].bytes[0] ^= 1;
         });
       },
       ChatError::Kind::Unreadable, "mailbox already in use"},
      {"a roster changing a known member's key",
       [&] { return roster([&](auto& ms) { at(ms, 2).ed25519.bytes[5] ^= 1; }); },
       ChatError::Kind::IdentityChanged, nullptr},
      {"a roster for a group of someone else's",
       [&] {
         // The members are genuine, so the unknown group id alone has to cause the refusal.
         return GroupRosterBody{other_group, 5, "x", admin.members};
       },
       ChatError::Kind::Unreadable, "roster from someone else"},
      {"an announcement for a group we don't run",
       [&] {
         // Store 1 is only a member here. Announcements are for the admin, whatever they contain.
         return GroupInboxBody{admin.group_id, mine.inbox_address(), 1, {}, {}};
       },
       ChatError::Kind::Unreadable, "not a group of ours"},
      {"a leave for a group we don't run", [&] { return GroupLeaveBody{admin.group_id}; },
       ChatError::Kind::Unreadable, "not a group of ours"},
      {"an epoch notice for a group we don't run",
       [&] {
         // One above the current epoch, which an admin would take, but store 1 does not run this
         // group.
         return GroupEpochBody{admin.group_id, admin.epoch + 1};
       },
       ChatError::Kind::Unreadable, "not a group of ours"},
      {"an invitee announcing the mailbox we read it on",
       [&] { return announce(our_session_mailbox, 1, {}); }, ChatError::Kind::Unreadable,
       "mailbox already in use"},
      {"an invitee announcing a member's inbox", [&] { return announce(two.inbox, 1, {}); },
       ChatError::Kind::Unreadable, "mailbox already in use"},
      {"an invitee announcing our own addresses",
       [&] { return announce(fresh_inbox, 1, self.addresses); }, ChatError::Kind::Unreadable,
       "mailbox already in use"},
      {"an invitee announcing a member's addresses",
       [&] { return announce(fresh_inbox, 1, two.addresses); }, ChatError::Kind::Unreadable,
       "mailbox already in use"},
      {"a member announcing another inbox",
       [&] { return announce(fresh_inbox, run.member_stamp(net().key(2)) + 1, two.addresses); },
       ChatError::Kind::Unreadable, "already in the group", 2},
      {"a member moving onto our own addresses",
       [&] { return announce(two.inbox, run.member_stamp(net().key(2)) + 1, self.addresses); },
       ChatError::Kind::Unreadable, "mailbox already in use", 2},
  };
  const std::uint64_t t = kNow + 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body goes through the sender's real outbox and session, so it decrypts properly and gets
    // as far as the checks on its content.
    auto sent = net()[c.from].outbox().send(net().contact(c.from, 1), c.body(), t);
    ASSERT_TRUE(sent) << sent.error().message();
    ASSERT_EQ(sent->size(), 1u);
    // The delivery is handed over directly below, so it must not stay queued as well.
    ASSERT_TRUE(net()[c.from].outbox().delete_outbox_item(sent->front().id));
    // Taken for each case, so that a change is reported under the name of the case that made it.
    const std::string before = testing::snapshot(testing::StoreAccess::db(net()[1]));
    auto got = ChatMachine(net()[1]).receive(sent->front().address, sent->front().envelope, t);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << got.error().message();
    if (c.what) {
      EXPECT_STREQ(got.error().what, c.what);
    }
    // Since no row changes, the session keeps its old state as well. The sender's session runs
    // ahead with each refused message, and Olm lets the receiver skip over such gaps, so the later
    // cases can still be read.
    EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[1])), before);
  }
  (void)g;
}

// The limit is counted per inviting contact, so one admin cannot fill a store with groups that
// nobody has agreed to.
TEST_F(GroupFlowTest, InvitationLimitsCountOpenInvitationsOnly) {
  make_group({1});
  EXPECT_EQ(*net()[1].groups().groups_with_member(net().key(0)), 0)
      << "a joined group is no open invitation";
  ASSERT_TRUE(ChatMachine(net()[1]).leave_group(group_of(1), kNow + 1));
  EXPECT_EQ(*net()[1].groups().groups_with_member(net().key(0)), 0) << "nor is a group left";
  // The id of the group just left, needed below to invite to that same group again.
  const Id16 left = record(1).group_id;
  const std::uint64_t t = kNow + 10;
  // Queues a real invitation from store 0 and takes it out of the outbox, so that each one can be
  // received alone and its refusal seen.
  auto invite_to = [&](const Id16& id) {
    auto sent = net()[0].outbox().send(net().contact(0, 1), GroupInviteBody{id, "more"}, t);
    EXPECT_TRUE(sent && sent->size() == 1);
    EXPECT_TRUE(net()[0].outbox().delete_outbox_item(sent->front().id));
    return std::move(sent->front());
  };
  // Fills the whole id with one byte, so that each number stands for a separate group.
  auto invite = [&](std::uint8_t b) {
    Id16 id{};
    id.fill(b);
    return invite_to(id);
  };
  // These two fill the limit. Both must be accepted as new invitations for the later refusals to
  // mean anything.
  for (std::uint8_t b : {1, 2}) {
    const Delivery d = invite(b);
    auto got = ChatMachine(net()[1]).receive(d.address, d.envelope, t);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(std::holds_alternative<ChatEvent::GroupInvited>(got->event));
  }
  EXPECT_EQ(*net()[1].groups().groups_with_member(net().key(0)), 2);
  // Two open invitations from one admin are the most: a third is refused.
  const Delivery third = invite(3);
  // Used for both refusals that follow, as neither of them may change a row.
  const std::string before = testing::snapshot(testing::StoreAccess::db(net()[1]));
  auto got = ChatMachine(net()[1]).receive(third.address, third.envelope, t);
  ASSERT_FALSE(got);
  EXPECT_STREQ(got.error().what, "too many group invites");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[1])), before);

  // An invitation again to the group that was left counts the same.
  const Delivery again = invite_to(left);
  got = ChatMachine(net()[1]).receive(again.address, again.envelope, t);
  ASSERT_FALSE(got);
  // The record kept for the group that was left does not let its invitation past the limit.
  EXPECT_STREQ(got.error().what, "too many group invites");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[1])), before);

  // Declining one makes room again.
  ASSERT_TRUE(ChatMachine(net()[1]).leave_group(group_of(1), t));
  // The count falls from two to one, so group_of must have picked one of the open invitations and
  // not the group left earlier.
  EXPECT_EQ(*net()[1].groups().groups_with_member(net().key(0)), 1);
  // A new id and not the refused one again, so the room made is shown by an invitation that was
  // never seen before.
  const Delivery fourth = invite(4);
  EXPECT_TRUE(ChatMachine(net()[1]).receive(fourth.address, fourth.envelope, t));
}

// An admin takes over a higher epoch that a member reports, so that its next roster is newer than
// what the members have. The limit keeps a single notice from pushing the epoch far into the
// future.
TEST_F(GroupFlowTest, EpochNoticesAWeekAheadAreTheLimit) {
  const std::int64_t g = make_group({1});
  const std::uint64_t t = kNow + 1000;
  // Sends one notice from the member and receives it as the admin. The event is Nothing whether
  // the notice counts or not, so the effect shows only in the record.
  auto notice = [&](std::uint64_t epoch) {
    auto sent = net()[1].outbox().send(net().contact(1, 0), GroupEpochBody{record(0).group_id, epoch}, t);
    EXPECT_TRUE(sent && sent->size() == 1);
    EXPECT_TRUE(net()[1].outbox().delete_outbox_item(sent->front().id));
    auto got = ChatMachine(net()[0]).receive(sent->front().address, sent->front().envelope, t);
    EXPECT_TRUE(got) << got.error().message();
    EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(got->event));
  };
  const GroupRecord before = record(0);
  // One second more than seven days of 86400 seconds. The notice is ignored, but it is not an
  // error.
  notice(t + 604801);
  EXPECT_EQ(record(0), before) << "more than a week ahead changes nothing";
  // Exactly a week ahead is still accepted, so the limit itself is included.
  notice(t + 604800);
  const GroupRecord after = record(0);
  // One above the epoch reported, t + 604800 + 1. An equal epoch would be ignored by the member,
  // who already claims to have it.
  EXPECT_EQ(after.epoch, t + 604801);
  EXPECT_TRUE(after.roster_dirty);
  // The send time stays because the roster has gone only to the member who reported, so the full
  // send to all remains owed.
  EXPECT_EQ(after.roster_sent_at, before.roster_sent_at);
  auto handed = net().settle(t);
  ASSERT_TRUE(handed);
  EXPECT_EQ(count_events<ChatEvent::GroupChanged>(*handed, 1), 1u)
      << "the roster went to the one who told us";
  // The member ends on the admin's epoch, so the two agree again after a single exchange.
  EXPECT_EQ(record(1).epoch, t + 604801);
  (void)g;
}

// A pre-key message as store `from` starts a link to store `to`'s group
// inbox through `to`'s fallback key, carrying a group hello.
Bytes link_start(ChatStore& from, ChatStore& to, const Id16& group_id, std::uint64_t time) {
  // Takes the receiver's current fallback key directly from its store. Nothing of the session made
  // from it is saved with the sender, so the message exists only for the test.
  const auto fallback = to.invites().own_fallback_key();
  EXPECT_TRUE(fallback && *fallback);
  auto session =
      olm::Session::outbound(from.account(), to.account().curve25519(), (*fallback)->key);
  EXPECT_TRUE(session);
  // The fixed message id is the same in each call, so two starts differ by their session and not
  // by this id.
  Bytes plain = Payload(Id16{9}, time, GroupHelloBody{group_id, "p"}).to_vec();
  auto message = session->encrypt(plain);
  EXPECT_TRUE(message);
  // The first message of an outbound Olm session is a pre-key message, so the envelope has to be
  // of that kind.
  return Envelope{Envelope::Kind::PreKey, message->body}.to_vec();
}

// Four things are checked: a hello for another group, a start interrupted at each of its writes,
// the same start replayed, and a start from someone who is not in the group.
TEST_F(GroupFlowTest, HostileLinkStartsAreRefusedAndChangeNothing) {
  make_group({1, 2});
  const GroupRecord mine = record(1);
  const std::uint64_t t = kNow + 500;
  Id16 other_group{};
  other_group.fill(0x55);

  std::string before = testing::snapshot(testing::StoreAccess::db(net()[1]));
  auto got =
      ChatMachine(net()[1]).receive(mine.inbox_address(), link_start(net()[2], net()[1], other_group, t), t);
  ASSERT_FALSE(got);
  // The session itself could be opened, as the sender is a member and the key is right. Only the
  // group id in the hello does not match the inbox it came to.
  EXPECT_STREQ(got.error().what, "hello for another group");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[1])), before);

  // A fresh start from store 2 replaces the link, its answer, its replay
  // mark, the account and the seen mark together: a write failing on the
  // way leaves everything as it was. Played again once its seen mark and
  // the link are gone, it starts nothing.
  const Bytes start = link_start(net()[2], net()[1], mine.group_id, t);
  {
    // Makes a chosen write fail: fail_at takes the number of the write, and 0 switches the faults
    // off.
    testing::WriteFaults faults(testing::StoreAccess::db(net()[1]));
    ASSERT_TRUE(faults.ok());
    // Each turn lets one more write succeed before the failure. The loop ends when receive needs
    // fewer writes than at, so each write on the way has failed once.
    for (std::int64_t at = 1;; ++at) {
      // Ends the test if the receive never succeeds, which would otherwise loop without end.
      ASSERT_LT(at, 100);
      // Faults are off while the snapshot is taken and are switched on again just before the
      // receive.
      faults.fail_at(0);
      before = testing::snapshot(testing::StoreAccess::db(net()[1]));
      faults.fail_at(at);
      // The same envelope in each turn. It can only succeed in the end if a failed attempt leaves
      // no mark of having been seen.
      got = ChatMachine(net()[1]).receive(mine.inbox_address(), start, t);
      if (got) break;
      // The failure must be reported as a storage error. Taken for an unreadable message, a good
      // envelope might be dropped for good.
      EXPECT_TRUE(got.error().is(ChatError::Kind::Storage)) << got.error().message();
      faults.fail_at(0);
      EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[1])), before) << "failing at write " << at;
    }
    faults.fail_at(0);
  }
  // The result is declared outside the loop and still holds the event of the turn that succeeded.
  EXPECT_TRUE(std::holds_alternative<ChatEvent::GroupLinked>(got->event));
  // With the seen mark and the link gone, only the separate replay mark is left to recognise the
  // start.
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(net()[1]), "DELETE FROM seen; DELETE FROM group_links", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  before = testing::snapshot(testing::StoreAccess::db(net()[1]));
  got = ChatMachine(net()[1]).receive(mine.inbox_address(), start, t + 1);
  ASSERT_FALSE(got);
  // Without this refusal, an old start could be replayed to put a finished session back in place
  // of the current link.
  EXPECT_STREQ(got.error().what, "session already started");
  EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[1])), before);

  // A start from someone outside the roster waits to be read later.
  got = ChatMachine(net()[1]).receive(mine.inbox_address(), link_start(net()[3], net()[1], mine.group_id, t), t);
  ASSERT_FALSE(got);
  // This is no final refusal: a roster that names the sender may still be on its way, and the
  // start can then be read.
  EXPECT_TRUE(got.error().is(ChatError::Kind::ReadLater));
}

// Counts the deliveries meant for one contact, because a tick may return items for several.
std::size_t to_contact(const std::vector<Delivery>& ds, std::int64_t contact) {
  return static_cast<std::size_t>(
      std::count_if(ds.begin(), ds.end(), [&](const Delivery& d) { return d.contact == contact; }));
}

// Changes are collected and not sent one by one. The dirty flag says that a roster is owed, and
// roster_sent_at says when the next full send is allowed.
TEST_F(GroupFlowTest, AnOwedRosterGoesToEveryoneAtMostEveryTenMinutes) {
  const std::int64_t g = make_group({1, 2});
  const GroupRecord before = record(0);
  // The spacing is counted from this time, so the checks below rely on its being exactly kNow.
  ASSERT_EQ(before.roster_sent_at, kNow);
  ASSERT_TRUE(net()[0].groups().mark_rosters_dirty(std::nullopt));
  auto early = ChatMachine(net()[0]).group_tick(kNow + 599);
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_TRUE(early->empty());
  // The early tick sends nothing, but the debt remains.
  EXPECT_TRUE(record(0).roster_dirty);

  // At exactly 600 seconds the roster is due, one second after the tick that was too early.
  auto due = ChatMachine(net()[0]).group_tick(kNow + 600);
  ASSERT_TRUE(due) << due.error().message();
  EXPECT_EQ(due->size(), 2u);
  EXPECT_EQ(to_contact(*due, net().contact(0, 1)), 1u);
  EXPECT_EQ(to_contact(*due, net().contact(0, 2)), 1u);
  const GroupRecord after = record(0);
  EXPECT_FALSE(after.roster_dirty);
  EXPECT_EQ(after.roster_sent_at, kNow + 600);
  // A full send moves the epoch to the time of sending, so that the members take the roster as
  // newer.
  EXPECT_EQ(after.epoch, kNow + 600);
  EXPECT_TRUE(ChatMachine(net()[0]).group_tick(kNow + 700)->empty()) << "nothing owed any more";
  ASSERT_TRUE(net().settle(kNow + 600));
  EXPECT_EQ(record(1).epoch, kNow + 600);
  EXPECT_EQ(record(2).epoch, kNow + 600);

  // Our roster entry carries our fallback key: renewing it owes the roster.
  auto renewed = ChatMachine(net()[0]).maintain(kNow + 2592000);
  // 2592000 seconds are 30 days, after which upkeep renews the fallback key. The second check
  // makes sure that something was in fact renewed.
  ASSERT_TRUE(renewed && *renewed);
  EXPECT_TRUE(record(0).roster_dirty);
  (void)g;
}

// Two debts run side by side: roster_pending lists single members who need the roster now, while
// roster_dirty means that all do. Paying the first must not affect the second.
TEST_F(GroupFlowTest, KeysOwedTheRosterAreServedWhileTheFullSendWaitsItsTenMinutes) {
  make_group({1, 2});
  ASSERT_EQ(record(0).roster_sent_at, kNow);
  ASSERT_TRUE(net()[0].groups().mark_rosters_dirty(std::nullopt));
  GroupRecord owed = record(0);
  // Only store 2 is listed, so a delivery to store 1 would show that the full send had come too
  // early.
  owed.roster_pending = {net().key(2)};
  ASSERT_TRUE(net()[0].groups().update_group(owed));

  // 100 seconds after the last full send, well within the ten minutes.
  auto served = ChatMachine(net()[0]).group_tick(kNow + 100);
  ASSERT_TRUE(served) << served.error().message();
  EXPECT_EQ(served->size(), 1u);
  EXPECT_EQ(to_contact(*served, net().contact(0, 2)), 1u);
  GroupRecord after = record(0);
  EXPECT_TRUE(after.roster_pending.empty());
  EXPECT_TRUE(after.roster_dirty);
  EXPECT_EQ(after.roster_sent_at, kNow) << "serving the owed keys is no send to all";
  // The epoch stays too: store 2 gets the roster as it stands, and store 1 has not fallen behind.
  EXPECT_EQ(after.epoch, owed.epoch);
  EXPECT_TRUE(ChatMachine(net()[0]).group_tick(kNow + 599)->empty());
  // The full send goes out at its usual time and includes store 2, although that store was served
  // before.
  EXPECT_EQ(ChatMachine(net()[0]).group_tick(kNow + 600)->size(), 2u);

  // A clock that went back is no reason to wait.
  ASSERT_TRUE(net()[0].groups().mark_rosters_dirty(std::nullopt));
  // The last send was at kNow + 600 and the time is now kNow + 500. Waiting for the difference to
  // reach 600 could take very long after a large step back, so the roster goes out at once.
  EXPECT_EQ(ChatMachine(net()[0]).group_tick(kNow + 500)->size(), 2u);
  after = record(0);
  EXPECT_FALSE(after.roster_dirty);
  // The send time follows the clock back, so the next ten minutes are counted from the new time.
  EXPECT_EQ(after.roster_sent_at, kNow + 500);
}

// Until the admin's roster arrives, the new member cannot tell whether its announcement got
// through, so it repeats it once a day.
TEST_F(GroupFlowTest, AJoiningMemberRepeatsItsAnnouncementDaily) {
  auto made = ChatMachine(net()[0]).create_group("friends", {net().contact(0, 1)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  // Held before joining, so that not even the first announcement reaches the admin.
  net().hold(0);  // the admin never answers
  ASSERT_TRUE(ChatMachine(net()[1]).join_group(group_of(1), kNow));
  const std::int64_t admin = net().contact(1, 0);
  auto first = ChatMachine(net()[1]).group_tick(kNow);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(to_contact(*first, admin), 1u) << "no announcement counted as sent yet";
  // Compared with the tick at kNow, this is one second short of a day.
  EXPECT_EQ(to_contact(*ChatMachine(net()[1]).group_tick(kNow + 86399), admin), 0u);
  EXPECT_EQ(to_contact(*ChatMachine(net()[1]).group_tick(kNow + 86400), admin), 1u);
  // The repeat at 86400 started a new day, so the tick a second later sends nothing.
  EXPECT_EQ(to_contact(*ChatMachine(net()[1]).group_tick(kNow + 86401), admin), 0u);
  // Repeating changes no state: only a roster from the admin turns Joining into Joined.
  EXPECT_EQ(record(1).state, GroupState::Joining);
}

// The change travels in two steps, first from the member to the admin as an announcement and then
// from the admin to the others in the roster.
TEST_F(GroupFlowTest, OurRelaysChangingMakesUsAnnounceAgain) {
  make_group({1, 2});
  const RelayList fewer{"b.example:2"};
  ASSERT_TRUE(net()[1].relays().set_relays(fewer, kNow + 50));
  // In a member's record the same flag means that its own announcement to the admin is owed.
  EXPECT_TRUE(record(1).roster_dirty);
  // The member announces at once, 50 seconds after the group was made. The ten minutes apply to
  // the admin's full roster.
  auto tick = ChatMachine(net()[1]).group_tick(kNow + 50);
  ASSERT_TRUE(tick) << tick.error().message();
  EXPECT_EQ(to_contact(*tick, net().contact(1, 0)), 1u);
  EXPECT_FALSE(record(1).roster_dirty);
  auto handed = net().settle(kNow + 50);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  const GroupRecord admin = record(0);
  EXPECT_EQ(admin.member(net().key(1))->relays, fewer);
  EXPECT_TRUE(admin.roster_dirty) << "the roster must tell the others";
  // The admin last sent its roster at kNow, so this is the first moment at which the full send is
  // due.
  auto roster = ChatMachine(net()[0]).group_tick(kNow + 600);
  ASSERT_TRUE(roster);
  EXPECT_EQ(roster->size(), 2u);
  ASSERT_TRUE(net().settle(kNow + 600));
  // Store 2 had no direct word from store 1 about this and learns it from the roster alone.
  EXPECT_EQ(record(2).member(net().key(1))->relays, fewer);
}

// A link start can be lost, or can rest on a key that the other side has given up. Both cases are
// tested against a member that receives nothing until the end.
TEST_F(GroupFlowTest, AnUnansweredLinkOfOursIsReplacedAfterADayOrANewFallbackKey) {
  // The member with the largest key starts no link; the others start
  // theirs towards it, which it never answers.
  std::size_t late = 1;
  // Finds the largest key among stores 1 to 3, as that member waits for the others to start.
  for (std::size_t i : {2u, 3u})
    if (net().key(late) < net().key(i)) late = i;
  // Any of the other members would do. Store 1 is taken unless it is the late one, and then store
  // 2 takes its place.
  const std::size_t starter = late == 1 ? 2 : 1;
  auto made = ChatMachine(net()[0]).create_group(
      "friends", {net().contact(0, 1), net().contact(0, 2), net().contact(0, 3)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  for (std::size_t m : {1u, 2u, 3u})
    ASSERT_TRUE(ChatMachine(net()[m]).join_group(group_of(m), kNow));
  // Held after joining, so the late member's announcement still gets out and the others learn its
  // key and inbox, while their starts do not reach it.
  net().hold(late);
  ASSERT_TRUE(net().settle(kNow));
  const auto first = link(starter, late);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->started_by_us);
  EXPECT_FALSE(first->answered);

  EXPECT_TRUE(ChatMachine(net()[starter]).group_tick(kNow + 86399)->empty());
  EXPECT_EQ(link(starter, late), first) << "untouched a second before the day is out";
  auto day = ChatMachine(net()[starter]).group_tick(kNow + 86400);
  ASSERT_TRUE(day) << day.error().message();
  // The old link is given up and the new one started in the same tick, so the pair is not left
  // without a start until the next upkeep.
  EXPECT_EQ(day->size(), 1u) << "a new link in the same step";
  const auto second = link(starter, late);
  ASSERT_TRUE(second);
  // The new row may get the replaced one's row id back (SQLite reuses the
  // largest), so the link is told apart by when it was started.
  EXPECT_EQ(second->started_at, kNow + 86400);
  EXPECT_TRUE(second->started_by_us);
  EXPECT_FALSE(second->answered);

  // The late member's new fallback key reaches the admin, whose next
  // roster carries it; the starter's link no longer fits and is replaced.
  const std::uint64_t t = kNow + 86500;
  // Read before the key is renewed, to show afterwards that the version has risen.
  const std::uint64_t old_version = record(starter).member(net().key(late))->fallback->version;
  ASSERT_TRUE(ChatMachine(net()[late]).rotate_fallback_key(t));
  // Holding a store stops only what it would receive, so this announcement still reaches the
  // admin.
  ASSERT_TRUE(net()[late].outbox().announce_to_contacts(t));
  const Hash256 fresh = (*net()[late].invites().own_fallback_key())->key;
  // The link's key must already be out of date here, or the replacement checked below would prove
  // nothing.
  ASSERT_NE(fresh, second->fallback_key);
  ASSERT_TRUE(net().settle(t));
  EXPECT_TRUE(record(0).roster_dirty);
  // More than a day after the last roster, so the admin's full send is not held back by its
  // spacing.
  ASSERT_TRUE(ChatMachine(net()[0]).group_tick(t));
  ASSERT_TRUE(net().settle(t));
  // The roster carries the key with the version it was made under, which
  // rises from key to key.
  const auto carried = record(starter).member(net().key(late))->fallback;
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried, (FallbackKey{(*net()[late].invites().own_fallback_key())->version, fresh}));
  EXPECT_GT(carried->version, old_version);
  const auto third = link(starter, late);
  ASSERT_TRUE(third);
  // The second link was only 100 seconds old, far less than a day, so it was the new key and not
  // its age that replaced it.
  EXPECT_EQ(third->fallback_key, fresh);
  EXPECT_FALSE(third->answered);

  net().hold(late, false);
  auto handed = net().settle(t + 1);
  ASSERT_TRUE(handed);
  // The late member can answer because the latest start uses the key it holds now. The earlier
  // starts, read at the same time, do not prevent this.
  EXPECT_TRUE(link(starter, late)->answered);
}

// Control traffic that is taken but changes little, each with what it
// leaves behind.
TEST_F(GroupFlowTest, RepeatedAndStaleControlTrafficChangesLittle) {
  // Store 2 is only invited and never joins, so its later messages come from someone outside the
  // member list.
  const std::int64_t g = make_group({1});
  ASSERT_TRUE(ChatMachine(net()[0]).add_group_members(g, {net().contact(0, 2)}, kNow + 1));
  ASSERT_TRUE(net().settle(kNow + 1));
  const std::uint64_t t = kNow + 100;
  // Sends `body` from store `from` to store `to` and gives the event.
  auto pass = [&](std::size_t from, std::size_t to, PayloadBody body) {
    // Goes over the real pairwise session, as in the tests of hostile traffic, but here the
    // message has to be accepted.
    auto sent = net()[from].outbox().send(net().contact(from, to), body, t);
    EXPECT_TRUE(sent && sent->size() == 1) << (sent ? "" : sent.error().message());
    EXPECT_TRUE(net()[from].outbox().delete_outbox_item(sent->front().id));
    auto got = ChatMachine(net()[to]).receive(sent->front().address, sent->front().envelope, t);
    EXPECT_TRUE(got) << got.error().message();
    // After a failure the result is an Answered event, which none of the callers expects, so their
    // check for Nothing fails too.
    return got ? std::move(got->event) : ChatEvent::Variant{ChatEvent::Answered{}};
  };
  auto outbox_to = [&](std::size_t store, std::size_t peer) {
    // Counts what is queued and not yet handed over. Items stay there between the steps, so the
    // numbers below add up until the next settle.
    auto ready = net()[store].outbox().ready_outbox();
    EXPECT_TRUE(ready);
    return std::count_if(ready->begin(), ready->end(), [&](const Delivery& d) {
      return d.contact == net().contact(store, peer);
    });
  };

  // An announcement with the same stamp and other addresses only owes the
  // member the roster.
  GroupRecord admin = record(0);
  const RosterMember one = *admin.member(net().key(1));
  AddressList moved = one.addresses;
  // One flipped bit makes the list differ from the stored one, while the stamp below stays the
  // same.
  moved[0].bytes[0] ^= 1;
  auto e = pass(1, 0,
                GroupInboxBody{admin.group_id, one.inbox, admin.member_stamp(net().key(1)),
                               one.relays, moved});
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(e));
  admin = record(0);
  // The stored addresses win, because without a higher stamp the admin cannot tell which of the
  // two lists is newer.
  EXPECT_EQ(admin.member(net().key(1))->addresses, one.addresses);
  // The member is sent the roster instead, from which it can see what the admin has stored for it.
  EXPECT_EQ(admin.roster_pending, std::vector<Hash256>{net().key(1)});

  // Someone neither in the group nor invited hears it is not in it.
  ASSERT_TRUE(ChatMachine(net()[0]).remove_group_member(g, net().key(2), t));
  // Empties the outbox of the removal's own deliveries, so the count below shows only the reply to
  // store 2.
  ASSERT_TRUE(net().settle(t));
  e = pass(2, 0, GroupInboxBody{admin.group_id, Hash256{}, 0, {}, {}});
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(e));
  EXPECT_EQ(outbox_to(0, 2), 1) << "the admin-only roster";

  // An invitation to a group we are in brings our announcement again.
  e = pass(0, 1, GroupInviteBody{admin.group_id, "again"});
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(e));
  EXPECT_EQ(outbox_to(1, 0), 1);
  // The invitation carried the name "again", which is not taken over: for a member the name comes
  // from the roster.
  EXPECT_EQ(record(1).name, "friends");

  // A roster of our epoch is nothing; an older one is answered with ours.
  const GroupRecord mine = record(1);
  // The same epoch with another name. Only a higher epoch counts as news, so the name is not even
  // compared.
  e = pass(0, 1, GroupRosterBody{mine.group_id, mine.epoch, "other", mine.members});
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(e));
  EXPECT_EQ(record(1), mine);
  // An older epoch means that the admin has fallen behind, perhaps after a restore, so the member
  // reports its own epoch to let the admin catch up.
  e = pass(0, 1, GroupRosterBody{mine.group_id, mine.epoch - 1, "other", mine.members});
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(e));
  EXPECT_EQ(record(1), mine);
  // One item from the repeated invitation and one from the older roster. The roster of the same
  // epoch added nothing.
  EXPECT_EQ(outbox_to(1, 0), 2) << "the announcement and our epoch";
}

// An open invitation is updated in place, so inviting again neither adds a second row nor uses up
// more of the limit on invitations.
TEST_F(GroupFlowTest, ASecondInvitationOnlyRenames) {
  auto made = ChatMachine(net()[0]).create_group("first name", {net().contact(0, 1)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  const GroupRecord invited = record(1);
  // Sent through the outbox directly with the id of the open invitation, so that only the name is
  // new.
  auto sent = net()[0].outbox().send(net().contact(0, 1), GroupInviteBody{invited.group_id, "second name"},
                            kNow + 1);
  ASSERT_TRUE(sent);
  auto handed = net().settle(kNow + 1);
  ASSERT_TRUE(handed);
  // The event is raised again although no group was added, so a listener can show the new name.
  EXPECT_EQ(count_events<ChatEvent::GroupInvited>(*handed, 1), 1u);
  GroupRecord renamed = record(1);
  EXPECT_EQ(renamed.name, "second name");
  // With the old name put back, the whole record must equal the earlier one, which shows that the
  // name was the only thing to change.
  renamed.name = invited.name;
  EXPECT_EQ(renamed, invited);
  EXPECT_EQ(net()[1].groups().groups()->size(), 1u);
}

}  // namespace
}  // namespace solvenby::messaging
