/*
 * Splits the candidate voting list for the next period into the stakes that stand and those
 * dropped for not voting. Absences are first tallied over the window, then turned into a set of
 * outpoints that decides both output lists.
 */
#include "light/periods/drawn_set.h"

#include <algorithm>
#include <set>

#include "common/checked_math.h"
#include "consensus/stake/voter_draw.h"

namespace solvenby::derive {

DrawnSet drawn_set(std::span<const StakeEntry> stakes, std::uint64_t w,
                   const StakeList& governing, std::span<const VotedBlock> window,
                   const NetworkParams& params) {
  // Saturates, so a start near the top of the range can't wrap to a low height.
  const std::uint64_t next = checked::sat_add(w, params.snapshot_interval);
  const StakeList candidate = stake::voting_snapshot_light(stakes, next, params);
  DrawnSet out;
  out.active = candidate.active;
  std::set<OutPoint> absent;
  // If any condition fails, the absent set stays empty: every candidate is drawn and none sits
  // out.
  if (stake::snapshot_height(next, params) == w && candidate.active && governing.active) {
    AbsentCounters counters;
    for (const VotedBlock& b : window) vote::tally_absent(counters, governing, b.seed, b.votes);
    absent = vote::absent_to_drop(counters, candidate, params);
  }
  out.drawn = vote::copy_entries(candidate.entries, absent);
  std::sort(out.drawn.begin(), out.drawn.end(),
            [](const StakeEntry& a, const StakeEntry& b) { return a.outpoint < b.outpoint; });
  for (const StakeEntry& e : candidate.entries) {
    if (absent.contains(e.outpoint)) out.sits_out.push_back(e.outpoint);
  }
  std::sort(out.sits_out.begin(), out.sits_out.end());
  return out;
}

}  // namespace solvenby::derive
