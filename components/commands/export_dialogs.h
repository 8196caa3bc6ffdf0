// The save, open and folder dialogs of the exports: each export's request
// (kind, title, proposed name, filter) and what its command answers when the
// user chooses nothing. The shell shows a request in a native dialog; the
// test bridge answers it from its script. Pure data, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvenby::commands {

enum class FileDialogKind { save, open, folder };

inline constexpr std::string_view kFamilyFolderTitle = "Choose where to save the pages to print";
inline constexpr std::string_view kLetterFolderTitle = "Choose where to save the letter to print";

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
  bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::save;
  std::string title;
  std::optional<std::string> default_name;  // save dialogs only
  std::optional<FileFilter> filter;
  // The dialog's name in the shell's own words (its command's name), by
  // which the shell says its title and filter in the user's language.
  std::string words;
  // The buttons' labels, with their mnemonics; empty: the toolkit's own.
  std::string accept, cancel;
  bool operator==(const FileDialogRequest&) const = default;
};

// What an export's command answers when no place was chosen.
enum class NoChoiceReply { null_value, false_value, failure };

// The arguments that shape a request.
struct ExportArguments {
  std::string txid;              // save_raw_transaction
  bool full = false;             // save_xmr_export
  std::string runs_on;           // prepare_helper_stake: "server" or "this_computer"
};

struct ExportDialog {
  FileDialogRequest request;
  NoChoiceReply no_choice = NoChoiceReply::null_value;
};

// The dialog of `command`: none for a command without one, and for
// prepare_helper_stake unless it runs on a server.
std::optional<ExportDialog> export_dialog(std::string_view command, const ExportArguments& args);

// The folder dialog of `command` (make_family_pieces,
// write_inheritance_letter).
FileDialogRequest folder_dialog(std::string_view command);

// The proposed name of a saved raw transaction: the txid as sent, each "/"
// and NUL made "_", then ".hex".
std::string raw_transaction_file_name(std::string_view txid);

}  // namespace solvenby::commands
