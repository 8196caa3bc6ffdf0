// Where the period sync stands on a branch: the next voter period whose
// stake state is to be derived, the lowest height to check, how a fork lies
// against the stake timing windows, and the stake-set roots nodes claim.
#include "common/checked_math.h"
#include "light/source/light_client.h"

namespace solvenby {

LightResult<std::pair<bool, std::uint64_t>> LightClient::period_state_for(
    const HeaderBranch& branch) {
  std::uint64_t b = 0;
  Hash256 retry_id;
  {
    MutexLock lock(store_mutex_);
    const std::uint64_t l = store_.params().snapshot_interval;
    if (l == 0) return std::pair{false, std::uint64_t{0}};
    b = branch.tip_height - branch.tip_height % l;
    // The walk down the periods reads in one read transaction; nothing
    // when it stops at a period whose root may be tried again. It goes
    // straight to the highest period of the branch with a state or a
    // verdict, the first one a walk period by period would stop at: above
    // the fork by reading the stored rows there from the top down, on the
    // active chain by one query. The period found is looked at as before.
    using Found = std::optional<std::pair<bool, std::uint64_t>>;
    const auto walk = [&]() REQUIRES(store_mutex_) -> LightResult<Found> {
      const std::uint64_t f = branch.fork_height;
      if (b > f) {
        const std::optional<std::uint64_t> top = SOLVENBY_TRY(store_.highest_marked_period_where(
            f, b, l, [&](std::uint64_t h, const Hash256& id) {
              return h - f - 1 < branch.hashes.size() && branch.hashes[h - f - 1] == id;
            }));
        b = top ? *top : f - f % l;
      }
      while (true) {
        if (b <= branch.fork_height) {
          const std::optional<std::uint64_t> marked =
              SOLVENBY_TRY(store_.highest_marked_period(b, l));
          if (!marked) return Found{std::pair{false, std::uint64_t{0}}};
          b = *marked;
        }
        const std::optional<Hash256> id = SOLVENBY_TRY(branch::hash_at(branch, store_, b));
        if (id) {
          const std::optional<DerivationVerdict> verdict = SOLVENBY_TRY(store_.derivation(*id));
          if (verdict) {
            if (verdict->status != 3) return Found{std::pair{false, b}};
            retry_id = *id;
            return Found{};
          }
          if (SOLVENBY_TRY(store_.period_state(*id))) return Found{std::pair{true, b + l}};
        }
        if (b == 0) return Found{std::pair{false, std::uint64_t{0}}};
        b -= l;
      }
    };
    const Found found = SOLVENBY_TRY(store_reading(walk));
    if (found) return *found;
  }
  // A period whose derived root differed with every proof present: asked
  // again at most every 10 s, and derived again only for a root no
  // derivation has tried.
  const auto now = env_.clock->now();
  {
    MutexLock lock(retries_mutex_);
    auto it = derivation_retries_.find(retry_id);
    if (it != derivation_retries_.end() &&
        (it->second >= now || now - it->second < std::chrono::seconds(10))) {
      return std::pair{false, b};
    }
    derivation_retries_[retry_id] = now;
  }
  {
    MutexLock lock(no_root_mutex_);
    if (no_root_retry_.contains(retry_id)) return std::pair{false, b};
  }
  std::set<Hash256> tried;
  {
    MutexLock lock(tried_mutex_);
    if (auto it = tried_roots_.find(retry_id); it != tried_roots_.end()) tried = it->second;
  }
  const std::set<Hash256> claimed = claimed_roots(retry_id);
  const bool untried = std::any_of(claimed.begin(), claimed.end(),
                                   [&](const Hash256& r) { return !tried.contains(r); });
  if (!untried) return std::pair{false, b};
  {
    MutexLock lock(store_mutex_);
    SOLVENBY_TRY(store_.clear_derivation(retry_id));
  }
  {
    MutexLock lock(retries_mutex_);
    derivation_retries_.erase(retry_id);
  }
  return std::pair{true, b};
}

LightResult<std::uint64_t> LightClient::lowest_check_height(const HeaderBranch& branch) {
  const NetworkParams& p =
      with_store([](HeaderStore& s) -> const NetworkParams& { return s.params(); });
  const std::uint64_t l = p.snapshot_interval;
  const std::uint64_t two_l = checked::sat_mul(2, l);
  const std::uint64_t w = two_l < p.unlock_delay ? p.unlock_delay - 1 : two_l;
  std::uint64_t h = checked::sat_sub(branch.tip_height, w);
  const auto [found, next] = SOLVENBY_TRY(period_state_for(branch));
  if (found && branch.tip_height >= next) h = std::min(h, checked::sat_sub(next, l));
  return h;
}

std::pair<std::uint8_t, std::uint64_t> LightClient::fork_window(std::uint64_t t, std::uint64_t f,
                                                                std::uint64_t x,
                                                                const NetworkParams& p) {
  if (f >= t) return {2, 0};
  const std::uint64_t l = p.snapshot_interval;
  const std::uint64_t d = t - f;
  const std::uint64_t deep = checked::sat_sub(checked::sat_sub(p.unlock_delay, checked::sat_mul(2, l)), 1);
  if (d > deep) return {0, d};
  const std::uint64_t e = checked::sat_sub(x, f);
  return {e > checked::sat_sub(p.stake_age, l) ? std::uint8_t{1} : std::uint8_t{2}, e};
}

std::set<Hash256> LightClient::claimed_roots(const Hash256& id) {
  std::set<Hash256> out;
  for (const auto& peer : open_peers()) {
    const Message req = Message::GetTxPage{id, 0};
    auto roots = peer->get_tx_page_roots(std::span<const Message>(&req, 1), take_nonce(), id);
    if (roots && !roots->empty()) out.insert(roots->front());
  }
  return out;
}

void LightClient::note_tried_root(const Hash256& id, const Hash256& root) {
  MutexLock lock(tried_mutex_);
  tried_roots_[id].insert(root);
}

void LightClient::set_no_root_retry(const Hash256& id) {
  MutexLock lock(no_root_mutex_);
  no_root_retry_.insert(id);
}

}  // namespace solvenby
