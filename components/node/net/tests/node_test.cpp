// The node over loopback: greeting and registration, version agreement,
// peers cut off for stalling, oversized or wrong greetings, bans, stop.
#include "node/net/node.h"

#include <poll.h>

#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using namespace node_testing;
using namespace std::chrono_literals;

// Only the handshake deadline is shortened; the other options keep their defaults. 300 ms is far
// below the 5 s the caller waits for the close, so a slow machine has plenty of slack.
NodeOptions short_deadlines() {
  NodeOptions o;
  o.handshake_timeout = 300ms;
  return o;
}

TEST(NodeGreeting, RegistersThePeerAndRunsItsSession) {
  TestNode t;
  ScriptedPeer peer(t.port());
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(peer.greet());
  EXPECT_EQ(peer.node_hello.version, 29u);
  // The node's version word is also the nonce by which it knows itself. Its high half 0x5350001F
  // ends in 0x1F, which is 31, while the Hello's plain version field still says 29.
  EXPECT_EQ(peer.node_hello.version_word, t.node->hello_nonce());
  EXPECT_EQ(t.node->hello_nonce() >> 32, 0x5350001Fu);
  // Registration may land after greet() returns, so the list is polled before row 0 is read.
  ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));
  const PeerRow row = t.node->peer_list()[0];
  // The session's version comes from the word (31), not from the version field (29).
  EXPECT_EQ(row.version, 31u);
  EXPECT_EQ(row.height, 7u);
  EXPECT_TRUE(row.inbound);
  EXPECT_FALSE(row.client);

  ASSERT_TRUE(peer.send(Message(Message::Ping{99})));
  auto pong = peer.read();
  ASSERT_TRUE(pong.has_value());
  ASSERT_NE(pong->get<Message::Pong>(), nullptr);
  EXPECT_EQ(pong->get<Message::Pong>()->nonce, 99u);

  peer.close();
  // Leaving the peer list and giving back the admission slot are separate steps, so each is waited
  // for.
  EXPECT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
  EXPECT_TRUE(eventually([&] { return t.node->admission().inbound_count() == 0; }));
}

TEST(NodeGreeting, AgreesTheVersionFromTheHelloWord) {
  struct Case {
    const char* name;
    std::uint64_t word;
    std::optional<std::uint32_t> registered;  // none: ended quietly
  };
  // The last word carries 31 (0x1F) in its high half, but without the 0x5350 above it that the
  // node's own word has, so it doesn't count as an offer of 31.
  const Case cases[] = {
      {"marker with 31", protocol::version_word(5, 31), 31},
      {"marker with 30", protocol::version_word(5, 30), 30},
      // 29 can't take the format-5 headers regtest has from its first block.
      {"marker with 29", protocol::version_word(5, 29), std::nullopt},
      {"no marker", 0x0000001F00000005ull, std::nullopt},
  };
  TestNode t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(t.port());
    ASSERT_TRUE(peer.ok());
    // greet() is true only if the node acknowledged the Hello, which must happen in just those
    // cases that end up registered.
    const bool acked = peer.greet(c.word);
    EXPECT_EQ(acked, c.registered.has_value());
    if (c.registered) {
      ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));
      EXPECT_EQ(t.node->peer_list()[0].version, *c.registered);
    } else {
      EXPECT_TRUE(closed_by_peer(peer.raw()));
    }
    peer.close();
    // The next case reads row 0 of a one-row list. Without this wait it could find the peer of the
    // case before and compare the wrong version.
    ASSERT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
  }
}

TEST(NodeGreeting, EndsConnectionsThatBreakTheGreeting) {
  struct Case {
    const char* name;
    // The node is passed in as well because one case has to send back that node's own nonce.
    std::function<void(ScriptedPeer&, Node&)> act;
  };
  const Case cases[] = {
      {"first message over 64 bytes",
       [](ScriptedPeer& p, Node&) {
         Message::Addr addr;
         for (int i = 0; i < 4; ++i) addr.addresses.push_back({});
         (void)p.send(Message(addr));
       }},
      {"first message not a Hello", [](ScriptedPeer& p, Node&) { (void)p.send(Message::Ping{1}); }},
      {"our own nonce",
       [](ScriptedPeer& p, Node& n) {
         Message::Hello h;
         // The nonce differs from node to node, so it is read from the running one. A Hello that
         // carries it looks to the node like a connection to itself.
         h.version_word = n.hello_nonce();
         (void)p.send(Message(h));
       }},
      {"wrong magic",
       [](ScriptedPeer& p, Node&) {
         // The frame is a well-formed Hello encoded under a foreign magic, so it is the magic that
         // ends the connection.
         Bytes f = frame::encode(Message(Message::Hello{}), 0x01020304, 31).value();
         (void)p.send_raw(f);
       }},
      {"garbage", [](ScriptedPeer& p, Node&) { (void)p.send_raw(Bytes(40, 0xEE)); }},
  };
  TestNode t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(t.port());
    ASSERT_TRUE(peer.ok());
    // Reading this first shows that the connection got as far as the greeting, so the close below
    // answers the case's act and not an earlier failure.
    ASSERT_TRUE(peer.read().has_value());  // the node's Hello
    c.act(peer, *t.node);
    EXPECT_TRUE(closed_by_peer(peer.raw()));
    EXPECT_TRUE(t.node->peer_list().empty());
  }
  // Checked once after the loop: every refused connection must have returned its slot, or bad
  // greetings would use up the inbound places.
  EXPECT_TRUE(eventually([&] { return t.node->admission().inbound_count() == 0; }));
}

TEST(NodeGreeting, CutsOffAPeerThatNeverFinishesTheHandshake) {
  TestNode t(short_deadlines());
  Socket silent = dial_loopback(t.port());
  // A bare socket that has sent nothing already holds an inbound slot, which is why the handshake
  // needs a deadline to free it.
  ASSERT_TRUE(eventually([&] { return t.node->admission().inbound_count() == 1; }));
  EXPECT_TRUE(closed_by_peer(silent, 5'000ms));
  EXPECT_TRUE(eventually([&] { return t.node->admission().inbound_count() == 0; }));
}

TEST(NodeGreeting, DiallingAFullNodeRegistersOnBothSides) {
  TestNode far;
  TestNode near;
  // A value from connect() doesn't yet mean a registered peer; the greeting finishes later, so
  // both lists are polled.
  ASSERT_TRUE(near.node->connect(far.address).has_value());
  ASSERT_TRUE(eventually([&] { return near.node->peer_list().size() == 1; }));
  ASSERT_TRUE(eventually([&] { return far.node->peer_list().size() == 1; }));
  EXPECT_FALSE(near.node->peer_list()[0].inbound);
  EXPECT_TRUE(far.node->peer_list()[0].inbound);
  EXPECT_EQ(near.node->admission().outbound_count(), 1u);
}

TEST(NodeGreeting, ANodeDiallingItselfEndsQuietly) {
  TestNode t;
  // The dial itself succeeds. The connection ends afterwards, in the greeting, where both ends
  // hold the same nonce, so neither side may list a peer or keep a slot.
  ASSERT_TRUE(t.node->connect(t.address).has_value());
  EXPECT_TRUE(eventually([&] {
    return t.node->admission().outbound_count() == 0 && t.node->admission().inbound_count() == 0;
  }));
  EXPECT_TRUE(t.node->peer_list().empty());
}

TEST(NodeBans, ABannedAddressIsRefusedAtTheListenerAndAtTheDial) {
  TestNode t;
  ScriptedPeer peer(t.port());
  ASSERT_TRUE(peer.greet());
  ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));
  auto handle = t.node->peer(t.node->peer_list()[0].number);
  ASSERT_NE(handle, nullptr);
  // This peer dialled in, so the ban is stored under its address alone and covers a later
  // connection from any port.
  t.node->ban_peer(*handle, "it misbehaved in a test");
  EXPECT_TRUE(t.node->is_banned(PeerKey::inbound(IpAddress::v4(127, 0, 0, 1))));

  // A new connection from the banned address is closed before any byte.
  Socket again = dial_loopback(t.port());
  EXPECT_TRUE(closed_by_peer(again));
  // The inbound ban names the address, not a socket address to dial.
  EXPECT_FALSE(t.node->is_banned(PeerKey::outbound(t.address)));
  auto banned_dial = SocketAddress::v4(IpAddress::v4(127, 0, 0, 9), 1);
  // A handle built by hand, with an empty socket, is enough here: an outbound ban is keyed by the
  // socket address that was dialled.
  t.node->ban_for_bad_work(PeerHandle(
      PeerHandleInit{banned_dial, Socket(), {}, 31, Direction::Outbound, ClientRole::None, 0, 0}));
  auto r = t.node->connect(banned_dial);
  ASSERT_FALSE(r.has_value());
  // The error text shows that the ban refused the dial, rather than a failed connection to a port
  // where the test has no listener.
  EXPECT_EQ(r.error().text, "that peer is banned");
}

TEST(NodeConnect, SixteenOutboundSlotsThenTheLimit) {
  TestNode t;
  std::vector<ConnectionSlot> held;
  for (int i = 0; i < 16; ++i) {
    // Each slot counts for as long as its object lives, so the vector keeps all sixteen taken
    // while connect() is tried. No real connection is needed to fill the limit.
    auto s = t.node->admission().admit(IpAddress::v4(10, 0, 0, 1), nullptr);
    ASSERT_TRUE(s.has_value());
    held.push_back(std::move(*s));
  }
  auto r = t.node->connect(t.address);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "connection limit reached");
  // Destroying the slots is what gives the places back.
  held.clear();
  EXPECT_EQ(t.node->admission().outbound_count(), 0u);
}

TEST(NodeListen, Ipv6ListenerRefusesAMappedAddress) {
  TestNode t;
  std::array<std::uint8_t, 16> mapped{};
  mapped[10] = mapped[11] = 0xff;
  mapped[12] = 127;
  mapped[15] = 1;
  auto r = t.node->listen_ipv6(SocketAddress{IpAddress::v6(mapped), 0, 0, 0});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "not an IPv6 address");
}

TEST(NodeMaintenance, PingsLivePeersAndDropsSilentOnes) {
  // The node keeps a pointer to this clock and its callback refers to the counter below, so both
  // are declared before the node and outlive it.
  ManualClock wall(1'700'000'000);
  NodeOptions o;
  o.wall = &wall;
  int rebroadcasts = 0;
  o.rebroadcast_votes = [&](Node&) { ++rebroadcasts; };
  TestNode t(o);
  t.node->maintenance_pass();  // an empty table still runs the finality work
  EXPECT_EQ(rebroadcasts, 1);

  ScriptedPeer peer(t.port());
  ASSERT_TRUE(peer.greet());
  ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));

  wall.set_unix_seconds(1'700'000'120);  // exactly at the limit: pinged
  t.node->maintenance_pass();
  auto ping = peer.read();
  ASSERT_TRUE(ping.has_value());
  ASSERT_NE(ping->get<Message::Ping>(), nullptr);
  // The ping's nonce is the wall clock's seconds at the time of the pass.
  EXPECT_EQ(ping->get<Message::Ping>()->nonce, 1'700'000'120u);

  // The peer read the ping but sent no Pong, so it was last heard at 1'700'000'000. That is now
  // 121 seconds ago, one past the limit, and the pass drops it.
  wall.set_unix_seconds(1'700'000'121);
  t.node->maintenance_pass();
  EXPECT_TRUE(closed_by_peer(peer.raw()));
  EXPECT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
  // One call for each of the three passes, whether the table was empty, held a live peer or held
  // one to drop.
  EXPECT_EQ(rebroadcasts, 3);
}

TEST(NodeSendQueue, APeerThatStopsReadingIsCutOffAndItsQueueStaysBounded) {
  NodeOptions o;
  o.write_deadline_base = std::chrono::seconds(1);
  TestNode t(o);
  ScriptedPeer peer(t.port());
  ASSERT_TRUE(peer.greet());
  ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));
  auto handle = t.node->peer(t.node->peer_list()[0].number);
  ASSERT_NE(handle, nullptr);

  // Relay 1 MiB frames at a peer that reads nothing: the control budget
  // refuses the frame that would pass 12 MiB and cuts the peer off.
  const Bytes frame(1 << 20, 0x42);
  // At most 64 MiB is offered, far more than the budget. With nothing written out yet, twelve
  // frames fill 12 MiB exactly and the thirteenth is refused; whatever the writer moves into the
  // socket buffers only delays that.
  for (int i = 0; i < 64 && !handle->queue.closed(); ++i) {
    handle->send_encoded(frame);
    EXPECT_LE(handle->queue.queued_bytes(), kControlBudget);
  }
  EXPECT_TRUE(handle->queue.closed());
  EXPECT_TRUE(closed_by_peer(peer.raw()));
  EXPECT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
}

TEST(NodeSendQueue, AStalledWriteEndsAtItsDeadline) {
  NodeOptions o;
  o.write_deadline_base = std::chrono::seconds(1);
  TestNode t(o);
  ScriptedPeer peer(t.port());
  ASSERT_TRUE(peer.greet());
  ASSERT_TRUE(eventually([&] { return t.node->peer_list().size() == 1; }));
  auto handle = t.node->peer(t.node->peer_list()[0].number);
  ASSERT_NE(handle, nullptr);
  // Small frames (a one-second deadline each) fed to a peer that reads
  // nothing: once the socket buffers are full a write stalls past its
  // deadline and the writer cuts the peer off.
  const Bytes frame(16'000, 0x42);
  // Bounds the loop, so a write that never times out fails the expectations below instead of
  // hanging the test.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!handle->queue.closed() && std::chrono::steady_clock::now() < give_up) {
    // Feeding pauses at the data budget, so the cut-off comes from the stalled write and not from
    // a refused frame as in the test above.
    if (handle->queue.queued_bytes() < kDataBudget) {
      handle->send_encoded(frame);
    } else {
      ::poll(nullptr, 0, 5);
    }
  }
  EXPECT_TRUE(eventually([&] { return t.node->peer_list().empty(); }));
  EXPECT_TRUE(handle->queue.closed());
}

TEST(NodeStop, EndsEveryThreadOfManyNodes) {
  // The chain store's own background threads start with the first store of
  // the process and stay; they are not the node's.
  { TestNode warm_up; }
  const std::size_t tasks_before = live_tasks();
  const std::size_t fds_before = open_fds();
  for (int round = 0; round < 8; ++round) {
    TestNode far;
    TestNode near;
    near.node->spawn_maintenance();
    near.node->start(std::vector<SocketAddress>{far.address});
    ASSERT_TRUE(eventually([&] { return far.node->peer_list().size() == 1; }));
    ScriptedPeer idle(far.port());  // left mid-greeting
    // Stopped while one connection is established and another is stuck in its greeting, so stop()
    // has to wake threads blocked in both states.
    near.node->stop();
    far.node->stop();
    EXPECT_TRUE(near.node->peer_list().empty());
    EXPECT_TRUE(far.node->peer_list().empty());
    // A stopped node must refuse new dials, or a late one would start a thread that nobody joins.
    auto late = near.node->connect(far.address);
    EXPECT_FALSE(late.has_value());
  }
  EXPECT_EQ(live_tasks(), tasks_before);
  EXPECT_EQ(open_fds(), fds_before);
}

// A node whose session asks it to stop, then waits for the test's word.
struct SelfStoppingNode {
  SelfStoppingNode() {
    NodeOptions o;
    // The session captures this object's address, so the object has to stay where it was built.
    o.session = [this](SessionContext&) -> Result<void, IoError> {
      t->node->stop();  // the node is made before any peer can connect
      // Reached only if stop() returns on the session's own thread; a stop() that tried to join
      // its caller would never get here.
      stopped = true;
      while (!release) ::poll(nullptr, 0, 1);
      ended = true;
      return {};
    };
    t.emplace(std::move(o));
    t->node->spawn_maintenance();
  }
  // Connects a peer and waits until its session has stopped the node.
  void stop_from_the_session() {
    ScriptedPeer peer(t->port());
    ASSERT_TRUE(peer.ok());
    (void)peer.greet();  // may see the connection shut as the session stops the node
    ASSERT_TRUE(eventually([&] { return stopped.load(); }));
  }
  std::atomic<bool> stopped{false};
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  // Declared last so that it is destroyed first: the node's threads are joined while the flags the
  // session reads still exist.
  std::optional<TestNode> t;
};

// The node's other threads end at once; the asking one is not detached but
// left to the owner, whose stop() or destructor joins it.
TEST(NodeStop, AStopFromTheNodesOwnSessionIsJoinedByTheOwner) {
  { TestNode warm_up; }
  const std::size_t tasks_before = live_tasks();
  for (const bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor ? "destructor" : "stop");
    SelfStoppingNode n;
    n.stop_from_the_session();
    // A failed ASSERT inside the helper leaves only the helper, so the result is checked again
    // here.
    ASSERT_TRUE(n.stopped);
    EXPECT_TRUE(n.t->node->stopping());
    // The one thread left is the session that called stop(), still waiting for release.
    EXPECT_EQ(n.t->node->live_threads(), 1u);
    // Has to come before the join below, which would otherwise wait for ever on the session's
    // loop.
    n.release = true;
    if (by_destructor) {
      n.t->node.reset();
    } else {
      n.t->node->stop();
      EXPECT_EQ(n.t->node->live_threads(), 0u);
    }
    // Read without polling: the join has already returned, so the session must have run to its
    // end.
    EXPECT_TRUE(n.ended);
    n.t.reset();
    EXPECT_EQ(live_tasks(), tasks_before);
  }
}

TEST(NodeCreate, AFailingRandomSourceFailsAndWipesTheKey) {
  struct Broken final : RandomSource {
    bool fill(std::span<std::uint8_t>) const override { return false; }
  } broken;
  chain_testing::TempDir dir;
  auto chain = ChainState::create(dir / "chain", regtest());
  ASSERT_TRUE(chain.has_value());
  NodeOptions o;
  o.random = &broken;
  std::array<std::uint8_t, 32> secret{};
  // The key comes from fixed bytes, so the broken source first matters inside Node::create(),
  // which must return an error and not a node.
  secret.fill(7);
  auto n = Node::create(std::move(*chain), StaticKeypair::from_secret(secret), o);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().kind, IoErrorKind::Other);
}

}  // namespace
}  // namespace solvenby
