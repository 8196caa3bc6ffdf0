// Times of the program (Unix seconds) as the page shows them. The zone is a
// parameter so that tests fix it; the page passes the system's.

export interface ListTimeWords {
  today: string; // "Today {1}"
  yesterday: string; // "Yesterday {1}"
}

// The calendar day of `date` in the zone, as "YYYY-MM-DD".
function dayOf(date: Date, timeZone: string | undefined): string {
  return new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" }).format(
    date,
  );
}

// The calendar day before `day` (not 24 hours before: days around a clock
// change are 23 or 25 hours long).
function dayBefore(day: string): string {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  return new Date(Date.UTC(y, m - 1, d - 1)).toISOString().slice(0, 10);
}

export function fullTime(seconds: number, locale: string, timeZone?: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short", timeZone }).format(
    new Date(seconds * 1000),
  );
}

// "Today 14:05", "Yesterday 09:30", "Mar 4" or "Mar 4, 2024" (the year only
// when it is not the current one).
export function listTime(
  seconds: number,
  nowSeconds: number,
  locale: string,
  words: ListTimeWords,
  timeZone?: string,
): string {
  const when = new Date(seconds * 1000);
  const now = new Date(nowSeconds * 1000);
  const day = dayOf(when, timeZone);
  const today = dayOf(now, timeZone);
  const clock = new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit", timeZone }).format(when);
  if (day === today) return words.today.replace("{1}", clock);
  if (day === dayBefore(today)) return words.yesterday.replace("{1}", clock);
  const sameYear = day.slice(0, 4) === today.slice(0, 4);
  return new Intl.DateTimeFormat(locale, {
    month: "short",
    day: "numeric",
    year: sameYear ? undefined : "numeric",
    timeZone,
  }).format(when);
}

// The local date alone ("Mar 4, 2026").
export function localDate(seconds: number, locale: string, timeZone?: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeZone }).format(new Date(seconds * 1000));
}
