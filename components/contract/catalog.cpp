#include "contract/catalog.h"

#include <algorithm>
#include <iterator>

namespace solvenby::contract {

namespace {

using namespace std::string_view_literals;

constexpr CatalogText kEnglish[] = {
#include "contract/catalog_english.inc"
};

constexpr bool sorted_by_key() {
  for (std::size_t i = 1; i < std::size(kEnglish); ++i)
    if (!(kEnglish[i - 1].key < kEnglish[i].key)) return false;
  return true;
}
static_assert(sorted_by_key(), "the generated catalog is sorted by key, every key once");

enum Form : std::size_t { one = 1, other = 5, exactly_one = 6 };

}  // namespace

std::span<const CatalogText> catalog_english() { return kEnglish; }

const CatalogText* english_text(std::string_view key) {
  const auto* at = std::lower_bound(std::begin(kEnglish), std::end(kEnglish), key,
                                    [](const CatalogText& t, std::string_view k) { return t.key < k; });
  return at != std::end(kEnglish) && at->key == key ? at : nullptr;
}

std::string_view english_pattern(const CatalogText& entry, std::optional<std::uint64_t> n) {
  if (!entry.plural) return entry.forms[other];
  if (n == 1 && !entry.forms[exactly_one].empty()) return entry.forms[exactly_one];
  const std::string_view form = n == 1 ? entry.forms[one] : std::string_view{};
  return form.empty() ? entry.forms[other] : form;
}

std::string_view english_of(std::string_view key) {
  const CatalogText* text = english_text(key);
  return text ? english_pattern(*text, std::nullopt) : std::string_view{};
}

}  // namespace solvenby::contract
