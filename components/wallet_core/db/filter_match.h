// The wallet's test of a block's compact filter against its watch items,
// beside the stores that keep those items; the block sync, the claim search
// and the swap-lock rescan all use it.
//
// matches_any answers true when at least one item may be in the filter
// (values of different items collide about once in 784,931 per item), false
// when none is. The key id is the filtered block's previous-block id. A
// filter that does not decode, an empty filter and an empty item list all
// answer false; the test has no failure. Pure; any thread.
#pragma once

#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "consensus/block/block_filter.h"

namespace solvenby::wallet {

bool matches_any(const BlockFilter& filter, const Hash256& key_id, const std::vector<Bytes>& items);

}  // namespace solvenby::wallet
