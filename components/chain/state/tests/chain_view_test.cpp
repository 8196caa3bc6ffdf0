#include "chain/chain_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chain/testing/move_chain.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// A view is the state seen through its const side, not a copy: one taken
// before blocks are stored and the tip moves answers with the moved chain.
TEST(ChainView, AViewTakenBeforeAMoveSeesTheMovedChain) {
  chain_testing::TempDir dir;
  auto cs = ChainState::create(dir.path() / "chain", regtest(), TipMoveHooks{});
  ASSERT_TRUE(cs) << cs.error().debug();
  const ChainView view(*cs);
  const Hash256 genesis = view.tip();

  chain_testing::MoveChain chain(*cs);
  const std::vector<Hash256> ids = chain.extend(cs->tip(), 3, 1);
  EXPECT_EQ(view.tip(), genesis);  // stored and indexed, not connected
  EXPECT_TRUE(view.contains_block(ids[2]));
  EXPECT_FALSE(view.in_active_chain(ids[2]));

  ASSERT_TRUE(chain_testing::move_to(*cs, ids.back()));
  EXPECT_EQ(view.tip(), ids.back());
  EXPECT_EQ(view.tip_height(), 3u);
  EXPECT_EQ(view.genesis_id(), genesis);
  EXPECT_TRUE(std::ranges::equal(view.active_ids().subspan(1), ids));
  EXPECT_TRUE(view.in_active_chain(ids[2]));
  ASSERT_NE(view.index_entry(ids[1]), nullptr);
  EXPECT_EQ(view.index_entry(ids[1])->height, 2u);
  EXPECT_EQ(view.ancestor_at_height(ids[2], 1), ids[0]);
  auto block = view.read_block(ids[1]);
  ASSERT_TRUE(block && *block);
  EXPECT_EQ((*block)->id(), ids[1]);
}

}  // namespace
}  // namespace solvenby
