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
    {"filesRolledBack",
     {{{"", "", "", "This wallet's files went back to an older copy"},
       {"", "", "", "Los archivos de esta cartera volvieron a una copia anterior"},
       {"", "", "", "Os arquivos desta carteira voltaram para uma cópia anterior"},
       {"", "", "", "Файлы этого кошелька вернулись к более старой копии"},
       {"", "", "", "这个钱包的文件回到了较旧的副本"}}}},
    {"filesRolledBackBody",
     {{{"", "", "", "The wallet's files on this computer are older than the last ones it used here, so someone "
        "may have put an earlier copy back. To be safe, your safety settings went back to the "
        "defaults and sending waits 24 hours. Your money is untouched. If you put back a copy of "
        "the wallet folder yourself, nothing more is needed. Solvenby never asks for your recovery "
        "words."},
       {"", "", "", "Los archivos de la cartera en esta computadora son más antiguos que los últimos que usó "
        "aquí, así que alguien pudo haber vuelto a poner una copia anterior. Por seguridad, tus "
        "ajustes de seguridad volvieron a los valores predeterminados y los envíos esperan 24 "
        "horas. Tu dinero está intacto. Si tú mismo volviste a poner una copia de la carpeta de la "
        "cartera, no hace falta nada más. Solvenby nunca pide tus palabras de recuperación."},
       {"", "", "", "Os arquivos da carteira neste computador são mais antigos que os últimos que ela usou "
        "aqui, então alguém pode ter colocado de volta uma cópia anterior. Por segurança, suas "
        "configurações de segurança voltaram ao padrão e os envios esperam 24 horas. Seu dinheiro "
        "está intacto. Se você mesmo colocou de volta uma cópia da pasta da carteira, não é "
        "preciso fazer mais nada. O Solvenby nunca pede suas palavras de recuperação."},
       {"", "", "", "Файлы кошелька на этом компьютере старше последних, которые он здесь использовал, поэтому "
        "кто-то мог вернуть более раннюю копию. Для надёжности настройки безопасности вернулись к "
        "стандартным, а отправка подождёт 24 часа. Ваши деньги не тронуты. Если вы сами вернули "
        "копию папки кошелька, больше ничего делать не нужно. Solvenby никогда не просит ваши "
        "слова восстановления."},
       {"", "", "", "这台电脑上的钱包文件比它上次在这里使用的更旧，可能有人放回了较早的副本。为安全起见，你的安全设置已恢复为默认，发送要等待 24 "
        "小时。你的资金没有受到影响。如果是你自己放回了钱包文件夹的副本，就不需要再做什么。Solvenby 从不索要你的恢复词。"}}}},
    {"pinRecordRemoved",
     {{{"", "", "", "This computer's record of your wallet was removed"},
       {"", "", "", "Se eliminó el registro de tu cartera en esta computadora"},
       {"", "", "", "O registro da sua carteira neste computador foi removido"},
       {"", "", "", "Запись вашего кошелька на этом компьютере удалена"},
       {"", "", "", "这台电脑上关于你钱包的记录已被删除"}}}},
    {"pinRecordRemovedBody",
     {{{"", "", "", "This computer keeps a small record of your wallet's latest files, so an older copy can't "
        "be put back unnoticed. That record is gone. To be safe, your safety settings went back to "
        "the defaults and sending waits 24 hours. Your money is untouched."},
       {"", "", "", "Esta computadora guarda un pequeño registro de los últimos archivos de tu cartera, para "
        "que no se pueda volver a poner una copia anterior sin que se note. Ese registro ya no "
        "está. Por seguridad, tus ajustes de seguridad volvieron a los valores predeterminados y "
        "los envíos esperan 24 horas. Tu dinero está intacto."},
       {"", "", "", "Este computador guarda um pequeno registro dos arquivos mais recentes da sua carteira, "
        "para que uma cópia anterior não possa ser colocada de volta sem ser notada. Esse registro "
        "sumiu. Por segurança, suas configurações de segurança voltaram ao padrão e os envios "
        "esperam 24 horas. Seu dinheiro está intacto."},
       {"", "", "", "Этот компьютер хранит небольшую запись о последних файлах вашего кошелька, чтобы более "
        "старую копию нельзя было незаметно вернуть. Этой записи больше нет. Для надёжности "
        "настройки безопасности вернулись к стандартным, а отправка подождёт 24 часа. Ваши деньги "
        "не тронуты."},
       {"", "", "", "这台电脑会保存一份关于你钱包最新文件的小记录，这样较旧的副本就无法被悄悄放回。这份记录已不见了。为安全起见，你的安全设置已恢复为默认，发送要等待 24 小时。你的资金没有受到影响。"}}}},
    {"rollbackOff",
     {{{"", "", "", "Rollback protection is off on this computer"},
       {"", "", "", "La protección contra copias anteriores está desactivada en esta computadora"},
       {"", "", "", "A proteção contra cópias anteriores está desativada neste computador"},
       {"", "", "", "Защита от отката выключена на этом компьютере"},
       {"", "", "", "这台电脑上的回滚保护已关闭"}}}},
    {"rollbackOffBody",
     {{{"", "", "", "This computer has no keychain Solvenby can use and no settings folder to keep its record "
        "in, so an older copy of your wallet's files put back can't be noticed beyond what the "
        "wallet folder itself records."},
       {"", "", "", "Esta computadora no tiene un llavero que Solvenby pueda usar ni una carpeta de ajustes "
        "donde guardar su registro, así que una copia anterior de los archivos de tu cartera "
        "puesta de nuevo no se puede notar más allá de lo que registra la propia carpeta de la "
        "cartera."},
       {"", "", "", "Este computador não tem um chaveiro que o Solvenby possa usar nem uma pasta de "
        "configurações para guardar seu registro, então uma cópia anterior dos arquivos da sua "
        "carteira colocada de volta não pode ser notada além do que a própria pasta da carteira "
        "registra."},
       {"", "", "", "На этом компьютере нет связки ключей, которой может пользоваться Solvenby, и нет папки "
        "настроек для его записи, поэтому возвращённую старую копию файлов кошелька можно заметить "
        "лишь по тому, что записано в самой папке кошелька."},
       {"", "", "", "这台电脑没有 Solvenby 能用的钥匙串，也没有可保存记录的设置文件夹，所以放回的较旧钱包文件副本，除了钱包文件夹自身记录的之外，无法被发现。"}}}},
    {"rollbackWeaker",
     {{{"", "", "", "Rollback protection is weaker on this computer"},
       {"", "", "", "La protección contra copias anteriores es más débil en esta computadora"},
       {"", "", "", "A proteção contra cópias anteriores é mais fraca neste computador"},
       {"", "", "", "Защита от отката на этом компьютере слабее"},
       {"", "", "", "这台电脑上的回滚保护较弱"}}}},
    {"rollbackWeakerBody",
     {{{"", "", "", "This computer has no keychain Solvenby can use, so the record that stops an older copy of "
        "your wallet being put back is kept in a settings folder instead. It still catches the "
        "wallet folder being put back, but not a whole copy of your user account."},
       {"", "", "", "Esta computadora no tiene un llavero que Solvenby pueda usar, así que el registro que "
        "impide volver a poner una copia anterior de tu cartera se guarda en una carpeta de "
        "ajustes. Aun así detecta que se vuelva a poner la carpeta de la cartera, pero no una "
        "copia completa de tu cuenta de usuario."},
       {"", "", "", "Este computador não tem um chaveiro que o Solvenby possa usar, então o registro que "
        "impede que uma cópia anterior da sua carteira seja colocada de volta fica numa pasta de "
        "configurações. Ele ainda percebe quando a pasta da carteira é colocada de volta, mas não "
        "uma cópia inteira da sua conta de usuário."},
       {"", "", "", "На этом компьютере нет связки ключей, которой может пользоваться Solvenby, поэтому "
        "запись, не дающая вернуть старую копию кошелька, хранится в папке настроек. Она "
        "по-прежнему замечает возврат папки кошелька, но не полную копию вашей учётной записи."},
       {"", "", "", "这台电脑没有 Solvenby 能用的钥匙串，所以防止放回较旧钱包副本的记录改存在设置文件夹中。它仍能发现钱包文件夹被放回，但发现不了整个用户账户的副本。"}}}},
    {"historySetAside",
     {{{"", "", "", "Some saved history couldn't be encrypted"},
       {"", "", "", "Parte del historial guardado no se pudo cifrar"},
       {"", "", "", "Parte do histórico salvo não pôde ser criptografada"},
       {"", "", "", "Часть сохранённой истории не удалось зашифровать"},
       {"", "", "", "部分已保存的历史记录无法加密"}}}},
    {"historySetAsideBody",
     {{{"", "", "", "{1} couldn't be read, so it was moved aside. The copy is kept, unencrypted, beside it in "
        "the wallet folder (its name ends in \".damaged-\" and a number); delete it if you don't "
        "need it. Bitcoin, Litecoin, SOL and Ethereum history is fetched again; XMR payment "
        "records in it can't be."},
       {"", "", "", "No se pudo leer {1}, así que se apartó. La copia se guarda, sin cifrar, a su lado en la "
        "carpeta de la cartera (su nombre termina en \".damaged-\" y un número); bórrala si no la "
        "necesitas. El historial de Bitcoin, Litecoin, SOL y Ethereum se vuelve a obtener; los "
        "registros de pagos XMR que contenga no."},
       {"", "", "", "Não foi possível ler {1}, então ele foi separado. A cópia fica, sem criptografia, ao lado "
        "dele na pasta da carteira (o nome termina em \".damaged-\" e um número); apague-a se não "
        "precisar dela. O histórico de Bitcoin, Litecoin, SOL e Ethereum é buscado de novo; os "
        "registros de pagamentos XMR nela não podem ser."},
       {"", "", "", "Не удалось прочитать {1}, поэтому файл отложен. Копия хранится незашифрованной рядом с "
        "ним в папке кошелька (её имя заканчивается на \".damaged-\" и число); удалите её, если "
        "она не нужна. История Bitcoin, Litecoin, SOL и Ethereum загружается заново; записи о "
        "платежах XMR в ней восстановить нельзя."},
       {"", "", "", "无法读取 {1}，所以已将其移到一旁。副本以未加密的形式保存在钱包文件夹中它的旁边（名称以 \".damaged-\" "
        "加一个数字结尾）；如果不需要可以删除。Bitcoin、Litecoin、SOL 和 Ethereum 的历史记录会重新获取；其中的 XMR 付款记录无法恢复。"}}}},
    {"historyNotEncrypted",
     {{{"", "", "", "Your history isn't fully encrypted yet"},
       {"", "", "", "Tu historial aún no está cifrado del todo"},
       {"", "", "", "Seu histórico ainda não está totalmente criptografado"},
       {"", "", "", "Ваша история ещё не полностью зашифрована"},
       {"", "", "", "你的历史记录尚未完全加密"}}}},
    {"historyNotEncryptedBody",
     {{{"", "", "", "Part of this wallet's saved history couldn't be encrypted this time, often because "
        "another program had the file open. Nothing was lost; it is tried again the next time you "
        "unlock."},
       {"", "", "", "Parte del historial guardado de esta cartera no se pudo cifrar esta vez, a menudo porque "
        "otro programa tenía el archivo abierto. No se perdió nada; se vuelve a intentar la "
        "próxima vez que desbloquees."},
       {"", "", "", "Parte do histórico salvo desta carteira não pôde ser criptografada desta vez, muitas "
        "vezes porque outro programa estava com o arquivo aberto. Nada foi perdido; isso é tentado "
        "de novo na próxima vez que você desbloquear."},
       {"", "", "", "Часть сохранённой истории этого кошелька на этот раз не удалось зашифровать, часто "
        "потому, что файл был открыт другой программой. Ничего не потеряно; попытка повторится при "
        "следующей разблокировке."},
       {"", "", "", "这次这个钱包部分已保存的历史记录无法加密，通常是因为另一个程序正打开着该文件。没有丢失任何内容；下次解锁时会再试。"}}}},
    {"passwordChanged",
     {{{"", "", "", "Your password was changed"},
       {"", "", "", "Se cambió tu contraseña"},
       {"", "", "", "Sua senha foi alterada"},
       {"", "", "", "Ваш пароль изменён"},
       {"", "", "", "你的密码已更改"}}}},
    {"passwordChangedBody",
     {{{"", "", "", "Use the new one to unlock this wallet from now on. If you didn't change it, someone has "
        "your old password: move your money to a new wallet with new recovery words."},
       {"", "", "", "Usa la nueva para desbloquear esta cartera a partir de ahora. Si no la cambiaste tú, "
        "alguien tiene tu contraseña anterior: pasa tu dinero a una cartera nueva con palabras de "
        "recuperación nuevas."},
       {"", "", "", "Use a nova para desbloquear esta carteira a partir de agora. Se não foi você que a "
        "alterou, alguém tem sua senha antiga: mova seu dinheiro para uma carteira nova com novas "
        "palavras de recuperação."},
       {"", "", "", "Теперь разблокируйте этот кошелёк новым паролем. Если вы его не меняли, у кого-то есть "
        "ваш старый пароль: переведите деньги в новый кошелёк с новыми словами восстановления."},
       {"", "", "", "从现在起请用新密码解锁这个钱包。如果不是你改的，说明有人知道你的旧密码：请把资金转到一个使用新恢复词的新钱包。"}}}},
    {"someone",
     {{{"", "", "", "Someone"},
       {"", "", "", "Alguien"},
       {"", "", "", "Alguém"},
       {"", "", "", "Кто-то"},
       {"", "", "", "某人"}}}},
    {"someGroup",
     {{{"", "", "", "a group"},
       {"", "", "", "un grupo"},
       {"", "", "", "um grupo"},
       {"", "", "", "(без названия)"},
       {"", "", "", "某个群组"}}}},
    {"chatBack",
     {{{"", "", "", "{1} is back"},
       {"", "", "", "{1} volvió"},
       {"", "", "", "{1} voltou"},
       {"", "", "", "{1} снова здесь"},
       {"", "", "", "{1} 回来了"}}}},
    {"chatBackBody",
     {{{"", "", "", "They started your chat again from a new install."},
       {"", "", "", "Volvió a iniciar su chat contigo desde una instalación nueva."},
       {"", "", "", "A pessoa reiniciou o chat com você a partir de uma nova instalação."},
       {"", "", "", "Собеседник снова начал чат с вами с новой установки."},
       {"", "", "", "对方在新安装的程序中重新开始了和你的聊天。"}}}},
    {"chatConnected",
     {{{"", "", "", "{1} connected"},
       {"", "", "", "{1} se conectó"},
       {"", "", "", "{1} se conectou"},
       {"", "", "", "{1} теперь на связи"},
       {"", "", "", "{1} 已连接"}}}},
    {"chatConnectedAgainBody",
     {{{"", "", "", "They started a new conversation with you."},
       {"", "", "", "Inició una conversación nueva contigo."},
       {"", "", "", "A pessoa iniciou uma nova conversa com você."},
       {"", "", "", "Собеседник начал с вами новый разговор."},
       {"", "", "", "对方和你开始了新的对话。"}}}},
    {"chatConnectedBody",
     {{{"", "", "", "You can chat now. Compare your safety code with them."},
       {"", "", "", "Ya pueden chatear. Compara tu código de seguridad con esa persona."},
       {"", "", "", "Agora vocês podem conversar. Compare seu código de segurança com a pessoa."},
       {"", "", "", "Теперь можно общаться. Сверьте с собеседником код безопасности."},
       {"", "", "", "现在可以聊天了。请和对方核对你们的安全码。"}}}},
    {"chatAnswered",
     {{{"", "", "", "{1} answered"},
       {"", "", "", "{1} respondió"},
       {"", "", "", "{1} respondeu"},
       {"", "", "", "{1} ответил(а)"},
       {"", "", "", "{1} 已回复"}}}},
    {"chatAnsweredBody",
     {{{"", "", "", "You can chat now."},
       {"", "", "", "Ya pueden chatear."},
       {"", "", "", "Agora vocês podem conversar."},
       {"", "", "", "Теперь можно общаться."},
       {"", "", "", "现在可以聊天了。"}}}},
    {"groupInvited",
     {{{"", "", "", "{1} invited you to {2}"},
       {"", "", "", "{1} te invitó a {2}"},
       {"", "", "", "{1} convidou você para {2}"},
       {"", "", "", "{1} приглашает вас в группу {2}"},
       {"", "", "", "{1} 邀请你加入 {2}"}}}},
    {"groupInvitedBody",
     {{{"", "", "", "Open Chat to join, or say no."},
       {"", "", "", "Abre Chat para unirte o para rechazarlo."},
       {"", "", "", "Abra o Chat para entrar ou recusar."},
       {"", "", "", "Откройте чат, чтобы вступить или отказаться."},
       {"", "", "", "打开聊天以加入或拒绝。"}}}},
    {"groupRemoved",
     {{{"", "", "", "You're no longer in {1}"},
       {"", "", "", "Ya no estás en {1}"},
       {"", "", "", "Você não está mais em {1}"},
       {"", "", "", "Вы больше не в группе {1}"},
       {"", "", "", "你已不在 {1} 中"}}}},
    {"groupRemovedBody",
     {{{"", "", "", "Its admin removed you, or closed it."},
       {"", "", "", "Su administrador te quitó o la cerró."},
       {"", "", "", "O administrador removeu você ou o encerrou."},
       {"", "", "", "Администратор удалил вас или закрыл группу."},
       {"", "", "", "管理员移除了你，或关闭了它。"}}}},
    {"newMessage",
     {{{"", "", "", "New message"},
       {"", "", "", "Mensaje nuevo"},
       {"", "", "", "Nova mensagem"},
       {"", "", "", "Новое сообщение"},
       {"", "", "", "新消息"}}}},
    {"newMessages",
     {{{"{1} new message", "", "", "{1} new messages"},
       {"{1} mensaje nuevo", "", "", "{1} mensajes nuevos"},
       {"{1} nova mensagem", "", "", "{1} novas mensagens"},
       {"{1} новое сообщение", "{1} новых сообщения", "{1} новых сообщений", "{1} новых сообщения"},
       {"", "", "", "{1} 条新消息"}}}},
    {"messagesIn",
     {{{"", "", "", "In {1}"},
       {"", "", "", "En {1}"},
       {"", "", "", "Em {1}"},
       {"", "", "", "В группе {1}"},
       {"", "", "", "在 {1} 中"}}}},
    {"messagesFrom",
     {{{"", "", "", "From {1}"},
       {"", "", "", "De {1}"},
       {"", "", "", "De {1}"},
       {"", "", "", "От: {1}"},
       {"", "", "", "来自 {1}"}}}},
    {"swapAttention",
     {{{"", "", "", "A swap needs attention"},
       {"", "", "", "Un intercambio necesita atención"},
       {"", "", "", "Uma troca precisa de atenção"},
       {"", "", "", "Обмен требует внимания"},
       {"", "", "", "有一笔兑换需要处理"}}}},
    {"swapAttentionBody",
     {{{"", "", "", "Solvenby couldn't act on a swap yet: {1} It will keep trying."},
       {"", "", "", "Solvenby aún no pudo actuar en un intercambio: {1} Lo seguirá intentando."},
       {"", "", "", "O Solvenby ainda não conseguiu agir numa troca: {1} Ele vai continuar tentando."},
       {"", "", "", "Solvenby пока не смог выполнить шаг обмена: {1} Он продолжит попытки."},
       {"", "", "", "Solvenby 暂时无法处理一笔兑换：{1} 它会继续尝试。"}}}},
    {"swapAttentionBodyBrief",
     {{{"", "", "", "Solvenby couldn't act on a swap yet. It will keep trying; the Swap screen says why."},
       {"", "", "", "Solvenby aún no pudo actuar en un intercambio. Lo seguirá intentando; la pantalla Intercambiar dice por "
        "qué."},
       {"", "", "", "O Solvenby ainda não conseguiu agir numa troca. Ele vai continuar tentando; a tela Trocar diz por quê."},
       {"", "", "", "Solvenby пока не смог выполнить шаг обмена. Он продолжит попытки; причина — на экране «Обменять»."},
       {"", "", "", "Solvenby 暂时无法处理一笔兑换。它会继续尝试；原因见“兑换”页面。"}}}},
    {"swapUnwatched",
     {{{"", "", "", "A swap can't be fully watched"},
       {"", "", "", "Un intercambio no se puede vigilar del todo"},
       {"", "", "", "Uma troca não pode ser totalmente acompanhada"},
       {"", "", "", "Обмен нельзя полностью отслеживать"},
       {"", "", "", "有一笔兑换无法完全监视"}}}},
    {"swapUnwatchedBody",
     {{{"", "", "", "Solvenby can't reach enough services to check the {1} network for a hidden claim of your "
        "lock. Keep the app open; it keeps trying."},
       {"", "", "", "Solvenby no puede contactar suficientes servicios para revisar la red de {1} en busca de "
        "un cobro oculto de tu bloqueo. Mantén la aplicación abierta; lo sigue intentando."},
       {"", "", "", "O Solvenby não consegue alcançar serviços suficientes para verificar a rede {1} em busca "
        "de um resgate oculto do seu bloqueio. Mantenha o aplicativo aberto; ele continua tentando."},
       {"", "", "", "Solvenby не может связаться с достаточным числом сервисов, чтобы проверить сеть {1} на "
        "скрытое получение вашей блокировки. Не закрывайте приложение; оно продолжает попытки."},
       {"", "", "", "Solvenby 无法连上足够的服务，来检查 {1} 网络上是否有人暗中领取你的锁定。请保持应用打开；它会继续尝试。"}}}},
    {"swapEnded",
     {{{"", "", "", "Swap ended"},
       {"", "", "", "Intercambio terminado"},
       {"", "", "", "Troca encerrada"},
       {"", "", "", "Обмен завершён"},
       {"", "", "", "兑换已结束"}}}},
    {"swapHeldBackBody",
     {{{"", "", "", "Your {1} lock was held back, so nothing of yours was locked."},
       {"", "", "", "Tu bloqueo de {1} se retuvo, así que no se bloqueó nada tuyo."},
       {"", "", "", "Seu bloqueio de {1} foi retido, então nada seu foi bloqueado."},
       {"", "", "", "Ваша блокировка {1} была придержана, поэтому ничего вашего не заблокировано."},
       {"", "", "", "你的 {1} 锁定被暂缓，所以你的资金都没有被锁定。"}}}},
    {"swapNotLockedBody",
     {{{"", "", "", "The other side didn't lock in time. Nothing of yours was locked."},
       {"", "", "", "La otra parte no bloqueó a tiempo. No se bloqueó nada tuyo."},
       {"", "", "", "O outro lado não bloqueou a tempo. Nada seu foi bloqueado."},
       {"", "", "", "Другая сторона не заблокировала вовремя. Ничего вашего не заблокировано."},
       {"", "", "", "对方没有按时锁定。你的资金都没有被锁定。"}}}},
    {"swapOwnNotLockedBody",
     {{{"", "", "", "Their {1} was locked, but your {2} wasn't locked in time. Nothing of yours was locked."},
       {"", "", "", "Sus {1} se bloquearon, pero tus {2} no se bloquearon a tiempo. No se bloqueó nada tuyo."},
       {"", "", "", "Os {1} deles foram bloqueados, mas seus {2} não foram bloqueados a tempo. Nada seu foi "
        "bloqueado."},
       {"", "", "", "Их {1} были заблокированы, но ваши {2} не были заблокированы вовремя. Ничего вашего не "
        "заблокировано."},
       {"", "", "", "对方的 {1} 已锁定，但你的 {2} 没有按时锁定。你的资金都没有被锁定。"}}}},
    {"swapEndedBadly",
     {{{"", "", "", "Swap ended badly"},
       {"", "", "", "El intercambio terminó mal"},
       {"", "", "", "A troca terminou mal"},
       {"", "", "", "Обмен завершился неудачно"},
       {"", "", "", "兑换以失败告终"}}}},
    {"swapEndedBadlyBody",
     {{{"", "", "", "Your {1} didn't come back: the swap's deadline passed before Solvenby could act."},
       {"", "", "", "Tus {1} no volvieron: el plazo del intercambio pasó antes de que Solvenby pudiera actuar."},
       {"", "", "", "Seus {1} não voltaram: o prazo da troca passou antes que o Solvenby pudesse agir."},
       {"", "", "", "Ваши {1} не вернулись: срок обмена истёк раньше, чем Solvenby успел действовать."},
       {"", "", "", "你的 {1} 没有退回：在 Solvenby 能处理之前，兑换的期限已过。"}}}},
    {"swapTooShortBody",
     {{{"", "", "", "The time left on their {1} lock is too short next to yours, so your {2} wasn't locked. "
        "Nothing of yours was locked."},
       {"", "", "", "El tiempo que le queda a su bloqueo de {1} es demasiado corto junto al tuyo, así que tus "
        "{2} no se bloquearon. No se bloqueó nada tuyo."},
       {"", "", "", "O tempo que resta no bloqueio de {1} deles é curto demais perto do seu, então seus {2} "
        "não foram bloqueados. Nada seu foi bloqueado."},
       {"", "", "", "У их блокировки {1} осталось слишком мало времени по сравнению с вашей, поэтому ваши {2} "
        "не заблокированы. Ничего вашего не заблокировано."},
       {"", "", "", "对方 {1} 锁定剩余的时间比你的短太多，所以你的 {2} 没有锁定。你的资金都没有被锁定。"}}}},
    {"swapLockSent",
     {{{"", "", "", "Swap: your lock was sent"},
       {"", "", "", "Intercambio: se envió tu bloqueo"},
       {"", "", "", "Troca: seu bloqueio foi enviado"},
       {"", "", "", "Обмен: ваша блокировка отправлена"},
       {"", "", "", "兑换：你的锁定已发出"}}}},
    {"swapLockSentBody",
     {{{"", "", "", "Their {1} is locked and final, so your {2} is now locked too."},
       {"", "", "", "Sus {1} están bloqueados y firmes, así que tus {2} ahora también están bloqueados."},
       {"", "", "", "Os {1} deles estão bloqueados e definitivos, então seus {2} agora também estão bloqueados."},
       {"", "", "", "Их {1} заблокированы окончательно, поэтому ваши {2} теперь тоже заблокированы."},
       {"", "", "", "对方的 {1} 已锁定且最终确认，所以你的 {2} 现在也已锁定。"}}}},
    {"swapCollecting",
     {{{"", "", "", "Swap: collecting your {1}"},
       {"", "", "", "Intercambio: cobrando tus {1}"},
       {"", "", "", "Troca: resgatando seus {1}"},
       {"", "", "", "Обмен: получаем ваши {1}"},
       {"", "", "", "兑换：正在领取你的 {1}"}}}},
    {"swapCollectingBody",
     {{{"", "", "", "Solvenby sent the claim for your {1}. Keep it open until it confirms."},
       {"", "", "", "Solvenby envió el cobro de tus {1}. Mantenlo abierto hasta que se confirme."},
       {"", "", "", "O Solvenby enviou o resgate dos seus {1}. Mantenha-o aberto até confirmar."},
       {"", "", "", "Solvenby отправил получение ваших {1}. Не закрывайте его, пока оно не подтвердится."},
       {"", "", "", "Solvenby 已发出领取你的 {1} 的交易。请保持打开，直到它确认。"}}}},
    {"swapTakingBack",
     {{{"", "", "", "Swap: taking your {1} back"},
       {"", "", "", "Intercambio: recuperando tus {1}"},
       {"", "", "", "Troca: recuperando seus {1}"},
       {"", "", "", "Обмен: возвращаем ваши {1}"},
       {"", "", "", "兑换：正在取回你的 {1}"}}}},
    {"swapTakingBackBody",
     {{{"", "", "", "The other side didn't finish in time, so Solvenby sent the refund of your {1}."},
       {"", "", "", "La otra parte no terminó a tiempo, así que Solvenby envió el reembolso de tus {1}."},
       {"", "", "", "O outro lado não terminou a tempo, então o Solvenby enviou o reembolso dos seus {1}."},
       {"", "", "", "Другая сторона не завершила вовремя, поэтому Solvenby отправил возврат ваших {1}."},
       {"", "", "", "对方没有按时完成，所以 Solvenby 已发出退还你的 {1} 的交易。"}}}},
    {"swapTakingBackUnlockedBody",
     {{{"", "", "", "The other side didn't lock in time, so Solvenby sent the refund of your {1}."},
       {"", "", "", "La otra parte no bloqueó a tiempo, así que Solvenby envió el reembolso de tus {1}."},
       {"", "", "", "O outro lado não bloqueou a tempo, então o Solvenby enviou o reembolso dos seus {1}."},
       {"", "", "", "Другая сторона не заблокировала вовремя, поэтому Solvenby отправил возврат ваших {1}."},
       {"", "", "", "对方没有按时锁定，所以 Solvenby 已发出退还你的 {1} 的交易。"}}}},
    {"swapTakingBackUncollectedBody",
     {{{"", "", "", "Their {1} was locked, but this wallet didn't collect it in time, so Solvenby sent the refund "
        "of your {2}."},
       {"", "", "", "Sus {1} se bloquearon, pero esta cartera no los cobró a tiempo, así que Solvenby envió el "
        "reembolso de tus {2}."},
       {"", "", "", "Os {1} deles foram bloqueados, mas esta carteira não os resgatou a tempo, então o Solvenby "
        "enviou o reembolso dos seus {2}."},
       {"", "", "", "Их {1} были заблокированы, но этот кошелёк не получил их вовремя, поэтому Solvenby отправил "
        "возврат ваших {2}."},
       {"", "", "", "对方的 {1} 已锁定，但这个钱包没有按时领取，所以 Solvenby 已发出退还你的 {2} 的交易。"}}}},
    {"swapName",
     {{{"", "", "", "Swap of {1} for {2}"},
       {"", "", "", "Intercambio de {1} por {2}"},
       {"", "", "", "Troca de {1} por {2}"},
       {"", "", "", "Обмен {1} на {2}"},
       {"", "", "", "{1} 换 {2} 的兑换"}}}},
    {"swapNamed",
     {{{"", "", "", "{1}: {2}"},
       {"", "", "", "{1}: {2}"},
       {"", "", "", "{1}: {2}"},
       {"", "", "", "{1}: {2}"},
       {"", "", "", "{1}：{2}"}}}},
    {"swapDone",
     {{{"", "", "", "Swap done"},
       {"", "", "", "Intercambio hecho"},
       {"", "", "", "Troca concluída"},
       {"", "", "", "Обмен выполнен"},
       {"", "", "", "兑换完成"}}}},
    {"swapRefunded",
     {{{"", "", "", "Swap refunded"},
       {"", "", "", "Intercambio reembolsado"},
       {"", "", "", "Troca reembolsada"},
       {"", "", "", "Обмен возвращён"},
       {"", "", "", "兑换已退款"}}}},
    {"swapReceived",
     {{{"", "", "", "You received {1}."},
       {"", "", "", "Recibiste {1}."},
       {"", "", "", "Você recebeu {1}."},
       {"", "", "", "Вы получили {1}."},
       {"", "", "", "你收到了 {1}。"}}}},
    {"swapReceivedLessFee",
     {{{"", "", "", "You received {1}: the {2} locked for you, less a network fee of {3}."},
       {"", "", "", "Recibiste {1}: los {2} bloqueados para ti, menos una comisión de red de {3}."},
       {"", "", "", "Você recebeu {1}: os {2} bloqueados para você, menos uma taxa de rede de {3}."},
       {"", "", "", "Вы получили {1}: {2}, заблокированные для вас, за вычетом сетевой комиссии {3}."},
       {"", "", "", "你收到了 {1}：为你锁定的 {2}，减去 {3} 的网络费用。"}}}},
    {"swapCameBack",
     {{{"", "", "", "Your {1} came back: {2}."},
       {"", "", "", "Tus {1} volvieron: {2}."},
       {"", "", "", "Seus {1} voltaram: {2}."},
       {"", "", "", "Ваши {1} вернулись: {2}."},
       {"", "", "", "你的 {1} 已退回：{2}。"}}}},
    {"swapCameBackLessFee",
     {{{"", "", "", "Your {1} came back: {2}, the {3} you locked less a network fee of {4}."},
       {"", "", "", "Tus {1} volvieron: {2}, los {3} que bloqueaste menos una comisión de red de {4}."},
       {"", "", "", "Seus {1} voltaram: {2}, os {3} que você bloqueou menos uma taxa de rede de {4}."},
       {"", "", "", "Ваши {1} вернулись: {2} — заблокированные вами {3} за вычетом сетевой комиссии {4}."},
       {"", "", "", "你的 {1} 已退回：{2}，即你锁定的 {3} 减去 {4} 的网络费用。"}}}},
    {"coinNotSaved",
     {{{"", "", "", "{1} payment sent, record not saved"},
       {"", "", "", "Pago en {1} enviado, registro no guardado"},
       {"", "", "", "Pagamento em {1} enviado, registro não salvo"},
       {"", "", "", "Платёж {1} отправлен, запись не сохранена"},
       {"", "", "", "{1} 付款已发出，记录未保存"}}}},
    {"coinNotSavedBody",
     {{{"", "", "", "A {1} payment was sent, but this wallet couldn't save its record ({2}). Don't send it "
        "again: check History once it confirms. Its id: {3}"},
       {"", "", "", "Se envió un pago en {1}, pero esta cartera no pudo guardar su registro ({2}). No lo "
        "envíes de nuevo: revisa el Historial cuando se confirme. Su id: {3}"},
       {"", "", "", "Um pagamento em {1} foi enviado, mas esta carteira não conseguiu salvar o registro dele "
        "({2}). Não o envie de novo: confira o Histórico quando ele confirmar. O id dele: {3}"},
       {"", "", "", "Платёж {1} отправлен, но этот кошелёк не смог сохранить его запись ({2}). Не отправляйте "
        "его снова: проверьте историю, когда он подтвердится. Его id: {3}"},
       {"", "", "", "一笔 {1} 付款已发出，但这个钱包无法保存它的记录（{2}）。不要再次发送：确认后请查看历史记录。它的 id：{3}"}}}},
    {"solFailed",
     {{{"", "", "", "SOL payment failed"},
       {"", "", "", "Falló el pago en SOL"},
       {"", "", "", "Falha no pagamento em SOL"},
       {"", "", "", "Платёж SOL не прошёл"},
       {"", "", "", "SOL 付款失败"}}}},
    {"solExpiredBody",
     {{{"", "", "", "A SOL payment of {1} to {2} never reached a block before its blockhash expired, so it "
        "can't go through any more. Nothing left this wallet, and it no longer counts against "
        "today's limit. You can send it again. Its id: {3}"},
       {"", "", "", "Un pago de {1} a {2} no llegó a ningún bloque antes de que caducara su blockhash, así que "
        "ya no puede realizarse. No salió nada de esta cartera y ya no cuenta para el límite de "
        "hoy. Puedes enviarlo de nuevo. Su id: {3}"},
       {"", "", "", "Um pagamento de {1} para {2} não chegou a nenhum bloco antes de o blockhash expirar, "
        "então não pode mais ser feito. Nada saiu desta carteira, e ele não conta mais para o "
        "limite de hoje. Você pode enviá-lo de novo. O id dele: {3}"},
       {"", "", "", "Платёж на {1} получателю {2} не попал в блок до истечения его blockhash, поэтому больше "
        "не может пройти. Из кошелька ничего не ушло, и он больше не учитывается в сегодняшнем "
        "лимите. Его можно отправить снова. Его id: {3}"},
       {"", "", "", "一笔发给 {2} 的 {1} 付款在 blockhash 过期前没有进入任何区块，所以已无法完成。没有资金离开这个钱包，它也不再计入今天的限额。你可以重新发送。它的 id：{3}"}}}},
    {"solRefusedBody",
     {{{"", "", "", "A SOL payment of {1} to {2} was refused by the network in its block: only its fee left "
        "this wallet, and it no longer counts against today's limit. Its id: {3}"},
       {"", "", "", "La red rechazó en su bloque un pago de {1} a {2}: solo su comisión salió de esta cartera, "
        "y ya no cuenta para el límite de hoy. Su id: {3}"},
       {"", "", "", "A rede recusou no bloco um pagamento de {1} para {2}: só a taxa saiu desta carteira, e "
        "ele não conta mais para o limite de hoje. O id dele: {3}"},
       {"", "", "", "Сеть отклонила в блоке платёж на {1} получателю {2}: из кошелька ушла только комиссия, и "
        "он больше не учитывается в сегодняшнем лимите. Его id: {3}"},
       {"", "", "", "一笔发给 {2} 的 {1} 付款在区块中被网络拒绝：只有手续费离开了这个钱包，它也不再计入今天的限额。它的 id：{3}"}}}},
    {"coinNotSavedTxBody",
     {{{"", "", "", "A {1} payment was sent, but this wallet couldn't save its record ({2}). Don't send it "
        "again: check History once it confirms. Its transaction id is {3}."},
       {"", "", "", "Se envió un pago en {1}, pero esta cartera no pudo guardar su registro ({2}). No lo "
        "envíes de nuevo: revisa el Historial cuando se confirme. Su id de transacción es {3}."},
       {"", "", "", "Um pagamento em {1} foi enviado, mas esta carteira não conseguiu salvar o registro dele "
        "({2}). Não o envie de novo: confira o Histórico quando ele confirmar. O id da transação é "
        "{3}."},
       {"", "", "", "Платёж {1} отправлен, но этот кошелёк не смог сохранить его запись ({2}). Не отправляйте "
        "его снова: проверьте историю, когда он подтвердится. Id транзакции: {3}."},
       {"", "", "", "一笔 {1} 付款已发出，但这个钱包无法保存它的记录（{2}）。不要再次发送：确认后请查看历史记录。交易 id 为 {3}。"}}}},
    {"offerAccepted",
     {{{"", "", "", "Someone accepted your swap offer"},
       {"", "", "", "Alguien aceptó tu oferta de intercambio"},
       {"", "", "", "Alguém aceitou sua oferta de troca"},
       {"", "", "", "Кто-то принял ваше предложение обмена"},
       {"", "", "", "有人接受了你的兑换报价"}}}},
    {"offerAcceptedBody",
     {{{"It lapses in about {1} minute unless you confirm it. Open Swap to confirm.",
        "",
        "",
        "It lapses in about {1} minutes unless you confirm it. Open Swap to confirm."},
       {"Caduca en aproximadamente {1} minuto si no la confirmas. Abre Intercambiar para confirmarla.",
        "",
        "",
        "Caduca en aproximadamente {1} minutos si no la confirmas. Abre Intercambiar para confirmarla."},
       {"Ela expira em cerca de {1} minuto se você não a confirmar. Abra Trocar para confirmá-la.",
        "",
        "",
        "Ela expira em cerca de {1} minutos se você não a confirmar. Abra Trocar para confirmá-la."},
       {"Оно истечёт примерно через {1} минуту, если вы его не подтвердите. Откройте «Обмен», чтобы подтвердить.",
        "Оно истечёт примерно через {1} минуты, если вы его не подтвердите. Откройте «Обмен», чтобы подтвердить.",
        "Оно истечёт примерно через {1} минут, если вы его не подтвердите. Откройте «Обмен», чтобы подтвердить.",
        "Оно истечёт примерно через {1} минуты, если вы его не подтвердите. Откройте «Обмен», чтобы подтвердить."},
       {"", "", "", "如果你不确认，它将在大约 {1} 分钟后失效。打开“兑换”进行确认。"}}}},
    {"swapNotSent",
     {{{"", "", "", "Swap step not sent"},
       {"", "", "", "Paso de intercambio no enviado"},
       {"", "", "", "Etapa da troca não enviada"},
       {"", "", "", "Шаг обмена не отправлен"},
       {"", "", "", "兑换步骤未发出"}}}},
    {"swapNotSentBody",
     {{{"", "", "", "A swap step wasn't sent to the network, because the swap records could not be saved ({1}). It is tried "
        "again at the next check."},
       {"", "", "", "Un paso de intercambio no se envió a la red porque no se pudieron guardar los registros de intercambios "
        "({1}). Se vuelve a intentar en la próxima comprobación."},
       {"", "", "", "Uma etapa da troca não foi enviada à rede porque os registros das trocas não puderam ser salvos ({1}). "
        "Ela é tentada de novo na próxima verificação."},
       {"", "", "", "Шаг обмена не отправлен в сеть, потому что записи обменов не удалось сохранить ({1}). Он будет повторён "
        "при следующей проверке."},
       {"", "", "", "一个兑换步骤没有发送到网络，因为无法保存兑换记录（{1}）。下次检查时会重试。"}}}},
    {"swapStarted",
     {{{"", "", "", "Swap started"},
       {"", "", "", "Intercambio iniciado"},
       {"", "", "", "Troca iniciada"},
       {"", "", "", "Обмен начат"},
       {"", "", "", "兑换已开始"}}}},
    {"swapStartedBody",
     {{{"", "", "", "Your {1} is locked. Keep Solvenby open until the swap says Done."},
       {"", "", "", "Tus {1} están bloqueados. Mantén Solvenby abierto hasta que el intercambio diga Hecho."},
       {"", "", "", "Seus {1} estão bloqueados. Mantenha o Solvenby aberto até a troca dizer Concluída."},
       {"", "", "", "Ваши {1} заблокированы. Не закрывайте Solvenby, пока обмен не покажет «Готово»."},
       {"", "", "", "你的 {1} 已锁定。请保持 Solvenby 打开，直到兑换显示“完成”。"}}}},
    {"swapAgain",
     {{{"", "", "", "A swap is going again"},
       {"", "", "", "Un intercambio vuelve a estar en curso"},
       {"", "", "", "Uma troca voltou a andar"},
       {"", "", "", "Обмен снова идёт"},
       {"", "", "", "一笔兑换重新进行中"}}}},
    {"swapAgainBody",
     {{{"", "", "", "A block that held how a swap ended was replaced, so Solvenby takes the swap up again. Keep it open until "
        "the swap says Done."},
       {"", "", "", "Se reemplazó un bloque que contenía cómo terminó un intercambio, así que Solvenby lo retoma. Mantenlo "
        "abierto hasta que el intercambio diga Hecho."},
       {"", "", "", "Um bloco que registrava como uma troca terminou foi substituído, então o Solvenby retoma a troca. "
        "Mantenha-o aberto até a troca dizer Concluída."},
       {"", "", "", "Блок, в котором было записано, чем закончился обмен, заменён, поэтому Solvenby продолжает обмен. Не "
        "закрывайте его, пока обмен не покажет «Готово»."},
       {"", "", "", "记录兑换结果的区块被替换了，所以 Solvenby 重新接手这笔兑换。请保持打开，直到兑换显示“完成”。"}}}},
    {"swapLockHeld",
     {{{"", "", "", "Swap: your lock won't be sent"},
       {"", "", "", "Intercambio: tu bloqueo no se enviará"},
       {"", "", "", "Troca: seu bloqueio não será enviado"},
       {"", "", "", "Обмен: ваша блокировка не будет отправлена"},
       {"", "", "", "兑换：你的锁定不会发出"}}}},
    {"swapLockHeldBody",
     {{{"", "", "", "Nothing of yours is locked. Swaps where you give {1} to someone's offer are paused for now: this wallet "
        "can't yet watch for a trick that could cost you the {1}. Offers that ask you for SLVB still work. This "
        "swap ends by itself once its time to lock has passed."},
       {"", "", "", "No hay nada tuyo bloqueado. Los intercambios en los que das {1} a la oferta de otra persona están en "
        "pausa por ahora: esta cartera aún no puede vigilar un truco que podría costarte tus {1}. Las ofertas que "
        "te piden SLVB siguen funcionando. Este intercambio termina solo cuando pase su plazo para bloquear."},
       {"", "", "", "Nada seu está bloqueado. As trocas em que você dá {1} à oferta de outra pessoa estão pausadas por "
        "enquanto: esta carteira ainda não consegue vigiar um truque que poderia lhe custar seus {1}. As ofertas "
        "que pedem SLVB a você continuam funcionando. Esta troca termina sozinha quando o prazo para bloquear "
        "passar."},
       {"", "", "", "Ничего вашего не заблокировано. Обмены, в которых вы отдаёте {1} по чужому предложению, пока "
        "приостановлены: этот кошелёк ещё не умеет следить за уловкой, из-за которой вы можете потерять {1}. "
        "Предложения, в которых у вас просят SLVB, по-прежнему работают. Этот обмен завершится сам, когда пройдёт "
        "его время для блокировки."},
       {"", "", "", "你的资金都没有被锁定。你向别人的报价付出 {1} 的兑换暂时停用：这个钱包还无法监视可能让你损失 {1} 的花招。向你要 SLVB 的报价仍然可用。锁定时间过后，这次兑换会自行结束。"}}}},
    {"ethReplacementNotSaved",
     {{{"", "", "", "Ethereum replacement sent, record not saved"},
       {"", "", "", "Reemplazo en Ethereum enviado, registro no guardado"},
       {"", "", "", "Substituição em Ethereum enviada, registro não salvo"},
       {"", "", "", "Замена Ethereum отправлена, запись не сохранена"},
       {"", "", "", "Ethereum 替换交易已发出，记录未保存"}}}},
    {"ethReplacementNotSavedBody",
     {{{"", "", "", "An Ethereum replacement was sent, but this wallet couldn't save its record ({1}). Don't send it again: "
        "check History once it confirms. Its id: {2}"},
       {"", "", "", "Se envió un reemplazo en Ethereum, pero esta cartera no pudo guardar su registro ({1}). No lo envíes de "
        "nuevo: revisa el Historial cuando se confirme. Su id: {2}"},
       {"", "", "", "Uma substituição em Ethereum foi enviada, mas esta carteira não conseguiu salvar o registro dela ({1}). "
        "Não a envie de novo: confira o Histórico quando ela confirmar. O id dela: {2}"},
       {"", "", "", "Замена Ethereum отправлена, но этот кошелёк не смог сохранить её запись ({1}). Не отправляйте её снова: "
        "проверьте историю, когда она подтвердится. Её id: {2}"},
       {"", "", "", "一笔 Ethereum 替换交易已发出，但这个钱包无法保存它的记录（{1}）。不要再次发送：确认后请查看历史记录。它的 id：{2}"}}}},
    {"ethDropped",
     {{{"", "", "", "An Ethereum payment didn't go through"},
       {"", "", "", "Un pago en Ethereum no se completó"},
       {"", "", "", "Um pagamento em Ethereum não foi concluído"},
       {"", "", "", "Платёж Ethereum не прошёл"},
       {"", "", "", "一笔 Ethereum 付款未成功"}}}},
    {"ethDroppedBody",
     {{{"", "", "", "No Ethereum server had the payment {1} for 15 minutes, so it was dropped and its money counts as yours "
        "again. It is in History as \"Didn't go through\"."},
       {"", "", "", "Ningún servidor de Ethereum tuvo el pago {1} durante 15 minutos, así que se descartó y su dinero vuelve a "
        "contar como tuyo. Está en el Historial como «No se completó»."},
       {"", "", "", "Nenhum servidor Ethereum teve o pagamento {1} por 15 minutos, então ele foi descartado e o dinheiro dele "
        "volta a contar como seu. Ele está no Histórico como \"Não foi concluído\"."},
       {"", "", "", "Ни у одного сервера Ethereum не было платежа {1} в течение 15 минут, поэтому он отброшен, и его деньги "
        "снова считаются вашими. В истории он отмечен как «Не прошёл»."},
       {"", "", "", "15 分钟内没有任何 Ethereum 服务器有付款 {1}，所以它已被丢弃，其资金重新算作你的。它在历史记录中显示为“未成功”。"}}}},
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

namespace {

// The phrase's brief form: its own (the key with "Brief" added) where the
// table has one, else the phrase with each nested phrase it can't say
// put in its brief form (a swap's name leading a body with a detail only
// the page can word). None when nothing has a brief form.
std::optional<Phrase> brief_form(const Phrase& phrase, Language language) {
  Phrase own(phrase.key + "Brief");
  if (find_text(own.key)) return own;
  Phrase out = phrase;
  bool changed = false;
  for (PhraseValue& v : out.values) {
    if (v.kind != PhraseValue::Kind::phrase || v.nested.size() != 1 || notice_words(v.nested.front(), language))
      continue;
    std::optional<Phrase> brief = brief_form(v.nested.front(), language);
    if (!brief) return std::nullopt;
    v.nested.front() = std::move(*brief);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

Notice notice_in(const Notice& notice, Language language) {
  Notice out = notice;
  if (notice.title_phrase)
    if (std::optional<std::string> t = notice_words(*notice.title_phrase, language))
      out.title = std::move(*t);
  if (notice.body_phrase) {
    if (std::optional<std::string> b = notice_words(*notice.body_phrase, language)) {
      out.body = std::move(*b);
    } else if (language != Language::en) {
      // A detail this table can't word (a refusal the page words from its
      // own tables) leaves the body's brief form, which names where the
      // page says it, rather than the whole body in English. English keeps
      // the composed body, detail and all.
      if (std::optional<Phrase> brief = brief_form(*notice.body_phrase, language))
        if (std::optional<std::string> said = notice_words(*brief, language)) out.body = std::move(*said);
    }
  }
  return out;
}

}  // namespace solvenby::shell
