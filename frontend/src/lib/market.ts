// The market views' logic: the known coins and their default amounts, the
// quote asker of the trade form, the till's typed amount, and the sample
// figures the preview pages draw from a small fixed generator.

// The coins the market views know, in the order they show; a market with any
// other coin is not shown.
export const MARKET_COINS = ["SLVB", "BTC", "ETH", "XMR", "LTC", "DOGE", "USDC"] as const;
export type MarketCoin = (typeof MARKET_COINS)[number];

export function isMarketCoin(coin: string): coin is MarketCoin {
  return (MARKET_COINS as readonly string[]).includes(coin);
}

// The amount a quote starts from for each coin.
export const DEFAULT_AMOUNTS: Readonly<Record<MarketCoin, string>> = {
  SLVB: "1000",
  BTC: "0.01",
  ETH: "0.1",
  XMR: "1",
  LTC: "1",
  DOGE: "1000",
  USDC: "100",
};

// The default amount, or the balance when that is smaller (test mode).
export function defaultAmount(coin: MarketCoin, balance?: string | null): string {
  const fallback = DEFAULT_AMOUNTS[coin];
  if (balance == null || !isDecimal(balance)) return fallback;
  return Number(balance) < Number(fallback) ? balance : fallback;
}

function isDecimal(text: string): boolean {
  return /^(\d+(\.\d*)?|\.\d+)$/.test(text);
}

// A typed amount worth quoting: a decimal above zero ("0.5", "12", ".5"),
// spaces around it allowed; "0", "0.00", "-1", "1e3", "1,5" and "" are not.
export function isPositiveDecimal(text: string): boolean {
  const t = text.trim();
  return isDecimal(t) && /[1-9]/.test(t);
}

export interface QuoteQuestion {
  from: string;
  to: string;
  amount: string;
  maxSlippageBps: number;
}

// Asks for a quote 300 ms after the last change of the question, and only
// for an amount that is a positive decimal. An answer to an earlier question
// than the last one asked is dropped, so a slow reply never overwrites a
// newer quote; a change to an amount not worth quoting clears the quote.
export class QuoteAsker<T> {
  static readonly DELAY_MS = 300;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private asked = 0;

  constructor(
    private readonly ask: (q: QuoteQuestion) => Promise<T>,
    private readonly answer: (quote: T | null, error: unknown) => void,
  ) {}

  change(q: QuoteQuestion): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const turn = ++this.asked;
    if (!isPositiveDecimal(q.amount)) {
      this.answer(null, null);
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.ask({ ...q, amount: q.amount.trim() }).then(
        (quote) => turn === this.asked && this.answer(quote, null),
        (e) => turn === this.asked && this.answer(null, e),
      );
    }, QuoteAsker.DELAY_MS);
  }

  stop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.asked++;
  }
}

// The till's typed amount: digits of cents, at most 8, without leading
// zeros. Keys are "0" to "9", "00" and "del".
export const TILL_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "00", "0", "del"] as const;
export const TILL_DIGITS = 8;

export function tillPress(typed: string, key: string): string {
  if (key === "del") return typed.slice(0, -1);
  if (!/^\d+$/.test(key)) return typed;
  const next = (typed + key).replace(/^0+/, "");
  return next.length > TILL_DIGITS ? typed : next;
}

// Cents as dollars with two decimals: "" gives "0.00", "5" "0.05", "500" "5.00".
export function tillDollars(cents: string): string {
  const digits = cents.replace(/^0+/, "").padStart(3, "0");
  return `${digits.slice(0, -2)}.${digits.slice(-2)}`;
}

// Of the sales asked again in one round of a charge (the shown one first,
// then the ones cancelled during it), the one to show: the first that reads
// paid, else the first whose payment is seen waiting for its block (the
// customer paid a sale cancelled meanwhile: the till says so at once), else
// the shown one.
export function saleToShow<S extends { id: number; state: string }>(shownId: number | null, polled: readonly S[]): S | undefined {
  return polled.find((s) => s.state === "paid") ?? polled.find((s) => s.state === "seen") ?? polled.find((s) => s.id === shownId);
}

// Minutes and two-digit seconds ("9:05").
export function holdText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

// The preview pages' sample figures: a small fixed pseudo-random generator
// (a 32-bit mixing step over a seed), so the same page always shows the same
// numbers.
export class SampleRandom {
  private state: number;
  constructor(seed: number) {
    this.state = seed >>> 0;
  }
  // A number in [0, 1).
  next(): number {
    this.state = (this.state + 0x6d2b79f5) >>> 0;
    let z = this.state;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  }
  // A number in [low, high).
  between(low: number, high: number): number {
    return low + (high - low) * this.next();
  }
}

// A price series of `points` values starting at `start`, each step moving by
// at most `swing` (a share of the price), never reaching zero.
export function sampleSeries(seed: number, points: number, start: number, swing = 0.03): number[] {
  const r = new SampleRandom(seed);
  const out: number[] = [];
  let price = start;
  for (let i = 0; i < points; i++) {
    out.push(price);
    price = Math.max(start * 0.05, price * (1 + r.between(-swing, swing)));
  }
  return out;
}

// A fixed-point text for a sample figure.
export function sampleText(n: number, decimals: number): string {
  return n.toFixed(decimals);
}

export interface SampleMarket {
  base: "SLVB";
  quote: MarketCoin;
  price: string;
  change24h: string;
  volume24h: string;
  depthUsd: string;
  series: number[];
}

// The sample markets of the Trade tab: SLVB against each other known coin,
// in the known coins' order.
const SAMPLE_START: Readonly<Record<MarketCoin, number>> = {
  SLVB: 1,
  BTC: 0.0000021,
  ETH: 0.000062,
  XMR: 0.00085,
  LTC: 0.0023,
  DOGE: 1.4,
  USDC: 0.2,
};

export function sampleMarkets(): SampleMarket[] {
  return MARKET_COINS.filter((c) => c !== "SLVB").map((quote, i) => {
    const r = new SampleRandom(1000 + i);
    const series = sampleSeries(2000 + i, 48, SAMPLE_START[quote]);
    const last = series[series.length - 1]!;
    const change = ((last - series[series.length - 25]!) / series[series.length - 25]!) * 100;
    return {
      base: "SLVB",
      quote,
      price: last.toPrecision(4),
      change24h: change.toFixed(2),
      volume24h: sampleText(r.between(20000, 400000), 0),
      depthUsd: sampleText(r.between(100000, 2000000), 0),
      series,
    };
  });
}

// A series as an SVG path across width × height: the lowest value on the
// bottom edge, the highest on the top (a flat series runs through the middle).
export function seriesPath(series: readonly number[], width: number, height: number): string {
  if (series.length === 0) return "";
  const low = Math.min(...series);
  const high = Math.max(...series);
  const step = series.length > 1 ? width / (series.length - 1) : 0;
  const y = (v: number) => (high === low ? height / 2 : height - ((v - low) / (high - low)) * height);
  return series.map((v, i) => `${i === 0 ? "M" : "L"}${(i * step).toFixed(1)} ${y(v).toFixed(1)}`).join(" ");
}
