// The chain summaries and explorer views of a full-node AppCore over a
// regtest node on loopback, with blocks mined through its work service:
// the tip, the node's own status figures, the peers without the light
// clients connected to it, and pages and searches over the mined blocks.
#include <gtest/gtest.h>

#include <vector>

#include "app_core/explorer/explorer_views.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/mined_node.h"
#include "app_core/text/text_helpers.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "node/session/answer_serving.h"
#include "node/testing/light_wire_peer.h"

namespace solvenby {
namespace {

using app_core_testing::FullNodeCore;
using app_core_testing::mine_blocks;
using common_testing::eventually;

Hash256 payout() {
  Hash256 h;
  h.bytes.fill(0x5A);
  return h;
}

TEST(FullNodeChainViews, TipAndStatusFiguresAreTheNodesOwn) {
  FullNodeCore f;
  const std::vector<Hash256> ids = mine_blocks(*f.node.node, payout(), 3);
  ASSERT_EQ(ids.size(), 3u);

  const auto tip = f.core->status().chain_summary();
  ASSERT_TRUE(tip) << tip.error();
  const std::uint64_t time = f.node->read_chain(
      [&](const ChainView& c) { return c.index_entry(ids.back())->header.time; });
  EXPECT_EQ(*tip, (ChainTipSummary{ids.back(), 3, time}));

  const auto stakes = f.core->status().stake_summary();
  ASSERT_TRUE(stakes) << stakes.error();
  ASSERT_TRUE(*stakes);
  const auto reply = status_reply(*f.node.node);
  ASSERT_TRUE(reply);
  const StakeSummary& s = **stakes;
  EXPECT_TRUE(s.verified);
  EXPECT_EQ(s.tip, ids.back());
  EXPECT_EQ(s.height, 3u);
  EXPECT_EQ(s.dev_fund, reply->amount_a);
  EXPECT_EQ(s.liquidity_pool, reply->amount_b);
  EXPECT_EQ(s.voting_stake, reply->total_stake);
  ASSERT_TRUE(reply->extra);
  EXPECT_EQ(s.issued, reply->extra->first);
  EXPECT_EQ(s.staked, reply->extra->second);
  // The blocks issued coins, and some went to the development fund.
  EXPECT_GT(*s.issued, 0u);

  EXPECT_TRUE(f.core->status().uncertain_blocks()->empty());
}

TEST(FullNodeChainViews, PeersLeaveOutConnectedLightClients) {
  FullNodeCore f;
  EXPECT_EQ(f.core->status().peer_count(), 0u);
  // Two nodes this one dials, one that dials in, and a light client.
  node_testing::SyncNode out1, out2, in;
  ASSERT_TRUE(f.node->connect(out1.address));
  ASSERT_TRUE(f.node->connect(out2.address));
  ASSERT_TRUE(in.node->connect(f.node.address));
  node_testing::LightWirePeer light(f.node.port());
  ASSERT_TRUE(light.ok());
  ASSERT_TRUE(eventually([&] { return f.node->peer_list().size() == 4; }));
  EXPECT_EQ(f.core->status().peer_count(), 3u);
}

TEST(FullNodeChainViews, ExplorerPagesAndSearchesOverTheMinedBlocks) {
  FullNodeCore f;
  const std::vector<Hash256> ids = mine_blocks(*f.node.node, payout(), 4);
  ASSERT_EQ(ids.size(), 4u);
  const Hash256 genesis = f.node->read_chain([](const ChainView& c) { return c.genesis_id(); });

  auto page = f.core->status().explorer_blocks(std::nullopt, 10);
  ASSERT_TRUE(page) << page.error();
  EXPECT_FALSE(page->light);
  ASSERT_EQ(page->blocks.size(), 4u);  // genesis is not listed
  for (std::size_t i = 0; i < 4; ++i) {
    const explorer::BlockView& row = page->blocks[i];
    EXPECT_EQ(row.height, 4 - i);
    EXPECT_EQ(row.hash, app::hash_hex(ids[3 - i]));
    EXPECT_EQ(row.lane, "SHA-256");
    EXPECT_EQ(row.source, "Native");
    EXPECT_FALSE(row.votes);  // a stake-free chain carries no votes
    EXPECT_EQ(row.status, "Confirming");
  }
  page = f.core->status().explorer_blocks(3, 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->blocks.size(), 1u);
  EXPECT_EQ(page->blocks[0].height, 2u);

  auto found = f.core->status().explorer_lookup(" " + app::hash_hex(ids[1]) + " ");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->block);
  EXPECT_EQ(found->block->height, 2u);
  found = f.core->status().explorer_lookup("#3");
  ASSERT_TRUE(found && found->block);
  EXPECT_EQ(found->block->hash, app::hash_hex(ids[2]));
  found = f.core->status().explorer_lookup(app::hash_hex(genesis));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->message, std::string(contract::english_of("soon.explorer.noIndexYet")));
  found = f.core->status().explorer_lookup("5");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->message, std::string(contract::english_of("soon.explorer.noBlockAtHeight")));

  const auto sum = f.core->status().explorer_summary();
  ASSERT_TRUE(sum) << sum.error();
  EXPECT_FALSE(sum->light);
  EXPECT_EQ(sum->figures, "verified");
  EXPECT_EQ(sum->next_halving_height, 150u);
  EXPECT_EQ(sum->next_halving_about, "about 2 hours");  // 146 blocks of 60 s, to the nearest hour
  EXPECT_TRUE(sum->issued);
}

}  // namespace
}  // namespace solvenby
