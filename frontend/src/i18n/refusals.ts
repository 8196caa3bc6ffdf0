// The program's sentences that still come as English alone, in the page's
// own words: most refusals now come with their phrase, which lib/errors.ts
// words from the tables (the refusals group); the page shows the sentences
// below it knows in the chosen language, and any other sentence as it
// came, capitalised.
import { fromUnits, fullAmount, toUnits } from "../lib/amount";
import { localDecimal } from "../lib/numbers";
import { CORE_LINES, REASONS } from "./coreLines";
import type { LanguageCode } from "./languages";

type Texts = Record<LanguageCode, string>;

interface Refusal {
  // The program's sentence; its groups fill "{1}", "{2}" of the texts.
  pattern: RegExp;
  texts: Texts;
}

export const REFUSALS: readonly Refusal[] = [
  // The Bitcoin and Litecoin address checks, as the send forms show them.
  {
    pattern: /^this is a Solvenby \(SLVB\) address, not a (Bitcoin|Litecoin) address$/,
    texts: {
      en: "This is a Solvenby (SLVB) address, not a {1} address.",
      es: "Esta es una dirección de Solvenby (SLVB), no una dirección de {1}.",
      "pt-BR": "Este é um endereço Solvenby (SLVB), não um endereço {1}.",
      ru: "Это адрес Solvenby (SLVB), а не адрес {1}.",
      "zh-CN": "这是 Solvenby（SLVB）地址，不是 {1} 地址。",
    },
  },
  {
    pattern: /^this is a (Bitcoin|Litecoin) address, not a (Bitcoin|Litecoin) address$/,
    texts: {
      en: "This is a {1} address, not a {2} address.",
      es: "Esta es una dirección de {1}, no una dirección de {2}.",
      "pt-BR": "Este é um endereço {1}, não um endereço {2}.",
      ru: "Это адрес {1}, а не адрес {2}.",
      "zh-CN": "这是 {1} 地址，不是 {2} 地址。",
    },
  },
  {
    pattern: /^not a valid (Bitcoin|Litecoin) address \(wrong format or checksum\)$/,
    texts: {
      en: "Not a valid {1} address (wrong format or checksum).",
      es: "No es una dirección de {1} válida (formato o suma de comprobación incorrectos).",
      "pt-BR": "Não é um endereço {1} válido (formato ou soma de verificação errados).",
      ru: "Это не действительный адрес {1} (неверный формат или контрольная сумма).",
      "zh-CN": "不是有效的 {1} 地址（格式或校验和有误）。",
    },
  },
  {
    pattern: /^this Bitcoin address is for another network \(this wallet uses (\w+)\)$/,
    texts: {
      en: "This Bitcoin address is for another network (this wallet uses {1}).",
      es: "Esta dirección de Bitcoin es de otra red (esta cartera usa {1}).",
      "pt-BR": "Este endereço Bitcoin é de outra rede (esta carteira usa {1}).",
      ru: "Этот адрес Bitcoin относится к другой сети (этот кошелёк использует {1}).",
      "zh-CN": "这个 Bitcoin 地址属于另一个网络（这个钱包使用 {1}）。",
    },
  },
  {
    pattern: /^this Litecoin address is for another network$/,
    texts: {
      en: "This Litecoin address is for another network.",
      es: "Esta dirección de Litecoin es de otra red.",
      "pt-BR": "Este endereço Litecoin é de outra rede.",
      ru: "Этот адрес Litecoin относится к другой сети.",
      "zh-CN": "这个 Litecoin 地址属于另一个网络。",
    },
  },
];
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
  for (const r of REFUSALS) {
    const m = r.pattern.exec(text);
    if (!m) continue;
    return fill(r.texts[code], m.slice(1).map((v) => v ?? ""));
  }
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
