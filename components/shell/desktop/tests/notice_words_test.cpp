// The desktop notices in the page's language.
#include "shell/desktop/notice_words.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>

#include "contract/json_document.h"

namespace solvenby::shell {
namespace {

using Said = std::array<std::string_view, 5>;  // en, es, pt-BR, ru, zh-CN
// The order is shared with Said: want[i] is compared with the text for kLanguages[i], so both must
// list the languages alike. A language added here needs the size raised in both arrays and a sixth
// text in each row; a row left at five would expect an empty string for the new one and fail.
constexpr std::array<Language, 5> kLanguages = {Language::en, Language::es, Language::pt_br,
                                                Language::ru, Language::zh_cn};

// Takes the short name and puts the notices' prefix before it, so "onItsWay" becomes the key
// "tools.notices.said.onItsWay". The values are positional: a text refers to them by place, so
// their order here matters and their number must match what the text takes.
Phrase said(std::string_view name, std::vector<PhraseValue> values = {}) {
  return Phrase(std::string("tools.notices.said.") + std::string(name), std::move(values));
}

// Covers the plain title, the amount and the plural forms. Russian picks its form from the last
// digits: 1 takes the singular, 22 the few form because it ends in 2, and 11 the many form
// although it ends in 1, because the numbers from 11 to 14 are an exception.
TEST(NoticeWordsTest, EachNoticeTextInEveryLanguage) {
  // Local to this test, which walks its own table. The Row further down is a separate type, shared
  // by the tests that go through expect_said.
  struct Row {
    std::string_view what;
    Phrase phrase;
    Said want;
  };
  // The amount row holds one rule in all five languages: "1234.5" is written 1,234.5, with a comma
  // for thousands and a point for decimals, even in Spanish, Portuguese and Russian, whose usual
  // number style differs.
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
      {"an amount in its one form",
       said("receivedAmount", {PhraseValue::of_amount("1234.5", "LTC")}),
       {"You received 1,234.5 LTC.", "Recibiste 1,234.5 LTC.", "Você recebeu 1,234.5 LTC.",
        "Вы получили 1,234.5 LTC.", "你收到了 1,234.5 LTC。"}},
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
      // Holds until the end of this round of the inner loop, so a failure names both the row and
      // the language. Without it the message would show two texts and not which entry of the table
      // they came from.
      SCOPED_TRACE(std::string(r.what) + " in " + std::string(language_code(kLanguages[i])));
      // Compares optional with optional, so a phrase that can't be said shows up as an ordinary
      // failure instead of a dereference of an empty value.
      EXPECT_EQ(notice_words(r.phrase, kLanguages[i]), std::optional<std::string>(r.want[i]));
    }
  }
}

// A table of rows, each phrase said in every language.
struct Row {
  // A label for the failure trace only; it takes no part in the comparison.
  std::string_view what;
  Phrase phrase;
  // Five texts in the order of kLanguages.
  Said want;
};

// Says each row's phrase in all five languages and compares the whole text, punctuation included.
// The span lets a test pass its local array of any length without copying it. Checks don't stop at
// the first failure, so one run shows every wrong text in the table.
void expect_said(std::span<const Row> rows) {
  for (const Row& r : rows) {
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
      SCOPED_TRACE(std::string(r.what) + " in " + std::string(language_code(kLanguages[i])));
      EXPECT_EQ(notice_words(r.phrase, kLanguages[i]), std::optional<std::string>(r.want[i]));
    }
  }
}

// The update, a failed send and a background failure: texts, an amount and
// the program's own names kept as they are.
TEST(NoticeWordsTest, TheUpdateFailedSendAndBackgroundNotices) {
  // The kind of a value decides how it is written: the text "0.2.5" goes in untouched, while the
  // amount "1500.25" is grouped to 1,500.25. The last row shows that places are not reading order:
  // the values are the step, the loop and the reason, yet the Chinese text puts the second, "sync
  // loop", before the first, "swap_reminder".
  const Row rows[] = {
      {"the version as it is", said("updateReady", {PhraseValue::of_text("0.2.5")}),
       {"Update ready: Solvenby 0.2.5", "Actualización lista: Solvenby 0.2.5", "Atualização pronta: Solvenby 0.2.5",
        "Обновление готово: Solvenby 0.2.5", "更新已就绪：Solvenby 0.2.5"}},
      {"a failed staking step", said("stakingStepFailed"),
       {"SLVB staking step failed", "Falló un paso de staking en SLVB", "Falha numa etapa de staking em SLVB",
        "Шаг стейкинга SLVB не прошёл", "SLVB 质押步骤失败"}},
      {"the amount in its one form and the id as it is",
       said("paymentFailedBody", {PhraseValue::of_amount("1500.25", "SLVB"), PhraseValue::of_text("ab12")}),
       {"A payment of 1,500.25 SLVB failed: another transaction spending the same money was confirmed first, so "
        "this one never will be. Its money counts as yours again. Transaction ab12",
        "Falló un pago de 1,500.25 SLVB: otra transacción que gasta el mismo dinero se confirmó antes, así que esta "
        "nunca se confirmará. Su dinero vuelve a contar como tuyo. Transacción ab12",
        "Falhou um pagamento de 1,500.25 SLVB: outra transação que gasta o mesmo dinheiro foi confirmada antes, "
        "então esta nunca será. O dinheiro dela volta a contar como seu. Transação ab12",
        "Платёж на 1,500.25 SLVB не прошёл: другая транзакция, тратящая те же деньги, подтвердилась раньше, "
        "поэтому эта уже не подтвердится. Её деньги снова считаются вашими. Транзакция ab12",
        "一笔 1,500.25 SLVB 的付款失败了：另一笔花费同一笔钱的交易先被确认，所以这笔永远不会被确认。它的钱重新算作你的。交易 ab12"}},
      {"three texts in their places",
       said("backgroundFailedBody",
            {PhraseValue::of_text("swap_reminder"), PhraseValue::of_text("sync loop"), PhraseValue::of_text("gone")}),
       {"The \"swap_reminder\" step of the sync loop failed (gone). The wallet tries it again on its next round; if "
        "this keeps happening, restart the app.",
        "Falló el paso «swap_reminder» de sync loop (gone). La cartera lo vuelve a intentar en su próxima ronda; si "
        "sigue pasando, reinicia la aplicación.",
        "A etapa \"swap_reminder\" de sync loop falhou (gone). A carteira tenta de novo na próxima rodada; se isso "
        "continuar acontecendo, reinicie o aplicativo.",
        "Шаг «swap_reminder» цикла sync loop не удался (gone). Кошелёк повторит его в следующем круге; если это "
        "повторяется, перезапустите приложение.",
        "sync loop 的“swap_reminder”步骤失败（gone）。钱包会在下一轮重试；如果一直出现，请重启应用。"}},
  };
  expect_said(rows);
}

// The staking notices: an amount, a file name as it is, and the words for a
// file that stayed where it was as a nested phrase.
TEST(NoticeWordsTest, TheStakingNotices) {
  // The second and third rows use the same text with a different kind of value in its one place. A
  // file name goes in as it is in each language, while a nested phrase is itself said in the
  // notice's language, so the English "(it could not be moved)" becomes "(no se pudo mover)" in
  // the Spanish sentence.
  const Row rows[] = {
      {"a title", said("helperRecordDamaged"),
       {"The record of your helper changes was damaged", "El registro de tus cambios de ayudante estaba dañado",
        "O registro das suas mudanças de ajudante estava danificado", "Запись ваших изменений помощников была повреждена",
        "你的辅助节点更改记录已损坏"}},
      {"a file name", said("helperRecordDamagedBody", {PhraseValue::of_text("delegations.json.damaged-1")}),
       {"It was set aside as delegations.json.damaged-1 and is made again from the chain; changes it held are shown "
        "once more.",
        "Se apartó como delegations.json.damaged-1 y se rehace a partir de la cadena; los cambios que contenía se "
        "muestran de nuevo.",
        "Ele foi separado como delegations.json.damaged-1 e é refeito a partir da cadeia; as mudanças que ele tinha "
        "são mostradas de novo.",
        "Она отложена как delegations.json.damaged-1 и собирается заново по цепочке; изменения из неё показываются "
        "ещё раз.",
        "它已另存为 delegations.json.damaged-1，并会根据链重新生成；其中的更改会再显示一次。"}},
      {"a file not moved", said("helperRecordDamagedBody", {PhraseValue::of_phrase(said("notMoved"))}),
       {"It was set aside as (it could not be moved) and is made again from the chain; changes it held are shown "
        "once more.",
        "Se apartó como (no se pudo mover) y se rehace a partir de la cadena; los cambios que contenía se muestran "
        "de nuevo.",
        "Ele foi separado como (não foi possível movê-lo) e é refeito a partir da cadeia; as mudanças que ele tinha "
        "são mostradas de novo.",
        "Она отложена как (её не удалось переместить) и собирается заново по цепочке; изменения из неё показываются "
        "ещё раз.",
        "它已另存为 （无法移动），并会根据链重新生成；其中的更改会再显示一次。"}},
  };
  expect_said(rows);
  // The votes' notice names the stake's amount in its one form.
  const Phrase votes = said("votesChangedBody", {PhraseValue::of_amount("1250", "SLVB")});
  // Only the start of each body is held here, up to or just past the amount, so the rest of the
  // text can be reworded without touching this table. The amount "1250" must come out as 1,250,
  // with no decimals added.
  const std::pair<Language, std::string_view> amounts[] = {
      {Language::en, "Your stake of 1,250 SLVB was just handed"}, {Language::es, "Tu stake de 1,250 SLVB acaba"},
      {Language::pt_br, "Seu stake de 1,250 SLVB acabou"}, {Language::ru, "Ваш стейк на 1,250 SLVB только"},
      {Language::zh_cn, "你 1,250 SLVB 的质押"}};
  for (const auto& [language, start] : amounts) {
    SCOPED_TRACE(std::string(language_code(language)));
    const std::optional<std::string> got = notice_words(votes, language);
    // Stops the test when there is no text, since both the check below and its message dereference
    // got.
    ASSERT_TRUE(got);
    // Prints the whole text on a failure, because a failed starts_with would otherwise say only
    // that it was false.
    EXPECT_TRUE(got->starts_with(start)) << *got;
  }
}

// The wallet's lifecycle notices: each title and body said in every
// language, and the files set aside named as they are.
TEST(NoticeWordsTest, TheLifecycleNotices) {
  // The two file names travel as one text value, already joined. That is why the comma and space
  // between them stay the same in the Chinese sentence, whose own punctuation is full width, and
  // why nothing here depends on how many files there were.
  const Row rows[] = {
      {"a title", said("passwordChanged"),
       {"Your password was changed", "Se cambió tu contraseña", "Sua senha foi alterada", "Ваш пароль изменён",
        "你的密码已更改"}},
      {"the files set aside", said("historySetAsideBody", {PhraseValue::of_text("btc.db, ltc.db")}),
       {"btc.db, ltc.db couldn't be read, so it was moved aside. The copy is kept, unencrypted, beside it in the "
        "wallet folder (its name ends in \".damaged-\" and a number); delete it if you don't need it. Bitcoin, "
        "Litecoin, SOL and Ethereum history is fetched again; XMR payment records in it can't be.",
        "No se pudo leer btc.db, ltc.db, así que se apartó. La copia se guarda, sin cifrar, a su lado en la carpeta "
        "de la cartera (su nombre termina en \".damaged-\" y un número); bórrala si no la necesitas. El historial de "
        "Bitcoin, Litecoin, SOL y Ethereum se vuelve a obtener; los registros de pagos XMR que contenga no.",
        "Não foi possível ler btc.db, ltc.db, então ele foi separado. A cópia fica, sem criptografia, ao lado dele na "
        "pasta da carteira (o nome termina em \".damaged-\" e um número); apague-a se não precisar dela. O histórico "
        "de Bitcoin, Litecoin, SOL e Ethereum é buscado de novo; os registros de pagamentos XMR nela não podem ser.",
        "Не удалось прочитать btc.db, ltc.db, поэтому файл отложен. Копия хранится незашифрованной рядом с ним в "
        "папке кошелька (её имя заканчивается на \".damaged-\" и число); удалите её, если она не нужна. История "
        "Bitcoin, Litecoin, SOL и Ethereum загружается заново; записи о платежах XMR в ней восстановить нельзя.",
        "无法读取 btc.db, ltc.db，所以已将其移到一旁。副本以未加密的形式保存在钱包文件夹中它的旁边（名称以 \".damaged-\" "
        "加一个数字结尾）；如果不需要可以删除。Bitcoin、Litecoin、SOL 和 Ethereum 的历史记录会重新获取；其中的 XMR "
        "付款记录无法恢复。"}},
  };
  expect_said(rows);
  // Every other lifecycle notice is said, with no value, in every language.
  for (std::string_view name : {"filesRolledBack", "pinRecordRemoved", "rollbackOff", "rollbackWeaker",
                                "historySetAside", "historyNotEncrypted", "passwordChanged"}) {
    // Each name stands for two keys, the title and the same name with "Body" after it:
    // "rollbackOff" also checks "rollbackOffBody". A new notice added to the list therefore needs
    // both texts in the table. The name is made a std::string first so that the suffix can be
    // appended to it.
    for (const Phrase& p : {said(name), said(std::string(name) + "Body")}) {
      // This body takes the file names as a value, so said without one it would give no text; the
      // table above covers it with its value. The test is on the end of the key because said has
      // already put the prefix before it. Seven names thus give thirteen phrases to check.
      if (p.key.ends_with("historySetAsideBody")) continue;
      for (Language language : kLanguages) {
        SCOPED_TRACE(p.key + " in " + std::string(language_code(language)));
        const std::optional<std::string> got = notice_words(p, language);
        // Guards the dereference on the next line. The two checks differ: the first fails when the
        // table can't say the phrase, the second when it can but the text is blank.
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->empty());
      }
    }
  }
}

// The chat's notices: a contact's or group's name as it is, the words for
// an unknown one as a nested phrase, and the count of new messages.
TEST(NoticeWordsTest, TheChatNotices) {
  // Built once and used in several rows. As nested phrases they are resolved anew for each
  // language, so the one value reads "Someone", "Alguien" or "某人" depending on the notice around
  // it.
  const PhraseValue someone = PhraseValue::of_phrase(said("someone"));
  const PhraseValue a_group = PhraseValue::of_phrase(said("someGroup"));
  // A nested phrase goes in exactly as its own text stands, with no change of case or spacing:
  // "someone" keeps its capital in the middle of "From Someone". Counts differ from amounts in
  // being ungrouped, so 1000 stays 1000 where an amount would have a comma. In Russian 21 takes
  // the singular form, 3 the few form and 1000 the many form.
  const Row rows[] = {
      {"a name as it is", said("chatConnected", {PhraseValue::of_text("Bob")}),
       {"Bob connected", "Bob se conectó", "Bob se conectou", "Bob теперь на связи", "Bob 已连接"}},
      {"someone unknown", said("chatAnswered", {someone}),
       {"Someone answered", "Alguien respondió", "Alguém respondeu", "Кто-то ответил(а)", "某人 已回复"}},
      {"an invitation with both names", said("groupInvited", {someone, PhraseValue::of_text("Hikers")}),
       {"Someone invited you to Hikers", "Alguien te invitó a Hikers", "Alguém convidou você para Hikers",
        "Кто-то приглашает вас в группу Hikers", "某人 邀请你加入 Hikers"}},
      {"an unknown group", said("groupRemoved", {a_group}),
       {"You're no longer in a group", "Ya no estás en un grupo", "Você não está mais em um grupo",
        "Вы больше не в группе (без названия)", "你已不在 某个群组 中"}},
      {"one message", said("newMessage"),
       {"New message", "Mensaje nuevo", "Nova mensagem", "Новое сообщение", "新消息"}},
      {"Russian few", said("newMessages", {PhraseValue::of_count(3)}),
       {"3 new messages", "3 mensajes nuevos", "3 novas mensagens", "3 новых сообщения", "3 条新消息"}},
      {"Russian one past ten", said("newMessages", {PhraseValue::of_count(21)}),
       {"21 new messages", "21 mensajes nuevos", "21 novas mensagens", "21 новое сообщение", "21 条新消息"}},
      {"Russian many, the count as the page writes it", said("newMessages", {PhraseValue::of_count(1000)}),
       {"1000 new messages", "1000 mensajes nuevos", "1000 novas mensagens", "1000 новых сообщений",
        "1000 条新消息"}},
      {"from someone", said("messagesFrom", {someone}), {"From Someone", "De Alguien", "De Alguém", "От: Кто-то", "来自 某人"}},
  };
  expect_said(rows);
}

// The swaps' notices: the coins in their places, and the step's reason as
// it came.
TEST(NoticeWordsTest, TheSwapNotices) {
  // The coins are plain texts, not amounts, so a sentence can set the name by itself. In the
  // bodies that take both, the other side's coin comes first and this side's second; swapped, the
  // sentence would still be said, but about the wrong coins.
  const PhraseValue btc = PhraseValue::of_text("BTC"), slvb = PhraseValue::of_text("SLVB");
  // The held-back row gives one value for a text that names the coin twice, so a place may be used
  // more than once without the value being passed again. In the fee row the phrase does no
  // arithmetic: the caller supplies all three amounts, and here they agree, 0.99999336 +
  // 0.00000664 = 1. They also show that eight decimals are kept and that a whole 1 gains none.
  const Row rows[] = {
      {"a coin in the title", said("swapCollecting", {btc}),
       {"Swap: collecting your BTC", "Intercambio: cobrando tus BTC", "Troca: resgatando seus BTC",
        "Обмен: получаем ваши BTC", "兑换：正在领取你的 BTC"}},
      {"two coins in their order", said("swapTooShortBody", {btc, slvb}),
       {"The time left on their BTC lock is too short next to yours, so your SLVB wasn't locked. Nothing of yours "
        "was locked.",
        "El tiempo que le queda a su bloqueo de BTC es demasiado corto junto al tuyo, así que tus SLVB no se "
        "bloquearon. No se bloqueó nada tuyo.",
        "O tempo que resta no bloqueio de BTC deles é curto demais perto do seu, então seus SLVB não foram "
        "bloqueados. Nada seu foi bloqueado.",
        "У их блокировки BTC осталось слишком мало времени по сравнению с вашей, поэтому ваши SLVB не заблокированы. "
        "Ничего вашего не заблокировано.",
        "对方 BTC 锁定剩余的时间比你的短太多，所以你的 SLVB 没有锁定。你的资金都没有被锁定。"}},
      {"the lock sent", said("swapLockSentBody", {btc, slvb}),
       {"Their BTC is locked and final, so your SLVB is now locked too.",
        "Sus BTC están bloqueados y firmes, así que tus SLVB ahora también están bloqueados.",
        "Os BTC deles estão bloqueados e definitivos, então seus SLVB agora também estão bloqueados.",
        "Их BTC заблокированы окончательно, поэтому ваши SLVB теперь тоже заблокированы.",
        "对方的 BTC 已锁定且最终确认，所以你的 SLVB 现在也已锁定。"}},
      {"an accept's minutes, one", said("offerAcceptedBody", {PhraseValue::of_count(1)}),
       {"It lapses in about 1 minute unless you confirm it. Open Swap to confirm.",
        "Caduca en aproximadamente 1 minuto si no la confirmas. Abre Intercambiar para confirmarla.",
        "Ela expira em cerca de 1 minuto se você não a confirmar. Abra Trocar para confirmá-la.",
        "Оно истечёт примерно через 1 минуту, если вы его не подтвердите. Откройте «Обмен», чтобы подтвердить.",
        "如果你不确认，它将在大约 1 分钟后失效。打开“兑换”进行确认。"}},
      {"an accept's minutes, Russian many", said("offerAcceptedBody", {PhraseValue::of_count(10)}),
       {"It lapses in about 10 minutes unless you confirm it. Open Swap to confirm.",
        "Caduca en aproximadamente 10 minutos si no la confirmas. Abre Intercambiar para confirmarla.",
        "Ela expira em cerca de 10 minutos se você não a confirmar. Abra Trocar para confirmá-la.",
        "Оно истечёт примерно через 10 минут, если вы его не подтвердите. Откройте «Обмен», чтобы подтвердить.",
        "如果你不确认，它将在大约 10 分钟后失效。打开“兑换”进行确认。"}},
      {"the held-back lock's coin in both its places", said("swapLockHeldBody", {PhraseValue::of_text("Bitcoin")}),
       {"Nothing of yours is locked. Swaps where you give Bitcoin to someone's offer are paused for now: this "
        "wallet can't yet watch for a trick that could cost you the Bitcoin. Offers that ask you for SLVB still "
        "work. This swap ends by itself once its time to lock has passed.",
        "No hay nada tuyo bloqueado. Los intercambios en los que das Bitcoin a la oferta de otra persona están en "
        "pausa por ahora: esta cartera aún no puede vigilar un truco que podría costarte tus Bitcoin. Las ofertas "
        "que te piden SLVB siguen funcionando. Este intercambio termina solo cuando pase su plazo para bloquear.",
        "Nada seu está bloqueado. As trocas em que você dá Bitcoin à oferta de outra pessoa estão pausadas por "
        "enquanto: esta carteira ainda não consegue vigiar um truque que poderia lhe custar seus Bitcoin. As "
        "ofertas que pedem SLVB a você continuam funcionando. Esta troca termina sozinha quando o prazo para "
        "bloquear passar.",
        "Ничего вашего не заблокировано. Обмены, в которых вы отдаёте Bitcoin по чужому предложению, пока "
        "приостановлены: этот кошелёк ещё не умеет следить за уловкой, из-за которой вы можете потерять Bitcoin. "
        "Предложения, в которых у вас просят SLVB, по-прежнему работают. Этот обмен завершится сам, когда пройдёт "
        "его время для блокировки.",
        "你的资金都没有被锁定。你向别人的报价付出 Bitcoin 的兑换暂时停用：这个钱包还无法监视可能让你损失 Bitcoin "
        "的花招。向你要 SLVB 的报价仍然可用。锁定时间过后，这次兑换会自行结束。"}},
      {"what came back, less its fee",
       said("swapCameBackLessFee", {slvb, PhraseValue::of_amount("0.99999336", "SLVB"),
                                    PhraseValue::of_amount("1", "SLVB"), PhraseValue::of_amount("0.00000664", "SLVB")}),
       {"Your SLVB came back: 0.99999336 SLVB, the 1 SLVB you locked less a network fee of 0.00000664 SLVB.",
        "Tus SLVB volvieron: 0.99999336 SLVB, los 1 SLVB que bloqueaste menos una comisión de red de 0.00000664 SLVB.",
        "Seus SLVB voltaram: 0.99999336 SLVB, os 1 SLVB que você bloqueou menos uma taxa de rede de 0.00000664 SLVB.",
        "Ваши SLVB вернулись: 0.99999336 SLVB — заблокированные вами 1 SLVB за вычетом сетевой комиссии 0.00000664 "
        "SLVB.",
        "你的 SLVB 已退回：0.99999336 SLVB，即你锁定的 1 SLVB 减去 0.00000664 SLVB 的网络费用。"}},
  };
  expect_said(rows);
  // A swap's notice leads with the swap's name, its amounts in their one
  // form.
  const Phrase name =
      said("swapName", {PhraseValue::of_amount("1", "SLVB"), PhraseValue::of_amount("0.02", "BTC")});
  // Here both values are phrases with values of their own. Each level counts its own: swapNamed
  // takes two phrases, the name takes two amounts, and the body takes the two coins. The mark
  // between name and body belongs to the language, a spaced dash in four of them and a double dash
  // without spaces in Chinese.
  const Row named[] = {
      {"named, this side didn't collect",
       said("swapNamed", {PhraseValue::of_phrase(name),
                          PhraseValue::of_phrase(said("swapTakingBackUncollectedBody", {btc, slvb}))}),
       {"Swap of 1 SLVB for 0.02 BTC \u2014 Their BTC was locked, but this wallet didn't collect it in time, so Solvenby "
        "sent the refund of your SLVB.",
        "Intercambio de 1 SLVB por 0.02 BTC \u2014 Sus BTC se bloquearon, pero esta cartera no los cobró a tiempo, así "
        "que Solvenby envió el reembolso de tus SLVB.",
        "Troca de 1 SLVB por 0.02 BTC \u2014 Os BTC deles foram bloqueados, mas esta carteira não os resgatou a tempo, "
        "então o Solvenby enviou o reembolso dos seus SLVB.",
        "Обмен 1 SLVB на 0.02 BTC \u2014 Их BTC были заблокированы, но этот кошелёк не получил их вовремя, поэтому "
        "Solvenby отправил возврат ваших SLVB.",
        "1 SLVB 换 0.02 BTC 的兑换\u2014\u2014对方的 BTC 已锁定，但这个钱包没有按时领取，所以 Solvenby 已发出退还你的 SLVB 的交易。"}},
  };
  expect_said(named);
  // Every swap notice is said in every language, given its values.
  const std::pair<std::string_view, std::vector<PhraseValue>> all[] = {
      {"swapAttention", {}}, {"swapAttentionBody", {PhraseValue::of_text("x")}}, {"swapUnwatched", {}},
      {"swapUnwatchedBody", {btc}}, {"swapEnded", {}}, {"swapHeldBackBody", {btc}}, {"swapNotLockedBody", {}},
      {"swapEndedBadly", {}}, {"swapEndedBadlyBody", {slvb}}, {"swapLockSent", {}}, {"swapCollectingBody", {btc}},
      {"swapTakingBack", {slvb}}, {"swapTakingBackBody", {slvb}}, {"swapDone", {}}, {"swapRefunded", {}},
      {"swapReceived", {PhraseValue::of_amount("1", "BTC")}},
      {"swapReceivedLessFee",
       {PhraseValue::of_amount("1", "BTC"), PhraseValue::of_amount("1", "BTC"), PhraseValue::of_amount("0", "BTC")}},
      {"swapCameBack", {slvb, PhraseValue::of_amount("1", "SLVB")}},
      {"offerAccepted", {}}, {"swapNotSent", {}}, {"swapNotSentBody", {PhraseValue::of_text("disk full")}},
      {"swapStarted", {}}, {"swapStartedBody", {btc}}, {"swapAgain", {}}, {"swapAgainBody", {}},
      {"swapLockHeld", {}}, {"swapOwnNotLockedBody", {btc, slvb}}, {"swapTakingBackUnlockedBody", {slvb}},
      {"swapTakingBackUncollectedBody", {btc, slvb}},
      {"swapName", {PhraseValue::of_amount("1", "SLVB"), PhraseValue::of_amount("1", "BTC")}},
      {"swapNamed", {slvb, btc}}};
  // Checks only that a text comes back, not its wording, so it catches a key missing from one
  // language or a text whose places don't match the values listed. The number of values has to be
  // exact, since one too few or too many gives no text.
  for (const auto& [name, values] : all)
    for (Language language : kLanguages) {
      SCOPED_TRACE(std::string(name) + " in " + std::string(language_code(language)));
      // said takes its values by copy, so the list is still whole for the next language.
      EXPECT_TRUE(notice_words(said(name, values), language));
    }
}

// The coins' failure notices: the coin, the reason as it came, an amount,
// a payee's address and an id as they are.
TEST(NoticeWordsTest, TheCoinFailureNotices) {
  // An address goes in as it is, like a text, while the amount beside it is grouped: "1200.5"
  // becomes 1,200.5. The values are amount, address and id, and the Chinese sentence names the
  // address before the amount, so the places must be kept when a translation is changed. In the
  // last row the quoted words for the payment's state belong to each language's text and are not a
  // value.
  const Row rows[] = {
      {"a coin in the title", said("coinNotSaved", {PhraseValue::of_text("XMR")}),
       {"XMR payment sent, record not saved", "Pago en XMR enviado, registro no guardado",
        "Pagamento em XMR enviado, registro não salvo", "Платёж XMR отправлен, запись не сохранена",
        "XMR 付款已发出，记录未保存"}},
      {"an amount, an address and an id",
       said("solRefusedBody", {PhraseValue::of_amount("1200.5", "SOL"), PhraseValue::of_address("So1abc"),
                               PhraseValue::of_text("5xyz")}),
       {"A SOL payment of 1,200.5 SOL to So1abc was refused by the network in its block: only its fee left this "
        "wallet, and it no longer counts against today's limit. Its id: 5xyz",
        "La red rechazó en su bloque un pago de 1,200.5 SOL a So1abc: solo su comisión salió de esta cartera, y ya no "
        "cuenta para el límite de hoy. Su id: 5xyz",
        "A rede recusou no bloco um pagamento de 1,200.5 SOL para So1abc: só a taxa saiu desta carteira, e ele não "
        "conta mais para o limite de hoje. O id dele: 5xyz",
        "Сеть отклонила в блоке платёж на 1,200.5 SOL получателю So1abc: из кошелька ушла только комиссия, и "
        "он больше не учитывается в сегодняшнем лимите. Его id: 5xyz",
        "一笔发给 So1abc 的 1,200.5 SOL 付款在区块中被网络拒绝：只有手续费离开了这个钱包，它也不再计入今天的限额。它的 id：5xyz"}},
      {"a dropped Ethereum payment's id, and History's own words",
       said("ethDroppedBody", {PhraseValue::of_text("0xab12")}),
       {"No Ethereum server had the payment 0xab12 for 15 minutes, so it was dropped and its money counts as yours "
        "again. It is in History as \"Didn't go through\".",
        "Ningún servidor de Ethereum tuvo el pago 0xab12 durante 15 minutos, así que se descartó y su dinero vuelve "
        "a contar como tuyo. Está en el Historial como «No se completó».",
        "Nenhum servidor Ethereum teve o pagamento 0xab12 por 15 minutos, então ele foi descartado e o dinheiro dele "
        "volta a contar como seu. Ele está no Histórico como \"Não foi concluído\".",
        "Ни у одного сервера Ethereum не было платежа 0xab12 в течение 15 минут, поэтому он отброшен, и его деньги "
        "снова считаются вашими. В истории он отмечен как «Не прошёл».",
        "15 分钟内没有任何 Ethereum 服务器有付款 0xab12，所以它已被丢弃，其资金重新算作你的。它在历史记录中显示为“未成功”。"}},
  };
  expect_said(rows);
  // The coin's name stands where no article has to agree with it, whatever
  // the coin.
  for (const char* coin : {"Ethereum", "Monero", "SOL"})
    EXPECT_EQ(notice_words(said("coinNotSavedBody", {PhraseValue::of_text(coin), PhraseValue::of_text("disk full"),
                                                      PhraseValue::of_text("0xab")}),
                           Language::en),
              std::optional<std::string>(fmt::format(
                  "A payment in {} was sent, but this wallet couldn't save its record (disk full). Don't send it "
                  "again: check History once it confirms. Its id: 0xab",
                  coin)));
  // A presence check for the remaining texts in each language. The wording of coinNotSavedBody is
  // held above in English only; the other texts here are checked for being sayable with these
  // values.
  for (Language language : kLanguages) {
    SCOPED_TRACE(std::string(language_code(language)));
    // In order: the coin, the reason and the id. Two bodies take all three, and the replacement's
    // body takes just the last two, picked out by index.
    const std::vector<PhraseValue> three = {PhraseValue::of_text("SOL"), PhraseValue::of_text("disk full"),
                                            PhraseValue::of_text("id")};
    EXPECT_TRUE(notice_words(said("coinNotSavedBody", three), language));
    EXPECT_TRUE(notice_words(said("coinNotSavedTxBody", three), language));
    EXPECT_TRUE(notice_words(said("solFailed"), language));
    EXPECT_TRUE(notice_words(said("ethReplacementNotSaved"), language));
    // Passing the coin as well would be a value too many and give no text.
    EXPECT_TRUE(notice_words(said("ethReplacementNotSavedBody", {three[1], three[2]}), language));
    EXPECT_TRUE(notice_words(said("ethDropped"), language));
    EXPECT_TRUE(notice_words(said("solExpiredBody", {PhraseValue::of_amount("1", "SOL"), PhraseValue::of_address("a"),
                                                     PhraseValue::of_text("id")}),
                             language));
  }
}

// What can't be said from the table is none, and the notice then keeps its
// English: an unknown key, a value missing, a value too many, a value of a
// kind the text can't take.
TEST(NoticeWordsTest, APhraseTheTableCannotSayLeavesTheEnglish) {
  // Each entry breaks one thing. The first two are unknown keys, one under the notices' prefix and
  // one outside it. Then come an amount left out, a value given to a text that takes none, and two
  // values of the wrong kind where receivedAmount wants an amount: a time and a nested phrase.
  const Phrase cannot[] = {
      Phrase("tools.notices.said.noSuchText"),
      Phrase("main.sync.noSuchText"),
      said("receivedAmount"),
      said("onItsWay", {PhraseValue::of_text("extra")}),
      said("receivedAmount", {PhraseValue::of_time(1'798'804'800)}),
      said("receivedAmount", {PhraseValue::of_phrase(Phrase("elsewhere.text"))}),
  };
  for (const Phrase& p : cannot) {
    SCOPED_TRACE(p.key);
    // Any language but English would do here. In English the fallback and a translated text could
    // read the same, and the checks on the notice below would prove nothing.
    EXPECT_EQ(notice_words(p, Language::es), std::nullopt);
    Notice n;
    n.title = "Money received";
    n.body = "You received 1 LTC.";
    // The title's phrase is the same in each round, so what changes between rounds is the body's
    // phrase alone. The English title and body are set as well because they are what the notice
    // falls back to.
    n.title_phrase = said("received");
    n.body_phrase = p;
    // The whole window in English, never a Spanish title over an English
    // body.
    const Notice shown = notice_in(n, Language::es);
    // The title is checked although the fault lies in the body: one phrase that can't be said has
    // to hold back both lines, not just its own.
    EXPECT_EQ(shown.title, "Money received");
    EXPECT_EQ(shown.body, "You received 1 LTC.");
  }
  // A title with its phrase over a body without one: English too.
  Notice half;
  half.title = "Money received";
  half.body = "You received 1 LTC.";
  half.title_phrase = said("received");
  // Compares the whole notice with the one passed in, not just the two strings, so the fallback
  // must hand it back unchanged.
  EXPECT_EQ(notice_in(half, Language::es), half);
  // A body whose reason is a phrase of the page's says the reason too, in
  // the language, English as the core composed it.
  Notice attention;
  attention.title = "A swap needs attention";
  attention.body = "Solvenby couldn't act on a swap yet: The swap's secret isn't known yet. It will keep trying.";
  attention.title_phrase = said("swapAttention");
  // The nested key lies outside the notices' prefix, so it is built with Phrase directly; said
  // would put the prefix before it and name a different text.
  attention.body_phrase = said("swapAttentionBody", {PhraseValue::of_phrase(Phrase("soon.selfSwap.problems.secretUnknown"))});
  // The nested reason brings its own capital and full stop. The outer text runs up to the colon,
  // the reason follows as a complete sentence, and the closing words come after a space.
  EXPECT_EQ(notice_in(attention, Language::ru).body,
            "Solvenby пока не смог выполнить шаг обмена: Секрет обмена пока неизвестен. Он продолжит попытки.");
  EXPECT_EQ(notice_in(attention, Language::es).body,
            "Solvenby aún no pudo actuar en un intercambio: Aún no se conoce el secreto del intercambio. Lo seguirá "
            "intentando.");
  // The English built from the phrases must equal, letter for letter, the English already stored
  // in title and body. If the wording changes in the table and not in the strings set above, this
  // is the check that fails.
  EXPECT_EQ(notice_in(attention, Language::en), attention);
  // Led by the swap's name, the name and the whole body with its reason.
  Notice named = attention;
  // Three levels deep: swapNamed holds the name and the attention body, and that body holds the
  // reason. The body's phrase is copied out of attention here, so the change made to attention
  // further down doesn't reach named.
  named.body_phrase =
      said("swapNamed", {PhraseValue::of_phrase(said("swapName", {PhraseValue::of_amount("1", "SLVB"),
                                                                  PhraseValue::of_amount("0.5", "LTC")})),
                         PhraseValue::of_phrase(*attention.body_phrase)});
  // The Russian body is the name, the dash and then the same sentence as the plain notice gave
  // above: leading with the name must not alter what follows it.
  EXPECT_EQ(notice_in(named, Language::ru).body,
            "Обмен 1 SLVB на 0.5 LTC \u2014 Solvenby пока не смог выполнить шаг обмена: Секрет обмена пока неизвестен. Он "
            "продолжит попытки.");
  EXPECT_EQ(notice_in(named, Language::en).body,
            "Swap of 1 SLVB for 0.5 LTC \u2014 Solvenby couldn't act on a swap yet: The swap's secret isn't known yet. It "
            "will keep trying.");
  // Swaps the reason for a text that is a title and has no full stop of its own.
  attention.body_phrase = said("swapAttentionBody", {PhraseValue::of_phrase(said("swapEnded"))});
  // Shows that joining adds no punctuation: "Intercambio terminado" runs straight into the closing
  // words with only the space between them. A phrase meant as a reason therefore has to end its
  // own sentence.
  EXPECT_EQ(notice_in(attention, Language::es).body,
            "Solvenby aún no pudo actuar en un intercambio: Intercambio terminado Lo seguirá intentando.");
  Notice english_only;
  english_only.title = "Swap done";
  english_only.body = "You received 1 LTC.";
  // With neither phrase set there is nothing to translate from, and the notice comes back as it
  // was given, English included.
  EXPECT_EQ(notice_in(english_only, Language::ru), english_only);
}

// A Russian notice says its count, its span and its amounts as the Russian
// page does: its title and body are the shared rows the page's test says in
// its own engine (frontend/src/i18n/desktopWords.test.ts), put together as
// the core records a notice.
TEST(NoticeWordsTest, ARussianNoticeSaysItsFiguresAsThePageDoes) {
  // The file's rows are shared with the page's own test, so a row renamed or removed there breaks
  // the lookups below. SOLVENBY_TEST_DATA is turned into a std::string first so that the file name
  // can be added to it.
  std::ifstream in(std::string(SOLVENBY_TEST_DATA) + "/page_words_rows.json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  auto doc = contract::JsonDocument::parse(json);
  // Stops here with the parser's reason, since the lines below read from the parsed document.
  ASSERT_TRUE(doc) << doc.error().reason;
  // One row of the file: the phrase as data and the Russian text it must give.
  struct Shared {
    Phrase phrase;
    std::string russian;
  };
  // Keyed by the row's "what". The transparent std::less<> lets find take the string_view from the
  // table below without building a std::string for it.
  std::map<std::string, Shared, std::less<>> rows;
  const contract::JsonValue all = doc->root();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const contract::JsonValue row = all.element(i);
    Shared shared;
    // Read by the contract's own reader, so the phrase with its values comes from the JSON rather
    // than being rebuilt by hand. Each row must carry "phrase", "what" and a "said" with a "ru" in
    // it, because the lookups here are dereferenced directly.
    ASSERT_TRUE(contract::read_value(*row.find("phrase"), shared.phrase));
    shared.russian = std::string(row.find("said")->find("ru")->text());
    // emplace keeps the first row when two have the same "what", so the names in the file need to
    // be distinct. The strings are copied into the map, which leaves it independent of the
    // document's text.
    rows.emplace(std::string(row.find("what")->text()), std::move(shared));
  }
  // Each pair names a row for the title and a row for the body, spelled exactly as in the file.
  // They are paired for the figures they contain and not for sense, which is why a count of
  // messages can stand over a swap's refund.
  const std::pair<std::string_view, std::string_view> notices[] = {
      {"a count of one past twenty", "a swap's attention, its reason's span under 90 minutes"},
      {"a count of many", "a swap's attention, its reason's span from 90 minutes"},
      {"a count of few", "what came back, less its fee"},
      {"a count of a million", "an amount"},
  };
  for (const auto& [title, body] : notices) {
    SCOPED_TRACE(std::string(title) + " over " + std::string(body));
    const auto t = rows.find(title);
    const auto b = rows.find(body);
    // Both must be found before either is dereferenced. A name that matches no row ends the test
    // here, with the pair shown by the trace.
    ASSERT_TRUE(t != rows.end() && b != rows.end());
    Notice notice;
    notice.kind = NoticeKind::swap;
    // Placeholders unlike any Russian text: if either phrase can't be said, notice_in falls back
    // to these, and both checks below fail and show it.
    notice.title = "English title";
    notice.body = "English body";
    notice.title_phrase = t->second.phrase;
    notice.body_phrase = b->second.phrase;
    const Notice shown = notice_in(notice, Language::ru);
    // Title and body are compared with the file's Russian, not with text written here, so a change
    // of wording has to be made in the shared rows, where both engines are held to it.
    EXPECT_EQ(shown.title, t->second.russian);
    EXPECT_EQ(shown.body, b->second.russian);
  }
}

}  // namespace
}  // namespace solvenby::shell
