// The "s" state pages a voter period's first block serves to light clients:
// the record, its bounded decoder, the snapshot page 0 carries, and the
// paginator that cuts a period's stake, delegation and finality lists into
// pages of at most 1,000,000 encoded item bytes.
//
// "s" value: u8 last-page flag; tree stakes and rest stakes (each a u32
// count, at most 4,629, of StakeEntry); the delegation page (three lists,
// 27,027 entries together); the finality lists page (five lists, 20,833
// together); u8 index flag, 1 followed by the FinalitySnapshot on page 0,
// 0 on the others. Nothing may follow. Pure functions; building never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/primitives/chunked_list.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"
#include "wire/payload_records.h"

namespace solvenby {

struct StatePageRecord {
  static constexpr std::uint32_t kMaxStakes = 4'629;  // per stake list
  static constexpr std::size_t kPageBudget = 1'000'000;

  std::optional<FinalitySnapshot> snapshot;  // page 0 only
  std::vector<StakeEntry> tree_stakes;
  std::vector<StakeEntry> rest_stakes;
  DelegationPage delegation;
  FfgListsPage ffg;
  bool last = false;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  // The record and nothing after it. Errors: the list bounds (TooLong), an
  // index flag other than 0 or 1 (Invalid "index flag"), short input, bytes
  // left over.
  static Decoded<StatePageRecord> decode_exact(ByteView data);
  bool operator==(const StatePageRecord&) const = default;
};

// What a period's first block serves: the stake list split as the period's
// stake tree (tree stakes) and its chunked rest list (rest stakes), the
// delegation state, the period's stake-root record, the finality state and
// the chunk roots the caller computed for the delegation and finality lists.
struct PeriodPageInput {
  std::vector<StakeEntry> tree_stakes;
  std::vector<StakeEntry> rest_stakes;
  DelegationState delegation;
  StakeRootRecord record;
  FfgState ffg;
  ChunkRoots chunk_roots;
  FfgChunkRoots ffg_chunk_roots;
};

namespace serve {

// The snapshot of state page 0: the tree stakes' chunk roots (runs of 1,024
// leaves reduced with their amounts; empty when an amount sum overflows),
// the rest stakes' chunk list, the record, the chunk roots and the finality
// state's checkpoint fields.
FinalitySnapshot finality_snapshot(const StakeRootRecord& record,
                                   std::span<const StakeEntry> tree_stakes,
                                   std::span<const StakeEntry> rest_stakes, const FfgState& ffg,
                                   const ChunkRoots& chunk_roots,
                                   const FfgChunkRoots& ffg_chunk_roots);

// Never empty: page 0 carries the snapshot; items go in kind order (tree
// stakes, rest stakes, service nodes, delegations, tombs, then the finality
// lists), a new page starting before an item that would take the page past
// 1,000,000 bytes (even when the page holds no item yet); only the last
// page is flagged last.
std::vector<StatePageRecord> build_pages(const PeriodPageInput& in);

// build_pages, each page encoded: what a period's first block stores under
// "s" + id + page.
std::vector<Bytes> state_page_bytes(const PeriodPageInput& in);

}  // namespace serve
}  // namespace solvenby
