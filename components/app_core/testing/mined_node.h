// Blocks for the app-core tests over a regtest full node, made the way a
// miner makes them: a template of the node's work service paying `payout`,
// ground on the SHA-256d lane and handed back through submit_block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "consensus/pow/pow_check.h"
#include "node/net/node.h"

namespace solvenby::app_core_testing {

// Mines `count` blocks on `node` paying `payout`; their ids, lowest first.
inline std::vector<Hash256> mine_blocks(Node& node, const Hash256& payout, std::size_t count) {
  std::vector<Hash256> ids;
  for (std::size_t i = 0; i < count; ++i) {
    auto block = node.work().block_template(payout, 0);
    EXPECT_TRUE(block) << (block ? "" : block.error().message());
    if (!block) break;
    EXPECT_TRUE(pow::grind_nonce(block->header, node.params(), 100'000'000));
    auto r = node.work().submit_block(*block);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) break;
    ids.push_back(block->id());
  }
  return ids;
}

}  // namespace solvenby::app_core_testing
