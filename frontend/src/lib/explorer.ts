// The Explorer and Node screens' logic that is not drawing: heights, lane
// shares, the network figures by country and release, the search box's
// lookups, the approval words, the console's history and the log's copy.
import type { CountryCount, LaneShare, LogLine, VersionShare, VoteStatus, VoteTally } from "../contract/types";
import type { Phrase } from "./frame";
import { localDecimal } from "./numbers";
import { utcText } from "./time";

const group = (digits: string) => digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");

// "#" and the height with "," every three digits.
export function heightText(height: number): string {
  return "#" + group(String(height));
}

// Each lane with its percent, joined by " · ".
export function laneShareText(shares: readonly LaneShare[]): string {
  return shares.map((s) => `${s.lane} ${s.percent}%`).join(" · ");
}

// The words the wallet writes a block's lane, source and status in, each
// by its key of the page's tables: any other text (a newer wallet's) is
// shown as it came. The lanes' own names (SHA-256, Scrypt, RandomX, KawPow)
// are names and stay as they are.
const WORDS: Readonly<Record<string, string>> = {
  Unknown: "soon.explorer.laneUnknown",
  "Merged (AuxPoW)": "soon.explorer.sourceMerged",
  Native: "soon.explorer.sourceNative",
  "Merged with Monero": "soon.explorer.sourceMergedMonero",
  "Native CPU": "soon.explorer.sourceNativeCpu",
  Confirming: "soon.explorer.statusConfirming",
  Final: "soon.explorer.statusFinal",
  "Rejected by vote": "soon.explorer.statusRejected",
};

export function chainWord(text: string): Phrase {
  const key = Object.prototype.hasOwnProperty.call(WORDS, text) ? WORDS[text] : undefined;
  return key !== undefined ? { key } : { text };
}

// The summary's time until the next halving ("about 7 minutes", "about 1
// hour", "about 12 days", "about 3.9 years") in the page's words.
export function aboutPhrase(text: string, locale: string): Phrase {
  const m = /^about (\d+(?:\.\d+)?) (minute|hour|day|year)s?$/.exec(text);
  if (!m) return { text };
  const unit = m[2] === "minute" ? "aboutMinutes" : m[2] === "hour" ? "aboutHours" : m[2] === "day" ? "aboutDays" : "aboutYears";
  const n = m[1] ?? "";
  return { key: `soon.explorer.${unit}`, values: { 1: n.includes(".") ? localDecimal(n, locale) : Number(n) } };
}

// A block's votes in the same words wherever a block shows them (Activity
// and the Explorer): approvals of the count they are out of.
export function votesPhrase(votes: VoteTally): Phrase {
  return { key: "main.row.votes", values: { 1: votes.approve, 2: votes.of } };
}

// How a block's status is styled.
export function statusStyle(status: VoteStatus | string): "final" | "waiting" | "bad" {
  return status === "Final" ? "final" : status === "Confirming" ? "waiting" : "bad";
}

export interface CountryRows {
  // The countries shown by name, most nodes first.
  named: CountryCount[];
  // The nodes of the other countries and of the service's "other".
  other: number;
  // How many countries the service named (its "other" is none).
  countries: number;
}

const isOther = (code: string) => code.trim().toLowerCase() === "other";

// The first `shown` countries by node count (ties keep the service's order);
// the rest, with "other", are summed.
export function countryRows(list: readonly CountryCount[], shown = 6): CountryRows {
  const named = list.filter((c) => !isOther(c.code));
  const sorted = named.map((c, i) => ({ c, i })).sort((a, b) => b.c.count - a.c.count || a.i - b.i).map(({ c }) => c);
  const rest = sorted.slice(shown).reduce((sum, c) => sum + c.count, 0);
  const other = list.filter((c) => isOther(c.code)).reduce((sum, c) => sum + c.count, 0);
  return { named: sorted.slice(0, shown), other: rest + other, countries: named.length };
}

// A country code by the platform's region name in the page's language; a
// code the platform can't name is shown as sent.
export function regionName(code: string, locale: string): string {
  try {
    return new Intl.DisplayNames([locale], { type: "region", fallback: "code" }).of(code.toUpperCase()) ?? code;
  } catch {
    return code;
  }
}

export interface ReleaseRow {
  version: string | null; // null: the service's "other"
  percent: number;
}

// Each release and its share rounded to a whole percent.
export function releaseRows(list: readonly VersionShare[]): ReleaseRow[] {
  return list.map((v) => ({ version: isOther(v.version) ? null : v.version, percent: Math.round(v.share_bp / 100) }));
}

// Active addresses plus unspent stakes; null when the service gives none.
export function activeFigure(active: number | null, stakes: number | null): number | null {
  return active === null ? null : active + (stakes ?? 0);
}

// The typed approval words match the page language's words or the English
// ones, after trimming and without case.
export function approvalWordsMatch(typed: string, words: readonly string[]): boolean {
  const t = typed.trim().toLocaleLowerCase();
  return t !== "" && words.some((w) => w.trim().toLocaleLowerCase() === t);
}

export interface ConsoleEntry {
  id: number;
  line: string;
  output: string;
  failed: boolean;
}

export const CONSOLE_KEPT = 50;

// The history with `entry` first; the oldest beyond the kept number drops.
export function withConsoleEntry(history: readonly ConsoleEntry[], entry: ConsoleEntry): ConsoleEntry[] {
  return [entry, ...history].slice(0, CONSOLE_KEPT);
}

// The log as copied: oldest first, each line its UTC time in ISO 8601, two
// spaces and the text, joined by line feeds.
export function logCopyText(lines: readonly LogLine[]): string {
  return lines.map((l) => `${utcText(l.time)}  ${l.text}`).join("\n");
}

export type LookupState<T> =
  | { kind: "none" } // the box is empty: the latest blocks show
  | { kind: "waiting"; query: string }
  | { kind: "answer"; query: string; answer: T }
  | { kind: "failed"; query: string; error: string };

// The search box's lookups: one call `delayMs` after the last keystroke with
// the trimmed text; clearing the box shows the latest blocks again at once.
// An answer is shown only while it answers what the box holds, so a slow
// answer to an earlier text never replaces a later one.
export class SearchLookups<T> {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private latest = 0;
  private stopped = false;

  constructor(
    private readonly lookup: (query: string) => Promise<T>,
    private readonly show: (state: LookupState<T>) => void,
    private readonly errorOf: (e: unknown) => string,
    private readonly delayMs = 250,
  ) {}

  typed(text: string): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const query = text.trim();
    const call = ++this.latest;
    if (query === "") {
      this.show({ kind: "none" });
      return;
    }
    this.show({ kind: "waiting", query });
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.lookup(query).then(
        (answer) => this.answer(call, { kind: "answer", query, answer }),
        (e) => this.answer(call, { kind: "failed", query, error: this.errorOf(e) }),
      );
    }, this.delayMs);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== undefined) clearTimeout(this.timer);
  }

  private answer(call: number, state: LookupState<T>): void {
    if (!this.stopped && call === this.latest) this.show(state);
  }
}
