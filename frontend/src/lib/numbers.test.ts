import { describe, expect, it } from "vitest";
import { decimalSign, fixedNumber, localDecimal, typedAmount } from "./numbers";
import { basisPointsPercent, hashRateText } from "./home";

// The platform writes some of its spaces as no-break spaces.
const plain = (text: string) => text.replace(/\s/g, " ");

describe("numbers in each language", () => {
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
