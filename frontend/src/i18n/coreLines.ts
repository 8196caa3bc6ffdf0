// The other coins' refusals as the program writes them, and the few lines
// that are also refusals, in the page's languages (their sync lines, the
// states of their payments and their history notes cross as phrases).
// Their groups fill "{1}", "{2}"; the groups named in `decimals` are
// numbers the program writes with "." and the page shows with the
// language's decimal sign.
import type { LanguageCode } from "./languages";

type Texts = Record<LanguageCode, string>;

export interface Line {
  pattern: RegExp;
  decimals?: readonly number[];
  // Groups that hold a reason the program gives (REASONS), shown in the
  // page's words when the page knows it.
  reasons?: readonly number[];
  texts: Texts;
}

// Why a server's answer couldn't be used, as the program words it inside
// its lines ("… couldn't be checked: <reason>. …"): none is left, the
// reasons cross as phrases of their own.
export const REASONS: readonly Line[] = [];

const BTC_LTC = "(Bitcoin|Litecoin)";
const NUMBER = "(\\d+(?:\\.\\d+)?)";

export const CORE_LINES: readonly Line[] = [
  // Bitcoin and Litecoin
  {
    pattern: new RegExp(`^The ${BTC_LTC} wallet opens when this wallet is unlocked\\.$`),
    texts: {
      en: "The {1} wallet opens when this wallet is unlocked.",
      es: "La billetera de {1} se abre cuando se desbloquea esta billetera.",
      "pt-BR": "A carteira {1} abre quando esta carteira é desbloqueada.",
      ru: "Кошелёк {1} откроется, когда этот кошелёк будет разблокирован.",
      "zh-CN": "解锁这个钱包后，{1} 钱包就会打开。",
    },
  },
  {
    // The switches are on the Coins tab, which Advanced mode shows.
    pattern: /^(Bitcoin|Litecoin|ETH|SOL|XMR) is off\. You can turn it on in Settings, under Advanced\.$/,
    texts: {
      en: "{1} is off. Turn on Advanced mode in Settings, then switch {1} on under Coins.",
      es: "{1} está desactivado. Activa el modo avanzado en Ajustes y luego activa {1} en Monedas.",
      "pt-BR": "{1} está desativado. Ative o modo avançado em Configurações e depois ligue {1} em Moedas.",
      ru: "{1} выключен. Включите расширенный режим в настройках, затем включите {1} в разделе «Монеты».",
      "zh-CN": "{1} 已关闭。请先在设置中打开高级模式，然后在“币种”中开启 {1}。",
    },
  },
  {
    pattern: /^(ETH|XMR) opens when this wallet is unlocked\.$/,
    texts: {
      en: "{1} opens when this wallet is unlocked.",
      es: "{1} se abre cuando se desbloquea esta billetera.",
      "pt-BR": "{1} abre quando esta carteira é desbloqueada.",
      ru: "{1} откроется, когда этот кошелёк будет разблокирован.",
      "zh-CN": "解锁这个钱包后，{1} 就会打开。",
    },
  },
  // Amounts typed into a send form
  {
    pattern: new RegExp(`^Enter the amount as a number(?: above zero)?, for example ${NUMBER}\\.?$`),
    decimals: [1],
    texts: {
      en: "Enter the amount as a number, for example {1}.",
      es: "Escribe la cantidad como un número, por ejemplo {1}.",
      "pt-BR": "Digite o valor como um número, por exemplo {1}.",
      ru: "Введите сумму числом, например {1}.",
      "zh-CN": "请以数字输入金额，例如 {1}。",
    },
  },
  {
    pattern: new RegExp(`^Enter the amount in (\\w+) as a number, for example ${NUMBER}\\.?$`),
    decimals: [2],
    texts: {
      en: "Enter the amount in {1} as a number, for example {2}.",
      es: "Escribe la cantidad en {1} como un número, por ejemplo {2}.",
      "pt-BR": "Digite o valor em {1} como um número, por exemplo {2}.",
      ru: "Введите сумму в {1} числом, например {2}.",
      "zh-CN": "请以数字输入 {1} 金额，例如 {2}。",
    },
  },
  {
    pattern: new RegExp(`^Enter the amount in (\\w+) as a number with at most (\\d+) decimal places, for example ${NUMBER}\\.?$`),
    decimals: [3],
    texts: {
      en: "Enter the amount in {1} as a number with at most {2} decimal places, for example {3}.",
      es: "Escribe la cantidad en {1} como un número con {2} decimales como máximo, por ejemplo {3}.",
      "pt-BR": "Digite o valor em {1} como um número com no máximo {2} casas decimais, por exemplo {3}.",
      ru: "Введите сумму в {1} числом, не больше {2} знаков после запятой, например {3}.",
      "zh-CN": "请以数字输入 {1} 金额，最多 {2} 位小数，例如 {3}。",
    },
  },
  {
    pattern: /^Enter the (\w+) amount as a number above zero\.?$/,
    texts: {
      en: "Enter the {1} amount as a number above zero.",
      es: "Escribe la cantidad de {1} como un número mayor que cero.",
      "pt-BR": "Digite o valor em {1} como um número maior que zero.",
      ru: "Введите сумму {1} числом больше нуля.",
      "zh-CN": "请以大于零的数字输入 {1} 金额。",
    },
  },
  {
    pattern: new RegExp(`^Enter the self-stake as a number, for example ${NUMBER}\\.?$`),
    decimals: [1],
    texts: {
      en: "Enter the self-stake as a number, for example {1}.",
      es: "Escribe el stake propio como un número, por ejemplo {1}.",
      "pt-BR": "Digite o stake próprio como um número, por exemplo {1}.",
      ru: "Введите собственный стейк числом, например {1}.",
      "zh-CN": "请以数字输入自有质押，例如 {1}。",
    },
  },
  // A speed-up of a Bitcoin or Litecoin payment the network doesn't take
  {
    pattern: new RegExp(`^The ${BTC_LTC} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up\\. Nothing was sent: it is still on its way as it was\\.$`),
    texts: {
      en: "The {1} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. Nothing was sent: it is still on its way as it was.",
      es: "La red de {1} no acepta reemplazar un pago que está esperando, así que este pago no se puede acelerar. No se envió nada: sigue en camino como estaba.",
      "pt-BR": "A rede {1} não aceita substituir um pagamento que está aguardando, então este pagamento não pode ser acelerado. Nada foi enviado: ele continua a caminho como estava.",
      ru: "Сеть {1} не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Ничего не отправлено: платёж идёт, как и шёл.",
      "zh-CN": "{1} 网络不接受替换等待中的付款，所以这笔付款无法加速。没有发送任何东西：它仍按原样在途中。",
    },
  },
  {
    pattern: new RegExp(`^The ${BTC_LTC} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up\\. It is still on its way as it was\\.$`),
    texts: {
      en: "The {1} network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. It is still on its way as it was.",
      es: "La red de {1} no acepta reemplazar un pago que está esperando, así que este pago no se puede acelerar. Sigue en camino como estaba.",
      "pt-BR": "A rede {1} não aceita substituir um pagamento que está aguardando, então este pagamento não pode ser acelerado. Ele continua a caminho como estava.",
      ru: "Сеть {1} не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Платёж идёт, как и шёл.",
      "zh-CN": "{1} 网络不接受替换等待中的付款，所以这笔付款无法加速。它仍按原样在途中。",
    },
  },
  {
    pattern: new RegExp(`^The ${BTC_LTC} network wouldn't take the faster payment \\((.+)\\), so nothing was sent\\. The payment is still on its way as it was\\.$`),
    texts: {
      en: "The {1} network wouldn't take the faster payment ({2}), so nothing was sent. The payment is still on its way as it was.",
      es: "La red de {1} no aceptó el pago más rápido ({2}), así que no se envió nada. El pago sigue en camino como estaba.",
      "pt-BR": "A rede {1} não aceitou o pagamento mais rápido ({2}), então nada foi enviado. O pagamento continua a caminho como estava.",
      ru: "Сеть {1} не приняла более быстрый платёж ({2}), поэтому ничего не отправлено. Платёж идёт, как и шёл.",
      "zh-CN": "{1} 网络不接受更快的付款（{2}），所以没有发送任何东西。这笔付款仍按原样在途中。",
    },
  },
  {
    pattern: new RegExp(`^Your ${BTC_LTC} node didn't answer whether it would take the faster payment, so nothing was sent\\. Try again in a moment\\.$`),
    texts: {
      en: "Your {1} node didn't answer whether it would take the faster payment, so nothing was sent. Try again in a moment.",
      es: "Tu nodo de {1} no respondió si aceptaría el pago más rápido, así que no se envió nada. Inténtalo de nuevo en un momento.",
      "pt-BR": "Seu nó {1} não respondeu se aceitaria o pagamento mais rápido, então nada foi enviado. Tente de novo em instantes.",
      ru: "Ваш узел {1} не ответил, примет ли он более быстрый платёж, поэтому ничего не отправлено. Попробуйте ещё раз чуть позже.",
      "zh-CN": "你的 {1} 节点没有回答是否接受更快的付款，所以没有发送任何东西。请稍后再试。",
    },
  },
  {
    pattern: /^Litecoin nodes take no replacement for a waiting payment unless they are set to, and there is no Litecoin node of yours to ask, so this payment can't be sped up\. It is still on its way as it was\.$/,
    texts: {
      en: "Litecoin nodes take no replacement for a waiting payment unless they are set to, and there is no Litecoin node of yours to ask, so this payment can't be sped up. It is still on its way as it was.",
      es: "Los nodos de Litecoin no aceptan reemplazar un pago en espera salvo que se configuren para ello, y no hay un nodo de Litecoin tuyo al que preguntar, así que este pago no se puede acelerar. Sigue en camino como estaba.",
      "pt-BR": "Os nós Litecoin não aceitam substituir um pagamento em espera a menos que sejam configurados para isso, e não há um nó Litecoin seu para perguntar, então este pagamento não pode ser acelerado. Ele continua a caminho como estava.",
      ru: "Узлы Litecoin не принимают замену ожидающего платежа, если их так не настроить, а вашего узла Litecoin, чтобы спросить, нет, поэтому ускорить этот платёж нельзя. Платёж идёт, как и шёл.",
      "zh-CN": "Litecoin 节点除非专门设置，否则不接受替换等待中的付款，而你没有自己的 Litecoin 节点可问，所以这笔付款无法加速。它仍按原样在途中。",
    },
  },
  // The other coins' send errors
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}.",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。",
    },
  },
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now; (\S+ (?:BTC|LTC)) of change from a payment on its way can be spent once a block holds that payment$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now. {4} of change from a payment on its way can be spent once a block holds that payment.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}. {4} de cambio de un pago en camino se podrán gastar cuando un bloque incluya ese pago.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}. {4} de troco de um pagamento a caminho poderão ser gastos quando um bloco incluir esse pagamento.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}. Сдачу {4} от платежа в пути можно будет потратить, когда этот платёж попадёт в блок.",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。在途付款的找零 {4} 要等该付款进入区块后才能花。",
    },
  },
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now; (\S+ (?:BTC|LTC)) of change from a payment on its way can be spent in 1 more block$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now. {4} of change from a payment on its way can be spent in 1 more block.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}. {4} de cambio de un pago en camino se podrán gastar dentro de 1 bloque más.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}. {4} de troco de um pagamento a caminho poderão ser gastos daqui a mais 1 bloco.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}. Сдачу {4} от платежа в пути можно будет потратить через 1 блок.",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。在途付款的找零 {4} 再过 1 个区块即可花。",
    },
  },
  {
    pattern: /^not enough spendable (bitcoin|litecoin): (\S+ (?:BTC|LTC)) needed, (\S+ (?:BTC|LTC)) can be spent now; (\S+ (?:BTC|LTC)) of change from a payment on its way can be spent in (\d+) more blocks$/,
    texts: {
      en: "Not enough {1} can be spent: {2} is needed, {3} can be spent now. {4} of change from a payment on its way can be spent in {5} more blocks.",
      es: "No hay suficiente {1} para gastar: se necesitan {2} y ahora se pueden gastar {3}. {4} de cambio de un pago en camino se podrán gastar dentro de {5} bloques más.",
      "pt-BR": "Não há {1} suficiente para gastar: são necessários {2} e agora podem ser gastos {3}. {4} de troco de um pagamento a caminho poderão ser gastos daqui a mais {5} blocos.",
      ru: "Недостаточно средств {1}: нужно {2}, а сейчас можно потратить {3}. Сдачу {4} от платежа в пути можно будет потратить через несколько блоков ({5}).",
      "zh-CN": "可花的 {1} 不够：需要 {2}，现在可花 {3}。在途付款的找零 {4} 再过 {5} 个区块即可花。",
    },
  },
  {
    pattern: /^not enough XMR can be spent now in one payment: (\S+ XMR), and the payment needs its amount and a network fee$/,
    texts: {
      en: "Not enough XMR can be spent now in one payment: {1}, and the payment needs its amount and a network fee.",
      es: "No hay suficiente XMR para gastar ahora en un solo pago: {1}, y el pago necesita su cantidad y una comisión de red.",
      "pt-BR": "Não há XMR suficiente para gastar agora em um só pagamento: {1}, e o pagamento precisa do valor e de uma taxa da rede.",
      ru: "Сейчас недостаточно XMR для одного платежа: {1}, а платежу нужны сумма и комиссия сети.",
      "zh-CN": "现在单笔付款可花的 XMR 不够：{1}，而付款需要金额加网络手续费。",
    },
  },
  {
    pattern: /^not enough XMR can be spent now in one payment: (\S+ XMR), and the payment needs its amount and a network fee; (\S+ XMR) of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block$/,
    texts: {
      en: "Not enough XMR can be spent now in one payment: {1}, and the payment needs its amount and a network fee. {2} of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block.",
      es: "No hay suficiente XMR para gastar ahora en un solo pago: {1}, y el pago necesita su cantidad y una comisión de red. {2} de cambio de un pago en camino vuelven con su bloque y se pueden gastar 10 bloques después, unos 20 minutos tras ese bloque.",
      "pt-BR": "Não há XMR suficiente para gastar agora em um só pagamento: {1}, e o pagamento precisa do valor e de uma taxa da rede. {2} de troco de um pagamento a caminho voltam com o bloco dele e podem ser gastos 10 blocos depois, cerca de 20 minutos após esse bloco.",
      ru: "Сейчас недостаточно XMR для одного платежа: {1}, а платежу нужны сумма и комиссия сети. Сдача {2} от платежа в пути вернётся с его блоком, и её можно будет потратить через 10 блоков, примерно через 20 минут после этого блока.",
      "zh-CN": "现在单笔付款可花的 XMR 不够：{1}，而付款需要金额加网络手续费。在途付款的找零 {2} 随其区块回来，10 个区块后（该区块后约 20 分钟）即可花。",
    },
  },
  {
    pattern: /^the amount is too small to send on the (Bitcoin|Litecoin) network$/,
    texts: {
      en: "The amount is too small to send on the {1} network.",
      es: "La cantidad es demasiado pequeña para enviarla en la red de {1}.",
      "pt-BR": "O valor é pequeno demais para enviar na rede {1}.",
      ru: "Сумма слишком мала для отправки в сети {1}.",
      "zh-CN": "金额太小，无法在 {1} 网络上发送。",
    },
  },
  {
    pattern: /^(?:the fee rate|The fee) must be between 1 and 1000 sat\/vB\.?$/,
    texts: {
      en: "The fee must be between 1 and 1000 sat/vB.",
      es: "La comisión debe estar entre 1 y 1000 sat/vB.",
      "pt-BR": "A taxa deve ficar entre 1 e 1000 sat/vB.",
      ru: "Комиссия должна быть от 1 до 1000 sat/vB.",
      "zh-CN": "手续费必须在 1 到 1000 sat/vB 之间。",
    },
  },
  {
    pattern: /^not enough spendable ETH: (\S+ ETH) needed with the network fee, (\S+ ETH) can be spent now \(ETH received is spendable once final, about 13 minutes\)$/,
    texts: {
      en: "Not enough ETH can be spent: {1} is needed with the network fee, {2} can be spent now (ETH received can be spent once final, in about 13 minutes).",
      es: "No hay suficiente ETH para gastar: se necesitan {1} con la comisión de red y ahora se pueden gastar {2} (el ETH recibido se puede gastar cuando es definitivo, en unos 13 minutos).",
      "pt-BR": "Não há ETH suficiente para gastar: são necessários {1} com a taxa da rede e agora podem ser gastos {2} (o ETH recebido pode ser gasto quando for definitivo, em cerca de 13 minutos).",
      ru: "Недостаточно ETH: нужно {1} вместе с комиссией сети, а сейчас можно потратить {2} (полученный ETH можно тратить, когда он станет окончательным, примерно через 13 минут).",
      "zh-CN": "可花的 ETH 不够：含网络手续费需要 {1}，现在可花 {2}（收到的 ETH 在最终确认后可花，大约 13 分钟）。",
    },
  },
  {
    pattern: /^not enough spendable USDC: (\S+ USDC) can be spent now \(USDC received is spendable once final, about 13 minutes\)$/,
    texts: {
      en: "Not enough USDC can be spent: {1} can be spent now (USDC received can be spent once final, in about 13 minutes).",
      es: "No hay suficiente USDC para gastar: ahora se pueden gastar {1} (el USDC recibido se puede gastar cuando es definitivo, en unos 13 minutos).",
      "pt-BR": "Não há USDC suficiente para gastar: agora podem ser gastos {1} (o USDC recebido pode ser gasto quando for definitivo, em cerca de 13 minutos).",
      ru: "Недостаточно USDC: сейчас можно потратить {1} (полученный USDC можно тратить, когда он станет окончательным, примерно через 13 минут).",
      "zh-CN": "可花的 USDC 不够：现在可花 {1}（收到的 USDC 在最终确认后可花，大约 13 分钟）。",
    },
  },
  {
    pattern: /^not enough spendable SOL: (\S+ SOL) needed with the network fee, (\S+ SOL) can be spent now \(Solana's rent minimum stays in the account\)$/,
    texts: {
      en: "Not enough SOL can be spent: {1} is needed with the network fee, {2} can be spent now (Solana's rent minimum stays in the account).",
      es: "No hay suficiente SOL para gastar: se necesitan {1} con la comisión de red y ahora se pueden gastar {2} (el mínimo de renta de Solana se queda en la cuenta).",
      "pt-BR": "Não há SOL suficiente para gastar: são necessários {1} com a taxa da rede e agora podem ser gastos {2} (o mínimo de aluguel da Solana fica na conta).",
      ru: "Недостаточно SOL: нужно {1} вместе с комиссией сети, а сейчас можно потратить {2} (минимальный остаток за аренду в Solana остаётся на счёте).",
      "zh-CN": "可花的 SOL 不够：含网络手续费需要 {1}，现在可花 {2}（Solana 的租金最低额留在账户里）。",
    },
  },
];
