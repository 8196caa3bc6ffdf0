// The network work for one branch (tails, vote checks, period derivations,
// in the order they depend on one another) and the small reads and writes
// through which the app core follows the light client's view of the chain.
#include "common/checked_math.h"
#include "light/source/light_client.h"

namespace solvenby {

// Works period by period up the branch: the votes leading to a period start are checked before
// that period is derived, and each success lets period_state_for name the next start. The tails
// are fetched first, from the lower of the fork and the lowest height to check. Leaving the loop
// early is not an error; the closing vote check still runs.
LightResult<void> LightClient::check_branch(const HeaderBranch& branch) {
  const NetworkParams& p = params_;
  const std::uint64_t L = p.snapshot_interval;
  const std::uint64_t two_l = checked::sat_mul(2, L);
  // The span never falls below two intervals. With an interval of 100, an unlock delay of 1000
  // gives 999, while a delay of 150 gives 200. The subtraction then stops at 0 for a short chain.
  const std::uint64_t span = two_l < p.unlock_delay ? p.unlock_delay - 1 : two_l;
  const std::uint64_t f = checked::sat_sub(branch.tip_height, span);

  const std::uint64_t g = SOLVENBY_TRY(lowest_check_height(branch));
  SOLVENBY_TRY(fetch_tails(branch, std::min(branch.fork_height, g)));
  auto next = SOLVENBY_TRY(period_state_for(branch));
  std::uint64_t derived = 1;
  while (next.first && next.second <= branch.tip_height && L != 0) {
    const std::uint64_t w = next.second;
    SOLVENBY_TRY(check_block_votes(branch, w >= L ? w - L : 0, w));
    std::optional<Hash256> pid;
    {
      MutexLock lock(store_mutex_);
      pid = SOLVENBY_TRY(branch::hash_at(branch, store_, w));
    }
    const auto now = env_.clock->now();
    if (pid) {
      MutexLock lock(retries_mutex_);
      auto it = derivation_retries_.find(*pid);
      // A failure time at or after the present counts as recent, so the subtraction runs only on a
      // positive difference. A period that failed recently ends the loop, since later periods
      // depend on it.
      if (it != derivation_retries_.end() &&
          (it->second >= now || now - it->second < light_client::kDerivationRetryAge)) {
        break;
      }
    }
    const bool ok = SOLVENBY_TRY(derive_period(branch, w));
    if (pid) {
      MutexLock lock(retries_mutex_);
      if (ok) {
        derivation_retries_.erase(*pid);
      } else {
        // The clock is read again so that the wait runs from the end of the attempt, however long
        // it took.
        derivation_retries_[*pid] = env_.clock->now();
      }
    }
    // The count starts at 1, so a limit of 4 allows four derivations: the fourth finds the count
    // at 4 and stops.
    if (!ok || derived == light_client::kMaxDerivationsPerCheck) break;
    ++derived;
    next = SOLVENBY_TRY(period_state_for(branch));
  }
  return check_block_votes(branch, std::min(branch.fork_height, f), branch.tip_height);
}

SyncStatus LightClient::sync_status() const {
  MutexLock lock(sync_status_mutex_);
  return sync_status_;
}

void LightClient::approve_fork(const Hash256& fork, const Hash256& tip) {
  {
    MutexLock lock(approvals_mutex_);
    approvals_.insert({fork, tip});
  }
  // The approval is in place before the sync time is cleared, so a sync prompted by the clearing
  // finds it. The two locks are taken in turn, never together.
  MutexLock lock(last_sync_mutex_);
  last_header_sync_.reset();
}

std::set<std::pair<Hash256, Hash256>> LightClient::approvals() const {
  MutexLock lock(approvals_mutex_);
  return approvals_;
}

LightResult<std::uint64_t> LightClient::final_height() {
  MutexLock lock(store_mutex_);
  const NetworkParams& p = store_.params();
  const std::uint64_t L = p.snapshot_interval;
  const auto [t, tip] = SOLVENBY_TRY(store_.active_tip());
  if (L == 0) return std::uint64_t{0};
  // With an unlock delay of 1000 and an interval of 100 this is 799 / 100 = 7, so the loop tries
  // ten period starts. From tip 1234 those are 1200, 1100 and so on down to 300. A state without
  // finality is passed over like an absent one.
  const std::uint64_t n =
      checked::sat_sub(checked::sat_sub(p.unlock_delay, checked::sat_mul(2, L)), 1) / L;
  std::uint64_t c = t - t % L;
  for (std::uint64_t k = 0; k < n + 3; ++k) {
    const std::optional<Hash256> id = SOLVENBY_TRY(store_.active_hash_at(c));
    if (id) {
      const std::optional<PeriodState> state = SOLVENBY_TRY(store_.period_state(*id));
      if (state && state->finality) {
        return checked::sat_mul(state->finality->finalized.epoch, p.epoch_length);
      }
    }
    if (c < L) break;
    c -= L;
  }
  return std::uint64_t{0};
}

// Looks only at the period start at or below the tip and does not walk back as final_height does.
// The result is empty when that period has no stored state.
LightResult<std::optional<ports::StakeHolders>> LightClient::stake_holders(
    const std::vector<OutPoint>& stakes) {
  MutexLock lock(store_mutex_);
  const std::uint64_t L = store_.params().snapshot_interval;
  const auto [t, tip] = SOLVENBY_TRY(store_.active_tip());
  if (L == 0) return std::optional<ports::StakeHolders>();
  const std::uint64_t start = t - t % L;
  const std::optional<Hash256> id = SOLVENBY_TRY(store_.active_hash_at(start));
  if (!id) return std::optional<ports::StakeHolders>();
  const std::optional<PeriodState> state = SOLVENBY_TRY(store_.period_state(*id));
  if (!state) return std::optional<ports::StakeHolders>();
  return std::optional<ports::StakeHolders>(ports::holders_in(state->delegation, stakes, start));
}

LightResult<std::optional<std::uint64_t>> LightClient::started_from() {
  MutexLock lock(store_mutex_);
  return store_.meta("started_from");
}

LightResult<std::optional<std::uint8_t>> LightClient::vote_check(const Hash256& id) {
  MutexLock lock(store_mutex_);
  return store_.vote_check(id);
}

}  // namespace solvenby
