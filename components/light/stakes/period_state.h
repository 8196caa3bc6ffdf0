// The two records the header store keeps beside headers: the state of a
// voter period (PeriodState, table `periods`) and a block's proven votes and
// stake changes (BlockTail, table `tails`).
//
// Both use the shared codec; decoders take a maximum count and reserve no
// more room than the remaining input could back, so a damaged count cannot
// claim memory the row does not hold.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/codec.h"
#include "consensus/block/block.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/stake_root.h"
#include "consensus/stake/vote.h"

namespace solvenby {

struct PeriodState {
  static constexpr std::uint32_t kMaxEntries = 2'200'000;

  StakeRootRecord root;             // what the period's first block commits to
  std::vector<StakeEntry> unspent;  // every unspent stake
  std::vector<StakeEntry> drawn;    // the drawn set the voting list is built from
  std::vector<OutPoint> sits_out;   // stakes that sit the period out
  DelegationState delegation;
  std::uint64_t minted_step = 0;  // added to the running minted total
  std::optional<FfgState> finality;

  // Root, three counted lists, delegation state, u64, then a flag byte and
  // the finality snapshot when the flag is 1.
  void encode(codec::Writer& w) const;
  Bytes to_bytes() const;
  // Reads exactly the stored form and leaves the reader after it.
  static Decoded<PeriodState> decode(codec::Reader& r);

  // The genesis period: the empty stake state and a fresh finality state.
  static PeriodState empty();

  // The stake total that goes with the period's voting list: every drawn
  // stake plus every unspent stake that sits out; none on u64 overflow.
  std::optional<std::uint64_t> voting_total() const;

  bool operator==(const PeriodState&) const = default;
};

namespace codec {
// A u32 count of at most `max` StakeEntry records, then the records.
Decoded<std::vector<StakeEntry>> decode_stake_entries_light(Reader& r, std::uint32_t max);
}  // namespace codec

struct BlockTail {
  std::vector<Vote> votes;  // at most 5
  BlockSummary summary;

  void encode(codec::Writer& w) const;
  Bytes to_bytes() const;
  static Decoded<BlockTail> decode(codec::Reader& r);
  // decode over the whole value; leftover bytes are TrailingBytes.
  static Decoded<BlockTail> from_bytes(ByteView data);

  bool operator==(const BlockTail&) const = default;
};

}  // namespace solvenby
