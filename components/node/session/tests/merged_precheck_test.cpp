// The merged-mining proof check of a peer's block before acceptance: a bad
// Monero proof is refused and its sender banned for 24 hours without the
// block reaching acceptance; other blocks go on to acceptance as before;
// the new-seed cache allowance. A native RandomX block's work, hashed
// before the chain lock is taken and found prepared by acceptance.
#include <gtest/gtest.h>

#include "chain/accept/native_work.h"
#include "common/mutex.h"
#include "consensus/pow/monero_proof.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/block_validation.h"
#include "node/session/merged_precheck.h"
#include "node/testing/sync_nodes.h"

namespace solvenby {
namespace {

TEST(SeedStamp, OneNewSeedCacheAMinute) {
  ManualClock clock;
  SeedStamp stamp;
  EXPECT_TRUE(stamp.allow(clock.now()));
  clock.advance(std::chrono::seconds(59));
  EXPECT_FALSE(stamp.allow(clock.now()));
  clock.advance(std::chrono::seconds(1));  // 60 seconds after the first
  EXPECT_TRUE(stamp.allow(clock.now()));
  EXPECT_FALSE(stamp.allow(clock.now()));
}

class MergedPrecheckTest : public ::testing::Test {
 protected:
  static chain_testing::AcceptChain& maker() {
    static chain_testing::AcceptChain m(node_testing::regtest());
    return m;
  }

  void SetUp() override {
    blocks_ = node_testing::shared_chain(maker(), 20);
    node_testing::feed(*a_.node, blocks_);
  }

  // The next block on the tip moved to the RandomX lane with the native
  // seed and the lane's bits, carrying `proof`.
  Block randomx_block(PowProof proof) {
    Block b = maker().next(blocks_.back().id(), /*salt=*/3);
    a_.node->with_chain([&](ChainState& c) {
      const Hash256& parent = b.header.prev_id;
      const std::uint64_t h = c.index_entry(parent)->height + 1;
      b.header.algo = 2;
      b.header.nonce = 0;
      b.header.extra = c.ancestor_at_height(parent, seeds::native_seed_height(h))->bytes;
      b.header.bits = *pow::retarget_lane(2, c.pow_state_at(parent)->lanes, c.params());
    });
    b.proof = std::move(proof);
    return b;
  }

  // What happens to `block` sent by a fresh peer: the session's verdict and
  // how often acceptance was entered.
  struct Outcome {
    SyncFlow flow;
    int accepted;
    bool banned;
  };
  Outcome send(const Block& block, Direction direction) {
    PeerHandleInit init;
    init.direction = direction;
    init.address = SocketAddress::v4(IpAddress::v4(127, 0, 0, ++last_ip_), 4000);
    auto peer = std::make_shared<PeerHandle>(std::move(init));
    int accepted = 0;
    ChainSync sync(*a_.node, 1, peer, a_.node->budget_for(*peer),
                   [&](SessionNode& n, const Block& b, std::uint64_t from) {
                     ++accepted;
                     return accept_peer_block(n, b, from);
                   });
    auto step = sync.on_block(Message::Block{block});
    EXPECT_TRUE(step.has_value());
    return {step.value_or(SyncFlow::Continue), accepted,
            a_.node->is_banned(PeerKey::of(peer->address, direction))};
  }

  // The RandomX hashes add_block made under the chain lock so far.
  std::uint64_t hashed_while_storing() {
    return a_.node->with_chain([](ChainState& c) {
      PowContext& pow = *c.pow_context();
      MutexLock lock(pow.mu);
      return pow.hashed_while_storing;
    });
  }

  // A native RandomX block (no merged proof) on the tip whose work meets
  // (`good`) or misses the lane's target: the first such nonce from `from`,
  // hashed with the node's own caches (and counted nowhere).
  Block native_block(bool good, std::uint64_t from = 0) {
    Block b = randomx_block(PowProof{});
    const U256 target = *pow::lane_target(b.header.bits, 2, node_testing::regtest());
    const Hash256 seed{b.header.extra};
    a_.node->with_chain([&](ChainState& c) {
      PowContext& pow = *c.pow_context();
      MutexLock lock(pow.mu);
      MergedProofRing ring;
      ChainPowEngine engine(pow.engine, ring);
      for (b.header.nonce = from;; ++b.header.nonce) {
        if (engine.check_work(seed, b.header.encode(), target).has_value() == good) return;
      }
    });
    return b;
  }

  node_testing::SyncNode a_;
  std::vector<Block> blocks_;
  std::uint8_t last_ip_ = 1;
};

// A RandomX block whose Monero proof fails is refused before acceptance,
// with the 24-hour ban acceptance itself would give it (for both
// directions, whose seed allowances differ). A block without a merged
// proof, or whose header fails before its proof is looked at, goes on to
// acceptance, which judges it as ever.
TEST_F(MergedPrecheckTest, BadMergedWorkIsRefusedBeforeAcceptance) {
  const Block bad = randomx_block(PowProof{MoneroProof{}});
  // Acceptance's own verdict on the same block: bad work.
  const auto direct = a_.node->with_chain([&](ChainState& c) {
    c.chain_lock().assert_held();  // run by with_chain under the lock
    return c.add_block(bad, chain_testing::kLateNow);
  });
  ASSERT_FALSE(direct.has_value());
  ASSERT_EQ(direct.error().kind, ChainError::Kind::Invalid);
  ASSERT_EQ(direct.error().block.kind, BlockError::Kind::BadMoneroProof);

  Block wrong_bits = bad;
  wrong_bits.header.bits ^= 1;  // a header fault: acceptance bans it for 10 minutes

  struct Case {
    const char* name;
    Block block;
    Direction direction;
    SyncFlow flow;
    int accepted;
    bool banned;
  };
  const Block good = maker().next(blocks_.back().id(), /*salt=*/4);
  for (const Case& c : {Case{"bad proof, inbound", bad, Direction::Inbound, SyncFlow::End, 0, true},
                        Case{"bad proof, outbound", bad, Direction::Outbound, SyncFlow::End, 0, true},
                        Case{"header fault", wrong_bits, Direction::Inbound, SyncFlow::End, 1, true},
                        Case{"no merged proof", good, Direction::Inbound, SyncFlow::Continue, 1,
                             false}}) {
    SCOPED_TRACE(c.name);
    const Outcome o = send(c.block, c.direction);
    EXPECT_EQ(o.flow, c.flow);
    EXPECT_EQ(o.accepted, c.accepted);
    EXPECT_EQ(o.banned, c.banned);
  }
  EXPECT_EQ(node_testing::tip_of(*a_.node), good.id());
}

// The inputs are taken only for a new RandomX-lane block with a Monero
// proof on a known parent.
TEST_F(MergedPrecheckTest, OnlyNewMergedRandomxBlocksAreChecked) {
  const Block merged = randomx_block(PowProof{MoneroProof{}});
  Block orphan = merged;
  orphan.header.prev_id = Hash256{};
  Block lane0 = merged;
  lane0.header.algo = 0;
  a_.node->with_chain([&](ChainState& c) {
    const auto in = merged_proof_inputs(c, merged, chain_testing::kLateNow);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->parent_id, blocks_.back().id());
    EXPECT_EQ(in->lanes.next_height, 21u);
    EXPECT_EQ(in->recent.size(), 11u);
    EXPECT_FALSE(merged_proof_inputs(c, orphan, chain_testing::kLateNow));
    EXPECT_FALSE(merged_proof_inputs(c, lane0, chain_testing::kLateNow));
    EXPECT_FALSE(merged_proof_inputs(c, blocks_.back(), chain_testing::kLateNow));
  });
}

// A native RandomX block's hash is made before the chain lock is taken:
// add_block finds it prepared and hashes nothing itself. Bad work gets
// acceptance's own error without add_block hashing it under the lock, and
// the peer that sent it the bad-work ban; good work is accepted.
TEST_F(MergedPrecheckTest, NativeRandomxWorkIsHashedOutsideTheChainLock) {
  const Block bad = native_block(false);
  const Block good = native_block(true);
  // add_block alone, as before: it hashes under the chain lock.
  const std::uint64_t before = hashed_while_storing();
  const auto direct = a_.node->with_chain([&](ChainState& c) {
    c.chain_lock().assert_held();  // run by with_chain under the lock
    return c.add_block(bad, chain_testing::kLateNow);
  });
  ASSERT_FALSE(direct.has_value());
  ASSERT_EQ(direct.error().kind, ChainError::Kind::Invalid);
  ASSERT_EQ(direct.error().block.kind, BlockError::Kind::InsufficientWork);
  ASSERT_EQ(hashed_while_storing(), before + 1);

  const auto refused = a_.node->accept_block(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, direct.error().kind);
  EXPECT_EQ(refused.error().block, direct.error().block);

  struct Case {
    const char* name;
    Block block;
    SyncFlow flow;
    bool banned;
  };
  for (const Case& c : {Case{"bad work", bad, SyncFlow::End, true},
                        Case{"good work", good, SyncFlow::Continue, false}}) {
    SCOPED_TRACE(c.name);
    const Outcome o = send(c.block, Direction::Inbound);
    EXPECT_EQ(o.flow, c.flow);
    EXPECT_EQ(o.accepted, 1);
    EXPECT_EQ(o.banned, c.banned);
  }
  EXPECT_EQ(node_testing::tip_of(*a_.node), good.id());
  EXPECT_EQ(hashed_while_storing(), before + 1);
  a_.node->with_chain([](ChainState& c) {
    PowContext& pow = *c.pow_context();
    MutexLock lock(pow.mu);
    EXPECT_EQ(pow.prepared.size(), 0u);
  });
}

// The inputs are taken only for a new native RandomX block on a known
// parent; a prepared hash serves only the header it was made for, and
// add_block hashes any other itself.
TEST_F(MergedPrecheckTest, NativeWorkIsPreparedOnlyForTheBlockItWasHashedFor) {
  const Block good = native_block(true);
  Block merged = good;
  merged.proof = PowProof{MoneroProof{}};
  Block orphan = good;
  orphan.header.prev_id = Hash256{};
  Block lane0 = good;
  lane0.header.algo = 0;
  auto in = a_.node->with_chain([&](ChainState& c) {
    EXPECT_FALSE(native_work_inputs(c, merged, chain_testing::kLateNow));
    EXPECT_FALSE(native_work_inputs(c, orphan, chain_testing::kLateNow));
    EXPECT_FALSE(native_work_inputs(c, lane0, chain_testing::kLateNow));
    EXPECT_FALSE(native_work_inputs(c, blocks_.back(), chain_testing::kLateNow));
    return native_work_inputs(c, good, chain_testing::kLateNow);
  });
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->parent_id, blocks_.back().id());
  ASSERT_TRUE(prepare_native_work(good, *in).has_value());

  const Block sibling = native_block(true, good.header.nonce + 1);
  struct Case {
    const char* name;
    const Block& block;
    std::uint64_t hashed;
  };
  for (const Case& c : {Case{"nothing prepared for it", sibling, 1},
                        Case{"prepared", good, 0}}) {
    SCOPED_TRACE(c.name);
    const std::uint64_t was = hashed_while_storing();
    auto r = a_.node->with_chain([&](ChainState& s) {
      s.chain_lock().assert_held();  // run by with_chain under the lock
      return s.add_block(c.block, chain_testing::kLateNow);
    });
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(hashed_while_storing(), was + c.hashed);
  }
}

}  // namespace
}  // namespace solvenby
