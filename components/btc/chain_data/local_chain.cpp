/*
 * Merges checkpoints in two steps: plan works out the changes without touching the chain, and
 * apply writes them. A plan fits only the chain it was made from, so nothing may change between
 * the two.
 */
#include "btc/chain_data/local_chain.h"

namespace solvenby::btc {

std::pair<std::optional<LocalChain::Changes>, std::uint32_t> LocalChain::plan(
    const std::map<std::uint32_t, Hash256>& update) const {
  if (update.empty()) return {Changes{}, 0};
  std::optional<std::uint32_t> agreement;
  bool conflict = false;
  // Walks down from the highest height, so the first match is the highest agreement and a
  // differing hash met before it marks a conflict.
  for (auto it = update.rbegin(); it != update.rend(); ++it) {
    auto ours = checkpoints_.find(it->first);
    if (ours == checkpoints_.end()) continue;
    if (ours->second == it->second) {
      agreement = it->first;
      break;
    }
    conflict = true;
  }
  if (!agreement) return {std::nullopt, update.begin()->first};
  Changes changes;
  if (conflict) {
    // Removes everything above the agreement first; the next loop overwrites the heights the
    // update holds. With 0:A, 5:B, 8:C and an update of 0:A, 5:D, height 5 becomes D and 8 goes.
    for (auto it = checkpoints_.upper_bound(*agreement); it != checkpoints_.end(); ++it)
      changes[it->first] = std::nullopt;
  }
  for (auto it = update.upper_bound(*agreement); it != update.end(); ++it) {
    auto ours = checkpoints_.find(it->first);
    if (ours != checkpoints_.end() && ours->second == it->second && !conflict) continue;
    changes[it->first] = it->second;
  }
  // A height the chain keeps unchanged needs no entry.
  for (auto it = changes.begin(); it != changes.end();) {
    auto ours = checkpoints_.find(it->first);
    if (it->second && ours != checkpoints_.end() && ours->second == *it->second)
      it = changes.erase(it);
    else
      ++it;
  }
  return {changes, 0};
}

void LocalChain::apply(const Changes& changes) {
  for (const auto& [height, hash] : changes) {
    if (hash)
      checkpoints_[height] = *hash;
    else
      checkpoints_.erase(height);
  }
}

std::uint32_t LocalChain::tip_height() const {
  return checkpoints_.empty() ? 0 : checkpoints_.rbegin()->first;
}

std::pair<std::uint32_t, Hash256> LocalChain::checkpoint_at(std::uint32_t height) const {
  if (checkpoints_.empty()) return {0, Hash256{}};
  auto it = checkpoints_.upper_bound(height);
  // Only checkpoints above the height exist, so the lowest is returned.
  if (it == checkpoints_.begin()) return *it;
  --it;
  return *it;
}

bool LocalChain::contains(std::uint32_t height, const Hash256& hash) const {
  auto it = checkpoints_.find(height);
  return it != checkpoints_.end() && it->second == hash;
}

}  // namespace solvenby::btc
