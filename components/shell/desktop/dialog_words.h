// The program's own words for its dialogs, the tray and the quit question:
// one text per language for each phrase key, English included, so what a
// dialog says is the shell's and never the core's English read back. A key's
// texts are the page's, in its desktop group (frontend/src/i18n/tables/
// <language>/desktop.ts, said from page_words.h's generated table) where it
// has them, a plural family's form picked by value 1 as the page picks it;
// the table here holds the texts whose values take the options below.
//
// A text names the phrase's values by place:
//   {1}          the value as its kind is said (phrase_words.h): a text or
//                an address as it is, a count or an amount in the
//                language's marks, a moment on the user's clock, a span, a
//                phrase worded from this table
//   {1:gen}      a span in the genitive (Russian, after "около")
//   {1:about}    a moment rounded to ten minutes
//   {1:left}     the span from now until a moment; {1:left-gen} genitive
//   {1|a|b|...}  a count's form by its plural category (en, es, pt-BR: one,
//                other; ru: one, few, many; zh-CN: the one form), "#" in
//                it the count; a first form "=1:..." is taken for exactly
//                one only, and the category's form otherwise
// A phrase with a key the table lacks, or a value missing or of another
// kind than its text takes, has no words (none): a request with one is shown
// in the core's English whole, never partly worded.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_core/context/approval_gate.h"
#include "common/dialog_language.h"
#include "contract/phrase.h"
#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {

struct DialogWords {
  std::string_view key;
  std::array<std::string_view, 5> texts;  // in the order of Language
};

// This file's own table, every key once (none of them in the page's desktop
// group).
std::span<const DialogWords> dialog_words();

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
