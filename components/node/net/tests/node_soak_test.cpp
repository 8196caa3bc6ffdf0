// Many scripted connections opening, misbehaving and closing in a loop; the
// node must still serve a well-behaved peer afterwards and leave no thread
// or descriptor behind once stopped.
#include <gtest/gtest.h>

#include "node/net/node.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using namespace node_testing;
using namespace std::chrono_literals;

TEST(NodeSoak, MisbehavingConnectionsLeaveTheNodeServing) {
  // The chain store's own background threads start with the first store of
  // the process and stay; they are not the node's.
  { TestNode warm_up; }
  const std::size_t tasks_before = live_tasks();
  const std::size_t fds_before = open_fds();
  {
    NodeOptions o;
    o.handshake_timeout = 200ms;
    TestNode t(o);
    for (int round = 0; round < 60; ++round) {
      switch (round % 6) {
        case 0: {  // connects and says nothing until the handshake deadline
          Socket s = dial_loopback(t.port());
          EXPECT_TRUE(closed_by_peer(s, 5'000ms));
          break;
        }
        case 1: {  // closes at once
          Socket s = dial_loopback(t.port());
          break;
        }
        case 2: {  // garbage instead of a handshake
          Socket s = dial_loopback(t.port());
          const Bytes junk(300, 0xAB);
          (void)::send(s.fd(), junk.data(), junk.size(), MSG_NOSIGNAL);
          EXPECT_TRUE(closed_by_peer(s, 5'000ms));
          break;
        }
        case 3: {  // an oversized greeting
          ScriptedPeer p(t.port());
          ASSERT_TRUE(p.ok());
          (void)p.read();
          (void)p.send(Message(Message::Addr{std::vector<PeerAddress>(10)}));
          EXPECT_TRUE(closed_by_peer(p.raw(), 5'000ms));
          break;
        }
        case 4: {  // registers, then sends a frame with a bad checksum
          ScriptedPeer p(t.port());
          ASSERT_TRUE(p.greet());
          Bytes f = frame::encode(Message(Message::Ping{1}), regtest().magic, 31).value();
          f[9] ^= 0xFF;
          (void)p.send_raw(f);
          EXPECT_TRUE(closed_by_peer(p.raw(), 5'000ms));
          break;
        }
        case 5: {  // registers, floods pings without reading, leaves
          ScriptedPeer p(t.port());
          ASSERT_TRUE(p.greet());
          for (int i = 0; i < 200; ++i) {
            if (!p.send(Message(Message::Ping{static_cast<std::uint64_t>(i)}))) break;
          }
          p.close();
          break;
        }
      }
    }
    ASSERT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
    ASSERT_TRUE(eventually([&] { return t.node->admission().inbound_count() == 0; }));

    ScriptedPeer good(t.port());
    ASSERT_TRUE(good.greet());
    ASSERT_TRUE(good.send(Message(Message::Ping{4242})));
    auto pong = good.read();
    ASSERT_TRUE(pong.has_value());
    ASSERT_NE(pong->get<Message::Pong>(), nullptr);
    EXPECT_EQ(pong->get<Message::Pong>()->nonce, 4242u);
    good.close();
    t.node->stop();
  }
  EXPECT_EQ(live_tasks(), tasks_before);
  EXPECT_EQ(open_fds(), fds_before);
}

}  // namespace
}  // namespace solvenby
