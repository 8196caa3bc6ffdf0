import { describe, expect, it } from "vitest";
import { CORE_LINES, REASONS } from "./coreLines";
import { LANGUAGES } from "./languages";
import { programLine, refusalText } from "./refusals";

const OTHERS = LANGUAGES.map((l) => l.code).filter((code) => code !== "en");

describe("the other coins' lines in the page's languages", () => {
  // The program's lines as it writes them; the English the page shows and the
  // Russian, where every one of them once stayed English.
  it.each([
    ["Up to date with the Bitcoin network.", "Up to date with the Bitcoin network.", "Синхронизировано с сетью Bitcoin."],
    ["Connecting to the Litecoin network\u2026", "Connecting to the Litecoin network\u2026", "Подключение к сети Litecoin\u2026"],
    ["Bitcoin isn't syncing: timed out", "Bitcoin isn't syncing: timed out", "Bitcoin не синхронизируется: timed out"],
    [
      "Litecoin peers disagree: your LTC balance may be incomplete. Using your own Litecoin node is safest.",
      null,
      "Узлы Litecoin расходятся: баланс LTC может быть неполным. Надёжнее всего использовать собственный узел Litecoin.",
    ],
    [
      "Up to date with the Litecoin network. Payments from before block 4943231 (28 October 2026) aren't looked for.",
      null,
      "Синхронизировано с сетью Litecoin. Платежи до блока 4943231 (28 October 2026) не ищутся.",
    ],
    [
      "Up to date with the Bitcoin network. Using only the Bitcoin node at 127.0.0.1:18444, as Solvenby was told when it started: it alone decides what this wallet sees, so use only your own.",
      null,
      "Синхронизировано с сетью Bitcoin. Используется только узел Bitcoin по адресу 127.0.0.1:18444, как было указано при запуске Solvenby: только он решает, что видит этот кошелёк, поэтому используйте только собственный.",
    ],
    ["Restoring Litecoin history: block 1,200 of 3,400. This can take an hour; your balance shows when it is done.", null, "Восстановление истории Litecoin: блок 1,200 из 3,400. Это может занять час; баланс появится, когда всё будет готово."],
    ["Litecoin is off.", null, "Litecoin выключен."],
    [
      "Bitcoin is off. You can turn it on in Settings, under Advanced.",
      "Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.",
      "Bitcoin выключен. Включите расширенный режим в настройках, затем включите Bitcoin в разделе «Монеты».",
    ],
    ["The Bitcoin wallet opens when this wallet is unlocked.", null, "Кошелёк Bitcoin откроется, когда этот кошелёк будет разблокирован."],
    ["ETH opens when this wallet is unlocked.", null, "ETH откроется, когда этот кошелёк будет разблокирован."],
    ["Asking Ethereum servers for your balance\u2026", null, "Запрашиваем баланс у серверов Ethereum\u2026"],
    ["Asking Solana servers for your history\u2026", null, "Запрашиваем историю у серверов Solana\u2026"],
    ["Checked by 3 Ethereum servers run by different companies.", null, "Проверено серверами Ethereum разных компаний: 3."],
    ["Checked by Solana servers run by different companies.", null, "Проверено серверами Solana разных компаний."],
    ["Checked by your own Ethereum node.", null, "Проверено вашим собственным узлом Ethereum."],
    ["Your ETH balance couldn't be checked: no server answered. It will be tried again.", null, "Не удалось проверить баланс ETH: ни один сервер не ответил. Попробуем ещё раз."],
    // The lines a Russian page showed in the program with no server answering.
    [
      "Your SOL balance couldn't be checked: not enough Solana servers answered (0 of 1 needed). It will be tried again.",
      null,
      "Не удалось проверить баланс SOL: ответило недостаточно серверов Solana (0 из 1 нужных). Попробуем ещё раз.",
    ],
    [
      "Your ETH and USDC history couldn't be checked: not enough Ethereum servers answered (0 of 1 needed). It will be tried again.",
      null,
      "Не удалось проверить историю ETH и USDC: ответило недостаточно серверов Ethereum (0 из 1 нужных). Попробуем ещё раз.",
    ],
    [
      "Your XMR couldn't be checked: not enough Monero nodes answered. It will be tried again.",
      null,
      "Не удалось проверить XMR: ответило недостаточно узлов Monero. Попробуем ещё раз.",
    ],
    ["Your USDC balance couldn't be checked: the server refused the request (-32000).", null, "Не удалось проверить баланс USDC: сервер отклонил запрос (-32000)."],
    // A reason the page doesn't know stays as the program wrote it.
    ["Your SOL history couldn't be checked: a new reason. It will be tried again.", null, "Не удалось проверить историю SOL: a new reason. Попробуем ещё раз."],
    ["Your SOL history couldn't be checked: Solana servers stopped listing it partway. It will be tried again.", null, "Не удалось проверить историю SOL: серверы Solana перестали выдавать её на середине. Попробуем ещё раз."],
    [
      "2 Solana servers run by different companies agree, but another said something else. Using your own Solana node is safest.",
      null,
      "Серверы Solana разных компаний (2) согласны, но ещё один ответил иначе. Надёжнее всего использовать собственный узел Solana.",
    ],
    ["Some Solana payments couldn't be checked because servers disagree.", null, "Некоторые платежи Solana не удалось проверить: серверы расходятся."],
    [
      "ETH received is worked out from your balance, so the sender isn't shown. ETH received before Ethereum block 21,000,000 (about 3 March 2026) isn't listed.",
      null,
      "Полученный ETH вычисляется по балансу, поэтому отправитель не показан. ETH, полученный до блока Ethereum 21,000,000 (about 3 March 2026), не показывается.",
    ],
    [
      "received; it can be sent on after 3 more blocks (about 8 minutes), once it is very unlikely to be reversed",
      null,
      "получено; можно будет отправить дальше через несколько блоков (3, около 8 мин), когда отмена станет очень маловероятной",
    ],
    [
      "received; it can be sent on after 1 more block (about 3 minutes), once it is very unlikely to be reversed",
      null,
      "получено; можно будет отправить дальше через 1 блок (около 3 мин), когда отмена станет очень маловероятной",
    ],
    ["Waiting for payment\u2026", null, "Ждём оплату\u2026"],
    ["Payment seen \u00b7 waiting for its first block", null, "Платёж замечен \u00b7 ждёт первого блока"],
    ["Paid \u00b7 in 2 blocks", null, "Оплачено \u00b7 блоков: 2"],
    ["It can be spent from this wallet after 1 more block, about 3 minutes.", null, "Его можно будет тратить из этого кошелька через 1 блок, примерно через 3 мин."],
    ["Paid less than asked: received 0.001 of 0.002 LTC.", null, "Оплачено меньше, чем нужно: получено 0.001 из 0.002 LTC."],
    ["Final", null, "Окончательно"],
    ["Confirming: final in about 13 minutes", null, "Подтверждается: станет окончательным примерно через 13 мин"],
    ["Didn't go through: no Ethereum server had it", null, "Не прошёл: его не было ни на одном сервере Ethereum"],
    ["Up to date, checked by the local Monero node.", null, "Синхронизировано, проверено локальным узлом Monero."],
    ["Looking for your XMR\u2026 Amounts may be missing until it's done.", null, "Ищем ваш XMR\u2026 Пока поиск не закончен, суммы могут быть неполными."],
    [
      "Looking for your XMR: block 1,000 of 2,000 (1,000 to go). Amounts may be missing until it's done.",
      null,
      "Ищем ваш XMR: блок 1,000 из 2,000 (осталось 1,000). Пока поиск не закончен, суммы могут быть неполными.",
    ],
    ["Enter the amount as a number, for example 1.5", "Enter the amount as a number, for example 1.5.", "Введите сумму числом, например 1,5."],
    ["Enter the amount as a number above zero, for example 1.5", "Enter the amount as a number, for example 1.5.", "Введите сумму числом, например 1,5."],
    ["Enter the amount in LTC as a number, for example 0.001", "Enter the amount in LTC as a number, for example 0.001.", "Введите сумму в LTC числом, например 0,001."],
    [
      "Enter the amount in XMR as a number with at most 12 decimal places, for example 0.5",
      "Enter the amount in XMR as a number with at most 12 decimal places, for example 0.5.",
      "Введите сумму в XMR числом, не больше 12 знаков после запятой, например 0,5.",
    ],
    ["Enter the BTC amount as a number above zero.", null, "Введите сумму BTC числом больше нуля."],
    ["Enter the self-stake as a number, for example 150", "Enter the self-stake as a number, for example 150.", "Введите собственный стейк числом, например 150."],
    [
      "The Litecoin network doesn't take a replacement for a payment that is waiting, so this payment can't be sped up. Nothing was sent: it is still on its way as it was.",
      null,
      "Сеть Litecoin не принимает замену ожидающего платежа, поэтому ускорить его нельзя. Ничего не отправлено: платёж идёт, как и шёл.",
    ],
    [
      "The Litecoin network wouldn't take the faster payment (insufficient fee), so nothing was sent. The payment is still on its way as it was.",
      null,
      "Сеть Litecoin не приняла более быстрый платёж (insufficient fee), поэтому ничего не отправлено. Платёж идёт, как и шёл.",
    ],
    [
      "Your Litecoin node didn't answer whether it would take the faster payment, so nothing was sent. Try again in a moment.",
      null,
      "Ваш узел Litecoin не ответил, примет ли он более быстрый платёж, поэтому ничего не отправлено. Попробуйте ещё раз чуть позже.",
    ],
    [
      "Litecoin nodes take no replacement for a waiting payment unless they are set to, and there is no Litecoin node of yours to ask, so this payment can't be sped up. It is still on its way as it was.",
      null,
      "Узлы Litecoin не принимают замену ожидающего платежа, если их так не настроить, а вашего узла Litecoin, чтобы спросить, нет, поэтому ускорить этот платёж нельзя. Платёж идёт, как и шёл.",
    ],
    [
      "not enough spendable litecoin: 0.5 LTC needed, 0.25 LTC can be spent now",
      "Not enough litecoin can be spent: 0.5 LTC is needed, 0.25 LTC can be spent now.",
      "Недостаточно средств litecoin: нужно 0.5 LTC, а сейчас можно потратить 0.25 LTC.",
    ],
    [
      "not enough spendable litecoin: 0.5 LTC needed, 0 LTC can be spent now; 0.25 LTC of change from a payment on its way can be spent once a block holds that payment",
      "Not enough litecoin can be spent: 0.5 LTC is needed, 0 LTC can be spent now. 0.25 LTC of change from a payment on its way can be spent once a block holds that payment.",
      "Недостаточно средств litecoin: нужно 0.5 LTC, а сейчас можно потратить 0 LTC. Сдачу 0.25 LTC от платежа в пути можно будет потратить, когда этот платёж попадёт в блок.",
    ],
    [
      "not enough spendable bitcoin: 0.5 BTC needed, 0 BTC can be spent now; 0.25 BTC of change from a payment on its way can be spent in 1 more block",
      "Not enough bitcoin can be spent: 0.5 BTC is needed, 0 BTC can be spent now. 0.25 BTC of change from a payment on its way can be spent in 1 more block.",
      "Недостаточно средств bitcoin: нужно 0.5 BTC, а сейчас можно потратить 0 BTC. Сдачу 0.25 BTC от платежа в пути можно будет потратить через 1 блок.",
    ],
    [
      "not enough spendable litecoin: 0.5 LTC needed, 0 LTC can be spent now; 0.25 LTC of change from a payment on its way can be spent in 5 more blocks",
      "Not enough litecoin can be spent: 0.5 LTC is needed, 0 LTC can be spent now. 0.25 LTC of change from a payment on its way can be spent in 5 more blocks.",
      "Недостаточно средств litecoin: нужно 0.5 LTC, а сейчас можно потратить 0 LTC. Сдачу 0.25 LTC от платежа в пути можно будет потратить через несколько блоков (5).",
    ],
    [
      "not enough XMR can be spent now in one payment: 0 XMR, and the payment needs its amount and a network fee",
      "Not enough XMR can be spent now in one payment: 0 XMR, and the payment needs its amount and a network fee.",
      "Сейчас недостаточно XMR для одного платежа: 0 XMR, а платежу нужны сумма и комиссия сети.",
    ],
    [
      "not enough XMR can be spent now in one payment: 0 XMR, and the payment needs its amount and a network fee; 2.148 XMR of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block",
      "Not enough XMR can be spent now in one payment: 0 XMR, and the payment needs its amount and a network fee. 2.148 XMR of change from a payment on its way comes back with its block and can be spent 10 blocks later, about 20 minutes after that block.",
      "Сейчас недостаточно XMR для одного платежа: 0 XMR, а платежу нужны сумма и комиссия сети. Сдача 2.148 XMR от платежа в пути вернётся с его блоком, и её можно будет потратить через 10 блоков, примерно через 20 минут после этого блока.",
    ],
    ["the amount is too small to send on the Bitcoin network", "The amount is too small to send on the Bitcoin network.", "Сумма слишком мала для отправки в сети Bitcoin."],
    ["The fee must be between 1 and 1000 sat/vB.", null, "Комиссия должна быть от 1 до 1000 sat/vB."],
    [
      "not enough spendable ETH: 0.05021 ETH needed with the network fee, 0.04979 ETH can be spent now (ETH received is spendable once final, about 13 minutes)",
      "Not enough ETH can be spent: 0.05021 ETH is needed with the network fee, 0.04979 ETH can be spent now (ETH received can be spent once final, in about 13 minutes).",
      "Недостаточно ETH: нужно 0.05021 ETH вместе с комиссией сети, а сейчас можно потратить 0.04979 ETH (полученный ETH можно тратить, когда он станет окончательным, примерно через 13 минут).",
    ],
    [
      "not enough spendable SOL: 0.000006 SOL needed with the network fee, 0.000005999 SOL can be spent now (Solana's rent minimum stays in the account)",
      "Not enough SOL can be spent: 0.000006 SOL is needed with the network fee, 0.000005999 SOL can be spent now (Solana's rent minimum stays in the account).",
      "Недостаточно SOL: нужно 0.000006 SOL вместе с комиссией сети, а сейчас можно потратить 0.000005999 SOL (минимальный остаток за аренду в Solana остаётся на счёте).",
    ],
    [
      "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.",
      null,
      "Вы не подтвердили, поэтому ничего не отправлено. Можно подтвердить ещё раз или отменить.",
    ],
    [
      "Another approval is already open. Answer that one first, then try again.",
      null,
      "Уже открыт другой запрос на подтверждение. Сначала ответьте на него, затем попробуйте снова.",
    ],
  ])("%s", (raw, en, ru) => {
    expect(programLine(raw, "en")).toBe(en ?? raw);
    expect(programLine(raw, "ru")).toBe(ru);
    expect(refusalText(raw, "ru")).toBe(ru);
    for (const code of OTHERS) expect(programLine(raw, code), code).not.toBe(en ?? raw);
  });

  it("writes each line and reason in every language with the same placeholders", () => {
    for (const line of [...CORE_LINES, ...REASONS]) {
      const want = [...line.texts.en.matchAll(/\{\d+\}/g)].map((m) => m[0]).sort();
      for (const { code } of LANGUAGES) {
        expect(line.texts[code].trim(), `${code} ${line.pattern}`).not.toBe("");
        expect([...line.texts[code].matchAll(/\{\d+\}/g)].map((m) => m[0]).sort(), `${code} ${line.pattern}`).toEqual(want);
      }
    }
  });

  it.each([
    // language, the example as shown
    ["en", "1.5"],
    ["es", "1,5"],
    ["pt-BR", "1,5"],
    ["ru", "1,5"],
    ["zh-CN", "1.5"],
  ] as const)("gives the amount's example with the decimal sign of %s", (code, example) => {
    expect(programLine("Enter the amount as a number, for example 1.5", code)).toContain(example);
  });

  it.each([
    // a text phrase that is no line of the program, a line with one unknown sentence, an empty one
    "SOL",
    "0.5 BTC",
    "Up to date with the Bitcoin network. Something else happened.",
    "",
  ])("leaves %j as the program wrote it", (raw) => {
    expect(programLine(raw, "ru")).toBe(raw);
  });
});
