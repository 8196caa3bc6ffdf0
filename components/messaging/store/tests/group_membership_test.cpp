// Group operations on the user's command and the group rows: every check
// in its order, the limits of groups and people, restored groups waiting
// for confirmation, damaged rows, and each operation undone whole when a
// write fails part way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/group_fixture.h"
#include "messaging/testing/store_access.h"

namespace solvenby::messaging {
namespace {

using testing::failures;
using testing::kNow;

using K = ChatError::Kind;

// Every byte is the same, so two different values of b always give two different hashes, and a
// test can make up ids and keys that are easy to tell apart.
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Runs on three stores. Store 0 creates the shared groups and so is their admin, while stores 1
// and 2 are the people it invites. Row ids belong to one store, which is why a group or contact is
// looked up again for each store that acts.
class GroupMembershipTest : public testing::GroupFixture {
 protected:
  GroupMembershipTest() : GroupFixture(3) {}

  // A confirmed contact without any session, made up for counting.
  std::int64_t made_up_contact(std::uint8_t b) {
    // The two hashes stay distinct across contacts as long as the ranges of b and b + 100 don't
    // meet. The values 1 to 32 used here pair with 101 to 132.
    auto c =
        net()[0].contacts().upsert_contact(fill(b), fill(static_cast<std::uint8_t>(b + 100)), "x", true, kNow);
    // A failed insert is recorded without stopping, because ASSERT can't be used in a function
    // that returns a value. The id is then 0.
    EXPECT_TRUE(c) << c.error().message();
    return c ? c->id : 0;
  }

  // A group row of store `s` in the given state, inserted directly.
  void insert_group(std::size_t s, GroupState state, std::uint8_t b) {
    // The row has no members and an admin that is none of the stores, so it serves for counting
    // and for damage, not for sending. Each call on a store needs its own b, since b makes the
    // group id.
    GroupRecord g;
    g.group_id.fill(b);
    g.inbox_key = fill(b);
    g.admin = fill(0xee);
    g.state = state;
    // The tag is computed from the admin and the group id under this store's own keys, so both
    // fields have to be set before it.
    g.gid_tag = group::gid_tag(testing::StoreAccess::keys(net()[s]), g.admin, g.group_id);
    ASSERT_TRUE(net()[s].groups().insert_group(g));
  }
};

TEST_F(GroupMembershipTest, CreatingChecksNameContactsAndLimitsInOrderAndStoresNothingOnRefusal) {
  const std::int64_t bob = net().contact(0, 1);
  // The false here, against the true in made_up_contact, is what makes this a contact who hasn't
  // answered yet.
  const std::int64_t stranger =
      net()[0].contacts().upsert_contact(fill(0x31), fill(0x32), "s", false, kNow)->id;
  std::vector<std::int64_t> crowd;
  // 32 contacts and the admin make 33 people, one more than a group takes.
  for (std::uint8_t b = 1; b <= 32; ++b) crowd.push_back(made_up_contact(b));
  struct Case {
    const char* name;
    std::string group_name;
    std::vector<std::int64_t> contacts;
    K kind;
    const char* what;
  };
  // Each case breaks one rule and names the exact refusal. The two long names differ in bytes, 65
  // against 260, but both have 65 characters.
  const Case cases[] = {
      {"a name of 65 characters", std::string(65, 'n'), {bob}, K::TooLong, ""},
      {"a name of 65 four-byte characters",
       [] {
         std::string s;
         for (int i = 0; i < 65; ++i) s += "\xF0\x9F\x98\x80";
         return s;
       }(),
       {bob},
       K::TooLong,
       ""},
      {"nobody", "g", {}, K::Unreadable, "a group needs someone in it"},
      {"a contact not there", "g", {bob, 9999}, K::NoSuchContact, ""},
      {"a contact who hasn't answered",
       "g",
       {stranger},
       K::Unreadable,
       "that contact hasn't answered yet"},
      {"the same contact twice", "g", {bob, bob}, K::Unreadable, "already in the group"},
      {"33 people with the admin", "g", crowd, K::GroupFull, ""},
  };
  // One snapshot serves all the cases: since no refusal may store anything, the database has to
  // equal it after every one, and a leftover from one case would also show in the next.
  const std::string before = testing::snapshot(testing::StoreAccess::db(net()[0]));
  for (const Case& c : cases) {
    auto r = ChatMachine(net()[0]).create_group(c.group_name, c.contacts, kNow);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
    EXPECT_STREQ(r.error().what, c.what) << c.name;
    EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[0])), before) << c.name;
  }
  // 64 characters of four bytes are 256 bytes. The name is accepted, so the limit counts
  // characters and not bytes.
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += "\xF0\x9F\x98\x80";
  auto made = ChatMachine(net()[0]).create_group(sixty_four, {bob}, kNow);
  ASSERT_TRUE(made) << made.error().message();
  // A new group takes the creation time as its epoch and has only its creator as a member. Bob
  // stays under invited until he joins, so there is nobody yet to send a roster to.
  const GroupRecord g = record(0);
  EXPECT_EQ(g.epoch, kNow);
  EXPECT_EQ(g.members.size(), 1u);
  EXPECT_EQ(g.invited, std::vector<Hash256>{net().key(1)});
  EXPECT_EQ(made->deliveries.size(), 1u) << "an invitation and no roster";
}

TEST_F(GroupMembershipTest, AHundredActiveGroupsAreTheMost) {
  // Odd values give 50 joined groups and even ones 49 that are still joining. Both states count as
  // active, which leaves room for exactly one more.
  for (std::uint8_t b = 1; b <= 99; ++b)
    insert_group(0, b % 2 ? GroupState::Joined : GroupState::Joining, b);
  // These five rows bring the table to 104, yet the next creation still succeeds: left, invited
  // and removed groups take no place in the limit.
  for (std::uint8_t b = 150; b < 153; ++b) insert_group(0, GroupState::Left, b);
  insert_group(0, GroupState::Invited, 160);
  insert_group(0, GroupState::Removed, 161);
  ASSERT_TRUE(ChatMachine(net()[0]).create_group("hundredth", {net().contact(0, 1)}, kNow));
  auto r = ChatMachine(net()[0]).create_group("one more", {net().contact(0, 1)}, kNow);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(K::TooManyGroups));

  // Joining has the same limit as creating. Store 1 already has 100 joined groups when the
  // invitation arrives; the invitation itself is accepted as a row, and only the attempt to join
  // is refused.
  for (std::uint8_t b = 1; b <= 100; ++b) insert_group(1, GroupState::Joined, b);
  ASSERT_TRUE(net().settle(kNow));
  auto joined = ChatMachine(net()[1]).join_group(group_of(1), kNow);
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().is(K::TooManyGroups));
}

TEST_F(GroupMembershipTest, AdminOperationsRefuseInOrder) {
  const std::int64_t g = make_group({1});
  // The ASSERT inside returns from this lambda only, so the later checks of the test still run
  // after a refusal that didn't come.
  auto refused = [&](auto r, K kind, const char* what = "") {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, kind) << r.error().message();
    EXPECT_STREQ(r.error().what, what);
  };
  refused(ChatMachine(net()[0]).remove_group_member(g + 50, net().key(1), kNow), K::NoSuchGroup);
  refused(ChatMachine(net()[1]).remove_group_member(group_of(1), net().key(0), kNow), K::NotAdmin);
  refused(ChatMachine(net()[1]).add_group_members(group_of(1), {net().contact(1, 2)}, kNow),
          K::NotAdmin);
  // The admin's own key gets its own message instead of being treated as an ordinary member to
  // remove.
  refused(ChatMachine(net()[0]).remove_group_member(g, net().key(0), kNow), K::Unreadable,
          "leave the group instead");
  refused(ChatMachine(net()[0]).remove_group_member(g, fill(0x66), kNow), K::NoSuchContact);
  refused(ChatMachine(net()[0]).add_group_members(g, {net().contact(0, 1)}, kNow), K::Unreadable,
          "already in the group");
  refused(ChatMachine(net()[1]).join_group(group_of(1), kNow), K::Unreadable,
          "not an invite waiting for you");

  // Taking back an invitation leaves the epoch; the invitee hears it is out.
  ASSERT_TRUE(ChatMachine(net()[0]).add_group_members(g, {net().contact(0, 2)}, kNow + 5));
  ASSERT_TRUE(net().settle(kNow + 5));
  // Read after the invitation has gone out, so the comparison below covers the removal alone.
  const std::uint64_t epoch = record(0).epoch;
  auto taken_back = ChatMachine(net()[0]).remove_group_member(g, net().key(2), kNow + 10);
  ASSERT_TRUE(taken_back) << taken_back.error().message();
  EXPECT_EQ(taken_back->size(), 1u);
  EXPECT_EQ(record(0).epoch, epoch);
  EXPECT_TRUE(record(0).invited.empty());
  auto handed = net().settle(kNow + 10);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  // The invitee never joined, but its invitation still ends as Removed once the message has been
  // handed over.
  EXPECT_EQ(record(2).state, GroupState::Removed);

  ASSERT_TRUE(ChatMachine(net()[0]).leave_group(g, kNow + 20));
  refused(ChatMachine(net()[0]).add_group_members(g, {net().contact(0, 2)}, kNow), K::NotInGroup);
  refused(ChatMachine(net()[0]).leave_group(g, kNow + 21), K::NotInGroup);
}

TEST_F(GroupMembershipTest, ARestoredGroupSendsNothingUntilConfirmed) {
  const std::int64_t g = make_group({1, 2});
  GroupRecord r = record(0);
  // Sets the flag by hand on a working group, so that everything below differs from a normal group
  // only by it.
  r.restored = true;
  ASSERT_TRUE(net()[0].groups().update_group(r));
  auto text = ChatMachine(net()[0]).send_group_text(g, TextBody{"hi"}, kNow + 1);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().is(K::RestoredGroup));
  EXPECT_TRUE(entry(0, g).needs_check);

  // The removal succeeds and is stored, but hands back nothing to send. Everyone who must hear of
  // it is put in roster_pending instead, including the removed member, who would otherwise never
  // learn of it.
  auto removed = ChatMachine(net()[0]).remove_group_member(g, net().key(2), kNow + 2);
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_TRUE(removed->empty());
  EXPECT_EQ(record(0).roster_pending, (std::vector<Hash256>{net().key(1), net().key(2)}));

  // Confirming turns the pending keys into deliveries, one for each, and clears both the flag and
  // the list. A second call is therefore a success with nothing to send, not an error.
  auto confirmed = ChatMachine(net()[0]).confirm_group(g, kNow + 3);
  ASSERT_TRUE(confirmed) << confirmed.error().message();
  EXPECT_EQ(confirmed->size(), 2u) << "the member who stays and the one removed";
  const GroupRecord after = record(0);
  EXPECT_FALSE(after.restored);
  EXPECT_TRUE(after.roster_pending.empty());
  EXPECT_TRUE(ChatMachine(net()[0]).confirm_group(g, kNow + 4)->empty())
      << "nothing left to confirm";
  auto handed = net().settle(kNow + 3);
  ASSERT_TRUE(handed);
  EXPECT_EQ(failures(*handed), "");
  EXPECT_EQ(record(2).state, GroupState::Removed);
  // The admin and store 1 itself are left, so the roster held back earlier did reach the member
  // who stayed.
  EXPECT_EQ(record(1).members.size(), 2u);
}

TEST_F(GroupMembershipTest, DamagedRowsAreReportedAndFailTheirListsWhole) {
  const std::int64_t g = make_group({1});
  // Cuts the 32-byte tag down to 31 bytes. One such row makes the list calls below fail as a whole
  // instead of being skipped.
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(net()[0]), "UPDATE groups SET gid_tag = substr(gid_tag, 1, 31)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto short_tag = net()[0].groups().query_groups("id = ?1", g);
  ASSERT_FALSE(short_tag);
  EXPECT_EQ(short_tag.error().damaged, "bad key length");
  EXPECT_FALSE(net()[0].groups().all_groups());
  EXPECT_FALSE(net()[0].groups().groups());

  // A record sealed under another group's tag does not open.
  insert_group(1, GroupState::Invited, 0x21);
  // Row 1 is the group that store 1 joined and row 2 the one just inserted. Only the record column
  // is copied, so row 1 keeps a tag of the right length and the failure comes from opening the
  // record.
  ASSERT_EQ(sqlite3_exec(
                testing::StoreAccess::db(net()[1]),
                "UPDATE groups SET record = (SELECT record FROM groups WHERE id = 2) WHERE id = 1",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto moved = net()[1].groups().query_groups("id = ?1", std::int64_t{1});
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().is(K::Decrypt));
}

TEST_F(GroupMembershipTest, ANewLinkReplacesTheMembersOlderOne) {
  make_group({1});
  const GroupRecord g = record(0);
  const Hash256 tag = group::member_inbox_tag(testing::StoreAccess::keys(net()[0]), g.group_id, net().key(1));
  // The outer star unwraps the result of the query, and what is left is an optional that is empty
  // when the member has no link.
  auto old = *net()[0].groups().group_link_by_member(tag);
  ASSERT_TRUE(old);
  const olm::Session session = *net()[0].groups().group_link_session(*old);
  GroupLinkRow fresh = *old;
  // A row id of 0 makes this a new link instead of an edit of the old one. Saving writes the new
  // id back into fresh, so the whole row can be compared below.
  fresh.row_id = 0;
  fresh.name = "again";
  ASSERT_TRUE(net()[0].groups().save_group_link(fresh, session));
  EXPECT_NE(fresh.row_id, 0);
  const auto links = *net()[0].groups().group_links(g.row_id);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], fresh);
}

// Each operation is one transaction: a write failing at any point leaves
// the store as it was, and the operation goes through once writes work.
TEST_F(GroupMembershipTest, AFailedWriteUndoesTheWholeOperation) {
  const std::int64_t g = make_group({1, 2});
  struct Op {
    const char* name;
    std::function<bool()> run;
  };
  // The operations run in this order on one store and build on each other: g must still have store
  // 2 in it for the removal, and leaving comes last because nothing else is allowed after it.
  const Op ops[] = {
      // First, while store 0 runs one group only: the step commits group by
      // group.
      {"tick", [&] { return bool(ChatMachine(net()[0]).group_tick(kNow + 700)); }},
      {"create",
       [&] {
         return bool(ChatMachine(net()[0]).create_group(
             "second", {net().contact(0, 1), net().contact(0, 2)}, kNow + 1));
       }},
      {"text",
       [&] { return bool(ChatMachine(net()[0]).send_group_text(g, TextBody{"hello"}, kNow + 2)); }},
      {"remove",
       [&] { return bool(ChatMachine(net()[0]).remove_group_member(g, net().key(2), kNow + 3)); }},
      {"leave", [&] { return bool(ChatMachine(net()[0]).leave_group(g, kNow + 4)); }},
  };
  for (const Op& op : ops) {
    testing::WriteFaults faults(testing::StoreAccess::db(net()[0]));
    ASSERT_TRUE(faults.ok());
    bool done = false;
    // The failing write moves one further each round until the operation gets through. If it makes
    // five writes, rounds 1 to 5 fail and round 6 succeeds, so each write has been the failing one
    // once.
    for (std::int64_t at = 1; at < 200 && !done; ++at) {
      // Faults are switched off first, so that preparing the tick can write.
      faults.fail_at(0);
      if (std::string(op.name) == "tick") {
        // Marked again in every round so the tick has rosters to send, and before the snapshot so
        // the mark itself isn't taken for a leftover.
        ASSERT_TRUE(net()[0].groups().mark_rosters_dirty(std::nullopt));
      }
      const std::string before = testing::snapshot(testing::StoreAccess::db(net()[0]));
      faults.fail_at(at);
      done = op.run();
      if (!done) {
        EXPECT_EQ(testing::snapshot(testing::StoreAccess::db(net()[0])), before)
            << op.name << " failing at write " << at;
      }
    }
    faults.fail_at(0);
    EXPECT_TRUE(done) << op.name;
  }
}

TEST_F(GroupMembershipTest, TextsAreStoredOnceListedOldestFirstAndWaitAtMostTwoHundred) {
  auto made = ChatMachine(net()[0]).create_group("friends", {net().contact(0, 1)}, kNow);
  ASSERT_TRUE(made);
  ASSERT_TRUE(net().settle(kNow));
  ASSERT_TRUE(ChatMachine(net()[1]).join_group(group_of(1), kNow));
  net().hold(1);  // no link with store 1 ever works
  ASSERT_TRUE(net().settle(kNow));
  const std::int64_t g = made->group;
  ASSERT_TRUE(net()[0].groups().mark_group_read(g));
  EXPECT_FALSE(*net()[0].meta().meta("group-read/" + std::to_string(g))) << "no messages, no marker";

  // The texts run from t0 to t200. With the link held, each send succeeds but has nothing to
  // deliver, and the text waits for the member instead.
  for (int i = 0; i < 201; ++i) {
    auto sent =
        ChatMachine(net()[0]).send_group_text(g, TextBody{"t" + std::to_string(i)}, kNow + 1);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_TRUE(sent->empty());
  }
  const GroupEntry e = entry(0, g);
  EXPECT_EQ(e.waiting, 200u) << "the 201st is not kept for the member";
  EXPECT_EQ(e.unread, 0u) << "our own texts are read";

  // The limit picks the newest two, and they come back oldest first.
  auto last = net()[0].groups().group_messages(g, 2);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 2u);
  EXPECT_EQ(std::get<TextBody>((*last)[0].payload.body).text, "t199");
  EXPECT_EQ(std::get<TextBody>((*last)[1].payload.body).text, "t200");
  EXPECT_TRUE((*last)[1].outgoing);
  EXPECT_EQ((*last)[1].member, net().key(0));
  EXPECT_EQ((*last)[1].stored_at, kNow + 1);

  // The same message stored again is nothing new.
  const GroupRecord r = record(0);
  // The payload is the same and only the time differs, so a later time doesn't make it a new
  // message. The count below stays at 201, which also shows that the sender's own history isn't
  // cut at 200.
  auto again = net()[0].groups().store_group_message(r, net().key(0), true, (*last)[1].payload, kNow + 2);
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Nothing>(again->event));
  EXPECT_EQ(net()[0].groups().group_messages(g, 1000)->size(), 201u);

  auto not_text = ChatMachine(net()[0]).send_group_text(g, GroupLeaveBody{}, kNow);
  ASSERT_FALSE(not_text);
  EXPECT_STREQ(not_text.error().what, "only text goes to a group");
  auto too_long = ChatMachine(net()[0]).send_group_text(g, TextBody{std::string(4001, 'x')}, kNow);
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().is(K::TooLong));
}

TEST_F(GroupMembershipTest, AWaitingRowWithAShortTagStopsTheUpkeep) {
  const std::int64_t g = make_group({1});
  // The tag is one byte short of 32. The row belongs to a real group, so the tick comes across it
  // and returns the damage as its error.
  ASSERT_EQ(sqlite3_exec(testing::StoreAccess::db(net()[0]),
                         ("INSERT INTO group_waiting (grp, member_tag, sealed) VALUES (" +
                          std::to_string(g) + ", zeroblob(31), x'00')")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto tick = ChatMachine(net()[0]).group_tick(kNow + 1);
  ASSERT_FALSE(tick);
  EXPECT_EQ(tick.error().damaged, "bad key length");
}

// How long each own relay serves our group inbox at its plain address: the
// latest "until" of its exposures, 0 when there is none.
std::int64_t inbox_exposure(ChatStore& store, const GroupRecord& g) {
  const Hash256 tag = seal::blind_index(testing::StoreAccess::keys(store), "inbox", g.inbox_address().view());
  sqlite3_stmt* st = nullptr;
  // Stays -1 if any SQL step fails, which keeps a broken query apart from an inbox with no
  // exposure. MAX without GROUP BY gives one row even when nothing matches, and COALESCE turns its
  // null into 0.
  std::int64_t out = -1;
  if (sqlite3_prepare_v2(testing::StoreAccess::db(store),
                         "SELECT COALESCE(MAX(until), 0) FROM exposed_on WHERE tag = ?1", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_bind_blob(st, 1, tag.data(), 32, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return out;
}

TEST_F(GroupMembershipTest, TheInboxIsServedAtItsPlainAddressOnlyForMembersWithoutAddresses) {
  make_group({1, 2});
  const std::uint64_t t = kNow + 1000;
  ASSERT_TRUE(ChatMachine(net()[0]).group_tick(t));
  // 172800 seconds are two days. An upper bound is enough, as the address may also have no
  // exposure at all.
  EXPECT_LE(inbox_exposure(net()[0], record(0)), static_cast<std::int64_t>(t + 172800))
      << "everyone posts to our per-relay addresses";

  // A member that gave no addresses posts to the inbox itself.
  GroupRecord g = record(0);
  g.members[1].addresses.clear();
  ASSERT_TRUE(net()[0].groups().update_group(g));
  ASSERT_TRUE(ChatMachine(net()[0]).group_tick(t));
  EXPECT_EQ(inbox_exposure(net()[0], record(0)), static_cast<std::int64_t>(kForever));

  // With a later mailbox epoch the plain address is served two days more.
  g = record(0);
  // The record is read again before this change, so the update doesn't write back a copy from
  // before the tick.
  g.set_mailbox_epoch(g.epoch, t);
  ASSERT_TRUE(net()[0].groups().update_group(g));
  ASSERT_TRUE(ChatMachine(net()[0]).group_tick(t + 10));
  // The two days count from the time of this tick. As the helper takes the latest end, the earlier
  // kForever must have been replaced: had it stayed beside a new row, it would still be the
  // maximum.
  EXPECT_EQ(inbox_exposure(net()[0], record(0)), static_cast<std::int64_t>(t + 10 + 172800));
}

}  // namespace
}  // namespace solvenby::messaging
