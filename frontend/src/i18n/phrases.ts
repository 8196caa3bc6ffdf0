// A phrase in the page's words, outside the views as well: a key of the
// tables with its values, each value worded by the page's own formatting of
// its kind (a moment, an amount, a span, a nested phrase).
import type { Coin } from "../lib/amount";
import { aboutSpan, coinAmount } from "../lib/coins";
import { valueText, type Phrase } from "../lib/frame";
import { fullTime } from "../lib/time";
import { lookup } from "./I18n";
import type { LanguageCode } from "./languages";
import { programLine } from "./refusals";

export function phraseText(p: Phrase, code: LanguageCode): string {
  if ("text" in p) return programLine(p.text, code);
  if ("list" in p) return p.list.map((q) => phraseText(q, code)).join(p.separator);
  const words = {
    time: (seconds: number) => fullTime(seconds, code),
    say: (q: Phrase) => phraseText(q, code),
    span: aboutSpan,
    amount: (amount: string, coin: string) => coinAmount(amount, coin as Coin),
  };
  const values: Record<string, string | number> = {};
  for (const [name, v] of Object.entries(p.values ?? {})) values[name] = valueText(v, words);
  return lookup(code, p.key, values);
}
