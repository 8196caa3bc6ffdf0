/*
 * Draws voters by weight without replacement, judges a block's votes against that draw, and picks
 * absent stakes to drop. The elapsed time sets how many voters are drawn, and a vote's index in
 * the draw then decides whether it is admissible, in order and able to cancel the parent. The same
 * draw, cut to the first five, feeds the absence counters, which absent_to_drop reads together
 * with the snapshot. Results depend only on the arguments, with integer arithmetic throughout.
 */
#include "consensus/stake/voter_draw.h"

#include <algorithm>
#include <bit>

#include "common/checked_math.h"
#include "common/hashes.h"

namespace solvenby::vote {

namespace {

__extension__ typedef unsigned __int128 U128;

// Prefix sums of the weights; entry i is at tree index i + 1.
class Fenwick {
 public:
  // Linear build, one pass over the entries (each node passes its sum up
  // to its parent once); `total` receives the sum of all weights.
  Fenwick(const std::vector<StakeEntry>& entries, U128& total) : tree_(entries.size() + 1, 0) {
    total = 0;
    for (std::size_t i = 1; i < tree_.size(); ++i) {
      const std::uint64_t w = entries[i - 1].amount;
      total += w;
      tree_[i] += w;
      // i & (~i + 1) is the lowest set bit of i, so index 6 passes its sum to 6 + 2 = 8. Parents
      // have higher indices, so a node is complete by the time it is passed on.
      const std::size_t parent = i + (i & (~i + 1));
      if (parent < tree_.size()) tree_[parent] += tree_[i];
    }
  }
  void sub(std::size_t index, U128 w) {
    // Visits each node whose range covers the entry; missing one would leave later searches with
    // wrong sums.
    for (std::size_t i = index + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] -= w;
  }
  // The first entry whose running sum exceeds `point` (< the total).
  std::size_t find(U128 point) const {
    const std::size_t n = tree_.size() - 1;
    std::size_t pos = 0;
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
      // The <= passes over entries of weight 0. With weights 3, 0, 5 and point 3, the step of 2 is
      // taken and leaves point 0, the step of 1 is not, and the result is entry 2. Point 2 gives
      // entry 0.
      if (pos + step <= n && tree_[pos + step] <= point) {
        pos += step;
        point -= tree_[pos];
      }
    }
    return pos;
  }

 private:
  std::vector<U128> tree_;
};

U128 draw_point(const Hash256& seed, std::uint32_t k) {
  std::uint8_t msg[36];
  std::copy(seed.bytes.begin(), seed.bytes.end(), msg);
  // The draw number goes in as little-endian bytes after the seed. The hash depends on nothing
  // else, so the maximum asked for cannot change earlier draws.
  for (int i = 0; i < 4; ++i) msg[32 + i] = static_cast<std::uint8_t>(k >> (8 * i));
  const Hash256 h = hashes::tagged_hash("SLVB/vote-draw/v1", ByteView(msg, sizeof msg));
  U128 r = 0;
  for (int i = 0; i < 16; ++i) r = r << 8 | h.bytes[i];
  return r;
}

}  // namespace

std::vector<StakeEntry> draw_voters(const StakeList& list, const Hash256& seed, std::uint64_t max) {
  std::vector<StakeEntry> out;
  const std::uint64_t want = std::min<std::uint64_t>(max, list.entries.size());
  if (want == 0) return out;
  U128 remaining = 0;
  Fenwick tree(list.entries, remaining);
  out.reserve(want);
  // The check on the remaining weight also keeps the modulo below from dividing by zero.
  for (std::uint64_t k = 0; k < want && remaining > 0; ++k) {
    const U128 point = draw_point(seed, static_cast<std::uint32_t>(k)) % remaining;
    const std::size_t i = tree.find(point);
    const StakeEntry& e = list.entries[i];
    out.push_back(e);
    // Taking the weight out of both the tree and the total leaves this entry an empty range, so it
    // cannot be drawn again, and keeps the next point below the tree's sum.
    tree.sub(i, e.amount);
    remaining -= e.amount;
  }
  return out;
}

namespace {

std::uint64_t wait_step(const NetworkParams& p) {
  // A zero step is not a valid parameter; counting it as 1 keeps the rule
  // total instead of dividing by zero.
  return p.vote_wait_step == 0 ? 1 : p.vote_wait_step;
}

std::uint64_t eligible(std::uint64_t allowance, const NetworkParams& p) {
  const std::uint64_t extra = allowance / wait_step(p);
  // Saturates so that a huge allowance cannot wrap round to a small number of voters.
  return checked::sat_add(extra, kCountedVoters);
}

}  // namespace

std::uint64_t max_votes(std::uint64_t parent_time, std::uint64_t time, std::uint64_t available,
                        const NetworkParams& p) {
  // Clamped because unsigned subtraction would turn a block time before the parent's into an
  // enormous wait.
  const std::uint64_t elapsed = time > parent_time ? time - parent_time : 0;
  return std::min(eligible(std::min(elapsed, p.vote_wait_max), p), available);
}

std::vector<StakeEntry> eligible_voters(const StakeList& snapshot, const Hash256& parent_seed,
                                        std::uint64_t parent_time, std::uint64_t time,
                                        const NetworkParams& p) {
  return draw_voters(snapshot, parent_seed, max_votes(parent_time, time, snapshot.size(), p));
}

bool enough_votes(std::size_t count, std::uint64_t parent_time, std::uint64_t time,
                  const NetworkParams& p) {
  const std::uint64_t elapsed = time > parent_time ? time - parent_time : 0;
  // The wait limit is inclusive: with a limit of 3,600 seconds, a block without votes is refused
  // at 3,599 and accepted at 3,600.
  return count >= kVotesNeeded || elapsed >= p.vote_wait_max;
}

Result<std::size_t, BlockError> counted_vote(const Vote& v, const Hash256& voted,
                                             std::span<const StakeEntry> drawn,
                                             const BurnedKeyTest& burned, std::uint32_t magic) {
  if (v.block_id != voted) return fail(BlockError::vote_for_wrong_block());
  // The lookup precedes the signature check because the key comes from the drawn entry. The index
  // returned is relative to this list, so callers must pass the draw from its beginning.
  auto it = std::find_if(drawn.begin(), drawn.end(),
                         [&](const StakeEntry& e) { return e.outpoint == v.stake; });
  if (it == drawn.end()) return fail(BlockError::vote_not_admissible());
  if (!v.verify_signature(signing_key(*it), magic)) return fail(BlockError::bad_vote_signature());
  // An empty function means that no burned keys are tested.
  if (burned && burned(it->finality_key)) return fail(burned_voter());
  return static_cast<std::size_t>(it - drawn.begin());
}

Result<std::uint8_t, BlockError> verify_block_votes(
    std::span<const Vote> votes, const Hash256& parent_id, const Hash256& parent_seed,
    std::uint64_t parent_time, std::uint64_t block_time, const StakeList& snapshot,
    bool voting_active, const NetworkParams& p, const BurnedKeyTest& burned) {
  if (!voting_active) {
    if (!votes.empty()) return fail(BlockError::votes_not_allowed());
    return kNoVotes;
  }
  // Refusing long lists first bounds the signature checks below at five per block.
  if (votes.size() > kMaxBlockVotes) return fail(BlockError::too_many_votes());
  if (!enough_votes(votes.size(), parent_time, block_time, p)) {
    return fail(BlockError::not_enough_votes());
  }
  // Reached with no votes only once the wait is over, so nothing has to be drawn.
  if (votes.empty()) return kNoVotes;
  const std::vector<StakeEntry> drawn =
      eligible_voters(snapshot, parent_seed, parent_time, block_time, p);
  // A refusal names the refused vote's place in the block.
  const auto refused_at = [](BlockError e, std::size_t at) {
    e.index = at;
    return e;
  };
  std::size_t rejections = 0;
  std::optional<std::size_t> previous;
  for (std::size_t at = 0; at < votes.size(); ++at) {
    const Vote& v = votes[at];
    auto counted = counted_vote(v, parent_id, drawn, burned, p.magic);
    if (!counted) return fail(refused_at(std::move(counted).error(), at));
    // Indices must rise strictly, so the same stake cannot be counted twice. The optional tells
    // "no vote yet" apart from index 0.
    if (previous && *counted <= *previous) {
      return fail(refused_at(BlockError::votes_out_of_order(), at));
    }
    previous = *counted;
    if (rejects_parent(v, *counted)) ++rejections;
  }
  return rejections >= kCancelVotes ? kParentCancelled : kParentStands;
}

namespace {

// Stops at the maximum; wrapping to 0 would make a stake that voted look as if it never had.
std::uint32_t inc(std::uint32_t v) {
  return v == UINT32_MAX ? v : v + 1;
}

}  // namespace

void tally_absent(AbsentCounters& counters, const StakeList& snapshot, const Hash256& seed,
                  std::span<const Vote> votes_on_block) {
  const bool short_block = votes_on_block.size() < kCancelVotes;
  for (const StakeEntry& e : draw_voters(snapshot, seed, kCountedVoters)) {
    AbsentCount& c = counters[e.outpoint];
    c.drawn = inc(c.drawn);
    if (short_block) c.drawn_short = inc(c.drawn_short);
  }
  // Eligible voters beyond the first five get counters here too, with a drawn count of 0 unless
  // another block draws them.
  for (const Vote& v : votes_on_block) {
    AbsentCount& c = counters[v.stake];
    c.voted = inc(c.voted);
  }
}

std::set<OutPoint> absent_to_drop(const AbsentCounters& counters, const StakeList& snapshot,
                                  const NetworkParams& p) {
  std::set<OutPoint> chosen;
  if (!snapshot.active) return chosen;
  struct Candidate {
    OutPoint op;
    AbsentCount c;
    std::uint64_t weight;
  };
  std::vector<Candidate> cands;
  for (const auto& [op, c] : counters) {
    if (c.voted != 0) continue;
    // Reaching either limit is enough to become a candidate.
    if (c.drawn < p.absent_drawn_limit && c.drawn_short < p.absent_short_limit) continue;
    const StakeEntry* e = snapshot.find(op);
    if (!e) continue;
    cands.push_back({op, c, e->amount});
  }
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.c.drawn_short != b.c.drawn_short) return a.c.drawn_short > b.c.drawn_short;
    if (a.c.drawn != b.c.drawn) return a.c.drawn > b.c.drawn;
    // Outpoints are unique map keys, so this last comparison leaves no ties and the order is fully
    // determined.
    return a.op < b.op;
  });
  const U128 total = snapshot.total_weight();
  const std::uint64_t n = snapshot.size();
  U128 chosen_weight = 0;
  for (const Candidate& c : cands) {
    // Chosen stakes all come from the snapshot, so the subtraction cannot go below zero.
    if (n - chosen.size() <= p.min_voting_stakes) break;
    // Multiplying by 3 avoids the rounding of a division. A candidate that is too heavy is passed
    // over, and a lighter one later may still fit: with a total of 195, weight 100 fails and
    // weight 5 passes.
    if (3 * (chosen_weight + c.weight) <= total) {
      chosen_weight += c.weight;
      chosen.insert(c.op);
    }
  }
  return chosen;
}

std::vector<StakeEntry> copy_entries(std::span<const StakeEntry> entries,
                                     const std::set<OutPoint>& absent) {
  std::vector<StakeEntry> out;
  out.reserve(entries.size());
  for (const StakeEntry& e : entries) {
    if (!absent.contains(e.outpoint)) out.push_back(e);
  }
  return out;
}

}  // namespace solvenby::vote
