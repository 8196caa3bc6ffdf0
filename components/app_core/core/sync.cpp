// The own-chain sync step of the app core: the wait for a built-in node
// that is behind the wallet, the wallet's block sync in passes, what the
// activity log is told of it, and the notes of peers and mining pauses
// that follow every tick.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/core/sync_reads.h"
#include "app_core/diag/stage_recorder.h"
#include "app_core/text/error_text.h"

namespace solvenby {

using namespace app_core_detail;

namespace {

constexpr std::chrono::milliseconds kPassPause{50};
constexpr std::chrono::seconds kPassBudget{1};

}  // namespace

Result<void, std::string> AppCore::sync() {
  return sync_chain(0);
}

Result<bool, std::string> AppCore::node_behind_wait() {
  auto tip = with_wallet([](OpenWallet& o) -> Result<SyncedTip, std::string> {
    auto t = o.wallet.meta().tip();
    if (!t) return fail(app::wallet_error_text(std::move(t).error()));
    return *t;
  });
  if (!tip) return fail(std::move(tip).error());
  // A core over doubles holds no node: there is nothing to wait for.
  if (!chain_.node) return false;
  // The wallet lock is free again before the chain lock is taken.
  const NodeTipCheck node = node_tip_check(*chain_.node, tip->hash);
  const Clock::TimePoint now = clock_->now();
  MutexLock lock(node_wait_mu_);
  if (node.height >= tip->height || node.knows) {
    node_wait_.reset();
    return false;
  }
  if (!node_wait_) {
    node_wait_ = app::NodeWait{now, node.height};
    app_log_.push(app::kWaitingForNodeLine);
    return true;
  }
  if (node.height > node_wait_->node_height) {
    node_wait_ = app::NodeWait{now, node.height};
    return true;
  }
  if (diag::whole_seconds(node_wait_->since, now) <
      static_cast<std::uint64_t>(kNodeWaitLimit.count()))
    return true;
  app_log_.push(app::kFollowingNodeLine);
  node_wait_.reset();
  return false;
}

Result<BlockTotals, std::string> AppCore::sync_pass(bool one_second) {
  std::unique_ptr<NodeApi> api;
  if (mode_ == AppMode::light) {
    if (chain_.light) api = light_sync_api(chain_.light);
  } else if (chain_.node) {
    api = node_sync_api(chain_.node);
  }
  return with_wallet([&](OpenWallet& o) -> Result<BlockTotals, std::string> {
    if (!api) return fail(std::string(app::Status::kChainUnreadable));
    // The budget's second counts from when the wallet was had.
    std::optional<Clock::TimePoint> deadline;
    if (one_second) deadline = clock_->now() + kPassBudget;
    auto r = wallet::sync_blocks(o.wallet, *api, o.sync_state, deadline);
    if (!r) return fail(app::wallet_error_text(std::move(r).error()));
    return *r;
  });
}

Result<void, std::string> AppCore::sync_chain(std::uint32_t budget) {
  if (mode_ == AppMode::full_node) {
    auto waiting = node_behind_wait();
    if (!waiting) return fail(std::move(waiting).error());
    if (*waiting) {
      log_peer_changes();
      log_miner_pause_changes();
      return {};
    }
  }

  for (;;) {
    auto pass = sync_pass(budget != kSyncToCompletion);
    if (!pass) {
      {
        MutexLock lock(sync_mu_);
        running_ = BlockTotals{};
      }
      if (!wallet_open()) return fail(std::move(pass).error());
      bool changed = false;
      {
        MutexLock lock(sync_mu_);
        if (last_sync_error_ != pass.error()) {
          last_sync_error_ = pass.error();
          changed = true;
        }
      }
      if (changed) app_log_.push(app::kSyncFailedLine);
      return fail(std::move(pass).error());
    }
    if (!pass->caught_up) {
      {
        MutexLock lock(sync_mu_);
        last_sync_error_.reset();
        running_ = running_.add(*pass);
      }
      // The wallet is free meanwhile for the user's commands; a stop ends
      // the catch-up here.
      if (stop_signal_.wait_until(clock_->now() + kPassPause, *clock_) ==
          StopSignal::Wake::stopped)
        return {};
      continue;
    }
    BlockTotals sum;
    {
      MutexLock lock(sync_mu_);
      last_sync_error_.reset();
      sum = running_.add(*pass);
      running_ = BlockTotals{};
      if (sum.filters_checked > 0 || sum.rolled_back > 0)
        last_sync_ = app::LastSync{wall_->unix_seconds(), sum.height, sum.filters_checked,
                                   sum.blocks_fetched, sum.rolled_back};
    }
    for (const std::string& line : app::catch_up_lines(sum.height, sum.filters_checked,
                                                       sum.rolled_back))
      app_log_.push(line);
    break;
  }

  log_peer_changes();
  log_miner_pause_changes();
  if (mode_ == AppMode::light) {
    if (chain_.light) light_refresh_status(*chain_.light);
    return {};
  }
  if (auto votes = cast_block_votes(); !votes) return votes;
  return sign_finality_votes();
}

std::optional<app::LastSync> AppCore::last_sync() const {
  MutexLock lock(sync_mu_);
  return last_sync_;
}

std::optional<std::string> AppCore::last_sync_error() const {
  MutexLock lock(sync_mu_);
  return last_sync_error_;
}

void AppCore::forget_sync_session() {
  MutexLock lock(sync_mu_);
  last_sync_error_.reset();
  last_sync_.reset();
}

void AppCore::log_peer_changes() {
  if (mode_ == AppMode::light) {
    if (!chain_.light) return;
    const std::uint64_t count = light_connections(*chain_.light);
    MutexLock lock(peer_notes_mu_);
    if (light_peers_seen_ == count) return;
    app_log_.push(app::connection_count_line(count));
    light_peers_seen_ = count;
    return;
  }
  if (!chain_.node) return;
  // The node's table is read before the set is locked.
  const std::vector<PeerNote> peers = node_peer_notes(*chain_.node);
  MutexLock lock(peer_notes_mu_);
  std::set<std::uint64_t> listed;
  for (const PeerNote& p : peers) {
    listed.insert(p.id);
    if (known_peers_.insert(p.id).second)
      app_log_.push(app::peer_connected_line(p.id, p.client, p.inbound));
  }
  for (auto it = known_peers_.begin(); it != known_peers_.end();) {
    if (listed.contains(*it)) {
      ++it;
      continue;
    }
    app_log_.push(app::peer_left_line(*it));
    it = known_peers_.erase(it);
  }
}

void AppCore::log_miner_pause_changes() {
  const std::optional<std::uint8_t> state = miner_pause_state();
  const std::optional<std::string> current =
      state ? app::pause_reason(*state) : std::optional<std::string>();
  MutexLock lock(pause_mu_);
  // The miner is asked again under the pause lock: one stopped meanwhile
  // gets no "Mining resumed".
  const app::PauseNote note =
      app::pause_note(last_pause_, current, miner_pause_state().has_value());
  if (note.line) app_log_.push(*note.line);
  last_pause_ = note.keep;
}

}  // namespace solvenby
