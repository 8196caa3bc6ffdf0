/*
 * Puts approval requests and file dialogs into the chosen language. An approval request is worded
 * whole or left whole, while a file dialog is filled in text by text, with its own title and
 * filter name as the fallback.
 */
#include "shell/desktop/dialog_texts.h"

#include "shell/desktop/dialog_words.h"

#include <string>
#include <utility>

namespace solvenby::shell {

ApprovalRequest translated_request(const ApprovalRequest& request, Language language) {
  // Worded whole from the page's desktop group in `language`, else whole in
  // the catalog's English, else as the core wrote it.
  if (request.title_phrase.key.empty()) return ApprovalRequest{request.title, request.message, request.button};
  // The clock is the moment the request was made, so its times are worded relative to that and not
  // to when it is shown.
  const UserClock clock{request.asked_at, request.utc_offset_minutes};
  if (auto said = worded_request(request, language, clock)) return std::move(*said);
  return ApprovalRequest{request.title, request.message, request.button};
}

FileDialogRequest file_dialog_in(FileDialogRequest request, Language language) {
  // An empty text counts as missing, so the caller keeps what the request brought.
  const auto text = [language](const std::string& key) -> std::optional<std::string> {
    const std::string_view said = contract::text_of(key, language);
    if (said.empty()) return std::nullopt;
    return std::string(said);
  };
  // With words "scan_picture" the title is looked up as "desktop.file.scan_picture.title".
  const std::string name = "desktop.file." + request.words;
  if (auto title = text(name + ".title")) request.title = std::move(*title);
  if (request.filter)
    if (auto filter = text(name + ".filter")) request.filter->name = std::move(*filter);
  const std::string_view accept = request.kind == FileDialogKind::save   ? "desktop.file.save"
                                  : request.kind == FileDialogKind::open ? "desktop.file.open"
                                                                         : "desktop.file.select";
  // The button texts have no fallback here: an empty one is passed on, and the GTK dialog then
  // uses its own label.
  request.accept = std::string(contract::text_of(accept, language));
  request.cancel = std::string(contract::text_of("desktop.file.cancel", language));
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
