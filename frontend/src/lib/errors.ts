import type { Phrase } from "../contract/types";
import { lookup } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import type { LanguageCode } from "../i18n/languages";
import { phraseText as wordPhrase } from "../i18n/phrases";
import { refusalText } from "../i18n/refusals";
import { aboutSpan } from "./coins";
import type { Phrase as PagePhrase } from "./frame";
import { Refusal } from "./transport";
import { clockTimeSeconds, systemOffset, type UtcOffset } from "./time";

// A span of a refusal: a wait of under ten minutes in whole seconds (a
// pause is short and exact), a longer one about its minutes or hours.
export function refusalSpan(seconds: number): PagePhrase {
  return seconds < 600 ? { key: "refusals.seconds", values: { 1: Math.max(0, Math.ceil(seconds)) } } : aboutSpan(seconds);
}

// The refusals that name a moment, and what each says instead once the
// moment (its value 1) has passed: a pause of sending that ends with the
// network's next block then.
const ONCE_PASSED: Readonly<Record<string, string>> = { "refusals.pausedUntil": "refusals.pausedPassed" };

function momentPassed(p: { values?: Record<string, unknown> }, nowSeconds: number): boolean {
  const at = p.values?.["1"];
  return at !== null && typeof at === "object" && "time" in at && typeof at.time === "number" && at.time <= nowSeconds;
}

// A refusal of the program in the page's words for `code`: its spans in
// whole seconds while short, a moment that has passed said as such.
export function phraseText(p: PagePhrase, code: LanguageCode): string {
  if ("key" in p) {
    const instead = ONCE_PASSED[p.key];
    if (instead !== undefined && momentPassed(p, Date.now() / 1000)) return lookup(code, instead);
  }
  return wordPhrase(p, code, { span: refusalSpan, line: (text) => text });
}

// The text shown for a failed command: the program's refusal worded from
// its phrase (or, with no language given, its English sentence), any other
// sentence of the program (in the page's words when it is one the page
// knows), a platform error by its message, anything else as the generic
// sentence.
export function errorText(error: unknown, somethingWentWrong: string, code?: LanguageCode): string {
  if (error instanceof Refusal) return code ? phraseText(phraseOr(error.phrase, error.sentence), code) : error.sentence;
  if (typeof error === "string") return code ? refusalText(error, code) : error;
  if (error instanceof Error && error.message) return error.message;
  return somethingWentWrong;
}

// The key of the program's refusal while the approval window is paused
// after a cancelled request; its value is the seconds left, rounded up.
export const APPROVAL_PAUSED = "refusals.approvalPaused";

// The seconds left of the approval window's pause when `error` is that
// refusal; null for any other error.
export function approvalPauseSeconds(error: unknown): number | null {
  if (!(error instanceof Refusal) || error.phrase.key !== APPROVAL_PAUSED) return null;
  const left = error.phrase.values?.["1"];
  return left !== null && typeof left === "object" && "span" in left ? left.span : null;
}

// The clock time, to the second, from which a new approval can open after
// a pause of `seconds` from `nowMs`: the pause's real end (its seconds are
// already rounded up), not a minute later.
export function pauseEndText(nowMs: number, seconds: number, code: LanguageCode, offset: UtcOffset = systemOffset): string {
  return clockTimeSeconds(Math.ceil(nowMs / 1000 + seconds), code, offset);
}

// The key of the program's refusal of an Ethereum fee above what the
// payment should cost; the same request with the fee confirmed gets past it.
export const ETH_FEE_HIGH = "refusals.ethFeeHigh";

// Whether `error` is that refusal.
export function asksEthFeeConfirmed(error: unknown): boolean {
  return error instanceof Refusal && "key" in error.phrase && error.phrase.key === ETH_FEE_HIGH;
}
