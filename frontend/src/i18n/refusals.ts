// The program's sentences that still come as English alone, in the page's
// own words: the refusals come with their phrase, which lib/errors.ts words
// from the tables (the refusals group); the page shows the other coins'
// lines it knows (coreLines.ts) in the chosen language, and any other
// sentence as it came, capitalised.
import { fromUnits, fullAmount, toUnits } from "../lib/amount";
import { localDecimal } from "../lib/numbers";
import { CORE_LINES, REASONS } from "./coreLines";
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
  return /[\p{L}\p{N})"'`]$/u.test(body) ? `${body}.` : body;
}

function knownSentence(text: string, code: LanguageCode): string | null {
  for (const l of CORE_LINES) {
    const m = l.pattern.exec(text);
    if (!m) continue;
    const values = m.slice(1).map((v, i) =>
      l.decimals?.includes(i + 1) ? localDecimal(v ?? "", code) : l.reasons?.includes(i + 1) ? reasonText(v ?? "", code) : (v ?? ""),
    );
    return fill(l.texts[code], values);
  }
  return null;
}

// A reason inside one of the program's lines in the page's words, or as
// the program wrote it.
function reasonText(reason: string, code: LanguageCode): string {
  for (const r of REASONS) {
    const m = r.pattern.exec(reason);
    if (m) return fill(r.texts[code], m.slice(1).map((v) => v ?? ""));
  }
  return reason;
}

// The program's line in the page's words when the page knows it: the whole
// line, or else each of its sentences when the page knows them all.
function knownText(raw: string, code: LanguageCode): string | null {
  const text = raw.trim();
  const whole = knownSentence(text, code);
  if (whole !== null) return whole;
  const sentences: string[] = [];
  let start = 0;
  for (const m of text.matchAll(/[.\u2026]\s+(?=\p{Lu})/gu)) {
    sentences.push(text.slice(start, m.index + 1));
    start = m.index + m[0].length;
  }
  sentences.push(text.slice(start));
  if (sentences.length < 2) return null;
  const shown = sentences.map((one) => knownSentence(one, code));
  return shown.every((one) => one !== null) ? shown.join(" ") : null;
}

// The text the page shows for the program's sentence `raw` in `code`.
export function refusalText(raw: string, code: LanguageCode): string {
  return knownText(raw, code) ?? capitalised(raw, code);
}

// A line the program wrote for the page to show as it is (a coin's sync
// line, a payment's state, a history note): in the page's words when it
// knows them, else unchanged.
export function programLine(raw: string, code: LanguageCode): string {
  return knownText(raw, code) ?? raw;
}

// The warning under the amount box when the typed amount is more than the
// spendable one; none otherwise (or when the amount is not a number).
export function amountOverSpendable(amount: string, spendable: string, code: LanguageCode): string | null {
  const wanted = toUnits(amount, 8);
  if (wanted === 0n || wanted <= toUnits(spendable, 8)) return null;
  return fill(AMOUNT_OVER_SPENDABLE[code], [`${fullAmount(fromUnits(toUnits(spendable, 8), 8))} SLVB`]);
}
