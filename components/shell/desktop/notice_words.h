// The desktop notices in the user's language: a recorded notice's title
// and body phrases said from the page's tables as the page says them
// (contract/catalog.h), in the language the page last named
// (common/dialog_language.h), as the tray and the dialogs are.
//
// A notice without both its phrases, or with one the tables can't say (see
// contract/catalog.h) in the page's language, shows them both in the
// catalog's English, else its English title and body as the core wrote them,
// never one language above another: a notice is never lost for want of
// words.
#pragma once

#include <optional>
#include <string>

#include "app_core/records/notices.h"
#include "common/dialog_language.h"
#include "contract/phrase.h"

namespace solvenby::shell {

// The phrase in `language`, or none when it can't be said from the tables.
std::optional<std::string> notice_words(const Phrase& phrase, Language language);

// The notice as the desktop shows it in `language`: title and body from
// their phrases, else both in English.
Notice notice_in(const Notice& notice, Language language);

}  // namespace solvenby::shell
