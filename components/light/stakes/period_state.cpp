/*
 * Writes the header store's two records to bytes and reads them back, and sums the stake behind a
 * period's votes. The form carries no field names or tags, so each encode and its decode must walk
 * the fields in one order, and a change to one needs the same change in the other. Decoders fill a
 * local value and return at the first error, so a caller gets a whole record or an error.
 */
#include "light/stakes/period_state.h"

#include <algorithm>

namespace solvenby {

namespace {
// Encoded bytes of one OutPoint, which read_list needs to weigh a count against the input left; it
// must follow any change to that encoding.
constexpr std::size_t kOutPointSize = 36;
}

void PeriodState::encode(codec::Writer& w) const {
  root.encode(w);
  codec::write_len(w, unspent.size());
  for (const auto& e : unspent) e.encode(w);
  codec::write_len(w, drawn.size());
  for (const auto& e : drawn) e.encode(w);
  codec::write_len(w, sits_out.size());
  for (const auto& o : sits_out) o.encode(w);
  delegation.encode(w);
  codec::write_u64(w, minted_step);
  // Without a finality state the record ends at a lone 0 byte.
  if (finality) {
    codec::write_u8(w, 1);
    finality->encode_snapshot(w);
  } else {
    codec::write_u8(w, 0);
  }
}

Bytes PeriodState::to_bytes() const { return codec::encode_to_bytes(*this); }

Decoded<PeriodState> PeriodState::decode(codec::Reader& r) {
  PeriodState s;
  s.root = SOLVENBY_TRY(StakeRootRecord::decode(r));
  s.unspent = SOLVENBY_TRY(codec::decode_stake_entries_light(r, kMaxEntries));
  s.drawn = SOLVENBY_TRY(codec::decode_stake_entries_light(r, kMaxEntries));
  s.sits_out = SOLVENBY_TRY(codec::read_list<OutPoint>(
      r, kMaxEntries, kOutPointSize, [](codec::Reader& rr) { return OutPoint::decode(rr); }));
  s.delegation = SOLVENBY_TRY(DelegationState::decode(r));
  s.minted_step = SOLVENBY_TRY(codec::read_u64(r));
  const std::uint8_t flag = SOLVENBY_TRY(codec::read_u8(r));
  if (flag == 1) {
    s.finality = SOLVENBY_TRY(FfgState::decode_snapshot(r));
  } else if (flag != 0) {
    return fail(DecodeError::invalid("finality state flag"));
  }
  return s;
}

PeriodState PeriodState::empty() {
  PeriodState s;
  s.root = stake_root::empty();
  s.delegation.set_totals(delegation::initial_totals());
  s.finality = FfgState{};
  return s;
}

// Checks the room left before adding, because unsigned addition would wrap silently: at UINT64_MAX
// - 5 an amount of 5 still fits and 6 gives none. Drawn and sitting-out stakes are taken to be
// disjoint; one in both lists is added twice.
std::optional<std::uint64_t> PeriodState::voting_total() const {
  std::uint64_t total = 0;
  auto add = [&total](std::uint64_t v) {
    if (v > UINT64_MAX - total) return false;
    total += v;
    return true;
  };
  for (const auto& e : drawn) {
    if (!add(e.amount)) return std::nullopt;
  }
  // Sorts a copy, since binary_search needs order while the stored order counts in encoding and
  // equality.
  std::vector<OutPoint> out(sits_out);
  std::sort(out.begin(), out.end());
  for (const auto& e : unspent) {
    if (std::binary_search(out.begin(), out.end(), e.outpoint) && !add(e.amount)) {
      return std::nullopt;
    }
  }
  return total;
}

namespace codec {
Decoded<std::vector<StakeEntry>> decode_stake_entries_light(Reader& r, std::uint32_t max) {
  return read_list<StakeEntry>(r, max, StakeEntry::kEncodedSize,
                               [](Reader& rr) { return StakeEntry::decode(rr); });
}
}  // namespace codec

void BlockTail::encode(codec::Writer& w) const {
  codec::write_len(w, votes.size());
  for (const auto& v : votes) v.encode(w);
  summary.encode(w);
}

Bytes BlockTail::to_bytes() const { return codec::encode_to_bytes(*this); }

Decoded<BlockTail> BlockTail::decode(codec::Reader& r) {
  BlockTail t;
  // The vote limit is applied on reading only; encode writes any number.
  t.votes = SOLVENBY_TRY(codec::read_list<Vote>(r, block_limits::kMaxVotes, Vote::kEncodedSize,
                                                [](codec::Reader& rr) { return Vote::decode(rr); }));
  t.summary = SOLVENBY_TRY(BlockSummary::decode(r));
  return t;
}

Decoded<BlockTail> BlockTail::from_bytes(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) { return BlockTail::decode(r); });
}

}  // namespace solvenby
