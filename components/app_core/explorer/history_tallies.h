// The finality-vote tallies the own-chain history shows beside mined
// transactions: the votes about a block ride in the block after it, so a
// mined row at height h shows the approvals carried by the active block at
// h + 1, out of the 5 voter seats. The counts read are kept by block id in
// a cache of at most 4,096 entries, emptied whole once it is past 4,095, so
// that a history shown again reads only blocks it has not seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/text/rows.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"

namespace solvenby::explorer {

// Thread-safe: its lock is taken alone, for each lookup and each store.
class TallyCache {
 public:
  static constexpr std::size_t kEmptyPast = 4095;

  std::optional<std::uint32_t> find(const Hash256& id) const EXCLUDES(mu_);
  // Empties the cache first when it holds more than kEmptyPast entries.
  void store(const Hash256& id, std::uint32_t approvals) EXCLUDES(mu_);
  std::size_t size() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::map<Hash256, std::uint32_t> approvals_ GUARDED_BY(mu_);
};

// The tally of the votes a block carries (explorer::vote_tally over the
// chain), read with no lock of the caller held.
using TallyRead = std::function<Result<std::optional<app::VoteTally>, std::string>(const Hash256&)>;

// Each block draws five voters; its tally anywhere (Activity, the Explorer)
// is the votes carried for it that approve, of those five seats.
inline constexpr std::uint32_t kVoteSeats = 5;
inline app::VoteTally seats_tally(std::uint32_t approvals) { return app::VoteTally{approvals, kVoteSeats}; }

// Fills the votes of the mined rows (not staking rewards) named by
// `targets` ((h, id of the block at h + 1), explorer::history_vote_targets):
// ids not yet cached are read and, when the block carries votes, stored; a
// row whose next block is cached shows {approvals, 5}. A failed read shows
// no tally and is read again next time. Other rows are left as they are.
// The heights whose next block's votes a history row shows: those of the
// rows that are mined, not a staking reward, and confirmed; in the rows'
// order.
std::vector<std::uint64_t> vote_target_heights(const std::vector<app::HistoryItem>& rows);

void fill_history_votes(std::vector<app::HistoryItem>& rows,
                        const std::vector<std::pair<std::uint64_t, Hash256>>& targets,
                        TallyCache& cache, const TallyRead& read);

}  // namespace solvenby::explorer
