// The program's sentences that come as English alone: the refusals come
// with their phrase, which lib/errors.ts words from the tables (the refusals
// group); a sentence without one is shown as it came, capitalised. The page
// reads no meaning out of the program's English.
import { fromUnits, fullAmount, toUnits } from "../lib/amount";
import type { LanguageCode } from "./languages";

type Texts = Record<LanguageCode, string>;

// The page's texts about an amount as it is typed, kept beside the
// refusals they spare the user.
export const AMOUNT_OVER_SPENDABLE: Texts = {
  en: "That is more than you can spend now ({1}).",
  es: "Eso es más de lo que puedes gastar ahora ({1}).",
  "pt-BR": "Isso é mais do que você pode gastar agora ({1}).",
  ru: "Это больше, чем можно потратить сейчас ({1}).",
  "zh-CN": "这超过了你现在可花的金额（{1}）。",
};

function fill(text: string, values: readonly string[]): string {
  return text.replace(/\{(\d+)\}/g, (whole, n: string) => values[Number(n) - 1] ?? whole);
}

// A sentence as the page shows an unknown one: a lower-case start made
// capital, and a full stop when it ends in a word.
export function capitalised(text: string, code: LanguageCode): string {
  const trimmed = text.trim();
  if (trimmed === "") return text;
  const first = trimmed.charAt(0);
  const start = first.toLocaleLowerCase(code) === first && first.toLocaleUpperCase(code) !== first ? first.toLocaleUpperCase(code) : first;
  const body = start + trimmed.slice(1);
  return endsInWord(body, code) ? `${body}.` : body;
}

// Whether a sentence ends in a word or a figure, or a closing bracket or
// quote after one, and so takes a full stop: the language's own word
// breaks decide, not the characters' look.
function endsInWord(text: string, code: LanguageCode): boolean {
  const last = text.charAt(text.length - 1);
  if (last !== "" && ")\"'`".includes(last)) return true;
  let word = false;
  for (const part of new Intl.Segmenter(code, { granularity: "word" }).segment(text)) word = part.isWordLike === true;
  return word;
}

// The text the page shows for the program's sentence `raw` in `code`.
export function refusalText(raw: string, code: LanguageCode): string {
  return capitalised(raw, code);
}

// A line the program wrote for the page to show as it is (its phrase, when
// it has one, is worded instead).
export function programLine(raw: string): string {
  return raw;
}

// The warning under the amount box when the typed amount is more than the
// spendable one; none otherwise (or when the amount is not a number).
export function amountOverSpendable(amount: string, spendable: string, code: LanguageCode): string | null {
  const wanted = toUnits(amount, 8);
  if (wanted === 0n || wanted <= toUnits(spendable, 8)) return null;
  return fill(AMOUNT_OVER_SPENDABLE[code], [`${fullAmount(fromUnits(toUnits(spendable, 8), 8))} SLVB`]);
}
