// The program's own dialogs in the page's language: their fixed texts, and
// the app core's requests in the chosen language.
//
// A request comes as phrases and is worded from the page's desktop group
// (dialog_words.h), in English too, and nothing it carries is matched: its
// amounts, coins, addresses and names are values put in place, its times
// said on the user's clock the request names. A request the table can't
// word whole (a key it lacks, a value of another kind) is shown in the
// English table's words, else as the core wrote it: never partly
// translated. The page only chooses the language; every word shown is the
// program's.
#pragma once

#include <string_view>

#include "app_core/context/approval_gate.h"
#include "common/dialog_language.h"
#include "shell/desktop/file_dialogs.h"

namespace solvenby::shell {

// The message shown when the window's page keeps losing its process, in
// English.
inline constexpr std::string_view kCouldNotShow = "Solvenby stopped showing its window";
inline constexpr std::string_view kCouldNotShowText =
    "The part of Solvenby that draws its window stopped twice within a minute. Restart Solvenby to "
    "open it again.";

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
  // The question when the window's page keeps losing its process.
  could_not_show,       // kCouldNotShow
  could_not_show_text,  // kCouldNotShowText
  restart,              // its button
  // The tray again, while every lane that is on is held by a problem.
  mining_stuck,  // the mining entry's start
  tip_stuck,     // the tooltip's start, before "(lanes)"
  lane_stuck,    // after a held lane's label
  lane_waiting,  // after the label of a lane waiting for stake votes
};

// The text in `language`, from the words' table (dialog_words.h).
std::string_view dialog_text(DialogText text, Language language);

// The request in `language`, all of it, or the request as it came.
ApprovalRequest translated_request(const ApprovalRequest& request, Language language);

// A file dialog in `language`: its title, its filter's name and its buttons
// from the words' table by the dialog's name; what the table lacks stays as
// it came.
FileDialogRequest file_dialog_in(FileDialogRequest request, Language language);

// The dialog that chooses a file for the page (a picture of a QR code for
// its scanner), in `language`; its filter holds only the name, the page
// giving the types.
FileDialogRequest page_file_dialog_in(Language language);

}  // namespace solvenby::shell
