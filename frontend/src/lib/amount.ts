// Amount texts as the program sends them (decimal strings) and the page's
// arithmetic on them. Nothing here goes through floating point.

import { decimalSign } from "./numbers";

export type Coin = "SLVB" | "BTC" | "LTC" | "SOL" | "ETH" | "USDC" | "XMR";

// Decimals of each coin's smallest unit (ETH in wei: the wallet sends its
// balances with up to 18, though a payment goes in whole gwei).
export const COIN_DECIMALS: Readonly<Record<Coin, number>> = {
  SLVB: 8,
  BTC: 8,
  LTC: 8,
  SOL: 9,
  ETH: 18,
  USDC: 6,
  XMR: 12,
};

// The decimal places a payment of each coin can carry: the unit above,
// except Ethereum, whose payments go in whole gwei.
export const SEND_DECIMALS: Readonly<Record<Coin, number>> = { ...COIN_DECIMALS, ETH: 9 };

// What an amount box of `coin` takes, as a text key of common and its
// values: the decimal places a payment of the coin carries and an example.
// Where the language writes a decimal comma the box takes it as well as
// the point the wallet writes amounts with, and the example shows both, so
// that "1,5" typed is seen to be the "1.5" the review then shows.
export function amountRule(coin: Coin, locale: string): { key: "common.amountRule" | "common.amountRuleComma"; values: Record<string, string | number> } {
  const places = SEND_DECIMALS[coin];
  const example = places > 0 ? "1.5" : "15";
  if (places > 0 && decimalSign(locale) === ",") return { key: "common.amountRuleComma", values: { 1: places, 2: example.replace(".", ","), 3: example, 4: coin } };
  return { key: "common.amountRule", values: { 1: places, 2: example, 3: coin } };
}

// The places allowed when an amount as typed (after the language's decimal
// sign is read, numbers.ts) has more decimals than a payment of `coin` can
// carry; null otherwise, and for text that is not a plain decimal (the
// wallet's own refusal tells that).
export function decimalsOver(text: string, coin: Coin): number | null {
  const m = /^\d*\.(\d+)$/.exec(text.trim());
  const places = SEND_DECIMALS[coin];
  return m && (m[1] ?? "").length > places ? places : null;
}

const AMOUNT = /^([+\-\u2212]?)(\d+)(?:\.(\d+))?$/;

function group(whole: string): string {
  return whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

// The full form: the whole part grouped by thousands, the fraction kept.
// Text that is not an amount comes back unchanged.
export function fullAmount(text: string): string {
  const m = AMOUNT.exec(text);
  if (!m) return text;
  const [, sign = "", whole = "", fraction] = m;
  return sign + group(whole) + (fraction !== undefined ? "." + fraction : "");
}

// The short form: the fraction cut to two digits when it has a non-zero
// digit, dropped when it is all zeros; an amount under one keeps its fraction.
export function shortAmount(text: string): string {
  const m = AMOUNT.exec(text);
  if (!m) return text;
  const [, sign = "", whole = "", fraction] = m;
  let tail = "";
  if (fraction !== undefined) {
    if (/^0+$/.test(whole)) tail = "." + fraction;
    else if (/[1-9]/.test(fraction)) tail = "." + (fraction + "00").slice(0, 2);
  }
  return sign + group(whole) + tail;
}

// The amount in the coin's smallest unit, or 0n for text that is not a
// non-negative decimal with at most `decimals` places.
export function toUnits(text: string, decimals: number): bigint {
  const m = /^(\d+)(?:\.(\d*))?$/.exec(text.trim());
  if (!m) return 0n;
  const whole = m[1] ?? "0";
  const fraction = m[2] ?? "";
  if (fraction.length > decimals) return 0n;
  return BigInt(whole + fraction.padEnd(decimals, "0"));
}

// Units back to decimal text, without trailing zeros in the fraction.
export function fromUnits(units: bigint, decimals: number): string {
  const negative = units < 0n;
  const digits = (negative ? -units : units).toString().padStart(decimals + 1, "0");
  const whole = digits.slice(0, digits.length - decimals);
  const fraction = digits.slice(digits.length - decimals).replace(/0+$/, "");
  return (negative ? "-" : "") + whole + (fraction ? "." + fraction : "");
}

export function addAmounts(a: string, b: string, coin: Coin = "SLVB"): string {
  const d = COIN_DECIMALS[coin];
  return fromUnits(toUnits(a, d) + toUnits(b, d), d);
}

export function subtractAmounts(a: string, b: string, coin: Coin = "SLVB"): string {
  const d = COIN_DECIMALS[coin];
  return fromUnits(toUnits(a, d) - toUnits(b, d), d);
}

export function isZeroAmount(text: string, coin: Coin = "SLVB"): boolean {
  return toUnits(text, COIN_DECIMALS[coin]) === 0n;
}

// Whether `paid` covers `asked` (both read with the coin's decimals).
export function amountAtLeast(paid: string, asked: string, coin: Coin = "SLVB"): boolean {
  const d = COIN_DECIMALS[coin];
  return toUnits(paid, d) >= toUnits(asked, d);
}

// An address or id longer than 2n + 1 characters as its ends around "…".
export function shortText(text: string, n = 10): string {
  if (text.length <= 2 * n + 1) return text;
  return text.slice(0, n) + "\u2026" + text.slice(text.length - n);
}
