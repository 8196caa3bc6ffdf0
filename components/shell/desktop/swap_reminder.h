// The swap reminder, the sync loop's last stage: while the wallet is
// locked and a swap waits, each step of urgency is announced once and the
// main window brought to the front. Levels: 0 nothing announced, 1 a swap
// is open, 2 its earliest act-by time is within the hour (now + 3600 >=
// act-by), 3 that time has come. Unlocking, or the swaps-due record going
// away, starts over at 0; the level never steps down otherwise.
//
// Thread-safety: the level belongs to the sync loop's thread; run() is
// called from that thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/clock.h"
#include "common/dialog_language.h"
#include "shell/desktop/desktop_core.h"
#include "shell/desktop/notifier.h"

namespace solvenby::shell {

class SwapReminder {
 public:
  static constexpr std::string_view kTitle = "A swap needs Solvenby unlocked";
  static constexpr std::string_view kDueBody = "Unlock Solvenby now to finish your swap: it is due.";

  // The level a swaps-due record gives at `now` (Unix seconds).
  static std::uint8_t level_of(const SwapsDue& due, std::uint64_t now);

  // One pass over `core`: a failed status counts as locked; a new level
  // above the last announces "A swap needs Solvenby unlocked" in
  // `language` (at 3 "it is due", else "it needs acting on" by the first
  // act-by moment of the swaps-due record, on the user's clock when the
  // hold gives it, else within the time left; "soon" only when the record
  // lists no act-by time) and calls `show_main_window`.
  void run(DesktopCore& core, const WallClock& wall, Notifier& notifier,
           const std::function<void()>& show_main_window, Language language = Language::en);

  std::uint8_t level() const { return level_; }

 private:
  std::uint8_t level_ = 0;
};

}  // namespace solvenby::shell
