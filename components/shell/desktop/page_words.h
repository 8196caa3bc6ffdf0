// The page's own words on the desktop: a phrase said from the page's tables
// (frontend/src/i18n/tables) as the page says it, from the C++ copy of the
// groups the shell says that the contract generator writes (page_table.inc).
//
// The page's syntax: "{1}", "{2}", ... name a phrase's values by place; an
// entry may be a plural family (zero, one, two, few, many, other), its form
// chosen for value 1 by the language's plural rules (ICU's), a missing form being
// `other`, and a form "=1" for exactly one taken before the rules' form. A
// value is said as the page says its kind: a text, an address or
// a count as it is, an amount in the one form coin amounts have in every
// language ("1,234.5 LTC", phrase_words.h), dollars in the language's marks, a span as
// about its minutes or hours, a nested phrase from the table.
//
// A family may count another value than the first: its `count` names the
// place ("3"). A numbered placeholder may take an option (frontend/src/i18n/
// format.ts), said from the user's clock where it reads one:
//   {1:length}    a span as its rounded length ("3 hours", phrase_words.h)
//   {1:in}        the same as a time from now ("in 3 hours", "через 1 минуту")
//   {1:about}     a moment rounded to ten minutes, with its day; {1:at} to the minute
//   {1:left}      the length from now until a moment; {1:left-in} as a time from now
//
// A phrase the table can't say has no words (none): a key it lacks (its own
// or a nested phrase's), a moment without an option (which needs the page's
// clock), an option its value's kind doesn't take, a value its text names
// but the phrase lacks, or one more than its text names (a plural family's
// count counts as named).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/dialog_language.h"
#include "contract/phrase.h"
#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {

// One language's entry: a plain text (in `forms[5]`, other) or a plural
// family, its forms in the order zero, one, two, few, many, other, exactly
// one (an absent one empty).
struct PageEntry {
  bool plural = false;
  std::array<std::string_view, 7> forms;
  std::size_t count_place = 1;  // the value a plural family counts
};

struct PageText {
  std::string_view key;
  std::array<PageEntry, 5> by_language;  // in the order of Language
};

// The table, sorted by key.
std::span<const PageText> page_texts();

// The entry of `key`, or none.
const PageText* page_text(std::string_view key);

// The text of `entry` that says `phrase` in `language`: a plain text, or
// the form of a plural family that its counted value picks: the one for
// exactly one where it has it and the count is 1, else its plural
// category's (`other` where that form is absent or the value is no whole
// number).
std::string_view page_pattern(const PageEntry& entry, const Phrase& phrase, Language language);

// `v` as the placeholder option `option` ("about", "left", ...) asks, or
// none for an option its kind doesn't take.
std::optional<std::string> option_words(const PhraseValue& v, std::string_view option, Language language,
                                        const UserClock& clock);

// `pattern` with each numbered placeholder ("{2}", "{2:about}") replaced by
// what `said` gives for its place and option (empty for none), a named one
// ("{address}") left as written; none where `said` gives none. `highest`,
// when given, is raised to the highest place named.
using PlaceWords = std::function<std::optional<std::string>(std::size_t place, std::string_view option)>;
std::optional<std::string> fill_places(std::string_view pattern, const PlaceWords& said,
                                       std::size_t* highest = nullptr);

// `phrase` in `language` as the page says it, or none (see above).
std::optional<std::string> page_words(const Phrase& phrase, Language language, const UserClock& clock = {});

}  // namespace solvenby::shell
