import { describe, expect, it } from "vitest";
import { countText, decimalSign, fixedNumber, groupedDecimal, localDecimal, typedAmount } from "./numbers";
import { sayPhrase, statusStrip, type Phrase } from "./frame";
import { dollarPhrase } from "./coins";
import { lookup } from "../i18n/I18n";
import type { LanguageCode } from "../i18n/languages";
import type { Overview } from "../contract/types";
import { basisPointsPercent, hashRateText } from "./home";

// The platform writes some of its spaces as no-break spaces.
const plain = (text: string) => text.replace(/\s/g, " ");

describe("numbers in each language", () => {
  // Dollars, percents and counts go through one formatter per language: a
  // thousand dollars must never read as one dollar where "." groups digits
  // and "," marks the decimals.
  it.each([
    // language, [program text, shown], ...
    ["en", [["1000.00", "1,000.00"], ["1,000.00", "1,000.00"], ["2100000000000.00", "2,100,000,000,000.00"], ["34.99", "34.99"], ["12", "12"], ["999.5", "999.5"]]],
    ["es", [["1000.00", "1000,00"], ["1,000.00", "1000,00"], ["2100000000000.00", "2.100.000.000.000,00"], ["34.99", "34,99"], ["12", "12"], ["12345.5", "12.345,5"]]],
    ["pt-BR", [["1000.00", "1.000,00"], ["1,000.00", "1.000,00"], ["2100000000000.00", "2.100.000.000.000,00"], ["34.99", "34,99"], ["12", "12"], ["12345.5", "12.345,5"]]],
    ["ru", [["1000.00", "1 000,00"], ["1,000.00", "1 000,00"], ["2100000000000.00", "2 100 000 000 000,00"], ["34.99", "34,99"], ["12", "12"], ["12345.5", "12 345,5"]]],
    ["zh-CN", [["1000.00", "1,000.00"], ["1,000.00", "1,000.00"], ["2100000000000.00", "2,100,000,000,000.00"], ["34.99", "34.99"], ["12", "12"], ["12345.5", "12,345.5"]]],
  ] as Array<[LanguageCode, Array<[string, string]>]>)("%s groups and marks decimal texts its own way", (code, rows) => {
    for (const [text, shown] of rows) expect(plain(groupedDecimal(text, code)), text).toBe(shown);
    // Every digit is kept, whatever its size.
    expect(plain(groupedDecimal("123456789012345678901.123456789", code)).replace(/[^0-9]/g, "")).toBe("123456789012345678901123456789");
    // Not a number: as it came.
    for (const text of ["-", "", "1.2.3", "abc", "1,00"]) expect(groupedDecimal(text, code)).toBe(text);
  });

  it.each([
    ["en", "about\u00a0$30,000.00", "Pays 34.99% a year", "1,000"],
    ["es", "30.000,00\u00a0US$", "34,99", "1000"],
    ["pt-BR", "US$\u00a030.000,00", "34,99", "1.000"],
    ["ru", "30 000,00\u00a0$", "34,99", "1 000"],
    ["zh-CN", "US$30,000.00", "34.99", "1,000"],
  ] as Array<[LanguageCode, string, string, string]>)("%s says the page's dollars, the sidebar's rate and a count in its marks", (code, dollars, rate, count) => {
    const say = (p: Phrase) => plain(sayPhrase(p, code, (key, values) => lookup(code, key, values)));
    expect(say(dollarPhrase("0.5", "60000", true, "BTC"))).toContain(plain(dollars));
    const overview = { spendable: "1", not_spendable_yet: "0", staked: "0", staking_apr: "34.99", figures: "verified", liquidity_pool_total: null, connection: "ok" } as unknown as Overview;
    const staking = statusStrip(overview, false)[1]!;
    expect(staking.value.map(say).join(" ")).toContain(plain(rate));
    expect(plain(countText(1000, code))).toBe(count);
  });

  it.each([
    // language, decimal sign, 12345.5 with two decimals, 5.25 as the program writes it, 1234 basis points, a hash rate
    ["en", ".", "12,345.50", "5.25", "12.3%", "12.3 kH/s"],
    ["es", ",", "12.345,50", "5,25", "12,3%", "12,3 kH/s"],
    ["pt-BR", ",", "12.345,50", "5,25", "12,3%", "12,3 kH/s"],
    ["ru", ",", "12 345,50", "5,25", "12,3%", "12,3 kH/s"],
    ["zh-CN", ".", "12,345.50", "5.25", "12.3%", "12.3 kH/s"],
  ])("%s", (code, sign, fixed, rate, share, hashes) => {
    expect(decimalSign(code)).toBe(sign);
    expect(plain(fixedNumber(12345.5, 2, code))).toBe(fixed);
    expect(localDecimal("5.25", code)).toBe(rate);
    expect(basisPointsPercent(1234, code)).toBe(share);
    expect(hashRateText("12345", code)).toBe(hashes);
  });

  it.each([
    // text, in Russian: the digits are kept exactly, and only a decimal changes
    ["0.000000000000000001", "0,000000000000000001"],
    ["123456789012345678.123456789012345678", "123456789012345678,123456789012345678"],
    ["-0.5", "-0,5"],
    ["\u22121.25", "\u22121,25"],
    ["12", "12"],
    ["", ""],
    ["1.2.3", "1.2.3"],
    [".5", ".5"],
    ["5.", "5."],
    ["1e3", "1e3"],
    ["n/a", "n/a"],
  ])("the program's %j in Russian is %j", (text, shown) => expect(localDecimal(text, "ru")).toBe(shown));

  // What a person types into an amount box, and what the program is given, in
  // a language with "." (English, Chinese) and one with "," (Spanish,
  // Portuguese, Russian) as the decimal sign.
  it.each([
    // typed, with ".", with ","
    ["1.5", "1.5", "1.5"],
    [" 1,5 ", "1,5", "1.5"],
    ["0,00000001", "0,00000001", "0.00000001"],
    [",5", ",5", ".5"],
    ["1,234", "1234", "1.234"],
    ["1,234.5", "1234.5", "1234.5"],
    ["1,234,567", "1234567", "1234567"],
    ["1.234,5", "1.234,5", "1234.5"],
    ["1.234.567,25", "1.234.567,25", "1234567.25"],
    ["1 234,5", "1 234,5", "1234.5"],
    ["1\u00a0234.5", "1234.5", "1234.5"],
    ["12", "12", "12"],
    ["", "", ""],
    // not one number: left for the program to refuse, never read as another
    ["1 5", "1 5", "1 5"],
    ["1,5,6", "1,5,6", "1,5,6"],
    ["1.2.3", "1.2.3", "1.2.3"],
    ["1,23.4", "1,23.4", "1,23.4"],
    ["1.23,4", "1.23,4", "1.23,4"],
    ["-1,5", "-1,5", "-1,5"],
    ["1e3", "1e3", "1e3"],
    ["abc", "abc", "abc"],
  ])("%j is given as %j with a decimal point and %j with a decimal comma", (typed, point, comma) => {
    for (const code of ["en", "zh-CN"]) expect(typedAmount(typed, code)).toBe(point);
    for (const code of ["es", "pt-BR", "ru"]) expect(typedAmount(typed, code)).toBe(comma);
  });
});
