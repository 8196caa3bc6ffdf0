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
#define TEST_COINS_ES " Son monedas de prueba en un mercado de prueba, no las monedas de tu billetera."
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
    {"quit.anyway",
     {"Quit anyway?", "¿Salir de todos modos?", "Sair mesmo assim?", "Всё равно выйти?", "仍然退出吗？"}},

    // ---- The desktop notices of a close and of the swap reminder ----
    // How long an open swap keeps the program running. {1} the first moment
    // a swap must be acted on.
    {"notice.swap_time.until",
     {"about {1:about} (in {1:left})", "hasta cerca de las {1:about} (en {1:left})",
      "até por volta das {1:about} (em {1:left})", "примерно до {1:about} (через {1:left})",
      "直到{1:about} 左右（{1:left}后）"}},
    // {1} the time left until a swap must be acted on.
    {"notice.swap_time.for",
     {"in about {1}", "en aproximadamente {1}", "em cerca de {1}", "примерно через {1}", "大约 {1}后"}},
    {"notice.swap_time.until_done",
     {"until it finishes", "hasta que termine", "até ela terminar", "пока он не завершится", "直到它完成"}},
    {"notice.still_running.title",
     {Closing::kStillRunningTitle, "Solvenby sigue funcionando", "O Solvenby continua rodando",
      "Solvenby всё ещё работает", "Solvenby 仍在运行"}},
    {"notice.still_running",
     {"Solvenby keeps running in the tray. Quit it from the tray icon.",
      "Solvenby sigue funcionando en la bandeja. Puedes salir desde el icono de la bandeja.",
      "O Solvenby continua rodando na bandeja. Você pode sair pelo ícone da bandeja.",
      "Solvenby продолжает работать в трее. Выйти из него можно через значок в трее.",
      "Solvenby 会继续在托盘中运行。可从托盘图标退出。"}},
    // {1} how long the swap keeps it running (a notice.swap_time).
    {"notice.still_running.swap",
     {"Solvenby keeps running in the tray to finish your swap ({1}). Quit it from the tray icon.",
      "Solvenby sigue funcionando en la bandeja para terminar tu intercambio ({1}). Puedes salir desde el icono "
      "de la bandeja.",
      "O Solvenby continua rodando na bandeja para terminar a sua troca ({1}). Você pode sair pelo ícone da "
      "bandeja.",
      "Solvenby продолжает работать в трее, чтобы завершить ваш обмен ({1}). Выйти из него можно через значок в "
      "трее.",
      "Solvenby 会继续在托盘中运行，以完成你的兑换（{1}）。可从托盘图标退出。"}},
    {"notice.still_mining.title",
     {Closing::kStillMiningTitle, "Solvenby sigue minando", "O Solvenby continua minerando",
      "Solvenby всё ещё майнит", "Solvenby 仍在挖矿"}},
    // {1} the running lanes, already in the language.
    {"notice.still_mining",
     {"Mining is still on ({1}). Stop it, or quit Solvenby, from the tray icon.",
      "La minería sigue activada ({1}). Detenla, o sal de Solvenby, desde el icono de la bandeja.",
      "A mineração continua ligada ({1}). Pare-a, ou saia do Solvenby, pelo ícone da bandeja.",
      "Майнинг всё ещё включён ({1}). Остановите его или выйдите из Solvenby через значок в трее.",
      "挖矿仍在进行（{1}）。可从托盘图标停止挖矿或退出 Solvenby。"}},
    // {1} the running lanes, {2} how long the swap keeps it running.
    {"notice.still_mining.swap",
     {"Mining is still on ({1}). Stop it, or quit Solvenby, from the tray icon. It also keeps your swap going "
      "({2}).",
      "La minería sigue activada ({1}). Detenla, o sal de Solvenby, desde el icono de la bandeja. También mantiene "
      "en marcha tu intercambio ({2}).",
      "A mineração continua ligada ({1}). Pare-a, ou saia do Solvenby, pelo ícone da bandeja. Ele também mantém "
      "a sua troca em andamento ({2}).",
      "Майнинг всё ещё включён ({1}). Остановите его или выйдите из Solvenby через значок в трее. Работа "
      "приложения нужна и для вашего обмена ({2}).",
      "挖矿仍在进行（{1}）。可从托盘图标停止挖矿或退出 Solvenby。它也让你的兑换继续进行（{2}）。"}},
    {"notice.swap_reminder.title",
     {SwapReminder::kTitle, "Un intercambio necesita Solvenby desbloqueado",
      "Uma troca precisa do Solvenby desbloqueado", "Для обмена нужно разблокировать Solvenby",
      "有一个兑换需要解锁 Solvenby"}},
    {"notice.swap_reminder.due",
     {SwapReminder::kDueBody, "Desbloquea Solvenby ahora para terminar tu intercambio: ya es la hora.",
      "Desbloqueie o Solvenby agora para terminar a sua troca: chegou a hora.",
      "Разблокируйте Solvenby сейчас, чтобы завершить обмен: срок настал.",
      "请立即解锁 Solvenby 以完成你的兑换：已经到期。"}},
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
    {"notice.swap_reminder.soon",
     {"Unlock Solvenby to finish your swap: it needs acting on soon.",
      "Desbloquea Solvenby para terminar tu intercambio: hay que actuar pronto.",
      "Desbloqueie o Solvenby para terminar a sua troca: é preciso agir em breve.",
      "Разблокируйте Solvenby, чтобы завершить обмен: действовать нужно скоро.",
      "请解锁 Solvenby 以完成你的兑换：需要尽快处理。"}},

    // ---- Payments ----
    // Approving a payment of the own coin.
    {"payment.title",
     {"Approve this payment",
      "Aprueba este pago",
      "Aprove este pagamento",
      "Подтвердите этот платёж",
      "批准这笔付款"}},
    // {1} the coin's name.
    {"payment.title.coin",
     {"Approve this {1} payment",
      "Aprueba este pago de {1}",
      "Aprove este pagamento em {1}",
      "Подтвердите этот платёж {1}",
      "批准这笔 {1} 付款"}},
    {"payment.button.send",
     {"Send",
      "Enviar",
      "Enviar",
      "Отправить",
      "发送"}},
    // {1} the amount, {2} the address.
    {"payment.send",
     {"Send {1} to\n{2}",
      "Enviar {1} a\n{2}",
      "Enviar {1} para\n{2}",
      "Отправить {1} на адрес\n{2}",
      "发送 {1} 到\n{2}"}},
    // {1} the network fee, {2} all that leaves.
    {"payment.fee",
     {"Network fee: {1}. In all, {2} leaves this wallet.",
      "Comisión de red: {1}. En total, salen {2} de esta billetera.",
      "Taxa de rede: {1}. No total, saem {2} desta carteira.",
      "Комиссия сети: {1}. Всего из этого кошелька уйдёт {2}.",
      "网络手续费：{1}。总共有 {2} 离开这个钱包。"}},
    {"payment.new_recipient",
     {"This wallet has never paid this address before. Check it.",
      "Esta billetera nunca ha pagado a esta dirección. Revísala.",
      "Esta carteira nunca pagou para este endereço. Verifique-o.",
      "Этот кошелёк ещё никогда не платил на этот адрес. Проверьте его.",
      "这个钱包以前从未向这个地址付过款。请核对。"}},
    {"payment.cant_undo",
     {"Payments can't be undone.",
      "Los pagos no se pueden deshacer.",
      "Pagamentos não podem ser desfeitos.",
      "Платежи нельзя отменить.",
      "付款无法撤销。"}},
    // {1} the address it looks like.
    {"payment.lookalike.paid_or_saved",
     {"Warning: this address looks like {1}, which this wallet has paid or saved, but it is a different address. Check every character.",
      "Atención: esta dirección se parece a {1}, a la que esta billetera ya pagó o que guardó, pero es una dirección distinta. Revisa cada carácter.",
      "Atenção: este endereço se parece com {1}, que esta carteira já pagou ou salvou, mas é um endereço diferente. Verifique cada caractere.",
      "Внимание: этот адрес похож на {1}, на который этот кошелёк уже платил или который сохранил, но это другой адрес. Проверьте каждый символ.",
      "警告：这个地址看起来像这个钱包付过款或保存过的 {1}，但它是另一个地址。请逐个字符核对。"}},
    // {1} the address it looks like.
    {"payment.lookalike.saved",
     {"Warning: this address looks like {1}, which this wallet has saved, but it is a different address. Check every character.",
      "Atención: esta dirección se parece a {1}, que esta billetera guardó, pero es una dirección distinta. Revisa cada carácter.",
      "Atenção: este endereço se parece com {1}, que esta carteira salvou, mas é um endereço diferente. Verifique cada caractere.",
      "Внимание: этот адрес похож на {1}, сохранённый этим кошельком, но это другой адрес. Проверьте каждый символ.",
      "警告：这个地址看起来像这个钱包保存过的 {1}，但它是另一个地址。请逐个字符核对。"}},
    {"payment.price.out_of_date",
     {"Prices are out of date, so your daily limit counts at a safer rate until they update.",
      "Los precios están desactualizados, así que tu límite diario se cuenta a una tasa más segura hasta que se actualicen.",
      "Os preços estão desatualizados, então seu limite diário conta a uma taxa mais segura até que se atualizem.",
      "Цены устарели, поэтому дневной лимит считается по более осторожному курсу, пока они не обновятся.",
      "价格已过时，所以在更新之前，你的每日限额按更稳妥的汇率计算。"}},
    {"payment.price.disputed",
     {"Price sources disagree, so your daily limit counts at a safer rate until they agree.",
      "Las fuentes de precios no coinciden, así que tu límite diario se cuenta a una tasa más segura hasta que coincidan.",
      "As fontes de preço discordam, então seu limite diário conta a uma taxa mais segura até que concordem.",
      "Источники цен расходятся, поэтому дневной лимит считается по более осторожному курсу, пока они не сойдутся.",
      "价格来源说法不一，所以在它们一致之前，你的每日限额按更稳妥的汇率计算。"}},
    {"payment.price.young",
     {"This wallet has only just started tracking this coin's price, so your daily limit counts at a safer rate for its first 3 days.",
      "Esta billetera acaba de empezar a seguir el precio de esta moneda, así que tu límite diario se cuenta a una tasa más segura durante sus primeros 3 días.",
      "Esta carteira acabou de começar a acompanhar o preço desta moeda, então seu limite diário conta a uma taxa mais segura nos primeiros 3 dias.",
      "Этот кошелёк только начал следить за ценой этой монеты, поэтому первые 3 дня дневной лимит считается по более осторожному курсу.",
      "这个钱包刚开始跟踪这种币的价格，所以在最初 3 天里，你的每日限额按更稳妥的汇率计算。"}},
    // {1} the coin's name, {2} how long ago the estimate was made.
    {"payment.fee_guess",
     {"The network fee is a guess: no recent {1} blocks could be read, so it uses the estimate from {2} ago. If it is slow, you can speed it up from History.",
      "La comisión de red es aproximada: no se pudieron leer bloques recientes de {1}, así que usa la estimación de hace {2}. Si va lento, puedes acelerarlo desde el historial.",
      "A taxa de rede é uma estimativa aproximada: não foi possível ler blocos recentes de {1}, então ela usa a estimativa de {2} atrás. Se demorar, você pode acelerar pelo histórico.",
      "Комиссия сети приблизительная: не удалось прочитать свежие блоки {1}, поэтому взята оценка, сделанная {2} назад. Если платёж идёт медленно, его можно ускорить из истории.",
      "网络手续费是估计值：读不到最近的 {1} 区块，所以使用了{2}前的估算。如果较慢，你可以在记录中为它加速。"}},
    {"sol.destination.typo",
     {"this looks like a Bitcoin or Litecoin address with a typo, not a Solana address. Check it: SOL sent to the wrong address can't come back",
      "Parece una dirección de Bitcoin o Litecoin con un error, no una dirección de Solana. Revísala: los SOL enviados a una dirección equivocada no pueden volver.",
      "Isto parece um endereço de Bitcoin ou Litecoin com um erro de digitação, não um endereço de Solana. Verifique: SOL enviado para o endereço errado não volta.",
      "Похоже на адрес Bitcoin или Litecoin с опечаткой, а не на адрес Solana. Проверьте его: SOL, отправленные не на тот адрес, не вернуть.",
      "这看起来像是有笔误的 Bitcoin 或 Litecoin 地址，而不是 Solana 地址。请核对：发到错误地址的 SOL 无法找回。"}},
    {"sol.destination.program",
     {"This address isn't an ordinary wallet's: it may belong to a program, or have a typo that still reads as an address. Check it: SOL sent to the wrong address can't come back.",
      "Esta dirección no es de una billetera corriente: puede pertenecer a un programa, o tener un error que aun así se lee como dirección. Revísala: los SOL enviados a una dirección equivocada no pueden volver.",
      "Este endereço não é de uma carteira comum: pode pertencer a um programa, ou ter um erro de digitação que ainda se lê como endereço. Verifique: SOL enviado para o endereço errado não volta.",
      "Это не адрес обычного кошелька: он может принадлежать программе или содержать опечатку, которая всё равно читается как адрес. Проверьте его: SOL, отправленные не на тот адрес, не вернуть.",
      "这个地址不是普通钱包的地址：它可能属于某个程序，或者有笔误但仍能读作地址。请核对：发到错误地址的 SOL 无法找回。"}},
    // {1} the most the network fee can be, {2} the most that leaves.
    {"payment.fee.at_most",
     {"Network fee: at most {1}. In all, at most {2} leaves this wallet.",
      "Comisión de red: como máximo {1}. En total, salen como máximo {2} de esta billetera.",
      "Taxa de rede: no máximo {1}. No total, saem no máximo {2} desta carteira.",
      "Комиссия сети: не более {1}. Всего из этого кошелька уйдёт не более {2}.",
      "网络手续费：最多 {1}。总共最多有 {2} 离开这个钱包。"}},
    // {1} the most the network fee can be.
    {"payment.fee.paid_in_eth",
     {"Network fee: at most {1}, paid in ETH.",
      "Comisión de red: como máximo {1}, pagada en ETH.",
      "Taxa de rede: no máximo {1}, paga em ETH.",
      "Комиссия сети: не более {1}, оплачивается в ETH.",
      "网络手续费：最多 {1}，以 ETH 支付。"}},
    {"payment.usdc_freeze",
     {"USDC's issuer, Circle, can freeze any address's USDC.",
      "El emisor de USDC, Circle, puede congelar los USDC de cualquier dirección.",
      "O emissor do USDC, a Circle, pode congelar o USDC de qualquer endereço.",
      "Эмитент USDC, Circle, может заморозить USDC на любом адресе.",
      "USDC 的发行方 Circle 可以冻结任何地址上的 USDC。"}},
    {"eth.warning.no_checksum",
     {"this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: ETH sent to the wrong address can't come back",
      "Esta dirección no tiene suma de verificación (sus letras son todas mayúsculas o todas minúsculas), así que no se puede detectar un error. Revisa cada carácter: los ETH enviados a una dirección equivocada no pueden volver.",
      "Este endereço não tem checksum (as letras são todas maiúsculas ou todas minúsculas), então um erro de digitação não pode ser detectado. Verifique cada caractere: ETH enviado para o endereço errado não volta.",
      "У этого адреса нет контрольной суммы (все буквы в одном регистре), поэтому опечатку не поймать. Проверьте каждый символ: ETH, отправленные не на тот адрес, не вернуть.",
      "这个地址没有校验和（字母大小写全都一样），所以无法发现笔误。请逐个字符核对：发到错误地址的 ETH 无法找回。"}},
    // {1} the contract the account handed control to.
    {"eth.warning.delegated",
     {"This Ethereum account has handed control to a contract ({1}). That contract can move its money. If you didn't do this, your recovery phrase may be known to someone else: move your money to a new wallet.",
      "Esta cuenta de Ethereum cedió el control a un contrato ({1}). Ese contrato puede mover su dinero. Si no lo hiciste tú, alguien más podría conocer tus palabras de recuperación: mueve tu dinero a una billetera nueva.",
      "Esta conta Ethereum passou o controle para um contrato ({1}). Esse contrato pode mover o dinheiro dela. Se não foi você, outra pessoa pode conhecer suas palavras de recuperação: mova seu dinheiro para uma carteira nova.",
      "Этот аккаунт Ethereum передал управление контракту ({1}). Этот контракт может распоряжаться его деньгами. Если это сделали не вы, ваши слова восстановления может знать кто-то ещё: переведите деньги в новый кошелёк.",
      "这个 Ethereum 账户已把控制权交给一个合约（{1}）。那个合约可以转移它的资金。如果不是你做的，你的恢复词可能已被别人知道：请把你的钱转到一个新钱包。"}},
    {"eth.warning.contract",
     {"This Ethereum account holds contract code, which can move its money. If you didn't expect this, move your money to a new wallet.",
      "Esta cuenta de Ethereum contiene código de contrato, que puede mover su dinero. Si no lo esperabas, mueve tu dinero a una billetera nueva.",
      "Esta conta Ethereum contém código de contrato, que pode mover o dinheiro dela. Se você não esperava isso, mova seu dinheiro para uma carteira nova.",
      "Этот аккаунт Ethereum содержит код контракта, который может распоряжаться его деньгами. Если вы этого не ожидали, переведите деньги в новый кошелёк.",
      "这个 Ethereum 账户含有合约代码，它可以转移账户的资金。如果你没有预料到这一点，请把你的钱转到一个新钱包。"}},
    // {1} the contract the account handed control to.
    {"eth.warning.no_checksum_delegated",
     {"this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: ETH sent to the wrong address can't come back. This Ethereum account has handed control to a contract ({1}). That contract can move its money. If you didn't do this, your recovery phrase may be known to someone else: move your money to a new wallet.",
      "Esta dirección no tiene suma de verificación (sus letras son todas mayúsculas o todas minúsculas), así que no se puede detectar un error. Revisa cada carácter: los ETH enviados a una dirección equivocada no pueden volver. Esta cuenta de Ethereum cedió el control a un contrato ({1}). Ese contrato puede mover su dinero. Si no lo hiciste tú, alguien más podría conocer tus palabras de recuperación: mueve tu dinero a una billetera nueva.",
      "Este endereço não tem checksum (as letras são todas maiúsculas ou todas minúsculas), então um erro de digitação não pode ser detectado. Verifique cada caractere: ETH enviado para o endereço errado não volta. Esta conta Ethereum passou o controle para um contrato ({1}). Esse contrato pode mover o dinheiro dela. Se não foi você, outra pessoa pode conhecer suas palavras de recuperação: mova seu dinheiro para uma carteira nova.",
      "У этого адреса нет контрольной суммы (все буквы в одном регистре), поэтому опечатку не поймать. Проверьте каждый символ: ETH, отправленные не на тот адрес, не вернуть. Этот аккаунт Ethereum передал управление контракту ({1}). Этот контракт может распоряжаться его деньгами. Если это сделали не вы, ваши слова восстановления может знать кто-то ещё: переведите деньги в новый кошелёк.",
      "这个地址没有校验和（字母大小写全都一样），所以无法发现笔误。请逐个字符核对：发到错误地址的 ETH 无法找回。这个 Ethereum 账户已把控制权交给一个合约（{1}）。那个合约可以转移它的资金。如果不是你做的，你的恢复词可能已被别人知道：请把你的钱转到一个新钱包。"}},
    {"eth.warning.no_checksum_contract",
     {"this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: ETH sent to the wrong address can't come back. This Ethereum account holds contract code, which can move its money. If you didn't expect this, move your money to a new wallet.",
      "Esta dirección no tiene suma de verificación (sus letras son todas mayúsculas o todas minúsculas), así que no se puede detectar un error. Revisa cada carácter: los ETH enviados a una dirección equivocada no pueden volver. Esta cuenta de Ethereum contiene código de contrato, que puede mover su dinero. Si no lo esperabas, mueve tu dinero a una billetera nueva.",
      "Este endereço não tem checksum (as letras são todas maiúsculas ou todas minúsculas), então um erro de digitação não pode ser detectado. Verifique cada caractere: ETH enviado para o endereço errado não volta. Esta conta Ethereum contém código de contrato, que pode mover o dinheiro dela. Se você não esperava isso, mova seu dinheiro para uma carteira nova.",
      "У этого адреса нет контрольной суммы (все буквы в одном регистре), поэтому опечатку не поймать. Проверьте каждый символ: ETH, отправленные не на тот адрес, не вернуть. Этот аккаунт Ethereum содержит код контракта, который может распоряжаться его деньгами. Если вы этого не ожидали, переведите деньги в новый кошелёк.",
      "这个地址没有校验和（字母大小写全都一样），所以无法发现笔误。请逐个字符核对：发到错误地址的 ETH 无法找回。这个 Ethereum 账户含有合约代码，它可以转移账户的资金。如果你没有预料到这一点，请把你的钱转到一个新钱包。"}},
    // {1} the amount, {2} the wallet's own address.
    {"payment.move_own",
     {"Move {1} to this wallet's own address\n{2}",
      "Mover {1} a una dirección propia de esta billetera\n{2}",
      "Mover {1} para um endereço desta própria carteira\n{2}",
      "Переместить {1} на собственный адрес этого кошелька\n{2}",
      "将 {1} 转到这个钱包自己的地址\n{2}"}},
    // {1} the network fee.
    {"payment.money_stays",
     {"The money stays in this wallet; only the network fee, {1}, is spent.",
      "El dinero se queda en esta billetera; solo se gasta la comisión de red, {1}.",
      "O dinheiro fica nesta carteira; só a taxa de rede, {1}, é gasta.",
      "Деньги остаются в этом кошельке; тратится только комиссия сети, {1}.",
      "钱留在这个钱包里；只花掉网络手续费 {1}。"}},
    // {1} the address it looks like.
    {"payment.lookalike.knows",
     {"Warning: this address looks like {1}, which this wallet knows, but it is a different address. Check every character.",
      "Atención: esta dirección se parece a {1}, que esta billetera conoce, pero es una dirección distinta. Revisa cada carácter.",
      "Atenção: este endereço se parece com {1}, que esta carteira conhece, mas é um endereço diferente. Verifique cada caractere.",
      "Внимание: этот адрес похож на {1}, известный этому кошельку, но это другой адрес. Проверьте каждый символ.",
      "警告：这个地址看起来像这个钱包认识的 {1}，但它是另一个地址。请逐个字符核对。"}},
    {"payment.button.move",
     {"Move",
      "Mover",
      "Mover",
      "Переместить",
      "转移"}},
    // {1} the most the network fee can be, {2} the most that leaves.
    {"xmr.fee",
     {"Network fee: at most {1}, usually far less. In all, at most {2} leaves this wallet.",
      "Comisión de red: como máximo {1}, normalmente mucho menos. En total, salen como máximo {2} de esta billetera.",
      "Taxa de rede: no máximo {1}, geralmente bem menos. No total, saem no máximo {2} desta carteira.",
      "Комиссия сети: не более {1}, обычно намного меньше. Всего из этого кошелька уйдёт не более {2}.",
      "网络手续费：最多 {1}，通常少得多。总共最多有 {2} 离开这个钱包。"}},
    {"xmr.speed.slower",
     {"Fee speed: Slower (a lower fee; it may take longer).",
      "Velocidad de la comisión: más lenta (una comisión menor; puede tardar más).",
      "Velocidade da taxa: mais lenta (uma taxa menor; pode demorar mais).",
      "Скорость комиссии: медленнее (комиссия ниже; может занять больше времени).",
      "手续费速度：较慢（手续费较低；可能需要更久）。"}},
    {"xmr.speed.faster",
     {"Fee speed: Faster (a higher fee).",
      "Velocidad de la comisión: más rápida (una comisión mayor).",
      "Velocidade da taxa: mais rápida (uma taxa maior).",
      "Скорость комиссии: быстрее (комиссия выше).",
      "手续费速度：较快（手续费较高）。"}},
    {"xmr.faster_capped",
     {"Monero's network fee for Faster is above the most this wallet pays per unit of size right now, so this payment pays that most and may take longer than Faster usually does.",
      "La comisión de red de Monero para «más rápida» supera ahora lo máximo que esta billetera paga por unidad de tamaño, así que este pago paga ese máximo y puede tardar más de lo habitual.",
      "A taxa de rede do Monero para \"mais rápida\" está acima do máximo que esta carteira paga por unidade de tamanho agora, então este pagamento paga esse máximo e pode demorar mais do que o normal.",
      "Комиссия сети Monero для «быстрее» сейчас выше максимума, который этот кошелёк платит за единицу размера, поэтому платёж заплатит этот максимум и может идти дольше обычного.",
      "Monero 现在“较快”的网络手续费高于这个钱包按单位大小所付的上限，所以这笔付款按上限支付，可能比通常的“较快”更久。"}},
    {"xmr.payment_id",
     {"This address includes a payment ID, as exchanges use to tell their customers apart. Check it is the one they gave you.",
      "Esta dirección incluye un ID de pago, como los que usan los exchanges para distinguir a sus clientes. Comprueba que sea el que te dieron.",
      "Este endereço inclui um ID de pagamento, como as corretoras usam para distinguir seus clientes. Verifique se é o que lhe deram.",
      "Этот адрес содержит идентификатор платежа — такие биржи используют, чтобы различать клиентов. Проверьте, что это тот, который вам дали.",
      "这个地址包含付款 ID，交易所用它来区分客户。请确认它就是对方给你的那个。"}},
    // How long ago an estimate was made, after "from" and before "ago".
    {"age.a_minute", {"a minute", "un minuto", "um minuto", "минуту", "一分钟"}},
    {"age.minutes",
     {"{1|# minute|# minutes}", "{1|# minuto|# minutos}", "{1|# minuto|# minutos}", "{1|# минуту|# минуты|# минут}",
      "{1|# 分钟}"}},
    {"age.hours",
     {"{1|# hour|# hours}", "{1|# hora|# horas}", "{1|# hora|# horas}", "{1|# час|# часа|# часов}", "{1|# 小时}"}},

    // ---- Starting a swap ----
    {"swap.start.title",
     {"Start this swap", "Iniciar este intercambio", "Iniciar esta troca", "Начать этот обмен", "开始这次兑换"}},
    {"swap.start.button",
     {"Start swap", "Iniciar el intercambio", "Iniciar a troca", "Начать обмен", "开始兑换"}},
    // {1} what is given, {2} what is got.
    {"swap.start.swap",
     {"Swap {1} for {2}.", "Intercambiar {1} por {2}.", "Trocar {1} por {2}.", "Обменять {1} на {2}.",
      "用 {1} 兑换 {2}。"}},
    // {1} the coin given.
    {"swap.start.locked_now",
     {"Your {1} is locked now, as a payment to a new address. It counts against your sending limit.",
      "Tus {1} se bloquean ahora, como un pago a una dirección nueva. Cuenta para tu límite de envío.",
      "Seus {1} são bloqueados agora, como um pagamento para um endereço novo. Isso conta no seu limite de envio.",
      "Ваши {1} блокируются сейчас — как платёж на новый адрес. Это учитывается в лимите отправки.",
      "你的 {1} 现在就会被锁定，作为一笔付往新地址的付款。它计入你的发送限额。"}},
    // {1} the coin given, {2} the coin got.
    {"swap.start.locked_later",
     {"Your {1} is locked automatically once their {2} is locked and final, as a payment to a new address. It "
      "counts against your sending limit.",
      "Tus {1} se bloquean automáticamente cuando sus {2} estén bloqueados y sean definitivos, como un pago a una "
      "dirección nueva. Cuenta para tu límite de envío.",
      "Seus {1} são bloqueados automaticamente quando os {2} da outra pessoa estiverem bloqueados e definitivos, "
      "como um pagamento para um endereço novo. Isso conta no seu limite de envio.",
      "Ваши {1} блокируются автоматически, как только их {2} будут заблокированы и станут окончательными, — как "
      "платёж на новый адрес. Это учитывается в лимите отправки.",
      "一旦对方的 {2} 被锁定并最终确认，你的 {1} 会自动锁定，作为一笔付往新地址的付款。它计入你的发送限额。"}},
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
    // {1} the coin given; its lock ends as it starts.
    {"swap.start.keep_open.now",
     {"Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person disappears, your {1} "
      "comes back by itself after the lock ends (now), less network fees.",
      "Mantén Solvenby abierto hasta que el intercambio diga Hecho (normalmente de 1 a 2 horas). Si la otra persona "
      "desaparece, tus {1} vuelven solos cuando termina el bloqueo (ahora), menos las comisiones de red.",
      "Mantenha o Solvenby aberto até a troca dizer Concluída (geralmente de 1 a 2 horas). Se a outra pessoa sumir, "
      "seus {1} voltam sozinhos quando o bloqueio terminar (agora), menos as taxas de rede.",
      "Не закрывайте Solvenby, пока обмен не покажет «Готово» (обычно 1–2 часа). Если другой участник пропадёт, "
      "ваши {1} вернутся сами, когда закончится блокировка (сейчас), за вычетом комиссий сети.",
      "请保持 Solvenby 打开，直到兑换显示“完成”（通常 1 到 2 小时）。如果对方消失，锁定结束后（现在）你的 {1} "
      "会自动退回，扣除网络手续费。"}},
    // {1} the coin given, {2} its lock's network fee, {3} the amount given,
    // {4} the coin got, {5} the network fee of collecting it, {6} the amount got.
    {"swap.start.fees",
     {"Network fees: each side pays its own. Locking your {1} costs a network fee of about {2} on top of the {3}; "
      "collecting their {4} costs about {5}, which comes out of the {6} you receive. Done shows what really arrived.",
      "Comisiones de red: cada parte paga las suyas. Bloquear tus {1} cuesta una comisión de red de unos {2} además "
      "de los {3}; cobrar sus {4} cuesta unos {5}, que salen de los {6} que recibes. Hecho muestra lo que llegó de "
      "verdad.",
      "Taxas de rede: cada lado paga as suas. Bloquear seus {1} custa uma taxa de rede de cerca de {2} além dos {3}; "
      "receber os {4} da outra pessoa custa cerca de {5}, que saem dos {6} que você recebe. Concluída mostra o que "
      "realmente chegou.",
      "Комиссии сети: каждая сторона платит свои. Блокировка ваших {1} стоит комиссию сети около {2} сверх {3}; "
      "получение их {4} стоит около {5}, которые вычитаются из {6}, что вы получите. «Готово» покажет, что пришло "
      "на самом деле.",
      "网络手续费：双方各付各的。锁定你的 {1} 约需 {2} 的网络手续费，在 {3} 之外另付；收取对方的 {4} 约需 "
      "{5}，从你收到的 {6} 中扣除。“完成”会显示实际到账的数额。"}},
    // {1} the coin given, {2} taking it back's network fee, {3} the amount
    // given.
    {"swap.start.refund",
     {"If the swap doesn't finish, taking your {1} back costs about {2}, which comes out of the {3} that comes back.",
      "Si el intercambio no termina, recuperar tus {1} cuesta unos {2}, que salen de los {3} que vuelven.",
      "Se a troca não terminar, recuperar seus {1} custa cerca de {2}, que saem dos {3} que voltam.",
      "Если обмен не завершится, возврат ваших {1} стоит около {2}, которые вычитаются из возвращаемых {3}.",
      "如果兑换没有完成，取回你的 {1} 约需 {2}，从退回的 {3} 中扣除。"}},
    // {1} the coin given, {2} the amount given, {3} the coin got, {4} the
    // amount got; the fees not reckoned.
    {"swap.start.fees_unknown",
     {"Network fees: each side pays its own. Locking your {1} costs one on top of the {2}; collecting their {3} "
      "costs one that comes out of the {4} you receive. Done shows what really arrived.",
      "Comisiones de red: cada parte paga las suyas. Bloquear tus {1} cuesta una además de los {2}; cobrar sus {3} "
      "cuesta una que sale de los {4} que recibes. Hecho muestra lo que llegó de verdad.",
      "Taxas de rede: cada lado paga as suas. Bloquear seus {1} custa uma além dos {2}; receber os {3} da outra "
      "pessoa custa uma que sai dos {4} que você recebe. Concluída mostra o que realmente chegou.",
      "Комиссии сети: каждая сторона платит свои. Блокировка ваших {1} стоит одну комиссию сверх {2}; получение их "
      "{3} стоит одну, которая вычитается из {4}, что вы получите. «Готово» покажет, что пришло на самом деле.",
      "网络手续费：双方各付各的。锁定你的 {1} 需要在 {2} 之外再付一笔；收取对方的 {3} 需要一笔，从你收到的 {4} "
      "中扣除。“完成”会显示实际到账的数额。"}},
    {"swap.start.nobody",
     {"Nobody, including Solvenby, can take the locked coins.",
      "Nadie, ni siquiera Solvenby, puede tomar las monedas bloqueadas.",
      "Ninguém, nem mesmo o Solvenby, pode pegar as moedas bloqueadas.",
      "Никто, включая Solvenby, не может забрать заблокированные монеты.",
      "任何人（包括 Solvenby）都无法拿走锁定的币。"}},

    // ---- Posting a swap offer ----
    {"offer.post.title",
     {"Post this swap offer", "Publicar esta oferta de intercambio", "Publicar esta oferta de troca",
      "Разместить это предложение обмена", "发布这个兑换报价"}},
    {"offer.post.button",
     {"Pay and post", "Pagar y publicar", "Pagar e publicar", "Оплатить и разместить", "支付并发布"}},
    // {1} what is offered, {2} what is asked, {3} the hours it stays up.
    {"offer.post.offer",
     {"Offer {1} for {2}, on the public swap board, for {3|# hour|# hours}.",
      "Ofrecer {1} por {2} en el tablón público de intercambios, durante {3|# hora|# horas}.",
      "Oferecer {1} por {2} no mural público de trocas, por {3|# hora|# horas}.",
      "Предложить {1} за {2} на общей доске обменов на {3|# час|# часа|# часов}.",
      "在公开的兑换板上用 {1} 换 {2}，挂出 {3|# 小时}。"}},
    // {1} the posting fee, {2} its payment's network fee, {3} both.
    {"offer.post.cost",
     {"Posting costs {1}, paid to the Solvenby dev fund, and a network fee of {2} for its payment: {3} leaves your "
      "wallet. It isn't refunded.",
      "Publicar cuesta {1}, que van al fondo de desarrollo de Solvenby, más una comisión de red de {2} por ese pago: "
      "salen {3} de tu billetera. No se reembolsa.",
      "Publicar custa {1}, pagos ao fundo de desenvolvimento do Solvenby, mais uma taxa de rede de {2} por esse "
      "pagamento: saem {3} da sua carteira. Não é devolvido.",
      "Размещение стоит {1}, они идут в фонд разработки Solvenby, плюс комиссия сети {2} за этот платёж: из вашего "
      "кошелька уйдёт {3}. Плата не возвращается.",
      "发布需支付 {1}，付给 Solvenby 开发基金，另加这笔付款的网络手续费 {2}：共有 {3} 离开你的钱包。不予退还。"}},
    {"offer.post.locks_nothing",
     {"Posting locks nothing. When someone accepts, you confirm before anything is locked.",
      "Publicar no bloquea nada. Cuando alguien acepte, confirmarás antes de que se bloquee nada.",
      "Publicar não bloqueia nada. Quando alguém aceitar, você confirma antes de qualquer coisa ser bloqueada.",
      "Размещение ничего не блокирует. Когда кто-то примет предложение, вы подтвердите его до того, как что-либо "
      "будет заблокировано.",
      "发布不会锁定任何东西。有人接受时，你会在锁定任何东西之前先确认。"}},
    {"offer.post.keep_open",
     {"Keep Solvenby open while your offer is up: people can only take it while your wallet is online.",
      "Mantén Solvenby abierto mientras tu oferta esté publicada: solo pueden tomarla mientras tu billetera esté en "
      "línea.",
      "Mantenha o Solvenby aberto enquanto sua oferta estiver publicada: só é possível aceitá-la enquanto sua "
      "carteira estiver online.",
      "Не закрывайте Solvenby, пока ваше предложение размещено: его можно принять, только пока ваш кошелёк в сети.",
      "报价挂出期间请保持 Solvenby 打开：只有你的钱包在线时别人才能接受它。"}},

    // ---- The test market ----
    {"market.order.title",
     {"Order in the test market", "Orden en el mercado de prueba", "Ordem no mercado de teste",
      "Ордер на тестовом рынке", "测试市场中的订单"}},
    {"market.trade.title",
     {"Trade in the test market", "Operación en el mercado de prueba", "Negociação no mercado de teste",
      "Сделка на тестовом рынке", "测试市场中的交易"}},
    {"market.order.button", {"Place order", "Colocar la orden", "Enviar a ordem", "Разместить ордер", "下单"}},
    {"market.trade.button", {"Trade", "Operar", "Negociar", "Обменять", "交易"}},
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
    // {1} paid, {2} the least received.
    {"market.trade.detail",
     {"Trade {1} for at least {2}, from your test balance." TEST_COINS_EN,
      "Cambiar {1} por al menos {2}, de tu saldo de prueba." TEST_COINS_ES,
      "Trocar {1} por pelo menos {2}, do seu saldo de teste." TEST_COINS_PT,
      "Обменять {1} минимум на {2} из вашего тестового баланса." TEST_COINS_RU,
      "用你的测试余额把 {1} 换成至少 {2}。" TEST_COINS_ZH}},

    // ---- Linking the pool ----
    {"pool.link.title",
     {"Link your addresses to the pool", "Vincular tus direcciones al pool", "Vincular seus endereços ao pool",
      "Привязать ваши адреса к пулу", "把你的地址关联到矿池"}},
    {"pool.link.button",
     {"Sign and link", "Firmar y vincular", "Assinar e vincular", "Подписать и привязать", "签署并关联"}},
    {"pool.link.intro",
     {"Sign this message with your mining address, so the pool pays the Bitcoin and Litecoin your mining machines "
      "earn to this wallet:",
      "Firmar este mensaje con tu dirección de minería, para que el pool pague a esta billetera los Bitcoin y "
      "Litecoin que ganan tus máquinas de minería:",
      "Assinar esta mensagem com o seu endereço de mineração, para que o pool pague a esta carteira os Bitcoin e "
      "Litecoin que suas máquinas de mineração ganham:",
      "Подписать это сообщение вашим адресом майнинга, чтобы пул выплачивал на этот кошелёк Bitcoin и Litecoin, "
      "которые зарабатывают ваши майнинг-машины:",
      "用你的挖矿地址签署这条消息，让矿池把你的矿机赚到的 Bitcoin 和 Litecoin 支付到这个钱包："}},
    // {1} the words to sign, as they are.
    {"pool.link.words",
     {"\u201C{1}\u201D", "\u201C{1}\u201D", "\u201C{1}\u201D", "\u201C{1}\u201D", "\u201C{1}\u201D"}},
    {"pool.link.private",
     {"It can't move money. The pool doesn't show these addresses to people who ask about your mining address.",
      "No puede mover dinero. El pool no muestra estas direcciones a quien pregunte por tu dirección de minería.",
      "Ela não pode mover dinheiro. O pool não mostra estes endereços a quem perguntar pelo seu endereço de "
      "mineração.",
      "Она не может перевести деньги. Пул не показывает эти адреса тем, кто спрашивает о вашем адресе майнинга.",
      "它不能转移资金。矿池不会把这些地址展示给查询你的挖矿地址的人。"}},
    {"pool.link.unencrypted",
     {"It can't move money. The pool doesn't show these addresses to people who ask about your mining address, but "
      "this pool's link travels unencrypted, so someone watching the connection could see it.",
      "No puede mover dinero. El pool no muestra estas direcciones a quien pregunte por tu dirección de minería, pero "
      "el vínculo con este pool viaja sin cifrar, así que alguien que vigile la conexión podría verlo.",
      "Ela não pode mover dinheiro. O pool não mostra estes endereços a quem perguntar pelo seu endereço de "
      "mineração, mas o vínculo com este pool trafega sem criptografia, então alguém observando a conexão poderia "
      "vê-lo.",
      "Она не может перевести деньги. Пул не показывает эти адреса тем, кто спрашивает о вашем адресе майнинга, но "
      "привязка к этому пулу передаётся без шифрования, так что её может увидеть тот, кто следит за соединением.",
      "它不能转移资金。矿池不会把这些地址展示给查询你的挖矿地址的人，但这个矿池的关联以未加密方式传输，监视连接的人可能会"
      "看到。"}},
    // ---- Signing a message ----
    {"sign.title",
     {"Sign a message", "Firmar un mensaje", "Assinar uma mensagem", "Подписать сообщение", "签署消息"}},
    {"sign.button", {"Sign", "Firmar", "Assinar", "Подписать", "签署"}},
    // {1} the address that signs.
    {"sign.with_address",
     {"Sign this message with your address\n{1}",
      "Firmar este mensaje con tu dirección\n{1}",
      "Assinar esta mensagem com o seu endereço\n{1}",
      "Подписать это сообщение вашим адресом\n{1}",
      "用你的地址签署这条消息\n{1}"}},
    // {1} the words as shown, exactly as the user gave them.
    {"sign.words",
     {"\u201C{1}\u201D", "\u201C{1}\u201D", "\u201C{1}\u201D", "\u201C{1}\u201D", "\u201C{1}\u201D"}},
    {"sign.hidden_characters",
     {"It also holds hidden or control characters, not shown here, that will be signed too. If you didn't put them "
      "there, don't sign it.",
      "También contiene caracteres ocultos o de control, que no se muestran aquí y que también se firmarán. Si no "
      "los pusiste tú, no lo firmes.",
      "Ela também contém caracteres ocultos ou de controle, não mostrados aqui, que também serão assinados. Se não "
      "foi você quem os colocou, não assine.",
      "В нём также есть скрытые или управляющие символы, не показанные здесь, которые тоже будут подписаны. Если вы "
      "их не вставляли, не подписывайте.",
      "它还包含未在这里显示的隐藏字符或控制字符，它们也会被签署。如果不是你放进去的，请不要签署。"}},
    {"sign.claim",
     {"A signature can't move money, but it can be used to claim you agreed to these words. Only sign words you "
      "wrote yourself.",
      "Una firma no puede mover dinero, pero puede usarse para afirmar que aceptaste estas palabras. Firma solo "
      "palabras que escribiste tú.",
      "Uma assinatura não move dinheiro, mas pode ser usada para alegar que você concordou com estas palavras. "
      "Assine só palavras que você mesmo escreveu.",
      "Подпись не может перевести деньги, но ею можно доказывать, что вы согласились с этими словами. Подписывайте "
      "только слова, которые написали сами.",
      "签名不能转移资金，但可以被用来声称你同意了这些话。只签署你自己写的话。"}},
    // ---- Staking and unstaking ----
    {"stake.title",
     {"Approve staking", "Aprueba el staking", "Aprove o staking", "Подтвердите стейкинг", "批准质押"}},
    {"unstake.title",
     {"Approve unstaking", "Aprueba retirar el stake", "Aprove a retirada do stake", "Подтвердите вывод из стейкинга",
      "批准取消质押"}},
    {"stake.button", {"Stake", "Hacer staking", "Fazer staking", "Застейкать", "质押"}},
    {"unstake.button", {"Unstake", "Retirar stake", "Retirar stake", "Вывести из стейкинга", "取消质押"}},
    // {1} the amount staked, {2} the wait for it to unlock.
    {"stake.detail",
     {"Stake {1}: it stays in this wallet but is locked until you unstake it, and unlocking then takes about {2} or "
      "more.",
      "Hacer staking con {1}: se quedan en esta billetera, pero bloqueados hasta que retires el stake, y "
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
    // {1} the owner's stake.
    {"unstake.inheritance",
     {"Inheritance plan: unstake the owner's stake of {1}, so it can be claimed later. It stays in the plan.",
      "Plan de herencia: retirar el stake del titular, {1}, para que se pueda reclamar más adelante. Sigue en el "
      "plan.",
      "Plano de herança: retirar o stake do titular, {1}, para que possa ser reivindicado depois. Continua no plano.",
      "План наследования: вывести из стейкинга ставку владельца, {1}, чтобы её можно было получить позже. Она "
      "остаётся в плане.",
      "继承计划：解除所有者 {1} 的质押，以便日后领取。它仍留在计划中。"}},
    // {1} the network fee of a step that moves no coins.
    {"step.fee",
     {"Network fee: {1}.", "Comisión de red: {1}.", "Taxa de rede: {1}.", "Комиссия сети: {1}.",
      "网络手续费：{1}。"}},
    // ---- Votes and helper nodes ----
    {"votes.take_back.title",
     {"Approve taking votes back", "Aprueba recuperar los votos", "Aprove retomar os votos",
      "Подтвердите возврат голосов", "批准收回投票权"}},
    {"votes.take_back.button", {"Take back", "Recuperar", "Retomar", "Вернуть", "收回"}},
    // {1} how many stakes.
    {"votes.take_back",
     {"Take {1|=1:this stake|these # stakes}'s block votes back: this wallet signs them again while it is open.",
      "Recuperar los votos de bloque {1|=1:de este stake|de estos # stakes}: esta billetera vuelve a firmarlos "
      "mientras esté abierta.",
      "Retomar os votos de bloco {1|=1:deste stake|destes # stakes}: esta carteira volta a assiná-los enquanto "
      "estiver aberta.",
      "Вернуть голоса за блоки {1|=1:этой ставки|этих ставок (#)}: этот кошелёк снова подписывает их, пока он "
      "открыт.",
      "收回{1|=1:这个质押|这 # 个质押}的区块投票权：这个钱包在打开时会重新签署它们。"}},
    {"votes.hand_over.title",
     {"Approve handing votes to a helper", "Aprueba ceder los votos a un ayudante",
      "Aprove entregar os votos a um ajudante", "Подтвердите передачу голосов помощнику", "批准把投票权交给助手"}},
    {"votes.hand_over.button",
     {"Hand over votes", "Ceder los votos", "Entregar os votos", "Передать голоса", "交出投票权"}},
    // {1} how many stakes, {2} the helper's name and key. The key is cut
    // short with an ellipsis, which ends its sentence without a full stop.
    {"votes.hand_over",
     {"Hand {1|=1:this stake|these # stakes}'s block votes to {2} Your coins stay in this wallet and only you can "
      "unstake them. {2} signs the votes and keeps its commission from each vote's reward. You can take the votes "
      "back at any time.",
      "Ceder los votos de bloque {1|=1:de este stake|de estos # stakes} a {2} Tus monedas se quedan en esta "
      "billetera y solo tú puedes retirar su stake. {2} firma los votos y se queda su comisión de la recompensa de "
      "cada voto. Puedes recuperar los votos en cualquier momento.",
      "Entregar os votos de bloco {1|=1:deste stake|destes # stakes} a {2} Suas moedas ficam nesta carteira e só "
      "você pode retirar o stake. {2} assina os votos e fica com a comissão da recompensa de cada voto. Você pode "
      "retomar os votos a qualquer momento.",
      "Передать голоса за блоки {1|=1:этой ставки|этих ставок (#)} помощнику {2} Монеты остаются в этом кошельке, "
      "и вывести их из стейкинга можете только вы. {2} подписывает голоса и берёт свою комиссию с награды за каждый "
      "голос. Голоса можно вернуть в любой момент.",
      "把{1|=1:这个质押|这 # 个质押}的区块投票权交给 {2}。你的币留在这个钱包里，只有你能取消质押。{2} "
      "签署投票，并从每次投票的奖励中收取佣金。你可以随时收回投票权。"}},
    {"helper.register.title",
     {"Register your helper node", "Registrar tu nodo ayudante", "Registrar o seu nó ajudante",
      "Зарегистрировать ваш узел-помощник", "注册你的助手节点"}},
    {"helper.update.title",
     {"Change your helper node's terms", "Cambiar las condiciones de tu nodo ayudante",
      "Alterar as condições do seu nó ajudante", "Изменить условия вашего узла-помощника", "更改你的助手节点的条款"}},
    {"helper.retire.title",
     {"Retire your helper node", "Retirar tu nodo ayudante", "Aposentar o seu nó ajudante",
      "Вывести из работы ваш узел-помощник", "停用你的助手节点"}},
    // {1} the commission, {2} where it is paid, {3} the network fee.
    {"helper.register.detail",
     {"Register your helper node. Commission {1}, paid to {2}. The network fee is {3}; no coins move otherwise.",
      "Registrar tu nodo ayudante. Comisión del {1}, pagada a {2}. La comisión de red es de {3}; no se mueven otras "
      "monedas.",
      "Registrar o seu nó ajudante. Comissão de {1}, paga para {2}. A taxa de rede é de {3}; nenhuma outra moeda se "
      "move.",
      "Зарегистрировать ваш узел-помощник. Комиссия {1}, выплачивается на {2}. Комиссия сети — {3}; других движений "
      "монет нет.",
      "注册你的助手节点。佣金 {1}，支付到 {2}。网络手续费为 {3}；不会移动其他币。"}},
    {"helper.update.detail",
     {"Change your helper node's terms. Commission {1}, paid to {2}. The network fee is {3}; no coins move otherwise.",
      "Cambiar las condiciones de tu nodo ayudante. Comisión del {1}, pagada a {2}. La comisión de red es de {3}; no "
      "se mueven otras monedas.",
      "Alterar as condições do seu nó ajudante. Comissão de {1}, paga para {2}. A taxa de rede é de {3}; nenhuma "
      "outra moeda se move.",
      "Изменить условия вашего узла-помощника. Комиссия {1}, выплачивается на {2}. Комиссия сети — {3}; других "
      "движений монет нет.",
      "更改你的助手节点的条款。佣金 {1}，支付到 {2}。网络手续费为 {3}；不会移动其他币。"}},
    // {1} the network fee.
    {"helper.retire.detail",
     {"Retire your helper node. The network fee is {1}; no coins move otherwise.",
      "Retirar tu nodo ayudante. La comisión de red es de {1}; no se mueven otras monedas.",
      "Aposentar o seu nó ajudante. A taxa de rede é de {1}; nenhuma outra moeda se move.",
      "Вывести из работы ваш узел-помощник. Комиссия сети — {1}; других движений монет нет.",
      "停用你的助手节点。网络手续费为 {1}；不会移动其他币。"}},
    // ---- Faster payments ----
    {"speed_up.title",
     {"Speed up this payment", "Acelerar este pago", "Acelerar este pagamento", "Ускорить этот платёж",
      "加速这笔付款"}},
    {"speed_up.title.litecoin",
     {"Speed up this Litecoin payment", "Acelerar este pago de Litecoin", "Acelerar este pagamento em Litecoin",
      "Ускорить этот платёж Litecoin", "加速这笔 Litecoin 付款"}},
    {"speed_up.button", {"Speed up", "Acelerar", "Acelerar", "Ускорить", "加速"}},
    // {1} the payment, {2} its address.
    {"speed_up.twin",
     {"Pay a higher network fee so {1} to\n{2}\nconfirms sooner.",
      "Pagar una comisión de red más alta para que {1} a\n{2}\nse confirme antes.",
      "Pagar uma taxa de rede maior para que {1} para\n{2}\nconfirme mais cedo.",
      "Заплатить более высокую комиссию сети, чтобы {1} на адрес\n{2}\nподтвердились быстрее.",
      "支付更高的网络手续费，让发往\n{2}\n的 {1} 更快确认。"}},
    // {1} the fee the faster payment pays.
    {"speed_up.new_fee",
     {"New network fee: {1}.", "Nueva comisión de red: {1}.", "Nova taxa de rede: {1}.", "Новая комиссия сети: {1}.",
      "新的网络手续费：{1}。"}},
    {"speed_up.unchanged",
     {"The payment itself doesn't change.", "El pago en sí no cambia.", "O pagamento em si não muda.",
      "Сам платёж не меняется.", "付款本身不变。"}},
    // ---- An Ethereum payment sped up or cancelled ----
    {"eth.speed_up.title",
     {"Approve a higher fee", "Aprueba una comisión más alta", "Aprove uma taxa maior",
      "Подтвердите более высокую комиссию", "批准更高的手续费"}},
    {"eth.cancel.title",
     {"Approve cancelling this payment", "Aprueba cancelar este pago", "Aprove o cancelamento deste pagamento",
      "Подтвердите отмену этого платежа", "批准取消这笔付款"}},
    {"eth.cancel.button",
     {"Cancel payment", "Cancelar el pago", "Cancelar o pagamento", "Отменить платёж", "取消付款"}},
    // {1} the payment, {2} its address.
    {"eth.speed_up",
     {"Speed up the payment of {1} to\n{2}\nwith a higher fee.",
      "Acelerar el pago de {1} a\n{2}\ncon una comisión más alta.",
      "Acelerar o pagamento de {1} para\n{2}\ncom uma taxa maior.",
      "Ускорить платёж {1} на адрес\n{2}\nс более высокой комиссией.",
      "用更高的手续费加速发往\n{2}\n的 {1} 付款。"}},
    // {1} the payment, {2} its address.
    {"eth.cancel",
     {"Cancel the payment of {1} to\n{2}", "Cancelar el pago de {1} a\n{2}", "Cancelar o pagamento de {1} para\n{2}",
      "Отменить платёж {1} на адрес\n{2}", "取消发往以下地址的 {1} 付款\n{2}"}},
    {"eth.cancel.how",
     {"In its place, this wallet pays itself nothing. If the cancel is in a block first, the payment never happens; "
      "if the payment is first, the cancel does nothing.",
      "En su lugar, esta billetera se paga nada a sí misma. Si la cancelación entra antes en un bloque, el pago "
      "nunca ocurre; si el pago va primero, la cancelación no hace nada.",
      "No lugar dele, esta carteira paga nada a si mesma. Se o cancelamento entrar primeiro em um bloco, o pagamento "
      "nunca acontece; se o pagamento vier primeiro, o cancelamento não faz nada.",
      "Вместо него этот кошелёк платит сам себе ноль. Если отмена первой попадёт в блок, платёж не состоится; если "
      "первым будет платёж, отмена ничего не сделает.",
      "作为替代，这个钱包向自己支付零。如果取消先进入区块，这笔付款就不会发生；如果付款在先，取消不起作用。"}},
    // {1} the most the new fee can be, {2} how much more of it counts.
    {"eth.replace.fee",
     {"New network fee: at most {1} ({2} more counts against today's limit).",
      "Nueva comisión de red: como máximo {1} ({2} más cuentan para el límite de hoy).",
      "Nova taxa de rede: no máximo {1} ({2} a mais contam para o limite de hoje).",
      "Новая комиссия сети: не более {1} (ещё {2} учитываются в сегодняшнем лимите).",
      "新的网络手续费：最多 {1}（多出的 {2} 计入今天的限额）。"}},
    // ---- Finality signing ----
    {"finality.title",
     {"Turn on finality signing", "Activar la firma de finalidad", "Ativar a assinatura de finalidade",
      "Включить подписание финальности", "开启最终性签名"}},
    {"finality.button", {"Turn on", "Activar", "Ativar", "Включить", "开启"}},
    {"finality.sign_here",
     {"Sign finality votes with this wallet's stakes on this computer.",
      "Firmar votos de finalidad con los stakes de esta billetera en esta computadora.",
      "Assinar votos de finalidade com os stakes desta carteira neste computador.",
      "Подписывать голоса финальности ставками этого кошелька на этом компьютере.",
      "在这台电脑上用这个钱包的质押签署最终性投票。"}},
    {"finality.only_one_computer",
     {"Sign here only if no other computer with your recovery words signs. If two computers sign at once, your stake "
      "can be burned, and burned coins can't be recovered.",
      "Firma aquí solo si ninguna otra computadora con tus palabras de recuperación firma. Si dos computadoras "
      "firman a la vez, tu stake puede quemarse, y las monedas quemadas no se pueden recuperar.",
      "Assine aqui só se nenhum outro computador com suas palavras de recuperação assinar. Se dois computadores "
      "assinarem ao mesmo tempo, seu stake pode ser queimado, e moedas queimadas não podem ser recuperadas.",
      "Подписывайте здесь, только если никакой другой компьютер с вашими словами восстановления не подписывает. "
      "Если два компьютера подписывают одновременно, ваша ставка может быть сожжена, а сожжённые монеты не вернуть.",
      "只有在没有其他装有你的恢复词的电脑在签署时才在这里签署。如果两台电脑同时签署，你的质押可能被销毁，而被销毁的币无法找回"
      "。"}},
    // ---- A node's new key and another branch of the chain ----
    {"node_key.title",
     {"Trust a node's new key", "Confiar en la nueva clave de un nodo", "Confiar na nova chave de um nó",
      "Доверять новому ключу узла", "信任节点的新密钥"}},
    {"node_key.button", {"Trust", "Confiar", "Confiar", "Доверять", "信任"}},
    // {1} the node, {2} the key it shows.
    {"node_key.trust",
     {"Trust the new key that the node {1} now shows:\n{2}",
      "Confiar en la nueva clave que muestra ahora el nodo {1}:\n{2}",
      "Confiar na nova chave que o nó {1} mostra agora:\n{2}",
      "Доверять новому ключу, который сейчас показывает узел {1}:\n{2}",
      "信任节点 {1} 现在显示的新密钥：\n{2}"}},
    {"node_key.only_if",
     {"Do this only if the node's operator read out the same key; otherwise someone may be pretending to be that "
      "node. If it shows another key later, it is set aside again.",
      "Hazlo solo si el operador del nodo te leyó la misma clave; si no, alguien podría estar haciéndose pasar por "
      "ese nodo. Si más adelante muestra otra clave, se vuelve a apartar.",
      "Faça isso só se o operador do nó leu para você a mesma chave; caso contrário, alguém pode estar se passando "
      "por esse nó. Se ele mostrar outra chave depois, é deixado de lado de novo.",
      "Делайте это, только если оператор узла зачитал вам тот же ключ; иначе кто-то может выдавать себя за этот "
      "узел. Если позже он покажет другой ключ, его снова отложат.",
      "只有在节点的运营者向你念出同一个密钥时才这样做；否则可能有人在冒充那个节点。如果它以后显示另一个密钥，会再次被搁置。"}},
    {"branch.title",
     {"Follow another branch of the chain", "Seguir otra rama de la cadena", "Seguir outro ramo da cadeia",
      "Перейти на другую ветку цепочки", "跟随链的另一个分支"}},
    {"branch.button", {"Follow it", "Seguirla", "Segui-lo", "Перейти", "跟随"}},
    // {1} the block the branch splits after, {2} the block it leads to.
    {"branch.follow",
     {"Follow a branch that replaces the chain's recent history, from the split after block {1} to block {2}.",
      "Seguir una rama que reemplaza la historia reciente de la cadena, desde la división tras el bloque {1} hasta "
      "el bloque {2}.",
      "Seguir um ramo que substitui o histórico recente da cadeia, da divisão após o bloco {1} até o bloco {2}.",
      "Перейти на ветку, которая заменяет недавнюю историю цепочки: от разделения после блока {1} до блока {2}.",
      "跟随一个替换链近期历史的分支：从区块 {1} 之后的分叉处到区块 {2}。"}},
    {"branch.only_if",
     {"Do this only if you know why the chain split: payments shown since the split may change or disappear.",
      "Hazlo solo si sabes por qué se dividió la cadena: los pagos mostrados desde la división pueden cambiar o "
      "desaparecer.",
      "Faça isso só se souber por que a cadeia se dividiu: pagamentos mostrados desde a divisão podem mudar ou "
      "sumir.",
      "Делайте это, только если знаете, почему цепочка разделилась: платежи, показанные после разделения, могут "
      "измениться или исчезнуть.",
      "只有在你知道链为何分叉时才这样做：分叉以来显示的付款可能会改变或消失。"}},
    // ---- How the wallet connects ----
    {"connection.title",
     {"Change how the wallet connects", "Cambiar cómo se conecta la billetera", "Alterar como a carteira se conecta",
      "Изменить способ подключения кошелька", "更改钱包的连接方式"}},
    {"connection.button", {"Save", "Guardar", "Salvar", "Сохранить", "保存"}},
    // {1} the nodes, as the user wrote them.
    {"connection.light",
     {"From the next start, get the chain from these nodes instead of this computer's own: {1}.",
      "Desde el próximo inicio, obtener la cadena de estos nodos en lugar del propio de esta computadora: {1}.",
      "A partir do próximo início, obter a cadeia destes nós em vez do próprio deste computador: {1}.",
      "Со следующего запуска получать цепочку с этих узлов вместо собственного узла этого компьютера: {1}.",
      "从下次启动起，从这些节点获取链，而不是用这台电脑自己的节点：{1}。"}},
    // {1} the nodes, as the user wrote them.
    {"connection.own_and_nodes",
     {"From the next start, use this computer's own node and connect to these nodes: {1}.",
      "Desde el próximo inicio, usar el nodo propio de esta computadora y conectarse a estos nodos: {1}.",
      "A partir do próximo início, usar o próprio nó deste computador e conectar-se a estes nós: {1}.",
      "Со следующего запуска использовать собственный узел этого компьютера и подключаться к этим узлам: {1}.",
      "从下次启动起，使用这台电脑自己的节点，并连接到这些节点：{1}。"}},
    {"connection.own",
     {"From the next start, use this computer's own node.",
      "Desde el próximo inicio, usar el nodo propio de esta computadora.",
      "A partir do próximo início, usar o próprio nó deste computador.",
      "Со следующего запуска использовать собственный узел этого компьютера.",
      "从下次启动起，使用这台电脑自己的节点。"}},
    {"connection.open",
     {"Other nodes may connect to this computer, and its internet address becomes public.",
      "Otros nodos podrán conectarse a esta computadora, y su dirección de internet se vuelve pública.",
      "Outros nós poderão se conectar a este computador, e o endereço de internet dele se torna público.",
      "Другие узлы смогут подключаться к этому компьютеру, и его интернет-адрес станет публичным.",
      "其他节点可以连接到这台电脑，它的互联网地址会变成公开的。"}},
    {"connection.upnp",
     {"If your router allows it, the wallet asks it to open a port for them (UPnP), so nodes outside your home can "
      "reach this one.",
      "Si tu router lo permite, la billetera le pide que abra un puerto para ellos (UPnP), para que los nodos de "
      "fuera de tu casa puedan llegar a este.",
      "Se o seu roteador permitir, a carteira pede que ele abra uma porta para eles (UPnP), para que nós fora da sua "
      "casa possam alcançar este.",
      "Если роутер позволяет, кошелёк попросит его открыть для них порт (UPnP), чтобы узлы за пределами вашего дома "
      "могли достучаться до этого.",
      "如果你的路由器允许，钱包会请它为它们开放一个端口（UPnP），让你家以外的节点能连到这个节点。"}},
    // {1} the saved nodes no longer used.
    {"connection.stop_using",
     {"Stop using these saved nodes: {1}.", "Dejar de usar estos nodos guardados: {1}.",
      "Parar de usar estes nós salvos: {1}.", "Перестать использовать эти сохранённые узлы: {1}.",
      "停止使用这些已保存的节点：{1}。"}},
    {"connection.chosen_only",
     {"Only use nodes you chose yourself.", "Usa solo nodos que hayas elegido tú.",
      "Use só nós que você mesmo escolheu.", "Используйте только узлы, которые выбрали сами.",
      "只使用你自己选择的节点。"}},
    {"connection.stats",
     {"Count this node in Solvenby's network stats: once a day this computer connects to one of Solvenby's seed "
      "servers to say it is online, with a random ID for that day and its release. The seed sees this computer's "
      "address for that moment, records only its country, and keeps no address.",
      "Contar este nodo en las estadísticas de la red de Solvenby: una vez al día esta computadora se conecta a uno "
      "de los servidores semilla de Solvenby para decir que está en línea, con un ID aleatorio para ese día y su "
      "versión. El servidor ve la dirección de esta computadora en ese momento, registra solo su país y no guarda "
      "ninguna dirección.",
      "Contar este nó nas estatísticas da rede do Solvenby: uma vez por dia este computador se conecta a um dos "
      "servidores semente do Solvenby para dizer que está online, com um ID aleatório para aquele dia e a sua "
      "versão. O servidor vê o endereço deste computador naquele momento, registra só o país e não guarda nenhum "
      "endereço.",
      "Учитывать этот узел в статистике сети Solvenby: раз в день этот компьютер подключается к одному из начальных "
      "серверов Solvenby, чтобы сообщить, что он в сети, со случайным идентификатором на этот день и своей версией. "
      "Сервер видит адрес этого компьютера в этот момент, записывает только страну и не хранит адрес.",
      "把这个节点计入 Solvenby 的网络统计：这台电脑每天连接一次 Solvenby 的种子服务器，说明它在线，附带当天的随机 ID "
      "和它的版本。种子服务器在那一刻能看到这台电脑的地址，只记录它的国家，不保存任何地址。"}},
    // ---- An inheritance plan's moves ----
    // {1} which move (an inheritance.kind), {2} the amount, {3} the address.
    {"inheritance.move",
     {"{1}: move {2} to\n{3}", "{1}: mover {2} a\n{3}", "{1}: mover {2} para\n{3}", "{1}: перевести {2} на адрес\n{3}",
      "{1}：将 {2} 转到\n{3}"}},
    {"inheritance.kind.start",
     {"Start your inheritance plan", "Iniciar tu plan de herencia", "Iniciar o seu plano de herança",
      "Запустить ваш план наследования", "启动你的继承计划"}},
    {"inheritance.kind.claim",
     {"Claim an inheritance", "Reclamar una herencia", "Reivindicar uma herança", "Получить наследство",
      "领取一份遗产"}},
    {"inheritance.kind.end",
     {"End your inheritance plan", "Terminar tu plan de herencia", "Encerrar o seu plano de herança",
      "Завершить ваш план наследования", "结束你的继承计划"}},
    {"inheritance.kind.refresh",
     {"Renew your inheritance plan", "Renovar tu plan de herencia", "Renovar o seu plano de herança",
      "Продлить ваш план наследования", "续期你的继承计划"}},
    {"inheritance.kind.leftovers",
     {"Move money left behind by an earlier plan", "Mover el dinero que dejó un plan anterior",
      "Mover o dinheiro deixado por um plano anterior", "Перевести деньги, оставшиеся от прежнего плана",
      "转移之前的计划留下的钱"}},
    {"inheritance.kind.other",
     {"An inheritance plan move", "Un movimiento del plan de herencia", "Uma movimentação do plano de herança",
      "Перевод по плану наследования", "继承计划的一次转移"}},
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
  // The desktop's own texts are the page's, in its desktop group.
  if (key.starts_with("dialog.") || key.starts_with("file.")) {
    const PageText* text = page_text("desktop." + std::string(key));
    if (!text) return std::nullopt;
    return text->by_language[static_cast<std::size_t>(language)].forms[5];
  }
  const auto& sorted = by_key();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [](const DialogWords* w, std::string_view k) { return w->key < k; });
  if (it == sorted.end() || (*it)->key != key) return std::nullopt;
  return (*it)->texts[static_cast<std::size_t>(language)];
}

std::optional<std::string> worded(const Phrase& phrase, Language language, const UserClock& clock) {
  const std::optional<std::string_view> text = words_of(phrase.key, language);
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
