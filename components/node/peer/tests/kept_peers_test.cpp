// The set peers' redial schedule: due at once when new or lost, a back-off
// doubling from 1 s to 4 s while dials fail, reset once connected, no
// second dial while one runs or while a connected socket may still be
// greeting, and an explicit dial past the back-off.
#include "node/peer/kept_peers.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

using namespace std::chrono_literals;

const SocketAddress kA = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 40001);
const SocketAddress kB = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 40002);
constexpr KeptPeers::Duration kHandshake = 10s;

Clock::TimePoint at(KeptPeers::Duration d) { return Clock::TimePoint(d); }

using Addresses = std::vector<SocketAddress>;

TEST(KeptPeers, AFailingPeerIsDialledAgainAfterADoublingBoundedBackOff) {
  KeptPeers k;
  EXPECT_TRUE(k.add(kA));
  EXPECT_FALSE(k.add(kA));
  EXPECT_EQ(k.addresses(), Addresses{kA});

  KeptPeers::Duration now = 100s;
  EXPECT_EQ(k.take_due(at(now), {}), Addresses{kA});  // new: at once
  EXPECT_EQ(k.take_due(at(now), {}), Addresses{});     // still being dialled
  // The waits after each failed dial, in seconds.
  for (const int wait : {1, 2, 4, 4, 4}) {
    SCOPED_TRACE(wait);
    k.dial_ended(kA, at(now), false, kHandshake);
    EXPECT_EQ(k.take_due(at(now + std::chrono::seconds(wait) - 1ms), {}), Addresses{});
    now += std::chrono::seconds(wait);
    EXPECT_EQ(k.take_due(at(now), {}), Addresses{kA});
  }
}

TEST(KeptPeers, APeerLostAfterBeingConnectedIsDueAtOnceWithItsBackOffReset) {
  KeptPeers k;
  k.add(kA);
  k.add(kB);
  KeptPeers::Duration now = 100s;
  ASSERT_EQ(k.take_due(at(now), {}), (Addresses{kA, kB}));
  // A's socket connected: no second dial while its greeting may run.
  k.dial_ended(kA, at(now), true, kHandshake);
  k.dial_ended(kB, at(now), false, kHandshake);
  for (int i = 0; i < 5; ++i) k.dial_ended(kB, at(now), false, kHandshake);  // B's back-off grown
  EXPECT_EQ(k.take_due(at(now + 3s), {}), Addresses{});
  // Both registered as peers a while later: nothing is dialled, back-offs reset.
  now += 60s;
  EXPECT_EQ(k.take_due(at(now), {kA, kB}), Addresses{});
  EXPECT_EQ(k.take_due(at(now + 5s), {kA, kB}), Addresses{});
  // Both gone: dialled at the next look, then 1 s after a failure.
  now += 10s;
  EXPECT_EQ(k.take_due(at(now), {}), (Addresses{kA, kB}));
  k.dial_ended(kA, at(now), false, kHandshake);
  k.dial_ended(kB, at(now), false, kHandshake);
  EXPECT_EQ(k.take_due(at(now + 1s), {}), (Addresses{kA, kB}));
}

TEST(KeptPeers, AnExplicitDialSkipsTheBackOffButNotAPeerADialUnderWayOrAGreeting) {
  KeptPeers k;
  EXPECT_FALSE(k.take_now(kA, at(100s), {}));  // not kept
  k.add(kA);
  EXPECT_FALSE(k.take_now(kA, at(100s), {kA}));  // a peer already
  ASSERT_TRUE(k.take_now(kA, at(100s), {}));
  EXPECT_FALSE(k.take_now(kA, at(100s), {}));        // under way
  EXPECT_EQ(k.take_due(at(100s), {}), Addresses{});  // under way
  for (int i = 0; i < 6; ++i) {
    k.dial_ended(kA, at(100s), false, kHandshake);
    ASSERT_TRUE(k.take_now(kA, at(100s), {}));
  }
  // The explicit dial started the back-off afresh: 1 s after its failure.
  k.dial_ended(kA, at(100s), false, kHandshake);
  EXPECT_EQ(k.take_due(at(101s), {}), Addresses{kA});
  // A socket that connected may still be greeting: no second dial before
  // the handshake's time is up.
  k.dial_ended(kA, at(101s), true, kHandshake);
  EXPECT_FALSE(k.take_now(kA, at(110s), {}));
  EXPECT_TRUE(k.take_now(kA, at(111s), {}));
}

}  // namespace
}  // namespace solvenby
