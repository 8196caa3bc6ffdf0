import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { lookup } from "./I18n";
import { flatten, fillText, isPlural, placeholders, pluralForms, pluralText, splitPlaceholders, type Entry } from "./format";
import { chooseLanguage, LANGUAGES } from "./languages";
import { TABLES } from "./tables";

const english = flatten(TABLES.en);

function texts(entry: Entry): string[] {
  return isPlural(entry) ? pluralForms(entry).map(([, text]) => text) : [entry];
}

// Whether the language picks this plural form for no whole count but 1.
function pickedForOneAlone(code: string, form: string): boolean {
  const rules = new Intl.PluralRules(code);
  for (let n = 0; n <= 1000; n++) if (n !== 1 && rules.select(n) === form) return false;
  return rules.select(1) === form;
}

// The tree of keys every table follows, in table order.
const TREE = readFileSync(join(__dirname, "keys.txt"), "utf8").split("\n").filter((k) => k !== "");

describe("string tables", () => {
  it("hold every key of the tree", () => {
    expect(TREE.length).toBe(3785);
    expect([...english.keys()]).toEqual(TREE);
  });

  it("use only the tree's keys, in the tree's order", () => {
    expect(new Set(TREE).size).toBe(TREE.length);
    const position = new Map(TREE.map((k, i) => [k, i]));
    let last = -1;
    for (const key of english.keys()) {
      const at = position.get(key);
      expect(at, `${key} is a key of the tree`).toBeDefined();
      expect(at!, `${key} comes after the key before it`).toBeGreaterThan(last);
      last = at!;
    }
  });

  // "about" and the dollar figure after it never part at a line's end.
  it("keep a dollar figure with the word before it", () => {
    for (const { code } of LANGUAGES) {
      const text = flatten(TABLES[code]).get("coins.shared.aboutDollars");
      expect(text, code).not.toMatch(/ /);
    }
  });

  it("hold the same keys in every language, in the same order", () => {
    for (const { code } of LANGUAGES) {
      expect([...flatten(TABLES[code]).keys()], code).toEqual([...english.keys()]);
    }
  });

  it("keep each text's placeholders in every language", () => {
    for (const { code } of LANGUAGES) {
      for (const [key, entry] of flatten(TABLES[code])) {
        const want = new Set(texts(english.get(key)!).flatMap(placeholders));
        const forms: Array<[string, string]> = isPlural(entry) ? pluralForms(entry) : [["", entry]];
        for (const [form, text] of forms) {
          const have = new Set(placeholders(text));
          // A form the language picks for the count 1 alone may say "a" for
          // the count ("A swap is in progress"), as may the form for exactly
          // one; every other form shows all.
          if (form === "=1" || (form !== "" && pickedForOneAlone(code, form))) {
            for (const name of have) expect(want, `${code} ${key}.${form}: ${text}`).toContain(name);
          } else {
            expect(have, `${code} ${key}${form ? `.${form}` : ""}: ${text}`).toEqual(want);
          }
        }
      }
    }
  });

  it("let only a form for the count 1 alone leave the count out", () => {
    expect(pickedForOneAlone("en", "one")).toBe(true);
    expect(pickedForOneAlone("es", "one")).toBe(true);
    // Brazilian Portuguese says "one" for 0 too, Russian for 21, 31, ...
    expect(pickedForOneAlone("pt-BR", "one")).toBe(false);
    expect(pickedForOneAlone("ru", "one")).toBe(false);
    expect(pickedForOneAlone("en", "other")).toBe(false);
  });

  it("give plural entries the forms of each language's rules, with other always there", () => {
    for (const { code } of LANGUAGES) {
      const forms = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
      for (const [key, entry] of flatten(TABLES[code])) {
        expect(isPlural(entry), `${code} ${key} plural like English`).toBe(isPlural(english.get(key)!));
        if (!isPlural(entry)) continue;
        const have = pluralForms(entry).map(([form]) => form);
        expect(have, `${code} ${key}`).toContain("other");
        expect(entry.count, `${code} ${key} counts the place English does`).toBe((english.get(key) as typeof entry).count);
        for (const f of have) if (f !== "=1") expect(forms, `${code} ${key} has form ${f}`).toContain(f);
        // The integer forms a count can pick must all be written.
        for (const n of [0, 1, 2, 3, 5, 11, 21, 22, 25, 101]) {
          const form = new Intl.PluralRules(code).select(n);
          expect(entry[form as keyof typeof entry], `${code} ${key} for ${n} (${form})`).toBeTypeOf("string");
        }
      }
    }
  });

  it("keep the \" · \" that joins a piece onto the text before it", () => {
    const joined = [...english].filter(([, e]) => texts(e).some((t) => t.startsWith(" · "))).map(([k]) => k);
    expect(joined.length).toBeGreaterThan(0);
    for (const { code } of LANGUAGES) {
      const table = flatten(TABLES[code]);
      for (const key of joined) for (const t of texts(table.get(key)!)) expect(t, `${code} ${key}`).toMatch(/^ · /);
    }
  });

  it("hold no empty texts", () => {
    for (const { code } of LANGUAGES) {
      for (const [key, entry] of flatten(TABLES[code])) for (const t of texts(entry)) expect(t.trim(), `${code} ${key}`).not.toBe("");
    }
  });

  // A control that shows one text and is named by another: the name holds
  // the shown text, so that a person who says what they see reaches it.
  it.each([
    ["earn.mine.start", "earn.mine.startMining"],
    ["earn.mine.stop", "earn.mine.stopMining"],
  ])("keep the shown %s inside the name %s", (shown, name) => {
    for (const { code } of LANGUAGES) {
      const [text, label] = [shown, name].map((key) => String(flatten(TABLES[code]).get(key)).toLocaleLowerCase(code));
      expect(label, code).toContain(text);
    }
  });

  it("hold every key the page asks for", () => {
    const used = new Set<string>();
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const p = join(dir, name);
        if (statSync(p).isDirectory()) walk(p);
        else if (/\.tsx?$/.test(name) && !name.endsWith(".test.ts") && !p.includes("tables")) {
          for (const m of readFileSync(p, "utf8").matchAll(/["'`]((?:common|main|chat|settings|coins|setup|earn|tools|soon)\.[A-Za-z0-9.]+)["'`]/g)) used.add(m[1]!);
        }
      }
    };
    walk(join(__dirname, ".."));
    expect(used.size).toBeGreaterThan(50);
    for (const key of used) expect(english.has(key), key).toBe(true);
  });
});

describe("texts with values", () => {
  it("fills named and numbered placeholders and leaves unknown ones", () => {
    expect(fillText("Step {1} of {2}", { 1: 2, 2: 3 })).toBe("Step 2 of 3");
    expect(fillText("Their note: {note}", {})).toBe("Their note: {note}");
    // A value is never read again for placeholders.
    expect(fillText("{a} and {b}", { a: "{b}", b: "x" })).toBe("{b} and x");
  });

  it.each([
    ["en", "1 stake delegated · x", "2 stakes delegated · x"],
    ["es", "1 stake delegado · x", "2 stakes delegados · x"],
    ["pt-BR", "1 stake delegado · x", "2 stakes delegados · x"],
    ["ru", "Передано стейков: 1 · x", "Передано стейков: 2 · x"],
    ["zh-CN", "已委托 1 笔质押 · x", "已委托 2 笔质押 · x"],
  ] as const)("counts a helper's delegated stakes in %s's plural forms", (code, one, two) => {
    expect(lookup(code, "earn.helperRun.entryLine", { 1: 1, 2: "x" })).toBe(one);
    expect(lookup(code, "earn.helperRun.entryLine", { 1: 2, 2: "x" })).toBe(two);
  });

  it("picks the plural form of the language", () => {
    const ru = { one: "{1} блок", few: "{1} блока", many: "{1} блоков", other: "{1} блока" };
    expect([1, 2, 5, 21].map((n) => pluralText(ru, n, "ru"))).toEqual(["{1} блок", "{1} блока", "{1} блоков", "{1} блок"]);
    expect(pluralText({ other: "{1} 个" }, 1, "zh-CN")).toBe("{1} 个");
    // A missing form falls back to other.
    expect(pluralText({ other: "many" }, 1, "en")).toBe("many");
    // The form for exactly one goes before the rules' one, which Russian
    // also picks for 21.
    const exact = { "=1": "этот блок", one: "{1} блок", few: "{1} блока", many: "{1} блоков", other: "{1} блока" };
    expect([1, 21, 0].map((n) => pluralText(exact, n, "ru"))).toEqual(["этот блок", "{1} блок", "{1} блоков"]);
  });

  it("tells a plural family from a group that has a key named other", () => {
    const tree = { sol: { failed: "Failed", other: "Other activity" }, votes: { one: "{1} vote", other: "{1} votes" } };
    expect([...flatten(tree).keys()]).toEqual(["sol.failed", "sol.other", "votes"]);
    expect(isPlural({ other: "x", note: "y" })).toBe(false);
  });

  it("splits around placeholders so elements can go there", () => {
    expect(splitPlaceholders("Send {1} to {address}.")).toEqual([{ text: "Send " }, { name: "1" }, { text: " to " }, { name: "address" }, { text: "." }]);
  });
});

describe("language choice", () => {
  it.each([
    ["a stored table language", "ru", ["es-ES"], "ru"],
    ["a stored code that is no table's", "de", ["es-ES"], "es"],
    ["an exact preferred language", null, ["pt-BR", "en"], "pt-BR"],
    ["Portuguese of Portugal", null, ["pt-PT"], "pt-BR"],
    ["Chinese of Taiwan", null, ["zh-TW"], "zh-CN"],
    ["case does not matter", null, ["ZH-cn"], "zh-CN"],
    ["the first preferred that matches", null, ["de-DE", "fr", "ru-RU", "es"], "ru"],
    ["nothing matches", null, ["de", "fr"], "en"],
    ["no preferences", null, [], "en"],
  ] as const)("%s", (_, stored, preferred, chosen) => {
    expect(chooseLanguage(stored, preferred)).toBe(chosen);
  });
});
