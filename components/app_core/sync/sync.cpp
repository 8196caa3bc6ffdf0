// The own-chain sync step of the app core: the wait for a built-in node
// that is behind the wallet, the wallet's block sync in passes, what the
// activity log is told of it, and the notes of peers and mining pauses
// that follow every tick.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "app_core/sync/chain_sync.h"

#include "app_core/diag/stage_recorder.h"
#include "app_core/session/wallet_session.h"
#include "app_core/sync/sync_part.h"
#include "app_core/text/error_text.h"

namespace solvenby::app {

using namespace app_core_detail;

namespace {

constexpr std::chrono::milliseconds kPassPause{50};
constexpr std::chrono::seconds kPassBudget{1};

}  // namespace

ChainSync::ChainSync(AppContext& context, WalletSession& session, SyncHooks hooks)
    : context_(context),
      session_(session),
      hooks_(std::move(hooks)),
      chain_(context.chain_source()),
      stop_(context.stop_signal()) {}

MessageOr<void> ChainSync::sync() {
  return sync_chain(0);
}

MessageOr<bool> ChainSync::node_behind_wait() {
  auto tip = session_.with_open([](Wallet& w) -> MessageOr<SyncedTip> {
    auto t = w.meta().tip();
    if (!t) return fail(wallet_error_text(std::move(t).error()));
    return *t;
  });
  if (!tip) return fail(std::move(tip).error());
  // A core over doubles holds no door, and a light client no block index:
  // there is nothing to wait for.
  if (chain_.ports.door == nullptr) return false;
  // The wallet lock is free again before the chain lock is taken.
  const std::optional<ports::TipCheck> check = chain_.ports.door->tip_check(tip->hash);
  if (!check) return false;
  const ports::TipCheck node = *check;
  const Clock::TimePoint now = context_.clock().now();
  MutexLock lock(node_wait_mu_);
  if (node.height >= tip->height || node.knows) {
    node_wait_.reset();
    return false;
  }
  if (!node_wait_) {
    node_wait_ = NodeWait{now, node.height};
    context_.app_log().push(kWaitingForNodeLine);
    return true;
  }
  if (node.height > node_wait_->node_height) {
    node_wait_ = NodeWait{now, node.height};
    return true;
  }
  if (diag::whole_seconds(node_wait_->since, now) <
      static_cast<std::uint64_t>(kNodeWaitLimit.count()))
    return true;
  context_.app_log().push(kFollowingNodeLine);
  node_wait_.reset();
  return false;
}

MessageOr<BlockTotals> ChainSync::sync_pass(bool one_second) {
  NodeApi* api = chain_.ports.door ? &chain_.ports.door->chain_api() : nullptr;
  return session_.with_open<SyncPart>(
      [&](Wallet& w, SyncPart& part) -> MessageOr<BlockTotals> {
        if (!api) return fail(contract::Message(kChainUnreadableSaid));
        // The budget's second counts from when the wallet was had.
        std::optional<Clock::TimePoint> deadline;
        if (one_second) deadline = context_.clock().now() + kPassBudget;
        auto r = wallet::sync_blocks(w, *api, part.sync_state, deadline);
        if (!r) return fail(wallet_error_text(std::move(r).error()));
        hooks_.after_pass(w);
        return *r;
      });
}

MessageOr<void> ChainSync::sync_chain(std::uint32_t budget) {
  if (chain_.keeps_chain()) {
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
      if (!session_.wallet_open()) return fail(std::move(pass).error());
      bool changed = false;
      {
        MutexLock lock(sync_mu_);
        if (last_sync_error_ != pass.error()) {
          last_sync_error_ = pass.error();
          changed = true;
        }
      }
      if (changed) context_.app_log().push(kSyncFailedLine);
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
      if (stop_.wait_until(context_.clock().now() + kPassPause, context_.clock()) ==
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
        last_sync_ = LastSync{context_.wall_clock().unix_seconds(), sum.height, sum.filters_checked,
                              sum.blocks_fetched, sum.rolled_back};
    }
    for (const std::string& line : catch_up_lines(sum.height, sum.filters_checked, sum.rolled_back))
      context_.app_log().push(line);
    break;
  }

  log_peer_changes();
  log_miner_pause_changes();
  if (chain_.through_nodes()) {
    if (chain_.ports.door != nullptr) chain_.ports.door->after_sync();
    return {};
  }
  return hooks_.cast_votes();
}

std::optional<LastSync> ChainSync::last_sync() const {
  MutexLock lock(sync_mu_);
  return last_sync_;
}

ChainSync::SyncReport ChainSync::sync_report() const {
  MutexLock lock(sync_mu_);
  return SyncReport{last_sync_, last_sync_error_};
}

void ChainSync::forget_sync_session() {
  MutexLock lock(sync_mu_);
  last_sync_error_.reset();
  last_sync_.reset();
}

void ChainSync::log_peer_changes() {
  if (!chain_.keeps_peer_table()) {
    if (chain_.ports.reads == nullptr) return;
    const std::uint64_t count = chain_.ports.reads->view_peer_count();
    MutexLock lock(peer_notes_mu_);
    if (light_peers_seen_ == count) return;
    context_.app_log().push(connection_count_line(count));
    light_peers_seen_ = count;
    return;
  }
  if (chain_.ports.door == nullptr) return;
  // The node's table is read before the set is locked.
  const std::vector<ports::PeerNote> peers = chain_.ports.door->peer_notes();
  MutexLock lock(peer_notes_mu_);
  std::set<std::uint64_t> listed;
  for (const ports::PeerNote& p : peers) {
    listed.insert(p.id);
    if (known_peers_.insert(p.id).second)
      context_.app_log().push(peer_connected_line(p.id, p.client, p.inbound));
  }
  for (auto it = known_peers_.begin(); it != known_peers_.end();) {
    if (listed.contains(*it)) {
      ++it;
      continue;
    }
    context_.app_log().push(peer_left_line(*it));
    it = known_peers_.erase(it);
  }
}

void ChainSync::log_miner_pause_changes() {
  const std::optional<std::uint8_t> state = hooks_.miner_pause_state();
  const std::optional<std::string> current =
      state ? pause_reason(*state) : std::optional<std::string>();
  MutexLock lock(pause_mu_);
  // The miner is asked again under the pause lock: one stopped meanwhile
  // gets no "Mining resumed".
  const PauseNote note =
      pause_note(last_pause_, current, hooks_.miner_pause_state().has_value());
  if (note.line) context_.app_log().push(*note.line);
  last_pause_ = note.keep;
}

}  // namespace solvenby::app
