import { describe, expect, it } from "vitest";
import { errorText } from "../lib/errors";
import { wrongAnswers } from "../lib/words";
import { fullTime } from "../lib/time";
import type { Phrase } from "../contract/types";
import { Refusal } from "../lib/transport";
import { LANGUAGES, type LanguageCode } from "./languages";
import { amountOverSpendable, capitalised, refusalText } from "./refusals";

// A refusal as the program sends it: its English sentence and its phrase.
function refused(english: string, key: string, values?: Phrase["values"]): Refusal {
  return new Refusal(english, values ? { key: `refusals.${key}`, values } : { key: `refusals.${key}` });
}
const slvb = (amount: string) => ({ amount, coin: "SLVB" });

describe("the wallet's refusals in the page's words", () => {
  // The program's sentences as the wallet writes them with their phrases,
  // and the page's.
  it.each([
    [
      refused("not enough money: you can spend 2.21103970, but this needs 5.00004540 including the fee", "notEnoughMoney", { 1: slvb("2.2110397"), 2: slvb("5.0000454") }),
      "Not enough money: you can spend 2.2110397 SLVB, but this needs 5.0000454 SLVB including the network fee.",
    ],
    [
      refused("not enough money: you can spend 1234.00000000, but this needs 1000000.00010000 including the fee", "notEnoughMoney", { 1: slvb("1234"), 2: slvb("1000000.0001") }),
      "Not enough money: you can spend 1,234 SLVB, but this needs 1,000,000.0001 SLVB including the network fee.",
    ],
    [
      refused(
        "not enough money: you can spend 0.00000000, but this needs 1.00010000 including the fee; 2.50000000 on its way to you can be spent once a block holds it",
        "notEnoughMoneyArriving",
        { 1: slvb("0"), 2: slvb("1.0001"), 3: slvb("2.5") },
      ),
      "Not enough money: you can spend 0 SLVB, but this needs 1.0001 SLVB including the network fee. 2.5 SLVB on its way to you can be spent once a block holds it, in about a minute.",
    ],
    [
      refused(
        "not enough money: you can spend 0.00000000, but this needs 1.00010000 including the fee; 3.49999036 of change coming back from your payment can be spent once a block holds that payment",
        "notEnoughMoneyChange",
        { 1: slvb("0"), 2: slvb("1.0001"), 3: slvb("3.49999036") },
      ),
      "Not enough money: you can spend 0 SLVB, but this needs 1.0001 SLVB including the network fee. 3.49999036 SLVB of change coming back from your payment can be spent once a block holds that payment, in about a minute.",
    ],
    [
      refused(
        "not enough money: you can spend 0.00000000, but this needs 1.00010000 including the fee; 2.50000000 on its way to you and 3.49999036 of change coming back from your payment can be spent once a block holds them",
        "notEnoughMoneyBoth",
        { 1: slvb("0"), 2: slvb("1.0001"), 3: slvb("2.5"), 4: slvb("3.49999036") },
      ),
      "Not enough money: you can spend 0 SLVB, but this needs 1.0001 SLVB including the network fee. 2.5 SLVB on its way to you and 3.49999036 SLVB of change coming back from your payment can be spent once a block holds them, in about a minute.",
    ],
    [
      refused("this would go over your sending limit; you can still send 0.50000000 in the next 24 hours", "overLimit", { 1: slvb("0.5") }),
      "This would go over your sending limit. You can still send 0.5 SLVB in the next 24 hours.",
    ],
    [refused("the smallest amount you can stake is 10.00000000", "stakeTooSmall", { 1: slvb("10") }), "The smallest amount you can stake is 10 SLVB."],
    [
      refused(
        "your money is spread over too many small coins for one transaction (at most 500 fit), so up to 12.34000000 can be used now; to use it all, first combine small coins on the Send money screen",
        "tooManySmallCoins",
        { 1: slvb("12.34") },
      ),
      "Your money is spread over too many small coins for one payment (at most 500 fit), so up to 12.34 SLVB can be used now. To use it all, first combine small coins on the Send screen.",
    ],
    [refused("the amount must be more than zero", "zeroAmount"), "The amount must be more than zero."],
    [refused("wrong password, or the wallet file is damaged", "wrongPasswordOrDamaged"), "That password is not right. Check Caps Lock and the keyboard layout, then type it again."],
    [refused("the password must be at least 8 characters", "passwordTooShort", { 1: 8 }), "The password must be at least 8 characters."],
    [refused("a recovery phrase has 12 or 24 words; this one has 13", "phraseWordCount", { 1: 13 }), "A recovery phrase has 12 or 24 words; this one has 13."],
    [refused('"zzz" is not one of the recovery words. Check the spelling.', "phraseUnknownWord", { 1: "zzz" }), '"zzz" is not one of the recovery words. Check the spelling.'],
    [refused("address is for a different network (expected prefix `slvbrt`)", "addressNetwork", { 1: "slvbrt" }), "This address is for a different network (addresses here start with slvbrt)."],
    [refused("not a valid Solvenby address (bad characters or checksum)", "addressBad"), "This is not a valid Solvenby address. Check every character."],
    [refused("address payload has the wrong length", "addressBad"), "This is not a valid Solvenby address. Check every character."],
    [refused("unsupported address version 9", "addressVersion", { 1: 9 }), "This address uses a kind this version of Solvenby does not know (version 9)."],
    [refused("could not reach the network: timed out", "networkUnreachable", { 1: "timed out" }), "Could not reach the network: timed out"],
    [
      refused("this would go over your daily sending limit for other coins; about $250 can still be sent in the next 24 hours", "overUsdLimit", { 1: 250 }),
      "This would go over your daily sending limit for other coins. About $250 can still be sent in the next 24 hours.",
    ],
    [refused("The wallet is locked. Enter your password to open it.", "walletLocked"), "The wallet is locked. Enter your password to open it."],
    [
      refused("The explorer couldn't read the chain just now. Try again in a moment.", "explorerUnreadable"),
      "The explorer couldn't read the chain just now. Try again in a moment.",
    ],
  ])("%s", (error, shown) => {
    expect(errorText(error, "x", "en")).toBe(shown);
    // Without a language, the program's own English.
    expect(errorText(error, "x")).toBe(error.sentence);
    for (const { code } of LANGUAGES.filter(({ code }) => code !== "en")) expect(errorText(error, "x", code), code).not.toBe(shown);
  });

  // The Bitcoin and Litecoin address checks: the English as the forms showed
  // it, and each language in words of its own.
  it.each([
    [refused("this is a Litecoin address, not a Bitcoin address", "coinAddressOtherCoin", { 1: "Litecoin", 2: "Bitcoin" }), "This is a Litecoin address, not a Bitcoin address."],
    [refused("this is a Bitcoin address, not a Litecoin address", "coinAddressOtherCoin", { 1: "Bitcoin", 2: "Litecoin" }), "This is a Bitcoin address, not a Litecoin address."],
    [refused("this is a Litecoin address, not a Solvenby (SLVB) address", "addressOtherCoin", { 1: "Litecoin" }), "This is a Litecoin address, not a Solvenby (SLVB) address."],
    [refused("this is a Solvenby (SLVB) address, not a Bitcoin address", "coinAddressOwnChain", { 1: "Bitcoin" }), "This is a Solvenby (SLVB) address, not a Bitcoin address."],
    [refused("not a valid Litecoin address (wrong format or checksum)", "coinAddressInvalid", { 1: "Litecoin" }), "Not a valid Litecoin address (wrong format or checksum)."],
    [
      refused("this Bitcoin address is for another network (this wallet uses regtest)", "btcAddressNetwork", { 1: "regtest" }),
      "This Bitcoin address is for another network (this wallet uses regtest).",
    ],
    [refused("this Litecoin address is for another network", "ltcAddressNetwork"), "This Litecoin address is for another network."],
  ])("%s", (raw, shown) => {
    expect(errorText(raw, "x", "en")).toBe(shown);
    const others = LANGUAGES.filter(({ code }) => code !== "en").map(({ code }) => errorText(raw, "x", code));
    for (const text of others) expect(text).not.toBe(shown);
    expect(new Set(others).size).toBe(others.length);
  });

  it("shows a known refusal in each language with the amounts in the page's form", () => {
    const error = refused("not enough money: you can spend 2.21103970, but this needs 5.00004540 including the fee", "notEnoughMoney", {
      1: slvb("2.2110397"),
      2: slvb("5.0000454"),
    });
    const shown = LANGUAGES.map(({ code }) => errorText(error, "x", code));
    for (const text of shown) {
      expect(text).toContain("2.2110397 SLVB");
      expect(text).toContain("5.0000454 SLVB");
      expect(text).not.toMatch(/^not enough money/);
    }
    expect(new Set(shown).size).toBe(LANGUAGES.length);
  });

  // A send refused while sending is paused says why and when it ends, as
  // Home does: the end in the page's own time, or the next block once past.
  it("says why sending is paused and when it starts again", () => {
    const why =
      "sending is paused because the safety record was reset (this happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy)";
    const end = Math.floor(Date.now() / 1000 / 60) * 60 + 7200;
    const utc = new Date(end * 1000).toISOString().slice(0, 16).replace("T", " ");
    expect(errorText(refused(`${why}; it starts again at ${utc} UTC`, "pausedUntil", { 1: { time: end } }), "x", "en")).toBe(
      `Sending is paused because the safety record was reset. It starts again on ${fullTime(end, "en")}. This happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy.`,
    );
    const passed = Date.parse("2000-02-29T01:00:00Z") / 1000;
    expect(errorText(refused(`${why}; it starts again at 2000-02-29 01:00 UTC`, "pausedUntil", { 1: { time: passed } }), "x", "en")).toMatch(
      /It starts again with the network's next block\./,
    );
    expect(errorText(refused(`${why}; it starts again 24 hours after the wallet next catches up with the network`, "pausedUntilCatchUp"), "x", "es")).toMatch(
      /^Los envíos están en pausa .*24 horas/,
    );
  });

  // A review's warning reads as sentences: capitalised, ended, and a
  // warning of two parts never runs one into the next.
  it.each([
    [
      "this looks like a Bitcoin or Litecoin address with a typo, not a Solana address. Check it: SOL sent to the wrong address can't come back",
      "This looks like a Bitcoin or Litecoin address with a typo, not a Solana address. Check it: SOL sent to the wrong address can't come back.",
    ],
    [
      "this address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: money sent to the wrong address can't come back. This Ethereum account holds contract code, which can move its money.",
      "This address has no checksum (its letters are all one case), so a typo can't be caught. Check every character: money sent to the wrong address can't come back. This Ethereum account holds contract code, which can move its money.",
    ],
  ])("shows a review warning as sentences: %j", (raw, shown) => {
    expect(refusalText(raw, "en")).toBe(shown);
  });

  it.each([
    ["something new went wrong", "Something new went wrong."],
    ["  the node said no (code 7)  ", "The node said no (code 7)."],
    ["Already a sentence.", "Already a sentence."],
    ["ошибка сети", "Ошибка сети."],
    ["42 peers refused", "42 peers refused."],
    ["", ""],
  ])("keeps an unknown refusal, capitalised: %j", (raw, shown) => {
    expect(refusalText(raw, "en")).toBe(shown);
    expect(capitalised(raw, "ru")).toBe(shown);
  });

  it("maps only the program's sentences, not platform errors", () => {
    expect(errorText(refused("the amount must be more than zero", "zeroAmount"), "x", "es")).toBe("La cantidad debe ser mayor que cero.");
    expect(errorText(new TypeError("Failed to fetch"), "x", "es")).toBe("Failed to fetch");
    expect(errorText(undefined, "Algo salió mal.", "es")).toBe("Algo salió mal.");
  });
});

// The program's refusals that come with their phrase: the English the
// page showed for the sentence, and a text of each language's own.
describe("refusals worded from their phrase", () => {
  const said = (phrase: Phrase, code: LanguageCode) => errorText(new Refusal("(the program's English)", phrase), "x", code);
  it.each([
    [{ key: "refusals.xmrFeeTooHigh", values: { 1: { amount: "1.5", coin: "XMR" } } }, "The network fee would be 1.5 XMR, more than any payment should cost; nothing was signed."],
    [{ key: "refusals.ethFeeHigh", values: { 1: { amount: "0.00105", coin: "ETH" }, 2: { amount: "0.001", coin: "ETH" } } }, "The fee could be up to 0.00105 ETH, more than this payment should cost (at most 0.001 ETH). Choose a lower fee, or use this one anyway."],
    [{ key: "refusals.overUsdLimitCounted", values: { 1: { amount: "240.17", coin: "USD" }, 2: { amount: "120000.00", coin: "USD" } } }, "This payment counts as $240.17 toward your daily limit (all coins together), more than the $120,000.00 that can still be sent in the next 24 hours."],
    [{ key: "refusals.xmrTooManyInputs", values: { 1: 16 } }, "This amount needs more than 16 of this wallet's coins in one payment; send less, or send it in parts."],
    [{ key: "refusals.xmrNotEnough" }, "There isn't enough XMR for this amount and the network fee. Nothing was sent: try a little less."],
    [{ key: "refusals.xmrAmount" }, "Enter the amount in XMR as a number with at most 12 decimal places, for example 0.5."],
    [{ key: "refusals.zeroAmount" }, "The amount must be more than zero."],
    // The swap board's refusals, and its note while it can't be used.
    [{ key: "refusals.boardChooseRelays" }, "Choose your chat relays first, in Chat: the swap board is read through them."],
    [{ key: "refusals.boardSwapsOff" }, "Self-custody swaps aren't switched on for this network yet. Your coins stay in your own wallet."],
    [{ key: "refusals.boardNoTeamKey" }, "The swap board opens on this network once the team's signing key is in the app."],
  ] as Array<[Phrase, string]>)("%j", (phrase, english) => {
    expect(said(phrase, "en")).toBe(english);
    const others = LANGUAGES.filter(({ code }) => code !== "en").map(({ code }) => said(phrase, code));
    for (const text of others) expect(text).not.toBe(english);
    expect(new Set(others).size).toBe(others.length);
  });

  it("shows an amount of Monero as XMR in every language", () => {
    const phrase: Phrase = { key: "refusals.xmrFeeTooHigh", values: { 1: { amount: "1234.5", coin: "XMR" } } };
    for (const { code } of LANGUAGES) {
      expect(said(phrase, code), code).toMatch(/1\D?234[.,]5 XMR/);
      expect(said(phrase, code), code).not.toMatch(/1234500000000000|piconero/);
    }
  });
});

describe("an amount above the spendable one", () => {
  it.each([
    ["5", "2.2110397", "That is more than you can spend now (2.2110397 SLVB)."],
    ["2.21103971", "2.2110397", "That is more than you can spend now (2.2110397 SLVB)."],
    ["1500", "1234.5", "That is more than you can spend now (1,234.5 SLVB)."],
    ["2.2110397", "2.2110397", null],
    ["1", "2.2110397", null],
    ["", "2", null],
    ["abc", "2", null],
    ["0", "0", null],
  ])("%s of %s", (amount, spendable, told) => {
    expect(amountOverSpendable(amount, spendable, "en")).toBe(told);
  });

  // What no block holds yet is told with when it can be spent.
  it.each([
    [{ arriving: "2.5", comingBack: "0" }, "That is more than you can spend now (0 SLVB). 2.5 SLVB on its way to you can be spent once a block holds it, in about a minute."],
    [
      { arriving: "0", comingBack: "3.49999036" },
      "That is more than you can spend now (0 SLVB). 3.49999036 SLVB of change coming back from your payment can be spent once a block holds that payment, in about a minute.",
    ],
    [
      { arriving: "2.5", comingBack: "3.49999036" },
      "That is more than you can spend now (0 SLVB). 2.5 SLVB on its way to you and 3.49999036 SLVB of change coming back from your payment can be spent once a block holds them, in about a minute.",
    ],
    [{ arriving: "0", comingBack: "0" }, "That is more than you can spend now (0 SLVB)."],
  ])("with %j on its way", (waiting, told) => {
    expect(amountOverSpendable("1", "0", "en", waiting)).toBe(told);
    for (const { code } of LANGUAGES) {
      const text = amountOverSpendable("1", "0", code, waiting) ?? "";
      if (waiting.arriving !== "0") expect(text, code).toContain("2.5 SLVB");
      if (waiting.comingBack !== "0") expect(text, code).toContain("3.49999036 SLVB");
    }
  });
});

describe("the words check's wrong answers", () => {
  const words = ["alpha", "bravo", "charlie", "delta"];
  it.each([
    [[2, 4], ["bravo", "delta"], []],
    [[2, 4], [" BRAVO ", "echo"], [1]],
    [[1, 3], ["x", "y"], [0, 1]],
    [[3], [""], [0]],
  ])("positions %j answered %j", (positions, answers, wrong) => {
    expect([...wrongAnswers(words, positions, answers)]).toEqual(wrong);
  });
  it("marks nothing while the words are not known", () => {
    expect(wrongAnswers(null, [1], ["x"]).size).toBe(0);
  });
});
