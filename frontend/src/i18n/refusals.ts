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

// What no block holds yet, told after it: it can be spent once a block does.
export const AMOUNT_ARRIVING: Texts = {
  en: "{1} on its way to you can be spent once a block holds it, in about a minute.",
  es: "{1} que está en camino hacia ti se podrá gastar cuando un bloque lo incluya, en aproximadamente un minuto.",
  "pt-BR": "{1} a caminho de você poderá ser gasto quando um bloco o incluir, em cerca de um minuto.",
  ru: "{1}, которые идут к вам, можно будет потратить, когда они попадут в блок, примерно через минуту.",
  "zh-CN": "正在转给你的 {1} 进入区块后即可使用，大约一分钟。",
};
export const AMOUNT_COMING_BACK: Texts = {
  en: "{1} of change coming back from your payment can be spent once a block holds that payment, in about a minute.",
  es: "{1} de cambio que vuelve de tu pago se podrá gastar cuando un bloque incluya ese pago, en aproximadamente un minuto.",
  "pt-BR": "{1} de troco voltando do seu pagamento poderá ser gasto quando um bloco incluir esse pagamento, em cerca de um minuto.",
  ru: "Сдачу {1} от вашего платежа можно будет потратить, когда этот платёж попадёт в блок, примерно через минуту.",
  "zh-CN": "你的付款找回的零钱 {1} 在该付款进入区块后即可使用，大约一分钟。",
};
export const AMOUNT_BOTH_WAITING: Texts = {
  en: "{1} on its way to you and {2} of change coming back from your payment can be spent once a block holds them, in about a minute.",
  es: "{1} en camino hacia ti y {2} de cambio que vuelve de tu pago se podrán gastar cuando un bloque los incluya, en aproximadamente un minuto.",
  "pt-BR": "{1} a caminho de você e {2} de troco voltando do seu pagamento poderão ser gastos quando um bloco os incluir, em cerca de um minuto.",
  ru: "{1}, которые идут к вам, и сдачу {2} от вашего платежа можно будет потратить, когда они попадут в блок, примерно через минуту.",
  "zh-CN": "正在转给你的 {1} 和你的付款找回的零钱 {2} 进入区块后即可使用，大约一分钟。",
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
// spendable one; none otherwise (or when the amount is not a number). What
// no block holds yet, arriving or coming back as change, is told with it.
export function amountOverSpendable(
  amount: string,
  spendable: string,
  code: LanguageCode,
  waiting: { arriving: string; comingBack: string } = { arriving: "0", comingBack: "0" },
): string | null {
  const wanted = toUnits(amount, 8);
  if (wanted === 0n || wanted <= toUnits(spendable, 8)) return null;
  const slvb = (units: bigint) => `${fullAmount(fromUnits(units, 8))} SLVB`;
  const over = fill(AMOUNT_OVER_SPENDABLE[code], [slvb(toUnits(spendable, 8))]);
  const arriving = toUnits(waiting.arriving, 8);
  const comingBack = toUnits(waiting.comingBack, 8);
  const space = code === "zh-CN" ? "" : " ";
  if (arriving > 0n && comingBack > 0n) return over + space + fill(AMOUNT_BOTH_WAITING[code], [slvb(arriving), slvb(comingBack)]);
  if (arriving > 0n) return over + space + fill(AMOUNT_ARRIVING[code], [slvb(arriving)]);
  if (comingBack > 0n) return over + space + fill(AMOUNT_COMING_BACK[code], [slvb(comingBack)]);
  return over;
}
