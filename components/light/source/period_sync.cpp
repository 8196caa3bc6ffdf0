// Which chain the light client follows. A branch with more work than the
// active chain becomes active only as far up as its carried votes have a
// stored check and its voter periods a derived state; on the way headers
// proven wrong are marked invalid, a deep reorganisation waits for the
// user, and old tails, vote checks and period states are pruned.
#include <algorithm>

#include "light/periods/vote_lookups.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

// More cumulative work, or as much and a greater height.
bool heavier(const HeaderRecord& a, const HeaderRecord& b) {
  // Equal work and equal height is not heavier, so a mere tie doesn't displace the active chain.
  return a.work > b.work || (a.work == b.work && a.height > b.height);
}

// What the verification walk and the decision made of one candidate.
struct Decision {
  // At most one of the two is set: a branch that still needs approval isn't switched to.
  bool switched = false;
  std::optional<SyncStatus> needs_approval;
};

}  // namespace

// Works in rounds: list the heavier branches, check each, and switch to the first whose proven
// part is heavier than the active chain. sync_mutex_ is held throughout, so two runs can't
// interleave, while store_mutex_ is let go around calls that may ask nodes.
LightResult<void> LightClient::sync_periods() {
  MutexLock sync(sync_mutex_);
  const NetworkParams& p = params_;
  const std::uint64_t L = p.snapshot_interval;
  const std::optional<AssumedCheckpoint>& start = p.assumed_checkpoint;
  std::vector<std::uint64_t> keep;
  std::optional<SyncStatus> approval_status;
  std::optional<std::uint64_t> upgrade;

  for (std::uint64_t rounds = 1;; ++rounds) {
    std::vector<HeaderBranch> candidates;
    {
      MutexLock lock(store_mutex_);
      // The candidates' walks down to the active chain read in one read
      // transaction.
      SOLVENBY_TRY(store_reading([&]() REQUIRES(store_mutex_) -> LightResult<void> {
        const auto [a, active_id] = SOLVENBY_TRY(store_.active_tip());
        const std::optional<HeaderRecord> active = SOLVENBY_TRY(store_.header(active_id));
        for (const Hash256& tip : SOLVENBY_TRY(store_.best_tips(light_client::kBestTipsRead))) {
          if (candidates.size() >= light_client::kMaxCandidates) break;
          if (tip == active_id) continue;
          const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store_.header(tip));
          // If the active header can't be read, no tip is filtered out here; the decision step
          // below reports that as corrupt.
          if (!rec || (active && !heavier(*rec, *active))) continue;
          std::optional<HeaderBranch> walked = SOLVENBY_TRY(branch::walk_to_active(store_, tip));
          if (walked) candidates.push_back(std::move(*walked));
        }
        return {};
      }));
    }

    bool switched = false;
    for (const HeaderBranch& cand : candidates) {
      // A start checkpoint on this branch: its period state and that of the
      // period before come from snapshots the nodes serve.
      if (start && L != 0 && start->height >= L && !snapshot_given_up()) {
        // The guard above ensures c is at least L, so c - L can't wrap.
        const std::uint64_t c = start->height;
        std::optional<BlockHeader> before;
        {
          MutexLock lock(store_mutex_);
          const std::optional<Hash256> at_c = SOLVENBY_TRY(branch::hash_at(cand, store_, c));
          // A stored state or verdict for the checkpoint means this was settled before, and the
          // snapshots aren't fetched again.
          if (at_c && *at_c == start->hash && !SOLVENBY_TRY(store_.period_state(start->hash)) &&
              !SOLVENBY_TRY(store_.derivation(start->hash))) {
            const std::optional<Hash256> below = SOLVENBY_TRY(branch::hash_at(cand, store_, c - L));
            if (below) before = SOLVENBY_TRY(store_.block_header(*below));
          }
        }
        if (before) {
          std::optional<StakeSet> at_checkpoint = SOLVENBY_TRY(fetch_snapshot(start->root));
          std::optional<StakeSet> at_before;
          // The second snapshot is asked for only once the first has arrived, since one without
          // the other is of no use here.
          if (at_checkpoint) at_before = SOLVENBY_TRY(fetch_snapshot(before->stake_root));
          if (at_checkpoint && at_before) {
            MutexLock lock(store_mutex_);
            // The lock was released during the fetches, so the id is looked up again before
            // anything is saved under it.
            const std::optional<Hash256> below = SOLVENBY_TRY(branch::hash_at(cand, store_, c - L));
            if (below) {
              SOLVENBY_TRY(store_.save_period(*below, c - L,
                                              snapshot_period_state(*at_before, c - L, 0, p)));
              SOLVENBY_TRY(store_.save_period(
                  start->hash, c, snapshot_period_state(*at_checkpoint, c, start->issued, p)));
              SOLVENBY_TRY(store_.set_meta("started_from", c));
            }
          }
        }
      }

      // Must run before the walk below, which asks no node and goes by the vote checks, states and
      // verdicts already stored.
      SOLVENBY_TRY(check_branch(cand));
      // Noted for losing branches as well, so the pruning at the end doesn't remove what they
      // still need.
      keep.push_back(SOLVENBY_TRY(lowest_check_height(cand)));

      Decision decision;
      {
        MutexLock lock(store_mutex_);
        const std::uint64_t f = cand.fork_height;
        std::uint64_t v = f;
        bool walk = true;
        if (start) {
          const std::optional<Hash256> at_c =
              cand.tip_height < start->height
                  ? std::nullopt
                  : SOLVENBY_TRY(branch::hash_at(cand, store_, start->height));
          if (!at_c || *at_c != start->hash) {
            // v stays at the fork, so a branch without the start checkpoint can't be switched to.
            walk = false;
          } else if (start->height > f) {
            // With the fork at 900 and the checkpoint at 1000, the walk starts at 1001; blocks up
            // to the checkpoint are taken on its word.
            v = start->height;
          }
        }
        // The walk up the branch reads in one read transaction; the block
        // it stops at as proven wrong is marked after it.
        std::optional<Hash256> proven_wrong;
        SOLVENBY_TRY(store_reading([&]() REQUIRES(store_mutex_) -> LightResult<void> {
          // v rises one block at a time and stops at the first gap, so everything from the walk's
          // start up to v has passed. With L = 100, block 250 needs the state of the period at
          // 200.
          for (std::uint64_t h = v + 1; walk && h <= cand.tip_height && L != 0; ++h) {
            const std::optional<Hash256> id = SOLVENBY_TRY(branch::hash_at(cand, store_, h));
            if (!id) break;
            const std::optional<std::uint8_t> votes = SOLVENBY_TRY(store_.vote_check(*id));
            if (!votes) break;
            if (*votes == stakes::kVotesRefused) {
              proven_wrong = *id;
              break;
            }
            const std::optional<Hash256> pid =
                SOLVENBY_TRY(branch::hash_at(cand, store_, h - h % L));
            if (!pid) break;
            const std::optional<DerivationVerdict> verdict = SOLVENBY_TRY(store_.derivation(*pid));
            if (verdict) {
              // Another status just stops the walk: the period is unsettled, not proven wrong.
              if (verdict->status == 2) proven_wrong = *pid;
              break;
            }
            if (!SOLVENBY_TRY(store_.period_state(*pid))) break;
            v = h;
          }
          return {};
        }));
        if (proven_wrong) SOLVENBY_TRY(store_.mark_invalid(*proven_wrong));

        // Read again, because the lock was released after the candidates were listed.
        const auto [a, active_id] = SOLVENBY_TRY(store_.active_tip());
        const std::optional<HeaderRecord> active = SOLVENBY_TRY(store_.header(active_id));
        if (!active) return fail(LightError::corrupt("a header is missing"));
        std::optional<Hash256> v_id;
        if (v > f) {
          v_id = SOLVENBY_TRY(branch::hash_at(cand, store_, v));
          const std::optional<HeaderRecord> rec =
              v_id ? SOLVENBY_TRY(store_.header(*v_id)) : std::nullopt;
          if (!rec) return fail(LightError::corrupt("a header is missing"));
          // The proven height has to win, not the branch's tip. A tip at 300 proven up to 250 is
          // weighed by its block 250.
          if (!heavier(*rec, *active)) v_id.reset();
        }
        if (v_id) {
          const std::optional<Hash256> fork_id = SOLVENBY_TRY(store_.active_hash_at(f));
          if (!fork_id) return fail(LightError::corrupt("the fork is missing"));
          // Code 2 needs no approval. Code 0 means the fork lies too deep below the active tip,
          // and code 1 that the proven part reaches too far past the fork.
          const auto [code, blocks] = fork_window(a, f, v, p);
          bool approved = false;
          if (code != 2) {
            for (const auto& [fork, tip] : approvals()) {
              if (fork != *fork_id) continue;
              const std::optional<std::uint64_t> at = SOLVENBY_TRY(store_.height_of(tip));
              // An approved tip counts when it lies on this branch above the fork and no higher
              // than v. With the fork at 100 and v at 170, approval of block 150 still holds as
              // the branch grows, but one of block 180 has to wait until v reaches it.
              if (!at || *at <= f || *at > v) continue;
              if (SOLVENBY_TRY(branch::hash_at(cand, store_, *at)) == tip) {
                approved = true;
                break;
              }
            }
            if (!approved) {
              SyncStatus s;
              s.tag = code == 0 ? SyncStatus::TooDeep : SyncStatus::TooFarPastFork;
              s.count = blocks;
              s.fork_id = *fork_id;
              s.fork_height = f;
              s.tip_id = *v_id;
              s.tip_height = v;
              decision.needs_approval = s;
            }
          }
          if (!decision.needs_approval) {
            const std::optional<BlockHeader> followed =
                SOLVENBY_TRY(store_.block_header(active_id));
            if (!followed) return fail(LightError::corrupt("the followed tip is missing"));
            if (branch::fork_is_old(followed->time, env_.wall->unix_seconds(), p)) {
              const std::map<NodeEndpoint, Hash256> tips = peer_tips();
              const std::vector<std::pair<NodeEndpoint, Hash256>> announced(tips.begin(),
                                                                            tips.end());
              const std::uint64_t backing =
                  SOLVENBY_TRY(branch::backing_groups(store_, announced, *v_id));
              // This comes before the switch because it concerns the chain being left: with its
              // tip at 500, the height passed on is 501.
              if (backing <= light_client::kThinBacking) {
                SOLVENBY_TRY(store_.lower_work_only_from(a + 1));
              }
            }
            SOLVENBY_TRY(store_.switch_active(*v_id));
            if (code != 2) {
              // store_mutex_ is still held, so the order is store first, approvals second. Taking
              // them the other way round elsewhere could deadlock.
              MutexLock approvals_lock(approvals_mutex_);
              approvals_.clear();
            }
            decision.switched = true;
          }
        }
      }
      if (decision.switched) {
        switched = true;
        // The other candidates were walked against the old active chain and their fork heights may
        // no longer hold, so the next round lists them anew.
        break;
      }
      if (decision.needs_approval && !approval_status) approval_status = decision.needs_approval;

      // The newest settled period of the branch: a root this release could
      // not match names the height a newer release is needed from.
      if (L != 0) {
        MutexLock lock(store_mutex_);
        // The start is a multiple of L, so the steps reach 0 exactly, as in 200, 100, 0, and the
        // check at the end stops before the unsigned height wraps.
        for (std::uint64_t at = cand.tip_height - cand.tip_height % L;; at -= L) {
          const std::optional<Hash256> pid = SOLVENBY_TRY(branch::hash_at(cand, store_, at));
          if (pid) {
            const std::optional<DerivationVerdict> verdict = SOLVENBY_TRY(store_.derivation(*pid));
            if (verdict) {
              if (verdict->status == 3 && !upgrade) upgrade = at;
              break;
            }
            if (SOLVENBY_TRY(store_.period_state(*pid))) break;
          }
          if (at == 0) break;
        }
      }
    }
    // Another round follows only a switch, and the limit on rounds keeps a run finite.
    if (!switched || rounds >= light_client::kMaxSyncRounds) break;
  }

  set_upgrade_height(upgrade);

  SyncStatus status;
  HeaderBranch active_branch;
  {
    MutexLock lock(store_mutex_);
    const auto [a, active_id] = SOLVENBY_TRY(store_.active_tip());
    // The active chain is put in the form of a branch that forks at its own tip, so the same
    // checks can run on it.
    active_branch.tip = active_id;
    active_branch.tip_height = a;
    active_branch.fork_height = a;
    if (approval_status) {
      status = *approval_status;
    } else {
      const std::optional<HeaderRecord> active = SOLVENBY_TRY(store_.header(active_id));
      for (const Hash256& tip : SOLVENBY_TRY(store_.best_tips(light_client::kBestTipsRead))) {
        const std::optional<HeaderRecord> rec = SOLVENBY_TRY(store_.header(tip));
        if (!rec) continue;
        if (!SOLVENBY_TRY(branch::walk_to_active(store_, tip))) continue;
        if (!active || heavier(*rec, *active)) {
          status.tag = SyncStatus::HeavierPending;
          status.count = rec->height;
        }
        // The first tip that has a header and connects to the active chain decides alone; later
        // ones aren't looked at.
        break;
      }
    }
  }
  SOLVENBY_TRY(check_branch(active_branch));
  {
    MutexLock lock(sync_status_mutex_);
    sync_status_ = status;
  }
  // This entry also means `keep` can't be empty when its smallest element is read.
  keep.push_back(SOLVENBY_TRY(lowest_check_height(active_branch)));
  // The lowest need wins: with 400 and 250 noted, pruning is asked for below 250.
  const std::uint64_t below = *std::min_element(keep.begin(), keep.end());
  MutexLock lock(store_mutex_);
  return store_.prune_below(below);
}

}  // namespace solvenby
