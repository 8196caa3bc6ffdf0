/*
 * Words numbers, amounts, time spans and moments in five languages. number_words is the base:
 * counts, dollars and percentages go through it, and span_words goes through count_words, which
 * also picks the noun's plural form. Coin amounts are grouped separately, the same way in each
 * language, and time_words does its own calendar arithmetic from Unix seconds and the user's
 * offset. Text that isn't a plain decimal keeps its digits as they came instead of failing.
 * Nothing is remembered between calls.
 */
#include "shell/desktop/phrase_words.h"

#include <algorithm>

#include <array>
#include <fmt/format.h>

#include "app_core/swaps/swap_times.h"

namespace solvenby::shell {

namespace {

// The rows of kDays and kMonths are picked by this value, so they must stand in the order of the
// Language enumerators.
constexpr std::size_t index(Language language) { return static_cast<std::size_t>(language); }

// Rounds down where C++ division rounds toward zero; b must be positive. One second before 1970,
// floor_div(-1, 86400) is -1, the day before day 0, while plain division would give 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The form's place among the noun's forms of `language`.
std::size_t form_place(PluralForm form, Language language) {
  // Russian nouns list three forms (one, few, many), Chinese one, the others two. The form lists
  // handed to plural_choice must keep this order.
  switch (language) {
    case Language::ru:
      return form == PluralForm::one ? 0 : form == PluralForm::few ? 1 : 2;
    case Language::zh_cn:
      return 0;
    default:
      return form == PluralForm::one ? 0 : 1;
  }
}

// Digits of `integer` with `mark` between groups of three, from `min_digits` on.
std::string grouped(std::string_view integer, std::string_view mark, std::size_t min_digits) {
  // A number shorter than min_digits stays unbroken: with 5, "1234" is kept and "12345" is split.
  if (integer.size() < min_digits) return std::string(integer);
  std::string out;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A mark goes where the digits left make whole groups: in "1234567" before i = 1 (6 left) and
    // i = 4 (3 left). The i > 0 test keeps one off the front of "123456".
    if (i > 0 && (integer.size() - i) % 3 == 0) out += mark;
    out += integer[i];
  }
  return out;
}

// Keeps a number and its sign on one line, and is also the Russian mark between groups.
constexpr std::string_view kNoBreak = "\u00A0";

}  // namespace

PluralForm plural_form(std::uint64_t n, Language language) {
  switch (language) {
    case Language::en:
    case Language::es:
      return n == 1 ? PluralForm::one : PluralForm::other;
    case Language::pt_br:
      // Portuguese takes the singular for 0 as well as for 1.
      return n <= 1 ? PluralForm::one : PluralForm::other;
    case Language::ru: {
      // The last digit decides, except that 11 to 14 always take many: 21 is one and 22 is few,
      // but 11, 12 and 112 are many.
      const std::uint64_t ten = n % 10, hundred = n % 100;
      if (ten == 1 && hundred != 11) return PluralForm::one;
      if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return PluralForm::few;
      return PluralForm::many;
    }
    case Language::zh_cn:
      return PluralForm::other;
  }
  return PluralForm::other;
}

std::string_view plural_choice(std::span<const std::string_view> forms, std::uint64_t n, Language language) {
  if (forms.empty()) return {};
  const std::size_t place = form_place(plural_form(n, language), language);
  // A list shorter than the language's forms falls back to its last entry, so a noun with a single
  // form works for any count.
  return forms[place < forms.size() ? place : forms.size() - 1];
}

std::string number_words(std::string_view decimal, Language language) {
  std::string digits;
  std::size_t point = std::string_view::npos;
  for (std::size_t i = 0; i < decimal.size(); ++i) {
    const char c = decimal[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == ',' && point == std::string_view::npos && !digits.empty()) {
      // Commas of the input are dropped, because the language's own marks are put in afterwards.
      continue;
    } else if (c == '.' && point == std::string_view::npos && !digits.empty() && i + 1 < decimal.size()) {
      // The point is kept as a count of integer digits, not as a character: "1,234.5" leaves
      // digits "12345" and point 4.
      point = digits.size();
    } else {
      // A sign, a second point, a comma after the point, or a point at either end returns the
      // whole input untouched.
      return std::string(decimal);
    }
  }
  if (digits.empty()) return std::string(decimal);
  const std::string_view all = digits;
  const std::string_view integer = all.substr(0, point == std::string_view::npos ? all.size() : point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : all.substr(point);
  std::string out;
  std::string_view mark = ".";
  switch (language) {
    case Language::en:
    case Language::zh_cn:
      out = grouped(integer, ",", 4);
      break;
    case Language::es:
      // Spanish starts grouping at five digits: 1234 stays as it is, 12345 becomes 12.345.
      out = grouped(integer, ".", 5);
      mark = ",";
      break;
    case Language::pt_br:
      out = grouped(integer, ".", 4);
      mark = ",";
      break;
    case Language::ru:
      out = grouped(integer, kNoBreak, 4);
      mark = ",";
      break;
  }
  // Fraction digits are copied without rounding or trimming, so "1.50" becomes "1,50" where the
  // mark is a comma.
  if (!fraction.empty()) out += std::string(mark) + std::string(fraction);
  return out;
}

std::string count_words(std::uint64_t n, std::span<const std::string_view> forms, Language language) {
  const std::string number = number_words(std::to_string(n), language);
  const std::string_view noun = plural_choice(forms, n, language);
  // An empty form list, or an empty form, leaves the number alone without a trailing space.
  if (noun.empty()) return number;
  return number + " " + std::string(noun);
}

std::string coin_amount_text(std::string_view amount) {
  std::string_view rest = amount;
  std::string sign;
  for (std::string_view mark : {"+", "-", "\u2212"})
    if (rest.starts_with(mark)) {
      sign = std::string(mark);
      // Removed by the mark's own size, since U+2212 takes three bytes in UTF-8 and the other
      // signs one.
      rest.remove_prefix(mark.size());
      break;
    }
  const std::size_t dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Needs digits before the point and, if there is one, after it. "5.", ".5" and an amount that
  // already has commas come back unchanged.
  if (!digits(whole) || (dot != std::string_view::npos && !digits(fraction))) return std::string(amount);
  std::string out = sign;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  if (dot != std::string_view::npos) out += "." + std::string(fraction);
  return out;
}

std::string amount_words(std::string_view amount, std::string_view coin, Language language) {
  // These two units are worded by the language; any other is written after the amount as it came.
  if (coin == "USD") return dollars_words(amount, language);
  if (coin == "%") return percent_words(amount, language);
  return coin_amount_text(amount) + " " + std::string(coin);
}

std::string dollars_words(std::string_view amount, Language language) {
  const std::string n = number_words(amount, language);
  switch (language) {
    case Language::en:
      return "$" + n;
    case Language::es:
      return n + std::string(kNoBreak) + "US$";
    case Language::pt_br:
      return "US$" + std::string(kNoBreak) + n;
    case Language::ru:
      return n + std::string(kNoBreak) + "$";
    case Language::zh_cn:
      return "US$" + n;
  }
  return n;
}

std::string percent_words(std::string_view decimal, Language language) {
  const std::string n = number_words(decimal, language);
  switch (language) {
    case Language::es:
    case Language::ru:
      return n + std::string(kNoBreak) + "%";
    default:
      return n + "%";
  }
}

std::string span_words(std::uint64_t seconds, Language language, Case grammar) {
  const swaps::RoundedSpan span = swaps::rounded_span(seconds);
  // The unit serves as row number, so each table must list its units in the order of the
  // enumerator values.
  const auto u = static_cast<std::size_t>(span.unit);
  using Forms = std::array<std::string_view, 3>;
  static constexpr Forms kEn[] = {{"minute", "minutes"}, {"hour", "hours"}, {"day", "days"}};
  static constexpr Forms kEs[] = {{"minuto", "minutos"}, {"hora", "horas"}, {"día", "días"}};
  static constexpr Forms kPt[] = {{"minuto", "minutos"}, {"hora", "horas"}, {"dia", "dias"}};
  static constexpr Forms kRuAccusative[] = {
      {"минуту", "минуты", "минут"}, {"час", "часа", "часов"}, {"день", "дня", "дней"}};
  static constexpr Forms kRuGenitive[] = {
      {"минуты", "минут", "минут"}, {"часа", "часов", "часов"}, {"дня", "дней", "дней"}};
  static constexpr Forms kZh[] = {{"分钟"}, {"小时"}, {"天"}};
  const Forms* table = kEn;
  std::size_t n = 2;
  switch (language) {
    case Language::en:
      break;
    case Language::es:
      table = kEs;
      break;
    case Language::pt_br:
      table = kPt;
      break;
    case Language::ru:
      // Only Russian reads `grammar`: three hours are "3 часа" in the accusative and "3 часов" in
      // the genitive.
      table = grammar == Case::genitive ? kRuGenitive : kRuAccusative;
      n = 3;
      break;
    case Language::zh_cn:
      table = kZh;
      n = 1;
      break;
  }
  return count_words(span.count, std::span(table[u].data(), n), language);
}

std::string time_words(std::int64_t moment, const UserClock& clock, Language language, bool about) {
  const std::int64_t offset = static_cast<std::int64_t>(clock.utc_offset_minutes) * 60;
  std::int64_t local = moment + offset;
  // Rounds to the nearest ten minutes, halves up: 14:34:59 gives 14:30 and 14:35:00 gives 14:40.
  // It must come before the day is split off, so that 23:56 becomes 0:00 of the next day.
  if (about) local = floor_div(local + 300, 600) * 600;
  const std::int64_t day = floor_div(local, 86'400);
  const std::int64_t of_day = local - day * 86'400;
  const auto hour = static_cast<unsigned>(of_day / 3'600);
  const auto minute = static_cast<unsigned>(of_day / 60 % 60);
  const std::string clock_text =
      language == Language::en
          ? fmt::format("{}:{:02} {}", hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? "am" : "pm")
          : fmt::format("{}:{:02}", hour, minute);
  // Uses the same offset as the moment, so both days are counted on the user's calendar.
  const std::int64_t today = floor_div(clock.now + offset, 86'400);
  const std::size_t l = index(language);
  std::string day_text;
  // Seven days ahead the weekday would be today's again, so from there on, and for past days, the
  // full date is given.
  if (day >= today && day < today + 7) {
    static constexpr std::array<std::string_view, 9> kDays[] = {
        {"today", "tomorrow", "on Monday", "on Tuesday", "on Wednesday", "on Thursday", "on Friday", "on Saturday",
         "on Sunday"},
        {"de hoy", "de mañana", "del lunes", "del martes", "del miércoles", "del jueves", "del viernes",
         "del sábado", "del domingo"},
        {"de hoje", "de amanhã", "de segunda-feira", "de terça-feira", "de quarta-feira", "de quinta-feira",
         "de sexta-feira", "de sábado", "de domingo"},
        {"сегодня", "завтра", "в понедельник", "во вторник", "в среду", "в четверг", "в пятницу", "в субботу",
         "в воскресенье"},
        {"今天", "明天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"},
    };
    // Day 0, 1 January 1970, was a Thursday.
    const std::size_t word =
        day == today ? 0 : day == today + 1 ? 1 : 2 + static_cast<std::size_t>(((day + 3) % 7 + 7) % 7);
    // Weekdays start at place 2 with Monday: day 19676, a Wednesday, gives (19676 + 3) % 7 = 2, so
    // place 4.
    day_text = kDays[l][word];
  } else {
    // The civil date of `day` (days from 1970-01-01).
    const std::int64_t z = day + 719'468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or
    // 146,097 days. Day 19676 gives z = 739144, era 5, doe 8659, yoe 23, doy 259 and mp 8: 15
    // November 2023.
    const std::int64_t era = floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    static constexpr std::array<std::string_view, 12> kMonths[] = {
        {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
         "November", "December"},
        {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
         "noviembre", "diciembre"},
        {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro",
         "novembro", "dezembro"},
        {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
         "ноября", "декабря"},
        {},
    };
    // The Chinese row holds empty names, as that date is written with the month's number.
    const std::string_view month = kMonths[l][static_cast<std::size_t>(m - 1)];
    switch (language) {
      case Language::en:
        day_text = fmt::format("on {} {} {}", d, month, y);
        break;
      case Language::es:
        day_text = fmt::format("del {} de {} de {}", d, month, y);
        break;
      case Language::pt_br:
        day_text = fmt::format("de {} de {} de {}", d, month, y);
        break;
      case Language::ru:
        day_text = fmt::format("{} {} {} г.", d, month, y);
        break;
      case Language::zh_cn:
        day_text = fmt::format("{}年{}月{}日", y, m, d);
        break;
    }
  }
  // Chinese says the day before the time; the other languages say the time first.
  if (language == Language::zh_cn) return day_text + " " + clock_text;
  return clock_text + " " + day_text;
}

}  // namespace solvenby::shell
