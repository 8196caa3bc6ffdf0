// Storing a run of headers that follows one stored header: every proof
// checked (RandomX ones together at the end, on every core), every header
// written with its bookkeeping (one row each), the tips kept, and "best"
// moved, all in one transaction.
#include <map>

#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/rules/block_validation.h"
#include "light/headers/store_internal.h"

namespace solvenby {

namespace {

// Knows only the heights its map was filled with; for any other height it gives an empty answer.
// It keeps a reference, so the map must outlive it.
class MapIds final : public BlockIdSource {
 public:
  explicit MapIds(const std::map<std::uint64_t, Hash256>& ids) : ids_(ids) {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    auto it = ids_.find(height);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::map<std::uint64_t, Hash256>& ids_;
};

LightError not_following() { return LightError::invalid("headers do not follow one another"); }

}  // namespace

// Owns the rollback side of the transaction: insert_in_transaction commits as its last step, so an
// error from any step before that, or from the COMMIT itself, comes back here and undoes every row
// of the batch. An empty batch returns before a transaction is opened.
LightResult<HeaderBatchOutcome> HeaderStore::insert_header(const std::vector<HeaderWithProof>& batch,
                                                           std::uint64_t now) {
  if (batch.empty()) return HeaderBatchOutcome{};
  SOLVENBY_TRY(begin());
  auto r = insert_in_transaction(batch, now);
  if (!r) rollback();
  return r;
}

LightResult<HeaderBatchOutcome> HeaderStore::insert_in_transaction(
    const std::vector<HeaderWithProof>& batch, std::uint64_t now) {
  // The parent may be any stored header, not just a tip, so a run can start a branch lower down.
  auto parent = SOLVENBY_TRY(header(batch.front().header.prev_id));
  if (!parent) return fail(LightError::orphan());
  HeaderRecord prev = std::move(*parent);

  // Headers stored before come first: a header's parent is always stored,
  // so none of the batch after a new one can be stored already.
  std::size_t k = 0;
  // Declared outside the loop because they carry over: when the loop stops at the first new
  // header, they already hold that header's proof hash and id, and the storing loop below uses
  // them for i == k.
  Hash256 proof_hash{};
  Hash256 id{};
  for (; k < batch.size(); ++k) {
    const HeaderWithProof& item = batch[k];
    proof_hash = item.proof.hash();
    id = item.header.id_from_proof_hash(proof_hash);
    // Checked before the lookup, so that a header which is stored but sits elsewhere in the tree
    // cannot pass as the next of this run.
    if (item.header.prev_id != prev.hash) return fail(not_following());
    auto stored = SOLVENBY_TRY(header(id));
    if (!stored) break;
    prev = std::move(*stored);
  }

  // When the whole batch was stored before, these stay on its last header, stored stays 0, and
  // only the comparison with the best header is left to do.
  HeaderBatchOutcome outcome;
  Hash256 last_id = prev.hash;
  U512 last_work = prev.work;
  std::uint64_t last_height = prev.height;

  if (k < batch.size()) {
    // The native seeds below the run's parent, read once.
    std::map<std::uint64_t, Hash256> below;
    // With the parent at height 100, a batch of 5 and k = 2, count is 3 and the loop covers
    // heights 101 to 103.
    const std::uint64_t count = batch.size() - k;
    for (std::uint64_t h = prev.height + 1; h <= prev.height + count; ++h) {
      const std::uint64_t s = seeds::native_seed_height(h);
      // A seed height above the parent falls on a header of this run, which has no row yet, so
      // only those at or below it are looked up. Many heights share one seed height, hence the
      // test for one already read.
      if (s <= prev.height && !below.contains(s)) below[s] = SOLVENBY_TRY(ancestor_at(prev.hash, s));
    }
    const MapIds ids(below);

    MultiState state = SOLVENBY_TRY(algo_context(prev.hash));
    const std::vector<LaneEntry> recent = SOLVENBY_TRY(recent_times(prev.hash));
    BranchView view(prev.header, prev.hash, prev.height, std::move(state), recent);
    DeferredProofs proofs(*engines_);
    // These three running values start from the parent's row and are carried from header to
    // header, so no row written below has to be read back.
    LanePointers lanes = prev.last_of_algo;
    std::optional<Hash256> merged = prev.last_merged;
    U512 work_total = prev.work;
    const std::uint64_t interval = params_->snapshot_interval;

    for (std::size_t i = k; i < batch.size(); ++i) {
      const HeaderWithProof& item = batch[i];
      if (i != k) {
        proof_hash = item.proof.hash();
        id = item.header.id_from_proof_hash(proof_hash);
      }
      if (item.header.prev_id != view.tip_id) return fail(not_following());
      // Must come before the proof check: a proof that is put off is asked for by this id just
      // below.
      proofs.set_current(item.header, id);
      const std::uint64_t height = view.tip_height + 1;

      auto native = branch::native_seed(view, ids);
      if (!native) return fail(header_check_error(native.error()));
      const HeaderContext ctx{view.tip_id, view.recent, view.state, *native, now, *params_};
      auto proved = pow::check_block_proof(item.header, item.proof, ctx, proofs);
      if (!proved) return fail(header_check_error(proved.error()));
      // Set at once when the check yields a work output. For a proof put off it stays empty, the
      // row gets a NULL seed, and the UPDATE after the loop fills it in. A check that gives
      // neither is refused.
      std::optional<Hash256> draw;
      if (proved->has_value()) {
        draw = pow::work_hash(item.header, **proved);
      } else if (!proofs.deferred(id)) {
        return fail(LightError::resource("a proof check gave no work output"));
      }

      // With an interval of 10, the root may change at height 20 and heights 21 to 29 must repeat
      // it. An interval of 0 allows no change at all, and testing it first avoids a division by
      // zero. The comparison needs the parent's header, so it runs before check_header.
      if ((interval == 0 || height % interval != 0) &&
          item.header.stake_root != view.tip_header.stake_root)
        return fail(LightError::invalid("a header's stake root differs from its period's"));

      auto work = branch::check_header(view, item.header, proof_hash, now, *params_, ids);
      if (!work) return fail(header_check_error(work.error()));
      // Work is the total from the chain's start; a sum that wrapped round would make the heaviest
      // chain look light.
      auto total = checked_add(work_total, U512(*work));
      if (!total) return fail(LightError::invalid("chain work overflows"));
      work_total = *total;
      // Set before the row is written, so a header's own row already names it as the latest of its
      // lane.
      lanes[item.header.algo] = id;

      // A RandomX header naming a seed other than the native one gets its seed state saved under
      // its id. From then on, last_merged in its row and those of the headers after it points
      // there, until another such header takes its place.
      if (item.header.algo == static_cast<std::uint8_t>(PowAlgo::randomx) &&
          Hash256{item.header.extra} != *native) {
        auto st = SOLVENBY_TRY(stmt("INSERT OR REPLACE INTO seed_states (hash, state) VALUES (?1, ?2)"));
        SOLVENBY_TRY(st.bind_id(1, id));
        const Bytes enc = view.state.seeds.encode();
        SOLVENBY_TRY(st.bind_blob(2, enc));
        SOLVENBY_TRY(st.run());
        merged = id;
      }

      {
        auto st = SOLVENBY_TRY(stmt(
            "INSERT INTO headers (hash, height, header, work, last_of_algo, proof_hash, last_merged, seed)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        SOLVENBY_TRY(st.bind_id(1, id));
        SOLVENBY_TRY(st.bind_u64(2, height));
        const auto enc = item.header.encode();
        SOLVENBY_TRY(st.bind_blob(3, enc));
        const auto w = headers::encode_work(work_total);
        SOLVENBY_TRY(st.bind_blob(4, w));
        const auto bp = headers::encode_back_pointers(lanes);
        SOLVENBY_TRY(st.bind_blob(5, bp));
        SOLVENBY_TRY(st.bind_id(6, proof_hash));
        if (merged) {
          SOLVENBY_TRY(st.bind_id(7, *merged));
        } else {
          SOLVENBY_TRY(st.bind_null(7));
        }
        if (draw) {
          SOLVENBY_TRY(st.bind_id(8, *draw));
        } else {
          SOLVENBY_TRY(st.bind_null(8));
        }
        SOLVENBY_TRY(st.run());
      }
      // A block at a seed height is the RandomX seed of the blocks from
      // kSeedLag + 1 above it: its cache can be set up ahead, beside the
      // rest of this batch and the next.
      if (height % seeds::kSeedEpoch == 0) engines_->prepare(id);
      outcome.stored += 1;
      last_id = id;
      last_work = work_total;
      last_height = height;
    }

    // The run's parent is no tip now and its last header is; each header
    // between was a tip only until the next one was stored, so only the
    // two ends are written.
    {
      auto st = SOLVENBY_TRY(stmt("DELETE FROM tips WHERE hash = ?1"));
      // batch[k] is the first new header, so its prev_id is the run's parent. If that parent
      // already had a child, it has no tips row and nothing is deleted.
      SOLVENBY_TRY(st.bind_id(1, batch[k].header.prev_id));
      SOLVENBY_TRY(st.run());
    }
    {
      auto st = SOLVENBY_TRY(stmt("INSERT OR IGNORE INTO tips (hash) VALUES (?1)"));
      SOLVENBY_TRY(st.bind_id(1, last_id));
      SOLVENBY_TRY(st.run());
    }

    // The rows are already written but not committed, so one failed proof here still takes the
    // whole batch back.
    for (const auto& [checked, seed] : SOLVENBY_TRY(check_proof_of_work(proofs))) {
      auto st = SOLVENBY_TRY(stmt("UPDATE headers SET seed = ?1 WHERE hash = ?2"));
      SOLVENBY_TRY(st.bind_id(1, seed));
      SOLVENBY_TRY(st.bind_id(2, checked));
      SOLVENBY_TRY(st.run());
    }
  }

  const Hash256 best_id = SOLVENBY_TRY(best());
  auto best_rec = SOLVENBY_TRY(header(best_id));
  if (!best_rec) return fail(LightError::corrupt("the best header is missing"));
  // Equal work is decided by height, and a full tie keeps the present best, so the header stored
  // first stays.
  const bool wins = last_work > best_rec->work ||
                    (last_work == best_rec->work && last_height > best_rec->height);
  if (wins) {
    // The height where both branches meet. If the old best is at 7 and they meet at 3, reorg_from
    // is 3; if the new header builds on the old best, they meet at 7 and it stays empty.
    const std::uint64_t meet = SOLVENBY_TRY(ancestors(best_id, last_id));
    if (meet < best_rec->height) outcome.reorg_from = meet;
    auto st = SOLVENBY_TRY(stmt("INSERT OR REPLACE INTO meta (key, value) VALUES ('best', ?1)"));
    SOLVENBY_TRY(st.bind_id(1, last_id));
    SOLVENBY_TRY(st.run());
    outcome.best_changed = true;
  }
  SOLVENBY_TRY(exec("COMMIT"));
  return outcome;
}

}  // namespace solvenby
