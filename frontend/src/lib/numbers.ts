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

// Spaces people and the platform group digits with.
const GROUP_SPACES = /[\s\u00a0\u2009\u202f]/g;
const SPACE_GROUPS = /^\d{1,3}(?:[\s\u00a0\u2009\u202f]\d{3})+(?:[.,]\d*)?$/;
const COMMA_GROUPS = /^\d{1,3}(?:,\d{3})+(?:\.\d*)?$/;
const DOT_GROUPS = /^\d{1,3}(?:\.\d{3})+(?:,\d*)?$/;

// An amount as typed into an amount box, in the program's form ("1234.5"):
// the language's own decimal sign is taken ("1,5" in Spanish, Portuguese and
// Russian), and so is the page's "." in every language; digits grouped by
// spaces, by "," in the page's form ("1,234.5") or by "." where "," is the
// decimal sign ("1.234,5") lose their groups. Anything else comes back
// trimmed and unchanged, for the program to refuse in its own words.
export function typedAmount(text: string, locale: string): string {
  const trimmed = text.trim();
  if (/[\s\u00a0\u2009\u202f]/.test(trimmed) && !SPACE_GROUPS.test(trimmed)) return trimmed;
  const bare = trimmed.replace(GROUP_SPACES, "");
  if (!/^[\d.,]+$/.test(bare)) return trimmed;
  const commas = bare.split(",").length - 1;
  const dots = bare.split(".").length - 1;
  if (commas === 0) return dots <= 1 ? bare : trimmed;
  if (COMMA_GROUPS.test(bare) && !(commas === 1 && dots === 0 && decimalSign(locale) === ",")) return bare.replace(/,/g, "");
  if (decimalSign(locale) !== ",") return trimmed;
  if (dots === 0) return commas === 1 ? bare.replace(",", ".") : trimmed;
  return DOT_GROUPS.test(bare) ? bare.replace(/\./g, "").replace(",", ".") : trimmed;
}
