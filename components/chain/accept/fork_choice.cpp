// The fork choice: chain work, the finality floor that is never crossed and
// the justified checkpoints of the two branches; the flagging of branches
// that fail to connect; the replay to the best stored leaf at load; and the
// handling of a branch whose final checkpoint conflicts with this node's.
#include <algorithm>

#include "chain/accept/block_acceptance.h"
#include "chain/accept/presync.h"
#include "chain/index/chain_lookups.h"
#include "common/checked_math.h"
#include "consensus/finality/ffg_committee.h"

namespace solvenby {

namespace {

// Decides whether the node moves to another branch and prepares that move. reorganize finds the
// fork point, compares the two branches and answers with a change set for the caller to commit, or
// null to stay. A fork below the final height goes to ConflictHandling instead, which can leave a
// stored conflict record that choose_final later requires and removes. replay_on_load runs
// reorganize over the stored leaves until one move is committed or none is left. All of them share
// the record's index, invalid flags, final epoch floor and conflict record, so the mutating calls
// run under the chain lock.
ChainError gap() {
  return ChainError::corrupt("block index has a gap");
}
ChainError no_planned_state() {
  return ChainError::corrupt("a planned tip has no finality state");
}

struct ForkPoint {
  Hash256 id;
  const IndexEntry* entry = nullptr;
};

// Walks back from the target by prev_id until a block is the active one at its own height. A
// target already on the active chain is its own fork point. The size test keeps heights above the
// tip from being looked up.
Result<ForkPoint, ChainError> fork_point_of(const ChainRecord& cs, const Hash256& target) {
  Hash256 cur = target;
  while (true) {
    const IndexEntry* e = cs.index_entry(cur);
    if (!e) return fail(gap());
    if (e->height < cs.active_ids().size() && cs.active_id_at(e->height) == cur) {
      return ForkPoint{cur, e};
    }
    cur = e->header.prev_id;
  }
}

enum class Verdict { Switch, Stay, Undecided };

// The justified-checkpoint comparison, then the work rule.
Verdict decide(std::uint64_t fork_height, const CheckpointView& tip, const CheckpointView& target,
               bool better) {
  // Epochs decide only when the fork lies at or above both floors. With a fork at 300 and floors
  // 200 and 250, epoch 5 beats epoch 4 whatever the work. With a floor of 310 on either side, or
  // equal epochs, work decides.
  if (fork_height >= tip.floor_height && fork_height >= target.floor_height &&
      tip.epoch != target.epoch) {
    return target.epoch > tip.epoch ? Verdict::Switch : Verdict::Stay;
  }
  return better ? Verdict::Switch : Verdict::Stay;
}

// T x E lies above `height`; an overflowing product counts as above.
bool final_above(std::uint64_t epoch, std::uint64_t E, std::uint64_t height) {
  // With E = 100, epoch 3 is above height 299 but not above 300.
  const auto product = checked::mul(epoch, E);
  return !product || *product > height;
}

std::shared_ptr<const FfgState> planned_state(const ChangeSet& set, const Hash256& id) {
  auto it = set.pending.finality.find(id);
  return it == set.pending.finality.end() ? nullptr : it->second;
}

}  // namespace

CheckpointView BlockAcceptance::checkpoint_view(const FfgState& state, const Hash256& id,
                                                std::uint64_t h) const {
  // The chain view ends at the given id and height, so the state is judged along its own branch,
  // active or not.
  const JustificationResult j =
      ffg_state::prospective_justified(state, rec().params(), h, BranchChainView(rec(), id, h));
  return CheckpointView{j.justified.block_id, j.justified.epoch, j.justified.settled_height};
}

Result<void, ChainError> BlockAcceptance::mark_invalid(std::span<const Hash256> ids) {
  StoreBatch batch;
  // Ids without an index entry are skipped; the flagged entries go to the store in one batch.
  for (const Hash256& id : ids) {
    const IndexEntry* e = rec().mark_index_invalid(id);
    if (!e) continue;
    batch.put(ColumnFamily::Index, record_key::id(id), e->to_bytes());
  }
  if (auto w = rec().write_store(std::move(batch)); !w) {
    return fail(ChainError::store(std::move(w).error()));
  }
  return {};
}

// What the conflict handling does with a branch that forks below the final
// height: nothing but a stored record and a notice; only Corrupt is an
// error.
class BlockAcceptance::ConflictHandling {
 public:
  ConflictHandling(BlockAcceptance& cs, const Hash256& target, const IndexEntry& t,
                   const ForkPoint& fork, std::uint64_t final_epoch)
      : cs_(cs), target_(target), t_(t), fork_(fork), F_(final_epoch) {}

  // Run only by reorganize, under the lock it requires.
  Result<void, ChainError> run() {
    ChainRecord::chain_lock_.assert_held();
    const NetworkParams& p = cs_.rec().params();
    const std::uint64_t E = p.epoch_length;
    auto& seen = cs_.rec().acceptance().conflict_forks_seen;
    const Hash256 fork_id = fork_.entry->header.id_from_proof_hash(fork_.entry->proof_hash);
    // A fork point already seen is looked at again only when the branch tip's height is a multiple
    // of E: with E = 100, tips 501 to 599 return here and 600 goes on. Testing E == 0 first avoids
    // a modulo by zero.
    if (seen.contains(fork_id) && (E == 0 || t_.height % E != 0)) return {};
    // Bounds the set at 64 ids. Forgetting them only means that a fork may be examined again
    // early.
    if (seen.size() > 63) seen.clear();
    seen.insert(fork_id);

    const std::uint64_t d = t_.height - fork_.entry->height;
    const bool short_branch = d <= peer_sync::short_fork_depth(p);
    auto along = cs_.fin_.finality_states_along(target_);
    if (!along) return corrupt_only(along.error());
    // Without finality states for the branch, only connecting it can tell what it finalized, and
    // that is done for short branches alone.
    if (!*along) {
      if (short_branch) return trial_switch();
      return {};
    }
    const Checkpoint& fin = (**along)->finalized;
    // A final checkpoint at or below the fork is on history both branches share, so it conflicts
    // with nothing.
    if (!final_above(fin.epoch, E, fork_.entry->height)) return {};
    auto updated = cs_.update_conflict_tip(target_, fin.epoch, fin.block_id);
    // True means the record already names this checkpoint and now points at this tip, so no second
    // notice is posted. A failed update also ends the handling without an error.
    if (!updated || *updated) return {};
    if (short_branch) return trial_switch();
    // A long branch is not connected here, so its record is marked unvalidated and must not
    // replace a validated one.
    if (cs_.rec().finality_conflict() && cs_.rec().finality_conflict()->validated) return {};
    write_record(fin.epoch, fin.block_id, false);
    return {};
  }

 private:
  static Result<void, ChainError> corrupt_only(const ChainError& e) {
    if (e.kind == ChainError::Kind::Corrupt) return fail(e);
    return {};
  }

  Result<void, ChainError> trial_switch() REQUIRES(ChainRecord::chain_lock_) {
    ConnectOutcome out = cs_.tips_.prepare_tip_move(target_);
    if (auto* e = std::get_if<ChainError>(&out)) return corrupt_only(*e);
    // A branch that doesn't connect is flagged and leaves no conflict record, whatever finality it
    // claims.
    if (auto* b = std::get_if<BranchInvalid>(&out)) {
      (void)cs_.mark_invalid(b->ids);
      return {};
    }
    // Never committed: the set only proves the branch connects.
    const std::unique_ptr<ChangeSet> set = std::move(std::get<std::unique_ptr<ChangeSet>>(out));
    auto state = planned_state(*set, target_);
    if (!state) return fail(no_planned_state());
    const Checkpoint& fin = state->finalized;
    if (!final_above(fin.epoch, cs_.rec().params().epoch_length, fork_.entry->height)) return {};
    auto updated = cs_.update_conflict_tip(target_, fin.epoch, fin.block_id);
    if (!updated || *updated) return {};

    // The branch's votes that this node's validators could be judged by.
    auto ours = cs_.fin_.finality_state_at(cs_.rec().tip());
    if (!ours) return corrupt_only(ours.error());
    for (const Hash256& id : set->new_active) {
      if (votes_.size() >= ConflictNotice::kMaxVotes) break;
      auto records = cs_.fin_.finality_vote_records(id, set->pending);
      if (!records) return corrupt_only(records.error());
      for (FinalityVoteRecord& r : *records) {
        if (votes_.size() >= ConflictNotice::kMaxVotes) break;
        // A vote record is kept only if this node's own tip state holds each signer among its
        // proven keys.
        const bool known = std::all_of(r.signers.begin(), r.signers.end(), [&](const auto& k) {
          return (*ours)->proven_keys.contains(k);
        });
        if (known) votes_.push_back(std::move(r));
      }
    }
    write_record(fin.epoch, fin.block_id, true);
    return {};
  }

  // Stores the conflict first, then sets it in memory, posts the notice and publishes the tip, so
  // nothing is announced that the store refused. votes_ is moved into the notice, and is empty
  // unless trial_switch filled it.
  void write_record(std::uint64_t their_epoch, const Hash256& their_checkpoint, bool validated)
      REQUIRES(ChainRecord::chain_lock_) {
    FinalityConflict c;
    c.our_epoch = F_;
    const auto at = checked::mul(F_, cs_.rec().params().epoch_length);
    // With F_ = 5 and an epoch length of 100 this is the active block at height 500. On overflow,
    // or past the active chain, our_checkpoint keeps its default.
    if (at && *at < cs_.rec().active_ids().size()) c.our_checkpoint = cs_.rec().active_id_at(*at);
    c.their_epoch = their_epoch;
    c.their_checkpoint = their_checkpoint;
    c.branch_tip = target_;
    c.fork_height = fork_.entry->height;
    c.validated = validated;
    StoreBatch batch;
    batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict),
              meta::encode_ffg_conflict(c));
    // A failed write is tried again by a later block of the branch.
    if (!cs_.rec().write_store(std::move(batch))) return;
    cs_.rec().set_finality_conflict(c);
    cs_.rec().post_conflict_notice(ConflictNotice{c, std::move(votes_)});
    cs_.tips_.publish_tip();
  }

  BlockAcceptance& cs_;
  // The target, entry and fork are borrowed from reorganize, which runs the handler as a temporary
  // within one statement; it must not outlive that call.
  const Hash256& target_;
  const IndexEntry& t_;
  const ForkPoint& fork_;
  std::uint64_t F_;
  std::vector<FinalityVoteRecord> votes_;
};

// A null answer means stay and is no error. A non-null set is prepared but not committed, and
// dropping it abandons the move. A branch that fails to connect is flagged before its reason is
// returned.
Result<std::unique_ptr<ChangeSet>, ChainError> BlockAcceptance::reorganize(const Hash256& target) {
  using Answer = std::unique_ptr<ChangeSet>;
  const IndexEntry* t = rec().index_entry(target);
  if (!t) return fail(gap());
  const IndexEntry& tip_entry = rec().block_index().at(rec().tip());
  const ForkPoint fork = SOLVENBY_TRY(fork_point_of(rec(), target));
  const std::uint64_t fork_height = fork.entry->height;

  const auto s_tip = SOLVENBY_TRY(fin_.finality_state_at(rec().tip()));
  // The higher of the stored floor and the tip's own finalized epoch counts, so a floor of 7 holds
  // even while the tip state says 5.
  const std::uint64_t final_epoch = std::max(rec().final_epoch_floor(), s_tip->finalized.epoch);
  const auto final_h = checked::mul(final_epoch, rec().params().epoch_length);
  // With final epoch 7 and length 100, a fork at 700 may go on, since the final block stays
  // shared, while one at 699 may not. An overflowing product counts as above the fork.
  if (!final_h || fork_height < *final_h) {
    SOLVENBY_TRY(ConflictHandling(*this, target, *t, fork, final_epoch).run());
    return Answer{};
  }

  const bool better = rec().beats(*t, tip_entry);
  // A branch that doesn't win on work can still win by a later justified epoch. These cheap limits
  // on depth and work come before its finality is read or its blocks connected.
  if (!better) {
    const std::uint64_t depth = peer_sync::short_fork_depth(rec().params());
    if (t->height - fork_height > depth || rec().tip_height() - fork_height > depth)
      return Answer{};
    // Our work is counted only up to the lower of the two tips. With a fork at 100, our tip at 110
    // and the target at 104, blocks 101 to 104 are compared on both sides.
    const std::uint64_t m = std::min(t->height, rec().tip_height());
    const IndexEntry* at_m = rec().index_entry(rec().active_ids()[m]);
    if (!at_m) return fail(gap());
    const U512 ours = at_m->chain_work - fork.entry->chain_work;
    const U512 theirs = t->chain_work - fork.entry->chain_work;
    const std::uint64_t share = peer_sync::short_fork_share_bp(rec().params());
    // The share is in basis points: at 9000, 350 against 400 gives 3,500,000 < 3,600,000, so the
    // node stays.
    if (saturating_mul(theirs, 10000) < saturating_mul(ours, share)) {
      return Answer{};
    }
  }

  const CheckpointView tip_view = checkpoint_view(*s_tip, rec().tip(), rec().tip_height());
  // The branch's finality and its connect read only: readers go on beside
  // them (set_beside_readers).
  std::optional<Result<std::optional<std::shared_ptr<const FfgState>>, ChainError>> along_or;
  rec().beside_readers([&] { along_or = fin_.finality_states_along(target); });
  const auto along = SOLVENBY_TRY(std::move(*along_or));
  // When the states are already at hand, a losing branch is dropped here without being connected.
  // Otherwise the decision waits for the state planned by the connect.
  if (along) {
    const CheckpointView view = checkpoint_view(**along, target, t->height);
    if (decide(fork_height, tip_view, view, better) == Verdict::Stay) return Answer{};
  }

  std::optional<ConnectOutcome> planned_move;
  rec().beside_readers([&] { planned_move = tips_.prepare_tip_move(target); });
  ConnectOutcome out = std::move(*planned_move);
  if (auto* e = std::get_if<ChainError>(&out)) return fail(std::move(*e));
  if (auto* b = std::get_if<BranchInvalid>(&out)) {
    SOLVENBY_TRY(mark_invalid(b->ids));
    return fail(std::move(b->reason));
  }
  Answer set = std::move(std::get<Answer>(out));
  auto planned = planned_state(*set, target);
  if (!planned) {
    // Moves without a stake step track no finality: the decision above stands.
    if (!rec().hooks().stake_step) return set;
    return fail(no_planned_state());
  }
  const CheckpointView view = checkpoint_view(*planned, target, t->height);
  // Decided again on the state the connect itself produced; the earlier view may have been absent.
  if (decide(fork_height, tip_view, view, better) == Verdict::Stay) return Answer{};
  return set;
}

Result<void, ChainError> BlockAcceptance::replay_on_load() {
  const auto restarts = [](const ChainError& e) {
    switch (e.kind) {
      case ChainError::Kind::InvalidParent:
      case ChainError::Kind::KnownInvalid:
        return true;
      case ChainError::Kind::Invalid:
        // These two kinds don't restart the search: meeting one ends the load with the error.
        return e.block.kind != BlockError::Kind::TimeTooNew &&
               e.block.kind != BlockError::Kind::PowEngine;
      default:
        return false;
    }
  };
  // Each restart follows the flagging of a leaf, and flags are never
  // cleared, so the loop ends.
  while (true) {
    // A leaf is a valid entry that no valid entry names as parent. Flagged children don't count,
    // so once a leaf is flagged its parent can become a candidate in the next round.
    std::set<Hash256> parents;
    for (const auto& [id, e] : rec().block_index()) {
      if (!e.invalid) parents.insert(e.header.prev_id);
    }
    const IndexEntry& tip_entry = rec().block_index().at(rec().tip());
    std::vector<std::pair<Hash256, const IndexEntry*>> candidates;
    for (const auto& [id, e] : rec().block_index()) {
      if (e.invalid || parents.contains(id) || !rec().beats(e, tip_entry)) continue;
      candidates.emplace_back(id, &e);
    }
    // Most work first, then greatest height, then lowest id bytes, so the order is the same on
    // each load.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      if (a.second->chain_work != b.second->chain_work)
        return a.second->chain_work > b.second->chain_work;
      if (a.second->height != b.second->height) return a.second->height > b.second->height;
      return a.first.bytes < b.first.bytes;
    });
    bool again = false;
    for (const auto& [id, e] : candidates) {
      // An earlier candidate's attempt may have flagged this one, since the pointers lead to live
      // index entries.
      if (e->invalid) continue;
      auto r = reorganize(id);
      if (!r) {
        // A failing branch is flagged up to its leaf; a rule failure met
        // elsewhere (the active chain's own finality replay) ends the load.
        if (restarts(r.error()) && rec().index_entry(id)->invalid) {
          again = true;
          break;
        }
        return fail(std::move(r).error());
      }
      // A null set means this leaf was declined, so the next one is tried. The first committed
      // move ends the replay.
      if (*r) {
        SOLVENBY_TRY(tips_.commit(std::move(*r)));
        return {};
      }
    }
    if (!again) return {};
  }
}

// Answers false, changing nothing, unless the record names this same epoch and checkpoint. On a
// match it moves branch_tip if needed, writing the store before memory, and answers true.
Result<bool, ChainError> BlockAcceptance::update_conflict_tip(const Hash256& id,
                                                              std::uint64_t epoch,
                                                              const Hash256& checkpoint) {
  if (!rec().finality_conflict() || rec().finality_conflict()->their_epoch != epoch ||
      rec().finality_conflict()->their_checkpoint != checkpoint) {
    return false;
  }
  if (rec().finality_conflict()->branch_tip != id) {
    FinalityConflict moved = *rec().finality_conflict();
    moved.branch_tip = id;
    StoreBatch batch;
    batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict),
              meta::encode_ffg_conflict(moved));
    if (auto w = rec().write_store(std::move(batch)); !w) {
      return fail(ChainError::store(std::move(w).error()));
    }
    rec().set_finality_conflict(moved);
    tips_.publish_tip();
  }
  return true;
}

// Moves to a block on the conflicting branch by explicit choice. It calls prepare_tip_move
// directly, so reorganize's final height, work and epoch comparisons don't apply; the branch must
// still connect.
Result<CommitReport, ChainError> BlockAcceptance::choose_final(const Hash256& id) {
  if (!rec().finality_conflict()) {
    return fail(ChainError::refused("there is no conflicting final checkpoint to choose"));
  }
  const IndexEntry* b = rec().index_entry(id);
  if (!b) return fail(ChainError::orphan());
  if (b->invalid) return fail(ChainError::known_invalid());
  if (rec().in_active_chain(id))
    return fail(ChainError::refused("that block is on this node's chain"));

  const auto off_branch = [] {
    return ChainError::refused("that block isn't on the branch with the conflicting final checkpoint");
  };
  // With their epoch 6 and length 100, a choice at 650 is walked back to 600 and must meet their
  // checkpoint there; one at 590 is refused. A saturated product refuses any lower block.
  const std::uint64_t h_star =
      checked::sat_mul(rec().finality_conflict()->their_epoch, rec().params().epoch_length);
  for (Hash256 cur = id;;) {
    const IndexEntry* e = rec().index_entry(cur);
    if (!e || e->height < h_star) return fail(off_branch());
    if (e->height == h_star) {
      if (cur != rec().finality_conflict()->their_checkpoint) return fail(off_branch());
      break;
    }
    cur = e->header.prev_id;
  }

  ConnectOutcome out = tips_.prepare_tip_move(id);
  if (auto* e = std::get_if<ChainError>(&out)) return fail(std::move(*e));
  if (auto* bad = std::get_if<BranchInvalid>(&out)) {
    SOLVENBY_TRY(mark_invalid(bad->ids));
    return fail(std::move(bad->reason));
  }
  auto set = std::move(std::get<std::unique_ptr<ChangeSet>>(out));
  const auto planned = planned_state(*set, id);
  const std::uint64_t M = planned ? planned->finalized.epoch : 0;
  // Removing the conflict and storing the new final epoch travel in the move's own batch, so they
  // aren't written apart from it.
  set->batch.del(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict));
  set->batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgFinal), meta::encode_u64(M));

  const std::uint64_t before = rec().final_epoch_floor();
  // The old floor belongs to the branch being left and may lie above the fork, so it is lowered
  // for the commit and put back if that fails.
  rec().set_final_epoch_floor(0);
  auto report = tips_.commit(std::move(set));
  if (!report) {
    rec().set_final_epoch_floor(before);
    return fail(std::move(report).error());
  }
  // The new floor can be lower than the old one, and is 0 when the move planned no finality state.
  // Publishing comes last, after the floor and the conflict record have changed.
  rec().set_final_epoch_floor(M);
  rec().clear_finality_conflict();
  tips_.publish_tip();
  return std::move(*report);
}

}  // namespace solvenby
