import { describe, expect, it } from "vitest";
import { lookup } from "../i18n/I18n";
import { typedAmount } from "./numbers";
import { addAmounts, amountAtLeast, amountRule, COIN_DECIMALS, decimalsOver, fromUnits, fullAmount, shortAmount, shortText, subtractAmounts, toUnits, type Coin } from "./amount";

describe("amount text", () => {
  it.each([
    // text, short, full
    ["1234567.891", "1,234,567.89", "1,234,567.891"],
    ["1000.00000000", "1,000", "1,000.00000000"],
    ["12.5", "12.50", "12.5"],
    ["0.00012345", "0.00012345", "0.00012345"],
    ["0.10000000", "0.10000000", "0.10000000"],
    ["999", "999", "999"],
    ["+1500.25", "+1,500.25", "+1,500.25"],
    ["-1500.001", "-1,500.00", "-1,500.001"],
    ["\u22121234.5", "\u22121,234.50", "\u22121,234.5"],
    ["12.009", "12.00", "12.009"],
    ["", "", ""],
    ["abc", "abc", "abc"],
    ["1,000", "1,000", "1,000"],
    ["1.2.3", "1.2.3", "1.2.3"],
    [".5", ".5", ".5"],
  ])("%s reads short %s and full %s", (text, short, full) => {
    expect(shortAmount(text)).toBe(short);
    expect(fullAmount(text)).toBe(full);
  });
});

describe("amount arithmetic in each coin's smallest unit", () => {
  it("knows every coin's decimals", () => {
    expect(COIN_DECIMALS).toEqual({ SLVB: 8, BTC: 8, LTC: 8, SOL: 9, ETH: 18, USDC: 6, XMR: 12 });
  });

  it.each<[Coin, string, string, string]>([
    ["SLVB", "0.1", "0.2", "0.3"],
    ["SLVB", "21000000", "0.00000001", "21000000.00000001"],
    ["XMR", "0.000000000001", "0.000000000001", "0.000000000002"],
    ["ETH", "1.123456789", "0.000000001", "1.12345679"],
    // ETH balances come in wei: one wei counts, never reads as zero.
    ["ETH", "0.000000000000000001", "1", "1.000000000000000001"],
    ["USDC", "0.000001", "1", "1.000001"],
    // More places than the coin has: counts as zero, never rounded.
    ["USDC", "0.0000001", "2", "2"],
    ["SLVB", "0.000000001", "1", "1"],
    ["SLVB", "-1", "1", "1"],
    ["SLVB", "1e3", "1", "1"],
    ["SLVB", " 2.5 ", "0.5", "3"],
    ["SLVB", "3.", "1", "4"],
  ])("%s: %s + %s = %s", (coin, a, b, sum) => {
    expect(addAmounts(a, b, coin)).toBe(sum);
  });

  it("keeps integers beyond the float range exact", () => {
    const big = "92233720368.54775807"; // 2^63 - 1 base units
    expect(addAmounts(big, "0.00000001")).toBe("92233720368.54775808");
    expect(subtractAmounts("0.3", "0.1")).toBe("0.2");
    expect(subtractAmounts("1", "2.5")).toBe("-1.5");
  });

  it("converts units both ways without trailing zeros", () => {
    expect(toUnits("1.5", 8)).toBe(150000000n);
    expect(fromUnits(150000000n, 8)).toBe("1.5");
    expect(fromUnits(1n, 12)).toBe("0.000000000001");
    expect(fromUnits(0n, 6)).toBe("0");
  });

  it("compares a payment with what was asked", () => {
    expect(amountAtLeast("4.99", "5")).toBe(false);
    expect(amountAtLeast("5.00000000", "5")).toBe(true);
    expect(amountAtLeast("5.00000001", "5")).toBe(true);
  });
});

describe("short text", () => {
  it.each([
    ["abcdefghijklmnopqrstu", 10, "abcdefghijklmnopqrstu"],
    ["abcdefghijklmnopqrstuv", 10, "abcdefghij\u2026mnopqrstuv"],
    ["slvb1qqqqqqqqqqqqqqqqzzzz", 8, "slvb1qqq\u2026qqqqzzzz"],
    ["short", 8, "short"],
  ] as const)("%s with %i kept at each end", (text, n, shown) => {
    expect(shortText(text, n)).toBe(shown);
  });
});

describe("decimals past what a payment carries", () => {
  it.each([
    // typed (as read), coin, the limit told or none
    ["1.123456789", "SLVB", 8],
    ["1.12345678", "SLVB", null],
    [".000000001", "SLVB", 8],
    ["1.100000000", "BTC", 8],
    ["0.1234567891", "SOL", 9],
    ["0.1234567891", "ETH", 9],
    ["0.123456789", "ETH", null],
    ["2.1234567", "USDC", 6],
    ["0.1234567890123", "XMR", 12],
    ["0.123456789012", "XMR", null],
    // Not a plain decimal: the wallet's own refusal says what is wrong.
    ["1,5", "SLVB", null],
    ["abc.123456789", "SLVB", null],
    ["", "SLVB", null],
    ["12", "SLVB", null],
  ] as const)("%s %s", (typed, coin, want) => {
    expect(decimalsOver(typed, coin)).toBe(want);
  });
});

// The rule said under every amount box: its places are the coin's, and its
// example, typed into that box in that language, is taken as the amount the
// review then shows.
describe("the amount rule", () => {
  it.each([
    ["en", "SLVB", "Up to 8 decimal places, for example 1.5 SLVB."],
    ["zh-CN", "SOL", "最多 9 位小数，例如 1.5 SOL。"],
    ["pt-BR", "SLVB", "Até 8 casas decimais, depois de vírgula ou ponto: 1,5 é 1.5 SLVB."],
    ["es", "ETH", "Hasta 9 decimales, tras una coma o un punto: 1,5 es 1.5 ETH."],
    ["ru", "XMR", "Не больше 12 знаков после запятой или точки: 1,5 — это 1.5 XMR."],
    ["ru", "USDC", "Не больше 6 знаков после запятой или точки: 1,5 — это 1.5 USDC."],
  ] as const)("%s %s", (code, coin, said) => {
    const rule = amountRule(coin, code);
    expect(lookup(code, rule.key, rule.values)).toBe(said);
    const typed = String(rule.values[2]);
    const shown = String(rule.values[rule.key === "common.amountRule" ? 2 : 3]);
    expect(typedAmount(typed, code)).toBe(shown);
    expect(decimalsOver(typedAmount(typed, code), coin)).toBeNull();
  });
});
