// Header acceptance: a batch that continues the best header (or does not
// connect) goes straight to storing; a batch that forks off elsewhere is
// weighed in memory by its claimed work, without proof-of-work hashing, and
// stored only once the fork outweighs the best header.
#include "light/headers/store_internal.h"

namespace solvenby {

namespace {

// Ids at or below the fork point, from the store; a failed lookup is no id.
class StoreIds final : public BlockIdSource {
 public:
  StoreIds(HeaderStore& store, const Hash256& fork) : store_(store), fork_(fork) {}
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    auto id = store_.ancestor_at(fork_, height);
    if (!id) return std::nullopt;
    return *id;
  }

 private:
  HeaderStore& store_;
  Hash256 fork_;
};

}  // namespace

LightResult<HeaderBatchOutcome> HeaderStore::accept_headers(const std::vector<HeaderWithProof>& batch,
                                                            std::uint64_t now) {
  if (batch.empty()) return HeaderBatchOutcome{};
  const Hash256 p = batch.front().header.prev_id;
  if (pending_ && pending_->view.tip_id == p) return accept_header(batch, now);

  const Hash256 best_id = SOLVENBY_TRY(best());
  if (p == best_id) {
    pending_.reset();
    return insert_header(batch, now);
  }
  auto rec = SOLVENBY_TRY(header(p));
  if (!rec) {
    pending_.reset();
    return insert_header(batch, now);
  }
  MultiState state = SOLVENBY_TRY(algo_context(p));
  const std::vector<LaneEntry> recent = SOLVENBY_TRY(recent_times(p));
  pending_.emplace(PendingFork{BranchView(rec->header, p, rec->height, std::move(state), recent), {},
                               rec->work, 0});
  return accept_header(batch, now);
}

LightResult<HeaderBatchOutcome> HeaderStore::accept_header(const std::vector<HeaderWithProof>& batch,
                                                           std::uint64_t now) {
  PendingFork fork = std::move(*pending_);
  pending_.reset();
  const Hash256 fork_point = fork.headers.empty() ? fork.view.tip_id : fork.headers.front().header.prev_id;
  const StoreIds ids(*this, fork_point);
  for (const HeaderWithProof& item : batch) {
    const Hash256 proof_hash = item.proof.hash();
    auto checked = branch::check_header(fork.view, item.header, proof_hash, now, *params_, ids);
    if (!checked) return fail(header_check_error(checked.error()));
    codec::Writer w;
    item.encode(w);
    fork.encoded_size += w.size();
    fork.headers.push_back(item);
    if (fork.headers.size() > PendingFork::kMaxHeaders || fork.encoded_size > PendingFork::kMaxBytes)
      return fail(LightError::network("a fork too long to weigh; trying other nodes"));
  }
  const Hash256 best_id = SOLVENBY_TRY(best());
  auto best_rec = SOLVENBY_TRY(header(best_id));
  if (!best_rec) return fail(LightError::corrupt("the best header went missing"));
  const U512 total = checked_add(fork.fork_work, fork.view.total_work).value_or(U512::max());
  const bool wins = total > best_rec->work ||
                    (total == best_rec->work && fork.view.tip_height > best_rec->height);
  if (wins) return insert_header(fork.headers, now);
  HeaderBatchOutcome out;
  out.pending = fork.headers.size();
  pending_.emplace(std::move(fork));
  return out;
}

}  // namespace solvenby
