// Litecoin's built-in blocks: the checkpoint of each network a header chain
// starts from (main and test one below a multiple of 2,016, so the next
// block opens a retarget window), the main network's SegWit block from which
// a restore starts, and the regtest genesis block, built in code.
#pragma once

#include <optional>
#include <string_view>

#include "btc_sync/headers/checkpoint.h"
#include "btc_sync/headers/pow_params.h"
#include "btc_sync/p2p/block.h"

namespace solvenby::ltc_chain {

// The network's checkpoint; regtest's is its genesis block with the filter
// header of its basic filter.
LtcCheckpoint checkpoints(LtcNetwork network);
// The main network's restore floor, block 1,201,535.
LtcCheckpoint segwit_checkpoint();
// 160 hex digits as an 80-byte header; nothing for anything else.
std::optional<BtcBlockHeader> parse_checkpoint_header(std::string_view hex);
// The regtest genesis block.
BtcBlock genesis_block();

}  // namespace solvenby::ltc_chain
