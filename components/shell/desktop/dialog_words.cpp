#include "shell/desktop/dialog_words.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app_core/mining/mining_control.h"
#include "shell/desktop/approval.h"
#include "shell/desktop/closing.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/page_words.h"
#include "shell/desktop/swap_reminder.h"
#include "shell/desktop/tray.h"

namespace solvenby::shell {

namespace {

#define TEST_COINS_EN " These are test coins in a test market, not your wallet's coins."
#define TEST_COINS_ES " Son monedas de prueba en un mercado de prueba, no las monedas de tu cartera."
#define TEST_COINS_PT " São moedas de teste em um mercado de teste, não as moedas da sua carteira."
#define TEST_COINS_RU " Это тестовые монеты на тестовом рынке, а не монеты вашего кошелька."
#define TEST_COINS_ZH "这些是测试市场里的测试币，不是你钱包里的币。"
#define RU_SWAPS_OPEN "Открыто обменов: #. "

constexpr DialogWords kWords[] = {
    // ---- The quit question ----
    // {1} the open swaps; {2} the first moment a swap must be acted on.
    {"quit.swaps_open.until",
     {"{1|A swap is open|# swaps are open}. Solvenby must be running to finish it, until about {2:about} (in "
      "{2:left}). If it isn't running then, you can lose the coins you locked.",
      "{1|Hay un intercambio abierto. Solvenby debe estar en marcha para terminarlo|Hay # intercambios abiertos. "
      "Solvenby debe estar en marcha para terminarlos}, hasta cerca de las {2:about} (en {2:left}). Si entonces no lo "
      "está, puedes perder las monedas que bloqueaste.",
      "{1|Há uma troca aberta. O Solvenby precisa estar em execução para terminá-la|Há # trocas abertas. O Solvenby "
      "precisa estar em execução para terminá-las}, até por volta das {2:about} (em {2:left}). Se não estiver, você "
      "pode perder as moedas que bloqueou.",
      "{1|=1:Открыт обмен. Чтобы завершить его|" RU_SWAPS_OPEN "Чтобы завершить их|" RU_SWAPS_OPEN
      "Чтобы завершить их|" RU_SWAPS_OPEN "Чтобы завершить их}, Solvenby должен работать примерно до {2:about} "
      "(через {2:left}). Если он не будет работать, вы можете потерять заблокированные монеты.",
      "{1|=1:有一个兑换正在进行。Solvenby 必须运行才能完成它|有 # 个兑换正在进行。Solvenby "
      "必须运行才能完成它们}，直到{2:about} 左右（{2:left}后）。如果那时它没有运行，你可能会失去你锁定的币。"}},
    // {1} the open swaps; {2} the time left until a swap must be acted on.
    {"quit.swaps_open.for",
     {"{1|A swap is open|# swaps are open}. Solvenby must be running to finish it, for about {2}. If it isn't "
      "running then, you can lose the coins you locked.",
      "{1|Hay un intercambio abierto. Solvenby debe estar en marcha para terminarlo|Hay # intercambios abiertos. "
      "Solvenby debe estar en marcha para terminarlos}, durante aproximadamente {2:gen}. Si entonces no lo está, "
      "puedes perder las monedas que bloqueaste.",
      "{1|Há uma troca aberta. O Solvenby precisa estar em execução para terminá-la|Há # trocas abertas. O Solvenby "
      "precisa estar em execução para terminá-las}, por cerca de {2:gen}. Se não estiver, você pode perder as moedas "
      "que bloqueou.",
      "{1|=1:Открыт обмен. Чтобы завершить его|" RU_SWAPS_OPEN "Чтобы завершить их|" RU_SWAPS_OPEN
      "Чтобы завершить их|" RU_SWAPS_OPEN "Чтобы завершить их}, Solvenby должен работать ещё около {2:gen}. Если он "
      "не будет работать, вы можете потерять заблокированные монеты.",
      "{1|=1:有一个兑换正在进行。Solvenby 必须运行才能完成它|有 # 个兑换正在进行。Solvenby "
      "必须运行才能完成它们}，大约 {2}。如果那时它没有运行，你可能会失去你锁定的币。"}},
    // {1} the open swaps, none with a time to act by.
    {"quit.swaps_open.until_done",
     {"{1|A swap is open. Solvenby must keep running until it finishes|# swaps are open. Solvenby must keep running "
      "until they finish}, or you can lose the coins you locked.",
      "{1|Hay un intercambio abierto. Solvenby debe seguir en marcha hasta que termine|Hay # intercambios abiertos. "
      "Solvenby debe seguir en marcha hasta que terminen}, o puedes perder las monedas que bloqueaste.",
      "{1|Há uma troca aberta. O Solvenby precisa continuar em execução até ela terminar|Há # trocas abertas. O "
      "Solvenby precisa continuar em execução até elas terminarem}, ou você pode perder as moedas que bloqueou.",
      "{1|=1:Открыт обмен. Solvenby должен работать, пока он не завершится|" RU_SWAPS_OPEN
      "Solvenby должен работать, пока они не завершатся|" RU_SWAPS_OPEN
      "Solvenby должен работать, пока они не завершатся|" RU_SWAPS_OPEN
      "Solvenby должен работать, пока они не завершатся}, иначе вы можете потерять заблокированные монеты.",
      "{1|=1:有一个兑换正在进行。Solvenby 必须一直运行到它完成|有 # 个兑换正在进行。Solvenby "
      "必须一直运行到它们全部完成}，否则你可能会失去你锁定的币。"}},

    // ---- The desktop notices of a close and of the swap reminder ----
    // How long an open swap keeps the program running. {1} the first moment
    // a swap must be acted on.
    {"notice.swap_time.until",
     {"about {1:about} (in {1:left})", "hasta cerca de las {1:about} (en {1:left})",
      "até por volta das {1:about} (em {1:left})", "примерно до {1:about} (через {1:left})",
      "直到{1:about} 左右（{1:left}后）"}},
    // {1} the first moment a swap must be acted on.
    {"notice.swap_reminder.by",
     {"Unlock Solvenby to finish your swap: it needs acting on by about {1:about} (in {1:left}).",
      "Desbloquea Solvenby para terminar tu intercambio: hay que actuar antes de las {1:about} aproximadamente (en "
      "{1:left}).",
      "Desbloqueie o Solvenby para terminar a sua troca: é preciso agir até por volta das {1:about} (em "
      "{1:left}).",
      "Разблокируйте Solvenby, чтобы завершить обмен: действовать нужно примерно до {1:about} (через {1:left}).",
      "请解锁 Solvenby 以完成你的兑换：需要在{1:about} 左右之前处理（{1:left}后）。"}},
    // {1} the time left until a swap must be acted on.
    {"notice.swap_reminder.within",
     {"Unlock Solvenby to finish your swap: it needs acting on within about {1}.",
      "Desbloquea Solvenby para terminar tu intercambio: hay que actuar en aproximadamente {1}.",
      "Desbloqueie o Solvenby para terminar a sua troca: é preciso agir em cerca de {1}.",
      "Разблокируйте Solvenby, чтобы завершить обмен: действовать нужно примерно в течение {1:gen}.",
      "请解锁 Solvenby 以完成你的兑换：需要在大约 {1}内处理。"}},

    // ---- Starting a swap ----
    // {1} the coin given, {2} the moment the own lock ends, on the user's
    // clock.
    {"swap.start.keep_open.clock",
     {"Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your {1} "
      "comes back by itself after the lock ends (about {2:about} (in {2:left})), less network fees.",
      "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). Si la otra persona "
      "desaparece, tus {1} vuelven solos cuando termina el bloqueo (hacia las {2:about} (en {2:left})), menos las "
      "comisiones de red.",
      "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a outra pessoa sumir, "
      "seus {1} voltam sozinhos quando o bloqueio terminar (por volta das {2:about} (em {2:left})), menos as taxas "
      "de rede.",
      "Не закрывайте Solvenby, пока обмен не покажет «Готово» (обычно 1–2 часа). Если другой участник пропадёт, "
      "ваши {1} вернутся сами, когда закончится блокировка (около {2:about} (через {2:left})), за вычетом комиссий "
      "сети.",
      "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 小时）。如果对方消失，锁定结束后（{2:about} "
      "左右（{2:left}后））你的 {1} 会自动退回，扣除网络手续费。"}},
    // {1} the coin given, {2} how long the own lock lasts.
    {"swap.start.keep_open",
     {"Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your {1} "
      "comes back by itself after the lock ends (in about {2}), less network fees.",
      "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). Si la otra persona "
      "desaparece, tus {1} vuelven solos cuando termina el bloqueo (en aproximadamente {2:gen}), menos las "
      "comisiones de red.",
      "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a outra pessoa sumir, "
      "seus {1} voltam sozinhos quando o bloqueio terminar (em cerca de {2:gen}), menos as taxas de rede.",
      "Не закрывайте Solvenby, пока обмен не покажет «Готово» (обычно 1–2 часа). Если другой участник пропадёт, "
      "ваши {1} вернутся сами, когда закончится блокировка (примерно через {2}), за вычетом комиссий сети.",
      "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 小时）。如果对方消失，锁定结束后（大约 {2}后）你的 "
      "{1} 会自动退回，扣除网络手续费。"}},

    // ---- Posting a swap offer ----
    // {1} what is offered, {2} what is asked, {3} the hours it stays up.
    {"offer.post.offer",
     {"Offer {1} for {2}, on the public swap board, for {3|# hour|# hours}.",
      "Ofrecer {1} por {2} en el tablón público de intercambios, durante {3|# hora|# horas}.",
      "Oferecer {1} por {2} no mural público de trocas, por {3|# hora|# horas}.",
      "Предложить {1} за {2} на общей доске обменов на {3|# час|# часа|# часов}.",
      "在公开的兑换板上用 {1} 换 {2}，挂出 {3|# 小时}。"}},

    // ---- The test market ----
    // {1} set aside, {2} bought, {3} the highest price, {4} the days it waits.
    {"market.order.limit_buy",
     {"Sets aside {1} from your test balance to buy {2} at {3} or less, for up to {4|# day|# days}." TEST_COINS_EN,
      "Reserva {1} de tu saldo de prueba para comprar {2} a {3} o menos, durante un máximo de {4|# día|# días}."
          TEST_COINS_ES,
      "Reserva {1} do seu saldo de teste para comprar {2} a {3} ou menos, por até {4|# dia|# dias}." TEST_COINS_PT,
      "Резервирует {1} из вашего тестового баланса, чтобы купить {2} по цене {3} или ниже, максимум на "
      "{4|# день|# дня|# дней}." TEST_COINS_RU,
      "从你的测试余额中预留 {1}，以 {3} 或更低的价格买入 {2}，最长 {4|# 天}。" TEST_COINS_ZH}},
    // {1} set aside, {2} the lowest price, {3} the days it waits.
    {"market.order.limit_sell",
     {"Sets aside {1} from your test balance to sell at {2} or more, for up to {3|# day|# days}." TEST_COINS_EN,
      "Reserva {1} de tu saldo de prueba para vender a {2} o más, durante un máximo de {3|# día|# días}."
          TEST_COINS_ES,
      "Reserva {1} do seu saldo de teste para vender a {2} ou mais, por até {3|# dia|# dias}." TEST_COINS_PT,
      "Резервирует {1} из вашего тестового баланса, чтобы продать по цене {2} или выше, максимум на "
      "{3|# день|# дня|# дней}." TEST_COINS_RU,
      "从你的测试余额中预留 {1}，以 {2} 或更高的价格卖出，最长 {3|# 天}。" TEST_COINS_ZH}},
    // {1} set aside, {2} the stop price, {3} the lowest price, {4} the days.
    {"market.order.stop_loss",
     {"Sets aside {1} from your test balance to sell if the price falls to {2}, at no less than {3}, for up to "
      "{4|# day|# days}." TEST_COINS_EN,
      "Reserva {1} de tu saldo de prueba para vender si el precio baja a {2}, a no menos de {3}, durante un máximo "
      "de {4|# día|# días}." TEST_COINS_ES,
      "Reserva {1} do seu saldo de teste para vender se o preço cair para {2}, a não menos de {3}, por até "
      "{4|# dia|# dias}." TEST_COINS_PT,
      "Резервирует {1} из вашего тестового баланса, чтобы продать, если цена упадёт до {2}, не дешевле {3}, "
      "максимум на {4|# день|# дня|# дней}." TEST_COINS_RU,
      "从你的测试余额中预留 {1}，在价格跌到 {2} 时卖出，价格不低于 {3}，最长 {4|# 天}。" TEST_COINS_ZH}},

    // ---- Staking and unstaking ----
    // {1} the amount staked, {2} the wait for it to unlock.
    {"stake.detail",
     {"Stake {1}: it stays in this wallet but is locked until you unstake it, and unlocking then takes about {2} or "
      "more.",
      "Hacer staking con {1}: se quedan en esta cartera, pero bloqueados hasta que retires el stake, y "
      "desbloquearlos lleva entonces aproximadamente {2} o más.",
      "Fazer staking com {1}: ficam nesta carteira, mas bloqueados até você retirar o stake, e o desbloqueio leva "
      "então cerca de {2} ou mais.",
      "Застейкать {1}: они остаются в этом кошельке, но заблокированы, пока вы не выведете их из стейкинга, а "
      "разблокировка затем займёт около {2:gen} или больше.",
      "质押 {1}：它留在这个钱包里，但在你取消质押前一直锁定，之后解锁需要大约 {2}或更久。"}},
    // {1} the amount unstaked, {2} the wait until it can be spent.
    {"unstake.detail",
     {"Unstake {1}: it stops earning now and can be spent in about {2} at the earliest.",
      "Retirar stake de {1}: dejan de generar ganancias ahora y se podrán gastar como pronto en aproximadamente {2}.",
      "Retirar stake de {1}: param de render agora e poderão ser gastos no mínimo em cerca de {2}.",
      "Вывести {1} из стейкинга: доход прекращается сейчас, а потратить их можно будет не раньше, чем пройдёт около "
      "{2:gen}.",
      "取消质押 {1}：它现在停止产生收益，最早可在大约 {2}后花出。"}},
    // {1} the amount unstaked, {2} the last block it earns from, {3} the
    // wait until that block, {4} the wait until it can be spent.
    {"unstake.detailEarning",
     {"Unstake {1}: it still earns until block {2}, about {3} from now, and can be spent in about {4} at the "
      "earliest.",
      "Retirar stake de {1}: sigue generando ganancias hasta el bloque {2}, dentro de aproximadamente {3}, y se "
      "podrá gastar como pronto en aproximadamente {4}.",
      "Retirar stake de {1}: continua rendendo até o bloco {2}, daqui a cerca de {3}, e poderá ser gasto no "
      "mínimo em cerca de {4}.",
      "Вывести {1} из стейкинга: доход идёт до блока {2}, ещё около {3:gen}, а потратить их можно будет не "
      "раньше, чем пройдёт около {4:gen}.",
      "取消质押 {1}：它在区块 {2} 之前仍有收益（大约 {3}后），最早可在大约 {4}后花出。"}},
};

#undef TEST_COINS_EN
#undef TEST_COINS_ES
#undef TEST_COINS_PT
#undef TEST_COINS_RU
#undef TEST_COINS_ZH
#undef RU_SWAPS_OPEN

// The table sorted by key, for the lookups.
const std::vector<const DialogWords*>& by_key() {
  static const std::vector<const DialogWords*> sorted = [] {
    std::vector<const DialogWords*> out;
    for (const DialogWords& w : kWords) out.push_back(&w);
    std::sort(out.begin(), out.end(), [](const DialogWords* a, const DialogWords* b) { return a->key < b->key; });
    return out;
  }();
  return sorted;
}

// The form of a count among "a|b|...", "#" in it the count: a first
// "=1:..." for exactly one, else by the count's plural category.
std::string count_form(std::string_view forms, std::uint64_t n, Language language) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t bar = forms.find('|', at);
    parts.push_back(forms.substr(at, bar == std::string_view::npos ? forms.npos : bar - at));
    if (bar == std::string_view::npos) break;
    at = bar + 1;
  }
  std::optional<std::string_view> chosen;
  if (parts.front().starts_with("=1:")) {
    if (n == 1) chosen = parts.front().substr(3);
    parts.erase(parts.begin());
  }
  if (!chosen) chosen = plural_choice(parts, n, language);
  const std::string number = number_words(std::to_string(n), language);
  std::string out;
  for (const char c : *chosen) {
    if (c == '#') {
      out += number;
    } else {
      out += c;
    }
  }
  return out;
}

// The value at `place` as `flags` ask; none for a missing value or a flag
// its kind doesn't take.
std::optional<std::string> value_words(const Phrase& phrase, std::size_t place, std::string_view flags,
                                       Language language, const UserClock& clock) {
  const PhraseValue* v = phrase.at(place);
  if (v == nullptr) return std::nullopt;
  using K = PhraseValue::Kind;
  if (!flags.empty() && flags.front() == '|') {
    if (v->kind != K::count) return std::nullopt;
    return count_form(flags.substr(1), v->count, language);
  }
  switch (v->kind) {
    case K::text:
    case K::address:
      if (!flags.empty()) return std::nullopt;
      return v->text;
    case K::count:
      if (!flags.empty()) return std::nullopt;
      return number_words(std::to_string(v->count), language);
    case K::amount:
      if (!flags.empty()) return std::nullopt;
      return amount_words(v->text, v->coin, language);
    case K::phrase:
      if (!flags.empty() || v->nested.empty()) return std::nullopt;
      return worded(v->nested.front(), language, clock);
    case K::span:
      if (flags.empty()) return span_words(v->count, language);
      if (flags == ":gen") return span_words(v->count, language, Case::genitive);
      return std::nullopt;
    case K::time: {
      if (flags.empty()) return time_words(v->time, clock, language);
      if (flags == ":about") return time_words(v->time, clock, language, true);
      const std::uint64_t left = v->time > clock.now ? static_cast<std::uint64_t>(v->time - clock.now) : 0;
      if (flags == ":left") return span_words(left, language);
      if (flags == ":left-gen") return span_words(left, language, Case::genitive);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const DialogWords> dialog_words() { return kWords; }

std::optional<std::string_view> words_of(std::string_view key, Language language) {
  // The page's desktop group first; this table holds the rest.
  if (const PageText* text = page_text("desktop." + std::string(key)))
    return text->by_language[static_cast<std::size_t>(language)].forms[5];
  const auto& sorted = by_key();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [](const DialogWords* w, std::string_view k) { return w->key < k; });
  if (it == sorted.end() || (*it)->key != key) return std::nullopt;
  return (*it)->texts[static_cast<std::size_t>(language)];
}

std::optional<std::string> worded(const Phrase& phrase, Language language, const UserClock& clock) {
  // A plural family of the page's is said in the form its count picks.
  const PageText* page = page_text("desktop." + phrase.key);
  const std::optional<std::string_view> text =
      page ? page_pattern(page->by_language[static_cast<std::size_t>(language)], phrase, language)
           : words_of(phrase.key, language);
  if (!text) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    std::size_t j = i + 1;
    std::size_t place = 0;
    while (c == '{' && j < text->size() && (*text)[j] >= '0' && (*text)[j] <= '9' && j - i <= 2)
      place = place * 10 + static_cast<std::size_t>((*text)[j++] - '0');
    const std::size_t close = text->find('}', j);
    if (c != '{' || place == 0 || close == std::string_view::npos) {
      out += c;
      continue;
    }
    std::optional<std::string> value = value_words(phrase, place, text->substr(j, close - j), language, clock);
    if (!value) return std::nullopt;
    out += *value;
    i = close;
  }
  return out;
}

WordedNotice worded_notice(const Phrase& title, const Phrase& body, Language language, const UserClock& clock) {
  std::optional<std::string> t = worded(title, language, clock), b = worded(body, language, clock);
  if (t && b) return {std::move(*t), std::move(*b)};
  return {worded(title, Language::en, clock).value_or(title.key), worded(body, Language::en, clock).value_or(body.key)};
}

std::optional<ApprovalRequest> worded_request(const ApprovalRequest& request, Language language,
                                              const UserClock& clock) {
  if (request.title_phrase.key.empty()) return std::nullopt;
  ApprovalRequest out;
  std::optional<std::string> title = worded(request.title_phrase, language, clock);
  std::optional<std::string> button = worded(request.button_phrase, language, clock);
  if (!title || !button) return std::nullopt;
  out.title = std::move(*title);
  out.button = std::move(*button);
  for (const Phrase& paragraph : request.paragraphs) {
    std::optional<std::string> said = worded(paragraph, language, clock);
    if (!said) return std::nullopt;
    if (!out.message.empty()) out.message += "\n\n";
    out.message += *said;
  }
  return out;
}

}  // namespace solvenby::shell
