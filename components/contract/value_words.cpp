/*
 * Puts counts, amounts, spans and moments into the words of a dialog language through ICU.
 * Numbers, dollars and percents all pass through decimal_words, which checks the text before ICU
 * sees it; spans are first rounded by rounded_span, and time_words joins a day and a clock by a
 * pattern from the catalog. Where a text is no number or ICU reports an error, the public
 * functions fall back to plainer text instead of failing. The plural rules are shared by all calls
 * and built once, while the number and date formatters are made anew for each call.
 */
#include "contract/value_words.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <unicode/currunit.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "contract/catalog.h"

namespace solvenby::contract {

namespace {

// Rounds toward negative infinity where C++ division truncates toward zero, so a moment before
// 1970 falls in its own day: floor_div(-1, 86'400) is -1, not 0. It holds for a positive `b` only,
// since the sign test looks at `a` alone.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The form's place among the noun's forms of `language`.
std::size_t form_place(PluralForm form, Language language) {
  // Russian puts `many` and `other` in the last place; the default languages put everything but
  // `one` in the second. The place may lie past the forms a caller passed, so plural_choice caps
  // it.
  switch (language) {
    case Language::ru:
      return form == PluralForm::one ? 0 : form == PluralForm::few ? 1 : 2;
    case Language::zh_cn:
      return 0;
    default:
      return form == PluralForm::one ? 0 : 1;
  }
}

// A tag ICU cannot read gives English, so the callers have a usable locale without a check of
// their own.
icu::Locale locale_of(Language language) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(std::string(language_code(language)), status);
  return U_SUCCESS(status) ? locale : icu::Locale::getEnglish();
}

// ICU's text as UTF-8. ICU 72 puts a narrow no-break space before "PM" and
// "г."; WebKit's Intl writes a plain space there, and the dialogs say what
// the page says.
std::string utf8(const icu::UnicodeString& text) {
  // findAndReplace edits in place, hence the copy. Only U+202F is replaced; the no-break space
  // U+00A0 that groups Russian digits stays.
  icu::UnicodeString plain(text);
  plain.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(static_cast<UChar>(0x20)));
  std::string out;
  plain.toUTF8String(out);
  return out;
}

// A number as the core writes it (digits, "," between groups allowed, "."
// before a fraction) in the language's marks and grouping, with `unit`
// (dollars, a percent) where given, its fraction digits kept as written
// ("12.50%"); none for a text that is no such number.
std::optional<std::string> decimal_words(std::string_view decimal, Language language,
                                         const std::optional<icu::MeasureUnit>& unit) {
  // The number without its commas, the form formatDecimal reads. "1,234.50" gives digits
  // "1234.50", point 4 and fraction 7 - 4 - 1 = 2.
  std::string digits;
  // An index into `digits`, not into `decimal`, so the dropped commas do not distort the count of
  // fraction digits.
  std::size_t point = std::string_view::npos;
  for (std::size_t i = 0; i < decimal.size(); ++i) {
    const char c = decimal[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == ',' && point == std::string_view::npos && !digits.empty()) {
      // A comma counts only after a digit and before the point. The width of the groups is not
      // checked.
      continue;
    } else if (c == '.' && point == std::string_view::npos && !digits.empty() && i + 1 < decimal.size()) {
      // The point needs a digit before it and a character after it, so ".5" and "5." are both
      // refused.
      point = digits.size();
      digits += '.';
    } else {
      // A sign ends here too: "-5" is no number to this function.
      return std::nullopt;
    }
  }
  if (digits.empty()) return std::nullopt;
  const auto fraction = static_cast<std::int32_t>(point == std::string_view::npos ? 0 : digits.size() - point - 1);
  UErrorCode status = U_ZERO_ERROR;
  // The same minimum and maximum keeps trailing zeros and rounds nothing away. It also replaces
  // the usual digits of a currency, so "1000" dollars gets no ".00".
  icu::number::LocalizedNumberFormatter format = icu::number::NumberFormatter::withLocale(locale_of(language))
                                                     .precision(icu::number::Precision::minMaxFraction(fraction, fraction));
  if (unit) format = format.unit(*unit);
  // The digits go in as text, not as a double, so long amounts keep every digit. One status runs
  // through both calls and is checked once after them.
  const icu::UnicodeString out = format.formatDecimal(digits, status).toString(status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(out);
}

// The units are static because a reference to them is returned.
const icu::MeasureUnit& unit_of(SpanUnit unit) {
  static const icu::MeasureUnit kMinute = icu::MeasureUnit::getMinute();
  static const icu::MeasureUnit kHour = icu::MeasureUnit::getHour();
  static const icu::MeasureUnit kDay = icu::MeasureUnit::getDay();
  switch (unit) {
    case SpanUnit::minute:
      return kMinute;
    case SpanUnit::hour:
      return kHour;
    case SpanUnit::day:
      break;
  }
  return kDay;
}

// Must pair the units as unit_of does: span_in_words falls back to span_words, and both have to
// name the same unit.
URelativeDateTimeUnit relative_unit_of(SpanUnit unit) {
  switch (unit) {
    case SpanUnit::minute:
      return UDAT_REL_UNIT_MINUTE;
    case SpanUnit::hour:
      return UDAT_REL_UNIT_HOUR;
    case SpanUnit::day:
      break;
  }
  return UDAT_REL_UNIT_DAY;
}

// The relative formatter as Intl.RelativeTimeFormat words: its numbers
// grouped from the language's own smallest group on (Spanish "1500", not
// "1.500").
std::unique_ptr<icu::RelativeDateTimeFormatter> relative_formatter(Language language) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = locale_of(language);
  // A raw pointer that is not deleted here: the RelativeDateTimeFormatter below adopts it.
  icu::NumberFormat* numbers = icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status);
  // The cast gives null for a failed creation as well as for another kind of format, and the
  // grouping is then left alone.
  if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(numbers))
    decimal->setMinimumGroupingDigits(UNUM_MINIMUM_GROUPING_DIGITS_AUTO);
  auto out = std::make_unique<icu::RelativeDateTimeFormatter>(locale, numbers, UDAT_STYLE_LONG,
                                                              UDISPCTX_CAPITALIZATION_NONE, status);
  // `status` gathers the errors of both steps. Null tells the callers to use their fallback.
  if (U_FAILURE(status)) return nullptr;
  return out;
}

// `local` (Unix seconds on the user's clock) in the fields of an ICU
// skeleton, read as UTC: "jmm" the clock, "EEEE" the weekday, "yMMMMd" the
// date. The hour keeps the skeleton's width ("1:00", not "01:00"), as Intl's
// `hour: "numeric"` asks.
std::string date_fields(std::int64_t local, const char* skeleton, Language language) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = locale_of(language);
  const std::unique_ptr<icu::DateTimePatternGenerator> patterns(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !patterns) return {};
  // The generator puts the skeleton's fields in the locale's order, and for "j" picks its 12-hour
  // or 24-hour clock.
  const icu::UnicodeString pattern =
      patterns->getBestPattern(icu::UnicodeString(skeleton), UDATPG_MATCH_HOUR_FIELD_LENGTH, status);
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  // `local` already holds the user's offset; the formatter's default zone would shift it a second
  // time.
  format.setTimeZone(*icu::TimeZone::getGMT());
  icu::UnicodeString out;
  // UDate counts milliseconds, hence the factor.
  format.format(static_cast<UDate>(local) * 1000.0, out);
  return utf8(out);
}

}  // namespace

RoundedSpan rounded_span(std::uint64_t seconds) {
  // Rounds up by the remainder instead of adding 59 first, which could overflow near the top of
  // the range. 61 seconds give 2 minutes.
  const std::uint64_t m = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
  // Zero seconds still say 1 minute.
  if (m < 120) return {m < 1 ? 1 : m, SpanUnit::minute};
  // Half an hour rounds up: 150 minutes give 180 / 60 = 3 hours.
  if (m < 2'880) return {(m + 30) / 60, SpanUnit::hour};
  // Whole days plus the rounded remainder: 3,600 minutes give 2 + (720 + 720) / 1,440 = 3 days.
  return {m / 1'440 + ((m % 1'440) + 720) / 1'440, SpanUnit::day};
}

namespace {

// A language's plural rules and the formatter whose numbers they choose
// by; none where ICU has no rules for it.
struct PluralRulesOf {
  explicit PluralRulesOf(Language language)
      : numbers(icu::number::NumberFormatter::withLocale(locale_of(language))) {
    UErrorCode status = U_ZERO_ERROR;
    // forLocale hands over ownership. After an error the pointer is cleared, so a null `rules` is
    // the one sign of failure that plural_form has to check.
    rules.reset(icu::PluralRules::forLocale(locale_of(language), status));
    if (U_FAILURE(status)) rules.reset();
  }
  std::unique_ptr<icu::PluralRules> rules;
  icu::number::LocalizedNumberFormatter numbers;
};

// Built once for every language on first use and never changed (nor freed:
// a thread still counting at exit finds them), so any thread may read them;
// ICU's rules and formatters are safe to use from several threads at once.
const PluralRulesOf& plural_rules_of(Language language) {
  // The order must follow the values of Language, because the return below indexes by them. A
  // language added to kLanguageCodes but not listed here stops the build, since PluralRulesOf has
  // no default constructor.
  static const auto* const all = new std::array<PluralRulesOf, kLanguageCodes.size()>{
      PluralRulesOf(Language::en), PluralRulesOf(Language::es), PluralRulesOf(Language::pt_br),
      PluralRulesOf(Language::ru), PluralRulesOf(Language::zh_cn)};
  return (*all)[static_cast<std::size_t>(language)];
}

}  // namespace

PluralForm plural_form(std::uint64_t n, Language language) {
  const PluralRulesOf& of = plural_rules_of(language);
  if (!of.rules) return PluralForm::other;
  UErrorCode status = U_ZERO_ERROR;
  // formatInt takes a signed number, so a larger count is capped; a bare cast would turn it
  // negative.
  const icu::number::FormattedNumber number = of.numbers.formatInt(
      static_cast<std::int64_t>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(INT64_MAX))), status);
  if (U_FAILURE(status)) return PluralForm::other;
  // In Russian, 21 selects "one", 2 "few" and 5 "many".
  const icu::UnicodeString keyword = of.rules->select(number, status);
  if (U_FAILURE(status)) return PluralForm::other;
  // "other" is left out on purpose: a keyword not found here ends in the return after the loop.
  static constexpr std::pair<const char16_t*, PluralForm> kForms[] = {
      {u"zero", PluralForm::zero}, {u"one", PluralForm::one},   {u"two", PluralForm::two},
      {u"few", PluralForm::few},   {u"many", PluralForm::many},
  };
  for (const auto& [name, form] : kForms)
    if (keyword == icu::UnicodeString(name)) return form;
  return PluralForm::other;
}

std::string_view plural_choice(std::span<const std::string_view> forms, std::uint64_t n, Language language) {
  // Without this check, `forms.size() - 1` below would wrap around.
  if (forms.empty()) return {};
  const std::size_t place = form_place(plural_form(n, language), language);
  // A list shorter than the language asks for gives its last form: a noun with one form keeps it
  // for 2 in English, where the place is 1.
  return forms[place < forms.size() ? place : forms.size() - 1];
}

// A text that decimal_words refuses comes back unchanged.
std::string number_words(std::string_view decimal, Language language) {
  return decimal_words(decimal, language, std::nullopt).value_or(std::string(decimal));
}

std::string count_words(std::uint64_t n, std::span<const std::string_view> forms, Language language) {
  const std::string number = number_words(std::to_string(n), language);
  const std::string_view noun = plural_choice(forms, n, language);
  // Without a noun the number stands alone, with no trailing space.
  if (noun.empty()) return number;
  return number + " " + std::string(noun);
}

std::string coin_amount_text(std::string_view amount) {
  std::string_view rest = amount;
  std::string sign;
  // The last mark is the Unicode minus, three bytes in UTF-8, so the prefix is cut by the mark's
  // own size. At most one sign is taken; a second one fails the digit check below.
  for (std::string_view mark : {"+", "-", "\u2212"})
    if (rest.starts_with(mark)) {
      sign = std::string(mark);
      rest.remove_prefix(mark.size());
      break;
    }
  // Without a point `dot` is npos, and substr(0, npos) takes the whole rest.
  const std::size_t dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Returns `amount`, not `rest`, so the sign survives. "5." fails here for its empty fraction,
  // "1,234" for its comma.
  if (!digits(whole) || (dot != std::string_view::npos && !digits(fraction))) return std::string(amount);
  std::string out = sign;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes wherever the digits left are a multiple of three: in "1234567" before the 2
    // (six left) and before the 5 (three left).
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  if (dot != std::string_view::npos) out += "." + std::string(fraction);
  return out;
}

// The coin must match exactly. Any coin but these two ignores `language`.
std::string amount_words(std::string_view amount, std::string_view coin, Language language) {
  if (coin == "USD") return dollars_words(amount, language);
  if (coin == "%") return percent_words(amount, language);
  return coin_amount_text(amount) + " " + std::string(coin);
}

std::string dollars_words(std::string_view amount, Language language) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::CurrencyUnit dollars(u"USD", status);
  // Without the currency unit the number is still said, only without its mark.
  if (U_FAILURE(status)) return number_words(amount, language);
  return decimal_words(amount, language, dollars).value_or(std::string(amount));
}

// The number is already in percent and is not multiplied by 100: "34.99" gives "34.99%".
std::string percent_words(std::string_view decimal, Language language) {
  return decimal_words(decimal, language, icu::MeasureUnit::getPercent()).value_or(std::string(decimal));
}

std::string span_words(std::uint64_t seconds, Language language) {
  const RoundedSpan span = rounded_span(seconds);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString out = icu::number::NumberFormatter::withLocale(locale_of(language))
                                     .unit(unit_of(span.unit))
                                     .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                                     .formatInt(static_cast<std::int64_t>(span.count), status)
                                     .toString(status);
  // The fallback is the bare count, without its unit.
  if (U_FAILURE(status)) return std::to_string(span.count);
  return utf8(out);
}

std::string span_in_words(std::uint64_t seconds, Language language) {
  const RoundedSpan span = rounded_span(seconds);
  const std::unique_ptr<icu::RelativeDateTimeFormatter> format = relative_formatter(language);
  // Both fallbacks here give the plain length, without the "in".
  if (!format) return span_words(seconds, language);
  UErrorCode status = U_ZERO_ERROR;
  // The numeric variant keeps the number: one day is "in 1 day", where formatToValue would say
  // "tomorrow". A positive value lies in the future.
  const icu::UnicodeString out =
      format->formatNumericToValue(static_cast<double>(span.count), relative_unit_of(span.unit), status)
          .toString(status);
  if (U_FAILURE(status)) return span_words(seconds, language);
  return utf8(out);
}

std::string time_words(std::int64_t moment, const UserClock& clock, Language language, bool about) {
  // Widened before the multiplication, so the product is computed in 64 bits.
  const std::int64_t offset = static_cast<std::int64_t>(clock.utc_offset_minutes) * 60;
  std::int64_t local = moment + offset;
  // Rounds to the nearest ten minutes on the user's clock, halves up: 17:34 gives 17:30, 17:35
  // gives 17:40. It must come before the day is taken: 23:56 becomes 0:00 of the next day and is
  // worded as that day.
  if (about) local = floor_div(local + 300, 600) * 600;
  const std::int64_t day = floor_div(local, 86'400);
  // `now` gets the same offset as the moment, so the two day numbers can be compared.
  const std::int64_t today = floor_div(clock.now + offset, 86'400);
  // The day as ICU words it, and the table's text that joins it to the
  // clock: "today" and "tomorrow" as a relative day, a later day of the
  // week by its name, a day past the week by its date.
  std::string_view key = "desktop.moment.date";
  std::string day_text;
  if (day == today || day == today + 1) {
    key = day == today ? "desktop.moment.today" : "desktop.moment.tomorrow";
    if (const std::unique_ptr<icu::RelativeDateTimeFormatter> format = relative_formatter(language)) {
      UErrorCode status = U_ZERO_ERROR;
      const icu::UnicodeString out =
          format->formatToValue(static_cast<double>(day - today), UDAT_REL_UNIT_DAY, status).toString(status);
      // After an error `day_text` stays empty and the clock is still said.
      if (U_SUCCESS(status)) day_text = utf8(out);
    }
  } else if (day > today && day < today + 7) {
    // Stops at six days ahead, because the seventh has the same weekday name as today.
    key = "desktop.moment.weekday";
    day_text = date_fields(local, "EEEE", language);
  } else {
    // Past days come here as well, yesterday included.
    day_text = date_fields(local, "yMMMMd", language);
  }
  const std::string clock_text = date_fields(local, "jmm", language);
  // The pattern is looked up in the language, then in English, and is at last a fixed one, so an
  // empty table entry does not lose the moment.
  std::string_view pattern = text_of(key, language);
  if (pattern.empty()) pattern = text_of(key, Language::en);
  if (pattern.empty()) pattern = "{1} {2}";
  return fill_places(pattern,
                     [&](std::size_t place, std::string_view option) -> std::optional<std::string> {
                       // Only the bare places 1 (clock) and 2 (day) have a value. If fill_places
                       // gives no text, the two are joined by a space.
                       if (!option.empty()) return std::nullopt;
                       if (place == 1) return clock_text;
                       if (place == 2) return day_text;
                       return std::nullopt;
                     })
      .value_or(clock_text + " " + day_text);
}

}  // namespace solvenby::contract
