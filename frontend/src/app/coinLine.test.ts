// Home's line of a coin and a coin page's limit line, rendered to markup in
// English: Monero's change on its way back counts as not spendable yet,
// beside what can be spent now; the limit tells what is left today and the
// rate it counts the coin at, with why, when that is not today's price.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { UsdSafetyView, XmrStatus } from "../contract/types";
import { I18nProvider } from "../i18n/I18n";
import { CoinLine, LimitLineView, notYetOf } from "./Coins";

beforeAll(() => {
  vi.stubGlobal("navigator", { languages: ["en-US"] });
});

const xmr = (over: Partial<XmrStatus>): XmrStatus => ({
  available: true,
  enabled: true,
  running: true,
  spendable: "0",
  locked: "0",
  change_on_its_way: "0",
  waiting: 0,
  sync: "ok",
  sync_words: "Up to date, checked by the local Monero node.",
  scanned_to: 100,
  tip: 100,
  scan_from: 1,
  heavy_block: null,
  ring_retry: false,
  price_usd: "160.25",
  price_fresh: true,
  network: "stagenet",
  ...over,
});

const line = (s: XmrStatus) =>
  renderToStaticMarkup(createElement(I18nProvider, null, createElement(CoinLine, { coin: "XMR", status: s, open: () => {} })))
    .replace(/<[^>]*>/g, "");

describe("Monero's line on Home", () => {
  it.each([
    // what, status, not spendable yet, shown beside the figure
    ["a payment's change on its way", { change_on_its_way: "2.148", waiting: 1 }, "2.148", "+2.148 XMR not spendable yet"],
    ["change and a locked coin", { locked: "0.5", change_on_its_way: "2.148", waiting: 1 }, "2.648", "+2.648 XMR not spendable yet"],
    ["nothing on its way", {}, "0", null],
  ] as const)("%s", (_what, over, notYet, shown) => {
    const s = xmr(over);
    expect(notYetOf(s, "XMR")).toBe(notYet);
    const html = line(s);
    if (shown) expect(html).toContain(shown);
    else expect(html).not.toContain("not spendable yet");
  });
});

const usd = (over: Partial<UsdSafetyView>): UsdSafetyView => ({
  daily_limit: "1000.00",
  large_send: null,
  left_today: "703.50",
  left_today_busy: false,
  more_from: null,
  pending: null,
  price_feed: true,
  price_feed_off_at: null,
  rates: [
    {
      asset: "XMR",
      rate: "360",
      today: "16",
      note: "Your daily limit counts XMR at $360.00 a coin rather than today's $16.00: the lowest price this wallet counts XMR at is $180.00, doubled for the first 3 days this wallet tracks XMR's price.",
      note_phrase: null,
    },
    { asset: "ETH", rate: "2000", today: "2000", note: null, note_phrase: null },
  ],
  ...over,
});

const limit = (u: UsdSafetyView, coins: readonly ("XMR" | "ETH" | "USDC")[]) =>
  renderToStaticMarkup(createElement(I18nProvider, null, createElement(LimitLineView, { usd: u, coins })))
    .replace(/<[^>]*>/g, " ")
    .replace(/&#x27;/g, "'")
    .replace(/\s+/g, " ")
    .trim();

describe("the limit on a coin's page", () => {
  it("tells what is left and the rate a coin counts at, with why", () => {
    const text = limit(usd({}), ["XMR"]);
    expect(text).toContain("Your daily limit has $703.50 left today, in the dollars it counts payments at.");
    // The rate once, in the note's words.
    expect(text).toContain("left today, in the dollars it counts payments at. Your daily limit counts XMR at $360.00");
    expect(text).not.toContain("$360 a coin");
    expect(text).toContain("the lowest price this wallet counts XMR at is $180.00, doubled for the first 3 days");
  });
  it("words the rate's why from its phrase when it has one", () => {
    const rate = {
      asset: "XMR",
      rate: "2000",
      today: "1000",
      note: "the program's English",
      note_phrase: {
        key: "coins.review.countedLimit",
        values: { 1: "XMR", 2: { amount: "2000.00", coin: "USD" }, 3: { amount: "1000.00", coin: "USD" }, 4: { key: "coins.review.doubledDisputed", values: { 1: { key: "coins.review.rateToday" } } } },
      },
    };
    const text = limit(usd({ rates: [rate] }), ["XMR"]);
    expect(text).toContain("Your daily limit counts XMR at $2,000.00 a coin rather than today's $1,000.00: today's price, doubled while price sources disagree.");
    expect(text).not.toContain("the program's English");
  });
  it("says nothing of a rate at today's price, nor of other coins", () => {
    const text = limit(usd({}), ["ETH", "USDC"]);
    expect(text).toContain("$703.50 left today");
    expect(text).not.toContain("counts ETH");
  });
  it("writes every dollar of it one way, the language's", () => {
    vi.stubGlobal("navigator", { languages: ["ru"] });
    const rate = {
      asset: "XMR",
      rate: "120000",
      today: "60000",
      note: "the program's English",
      note_phrase: {
        key: "coins.review.countedLimit",
        values: { 1: "XMR", 2: { amount: "120000.00", coin: "USD" }, 3: { amount: "60000.00", coin: "USD" }, 4: { key: "coins.review.doubledDisputed", values: { 1: { key: "coins.review.rateToday" } } } },
      },
    };
    try {
      const text = limit(usd({ left_today: "60000.00", rates: [rate] }), ["XMR"]).replace(/\u00a0/g, " ");
      expect(text).toContain("осталось 60 000,00 $");
      expect(text).toContain("120 000,00 $");
      expect(text).not.toMatch(/\$\s?\d/);
    } finally {
      vi.stubGlobal("navigator", { languages: ["en-US"] });
    }
  });
  it("shows nothing without a dollar limit", () => {
    expect(limit(usd({ left_today: null }), ["XMR"])).toBe("");
  });
});
