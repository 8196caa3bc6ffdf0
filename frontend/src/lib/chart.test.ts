import { describe, expect, it } from "vitest";
import { balancePoints, changeText, chartPaths, enoughHistory, rangeView, wholeHistory, type ChartItem, type Point } from "./chart";

const DAY = 86_400;
const NOW = 1_800_000_000;
const U = 100_000_000n; // base units in one SLVB

function item(over: Partial<ChartItem>): ChartItem {
  return { time: NOW - DAY, amount: "1", fee: null, outgoing: false, to_self: false, staking: null, ...over };
}

const values = (ps: Point[]) => ps.map((p) => [p.t, p.units]);

describe("the balance walked back through the history", () => {
  // Each kind of item undoes its own change: the balance before it is the
  // current balance less the item's change.
  it.each([
    ["a receipt adds its amount", item({ amount: "5" }), 10n * U, 5n * U],
    ["a payment out takes its amount and fee", item({ amount: "2", fee: "0.1", outgoing: true }), 10n * U, 12n * U + U / 10n],
    ["a send to self takes only the fee", item({ amount: "2", fee: "0.01", outgoing: true, to_self: true }), 10n * U, 10n * U + U / 100n],
    ["a stake takes only the fee", item({ amount: "3", fee: "0.02", outgoing: true, staking: "staked" }), 10n * U, 10n * U + 2n * U / 100n],
    ["an unstake takes only the fee", item({ amount: "3", fee: "0.02", staking: "unstaked" }), 10n * U, 10n * U + 2n * U / 100n],
  ])("%s", (_, h, after, before) => {
    expect(values(balancePoints("10", [h]))).toEqual([
      [h.time - 1, before],
      [h.time, after],
    ]);
  });

  it("walks newest first whatever order the items come in, and skips items without an amount", () => {
    const old = item({ time: NOW - 3 * DAY, amount: "4" });
    const young = item({ time: NOW - DAY, amount: "1", fee: "0", outgoing: true });
    const dropped = item({ time: NOW - 2 * DAY, amount: null });
    expect(values(balancePoints("3", [old, dropped, young]))).toEqual([
      [NOW - 3 * DAY - 1, 0n],
      [NOW - 3 * DAY, 4n * U],
      [NOW - DAY - 1, 4n * U],
      [NOW - DAY, 3n * U],
    ]);
  });
});

describe("one range of the chart", () => {
  const all = balancePoints("6", [item({ time: NOW - 40 * DAY, amount: "5" }), item({ time: NOW - 2 * DAY, amount: "1" })]);

  it("starts at the balance of the newest point before the range and ends at now", () => {
    const v = rangeView("6", all, 7 * DAY, NOW);
    expect(v.start).toBe(NOW - 7 * DAY);
    expect(values(v.points)).toEqual([
      [NOW - 7 * DAY, 5n * U],
      [NOW - 2 * DAY - 1, 5n * U],
      [NOW - 2 * DAY, 6n * U],
      [NOW, 6n * U],
    ]);
    expect(v.change).toBe(U);
  });

  it("starts at the first point inside when nothing is before the range", () => {
    const v = rangeView("6", all, 365 * DAY, NOW);
    expect(v.points[0]).toEqual({ t: NOW - 365 * DAY, units: 0n });
    expect(v.change).toBe(6n * U);
  });

  it("runs from the oldest point for All", () => {
    const v = rangeView("6", all, null, NOW);
    expect(v.start).toBe(NOW - 40 * DAY - 1);
    expect(v.points.at(-1)).toEqual({ t: NOW, units: 6n * U });
  });

  it("draws a flat line in the middle of the box when nothing changed in the range", () => {
    const v = rangeView("6", all, DAY, NOW);
    expect(v.change).toBe(0n);
    expect(chartPaths(v, NOW)).toEqual({ line: "M0 70 L600 70", area: "M0 140 L0 70 L600 70 L600 140 Z" });
  });

  it("has a line of two points for a balance without history", () => {
    const v = rangeView("2", [], null, NOW);
    expect(v.points).toHaveLength(2);
    expect(chartPaths(v, NOW).line).toBe("M0 70 L600 70");
  });

  it("puts the lowest value at the bottom and the highest at the top", () => {
    const v = rangeView("6", all, 7 * DAY, NOW);
    const { line } = chartPaths(v, NOW);
    const ys = line.split(" L").map((xy) => Number(xy.replace("M", "").split(" ")[1]));
    expect(ys).toEqual([130, 130, 10, 10]);
    expect(line.startsWith("M0 ")).toBe(true);
    expect(line.endsWith("L600 10")).toBe(true);
  });
});

describe("the change line", () => {
  it.each([
    ["no change", 0n, null],
    ["a rise in the short form", 150_000_000n, { sign: "+", amount: "1.50" }],
    ["a fall of one base unit keeps its eight decimals", -1n, { sign: "\u2212", amount: "0.00000001" }],
    ["a large fall", -123_456_789_000_000n, { sign: "\u2212", amount: "1,234,567.89" }],
  ])("%s", (_, change, want) => {
    expect(changeText(change)).toEqual(want);
  });
});

describe("whether there is a chart to draw", () => {
  // Changes made moments ago sit at the right edge of every range: the box
  // would look empty, so the figure shows instead until a day has passed.
  it.each([
    ["no history", [], false],
    ["rewards a minute old", [item({ time: NOW - 60 }), item({ time: NOW - 30 })], false],
    ["a payment just a day old", [item({ time: NOW - DAY + 1 }), item({ time: NOW })], true],
    ["a week of history", [item({ time: NOW - 7 * DAY }), item({ time: NOW - 60 })], true],
  ] as Array<[string, ChartItem[], boolean]>)("%s", (_, items, drawn) => {
    expect(enoughHistory(balancePoints("10", items), NOW)).toBe(drawn);
  });
});

describe("the history the chart walks", () => {
  // A history of `n` rows, newest first, read in pages as the wallet gives
  // them; each read is noted.
  function history(n: number) {
    const rows = Array.from({ length: n }, (_, i) => item({ time: NOW - i * 600, amount: "1" }));
    const reads: Array<[number, number]> = [];
    const readPage = async (offset: number, limit: number) => {
      reads.push([offset, limit]);
      return { items: rows.slice(offset, offset + limit), total: rows.length };
    };
    return { rows, reads, readPage };
  }

  it("is the latest rows alone while they are fewer than asked for", async () => {
    const h = history(40);
    expect(await wholeHistory(h.rows, 100, 500, h.readPage)).toEqual(h.rows);
    expect(h.reads).toEqual([]);
  });

  it("reaches back past the latest hundred rows to the first, page by page", async () => {
    const h = history(319);
    const latest = h.rows.slice(0, 100);
    const walked = await wholeHistory(latest, 100, 120, h.readPage);
    expect(walked).toEqual(h.rows);
    expect(h.reads).toEqual([
      [0, 120],
      [120, 120],
      [240, 120],
    ]);
    // A row every ten minutes: the latest hundred span less than a day, the
    // whole history more than two, and the walk starts from nothing.
    expect(enoughHistory(balancePoints("319", latest), NOW)).toBe(false);
    const points = balancePoints("319", walked);
    expect(enoughHistory(points, NOW)).toBe(true);
    expect(points[0]).toEqual({ t: NOW - 318 * 600 - 1, units: 0n });
  });

  it("stops at a page that comes back empty", async () => {
    const rows = Array.from({ length: 100 }, () => item({}));
    const walked = await wholeHistory(rows, 100, 100, async (offset) => ({ items: offset === 0 ? rows : [], total: 300 }));
    expect(walked).toHaveLength(100);
  });
});
