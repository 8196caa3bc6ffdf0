// Lookups the app-core commands share: how long the wallet's reward coins
// still wait, and one transaction of a block found through the chain
// source's lookups (those NodeApi offers, handed in as functions so either
// the full node or the light client can answer).
//
// Errors come back as sentences: the wallet's own, or the lookup's text.
// The wallet is used as its handle allows: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/block/block.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::app {

// For each transaction paying the wallet unspent reward coins, the blocks
// still to wait at tip height `tip`: the coin's first spending height minus
// (tip + 1), or 0 when that height is not above tip + 1; the largest wait of
// the transaction's coins counts, and a wait of 0 is stored as 1.
Result<std::map<Hash256, std::uint64_t>, std::string> reward_waits(const Wallet& w,
                                                                   std::uint64_t tip);

// NodeApi::block_id_at and NodeApi::block.
using BlockIdAtHeight = std::function<Result<std::optional<Hash256>, std::string>(std::uint64_t)>;
using BlockById = std::function<Result<std::optional<Block>, std::string>(const Hash256&)>;

// The block id at `height`, then that block, then its first transaction
// whose id is `txid`. None when the height has no block id, the block is
// missing or holds no such transaction; a lookup's error is returned as it
// is, and a failed id lookup asks for no block.
Result<std::optional<Transaction>, std::string> find_block_transaction(
    std::uint64_t height, const Hash256& txid, const BlockIdAtHeight& block_id_at,
    const BlockById& block);

}  // namespace solvenby::app
