// The Home balance chart: the wallet's SLVB walked back through the history
// from the current balance, cut to a time range and drawn into a 600 × 140
// box. Amounts are counted in base units (bigint), never in floating point.
import { COIN_DECIMALS, fromUnits, shortAmount, toUnits } from "./amount";

export type ChartRange = "1W" | "1M" | "3M" | "1Y" | "All";

// The range buttons in their order with their length (null: since the
// oldest point); "1W" is chosen first.
export const CHART_RANGES: ReadonlyArray<{ range: ChartRange; seconds: number | null }> = [
  { range: "1W", seconds: 604_800 },
  { range: "1M", seconds: 2_592_000 },
  { range: "3M", seconds: 7_862_400 },
  { range: "1Y", seconds: 31_536_000 },
  { range: "All", seconds: null },
];

export const CHART_WIDTH = 600;
export const CHART_HEIGHT = 140;

// What the walk needs of a history item.
export interface ChartItem {
  time: number;
  amount: string | null;
  fee: string | null;
  outgoing: boolean;
  to_self: boolean;
  staking: string | null;
}

export interface Point {
  t: number;
  units: bigint;
}

const D = COIN_DECIMALS.SLVB;
const units = (text: string | null) => (text === null ? 0n : toUnits(text, D));

// The balance after each item, newest first walked back from `balance`:
// two points an item, its time with the balance after it and one second
// before with the balance before it. Returned oldest first.
export function balancePoints(balance: string, items: readonly ChartItem[]): Point[] {
  const known = items.filter((h) => h.amount !== null).sort((a, b) => b.time - a.time);
  let running = units(balance);
  const out: Point[] = [];
  for (const h of known) {
    const fee = units(h.fee);
    const change = h.staking !== null || h.to_self ? -fee : h.outgoing ? -(units(h.amount) + fee) : units(h.amount);
    out.push({ t: h.time, units: running });
    running -= change;
    out.push({ t: h.time - 1, units: running });
  }
  return out.reverse();
}

// The items the chart walks: the latest rows Home holds when they are the
// whole history (fewer than it asked for), else every page of the whole
// history, so the oldest change is the wallet's first and not the hundredth
// from the top. A page that comes back empty ends the reading.
export async function wholeHistory<T>(
  latest: readonly T[],
  asked: number,
  pageSize: number,
  readPage: (offset: number, limit: number) => Promise<{ items: T[]; total: number }>,
): Promise<T[]> {
  if (latest.length < asked) return [...latest];
  const first = await readPage(0, pageSize);
  const items = [...first.items];
  while (items.length < first.total) {
    const next = await readPage(items.length, pageSize);
    if (next.items.length === 0) break;
    items.push(...next.items);
  }
  return items;
}

// Whether the points make a chart worth drawing: some change at least a
// day old. Until then every change sits at the right edge of every range
// and the box would look empty; the page shows the figure and says so.
export const CHART_NEEDS_SECONDS = 86_400;
export function enoughHistory(all: readonly Point[], now: number): boolean {
  return all.length > 0 && all[0]!.t <= now - CHART_NEEDS_SECONDS;
}

export interface ChartView {
  start: number;
  points: Point[];
  // The current balance minus the balance at the range start.
  change: bigint;
}

// The points of one range: a point at the range start with the balance
// then, the points inside, and the current balance at `now`.
export function rangeView(balance: string, all: readonly Point[], seconds: number | null, now: number): ChartView {
  const current = units(balance);
  const start = seconds === null ? Math.min(now - 1, all[0]?.t ?? now) : now - seconds;
  const before = all.filter((p) => p.t < start);
  const inside = all.filter((p) => p.t >= start && p.t <= now);
  const first = before.length > 0 ? before[before.length - 1]! : (inside[0] ?? { t: start, units: current });
  const points: Point[] = [{ t: start, units: first.units }, ...inside];
  if (points[points.length - 1]!.t < now || points.length < 2) points.push({ t: now, units: current });
  return { start, points, change: current - first.units };
}

// The line and the area under it, as SVG path data in the 600 × 140 box.
export function chartPaths(view: ChartView, now: number): { line: string; area: string } {
  const span = Math.max(1, now - view.start);
  const values = view.points.map((p) => p.units);
  const min = values.reduce((a, b) => (b < a ? b : a));
  const max = values.reduce((a, b) => (b > a ? b : a));
  const xy = view.points.map((p) => {
    const x = ((p.t - view.start) / span) * CHART_WIDTH;
    const f = max === min ? 0.5 : Number(p.units - min) / Number(max - min);
    return `${round(x)} ${round(130 - f * 120)}`;
  });
  const line = "M" + xy.join(" L");
  return { line, area: `M0 ${CHART_HEIGHT} L${xy.join(" L")} L${CHART_WIDTH} ${CHART_HEIGHT} Z` };
}

const round = (v: number) => Math.round(v * 100) / 100;

// The change line's parts: none for no change, else the sign and the size
// in the short amount form.
export function changeText(change: bigint): { sign: "+" | "\u2212"; amount: string } | null {
  if (change === 0n) return null;
  return { sign: change > 0n ? "+" : "\u2212", amount: shortAmount(fromUnits(change < 0n ? -change : change, D)) };
}
