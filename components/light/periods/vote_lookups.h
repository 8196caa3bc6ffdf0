// The small lookups the vote checks of the light client stand on: a stored
// block's draw seed and time, the block whose period state governs a
// height, that period's voting stake list, and the check of the votes one
// block carries on its parent with the light client's rules around it.
//
// Every operation that reads the header store runs with the caller holding
// the light client's store lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"
#include "light/headers/header_store.h"
#include "light/light_error.h"
#include "light/stakes/period_state.h"

namespace solvenby::stakes {

// The outcome the light client gives a block whose votes may not stand:
// refused by the vote rules, cast by a stake whose finality key is burned,
// or cancelling the parent while the block changes stakes.
inline constexpr std::uint8_t kVotesRefused = 3;

using FinalityKeySet = std::set<std::array<std::uint8_t, 48>>;

// What the votes on a block are checked against.
struct ParentRecord {
  Hash256 id{};
  Hash256 seed{};  // its draw seed
  std::uint64_t time = 0;
  bool operator==(const ParentRecord&) const = default;
};

// Nothing when the block is not stored; a stored row without its seed is
// damage ("a stored header has no draw seed").
LightResult<std::optional<ParentRecord>> block_seed(HeaderStore& store, const Hash256& id);

// The block at the snapshot height of `height` on the block's own branch,
// walking back from it; nothing before voting starts. A gap on the way is
// damage ("a header's parent is missing").
LightResult<std::optional<Hash256>> period_start(HeaderStore& store, const Hash256& id,
                                                 std::uint64_t height);

// The voting list of a period state: its drawn set with the state's voting
// total and active flag, as the stake list's stored form reads them back;
// the empty list when that form does not read.
StakeList voting_list(const PeriodState& state);

// The empty list before voting starts; nothing when the governing block has
// no stored state; else that state's voting list.
LightResult<std::optional<StakeList>> period_stake_list(HeaderStore& store, const Hash256& id,
                                                        std::uint64_t height);

// The outcome of the votes `carrying` holds on `parent`: the vote rules'
// verdict (0 none, 1 the parent stands, 2 it is cancelled), or
// kVotesRefused. Never fails.
std::uint8_t check_carried_votes(const ParentRecord& parent, const BlockHeader& carrying,
                                 std::span<const Vote> votes, const BlockSummary& summary,
                                 const FinalityKeySet& burned, const StakeList& list,
                                 const NetworkParams& params);

}  // namespace solvenby::stakes
