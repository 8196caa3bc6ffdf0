import { describe, expect, it } from "vitest";
import type { Phrase } from "../lib/frame";
import { fullTime } from "../lib/time";
import { LANGUAGES, type LanguageCode } from "./languages";
import { phraseText } from "./phrases";
import { programLine, refusalText } from "./refusals";

const OTHERS = LANGUAGES.map((l) => l.code).filter((code) => code !== "en");

// A line of the coins' tables with its values by place.
type Value = string | number | Phrase | { address: string } | { time: number } | { amount: string; coin: string };
// 3 March 2026, 12:00 UTC.
const MARCH_3 = 1772539200;
function phrase(key: string, values: Value[]): Phrase {
  return { key, values: Object.fromEntries(values.map((v, i) => [String(i + 1), v])) };
}
function line(key: string, ...values: Value[]): Phrase {
  return phrase(`coins.line.${key}`, values);
}
// A refusal of a command, as its reply's phrase.
function refused(key: string, ...values: Value[]): Phrase {
  return phrase(`refusals.${key}`, values);
}
// A refusal of the program, by its key in the refusals group.
function refusal(key: string, ...values: Value[]): Phrase {
  return { key: `refusals.${key}`, values: Object.fromEntries(values.map((v, i) => [String(i + 1), v])) };
}

describe("the other coins' lines in the page's languages", () => {
  // The program's lines as it writes them; the English the page shows and the
  // Russian, where every one of them once stayed English.
  it.each([
    [line("upToDate", "Bitcoin"), "Up to date with the Bitcoin network.", "Синхронизировано с сетью Bitcoin."],
    [line("connecting", "Litecoin"), "Connecting to the Litecoin network\u2026", "Подключение к сети Litecoin\u2026"],
    [line("notSyncing", "Bitcoin", "timed out"), "Bitcoin isn't syncing: timed out", "Bitcoin не синхронизируется: timed out"],
    [
      line("peersDisagree", "Litecoin", "LTC"),
      "Litecoin peers disagree: your LTC balance may be incomplete. Using your own Litecoin node is safest.",
      "Узлы Litecoin расходятся: баланс LTC может быть неполным. Надёжнее всего использовать собственный узел Litecoin.",
    ],
    [
      line("sentences", line("upToDate", "Litecoin"), line("ltcTestStart", 4943231)),
      "Up to date with the Litecoin network. Payments from before block 4943231 (28 October 2026) aren't looked for.",
      "Синхронизировано с сетью Litecoin. Платежи до блока 4943231 (28 октября 2026 г.) не ищутся.",
    ],
    [
      line("sentences", line("upToDate", "Bitcoin"), line("onlyNode", "Bitcoin", { address: "127.0.0.1:18444" })),
      "Up to date with the Bitcoin network. Using only the Bitcoin node at 127.0.0.1:18444, as Solvenby was told when it started: it alone decides what this wallet sees, so use only your own.",
      "Синхронизировано с сетью Bitcoin. Используется только узел Bitcoin по адресу 127.0.0.1:18444, как было указано при запуске Solvenby: только он решает, что видит этот кошелёк, поэтому используйте только собственный.",
    ],
    [
      line("ltcRestoring", 1200, 3400),
      "Restoring Litecoin history: block 1200 of 3400. This can take an hour; your balance shows when it is done.",
      "Восстановление истории Litecoin: блок 1200 из 3400. Это может занять час; баланс появится, когда всё будет готово.",
    ],
    [
      line("ltcClockWrong"),
      "Your computer's clock looks wrong, so Litecoin can't sync until it's right. Check this computer's date and time.",
      "Часы компьютера, похоже, идут неверно, поэтому Litecoin не может синхронизироваться, пока их не исправят. Проверьте дату и время на этом компьютере.",
    ],
    [line("off", "Litecoin"), "Litecoin is off.", "Litecoin выключен."],
    [
      refused("coinOff", "Bitcoin"),
      "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.",
      "Bitcoin выключен. Включите расширенный режим в настройках, затем включите Bitcoin в разделе «Монеты».",
    ],
    [line("walletOpensWhenUnlocked", "Litecoin"), "The Litecoin wallet opens when this wallet is unlocked.", "Кошелёк Litecoin откроется, когда этот кошелёк будет разблокирован."],
    [line("walletOpensWhenUnlocked", "Bitcoin"), "The Bitcoin wallet opens when this wallet is unlocked.", "Кошелёк Bitcoin откроется, когда этот кошелёк будет разблокирован."],
    [line("opensWhenUnlocked", "ETH"), "ETH opens when this wallet is unlocked.", "ETH откроется, когда этот кошелёк будет разблокирован."],
    [line("askingBalance", "Ethereum"), "Asking Ethereum servers for your balance\u2026", "Запрашиваем баланс у серверов Ethereum\u2026"],
    [line("askingHistory", "Solana"), "Asking Solana servers for your history\u2026", "Запрашиваем историю у серверов Solana\u2026"],
    [line("checkedBy", 3, "Ethereum"), "Checked by 3 Ethereum servers run by different companies.", "Проверено серверами Ethereum разных компаний: 3."],
    [line("checkedByServers", "Solana"), "Checked by Solana servers run by different companies.", "Проверено серверами Solana разных компаний."],
    [line("ownNode", "Ethereum"), "Checked by your own Ethereum node.", "Проверено вашим собственным узлом Ethereum."],
    [
      line("balanceUnchecked", "ETH", line("reasonUnreachable")),
      "Your ETH balance couldn't be checked: the server could not be reached. It will be tried again.",
      "Не удалось проверить баланс ETH: не удалось связаться с сервером. Попробуем ещё раз.",
    ],
    [line("opensWhenUnlocked", "SOL"), "SOL opens when this wallet is unlocked.", "SOL откроется, когда этот кошелёк будет разблокирован."],
    // The lines a Russian page showed in the program with no server answering.
    [
      line("balanceUnchecked", "SOL", line("reasonNotEnough", "Solana", 0, 1)),
      "Your SOL balance couldn't be checked: not enough Solana servers answered (0 of 1 needed). It will be tried again.",
      "Не удалось проверить баланс SOL: ответило недостаточно серверов Solana (0 из 1 нужных). Попробуем ещё раз.",
    ],
    [
      line("ethUsdcHistoryUnchecked", line("reasonNotEnough", "Ethereum", 0, 1)),
      "Your ETH and USDC history couldn't be checked: not enough Ethereum servers answered (0 of 1 needed). It will be tried again.",
      "Не удалось проверить историю ETH и USDC: ответило недостаточно серверов Ethereum (0 из 1 нужных). Попробуем ещё раз.",
    ],
    [
      line("xmrNotEnough"),
      "Your XMR couldn't be checked: not enough Monero nodes answered. It will be tried again.",
      "Не удалось проверить XMR: ответило недостаточно узлов Monero. Попробуем ещё раз.",
    ],
    [
      line("usdcBalanceUnchecked", line("reasonRefused", "-32000")),
      "Your USDC balance couldn't be checked: the server refused the request (-32000).",
      "Не удалось проверить баланс USDC: сервер отклонил запрос (-32000).",
    ],
    [
      line("balanceUnchecked", "ETH", line("reasonDisagree", "Ethereum")),
      "Your ETH balance couldn't be checked: Ethereum servers disagree about this balance, so it isn't shown. It will be tried again.",
      "Не удалось проверить баланс ETH: серверы Ethereum расходятся насчёт этого баланса, поэтому он не показан. Попробуем ещё раз.",
    ],
    [
      line("ethEarlierNotAsked", 3, line("reasonTooManyBlocks")),
      "3 earlier payments from this Ethereum account aren't listed yet: Ethereum's servers couldn't be asked about the past (Ethereum's servers wouldn't search that many blocks at once). This is tried again.",
      "3 более ранних платежа с этого счёта Ethereum пока не показаны: не удалось спросить серверы Ethereum о прошлом (серверы Ethereum не ищут по стольким блокам сразу). Попробуем ещё раз.",
    ],
    [
      line("ethEarlierLookedUp", 1),
      "1 earlier payment from this Ethereum account is still being looked up on the chain.",
      "1 более ранний платёж с этого счёта Ethereum ещё ищется в цепочке.",
    ],
    [
      line("ethNewestOnly", 1000),
      "Only your newest 1000 USDC payments and ETH receipts are kept here; older ones can't be shown.",
      "Здесь хранятся только последние платежи USDC и поступления ETH (1000); более ранние показать нельзя.",
    ],
    // A reason the program sends as a text stays as the program wrote it.
    [
      line("historyUnchecked", "SOL", "a new reason"),
      "Your SOL history couldn't be checked: a new reason. It will be tried again.",
      "Не удалось проверить историю SOL: a new reason. Попробуем ещё раз.",
    ],
    [
      line("solPartway"),
      "Your SOL history couldn't be checked: Solana servers stopped listing it partway. It will be tried again.",
      "Не удалось проверить историю SOL: серверы Solana перестали выдавать её на середине. Попробуем ещё раз.",
    ],
    [
      line("serversAgreeButOne", 2, "Solana"),
      "2 Solana servers run by different companies agree, but another said something else. Using your own Solana node is safest.",
      "Серверы Solana разных компаний (2) согласны, но ещё один ответил иначе. Надёжнее всего использовать собственный узел Solana.",
    ],
    [line("solSomeDisagree"), "Some Solana payments couldn't be checked because servers disagree.", "Некоторые платежи Solana не удалось проверить: серверы расходятся."],
    [line("solOlderGone", 2), "2 older Solana payments can't be shown: Solana's servers no longer keep them.", "2 старых платежа Solana показать нельзя: серверы Solana их больше не хранят."],
    [
      line("historyAgreeButOne", "Ethereum"),
      "Ethereum servers run by different companies agree on your history, but another said something else. Using your own Ethereum node is safest.",
      "Серверы Ethereum разных компаний согласны насчёт вашей истории, но ещё один ответил иначе. Надёжнее всего использовать собственный узел Ethereum.",
    ],
    [
      line("ethReceivedWorkedOut", 21000000, { time: MARCH_3 }),
      `ETH received is worked out from your balance, so the sender isn't shown. ETH received before Ethereum block 21000000 (about ${fullTime(MARCH_3, "en")}) isn't listed.`,
      `Полученный ETH вычисляется по балансу, поэтому отправитель не показан. ETH, полученный до блока Ethereum 21000000 (примерно ${fullTime(MARCH_3, "ru")}), не показывается.`,
    ],
    [
      line("usdcBefore", 5000000, { time: MARCH_3 }),
      `USDC payments before Ethereum block 5000000 (about ${fullTime(MARCH_3, "en")}) aren't listed.`,
      `Платежи USDC до блока Ethereum 5000000 (примерно ${fullTime(MARCH_3, "ru")}) не показываются.`,
    ],
    [
      line("usdcDisputed"),
      "Some USDC payments couldn't be checked because Ethereum servers disagree. What they agree on is shown; the rest is asked again.",
      "Некоторые платежи USDC не удалось проверить: серверы Ethereum расходятся. Показано то, в чём они согласны; остальное запрашивается снова.",
    ],
    [
      line("canBeSentOn", 3, 8),
      "received; it can be sent on after 3 more blocks (about 8 minutes), once it is very unlikely to be reversed",
      "получено; можно будет отправить дальше через 3 блока (около 8 мин), когда отмена станет очень маловероятной",
    ],
    [
      line("canBeSentOn", 1, 3),
      "received; it can be sent on after 1 more block (about 3 minutes), once it is very unlikely to be reversed",
      "получено; можно будет отправить дальше через 1 блок (около 3 мин), когда отмена станет очень маловероятной",
    ],
    [
      line("canBeSentOn", 21, 53),
      "received; it can be sent on after 21 more blocks (about 53 minutes), once it is very unlikely to be reversed",
      "получено; можно будет отправить дальше через 21 блок (около 53 мин), когда отмена станет очень маловероятной",
    ],
    [line("saleWaiting"), "Waiting for payment\u2026", "Ждём оплату\u2026"],
    [line("saleSeen"), "Payment seen \u00b7 waiting for its first block", "Платёж замечен \u00b7 ждёт первого блока"],
    [line("salePaid", 2), "Paid \u00b7 in 2 blocks", "Оплачено \u00b7 в 2 блоках"],
    [line("salePaid", 1), "Paid \u00b7 in 1 block", "Оплачено \u00b7 в 1 блоке"],
    [line("saleSpendAfter", 1, 3), "It can be spent from this wallet after 1 more block, about 3 minutes.", "Его можно будет тратить из этого кошелька через 1 блок, примерно через 3 мин."],
    [line("saleSpendAfter", 5, 13), "It can be spent from this wallet after 5 more blocks, about 13 minutes.", "Его можно будет тратить из этого кошелька через 5 блоков, примерно через 13 мин."],
    [line("saleSpendNow"), "It can be spent from this wallet now.", "Его уже можно тратить из этого кошелька."],
    [
      line("saleShort", "0.001", { amount: "0.002", coin: "LTC" }),
      "Paid less than asked: received 0.001 of 0.002 LTC.",
      "Оплачено меньше, чем нужно: получено 0.001 из 0.002 LTC.",
    ],
    [line("saleExpired"), "The price hold ran out. If they already sent it, wait for its block before charging again.", "Время удержания цены вышло. Если покупатель уже отправил оплату, дождитесь её блока, прежде чем выставлять счёт снова."],
    [line("final"), "Final", "Окончательно"],
    [line("ethConfirming", 13), "Confirming: final in about 13 minutes", "Подтверждается: станет окончательным примерно через 13 мин"],
    [line("ethNoServerHadIt"), "Didn't go through: no Ethereum server had it", "Не прошёл: его не было ни на одном сервере Ethereum"],
    [
      line("ethOnItsWay", 11),
      "A payment has been on its way for 11 minutes. It is handed to Ethereum's servers again every 2 minutes. If none of them has it after 15 minutes, it is dropped and its money counts as yours again.",
      "Платёж в пути уже 11 минут. Он снова передаётся серверам Ethereum каждые 2 минуты. Если через 15 минут его нет ни у одного из них, он отбрасывается, и деньги снова считаются вашими.",
    ],
    [line("ethBeingCancelled"), "Being cancelled: waiting for the cancel to go into a block", "Отменяется: ждём, пока отмена попадёт в блок"],
    [line("xmrUpToDateLocal"), "Up to date, checked by the local Monero node.", "Синхронизировано, проверено локальным узлом Monero."],
    [line("xmrLooking"), "Looking for your XMR\u2026 Amounts may be missing until it's done.", "Ищем ваш XMR\u2026 Пока поиск не закончен, суммы могут быть неполными."],
    [
      line("xmrScanning", 1000, 2000, 1000),
      "Looking for your XMR: block 1000 of 2000 (1000 to go). Amounts may be missing until it's done.",
      "Ищем ваш XMR: блок 1000 из 2000 (осталось 1000). Пока поиск не закончен, суммы могут быть неполными.",
    ],
    [
      line("xmrNotEnoughProperly"),
      "Your XMR couldn't be checked: not enough Monero nodes answered properly. It will be tried again; nothing was changed.",
      "Не удалось проверить XMR: недостаточно узлов Monero ответили правильно. Попробуем ещё раз; ничего не изменено.",
    ],
    [line("xmrHeavyScan", 2240101), "Monero block 2240101 asks for far more work to scan than usual, so scanning stopped there. You can let it scan that block anyway (it may take a while).", "Блок Monero 2240101 требует гораздо больше работы, чем обычно, поэтому просмотр остановился на нём. Можно всё равно разрешить его просмотреть (это может занять время)."],
    [refused("amountNumber"), "Enter the amount as a number, for example 1.5.", "Введите сумму числом, например 1,5."],
    [refused("chatAmount"), "Enter the amount as a number above zero, for example 1.5.", "Введите сумму числом больше нуля, например 1,5."],
    [refused("twinAmountNumber", "LTC"), "Enter the amount in LTC as a number, for example 0.001.", "Введите сумму в LTC числом, например 0,001."],
    [refused("solAmountNumber"), "Enter the amount in SOL as a number, for example 0.5.", "Введите сумму в SOL числом, например 0,5."],
    [
      refused("usdcAmountNumber"),
      "Enter the amount in USDC as a number with at most 6 decimal places, for example 2.5.",
      "Введите сумму в USDC числом, не больше 6 знаков после запятой, например 2,5.",
    ],
    [
      refused("xmrAmount"),
      "Enter the amount in XMR as a number with at most 12 decimal places, for example 0.5.",
      "Введите сумму в XMR числом, не более 12 знаков после запятой, например 0,5.",
    ],
    [refused("offerAmount", "BTC"), "Enter the BTC amount as a number above zero.", "Введите сумму в BTC числом больше нуля."],
    [refused("selfStakeNumber"), "Enter the self-stake as a number, for example 150.", "Введите собственный стейк числом, например 150."],
    [
      refused("noReplacementNothingSent", "Litecoin"),
      "The Litecoin network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. Nothing was sent: it is still on its way as it was.",
      "Сеть Litecoin не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Ничего не отправлено: платёж идёт, как и шёл.",
    ],
    [
      refused("noReplacement", "Bitcoin"),
      "The Bitcoin network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. It is still on its way as it was.",
      "Сеть Bitcoin не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Платёж идёт, как и шёл.",
    ],
    [
      refused("fasterRefused", "Litecoin", "insufficient fee"),
      "The Litecoin network wouldn't take the faster payment (insufficient fee), so nothing was sent. The payment is still on its way as it was.",
      "Сеть Litecoin не приняла более быстрый платёж (insufficient fee), поэтому ничего не отправлено. Платёж идёт, как и шёл.",
    ],
    [
      refused("fasterUnanswered", "Litecoin"),
      "Your Litecoin node didn't answer whether it would take the faster payment, so nothing was sent. Try again in a moment.",
      "Ваш узел Litecoin не ответил, примет ли он более быстрый платёж, поэтому ничего не отправлено. Попробуйте ещё раз чуть позже.",
    ],
    [
      refused("ltcNoNodeToAsk"),
      "Litecoin nodes take no replacement for a waiting payment unless they are set to, and there is no Litecoin node of yours to ask, so this payment can't be sped up. It is still on its way as it was.",
      "Узлы Litecoin не принимают замену ожидающего платежа, если их так не настроить, а вашего узла Litecoin, чтобы спросить, нет, поэтому ускорить этот платёж нельзя. Платёж идёт, как и шёл.",
    ],
    [
      refused("btcNotEnough", "litecoin", { amount: "0.5", coin: "LTC" }, { amount: "0.25", coin: "LTC" }),
      "Not enough litecoin can be spent: 0.5 LTC is needed, 0.25 LTC can be spent now.",
      "Недостаточно средств (litecoin): нужно 0.5 LTC, а сейчас можно потратить 0.25 LTC.",
    ],
    [
      refused("btcNotEnoughChangeInABlock", "litecoin", { amount: "0.5", coin: "LTC" }, { amount: "0", coin: "LTC" }, { amount: "0.25", coin: "LTC" }),
      "Not enough litecoin can be spent: 0.5 LTC is needed, 0 LTC can be spent now. 0.25 LTC of change from a payment on its way can be spent once a block holds that payment.",
      "Недостаточно средств (litecoin): нужно 0.5 LTC, а сейчас можно потратить 0 LTC. Сдачу 0.25 LTC от платежа в пути можно будет потратить, когда этот платёж попадёт в блок.",
    ],
    [
      refused("btcNotEnoughChangeNextBlock", "bitcoin", { amount: "0.5", coin: "BTC" }, { amount: "0", coin: "BTC" }, { amount: "0.25", coin: "BTC" }),
      "Not enough bitcoin can be spent: 0.5 BTC is needed, 0 BTC can be spent now. 0.25 BTC of change from a payment on its way can be spent in 1 more block.",
      "Недостаточно средств (bitcoin): нужно 0.5 BTC, а сейчас можно потратить 0 BTC. Сдачу 0.25 BTC от платежа в пути можно будет потратить через 1 блок.",
    ],
    [
      refused("btcNotEnoughChangeBlocks", "litecoin", { amount: "0.5", coin: "LTC" }, { amount: "0", coin: "LTC" }, { amount: "0.25", coin: "LTC" }, 5),
      "Not enough litecoin can be spent: 0.5 LTC is needed, 0 LTC can be spent now. 0.25 LTC of change from a payment on its way can be spent in 5 more blocks.",
      "Недостаточно средств (litecoin): нужно 0.5 LTC, а сейчас можно потратить 0 LTC. Сдачу 0.25 LTC от платежа в пути можно будет потратить через несколько блоков (5).",
    ],
    [
      refused("xmrOnePayment", { amount: "0", coin: "XMR" }),
      "Not enough XMR can be spent now in one payment: 0 XMR, and the payment needs its amount and a network fee.",
      "Сейчас недостаточно XMR для одного платежа: 0 XMR, а платежу нужны сумма и комиссия сети.",
    ],
    [
      refused("xmrOnePaymentChange", { amount: "0", coin: "XMR" }, { amount: "2.148", coin: "XMR" }),
      "Not enough XMR can be spent now in one payment: 0 XMR, and the payment needs its amount and a network fee. 2.148 XMR of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block.",
      "Сейчас недостаточно XMR для одного платежа: 0 XMR, а платежу нужны сумма и комиссия сети. Сдача 2.148 XMR от платежа в пути вернётся с его блоком, и её можно будет потратить через 10 блоков, примерно через 20 минут после этого блока.",
    ],
    [refused("amountTooSmall", "Bitcoin"), "The amount is too small to send on the Bitcoin network.", "Сумма слишком мала для отправки в сети Bitcoin."],
    [refused("feeRatePerVbyte", "sat/vB"), "The fee must be between 1 and 1000 sat/vB.", "Комиссия должна быть от 1 до 1000 sat/vB."],
    [refused("feeRatePerVbyte", "lit/vB"), "The fee must be between 1 and 1000 lit/vB.", "Комиссия должна быть от 1 до 1000 lit/vB."],
    [
      refused("ethNotEnough", { amount: "0.05021", coin: "ETH" }, { amount: "0.04979", coin: "ETH" }),
      "Not enough ETH can be spent: 0.05021 ETH is needed with the network fee, 0.04979 ETH can be spent now (ETH received can be spent once final, in about 13 minutes).",
      "Недостаточно ETH: нужно 0.05021 ETH вместе с комиссией сети, а сейчас можно потратить 0.04979 ETH (полученный ETH можно тратить, когда он станет окончательным, примерно через 13 минут).",
    ],
    [
      refused("usdcNotEnough", { amount: "1.5", coin: "USDC" }),
      "Not enough USDC can be spent: 1.5 USDC can be spent now (USDC received can be spent once final, in about 13 minutes).",
      "Недостаточно USDC: сейчас можно потратить 1.5 USDC (полученный USDC можно тратить, когда он станет окончательным, примерно через 13 минут).",
    ],
    [
      refused("solNotEnough", { amount: "0.000006", coin: "SOL" }, { amount: "0.000005999", coin: "SOL" }),
      "Not enough SOL can be spent: 0.000006 SOL is needed with the network fee, 0.000005999 SOL can be spent now (Solana's rent minimum stays in the account).",
      "Недостаточно SOL: нужно 0.000006 SOL вместе с комиссией сети, а сейчас можно потратить 0.000005999 SOL (минимальный остаток за аренду в Solana остаётся на счёте).",
    ],
    // The approvals' refusals, each coin's confirm in the same words.
    [
      refusal("sendNotApproved"),
      "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.",
      "Вы не подтвердили, поэтому ничего не отправлено. Можно подтвердить ещё раз или отменить.",
    ],
    [
      refusal("sendNotApprovedReview"),
      "You didn't approve it, so nothing was sent. You can send it again, or go back and change it.",
      "Вы не подтвердили, поэтому ничего не отправлено. Можно отправить ещё раз или вернуться и изменить.",
    ],
    [refusal("notWhatWasShown"), "This is not what was shown for confirming. Go back and start again.", "Это не то, что было показано для подтверждения. Вернитесь и начните заново."],
    [refusal("nothingToConfirm", "Litecoin"), "There is no Litecoin payment waiting to be confirmed.", "Нет платежа Litecoin, ожидающего подтверждения."],
    [refusal("paymentNotInWallet"), "That payment isn't in this wallet.", "Этого платежа нет в этом кошельке."],
    // Nothing waiting: the own coin's confirms and Ethereum's.
    [refusal("noPaymentToConfirm"), "There is no payment waiting to be confirmed.", "Нет платежа, ожидающего подтверждения."],
    [refusal("nothingToConfirmYet"), "There is nothing waiting to be confirmed.", "Нет ничего, что ожидает подтверждения."],
    [refusal("nothingToConfirm", "SOL"), "There is no SOL payment waiting to be confirmed.", "Нет платежа SOL, ожидающего подтверждения."],
    [refusal("ethNothingToConfirm"), "There is no ETH or USDC payment waiting to be confirmed.", "Нет платежа ETH или USDC, ожидающего подтверждения."],
    [refusal("noReplacementToConfirm"), "There is no speed-up or cancel waiting to be confirmed.", "Нет ускорения или отмены, ожидающих подтверждения."],
    // Ethereum's fee refusals with their figures.
    [
      refused("ethHigherFeeShort", { amount: "0.04179", coin: "ETH" }, { amount: "0", coin: "ETH" }),
      "Not enough ETH can be spent for the higher fee: 0.04179 ETH more is needed, 0 ETH can be spent now.",
      "Недостаточно ETH для более высокой комиссии: нужно ещё 0.04179 ETH, а сейчас можно потратить 0 ETH.",
    ],
    [
      refused("ethHigherFeeShortNow", { amount: "0.00042", coin: "ETH" }, { amount: "0", coin: "ETH" }),
      "Not enough ETH can be spent for the higher fee now: 0.00042 ETH more is needed, 0 ETH can be spent. Nothing was signed.",
      "Сейчас недостаточно ETH для более высокой комиссии: нужно ещё 0.00042 ETH, а можно потратить 0 ETH. Ничего не подписано.",
    ],
    [
      refused("usdcNeedsEth", { amount: "0.002", coin: "ETH" }, { amount: "0", coin: "ETH" }),
      "You need a little ETH to send USDC: its network fee could be up to 0.002 ETH, and 0 ETH can be spent now.",
      "Чтобы отправить USDC, нужно немного ETH: комиссия сети может составить до 0.002 ETH, а сейчас можно потратить 0 ETH.",
    ],
    [refused("usdcBalanceUnread"), "The USDC balance couldn't be read just now.", "Сейчас не удалось прочитать баланс USDC."],
    // Monero's signing refusals, a builder's reason passed on as it came.
    [
      refused("xmrNotEnoughNow", { amount: "2.148182", coin: "XMR" }, { amount: "0.5", coin: "XMR" }),
      "Not enough XMR can be spent now: 2.148182 XMR is needed with the fee, 0.5 XMR can be spent.",
      "Сейчас недостаточно XMR: нужно 2.148182 XMR вместе с комиссией, а можно потратить 0.5 XMR.",
    ],
    [
      refused("xmrNotBuilt", "planned for another amount"),
      "The payment couldn't be built (planned for another amount); nothing was signed.",
      "Не удалось собрать платёж (planned for another amount); ничего не подписано.",
    ],
    [
      refused("xmrNodesAnswered", "only one operator"),
      "Not enough Monero nodes answered (only one operator); try again in a moment.",
      "Ответило недостаточно узлов Monero (only one operator); попробуйте снова через минуту.",
    ],
    [refused("xmrNotCovered"), "The coins chosen don't cover this amount and the network fee; nothing was signed.", "Выбранных монет не хватает на эту сумму и комиссию сети; ничего не подписано."],
    // The servers' and nodes' reasons passed on as they came, in the page's sentence around them.
    [
      refused("unreachableToSend", "Solana", "the server could not be reached"),
      "Couldn't reach Solana's servers to send it (the server could not be reached). It is still waiting: try again.",
      "Не удалось связаться с серверами Solana, чтобы отправить платёж (the server could not be reached). Он всё ещё ждёт: попробуйте снова.",
    ],
    [
      refused("balanceRecheckFailed", "USDC", "timed out"),
      "Your USDC balance couldn't be checked just now (timed out), so nothing can be sent. Try again in a moment.",
      "Сейчас не удалось проверить ваш баланс USDC (timed out), поэтому ничего нельзя отправить. Попробуйте снова через минуту.",
    ],
    [
      refused("balanceNotChecked", "SOL"),
      "Your SOL balance hasn't been checked by the servers yet, so nothing can be sent. Try again in a moment.",
      "Серверы ещё не проверили ваш баланс SOL, поэтому ничего нельзя отправить. Попробуйте снова через минуту.",
    ],
    [
      refused("solNotTaken", "the server refused the request (-32002)", "5VERv8"),
      "Solana's servers didn't confirm taking the payment (the server refused the request (-32002)). It may still go through: wait a minute and check your balance before sending again. It counts against today's limit either way. Its id: 5VERv8",
      "Серверы Solana не подтвердили, что приняли платёж (the server refused the request (-32002)). Он ещё может пройти: подождите минуту и проверьте баланс, прежде чем отправлять снова. В любом случае он учитывается в сегодняшнем лимите. Его id: 5VERv8",
    ],
    [
      refused("ethReplacementNotTaken", "timed out", "0x12ab"),
      "Ethereum's servers didn't confirm taking it (timed out). The wallet keeps handing it to them. Its id: 0x12ab",
      "Серверы Ethereum не подтвердили, что приняли его (timed out). Кошелёк продолжает передавать его серверам. Его id: 0x12ab",
    ],
    [
      refused("solAccountEmpty", { amount: "0.00089088", coin: "SOL" }),
      "That SOL account is empty, and Solana needs at least 0.00089088 SOL in an account. Send at least that much.",
      "Этот счёт SOL пуст, а Solana требует на счёте не меньше 0.00089088 SOL. Отправьте хотя бы столько.",
    ],
    [refused("notSavedNothingSent", "could not write xmr-scan.json"), "could not write xmr-scan.json Nothing was sent.", "could not write xmr-scan.json Ничего не отправлено."],
    [
      refused("xmrNotTaken", 30, "ab12"),
      "No Monero node confirmed taking the payment. It may still go through, so don't send it again: the wallet hands it to them again, and if none has it after 30 minutes its money counts as yours again. It counts against today's limit either way. Its id: ab12",
      "Ни один узел Monero не подтвердил, что принял платёж. Он ещё может пройти, поэтому не отправляйте его снова: кошелёк передаёт его узлам повторно, и если ни у одного его не будет через 30 мин., деньги снова считаются вашими. В любом случае он учитывается в сегодняшнем лимите. Его id: ab12",
    ],
    [
      refused("notHandedToPeer", "Litecoin"),
      "The payment could not be handed to any Litecoin peer, so it was not sent. Check the connection and try again.",
      "Платёж не удалось передать ни одному узлу Litecoin, поэтому он не отправлен. Проверьте подключение и попробуйте снова.",
    ],
    // Ethereum's words and send-all.
    [refused("chooseSpeedUpOrCancel"), "Choose to speed it up or cancel it.", "Выберите: ускорить или отменить."],
    [refused("notAPaymentId"), "That isn't a payment's id.", "Это не id платежа."],
    [refused("paymentNotWaiting"), "That payment isn't waiting any more.", "Этот платёж больше не ожидает."],
    [
      refused("ethNothingLeftToSend", { amount: "0.00021", coin: "ETH" }, { amount: "0.00021", coin: "ETH" }),
      "The network fee could be up to 0.00021 ETH, and 0.00021 ETH can be spent now: nothing is left to send.",
      "Комиссия сети может составить до 0.00021 ETH, а сейчас можно потратить 0.00021 ETH: отправлять нечего.",
    ],
    // Bitcoin's and Litecoin's, each naming its coin.
    [
      refused("feeNotEstimated", "Litecoin"),
      "The network fee can't be estimated yet: no recent Litecoin blocks could be read. Try again in a minute, or set the fee yourself in Advanced mode.",
      "Комиссию сети пока нельзя оценить: не удалось прочитать ни одного недавнего блока Litecoin. Попробуйте снова через минуту или задайте комиссию сами в расширенном режиме.",
    ],
    // With Advanced mode on, the fee box is named, never the mode.
    [
      refused("feeReconnectingFeeBox", "Litecoin"),
      "The network fee can't be estimated while Litecoin is reconnecting to its network. Try again once its status no longer says it is reconnecting, or type a fee rate in the Fee rate box.",
      "Комиссию сети нельзя оценить, пока Litecoin переподключается к своей сети. Попробуйте снова, когда в его состоянии больше не будет сказано о переподключении, или введите ставку в поле «Ставка комиссии».",
    ],
    [refused("notACoinTxid", "Bitcoin"), "That isn't a Bitcoin transaction id.", "Это не id транзакции Bitcoin."],
    [
      refused("noSendRecordOf", "Litecoin"),
      "This wallet has no record of sending that Litecoin payment, so it can't speed it up.",
      "В этом кошельке нет записи об отправке этого платежа Litecoin, поэтому его нельзя ускорить.",
    ],
    // Off the test networks.
    [refused("ethTestNetworksOnly"), "ETH and USDC work on test networks only until their security review.", "ETH и USDC работают только в тестовых сетях, пока не пройдут проверку безопасности."],
    [refused("solTestNetworksOnly"), "SOL works on test networks only until its security review.", "SOL работает только в тестовых сетях, пока не пройдёт проверку безопасности."],
    [refused("xmrTestNetworkOnly"), "XMR works on Monero's test network only until its security review.", "XMR работает только в тестовой сети Monero, пока не пройдёт проверку безопасности."],
    // The history file that couldn't be written where it was asked for.
    [refused("cannotSave"), "The file could not be saved there. Try another folder.", "Не удалось сохранить файл туда. Попробуйте другую папку."],
    [
      refused("coinGettingReady", "Bitcoin"),
      "Bitcoin is still getting ready for this new wallet. Your address appears when it is done, in a minute or two.",
      "Bitcoin ещё готовится для этого нового кошелька. Ваш адрес появится, когда всё будет готово, через минуту-другую.",
    ],
    // Solana's address check.
    [refused("solAddressEthereum"), "This is an Ethereum address, not a Solana address.", "Это адрес Ethereum, а не адрес Solana."],
    [refused("solSystemProgram"), "That is Solana's system program, not an account. SOL can't be sent to it.", "Это системная программа Solana, а не счёт. На неё нельзя отправить SOL."],
    [refused("ethAddressZero"), "This is Ethereum's zero address: no one can ever spend money sent to it.", "Это нулевой адрес Ethereum: деньги, отправленные на него, никто никогда не сможет потратить."],
    [refused("xmrAddressOtherNetwork"), "This Monero address is for another network.", "Этот адрес Monero относится к другой сети."],
    // A swap's lock that failed, its reason worded too where the wallet said it.
    [
      refused("swapLockFailed", "SLVB", refused("swapsCantLock")),
      "The swap couldn't lock your SLVB: Swaps can't lock anything yet.",
      "Обмену не удалось заблокировать ваши SLVB: Обмены пока не могут ничего заблокировать.",
    ],
    [
      refusal("approvalOpen"),
      "Another approval is already open. Answer that one first, then try again.",
      "Уже открыто другое подтверждение. Сначала ответьте на него, затем попробуйте снова.",
    ],
    [
      refusal("keyHeld"),
      "This was refused because a key was held down when it would have asked you. Take your hands off the keyboard and try again.",
      "Отклонено: когда должен был появиться вопрос, была нажата клавиша. Уберите руки с клавиатуры и попробуйте снова.",
    ],
  ] as Array<[string | Phrase, string | null, string]>)("%j", (raw, en, ru) => {
    // A phrase the program sends is worded from the tables; a sentence of
    // the program's is read back.
    const say = (code: LanguageCode) => (typeof raw === "string" ? programLine(raw) : phraseText(raw, code));
    const english = en ?? (raw as string);
    expect(say("en")).toBe(english);
    expect(say("ru")).toBe(ru);
    if (typeof raw === "string") expect(refusalText(raw, "ru")).toBe(ru);
    for (const code of OTHERS) expect(say(code), code).not.toBe(english);
  });

  it.each([
    // language, the example as shown
    ["en", "1.5"],
    ["es", "1,5"],
    ["pt-BR", "1,5"],
    ["ru", "1,5"],
    ["zh-CN", "1.5"],
  ] as const)("gives the amount's example with the decimal sign of %s", (code, example) => {
    expect(phraseText(refused("amountNumber"), code)).toContain(example);
  });

  it.each([
    // a text phrase that is no line of the program, a line with one unknown sentence, an empty one
    "SOL",
    "0.5 BTC",
    "Up to date with the Bitcoin network. Something else happened.",
    "",
  ])("leaves %j as the program wrote it", (raw) => {
    expect(programLine(raw)).toBe(raw);
  });
});
