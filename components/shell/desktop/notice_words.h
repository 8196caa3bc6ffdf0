// The desktop notices in the user's language: a recorded notice's title
// and body phrases said from the shell's own table of notice texts, in the
// language the page last named (common/dialog_language.h), as the tray
// and the dialogs are.
//
// A notice without its phrases, or with a phrase this table doesn't know
// or whose values don't fit its text, shows its English title and body as
// the core wrote them: a notice is never lost for want of words.
#pragma once

#include <optional>
#include <string>

#include "app_core/records/notices.h"
#include "common/dialog_language.h"
#include "contract/phrase.h"

namespace solvenby::shell {

// The phrase in `language`, or none when it can't be said from the table.
// Its values: a text or an address as it is, a count with the language's
// grouping (and, in a counted text, choosing the form), an amount with its
// coin, a span of time, a nested phrase of the table.
std::optional<std::string> notice_words(const Phrase& phrase, Language language);

// The notice as the desktop shows it in `language`: title and body each
// from its phrase, else in English.
Notice notice_in(const Notice& notice, Language language);

}  // namespace solvenby::shell
