/*
 * Feeds each update to the watch set in order; a refusal does not stop the loop, and of several
 * refusals the earliest is returned.
 */
#include "btc_sync/driver/contract_updates.h"

namespace solvenby::btc_sync {

std::optional<btc::ContractWatchError> apply_contract_updates(
    btc::ContractWatchSet& watches,
    std::span<const std::pair<Hash256, btc::ChainUpdate>> updates) {
  std::optional<btc::ContractWatchError> first_refusal;
  for (const auto& [id, update] : updates)
    if (auto ok = watches.apply_update(id, update); !ok && !first_refusal)
      first_refusal = ok.error();
  return first_refusal;
}

}  // namespace solvenby::btc_sync
