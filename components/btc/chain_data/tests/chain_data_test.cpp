/*
 * Checks how a local chain merges checkpoint updates and which transactions a graph counts as
 * canonical against such a chain. Hashes and transactions are synthetic: small helpers make them
 * distinct by height, branch, spent output or value, and nothing is signed. Chain cases go through
 * plan and, where that succeeds, apply; graph cases insert change sets, read the canonical view,
 * then insert again to see what still counts as new.
 */
#include <gtest/gtest.h>

#include "btc/chain_data/local_chain.h"
#include "btc/chain_data/tx_graph.h"

namespace solvenby::btc {
namespace {

// Branch 0 is the base chain's block at a height; another branch gives a rival block there, as
// h(5, 1) is to h(5). The fixed third byte keeps h(0) from being all zero.
Hash256 h(std::uint8_t height, std::uint8_t branch = 0) {
  Hash256 out;
  out.bytes[0] = height;
  out.bytes[1] = branch;
  out.bytes[2] = 1;
  return out;
}

using Chain = std::map<std::uint32_t, Hash256>;

TEST(LocalChain, MergingCheckpoints) {
  const Chain base{{0, h(0)}, {3, h(3)}, {5, h(5)}};
  struct Case {
    const char* what;
    Chain update;
    std::optional<Chain> after;  // none: does not connect
    std::uint32_t failed_at = 0;
  };
  const Case cases[] = {
      {"extends the tip",
       {{5, h(5)}, {6, h(6)}},
       Chain{{0, h(0)}, {3, h(3)}, {5, h(5)}, {6, h(6)}}},
      {"fills a gap below the tip",
       {{3, h(3)}, {4, h(4)}},
       Chain{{0, h(0)}, {3, h(3)}, {4, h(4)}, {5, h(5)}}},
      {"replaces from the fork point",
       {{3, h(3)}, {5, h(5, 1)}, {7, h(7, 1)}},
       Chain{{0, h(0)}, {3, h(3)}, {5, h(5, 1)}, {7, h(7, 1)}}},
      {"a conflict drops what lies above the agreement",
       {{0, h(0)}, {3, h(3, 1)}},
       Chain{{0, h(0)}, {3, h(3, 1)}}},
      {"no common checkpoint", {{4, h(4)}, {6, h(6)}}, std::nullopt, 4},
      {"only other hashes", {{3, h(3, 2)}, {5, h(5, 2)}}, std::nullopt, 3},
      {"empty", {}, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalChain chain(base);
    auto [changes, failed] = chain.plan(c.update);
    ASSERT_EQ(changes.has_value(), c.after.has_value());
    if (!changes) {
      EXPECT_EQ(failed, c.failed_at);
      continue;
    }
    chain.apply(*changes);
    EXPECT_EQ(chain.checkpoints(), *c.after);
  }
  const LocalChain chain(base);
  // Between checkpoints the answer is the nearest one below: 4 lies between 3 and 5 and gives 3,
  // and 99 is past the tip and gives 5.
  EXPECT_EQ(chain.checkpoint_at(4).first, 3u);
  EXPECT_EQ(chain.checkpoint_at(99).first, 5u);
  EXPECT_EQ(chain.tip_height(), 5u);
}

// `prev_tag` fills the whole previous txid, so two calls with the same tag and vout conflict,
// while a different value still makes them separate transactions.
Transaction spending(std::uint8_t prev_tag, std::uint32_t vout, std::uint64_t value) {
  Transaction tx;
  TxIn in;
  in.prevout.txid.bytes.fill(prev_tag);
  in.prevout.vout = vout;
  tx.inputs = {in};
  tx.outputs = {{value, Bytes{0x51}}};
  return tx;
}

Transaction child_of(const Transaction& parent, std::uint64_t value) {
  Transaction tx;
  TxIn in;
  in.prevout = {parent.txid(), 0};
  tx.inputs = {in};
  tx.outputs = {{value, Bytes{0x52}}};
  return tx;
}

std::vector<Hash256> ids(const std::vector<CanonicalTx>& view) {
  std::vector<Hash256> out;
  for (const CanonicalTx& c : view) out.push_back(c.txid);
  return out;
}

TEST(TxGraph, CanonicalViewResolvesConflicts) {
  const LocalChain chain(Chain{{0, h(0)}, {4, h(4)}});
  const Transaction a = spending(1, 0, 10), b = spending(1, 0, 20);  // both spend 01..:0
  const Transaction a_child = child_of(a, 9), b_child = child_of(b, 19);
  const Transaction lone = spending(2, 0, 30);
  const Transaction confirmed = spending(3, 0, 40), rival = spending(3, 0, 41);
  const Transaction orphaned = spending(4, 0, 50);

  TxGraph g;
  WalletChangeSet part;
  for (const Transaction* t : {&a, &b, &a_child, &b_child, &lone, &confirmed, &rival, &orphaned})
    part.txs.emplace(t->txid(), *t);
  // By last-seen time the unconfirmed ones are tried as rival 999, a_child 300, b 200, b_child
  // 150, a 100, orphaned 10. The rival falls to the confirmed spend of the same output, a_child
  // waits for a parent that is never taken, and b claims the output before a gets its turn.
  part.last_seen = {{a.txid(), 100},       {b.txid(), 200},   {a_child.txid(), 300},
                    {b_child.txid(), 150}, {lone.txid(), 50}, {rival.txid(), 999},
                    {orphaned.txid(), 10}};
  part.last_evicted = {{lone.txid(), 50}};  // evicted when last seen
  part.anchors = {Anchor{4, h(4), 7, confirmed.txid()},
                  Anchor{3, h(3, 9), 7, orphaned.txid()}};  // a block the chain lacks
  g.insert(std::move(part));

  const auto view = g.canonical(chain);
  // Confirmed first; then unconfirmed in the order they entered the graph:
  // b beats a (seen later), a's child goes with a, the rival of a confirmed
  // transaction and the evicted one are out, the orphaned one is unconfirmed.
  std::vector<Hash256> expected{confirmed.txid(), b.txid(), b_child.txid(), orphaned.txid()};
  EXPECT_EQ(ids(view), expected);
  EXPECT_TRUE(view[0].position.confirmed);
  EXPECT_EQ(view[0].position.height, 4u);
  EXPECT_EQ(view[1].position.last_seen, 200u);

  // Seen again later than its eviction, the lone one is back.
  WalletChangeSet seen;
  // 60 is above the eviction at 50, which ends the exclusion, so the view grows from 4 to 5.
  seen.last_seen = {{lone.txid(), 60}};
  const WalletChangeSet fresh = g.insert(std::move(seen));
  EXPECT_EQ(fresh.last_seen.at(lone.txid()), 60u);
  EXPECT_EQ(g.canonical(chain).size(), 5u);
  // An earlier last-seen time changes nothing and stages nothing.
  WalletChangeSet older;
  older.last_seen = {{lone.txid(), 55}};
  EXPECT_TRUE(g.insert(std::move(older)).empty());
  // a lost its conflict but stays in the graph, so its output can still be looked up; it has only
  // one, so vout 1 finds nothing.
  EXPECT_EQ(g.txout({a.txid(), 0})->value, 10u);
  EXPECT_EQ(g.txout({a.txid(), 1}), nullptr);
}

// A transaction anchored in several blocks, the anchors arriving in any
// order and some twice, is confirmed in the lowest block the chain holds;
// an anchor already held is not new again.
TEST(TxGraph, LowestAnchorInTheChainWins) {
  const LocalChain chain(Chain{{0, h(0)}, {3, h(3)}, {4, h(4)}, {6, h(6)}});
  const Transaction tx = spending(1, 0, 10);
  const Anchor in3{3, h(3), 30, tx.txid()}, in4{4, h(4), 40, tx.txid()},
      in6{6, h(6), 60, tx.txid()}, off2{2, h(2, 1), 20, tx.txid()}, off5{5, h(5, 1), 50, tx.txid()};
  struct Case {
    const char* what;
    std::vector<std::vector<Anchor>> arrivals;  // one insert each
    std::uint32_t height;
    std::uint64_t time;
  };
  // off2 and off5 name heights at which the chain has no checkpoint. In the fourth case off2 sorts
  // below the rest and is passed over, so in4 wins with height 4 and time 40.
  const std::vector<Case> cases = {
      {"lowest first", {{in3, in4, in6}}, 3, 30},
      {"lowest last, apart", {{in6}, {in4}, {in3}}, 3, 30},
      {"lowest between", {{in4}, {in6, in3}}, 3, 30},
      {"off-chain ones below", {{off2}, {in6}, {off5}, {in4}}, 4, 40},
      {"only off-chain", {{off5}, {off2}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TxGraph g;
    WalletChangeSet part;
    part.txs.emplace(tx.txid(), tx);
    g.insert(std::move(part));
    for (const std::vector<Anchor>& arrival : c.arrivals) {
      WalletChangeSet more;
      more.anchors.insert(arrival.begin(), arrival.end());
      EXPECT_EQ(g.insert(std::move(more)).anchors.size(), arrival.size());
    }
    // Repeated only after all arrivals are in, so each anchor is tried against the complete set,
    // whether it ended up lowest or further up.
    for (const std::vector<Anchor>& arrival : c.arrivals) {
      WalletChangeSet again;
      again.anchors.insert(arrival.begin(), arrival.end());
      EXPECT_TRUE(g.insert(std::move(again)).empty());
    }
    const auto view = g.canonical(chain);
    ASSERT_EQ(view.size(), 1u);
    // Height 0 in a case means that no anchor matched; the position then keeps its defaults of
    // unconfirmed, height 0 and time 0.
    EXPECT_EQ(view[0].position.confirmed, c.height != 0);
    EXPECT_EQ(view[0].position.height, c.height);
    EXPECT_EQ(view[0].position.confirmation_time, c.time);
  }
}

}  // namespace
}  // namespace solvenby::btc
