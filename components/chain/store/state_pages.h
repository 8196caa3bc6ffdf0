// The state pages ("s" records of the serve family) of a voter period's
// first block: every stake of the period's stake root (voters, then the
// rest), the delegation registry and the five finality lists, cut into pages
// of at most 1,000,000 item bytes, with the finality snapshot a light client
// checks them against on page 0.
//
// Page encoding: last-page flag byte, the voter and the rest stake lists
// (4,629 entries between them), a DelegationPage, an FfgListsPage, then an
// index flag (0: no snapshot; 1: a FinalitySnapshot follows). Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <vector>

#include "common/codec.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake_root.h"
#include "wire/payload_records.h"

namespace solvenby {

struct StatePageRecord {
  bool last = false;
  std::vector<StakeEntry> voting_stakes;
  std::vector<StakeEntry> other_stakes;
  DelegationPage delegation;
  FfgListsPage ffg;
  std::optional<FinalitySnapshot> snapshot;  // page 0 only

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  bool operator==(const StatePageRecord&) const = default;
};

namespace serve {

inline constexpr std::size_t kStatePageBudget = 1'000'000;

// The snapshot of page 0: the record, the voter tree's chunk roots (root,
// weight per 1,024 voters; empty when a chunk's weight overflows), the rest
// stakes' chunk list, the registry's and the finality lists' chunk roots and
// the finality checkpoints. `leaves`, when given, are those `stake_root::build`
// made for the record; they stand in for hashing the stakes again while the
// lists are in outpoint order, as the leaves are.
FinalitySnapshot finality_snapshot(const StakeRootRecord& record,
                                   std::span<const StakeEntry> voters,
                                   std::span<const StakeEntry> rest, const FfgState& finality,
                                   const ChunkRoots& registry_roots,
                                   const FfgChunkRoots& finality_roots,
                                   const stake_root::StakeLeaves* leaves = nullptr);

// The pages, never empty; only the last is flagged last. An item larger
// than the budget on its own still starts a page of its own.
std::vector<StatePageRecord> build_pages(std::span<const StakeEntry> voters,
                                         std::span<const StakeEntry> rest,
                                         const DelegationState& registry,
                                         const StakeRootRecord& record, const FfgState& finality,
                                         const ChunkRoots& registry_roots,
                                         const FfgChunkRoots& finality_roots,
                                         const stake_root::StakeLeaves* leaves = nullptr);

// One page as stored; the reader is left after it (the caller refuses
// trailing bytes). "index flag" for a snapshot flag other than 0 or 1.
Decoded<StatePageRecord> decode_stake_chunk(codec::Reader& r);

}  // namespace serve
}  // namespace solvenby
