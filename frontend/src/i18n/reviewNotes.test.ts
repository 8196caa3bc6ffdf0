// The coin send review's notes and warnings: the phrases the program sends
// beside its English, worded from the tables in every language.
import { describe, expect, it } from "vitest";
import { reviewNote, reviewWarning, usdText } from "../lib/coins";
import type { Phrase } from "../lib/frame";
import { LANGUAGES } from "./languages";
import { phraseText } from "./phrases";

const OTHERS = LANGUAGES.map((l) => l.code).filter((code) => code !== "en");

type Value = string | number | Phrase | { address: string } | { amount: string; coin: string };
function review(key: string, ...values: Value[]): Phrase {
  return { key: `coins.review.${key}`, values: Object.fromEntries(values.map((v, i) => [String(i + 1), v])) };
}
function sentences(first: Phrase, second: Phrase): Phrase {
  return { key: "coins.line.sentences", values: { 1: first, 2: second } };
}
const usd = (amount: string) => ({ amount, coin: "USD" });
const NB = "\u00a0";

describe("the send review's notes in the page's languages", () => {
  // The phrase as the program sends it, the program's English, and the
  // English and Russian the page shows (null: the program's English as it is).
  it.each([
    [
      sentences(review("priceYoung"), review("countedPayment", usd("10.29"), "BTC", usd("100000.00"), usd("50000.00"), review("doubledYoung", review("rateToday"), "BTC"))),
      "This wallet has only just started tracking this coin's price, so your daily limit counts at a safer rate for its first 3 days. This payment counts as $10.29 toward your daily limit, with BTC at $100000.00 a coin rather than today's $50000.00: today's price, doubled for the first 3 days this wallet tracks BTC's price.",
      // The page groups the dollars.
      "This wallet has only just started tracking this coin's price, so your daily limit counts at a safer rate for its first 3 days. This payment counts as $10.29 toward your daily limit, with BTC at $100,000.00 a coin rather than today's $50,000.00: today's price, doubled for the first 3 days this wallet tracks BTC's price.",
      `Этот кошелёк только начал следить за ценой этой монеты, поэтому первые 3 дня дневной лимит считается по более осторожному курсу. Этот платёж засчитывается в дневной лимит как 10,29${NB}$: BTC считается по 100${NB}000,00${NB}$ за монету вместо сегодняшних 50${NB}000,00${NB}$ — это сегодняшняя цена, удвоенная на первые 3 дня, пока этот кошелёк следит за ценой BTC.`,
    ],
    [
      review("countedLimit", "SOL", usd("25.00"), usd("10.00"), review("rateFloor", "SOL", usd("25.00"))),
      "Your daily limit counts SOL at $25.00 a coin rather than today's $10.00: the lowest price this wallet counts SOL at is $25.00.",
      null,
      `Дневной лимит считает SOL по 25,00${NB}$ за монету вместо сегодняшних 10,00${NB}$ — самая низкая цена, по которой этот кошелёк считает SOL, — 25,00${NB}$.`,
    ],
    [
      review("countedLimit", "ETH", usd("4000.00"), usd("2000.00"), review("doubledOutOfDate", review("rateHigh", usd("2000.00")))),
      "Your daily limit counts ETH at $4000.00 a coin rather than today's $2000.00: its highest price of the last 7 days was $2000.00, doubled while prices are out of date.",
      "Your daily limit counts ETH at $4,000.00 a coin rather than today's $2,000.00: its highest price of the last 7 days was $2,000.00, doubled while prices are out of date.",
      `Дневной лимит считает ETH по 4${NB}000,00${NB}$ за монету вместо сегодняшних 2${NB}000,00${NB}$ — самая высокая цена за последние 7 дней была 2${NB}000,00${NB}$, удвоенная, пока цены устарели.`,
    ],
    [
      review("priceDisputed"),
      "Price sources disagree, so your daily limit counts at a safer rate until they agree.",
      null,
      "Источники цен расходятся, поэтому дневной лимит считается по более осторожному курсу, пока они не сойдутся.",
    ],
    [
      review("feeGuess", "Litecoin", review("ageHours", 2)),
      "The network fee is a guess: no recent Litecoin blocks could be read, so it uses the estimate from 2 hours ago. If it is slow, you can speed it up from History.",
      null,
      "Комиссия сети приблизительная: не удалось прочитать свежие блоки Litecoin, поэтому взята оценка, сделанная 2 часа назад. Если платёж идёт медленно, его можно ускорить из истории.",
    ],
    [
      review("feeGuess", "Bitcoin", review("ageMinute")),
      "The network fee is a guess: no recent Bitcoin blocks could be read, so it uses the estimate from a minute ago. If it is slow, you can speed it up from History.",
      null,
      "Комиссия сети приблизительная: не удалось прочитать свежие блоки Bitcoin, поэтому взята оценка, сделанная минуту назад. Если платёж идёт медленно, его можно ускорить из истории.",
    ],
  ] as Array<[Phrase, string, string | null, string]>)("%j", (phrase, program, en, ru) => {
    const english = en ?? program;
    expect(phraseText(phrase, "en")).toBe(english);
    expect(phraseText(phrase, "ru")).toBe(ru);
    for (const code of OTHERS) expect(phraseText(phrase, code), code).not.toBe(english);
    // Without its phrase the note is the program's English.
    expect(reviewNote(program, null)).toEqual({ text: program });
    expect(reviewNote(program, phrase)).toBe(phrase);
  });

  // A warning's English stood alone as the page made it: a capital start
  // and a full stop. The phrase words the same in English.
  it.each([
    [
      review("solDestinationTypo"),
      "this looks like a Bitcoin or Litecoin address with a typo, not a Solana address. Check it: SOL sent to the wrong address can't come back",
      "Похоже на адрес Bitcoin или Litecoin с опечаткой, а не на адрес Solana. Проверьте его: SOL, отправленные не на тот адрес, не вернуть.",
    ],
    [
      sentences(review("ethNoChecksum"), review("ethDelegated", { address: "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed" })),
      "this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: money sent to the wrong address can't come back. This Ethereum account has handed control to a contract (0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed). That contract can move its money. If you didn't do this, your recovery phrase may be known to someone else: move your money to a new wallet.",
      "У этого адреса нет контрольной суммы (все буквы в одном регистре), поэтому опечатку не поймать. Проверьте каждый символ: деньги, отправленные не на тот адрес, не вернуть. Этот аккаунт Ethereum передал управление контракту (0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed). Этот контракт может распоряжаться его деньгами. Если это сделали не вы, ваши слова восстановления может знать кто-то ещё: переведите деньги в новый кошелёк.",
    ],
    [
      review("xmrPaymentId"),
      "This address includes a payment ID, as exchanges use to tell their customers apart. Check it is the one they gave you.",
      "Этот адрес содержит идентификатор платежа — такие биржи используют, чтобы различать клиентов. Проверьте, что это тот, который вам дали.",
    ],
  ] as Array<[Phrase, string, string]>)("%j", (phrase, program, ru) => {
    const fallback = reviewWarning(program, null);
    expect(fallback).not.toBeNull();
    expect(phraseText(phrase, "en")).toBe(phraseText(fallback!, "en"));
    expect(phraseText(phrase, "ru")).toBe(ru);
    for (const code of OTHERS) expect(phraseText(phrase, code), code).not.toBe(phraseText(fallback!, "en"));
    expect(reviewWarning(program, phrase)).toBe(phrase);
  });

  it("has no note or warning without one", () => {
    expect(reviewNote(null, null)).toBeNull();
    expect(reviewWarning(null, undefined)).toBeNull();
  });

  it.each([
    ["en", "$1,234.56"],
    ["es", `1234,56${NB}US$`],
    ["pt-BR", `US$${NB}1.234,56`],
    ["ru", `1${NB}234,56${NB}$`],
    ["zh-CN", "US$1,234.56"],
  ] as const)("writes dollars the way of %s", (code, text) => {
    expect(usdText("1234.56", code)).toBe(text);
    expect(phraseText(review("rateHigh", usd("1234.56")), code)).toContain(text);
  });
});
