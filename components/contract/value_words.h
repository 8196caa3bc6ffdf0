// The words for a phrase's typed values, once per language, as the catalog's
// renderer (catalog.h) says them: counts
// with the noun's plural form, numbers with the language's grouping and
// decimal marks, coin amounts in the one form they have in every language,
// dollars and percents in the language's marks, spans of time and moments
// on the user's clock.
//
// Numbers come as the core writes them (decimal digits, "." before the
// fraction, "," between groups allowed) and go out in the language's marks
// as ICU writes them, their fraction digits as they came:
// "1,234.5" in English, "1234,5" and "12.345,5" in Spanish (a group mark
// only from five digits on), "1.234,5" in Portuguese, "1 234,5" in Russian
// (a no-break space), "1,234.5" in Chinese. A text that is not such a
// number is given back as it came.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/dialog_language.h"

namespace solvenby::contract {

// A count's plural category under the language's rules as ICU holds them
// (the same data the page's Intl.PluralRules reads in WebKitGTK).
enum class PluralForm : std::uint8_t { zero, one, two, few, many, other };
PluralForm plural_form(std::uint64_t n, Language language);

// The form of `forms` (in the order count_words takes them) for `n`; empty
// when there are none.
std::string_view plural_choice(std::span<const std::string_view> forms, std::uint64_t n, Language language);

// `n` with its grouping and the noun's form for it. `forms` are the noun's
// forms in the order one, other (English, Spanish, Portuguese), one, few,
// many (Russian), or the one form (Chinese); "1 stake", "2 stakes".
std::string count_words(std::uint64_t n, std::span<const std::string_view> forms, Language language);

std::string number_words(std::string_view decimal, Language language);
// A coin amount as every language writes it: the whole part grouped by
// threes with ",", the fraction after "." as it came ("1,234.5"); a text
// that is not such an amount ("1,234.5" already grouped too) comes back as
// it is.
std::string coin_amount_text(std::string_view amount);
// "{amount} {coin}", the amount in its one form; the coin "USD" as
// dollars_words, "%" as percent_words.
std::string amount_words(std::string_view amount, std::string_view coin, Language language);
// "$1,000.50", "1000,50 US$", "US$ 1.000,50", "1 000,50 $", "US$1,000.50".
std::string dollars_words(std::string_view amount, Language language);
// "34.99%", "34,99 %", "34,99%", "34,99 %", "34.99%".
std::string percent_words(std::string_view decimal, Language language);

// A length of time left, rounded for saying: the minutes rounded up, below
// 120 in minutes (at least 1), below 2,880 in hours, else in days (half
// units rounded up).
enum class SpanUnit : std::uint8_t { minute, hour, day };
struct RoundedSpan {
  std::uint64_t count = 0;
  SpanUnit unit = SpanUnit::minute;
};
RoundedSpan rounded_span(std::uint64_t seconds);

// A length of time rounded as rounded_span rounds it (minutes up to
// 119, then hours up to 47, then days; halves up, at least one minute), in
// ICU's words for the unit: "3 hours", "1 минута", "21 час".
std::string span_words(std::uint64_t seconds, Language language);
// The same length as a time from now, in ICU's relative words: "in 3
// hours", "dentro de 3 horas", "через 1 минуту", "3小时后".
std::string span_in_words(std::uint64_t seconds, Language language);

// The clock the user reads moments on.
struct UserClock {
  std::int64_t now = 0;                 // Unix seconds
  std::int32_t utc_offset_minutes = 0;  // east of UTC
};
// A moment on the user's clock with its day: "5:30 PM today", "17:30 de
// mañana", "12:00, понедельник"... (the day named within a week, its date
// after that); `about` rounds it to ten minutes first. The clock, the day's
// words and the date are ICU's; the table's desktop.moment texts join them.
std::string time_words(std::int64_t moment, const UserClock& clock, Language language, bool about = false);

}  // namespace solvenby::contract
