// The shell's words for a phrase's values, value by language: the units,
// days, months and clocks as ICU (and the page's Intl) write them.
#include "shell/desktop/phrase_words.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace solvenby::shell {
namespace {

using Said = std::array<std::string_view, 5>;  // en, es, pt-BR, ru, zh-CN

// Each row pairs one call with its five expected texts. The value under test is bound inside
// `say`, which takes only the language, so a single loop can run counts, money, percents, spans
// and clock times alike.
struct Row {
  std::string_view what;
  std::function<std::string(Language)> say;
  // Views of string literals, which live as long as the program. A text built at run time would
  // need an owner that outlives the table.
  Said said;
};

// The number of forms differs by language: two here, three for Russian, one for Chinese.
constexpr std::array<std::string_view, 2> kStakesEn = {"stake", "stakes"};
// The order is one, few, many: 1 and 1001 take the first form, 22 the second, 0 and 12 the third.
constexpr std::array<std::string_view, 3> kStakesRu = {"ставка", "ставки", "ставок"};
// No space is written here, yet "1 个质押" is expected with one, so `count_words` puts the space
// between number and word itself. The span texts, such as "1分钟", have none.
constexpr std::array<std::string_view, 1> kStakesZh = {"个质押"};

// Spanish and Portuguese borrow the English words on purpose of the check: what varies is the form
// and the grouping picked for `l`. So 0 gives "0 stakes" in Spanish but "0 stake" in Portuguese,
// and 1001 gives "1001 stakes" against "1.001 stakes".
std::string stakes(std::uint64_t n, Language l) {
  if (l == Language::ru) return count_words(n, kStakesRu, l);
  if (l == Language::zh_cn) return count_words(n, kStakesZh, l);
  return count_words(n, kStakesEn, l);
}

// 2027-01-01 12:00 UTC, a Friday.
constexpr UserClock kNoonUtc{1'798'804'800, 0};
// Three hours earlier in UTC, 09:00, with an offset of 180 minutes, so the user's clock also reads
// noon. The row that uses it names 22:00 UTC, still the same day in UTC but 1:00 the next day for
// this user, which is why it expects "tomorrow".
constexpr UserClock kNoonMoscow{1'798'804'800 - 3 * 3'600, 180};

TEST(PhraseWordsTest, ValuesInEveryLanguage) {
  const Row cases[] = {
      {"one stake", [](Language l) { return stakes(1, l); },
       {"1 stake", "1 stake", "1 stake", "1 ставка", "1 个质押"}},
      {"no stakes: Portuguese counts 0 as one", [](Language l) { return stakes(0, l); },
       {"0 stakes", "0 stakes", "0 stake", "0 ставок", "0 个质押"}},
      {"Russian few", [](Language l) { return stakes(22, l); },
       {"22 stakes", "22 stakes", "22 stakes", "22 ставки", "22 个质押"}},
      {"Russian teens are many", [](Language l) { return stakes(12, l); },
       {"12 stakes", "12 stakes", "12 stakes", "12 ставок", "12 个质押"}},
      {"a thousand, grouped", [](Language l) { return stakes(1'001, l); },
       {"1,001 stakes", "1001 stakes", "1.001 stakes", "1\u00A0001 ставка", "1,001 个质押"}},
      {"dollars, a thousand", [](Language l) { return dollars_words("1,000", l); },
       {"$1,000", "1000\u00A0US$", "US$\u00A01.000", "1\u00A0000\u00A0$", "US$1,000"}},
      {"dollars with cents", [](Language l) { return dollars_words("12345.5", l); },
       {"$12,345.5", "12.345,5\u00A0US$", "US$\u00A012.345,5", "12\u00A0345,5\u00A0$", "US$12,345.5"}},
      {"an amount of USD is dollars", [](Language l) { return amount_words("1000", "USD", l); },
       {"$1,000", "1000\u00A0US$", "US$\u00A01.000", "1\u00A0000\u00A0$", "US$1,000"}},
      {"an amount with its coin, in one form in every language", [](Language l) { return amount_words("1234.00000001", "BTC", l); },
       {"1,234.00000001 BTC", "1,234.00000001 BTC", "1,234.00000001 BTC", "1,234.00000001 BTC",
        "1,234.00000001 BTC"}},
      {"a text that isn't a number stays", [](Language l) { return amount_words("1.2.3", "ETH", l); },
       {"1.2.3 ETH", "1.2.3 ETH", "1.2.3 ETH", "1.2.3 ETH", "1.2.3 ETH"}},
      {"a number past 64 bits keeps every digit", [](Language l) { return number_words("123456789012345678901.25", l); },
       {"123,456,789,012,345,678,901.25", "123.456.789.012.345.678.901,25", "123.456.789.012.345.678.901,25",
        "123\u00A0456\u00A0789\u00A0012\u00A0345\u00A0678\u00A0901,25", "123,456,789,012,345,678,901.25"}},
      {"a text that isn't a number stays", [](Language l) { return number_words("1.2.3", l); },
       {"1.2.3", "1.2.3", "1.2.3", "1.2.3", "1.2.3"}},
      {"a percent", [](Language l) { return percent_words("34.99", l); },
       {"34.99%", "34,99\u00A0%", "34,99%", "34,99\u00A0%", "34.99%"}},
      {"an amount in percent is a percent", [](Language l) { return amount_words("12.50", "%", l); },
       {"12.50%", "12,50\u00A0%", "12,50%", "12,50\u00A0%", "12.50%"}},
      {"a minute at least", [](Language l) { return span_words(1, l); },
       {"1 minute", "1 minuto", "1 minuto", "1 минута", "1分钟"}},
      {"hours, rounded", [](Language l) { return span_words(3 * 3'600 - 60, l); },
       {"3 hours", "3 horas", "3 horas", "3 часа", "3小时"}},
      {"Russian one past twenty", [](Language l) { return span_words(3'600 * 21, l); },
       {"21 hours", "21 horas", "21 horas", "21 час", "21小时"}},
      {"days", [](Language l) { return span_words(5 * 86'400, l); },
       {"5 days", "5 días", "5 dias", "5 дней", "5天"}},
      {"a thousand days, grouped as the language groups", [](Language l) { return span_words(1'500 * 86'400, l); },
       {"1,500 days", "1500 días", "1.500 dias", "1\u00A0500 дней", "1,500天"}},
      {"a minute from now: the Russian accusative", [](Language l) { return span_in_words(1, l); },
       {"in 1 minute", "dentro de 1 minuto", "em 1 minuto", "через 1 минуту", "1分钟后"}},
      {"hours from now", [](Language l) { return span_in_words(3'600 * 21, l); },
       {"in 21 hours", "dentro de 21 horas", "em 21 horas", "через 21 час", "21小时后"}},
      {"a thousand days from now", [](Language l) { return span_in_words(1'500 * 86'400, l); },
       {"in 1,500 days", "dentro de 1500 días", "em 1.500 dias", "через 1\u00A0500 дней", "1,500天后"}},
      {"later today", [](Language l) { return time_words(kNoonUtc.now + 5 * 3'600 + 29 * 60, kNoonUtc, l); },
       {"5:29 PM today", "17:29 de hoy", "17:29 de hoje", "17:29 сегодня", "今天 17:29"}},
      {"about: ten minutes", [](Language l) { return time_words(kNoonUtc.now + 5 * 3'600 + 26 * 60, kNoonUtc, l, true); },
       {"5:30 PM today", "17:30 de hoy", "17:30 de hoje", "17:30 сегодня", "今天 17:30"}},
      {"past midnight in the user's zone is tomorrow",
       [](Language l) { return time_words(kNoonUtc.now + 10 * 3'600, kNoonMoscow, l); },
       {"1:00 AM tomorrow", "1:00 de mañana", "1:00 de amanhã", "1:00 завтра", "明天 1:00"}},
      {"a weekday", [](Language l) { return time_words(kNoonUtc.now + 3 * 86'400, kNoonUtc, l); },
       {"12:00 PM on Monday", "12:00 del lunes", "12:00 de segunda-feira", "12:00, понедельник", "星期一 12:00"}},
      {"beyond a week, the date", [](Language l) { return time_words(kNoonUtc.now + 40 * 86'400, kNoonUtc, l); },
       {"12:00 PM on February 10, 2027", "12:00 del 10 de febrero de 2027", "12:00 de 10 de fevereiro de 2027",
        "12:00 10 февраля 2027 г.", "2027年2月10日 12:00"}},
      {"a moment passed is said by its date", [](Language l) { return time_words(kNoonUtc.now - 86'400, kNoonUtc, l); },
       {"12:00 PM on December 31, 2026", "12:00 del 31 de diciembre de 2026", "12:00 de 31 de dezembro de 2026",
        "12:00 31 декабря 2026 г.", "2026年12月31日 12:00"}},
  };
  for (const Row& c : cases) {
    // Five is the length of `Said`; a further language needs a longer array, a text in each row
    // and a higher bound here.
    for (std::size_t l = 0; l < 5; ++l) {
      // The cast relies on the enumerators running from 0 in the column order en, es, pt-BR, ru,
      // zh-CN. If the enum were reordered, texts would be compared with another language's column.
      const auto language = static_cast<Language>(l);
      // EXPECT lets the loop go on, so one run reports each wrong language of each row. The
      // message needs both names, since a row's name alone doesn't tell which column failed.
      EXPECT_EQ(c.say(language), c.said[l]) << c.what << " in " << language_code(language);
    }
  }
}

}  // namespace
}  // namespace solvenby::shell
