import { describe, expect, it } from "vitest";
import type { Phrase, PhraseValue } from "../contract/types";
import type { LanguageCode } from "../i18n/languages";
import { phraseText } from "../i18n/phrases";
import { leftOutLines } from "./reports";

describe("what the history file left out", () => {
  const coin = (name: string, why: PhraseValue): Phrase => ({ key: "soon.reports.leftOut.coin", values: { 1: name, 2: why } });
  it.each<[string, string, Phrase | undefined, LanguageCode, string]>([
    ["a coin that is off, in Spanish", "Bitcoin: Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.", coin("Bitcoin", { key: "refusals.coinOff", values: { 1: "Bitcoin" } }), "es", "No incluido: Bitcoin: Bitcoin está desactivado. Activa el modo avanzado en Ajustes y luego activa Bitcoin en Monedas."],
    ["a reason as it came, in Russian", "Monero: node: connection reset", coin("Monero", "node: connection reset"), "ru", "Не включено: Monero: node: connection reset"],
    ["a coin still being checked, in Portuguese", "Solana: older payments are still being checked; save again later for them.", { key: "soon.reports.leftOut.stillChecking", values: { 1: "Solana" } }, "pt-BR", "Não incluído: Solana: pagamentos mais antigos ainda estão sendo verificados; salve de novo mais tarde para incluí-los."],
    ["payments that couldn't be read, in Russian", "3 payments couldn't be read", { key: "soon.reports.leftOut.unreadable", values: { 1: 3 } }, "ru", "Не включено: 3 платежа не удалось прочитать"],
    ["one payment, in Chinese", "1 payment couldn't be read", { key: "soon.reports.leftOut.unreadable", values: { 1: 1 } }, "zh-CN", "未包括：1 笔付款无法读取"],
    ["a line without its phrase, as it came", "Ethereum: something new", undefined, "es", "No incluido: Ethereum: something new"],
  ])("%s", (_, english, said, code, want) => {
    const [line] = leftOutLines({ left_out: [english], left_out_phrases: said ? [said] : [] });
    expect(phraseText(line!, code)).toBe(want);
  });
  it("keeps the program's order, one line each", () => {
    const lines = leftOutLines({ left_out: ["a", "b"], left_out_phrases: [{ key: "soon.reports.leftOut.unreadable", values: { 1: 2 } }] });
    expect(lines.map((l) => phraseText(l, "en"))).toEqual(["Not included: 2 payments couldn't be read", "Not included: b"]);
  });
});
