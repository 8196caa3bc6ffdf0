// BlockUndo: what connecting one block did, so that it can be taken off the
// active chain without replaying history. Stored in "undo" under the block
// id.
//
// Layout (little-endian, u32 counts): spent coins (outpoint, coin; at most
// 27,777), issued, reserve in, reserve out (u64 each), the staking reward's
// per-voter reward, per-fund cut and net payout (u64 each, 0 without one),
// its payouts (at most 5), the vote share (byte 0, or 1 then votes carried
// 0..5 and voters drawn 1..5), the cancelled-parent byte, the stake-step and
// transaction DelegationUndo parts, burned coins (outpoint, coin, flag; at
// most 10,000,000) and the burn DelegationUndo part.
//
// Decoding errors beyond the codec's: Invalid "vote share flag", "vote share
// out of range"; decode_exact refuses bytes left over. Pure values.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "chain/store/delegation_undo.h"
#include "chain/store/record_decoders.h"
#include "consensus/stake/staking_reward.h"

namespace solvenby {

struct BlockUndo {
  std::vector<std::pair<OutPoint, Coin>> spent;  // in spending order
  std::uint64_t issued = 0;
  std::uint64_t reserve_in = 0;
  std::uint64_t reserve_out = 0;
  // The block's staking reward. The vote share (votes, expected) is stored
  // only when it is active; a stored record with no vote share and nothing
  // paid reads back as none.
  std::optional<RewardLimits> reward;
  bool cancelled_parent = false;
  DelegationUndo stake_delegation;
  DelegationUndo tx_delegation;
  std::vector<FlaggedCoin> burned;
  DelegationUndo burn_delegation;

  void encode(codec::Writer& w) const;
  Bytes encode() const;
  static Decoded<BlockUndo> decode(codec::Reader& r);
  static Decoded<BlockUndo> decode_exact(ByteView data);

  bool operator==(const BlockUndo&) const = default;
};

}  // namespace solvenby
