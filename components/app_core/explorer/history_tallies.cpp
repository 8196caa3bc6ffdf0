/*
 * Puts approval counts on history rows, using the votes in the block after each row's own. The
 * fill first reads the ids the cache lacks, then takes the counts from the cache alone. The cache
 * locks itself per call, so its lock is not held during a read.
 */
#include "app_core/explorer/history_tallies.h"

namespace solvenby::explorer {

std::optional<std::uint32_t> TallyCache::find(const Hash256& id) const {
  MutexLock lock(mu_);
  if (auto it = approvals_.find(id); it != approvals_.end()) return it->second;
  return std::nullopt;
}

void TallyCache::store(const Hash256& id, std::uint32_t approvals) {
  MutexLock lock(mu_);
  // The test runs before the insert, so the map can reach 4,096 entries; the next store then
  // starts again from one.
  if (approvals_.size() > kEmptyPast) approvals_.clear();
  approvals_.insert_or_assign(id, approvals);
}

std::size_t TallyCache::size() const {
  MutexLock lock(mu_);
  return approvals_.size();
}

void fill_history_votes(std::vector<app::HistoryItem>& rows,
                        const std::vector<std::pair<std::uint64_t, Hash256>>& targets,
                        TallyCache& cache, const TallyRead& read) {
  std::map<std::uint64_t, Hash256> next_block;
  for (const auto& [height, id] : targets) {
    next_block.emplace(height, id);
    if (cache.find(id)) continue;
    auto tally = read(id);
    // Neither a failed read nor a block without votes is cached, so both are read again next time.
    if (tally && *tally) cache.store(id, (*tally)->approve);
  }
  for (app::HistoryItem& row : rows) {
    if (!row.mined || row.staking_reward || !row.height) continue;
    const auto next = next_block.find(*row.height);
    if (next == next_block.end()) continue;
    if (auto approvals = cache.find(next->second)) row.votes = seats_tally(*approvals);
  }
}

std::vector<std::uint64_t> vote_target_heights(const std::vector<app::HistoryItem>& rows) {
  std::vector<std::uint64_t> out;
  for (const app::HistoryItem& row : rows) {
    if (!row.mined || row.staking_reward || !row.height) continue;
    out.push_back(*row.height);
  }
  return out;
}

}  // namespace solvenby::explorer
