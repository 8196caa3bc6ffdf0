// Whether the votes on a block's child cancel the block, as the wallet's
// scans, swap watches and heir claims ask it of their chain source.
#pragma once

#include <optional>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/block/block.h"
#include "node_api/node_api.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby::wallet {

// Whether the votes of block `id`'s child reject it (its payments are then
// cancelled). A light client judges only the blocks it has downloaded: when
// it can't tell yet, the block is fetched into `fetched` (for the caller to
// use rather than fetch it again) and the source asked once more. A
// failure, a block not served, or a verdict still unknown is Network.
Result<bool, WalletError> rejected_by_votes(NodeApi& source, const Hash256& id,
                                            std::optional<Block>& fetched);

}  // namespace solvenby::wallet
