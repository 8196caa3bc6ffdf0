// The program's dialogs, notices and the quit question in the page's
// language, said by the catalog's renderer (contract/catalog.h) from the
// page's desktop group, each window whole in one language: in the user's
// where every phrase of it can be said there, else in English. Every
// caller, the app core's approval requests included, names its keys whole
// ("desktop.payment.send").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_core/context/approval_gate.h"
#include "common/dialog_language.h"
#include "contract/catalog.h"
#include "contract/phrase.h"
#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {

// A notice of the shell's own (whole keys), its title and body in
// `language`; both in English when either can't be said in it (a phrase's
// key where not even English can): a notice is never lost for want of
// words, nor shown in two languages.
struct WordedNotice {
  std::string title, body;
  bool operator==(const WordedNotice&) const = default;
};
WordedNotice worded_notice(const Phrase& title, const Phrase& body, Language language, const UserClock& clock = {});

// A request given as phrases, all of it in `language` or all of it in
// English: its title, its paragraphs joined by a blank line, its button;
// none when the request carries no phrases or not even English can say
// one of them.
std::optional<ApprovalRequest> worded_request(const ApprovalRequest& request, Language language,
                                              const UserClock& clock = {});

}  // namespace solvenby::shell
