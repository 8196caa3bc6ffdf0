// BlockStore: the synced chain's blocks the wallet keeps (the "blocks"
// table): height 0 is the genesis block, then the last 1,000 synced
// blocks' ids and filter roots. MetaStore::tip() reads the synced tip here.
//
// Internal to wallet_core (the sync and swap code reach it through
// wallet_internal.h). Each operation is one statement on the wallet's
// connection, so it joins a transaction the caller holds; "blocks" is one
// of CoinStore::kBalanceTables, so every write here is counted. Errors:
// Database for a failed statement or a column of the wrong type. Not
// thread-safe: used through its Wallet, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "wallet_core/db/meta_store.h"
#include "wallet_core/db/wallet_error.h"

namespace solvenby {

namespace wallet_detail {
struct WalletParts;
}

class BlockStore {
 public:
  explicit BlockStore(wallet_detail::WalletParts& parts) : p_(parts) {}
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  // The highest kept block; nothing when none is kept. Damaged for an id
  // or filter root that is not 32 bytes.
  Result<std::optional<SyncedTip>, WalletError> highest() const;
  // The stored id of the block at `height` as stored (not checked);
  // nothing when that height is not kept.
  Result<std::optional<Bytes>, WalletError> id_at(std::int64_t height) const;
  // The ids of up to `limit` kept blocks above genesis, highest first, as
  // stored.
  Result<std::vector<Bytes>, WalletError> recent_ids(std::int64_t limit) const;
  // Records the synced block at `height`; Database when the height is kept
  // already.
  Result<void, WalletError> add(std::int64_t height, const Hash256& id, const Hash256& filter_root);
  // Forgets the kept blocks below `height`, genesis excepted.
  Result<void, WalletError> forget_below(std::int64_t height);
  // Forgets the kept blocks from `height` up (the caller keeps genesis).
  Result<void, WalletError> remove_from(std::int64_t height);

 private:
  wallet_detail::WalletParts& p_;
};

}  // namespace solvenby
