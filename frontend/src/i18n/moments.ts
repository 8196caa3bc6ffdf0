// The options of a numbered placeholder that say a span or a moment
// (format.ts): a span as its rounded length or as a time from now, a moment
// on the user's clock, the length left until it. The words are Intl's (in
// the program's WebKitGTK, the same ICU data the shell's dialogs read,
// components/contract/value_words.h); the desktop's shared rows hold
// both to the same words.
import { fillText } from "./format";
import { FLAT } from "./known";
import type { LanguageCode } from "./languages";

// The clock the user reads moments on: now in Unix seconds, the local
// offset east of UTC in minutes.
export interface UserClock {
  now: number;
  offsetMinutes: number;
}

type Unit = "minute" | "hour" | "day";

// A length rounded as what is left is rounded: minutes (at least one, a
// started minute counted) up to 119, then hours up to 47, then days, halves up.
function rounded(seconds: number): { count: number; unit: Unit } {
  const s = Math.max(0, Math.floor(seconds));
  const m = Math.floor(s / 60) + (s % 60 !== 0 ? 1 : 0);
  if (m < 120) return { count: Math.max(1, m), unit: "minute" };
  if (m < 2880) return { count: Math.floor((m + 30) / 60), unit: "hour" };
  return { count: Math.floor(m / 1440) + Math.floor(((m % 1440) + 720) / 1440), unit: "day" };
}

// "3 hours", "1 минута", "21 час".
export function lengthWords(seconds: number, code: LanguageCode): string {
  const { count, unit } = rounded(seconds);
  return new Intl.NumberFormat(code, { style: "unit", unit, unitDisplay: "long" }).format(count);
}

// "in 3 hours", "dentro de 3 horas", "через 1 минуту", "3小时后".
export function inWords(seconds: number, code: LanguageCode): string {
  const { count, unit } = rounded(seconds);
  return new Intl.RelativeTimeFormat(code, { numeric: "always" }).format(count, unit);
}

// `local` (Unix seconds on the user's clock) in the given fields, read as UTC.
function fields(local: number, code: LanguageCode, options: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(code, { ...options, timeZone: "UTC" }).format(new Date(local * 1000));
}

// A moment on the user's clock with its day: "5:30 PM today", "17:30 de
// mañana", "12:00, понедельник" (the day named within a week, its date after
// that), the table's desktop.moment texts joining Intl's clock and day;
// `about` rounds it to ten minutes first.
export function momentWords(moment: number, clock: UserClock, code: LanguageCode, about = false): string {
  const offset = clock.offsetMinutes * 60;
  let local = moment + offset;
  if (about) local = Math.floor((local + 300) / 600) * 600;
  const day = Math.floor(local / 86400);
  const today = Math.floor((clock.now + offset) / 86400);
  let kind: "today" | "tomorrow" | "weekday" | "date";
  let dayText: string;
  if (day === today || day === today + 1) {
    kind = day === today ? "today" : "tomorrow";
    dayText = new Intl.RelativeTimeFormat(code, { numeric: "auto" }).format(day - today, "day");
  } else if (day > today && day < today + 7) {
    kind = "weekday";
    dayText = fields(local, code, { weekday: "long" });
  } else {
    kind = "date";
    dayText = fields(local, code, { day: "numeric", month: "long", year: "numeric" });
  }
  const join = FLAT[code].get(`desktop.moment.${kind}`) ?? FLAT.en.get(`desktop.moment.${kind}`);
  return fillText(typeof join === "string" ? join : "{1} {2}", {
    1: fields(local, code, { hour: "numeric", minute: "2-digit" }),
    2: dayText,
  });
}

// The options a span or a moment takes, each with its words.
export function optionWords(
  v: { span: number } | { time: number },
  code: LanguageCode,
  clock: UserClock,
): Record<string, string> {
  if ("span" in v) return { length: lengthWords(v.span, code), in: inWords(v.span, code) };
  const left = Math.max(0, v.time - clock.now);
  return {
    at: momentWords(v.time, clock, code),
    about: momentWords(v.time, clock, code, true),
    left: lengthWords(left, code),
    "left-in": inWords(left, code),
  };
}
