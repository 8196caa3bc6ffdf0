// The contract part of a sync driver's update, applied the same way by the
// Bitcoin and the Litecoin drivers.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "btc/chain_data/update.h"
#include "btc/watch/contract_watch.h"
#include "common/hash256.h"

namespace solvenby::btc_sync {

// Applies every contract update to its watch, each on its own, so that one
// watch that does not connect costs no other watch its funding or its
// claim: the first refusal, once all were tried.
std::optional<btc::ContractWatchError> apply_contract_updates(
    btc::ContractWatchSet& watches,
    std::span<const std::pair<Hash256, btc::ChainUpdate>> updates);

}  // namespace solvenby::btc_sync
