// The program's own words for its dialogs, the tray and the quit question:
// one text per language for each phrase key, English included, so what a
// dialog says is the shell's and never the core's English read back. A key's
// texts are the page's, in its desktop group (frontend/src/i18n/tables/
// <language>/desktop.ts, in page_words.h's generated table), a plural
// family's form picked by the value it counts as the page picks it, a
// placeholder's option ("{2:about}", "{1:gen}") said as page_words says it.
//
// A value is said as the dialogs say its kind (phrase_words.h): a text or an
// address as it is, a count or an amount in the language's marks, a moment
// on the user's clock, a span as its rounded length, a phrase worded from
// the same group.
// A phrase with a key the group lacks, or a value missing or of another
// kind than its text takes, has no words (none): a request with one is shown
// in the core's English whole, never partly worded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_core/context/approval_gate.h"
#include "common/dialog_language.h"
#include "contract/phrase.h"
#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {

// The text of `key` in `language` (of a plural family, its `other` form);
// none for a key the table lacks.
std::optional<std::string_view> words_of(std::string_view key, Language language);

// `phrase` in `language`, or none (see above).
std::optional<std::string> worded(const Phrase& phrase, Language language, const UserClock& clock = {});

// A notice of the shell's own, its title and body in `language`; both in
// the table's English when either can't be said in it (a phrase's key
// where not even English can): a notice is never lost for want of words.
struct WordedNotice {
  std::string title, body;
  bool operator==(const WordedNotice&) const = default;
};
WordedNotice worded_notice(const Phrase& title, const Phrase& body, Language language, const UserClock& clock = {});

// A request given as phrases, all of it in `language`: its title, its
// paragraphs joined by a blank line, its button; none when the request
// carries no phrases or one of them has no words.
std::optional<ApprovalRequest> worded_request(const ApprovalRequest& request, Language language,
                                              const UserClock& clock = {});

}  // namespace solvenby::shell
