// Numbers that are not coin amounts (percentages, sizes, rates) in the
// language's way. Coin amounts and block heights keep their one form in
// every language (amount.ts, explorer.ts): digits grouped by "," and "."
// before the fraction, the form the amount boxes read back.

// The language's decimal sign ("." or ",").
export function decimalSign(locale: string): string {
  return new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal")?.value ?? ".";
}

const DECIMAL = /^([+\-\u2212]?\d+)\.(\d+)$/;

// A decimal text of the program ("5.25") with the language's decimal sign;
// its digits are kept as they are (nothing goes through floating point).
// Text that is not such a number comes back unchanged.
export function localDecimal(text: string, locale: string): string {
  const m = DECIMAL.exec(text);
  return m ? `${m[1]}${decimalSign(locale)}${m[2]}` : text;
}

// A number with exactly `digits` fraction digits, grouped and signed the
// language's way.
export function fixedNumber(n: number, digits: number, locale: string): string {
  return new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n);
}
