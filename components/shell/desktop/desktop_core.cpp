/*
 * Adapts the running app core to the small interface the desktop parts use, turning the core's
 * types into the shell's own. It caches nothing: each call goes straight to the core, which it
 * shares ownership of.
 */
#include "shell/desktop/desktop_core.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app_core/core/app_core.h"

namespace solvenby::shell {

namespace {

// Keeps the core's order, which the notice and the menu rely on to list lanes.
std::vector<MiningLane> lanes_of(const std::vector<app::TrayLane>& lanes) {
  std::vector<MiningLane> out;
  out.reserve(lanes.size());
  for (const app::TrayLane& lane : lanes) out.push_back(MiningLane{lane.label, lane.paused, lane.stuck, lane.waiting});
  return out;
}

class AppCoreDesktop final : public DesktopCore {
 public:
  explicit AppCoreDesktop(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  Result<bool, std::string> wallet_unlocked() override { return core_->session().wallet_open(); }
  std::optional<SwapHold> swap_hold() override {
    std::optional<app::SwapHoldTimes> times = core_->swaps().swap_hold_times();
    if (!times) return std::nullopt;
    // The count is capped before it is narrowed: a plain cast would turn 4294967296 into 0 open
    // swaps, while this gives 4294967295.
    return SwapHold{static_cast<std::uint32_t>(std::min<std::uint64_t>(times->hold.open, UINT32_MAX)),
                    std::move(times->hold.until), times->act_by, times->now, times->utc_offset};
  }
  std::optional<SwapsDue> swaps_due() override {
    std::optional<swaps::SwapsDue> due = core_->swaps().swaps_due();
    // None means there is no readable record; a record with an empty list is passed on as such.
    if (!due) return std::nullopt;
    return SwapsDue{std::move(due->act_by)};
  }
  // "btc.json" says so (its loader gives false for a missing or unreadable file).
  bool keep_in_tray() override { return core_->coins().twins().btc_settings().keep_in_tray; }
  std::optional<std::vector<MiningLane>> tray_mining_lanes() override {
    auto lanes = core_->mining().tray_mining_label();
    // A busy miner must stay none, since an empty list would mean that no lane runs.
    if (!lanes) return std::nullopt;
    return lanes_of(*lanes);
  }
  std::vector<MiningLane> mining_menu_state() override { return lanes_of(core_->mining().mining_menu_state()); }
  bool helper_node_running() override { return core_->staking().helper_node_running(); }
  void stop_mining() override { core_->mining().miner_stop(); }
  void lock_wallet() override { core_->session().lock_wallet(); }

 private:
  const std::shared_ptr<AppCore> core_;
};

}  // namespace

// The core must not be null, as the calls use it unchecked.
std::unique_ptr<DesktopCore> app_core_desktop(std::shared_ptr<AppCore> core) {
  return std::make_unique<AppCoreDesktop>(std::move(core));
}

}  // namespace solvenby::shell
