// Choosing a count's plural form, as every counted phrase of a window does:
// the catalog's choice beside ICU's own rules built for each count and ICU's
// rules built once, measured in the same run so they compare as a ratio.
#include <benchmark/benchmark.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <cstdint>
#include <memory>

#include "contract/catalog.h"

namespace solvenby {
namespace {

void BM_PluralForm(benchmark::State& state) {
  std::uint64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(contract::plural_form(n++ % 1'000, Language::ru));
}
BENCHMARK(BM_PluralForm);

// A counted phrase said whole: "Открыто обменов: 21..." with its count.
void BM_WordsOfACountedPhrase(benchmark::State& state) {
  std::uint64_t n = 0;
  for (auto _ : state) {
    const Phrase phrase("desktop.quit.swaps_open.until_done", {PhraseValue::of_count(n++ % 1'000)});
    benchmark::DoNotOptimize(contract::words(phrase, Language::ru));
  }
}
BENCHMARK(BM_WordsOfACountedPhrase);

icu::UnicodeString bare_select(const icu::PluralRules& rules, const icu::number::LocalizedNumberFormatter& numbers,
                               std::uint64_t n) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber number = numbers.formatInt(static_cast<std::int64_t>(n), status);
  return rules.select(number, status);
}

// The bare library, its rules and formatter made for every count.
void BM_BareIcuRulesMadeEachTime(benchmark::State& state) {
  const icu::Locale locale("ru");
  std::uint64_t n = 0;
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !rules) {
      state.SkipWithError("no plural rules");
      return;
    }
    benchmark::DoNotOptimize(bare_select(*rules, icu::number::NumberFormatter::withLocale(locale), n++ % 1'000));
  }
}
BENCHMARK(BM_BareIcuRulesMadeEachTime);

// The bare library, its rules and formatter made once.
void BM_BareIcuRulesMadeOnce(benchmark::State& state) {
  const icu::Locale locale("ru");
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status) || !rules) {
    state.SkipWithError("no plural rules");
    return;
  }
  const icu::number::LocalizedNumberFormatter numbers = icu::number::NumberFormatter::withLocale(locale);
  std::uint64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bare_select(*rules, numbers, n++ % 1'000));
}
BENCHMARK(BM_BareIcuRulesMadeOnce);

}  // namespace
}  // namespace solvenby
