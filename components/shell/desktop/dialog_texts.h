// The program's own dialogs in the page's language: the app core's requests
// and the file dialogs in the chosen language. Their fixed texts are the
// catalog's desktop.dialog keys, named whole where they are shown
// (contract::text_of).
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
#include "contract/catalog.h"
#include "shell/desktop/file_dialogs.h"

namespace solvenby::shell {

// The message shown when the window's page keeps losing its process, in
// English.
inline constexpr std::string_view kCouldNotShow = "Solvenby stopped showing its window";
inline constexpr std::string_view kCouldNotShowText =
    "The part of Solvenby that draws its window stopped twice within a minute. Restart Solvenby to "
    "open it again.";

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
