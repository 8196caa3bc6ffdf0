/*
 * Maps a command's name to the file dialog it needs and to the reply for a user who chooses
 * nothing. export_dialog is a chain of exact name comparisons, each ending in a filled request,
 * and folder_dialog is a shortcut into it for commands whose dialog does not depend on arguments.
 */
#include "commands/export_dialogs.h"

namespace solvenby::commands {

std::string raw_transaction_file_name(std::string_view txid) {
  std::string name(txid);
  // A slash would make the proposed name a path and a NUL would cut it short in a C string: "a/b"
  // gives "a_b.hex".
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name + ".hex";
}

FileDialogRequest folder_dialog(std::string_view command) {
  // Empty arguments suffice, since the folder commands read none of them. A name without a dialog
  // falls back to an untitled folder request that still carries the name.
  const std::optional<ExportDialog> dialog = export_dialog(command, {});
  return dialog ? dialog->request : FileDialogRequest{FileDialogKind::folder, {}, {}, {}, std::string(command), {}, {}};
}

std::optional<ExportDialog> export_dialog(std::string_view command, const ExportArguments& args) {
  using K = FileDialogKind;
  using R = NoChoiceReply;
  auto dialog = [command](K kind, std::string title, std::optional<std::string> name, std::optional<FileFilter> filter,
                          R no_choice) {
    // The values are positional and follow the field order of FileDialogRequest. The two empty
    // ones at the end are the button labels, accept and cancel.
    return ExportDialog{{kind, std::move(title), std::move(name), std::move(filter), std::string(command), {}, {}},
                        no_choice};
  };
  if (command == "export_history_csv")
    return dialog(K::save, "Save your full history", "solvenby-history.csv", FileFilter{"Spreadsheet (CSV)", {"csv"}},
                  R::null_value);
  if (command == "save_raw_transaction")
    return dialog(K::save, "Save the transaction", raw_transaction_file_name(args.txid),
                  FileFilter{"Transaction (hex)", {"hex", "txt"}}, R::false_value);
  if (command == "export_signing_history")
    return dialog(K::save, "Save the signing history", "solvenby-signing-history.json",
                  FileFilter{"Signing history (JSON)", {"json"}}, R::false_value);
  if (command == "import_signing_history")
    return dialog(K::open, "Choose a signing history", std::nullopt, FileFilter{"Signing history (JSON)", {"json"}},
                  R::null_value);
  // Only the proposed name depends on args.full, so a full export and a view-only one get
  // different default files.
  if (command == "save_xmr_export")
    return dialog(K::save, "Save your Monero keys, encrypted",
                  args.full ? "solvenby-monero-keys.json" : "solvenby-monero-view-only.json",
                  FileFilter{"Solvenby Monero export", {"json"}}, R::null_value);
  if (command == "prepare_helper_stake") {
    // Any other value, the empty default included, means no dialog: "this_computer" returns none
    // here.
    if (args.runs_on != "server") return std::nullopt;
    return dialog(K::save, "Save your helper's key file (encrypted)", "solvenby-helper.key", std::nullopt,
                  R::null_value);
  }
  // For the two folder commands a closed dialog is answered as a failure, not as a null or false
  // value.
  if (command == "make_family_pieces")
    return dialog(K::folder, std::string(kFamilyFolderTitle), std::nullopt, std::nullopt, R::failure);
  if (command == "write_inheritance_letter")
    return dialog(K::folder, std::string(kLetterFolderTitle), std::nullopt, std::nullopt, R::failure);
  return std::nullopt;
}

}  // namespace solvenby::commands
