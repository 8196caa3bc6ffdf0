#include "shell/desktop/swap_reminder.h"

#include <algorithm>
#include <string>

#include "app_core/swaps/swap_times.h"

namespace solvenby::shell {

std::uint8_t SwapReminder::level_of(const SwapsDue& due, std::uint64_t now) {
  if (due.act_by.empty()) return 1;
  const std::uint64_t earliest = *std::min_element(due.act_by.begin(), due.act_by.end());
  if (earliest <= now) return 3;
  // now < earliest here, so earliest - now does not wrap.
  return earliest - now <= 3600 ? 2 : 1;
}

void SwapReminder::run(DesktopCore& core, const WallClock& wall, Notifier& notifier,
                       const std::function<void()>& show_main_window) {
  if (auto unlocked = core.wallet_unlocked(); unlocked && *unlocked) {
    level_ = 0;
    return;
  }
  const std::optional<SwapsDue> due = core.swaps_due();
  if (!due) {
    level_ = 0;
    return;
  }
  const std::uint8_t level = level_of(*due, wall.unix_seconds());
  if (level <= level_) return;
  level_ = level;
  std::string body;
  if (level == 3) {
    body = std::string(kDueBody);
  } else {
    const std::optional<SwapHold> hold = core.swap_hold();
    // A hold without a time ("until it finishes") reads as soon.
    std::string when = "soon";
    if (hold && hold->act_by && *hold->act_by > hold->now)
      when = swaps::joined_time("by", "within", hold->now, hold->act_by, hold->utc_offset);
    body = "Unlock Solvenby to finish your swap: it needs acting on " + when + ".";
  }
  notifier.notify(kTitle, body);
  if (show_main_window) show_main_window();
}

}  // namespace solvenby::shell
