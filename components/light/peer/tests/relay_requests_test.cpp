// The chat relay exchanges on a node connection: each takes the one reply
// that answers it, skips the rest, and leaves the connection open when it
// fails.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "light/peer/relay_channel.h"
#include "light/peer/testing/scripted_node.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using test::kTestMagic;
using test::NodeSession;
using test::ScriptedNode;

template <class T>
T expire(ManualClock& clock, std::future<T>& f) {
  while (f.wait_for(10ms) != std::future_status::ready) clock.advance(16s);
  return f.get();
}

Hash256 id(std::uint8_t b) {
  return Hash256{{b}};
}

class RelayRequestsTest : public ::testing::Test {
 protected:
  std::shared_ptr<LightPeer> dial(const ScriptedNode& node) {
    LightPeerOptions o;
    o.clock = &clock;
    auto p = LightPeer::connect_for_relay(node.endpoint(), kTestMagic, 7, o);
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    return p ? *p : nullptr;
  }
  ManualClock clock;
};

TEST_F(RelayRequestsTest, EachExchangeTakesItsReply) {
  RelayGreeting greeting;
  greeting.relay_key = id(5);
  greeting.retention_secs = 86'400;
  std::atomic<bool> greet{true};
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (m.get<Message::RelayHello>()) {
      // Unrelated traffic first; then the reply.
      s.send(Message::Ping{3});
      s.send(Message::RelayHelloReply{greet ? std::optional(greeting) : std::nullopt});
    } else if (auto* p = m.get<Message::RelayPut>()) {
      s.send(Message::RelayPutResult{p->relay_id, id(9), PostResult::MailboxFull});
    } else if (m.get<Message::RelayFetch>()) {
      RelayEnvelope e;
      e.relay_id = id(1);
      e.envelope = Bytes{1, 2, 3};
      s.send(Message::RelayItems{{e}, true});
    }
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  LightPeerRelayChannel channel(peer);

  auto hello = channel.hello({});
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(*hello, greeting);
  greet = false;
  hello = channel.hello({});
  ASSERT_TRUE(hello);
  EXPECT_FALSE(*hello);

  Message::RelayPut put;
  put.relay_id = id(1);
  auto result = channel.put(put, id(1), id(9));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, PostResult::MailboxFull);

  auto page = channel.fetch({});
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->first.size(), 1u);
  EXPECT_EQ(page->first[0].envelope, (Bytes{1, 2, 3}));
  EXPECT_TRUE(page->second);
}

// A result for another envelope, or a reply of another kind, is skipped:
// without the awaited reply the exchange waits out its 15 s, and the
// connection stays open for the next one.
TEST_F(RelayRequestsTest, OtherRepliesAreSkippedUntilTheDeadline) {
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (auto* p = m.get<Message::RelayPut>()) {
      s.send(Message::RelayPutResult{p->relay_id, id(8), PostResult::Stored});
    } else if (m.get<Message::RelayFetch>()) {
      s.send(Message::RelayHelloReply{});
      s.send(Message::RelayPutResult{});
    } else if (m.get<Message::RelayHello>()) {
      s.send(Message::RelayHelloReply{});
    }
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  const std::string late = node.endpoint().to_string() + " did not answer in time";

  auto put = std::async(std::launch::async, [&] { return peer->relay_put({}, Hash256{}, id(9)); });
  auto r = expire(clock, put);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), late);
  auto fetch = std::async(std::launch::async, [&] { return peer->relay_fetch({}); });
  auto f = expire(clock, fetch);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), late);

  EXPECT_FALSE(peer->closed());
  EXPECT_TRUE(peer->relay_hello({}));
}

// The results of other puts sent back to back with the awaited one (a late
// answer to an earlier request, say): each is skipped and the awaited one
// still answers the put, at once.
TEST_F(RelayRequestsTest, TheAwaitedResultRightBehindOthersIsTaken) {
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (auto* p = m.get<Message::RelayPut>()) {
      s.send(Message::RelayPutResult{p->relay_id, id(7), PostResult::Stored});
      s.send(Message::RelayPutResult{p->relay_id, id(8), PostResult::RelayFull});
      s.send(Message::RelayPutResult{p->relay_id, id(9), PostResult::AlreadyHeld});
    }
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  for (int round = 0; round < 20; ++round) {
    auto put = std::async(std::launch::async, [&] { return peer->relay_put({}, Hash256{}, id(9)); });
    // The clock stands still: only a dropped result would let it run out.
    if (put.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the awaited result was dropped in round " << round;
      (void)expire(clock, put);
      return;
    }
    auto r = put.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, PostResult::AlreadyHeld);
  }
}

TEST_F(RelayRequestsTest, AConnectionClosedDuringTheWaitIsDisconnected) {
  ScriptedNode node([&](const Message& m, NodeSession& s) {
    if (m.get<Message::RelayFetch>()) s.close();
  });
  auto peer = dial(node);
  ASSERT_TRUE(peer);
  auto f = peer->relay_fetch({});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), node.endpoint().to_string() + " disconnected");
}

}  // namespace
}  // namespace solvenby
