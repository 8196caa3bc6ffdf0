// The dialog facility that shows the exports' requests (the requests and
// their no-choice replies are the commands' own, commands/export_dialogs.h).
// The Linux facility is a GtkFileChooserNative (overwrite confirmed; an
// answer that is not a local path is none).
//
// Thread-safety: choose() is called on a command's worker and blocks it;
// the dialog is shown by the main loop. Several may be open at once.
#pragma once

#include <filesystem>
#include <optional>

#include "commands/export_dialogs.h"

namespace solvenby::shell {

using commands::ExportArguments;
using commands::ExportDialog;
using commands::FileDialogKind;
using commands::FileDialogRequest;
using commands::FileFilter;
using commands::NoChoiceReply;
using commands::export_dialog;
using commands::raw_transaction_file_name;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen local path; none when the dialog was closed without one.
  virtual std::optional<std::filesystem::path> choose(const FileDialogRequest& request) = 0;
};

}  // namespace solvenby::shell
