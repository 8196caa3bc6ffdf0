// The relay round over relays kept in memory: two chats meet and talk
// through them; the reading side against foreign items, endless pages and
// envelopes that can't be read; the posting side's majority rule, refusals,
// rising stamps, put-offs and a store that fails late.
#include "chat_sync/round/relay_round.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat_sync/testing/fixed_resolver.h"
#include "chat_sync/testing/memory_relay.h"
#include "common/mutex.h"
#include "light/peer/testing/scripted_node.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_invites.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"
#include "messaging/testing/db_probe.h"
#include "messaging/testing/store_access.h"
#include "messaging/testing/store_fixture.h"
#include "messaging/testing/two_stores.h"

namespace solvenby::chat_sync {
namespace {

using messaging::ChatEvent;
using messaging::ChatStore;
using messaging::Delivery;
using messaging::TextBody;
using testing::MemoryRelay;
using testing::MemoryRelays;

constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";
const std::string kC = "c.example:3";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

std::string text_of(const ChatEvent& e) {
  const auto* m = std::get_if<ChatEvent::NewMessage>(&e.event);
  if (m == nullptr) return "<not a message>";
  const auto* t = std::get_if<TextBody>(&m->message->payload.body);
  return t ? t->text : "<not a text>";
}

std::vector<std::string> texts(const SyncRound& r) {
  std::vector<std::string> out;
  for (const ChatEvent& e : r.events)
    if (std::holds_alternative<ChatEvent::NewMessage>(e.event)) out.push_back(text_of(e));
  return out;
}

// A fixed random source: every byte the same.
struct SameBytes final : RandomSource {
  explicit SameBytes(std::uint8_t b) : byte(b) {}
  bool fill(std::span<std::uint8_t> out) const override {
    std::fill(out.begin(), out.end(), byte);
    return true;
  }
  std::uint8_t byte;
};

// One chat with its relay state.
struct Chat {
  std::unique_ptr<ChatStore> store;
  std::unique_ptr<SyncState> state;
};

class RelayRoundTest : public messaging::testing::StoreFixture {
 protected:
  void SetUp() override {
    relays.add(kA, fill(0xa1));
    relays.add(kB, fill(0xb2));
    relays.add(kC, fill(0xc3));
    alice = make("alice", 1, "Alice", {kA, kB, kC});
    bob = make("bob", 2, "Bob", {kA, kB});
  }

  Chat make(const std::string& file, std::uint8_t key, const std::string& name,
            const messaging::RelayList& own) {
    Chat c;
    auto s = messaging::testing::make_chat(folder() / (file + ".db"), key, name);
    EXPECT_TRUE(s) << s.error().message();
    if (!s) return c;
    c.store = std::move(*s);
    EXPECT_TRUE(c.store->relays().set_relays(own, kNow));
    for (const std::string& n : own)
      EXPECT_TRUE(c.store->relays().pin_relay(n, relays.by_name.at(n)->identity));
    c.state = std::make_unique<SyncState>(relays.opener());
    c.state->random = &random;
    return c;
  }

  SyncRound run(Chat& c, std::uint64_t now) {
    SyncRound r;
    auto ok = sync_mailboxes(*c.state, *c.store, now, r);
    EXPECT_TRUE(ok) << ok.error().text();
    return r;
  }

  // Alice and Bob as contacts, met without the relays; their ids of each other.
  messaging::testing::Connected meet() {
    auto met = messaging::testing::connect(*alice.store, *bob.store, kNow);
    EXPECT_TRUE(met) << met.error().message();
    return met ? *met : messaging::testing::Connected{};
  }

  std::size_t items_on(const std::string& name) const {
    return relays.by_name.at(name)->items.size();
  }
  MemoryRelay& relay(const std::string& name) { return *relays.by_name.at(name); }

  SameBytes random{0};  // put-offs of 2 s (1 s for group traffic)
  MemoryRelays relays;
  Chat alice, bob;
};

TEST_F(RelayRoundTest, TwoChatsMeetAndTalkThroughTheRelays) {
  const messaging::Invite invite = *messaging::ChatMachine(*alice.store).new_invite(kNow, 86400);
  const Delivery hello = *messaging::ChatMachine(*bob.store).accept_invite(invite, kNow);
  ASSERT_EQ(hello.relays, (messaging::RelayList{kA, kB, kC}));

  // Bob's hello goes to the invite's three relays and leaves his outbox.
  SyncRound r = run(bob, kNow);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_EQ(r.waiting, 0u);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  for (const std::string& n : {kA, kB, kC}) EXPECT_EQ(items_on(n), 1u) << n;
  EXPECT_TRUE(bob.store->outbox().ready_outbox()->empty());

  // Alice reads it from all three (the copies after the first are seen
  // already) and clears them; her welcome goes out at once.
  r = run(alice, kNow + 1);
  ASSERT_EQ(r.events.size(), 1u);
  const auto* connected = std::get_if<ChatEvent::Connected>(&r.events[0].event);
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(r.dropped, 0u);
  EXPECT_GE(r.sent, 1u);
  for (const MemoryRelay::Item& i : relay(kC).items)
    EXPECT_NE(wire::sha256(i.envelope), wire::sha256(hello.envelope));

  // Rounds on both sides until both outboxes are empty.
  std::uint64_t now = kNow + 2;
  std::vector<ChatEvent> at_bob;
  for (int i = 0; i < 6; ++i, now += 5) {
    SyncRound b = run(bob, now);
    for (ChatEvent& e : b.events) at_bob.push_back(std::move(e));
    run(alice, now + 1);
  }
  ASSERT_FALSE(at_bob.empty());
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Answered>(at_bob[0].event));
  EXPECT_TRUE(alice.store->outbox().ready_outbox()->empty());
  EXPECT_TRUE(bob.store->outbox().ready_outbox()->empty());

  // Texts both ways; every relay is empty once they are read.
  const std::int64_t to_bob = connected->contact;
  const std::int64_t to_alice =
      (*bob.store->contacts().contact_by_key(alice.store->account().curve25519()))->id;
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(to_alice, TextBody{"hi Alice"}, now));
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(to_alice, TextBody{"how are you"}, now));
  r = run(bob, now);
  EXPECT_EQ(r.sent, 2u);
  r = run(alice, now + 1);
  EXPECT_EQ(texts(r), (std::vector<std::string>{"hi Alice", "how are you"}));
  ASSERT_TRUE(messaging::ChatMachine(*alice.store).send(to_bob, TextBody{"fine"}, now + 2));
  run(alice, now + 2);
  r = run(bob, now + 3);
  EXPECT_EQ(texts(r), std::vector<std::string>{"fine"});
  for (const std::string& n : {kA, kB, kC}) EXPECT_EQ(items_on(n), 0u) << n;
  EXPECT_EQ(alice.store->outbox().messages(to_bob, 10)->size(), 3u);
}

TEST_F(RelayRoundTest, ForeignItemsStayAndEndlessPagesStopAtTwentyABatch) {
  meet();
  // Enough contacts and open invites that Alice's mailboxes on one relay
  // need two fetches.
  std::vector<Chat> others;
  for (int i = 0; i < 14; ++i) {
    others.push_back(
        make("other" + std::to_string(i), static_cast<std::uint8_t>(10 + i), "Other", {kA}));
    ASSERT_TRUE(messaging::testing::connect(*alice.store, *others.back().store, kNow));
  }
  std::size_t polls = 0;
  for (int i = 0; i < 50 && polls <= kMaxRefsPerFetch; ++i) {
    ASSERT_TRUE(messaging::ChatMachine(*alice.store).new_invite(kNow, 86400));
    polls = alice.store->relays().mailboxes_for_relay(kA, fill(0xa1), fill(0), kNow)->size();
  }
  ASSERT_GT(polls, kMaxRefsPerFetch);

  // Relay A answers every fetch with one new foreign item and "more".
  std::uint64_t seq = 0;
  relay(kA).on_list = [&](std::span<const MailboxRef>,
                          std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    RelayPage p;
    p.items.push_back({fill(0x77), ++seq, 0, Bytes(40, 1)});
    p.more = true;
    return p;
  };
  SyncRound r = run(alice, kNow + 1);
  std::vector<std::size_t> expect(20, kMaxRefsPerFetch);
  expect.insert(expect.end(), 20, polls - kMaxRefsPerFetch);
  EXPECT_EQ(relay(kA).fetches, expect);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.dropped, 0u);
  EXPECT_TRUE(relay(kA).drops.empty());  // nothing foreign is deleted
  // The other relays answered each batch with one empty page.
  EXPECT_EQ(relay(kB).fetches.size(), 2u);
}

TEST_F(RelayRoundTest, UnreadableEnvelopesAreDroppedAndFailedReadsStay) {
  const auto met = meet();
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"kept for later"}, kNow));
  run(alice, kNow);  // pins the server keys before faults are armed
  run(bob, kNow);
  // Only relay A is read; garbage lies under one of Alice's mailboxes there.
  relay(kB).up = false;
  relay(kC).up = false;
  const auto polls = *alice.store->relays().mailboxes_for_relay(kA, fill(0xa1), fill(0), kNow);
  const Hash256 garbage_id = chat_relay::relay_id(fill(0xa1), polls[0].polled_address);
  relay(kA).items.push_back({garbage_id, 999, Bytes(48, 7)});
  ASSERT_EQ(items_on(kA), 2u);

  // Alice's store fails its first write: the text can't be read yet and
  // stays on the relay; the garbage can never be read and goes.
  messaging::testing::WriteFaults faults(messaging::testing::StoreAccess::db(*alice.store));
  ASSERT_TRUE(faults.ok());
  faults.fail_at(1);
  SyncRound r = run(alice, kNow + 1);
  EXPECT_EQ(r.dropped, 1u);
  EXPECT_EQ(r.identity_changed, 0u);
  ASSERT_EQ(r.problems.size(), 3u);  // B and C are down
  EXPECT_EQ(r.problems[2].rfind(std::string(kNotReadYet), 0), 0u) << r.problems[2];
  EXPECT_TRUE(texts(r).empty());
  ASSERT_EQ(items_on(kA), 1u);
  EXPECT_NE(relay(kA).items[0].envelope, Bytes(48, 7));

  faults.fail_at(0);
  relay(kB).up = true;
  relay(kC).up = true;
  r = run(alice, kNow + 62);
  EXPECT_EQ(texts(r), std::vector<std::string>{"kept for later"});
  EXPECT_EQ(r.dropped, 0u);
  for (const std::string& n : {kA, kB, kC}) EXPECT_EQ(items_on(n), 0u) << n;
}

// The answers of Alice's three relays to Bob's text decide whether it
// leaves Bob's outbox.
TEST_F(RelayRoundTest, MoreThanHalfOfTheRelaysDecide) {
  using P = RelayPostResult;
  struct Case {
    const char* what;
    std::vector<P> answers;  // relays A, B, C
    bool delivered;
    std::vector<std::string> problems;
  };
  const std::string held = "a message is held by 1 of its 3 relays; the others are tried again";
  const std::string full = "the relay is full for now; tried again later";
  const std::string size = "refused a message of that size";
  const std::vector<Case> cases = {
      {"two of three", {P::Stored, P::Stored, P::RelayFull}, true, {kC + ": " + full}},
      {"one of three, the others full",
       {P::Stored, P::RelayFull, P::RelayFull},
       false,
       {kB + ": " + full, kC + ": " + full, held}},
      {"one of three, the others refuse for good",
       {P::AlreadyHeld, P::BadSize, P::BadSize},
       true,
       {kB + ": " + size, kC + ": " + size}},
      {"none took it",
       {P::RelayFull, P::MailboxFull, P::RateLimited},
       false,
       {kA + ": " + full,
        kB + ": the mailbox there is full until its owner's app collects; tried again later",
        kC + ": too many messages from this computer just now; tried again later"}},
  };
  const auto met = meet();
  std::uint64_t now = kNow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t i = 0; i < 3; ++i) {
      const P answer = c.answers[i];
      relay(std::vector{kA, kB, kC}[i]).on_post = [answer](const Hash256&, ByteView) {
        return std::optional<Result<RelayPostResult, SyncError>>(answer);
      };
    }
    const auto sent = *messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{c.what}, now);
    ASSERT_EQ(sent.size(), 1u);
    SyncRound r = run(bob, now);
    EXPECT_EQ(r.problems, c.problems);
    EXPECT_EQ(r.sent, c.delivered ? 1u : 0u);
    EXPECT_EQ(r.waiting, c.delivered ? 0u : 1u);
    EXPECT_EQ(bob.store->outbox().ready_outbox()->size(), c.delivered ? 0u : 1u);
    if (!c.delivered) {
      // Having been answered it waits a minute before its next try.
      EXPECT_EQ(bob.state->retry_at.at(sent[0].id), now + 60);
      EXPECT_EQ(r.wake_at, now + 60);
      ASSERT_TRUE(bob.store->outbox().delete_outbox_item(sent[0].id));
    }
    now += 10;
  }
}

TEST_F(RelayRoundTest, AnItemHeldByTooFewGoesAfterThreeDays) {
  const auto met = meet();
  relay(kB).on_post = [](const Hash256&, ByteView) {
    return std::optional<Result<RelayPostResult, SyncError>>(RelayPostResult::RelayFull);
  };
  relay(kC).up = false;
  const auto sent = *messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"slow"}, kNow);
  SyncRound r = run(bob, kNow);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(bob.state->held.at(sent[0].id).relays, (std::set<std::string, std::less<>>{kA}));
  const std::size_t posts_at_a = relay(kA).posts.size();

  // Its put-off doubles while it stays; A, which holds it, is not asked again.
  std::uint64_t now = kNow;
  for (std::uint64_t expect : {120u, 240u}) {
    now = *r.wake_at;
    r = run(bob, now);
    EXPECT_EQ(r.sent, 0u);
    EXPECT_EQ(bob.state->retry_at.at(sent[0].id), now + expect);
  }
  EXPECT_EQ(relay(kA).posts.size(), posts_at_a);

  // Three days after A took it, it is delivered all the same.
  r = run(bob, kNow + kHeldWaitSecs);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_TRUE(bob.store->outbox().ready_outbox()->empty());
  EXPECT_TRUE(bob.state->held.empty());
  EXPECT_TRUE(bob.state->retry_at.empty());
}

TEST_F(RelayRoundTest, AnItemEveryRelayRefusesForGoodIsDeleted) {
  const auto met = meet();
  for (const std::string& n : {kA, kB})
    relay(n).on_post = [](const Hash256&, ByteView) {
      return std::optional<Result<RelayPostResult, SyncError>>(RelayPostResult::Refused);
    };
  relay(kC).difficulty = 23;  // after the raise on BadStamp the stamp would need 25 bits
  relay(kC).on_post = [](const Hash256&, ByteView) {
    return std::optional<Result<RelayPostResult, SyncError>>(RelayPostResult::BadStamp);
  };
  const auto sent = *messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"nobody wants it"}, kNow);
  // The first stamp for C is taken from the cache, so no work is done here.
  const Delivery& d = sent[0];
  ASSERT_EQ(d.relays, (messaging::RelayList{kA, kB, kC}));
  const Hash256 at_c = chat_relay::relay_id(fill(0xc3), d.addresses[2]);
  bob.state->stamps[StampKey{at_c, wire::sha256(d.envelope),
                             chat_relay::required_stamp_bits(23, d.envelope)}] = 5;
  SyncRound r = run(bob, kNow);
  EXPECT_EQ(r.problems, (std::vector<std::string>{
                            kA + ": refused it as not a valid post for that channel",
                            kB + ": refused it as not a valid post for that channel",
                            kC + ": asks for more work than allowed", std::string(kRefusedByAll)}));
  EXPECT_EQ(relay(kC).posts.size(), 1u);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(r.waiting, 0u);
  EXPECT_TRUE(bob.store->outbox().ready_outbox()->empty());
}

TEST_F(RelayRoundTest, BadStampIsRetriedWithRisingBits) {
  const auto met = meet();
  relay(kA).on_post = [](const Hash256&, ByteView) {
    return std::optional<Result<RelayPostResult, SyncError>>(RelayPostResult::BadStamp);
  };
  // C asks for more on the second greeting, then less again.
  relay(kC).next_difficulties = {0, 6, 1};
  relay(kC).on_post = [this](const Hash256&,
                             ByteView) -> std::optional<Result<RelayPostResult, SyncError>> {
    if (relay(kC).posts.size() < 3) return RelayPostResult::BadStamp;
    return std::nullopt;
  };
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"work"}, kNow));
  SyncRound r = run(bob, kNow);
  // A: three posts, each stamp at least two bits above the one before.
  ASSERT_EQ(relay(kA).posts.size(), 3u);
  EXPECT_GE(relay(kA).posts[1].bits, 2u);
  EXPECT_GE(relay(kA).posts[2].bits, 4u);
  // C: the second status named 6, the next 1; the bits never fall.
  ASSERT_EQ(relay(kC).posts.size(), 3u);
  EXPECT_GE(relay(kC).posts[1].bits, 6u);
  EXPECT_GE(relay(kC).posts[2].bits, 8u);
  EXPECT_EQ(relay(kC).items.size(), 1u);
  // A refused for now, B and C hold it: two of three.
  EXPECT_EQ(r.sent, 1u);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
}

TEST_F(RelayRoundTest, ARelayAskingForTooMuchWorkIsBackedOff) {
  const auto met = meet();
  relay(kA).difficulty = 25;
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"hi"}, kNow));
  SyncRound r = run(bob, kNow);
  // Refused as an own relay, then not asked again for posting.
  EXPECT_EQ(r.problems, (std::vector<std::string>{kA + ": asks for more work than allowed",
                                                  kA + ": failed recently; tried again later"}));
  EXPECT_TRUE(relay(kA).posts.empty());
  EXPECT_EQ(bob.state->backoff.at(kA).retry_at, kNow + 60);
  EXPECT_EQ(r.sent, 1u);  // B and C took it
}

// One contact's item that its relays keep refusing does not hold back the
// others: once answered it waits a minute, and the next round's first
// answer goes to another contact.
TEST_F(RelayRoundTest, ARefusedContactDoesNotHoldBackTheOthers) {
  Chat carol = make("carol", 3, "Carol", {kA, kB});
  const auto met = meet();
  auto met_carol = messaging::testing::connect(*alice.store, *carol.store, kNow);
  ASSERT_TRUE(met_carol) << met_carol.error().message();
  // What the stores queue of themselves goes out first.
  const std::uint64_t t0 = kNow + 200;
  for (std::uint64_t t = kNow; t < t0; t += 40) {
    run(alice, t);
    run(bob, t + 1);
    run(carol, t + 2);
  }
  ASSERT_TRUE(alice.store->outbox().ready_outbox()->empty());

  const auto to_bob = *messaging::ChatMachine(*alice.store).send(met.alice_sees_bob, TextBody{"to Bob"}, t0);
  const auto to_carol =
      *messaging::ChatMachine(*alice.store).send(met_carol->alice_sees_bob, TextBody{"to Carol"}, t0);
  std::set<Hash256> bob_ids;
  for (std::size_t i = 0; i < to_bob[0].relays.size(); ++i)
    bob_ids.insert(
        chat_relay::relay_id(relay(to_bob[0].relays[i]).identity, to_bob[0].addresses[i]));
  for (const std::string& n : {kA, kB})
    relay(n).on_post = [bob_ids](const Hash256& id,
                                 ByteView) -> std::optional<Result<RelayPostResult, SyncError>> {
      if (bob_ids.contains(id)) return RelayPostResult::MailboxFull;
      return std::nullopt;
    };

  // Round 1: Bob's relays answer (full); Carol's item waits 2 s.
  SyncRound r = run(alice, t0);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(alice.state->retry_at.at(to_carol[0].id), t0 + 2);
  EXPECT_EQ(r.wake_at, t0 + 2);
  // Round 2: Bob's item waits its minute, Carol's goes.
  r = run(alice, t0 + 2);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_EQ(alice.store->outbox().ready_outbox()->size(), 1u);
  EXPECT_EQ(r.wake_at, t0 + 60);
  r = run(carol, t0 + 3);
  EXPECT_EQ(texts(r), std::vector<std::string>{"to Carol"});
}

// Texts the user just wrote to two people go in one round: the second is
// not put off behind the first's address, and each counts as posted as
// soon as a relay took it.
TEST_F(RelayRoundTest, WhatTheUserJustWroteGoesInTheNextRound) {
  Chat carol = make("carol", 3, "Carol", {kA, kB});
  const auto met = meet();
  auto met_carol = messaging::testing::connect(*alice.store, *carol.store, kNow);
  ASSERT_TRUE(met_carol) << met_carol.error().message();
  const std::uint64_t t0 = kNow + 200;
  for (std::uint64_t t = kNow; t < t0; t += 40) {
    run(alice, t);
    run(bob, t + 1);
    run(carol, t + 2);
  }
  ASSERT_TRUE(alice.store->outbox().ready_outbox()->empty());
  const auto state_of_last = [&](std::int64_t contact) {
    return alice.store->outbox().messages(contact, 1)->at(0).state;
  };

  // Without being asked for at once, the second address waits.
  (void)*messaging::ChatMachine(*alice.store).send(met.alice_sees_bob, TextBody{"one"}, t0);
  const auto second = *messaging::ChatMachine(*alice.store).send(met_carol->alice_sees_bob, TextBody{"two"}, t0);
  EXPECT_EQ(state_of_last(met.alice_sees_bob), messaging::SendState::Waiting);
  SyncRound r = run(alice, t0);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_TRUE(alice.state->retry_at.contains(second[0].id));
  EXPECT_EQ(state_of_last(met.alice_sees_bob), messaging::SendState::Posted);
  EXPECT_EQ(state_of_last(met_carol->alice_sees_bob), messaging::SendState::Waiting);
  ASSERT_TRUE(r.wake_at.has_value());
  r = run(alice, *r.wake_at);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_EQ(state_of_last(met_carol->alice_sees_bob), messaging::SendState::Posted);

  // Asked for at once, both go in the same round.
  const std::uint64_t t1 = t0 + 100;
  (void)*messaging::ChatMachine(*alice.store).send(met.alice_sees_bob, TextBody{"three"}, t1);
  const auto fourth = *messaging::ChatMachine(*alice.store).send(met_carol->alice_sees_bob, TextBody{"four"}, t1);
  alice.state->post_now.insert(fourth[0].id);
  r = run(alice, t1);
  EXPECT_EQ(r.sent, 2u);
  EXPECT_TRUE(alice.store->outbox().ready_outbox()->empty());
  EXPECT_TRUE(alice.state->post_now.empty());
  EXPECT_EQ(texts(run(carol, t1 + 1)), (std::vector<std::string>{"two", "four"}));
}

// The store fails while the round posts: the round ends with its error,
// and the messages it read before are still reported.
TEST_F(RelayRoundTest, AStoreFailingLateKeepsTheRoundsEvents) {
  const auto met = meet();
  run(alice, kNow);
  const auto text = *messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"read first"}, kNow);
  run(bob, kNow);
  ASSERT_TRUE(messaging::ChatMachine(*alice.store).send(met.alice_sees_bob, TextBody{"posted next"}, kNow));

  messaging::testing::WriteFaults faults(messaging::testing::StoreAccess::db(*alice.store));
  ASSERT_TRUE(faults.ok());
  // The first post arms the fault: the deletion of the delivered item fails.
  relay(kA).on_post = [&](const Hash256&,
                          ByteView) -> std::optional<Result<RelayPostResult, SyncError>> {
    faults.fail_at(1);
    return std::nullopt;
  };
  SyncRound r;
  auto ok = sync_mailboxes(*alice.state, *alice.store, kNow + 1, r);
  ASSERT_FALSE(ok);
  ASSERT_EQ(ok.error().kind(), SyncError::Kind::Chat);
  EXPECT_TRUE(ok.error().chat_error()->is(messaging::ChatError::Kind::Storage));
  EXPECT_EQ(texts(r), std::vector<std::string>{"read first"});
  // Its envelope was taken off the relays before the failure.
  for (const std::string& n : {kA, kB, kC})
    for (const MemoryRelay::Item& i : relay(n).items) EXPECT_NE(i.envelope, text[0].envelope) << n;
}

TEST_F(RelayRoundTest, ARelayThatFailsIsBackedOffAndTheRoundGoesOn) {
  const auto met = meet();
  run(alice, kNow);
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"still here"}, kNow));
  run(bob, kNow);
  relay(kA).on_list = [](std::span<const MailboxRef>,
                         std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    return fail(SyncError::other("127.0.0.1:1 disconnected"));
  };
  SyncRound r = run(alice, kNow + 1);
  EXPECT_EQ(r.problems, std::vector<std::string>{kA + ": 127.0.0.1:1 disconnected"});
  EXPECT_EQ(alice.state->backoff.at(kA).retry_at, kNow + 61);
  EXPECT_EQ(alice.state->link(kA), nullptr);
  EXPECT_EQ(texts(r), std::vector<std::string>{"still here"});  // read on B and C
  // Before its back-off runs out it is not linked again.
  r = run(alice, kNow + 2);
  EXPECT_EQ(r.problems, std::vector<std::string>{kA + ": failed recently; tried again later"});
}

// The round in its steps, the store changed between them as a user may
// while the relays are read: a relay given up meanwhile leaves what was read
// on the relays, unfiled and undeleted, for the next round on the new list.
TEST_F(RelayRoundTest, WhatWasReadWhileTheOwnRelaysChangedStaysOnTheRelays) {
  const auto met = meet();
  run(alice, kNow);
  const auto sent = *messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"wait for me"}, kNow);
  ASSERT_EQ(sent.size(), 1u);
  run(bob, kNow);
  const auto copies = [&] {
    std::size_t n = 0;
    for (const std::string& name : {kA, kB, kC})
      for (const MemoryRelay::Item& i : relay(name).items) n += i.envelope == sent[0].envelope;
    return n;
  };
  const std::size_t held = copies();
  ASSERT_GT(held, 0u);

  SyncRound r;
  auto input = take_round_input(*alice.store, kNow + 1);
  ASSERT_TRUE(input) << input.error().text();
  RoundReads reads = read_relays(*alice.state, std::move(*input), kNow + 1, r);
  EXPECT_FALSE(reads.received.empty());
  ASSERT_TRUE(alice.store->relays().set_relays({kA, kB}, kNow + 1));
  RoundOutbox outbox;
  ASSERT_TRUE(file_reads(*alice.store, reads, kNow + 1, r, outbox));
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(outbox.clearing.empty());
  ASSERT_TRUE(outbox.ready);  // the outbox is still posted
  std::vector<OutboxWrite> writes;
  ASSERT_TRUE(send_round(*alice.state, outbox, kNow + 1, r, writes));
  ASSERT_TRUE(store_posts(*alice.state, *alice.store, writes));
  EXPECT_EQ(copies(), held);

  r = run(alice, kNow + 2);
  EXPECT_EQ(texts(r), std::vector<std::string>{"wait for me"});
}

// Posting leaves its outbox changes to be stored after it; a store that
// fails there forgets the relays holding an item whose posting it did not
// record, so that a later round records it.
TEST_F(RelayRoundTest, OutboxChangesAreStoredAfterPostingAndRetriedAfterAFailure) {
  const auto met = meet();
  const auto sent = *messaging::ChatMachine(*alice.store).send(met.alice_sees_bob, TextBody{"posted"}, kNow);
  ASSERT_EQ(sent.size(), 1u);
  const std::int64_t id = sent[0].id;
  relay(kB).on_post = [](const Hash256&, ByteView) {
    return std::optional<Result<RelayPostResult, SyncError>>(RelayPostResult::RelayFull);
  };
  const auto in_outbox = [&] {
    auto ready = alice.store->outbox().ready_outbox();
    EXPECT_TRUE(ready) << ready.error().message();
    if (!ready) return false;
    for (const Delivery& d : *ready)
      if (d.id == id) return true;
    return false;
  };

  SyncRound r;
  auto input = take_round_input(*alice.store, kNow);
  ASSERT_TRUE(input);
  RoundReads reads = read_relays(*alice.state, std::move(*input), kNow, r);
  RoundOutbox outbox;
  ASSERT_TRUE(file_reads(*alice.store, reads, kNow, r, outbox));
  std::vector<OutboxWrite> writes;
  ASSERT_TRUE(send_round(*alice.state, outbox, kNow, r, writes));
  std::erase_if(writes, [&](const OutboxWrite& w) { return w.id != id; });
  // Held by one of Bob's two relays: readable, not yet delivered.
  EXPECT_TRUE(in_outbox());
  EXPECT_EQ(writes, (std::vector<OutboxWrite>{{OutboxWrite::Kind::Posted, id}}));
  EXPECT_TRUE(alice.state->held.contains(id));

  messaging::testing::WriteFaults faults(messaging::testing::StoreAccess::db(*alice.store));
  ASSERT_TRUE(faults.ok());
  faults.fail_at(1);
  EXPECT_FALSE(store_posts(*alice.state, *alice.store, writes));
  EXPECT_FALSE(alice.state->held.contains(id));
  EXPECT_TRUE(in_outbox());

  faults.fail_at(0);
  relay(kB).on_post = nullptr;
  run(alice, kNow + 120);
  EXPECT_FALSE(in_outbox());
}

TEST_F(RelayRoundTest, AStoreFailingBeforeReadingLeavesTheRoundEmpty) {
  // Linking the relays would pin their server keys: that write fails.
  SyncRound r;
  r.problems.push_back("left over");
  messaging::testing::WriteFaults faults(messaging::testing::StoreAccess::db(*alice.store));
  ASSERT_TRUE(faults.ok());
  faults.fail_at(1);
  auto ok = sync_mailboxes(*alice.state, *alice.store, kNow, r);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_TRUE(r.events.empty());
}

// A relay on the wire that answers every post first with results for
// another id and for another item: the round waits for the result of its
// own item, and the relay counts as holding it.
TEST_F(RelayRoundTest, PostResultsForOtherItemsAreSkipped) {
  Mutex mu;
  std::vector<Hash256> put_ids;
  std::unique_ptr<test::ScriptedNode> node;
  node = std::make_unique<test::ScriptedNode>([&](const Message& m, test::NodeSession& s) {
    if (m.get<Message::RelayHello>()) {
      RelayGreeting g;
      g.relay_key = Hash256{node->key()};
      g.binding = Hash256{s.handshake_hash};
      g.retention_secs = 86'400;
      s.send(Message::RelayHelloReply{g});
    } else if (auto* p = m.get<Message::RelayPut>()) {
      {
        MutexLock lock(mu);
        put_ids.push_back(p->relay_id);
      }
      s.send(Message::RelayPutResult{fill(7), wire::sha256(p->envelope), PostResult::RelayFull});
      s.send(Message::RelayPutResult{p->relay_id, fill(8), PostResult::RelayFull});
      s.send(Message::RelayPutResult{p->relay_id, wire::sha256(p->envelope), PostResult::Stored});
    } else if (m.get<Message::RelayFetch>()) {
      s.send(Message::RelayItems{{}, false});
    }
  });
  // Alice's third relay is the scripted one.
  const std::string wired = "s.test:1";
  const Hash256 wired_key{node->key()};
  testing::FixedResolver resolver;
  resolver.table[wired] = {node->endpoint()};
  const auto memory = relays.opener();
  const auto opener = [&](std::string_view name,
                          bool strict) -> Result<std::unique_ptr<RelayLink>, SyncError> {
    if (name == wired)
      return lookup_relay(LookupSettings{true, test::kTestMagic}, resolver, name, strict);
    return memory(name, strict);
  };
  alice = make("alice2", 4, "Alice", {kA, kB});
  ASSERT_TRUE(alice.store->relays().set_relays({kA, kB, wired}, kNow));
  ASSERT_TRUE(alice.store->relays().pin_relay(wired, wired_key));
  alice.state = std::make_unique<SyncState>(opener);
  bob.state = std::make_unique<SyncState>(opener);
  bob.state->random = &random;
  const auto met = meet();

  const auto sent = *messaging::ChatMachine(*bob.store).send(met.bob_sees_alice, TextBody{"on the wire"}, kNow);
  ASSERT_EQ(sent[0].relays, (messaging::RelayList{kA, kB, wired}));
  SyncRound r = run(bob, kNow);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.sent, 1u);
  {
    MutexLock lock(mu);
    EXPECT_EQ(put_ids, std::vector<Hash256>{chat_relay::relay_id(wired_key, sent[0].addresses[2])});
  }
  // The states' opener refers to this test's resolver.
  alice.state.reset();
  bob.state.reset();
}

}  // namespace
}  // namespace solvenby::chat_sync
