// Groups among four chats over real relays: three regtest test nodes on
// loopback, each with a relay store in its own temporary folder and a low
// difficulty, and every chat on two of them, so members post to relays of
// their own. The chats know each other as contacts before each test (the
// first contact over relays has a test of its own); everything of the
// groups travels by chat steps, each the group upkeep followed by a relay
// round, on a clock the test moves.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat_sync/round/relay_round.h"
#include "chat_sync/testing/relay_node.h"
#include "consensus/base/network_params.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::chat_sync {
namespace {

using messaging::ChatEvent;
using messaging::ChatStore;
using messaging::GroupEntry;
using messaging::GroupLinkRow;
using messaging::GroupRecord;
using messaging::GroupState;
using messaging::TextBody;

constexpr std::uint64_t kNow = 1'800'000'000;
constexpr int kRelayBits = 2;
using testing::RelayNode;
constexpr std::size_t kChats = 4;
// Between two chat steps of one chat: past the relay round's put-offs of
// an item whose mailbox already took one this round.
constexpr std::uint64_t kStepGap = 40;

template <class E>
std::size_t count(const std::vector<ChatEvent>& events) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(),
                    [](const ChatEvent& e) { return std::holds_alternative<E>(e.event); }));
}

class GroupRelayProcessTest : public messaging::testing::StoreFixture {
 protected:
  struct Chat {
    std::unique_ptr<ChatStore> store;
    std::unique_ptr<SyncState> state;
    bool held = false;  // runs no steps: a chat that is offline
  };

  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(std::make_unique<RelayNode>(folder() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
    for (std::size_t i = 0; i < kChats; ++i) {
      chats.push_back(make("chat" + std::to_string(i) + ".db", static_cast<std::uint8_t>(i + 1),
                           "p" + std::to_string(i), {names[i % 3], names[(i + 1) % 3]}));
      ASSERT_TRUE(chats.back().store);
      // The first round pins the chat's relays.
      SyncRound r;
      ASSERT_TRUE(sync_mailboxes(*chats.back().state, *chats.back().store, kNow, r));
      ASSERT_TRUE(r.problems.empty()) << r.problems.front();
    }
    ids.assign(kChats, std::vector<std::int64_t>(kChats, 0));
    for (std::size_t i = 0; i < kChats; ++i)
      for (std::size_t j = i + 1; j < kChats; ++j) {
        auto c = messaging::testing::connect(*chats[i].store, *chats[j].store, kNow);
        ASSERT_TRUE(c) << c.error().message();
        ids[i][j] = c->alice_sees_bob;
        ids[j][i] = c->bob_sees_alice;
      }
    now = kNow + 1;
  }
  void TearDown() override {
    chats.clear();
    for (auto& n : nodes) EXPECT_TRUE(n->process.stop().has_value());
  }

  Chat make(const std::string& file, std::uint8_t key, const std::string& name,
            const messaging::RelayList& relays) {
    Chat c;
    messaging::NewStore start;
    start.name = name;
    start.relays = relays;
    start.relay_version = 1;
    auto account = messaging::olm::Account::create();
    EXPECT_TRUE(account);
    auto s = ChatStore::create(folder() / file, Bytes(32, key), *account, start);
    EXPECT_TRUE(s) << s.error().message();
    if (!s) return c;
    c.store = std::make_unique<ChatStore>(std::move(*s));
    c.state = std::make_unique<SyncState>(
        lookup_opener(LookupSettings{true, NetworkParams::of(Network::regtest).magic}, resolver));
    return c;
  }

  ChatStore& store(std::size_t i) { return *chats[i].store; }
  Hash256 key(std::size_t i) { return store(i).account().curve25519(); }
  std::int64_t contact(std::size_t i, std::size_t j) const { return ids[i][j]; }

  // One chat step, as the chat thread runs it: the group upkeep, then the
  // relay round.
  SyncRound step(std::size_t i) {
    auto owed = messaging::ChatMachine(store(i)).group_tick(now);
    EXPECT_TRUE(owed) << "chat " << i << ": " << owed.error().message();
    SyncRound r;
    auto ok = sync_mailboxes(*chats[i].state, store(i), now, r);
    EXPECT_TRUE(ok) << "chat " << i << ": " << ok.error().text();
    EXPECT_EQ(r.identity_changed, 0u) << "chat " << i;
    return r;
  }

  // Steps every chat that is not held, in turn, the clock moving between
  // passes, until a pass posts nothing, brings no event and leaves no
  // outbox item behind; each chat's events.
  std::vector<std::vector<ChatEvent>> settle(int passes = 16) {
    std::vector<std::vector<ChatEvent>> events(kChats);
    for (int pass = 0; pass < passes; ++pass) {
      bool moved = false;
      for (std::size_t i = 0; i < kChats; ++i) {
        if (chats[i].held) continue;
        SyncRound r = step(i);
        moved = moved || r.sent > 0 || !r.events.empty() || !store(i).outbox().ready_outbox()->empty();
        for (ChatEvent& e : r.events) events[i].push_back(std::move(e));
      }
      now += kStepGap;
      if (!moved) return events;
    }
    ADD_FAILURE() << "the chats did not settle in " << passes << " passes";
    return events;
  }

  std::int64_t group_of(std::size_t i) {
    auto list = store(i).groups().groups();
    EXPECT_TRUE(list);
    return list && !list->empty() ? list->back().id : 0;
  }
  GroupEntry entry(std::size_t i) {
    auto list = store(i).groups().groups();
    EXPECT_TRUE(list && !list->empty());
    return list && !list->empty() ? std::move(list->back()) : GroupEntry{};
  }
  GroupRecord record(std::size_t i) {
    auto g = store(i).groups().query_groups("id = ?1", group_of(i));
    EXPECT_TRUE(g && *g);
    return g && *g ? std::move(**g) : GroupRecord{};
  }
  std::optional<GroupLinkRow> link(std::size_t i, std::size_t j) {
    const GroupRecord g = record(i);
    auto l = store(i).groups().group_link_by_member(
        messaging::group::member_inbox_tag(messaging::testing::StoreAccess::keys(store(i)), g.group_id, key(j)));
    EXPECT_TRUE(l);
    return l ? *l : std::nullopt;
  }
  std::vector<std::string> texts(std::size_t i) {
    std::vector<std::string> out;
    auto list = store(i).groups().group_messages(group_of(i), 100);
    EXPECT_TRUE(list) << list.error().message();
    if (list)
      for (const messaging::GroupMessageItem& m : *list)
        out.push_back(std::get<TextBody>(m.payload.body).text);
    return out;
  }
  void send_text(std::size_t i, const std::string& text, std::size_t direct) {
    auto sent = messaging::ChatMachine(store(i)).send_group_text(group_of(i), TextBody{text}, now);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->size(), direct) << "members with a working link";
  }

  // Chat 0 makes a group of `members`; they all join; everything settles.
  std::int64_t make_group(const std::vector<std::size_t>& members) {
    std::vector<std::int64_t> contacts;
    for (std::size_t m : members) contacts.push_back(contact(0, m));
    auto made = messaging::ChatMachine(store(0)).create_group("friends", contacts, now);
    EXPECT_TRUE(made) << made.error().message();
    auto invited = settle();
    for (std::size_t m : members) {
      EXPECT_EQ(count<ChatEvent::GroupInvited>(invited[m]), 1u) << "chat " << m;
      auto joined = messaging::ChatMachine(store(m)).join_group(group_of(m), now);
      EXPECT_TRUE(joined) << joined.error().message();
    }
    settle();
    return made ? made->group : 0;
  }

  SystemResolver resolver;
  std::vector<std::unique_ptr<RelayNode>> nodes;
  std::vector<std::string> names;
  std::vector<Chat> chats;
  std::vector<std::vector<std::int64_t>> ids;
  std::uint64_t now = kNow;
};

TEST_F(GroupRelayProcessTest, FourChatsFormAGroupLinkUpAndReadEveryText) {
  const std::int64_t g = make_group({1, 2, 3});
  const GroupEntry admin = entry(0);
  EXPECT_EQ(admin.id, g);
  ASSERT_EQ(admin.members.size(), 4u);
  EXPECT_EQ(admin.invited, 0u);
  for (std::size_t i = 0; i < kChats; ++i) {
    const GroupEntry e = entry(i);
    EXPECT_EQ(e.state, GroupState::Joined) << "chat " << i;
    ASSERT_EQ(e.members.size(), 4u) << "chat " << i;
    for (const messaging::GroupMemberEntry& m : e.members) EXPECT_TRUE(m.linked) << "chat " << i;
    // Outside a link window the smaller key starts each link.
    for (std::size_t j = 0; j < kChats; ++j) {
      if (i == j) continue;
      const auto l = link(i, j);
      ASSERT_TRUE(l) << i << " with " << j;
      EXPECT_TRUE(l->answered);
      EXPECT_EQ(l->started_by_us, key(i) < key(j)) << i << " with " << j;
    }
  }

  for (std::size_t writer = 0; writer < kChats; ++writer) {
    send_text(writer, "from " + std::to_string(writer), 3);
    settle();
  }
  const std::vector<std::string> all{"from 0", "from 1", "from 2", "from 3"};
  for (std::size_t i = 0; i < kChats; ++i) EXPECT_EQ(texts(i), all) << "chat " << i;
  for (std::size_t i = 0; i < kChats; ++i)
    EXPECT_TRUE(store(i).outbox().ready_outbox()->empty()) << "chat " << i;
}

TEST_F(GroupRelayProcessTest, TwoLinksStartedAtOnceSettleOnOne) {
  make_group({1, 2, 3});
  // Chats 1 and 2 forget their links and open a link window: each starts a
  // link to every member in the same step, so 1 and 2 start towards each
  // other at once.
  for (std::size_t i : {1u, 2u}) {
    ASSERT_EQ(sqlite3_exec(messaging::testing::StoreAccess::db(store(i)), "DELETE FROM group_links", nullptr, nullptr, nullptr),
              SQLITE_OK);
    GroupRecord r = record(i);
    r.relink_until = messaging::kRelinkPending;
    ASSERT_TRUE(store(i).groups().update_group(r));
  }
  for (std::size_t i : {1u, 2u}) {
    auto started = messaging::ChatMachine(store(i)).group_tick(now);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(started->size(), 3u) << "chat " << i;
  }
  settle();
  for (std::size_t i = 0; i < kChats; ++i)
    for (std::size_t j = 0; j < kChats; ++j)
      if (i != j) {
        const auto l = link(i, j);
        ASSERT_TRUE(l && l->answered) << i << " with " << j;
      }
  // The link that stands is the one the smaller key started.
  const std::size_t smaller = key(1) < key(2) ? 1 : 2;
  const std::size_t larger = 3 - smaller;
  EXPECT_TRUE(link(smaller, larger)->started_by_us);
  EXPECT_FALSE(link(larger, smaller)->started_by_us);
  EXPECT_EQ(record(1).relink_until, 0u) << "every member is linked: the window closes";

  send_text(1, "one", 3);
  settle();
  send_text(2, "two", 3);
  settle();
  for (std::size_t i = 0; i < kChats; ++i)
    EXPECT_EQ(texts(i), (std::vector<std::string>{"one", "two"})) << "chat " << i;
}

TEST_F(GroupRelayProcessTest, AMemberWithoutAWorkingLinkGetsItsWaitingCopiesInOrder) {
  auto made =
      messaging::ChatMachine(store(0)).create_group("friends", {contact(0, 1), contact(0, 2)}, now);
  ASSERT_TRUE(made) << made.error().message();
  settle();
  for (std::size_t m : {1u, 2u})
    ASSERT_TRUE(messaging::ChatMachine(store(m)).join_group(group_of(m), now));
  // Chat 2 posts its announcement and goes offline.
  step(2);
  chats[2].held = true;
  settle();
  ASSERT_EQ(entry(0).members.size(), 3u) << "the admin took chat 2 in";
  for (const char* text : {"a", "b", "c"}) {
    send_text(0, text, 1);
    now += 1;
  }
  EXPECT_EQ(entry(0).waiting, 3u);
  settle();
  EXPECT_TRUE(texts(2).empty());
  EXPECT_EQ(texts(1), (std::vector<std::string>{"a", "b", "c"}));

  chats[2].held = false;
  const auto events = settle();
  EXPECT_EQ(count<ChatEvent::NewGroupMessage>(events[2]), 3u);
  EXPECT_EQ(texts(2), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(entry(0).waiting, 0u);
  EXPECT_EQ(entry(2).state, GroupState::Joined);
  for (const messaging::GroupMemberEntry& m : entry(2).members) EXPECT_TRUE(m.linked);
}

TEST_F(GroupRelayProcessTest, RemovingAMemberMovesTheMailboxEpochAndTellsItItIsOut) {
  const std::int64_t g = make_group({1, 2, 3});
  const Hash256 inbox_before = record(1).inbox_address();
  const messaging::AddressList addresses_before = record(0).member(key(1))->addresses;
  const std::uint64_t removed_at = now;
  auto removed = messaging::ChatMachine(store(0)).remove_group_member(g, key(3), now);
  ASSERT_TRUE(removed) << removed.error().message();
  const auto events = settle();
  EXPECT_EQ(count<ChatEvent::GroupRemoved>(events[3]), 1u);

  const GroupRecord admin = record(0);
  EXPECT_GE(admin.epoch, removed_at);
  EXPECT_EQ(admin.mailbox_epoch, admin.epoch);
  for (std::size_t i : {1u, 2u}) {
    const GroupRecord r = record(i);
    EXPECT_EQ(r.members.size(), 3u) << "chat " << i;
    EXPECT_EQ(r.mailbox_epoch, r.epoch) << "chat " << i;
    EXPECT_FALSE(link(i, 3)) << "chat " << i;
  }
  // The members moved to new addresses for the new epoch and told the
  // admin; their inbox address stays.
  const messaging::RosterMember* moved = admin.member(key(1));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->inbox, inbox_before);
  EXPECT_NE(moved->addresses, addresses_before);
  const GroupRecord out = record(3);
  EXPECT_EQ(out.state, GroupState::Removed);
  ASSERT_EQ(out.members.size(), 1u) << "the admin-only roster";
  EXPECT_EQ(out.members[0].curve, key(0));

  // The admin's roster with the new addresses goes out once ten minutes
  // have passed since the last; then, after the old mailboxes are no longer
  // read, texts still reach everyone left and not the removed member.
  now += 600;
  settle();
  EXPECT_EQ(record(2).member(key(1))->addresses, moved->addresses);
  now += messaging::kOldMailboxKept;
  send_text(1, "without 3", 2);
  settle();
  EXPECT_EQ(texts(0), std::vector<std::string>{"without 3"});
  EXPECT_EQ(texts(2), std::vector<std::string>{"without 3"});
  EXPECT_TRUE(texts(3).empty());
  auto refused =
      messaging::ChatMachine(store(3)).send_group_text(group_of(3), TextBody{"still here?"}, now);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(messaging::ChatError::Kind::NotInGroup));
}

TEST_F(GroupRelayProcessTest, LeavingDecliningAndANewInvitationAfterLeaving) {
  auto made = messaging::ChatMachine(store(0)).create_group(
      "friends", {contact(0, 1), contact(0, 2), contact(0, 3)}, now);
  ASSERT_TRUE(made) << made.error().message();
  settle();
  ASSERT_TRUE(messaging::ChatMachine(store(1)).join_group(group_of(1), now));
  ASSERT_TRUE(messaging::ChatMachine(store(2)).leave_group(group_of(2), now));
  EXPECT_TRUE(store(2).groups().groups()->empty()) << "a declined invitation leaves no row";
  settle();
  EXPECT_EQ(entry(0).invited, 1u) << "chat 3 is still invited";
  EXPECT_EQ(entry(0).members.size(), 2u);
  EXPECT_EQ(record(1).state, GroupState::Joined);

  const Hash256 first_inbox = record(1).inbox_address();
  const std::uint64_t epoch_before = record(0).mailbox_epoch;
  ASSERT_TRUE(messaging::ChatMachine(store(1)).leave_group(group_of(1), now));
  settle();
  EXPECT_EQ(record(1).state, GroupState::Left);
  EXPECT_EQ(entry(0).members.size(), 1u);
  EXPECT_NE(record(0).mailbox_epoch, epoch_before) << "someone left the roster";

  ASSERT_TRUE(
      messaging::ChatMachine(store(0)).add_group_members(made->group, {contact(0, 1)}, now));
  auto events = settle();
  EXPECT_EQ(count<ChatEvent::GroupInvited>(events[1]), 1u);
  const GroupRecord invited = record(1);
  EXPECT_EQ(invited.state, GroupState::Invited);
  EXPECT_TRUE(invited.members.empty());
  EXPECT_NE(invited.inbox_address(), first_inbox) << "a fresh inbox for the new membership";
  ASSERT_TRUE(messaging::ChatMachine(store(1)).join_group(group_of(1), now));
  events = settle();
  EXPECT_GE(count<ChatEvent::GroupChanged>(events[1]), 1u);
  EXPECT_EQ(record(1).state, GroupState::Joined);
  EXPECT_EQ(entry(0).members.size(), 2u);

  send_text(0, "welcome back", 1);
  settle();
  EXPECT_EQ(texts(1), std::vector<std::string>{"welcome back"});
}

}  // namespace
}  // namespace solvenby::chat_sync
