// What Home says from the overview and the history: the money lines, the
// parts that are not spendable yet, the network's mining power, the
// activity filter and the rows shown. Each text is a key with its values
// (a Phrase), so the screen only looks them up.
import type { HistoryItem, NetworkShares, Overview, ScheduledSendView, SwapView } from "../contract/types";
import { fullAmount, isZeroAmount, shortAmount, type Coin } from "./amount";
import type { Phrase } from "./frame";
import { localDecimal } from "./numbers";

export const HISTORY_FILTERS = ["all", "received", "sent", "mining", "staking"] as const;
export type HistoryFilter = (typeof HISTORY_FILTERS)[number];

// A row of the home activity: the own coin's history item, or another
// coin's row, which only has a direction.
export type ActivityRow =
  | { coin: "SLVB"; time: number | null; item: HistoryItem }
  | { coin: Exclude<Coin, "SLVB">; time: number | null; outgoing: boolean; key: string; title?: Phrase; state?: Phrase };

export function ownRow(item: HistoryItem): ActivityRow {
  // An unconfirmed item's time is when it was first seen; a row without a
  // time yet (time 0) counts as the newest.
  return { coin: "SLVB", time: item.time > 0 ? item.time : null, item };
}

// Whether a row passes the chosen filter chip.
export function passesFilter(row: ActivityRow, filter: HistoryFilter): boolean {
  if (filter === "all") return true;
  if (row.coin !== "SLVB") {
    if (filter === "received") return !row.outgoing;
    if (filter === "sent") return row.outgoing;
    return false;
  }
  const h = row.item;
  const staking = h.staking !== null || h.staking_reward || h.helper_commission;
  switch (filter) {
    case "staking":
      return staking;
    case "received":
      return !h.outgoing && !h.mined && !staking;
    case "sent":
      return h.outgoing && !staking;
    case "mining":
      return h.mined && !h.staking_reward && !h.helper_commission;
  }
}

// Newest first by the time each row shows, so that no row sits above a
// later one; a row with no time yet counts as newest. Rows of equal times
// keep the order given: a coin's as its wallet gives them, an earlier coin
// first.
export function sortActivity(rows: readonly ActivityRow[]): ActivityRow[] {
  const key = (r: ActivityRow) => (r.time === null ? Number.POSITIVE_INFINITY : r.time);
  return rows
    .map((row, at) => ({ row, at }))
    .sort((a, b) => key(b.row) - key(a.row) || a.at - b.at)
    .map((r) => r.row);
}

export const ROWS_FOLDED = 10;

// The latest own rows Home keeps from each poll; until a filter's pages are
// read they stand in, and a full set of them can't tell how many there are.
export const HOME_HISTORY_ROWS = 100;

// The rows the activity shows, and whether "Show all {1}" is offered.
export function shownActivity(rows: readonly ActivityRow[], filter: HistoryFilter, all: boolean): { rows: ActivityRow[]; total: number; folded: boolean } {
  const passing = sortActivity(rows.filter((r) => passesFilter(r, filter)));
  const folded = !all && passing.length > ROWS_FOLDED;
  return { rows: folded ? passing.slice(0, ROWS_FOLDED) : passing, total: passing.length, folded };
}

// The own coin's rows of one filter as the history's pages gave them: the
// rows read so far (newest first) and how many pass the filter in all.
export interface OwnPages {
  filter: HistoryFilter;
  items: HistoryItem[];
  total: number;
}

// The own rows read per page of the whole history.
export const HISTORY_PAGE = 500;

// The activity from the history's pages and the other coins' rows: the
// total counts every own row that passes the filter, read or not; while
// own rows are still unread, the other coins' rows older than the last own
// row read wait for them, so no row shows out of its place.
export function pagedActivity(own: OwnPages, coinRows: readonly ActivityRow[], all: boolean): { rows: ActivityRow[]; total: number; folded: boolean } {
  const coins = coinRows.filter((r) => passesFilter(r, own.filter));
  let rows = sortActivity([...own.items.map(ownRow), ...coins]);
  if (own.items.length < own.total) {
    let last = rows.length - 1;
    while (last >= 0 && rows[last]!.coin !== "SLVB") last -= 1;
    rows = rows.slice(0, last + 1);
  }
  const total = own.total + coins.length;
  const folded = !all && total > ROWS_FOLDED;
  return { rows: folded ? rows.slice(0, ROWS_FOLDED) : rows, total, folded };
}

// The badge of an own-coin row, or null for none.
export function rowBadge(h: HistoryItem): Phrase | null {
  if (h.confirmations === 0) return { key: "main.badge.waiting" };
  if (h.blocks_until_spendable > 0) return { key: "main.badge.notSpendableBlocks", values: { 1: h.blocks_until_spendable } };
  if (h.possibly_cancelled) return null;
  if (h.staking !== null) return { key: "main.badge.done" };
  if (h.final) return { key: "main.badge.final" };
  if (h.mined) return { key: "main.badge.spendable" };
  return { key: "main.badge.confirmed" };
}

// The title of an own-coin row: the first that applies.
export function rowTitle(h: HistoryItem): string {
  if (h.inheritance) return "main.row.inheritance";
  if (h.heir_claim) return "main.row.heirClaim";
  if (h.staking === "staked") return "main.row.staked";
  if (h.staking === "unstaked") return "main.row.unstaked";
  if (h.offer_fee) return "main.row.swapOfferFee";
  if (h.to_self) return "main.row.sentToSelf";
  if (h.outgoing) return "main.row.sent";
  if (h.staking_reward) return "main.row.stakingReward";
  if (h.helper_commission) return "main.row.helperCommission";
  if (h.mined) return "main.row.mined";
  return "main.row.received";
}

// A line's word in Receive's "Recently received": a reward says what it
// was paid for, like its activity row; any other payment in is received.
export function receivedTitle(h: HistoryItem): string {
  return h.mined || h.staking_reward || h.helper_commission || h.inheritance ? rowTitle(h) : "main.incoming.received";
}

// The payments of the swaps, by transaction id: this wallet's own lock and
// the claims and refunds it sent.
export type SwapLeg = "lock" | "claim" | "refund";
export function swapLegs(swaps: readonly SwapView[]): Map<string, SwapLeg> {
  const legs = new Map<string, SwapLeg>();
  for (const s of swaps) {
    if (s.lock_txid) legs.set(s.lock_txid, "lock");
    for (const id of s.claim_txids) legs.set(id, "claim");
    for (const id of s.refund_txids) legs.set(id, "refund");
  }
  return legs;
}

const LEG_KEYS: Record<SwapLeg, string> = { lock: "main.row.swapLock", claim: "main.row.swapClaim", refund: "main.row.swapRefund" };
const LEG_OF_KEYS: Record<SwapLeg, string> = { lock: "main.row.swapLockOf", claim: "main.row.swapClaimOf", refund: "main.row.swapRefundOf" };

// An own-coin row's title: a swap's payment says so, else its kind.
export function legTitle(h: HistoryItem, legs: ReadonlyMap<string, SwapLeg>): string {
  const leg = legs.get(h.txid);
  return leg ? LEG_KEYS[leg] : rowTitle(h);
}

// A swap payment's title with its amount and coin, for another coin's row.
export function legOfTitle(leg: SwapLeg, amount: string, coin: string): Phrase {
  return { key: LEG_OF_KEYS[leg], values: { 1: amount, 2: coin } };
}

// Another coin's row named as a swap's payment when it is one, its amount
// and coin kept from the title it had.
export function legRow(row: ActivityRow, legs: ReadonlyMap<string, SwapLeg>): ActivityRow {
  if (row.coin === "SLVB") return row;
  const leg = legs.get(row.key);
  if (!leg) return row;
  const values = row.title && "key" in row.title ? row.title.values : undefined;
  return { ...row, title: { key: LEG_OF_KEYS[leg], values: values ?? { 1: "", 2: row.coin } } };
}

// The swaps still running, newest first.
export function runningSwaps(swaps: readonly SwapView[]): SwapView[] {
  return swaps.filter((s) => s.state === "open").sort((a, b) => b.created - a.created || b.counter - a.counter);
}

// "−" or "+" before a row's amount; none for stakes, sends to self and
// the owner's moves of a coin an heir watches (nothing came or went).
export function rowSign(h: HistoryItem): "" | "minus" | "plus" {
  if (h.staking !== null || h.to_self || h.inheritance) return "";
  return h.outgoing ? "minus" : "plus";
}

// The money lines under "You can spend now".
export function moneyLines(o: Overview): Phrase[][] {
  const wallet: Phrase[] = [{ key: "main.home.walletLine", values: { amount: `${fullAmount(o.spendable)} SLVB` } }];
  if (!isZeroAmount(o.not_spendable_yet)) wallet.push({ key: "main.home.walletLineNotYet", values: { amount: `${fullAmount(o.not_spendable_yet)} SLVB` } });
  wallet.push({ key: "main.home.onlyYourKeys" });
  const market: Phrase[] = [{ key: "main.home.marketLine", values: { amount: { key: "main.home.nothing" } } }, { key: "main.home.marketNotOpen" }];
  return [wallet, market];
}

// The parts of what is not spendable yet that are not zero, in order.
export function pendingParts(o: Overview): Array<{ key: string; amount: string }> {
  const parts: Array<[string, string]> = [
    ["main.home.pendingIncoming", o.incoming],
    ["main.home.pendingStaked", o.staked],
    ["main.home.pendingUnlocking", o.unlocking],
    ["main.home.pendingMaturing", o.maturing],
    ["main.home.pendingChange", o.pending_change],
  ];
  return parts.filter(([, amount]) => !isZeroAmount(amount)).map(([key, amount]) => ({ key, amount }));
}

// Whether a restored wallet's balance is still unread: nothing past the
// first block scanned while the chain isn't there yet (offline, catching up
// or stalled), until its first scan has answered. A new wallet's balance is
// known to be nothing, and a wallet at block 0 of a chain at block 0 has
// read its balance.
export function balanceUnread(o: Overview, restored: boolean): boolean {
  return restored && o.wallet_height === 0 && o.connection !== "ok";
}

export function balanceCheckLine(o: Overview): { key: string; tick: boolean } | null {
  switch (o.balance_check) {
    case "own_node":
      return { key: "main.home.checkedOwnNode", tick: true };
    case "light_checked":
      return { key: "main.home.checkedLight", tick: true };
    case "light_work_only":
      return { key: "main.home.checkedWorkOnly", tick: false };
    default:
      return null;
  }
}

export function devFundPhrase(o: Overview): Phrase {
  if (o.dev_fund_total === null || o.figures === "unavailable") return { key: "main.home.devFundUnavailable" };
  const amount = shortAmount(o.dev_fund_total);
  return { key: o.figures === "nodes" ? "main.home.devFundAmountByNodes" : "main.home.devFundAmount", values: { 1: amount } };
}

const UNITS = ["H/s", "kH/s", "MH/s", "GH/s", "TH/s", "PH/s", "EH/s", "ZH/s", "YH/s"];

// A hash rate from its decimal integer text: groups of three digits pick
// the unit, and 0, 1 or 2 decimals for values of at least 100, at least 10
// or below 10. Digits past the shown ones are cut, never rounded up, so a
// rate never reads as the next unit's 1000. Text that is not a whole
// number comes back unchanged.
export function hashRateText(text: string, locale = "en"): string {
  if (!/^\d+$/.test(text)) return text;
  const digits = text.replace(/^0+(?=\d)/, "");
  const unit = Math.min(UNITS.length - 1, Math.floor((digits.length - 1) / 3));
  const wholeLength = digits.length - unit * 3;
  const whole = digits.slice(0, wholeLength);
  const fraction = digits.slice(wholeLength);
  const n = Number(whole);
  const places = unit === 0 ? 0 : n >= 100 ? 0 : n >= 10 ? 1 : 2;
  const shown = places === 0 ? whole : localDecimal(`${whole}.${fraction.slice(0, places)}`, locale);
  return `${shown} ${UNITS[unit]}`;
}

export const LANE_NAMES: Record<string, string> = { sha256d: "SHA-256", scrypt: "Scrypt", randomx: "RandomX", kawpow: "KawPow" };
const LANE_MEANINGS = new Set(Object.keys(LANE_NAMES));

export interface LaneEntry {
  algo: string;
  name: string;
  // The key of the lane's meaning, or null for a lane this page does not know.
  meaning: string | null;
  rate: Phrase[];
  near: boolean;
}

// Basis points as a percent with one decimal ("12.3%", "12,3%").
export function basisPointsPercent(bp: number, locale = "en"): string {
  const tenths = Math.round(bp / 10);
  return localDecimal(`${Math.floor(tenths / 10)}.${tenths % 10}`, locale) + "%";
}

export interface NetworkPanel {
  lanes: LaneEntry[];
  staked: Phrase[] | null;
  capLines: Phrase[];
  note: Phrase;
}

export function networkPanel(n: NetworkShares, advanced: boolean, locale = "en"): NetworkPanel {
  const nearAt = n.cap_limit - 4;
  const lanes: LaneEntry[] = n.lanes.map((l) => {
    const zero = /^0*$/.test(l.hashes_per_second);
    // A rate that rounds to nothing while the lane still finds blocks is
    // mining too slight to measure, not nobody mining.
    const rate: Phrase[] = [
      zero ? { key: l.blocks_of_last_100 > 0 ? "main.network.tooSmallToMeasure" : "main.network.nobodyMining" } : { text: hashRateText(l.hashes_per_second, locale) },
    ];
    if (!zero && l.sample_blocks < 10) rate.push({ key: "main.network.estimate" });
    if (advanced) rate.push({ text: " · " }, { key: "main.network.ofLast100", values: { 1: l.blocks_of_last_100 } });
    return {
      algo: l.algo,
      name: LANE_NAMES[l.algo] ?? l.algo,
      meaning: LANE_MEANINGS.has(l.algo) ? `main.network.lanes.${l.algo}` : null,
      rate,
      near: n.cap_in_force && l.blocks_of_last_100 >= nearAt,
    };
  });
  let staked: Phrase[] | null = null;
  if (n.staked_share_bp !== null) {
    staked = [{ text: basisPointsPercent(n.staked_share_bp, locale) }];
    if (advanced && n.voting_share_bp !== null) staked.push({ text: " · " }, { key: "main.network.voting", values: { 1: basisPointsPercent(n.voting_share_bp, locale) } });
  }
  const capLines: Phrase[] = [];
  if (n.cap_in_force) {
    for (const l of n.lanes)
      if (l.blocks_of_last_100 >= nearAt)
        capLines.push({ key: "main.network.nearCap", values: { 1: LANE_NAMES[l.algo] ?? l.algo, 2: l.blocks_of_last_100, 3: n.cap_limit } });
  } else {
    const busiest = n.lanes.reduce<(typeof n.lanes)[number] | null>((best, l) => (best === null || l.blocks_of_last_100 > best.blocks_of_last_100 ? l : best), null);
    if (busiest && busiest.blocks_of_last_100 >= nearAt)
      capLines.push({
        key: "main.network.capOff",
        values: { 1: LANE_NAMES[busiest.algo] ?? busiest.algo, 2: busiest.blocks_of_last_100, 3: n.cap_limit, 4: n.cap_active_algos, 5: n.cap_active_blocks },
      });
  }
  let note: Phrase;
  if (advanced) note = { key: "main.network.noteAdvanced" };
  else {
    // The lanes and their rates are listed above the note: it says what the
    // figures mean, "Staked" only while that line shows.
    const reported = n.shares_from === "nodes";
    const key = staked !== null ? (reported ? "noteSimpleReported" : "noteSimple") : reported ? "noteSimpleNoStakeReported" : "noteSimpleNoStake";
    note = { key: `main.network.${key}` };
  }
  return { lanes, staked, capLines, note };
}

// A scheduled payment's state line on Home and on Send.
export function scheduledState(s: ScheduledSendView, now: number): "ready" | "waitOver" | "waiting" {
  if (s.ready) return "ready";
  return now >= s.ready_at ? "waitOver" : "waiting";
}
