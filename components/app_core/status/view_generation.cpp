// The views' generation: what the overview shows, read cheaply and
// compared with the last reading, and the overview kept for the
// generation it was computed at.

#include "app_core/status/status.h"

namespace solvenby {

app::Status::ViewInputs app::Status::read_view_inputs() const {
  ViewInputs in;
  // The tip's generation first: a tip published after it moves the next
  // reading, whatever the rest of this one saw.
  if (chain_.ports.tip_signal != nullptr) in.tip_generation = chain_.ports.tip_signal->generation();
  in.session_generation = session_.session_generation();
  // A wallet read that fails leaves its part at its default: the overview
  // itself answers that failure, computed afresh each time (failures are
  // never kept).
  (void)session_.with_open([&](Wallet& w) {
    in.open = true;
    if (auto b = w.coins().balances()) in.balances = *b;
    if (auto h = w.meta().tip_height()) in.wallet_height = *h;
    if (auto c = w.meta().phrase_checked()) in.phrase_checked = c->has_value();
  });
  in.peers = peer_count();
  in.peers_expected = peers_expected();
  in.unresolved = unresolved_nodes();
  in.minute = context_.wall_clock().unix_seconds() / 60;
  if (chain_.ports.reads != nullptr) {
    // A light client measures none of the warnings, a full node keeps no
    // key pins: each leaves the other's part at its default.
    const ports::ChainWarnings warn = chain_.ports.status->warnings();
    in.offline_too_long = warn.offline_too_long;
    in.clock_lag_seconds = warn.block_time_lag;
    in.key_changes = chain_.ports.reads->key_change_count();
  }
  return in;
}

void app::Status::set_unresolved_nodes(std::vector<std::string> texts) {
  MutexLock lock(unresolved_mu_);
  unresolved_ = std::move(texts);
}

std::vector<std::string> app::Status::unresolved_nodes() const {
  MutexLock lock(unresolved_mu_);
  return unresolved_;
}

bool app::Status::check_views() {
  ViewInputs in = read_view_inputs();
  MutexLock lock(view_mu_);
  if (last_inputs_ && *last_inputs_ == in) return false;
  last_inputs_ = std::move(in);
  view_changes_.bump();
  return true;
}

MessageOr<app::Overview> app::Status::overview() {
  (void)check_views();
  // The generation is read before the computation: a change landing while
  // it runs moves the count past it, so the next call computes again.
  const std::uint64_t generation = view_changes_.generation();
  // The minute of the wall clock moves the generation, but the tip may
  // pass the stale bound within one: a kept overview that tells the stall
  // otherwise than now is computed again. Both are read outside the lock.
  const bool expected = peers_expected();
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  {
    MutexLock lock(view_mu_);
    if (overview_cache_ && overview_cache_->first == generation &&
        overview_cache_->second.no_block_minutes ==
            app::no_block_minutes(context_.params(), expected,
                                  overview_cache_->second.chain_height,
                                  overview_cache_->second.last_block_time, now,
                                  overview_cache_->second.network_height.value_or(0)))
      return overview_cache_->second;
  }
  MessageOr<Overview> v = compute_overview();
  if (v) {
    MutexLock lock(view_mu_);
    // Two callers may compute at once; the one of the later generation stays.
    if (!overview_cache_ || overview_cache_->first <= generation)
      overview_cache_.emplace(generation, *v);
  }
  return v;
}

}  // namespace solvenby
