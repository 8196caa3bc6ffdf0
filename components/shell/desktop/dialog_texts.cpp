#include "shell/desktop/dialog_texts.h"

#include "shell/desktop/dialog_words.h"

#include <string>
#include <utility>

namespace solvenby::shell {

namespace {

// The key of each of the dialogs' own texts in the words' table.
constexpr std::string_view kFixedKeys[] = {
    "dialog.cancel",       "dialog.too_quickly",   "dialog.read_first",  "dialog.quit_title",
    "dialog.quit_anyway",  "dialog.keep_running",  "dialog.not_mining",  "dialog.stop_mining",
    "dialog.open_app",     "dialog.quit_app",      "dialog.mining_running", "dialog.mining_paused",
    "dialog.tip_running",  "dialog.tip_paused",    "dialog.lane_paused", "dialog.cpu_lane",
    "dialog.gpu_lane",     "dialog.helper_tip",    "dialog.helper_label", "dialog.could_not_show",
    "dialog.could_not_show_text", "dialog.restart",
};

}  // namespace

std::string_view dialog_text(DialogText text, Language language) {
  return words_of(kFixedKeys[static_cast<std::size_t>(text)], language).value_or("");
}

ApprovalRequest translated_request(const ApprovalRequest& request, Language language) {
  // Worded from the shell's own table, in English too; one the table can't
  // word (a key it lacks) falls back to the English table, then to the
  // core's English.
  if (request.title_phrase.key.empty()) return ApprovalRequest{request.title, request.message, request.button};
  const UserClock clock{request.asked_at, request.utc_offset_minutes};
  if (auto said = worded_request(request, language, clock)) return std::move(*said);
  if (auto english = worded_request(request, Language::en, clock)) return std::move(*english);
  return ApprovalRequest{request.title, request.message, request.button};
}

}  // namespace solvenby::shell
