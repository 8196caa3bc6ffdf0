#include "shell/desktop/swap_reminder.h"

#include <algorithm>
#include <string>

#include "shell/desktop/dialog_words.h"

namespace solvenby::shell {

std::uint8_t SwapReminder::level_of(const SwapsDue& due, std::uint64_t now) {
  if (due.act_by.empty()) return 1;
  const std::uint64_t earliest = *std::min_element(due.act_by.begin(), due.act_by.end());
  if (earliest <= now) return 3;
  // now < earliest here, so earliest - now does not wrap.
  return earliest - now <= 3600 ? 2 : 1;
}

void SwapReminder::run(DesktopCore& core, const WallClock& wall, Notifier& notifier,
                       const std::function<void()>& show_main_window, Language language) {
  if (auto unlocked = core.wallet_unlocked(); unlocked && *unlocked) {
    level_ = 0;
    return;
  }
  const std::optional<SwapsDue> due = core.swaps_due();
  if (!due) {
    level_ = 0;
    return;
  }
  const std::uint64_t now = wall.unix_seconds();
  const std::uint8_t level = level_of(*due, now);
  if (level <= level_) return;
  level_ = level;
  Phrase body("desktop.notice.swap_reminder.due");
  UserClock clock;
  if (level < 3) {
    // The moment to name is the one the level was taken from: the record's
    // earliest act-by time, which lies ahead here. The hold only adds the
    // user's clock. Without any act-by time there is none to name.
    body = Phrase("desktop.notice.swap_reminder.soon");
    if (!due->act_by.empty()) {
      const std::uint64_t earliest = *std::min_element(due->act_by.begin(), due->act_by.end());
      const std::optional<SwapHold> hold = core.swap_hold();
      const std::optional<std::int32_t> offset = hold ? hold->utc_offset : std::nullopt;
      clock = UserClock{static_cast<std::int64_t>(now), offset.value_or(0)};
      body = offset ? Phrase("desktop.notice.swap_reminder.by", {PhraseValue::of_time(static_cast<std::int64_t>(earliest))})
                    : Phrase("desktop.notice.swap_reminder.within", {PhraseValue::of_span(earliest - now)});
    }
  }
  const WordedNotice said = worded_notice(Phrase("desktop.notice.swap_reminder.title"), body, language, clock);
  notifier.notify(said.title, said.body);
  if (show_main_window) show_main_window();
}

}  // namespace solvenby::shell
