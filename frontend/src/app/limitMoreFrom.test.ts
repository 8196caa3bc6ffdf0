// When more can be sent under today's dollar limit, on the user's clock:
// beside the send form's capped figure, and in the refusal of a payment over
// the limit, in English and in Russian. The clock is fixed at 10:00 UTC in
// Moscow (UTC+3), the limit's next part leaving at 11:05 UTC: 14:05 there.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18n";
import { errorText } from "../lib/errors";
import { Refusal } from "../lib/transport";
import { SendUpToLine } from "./Coins";

const NOW = Date.parse("2027-01-03T10:00:00Z");
const MORE_FROM = Date.parse("2027-01-03T11:05:00Z") / 1000;
let zone: string | undefined;

beforeAll(() => {
  zone = process.env.TZ;
  process.env.TZ = "Europe/Moscow";
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});
afterAll(() => {
  vi.useRealTimers();
  process.env.TZ = zone;
  vi.unstubAllGlobals();
});

const shown = (markup: string) =>
  markup
    .replace(/<[^>]*>/g, "")
    .replace(/&#x27;/g, "'")
    .replace(/[\u00a0\u202f]/g, " ");

function upTo(language: string, props: Partial<Parameters<typeof SendUpToLine>[0]>) {
  vi.stubGlobal("navigator", { languages: [language] });
  const all = { coin: "SOL", offered: "0.5", byLimit: true, feeKept: false, moreFrom: MORE_FROM, ...props } as const;
  return shown(renderToStaticMarkup(createElement(I18nProvider, null, createElement(SendUpToLine, all))));
}

describe("when more can be sent under today's limit", () => {
  it.each([
    ["en-US", {}, "You can send up to 0.5 SOL: today's limit. More can be sent from 2:05 PM today."],
    ["ru", {}, "Можно отправить до 0.5 SOL: сегодняшний лимит. Отправить больше можно с 14:05 сегодня."],
    // Nothing to say while nothing counted leaves the window yet.
    ["en-US", { moreFrom: null }, "You can send up to 0.5 SOL: today's limit."],
    // The balance, not the limit, caps it: the window has nothing to do with it.
    ["en-US", { byLimit: false }, "You can send up to 0.5 SOL"],
  ] as const)("the form's capped line in %s %j", (language, props, want) => {
    expect(upTo(language, props)).toBe(want);
  });

  it.each([
    ["en", "This payment counts as $120.00 toward your daily limit (all coins together), more than the $80.00 that can still be sent in the next 24 hours. More can be sent from 2:05 PM today."],
    ["ru", /^Этот платёж засчитывается .* 24 часа\. Отправить больше можно с 14:05 сегодня\.$/],
  ] as const)("the refusal over the limit in %s", (language, want) => {
    const english =
      "This payment counts as $120.00 toward your daily limit (all coins together), more than the $80.00 that can still be sent in the next 24 hours. More can be sent from 2027-01-03 11:05 UTC.";
    const refused = new Refusal(english, {
      key: "coins.line.sentences",
      values: {
        1: { key: "refusals.overUsdLimitCounted", values: { 1: { amount: "120.00", coin: "USD" }, 2: { amount: "80.00", coin: "USD" } } },
        2: { key: "coins.shared.limitMoreFrom", values: { 1: { time: MORE_FROM } } },
      },
    });
    const text = errorText(refused, "x", language as "en" | "ru").replace(/[\u00a0\u202f]/g, " ");
    if (typeof want === "string") expect(text).toBe(want);
    else expect(text).toMatch(want);
  });
});
