// Two chats meet and talk through real relays: three regtest test nodes on
// loopback, each with a relay store in its own temporary folder and a low
// difficulty. The invite's hello, the welcome and the texts travel by relay
// rounds; what was read is deleted from the relays; a text leaves the outbox
// once more than half of its relays hold it, and a relay that went away is
// backed off.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat_sync/round/relay_round.h"
#include "chat_sync/testing/relay_node.h"
#include "consensus/base/network_params.h"
#include "messaging/machine/chat_machine.h"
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

constexpr std::uint64_t kNow = 1'800'000'000;
constexpr int kRelayBits = 2;
using testing::RelayNode;
using testing::texts;

class RelayRoundProcessTest : public messaging::testing::StoreFixture {
 protected:
  struct Chat {
    std::unique_ptr<ChatStore> store;
    std::unique_ptr<SyncState> state;
  };

  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(std::make_unique<RelayNode>(folder() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
    alice = make("alice.db", 1, "Alice", names);
    bob = make("bob.db", 2, "Bob", {names[0], names[1]});
  }
  void TearDown() override {
    alice = {};
    bob = {};
    for (auto& n : nodes) {
      if (n) {
        EXPECT_TRUE(n->process.stop().has_value());
      }
    }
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

  SyncRound run(Chat& c, std::uint64_t now) {
    SyncRound r;
    auto ok = sync_mailboxes(*c.state, *c.store, now, r);
    EXPECT_TRUE(ok) << ok.error().text();
    return r;
  }

  // What the relay at `name` still holds in the chat's mailboxes there.
  std::size_t held_for(Chat& c, const std::string& name, std::uint64_t now) {
    auto link = lookup_relay(LookupSettings{true, NetworkParams::of(Network::regtest).magic},
                             resolver, name, false);
    EXPECT_TRUE(link);
    if (!link) return 0;
    auto status = (*link)->status();
    EXPECT_TRUE(status);
    if (!status) return 0;
    auto polls = c.store->relays().mailboxes_for_relay(name, status->relay_id, status->client_key, now);
    EXPECT_TRUE(polls);
    std::vector<MailboxRef> refs;
    for (const auto& p : *polls) refs.push_back({p.public_key, p.signature});
    std::size_t held = 0;
    for (std::size_t i = 0; i < refs.size(); i += kMaxRefsPerFetch) {
      auto read = read_pages(
          **link, std::span(refs).subspan(i, std::min(kMaxRefsPerFetch, refs.size() - i)), 0);
      EXPECT_TRUE(read);
      if (read) held += read->items.size();
    }
    return held;
  }

  // A delete goes to its relay without an answer, so a new connection can
  // be served before the relay has taken in the deletes of the one before:
  // what it holds, looked at again for a few seconds until it is `want`.
  std::size_t held_once_settled(Chat& c, const std::string& name, std::uint64_t now, std::size_t want) {
    std::size_t held = held_for(c, name, now);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held != want && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      held = held_for(c, name, now);
    }
    return held;
  }

  SystemResolver resolver;
  std::vector<std::unique_ptr<RelayNode>> nodes;
  std::vector<std::string> names;
  Chat alice, bob;
};

TEST_F(RelayRoundProcessTest, TwoChatsMeetTalkAndOutlastAFailedRelay) {
  // First rounds pin each side's relays (all of them answer).
  EXPECT_TRUE(run(alice, kNow).problems.empty());
  EXPECT_TRUE(run(bob, kNow).problems.empty());
  EXPECT_EQ(alice.store->relays().relay_pins()->size(), 3u);

  const messaging::Invite invite = *messaging::ChatMachine(*alice.store).new_invite(kNow, 86400);
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).accept_invite(invite, kNow));
  SyncRound r = run(bob, kNow + 1);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();

  r = run(alice, kNow + 2);
  ASSERT_EQ(r.events.size(), 1u);
  const auto* connected = std::get_if<ChatEvent::Connected>(&r.events[0].event);
  ASSERT_NE(connected, nullptr);
  const std::int64_t to_bob = connected->contact;

  // The welcome and both fallback keys pass; the rounds settle.
  std::vector<ChatEvent> at_bob;
  std::uint64_t now = kNow + 3;
  for (int i = 0; i < 6; ++i, now += 40) {
    r = run(bob, now);
    for (ChatEvent& e : r.events) at_bob.push_back(std::move(e));
    run(alice, now + 1);
  }
  ASSERT_FALSE(at_bob.empty());
  EXPECT_TRUE(std::holds_alternative<ChatEvent::Answered>(at_bob[0].event));
  EXPECT_TRUE(alice.store->outbox().ready_outbox()->empty());
  EXPECT_TRUE(bob.store->outbox().ready_outbox()->empty());
  const std::int64_t to_alice =
      (*bob.store->contacts().contact_by_key(alice.store->account().curve25519()))->id;

  // Texts both ways, read and deleted from the relays.
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(to_alice, TextBody{"hi Alice"}, now));
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(to_alice, TextBody{"on three relays"}, now));
  EXPECT_EQ(run(bob, now).sent, 2u);
  EXPECT_EQ(held_for(alice, names[2], now), 2u);
  r = run(alice, now + 1);
  EXPECT_EQ(texts(r.events), (std::vector<std::string>{"hi Alice", "on three relays"}));
  for (const std::string& n : names) EXPECT_EQ(held_once_settled(alice, n, now + 1, 0), 0u) << n;
  ASSERT_TRUE(messaging::ChatMachine(*alice.store).send(to_bob, TextBody{"hi Bob"}, now + 2));
  run(alice, now + 2);
  EXPECT_EQ(texts(run(bob, now + 3).events), std::vector<std::string>{"hi Bob"});

  // The third relay goes away. Bob's next text is held by two of Alice's
  // three relays, which is enough; the one that failed is backed off.
  ASSERT_TRUE(nodes[2]->process.stop().has_value());
  nodes[2].reset();
  now += 10;
  ASSERT_TRUE(messaging::ChatMachine(*bob.store).send(to_alice, TextBody{"two of three"}, now));
  r = run(bob, now);
  EXPECT_EQ(r.sent, 1u);
  EXPECT_EQ(r.waiting, 0u);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].rfind(names[2] + ": ", 0), 0u) << r.problems[0];
  EXPECT_EQ(bob.state->backoff.at(names[2]).retry_at, now + 60);
  r = run(alice, now + 1);
  EXPECT_EQ(texts(r.events), std::vector<std::string>{"two of three"});
  EXPECT_EQ(alice.state->backoff.at(names[2]).retry_at, now + 61);

  // Alice's text to Bob's two relays while one of them is gone: one holds
  // it, not more than half, so it stays and the other is tried again.
  ASSERT_TRUE(nodes[1]->process.stop().has_value());
  nodes[1].reset();
  now += 100;
  const auto held = *messaging::ChatMachine(*alice.store).send(to_bob, TextBody{"half"}, now);
  r = run(alice, now);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(r.waiting, 1u);
  EXPECT_NE(std::find(r.problems.begin(), r.problems.end(),
                      "a message is held by 1 of its 2 relays; the others are tried again"),
            r.problems.end());
  EXPECT_EQ(alice.state->held.at(held[0].id).relays,
            (std::set<std::string, std::less<>>{names[0]}));
  EXPECT_EQ(alice.store->outbox().ready_outbox()->size(), 1u);
  // Bob reads it from the relay that has it.
  EXPECT_EQ(texts(run(bob, now + 1).events), std::vector<std::string>{"half"});
}

}  // namespace
}  // namespace solvenby::chat_sync
