// Two light-mode AppCores whose chats share the same relays (kept in
// memory), each moved only by its own chat tick on its own manual clock:
// an invite made on one and accepted on the other, both sides connected,
// texts both ways, a group made, joined and talked in, and the chat kept
// over a lock and unlock, every step carried by relay rounds alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/group_ops.h"
#include "app_core/chat/relay_links.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_pair.h"
#include "chat_sync/testing/memory_relay.h"

namespace solvenby {
namespace {

namespace chat = app::chat;
using chat::ChatState;
using chat_sync::testing::MemoryRelays;

using Person = app_core_testing::ChatPerson;

// Rounds on both sides until `done` holds (at most 10 each).
bool rounds_until(Person& a, Person& b, const std::function<bool()>& done) {
  for (int i = 0; i < 10; ++i) {
    if (done()) return true;
    a.round();
    b.round();
  }
  return done();
}

std::vector<chat::ChatContactView> contacts(Person& p) {
  auto c = p.core->chat().contacts();
  return c ? *c : std::vector<chat::ChatContactView>{};
}
std::vector<std::string> texts_with(Person& p, std::int64_t contact) {
  std::vector<std::string> out;
  if (auto m = p.core->chat().messages(contact, 50))
    for (const auto& v : *m) out.push_back(v.text);
  return out;
}
std::vector<std::string> group_texts(Person& p, std::int64_t group) {
  std::vector<std::string> out;
  if (auto m = p.core->chat().group_messages(group, 50))
    for (const auto& v : *m) out.push_back(v.text);
  return out;
}

// Alice and Bob on two relays, connected through an invite: the id each
// has for the other.
void connect(MemoryRelays& relays, Person& alice, Person& bob, std::int64_t& bob_at_alice,
             std::int64_t& alice_at_bob) {
  ASSERT_EQ(app_core_testing::connect_pair(relays, alice, bob, bob_at_alice, alice_at_bob), "");
}

TEST(TwoCoresChat, AnInviteAcceptedTextsAndAGroupAllTravelThroughTheRelayRounds) {
  MemoryRelays relays;
  Person alice, bob;
  std::int64_t bob_at_alice = 0, alice_at_bob = 0;
  ASSERT_NO_FATAL_FAILURE(connect(relays, alice, bob, bob_at_alice, alice_at_bob));
  EXPECT_EQ(contacts(alice)[0].name, "Bob");
  EXPECT_EQ(contacts(bob)[0].name, "Alice");
  EXPECT_EQ(contacts(alice)[0].safety_code, contacts(bob)[0].safety_code);

  ASSERT_TRUE(bob.core->chat().send_text(alice_at_bob, "hello Alice"));
  ASSERT_TRUE(rounds_until(alice, bob, [&] { return texts_with(alice, bob_at_alice).size() == 1; }));
  EXPECT_EQ(texts_with(alice, bob_at_alice), std::vector<std::string>{"hello Alice"});
  ASSERT_TRUE(alice.core->chat().send_text(bob_at_alice, "hi Bob"));
  ASSERT_TRUE(rounds_until(alice, bob, [&] { return texts_with(bob, alice_at_bob).size() == 2; }));
  EXPECT_EQ(texts_with(bob, alice_at_bob), (std::vector<std::string>{"hello Alice", "hi Bob"}));

  // A group: Alice makes it with Bob, Bob sees the invitation and joins.
  auto group = alice.core->chat().create_group("Hikers", {bob_at_alice});
  ASSERT_TRUE(group) << group.error();
  std::int64_t bobs_group = 0;
  ASSERT_TRUE(rounds_until(alice, bob, [&] {
    auto g = bob.core->chat().groups();
    if (!g || g->empty()) return false;
    bobs_group = (*g)[0].id;
    return (*g)[0].state == "invited";
  })) << "the invitation never arrived";
  ASSERT_TRUE(bob.core->chat().group_join(bobs_group, chat::connect_relays_now));
  ASSERT_TRUE(rounds_until(alice, bob, [&] {
    auto g = bob.core->chat().groups();
    return g && !g->empty() && (*g)[0].state == "joined";
  })) << "the join never completed";
  ASSERT_TRUE(bob.core->chat().group_send_text(bobs_group, "trail at nine"));
  ASSERT_TRUE(rounds_until(alice, bob, [&] { return group_texts(alice, *group).size() == 1; }));
  EXPECT_EQ(group_texts(alice, *group), std::vector<std::string>{"trail at nine"});

  // Locking and unlocking keeps the chat: the contact, what was said, and
  // what comes after.
  alice.core->session().lock_wallet();
  ASSERT_TRUE(alice.core->session().unlock(app_core_testing::kPairPassword));
  ASSERT_EQ(contacts(alice).size(), 1u);
  EXPECT_EQ(contacts(alice)[0].id, bob_at_alice);
  ASSERT_TRUE(bob.core->chat().send_text(alice_at_bob, "still there?"));
  ASSERT_TRUE(rounds_until(alice, bob, [&] { return texts_with(alice, bob_at_alice).size() == 3; }));
  EXPECT_EQ(texts_with(alice, bob_at_alice).back(), "still there?");
}

struct Seen {
  std::string text;
  std::string state;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen_with(Person& p, std::int64_t contact) {
  std::vector<Seen> out;
  if (auto m = p.core->chat().messages(contact, 50))
    for (const auto& v : *m) out.push_back({v.text, v.state});
  return out;
}

TEST(TwoCoresChat, TextsThatCrossShowInOneOrderOnBothSidesWithHowFarEachWent) {
  MemoryRelays relays;
  Person alice, bob;
  std::int64_t bob_at_alice = 0, alice_at_bob = 0;
  ASSERT_NO_FATAL_FAILURE(connect(relays, alice, bob, bob_at_alice, alice_at_bob));

  // Both clocks agree; Alice writes first, Bob a few seconds later before
  // Alice's text reached him, and his round runs before hers: each gets the
  // other's text after writing their own.
  bob.clock.set_unix_seconds(alice.clock.unix_seconds());
  ASSERT_TRUE(alice.core->chat().send_text(bob_at_alice, "are you coming?"));
  EXPECT_EQ(seen_with(alice, bob_at_alice), (std::vector<Seen>{{"are you coming?", "waiting"}}));
  bob.clock.advance(std::chrono::seconds(3));
  ASSERT_TRUE(bob.core->chat().send_text(alice_at_bob, "on my way"));
  // A text just written goes at the next tick, without the round pause.
  (void)bob.core->chat().tick();
  EXPECT_EQ(seen_with(bob, alice_at_bob), (std::vector<Seen>{{"on my way", "posted"}}));
  (void)alice.core->chat().tick();
  ASSERT_TRUE(rounds_until(alice, bob, [&] {
    return seen_with(alice, bob_at_alice).size() == 2 && seen_with(bob, alice_at_bob).size() == 2;
  }));
  EXPECT_EQ(seen_with(alice, bob_at_alice),
            (std::vector<Seen>{{"are you coming?", "posted"}, {"on my way", ""}}));
  EXPECT_EQ(seen_with(bob, alice_at_bob),
            (std::vector<Seen>{{"are you coming?", ""}, {"on my way", "posted"}}));
}

TEST(TwoCoresChat, AfterAMessageRoundsComeSoonerForAWhile) {
  MemoryRelays relays;
  Person alice, bob;
  std::int64_t bob_at_alice = 0, alice_at_bob = 0;
  ASSERT_NO_FATAL_FAILURE(connect(relays, alice, bob, bob_at_alice, alice_at_bob));

  // Bob's text reaches Alice; from then on her rounds come 5 s apart, so
  // Bob's answer to her reply is read 5 s after it was posted, not 30.
  ASSERT_TRUE(bob.core->chat().send_text(alice_at_bob, "ping"));
  (void)bob.core->chat().tick();
  alice.round();
  ASSERT_EQ(texts_with(alice, bob_at_alice).size(), 1u);
  ASSERT_TRUE(bob.core->chat().send_text(alice_at_bob, "pong?"));
  (void)bob.core->chat().tick();
  // The page is told of a round that brought something, and only then.
  const std::uint64_t news = alice.core->chat().news();
  alice.clock.advance(std::chrono::seconds(4));
  (void)alice.core->chat().tick();
  EXPECT_EQ(texts_with(alice, bob_at_alice).size(), 1u) << "a round came before its time";
  EXPECT_EQ(alice.core->chat().news(), news);
  alice.clock.advance(std::chrono::seconds(1));
  (void)alice.core->chat().tick();
  EXPECT_EQ(texts_with(alice, bob_at_alice).size(), 2u) << "no round 5 s after a message came";
  EXPECT_EQ(alice.core->chat().news(), news + 1);

  // Two minutes later rounds are 30 s apart again.
  for (int i = 0; i < 30; ++i) {
    alice.clock.advance(std::chrono::seconds(5));
    (void)alice.core->chat().tick();
  }
  ASSERT_TRUE(bob.core->chat().send_text(alice_at_bob, "later"));
  (void)bob.core->chat().tick();
  alice.clock.advance(std::chrono::seconds(6));
  (void)alice.core->chat().tick();
  EXPECT_EQ(texts_with(alice, bob_at_alice).size(), 2u) << "still in quick rounds";
  alice.clock.advance(std::chrono::seconds(25));
  (void)alice.core->chat().tick();
  EXPECT_EQ(texts_with(alice, bob_at_alice).size(), 3u);
}

// A new group's first text goes before the links to its members are
// made: it shows as waiting at once, and the rounds that make the links
// come quickly enough to carry it within seconds, then as sent.
TEST(TwoCoresChat, ANewGroupsFirstTextShowsItsStateAndArrivesWithinSeconds) {
  MemoryRelays relays;
  Person alice, bob;
  std::int64_t bob_at_alice = 0, alice_at_bob = 0;
  ASSERT_NO_FATAL_FAILURE(connect(relays, alice, bob, bob_at_alice, alice_at_bob));
  bob.clock.set_unix_seconds(alice.clock.unix_seconds());
  const auto second = [&] {
    alice.clock.advance(std::chrono::seconds(1));
    bob.clock.advance(std::chrono::seconds(1));
    (void)alice.core->chat().tick();
    (void)bob.core->chat().tick();
  };
  const auto own_states = [&](std::int64_t group) {
    std::vector<Seen> out;
    if (auto m = alice.core->chat().group_messages(group, 50))
      for (const auto& v : *m) out.push_back({v.text, v.state});
    return out;
  };
  auto group = alice.core->chat().create_group("Hikers", {bob_at_alice});
  ASSERT_TRUE(group) << group.error();
  std::int64_t bobs_group = 0;
  for (int i = 0; i < 120 && bobs_group == 0; ++i) {
    second();
    if (auto g = bob.core->chat().groups(); g && !g->empty() && (*g)[0].state == "invited") bobs_group = (*g)[0].id;
  }
  ASSERT_NE(bobs_group, 0) << "the invitation never arrived";
  ASSERT_TRUE(bob.core->chat().group_join(bobs_group, chat::connect_relays_now));
  for (int i = 0; i < 120; ++i) {
    second();
    if (auto g = bob.core->chat().groups(); g && !g->empty() && (*g)[0].state == "joined") break;
  }

  ASSERT_TRUE(alice.core->chat().group_send_text(*group, "trail at nine"));
  EXPECT_EQ(own_states(*group), (std::vector<Seen>{{"trail at nine", "waiting"}}));
  int took = 0;
  while (took < 60 && group_texts(bob, bobs_group).empty()) {
    second();
    ++took;
  }
  EXPECT_LE(took, 10) << "the first text took " << took << " s";
  EXPECT_EQ(group_texts(bob, bobs_group), std::vector<std::string>{"trail at nine"});
  EXPECT_EQ(own_states(*group), (std::vector<Seen>{{"trail at nine", "posted"}}));
  // Kept over a lock and unlock.
  alice.core->session().lock_wallet();
  ASSERT_TRUE(alice.core->session().unlock(app_core_testing::kPairPassword));
  EXPECT_EQ(own_states(*group), (std::vector<Seen>{{"trail at nine", "posted"}}));
}

// Both chats tick once a second, as the chat loop runs them. An invite
// accepted within its first ten minutes (the other person may take a few
// to open it) shows the new contact in the inviter's list within seconds
// of the accept, and both show each other confirmed soon after: neither
// side waits out the long pause between rounds.
TEST(TwoCoresChat, ANewContactShowsWithinSecondsOfTheAccept) {
  const struct {
    std::uint64_t wait;  // seconds from the invite to the accept
    std::uint64_t shown, confirmed;  // the most each may take
  } cases[] = {{0, 3, 10}, {13, 3, 10}, {47, 3, 10}, {200, 3, 10}, {590, 3, 10},
               // Past the invite's quick rounds: the next ordinary round.
               {900, 31, 41}};
  for (const auto& c : cases) {
    SCOPED_TRACE("accepted " + std::to_string(c.wait) + " s after the invite");
    MemoryRelays relays;
    Person alice, bob;
    Hash256 a, b;
    a.bytes.fill(0xa1);
    b.bytes.fill(0xb2);
    relays.add(app_core_testing::kPairRelays[0], a);
    relays.add(app_core_testing::kPairRelays[1], b);
    ASSERT_TRUE(alice.open(relays, "Alice") && bob.open(relays, "Bob"));
    alice.round();
    bob.round();
    bob.clock.set_unix_seconds(alice.clock.unix_seconds());
    const auto second = [&] {
      alice.clock.advance(std::chrono::seconds(1));
      bob.clock.advance(std::chrono::seconds(1));
      (void)alice.core->chat().tick();
      (void)bob.core->chat().tick();
    };
    auto invite = alice.core->chat().new_invite(chat::connect_relays_now);
    ASSERT_TRUE(invite) << invite.error();
    for (std::uint64_t i = 0; i < c.wait; ++i) second();
    ASSERT_TRUE(bob.core->chat().accept_invite(invite->link, chat::connect_relays_now));
    std::optional<std::uint64_t> shown, confirmed;
    for (std::uint64_t t = 1; t <= 120 && !confirmed; ++t) {
      second();
      const auto on_a = alice.contacts(), on_b = bob.contacts();
      if (!shown && on_a.size() == 1) shown = t;
      if (on_a.size() == 1 && on_b.size() == 1 && on_a[0].confirmed && on_b[0].confirmed) confirmed = t;
    }
    ASSERT_TRUE(shown && confirmed) << "the two never connected";
    EXPECT_LE(*shown, c.shown);
    EXPECT_LE(*confirmed, c.confirmed);
  }
}

}  // namespace
}  // namespace solvenby
