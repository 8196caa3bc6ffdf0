import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAmount, holdText, isPositiveDecimal, QuoteAsker, saleToShow, sampleMarkets, sampleSeries, SampleRandom, seriesPath, tillDollars, tillPress, type QuoteQuestion } from "./market";

describe("the till's typed amount", () => {
  const typeKeys = (keys: string[], from = "") => {
    const shown: string[] = [];
    let typed = from;
    for (const k of keys) {
      typed = tillPress(typed, k);
      shown.push(tillDollars(typed));
    }
    return shown;
  };
  it.each([
    { keys: ["0", "00", "5", "00"], shown: ["0.00", "0.00", "0.05", "5.00"] },
    { keys: ["00"], shown: ["0.00"] },
    { keys: ["1", "2", "del", "del", "del"], shown: ["0.01", "0.12", "0.01", "0.00", "0.00"] },
    { keys: ["1", "0", "0", "0", "0", "0", "0", "0", "9"], shown: ["0.01", "0.10", "1.00", "10.00", "100.00", "1000.00", "10000.00", "100000.00", "100000.00"] },
    { keys: ["x", "", "-1"], shown: ["0.00", "0.00", "0.00"] },
  ])("$keys shows $shown", ({ keys, shown }) => {
    expect(typeKeys(keys)).toEqual(shown);
  });
  it("keeps at most 8 digits, and a \"00\" that would pass them is not half taken", () => {
    expect(tillPress("1234567", "00")).toBe("1234567");
    expect(tillPress("1234567", "0")).toBe("12345670");
    expect(tillDollars("12345670")).toBe("123456.70");
  });
});

describe("quotes", () => {
  it.each([
    ["1", true],
    ["0.5", true],
    [" 12.25 ", true],
    [".5", true],
    ["5.", true],
    ["0", false],
    ["0.000", false],
    ["", false],
    ["-1", false],
    ["1e3", false],
    ["1,5", false],
    ["1.2.3", false],
    [".", false],
  ])("%j is worth quoting: %s", (text, want) => {
    expect(isPositiveDecimal(text)).toBe(want);
  });

  describe("the asker", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    const q = (amount: string, extra: Partial<QuoteQuestion> = {}): QuoteQuestion => ({ from: "SLVB", to: "BTC", amount, maxSlippageBps: 50, ...extra });
    const setup = () => {
      const asked: QuoteQuestion[] = [];
      const pending: Array<(v: string) => void> = [];
      const answers: Array<string | null> = [];
      const asker = new QuoteAsker<string>(
        (question) => {
          asked.push(question);
          return new Promise<string>((resolve) => pending.push(resolve));
        },
        (quote) => answers.push(quote),
      );
      return { asker, asked, pending, answers };
    };

    it("asks 300 ms after the last change, once, with the last question", async () => {
      const { asker, asked } = setup();
      asker.change(q("1"));
      await vi.advanceTimersByTimeAsync(299);
      asker.change(q("10"));
      await vi.advanceTimersByTimeAsync(299);
      asker.change(q("10", { maxSlippageBps: 100 }));
      await vi.advanceTimersByTimeAsync(299);
      expect(asked).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(asked).toEqual([q("10", { maxSlippageBps: 100 })]);
      await vi.advanceTimersByTimeAsync(5000);
      expect(asked.length).toBe(1);
    });

    it("never asks for an amount that is not a positive decimal, and clears the quote", async () => {
      const { asker, asked, answers } = setup();
      for (const amount of ["", "0", "abc", "-2"]) asker.change(q(amount));
      await vi.advanceTimersByTimeAsync(1000);
      expect(asked).toEqual([]);
      expect(answers).toEqual([null, null, null, null]);
      // A good amount then a bad one before the delay: nothing is asked.
      asker.change(q("3"));
      asker.change(q("0"));
      await vi.advanceTimersByTimeAsync(1000);
      expect(asked).toEqual([]);
    });

    it("drops an answer to an earlier question", async () => {
      const { asker, asked, pending, answers } = setup();
      asker.change(q("1"));
      await vi.advanceTimersByTimeAsync(300);
      asker.change(q("2"));
      await vi.advanceTimersByTimeAsync(300);
      expect(asked.map((a) => a.amount)).toEqual(["1", "2"]);
      pending[1]!("quote for 2");
      pending[0]!("quote for 1");
      await vi.advanceTimersByTimeAsync(0);
      expect(answers).toEqual(["quote for 2"]);
    });

    it("asks nothing once stopped", async () => {
      const { asker, asked } = setup();
      asker.change(q("1"));
      asker.stop();
      await vi.advanceTimersByTimeAsync(1000);
      expect(asked).toEqual([]);
    });
  });

  it.each([
    ["BTC", undefined, "0.01"],
    ["BTC", "0.004", "0.004"],
    ["BTC", "5", "0.01"],
    ["SLVB", "not a number", "1000"],
    ["USDC", null, "100"],
  ] as const)("%s with balance %j starts from %s", (coin, balance, want) => {
    expect(defaultAmount(coin, balance)).toBe(want);
  });
});

describe("the charge's sale to show", () => {
  it.each([
    { shown: 2, polled: [{ id: 2, state: "waiting" }, { id: 1, state: "cancelled" }], want: 2 },
    // The Bitcoin sale cancelled for Litecoin was paid after all.
    { shown: 2, polled: [{ id: 2, state: "waiting" }, { id: 1, state: "paid" }], want: 1 },
    { shown: 3, polled: [{ id: 3, state: "paid" }, { id: 1, state: "paid" }], want: 3 },
    { shown: 3, polled: [{ id: 1, state: "cancelled" }], want: undefined },
    // Its payment is seen before its block: shown while it waits, and the
    // shown sale's own payment first.
    { shown: 2, polled: [{ id: 2, state: "waiting" }, { id: 1, state: "seen" }], want: 1 },
    { shown: 2, polled: [{ id: 2, state: "seen" }, { id: 1, state: "seen" }], want: 2 },
    { shown: 2, polled: [{ id: 2, state: "seen" }, { id: 1, state: "paid" }], want: 1 },
  ])("shown $shown gives $want", ({ shown, polled, want }) => {
    expect(saleToShow(shown, polled)?.id).toBe(want);
  });

  it.each([
    [600, "10:00"],
    [65, "1:05"],
    [9, "0:09"],
    [-3, "0:00"],
  ])("%d s held shows %s", (s, want) => expect(holdText(s)).toBe(want));
});

describe("sample figures", () => {
  it("are the same every time, and differ between seeds", () => {
    const a = new SampleRandom(7);
    const b = new SampleRandom(7);
    const first = Array.from({ length: 100 }, () => a.next());
    expect(Array.from({ length: 100 }, () => b.next())).toEqual(first);
    expect(first.every((x) => x >= 0 && x < 1)).toBe(true);
    expect(new Set(first).size).toBe(100);
    expect(new SampleRandom(8).next()).not.toBe(first[0]);
    expect(sampleMarkets()).toEqual(sampleMarkets());
  });

  it("give series that start where asked, stay above zero and keep within the swing", () => {
    const s = sampleSeries(3, 500, 2, 0.05);
    expect(s[0]).toBe(2);
    expect(s.length).toBe(500);
    for (let i = 1; i < s.length; i++) {
      expect(s[i]!).toBeGreaterThan(0);
      expect(Math.abs(s[i]! / s[i - 1]! - 1)).toBeLessThanOrEqual(0.05 + 1e-9);
    }
  });

  it("list one market a known coin, in the known order", () => {
    expect(sampleMarkets().map((m) => m.quote)).toEqual(["BTC", "ETH", "XMR", "LTC", "DOGE", "USDC"]);
  });
});

describe("a series' path", () => {
  it.each([
    { series: [1, 3, 2], want: "M0.0 100.0 L50.0 0.0 L100.0 50.0" },
    { series: [5, 5], want: "M0.0 50.0 L100.0 50.0" },
    { series: [7], want: "M0.0 50.0" },
    { series: [], want: "" },
  ])("$series", ({ series, want }) => expect(seriesPath(series, 100, 100)).toBe(want));
});
