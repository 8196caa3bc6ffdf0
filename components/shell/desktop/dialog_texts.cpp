#include "shell/desktop/dialog_texts.h"

#include "shell/desktop/dialog_words.h"

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace solvenby::shell {

namespace {

// The key of each of the dialogs' own texts in the words' table.
constexpr std::string_view kFixedKeys[] = {
    "dialog.cancel",       "dialog.too_quickly",   "dialog.read_first",  "dialog.quit_title",
    "dialog.quit_anyway",  "dialog.keep_running",  "dialog.not_mining",  "dialog.stop_mining",
    "dialog.open_app",     "dialog.quit_app",      "dialog.mining_running", "dialog.mining_paused",
    "dialog.tip_running",  "dialog.tip_paused",    "dialog.lane_paused", "dialog.cpu_lane",
    "dialog.gpu_lane",     "dialog.helper_tip",    "dialog.helper_label",
};

// Amounts as the core writes them, a coin's ticker.
#define AMOUNT "([0-9][0-9,]*(?:\\.[0-9]+)?)"
#define TICKER "(SLVB|BTC|LTC|ETH|USDC|SOL|XMR)"
constexpr DialogLine kLines[] = {
    // ---- Swaps ----
    {"^Start this swap$",
     {"Start this swap", "Iniciar este intercambio", "Iniciar esta troca", "Начать этот обмен",
      "开始这次兑换"}},
    {"^Start swap$",
     {"Start swap", "Iniciar el intercambio", "Iniciar a troca", "Начать обмен", "开始兑换"}},
    {"^Swap " AMOUNT " " TICKER " for " AMOUNT " " TICKER "\\.$",
     {"Swap {1} {2} for {3} {4}.", "Intercambiar {1} {2} por {3} {4}.",
      "Trocar {1} {2} por {3} {4}.", "Обменять {1} {2} на {3} {4}.", "用 {1} {2} 兑换 {3} {4}。"}},
    {"^Your " TICKER
     " is locked now, as a payment to a new address\\. It counts against your sending limit\\.$",
     {"Your {1} is locked now, as a payment to a new address. It counts against your sending "
      "limit.",
      "Tus {1} se bloquean ahora, como un pago a una dirección nueva. Cuenta para tu límite de "
      "envío.",
      "Seus {1} são bloqueados agora, como um pagamento para um endereço novo. Isso conta no seu "
      "limite de envio.",
      "Ваши {1} блокируются сейчас — как платёж на новый адрес. Это учитывается в лимите отправки.",
      "你的 {1} 现在就会被锁定，作为一笔付往新地址的付款。它计入你的发送限额。"}},
    {"^Your " TICKER " is locked automatically once their " TICKER
     " is locked and final, as a payment to a new "
     "address\\. It counts against your sending limit\\.$",
     {"Your {1} is locked automatically once their {2} is locked and final, as a payment to a new "
      "address. It counts "
      "against your sending limit.",
      "Tus {1} se bloquean automáticamente cuando sus {2} estén bloqueados y sean definitivos, "
      "como un pago a una "
      "dirección nueva. Cuenta para tu límite de envío.",
      "Seus {1} são bloqueados automaticamente quando os {2} da outra pessoa estiverem bloqueados "
      "e definitivos, como "
      "um pagamento para um endereço novo. Isso conta no seu limite de envio.",
      "Ваши {1} блокируются автоматически, как только их {2} будут заблокированы и станут "
      "окончательными, — как платёж "
      "на новый адрес. Это учитывается в лимите отправки.",
      "一旦对方的 {2} 被锁定并最终确认，你的 {1} "
      "会自动锁定，作为一笔付往新地址的付款。它计入你的发送限额。"}},
    {"^Keep Solvenby open until the swap says Done \\(usually 1 to 2 hours\\)\\. If the other "
     "person disappears, your " TICKER
     " comes back by itself after the lock ends \\((.+)\\), less network fees\\.$",
     {"Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person "
      "disappears, your {1} "
      "comes back by itself after the lock ends ({2}), less network fees.",
      "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). "
      "Si la otra persona "
      "desaparece, tus {1} vuelven solos cuando termina el bloqueo ({2t}), menos las comisiones de "
      "red.",
      "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a "
      "outra pessoa sumir, "
      "seus {1} voltam sozinhos quando o bloqueio terminar ({2t}), menos as taxas de rede.",
      "Не закрывайте Solvenby, пока обмен не покажет «Готово» (обычно 1–2 часа). Если другой "
      "участник пропадёт, ваши "
      "{1} вернутся сами, когда закончится блокировка ({2t}), за вычетом комиссий сети.",
      "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 "
      "小时）。如果对方消失，锁定结束后（{2t}）你的 {1} "
      "会自动退回，扣除网络手续费。"}},
    {"^Network fees: each side pays its own\\. Locking your " TICKER
     " costs one on top of the " AMOUNT " " TICKER "; collecting their " TICKER
     " costs one that comes out of the " AMOUNT " " TICKER " you receive\\. Done shows "
     "what really arrived\\.$",
     {"Network fees: each side pays its own. Locking your {1} costs one on top of the {2} {3}; "
      "collecting their {4} "
      "costs one that comes out of the {5} {6} you receive. Done shows what really arrived.",
      "Comisiones de red: cada parte paga las suyas. Bloquear tus {1} cuesta una además de los {2} "
      "{3}; cobrar sus {4} "
      "cuesta una que sale de los {5} {6} que recibes. Hecho muestra lo que llegó de verdad.",
      "Taxas de rede: cada lado paga as suas. Bloquear seus {1} custa uma além dos {2} {3}; "
      "receber os {4} da outra "
      "pessoa custa uma que sai dos {5} {6} que você recebe. Concluída mostra o que realmente "
      "chegou.",
      "Комиссии сети: каждая сторона платит свои. Блокировка ваших {1} стоит одну комиссию сверх "
      "{2} {3}; получение "
      "их {4} стоит одну, которая вычитается из {5} {6}, что вы получите. «Готово» покажет, что "
      "пришло на самом деле.",
      "网络手续费：双方各付各的。锁定你的 {1} 需要在 {2} {3} 之外再付一笔；收取对方的 {4} "
      "需要一笔，从你收到的 {5} {6} "
      "中扣除。“完成”会显示实际到账的数额。"}},
    // The same with the fees reckoned: the tickers come back as \\1 and \\4.
    {"^Network fees: each side pays its own\\. Locking your " TICKER
     " costs a network fee of about " AMOUNT " \\1 on top of the " AMOUNT
     " \\1; collecting their " TICKER " costs about " AMOUNT " \\4, which comes out of the " AMOUNT
     " \\4 you receive\\. Done shows what really arrived\\.$",
     {"Network fees: each side pays its own. Locking your {1} costs a network fee of about {2} {1} "
      "on top "
      "of the {3} {1}; collecting their {4} costs about {5} {4}, which comes out of the {6} {4} "
      "you "
      "receive. Done shows what really arrived.",
      "Comisiones de red: cada parte paga las suyas. Bloquear tus {1} cuesta una comisión de red "
      "de unos "
      "{2} {1} además de los {3} {1}; cobrar sus {4} cuesta unos {5} {4}, que salen de los {6} {4} "
      "que "
      "recibes. Hecho muestra lo que llegó de verdad.",
      "Taxas de rede: cada lado paga as suas. Bloquear seus {1} custa uma taxa de rede de cerca de "
      "{2} "
      "{1} além dos {3} {1}; receber os {4} da outra pessoa custa cerca de {5} {4}, que saem dos "
      "{6} "
      "{4} que você recebe. Concluída mostra o que realmente chegou.",
      "Комиссии сети: каждая сторона платит свои. Блокировка ваших {1} стоит комиссию сети около "
      "{2} "
      "{1} сверх {3} {1}; получение их {4} стоит около {5} {4}, которые вычитаются из {6} {4}, что "
      "вы "
      "получите. «Готово» покажет, что пришло на самом деле.",
      "网络手续费：双方各付各的。锁定你的 {1} 约需 {2} {1} 的网络手续费，在 {3} {1} 之外另付；"
      "收取对方的 {4} 约需 {5} {4}，从你收到的 {6} {4} 中扣除。“完成”会显示实际到账的数额。"}},
    {"^If the swap doesn't finish, taking your " TICKER " back costs about " AMOUNT
     " \\1, which comes out of the " AMOUNT " \\1 that comes back\\.$",
     {"If the swap doesn't finish, taking your {1} back costs about {2} {1}, which comes out of "
      "the {3} {1} that comes back.",
      "Si el intercambio no termina, recuperar tus {1} cuesta unos {2} {1}, que salen de los {3} "
      "{1} que vuelven.",
      "Se a troca não terminar, recuperar seus {1} custa cerca de {2} {1}, que saem dos {3} {1} "
      "que voltam.",
      "Если обмен не завершится, возврат ваших {1} стоит около {2} {1}, которые вычитаются из "
      "возвращаемых {3} {1}.",
      "如果兑换没有完成，取回你的 {1} 约需 {2} {1}，从退回的 {3} {1} 中扣除。"}},
    {"^Nobody, including Solvenby, can take the locked coins\\.$",
     {"Nobody, including Solvenby, can take the locked coins.",
      "Nadie, ni siquiera Solvenby, puede tomar las monedas bloqueadas.",
      "Ninguém, nem mesmo o Solvenby, pode pegar as moedas bloqueadas.",
      "Никто, включая Solvenby, не может забрать заблокированные монеты.",
      "任何人（包括 Solvenby）都无法拿走锁定的币。"}},

    // ---- Staking ----
};

#undef AMOUNT
#undef TICKER

constexpr std::size_t kLongestTranslatedLine = 4'000;

const std::vector<std::regex>& compiled() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> out;
    out.reserve(std::size(kLines));
    for (const DialogLine& line : kLines) out.emplace_back(std::string(line.pattern), std::regex::ECMAScript);
    return out;
  }();
  return patterns;
}

// ---- Times, as the core writes them ("about 3 hours", "for about 3
// hours", "until about 5:30 pm today (in 3 hours)", "until it finishes",
// "24 hours", "a minute") ----

enum class Unit { minute, hour, day };
// Russian takes the count's case from the word before it: "около" the
// genitive, "через" the accusative.
enum class Grammar { genitive, accusative };

std::optional<Unit> unit_of(std::string_view word) {
  if (word == "minute" || word == "minutes") return Unit::minute;
  if (word == "hour" || word == "hours") return Unit::hour;
  if (word == "day" || word == "days") return Unit::day;
  return std::nullopt;
}

// `count` (the core's digits, as they came) and its unit in `language`.
std::string span_text(const std::string& count, Unit unit, Language language, Grammar grammar) {
  const std::size_t u = static_cast<std::size_t>(unit);
  const bool one = count == "1";
  switch (language) {
    case Language::en: {
      constexpr std::string_view kWords[] = {"minute", "hour", "day"};
      return count + " " + std::string(kWords[u]) + (one ? "" : "s");
    }
    case Language::es: {
      constexpr std::string_view kOne[] = {"minuto", "hora", "día"};
      constexpr std::string_view kMany[] = {"minutos", "horas", "días"};
      return count + " " + std::string(one ? kOne[u] : kMany[u]);
    }
    case Language::pt_br: {
      constexpr std::string_view kOne[] = {"minuto", "hora", "dia"};
      constexpr std::string_view kMany[] = {"minutos", "horas", "dias"};
      return count + " " + std::string(one ? kOne[u] : kMany[u]);
    }
    case Language::ru: {
      // The forms by the count's last digits: 1 (not 11), 2-4 (not 12-14),
      // the rest.
      const std::uint64_t n = std::stoull(count.size() > 3 ? count.substr(count.size() - 3) : count);
      const int form = n % 10 == 1 && n % 100 != 11                              ? 0
                       : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? 1
                                                                                     : 2;
      constexpr std::string_view kGenitive[3][3] = {
          {"минуты", "минут", "минут"}, {"часа", "часов", "часов"}, {"дня", "дней", "дней"}};
      constexpr std::string_view kAccusative[3][3] = {
          {"минуту", "минуты", "минут"}, {"час", "часа", "часов"}, {"день", "дня", "дней"}};
      const auto& words = grammar == Grammar::genitive ? kGenitive : kAccusative;
      return count + " " + std::string(words[u][static_cast<std::size_t>(form)]);
    }
    case Language::zh_cn: {
      constexpr std::string_view kWords[] = {"分钟", "小时", "天"};
      return count + " " + std::string(kWords[u]);
    }
  }
  return count;
}

std::optional<std::string> day_text(std::string_view day, Language language) {
  constexpr std::string_view kDays[] = {"today",     "tomorrow",  "on Monday", "on Tuesday", "on Wednesday",
                                        "on Thursday", "on Friday", "on Saturday", "on Sunday"};
  constexpr std::array<std::string_view, 9> kTexts[] = {
      {"today", "tomorrow", "on Monday", "on Tuesday", "on Wednesday", "on Thursday", "on Friday", "on Saturday",
       "on Sunday"},
      {"de hoy", "de mañana", "del lunes", "del martes", "del miércoles", "del jueves", "del viernes", "del sábado",
       "del domingo"},
      {"de hoje", "de amanhã", "de segunda-feira", "de terça-feira", "de quarta-feira", "de quinta-feira",
       "de sexta-feira", "de sábado", "de domingo"},
      {"сегодня", "завтра", "в понедельник", "во вторник", "в среду", "в четверг", "в пятницу", "в субботу",
       "в воскресенье"},
      {"今天", "明天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"},
  };
  for (std::size_t i = 0; i < std::size(kDays); ++i)
    if (kDays[i] == day) return std::string(kTexts[static_cast<std::size_t>(language)][i]);
  return std::nullopt;
}

// A time phrase of the core's in `language`; none for one it doesn't write.
std::optional<std::string> translated_time(const std::string& phrase, Language language) {
  static const std::regex kAbout("^(for |in )?about ([0-9]+) (minutes?|hours?|days?)$");
  static const std::regex kSpan("^([0-9]+) (minutes?|hours?|days?)$");
  static const std::regex kClock(
      "^(until )?about ([0-9]{1,2}:[0-9]{2} [ap]m) (today|tomorrow|on [A-Z][a-z]+day) \\(in ([0-9]+) "
      "(minutes?|hours?|days?)\\)$");
  const std::size_t l = static_cast<std::size_t>(language);
  if (language == Language::en) return phrase;
  std::smatch m;
  if (phrase == "until it finishes") {
    constexpr std::string_view kTexts[] = {"until it finishes", "hasta que termine", "até que termine",
                                           "до его завершения", "直到它完成"};
    return std::string(kTexts[l]);
  }
  if (phrase == "now") {
    constexpr std::string_view kTexts[] = {"now", "ahora", "agora", "сейчас", "现在"};
    return std::string(kTexts[l]);
  }
  if (phrase == "a minute") {
    constexpr std::string_view kTexts[] = {"a minute", "un minuto", "um minuto", "минуту",
                                           "一分钟"};
    return std::string(kTexts[l]);
  }
  // A plain length ("24 hours", "90 days"); Russian puts it after "на" or
  // before "назад", both taking the accusative.
  if (std::regex_match(phrase, m, kSpan)) {
    const std::optional<Unit> unit = unit_of(m[2].str());
    if (!unit) return std::nullopt;
    return span_text(m[1].str(), *unit, language, Grammar::accusative);
  }
  if (std::regex_match(phrase, m, kAbout)) {
    const std::optional<Unit> unit = unit_of(m[3].str());
    if (!unit) return std::nullopt;
    const std::string count = m[2].str();
    if (m[1].str() == "in ") {
      // A moment that far from now.
      switch (language) {
        case Language::en:
          break;
        case Language::es:
          return "en aproximadamente " + span_text(count, *unit, language, Grammar::genitive);
        case Language::pt_br:
          return "em cerca de " + span_text(count, *unit, language, Grammar::genitive);
        case Language::ru:
          return "примерно через " + span_text(count, *unit, language, Grammar::accusative);
        case Language::zh_cn:
          return "大约 " + span_text(count, *unit, language, Grammar::genitive) + "后";
      }
      return std::nullopt;
    }
    const std::string span = span_text(count, *unit, language, Grammar::genitive);
    constexpr std::string_view kFor[] = {"for about ", "durante aproximadamente ", "por cerca de ", "ещё около ",
                                         "大约 "};
    constexpr std::string_view kAboutWord[] = {"about ", "aproximadamente ", "cerca de ", "около ", "大约 "};
    return std::string(m[1].matched ? kFor[l] : kAboutWord[l]) + span;
  }
  if (std::regex_match(phrase, m, kClock)) {
    const std::optional<Unit> unit = unit_of(m[5].str());
    const std::optional<std::string> day = day_text(m[3].str(), language);
    if (!unit || !day) return std::nullopt;
    const bool until = m[1].matched;
    const std::string clock = m[2].str();
    const std::string span = span_text(m[4].str(), *unit, language, Grammar::accusative);
    switch (language) {
      case Language::en:
        break;
      case Language::es:
        return std::string(until ? "hasta cerca de las " : "hacia las ") + clock + " " + *day + " (en " + span + ")";
      case Language::pt_br:
        return std::string(until ? "até por volta das " : "por volta das ") + clock + " " + *day + " (em " + span +
               ")";
      case Language::ru:
        return std::string(until ? "примерно до " : "около ") + clock + " " + *day + " (через " + span + ")";
      case Language::zh_cn:
        return std::string(until ? "直到" : "") + *day + " " + clock + " 左右（" + span + "后）";
    }
  }
  return std::nullopt;
}

// `text` with each "{n}" replaced by group n of `match` and each "{nt}" by
// the group as a time phrase in `language`; none when such a group isn't a
// time the core writes.
std::optional<std::string> fill(std::string_view text, const std::match_results<std::string_view::const_iterator>& match,
                                Language language) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto group = static_cast<std::size_t>(text[i + 1] - '0');
      const std::string value = group < match.size() ? match[group].str() : std::string();
      if (text[i + 2] == '}') {
        out += value;
        i += 2;
        continue;
      }
      if (text[i + 2] == 't' && i + 3 < text.size() && text[i + 3] == '}') {
        std::optional<std::string> said = translated_time(value, language);
        if (!said) return std::nullopt;
        out += *said;
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string_view dialog_text(DialogText text, Language language) {
  return words_of(kFixedKeys[static_cast<std::size_t>(text)], language).value_or("");
}

std::span<const DialogLine> dialog_lines() { return kLines; }

std::optional<std::string> translated_line(std::string_view english, Language language) {
  if (language == Language::en) return std::string(english);
  // The matcher goes a few stack frames deeper for each character a value
  // takes, and a value may be the user's or a peer's (a name, a node
  // list). No line the core writes comes near this length; a
  // longer one stays English rather than risk the stack.
  if (english.size() > kLongestTranslatedLine) return std::nullopt;
  const std::vector<std::regex>& patterns = compiled();
  std::match_results<std::string_view::const_iterator> match;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (std::regex_match(english.begin(), english.end(), match, patterns[i]))
      return fill(kLines[i].texts[static_cast<std::size_t>(language)], match, language);
  }
  return std::nullopt;
}

std::optional<std::string> translated_message(std::string_view english, Language language) {
  if (language == Language::en) return std::string(english);
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = english.find("\n\n", at);
    auto paragraph = translated_line(english.substr(at, end == std::string_view::npos ? english.npos : end - at), language);
    if (!paragraph) return std::nullopt;
    out += *paragraph;
    if (end == std::string_view::npos) break;
    out += "\n\n";
    at = end + 2;
  }
  return out;
}

ApprovalRequest translated_request(const ApprovalRequest& request, Language language) {
  // A request given as phrases is worded from the shell's own table, in
  // English too; one the table can't word (a key it lacks) falls back to
  // the English table, then to the core's English.
  if (!request.title_phrase.key.empty()) {
    if (auto said = worded_request(request, language)) return std::move(*said);
    if (auto english = worded_request(request, Language::en)) return std::move(*english);
    return ApprovalRequest{request.title, request.message, request.button};
  }
  auto title = translated_line(request.title, language);
  auto message = translated_message(request.message, language);
  auto button = translated_line(request.button, language);
  if (!title || !message || !button) return request;
  return ApprovalRequest{std::move(*title), std::move(*message), std::move(*button)};
}

}  // namespace solvenby::shell
