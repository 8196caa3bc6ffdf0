import { describe, expect, it } from "vitest";
import type { AppStatus, HistoryItem } from "../app/records";
import { errorText } from "./errors";
import { applyPreferences, toggledTheme, type DocumentRoot } from "./prefs";
import { qrPath } from "./qr";
import { arrivingCount, rootScreen, setupStepNumber, sidebarTabs, tabAfterMode, tabKeyMove } from "./screens";
import { readReply, Refusal } from "./transport";
import { cleanWord, firstUnknownWord, passwordProblem, pasteWords, resizeBoxes, typedWord, weakPassword } from "./words";

const prefs = {
  advanced: false,
  text_size: "normal",
  notify_received: true,
  notify_rewards: true,
  notify_amounts: true,
  notify_chat: true,
  high_contrast: false,
  theme: "system",
  chosen: true,
} as const;

function status(over: Partial<AppStatus> = {}): AppStatus {
  return {
    network: "regtest",
    wallet_exists: true,
    unlocked: true,
    backup_confirmed: true,
    preferences: { ...prefs },
    family_available: true,
    mode: "light",
    swaps_live: false,
    market_open: false,
    ...over,
  };
}

describe("what the root view shows", () => {
  it.each([
    ["no status yet", null, "welcome", "starting"],
    ["no wallet", status({ wallet_exists: false }), "welcome", "welcome"],
    ["no wallet, create chosen", status({ wallet_exists: false }), "create", "create"],
    ["no wallet, family recovery where there is none", status({ wallet_exists: false, family_available: false }), "people", "welcome"],
    ["locked (a stale create choice does not matter)", status({ unlocked: false }), "create", "unlock"],
    ["words not checked", status({ backup_confirmed: false }), "welcome", "backup"],
    ["no choices yet", status({ preferences: { ...prefs, chosen: false } }), "welcome", "preferences"],
    ["all done", status(), "welcome", "main"],
  ] as const)("%s", (_, s, step, screen) => {
    expect(rootScreen(s, step)).toBe(screen);
  });

  it("numbers the three wizard steps", () => {
    expect([setupStepNumber("create"), setupStepNumber("backup"), setupStepNumber("preferences"), setupStepNumber("unlock")]).toEqual([1, 2, 3, null]);
  });
});

describe("sidebar", () => {
  it("shows the advanced sections only in advanced mode, in order", () => {
    const simple = sidebarTabs(false, status()).map((t) => t.id);
    expect(simple).toEqual(["home", "send", "stake", "mine", "swap", "trade", "chat"]);
    expect(sidebarTabs(true, status())).toHaveLength(15);
  });

  it.each([
    [false, false, true, true],
    [true, false, false, true],
    [false, true, false, false],
  ])("swaps live %s, market open %s: swap soon %s, trade soon %s", (swaps_live, market_open, swapSoon, tradeSoon) => {
    const tabs = sidebarTabs(false, status({ swaps_live, market_open }));
    expect(tabs.find((t) => t.id === "swap")?.soon).toBe(swapSoon);
    expect(tabs.find((t) => t.id === "trade")?.soon).toBe(tradeSoon);
  });

  it("leaves an advanced-only section for Home when advanced mode is left", () => {
    expect(tabAfterMode("node", false)).toBe("home");
    expect(tabAfterMode("node", true)).toBe("node");
    expect(tabAfterMode("send", false)).toBe("send");
  });

  it("counts only incoming payments not yet in a block as arriving", () => {
    const item = (over: Partial<HistoryItem>): HistoryItem => ({
      txid: "t",
      outgoing: false,
      amount: "1",
      to_self: false,
      fee: null,
      time: 0,
      confirmations: 0,
      mined: false,
      staking_reward: false,
      blocks_until_spendable: 0,
      staking: null,
      possibly_cancelled: false,
      final: false,
      ...over,
    });
    expect(arrivingCount([item({}), item({ outgoing: true }), item({ mined: true }), item({ confirmations: 1 }), item({})])).toBe(2);
  });
});

describe("display preferences", () => {
  function fakeRoot() {
    const attrs = new Map<string, string>();
    const root: DocumentRoot & { attrs: Map<string, string> } = {
      attrs,
      style: { fontSize: "" },
      setAttribute: (n, v) => void attrs.set(n, v),
      removeAttribute: (n) => void attrs.delete(n),
    };
    return root;
  }

  it("sets the size, contrast and theme and takes them off again", () => {
    const root = fakeRoot();
    applyPreferences(root, { text_size: "larger", high_contrast: true, theme: "dark" });
    expect(root.style.fontSize).toBe("24px");
    expect(Object.fromEntries(root.attrs)).toEqual({ "data-contrast": "high", "data-theme": "dark" });
    applyPreferences(root, { text_size: "large", high_contrast: false, theme: "system" });
    expect(root.style.fontSize).toBe("21px");
    expect(root.attrs.size).toBe(0);
  });

  it.each([
    ["light", false, "dark"],
    ["system", false, "dark"],
    ["system", true, "light"],
    ["dark", false, "light"],
  ] as const)("the theme button on %s (system dark %s) sets %s", (theme, systemDark, next) => {
    expect(toggledTheme(theme, systemDark)).toBe(next);
  });
});

describe("replies and errors", () => {
  it.each([
    ['{"ok":null}', null],
    ['{"ok":{"version":"0.2.4"}}', { version: "0.2.4" }],
    ['{"ok":false}', false],
  ])("%s reads as its value", (text, value) => {
    expect(readReply(text)).toEqual(value);
  });

  it.each([
    ['{"err":"The wallet is locked."}', "The wallet is locked."],
    ["not json", "Something went wrong. Please try again."],
    ['{"err":5}', "Something went wrong. Please try again."],
    ["[]", "Something went wrong. Please try again."],
  ])("%s fails with its sentence", (text, sentence) => {
    expect(() => readReply(text)).toThrow(sentence);
    try {
      readReply(text);
    } catch (e) {
      expect(e).toBe(sentence);
    }
  });

  it("fails with the refusal's phrase beside its sentence when the program sent one", () => {
    const phrase = { key: "refusals.approvalPaused", values: { 1: { span: 7 } } };
    const sent = JSON.stringify({ err: "Approval paused for 7 seconds after a cancelled request.", phrase });
    let caught: unknown;
    try {
      readReply(sent);
    } catch (e) {
      caught = e;
    }
    expect(caught instanceof Refusal).toBe(true);
    expect(caught).toEqual(new Refusal("Approval paused for 7 seconds after a cancelled request.", phrase));
    expect(String(caught)).toBe("Approval paused for 7 seconds after a cancelled request.");
    // A phrase that isn't one leaves the sentence alone.
    expect(() => readReply('{"err":"No.","phrase":"no"}')).toThrow("No.");
  });

  it("shows a program sentence unchanged, a platform error by its message, else the generic one", () => {
    expect(errorText("invalid args `password` for command `unlock`: missing field", "x")).toBe("invalid args `password` for command `unlock`: missing field");
    expect(errorText(new TypeError("Failed to fetch"), "x")).toBe("Failed to fetch");
    expect(errorText({ code: 1 }, "Something went wrong.")).toBe("Something went wrong.");
    expect(errorText(undefined, "Something went wrong.")).toBe("Something went wrong.");
  });
});

describe("QR drawing", () => {
  it("draws each dark run as one rectangle inside a quiet zone of four", () => {
    const { size, path } = qrPath([
      [true, true, false],
      [false, false, false],
      [true, false, true],
    ]);
    expect(size).toBe(11);
    expect(path).toBe("M4 4h2v1h-2zM4 6h1v1h-1zM6 6h1v1h-1z");
  });
});

describe("recovery words", () => {
  const twelve = "one two three four five six seven eight nine ten eleven twelve";

  it("cleans what is typed into a box", () => {
    expect(cleanWord(" Abandon\t")).toBe("abandon");
  });

  it.each([
    ["a whole phrase into the first box sets twelve boxes", 24, 0, twelve, 12, 0],
    ["word numbers are left out", 12, 0, "1. one 2) two 3: three 4 four", 12, 0],
    ["past the last box switches to 24", 12, 6, twelve, 24, 0],
    ["what still does not fit is dropped", 24, 20, "a b c d e f", 24, 2],
  ])("%s", (_, boxes, at, text, count, dropped) => {
    const got = pasteWords(resizeBoxes([], boxes), at, text);
    expect(got).not.toBeNull();
    expect(got!.boxes).toHaveLength(count);
    expect(got!.dropped).toBe(dropped);
  });

  it("fills from the box pasted into and leaves one-word pastes to the box", () => {
    const got = pasteWords(["x", "", "", ""], 1, "ONE Two");
    expect(got!.boxes.slice(0, 3)).toEqual(["x", "one", "two"]);
    expect(pasteWords(["", ""], 0, "  one  ")).toBeNull();
    expect(pasteWords(["", ""], 0, "3.")).toBeNull();
  });

  it("moves on to the next box when a typed word is followed by a blank", () => {
    const cases: [string, string, boolean][] = [
      ["aban", "aban", false],
      ["abandon ", "abandon", true],
      ["Abandon\t", "abandon", true],
      [" ", "", false],
      ["", "", false],
      [" abandon", "abandon", false],
    ];
    for (const [text, word, done] of cases) expect(typedWord(text), JSON.stringify(text)).toEqual({ word, done });
  });

  it("keeps typed words when the number of boxes changes", () => {
    expect(resizeBoxes(["a", "b", "c"], 2)).toEqual(["a", "b"]);
    expect(resizeBoxes(["a"], 3)).toEqual(["a", "", ""]);
  });

  it("finds the first word not in the list, only when the list is known", () => {
    const list = new Set(["apple", "pear"]);
    expect(firstUnknownWord(["apple", "pare", "plum"], list)).toEqual([2, "pare"]);
    expect(firstUnknownWord(["apple", "pear"], list)).toBeNull();
    expect(firstUnknownWord(["zzz"], null)).toBeNull();
  });

  it.each([
    ["1234567", "1234567", "common.passwordTooShort"],
    ["12345678", "12345679", "common.passwordsDiffer"],
    ["12345678", "12345678", null],
    // Characters, not UTF-16 units: four emoji are four characters.
    ["😀😀😀😀", "😀😀😀😀", "common.passwordTooShort"],
  ])("password %s / %s", (a, b, problem) => {
    expect(passwordProblem(a, b)).toBe(problem);
  });
});

describe("a weak password", () => {
  it.each([
    ["password", true],
    ["Password123!", true],
    ["пароль2024", true],
    ["12345678", true],
    ["87654321", true],
    ["abcdefgh", true],
    ["aaaaaaaa", true],
    ["abababab", true],
    ["sbxqmtrk", true],
    ["1029384756", true],
    // Long enough, or mixed kinds, or a few words: no note.
    ["sbxqmtrkvlpz", false],
    ["correct horse battery", false],
    ["Tq7#mZ2p", false],
    ["passwordmanagerfriendly", false],
    ["", false],
  ])("%s", (password, weak) => {
    expect(weakPassword(password)).toBe(weak);
  });
});

describe("the arrow keys in a row of tabs", () => {
  const tabs = ["send", "receive", "more"] as const;
  it.each([
    ["send", "ArrowRight", "receive"],
    ["more", "ArrowRight", "send"],
    ["send", "ArrowLeft", "more"],
    ["receive", "Home", "send"],
    ["send", "End", "more"],
    ["send", "Tab", null],
    ["send", "Enter", null],
  ] as const)("from %s, %s goes to %s", (from, key, to) => expect(tabKeyMove(tabs, from, key)).toBe(to));
});
