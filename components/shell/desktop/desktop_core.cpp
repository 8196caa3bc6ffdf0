#include "shell/desktop/desktop_core.h"

#include "app_core/core/app_core.h"

namespace solvenby::shell {

namespace {

class AppCoreDesktop final : public DesktopCore {
 public:
  explicit AppCoreDesktop(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  Result<bool, std::string> wallet_unlocked() override { return core_->wallet_open(); }
  std::optional<SwapHold> swap_hold() override { return std::nullopt; }
  std::optional<SwapsDue> swaps_due() override { return std::nullopt; }
  bool keep_in_tray() override { return false; }
  std::optional<std::vector<MiningLane>> tray_mining_lanes() override { return std::vector<MiningLane>(); }
  std::vector<MiningLane> mining_menu_state() override { return {}; }
  bool helper_node_running() override { return core_->helper_node_running(); }
  void stop_mining() override {}
  void lock_wallet() override { core_->lock_wallet(); }

 private:
  const std::shared_ptr<AppCore> core_;
};

}  // namespace

std::unique_ptr<DesktopCore> app_core_desktop(std::shared_ptr<AppCore> core) {
  return std::make_unique<AppCoreDesktop>(std::move(core));
}

}  // namespace solvenby::shell
