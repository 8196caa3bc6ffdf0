// The voting list a voter period begins with, as the stake root commits
// to it, and how it fills a period state.
//
// At the start w of a period the candidate list is the voting snapshot for
// height w + L over every unspent stake. When the snapshot for the next
// period is taken at w, stakes that were drawn in the window but never
// voted are dropped from it (at most a third of the weight at a time), as
// the window's votes under the governing list show; otherwise the
// candidate list stands whole. The period state keeps the list that stands
// as `drawn`, the candidate stakes dropped from it as `sits_out` (so its
// voting total stays the candidate's total), and every unspent stake.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "consensus/base/network_params.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"

namespace solvenby::derive {

// A window block's draw seed and the votes its child carries on it.
struct VotedBlock {
  Hash256 seed{};
  std::vector<Vote> votes;
};

struct DrawnSet {
  std::vector<StakeEntry> drawn;   // outpoint order
  std::vector<OutPoint> sits_out;  // ascending
  bool active = false;
};

// `stakes`: every unspent stake at w, delegation fields filled; `governing`
// the list that governed the window's votes; `window` its blocks in height
// order (heights w - L to w - 1).
DrawnSet drawn_set(std::span<const StakeEntry> stakes, std::uint64_t w,
                   const StakeList& governing, std::span<const VotedBlock> window,
                   const NetworkParams& params);

}  // namespace solvenby::derive
