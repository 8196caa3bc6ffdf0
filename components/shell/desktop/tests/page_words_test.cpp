// The page's words on the desktop: the shell's renderer over the generated
// table says the shared rows as the page does, and what it can't say is
// none.
#include "shell/desktop/page_words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app_core/mining/mining_control.h"
#include "contract/json_document.h"
#include "shell/desktop/approval.h"
#include "shell/desktop/closing.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/swap_reminder.h"
#include "shell/desktop/tray.h"
#include "shell/desktop/dialog_words.h"
#include "shell/desktop/tests/dialog_says.h"
#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {
namespace {

constexpr std::array<Language, 5> kLanguages = {Language::en, Language::es, Language::pt_br, Language::ru,
                                                Language::zh_cn};

std::string read_rows() {
  std::ifstream in(std::string(SOLVENBY_TEST_DATA) + "/page_words_rows.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same rows the page's test says (frontend/src/i18n/desktopWords.test.ts,
// run in the program's own engine too), on the row's clock where it names
// one; a dialog's rows through the dialogs' own path as well.
TEST(PageWordsTest, SaysTheSharedRowsAsThePageDoes) {
  const std::string text = read_rows();
  auto doc = contract::JsonDocument::parse(text);
  ASSERT_TRUE(doc) << doc.error().reason;
  const contract::JsonValue rows = doc->root();
  ASSERT_EQ(rows.kind(), contract::JsonKind::Array);
  ASSERT_GT(rows.size(), 0u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const contract::JsonValue row = rows.element(i);
    const std::string what(row.find("what")->text());
    Phrase phrase;
    ASSERT_TRUE(contract::read_value(*row.find("phrase"), phrase)) << what;
    UserClock clock;
    if (const std::optional<contract::JsonValue> c = row.find("clock")) {
      clock.now = std::stoll(std::string(c->find("now")->text()));
      clock.utc_offset_minutes = std::stoi(std::string(c->find("utc_offset_minutes")->text()));
    }
    for (Language language : kLanguages) {
      SCOPED_TRACE(what + " in " + std::string(language_code(language)));
      const std::optional<contract::JsonValue> want = row.find("said")->find(language_code(language));
      ASSERT_TRUE(want);
      EXPECT_EQ(page_words(phrase, language, clock), std::optional<std::string>(want->text()));
      // A dialog's text, said the dialogs' way, is the page's too.
      if (phrase.key.starts_with("desktop.")) {
        EXPECT_EQ(dialog_says(phrase, language, clock), std::optional<std::string>(want->text()));
      }
    }
  }
}

// What the table can't say: an unknown key (its own or a nested phrase's),
// a value missing or one too many, a moment, a nested value without its
// phrase.
TEST(PageWordsTest, APhraseTheTableCannotSayHasNoWords) {
  const std::string said = "tools.notices.said.";
  PhraseValue empty_nest = PhraseValue::of_phrase(Phrase(said + "notMoved"));
  empty_nest.nested.clear();
  const Phrase cannot[] = {
      Phrase(said + "noSuchText"),
      Phrase("main.sync.noSuchText"),
      Phrase(said + "receivedAmount"),
      Phrase(said + "onItsWay", {PhraseValue::of_text("extra")}),
      Phrase(said + "receivedAmount", {PhraseValue::of_time(1'798'804'800)}),
      Phrase(said + "receivedAmount", {PhraseValue::of_phrase(Phrase("elsewhere.text"))}),
      Phrase(said + "swapAttentionBody", {PhraseValue::of_phrase(Phrase("refusals.swapLockFailed"))}),
      Phrase(said + "helperRecordDamagedBody", {empty_nest}),
      // An option the value's kind doesn't take: a moment's on a span, a
      // span's on a moment, either on a count.
      Phrase("desktop.notice.swap_time.until", {PhraseValue::of_span(600)}),
      Phrase("desktop.notice.swap_reminder.within", {PhraseValue::of_time(1'798'804'800)}),
      Phrase("desktop.notice.swap_reminder.within", {PhraseValue::of_count(600)}),
  };
  for (const Phrase& p : cannot)
    for (Language language : kLanguages) {
      SCOPED_TRACE(p.key + " in " + std::string(language_code(language)));
      EXPECT_EQ(page_words(p, language), std::nullopt);
    }
}

// A plural family chooses by value 1 under each language's rules, a form
// the language's entry lacks being its `other`.
TEST(PageWordsTest, PluralFormsByTheLanguagesRules) {
  const contract::CatalogText* received = contract::catalog_text("tools.notices.said.receivedWhileClosed");
  ASSERT_TRUE(received);
  const auto pt = received->by_language[static_cast<std::size_t>(Language::pt_br)];
  ASSERT_TRUE(pt.plural);
  // Portuguese takes its `one` form for none at all, as the page does.
  EXPECT_EQ(page_words(Phrase(std::string(received->key), {PhraseValue::of_count(0)}), Language::pt_br),
            "Enquanto a carteira estava fechada, você recebeu 0 pagamento.");
  EXPECT_EQ(page_words(Phrase(std::string(received->key), {PhraseValue::of_count(0)}), Language::en),
            "While the wallet was closed you received 0 payments.");
  // A count written as digits chooses too; other text is no count, and a
  // family says nothing rather than "one new messages".
  EXPECT_EQ(page_words(Phrase("tools.notices.said.newMessages", {PhraseValue::of_text("1")}), Language::en),
            "1 new message");
  EXPECT_EQ(page_words(Phrase("tools.notices.said.newMessages", {PhraseValue::of_text("one")}), Language::en),
            std::nullopt);
}

TEST(PageWordsTest, TheTableIsSortedAndHasEveryLanguage) {
  ASSERT_FALSE(contract::catalog().empty());
  for (const contract::CatalogText& t : contract::catalog())
    for (const contract::CatalogEntry& e : t.by_language) {
      SCOPED_TRACE(std::string(t.key));
      EXPECT_FALSE(e.forms[5].empty());
    }
  EXPECT_TRUE(contract::catalog_text("tools.notices.said.swapAttentionBody"));
  EXPECT_FALSE(contract::catalog_text("tools.notices.said"));
  // Every key of the page's tables, not only the groups a window says: a
  // group named whole is no text.
  EXPECT_TRUE(contract::catalog_text("tools.notices.heading"));
  EXPECT_FALSE(contract::catalog_text("tools.notices"));
}

// A coin amount has one form in every language.
TEST(PageWordsTest, ACoinAmountHasOneForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0.5", "0.5"},         {"1234.5", "1,234.5"}, {"1234567.00000001", "1,234,567.00000001"},
      {"123", "123"},         {"-12345", "-12,345"}, {"\u22121000", "\u22121,000"},
      {"+0.87654321", "+0.87654321"},
      // Not an amount: as it came.
      {"", ""},               {"1,234.5", "1,234.5"}, {"1.", "1."}, {".5", ".5"}, {"abc", "abc"}, {"1e5", "1e5"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(coin_amount_text(in), want) << in;
}

// The dialogs write a coin amount as the notices and the page do: the
// Russian approval says the same "1,234.5 XMR" the Russian page does (the
// shared rows hold the page to that form).
TEST(PageWordsTest, TheDialogsAndTheNoticesWriteAnAmountAlike) {
  const PhraseValue amount = PhraseValue::of_amount("1234.5", "XMR");
  for (Language language : kLanguages) {
    SCOPED_TRACE(std::string(language_code(language)));
    const std::optional<std::string> dialog =
        dialog_says(Phrase("desktop.payment.send", {amount, PhraseValue::of_address("4abc")}), language);
    const std::optional<std::string> notice = page_words(Phrase("tools.notices.said.receivedAmount", {amount}), language);
    ASSERT_TRUE(dialog && notice);
    EXPECT_NE(dialog->find("1,234.5 XMR"), std::string::npos) << *dialog;
    EXPECT_NE(notice->find("1,234.5 XMR"), std::string::npos) << *notice;
  }
  EXPECT_EQ(dialog_says(Phrase("desktop.payment.send", {PhraseValue::of_amount("0.5", "XMR"), PhraseValue::of_address("4abc")}),
                   Language::ru),
            "Отправить 0.5 XMR на адрес\n4abc");
}

// A plural family of the desktop group is said by the dialogs in the form
// the page picks for its count: an estimate's age nested in a fee's note.
TEST(PageWordsTest, TheDialogsPickAPluralFormAsThePageDoes) {
  const std::pair<std::string, std::uint64_t> ages[] = {{"desktop.age.minutes", 21}, {"desktop.age.minutes", 5}, {"desktop.age.hours", 3},
                                                         {"desktop.age.hours", 12}};
  for (const auto& [key, n] : ages)
    for (Language language : kLanguages) {
      SCOPED_TRACE(key + " " + std::to_string(n) + " in " + std::string(language_code(language)));
      const Phrase age(key, {PhraseValue::of_count(n)});
      const std::optional<std::string> page = page_words(Phrase(key, {PhraseValue::of_count(n)}), language);
      ASSERT_TRUE(page);
      EXPECT_EQ(dialog_says(age, language), page);
      const std::optional<std::string> note =
          dialog_says(Phrase("desktop.payment.fee_guess", {PhraseValue::of_text("Bitcoin"), PhraseValue::of_phrase(age)}), language);
      ASSERT_TRUE(note);
      EXPECT_NE(note->find(*page), std::string::npos) << *note;
    }
}

// A dialog says a text of the desktop group as the page says it, amounts in
// their one form, a placeholder's option and a family that counts another
// value than the first alike (the Russian dialog's 1,234.5 SLVB is the
// Russian page's).
TEST(PageWordsTest, TheDialogsSayTheirTextsAsThePageDoes) {
  const UserClock clock{1'798'804'800, 180};
  const PhraseValue soon = PhraseValue::of_time(clock.now + 11'100);
  const PhraseValue amount = PhraseValue::of_amount("1234.5", "SLVB");
  const PhraseValue price = PhraseValue::of_amount("0.0021", "BTC");
  const Phrase phrases[] = {
      Phrase("desktop.quit.swaps_open.until", {PhraseValue::of_count(1), soon}),
      Phrase("desktop.quit.swaps_open.until", {PhraseValue::of_count(22), PhraseValue::of_time(clock.now + 9 * 86'400)}),
      Phrase("desktop.quit.swaps_open.for", {PhraseValue::of_count(5), PhraseValue::of_span(7'140)}),
      Phrase("desktop.quit.swaps_open.until_done", {PhraseValue::of_count(1)}),
      Phrase("desktop.notice.swap_time.until", {soon}),
      Phrase("desktop.notice.swap_reminder.by", {soon}),
      Phrase("desktop.notice.swap_reminder.within", {PhraseValue::of_span(61)}),
      Phrase("desktop.swap.start.keep_open.clock", {PhraseValue::of_text("LTC"), soon}),
      Phrase("desktop.swap.start.keep_open.span", {PhraseValue::of_text("LTC"), PhraseValue::of_span(86'400)}),
      Phrase("desktop.offer.post.offer", {amount, price, PhraseValue::of_count(2)}),
      Phrase("desktop.market.order.limit_buy", {amount, price, price, PhraseValue::of_count(11)}),
      Phrase("desktop.market.order.limit_sell", {amount, price, PhraseValue::of_count(1)}),
      Phrase("desktop.market.order.stop_loss", {amount, price, price, PhraseValue::of_count(3)}),
      Phrase("desktop.stake.detail", {amount, PhraseValue::of_span(3 * 86'400)}),
      Phrase("desktop.unstake.detail", {amount, PhraseValue::of_span(90 * 60)}),
      Phrase("desktop.unstake.detailEarning", {amount, PhraseValue::of_count(812), PhraseValue::of_span(3'600),
                                       PhraseValue::of_span(2 * 86'400)}),
  };
  for (const Phrase& phrase : phrases)
    for (Language language : kLanguages) {
      SCOPED_TRACE(phrase.key + " in " + std::string(language_code(language)));
      const std::optional<std::string> dialog = dialog_says(phrase, language, clock);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog, page_words(phrase, language, clock));
    }
  const std::optional<std::string> ru =
      dialog_says(Phrase("desktop.market.order.limit_sell", {amount, price, PhraseValue::of_count(21)}), Language::ru);
  ASSERT_TRUE(ru);
  EXPECT_TRUE(ru->starts_with("Резервирует 1,234.5 SLVB")) << *ru;
  EXPECT_NE(ru->find("максимум на 21 день."), std::string::npos) << *ru;
}

// A dialog and the page say a value by the same rule in every language: a
// count as the page writes it, a span in the words its placeholder asks
// for, an amount in its one form; the Russian words are the page's.
TEST(PageWordsTest, ADialogAndThePageSayACountASpanAndAnAmountAlike) {
  struct Row {
    std::string_view what;
    Phrase dialog;
    std::string_view russian;
  };
  const Row rows[] = {
      {"a count of a thousand", Phrase("desktop.quit.swaps_open.until_done", {PhraseValue::of_count(1001)}),
       "Открыто обменов: 1001. Solvenby должен работать, пока они не завершатся, иначе вы можете потерять "
       "заблокированные монеты."},
      {"the time left until a swap is acted on", Phrase("desktop.notice.swap_time.for", {PhraseValue::of_span(3 * 3'600)}),
       "действовать по нему нужно не позже чем примерно через 3 часа"},
      {"an amount", Phrase("desktop.payment.send", {PhraseValue::of_amount("1234.5", "XMR"), PhraseValue::of_address("4abc")}),
       "Отправить 1,234.5 XMR на адрес\n4abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what));
    for (Language language : kLanguages) {
      SCOPED_TRACE(std::string(language_code(language)));
      const std::optional<std::string> dialog = dialog_says(row.dialog, language);
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog, page_words(row.dialog, language));
    }
    EXPECT_EQ(dialog_says(row.dialog, Language::ru), std::optional<std::string>(row.russian));
  }
}

// The desktop's own texts come from the page's desktop group; the English
// the shell keeps beside them for its logs and fallbacks is the same.
TEST(PageWordsTest, TheDesktopsEnglishIsThePagesDesktopGroup) {
  const auto words_of = [](std::string_view key, Language language) -> std::optional<std::string_view> {
    const std::string_view text = contract::text_of(key, language);
    if (text.empty()) return std::nullopt;
    return text;
  };
  const std::pair<std::string_view, std::string_view> same[] = {
      {"desktop.dialog.too_quickly", kTooQuickly},
      {"desktop.dialog.read_first", kReadFirst},
      {"desktop.dialog.quit_title", Closing::kQuitTitle},
      {"desktop.dialog.cpu_lane", app::kCpuLaneLabel},
      {"desktop.dialog.gpu_lane", app::kGpuLaneLabel},
      {"desktop.dialog.helper_tip", TrayRefresher::kHelperTooltip},
      {"desktop.dialog.helper_label", TrayRefresher::kHelperLabel},
      {"desktop.dialog.could_not_show", kCouldNotShow},
      {"desktop.dialog.could_not_show_text", kCouldNotShowText},
  };
  for (const auto& [key, english] : same) EXPECT_EQ(words_of(key, Language::en), english) << key;
  EXPECT_EQ(words_of("desktop.file.save", Language::es), "_Guardar");
  EXPECT_EQ(words_of("desktop.notice.swap_reminder.title", Language::en), SwapReminder::kTitle);
  EXPECT_EQ(words_of("desktop.notice.swap_reminder.due", Language::en), SwapReminder::kDueBody);
  EXPECT_EQ(words_of("desktop.notice.still_running.title", Language::en), Closing::kStillRunningTitle);
  EXPECT_EQ(words_of("desktop.notice.still_mining.title", Language::en), Closing::kStillMiningTitle);
  EXPECT_EQ(words_of("desktop.file.no_such_text", Language::es), std::nullopt);
  EXPECT_EQ(words_of("desktop.dialog.no_such_text", Language::en), std::nullopt);
}

}  // namespace
}  // namespace solvenby::shell
