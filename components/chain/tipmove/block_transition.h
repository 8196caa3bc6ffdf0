// The chain's own tip-move hooks: the stake step of every connected block
// (ChainState::apply_block_stakes) and the snapshot total the delegation
// rules of a block's transactions are held to. Block acceptance and the
// loader install them on a ChainState; tests without stakes leave the hooks
// empty.
#pragma once

#include "chain/state/tip_move.h"

namespace solvenby {

// The stake step and snapshot total of connecting blocks on a chain state.
TipMoveHooks chain_tip_hooks();

}  // namespace solvenby
