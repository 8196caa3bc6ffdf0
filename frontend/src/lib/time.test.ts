import { describe, expect, it } from "vitest";
import { fullTime, listTime, localDate } from "./time";

const words = { today: "Today {1}", yesterday: "Yesterday {1}" };
const at = (iso: string) => Date.parse(iso) / 1000;

describe("list times in a fixed zone", () => {
  it.each([
    // when, now, zone, shown
    ["2026-03-10T14:05:00Z", "2026-03-10T18:00:00Z", "UTC", "Today 14:05"],
    ["2026-03-09T23:59:00Z", "2026-03-10T00:01:00Z", "UTC", "Yesterday 23:59"],
    ["2026-03-08T12:00:00Z", "2026-03-10T12:00:00Z", "UTC", "8 Mar"],
    ["2025-12-31T12:00:00Z", "2026-01-02T12:00:00Z", "UTC", "31 Dec 2025"],
    // The same moment is today in Tokyo but yesterday in New York.
    ["2026-03-10T01:00:00Z", "2026-03-10T12:00:00Z", "Asia/Tokyo", "Today 10:00"],
    ["2026-03-10T01:00:00Z", "2026-03-10T12:00:00Z", "America/New_York", "Yesterday 21:00"],
    // Just after midnight following a 23-hour day: 24 hours back is two
    // calendar days back, yet the evening before is still yesterday.
    ["2025-03-30T20:00:00Z", "2025-03-30T22:30:00Z", "Europe/Berlin", "Yesterday 22:00"],
  ])("%s seen at %s in %s is %s", (when, now, zone, shown) => {
    expect(listTime(at(when), at(now), "en-GB", words, zone)).toBe(shown);
  });
});

// Each language's own order, month names and clock: nothing English shows
// in another language.
describe("times in each language", () => {
  const plain = (text: string) => text.replace(/\s/g, " ");
  const words = { today: "[today] {1}", yesterday: "[yesterday] {1}" };
  const when = at("2026-03-08T14:05:00Z");
  it.each([
    // language, full time, local date, in a list this year, in a list another year, in a list today
    ["en", "Mar 8, 2026, 2:05 PM", "Mar 8, 2026", "Mar 8", "Mar 8, 2026", "[today] 2:05 PM"],
    ["es", "8 mar 2026, 14:05", "8 mar 2026", "8 mar", "8 mar 2026", "[today] 14:05"],
    ["pt-BR", "8 de mar. de 2026, 14:05", "8 de mar. de 2026", "8 de mar.", "8 de mar. de 2026", "[today] 14:05"],
    ["ru", "8 мар. 2026 г., 14:05", "8 мар. 2026 г.", "8 мар.", "8 мар. 2026 г.", "[today] 14:05"],
    ["zh-CN", "2026年3月8日 14:05", "2026年3月8日", "3月8日", "2026年3月8日", "[today] 14:05"],
  ])("%s", (code, full, date, thisYear, otherYear, today) => {
    expect(plain(fullTime(when, code, "UTC"))).toBe(full);
    expect(plain(localDate(when, code, "UTC"))).toBe(date);
    expect(plain(listTime(when, at("2026-06-01T12:00:00Z"), code, words, "UTC"))).toBe(thisYear);
    expect(plain(listTime(when, at("2027-01-02T12:00:00Z"), code, words, "UTC"))).toBe(otherYear);
    expect(plain(listTime(when, at("2026-03-08T20:00:00Z"), code, words, "UTC"))).toBe(today);
  });
});
