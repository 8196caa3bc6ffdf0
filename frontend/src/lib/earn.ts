// The Earn and Mine screens' reading of their records: durations from block
// counts, a helper's fill, hash counts, temperatures, the threads box, the
// pools sent to the miner and the miner's headline and card state. Amounts
// go through the coin's smallest unit, never through floating point.
import type { GpuLaneStatus, MinerStatus, Phrase as ProgramPhrase, StakeView, StakingInfo } from "../contract/types";
import { COIN_DECIMALS, fromUnits, isZeroAmount, shortAmount, toUnits } from "./amount";
import { noBlockSpan, type Phrase } from "./frame";

// A text of the tables with its count ({1}); `count` undefined: no value.
export interface Counted {
  key: string;
  count?: number;
}

// About how long `blocks` take at one block a minute.
export function blocksDuration(blocks: number): Counted {
  if (blocks <= 1) return { key: "earn.stake.aboutAMinute" };
  if (blocks < 90) return { key: "earn.stake.aboutMinutes", count: blocks };
  if (blocks < 1200) return { key: "earn.stake.aboutHours", count: Math.round(blocks / 60) };
  const days = Math.round(blocks / 1440);
  return days === 1 ? { key: "earn.stake.aboutADay" } : { key: "earn.stake.aboutDays", count: days };
}

// About how long `seconds` are, in the unit that fits: the same steps as
// blocksDuration, so a wait reads alike whatever the network's block time.
export function secondsDuration(seconds: number): Counted {
  if (seconds < 90) return { key: "earn.stake.aboutAMinute" };
  if (seconds < 90 * 60) return { key: "earn.stake.aboutMinutes", count: Math.round(seconds / 60) };
  if (seconds < 1200 * 60) return { key: "earn.stake.aboutHours", count: Math.round(seconds / 3600) };
  const days = Math.round(seconds / 86400);
  return days === 1 ? { key: "earn.stake.aboutADay" } : { key: "earn.stake.aboutDays", count: days };
}

// Which voting note the stakes get, first that applies: none voting in
// light mode (or where staking isn't possible), not known, on, the start
// ahead, stopped (this wallet's stakes voted while it was open, so voting
// had started), or not started.
export type VotingNote = "light" | "unknown" | "on" | "start" | "stopped" | "notStarted";
export function votingNoteKind(s: Pick<StakingInfo, "can_stake" | "voting_active" | "blocks_until_voting" | "votes_cast">, full: boolean): VotingNote {
  if (!full || !s.can_stake) return "light";
  if (s.voting_active === null) return "unknown";
  if (s.voting_active) return "on";
  if (s.blocks_until_voting > 0) return "start";
  if (s.votes_cast > 0) return "stopped";
  return "notStarted";
}

export type HelperFill = { full: true } | { full: false; percent: number; nearly: boolean };

// The set-up's note on the cap a helper carries: with its figure, or, while
// no stake counts yet and the cap is 0, without one (it is no limit to tell
// beside the self-stake the same screen asks for).
export function capNote(cap: string): { key: string; values?: Record<string, string> } {
  if (isZeroAmount(cap)) return { key: "earn.helperRun.capNoteNothingCounts" };
  return { key: "earn.helperRun.capNote", values: { 1: shortAmount(cap) } };
}

// How full a helper is: claimed over cap as a whole percent (100 with no
// cap), nearly full from 85 %; one that takes no new stakes is full.
export function helperFill(claimed: string, cap: string, open: boolean): HelperFill {
  if (!open) return { full: true };
  const d = COIN_DECIMALS.SLVB;
  const c = toUnits(cap, d);
  const percent = c === 0n ? 100 : Number((toUnits(claimed, d) * 100n) / c);
  return { full: false, percent, nearly: percent >= 85 };
}

// A yearly estimate: amount x rate / 100 with two decimals (cut, not
// rounded up), or null while the stake does not count or no rate above
// zero is known.
export function yearlyEstimate(amount: string, aprPercent: string, counts: boolean): string | null {
  if (!counts) return null;
  const rate = toUnits(aprPercent, 2);
  if (rate <= 0n) return null;
  // Amount (8 decimals) times rate (2 decimals) is amount x rate with 10
  // decimals; over 100 for the percent, in cents that is a cut by 10^10.
  const product = toUnits(amount, COIN_DECIMALS.SLVB) * rate;
  const cents = product / 10n ** 10n;
  const text = fromUnits(cents, 2);
  const [whole, fraction = ""] = text.split(".");
  return `${whole}.${fraction.padEnd(2, "0")}`;
}

// Whether a rate text is above "0.00".
export function rateKnown(aprPercent: string): boolean {
  return toUnits(aprPercent, 2) > 0n;
}

// The rate as every place that names it reads it: the rate while one above
// 0 is known; "Not paying yet" only while voting is known to be off; else
// not known (voting on, or not known, with no rate told), with why when
// voting is on.
export type RateFigure = { kind: "rate"; hint: "earn.stake.changesWithStake" } | { kind: "notPaying"; hint: "earn.stake.startsWithVoting" } | { kind: "notKnown"; hint: "earn.stake.rateNotKnownVoting" | null };
export function rateFigure(s: Pick<StakingInfo, "apr_percent" | "voting_active">): RateFigure {
  if (rateKnown(s.apr_percent)) return { kind: "rate", hint: "earn.stake.changesWithStake" };
  if (s.voting_active === false) return { kind: "notPaying", hint: "earn.stake.startsWithVoting" };
  return { kind: "notKnown", hint: s.voting_active === true ? "earn.stake.rateNotKnownVoting" : null };
}

// What an unstake ends: how long the stake still earns when the core
// says its snapshot keeps it among the voters (and something votes for it:
// this computer in full-node mode, or its helper); not known while whether
// voting is on isn't known (the core then tells no height); else at once.
export function unstakeNote(
  stake: Pick<StakeView, "unstaked_earns_until" | "unstaked_earns_blocks">,
  votedFor: boolean,
  votingActive: boolean | null = true,
): { key: "earn.stake.unstakeKeepsEarning"; until: number; blocks: number } | { key: "earn.stake.unstakeNote" | "earn.stake.unstakeNoteUnknown" } {
  if (votedFor && stake.unstaked_earns_until > 0) return { key: "earn.stake.unstakeKeepsEarning", until: stake.unstaked_earns_until, blocks: stake.unstaked_earns_blocks };
  if (votedFor && votingActive === null) return { key: "earn.stake.unstakeNoteUnknown" };
  return { key: "earn.stake.unstakeNote" };
}

// A hash count: below 10,000 as it is, else in thousands (whole), millions
// or billions (one decimal). `value` is the number text to put in {1}.
export function hashCount(n: number, locale = "en-US"): { key: string | null; value: string } {
  const one = (x: number) => x.toLocaleString(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  if (n >= 1e9) return { key: "earn.mine.billion", value: one(Math.round(n / 1e8) / 10) };
  if (n >= 1e6) {
    const m = Math.round(n / 1e5) / 10;
    // 999,950,000 rounds to 1,000.0 million: that reads as a billion.
    return m >= 1000 ? { key: "earn.mine.billion", value: one(1) } : { key: "earn.mine.million", value: one(m) };
  }
  if (n >= 1e4) {
    const k = Math.round(n / 1e3);
    return k >= 1000 ? { key: "earn.mine.million", value: one(1) } : { key: "earn.mine.thousand", value: k.toLocaleString(locale) };
  }
  return { key: null, value: Math.max(0, Math.floor(n)).toLocaleString(locale) };
}

// A temperature in whole degrees, or null when it is not reported (the
// program writes a value that is not finite as null; the page checks again).
export function temperatureText(t: number | null | undefined): string | null {
  if (t === null || t === undefined || !Number.isFinite(t)) return null;
  return String(Math.round(t));
}

// The threads box: a whole number above 0, else null (the miner's choice).
export function threadsArg(text: string): number | null {
  const s = text.trim();
  if (!/^\d+$/.test(s)) return null;
  const n = Number(s);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

// The threads box's hint: the range and what an empty box starts with; an
// empty box that takes every thread says so, and promises no spare room.
export function threadsHint(max: number, empty: number): { key: string; values: Record<string, number> } {
  if (empty >= max) return { key: "earn.mine.threadsHintAll", values: { 1: max } };
  return { key: "earn.mine.threadsHint", values: { 1: max, 2: empty } };
}

// The thread count a start sends: the typed one, else the suggestion the
// box's hint names (none when there is no suggestion: the miner's default).
export function threadsToSend(text: string, suggested: number | null): number | null {
  return threadsArg(text) ?? suggested;
}

export interface PoolChoice {
  network: string;
  way: "solo" | "pool";
  // The chosen pool's addresses, or null when there is no pool to choose.
  pool: { cpuUrl: string; gpuUrl: string } | null;
  // What the user typed, or null when the boxes were left untouched.
  cpuTyped: string | null;
  gpuTyped: string | null;
}

// The pool addresses sent with a start: only on a test network with the pool
// way chosen; typed addresses before the chosen pool's own.
export function poolsToSend(c: PoolChoice): { cpuPool: string | null; gpuPool: string | null } {
  if (c.network === "mainnet" || c.way !== "pool") return { cpuPool: null, gpuPool: null };
  const cpu = c.cpuTyped ?? c.pool?.cpuUrl ?? null;
  const gpu = c.gpuTyped ?? c.pool?.gpuUrl ?? null;
  return { cpuPool: cpu && cpu.trim() !== "" ? cpu.trim() : null, gpuPool: gpu && gpu.trim() !== "" ? gpu.trim() : null };
}

// The graphics card's state, first that applies.
export function gpuStateKey(g: GpuLaneStatus): string {
  if (g.paused === "hot") return "earn.mine.gpuStates.hot";
  if (g.paused === "battery") return "earn.mine.gpuStates.battery";
  if (g.paused) return "earn.mine.gpuStates.paused";
  if (g.capped) return "earn.mine.gpuStates.capped";
  if (g.preparing) return "earn.mine.gpuStates.dag";
  if (g.problem) return "earn.mine.gpuStates.problem";
  if (g.tries_per_second === 0) return "earn.mine.gpuStates.waiting";
  return "earn.mine.gpuStates.mining";
}

// The headline over the big button.
// The keys of the lanes mining now, the processor's first: named from the
// status's flags in the page's words (its `lanes` texts are the core's
// English, for its own log).
export function runningLaneKeys(s: MinerStatus): string[] {
  const keys: string[] = [];
  if (s.cpu) keys.push("desktop.dialog.cpu_lane");
  if (s.gpu) keys.push("desktop.dialog.gpu_lane");
  return keys;
}

export function mineHeadlineKey(s: MinerStatus): string {
  // A part with a problem that makes no tries (a pool that refuses the
  // connection, a card that fails) is not mining.
  const parts: Array<{ capped: boolean; paused: boolean; preparing: boolean; stuck: boolean }> = [];
  if (s.running) parts.push({ capped: s.capped, paused: s.paused !== null, preparing: s.preparing, stuck: s.problem !== null && s.tries_per_second === 0 });
  if (s.gpu) parts.push({ capped: s.gpu.capped, paused: s.gpu.paused !== null, preparing: s.gpu.preparing, stuck: s.gpu.problem !== null && s.gpu.tries_per_second === 0 });
  if (parts.length === 0) return "earn.mine.miningOff";
  const held = parts.every((p) => p.capped || p.paused || p.preparing);
  if (held && parts.some((p) => p.capped)) return "earn.mine.pausedCap";
  if (parts.some((p) => p.paused)) return "earn.mine.pausedHeadline";
  if (parts.every((p) => p.preparing)) return "earn.mine.preparingHeadline";
  // The node's next block waits for stake votes: the engines wait by the
  // chain's rules, which is no problem.
  if (s.votes_wait !== null && parts.every((p) => !p.stuck)) return "earn.mine.waitingHeadline";
  if (parts.every((p) => p.stuck || p.preparing)) return "earn.mine.problemHeadline";
  return "earn.mine.miningOn";
}

// The processor's speed line: a whole count, or "under 1" when the count is
// 0 but the miner found blocks (on an easy network one try can find a block,
// and the miner then waits for new work, so fewer than one try a second is
// made).
export function speedKey(s: Pick<MinerStatus, "tries_per_second" | "blocks_found">): "earn.mine.speed" | "earn.mine.speedUnderOne" {
  return s.tries_per_second === 0 && s.blocks_found > 0 ? "earn.mine.speedUnderOne" : "earn.mine.speed";
}

// Whether anything mines: the processor or a graphics card.
export function mining(s: MinerStatus): boolean {
  return s.running || s.gpu !== null;
}

// An engine's problem in words when the program sent them (the node's
// refusal of its block templates), followed by how long the network has
// had no new block while the overview says it has stalled; null when it
// sent none, and the page shows the problem's text.
export function problemPhrases(problem: ProgramPhrase | null, noBlockMinutes: number | null): Phrase[] | null {
  if (problem === null) return null;
  const out: Phrase[] = [problem];
  if (noBlockMinutes !== null) out.push({ key: "earn.mine.noBlockFor", values: { 1: noBlockSpan(noBlockMinutes) } });
  return out;
}
