// Following the chain: the scan of one block into the wallet's tables, the
// undoing of blocks, the unconfirmed-transaction pass and the sync that
// walks a chain source (NodeApi) forward, checking every header and filter
// and fetching only the blocks whose filter matches the wallet's watch
// items.
//
// Chain data is trusted only once its header chain, filter-header chain,
// merkle root and header checks pass: a failing source is Network, a
// contradiction BadChainData with its fixed text, a database failure
// Database. Each block's scan, each rollback and each unconfirmed pass is
// one database transaction; progress before a failure is kept. All calls
// need exclusive use of the Wallet (one thread at a time).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "consensus/block/block.h"
#include "wallet_core/db/block_votes.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "node_api/node_api.h"

namespace solvenby {

struct BlockTotals {
  std::uint64_t height = 0;
  std::uint64_t filters_checked = 0;
  std::uint64_t blocks_fetched = 0;
  std::uint64_t rolled_back = 0;
  bool caught_up = false;

  // `later` with this tally's three counters added (height and caught_up
  // are `later`'s).
  BlockTotals add(BlockTotals later) const;
  bool operator==(const BlockTotals&) const = default;
};

// What a sync keeps between calls in memory: when it last reached the
// source's tip (wall-clock seconds). Absent after the wallet is opened.
struct SyncState {
  std::optional<std::uint64_t> caught_up_at;
};

namespace wallet {

// What each output of a coinbase pays for, read from its amounts alone:
// outputs 0 and 1 are the funds'; the block's paid votes (at most five of
// `votes`) follow, each its stake's share and, when the stake's helper
// takes a commission, that commission right after it, every vote's share
// and commission adding up to the same amount; the rest is the finder's.
enum class CoinbaseRole : std::uint8_t { Fund, Voter, Commission, Finder };
std::vector<CoinbaseRole> coinbase_roles(const Transaction& coinbase, std::size_t votes);

// Applies one block at `height`; its rows take the block's time, no later
// than `now` when `live`. One transaction: on failure nothing is kept.
Result<void, WalletError> scan_block(Wallet& w, const Block& block, std::uint64_t height, bool live,
                                     std::int64_t now);

// Forgets everything learned from blocks at or above `h` (the genesis row
// stays); own sends in them become unconfirmed.
Result<void, WalletError> rollback_from(Wallet& w, std::uint64_t h);
// Cancels the payments of block `h` while the block stays the tip.
Result<void, WalletError> disconnect_block(Wallet& w, std::uint64_t h);

// The unconfirmed pass against the source's queue: an own send kept on its
// way (PendingSends) stays while the queue lacks it, until a block spends
// one of its coins in another transaction: then it is failed, its other
// coins and its spend given back and its notice left for
// wallet::take_failed_sends. Other own sends the queue dropped release
// their coins into `dropped`; `incoming` follows the queue.
Result<void, WalletError> apply_mempool(Wallet& w, NodeApi& source);

// Whether a recent header was found, and the median time of the (up to)
// eleven highest stored blocks' headers.
Result<std::pair<bool, std::uint64_t>, WalletError> recent_median_time(Wallet& w, NodeApi& source);

bool genesis_differs(const Block& genesis, ByteView stored_hash);

// One sync: common block, forward walk, end-of-sync steps. With a
// deadline (on the wallet's monotonic clock), at least one block is handled
// before it gives up its turn. Times stored and compared are the wallet's
// wall clock.
Result<BlockTotals, WalletError> sync_blocks(Wallet& w, NodeApi& source, SyncState& state,
                                             std::optional<Clock::TimePoint> deadline);
inline Result<BlockTotals, WalletError> sync_blocks_a(Wallet& w, NodeApi& source,
                                                      SyncState& state) {
  return sync_blocks(w, source, state, std::nullopt);
}
inline Result<BlockTotals, WalletError> sync_blocks_b(Wallet& w, NodeApi& source, SyncState& state,
                                                      std::chrono::nanoseconds budget) {
  return sync_blocks(w, source, state, w.clock().now() + budget);
}

}  // namespace wallet
}  // namespace solvenby
