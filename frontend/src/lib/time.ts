// Times of the program (Unix seconds) as the page shows them. Calendar days,
// years and "yesterday" are worked out from numbers: the seconds and the
// clock's offset from UTC. Intl only writes the result in the language's
// way, always for the zone "UTC" (which every engine has) and at the
// instant moved by the offset, so no zone rules or formatted text of the
// engine are ever read back.

export interface ListTimeWords {
  today: string; // "Today {1}"
  yesterday: string; // "Yesterday {1}"
}

// The clock's offset east of UTC in minutes: one number, or the offset at
// each instant (a zone with summer time has two). Tests fix it; the page
// uses the system's.
export type UtcOffset = number | ((seconds: number) => number);

// What a time that cannot be shown (not a number, or beyond the dates a
// Date holds) is shown as.
export const NO_TIME = "—";

const DAY = 86_400;
// A Date holds 8.64e15 ms either side of 1970; a day is left for the offset.
const LIMIT = 8.64e12 - DAY;

// The system's offset at the instant, as the engine's Date reports it.
export function systemOffset(seconds: number): number {
  return -new Date(seconds * 1000).getTimezoneOffset();
}

// The seconds the clock shows at the instant, counted as if they were UTC;
// null for a time that cannot be shown.
function clockSeconds(seconds: number, offset: UtcOffset): number | null {
  if (!Number.isFinite(seconds) || Math.abs(seconds) > LIMIT) return null;
  const whole = Math.floor(seconds);
  const minutes = typeof offset === "number" ? offset : offset(whole);
  return whole + (Number.isFinite(minutes) ? Math.round(minutes * 60) : 0);
}

// The clock's day (whole days since 1970-01-01) at the instant.
function dayNumber(clock: number): number {
  return Math.floor(clock / DAY);
}

function yearOf(clock: number): number {
  return new Date(clock * 1000).getUTCFullYear();
}

// One formatter per language and form: a history can hold thousands of rows.
const formatters = new Map<string, Intl.DateTimeFormat>();

function format(clock: number, locale: string, form: string, options: Intl.DateTimeFormatOptions): string {
  const key = `${locale}|${form}`;
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    try {
      formatter = new Intl.DateTimeFormat(locale, { ...options, timeZone: "UTC" });
    } catch {
      // Not a language tag ("C", "en_US"): English rather than no page.
      formatter = new Intl.DateTimeFormat("en", { ...options, timeZone: "UTC" });
    }
    formatters.set(key, formatter);
  }
  return formatter.format(new Date(clock * 1000));
}

// The date and the clock ("Mar 4, 2026, 2:05 PM").
export function fullTime(seconds: number, locale: string, offset: UtcOffset = systemOffset): string {
  const clock = clockSeconds(seconds, offset);
  if (clock === null) return NO_TIME;
  return format(clock, locale, "full", { dateStyle: "medium", timeStyle: "short" });
}

// The clock to the second, for a moment a whole minute would misstate
// ("8:49:29 AM", "08:49:29").
export function clockTimeSeconds(seconds: number, locale: string, offset: UtcOffset = systemOffset): string {
  const clock = clockSeconds(seconds, offset);
  if (clock === null) return NO_TIME;
  return format(clock, locale, "clock-seconds", { timeStyle: "medium" });
}

// The clock alone, in the language's one short style ("2:05 PM", "14:05"):
// minutes, no seconds, the hour as the language writes it.
export function clockTime(seconds: number, locale: string, offset: UtcOffset = systemOffset): string {
  const clock = clockSeconds(seconds, offset);
  if (clock === null) return NO_TIME;
  return format(clock, locale, "clock", { timeStyle: "short" });
}

// "Today 14:05", "Yesterday 09:30", "Mar 4" or "Mar 4, 2024" (the year only
// when it is not the current one). A time after now (a clock set back) that
// is still today is today; any later day shows its date.
export function listTime(
  seconds: number,
  nowSeconds: number,
  locale: string,
  words: ListTimeWords,
  offset: UtcOffset = systemOffset,
): string {
  const clock = clockSeconds(seconds, offset);
  if (clock === null) return NO_TIME;
  const now = clockSeconds(nowSeconds, offset);
  const day = dayNumber(clock);
  if (now !== null && (day === dayNumber(now) || day === dayNumber(now) - 1)) {
    const time = format(clock, locale, "clock", { timeStyle: "short" });
    return (day === dayNumber(now) ? words.today : words.yesterday).replace("{1}", time);
  }
  if (now !== null && yearOf(clock) === yearOf(now)) {
    return format(clock, locale, "dayMonth", { month: "short", day: "numeric" });
  }
  return format(clock, locale, "date", { month: "short", day: "numeric", year: "numeric" });
}

// The date alone ("Mar 4, 2026").
export function localDate(seconds: number, locale: string, offset: UtcOffset = systemOffset): string {
  const clock = clockSeconds(seconds, offset);
  if (clock === null) return NO_TIME;
  return format(clock, locale, "medium", { dateStyle: "medium" });
}

// The instant in UTC as ISO 8601 to the second ("2026-03-08T14:05:00Z").
export function utcText(seconds: number): string {
  const clock = clockSeconds(seconds, 0);
  return clock === null ? NO_TIME : new Date(clock * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

// The clock's year at the instant (1970 for a time that cannot be shown).
export function localYear(seconds: number, offset: UtcOffset = systemOffset): number {
  const clock = clockSeconds(seconds, offset);
  return clock === null ? 1970 : yearOf(clock);
}
