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
    "dialog.could_not_show_text", "dialog.restart", "dialog.mining_stuck", "dialog.tip_stuck",
    "dialog.lane_stuck", "dialog.lane_waiting",
};

}  // namespace

std::string_view dialog_text(DialogText text, Language language) {
  return words_of(kFixedKeys[static_cast<std::size_t>(text)], language).value_or("");
}

ApprovalRequest translated_request(const ApprovalRequest& request, Language language) {
  // Worded from the page's desktop group, in English too; one the group can't
  // word (a key it lacks) falls back to the English table, then to the
  // core's English.
  if (request.title_phrase.key.empty()) return ApprovalRequest{request.title, request.message, request.button};
  const UserClock clock{request.asked_at, request.utc_offset_minutes};
  if (auto said = worded_request(request, language, clock)) return std::move(*said);
  if (auto english = worded_request(request, Language::en, clock)) return std::move(*english);
  return ApprovalRequest{request.title, request.message, request.button};
}

FileDialogRequest file_dialog_in(FileDialogRequest request, Language language) {
  const std::string name = "file." + request.words;
  if (auto title = words_of(name + ".title", language)) request.title = std::string(*title);
  if (request.filter)
    if (auto filter = words_of(name + ".filter", language)) request.filter->name = std::string(*filter);
  const std::string_view accept = request.kind == FileDialogKind::save   ? "file.save"
                                  : request.kind == FileDialogKind::open ? "file.open"
                                                                         : "file.select";
  request.accept = std::string(words_of(accept, language).value_or(""));
  request.cancel = std::string(words_of("file.cancel", language).value_or(""));
  return request;
}

FileDialogRequest page_file_dialog_in(Language language) {
  FileDialogRequest request;
  request.kind = FileDialogKind::open;
  request.title = "Choose a picture of a QR code";
  request.filter = FileFilter{"Pictures", {}};
  request.words = "scan_picture";
  return file_dialog_in(std::move(request), language);
}

}  // namespace solvenby::shell
