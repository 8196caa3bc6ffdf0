// The wallet's refusals in the page's own words. The program answers a
// refused command with its sentence in English, often lower case and with
// amounts as whole coins and eight fraction digits; the page shows the
// sentences it knows in the chosen language, with amounts in its own format
// and unit, and any other sentence as it came, capitalised.
import { fromUnits, fullAmount, toUnits } from "../lib/amount";
import { localDecimal } from "../lib/numbers";
import { fullTime } from "../lib/time";
import { CORE_LINES, REASONS } from "./coreLines";
import type { LanguageCode } from "./languages";

type Texts = Record<LanguageCode, string>;

interface Refusal {
  // The program's sentence; its groups fill "{1}", "{2}" of the texts.
  pattern: RegExp;
  // The groups (counting from 1) that are amounts of the own coin.
  slvb?: readonly number[];
  // The group that is a UTC time "YYYY-MM-DD hh:mm", shown in the page's
  // own time; once it has passed, `passed` is said instead.
  pauseEnd?: number;
  texts: Texts;
  passed?: Texts;
}

const AMOUNT = "(\\d+\\.\\d{8})";
// The wallet's reason for a pause of sending after its safety record was
// reset, as the pause refusals begin.
const PAUSED_WHY =
  "sending is paused because the safety record was reset \\(this happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy\\)";

export const REFUSALS: readonly Refusal[] = [
  {
    pattern: new RegExp(`^not enough money: you can spend ${AMOUNT}, but this needs ${AMOUNT} including the fee$`),
    slvb: [1, 2],
    texts: {
      en: "Not enough money: you can spend {1}, but this needs {2} including the network fee.",
      es: "No hay suficiente dinero: puedes gastar {1}, pero esto necesita {2} con la comisión de red.",
      "pt-BR": "Dinheiro insuficiente: você pode gastar {1}, mas isto precisa de {2} com a taxa da rede.",
      ru: "Недостаточно денег: можно потратить {1}, а нужно {2} вместе с комиссией сети.",
      "zh-CN": "余额不足：你可以花 {1}，但这笔需要 {2}（含网络手续费）。",
    },
  },
  {
    pattern: new RegExp(`^this would go over your sending limit; you can still send ${AMOUNT} in the next 24 hours$`),
    slvb: [1],
    texts: {
      en: "This would go over your sending limit. You can still send {1} in the next 24 hours.",
      es: "Esto superaría tu límite de envío. Aún puedes enviar {1} en las próximas 24 horas.",
      "pt-BR": "Isto passaria do seu limite de envio. Você ainda pode enviar {1} nas próximas 24 horas.",
      ru: "Это превысит ваш лимит отправки. За ближайшие 24 часа можно отправить ещё {1}.",
      "zh-CN": "这会超过你的发送限额。未来 24 小时内你还可以发送 {1}。",
    },
  },
  {
    pattern: new RegExp(`^the smallest amount you can stake is ${AMOUNT}$`),
    slvb: [1],
    texts: {
      en: "The smallest amount you can stake is {1}.",
      es: "La cantidad mínima que puedes poner en staking es {1}.",
      "pt-BR": "O menor valor que você pode colocar em staking é {1}.",
      ru: "Минимальная сумма для стейкинга — {1}.",
      "zh-CN": "可质押的最低金额是 {1}。",
    },
  },
  {
    pattern: new RegExp(
      `^your money is spread over too many small coins for one transaction \\(at most 500 fit\\), so up to ${AMOUNT} can be used now; to use it all, first combine small coins on the Send money screen$`,
    ),
    slvb: [1],
    texts: {
      en: "Your money is spread over too many small coins for one payment (at most 500 fit), so up to {1} can be used now. To use it all, first combine small coins on the Send screen.",
      es: "Tu dinero está repartido en demasiadas monedas pequeñas para un solo pago (caben 500 como máximo), así que ahora puedes usar hasta {1}. Para usarlo todo, primero combina las monedas pequeñas en la pantalla Enviar.",
      "pt-BR": "Seu dinheiro está espalhado em moedas pequenas demais para um só pagamento (cabem no máximo 500), então agora dá para usar até {1}. Para usar tudo, primeiro combine as moedas pequenas na tela Enviar.",
      ru: "Ваши деньги разбиты на слишком много мелких монет для одного платежа (помещается не больше 500), поэтому сейчас можно использовать до {1}. Чтобы использовать всё, сначала объедините мелкие монеты на экране «Отправить».",
      "zh-CN": "你的钱分散在太多小额币中，一笔付款放不下（最多 500 个），所以现在最多可用 {1}。要全部使用，请先在“发送”页面合并小额币。",
    },
  },
  {
    pattern: /^the amount must be more than zero$/,
    texts: {
      en: "The amount must be more than zero.",
      es: "La cantidad debe ser mayor que cero.",
      "pt-BR": "O valor precisa ser maior que zero.",
      ru: "Сумма должна быть больше нуля.",
      "zh-CN": "金额必须大于零。",
    },
  },
  {
    pattern: /^no wallet exists in this folder yet$/,
    texts: {
      en: "There is no wallet on this computer yet.",
      es: "Todavía no hay ninguna cartera en este ordenador.",
      "pt-BR": "Ainda não há nenhuma carteira neste computador.",
      ru: "На этом компьютере ещё нет кошелька.",
      "zh-CN": "这台电脑上还没有钱包。",
    },
  },
  {
    pattern: /^confirm your recovery phrase before receiving money$/,
    texts: {
      en: "Check your recovery words before you receive money.",
      es: "Comprueba tus palabras de recuperación antes de recibir dinero.",
      "pt-BR": "Confira suas palavras de recuperação antes de receber dinheiro.",
      ru: "Проверьте слова восстановления, прежде чем получать деньги.",
      "zh-CN": "收款前请先核对你的恢复词。",
    },
  },
  {
    pattern: /^that stake was not found, or is already being unlocked$/,
    texts: {
      en: "That stake was not found, or it is already being unlocked.",
      es: "No se encontró ese staking, o ya se está desbloqueando.",
      "pt-BR": "Esse staking não foi encontrado, ou já está sendo desbloqueado.",
      ru: "Такой стейк не найден, или он уже разблокируется.",
      "zh-CN": "找不到这笔质押，或者它已在解锁中。",
    },
  },
  {
    pattern: /^write a message to sign$/,
    texts: {
      en: "Write a message to sign.",
      es: "Escribe un mensaje para firmar.",
      "pt-BR": "Escreva uma mensagem para assinar.",
      ru: "Напишите сообщение для подписи.",
      "zh-CN": "请写下要签名的消息。",
    },
  },
  {
    pattern: /^a message can be at most 1,000 characters$/,
    texts: {
      en: "A message can be at most 1,000 characters.",
      es: "Un mensaje puede tener como máximo 1.000 caracteres.",
      "pt-BR": "Uma mensagem pode ter no máximo 1.000 caracteres.",
      ru: "Сообщение может содержать не больше 1 000 символов.",
      "zh-CN": "消息最多 1,000 个字符。",
    },
  },
  {
    pattern: /^that address does not belong to this wallet$/,
    texts: {
      en: "That address does not belong to this wallet.",
      es: "Esa dirección no pertenece a esta cartera.",
      "pt-BR": "Esse endereço não pertence a esta carteira.",
      ru: "Этот адрес не принадлежит этому кошельку.",
      "zh-CN": "该地址不属于这个钱包。",
    },
  },
  {
    pattern: /^a name needs 1 to 40 characters$/,
    texts: {
      en: "A name needs 1 to 40 characters.",
      es: "Un nombre necesita de 1 a 40 caracteres.",
      "pt-BR": "Um nome precisa ter de 1 a 40 caracteres.",
      ru: "Имя должно содержать от 1 до 40 символов.",
      "zh-CN": "名称需要 1 到 40 个字符。",
    },
  },
  {
    pattern: /^the address book is full \(1000 people\); remove someone first$/,
    texts: {
      en: "The address book is full (1,000 people). Remove someone first.",
      es: "La libreta de direcciones está llena (1.000 personas). Quita a alguien primero.",
      "pt-BR": "A agenda de endereços está cheia (1.000 pessoas). Remova alguém primeiro.",
      ru: "Адресная книга заполнена (1 000 человек). Сначала удалите кого-нибудь.",
      "zh-CN": "地址簿已满（1,000 人）。请先删除一个。",
    },
  },
  {
    pattern: /^10 of your addresses are still waiting to be paid; use one of those first$/,
    texts: {
      en: "10 of your addresses are still waiting to be paid. Use one of those first.",
      es: "10 de tus direcciones todavía esperan un pago. Usa una de ellas primero.",
      "pt-BR": "10 dos seus endereços ainda esperam pagamento. Use um deles primeiro.",
      ru: "10 ваших адресов ещё ждут оплаты. Сначала используйте один из них.",
      "zh-CN": "你有 10 个地址还在等待收款。请先使用其中一个。",
    },
  },
  {
    pattern: /^while an inheritance plan is on, payments to you all go to the plan's one address$/,
    texts: {
      en: "While an inheritance plan is on, all payments to you go to the plan's one address.",
      es: "Mientras haya un plan de herencia activo, todos los pagos que recibes van a la única dirección del plan.",
      "pt-BR": "Enquanto um plano de herança estiver ativo, todos os pagamentos para você vão para o único endereço do plano.",
      ru: "Пока действует план наследования, все платежи вам идут на единственный адрес плана.",
      "zh-CN": "继承计划开启期间，所有付给你的款项都会进入该计划的唯一地址。",
    },
  },
  {
    pattern: /^the fee must be between 1 and 1000 base units per byte$/,
    texts: {
      en: "The fee must be between 1 and 1,000 base units per byte.",
      es: "La comisión debe estar entre 1 y 1.000 unidades base por byte.",
      "pt-BR": "A taxa precisa ficar entre 1 e 1.000 unidades base por byte.",
      ru: "Комиссия должна быть от 1 до 1 000 базовых единиц за байт.",
      "zh-CN": "手续费必须在每字节 1 到 1,000 个基本单位之间。",
    },
  },
  {
    pattern: /^one of the chosen coins cannot be spent: /,
    texts: {
      en: "One of the chosen coins cannot be spent: it is already being spent, is staked or unlocking, is a reward that is not spendable yet, or is not this wallet's.",
      es: "Una de las monedas elegidas no se puede gastar: ya se está gastando, está en staking o desbloqueándose, es una recompensa que aún no se puede gastar o no es de esta cartera.",
      "pt-BR": "Uma das moedas escolhidas não pode ser gasta: já está sendo gasta, está em staking ou desbloqueando, é uma recompensa ainda não disponível ou não é desta carteira.",
      ru: "Одну из выбранных монет нельзя потратить: она уже тратится, в стейкинге или разблокируется, это награда, которую ещё нельзя тратить, или она не из этого кошелька.",
      "zh-CN": "所选的一枚币无法花费：它已在花费中、正在质押或解锁、是尚不可用的奖励，或不属于这个钱包。",
    },
  },
  {
    pattern: /^the same coin was chosen twice$/,
    texts: {
      en: "The same coin was chosen twice.",
      es: "La misma moneda se eligió dos veces.",
      "pt-BR": "A mesma moeda foi escolhida duas vezes.",
      ru: "Одна и та же монета выбрана дважды.",
      "zh-CN": "同一枚币被选了两次。",
    },
  },
  {
    pattern: /^choose at most 500 coins for one payment$/,
    texts: {
      en: "Choose at most 500 coins for one payment.",
      es: "Elige como máximo 500 monedas para un pago.",
      "pt-BR": "Escolha no máximo 500 moedas para um pagamento.",
      ru: "Выберите не больше 500 монет для одного платежа.",
      "zh-CN": "一笔付款最多选择 500 枚币。",
    },
  },
  {
    pattern: /^there are not enough small coins to be worth combining$/,
    texts: {
      en: "There are not enough small coins to be worth combining.",
      es: "No hay suficientes monedas pequeñas como para que valga la pena combinarlas.",
      "pt-BR": "Não há moedas pequenas suficientes para valer a pena combiná-las.",
      ru: "Мелких монет слишком мало, чтобы их стоило объединять.",
      "zh-CN": "小额币不够多，不值得合并。",
    },
  },
  {
    pattern: /^an earlier payment that the network dropped could still go through/,
    texts: {
      en: "An earlier payment that the network dropped could still go through, and the money it used cannot be spent again until that is ruled out. Try again once that money is spendable.",
      es: "Un pago anterior que la red descartó aún podría completarse, y el dinero que usó no se puede volver a gastar hasta descartarlo. Inténtalo de nuevo cuando ese dinero se pueda gastar.",
      "pt-BR": "Um pagamento anterior que a rede descartou ainda pode ser concluído, e o dinheiro que ele usou não pode ser gasto de novo até isso ser descartado. Tente de novo quando esse dinheiro puder ser gasto.",
      ru: "Более ранний платёж, который сеть отбросила, ещё может пройти, и его деньги нельзя потратить снова, пока это не исключено. Попробуйте ещё раз, когда эти деньги станут доступны.",
      "zh-CN": "网络丢弃的一笔早先付款仍可能成功，在排除这种可能之前，它用过的钱不能再次花费。等这笔钱可以花费后再试一次。",
    },
  },
  {
    pattern: /^give each person a name of 1 to 40 characters$/,
    texts: {
      en: "Give each person a name of 1 to 40 characters.",
      es: "Dale a cada persona un nombre de 1 a 40 caracteres.",
      "pt-BR": "Dê a cada pessoa um nome de 1 a 40 caracteres.",
      ru: "Дайте каждому человеку имя длиной от 1 до 40 символов.",
      "zh-CN": "请给每个人取一个 1 到 40 个字符的名字。",
    },
  },
  {
    pattern: /^give each person a different name$/,
    texts: {
      en: "Give each person a different name.",
      es: "Dale a cada persona un nombre distinto.",
      "pt-BR": "Dê a cada pessoa um nome diferente.",
      ru: "Дайте каждому человеку другое имя.",
      "zh-CN": "请给每个人取不同的名字。",
    },
  },
  {
    pattern: /^that code isn't complete or has a typo$/,
    texts: {
      en: "That code isn't complete or has a typo.",
      es: "Ese código está incompleto o tiene un error.",
      "pt-BR": "Esse código está incompleto ou tem um erro de digitação.",
      ru: "Этот код неполный или содержит опечатку.",
      "zh-CN": "这个代码不完整或有输入错误。",
    },
  },
  {
    pattern: /^that code is for a different network$/,
    texts: {
      en: "That code is for a different network.",
      es: "Ese código es de otra red.",
      "pt-BR": "Esse código é de outra rede.",
      ru: "Этот код для другой сети.",
      "zh-CN": "这个代码属于另一个网络。",
    },
  },
  {
    pattern: /^that code is from a newer version of Solvenby$/,
    texts: {
      en: "That code is from a newer version of Solvenby.",
      es: "Ese código es de una versión más nueva de Solvenby.",
      "pt-BR": "Esse código é de uma versão mais nova do Solvenby.",
      ru: "Этот код из более новой версии Solvenby.",
      "zh-CN": "这个代码来自更新版本的 Solvenby。",
    },
  },
  {
    pattern: /^large payments to a new address wait 24 hours; schedule this payment instead$/,
    texts: {
      en: "Large payments to a new address wait 24 hours. Schedule this payment instead.",
      es: "Los pagos grandes a una dirección nueva esperan 24 horas. Programa este pago en su lugar.",
      "pt-BR": "Pagamentos grandes para um endereço novo esperam 24 horas. Agende este pagamento.",
      ru: "Крупные платежи на новый адрес ждут 24 часа. Запланируйте этот платёж.",
      "zh-CN": "向新地址的大额付款需要等待 24 小时。请改为安排这笔付款。",
    },
  },
  // A pause after the safety record was reset: why, and when it ends as
  // Home says it (the end in the page's own time, or the network's next
  // block once the clock has passed it).
  {
    pattern: new RegExp(`^${PAUSED_WHY}; it starts again 24 hours after the wallet next catches up with the network$`),
    texts: {
      en: "Sending is paused because the safety record was reset. It starts again 24 hours after the wallet next catches up with the network. This happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy.",
      es: "Los envíos están en pausa porque el registro de seguridad se restableció. Vuelven a funcionar 24 horas después de que la cartera se ponga al día con la red. Esto pasa cuando estos archivos de la cartera se abren en otro ordenador o con otra cuenta de usuario, o cuando el registro de seguridad se pierde, se daña o es una copia más antigua.",
      "pt-BR": "Os envios estão pausados porque o registro de segurança foi reiniciado. Eles voltam 24 horas depois que a carteira alcançar a rede. Isso acontece quando estes arquivos da carteira são abertos em outro computador ou por outra conta de usuário, ou quando o registro de segurança se perde, se danifica ou é uma cópia mais antiga.",
      ru: "Отправка приостановлена, потому что запись защиты была сброшена. Она возобновится через 24 часа после того, как кошелёк в следующий раз догонит сеть. Так бывает, когда эти файлы кошелька открывают на другом компьютере или под другой учётной записью, или когда запись защиты потеряна, повреждена или заменена более старой копией.",
      "zh-CN": "由于安全记录被重置，发送已暂停。将在钱包下次追上网络 24 小时后恢复。当这些钱包文件在另一台电脑或另一个用户账户中被打开，或安全记录丢失、损坏或是较旧的副本时，就会这样。",
    },
  },
  {
    pattern: new RegExp(`^${PAUSED_WHY}; it starts again at (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d) UTC$`),
    pauseEnd: 1,
    texts: {
      en: "Sending is paused because the safety record was reset. It starts again on {1}. This happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy.",
      es: "Los envíos están en pausa porque el registro de seguridad se restableció. Vuelven a funcionar el {1}. Esto pasa cuando estos archivos de la cartera se abren en otro ordenador o con otra cuenta de usuario, o cuando el registro de seguridad se pierde, se daña o es una copia más antigua.",
      "pt-BR": "Os envios estão pausados porque o registro de segurança foi reiniciado. Eles voltam em {1}. Isso acontece quando estes arquivos da carteira são abertos em outro computador ou por outra conta de usuário, ou quando o registro de segurança se perde, se danifica ou é uma cópia mais antiga.",
      ru: "Отправка приостановлена, потому что запись защиты была сброшена. Она возобновится {1}. Так бывает, когда эти файлы кошелька открывают на другом компьютере или под другой учётной записью, или когда запись защиты потеряна, повреждена или заменена более старой копией.",
      "zh-CN": "由于安全记录被重置，发送已暂停。将于 {1} 恢复。当这些钱包文件在另一台电脑或另一个用户账户中被打开，或安全记录丢失、损坏或是较旧的副本时，就会这样。",
    },
    passed: {
      en: "Sending is paused because the safety record was reset. It starts again with the network's next block. This happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy.",
      es: "Los envíos están en pausa porque el registro de seguridad se restableció. Vuelve a funcionar con el próximo bloque de la red. Esto pasa cuando estos archivos de la cartera se abren en otro ordenador o con otra cuenta de usuario, o cuando el registro de seguridad se pierde, se daña o es una copia más antigua.",
      "pt-BR": "Os envios estão pausados porque o registro de segurança foi reiniciado. Volta a funcionar com o próximo bloco da rede. Isso acontece quando estes arquivos da carteira são abertos em outro computador ou por outra conta de usuário, ou quando o registro de segurança se perde, se danifica ou é uma cópia mais antiga.",
      ru: "Отправка приостановлена, потому что запись защиты была сброшена. Отправка возобновится со следующим блоком сети. Так бывает, когда эти файлы кошелька открывают на другом компьютере или под другой учётной записью, или когда запись защиты потеряна, повреждена или заменена более старой копией.",
      "zh-CN": "由于安全记录被重置，发送已暂停。网络出下一个区块时就会恢复。当这些钱包文件在另一台电脑或另一个用户账户中被打开，或安全记录丢失、损坏或是较旧的副本时，就会这样。",
    },
  },
  {
    pattern: /^that scheduled payment was not found$/,
    texts: {
      en: "That scheduled payment was not found.",
      es: "No se encontró ese pago programado.",
      "pt-BR": "Esse pagamento agendado não foi encontrado.",
      ru: "Этот запланированный платёж не найден.",
      "zh-CN": "找不到这笔已安排的付款。",
    },
  },
  {
    pattern: /^that scheduled payment's 24-hour wait has not ended yet/,
    texts: {
      en: "That scheduled payment's 24-hour wait has not ended yet (the wallet must also be up to date with the network).",
      es: "La espera de 24 horas de ese pago programado aún no ha terminado (la cartera también debe estar al día con la red).",
      "pt-BR": "A espera de 24 horas desse pagamento agendado ainda não terminou (a carteira também precisa estar em dia com a rede).",
      ru: "24-часовое ожидание этого запланированного платежа ещё не закончилось (кошелёк также должен догнать сеть).",
      "zh-CN": "这笔已安排付款的 24 小时等待还没结束（钱包也必须与网络同步）。",
    },
  },
  {
    pattern: /^the wallet has not synced yet; try again once it has$/,
    texts: {
      en: "The wallet has not caught up with the network yet. Try again once it has.",
      es: "La cartera aún no se ha puesto al día con la red. Inténtalo de nuevo cuando lo haya hecho.",
      "pt-BR": "A carteira ainda não está em dia com a rede. Tente de novo quando estiver.",
      ru: "Кошелёк ещё не догнал сеть. Попробуйте снова, когда он это сделает.",
      "zh-CN": "钱包还没有与网络同步。同步完成后再试一次。",
    },
  },
  {
    pattern: /^this would go over your daily sending limit for other coins; about \$(\d+) can still be sent in the next 24 hours$/,
    texts: {
      en: "This would go over your daily sending limit for other coins. About ${1} can still be sent in the next 24 hours.",
      es: "Esto superaría tu límite diario de envío para otras monedas. Aún se pueden enviar unos ${1} en las próximas 24 horas.",
      "pt-BR": "Isto passaria do seu limite diário de envio para outras moedas. Ainda dá para enviar cerca de ${1} nas próximas 24 horas.",
      ru: "Это превысит ваш дневной лимит отправки для других монет. За ближайшие 24 часа можно отправить ещё около ${1}.",
      "zh-CN": "这会超过你其他币种的每日发送限额。未来 24 小时内还可以发送约 ${1}。",
    },
  },
  {
    pattern: /^that is more than the scheduled payment; schedule the larger amount instead$/,
    texts: {
      en: "That is more than the scheduled payment. Schedule the larger amount instead.",
      es: "Eso es más que el pago programado. Programa la cantidad mayor en su lugar.",
      "pt-BR": "Isso é mais que o pagamento agendado. Agende o valor maior.",
      ru: "Это больше запланированного платежа. Запланируйте большую сумму.",
      "zh-CN": "这比已安排的付款多。请改为安排更大的金额。",
    },
  },
  {
    pattern: /^wrong password, or the wallet file is damaged$/,
    texts: {
      en: "That password is not right. Check Caps Lock and the keyboard layout, then type it again.",
      es: "Esa contraseña no es correcta. Revisa Bloq Mayús y la distribución del teclado, y vuelve a escribirla.",
      "pt-BR": "Essa senha não está certa. Confira o Caps Lock e o layout do teclado e digite-a de novo.",
      ru: "Пароль неверный. Проверьте Caps Lock и раскладку клавиатуры и введите его ещё раз.",
      "zh-CN": "密码不正确。请检查大写锁定和键盘布局，然后重新输入。",
    },
  },
  {
    pattern: /^the password must be at least (\d+) characters$/,
    texts: {
      en: "The password must be at least {1} characters.",
      es: "La contraseña debe tener al menos {1} caracteres.",
      "pt-BR": "A senha precisa ter pelo menos {1} caracteres.",
      ru: "Пароль должен содержать не меньше {1} символов.",
      "zh-CN": "密码至少需要 {1} 个字符。",
    },
  },
  {
    pattern: /^a wallet already exists here; refusing to overwrite it$/,
    texts: {
      en: "A wallet already exists on this computer. It was not overwritten.",
      es: "Ya existe una cartera en este ordenador. No se ha sobrescrito.",
      "pt-BR": "Já existe uma carteira neste computador. Ela não foi substituída.",
      ru: "На этом компьютере уже есть кошелёк. Он не был перезаписан.",
      "zh-CN": "这台电脑上已经有一个钱包，它没有被覆盖。",
    },
  },
  {
    pattern: /^a recovery phrase has 12 or 24 words; this one has (\d+)$/,
    texts: {
      en: "A recovery phrase has 12 or 24 words; this one has {1}.",
      es: "Una frase de recuperación tiene 12 o 24 palabras; esta tiene {1}.",
      "pt-BR": "Uma frase de recuperação tem 12 ou 24 palavras; esta tem {1}.",
      ru: "Во фразе восстановления 12 или 24 слова, а в этой {1}.",
      "zh-CN": "恢复短语有 12 或 24 个词；这个有 {1} 个。",
    },
  },
  {
    pattern: /^"(.*)" is not one of the recovery words\. Check the spelling\.$/,
    texts: {
      en: "\"{1}\" is not one of the recovery words. Check the spelling.",
      es: "«{1}» no es una de las palabras de recuperación. Revisa la ortografía.",
      "pt-BR": "“{1}” não é uma das palavras de recuperação. Confira a grafia.",
      ru: "«{1}» нет среди слов восстановления. Проверьте написание.",
      "zh-CN": "“{1}”不是恢复词之一。请检查拼写。",
    },
  },
  {
    pattern: /^these words do not form a valid recovery phrase\. Check their order and spelling\.$/,
    texts: {
      en: "These words do not form a valid recovery phrase. Check their order and spelling.",
      es: "Estas palabras no forman una frase de recuperación válida. Revisa su orden y ortografía.",
      "pt-BR": "Estas palavras não formam uma frase de recuperação válida. Confira a ordem e a grafia.",
      ru: "Эти слова не образуют правильную фразу восстановления. Проверьте порядок и написание.",
      "zh-CN": "这些词不能组成有效的恢复短语。请检查顺序和拼写。",
    },
  },
  {
    pattern: /^not a valid Solvenby address \(bad characters or checksum\)$/,
    texts: {
      en: "This is not a valid Solvenby address. Check every character.",
      es: "Esta no es una dirección de Solvenby válida. Revisa cada carácter.",
      "pt-BR": "Este não é um endereço Solvenby válido. Confira cada caractere.",
      ru: "Это не действительный адрес Solvenby. Проверьте каждый символ.",
      "zh-CN": "这不是有效的 Solvenby 地址。请检查每个字符。",
    },
  },
  {
    pattern: /^this is a (Bitcoin|Litecoin) address, not a Solvenby \(SLVB\) address$/,
    texts: {
      en: "This is a {1} address, not a Solvenby (SLVB) address.",
      es: "Esta es una dirección de {1}, no de Solvenby (SLVB).",
      "pt-BR": "Este é um endereço de {1}, não de Solvenby (SLVB).",
      ru: "Это адрес {1}, а не Solvenby (SLVB).",
      "zh-CN": "这是 {1} 地址，不是 Solvenby (SLVB) 地址。",
    },
  },
  {
    pattern: /^(?:address payload has the wrong length|invalid network prefix)$/,
    texts: {
      en: "This is not a valid Solvenby address. Check every character.",
      es: "Esta no es una dirección de Solvenby válida. Revisa cada carácter.",
      "pt-BR": "Este não é um endereço Solvenby válido. Confira cada caractere.",
      ru: "Это не действительный адрес Solvenby. Проверьте каждый символ.",
      "zh-CN": "这不是有效的 Solvenby 地址。请检查每个字符。",
    },
  },
  {
    pattern: /^unsupported address version (\d+)$/,
    texts: {
      en: "This address uses a kind this version of Solvenby does not know (version {1}).",
      es: "Esta dirección es de un tipo que esta versión de Solvenby no conoce (versión {1}).",
      "pt-BR": "Este endereço é de um tipo que esta versão do Solvenby não conhece (versão {1}).",
      ru: "Этот адрес такого вида, который эта версия Solvenby не знает (версия {1}).",
      "zh-CN": "这个地址的类型是此版本 Solvenby 不认识的（版本 {1}）。",
    },
  },
  {
    pattern: /^address is for a different network \(expected prefix `([^`]*)`\)$/,
    texts: {
      en: "This address is for a different network (addresses here start with {1}).",
      es: "Esta dirección es de otra red (aquí las direcciones empiezan por {1}).",
      "pt-BR": "Este endereço é de outra rede (aqui os endereços começam com {1}).",
      ru: "Этот адрес для другой сети (здесь адреса начинаются с {1}).",
      "zh-CN": "这个地址属于另一个网络（这里的地址以 {1} 开头）。",
    },
  },
  {
    pattern: /^could not reach the network: (.+)$/s,
    texts: {
      en: "Could not reach the network: {1}",
      es: "No se pudo conectar con la red: {1}",
      "pt-BR": "Não foi possível alcançar a rede: {1}",
      ru: "Не удалось связаться с сетью: {1}",
      "zh-CN": "无法连接网络：{1}",
    },
  },
  {
    pattern: /^The explorer couldn't read the chain just now\. Try again in a moment\.$/,
    texts: {
      en: "The explorer couldn't read the chain just now. Try again in a moment.",
      es: "El explorador no ha podido leer la cadena ahora mismo. Inténtalo de nuevo en un momento.",
      "pt-BR": "O explorador não conseguiu ler a cadeia agora. Tente de novo daqui a pouco.",
      ru: "Обозревателю сейчас не удалось прочитать цепочку. Попробуйте ещё раз чуть позже.",
      "zh-CN": "浏览器暂时无法读取链。请稍后再试。",
    },
  },
  {
    pattern: /^The wallet is locked\. Enter your password to open it\.$/,
    texts: {
      en: "The wallet is locked. Enter your password to open it.",
      es: "La cartera está bloqueada. Escribe tu contraseña para abrirla.",
      "pt-BR": "A carteira está bloqueada. Digite sua senha para abri-la.",
      ru: "Кошелёк заблокирован. Введите пароль, чтобы открыть его.",
      "zh-CN": "钱包已锁定。请输入密码打开。",
    },
  },
  {
    pattern: /^That password is not right\.$/,
    texts: {
      en: "That password is not right.",
      es: "Esa contraseña no es correcta.",
      "pt-BR": "Essa senha não está certa.",
      ru: "Пароль неверный.",
      "zh-CN": "密码不正确。",
    },
  },
  {
    pattern: /^This needs full-node mode\. You can switch in Settings, under Connection\.$/,
    texts: {
      en: "This needs full-node mode. You can switch in Settings, under Connection.",
      es: "Esto necesita el modo de nodo completo. Puedes cambiarlo en Ajustes, en Conexión.",
      "pt-BR": "Isto precisa do modo de nó completo. Você pode mudar em Configurações, em Conexão.",
      ru: "Для этого нужен режим полного узла. Переключить можно в настройках, в разделе «Подключение».",
      "zh-CN": "这需要全节点模式。你可以在设置的“连接”中切换。",
    },
  },
  {
    pattern: /^Test blocks can only be created on the regtest network\.$/,
    texts: {
      en: "Test blocks can only be created on the regtest network.",
      es: "Los bloques de prueba solo se pueden crear en la red regtest.",
      "pt-BR": "Blocos de teste só podem ser criados na rede regtest.",
      ru: "Тестовые блоки можно создавать только в сети regtest.",
      "zh-CN": "测试区块只能在 regtest 网络上创建。",
    },
  },
  // The Bitcoin and Litecoin address checks, as the send forms show them.
  {
    pattern: /^this is a Solvenby \(SLVB\) address, not a (Bitcoin|Litecoin) address$/,
    texts: {
      en: "This is a Solvenby (SLVB) address, not a {1} address.",
      es: "Esta es una dirección de Solvenby (SLVB), no una dirección de {1}.",
      "pt-BR": "Este é um endereço Solvenby (SLVB), não um endereço {1}.",
      ru: "Это адрес Solvenby (SLVB), а не адрес {1}.",
      "zh-CN": "这是 Solvenby（SLVB）地址，不是 {1} 地址。",
    },
  },
  {
    pattern: /^this is a (Bitcoin|Litecoin) address, not a (Bitcoin|Litecoin) address$/,
    texts: {
      en: "This is a {1} address, not a {2} address.",
      es: "Esta es una dirección de {1}, no una dirección de {2}.",
      "pt-BR": "Este é um endereço {1}, não um endereço {2}.",
      ru: "Это адрес {1}, а не адрес {2}.",
      "zh-CN": "这是 {1} 地址，不是 {2} 地址。",
    },
  },
  {
    pattern: /^not a valid (Bitcoin|Litecoin) address \(wrong format or checksum\)$/,
    texts: {
      en: "Not a valid {1} address (wrong format or checksum).",
      es: "No es una dirección de {1} válida (formato o suma de comprobación incorrectos).",
      "pt-BR": "Não é um endereço {1} válido (formato ou soma de verificação errados).",
      ru: "Это не действительный адрес {1} (неверный формат или контрольная сумма).",
      "zh-CN": "不是有效的 {1} 地址（格式或校验和有误）。",
    },
  },
  {
    pattern: /^this Bitcoin address is for another network \(this wallet uses (\w+)\)$/,
    texts: {
      en: "This Bitcoin address is for another network (this wallet uses {1}).",
      es: "Esta dirección de Bitcoin es de otra red (esta cartera usa {1}).",
      "pt-BR": "Este endereço Bitcoin é de outra rede (esta carteira usa {1}).",
      ru: "Этот адрес Bitcoin относится к другой сети (этот кошелёк использует {1}).",
      "zh-CN": "这个 Bitcoin 地址属于另一个网络（这个钱包使用 {1}）。",
    },
  },
  {
    pattern: /^this Litecoin address is for another network$/,
    texts: {
      en: "This Litecoin address is for another network.",
      es: "Esta dirección de Litecoin es de otra red.",
      "pt-BR": "Este endereço Litecoin é de outra rede.",
      ru: "Этот адрес Litecoin относится к другой сети.",
      "zh-CN": "这个 Litecoin 地址属于另一个网络。",
    },
  },
  // The swap board's own refusals and notes.
  {
    pattern: /^Choose your chat relays first, in Chat: the swap board is read through them\.$/,
    texts: {
      en: "Choose your chat relays first, in Chat: the swap board is read through them.",
      es: "Elige primero tus relés de chat, en Chat: el tablón de intercambios se lee a través de ellos.",
      "pt-BR": "Escolha primeiro seus relays de chat, em Chat: o mural de trocas é lido através deles.",
      ru: "Сначала выберите ретрансляторы чата в разделе «Чат»: доска обменов читается через них.",
      "zh-CN": "请先在“聊天”中选择你的聊天中继：兑换板是通过它们读取的。",
    },
  },
  {
    pattern: /^Self-custody swaps aren't switched on for this network yet\. Your coins stay in your own wallet\.$/,
    texts: {
      en: "Self-custody swaps aren't switched on for this network yet. Your coins stay in your own wallet.",
      es: "Los intercambios sin custodia aún no están activados en esta red. Tus monedas se quedan en tu propia cartera.",
      "pt-BR": "As trocas sem custódia ainda não estão ativadas nesta rede. Suas moedas ficam na sua própria carteira.",
      ru: "Обмены без посредника в этой сети пока не включены. Ваши монеты остаются в вашем кошельке.",
      "zh-CN": "这个网络还没有开启自托管兑换。你的币留在你自己的钱包里。",
    },
  },
  {
    pattern: /^The swap board opens on this network once the team's signing key is in the app\.$/,
    texts: {
      en: "The swap board opens on this network once the team's signing key is in the app.",
      es: "El tablón de intercambios abre en esta red cuando la clave de firma del equipo esté en la aplicación.",
      "pt-BR": "O mural de trocas abre nesta rede quando a chave de assinatura da equipe estiver no aplicativo.",
      ru: "Доска обменов откроется в этой сети, когда в приложении появится ключ подписи команды.",
      "zh-CN": "团队的签名密钥加入应用后，这个网络的兑换板才会开放。",
    },
  },
  {
    pattern: /^That offer isn't on the board\.$/,
    texts: {
      en: "That offer isn't on the board.",
      es: "Esa oferta no está en el tablón.",
      "pt-BR": "Essa oferta não está no mural.",
      ru: "Этого предложения нет на доске.",
      "zh-CN": "板上没有这个报价。",
    },
  },
  {
    pattern: /^Someone copied this accept, so it can't be told apart from the real one\. Wait for another\.$/,
    texts: {
      en: "Someone copied this accept, so it can't be told apart from the real one. Wait for another.",
      es: "Alguien copió esta aceptación, así que no se puede distinguir de la verdadera. Espera otra.",
      "pt-BR": "Alguém copiou este aceite, então ele não pode ser distinguido do verdadeiro. Espere outro.",
      ru: "Кто-то скопировал это согласие, и его нельзя отличить от настоящего. Дождитесь другого.",
      "zh-CN": "有人复制了这个接受，无法与真的区分开。请等待另一个。",
    },
  },
  {
    pattern: /^This accept's lock times don't match the offer\. It can't be confirmed\.$/,
    texts: {
      en: "This accept's lock times don't match the offer. It can't be confirmed.",
      es: "Los plazos de bloqueo de esta aceptación no coinciden con la oferta. No se puede confirmar.",
      "pt-BR": "Os prazos de bloqueio deste aceite não batem com a oferta. Ele não pode ser confirmado.",
      ru: "Сроки блокировки в этом согласии не совпадают с предложением. Его нельзя подтвердить.",
      "zh-CN": "这个接受的锁定时间与报价不符，无法确认。",
    },
  },
  {
    pattern: /^This accept's lock times no longer leave the second lock half the first\. It can't be confirmed\.$/,
    texts: {
      en: "This accept's lock times no longer leave the second lock half the first. It can't be confirmed.",
      es: "Los plazos de bloqueo de esta aceptación ya no dejan el segundo bloqueo en la mitad del primero. No se puede confirmar.",
      "pt-BR": "Os prazos de bloqueio deste aceite já não deixam o segundo bloqueio com metade do primeiro. Ele não pode ser confirmado.",
      ru: "Сроки блокировки в этом согласии больше не оставляют второй блокировке половину первой. Его нельзя подтвердить.",
      "zh-CN": "这个接受的锁定时间已不再让第二个锁定为第一个的一半，无法确认。",
    },
  },
  {
    pattern: /^The file could not be saved there\. Try another folder\.$/,
    texts: {
      en: "The file could not be saved there. Try another folder.",
      es: "No se pudo guardar el archivo ahí. Prueba otra carpeta.",
      "pt-BR": "Não foi possível salvar o arquivo aí. Tente outra pasta.",
      ru: "Не удалось сохранить файл туда. Попробуйте другую папку.",
      "zh-CN": "文件无法保存到那里。请换一个文件夹。",
    },
  },
];

// The page's texts about an amount as it is typed, kept beside the
// refusals they spare the user.
export const AMOUNT_OVER_SPENDABLE: Texts = {
  en: "That is more than you can spend now ({1}).",
  es: "Eso es más de lo que puedes gastar ahora ({1}).",
  "pt-BR": "Isso é mais do que você pode gastar agora ({1}).",
  ru: "Это больше, чем можно потратить сейчас ({1}).",
  "zh-CN": "这超过了你现在可花的金额（{1}）。",
};

// An own-coin amount in the page's full form with its unit.
function slvbText(coins: string): string {
  return `${fullAmount(fromUnits(toUnits(coins, 8), 8))} SLVB`;
}

function fill(text: string, values: readonly string[]): string {
  return text.replace(/\{(\d+)\}/g, (whole, n: string) => values[Number(n) - 1] ?? whole);
}

// A sentence as the page shows an unknown one: a lower-case start made
// capital, and a full stop when it ends in a word.
export function capitalised(text: string, code: LanguageCode): string {
  const trimmed = text.trim();
  if (trimmed === "") return text;
  const first = trimmed.charAt(0);
  const start = first.toLocaleLowerCase(code) === first && first.toLocaleUpperCase(code) !== first ? first.toLocaleUpperCase(code) : first;
  const body = start + trimmed.slice(1);
  return /[\p{L}\p{N})"'`]$/u.test(body) ? `${body}.` : body;
}

function knownSentence(text: string, code: LanguageCode): string | null {
  for (const r of REFUSALS) {
    const m = r.pattern.exec(text);
    if (!m) continue;
    if (r.pauseEnd !== undefined) {
      const end = Date.parse(`${(m[r.pauseEnd] ?? "").replace(" ", "T")}:00Z`) / 1000;
      if (Number.isNaN(end)) continue;
      if (r.passed && end <= Date.now() / 1000) return r.passed[code];
      return fill(r.texts[code], [fullTime(end, code)]);
    }
    const values = m.slice(1).map((v, i) => (r.slvb?.includes(i + 1) ? slvbText(v ?? "") : (v ?? "")));
    return fill(r.texts[code], values);
  }
  for (const l of CORE_LINES) {
    const m = l.pattern.exec(text);
    if (!m) continue;
    const values = m.slice(1).map((v, i) =>
      l.decimals?.includes(i + 1) ? localDecimal(v ?? "", code) : l.reasons?.includes(i + 1) ? reasonText(v ?? "", code) : (v ?? ""),
    );
    return fill(l.texts[code], values);
  }
  return null;
}

// A reason inside one of the program's lines in the page's words, or as
// the program wrote it.
function reasonText(reason: string, code: LanguageCode): string {
  for (const r of REASONS) {
    const m = r.pattern.exec(reason);
    if (m) return fill(r.texts[code], m.slice(1).map((v) => v ?? ""));
  }
  return reason;
}

// The program's line in the page's words when the page knows it: the whole
// line, or else each of its sentences when the page knows them all.
function knownText(raw: string, code: LanguageCode): string | null {
  const text = raw.trim();
  const whole = knownSentence(text, code);
  if (whole !== null) return whole;
  const sentences: string[] = [];
  let start = 0;
  for (const m of text.matchAll(/[.\u2026]\s+(?=\p{Lu})/gu)) {
    sentences.push(text.slice(start, m.index + 1));
    start = m.index + m[0].length;
  }
  sentences.push(text.slice(start));
  if (sentences.length < 2) return null;
  const shown = sentences.map((one) => knownSentence(one, code));
  return shown.every((one) => one !== null) ? shown.join(" ") : null;
}

// The text the page shows for the program's sentence `raw` in `code`.
export function refusalText(raw: string, code: LanguageCode): string {
  return knownText(raw, code) ?? capitalised(raw, code);
}

// A line the program wrote for the page to show as it is (a coin's sync
// line, a payment's state, a history note): in the page's words when it
// knows them, else unchanged.
export function programLine(raw: string, code: LanguageCode): string {
  return knownText(raw, code) ?? raw;
}

// The warning under the amount box when the typed amount is more than the
// spendable one; none otherwise (or when the amount is not a number).
export function amountOverSpendable(amount: string, spendable: string, code: LanguageCode): string | null {
  const wanted = toUnits(amount, 8);
  if (wanted === 0n || wanted <= toUnits(spendable, 8)) return null;
  return fill(AMOUNT_OVER_SPENDABLE[code], [`${fullAmount(fromUnits(toUnits(spendable, 8), 8))} SLVB`]);
}
