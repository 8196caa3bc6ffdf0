// The genesis block of a network: the one fixed block every chain of that
// network starts from, built from the genesis fields of its parameters.
//
// It holds a single coinbase with no inputs, outputs or extensions, and an
// otherwise empty body; its header commits to that body, to the filter of
// an empty item set chained onto 32 zero bytes and to the stake root of the
// empty stake state. The block is built, never validated: it has no outputs
// for the transaction rules and its id is not held to the proof of work of
// its bits. Building is deterministic (the same parameters give the same
// bytes), never fails, and is safe from any thread.
#pragma once

#include "consensus/base/network_params.h"
#include "consensus/block/block.h"

namespace solvenby::genesis {

Block block(const NetworkParams& params);

}  // namespace solvenby::genesis
