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

// One integer formatter per language: its grouping (where it groups, and
// with what) is the language's, and it takes a bigint, so no digit is lost.
const integerFormats = new Map<string, Intl.NumberFormat>();
function integerFormat(locale: string): Intl.NumberFormat {
  let f = integerFormats.get(locale);
  if (f === undefined) {
    try {
      f = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });
    } catch {
      f = new Intl.NumberFormat("en", { maximumFractionDigits: 0 });
    }
    integerFormats.set(locale, f);
  }
  return f;
}

const PROGRAM_DECIMAL = /^([+\-\u2212]?)(\d+)(?:\.(\d+))?$/;

// A decimal text of the program or the page ("30000.00", "1234", with or
// without "," groups as the page's own amounts have them) grouped and marked
// the language's way: "30,000.00" in English, "30.000,00" in Spanish and
// Portuguese, "30 000,00" in Russian. Every digit is kept. Text that is not
// such a number comes back unchanged.
export function groupedDecimal(text: string, locale: string): string {
  const bare = /^\d{1,3}(?:,\d{3})+(?:\.\d+)?$/.test(text) ? text.replace(/,/g, "") : text;
  const m = PROGRAM_DECIMAL.exec(bare);
  if (!m) return text;
  const whole = integerFormat(locale).format(BigInt(m[2] ?? "0"));
  const sign = m[1] ?? "";
  return m[3] === undefined ? `${sign}${whole}` : `${sign}${whole}${decimalSign(locale)}${m[3]}`;
}

// A count ("1,234" in English, "1234" in Spanish, which groups from five
// digits, "12 345" in Russian).
export function countText(n: number, locale: string): string {
  return Number.isFinite(n) ? integerFormat(locale).format(Math.trunc(n)) : String(n);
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
