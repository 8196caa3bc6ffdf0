import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fullTime, listTime, localDate, localYear, NO_TIME, systemOffset, utcText, type UtcOffset } from "./time";
import { timeCases } from "./time.table";

const words = { today: "Today {1}", yesterday: "Yesterday {1}" };
const at = (iso: string) => Date.parse(iso) / 1000;

// Berlin in 2025: summer time from 01:00 UTC on 30 March.
const berlin2025: UtcOffset = (s) => (s >= at("2025-03-30T01:00:00Z") ? 120 : 60);

describe("list times at a fixed offset", () => {
  it.each<[string, string, UtcOffset, string]>([
    // when, now, offset, shown
    ["2026-03-10T14:05:00Z", "2026-03-10T18:00:00Z", 0, "Today 14:05"],
    ["2026-03-09T23:59:00Z", "2026-03-10T00:01:00Z", 0, "Yesterday 23:59"],
    ["2026-03-08T12:00:00Z", "2026-03-10T12:00:00Z", 0, "8 Mar"],
    ["2025-12-31T12:00:00Z", "2026-01-02T12:00:00Z", 0, "31 Dec 2025"],
    // The same moment is today in Tokyo but yesterday in New York.
    ["2026-03-10T01:00:00Z", "2026-03-10T12:00:00Z", 540, "Today 10:00"],
    ["2026-03-10T01:00:00Z", "2026-03-10T12:00:00Z", -240, "Yesterday 21:00"],
    // Just after midnight following a 23-hour day: 24 hours back is two
    // calendar days back, yet the evening before is still yesterday.
    ["2025-03-30T20:00:00Z", "2025-03-30T22:30:00Z", berlin2025, "Yesterday 22:00"],
    // The same two moments at the two ends of the world's clocks: late
    // yesterday east of the date line, today west of it.
    ["2026-12-31T09:00:00Z", "2026-12-31T11:00:00Z", 840, "Yesterday 23:00"],
    ["2026-12-31T09:00:00Z", "2026-12-31T11:00:00Z", -840, "Today 19:00"],
    // The year shown is the clock's: still 2026 in UTC, already 2027 here.
    ["2026-12-31T11:00:00Z", "2027-03-01T00:00:00Z", 840, "1 Jan"],
    ["2026-12-31T11:00:00Z", "2027-03-01T00:00:00Z", 0, "31 Dec 2026"],
  ])("%s seen at %s at %s is %s", (when, now, offset, shown) => {
    expect(listTime(at(when), at(now), "en-GB", words, offset)).toBe(shown);
  });
});

// Rows from today to 2011 and from a clock set back, in every language, at
// offsets -840, 0 and +840 (the table is shared with the engine check).
describe("the date table", () => {
  it.each(timeCases().map((c) => [c.name, c.got, c.want]))("%s", (_, got, want) => {
    expect(got).toBe(want);
  });
});

it.each([
  [0, "1970-01-01T00:00:00Z"],
  [1798445512.9, "2026-12-28T08:11:52Z"],
  [-1, "1969-12-31T23:59:59Z"],
  [NaN, NO_TIME],
])("%s in UTC is %s", (seconds, text) => {
  expect(utcText(seconds)).toBe(text);
});

describe("times that cannot be shown", () => {
  it.each([NaN, Infinity, -Infinity, 1e13, -1e13, Number.MAX_SAFE_INTEGER])("%s", (seconds) => {
    expect(utcText(seconds)).toBe(NO_TIME);
    expect(fullTime(seconds, "en", 0)).toBe(NO_TIME);
    expect(localDate(seconds, "en", 0)).toBe(NO_TIME);
    expect(listTime(seconds, at("2026-03-10T12:00:00Z"), "en", words, 0)).toBe(NO_TIME);
    expect(localYear(seconds, 0)).toBe(1970);
  });

  it("a row with a good time is shown whatever the clock says now", () => {
    expect(listTime(at("2026-03-08T12:00:00Z"), NaN, "en", words, 0)).toBe("Mar 8, 2026");
  });

  it("an offset that is not a number counts as UTC", () => {
    expect(fullTime(at("2026-03-08T14:05:00Z"), "en-GB", () => NaN)).toBe(fullTime(at("2026-03-08T14:05:00Z"), "en-GB", 0));
  });

  it.each([-8.6e12, 8.6e12])("%s, at the ends of a Date's range, is still shown", (seconds) => {
    for (const offset of [-840, 840]) {
      expect(fullTime(seconds, "en", offset)).not.toBe(NO_TIME);
      expect(listTime(seconds, 0, "en", words, offset)).not.toBe(NO_TIME);
    }
  });
});

// The engine check runs every test with TZ=America/New_York; here the zone
// is set for these tests alone.
describe("the system's clock (New York)", () => {
  const node = typeof process !== "undefined";
  const zone = node ? process.env.TZ : undefined;
  beforeEach(() => {
    if (node) process.env.TZ = "America/New_York";
  });
  afterEach(() => {
    if (!node) return;
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it("follows the zone's summer time at each instant", () => {
    expect(systemOffset(at("2026-01-15T12:00:00Z"))).toBe(-300);
    expect(systemOffset(at("2026-07-15T12:00:00Z"))).toBe(-240);
    // Just after the clocks go forward on 8 March 2026 (07:00 UTC): the
    // evening before, at -300, is yesterday.
    expect(listTime(at("2026-03-08T02:00:00Z"), at("2026-03-08T07:30:00Z"), "en", words)).toBe("Yesterday 9:00 PM");
  });

  it("dates and years are the zone's", () => {
    expect(localDate(at("2027-01-01T03:00:00Z"), "en")).toBe("Dec 31, 2026");
    expect(localYear(at("2027-01-01T03:00:00Z"))).toBe(2026);
    expect(fullTime(at("2026-07-04T16:00:00Z"), "en").replace(/\s/g, " ")).toBe("Jul 4, 2026, 12:00 PM");
  });
});
