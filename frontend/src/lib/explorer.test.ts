import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LANGUAGES } from "../i18n/languages";
import { phraseText } from "./errors";
import {
  aboutPhrase,
  activeFigure,
  chainWord,
  approvalWordsMatch,
  CONSOLE_KEPT,
  countryRows,
  heightText,
  laneShareText,
  logCopyText,
  regionName,
  releaseRows,
  SearchLookups,
  votesPhrase,
  statusStyle,
  withConsoleEntry,
  type ConsoleEntry,
  type LookupState,
} from "./explorer";

describe("explorer figures", () => {
  it.each([
    [0, "#0"],
    [999, "#999"],
    [1000, "#1,000"],
    [1234567, "#1,234,567"],
  ])("height %i reads %s", (height, text) => {
    expect(heightText(height)).toBe(text);
  });

  it("joins the lanes with their percents", () => {
    expect(laneShareText([])).toBe("");
    expect(
      laneShareText([
        { lane: "SHA-256", percent: 40 },
        { lane: "Scrypt", percent: 0 },
        { lane: "RandomX", percent: 60 },
      ]),
    ).toBe("SHA-256 40% · Scrypt 0% · RandomX 60%");
  });

  it.each([
    ["Final", "final"],
    ["Confirming", "waiting"],
    ["Rejected by vote", "bad"],
    ["anything else", "bad"],
  ])("status %s is styled %s", (status, style) => {
    expect(statusStyle(status)).toBe(style);
  });
});

describe("network statistics", () => {
  it("names the six countries with most nodes and sums the rest with the service's other", () => {
    const rows = countryRows([
      { code: "de", count: 5 },
      { code: "other", count: 4 },
      { code: "us", count: 9 },
      { code: "fr", count: 5 },
      { code: "jp", count: 1 },
      { code: "br", count: 7 },
      { code: "nl", count: 3 },
      { code: "ca", count: 2 },
      { code: "OTHER", count: 1 },
    ]);
    // Ties keep the service's order.
    expect(rows.named.map((c) => c.code)).toEqual(["us", "br", "de", "fr", "nl", "ca"]);
    expect(rows.other).toBe(1 + 4 + 1);
    expect(rows.countries).toBe(7);
  });

  it("has no other when every country is named", () => {
    expect(countryRows([{ code: "de", count: 3 }])).toEqual({ named: [{ code: "de", count: 3 }], other: 0, countries: 1 });
  });

  it.each([
    ["de", "en", "Germany"],
    ["DE", "es", "Alemania"],
    // Codes the platform can't name show as sent, never throw.
    ["<b>x</b>", "en", "<b>x</b>"],
    ["", "en", ""],
  ])("country %j in %s reads %j", (code, locale, name) => {
    expect(regionName(code, locale)).toBe(name);
  });

  it("rounds release shares to whole percents and marks the service's other", () => {
    expect(
      releaseRows([
        { version: "0.2.4", share_bp: 8149 },
        { version: "0.2.3", share_bp: 1850 },
        { version: "other", share_bp: 1 },
      ]),
    ).toEqual([
      { version: "0.2.4", percent: 81 },
      { version: "0.2.3", percent: 19 },
      { version: null, percent: 0 },
    ]);
  });

  it.each([
    [null, 5, null],
    [10, null, 10],
    [10, 5, 15],
  ])("active addresses %j with stakes %j give %j", (active, stakes, want) => {
    expect(activeFigure(active, stakes)).toBe(want);
  });
});

describe("approval words", () => {
  const words = ["seguir la otra rama", "follow the other branch"];
  it.each([
    ["follow the other branch", true],
    ["  Follow The OTHER branch \n", true],
    ["SEGUIR LA OTRA RAMA", true],
    ["follow the other", false],
    ["follow  the other branch", false],
    ["follow the other branch!", false],
    ["", false],
    ["   ", false],
  ])("%j matches: %s", (typed, ok) => {
    expect(approvalWordsMatch(typed, words)).toBe(ok);
  });
});

describe("console history", () => {
  const entry = (id: number): ConsoleEntry => ({ id, line: `getblockhash ${id}`, output: "x", failed: false });

  it("keeps the newest first and drops the oldest past the kept number", () => {
    let history: ConsoleEntry[] = [];
    for (let i = 1; i <= CONSOLE_KEPT; i++) history = withConsoleEntry(history, entry(i));
    expect(history).toHaveLength(50);
    expect(history[0]!.id).toBe(50);
    expect(history.at(-1)!.id).toBe(1);
    history = withConsoleEntry(history, entry(51));
    expect(history).toHaveLength(50);
    expect(history[0]!.id).toBe(51);
    expect(history.at(-1)!.id).toBe(2);
  });
});

describe("log copy", () => {
  it("writes each line's UTC time in ISO 8601, two spaces and the text, oldest first", () => {
    expect(
      logCopyText([
        { time: 0, text: "first" },
        { time: 1798445512, text: "Console: getblockcount" },
      ]),
    ).toBe("1970-01-01T00:00:00Z  first\n2026-12-28T08:11:52Z  Console: getblockcount");
    expect(logCopyText([])).toBe("");
    // A time no date holds is copied as a dash, and the rest still is.
    expect(logCopyText([{ time: 1e15, text: "odd" }, { time: 0, text: "first" }])).toBe("—  odd\n1970-01-01T00:00:00Z  first");
  });
});

describe("search lookups", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // A lookup whose answers the test gives, and what the box shows.
  function fixture() {
    const calls: Array<{ query: string; answer(v: string): void; fail(e: unknown): void }> = [];
    const lookup = vi.fn(
      (query: string) =>
        new Promise<string>((resolve, reject) => {
          calls.push({ query, answer: resolve, fail: reject });
        }),
    );
    const shown: Array<LookupState<string>> = [];
    const search = new SearchLookups(lookup, (s) => shown.push(s), (e) => String(e));
    return { calls, lookup, shown, search, last: () => shown.at(-1) };
  }

  it("sends one lookup 250 ms after the last keystroke, with the text trimmed", async () => {
    const { calls, lookup, search, last } = fixture();
    search.typed("1");
    await vi.advanceTimersByTimeAsync(200);
    search.typed("12");
    await vi.advanceTimersByTimeAsync(249);
    expect(lookup).not.toHaveBeenCalled();
    search.typed(" 123 ");
    await vi.advanceTimersByTimeAsync(249);
    expect(lookup).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(lookup).toHaveBeenCalledTimes(1);
    expect(calls[0]!.query).toBe("123");
    expect(last()).toEqual({ kind: "waiting", query: "123" });
    calls[0]!.answer("block 123");
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ kind: "answer", query: "123", answer: "block 123" });
  });

  it("shows the latest blocks again at once when the box is cleared, and drops the pending lookup", async () => {
    const { lookup, search, last } = fixture();
    search.typed("7");
    search.typed("  ");
    expect(last()).toEqual({ kind: "none" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(lookup).not.toHaveBeenCalled();
  });

  it("never lets a slow answer to an earlier text replace a later one", async () => {
    const { calls, search, last } = fixture();
    search.typed("1");
    await vi.advanceTimersByTimeAsync(250);
    search.typed("12");
    await vi.advanceTimersByTimeAsync(250);
    calls[1]!.answer("block 12");
    await vi.advanceTimersByTimeAsync(0);
    calls[0]!.answer("block 1");
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ kind: "answer", query: "12", answer: "block 12" });
    // Nor one that comes after the box was cleared.
    search.typed("5");
    await vi.advanceTimersByTimeAsync(250);
    search.typed("");
    calls[2]!.fail("late");
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ kind: "none" });
  });

  it("shows a failed lookup's error, and nothing after it stopped", async () => {
    const { calls, search, shown, last } = fixture();
    search.typed("x");
    await vi.advanceTimersByTimeAsync(250);
    calls[0]!.fail("The explorer couldn't read the chain just now. Try again in a moment.");
    await vi.advanceTimersByTimeAsync(0);
    expect(last()).toEqual({ kind: "failed", query: "x", error: "The explorer couldn't read the chain just now. Try again in a moment." });
    search.typed("y");
    await vi.advanceTimersByTimeAsync(250);
    const before = shown.length;
    search.stop();
    calls[1]!.answer("late");
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown).toHaveLength(before);
  });
});

describe("the chain's words in the page's tables", () => {
  it.each([
    ["Native", { key: "soon.explorer.sourceNative" }],
    ["Native CPU", { key: "soon.explorer.sourceNativeCpu" }],
    ["Merged (AuxPoW)", { key: "soon.explorer.sourceMerged" }],
    ["Merged with Monero", { key: "soon.explorer.sourceMergedMonero" }],
    ["Unknown", { key: "soon.explorer.laneUnknown" }],
    ["Confirming", { key: "soon.explorer.statusConfirming" }],
    ["Final", { key: "soon.explorer.statusFinal" }],
    ["Rejected by vote", { key: "soon.explorer.statusRejected" }],
    // A lane's own name, and a word a newer wallet may send, as they came.
    ["RandomX", { text: "RandomX" }],
    ["constructor", { text: "constructor" }],
  ])("%s", (word, want) => {
    expect(chainWord(word)).toEqual(want);
  });

  it.each([
    ["about 7 minutes", "en", { key: "soon.explorer.aboutMinutes", values: { 1: 7 } }],
    ["about 1 minute", "en", { key: "soon.explorer.aboutMinutes", values: { 1: 1 } }],
    ["about 1 hour", "en", { key: "soon.explorer.aboutHours", values: { 1: 1 } }],
    ["about 3 hours", "en", { key: "soon.explorer.aboutHours", values: { 1: 3 } }],
    ["about 12 days", "en", { key: "soon.explorer.aboutDays", values: { 1: 12 } }],
    ["about 3.9 years", "en", { key: "soon.explorer.aboutYears", values: { 1: "3.9" } }],
    ["about 3.9 years", "es", { key: "soon.explorer.aboutYears", values: { 1: "3,9" } }],
    ["in a while", "en", { text: "in a while" }],
  ])("%s (%s)", (about, code, want) => {
    expect(aboutPhrase(about, code)).toEqual(want);
  });

  // Every language words them, and not as English does.
  it("in every language", () => {
    for (const { code } of LANGUAGES.filter((l) => l.code !== "en")) {
      for (const word of ["Native", "Native CPU", "Confirming"]) expect(phraseText(chainWord(word), code)).not.toBe(word);
      expect(phraseText(aboutPhrase("about 2 hours", code), code)).not.toBe("about 2 hours");
      expect(phraseText(aboutPhrase("about 7 minutes", code), code)).not.toBe("about 7 minutes");
    }
    expect(phraseText(aboutPhrase("about 2 hours", "en"), "en")).toBe("about 2 hours");
    expect(phraseText(aboutPhrase("about 1 hour", "en"), "en")).toBe("about 1 hour");
    expect(phraseText(aboutPhrase("about 7 minutes", "ru"), "ru")).toBe("около 7 минут");
    expect(phraseText(aboutPhrase("about 1 minute", "es"), "es")).toBe("alrededor de 1 minuto");
  });

  it("a block's votes say the same as Activity's", () => {
    expect(phraseText(votesPhrase({ approve: 4, of: 5 }), "en")).toBe("Approved by 4 of 5 stakers");
  });
});
