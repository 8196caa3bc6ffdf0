/*
 * Turns the undo record of one connected block into bytes and back. The fields carry no tags, so
 * encode and decode must walk them in the same order, and a change to one needs the same change in
 * the other. The reward has no presence byte of its own: an absent one is written as default
 * values, which decode folds back to none.
 */
#include "chain/store/block_undo.h"

namespace solvenby {

void BlockUndo::encode(codec::Writer& w) const {
  chain_codec::encode_spent_coins(w, spent);
  codec::write_u64(w, issued);
  codec::write_u64(w, reserve_in);
  codec::write_u64(w, reserve_out);
  // Stands in for an absent reward so the fixed amounts and the payout count are still written and
  // later fields keep their place.
  const RewardLimits none;
  const RewardLimits& r = reward ? *reward : none;
  codec::write_u64(w, r.per_voter);
  codec::write_u64(w, r.per_voter_cut);
  codec::write_u64(w, r.per_voter_net);
  codec::write_len(w, r.payouts.size());
  for (const PayoutEntry& p : r.payouts) p.encode(w);
  // An active share of 3 votes out of 5 is written as bytes 1, 3, 5; an inactive one is the single
  // byte 0, and its votes and expected are dropped.
  if (r.active) {
    codec::write_u8(w, 1);
    codec::write_u8(w, static_cast<std::uint8_t>(r.votes));
    codec::write_u8(w, static_cast<std::uint8_t>(r.expected));
  } else {
    codec::write_u8(w, 0);
  }
  codec::write_u8(w, cancelled_parent ? 1 : 0);
  stake_delegation.encode(w);
  tx_delegation.encode(w);
  chain_codec::encode_flagged_coins(w, burned);
  burn_delegation.encode(w);
}

Bytes BlockUndo::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<BlockUndo> BlockUndo::decode(codec::Reader& r) {
  BlockUndo u;
  u.spent = SOLVENBY_TRY(chain_codec::decode_spent_coins(r, undo_limits::kMaxSpentCoins));
  u.issued = SOLVENBY_TRY(codec::read_u64(r));
  u.reserve_in = SOLVENBY_TRY(codec::read_u64(r));
  u.reserve_out = SOLVENBY_TRY(codec::read_u64(r));
  RewardLimits rl;
  rl.per_voter = SOLVENBY_TRY(codec::read_u64(r));
  rl.per_voter_cut = SOLVENBY_TRY(codec::read_u64(r));
  rl.per_voter_net = SOLVENBY_TRY(codec::read_u64(r));
  rl.payouts = SOLVENBY_TRY(chain_codec::decode_endpoints(r, undo_limits::kMaxEndpoints));
  const std::uint8_t flag = SOLVENBY_TRY(codec::read_u8(r));
  if (flag > 1) return fail(DecodeError::invalid("vote share flag"));
  if (flag == 1) {
    const std::uint8_t votes = SOLVENBY_TRY(codec::read_u8(r));
    const std::uint8_t drawn = SOLVENBY_TRY(codec::read_u8(r));
    // Votes may be 0 but the number drawn may not: 0 of 1 and 5 of 5 pass, while 6 votes or 0
    // drawn are refused.
    if (votes >= 6 || drawn == 0 || drawn > 5) {
      return fail(DecodeError::invalid("vote share out of range"));
    }
    rl.active = true;
    rl.votes = votes;
    rl.expected = drawn;
  }
  // A reward that was present but equal to the default also comes back as none, so such a record
  // does not compare equal after a round trip.
  if (rl != RewardLimits{}) u.reward = std::move(rl);
  // Any nonzero byte counts as set, though encode writes only 0 or 1.
  u.cancelled_parent = SOLVENBY_TRY(codec::read_u8(r)) != 0;
  u.stake_delegation = SOLVENBY_TRY(DelegationUndo::decode(r));
  u.tx_delegation = SOLVENBY_TRY(DelegationUndo::decode(r));
  u.burned = SOLVENBY_TRY(chain_codec::decode_flagged_coins(r, undo_limits::kMaxFlaggedCoins));
  u.burn_delegation = SOLVENBY_TRY(DelegationUndo::decode(r));
  return u;
}

Decoded<BlockUndo> BlockUndo::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return decode(r); });
}

}  // namespace solvenby
