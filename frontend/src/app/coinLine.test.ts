// Home's line of a coin, rendered to markup in English: Monero's change on
// its way back counts as not spendable yet, beside what can be spent now.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { XmrStatus } from "../contract/types";
import { I18nProvider } from "../i18n/I18n";
import { CoinLine, notYetOf } from "./Coins";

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
