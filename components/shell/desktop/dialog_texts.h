// The program's own dialogs in the page's language: their fixed texts, and
// the app core's requests in the chosen language.
//
// A request given as phrases is worded from the shell's own table
// (dialog_words.h), in English too, and nothing it carries is matched.
// One still given only in English is translated part by part (its title,
// each paragraph of its message, its button) by the table's patterns over
// the core's English; what a pattern captures (amounts, coins, addresses,
// names, times) is put back exactly as it came. A request with any part
// that no pattern matches is shown as the core wrote it, in English: never
// partly translated. The page only chooses the language; every word shown
// is the program's.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_core/context/approval_gate.h"
#include "common/dialog_language.h"

namespace solvenby::shell {

enum class DialogText {
  cancel,        // the approval's cancelling button
  too_quickly,   // kTooQuickly
  read_first,    // the confirming button while a second asking waits
  quit_title,    // Closing::kQuitTitle
  quit_anyway,   // the quit question's confirming button
  keep_running,  // and its cancelling one
  // The tray's menu and tooltip (tray.h).
  not_mining,      // the mining entry with no lane
  stop_mining,     // the stop entry
  open_app,        // the open entry
  quit_app,        // the quit entry
  mining_running,  // the mining entry's start while a lane runs
  mining_paused,   // and while all are paused
  tip_running,     // the tooltip's start while a lane runs, before "(lanes)"
  tip_paused,      // and while all are paused
  lane_paused,     // after a paused lane's label
  cpu_lane,        // kCpuLaneLabel
  gpu_lane,        // kGpuLaneLabel
  helper_tip,      // TrayRefresher::kHelperTooltip
  helper_label,    // TrayRefresher::kHelperLabel
};

// The text in `language`, from the words' table (dialog_words.h).
std::string_view dialog_text(DialogText text, Language language);

// One pattern of the core's English (a whole line, ECMAScript syntax) and
// its texts in the enumeration's order of languages, the English first;
// "{1}", "{2}" take the pattern's groups.
struct DialogLine {
  std::string_view pattern;
  std::array<std::string_view, 5> texts;
};

// The table: the title, paragraphs and button of the one request still
// given in English only, the swap's start, whose lock's end is a time on
// the user's clock.
std::span<const DialogLine> dialog_lines();

// `english` in `language` by the first pattern that matches it whole; none
// when none does. English answers `english` itself.
std::optional<std::string> translated_line(std::string_view english, Language language);

// A message of paragraphs separated by a blank line, each translated; none
// when one of them isn't matched.
std::optional<std::string> translated_message(std::string_view english, Language language);

// The request in `language`, all of it, or the request as it came.
ApprovalRequest translated_request(const ApprovalRequest& request, Language language);

}  // namespace solvenby::shell
