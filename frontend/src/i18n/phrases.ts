// A phrase in the page's words, outside the views as well: a key of the
// tables with its values, each value worded by the page's own formatting of
// its kind (a moment, an amount, a span, a nested phrase, dollars, a
// percent), and a span or a moment also in the ways a placeholder's option
// asks for (format.ts).
import type { Coin } from "../lib/amount";
import { aboutSpan, coinAmount, usdText } from "../lib/coins";
import { sayPhrase, type Phrase } from "../lib/frame";
import { fullTime } from "../lib/time";
import { lookup } from "./I18n";
import type { LanguageCode } from "./languages";
import { optionWords, type UserClock } from "./moments";
import { programLine } from "./refusals";

export interface PhraseWording {
  // How a span of seconds is said (about its minutes or hours by default).
  span?: (seconds: number) => Phrase;
  // How a plain text of the program is shown (a program line the page
  // knows in its words by default).
  line?: (text: string) => string;
  // The clock a moment's and a time left's options read (the computer's
  // now and offset by default).
  clock?: UserClock;
}

function computerClock(): UserClock {
  const now = Math.floor(Date.now() / 1000);
  return { now, offsetMinutes: -new Date(now * 1000).getTimezoneOffset() };
}

export function phraseText(p: Phrase, code: LanguageCode, wording: PhraseWording = {}): string {
  return sayPhrase(p, code, (key, values) => lookup(code, key, values), wording.line ?? programLine, {
    time: (seconds: number) => fullTime(seconds, code),
    span: wording.span ?? aboutSpan,
    options: (v) => optionWords(v, code, wording.clock ?? computerClock()),
    // "USD" is dollars, written the language's way.
    amount: (amount: string, coin: string) => (coin === "USD" ? usdText(amount, code) : coinAmount(amount, coin as Coin)),
  });
}
