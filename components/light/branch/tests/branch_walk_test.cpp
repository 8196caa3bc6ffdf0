// Branch walks over a stored active chain with a side branch.
#include "light/branch/branch_walk.h"

#include <gtest/gtest.h>

#include "light/testing/header_chain.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;

// The active chain runs to height 12; a side branch leaves it at height 5
// and reaches height 9.
class BranchWalkTest : public light_testing::StoreTest {
 protected:
  BranchWalkTest() : store(open_store()) {
    // fork() is called between the two growths of main, so the chains share the blocks up to 5 and
    // differ above: 5 + 4 puts side's tip at 9, 5 + 7 puts main's at 12.
    main.extend(5);
    side = main.fork();
    side.extend(4, 9);
    main.extend(7);
    EXPECT_TRUE(store.accept_headers(main.headers(), 1'800'000'000));
    // The first five headers are common to both chains and already stored with main, so they are
    // left out.
    std::vector<HeaderWithProof> above(side.headers().begin() + 5, side.headers().end());
    EXPECT_TRUE(store.insert_header(above, 1'800'000'000));
    // Makes main the active chain whatever the side headers did before, as the tests count on.
    EXPECT_TRUE(store.switch_active(main.tip_id()));
  }
  HeaderChain main;
  HeaderChain side;
  HeaderStore store;
};

TEST_F(BranchWalkTest, WalksToTheForkPoint) {
  auto b = branch::walk_to_active(store, side.tip_id());
  ASSERT_TRUE(b && *b) << (b ? "" : b.error().message());
  EXPECT_EQ((*b)->fork_height, 5u);
  EXPECT_EQ((*b)->tip_height, 9u);
  EXPECT_EQ((*b)->hashes,
            (std::vector<Hash256>{side.id_at(6), side.id_at(7), side.id_at(8), side.id_at(9)}));
  // hash_at: the active chain up to the fork point, the branch above it.
  struct Case {
    std::uint64_t height;
    std::optional<Hash256> want;
  };
  // 5 is the last height read from the active chain and 6 the first from the branch, at index 6 -
  // 5 - 1 = 0. Height 10 gives index 4 in a list of four, so none.
  const Case cases[] = {{0, main.id_at(0)},
                        {5, main.id_at(5)},
                        {6, side.id_at(6)},
                        {9, side.tip_id()},
                        {10, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(branch::hash_at(**b, store, c.height).value(), c.want);
  }

  // An active tip has nothing above its fork point.
  auto on = branch::walk_to_active(store, main.id_at(8));
  ASSERT_TRUE(on && *on);
  EXPECT_TRUE((*on)->hashes.empty());
  EXPECT_EQ((*on)->fork_height, 8u);
  EXPECT_EQ((*on)->tip_height, 8u);

  // A tip that is not stored is an error; the empty answer is kept for a branch through an invalid
  // header.
  auto unknown = branch::walk_to_active(store, Hash256{{4}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "header store is damaged: a branch tip is not stored");
}

TEST_F(BranchWalkTest, ABranchThroughAnInvalidHeaderIsPassedOver) {
  // The fork point is active: the invalid mark there does not matter.
  ASSERT_TRUE(store.mark_invalid(main.id_at(5)));
  auto b = branch::walk_to_active(store, side.tip_id());
  ASSERT_TRUE(b && *b);
  ASSERT_TRUE(store.mark_invalid(side.id_at(7)));
  // A bad block in the middle of the branch gives a successful result with nothing in it, so the
  // two levels are checked apart.
  b = branch::walk_to_active(store, side.tip_id());
  ASSERT_TRUE(b);
  EXPECT_FALSE(*b);
  // The tip itself marked.
  b = branch::walk_to_active(store, side.id_at(7));
  ASSERT_TRUE(b);
  EXPECT_FALSE(*b);
}

TEST_F(BranchWalkTest, NearnessOnOneBranch) {
  struct Case {
    const char* name;
    Hash256 a, b;
    bool want;
  };
  // 12 - 6 = 6 is the largest distance accepted; 12 - 5 = 7 is refused though both blocks are on
  // the active chain. The side tip at 9 steps back once to side's block at 8, which is not main's.
  const Case cases[] = {
      {"six apart", main.id_at(12), main.id_at(6), true},
      {"six apart, other order", main.id_at(6), main.id_at(12), true},
      {"seven apart", main.id_at(12), main.id_at(5), false},
      {"itself", main.id_at(3), main.id_at(3), true},
      {"branch and its fork point", side.tip_id(), main.id_at(5), true},
      {"other branches", side.tip_id(), main.id_at(8), false},
      {"same height, other branches", side.tip_id(), main.id_at(9), false},
      {"not stored", Hash256{{1}}, main.id_at(3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(branch::same_branch_within(store, c.a, c.b).value(), c.want);
  }
}

TEST_F(BranchWalkTest, BackingCountsNetworkGroups) {
  const auto at = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint16_t port) {
    return NodeEndpoint::v4(IpAddress::v4(a, b, c, 1), port);
  };
  // Two groups count: 10.1, once for its two nodes, and 10.2. main's tip at 12 is only three above
  // the target at 9, so the walk refuses it and not the distance.
  const std::vector<std::pair<NodeEndpoint, Hash256>> announced = {
      {at(10, 1, 1, 1), side.tip_id()}, {at(10, 1, 2, 2), side.id_at(8)},  // the same /16
      {at(10, 2, 1, 1), side.id_at(7)},                                    // another /16
      {at(10, 3, 1, 1), Hash256{{1}}},                                     // not stored
      {at(10, 4, 1, 1), main.tip_id()},                                    // another branch
  };
  EXPECT_EQ(branch::backing_groups(store, announced, side.tip_id()).value(), 2u);
  EXPECT_EQ(branch::backing_groups(store, {}, side.tip_id()).value(), 0u);
  // IPv4 mapped into IPv6 groups as IPv4.
  std::array<std::uint8_t, 16> mapped{};
  // Ten zero bytes and two of 0xff mark an IPv4 address mapped into IPv6. net_group unwraps it and
  // finds the first two octets 10 and 1, as in the plain address.
  mapped[10] = mapped[11] = 0xff;
  mapped[12] = 10;
  mapped[13] = 1;
  EXPECT_EQ(branch::net_group(NodeEndpoint{IpAddress::v6(mapped), 1, 0, 0}),
            branch::net_group(at(10, 1, 9, 3)));
}

TEST(ForkIsOld, HalfTheReorganisationWindow) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    const char* name;
    const NetworkParams* params;
    std::uint64_t time;
    bool old;
  };
  // The comparison is strict, so 34'530 seconds is not yet old and 34'531 is. A time ahead of now
  // counts as no time passed, and regtest answers before its time of 0 is looked at.
  const Case cases[] = {
      {"exactly half the window", &main, now - 34'530, false},
      {"a second more", &main, now - 34'531, true},
      {"testnet", &NetworkParams::of(Network::testnet), now - 34'531, true},
      {"in the future", &main, now + 5, false},
      {"regtest", &NetworkParams::of(Network::regtest), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(branch::fork_is_old(c.time, now, *c.params), c.old);
  }
}

}  // namespace
}  // namespace solvenby
