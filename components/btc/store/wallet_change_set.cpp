/*
 * Tells whether a change set holds anything, and folds a later set into an earlier one by a rule
 * fitted to each part: keep the first value, take the later one, or take the lower or higher
 * number.
 */
#include "btc/store/wallet_change_set.h"

#include <algorithm>

namespace solvenby::btc {

// Only presence counts here, so a set whose sole entry is an unlock (false) or a removed block
// (none) is not empty.
bool WalletChangeSet::empty() const {
  return !descriptor && !change_descriptor && !network && locked_outpoints.empty() &&
         blocks.empty() && txs.empty() && txouts.empty() && anchors.empty() && first_seen.empty() &&
         last_seen.empty() && last_evicted.empty() && last_revealed.empty() &&
         derived_scripts.empty();
}

void WalletChangeSet::merge(const WalletChangeSet& later) {
  if (!descriptor) descriptor = later.descriptor;
  if (!change_descriptor) change_descriptor = later.change_descriptor;
  if (!network) network = later.network;
  // An entry of false, like a block of none below, is stored and not erased: write_all needs it to
  // delete the row.
  for (const auto& [k, v] : later.locked_outpoints) locked_outpoints[k] = v;
  for (const auto& [k, v] : later.blocks) blocks[k] = v;
  for (const auto& [k, v] : later.txs) txs.emplace(k, v);
  for (const auto& [k, v] : later.txouts) txouts.emplace(k, v);
  anchors.insert(later.anchors.begin(), later.anchors.end());
  for (const auto& [k, v] : later.first_seen) {
    auto [it, fresh] = first_seen.emplace(k, v);
    // With 500 held and 300 later, 300 stays; last_seen would keep 500.
    if (!fresh) it->second = std::min(it->second, v);
  }
  auto keep_later = [](std::map<Hash256, std::uint64_t>& into,
                       const std::map<Hash256, std::uint64_t>& from) {
    for (const auto& [k, v] : from) {
      auto [it, fresh] = into.emplace(k, v);
      if (!fresh) it->second = std::max(it->second, v);
    }
  };
  keep_later(last_seen, later.last_seen);
  keep_later(last_evicted, later.last_evicted);
  for (const auto& [k, v] : later.last_revealed) {
    auto [it, fresh] = last_revealed.emplace(k, v);
    if (!fresh) it->second = std::max(it->second, v);
  }
  for (const auto& [id, scripts] : later.derived_scripts)
    for (const auto& [i, s] : scripts) derived_scripts[id].emplace(i, s);
}

}  // namespace solvenby::btc
