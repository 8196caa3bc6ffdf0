// The catalog: every key's text in every language, as the page's tables
// (frontend/src/i18n/tables) hold them and the generator copies them
// (catalog_table.inc), and the one renderer that says a phrase from it for
// the shell's windows and for a message's English (message.h), so a text is
// never written a second time beside its key and every window says its
// values by one set of rules.
//
// The page's syntax: "{1}", "{2}", ... name a phrase's values by place; an
// entry may be a plural family (zero, one, two, few, many, other), its form
// chosen for its counted value (value 1, or the place its `count` names) by
// the language's plural rules (ICU's, the data the page's Intl.PluralRules
// reads in WebKitGTK), a missing form being `other`, and a form "=1" for
// exactly one taken before the rules' form. A numbered placeholder may take
// an option (frontend/src/i18n/format.ts), said from the user's clock where
// it reads one:
//   {1:length}    a span as its rounded length ("3 hours", value_words.h)
//   {1:in}        the same as a time from now ("in 3 hours", "через 1 минуту")
//   {1:about}     a moment rounded to ten minutes, with its day; {1:at} to the minute
//   {1:left}      the length from now until a moment; {1:left-in} as a time from now
// A named placeholder ("{address}") is the page's own and stays as written.
//
// A value is said as the page says its kind: a text, an address or a count
// as it is, an amount in the one form coin amounts have in every language
// ("1,234.5 LTC"), dollars and percents in the language's marks, a span as
// about its minutes or hours, a nested phrase from the same language.
//
// A phrase the language can't say has no words (none): a key the catalog
// lacks (its own or a nested phrase's) or the language's table lacks, a
// family's counted value that is no count (nor a text of digits), a
// moment without an option (which needs the page's clock), an option its
// value's kind doesn't take or no one knows, a value its text names but the
// phrase lacks, or one more than its text names (a family's count counts as
// named). A window shows such a phrase whole in English (`said_whole`),
// never partly in one language and partly in another.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/dialog_language.h"
#include "contract/phrase.h"
#include "contract/value_words.h"

namespace solvenby::contract {

// One language's entry: a plain text (in `forms[5]`, other) or a plural
// family, its forms in the order zero, one, two, few, many, other, exactly
// one (an absent one empty). An entry with every form empty is a text the
// language's table lacks.
struct CatalogEntry {
  bool plural = false;
  std::array<std::string_view, 7> forms;
  std::size_t count_place = 1;  // the value a plural family counts

  bool present() const { return !forms[5].empty(); }
};

struct CatalogText {
  std::string_view key;
  std::array<CatalogEntry, 5> by_language;  // in the order of Language
};

// Every key, sorted.
std::span<const CatalogText> catalog();

// The entry of `key`, or none.
const CatalogText* catalog_text(std::string_view key);

// The text of `key` in `language` as the catalog writes it, places unfilled
// (a family's `other` form); empty for a key the catalog or the language
// lacks.
std::string_view text_of(std::string_view key, Language language);
inline std::string_view english_of(std::string_view key) { return text_of(key, Language::en); }

// The form of `entry` for a counted value of `n` in `language`: the one for
// exactly one where it has it and `n` is 1, else its plural category's
// (`other` where that form is absent or `n` is none, no whole number).
std::string_view catalog_pattern(const CatalogEntry& entry, std::optional<std::uint64_t> n, Language language);

// The number a family is chosen by: `v` as a count, or a text of digits;
// none for anything else.
std::optional<std::uint64_t> counted_value(const PhraseValue& v);

// Whether `option` is one a placeholder may ask for (the list above).
bool known_option(std::string_view option);

// `pattern` with each numbered placeholder ("{2}", "{2:about}") replaced by
// what `said` gives for its place and option (empty for none), a named one
// ("{address}") left as written; none where `said` gives none or the option
// is no known one. `highest`, when given, is raised to the highest place
// named.
using PlaceWords = std::function<std::optional<std::string>(std::size_t place, std::string_view option)>;
std::optional<std::string> fill_places(std::string_view pattern, const PlaceWords& said,
                                       std::size_t* highest = nullptr);

// `v` as a placeholder without an option says it, or none (a moment).
std::optional<std::string> value_words(const PhraseValue& v, Language language, const UserClock& clock);
// `v` as the option `option` ("about", "left", ...) asks, or none for an
// option its kind doesn't take.
std::optional<std::string> option_words(const PhraseValue& v, std::string_view option, Language language,
                                        const UserClock& clock);

// `phrase` in `language`, or none (see above).
std::optional<std::string> words(const Phrase& phrase, Language language, const UserClock& clock = {});

// A window's phrases, all in `language` where each can be said in it, else
// all in English; none where not even English can say them all.
std::optional<std::vector<std::string>> window_words(std::span<const Phrase> phrases, Language language,
                                                     const UserClock& clock = {});

}  // namespace solvenby::contract
