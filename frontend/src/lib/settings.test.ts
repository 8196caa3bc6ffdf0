import { describe, expect, it } from "vitest";
import { lookup } from "../i18n/I18n";
import { Freshest } from "./poll";
import { PreferenceSaver } from "./prefs";
import {
  connectedNow,
  connectionLineKey,
  DOLLAR_LIMITS,
  lastCheckedText,
  limitChoices,
  limitFigures,
  limitFromValue,
  limitSavedKey,
  limitValue,
  nodeList,
  pauseEndKey,
  priceFeedSavedKey,
  sameLimit,
  savedConnectionKey,
  selectedValue,
  SLVB_LIMITS,
  walletCaughtUp,
} from "./settings";

describe("spending-limit choices", () => {
  it.each([
    ["a stored 2000 goes in front of the offered ones", DOLLAR_LIMITS.limits, "2000", ["2000", "500", "1000", "5000", null]],
    ["an offered value is not repeated", DOLLAR_LIMITS.limits, "1000", ["500", "1000", "5000", null]],
    ["the same amount written with zeros is offered already", SLVB_LIMITS.limits, "1000.00", ["100", "1000", "5000", null]],
    ["no limit is offered already", SLVB_LIMITS.large, null, ["50", "100", "250", "500", "1000", null]],
    ["a fraction that is not offered goes in front", SLVB_LIMITS.large, "0.5", ["0.5", "50", "100", "250", "500", "1000", null]],
  ] as const)("%s", (_, offered, current, want) => {
    expect(limitChoices(offered, current)).toEqual(want);
  });

  it("selects the offered option of a value written another way", () => {
    const choices = limitChoices(SLVB_LIMITS.limits, "1000.0");
    expect(selectedValue(choices, "1000.0")).toBe("1000");
    expect(selectedValue(choices, null)).toBe("none");
  });

  it.each([
    ["1000", "1000.00000000", true],
    ["0.1", "0.10", true],
    ["100", "1000", false],
    ["10", "1", false],
    [null, null, true],
    [null, "0", false],
    ["abc", "abc", true],
    ["abc", "0", false],
  ] as const)("%s and %s are the same limit: %s", (a, b, same) => {
    expect(sameLimit(a, b)).toBe(same);
    expect(sameLimit(b, a)).toBe(same);
  });

  it("carries no limit through a select as its own value and back", () => {
    for (const l of [null, "500", "0.25"]) expect(limitFromValue(limitValue(l))).toBe(l);
  });
});

describe("reply lines", () => {
  it.each([
    [null, false, "settings.limits.savedNow"],
    [null, true, "settings.limits.savedPendingCancelled"],
    [1_800_000_000, false, "settings.limits.savedLater"],
    [1_800_000_000, true, "settings.limits.savedLater"],
  ] as const)("a limit change answered %s (pending before: %s) says %s", (reply, pending, key) => {
    expect(limitSavedKey(reply, pending)).toBe(key);
  });

  it.each([
    [false, 1_800_000_000, "settings.prices.stopsOnUndo"],
    [true, null, "settings.prices.fetchedAgain"],
    [false, null, "settings.saved"],
  ] as const)("the price feed set to %s and answered %s says %s", (on, reply, key) => {
    expect(priceFeedSavedKey(on, reply)).toBe(key);
  });

  it.each([
    ["light", "full", "tools.connection.lightAfterRestart"],
    ["full", "light", "tools.connection.fullAfterRestart"],
    ["light", "light", "tools.connection.nodeListAfterRestart"],
    ["full", "full", "tools.connection.nodeListAfterRestart"],
  ])("saved %s while running %s says %s", (saved, running, key) => {
    expect(savedConnectionKey(saved, running)).toBe(key);
  });
});

describe("connection form", () => {
  it("reads one node a line, trimmed, without blank lines, whatever the line breaks", () => {
    expect(nodeList(" 203.0.113.7:39333 \r\n\r\n\t\n10.0.0.2:39333\r[::1]:39333\n  ")).toEqual(["203.0.113.7:39333", "10.0.0.2:39333", "[::1]:39333"]);
    expect(nodeList("")).toEqual([]);
    expect(nodeList("\n \n")).toEqual([]);
  });

  it.each([
    [null, "settings.connection.checking"],
    [{ connection: "offline" }, "settings.connection.offline"],
    [{ connection: "syncing" }, "settings.connection.syncing"],
    [{ connection: "stuck" }, "settings.connection.stuck"],
    [{ connection: "ok" }, "settings.connection.upToDate"],
    [{ connection: "ok", peers: 3 }, "settings.connection.upToDate"],
    [{ connection: "ok", peers: 0 }, "settings.connection.alone"],
    [{ connection: "offline", peers: 0 }, "settings.connection.offline"],
    [{ connection: "ok", no_block_minutes: 36 }, "settings.connection.stuck"],
    [{ connection: "syncing", no_block_minutes: 36 }, "settings.connection.stuck"],
    [{ connection: "offline", no_block_minutes: 36 }, "settings.connection.offline"],
  ] as const)("an overview of %o gives %s", (overview, key) => {
    expect(connectionLineKey(overview)).toBe(key);
  });

  // The form asks for "at least one node" only with nobody to talk to.
  it.each([
    ["before the first overview", null, false],
    ["no peer, nothing set outside", { peers: 0, outside_nodes: [] }, false],
    ["a connected peer", { peers: 1, outside_nodes: [] }, true],
    ["a node set through SOLVENBY_CONNECT, down just now", { peers: 0, outside_nodes: ["127.0.0.1:39333"] }, true],
  ] as const)("connected now: %s", (_, overview, want) => {
    expect(connectedNow(overview === null ? null : { ...overview, outside_nodes: [...overview.outside_nodes] })).toBe(want);
  });
});

describe("last update check", () => {
  const now = 1_800_000_000;
  it.each([
    ["never", null, "tools.updates.notChecked", undefined],
    ["59 s ago", now - 59, "tools.updates.checkedJustNow", undefined],
    ["a clock that went back", now + 30, "tools.updates.checkedJustNow", undefined],
    ["60 s ago", now - 60, "tools.updates.checkedMinutesAgo", 1],
    ["59 min 59 s ago", now - 3599, "tools.updates.checkedMinutesAgo", 59],
    ["an hour ago", now - 3600, "tools.updates.checkedHoursAgo", 1],
    ["23 h 59 min ago", now - 86399, "tools.updates.checkedHoursAgo", 23],
    ["a day ago", now - 86400, "tools.updates.checkedOn", now - 86400],
  ] as const)("%s", (_, last, key, value) => {
    expect(lastCheckedText(last, now)).toEqual(value === undefined ? { key } : { key, value });
  });
});

// A save the test answers by hand.
function manualSaves<T>() {
  const calls: Array<{ record: T; ok(): void; fail(e: unknown): void }> = [];
  const save = (record: T) =>
    new Promise<void>((resolve, reject) => {
      calls.push({ record, ok: resolve, fail: reject });
    });
  return { calls, save };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("preference saves", () => {
  function saver() {
    const { calls, save } = manualSaves<string>();
    const shown: string[] = [];
    const reports: Array<[string, unknown]> = [];
    const s = new PreferenceSaver<string>(save, (r) => shown.push(r));
    s.known("A");
    const change = (r: string) => s.change(r, (e) => reports.push([r, e]));
    return { s, calls, shown, reports, change };
  }

  it("shows a change at once and puts back the saved record when its save fails", async () => {
    const { calls, shown, reports, change } = saver();
    change("B");
    expect(shown).toEqual(["B"]);
    calls[0]!.fail("Could not save your preferences.");
    await settle();
    expect(shown).toEqual(["B", "A"]);
    expect(reports).toEqual([["B", "Could not save your preferences."]]);
  });

  it("sends one save at a time, and only the newest of the changes made meanwhile", async () => {
    const { calls, shown, reports, change } = saver();
    change("B");
    change("C");
    change("D");
    expect(shown).toEqual(["B", "C", "D"]);
    expect(calls.map((c) => c.record)).toEqual(["B"]);
    calls[0]!.ok();
    await settle();
    expect(calls.map((c) => c.record)).toEqual(["B", "D"]);
    calls[1]!.ok();
    await settle();
    expect(reports).toEqual([["D", null]]);
    expect(shown.at(-1)).toBe("D");
  });

  it("puts back the last record saved, not the one shown before a failed change", async () => {
    const { calls, shown, reports, change } = saver();
    change("B");
    calls[0]!.ok();
    await settle();
    change("C");
    change("D");
    // C fails while D waits: D is sent and nothing is put back yet.
    calls[1]!.fail("no");
    await settle();
    expect(shown.at(-1)).toBe("D");
    expect(reports).toEqual([["B", null]]);
    calls[2]!.fail("still no");
    await settle();
    expect(shown.at(-1)).toBe("B");
    expect(reports).toEqual([["B", null], ["D", "still no"]]);
  });

  it("takes a record read from the program as saved only while nothing is being saved", async () => {
    const { s, calls, shown, change } = saver();
    change("B");
    s.known("stale");
    calls[0]!.fail("no");
    await settle();
    expect(shown.at(-1)).toBe("A");
    s.known("E");
    change("F");
    calls[1]!.fail("no");
    await settle();
    expect(shown.at(-1)).toBe("E");
  });
});

describe("newest of overlapping answers", () => {
  it("drops a poll that started before a command's reply came, and takes one that started after", () => {
    const f = new Freshest();
    const before = f.started();
    expect(f.take()).toBe(true); // the command's reply
    expect(f.take(before)).toBe(false); // the poll that was already running
    const after = f.started();
    expect(f.take(after)).toBe(true);
  });

  it("takes polls in the order they started, whatever order they answer in", () => {
    const f = new Freshest();
    const first = f.started();
    const second = f.started();
    expect(f.take(second)).toBe(true);
    expect(f.take(first)).toBe(false);
  });
});

describe("the limit cards' figures", () => {
  // Dollars follow the language as on the coins' screens; what is left of
  // the SLVB limit is the exact figure Send names.
  it.each([
    ["en", "$1,000", "$999.50", "1,000 SLVB", "999.99997496 SLVB"],
    ["es", "1000\u00a0US$", "999,50\u00a0US$", "1,000 SLVB", "999.99997496 SLVB"],
    ["pt-BR", "US$\u00a01.000", "US$\u00a0999,50", "1,000 SLVB", "999.99997496 SLVB"],
    ["ru", "1\u00a0000\u00a0$", "999,50\u00a0$", "1,000 SLVB", "999.99997496 SLVB"],
  ])("%s", (code, limit, left, slvbLimit, slvbLeft) => {
    const f = limitFigures(code);
    expect(f.dollars("1000.00")).toBe(limit);
    expect(f.dollarsLeft("999.50")).toBe(left);
    expect(f.slvb("1000")).toBe(slvbLimit);
    expect(f.slvbLeft("999.99997496")).toBe(slvbLeft);
  });
});

describe("when a reset's pause of sending ends", () => {
  const end = 1_800_000_000;
  // The clock moved across the end; without an end yet, the wallet's state
  // says when one comes: never "after it next catches up" to a wallet that
  // has, nor before its state is read.
  it.each([
    ["an end ahead is its time", end, end - 3600, null, "settings.spending.startsOn", "возобновится x."],
    ["an end the clock reached waits for the next block", end, end, null, "settings.spending.startsWithNextBlock", "со следующим блоком"],
    ["an end the clock passed waits for the next block", end, end + 3600, true, "settings.spending.startsWithNextBlock", "со следующим блоком"],
    ["no end, the wallet's state not read yet", null, end, null, "settings.spending.startsAfterCheck", "сейчас это проверяет"],
    ["no end, the wallet caught up: a day from now", null, end, true, "settings.spending.startsInADay", "примерно через 24 часа"],
    ["no end, the wallet behind: a day after it catches up", null, end, false, "settings.spending.startsAfterSync", "догонит сеть"],
  ] as const)("%s", (_, pausedUntil, now, caughtUp, key, russian) => {
    const said = pauseEndKey(pausedUntil, now, caughtUp);
    expect(said.key).toBe(key);
    expect(said.time).toBe(key === "settings.spending.startsOn" ? end : undefined);
    expect(lookup("ru", said.key, { 1: "x" })).toContain(russian);
  });

  it.each([
    ["not read yet", undefined, null],
    ["every block of its node read", { wallet_height: 120, chain_height: 120 }, true],
    ["blocks still to read", { wallet_height: 119, chain_height: 120 }, false],
  ] as const)("the wallet caught up: %s", (_, overview, want) => {
    expect(walletCaughtUp(overview)).toBe(want);
  });
});
