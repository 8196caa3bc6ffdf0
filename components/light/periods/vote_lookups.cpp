/*
 * Finds the voting stakes that govern a block from stored headers and period states, and judges
 * the votes a block carries against them. period_stake_list goes through period_start to the
 * stored state and turns it into a list with voting_list; that list and a ParentRecord from
 * block_seed are what check_carried_votes works on. Damage to the store is an error, while data
 * that is simply not stored comes back as an empty optional.
 */
#include "light/periods/vote_lookups.h"

#include "consensus/stake/voter_draw.h"

namespace solvenby::stakes {

LightResult<std::optional<ParentRecord>> block_seed(HeaderStore& store, const Hash256& id) {
  const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store.header(id));
  if (!rec) return std::optional<ParentRecord>{};
  if (!rec->seed) return fail(LightError::corrupt("a stored header has no draw seed"));
  return std::optional<ParentRecord>{ParentRecord{id, *rec->seed, rec->header.time}};
}

LightResult<std::optional<Hash256>> period_start(HeaderStore& store, const Hash256& id,
                                                 std::uint64_t height) {
  const std::optional<std::uint64_t> s = stake::snapshot_height(height, store.params());
  // Also keeps the unsigned subtraction below from wrapping.
  if (!s || *s > height) return std::optional<Hash256>{};
  Hash256 at = id;
  // Follows parent links from id, so the result lies on that block's own branch. On regtest,
  // height 25 has its start at 10, which takes 15 steps.
  for (std::uint64_t steps = height - *s; steps > 0; --steps) {
    const std::optional<BlockHeader> h = SOLVENBY_TRY(store.block_header(at));
    if (!h) return fail(LightError::corrupt("a header's parent is missing"));
    at = h->prev_id;
  }
  return std::optional<Hash256>{at};
}

// Encodes the state and decodes it again so that StakeList::decode applies its own rules; whatever
// it refuses becomes an empty list. The fields must be written in the order decode reads them.
StakeList voting_list(const PeriodState& state) {
  codec::Writer w;
  codec::write_u32(w, static_cast<std::uint32_t>(state.drawn.size()));
  for (const StakeEntry& e : state.drawn) e.encode(w);
  codec::write_u64(w, state.voting_total().value_or(0));
  codec::write_u8(w, state.root.active);
  codec::Reader r(w.view());
  auto list = StakeList::decode(r);
  if (!list || r.remaining() != 0) return StakeList{};
  return std::move(*list);
}

LightResult<std::optional<StakeList>> period_stake_list(HeaderStore& store, const Hash256& id,
                                                        std::uint64_t height) {
  const std::optional<Hash256> start = SOLVENBY_TRY(period_start(store, id, height));
  // No period governs this height: a known, empty list, unlike the empty optional below for a
  // state not stored.
  if (!start) return std::optional<StakeList>{StakeList{}};
  const std::optional<PeriodState> state = SOLVENBY_TRY(store.period_state(*start));
  if (!state) return std::optional<StakeList>{};
  return std::optional<StakeList>{voting_list(*state)};
}

std::uint8_t check_carried_votes(const ParentRecord& parent, const BlockHeader& carrying,
                                 std::span<const Vote> votes, const BlockSummary& summary,
                                 const FinalityKeySet& burned, const StakeList& list,
                                 const NetworkParams& params) {
  if (!burned.empty()) {
    for (const Vote& v : votes) {
      // A vote whose stake is not in the list passes here and is left to verify_block_votes.
      const StakeEntry* e = list.find(v.stake);
      if (e != nullptr && burned.contains(e->finality_key)) return kVotesRefused;
    }
  }
  auto verdict = vote::verify_block_votes(votes, parent.id, parent.seed, parent.time, carrying.time,
                                          list, list.active, params);
  if (!verdict) return kVotesRefused;
  if (*verdict == vote::kParentCancelled && !summary.stake_changes.empty()) return kVotesRefused;
  return *verdict;
}

}  // namespace solvenby::stakes
