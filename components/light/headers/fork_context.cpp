// The consensus context at a stored header (lane history, time window,
// ancestors) and the deferred RandomX checks of a stored batch.
#include <algorithm>

#include <fmt/format.h>

#include "common/hex.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "light/headers/store_internal.h"

namespace solvenby {

namespace {
constexpr const char* kAncestorMissing = "an ancestor header is missing";

LightError below_target(const Hash256& id) {
  return LightError::invalid(
      fmt::format("header {}: its proof of work doesn't meet its target", hex::encode(id.bytes)));
}
}  // namespace

// Queues the check and returns an empty result so that header checking can go on. The hash is
// compared with its target only later, in check_proof_of_work, so success here says nothing about
// the proof.
Result<PowResult, BlockError> DeferredProofs::randomx_check(const Hash256& seed, ByteView input,
                                                            const U256& target) {
  // Checked at the end of the batch: the seed's cache can be set up now.
  if (checks_.empty() || checks_.back().seed != seed) engines_.prepare(seed);
  // The input is copied because a view does not own its bytes and the check outlives this call.
  checks_.push_back(
      BatchRandomxCheck{Bytes(input.begin(), input.end()), seed, target, header_, id_});
  return PowResult{};
}

// Rebuilds from stored records the state needed to check a child of id. Both histories are
// gathered newest first and then reversed, so they end up oldest first.
LightResult<MultiState> HeaderStore::algo_context(const Hash256& id) {
  const HeaderRecord top = SOLVENBY_TRY(required(id, kAncestorMissing));
  MultiState state;
  {
    HeaderRecord cur = top;
    // Genesis ends the walk and its lane is not included.
    while (state.recent_lanes.size() < multi::kRecentLanes && cur.height != 0) {
      state.recent_lanes.push_back(cur.header.algo);
      cur = SOLVENBY_TRY(required(cur.header.prev_id, kAncestorMissing));
    }
    std::reverse(state.recent_lanes.begin(), state.recent_lanes.end());
  }
  for (std::size_t lane = 0; lane < kPowAlgoCount; ++lane) {
    LaneState& ls = state.lanes[lane];
    // Jumps from one header of the lane to the one before it, so headers of other lanes are not
    // visited in between.
    std::optional<Hash256> ptr = top.last_of_algo[lane];
    while (ptr && ls.history.size() < multi::kLaneHistory) {
      const HeaderRecord r = SOLVENBY_TRY(required(*ptr, kAncestorMissing));
      // The first header visited is the lane's newest, so only that one sets last_height.
      if (!ls.last_height) ls.last_height = r.height;
      ls.history.push_back(headers::entry_of(r.header));
      if (r.height == 0) break;
      const HeaderRecord parent = SOLVENBY_TRY(required(r.header.prev_id, kAncestorMissing));
      // The pointer comes from the parent's record, so the search goes on strictly below r.
      ptr = parent.last_of_algo[lane];
    }
    std::reverse(ls.history.begin(), ls.history.end());
  }
  state.seeds = SOLVENBY_TRY(seed_state(top));
  state.next_height = top.height + 1;
  return state;
}

// Collects up to kRecent entries ending at id, oldest first. A missing header ends the list early
// instead of failing, so an unknown id gives an empty list.
LightResult<std::vector<LaneEntry>> HeaderStore::recent_times(const Hash256& id) {
  std::vector<LaneEntry> out;
  Hash256 cur = id;
  for (;;) {
    auto rec = SOLVENBY_TRY(header(cur));
    if (!rec) break;
    out.push_back(headers::entry_of(rec->header));
    if (rec->height == 0 || out.size() >= BranchView::kRecent) break;
    cur = rec->header.prev_id;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Walks down from id until it reaches the active chain, then reads the wanted height there
// directly. For an id at 120 on a branch that left at 118, height 50 costs two parent steps and
// one row lookup. Remembered answers survive a chain switch, since the ancestors of an id are
// fixed by its parent links.
LightResult<Hash256> HeaderStore::ancestor_at(const Hash256& id, std::uint64_t height) {
  if (auto it = ancestor_memo_.find({height, id}); it != ancestor_memo_.end()) return it->second;
  HeaderRecord cur = SOLVENBY_TRY(required(id, kAncestorMissing));
  auto answer = [&](const Hash256& found) -> LightResult<Hash256> {
    // The memo is emptied whole at 256 entries, which bounds its memory without tracking age.
    if (ancestor_memo_.size() >= 256) ancestor_memo_.clear();
    ancestor_memo_[{height, id}] = found;
    return found;
  };
  for (;;) {
    if (cur.hash != id) {
      // An earlier answer for a header on the path also holds for id, as both share everything
      // below it.
      if (auto it = ancestor_memo_.find({height, cur.hash}); it != ancestor_memo_.end())
        return answer(it->second);
    }
    auto at = SOLVENBY_TRY(active_hash_at(cur.height));
    if (at && *at == cur.hash) {
      if (height > cur.height) return fail(LightError::corrupt(kAncestorMissing));
      auto below = SOLVENBY_TRY(active_hash_at(height));
      if (!below) return fail(LightError::corrupt(kAncestorMissing));
      return answer(*below);
    }
    if (height < cur.height) {
      cur = SOLVENBY_TRY(required(cur.header.prev_id, kAncestorMissing));
      continue;
    }
    // A height above the header's own has no ancestor there.
    if (height > cur.height) return fail(LightError::corrupt(kAncestorMissing));
    return answer(cur.hash);
  }
}

// Runs the queued checks and returns each header id with its work hash. The pairs come out in seed
// order, so callers must match them by id. The first proof that misses its target fails the whole
// batch.
LightResult<std::vector<std::pair<Hash256, Hash256>>> HeaderStore::check_proof_of_work(
    DeferredProofs& proofs) {
  std::vector<BatchRandomxCheck> checks = proofs.take();
  // Brings equal seeds together so they can share a round; the stable sort keeps their queue
  // order.
  std::stable_sort(
      checks.begin(), checks.end(),
      [](const BatchRandomxCheck& a, const BatchRandomxCheck& b) { return a.seed < b.seed; });
  std::vector<std::pair<Hash256, Hash256>> out;
  out.reserve(checks.size());
  LightPowEngines& engines = proofs.engines();
  // A width of 0 would leave every round empty and the loop would never advance.
  const std::size_t width = std::max<std::size_t>(1, engines.batch_width());
  std::size_t i = 0;
  while (i < checks.size()) {
    // One round: up to `width` checks of the same seed, hashed together.
    std::size_t end = i;
    std::vector<ByteView> inputs;
    // With a width of 4, six checks of one seed and one of another run as rounds of 4, 2 and 1.
    while (end < checks.size() && end - i < width && checks[end].seed == checks[i].seed) {
      inputs.emplace_back(checks[end].input);
      ++end;
    }
    auto hashes = engines.randomx_hashes(checks[i].seed, inputs);
    if (!hashes) {
      const BlockError& e = hashes.error();
      if (e.kind == BlockError::Kind::InsufficientWork) return fail(below_target(checks[i].id));
      return fail(LightError::from(e));
    }
    // The loop below pairs hashes with checks by index, so the counts must agree.
    if (hashes->size() != inputs.size())
      return fail(LightError::resource("a proof check gave no work output"));
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const BatchRandomxCheck& c = checks[i + k];
      const Hash256& h = (*hashes)[k];
      if (!pow::meets_target(h, true, c.target)) return fail(below_target(c.id));
      out.emplace_back(c.id, pow::work_hash(c.header, h));
    }
    i = end;
  }
  return out;
}

}  // namespace solvenby
