// The date helpers over a table of rows, in every language and at the
// offsets at both ends of the world's clocks. The unit tests run it, and so
// does the check in the program's own engine (tests/engine), so a helper
// that leans on an engine's formats shows up in either.
import { LANGUAGES } from "../i18n/languages";
import { fullTime, listTime, localDate } from "./time";

// Each text below has one column a language, in the page's order: a
// language added there has no column yet, and its rows fail.
const CODES = LANGUAGES.map((l) => l.code);
type Shown = readonly [en: string, es: string, ptBR: string, ru: string, zhCN: string];

export interface TimeCase {
  name: string;
  got: string;
  want: string;
}

const words = { today: "[today] {1}", yesterday: "[yesterday] {1}" };

// "2026-12-31 23:59" on a clock `offset` minutes east of UTC, as Unix seconds.
function onClock(text: string, offset: number): number {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})$/.exec(text);
  if (!m) throw new Error(`not a clock time: ${text}`);
  const [y, mo, d, h, mi] = m.slice(1).map(Number) as [number, number, number, number, number];
  return Date.UTC(y, mo - 1, d, h, mi) / 1000 - offset * 60;
}

// Languages write the non-breaking spaces of their formats differently
// from one ICU to the next; the words and their order are what counts.
const plain = (text: string) => text.replace(/\s/g, " ");

// Rows as the clock shows them, with what a list shows in each language.
// The same clock times give the same text at every offset.
const LIST_ROWS: ReadonlyArray<[label: string, now: string, row: string, shown: Shown]> = [
  ["today from its first minute", "2026-12-31 12:00", "2026-12-31 00:00", ["[today] 12:00 AM", "[today] 0:00", "[today] 00:00", "[today] 00:00", "[today] 00:00"]],
  ["today an hour ago", "2026-12-31 12:00", "2026-12-31 11:05", ["[today] 11:05 AM", "[today] 11:05", "[today] 11:05", "[today] 11:05", "[today] 11:05"]],
  ["yesterday's last minute", "2026-12-31 12:00", "2026-12-30 23:59", ["[yesterday] 11:59 PM", "[yesterday] 23:59", "[yesterday] 23:59", "[yesterday] 23:59", "[yesterday] 23:59"]],
  ["yesterday's first minute", "2026-12-31 12:00", "2026-12-30 00:00", ["[yesterday] 12:00 AM", "[yesterday] 0:00", "[yesterday] 00:00", "[yesterday] 00:00", "[yesterday] 00:00"]],
  ["the day before yesterday", "2026-12-31 12:00", "2026-12-29 23:59", ["Dec 29", "29 dic", "29 de dez.", "29 дек.", "12月29日"]],
  ["last week", "2026-12-31 12:00", "2026-12-24 09:30", ["Dec 24", "24 dic", "24 de dez.", "24 дек.", "12月24日"]],
  ["the year's first minute", "2026-12-31 12:00", "2026-01-01 00:00", ["Jan 1", "1 ene", "1 de jan.", "1 янв.", "1月1日"]],
  ["last year's last minute", "2026-12-31 12:00", "2025-12-31 23:59", ["Dec 31, 2025", "31 dic 2025", "31 de dez. de 2025", "31 дек. 2025 г.", "2025年12月31日"]],
  ["a block of 2011", "2026-12-31 12:00", "2011-01-03 18:15", ["Jan 3, 2011", "3 ene 2011", "3 de jan. de 2011", "3 янв. 2011 г.", "2011年1月3日"]],
  ["later today (a clock set back)", "2026-12-31 12:00", "2026-12-31 18:00", ["[today] 6:00 PM", "[today] 18:00", "[today] 18:00", "[today] 18:00", "[today] 18:00"]],
  ["tomorrow (a clock set back)", "2026-12-31 12:00", "2027-01-01 00:00", ["Jan 1, 2027", "1 ene 2027", "1 de jan. de 2027", "1 янв. 2027 г.", "2027年1月1日"]],
  ["years ahead (a clock set back)", "2026-03-10 12:00", "2031-07-04 08:00", ["Jul 4, 2031", "4 jul 2031", "4 de jul. de 2031", "4 июл. 2031 г.", "2031年7月4日"]],
  ["yesterday across the new year", "2027-01-01 00:00", "2026-12-31 23:59", ["[yesterday] 11:59 PM", "[yesterday] 23:59", "[yesterday] 23:59", "[yesterday] 23:59", "[yesterday] 23:59"]],
  ["two days back across the new year", "2027-01-01 00:00", "2026-12-30 12:00", ["Dec 30, 2026", "30 dic 2026", "30 de dez. de 2026", "30 дек. 2026 г.", "2026年12月30日"]],
  ["today at the new year", "2027-01-01 00:00", "2027-01-01 00:00", ["[today] 12:00 AM", "[today] 0:00", "[today] 00:00", "[today] 00:00", "[today] 00:00"]],
  ["yesterday a leap day", "2028-03-01 08:00", "2028-02-29 20:00", ["[yesterday] 8:00 PM", "[yesterday] 20:00", "[yesterday] 20:00", "[yesterday] 20:00", "[yesterday] 20:00"]],
  ["yesterday across the end of February", "2027-03-01 08:00", "2027-02-28 20:00", ["[yesterday] 8:00 PM", "[yesterday] 20:00", "[yesterday] 20:00", "[yesterday] 20:00", "[yesterday] 20:00"]],
];

// The full time and the date alone, in each language, at every offset.
const FULL_ROWS: ReadonlyArray<[label: string, row: string, full: Shown, date: Shown]> = [
  ["a block of 2011", "2011-01-03 18:15", ["Jan 3, 2011, 6:15 PM", "3 ene 2011, 18:15", "3 de jan. de 2011, 18:15", "3 янв. 2011 г., 18:15", "2011年1月3日 18:15"], ["Jan 3, 2011", "3 ene 2011", "3 de jan. de 2011", "3 янв. 2011 г.", "2011年1月3日"]],
  ["the year's last minute", "2026-12-31 23:59", ["Dec 31, 2026, 11:59 PM", "31 dic 2026, 23:59", "31 de dez. de 2026, 23:59", "31 дек. 2026 г., 23:59", "2026年12月31日 23:59"], ["Dec 31, 2026", "31 dic 2026", "31 de dez. de 2026", "31 дек. 2026 г.", "2026年12月31日"]],
  ["the year's first minute", "2027-01-01 00:00", ["Jan 1, 2027, 12:00 AM", "1 ene 2027, 0:00", "1 de jan. de 2027, 00:00", "1 янв. 2027 г., 00:00", "2027年1月1日 00:00"], ["Jan 1, 2027", "1 ene 2027", "1 de jan. de 2027", "1 янв. 2027 г.", "2027年1月1日"]],
  ["noon", "2026-06-15 12:00", ["Jun 15, 2026, 12:00 PM", "15 jun 2026, 12:00", "15 de jun. de 2026, 12:00", "15 июн. 2026 г., 12:00", "2026年6月15日 12:00"], ["Jun 15, 2026", "15 jun 2026", "15 de jun. de 2026", "15 июн. 2026 г.", "2026年6月15日"]],
];

export const OFFSETS = [-840, 0, 840];

export function timeCases(): TimeCase[] {
  const out: TimeCase[] = [];
  for (const offset of OFFSETS) {
    for (const [label, now, row, shown] of LIST_ROWS) {
      CODES.forEach((code, i) => {
        out.push({
          name: `list ${label} (${row} seen at ${now}) ${code} ${offset}`,
          got: plain(listTime(onClock(row, offset), onClock(now, offset), code, words, offset)),
          want: shown[i] ?? "(no column)",
        });
      });
    }
    for (const [label, row, full, date] of FULL_ROWS) {
      CODES.forEach((code, i) => {
        const at = onClock(row, offset);
        out.push({ name: `full ${label} ${code} ${offset}`, got: plain(fullTime(at, code, offset)), want: full[i] ?? "(no column)" });
        out.push({ name: `date ${label} ${code} ${offset}`, got: plain(localDate(at, code, offset)), want: date[i] ?? "(no column)" });
      });
    }
  }
  return out;
}
