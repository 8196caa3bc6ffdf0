import { describe, expect, it } from "vitest";
import { listTime } from "./time";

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
