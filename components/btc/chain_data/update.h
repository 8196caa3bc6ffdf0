// The one update type of the chain-data layer: what a sync client (the
// Bitcoin light client, the Litecoin client, a test's block reader) hands
// the wallet. Checkpoints must connect to the wallet's local chain; a
// reorganisation replaces checkpoints from the fork point up.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "btc/primitives/transaction.h"
#include "btc/store/wallet_change_set.h"

namespace solvenby::btc {

struct ChainUpdate {
  std::map<std::uint32_t, Hash256> checkpoints;  // height to block hash
  std::vector<Transaction> txs;
  std::set<Anchor> anchors;
  std::map<Hash256, std::uint64_t> seen_at;           // txid to last-seen time
  std::map<std::uint8_t, std::uint32_t> last_active;  // keychain to index
};

}  // namespace solvenby::btc
