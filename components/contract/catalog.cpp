/*
 * Turns a phrase, a key with its values, into text by looking the key up in a sorted constant
 * table. words() leads: it finds the entry, settles the number a plural family counts, picks the
 * form, and has fill_places replace the placeholders. For each one fill_places calls back into
 * value_words or option_words, and value_words returns to words() for spans and nested phrases. A
 * failure in any of these steps leaves the whole phrase without words, and window_words then tries
 * its whole list again in English.
 */
#include "contract/catalog.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace solvenby::contract {

namespace {

using namespace std::string_view_literals;

constexpr CatalogText kCatalog[] = {
#include "contract/catalog_table.inc"
};

// The strict comparison of neighbours rejects a repeated key as well as a misplaced one.
// catalog_text's binary search relies on this order, so a badly generated table stops the build
// instead of hiding keys at run time.
constexpr bool sorted_by_key() {
  for (std::size_t i = 1; i < std::size(kCatalog); ++i)
    if (!(kCatalog[i - 1].key < kCatalog[i].key)) return false;
  return true;
}
static_assert(sorted_by_key(), "the generated catalog is sorted by key, every key once");

// These are indexes into CatalogEntry::forms, so their order must stay that of the table. `other`
// is 5, the slot present() tests; `exactly_one` is no plural category, and category() never
// returns it.
enum Form : std::size_t { zero, one, two, few, many, other, exactly_one };

// The place of a whole number's plural category among a family's forms.
Form category(std::uint64_t n, Language language) {
  switch (plural_form(n, language)) {
    case PluralForm::zero:
      return zero;
    case PluralForm::one:
      return one;
    case PluralForm::two:
      return two;
    case PluralForm::few:
      return few;
    case PluralForm::many:
      return many;
    case PluralForm::other:
      break;
  }
  return other;
}

// The options a placeholder may ask for; frontend/src/i18n/format.ts says
// the same, and the generator's check holds the tables to this list.
constexpr std::string_view kOptions[] = {"length", "in", "about", "at", "left", "left-in"};

// A span as the page says it: about its whole minutes (at least one) under
// 90 minutes, else about its whole hours.
Phrase span_phrase(std::uint64_t seconds) {
  // Both branches round to the nearest unit. 20 seconds gives 50 / 60 = 0, raised to 1 minute;
  // 5399 gives 5429 / 60 = 90 minutes; 5400 gives 7200 / 3600 = 2 hours.
  if (seconds < 90 * 60)
    return Phrase("coins.xmr.aboutMinutes", {PhraseValue::of_count(std::max<std::uint64_t>(1, (seconds + 30) / 60))});
  return Phrase("coins.xmr.aboutHours", {PhraseValue::of_count((seconds + 1800) / 3600)});
}

}  // namespace

std::span<const CatalogText> catalog() { return kCatalog; }

const CatalogText* catalog_text(std::string_view key) {
  const auto* at = std::lower_bound(std::begin(kCatalog), std::end(kCatalog), key,
                                    [](const CatalogText& t, std::string_view k) { return t.key < k; });
  // lower_bound stops at the first key not less than `key`, which for an absent key is its
  // neighbour or the end, hence both tests.
  return at != std::end(kCatalog) && at->key == key ? at : nullptr;
}

std::string_view text_of(std::string_view key, Language language) {
  const CatalogText* text = catalog_text(key);
  return text ? text->by_language[static_cast<std::size_t>(language)].forms[other] : std::string_view{};
}

std::string_view catalog_pattern(const CatalogEntry& entry, std::optional<std::uint64_t> n, Language language) {
  if (!entry.plural) return entry.forms[other];
  // Taken before the category because a language's `one` can cover more than 1: in Russian 21 is
  // `one` too, and a text such as "this stake" would be wrong there.
  if (n == 1 && !entry.forms[exactly_one].empty()) return entry.forms[exactly_one];
  const std::string_view form = n ? entry.forms[category(*n, language)] : std::string_view{};
  return form.empty() ? entry.forms[other] : form;
}

std::optional<std::uint64_t> counted_value(const PhraseValue& v) {
  if (v.kind == PhraseValue::Kind::count) return v.count;
  if (v.kind != PhraseValue::Kind::text || v.text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const std::string& t = v.text;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The number must take up the whole text: "12" counts as 12, while "12 h", "1.5", "-1" and a
  // number too big for 64 bits give none.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return n;
}

bool known_option(std::string_view option) {
  return std::find(std::begin(kOptions), std::end(kOptions), option) != std::end(kOptions);
}

std::optional<std::string> fill_places(std::string_view pattern, const PlaceWords& said, std::size_t* highest) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      std::size_t place = 0;
      if (close != std::string_view::npos) {
        const char* const last = pattern.data() + close;
        const auto [end, ec] = std::from_chars(pattern.data() + i + 1, last, place);
        // "{2}" or "{2:about}".
        if (ec == std::errc{} && (end == last || *end == ':')) {
          const std::string_view option = end == last ? std::string_view() : std::string_view(end + 1, last);
          if (!option.empty() && !known_option(option)) return std::nullopt;
          std::optional<std::string> value = said(place, option);
          if (!value) return std::nullopt;
          out += *value;
          if (highest) *highest = std::max(*highest, place);
          // Scanning goes on after the brace in the pattern, never in the inserted words, so a
          // value that itself contains "{1}" is not expanded.
          i = close + 1;
          continue;
        }
      }
    }
    // A named placeholder ("{address}") stays as written, as on the page.
    out += pattern[i++];
  }
  return out;
}

std::optional<std::string> value_words(const PhraseValue& v, Language language, const UserClock& clock) {
  switch (v.kind) {
    case PhraseValue::Kind::text:
    case PhraseValue::Kind::address:
      return v.text;
    case PhraseValue::Kind::count:
      return std::to_string(v.count);
    case PhraseValue::Kind::amount:
      return amount_words(v.text, v.coin, language);
    case PhraseValue::Kind::span:
      return words(span_phrase(v.count), language);
    case PhraseValue::Kind::phrase:
      // A nested phrase is held in a list that must have exactly one element; its failure becomes
      // the outer phrase's failure.
      if (v.nested.size() != 1) return std::nullopt;
      return words(v.nested.front(), language, clock);
    case PhraseValue::Kind::time:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> option_words(const PhraseValue& v, std::string_view option, Language language,
                                        const UserClock& clock) {
  if (v.kind == PhraseValue::Kind::span) {
    if (option == "length") return span_words(v.count, language);
    if (option == "in") return span_in_words(v.count, language);
    return std::nullopt;
  }
  if (v.kind != PhraseValue::Kind::time) return std::nullopt;
  if (option == "about") return time_words(v.time, clock, language, true);
  if (option == "at") return time_words(v.time, clock, language);
  // A moment already past has 0 left; without the comparison the cast would turn the negative
  // difference into a huge span.
  const std::uint64_t left = v.time > clock.now ? static_cast<std::uint64_t>(v.time - clock.now) : 0;
  if (option == "left") return span_words(left, language);
  if (option == "left-in") return span_in_words(left, language);
  return std::nullopt;
}

std::optional<std::string> words(const Phrase& phrase, Language language, const UserClock& clock) {
  const CatalogText* text = catalog_text(phrase.key);
  if (!text) return std::nullopt;
  const CatalogEntry& entry = text->by_language[static_cast<std::size_t>(language)];
  if (!entry.present()) return std::nullopt;
  // The number a family is chosen by; no value counts as 0. A window says
  // nothing rather than "24 weeks hours": a family counts a count.
  std::optional<std::uint64_t> n = 0;
  // A plain text skips this, and a family whose counted value is absent keeps 0. A value that is
  // there but is no number fails the phrase.
  if (const PhraseValue* v = entry.plural ? phrase.at(entry.count_place) : nullptr) {
    n = counted_value(*v);
    if (!n) return std::nullopt;
  }
  // The highest place the text names; a plural family's count is taken
  // even by a form that says it in words ("this stake").
  std::size_t used = entry.plural ? std::min(entry.count_place, phrase.values.size()) : 0;
  std::optional<std::string> out = fill_places(
      catalog_pattern(entry, n, language),
      [&](std::size_t place, std::string_view option) -> std::optional<std::string> {
        const PhraseValue* v = phrase.at(place);
        if (!v) return std::nullopt;
        return option.empty() ? value_words(*v, language, clock) : option_words(*v, option, language, clock);
      },
      &used);
  // `used` is the highest place, not a tally: a text naming just "{2}" accepts two values, but
  // three give none.
  if (used != phrase.values.size()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> window_words(std::span<const Phrase> phrases, Language language,
                                                     const UserClock& clock) {
  for (Language in : {language, Language::en}) {
    // Made anew for each language, so words gathered before a failure are dropped.
    std::vector<std::string> out;
    out.reserve(phrases.size());
    for (const Phrase& p : phrases) {
      std::optional<std::string> said = words(p, in, clock);
      if (!said) break;
      out.push_back(std::move(*said));
    }
    // A break leaves the list short, which this size test detects; an empty list of phrases
    // succeeds at once with an empty result.
    if (out.size() == phrases.size()) return out;
  }
  return std::nullopt;
}

}  // namespace solvenby::contract
