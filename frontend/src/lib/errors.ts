import type { LanguageCode } from "../i18n/languages";
import { refusalText } from "../i18n/refusals";

// The text shown for a failed command: the program's sentence (in the page's
// words when it is one the page knows, given the language), a platform error
// by its message, anything else as the generic sentence.
export function errorText(error: unknown, somethingWentWrong: string, code?: LanguageCode): string {
  if (typeof error === "string") return code ? refusalText(error, code) : error;
  if (error instanceof Error && error.message) return error.message;
  return somethingWentWrong;
}

// The program's refusal while the approval window is paused after a
// cancelled one: the seconds left, rounded up; null for any other error.
export function approvalPauseSeconds(error: unknown): number | null {
  if (typeof error !== "string") return null;
  const m = /^Approval paused for (\d+) seconds? after a cancelled request\.$/.exec(error.trim());
  return m ? Number(m[1]) : null;
}

// The clock time (hours, minutes and seconds, in the page's language) at
// which a pause of `seconds` from `nowMs` ends.
export function pauseEndText(nowMs: number, seconds: number, code: LanguageCode): string {
  return new Date(nowMs + seconds * 1000).toLocaleTimeString(code, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}
