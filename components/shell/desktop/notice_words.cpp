#include "shell/desktop/notice_words.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "shell/desktop/phrase_words.h"

namespace solvenby::shell {

namespace {

// A text of the table in one language: a counted text has its forms by
// the count of value 1 (plural_form); any other has only `other`.
struct Said {
  std::string_view one, few, many, other;
};

struct NoticeText {
  std::string_view key;
  std::array<Said, 5> said;  // by Language
};

constexpr std::string_view kPrefix = "tools.notices.said.";

// The page's tables hold the same texts under the same keys
// (frontend/src/i18n/tables/<language>/tools.ts, notices.said).
constexpr NoticeText kNoticeTexts[] = {
    {"onItsWay",
     {{{"", "", "", "Payment on its way"},
       {"", "", "", "Pago en camino"},
       {"", "", "", "Pagamento a caminho"},
       {"", "", "", "Платёж в пути"},
       {"", "", "", "付款正在路上"}}}},
    {"onItsWayBody",
     {{{"", "", "", "A payment is on its way to you. Open Solvenby to see it."},
       {"", "", "", "Un pago está en camino hacia ti. Abre Solvenby para verlo."},
       {"", "", "", "Um pagamento está a caminho para você. Abra o Solvenby para vê-lo."},
       {"", "", "", "К вам идёт платёж. Откройте Solvenby, чтобы его увидеть."},
       {"", "", "", "有一笔付款正在发给你。打开 Solvenby 查看。"}}}},
    {"onItsWayAmount",
     {{{"", "", "", "On its way to you: {1}."},
       {"", "", "", "En camino hacia ti: {1}."},
       {"", "", "", "A caminho para você: {1}."},
       {"", "", "", "К вам идёт: {1}."},
       {"", "", "", "正在发给你：{1}。"}}}},
    {"received",
     {{{"", "", "", "Money received"},
       {"", "", "", "Dinero recibido"},
       {"", "", "", "Dinheiro recebido"},
       {"", "", "", "Получены деньги"},
       {"", "", "", "收到款项"}}}},
    {"receivedBody",
     {{{"", "", "", "You received a payment. Open Solvenby to see it."},
       {"", "", "", "Recibiste un pago. Abre Solvenby para verlo."},
       {"", "", "", "Você recebeu um pagamento. Abra o Solvenby para vê-lo."},
       {"", "", "", "Вы получили платёж. Откройте Solvenby, чтобы его увидеть."},
       {"", "", "", "你收到了一笔付款。打开 Solvenby 查看。"}}}},
    {"receivedAmount",
     {{{"", "", "", "You received {1}."},
       {"", "", "", "Recibiste {1}."},
       {"", "", "", "Você recebeu {1}."},
       {"", "", "", "Вы получили {1}."},
       {"", "", "", "你收到了 {1}。"}}}},
    {"receivedWhileClosed",
     {{{"While the wallet was closed you received {1} payment.", "", "",
        "While the wallet was closed you received {1} payments."},
       {"Mientras la cartera estaba cerrada recibiste {1} pago.", "", "",
        "Mientras la cartera estaba cerrada recibiste {1} pagos."},
       {"Enquanto a carteira estava fechada, você recebeu {1} pagamento.", "", "",
        "Enquanto a carteira estava fechada, você recebeu {1} pagamentos."},
       {"Пока кошелёк был закрыт, вы получили {1} платёж.",
        "Пока кошелёк был закрыт, вы получили {1} платежа.",
        "Пока кошелёк был закрыт, вы получили {1} платежей.",
        "Пока кошелёк был закрыт, вы получили {1} платежа."},
       {"", "", "", "钱包关闭期间，你收到了 {1} 笔付款。"}}}},
    {"rewardEarned",
     {{{"", "", "", "Reward earned"},
       {"", "", "", "Recompensa obtenida"},
       {"", "", "", "Recompensa recebida"},
       {"", "", "", "Получена награда"},
       {"", "", "", "获得奖励"}}}},
    {"rewardsEarned",
     {{{"", "", "", "Rewards earned"},
       {"", "", "", "Recompensas obtenidas"},
       {"", "", "", "Recompensas recebidas"},
       {"", "", "", "Получены награды"},
       {"", "", "", "获得多笔奖励"}}}},
    {"earnedBody",
     {{{"", "", "", "You earned a reward. Open Solvenby to see it."},
       {"", "", "", "Obtuviste una recompensa. Abre Solvenby para verla."},
       {"", "", "", "Você ganhou uma recompensa. Abra o Solvenby para vê-la."},
       {"", "", "", "Вы получили награду. Откройте Solvenby, чтобы её увидеть."},
       {"", "", "", "你获得了一笔奖励。打开 Solvenby 查看。"}}}},
    {"earnedAmount",
     {{{"", "", "", "You earned {1}."},
       {"", "", "", "Obtuviste {1}."},
       {"", "", "", "Você ganhou {1}."},
       {"", "", "", "Вы заработали {1}."},
       {"", "", "", "你获得了 {1}。"}}}},
    {"earnedWhileClosed",
     {{{"While the wallet was closed you earned {1} reward.", "", "",
        "While the wallet was closed you earned {1} rewards."},
       {"Mientras la cartera estaba cerrada obtuviste {1} recompensa.", "", "",
        "Mientras la cartera estaba cerrada obtuviste {1} recompensas."},
       {"Enquanto a carteira estava fechada, você ganhou {1} recompensa.", "", "",
        "Enquanto a carteira estava fechada, você ganhou {1} recompensas."},
       {"Пока кошелёк был закрыт, вы получили {1} награду.",
        "Пока кошелёк был закрыт, вы получили {1} награды.",
        "Пока кошелёк был закрыт, вы получили {1} наград.",
        "Пока кошелёк был закрыт, вы получили {1} награды."},
       {"", "", "", "钱包关闭期间，你获得了 {1} 笔奖励。"}}}},
    {"heirClaimed",
     {{{"", "", "", "Claimed by your heir"},
       {"", "", "", "Reclamado por tu heredero"},
       {"", "", "", "Resgatado pelo seu herdeiro"},
       {"", "", "", "Забрано вашим наследником"},
       {"", "", "", "被你的继承人领取"}}}},
    {"heirClaimedAmount",
     {{{"", "", "",
        "Your heir claimed {1} from your inheritance plan. If you did not expect this, open "
        "Solvenby now."},
       {"", "", "",
        "Tu heredero reclamó {1} de tu plan de herencia. Si no lo esperabas, abre Solvenby ahora."},
       {"", "", "",
        "Seu herdeiro resgatou {1} do seu plano de herança. Se você não esperava isso, abra o "
        "Solvenby agora."},
       {"", "", "",
        "Ваш наследник забрал {1} из вашего плана наследования. Если вы этого не ожидали, откройте "
        "Solvenby сейчас."},
       {"", "", "",
        "你的继承人从你的继承计划中领取了 {1}。如果这出乎你的意料，请立即打开 Solvenby。"}}}},
    {"heirClaimedBody",
     {{{"", "", "",
        "Your heir claimed money from your inheritance plan. If you did not expect this, open "
        "Solvenby now."},
       {"", "", "",
        "Tu heredero reclamó dinero de tu plan de herencia. Si no lo esperabas, abre Solvenby "
        "ahora."},
       {"", "", "",
        "Seu herdeiro resgatou dinheiro do seu plano de herança. Se você não esperava isso, abra o "
        "Solvenby agora."},
       {"", "", "",
        "Ваш наследник забрал деньги из вашего плана наследования. Если вы этого не ожидали, "
        "откройте Solvenby сейчас."},
       {"", "", "",
        "你的继承人从你的继承计划中领取了资金。如果这出乎你的意料，请立即打开 Solvenby。"}}}},
    {"heirClaimedWhileClosed",
     {{{"", "", "",
        "While the wallet was closed your heir claimed money from your inheritance plan. If you "
        "did not expect this, open Solvenby now."},
       {"", "", "",
        "Mientras la cartera estaba cerrada, tu heredero reclamó dinero de tu plan de herencia. Si "
        "no lo esperabas, abre Solvenby ahora."},
       {"", "", "",
        "Enquanto a carteira estava fechada, seu herdeiro resgatou dinheiro do seu plano de "
        "herança. Se você não esperava isso, abra o Solvenby agora."},
       {"", "", "",
        "Пока кошелёк был закрыт, ваш наследник забрал деньги из вашего плана наследования. Если "
        "вы этого не ожидали, откройте Solvenby сейчас."},
       {"", "", "",
        "钱包关闭期间，你的继承人从你的继承计划中领取了资金。如果这出乎你的意料，请立即打开 "
        "Solvenby。"}}}},
    {"scheduledReady",
     {{{"", "", "", "A scheduled payment is ready"},
       {"", "", "", "Un pago programado está listo"},
       {"", "", "", "Um pagamento agendado está pronto"},
       {"", "", "", "Запланированный платёж готов"},
       {"", "", "", "一笔预约付款已就绪"}}}},
    {"scheduledReadyBody",
     {{{"", "", "",
        "Its 24-hour wait is over. Open Send money to check it once more and send it, or cancel "
        "it."},
       {"", "", "",
        "Su espera de 24 horas terminó. Abre Enviar dinero para revisarlo una vez más y enviarlo, "
        "o cancélalo."},
       {"", "", "",
        "A espera de 24 horas terminou. Abra Enviar dinheiro para conferi-lo mais uma vez e "
        "enviá-lo, ou cancele-o."},
       {"", "", "",
        "24-часовое ожидание закончилось. Откройте «Отправить деньги», чтобы ещё раз проверить "
        "платёж и отправить его или отменить."},
       {"", "", "", "24 小时的等待已结束。打开“发送资金”再核对一次并发送，或者取消它。"}}}},
    {"loosening",
     {{{"", "", "", "Safety settings are being made looser"},
       {"", "", "", "Se están relajando los ajustes de seguridad"},
       {"", "", "", "As configurações de segurança estão sendo afrouxadas"},
       {"", "", "", "Настройки безопасности ослабляются"},
       {"", "", "", "安全设置正在被放宽"}}}},
    {"looseningBody",
     {{{"", "", "",
        "This takes effect in 24 hours. If you did not ask for it, or someone told you to, open "
        "Settings and cancel it."},
       {"", "", "",
        "Esto entra en vigor en 24 horas. Si no lo pediste, o alguien te dijo que lo hicieras, "
        "abre Ajustes y cancélalo."},
       {"", "", "",
        "Isso passa a valer em 24 horas. Se você não pediu isso, ou alguém mandou você pedir, abra "
        "Configurações e cancele."},
       {"", "", "",
        "Это вступит в силу через 24 часа. Если вы этого не просили или вас кто-то попросил это "
        "сделать, откройте настройки и отмените."},
       {"", "", "",
        "这将在 24 小时后生效。如果不是你要求的，或者是有人让你这么做的，请打开设置并取消。"}}}},
    {"loosened",
     {{{"", "", "", "Looser safety settings are now in effect"},
       {"", "", "", "Los ajustes de seguridad más flexibles ya están en vigor"},
       {"", "", "", "As configurações de segurança mais flexíveis já estão valendo"},
       {"", "", "", "Ослабленные настройки безопасности вступили в силу"},
       {"", "", "", "放宽的安全设置现已生效"}}}},
    {"loosenedBody",
     {{{"", "", "",
        "The change you asked for a day ago now applies. You can make the settings stricter again "
        "at any time."},
       {"", "", "",
        "El cambio que pediste hace un día ya se aplica. Puedes volver a hacer los ajustes más "
        "estrictos en cualquier momento."},
       {"", "", "",
        "A mudança que você pediu há um dia já vale. Você pode deixar as configurações mais "
        "rígidas de novo a qualquer momento."},
       {"", "", "",
        "Изменение, которое вы запросили сутки назад, теперь действует. Вы можете снова сделать "
        "настройки строже в любое время."},
       {"", "", "", "你一天前要求的更改现在生效了。你随时可以把设置重新调严。"}}}},
    {"paused",
     {{{"", "", "", "Sending is paused for a day"},
       {"", "", "", "Los envíos están en pausa durante un día"},
       {"", "", "", "Os envios estão pausados por um dia"},
       {"", "", "", "Отправка приостановлена на сутки"},
       {"", "", "", "发送已暂停一天"}}}},
    {"pausedBody",
     {{{"", "", "",
        "The wallet's safety record was reset, so sending waits 24 hours. Your money is safe."},
       {"", "", "",
        "El registro de seguridad de la cartera se restableció, así que los envíos esperan 24 "
        "horas. Tu dinero está a salvo."},
       {"", "", "",
        "O registro de segurança da carteira foi redefinido, então os envios esperam 24 horas. Seu "
        "dinheiro está seguro."},
       {"", "", "",
        "Журнал безопасности кошелька был сброшен, поэтому отправка подождёт 24 часа. Ваши деньги "
        "в безопасности."},
       {"", "", "", "钱包的安全记录已重置，所以发送要等待 24 小时。你的资金是安全的。"}}}},
    {"chatMoved",
     {{{"", "", "", "Your chat is now on another device"},
       {"", "", "", "Tu chat está ahora en otro dispositivo"},
       {"", "", "", "Seu chat agora está em outro dispositivo"},
       {"", "", "", "Ваш чат теперь на другом устройстве"},
       {"", "", "", "你的聊天现在在另一台设备上"}}}},
    {"chatMovedBody",
     {{{"", "", "",
        "It was brought back there, and your contacts write to it there: this computer gets no new "
        "messages from them. Open Chat to see more."},
       {"", "", "",
        "Se recuperó allí, y tus contactos escriben allí: esta computadora no recibe mensajes "
        "nuevos de ellos. Abre Chat para ver más."},
       {"", "", "",
        "Ele foi restaurado lá, e seus contatos escrevem para ele lá: este computador não recebe "
        "mensagens novas deles. Abra o Chat para ver mais."},
       {"", "", "",
        "Его восстановили там, и ваши контакты пишут туда: этот компьютер не получает от них новых "
        "сообщений. Откройте чат, чтобы узнать больше."},
       {"", "", "",
        "它已在那里恢复，你的联系人会发消息到那里：这台电脑不会再收到他们的新消息。打开聊天查看详情"
        "。"}}}},
    {"otherChat",
     {{{"", "", "", "Another chat of this wallet started"},
       {"", "", "", "Se inició otro chat de esta cartera"},
       {"", "", "", "Outro chat desta carteira foi iniciado"},
       {"", "", "", "Запущен другой чат этого кошелька"},
       {"", "", "", "这个钱包的另一个聊天已开始"}}}},
    {"otherChatBody",
     {{{"", "", "",
        "A new chat for this wallet was started on another device, so this chat isn't backed up on "
        "some of your relays. Open Chat to choose which one to keep."},
       {"", "", "",
        "Se inició un chat nuevo para esta cartera en otro dispositivo, así que este chat no tiene "
        "copia de seguridad en algunos de tus relés. Abre Chat para elegir cuál conservar."},
       {"", "", "",
        "Um novo chat desta carteira foi iniciado em outro dispositivo, então este chat não tem "
        "backup em alguns dos seus relays. Abra o Chat para escolher qual manter."},
       {"", "", "",
        "На другом устройстве запущен новый чат этого кошелька, поэтому у этого чата нет резервной "
        "копии на некоторых ваших ретрансляторах. Откройте чат, чтобы выбрать, какой оставить."},
       {"", "", "",
        "这个钱包在另一台设备上开始了一个新聊天，所以这个聊天在你的部分中继上没有备份。打开聊天选择"
        "保留哪一个。"}}}},
    {"updateReady",
     {{{"", "", "", "Update ready: Solvenby {1}"},
       {"", "", "", "Actualización lista: Solvenby {1}"},
       {"", "", "", "Atualização pronta: Solvenby {1}"},
       {"", "", "", "Обновление готово: Solvenby {1}"},
       {"", "", "", "更新已就绪：Solvenby {1}"}}}},
    {"updateSigned",
     {{{"", "", "", "Signed by the Solvenby team. Signature checked ✓"},
       {"", "", "", "Firmada por el equipo de Solvenby. Firma comprobada ✓"},
       {"", "", "", "Assinada pela equipe do Solvenby. Assinatura verificada ✓"},
       {"", "", "", "Подписано командой Solvenby. Подпись проверена ✓"},
       {"", "", "", "由 Solvenby 团队签名。签名已验证 ✓"}}}},
    {"paymentFailed",
     {{{"", "", "", "SLVB payment failed"},
       {"", "", "", "Falló el pago en SLVB"},
       {"", "", "", "Falha no pagamento em SLVB"},
       {"", "", "", "Платёж SLVB не прошёл"},
       {"", "", "", "SLVB 付款失败"}}}},
    {"paymentFailedBody",
     {{{"", "", "", "A payment of {1} failed: another transaction spending the same money was confirmed first, "
        "so this one never will be. Its money counts as yours again. Transaction {2}"},
       {"", "", "", "Falló un pago de {1}: otra transacción que gasta el mismo dinero se confirmó antes, así "
        "que esta nunca se confirmará. Su dinero vuelve a contar como tuyo. Transacción {2}"},
       {"", "", "", "Falhou um pagamento de {1}: outra transação que gasta o mesmo dinheiro foi confirmada "
        "antes, então esta nunca será. O dinheiro dela volta a contar como seu. Transação {2}"},
       {"", "", "", "Платёж на {1} не прошёл: другая транзакция, тратящая те же деньги, подтвердилась раньше, "
        "поэтому эта уже не подтвердится. Её деньги снова считаются вашими. Транзакция {2}"},
       {"", "", "", "一笔 {1} 的付款失败了：另一笔花费同一笔钱的交易先被确认，所以这笔永远不会被确认。它的钱重新算作你的。交易 {2}"}}}},
    {"stakingStepFailed",
     {{{"", "", "", "SLVB staking step failed"},
       {"", "", "", "Falló un paso de staking en SLVB"},
       {"", "", "", "Falha numa etapa de staking em SLVB"},
       {"", "", "", "Шаг стейкинга SLVB не прошёл"},
       {"", "", "", "SLVB 质押步骤失败"}}}},
    {"stakingStepFailedBody",
     {{{"", "", "", "A staking step of {1} failed: another transaction spending the same money was confirmed "
        "first, so this one never will be. Its money counts as yours again. Transaction {2}"},
       {"", "", "", "Falló un paso de staking de {1}: otra transacción que gasta el mismo dinero se confirmó "
        "antes, así que este nunca se confirmará. Su dinero vuelve a contar como tuyo. Transacción "
        "{2}"},
       {"", "", "", "Falhou uma etapa de staking de {1}: outra transação que gasta o mesmo dinheiro foi "
        "confirmada antes, então esta nunca será. O dinheiro dela volta a contar como seu. "
        "Transação {2}"},
       {"", "", "", "Шаг стейкинга на {1} не прошёл: другая транзакция, тратящая те же деньги, подтвердилась "
        "раньше, поэтому этот шаг уже не подтвердится. Его деньги снова считаются вашими. "
        "Транзакция {2}"},
       {"", "", "", "一笔 {1} 的质押步骤失败了：另一笔花费同一笔钱的交易先被确认，所以这笔永远不会被确认。它的钱重新算作你的。交易 {2}"}}}},
    {"backgroundFailed",
     {{{"", "", "", "Something went wrong in the background"},
       {"", "", "", "Algo falló en segundo plano"},
       {"", "", "", "Algo deu errado em segundo plano"},
       {"", "", "", "Что-то пошло не так в фоне"},
       {"", "", "", "后台出了问题"}}}},
    {"backgroundFailedBody",
     {{{"", "", "", "The \"{1}\" step of the {2} failed ({3}). The wallet tries it again on its next round; if "
        "this keeps happening, restart the app."},
       {"", "", "", "Falló el paso «{1}» de {2} ({3}). La cartera lo vuelve a intentar en su próxima ronda; si "
        "sigue pasando, reinicia la aplicación."},
       {"", "", "", "A etapa \"{1}\" de {2} falhou ({3}). A carteira tenta de novo na próxima rodada; se isso "
        "continuar acontecendo, reinicie o aplicativo."},
       {"", "", "", "Шаг «{1}» цикла {2} не удался ({3}). Кошелёк повторит его в следующем круге; если это "
        "повторяется, перезапустите приложение."},
       {"", "", "", "{2} 的“{1}”步骤失败（{3}）。钱包会在下一轮重试；如果一直出现，请重启应用。"}}}},
    {"votesChanged",
     {{{"", "", "", "A change to your stake's votes you may not have made"},
       {"", "", "", "Un cambio en los votos de tu stake que quizá no hiciste"},
       {"", "", "", "Uma mudança nos votos do seu stake que você talvez não tenha feito"},
       {"", "", "", "Изменение голосов вашего стейка, которое вы, возможно, не делали"},
       {"", "", "", "你的质押投票有一项可能不是你做的更改"}}}},
    {"votesChangedBody",
     {{{"", "", "", "Your stake of {1} was just handed to a helper node, or taken back, by a record this "
        "wallet didn't send. If you made it on another computer, all is well. If not, someone has "
        "this stake's voting key: unstake it, which is the sure way out. Your coins can't be moved "
        "by a voting key."},
       {"", "", "", "Tu stake de {1} acaba de entregarse a un nodo ayudante, o de retirarse, con un registro "
        "que esta cartera no envió. Si lo hiciste en otra computadora, todo está bien. Si no, "
        "alguien tiene la clave de voto de este stake: retíralo del staking, que es la salida "
        "segura. Una clave de voto no puede mover tus monedas."},
       {"", "", "", "Seu stake de {1} acabou de ser entregue a um nó ajudante, ou retirado dele, por um "
        "registro que esta carteira não enviou. Se você fez isso em outro computador, está tudo "
        "certo. Se não, alguém tem a chave de voto deste stake: retire-o do staking, que é a saída "
        "segura. Uma chave de voto não pode mover suas moedas."},
       {"", "", "", "Ваш стейк на {1} только что передан узлу-помощнику или забран у него записью, которую "
        "этот кошелёк не отправлял. Если вы сделали это на другом компьютере, всё в порядке. Если "
        "нет, у кого-то есть ключ голосования этого стейка: выведите его из стейкинга, это верный "
        "выход. Ключом голосования ваши монеты не переместить."},
       {"", "", "", "你 {1} "
        "的质押刚被一条不是这个钱包发出的记录交给了某个辅助节点，或被收回。如果是你在另一台电脑上做的，那就没问题。如果不是，说明有人拿到了这笔质押的投票密钥：请解除质押，这是稳妥的办法。投票密钥无法转走你的币。"}}}},
    {"helperRecordDamaged",
     {{{"", "", "", "The record of your helper changes was damaged"},
       {"", "", "", "El registro de tus cambios de ayudante estaba dañado"},
       {"", "", "", "O registro das suas mudanças de ajudante estava danificado"},
       {"", "", "", "Запись ваших изменений помощников была повреждена"},
       {"", "", "", "你的辅助节点更改记录已损坏"}}}},
    {"helperRecordDamagedBody",
     {{{"", "", "", "It was set aside as {1} and is made again from the chain; changes it held are shown once "
        "more."},
       {"", "", "", "Se apartó como {1} y se rehace a partir de la cadena; los cambios que contenía se "
        "muestran de nuevo."},
       {"", "", "", "Ele foi separado como {1} e é refeito a partir da cadeia; as mudanças que ele tinha são "
        "mostradas de novo."},
       {"", "", "", "Она отложена как {1} и собирается заново по цепочке; изменения из неё показываются ещё "
        "раз."},
       {"", "", "", "它已另存为 {1}，并会根据链重新生成；其中的更改会再显示一次。"}}}},
    {"notMoved",
     {{{"", "", "", "(it could not be moved)"},
       {"", "", "", "(no se pudo mover)"},
       {"", "", "", "(não foi possível movê-lo)"},
       {"", "", "", "(её не удалось переместить)"},
       {"", "", "", "（无法移动）"}}}},
};

const NoticeText* find_text(std::string_view key) {
  if (!key.starts_with(kPrefix)) return nullptr;
  key.remove_prefix(kPrefix.size());
  for (const NoticeText& t : kNoticeTexts)
    if (t.key == key) return &t;
  return nullptr;
}

std::string_view form_for(const Said& said, const Phrase& phrase, Language language) {
  const PhraseValue* first = phrase.at(1);
  if (said.one.empty() || !first || first->kind != PhraseValue::Kind::count) return said.other;
  switch (plural_form(first->count, language)) {
    case PluralForm::one:
      return said.one;
    case PluralForm::few:
      return said.few.empty() ? said.other : said.few;
    case PluralForm::many:
      return said.many.empty() ? said.other : said.many;
    case PluralForm::other:
      break;
  }
  return said.other;
}

std::optional<std::string> value_words(const PhraseValue& v, Language language) {
  switch (v.kind) {
    case PhraseValue::Kind::text:
    case PhraseValue::Kind::address:
      return v.text;
    case PhraseValue::Kind::count:
      return number_words(std::to_string(v.count), language);
    case PhraseValue::Kind::amount:
      return amount_words(v.text, v.coin, language);
    case PhraseValue::Kind::span:
      return span_words(v.count, language);
    case PhraseValue::Kind::phrase:
      if (v.nested.size() != 1) return std::nullopt;
      return notice_words(v.nested.front(), language);
    case PhraseValue::Kind::time:
      // A moment needs the user's clock, which no notice text asks for.
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> notice_words(const Phrase& phrase, Language language) {
  const NoticeText* text = find_text(phrase.key);
  if (!text) return std::nullopt;
  const std::string_view pattern =
      form_for(text->said[static_cast<std::size_t>(language)], phrase, language);
  std::string out;
  std::size_t used = 0;  // how many of the phrase's values the text names
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      std::size_t place = 0;
      if (close != std::string_view::npos) {
        const auto [end, ec] =
            std::from_chars(pattern.data() + i + 1, pattern.data() + close, place);
        if (ec == std::errc{} && end == pattern.data() + close) {
          const PhraseValue* v = phrase.at(place);
          if (!v) return std::nullopt;
          std::optional<std::string> said = value_words(*v, language);
          if (!said) return std::nullopt;
          out += *said;
          used = std::max(used, place);
          i = close + 1;
          continue;
        }
      }
    }
    out += pattern[i++];
  }
  // A value the text has no place for: the phrase is not the one this
  // table's text was written for.
  if (used != phrase.values.size()) return std::nullopt;
  return out;
}

Notice notice_in(const Notice& notice, Language language) {
  Notice out = notice;
  if (notice.title_phrase)
    if (std::optional<std::string> t = notice_words(*notice.title_phrase, language))
      out.title = std::move(*t);
  if (notice.body_phrase)
    if (std::optional<std::string> b = notice_words(*notice.body_phrase, language))
      out.body = std::move(*b);
  return out;
}

}  // namespace solvenby::shell
