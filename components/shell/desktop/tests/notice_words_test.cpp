// The desktop notices in the page's language.
#include "shell/desktop/notice_words.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace solvenby::shell {
namespace {

using Said = std::array<std::string_view, 5>;  // en, es, pt-BR, ru, zh-CN
constexpr std::array<Language, 5> kLanguages = {Language::en, Language::es, Language::pt_br,
                                                Language::ru, Language::zh_cn};

Phrase said(std::string_view name, std::vector<PhraseValue> values = {}) {
  return Phrase(std::string("tools.notices.said.") + std::string(name), std::move(values));
}

TEST(NoticeWordsTest, EachNoticeTextInEveryLanguage) {
  struct Row {
    std::string_view what;
    Phrase phrase;
    Said want;
  };
  const Row rows[] = {
      {"a title",
       said("onItsWay"),
       {"Payment on its way", "Pago en camino", "Pagamento a caminho", "Платёж в пути",
        "付款正在路上"}},
      {"the chat's",
       said("chatMoved"),
       {"Your chat is now on another device", "Tu chat está ahora en otro dispositivo",
        "Seu chat agora está em outro dispositivo", "Ваш чат теперь на другом устройстве",
        "你的聊天现在在另一台设备上"}},
      {"an amount in the language's marks",
       said("receivedAmount", {PhraseValue::of_amount("1234.5", "LTC")}),
       {"You received 1,234.5 LTC.", "Recibiste 1234,5 LTC.", "Você recebeu 1.234,5 LTC.",
        "Вы получили 1\u00A0234,5 LTC.", "你收到了 1,234.5 LTC。"}},
      {"a count of one",
       said("receivedWhileClosed", {PhraseValue::of_count(1)}),
       {"While the wallet was closed you received 1 payment.",
        "Mientras la cartera estaba cerrada recibiste 1 pago.",
        "Enquanto a carteira estava fechada, você recebeu 1 pagamento.",
        "Пока кошелёк был закрыт, вы получили 1 платёж.", "钱包关闭期间，你收到了 1 笔付款。"}},
      {"Russian few and many",
       said("earnedWhileClosed", {PhraseValue::of_count(22)}),
       {"While the wallet was closed you earned 22 rewards.",
        "Mientras la cartera estaba cerrada obtuviste 22 recompensas.",
        "Enquanto a carteira estava fechada, você ganhou 22 recompensas.",
        "Пока кошелёк был закрыт, вы получили 22 награды.", "钱包关闭期间，你获得了 22 笔奖励。"}},
      {"Russian many",
       said("receivedWhileClosed", {PhraseValue::of_count(11)}),
       {"While the wallet was closed you received 11 payments.",
        "Mientras la cartera estaba cerrada recibiste 11 pagos.",
        "Enquanto a carteira estava fechada, você recebeu 11 pagamentos.",
        "Пока кошелёк был закрыт, вы получили 11 платежей.", "钱包关闭期间，你收到了 11 笔付款。"}},
  };
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
      SCOPED_TRACE(std::string(r.what) + " in " + std::string(language_code(kLanguages[i])));
      EXPECT_EQ(notice_words(r.phrase, kLanguages[i]), std::optional<std::string>(r.want[i]));
    }
  }
}

// What can't be said from the table is none, and the notice then keeps its
// English: an unknown key, a value missing, a value too many, a value of a
// kind the text can't take.
TEST(NoticeWordsTest, APhraseTheTableCannotSayLeavesTheEnglish) {
  const Phrase cannot[] = {
      Phrase("tools.notices.said.noSuchText"),
      Phrase("main.sync.offline"),
      said("receivedAmount"),
      said("onItsWay", {PhraseValue::of_text("extra")}),
      said("receivedAmount", {PhraseValue::of_time(1'798'804'800)}),
      said("receivedAmount", {PhraseValue::of_phrase(Phrase("elsewhere.text"))}),
  };
  for (const Phrase& p : cannot) {
    SCOPED_TRACE(p.key);
    EXPECT_EQ(notice_words(p, Language::es), std::nullopt);
    Notice n;
    n.title = "Money received";
    n.body = "You received 1 LTC.";
    n.title_phrase = said("received");
    n.body_phrase = p;
    const Notice shown = notice_in(n, Language::es);
    EXPECT_EQ(shown.title, "Dinero recibido");
    EXPECT_EQ(shown.body, "You received 1 LTC.");
  }
  Notice english_only;
  english_only.title = "Swap done";
  english_only.body = "You received 1 LTC.";
  EXPECT_EQ(notice_in(english_only, Language::ru), english_only);
}

}  // namespace
}  // namespace solvenby::shell
