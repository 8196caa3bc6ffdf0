// Finding and connecting peers: a met target costs nothing, regtest without
// listed peers does no lookup, failed addresses wait for the next empty
// discovery, and DNS results are cut to 200.
#include "btc_sync/p2p/peer_set.h"

#include <gtest/gtest.h>

#include "btc_sync/testing/scripted_peer.h"

namespace solvenby {
namespace {

using btc_sync_test::ScriptConn;
using btc_sync_test::ScriptedPeer;

struct FakeResolver : p2p::Resolver {
  std::vector<std::string> asked;
  std::vector<SocketAddress> answer_each;
  std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t,
                                     std::chrono::milliseconds) override {
    asked.push_back(host);
    return answer_each;
  }
};

// A loopback address nothing listens on: connecting is refused at once.
SocketAddress closed_port(std::uint8_t last, std::uint16_t port = 1) {
  return SocketAddress::v4(IpAddress::v4(127, 0, 0, last), port);
}

PeerSet make_set(std::vector<SocketAddress> listed, bool only, p2p::NetworkTable net,
                 FakeResolver& resolver) {
  PeerSetOptions o;
  o.peers = std::move(listed);
  o.only_these_peers = only;
  o.network = std::move(net);
  o.hash_key[0] = 1;
  PeerSetEnv env;
  env.resolver = &resolver;
  return PeerSet(std::move(o), env);
}

void honest(ScriptConn& c) {
  if (!c.handshake()) return;
  while (c.read()) {
  }
}

TEST(RunPeers, TargetsAndRegtestWithoutPeers) {
  FakeResolver resolver;
  PeerSet none = make_set({}, false, p2p::litecoin_network(LtcNetwork::Regtest), resolver);
  EXPECT_TRUE(none.run_peers(0));
  EXPECT_EQ(none.run_peers(1), fail(NoPeer{}));
  EXPECT_TRUE(resolver.asked.empty());

  ScriptedPeer a(honest);
  ScriptedPeer b(honest);
  PeerSet set = make_set({a.address(), b.address()}, true,
                         p2p::litecoin_network(LtcNetwork::Regtest), resolver);
  ASSERT_TRUE(set.run_peers(2));
  EXPECT_EQ(set.connected_count(), 2u);
  EXPECT_EQ(set.address(0), a.address());  // listed order
  EXPECT_EQ(set.address(1), b.address());
  // A target already met opens nothing further.
  EXPECT_TRUE(set.run_peers(2));
  EXPECT_EQ(a.accepted() + b.accepted(), 2);
  EXPECT_TRUE(resolver.asked.empty());
  // A dropped peer is not tried again while other candidates exist.
  set.drop(a.address());
  EXPECT_EQ(set.connected_count(), 1u);
  EXPECT_TRUE(set.failed_addresses().contains(a.address()));
}

TEST(RunPeers, RefusingPeerWaitsForAnEmptyDiscovery) {
  FakeResolver resolver;
  PeerSet set = make_set({closed_port(1)}, true, p2p::litecoin_network(LtcNetwork::Main), resolver);
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));
  EXPECT_TRUE(set.failed_addresses().contains(closed_port(1)));
  // No usable candidate: the failed set is cleared...
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));
  EXPECT_TRUE(set.failed_addresses().empty());
  // ...and the third call tries the peer again.
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));
  EXPECT_TRUE(set.failed_addresses().contains(closed_port(1)));
  EXPECT_TRUE(resolver.asked.empty());  // only the listed peers
}

TEST(RunPeers, PeerWithoutFiltersIsNotTriedAgain) {
  ScriptedPeer no_filters([](ScriptConn& c) { c.handshake(0x09); });
  FakeResolver resolver;
  PeerSet set =
      make_set({no_filters.address()}, true, p2p::litecoin_network(LtcNetwork::Regtest), resolver);
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));
  EXPECT_TRUE(set.failed_addresses().contains(no_filters.address()));
  EXPECT_EQ(no_filters.accepted(), 1);
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));  // clears, tries nothing
  EXPECT_EQ(no_filters.accepted(), 1);
}

TEST(RunPeers, SeedsGiveAtMost200CandidatesInHashOrder) {
  p2p::NetworkTable net = p2p::litecoin_network(LtcNetwork::Test);  // three seeds
  ASSERT_EQ(net.seeds.size(), 3u);
  // Three seeds of 100 addresses each, all different, all refusing.
  std::vector<SocketAddress> all;
  for (std::uint8_t s = 0; s < 3; ++s)
    for (std::uint16_t i = 0; i < 100; ++i)
      all.push_back(SocketAddress::v4(IpAddress::v4(127, 1, s, static_cast<std::uint8_t>(i)), 1));
  struct Seeds : FakeResolver {
    std::vector<SocketAddress> all;
    std::size_t next = 0;
    std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t,
                                       std::chrono::milliseconds) override {
      asked.push_back(host);
      std::vector<SocketAddress> out(all.begin() + static_cast<std::ptrdiff_t>(next),
                                     all.begin() + static_cast<std::ptrdiff_t>(next + 100));
      next += 100;
      return out;
    }
  } seeds;
  seeds.all = all;
  PeerSetOptions o;
  o.peers = {closed_port(3)};
  o.network = net;
  PeerSetEnv env;
  env.resolver = &seeds;
  PeerSet set(o, env);
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));
  EXPECT_EQ(seeds.asked, net.seeds);
  EXPECT_EQ(set.failed_addresses().size(), 201u);  // the listed one and 200 of 300
}

TEST(RunPeers, VersionMessage) {
  FakeResolver resolver;
  PeerSet set = make_set({}, true, p2p::litecoin_network(LtcNetwork::Main), resolver);
  const p2p::Version v = set.version_for(closed_port(1));
  EXPECT_EQ(v.version, 70016);
  EXPECT_EQ(v.services, 0u);
  EXPECT_EQ(v.user_agent, "/solvenby:0.1/");
  EXPECT_FALSE(v.relay);
  EXPECT_EQ(v.start_height, 0);
  EXPECT_EQ(v.receiver.ip[10], 0xff);
  EXPECT_EQ(v.receiver, v.sender);
  EXPECT_NE(v.nonce, set.version_for(closed_port(2)).nonce);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

TEST(RunPeers, ShutdownAllEndsABlockedWaitAndConnectsNothingMore) {
  // A peer that never answers a request: the wait would last its 10 s.
  auto mute = [](btc_sync_test::ScriptConn& c) {
    if (!c.handshake()) return;
    while (c.read()) {
    }
  };
  ScriptedPeer a(mute);
  ScriptedPeer b(mute);
  FakeResolver resolver;
  PeerSet set = make_set({a.address(), b.address()}, true,
                         p2p::litecoin_network(LtcNetwork::Regtest), resolver);
  ASSERT_TRUE(set.run_peers(1));
  std::optional<PeerResult<std::vector<BtcBlockHeader>>> reply;
  std::jthread waiter([&] { reply = set.peer(0).request_headers({Hash256{}}); });
  set.shutdown_all();
  waiter.join();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(*reply);
  // Nothing further is connected once shut down.
  set.drop(a.address());
  EXPECT_EQ(set.run_peers(1), fail(NoPeer{}));
  EXPECT_EQ(b.accepted(), 0);
}

}  // namespace
}  // namespace solvenby
