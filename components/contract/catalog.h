// The catalog's English: every key's text in the page's English table
// (frontend/src/i18n/tables/en), as the generator copies it
// (catalog_english.inc), so a message's English is said from the same words
// the page says and is never written a second time beside its key.
//
// A text names a message's values by place, "{1}", "{2}", ...; a placeholder
// may carry an option ("{2:about}"), which the English fills with the
// value's own English as well. A plural family's form is chosen by its
// counted value (`count_place`): the form for exactly one where it has one
// and the count is 1, else English's category (one for 1, other for the
// rest and for anything that is no whole number).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace solvenby::contract {

struct CatalogText {
  std::string_view key;
  bool plural = false;
  // zero, one, two, few, many, other, exactly one (an absent form empty); a
  // plain text in `other`.
  std::array<std::string_view, 7> forms;
  std::size_t count_place = 1;
};

// Every key, sorted.
std::span<const CatalogText> catalog_english();

// The English entry of `key`, or none.
const CatalogText* english_text(std::string_view key);

// The text of `entry` for a counted value of `n` (none: not a whole number).
std::string_view english_pattern(const CatalogText& entry, std::optional<std::uint64_t> n);

// The English text of `key` as the catalog writes it, places unfilled (a
// family's form for any count but one); empty for a key the catalog lacks.
std::string_view english_of(std::string_view key);

}  // namespace solvenby::contract
