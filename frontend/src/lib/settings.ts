// The Settings page's logic: the spending-limit choices, the connection
// form's node list and status line, the updates' last-check line, and the
// reply texts of the safety changes.
import type { Overview } from "../contract/types";
import { fullAmount, shortAmount, toUnits } from "./amount";
import { usdText } from "./coins";

// A limit value as the program sends it: decimal text, or null for none.
export type Limit = string | null;

export interface LimitKind {
  // The sending-limit choices and the large-payment choices, in order.
  limits: readonly Limit[];
  large: readonly Limit[];
  recommendedLimit: Limit;
  recommendedLarge: Limit;
}

export const DOLLAR_LIMITS: LimitKind = {
  limits: ["500", "1000", "5000", null],
  large: ["50", "100", "200", "500", "1000", null],
  recommendedLimit: "1000",
  recommendedLarge: "200",
};

export const SLVB_LIMITS: LimitKind = {
  limits: ["100", "1000", "5000", null],
  large: ["50", "100", "250", "500", "1000", null],
  recommendedLimit: "1000",
  recommendedLarge: "100",
};

// Two limits are the same amount ("1000" and "1000.0" are), or both none.
// Text that is not a decimal amount only equals itself.
export function sameLimit(a: Limit, b: Limit): boolean {
  if (a === null || b === null) return a === b;
  if (a === b) return true;
  const decimal = /^\d+(\.\d+)?$/;
  if (!decimal.test(a) || !decimal.test(b)) return false;
  const places = Math.max(a.split(".")[1]?.length ?? 0, b.split(".")[1]?.length ?? 0);
  return toUnits(a, places) === toUnits(b, places);
}

// The choices of one select: the offered ones, with the current value in
// front when it is none of them.
export function limitChoices(offered: readonly Limit[], current: Limit): Limit[] {
  return offered.some((o) => sameLimit(o, current)) ? [...offered] : [current, ...offered];
}

// The option value of a limit inside a select (a select's values are texts).
export const NO_LIMIT = "none";
export function limitValue(limit: Limit): string {
  return limit === null ? NO_LIMIT : limit;
}
export function limitFromValue(value: string): Limit {
  return value === NO_LIMIT ? null : value;
}

// The option of `current` among `choices` (so "1000.0" selects "1000").
export function selectedValue(choices: readonly Limit[], current: Limit): string {
  return limitValue(choices.find((c) => sameLimit(c, current)) ?? current);
}

// The key of the line shown after a limit change: the reply is the time the
// looser part takes effect, or null when everything applied at once.
export function limitSavedKey(reply: number | null, hadPending: boolean): string {
  if (reply !== null) return "settings.limits.savedLater";
  return hadPending ? "settings.limits.savedPendingCancelled" : "settings.limits.savedNow";
}

// The price feed's reply: a time when turning it off waits, else null.
export function priceFeedSavedKey(on: boolean, reply: number | null): string {
  if (reply !== null) return "settings.prices.stopsOnUndo";
  return on ? "settings.prices.fetchedAgain" : "settings.saved";
}

// The connection form's node list: one a line, trimmed, blanks dropped.
export function nodeList(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The simple connection line from the last overview: the key of the whole
// line and whether it holds the node count ("{1} · up to date"). A chain
// the overview tells as stalled is never up to date, nor catching up.
// Whether the wallet has a node to talk to now: a connected peer, or a node
// the program was started with from outside its settings (SOLVENBY_CONNECT),
// which it keeps connected whatever the saved list says. False before the
// first overview.
export function connectedNow(overview: Pick<Overview, "peers" | "outside_nodes"> | undefined | null): boolean {
  if (!overview) return false;
  return overview.peers > 0 || overview.outside_nodes.length > 0;
}

export function connectionLineKey(overview: (Pick<Overview, "connection"> & Partial<Pick<Overview, "no_block_minutes" | "peers">>) | null): string {
  if (!overview) return "settings.connection.checking";
  // A test node alone on its own chain (the only way to be connected with
  // no peer) is never said to be up to date: there is nothing to be behind.
  if (overview.connection !== "offline" && overview.peers === 0) return "settings.connection.alone";
  if (overview.connection !== "offline" && overview.no_block_minutes != null) return "settings.connection.stuck";
  switch (overview.connection) {
    case "offline":
      return "settings.connection.offline";
    case "syncing":
      return "settings.connection.syncing";
    case "stuck":
      return "settings.connection.stuck";
    default:
      return "settings.connection.upToDate";
  }
}

// The updates' last-check line: its key and value (minutes, hours or the
// time itself), from the last check and now, both in Unix seconds.
export function lastCheckedText(lastChecked: number | null, now: number): { key: string; value?: number } {
  if (lastChecked === null) return { key: "tools.updates.notChecked" };
  const ago = Math.max(0, now - lastChecked);
  if (ago < 60) return { key: "tools.updates.checkedJustNow" };
  if (ago < 3600) return { key: "tools.updates.checkedMinutesAgo", value: Math.floor(ago / 60) };
  if (ago < 86400) return { key: "tools.updates.checkedHoursAgo", value: Math.floor(ago / 3600) };
  return { key: "tools.updates.checkedOn", value: lastChecked };
}

// The connection form's restart note after a save: the saved mode against
// the running one.
export function savedConnectionKey(savedMode: string, runningMode: string): string {
  if (savedMode === runningMode) return "tools.connection.nodeListAfterRestart";
  return savedMode === "light" ? "tools.connection.lightAfterRestart" : "tools.connection.fullAfterRestart";
}

// When sending starts again after the safety record was reset, in true
// (wall-clock) time: the pause's end is counted from the newest SLVB block
// and is over only once both the clock and the chain have reached it. An
// end still ahead is that time; an end the clock has passed waits for the
// network's next block. Without an end yet, the end is set a day after the
// wallet's next pass that finds it caught up: `caughtUp` says whether it is
// now (a day from now, within seconds), is not (a day after it catches up)
// or is not known yet (the wallet's state not read).
export function pauseEndKey(pausedUntil: number | null, now: number, caughtUp: boolean | null = null): { key: string; time?: number } {
  if (pausedUntil === null) {
    if (caughtUp === null) return { key: "settings.spending.startsAfterCheck" };
    return { key: caughtUp ? "settings.spending.startsInADay" : "settings.spending.startsAfterSync" };
  }
  if (pausedUntil > now) return { key: "settings.spending.startsOn", time: pausedUntil };
  return { key: "settings.spending.startsWithNextBlock" };
}

// Whether the wallet has read every block its node or light client has (the
// pass that sets a reset pause's end), from the overview; null before it is
// read.
export function walletCaughtUp(o: Pick<Overview, "wallet_height" | "chain_height"> | null | undefined): boolean | null {
  if (!o) return null;
  return o.wallet_height >= o.chain_height;
}

// The figures of the two limit cards: the limits in the short form, dollars
// in the language's sign and marks as every other screen says them, and
// what is left today exactly, as Send and the coins' screens say it.
export function limitFigures(code: string) {
  return {
    dollars: (a: string) => usdText(shortAmount(a), code),
    slvb: (a: string) => `${shortAmount(a)} SLVB`,
    dollarsLeft: (a: string) => usdText(a, code),
    slvbLeft: (a: string) => `${fullAmount(a)} SLVB`,
  };
}
