// The swap board's pure parts: the post form's checks and the draft it
// sends, the rate it shows, the words of a swap's state, the step ladder in
// each role's order and the keep-open note of the swaps in progress.
import type { OfferAcceptView, OfferDraft, OfferPostResult, OfferView, SwapHold, SwapView } from "../contract/types";
import { fromUnits } from "./amount";
import type { Phrase } from "./frame";
import { knowsPhrase, phraseOr } from "../i18n/known";

export type SwapCoinTicker = "BTC" | "LTC";

// What the post form holds, as typed.
export interface PostForm {
  sellSlvb: boolean;
  coin: SwapCoinTicker;
  slvbAmount: string;
  coinAmount: string;
  hours: string;
}

export const DEFAULT_HOURS = 24;
export const MAX_HOURS = 168;
export const HOUR_PRESETS: ReadonlyArray<{ key: string; hours: number }> = [
  { key: "soon.selfSwap.oneDay", hours: 24 },
  { key: "soon.selfSwap.threeDays", hours: 72 },
  { key: "soon.selfSwap.oneWeek", hours: 168 },
];

// Both coins of the board have 8 decimals.
const DECIMALS = 8;
const AMOUNT = /^(\d+)(?:\.(\d{1,8}))?$/;

// The amount in base units, or null unless it is a decimal above zero with
// at most 8 decimals (digits on both sides of a point).
export function offerUnits(text: string): bigint | null {
  const m = AMOUNT.exec(text.trim());
  if (!m) return null;
  const units = BigInt((m[1] ?? "0") + (m[2] ?? "").padEnd(DECIMALS, "0"));
  return units > 0n ? units : null;
}

// Whole hours from 1 to 168, or null.
export function offerHours(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,3}$/.test(trimmed)) return null;
  const hours = Number(trimmed);
  return hours >= 1 && hours <= MAX_HOURS ? hours : null;
}

// The draft "Post the offer" sends, or the key of the first refusal.
export function offerDraft(form: PostForm): { draft: OfferDraft } | { refusal: string } {
  if (offerUnits(form.slvbAmount) === null || offerUnits(form.coinAmount) === null) return { refusal: "soon.selfSwap.needAmounts" };
  const hours = offerHours(form.hours);
  if (hours === null) return { refusal: "soon.selfSwap.hoursRange" };
  return {
    draft: {
      sell_slvb: form.sellSlvb,
      coin: form.coin.toLowerCase(),
      slvb_amount: form.slvbAmount.trim(),
      coin_amount: form.coinAmount.trim(),
      hours,
    },
  };
}

// "1 SLVB = " and the coin per SLVB with 8 decimals (rounded down), or null
// while either amount can't be read.
export function rateText(slvbAmount: string, coinAmount: string, coin: SwapCoinTicker): string | null {
  const slvb = offerUnits(slvbAmount);
  const other = offerUnits(coinAmount);
  if (slvb === null || other === null) return null;
  const per = (other * 10n ** BigInt(DECIMALS)) / slvb;
  const text = fromUnits(per, DECIMALS);
  const [whole, fraction = ""] = text.split(".");
  return `1 SLVB = ${whole}.${fraction.padEnd(DECIMALS, "0")} ${coin}`;
}

// The outcomes a swap can end with; any other ended state is read as lost,
// the one that needs the user.
export type SwapEnding = "swapped" | "refunded" | "nothing_locked" | "lost";
export function swapEnding(state: string): SwapEnding | null {
  if (state === "open") return null;
  return state === "swapped" || state === "refunded" || state === "nothing_locked" ? state : "lost";
}

// What a finished swap brought: what arrived, of the coin got for a swap
// done and of the coin given for a refund. A record that doesn't know what
// arrived (none given) says the amount locked less its fee, and that the
// amount is unknown, rather than the locked amount as if it had arrived.
export function endingArrival(
  swap: Pick<SwapView, "received" | "get_amount" | "give_amount" | "get" | "give">,
  ending: "swapped" | "refunded",
): { key: string; amount: string; coin: string } {
  const swapped = ending === "swapped";
  const coin = swapped ? swap.get : swap.give;
  if (swap.received != null) return { key: swapped ? "soon.selfSwap.endSwapped" : "soon.selfSwap.endRefunded", amount: swap.received, coin };
  return {
    key: swapped ? "soon.selfSwap.endSwappedUnknown" : "soon.selfSwap.endRefundedUnknown",
    amount: swapped ? swap.get_amount : swap.give_amount,
    coin,
  };
}

// A swap's status line as it stands beside its state badge: a finished
// swap's line says the word its badge already shows ("Done. You received
// …"), so there only what it was done with is said. A status that is a
// recorded problem's own words (no phrase) is shown as it is.
export function statusBesideBadge(swap: Pick<SwapView, "state" | "status" | "status_phrase">): Phrase {
  const said = swap.status_phrase;
  if (said == null || !knowsPhrase(said)) return { text: swap.status };
  const done = said.values?.["1"];
  if (swapEnding(swap.state) === "swapped" && said.key === DONE && typeof done === "object" && "key" in done) return done;
  return said;
}
const DONE = "soon.selfSwap.stands.done";

// When the swap started: a swap found again from the chain after its
// records were lost doesn't know (its record is dated when it was found).
export function startedLine(swap: Pick<SwapView, "restored" | "created">, time: (seconds: number) => string): Phrase {
  if (swap.restored) return { key: "soon.selfSwap.startUnknown" };
  return { key: "soon.selfSwap.started", values: { 1: time(swap.created) } };
}

// How long to keep the program open for a running swap, or null without a
// time to act by: the program's phrase (until a moment on the user's clock,
// or acting now), else its line as it came.
export function deadlineLine(swap: Pick<SwapView, "deadline" | "deadline_phrase">): Phrase | null {
  if (swap.deadline == null) return swap.deadline_phrase ?? null;
  return phraseOr(swap.deadline_phrase, swap.deadline);
}

// A swap's or the own offer's problem line, or null without one: the
// program's phrase for a problem it words or passes on, else the reason as
// it came.
export function problemLine(swap: Pick<SwapView | OfferPostResult, "problem" | "problem_phrase">): Phrase | null {
  if (swap.problem == null) return null;
  return { key: "soon.selfSwap.problem", values: { 1: phraseOr(swap.problem_phrase, swap.problem) } };
}

// Why an offer or an accept can't be taken now, or null when it can: the
// program's phrase, else its sentence as it came.
export function whyNotLine(row: Pick<OfferView | OfferAcceptView, "why_not" | "why_not_phrase">): Phrase | null {
  if (row.why_not == null) return null;
  return phraseOr(row.why_not_phrase, row.why_not);
}

// The coin a new offer starts on: Bitcoin, unless it is off and Litecoin
// is on. Unknown (not loaded yet) counts as on.
export function firstSwapCoin(btcOn: boolean | undefined, ltcOn: boolean | undefined): SwapCoinTicker {
  return btcOn === false && ltcOn !== false ? "LTC" : "BTC";
}

export function stateKey(state: string): string {
  return `soon.selfSwap.state.${swapEnding(state) ?? "open"}`;
}

// In progress first, finished after; each list newest first.
export function splitSwaps(swaps: readonly SwapView[]): { open: SwapView[]; finished: SwapView[] } {
  const sorted = [...swaps].sort((a, b) => b.created - a.created || b.counter - a.counter);
  return { open: sorted.filter((s) => s.state === "open"), finished: sorted.filter((s) => s.state !== "open") };
}

export type StepMark = "done" | "notYet" | "checking" | "notReached" | "underWay";
export interface Step {
  key: string;
  values: Record<string, string>;
  mark: StepMark;
}

interface Locks {
  mine: boolean;
  theirs: boolean;
  // What isn't known locked is being read from its chain again (the
  // watches catching up after a start): not "not yet".
  checking?: boolean;
}

// After a start, until its locks are read again, a swap says it is
// checking; its phrase carries the last reading's line, whose locks were
// there then. That line, or the line itself for any other.
const LAST_READ = "soon.selfSwap.stands.lastRead";
function readLine(status: SwapView["status_phrase"] | undefined): SwapView["status_phrase"] | undefined {
  if (status?.key !== LAST_READ) return status;
  const shown = status.values?.["2"];
  return typeof shown === "object" && shown !== null && "key" in shown ? shown : undefined;
}

// What a running swap's status line says is locked, by its phrase; a line
// without one (a recorded problem) counts as nothing known yet beyond the
// role's own order.
function runningLocks(status: SwapView["status_phrase"] | undefined, maker: boolean): Locks {
  switch (status?.key) {
    // Both sides' coins are locked once a claim is under way.
    case "soon.selfSwap.stands.claimingNow":
    case "soon.selfSwap.stands.collecting":
    case "soon.selfSwap.stands.confirmingClaim":
    case "soon.selfSwap.stands.waitingTheyCollect":
      return { mine: true, theirs: true };
    // A lock not as agreed isn't counted; the taker then never locks its own.
    case "soon.selfSwap.stands.notAsAgreed":
      return { mine: maker, theirs: false };
    // They locked and took theirs back; the own lock waits for its refund.
    case "soon.selfSwap.stands.theyTookBack":
      return { mine: true, theirs: true };
    case "soon.selfSwap.stands.refundingNow":
    case "soon.selfSwap.stands.confirmingRefund":
      return { mine: true, theirs: false };
    // The maker's own lock is in; what theirs did is being read from its
    // chain again.
    case "soon.selfSwap.stands.checkingTheirLock":
      return { mine: maker, theirs: false, checking: true };
    // The own lock is being read again; the taker locks only after theirs.
    case "soon.selfSwap.stands.checkingYourLock":
      return { mine: false, theirs: !maker, checking: true };
    // Nothing read yet at all.
    case "soon.selfSwap.stands.checking":
      return { mine: false, theirs: false, checking: true };
    case "soon.selfSwap.stands.theirsLockedCollecting":
    case "soon.selfSwap.stands.theirsLockedConfirming":
    case "soon.selfSwap.stands.theirsLockedFinal":
    case "soon.selfSwap.stands.endsTooSoon":
      return { mine: maker, theirs: true };
    case "soon.selfSwap.stands.locking":
    case "soon.selfSwap.stands.lockingNow":
    case "soon.selfSwap.stands.pausedTaker":
      return { mine: false, theirs: !maker };
    // The maker locks first: waiting for the other side means its own is in.
    case "soon.selfSwap.stands.waitingTheyLock":
    case "soon.selfSwap.stands.waitingTheyLockRefund":
      return { mine: maker, theirs: false };
  }
  return { mine: false, theirs: false };
}

// A running swap's status lines that say its own coins are coming back:
// from then on it ends in a refund, never in a swap.
function refundUnderWay(status: SwapView["status_phrase"] | undefined, maker: boolean): boolean {
  switch (status?.key) {
    case "soon.selfSwap.stands.refundingNow":
    case "soon.selfSwap.stands.confirmingRefund":
    case "soon.selfSwap.stands.theyTookBack":
    case "soon.selfSwap.stands.endsTooSoon":
      return true;
    // Only the maker has a lock of its own to take back then.
    case "soon.selfSwap.stands.notAsAgreed":
      return maker;
  }
  return false;
}

// The steps of one swap in its role's order: the maker locks first (terms,
// you, them, swapped), the taker second (terms, them, you, swapped). Once
// the swap is known to end in a refund, its last step is the refund of the
// own coins instead: under way, then done.
export function swapSteps(swap: SwapView): Step[] {
  const maker = swap.role === "maker";
  const ending = swapEnding(swap.state);
  let locks: Locks;
  let swapped = false;
  // An ended swap's steps that never happened read "not reached".
  let ended = ending !== null;
  let checking = false;
  if (ending === "swapped") {
    locks = { mine: true, theirs: true };
    swapped = true;
  } else if (ending === "refunded") {
    // The taker locks only once the maker has: a taker's refund means both
    // locked; a maker's, that the other side never did unless their lock
    // was seen.
    locks = { mine: true, theirs: !maker || swap.they_locked };
  }
  else if (ending === "nothing_locked") locks = { mine: false, theirs: false };
  else if (ending === "lost") {
    // Ours went to the other person: both locks happened, the swap did not.
    locks = { mine: true, theirs: true };
  } else {
    locks = runningLocks(readLine(swap.status_phrase), maker);
    // Their lock seen as agreed stays done after it is spent; a lock not
    // as agreed is never seen so. What the last reading didn't show done
    // is being checked.
    checking = locks.checking === true || swap.status_phrase?.key === LAST_READ;
    locks = { mine: locks.mine, theirs: locks.theirs || swap.they_locked };
    ended = false;
  }
  const open = (done: boolean): StepMark => (done ? "done" : ended ? "notReached" : checking ? "checking" : "notYet");
  const you: Step = { key: "soon.selfSwap.stepYou", values: { 1: swap.give_amount, 2: swap.give }, mark: open(locks.mine) };
  const them: Step = { key: "soon.selfSwap.stepThem", values: { 1: swap.get_amount, 2: swap.get }, mark: open(locks.theirs) };
  const refund = ending === "refunded" || (ending === null && refundUnderWay(readLine(swap.status_phrase), maker));
  const last: Step = refund
    ? { key: "soon.selfSwap.stepRefund", values: { 1: swap.give_amount, 2: swap.give }, mark: ending === "refunded" ? "done" : "underWay" }
    : { key: "soon.selfSwap.stepSwapped", values: {}, mark: open(swapped) };
  return [{ key: "soon.selfSwap.stepTerms", values: {}, mark: "done" }, ...(maker ? [you, them] : [them, you]), last];
}

// A step's words and its mark after it, the mark in the language's own
// brackets and spacing (" (done)", "（完成）"): a sentence of the table,
// never pieces joined here.
const MARK_KEYS: Record<StepMark, string> = {
  done: "soon.selfSwap.stepDone",
  notYet: "soon.selfSwap.stepNotYet",
  checking: "soon.selfSwap.stepChecking",
  notReached: "soon.selfSwap.stepNotReached",
  underWay: "soon.selfSwap.stepUnderWay",
};
export function stepWords(step: Step, t: (key: string, values?: Record<string, string>) => string): { label: string; mark: string } {
  return { label: t(step.key, step.values), mark: t("soon.selfSwap.stepMark", { 1: t(MARK_KEYS[step.mark]) }) };
}

// "about 10 minutes", "about 3 hours" or "about 2 days" for the seconds a
// hold has left: minutes rounded up, under 120 minutes in minutes, under 48
// hours in hours, else in days (half units rounded up).
export function holdSpan(seconds: number): Phrase {
  const m = Math.ceil(Math.max(0, seconds) / 60);
  if (m < 120) return { key: "earn.stake.aboutMinutes", values: { 1: Math.max(1, m) } };
  if (m < 2880) return { key: "earn.stake.aboutHours", values: { 1: Math.floor((m + 30) / 60) } };
  return { key: "earn.stake.aboutDays", values: { 1: Math.floor((m + 720) / 1440) } };
}

// The keep-open note of the panel, or null while no swap is in progress:
// until the swaps finish when no time to act by lies ahead, else until that
// time on the clock or for the span left, as the program shows it.
export function holdNote(hold: SwapHold | null | undefined, time: (seconds: number) => string): Phrase | null {
  if (!hold || hold.open <= 0) return null;
  if (hold.act_by === null || hold.left === null) return { key: "soon.selfSwap.holdFinish", values: { 1: hold.open } };
  if (hold.clock) return { key: "soon.selfSwap.holdUntil", values: { 1: hold.open, 2: time(hold.act_by) } };
  return { key: "soon.selfSwap.holdFor", values: { 1: hold.open, 2: holdSpan(hold.left) } };
}

// The lock screen's note while a swap is open, or null without one: the
// wallet must be unlocked for the program to act on it, by the hold's time
// on the clock, within the span left, or before its deadline when no time
// lies ahead.
const LOCKED_KEYS: Record<string, string> = {
  "soon.selfSwap.holdFinish": "soon.selfSwap.lockedFinish",
  "soon.selfSwap.holdUntil": "soon.selfSwap.lockedUntil",
  "soon.selfSwap.holdFor": "soon.selfSwap.lockedFor",
};
export function lockedNote(hold: SwapHold | null | undefined, time: (seconds: number) => string): Phrase | null {
  const note = holdNote(hold, time);
  return note && "key" in note ? { ...note, key: LOCKED_KEYS[note.key] ?? note.key } : null;
}

// The own offer blocks another while it is paying or posted.
export function offerIsUp(state: string | undefined): boolean {
  return state === "paying" || state === "posted";
}

// The network's reason for refusing a paying offer's posting fee; null for
// any other offer or problem.
export function feeRefusal(mine: Pick<OfferPostResult, "state" | "problem_kind" | "problem_reason"> | null | undefined): string | null {
  if (!mine || mine.state !== "paying" || mine.problem_kind !== "fee_refused") return null;
  return mine.problem_reason ?? "";
}
