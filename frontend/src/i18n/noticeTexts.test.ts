// The desktop notices and the notice list say a notice from two tables:
// the shell's (components/shell/desktop/notice_words.cpp) and the page's
// tools.notices.said. They hold the same texts under the same keys, so a
// notice reads the same in the tray's language and on the page.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { flatten, type Entry } from "./format";
import { LANGUAGES, type LanguageCode } from "./languages";
import { TABLES } from "./tables";

const PREFIX = "tools.notices.said.";
type Forms = { one: string; few: string; many: string; other: string };

// The shell's table: each entry is its key and, for each language in the
// shell's order, the forms one, few, many, other (empty: none). Adjacent
// literals are one text, as the compiler joins them.
function shellTexts(): Map<string, Forms[]> {
  const source = readFileSync(join(__dirname, "../../../components/shell/desktop/notice_words.cpp"), "utf8");
  const start = source.indexOf("constexpr NoticeText kNoticeTexts[] = {");
  const end = source.indexOf("const NoticeText* find_text", start);
  expect(start).toBeGreaterThan(0);
  const block = source.slice(start, end);
  const texts: string[] = [];
  let last = -1;
  for (const m of block.matchAll(/"((?:[^"\\]|\\.)*)"/g)) {
    const text = JSON.parse(`"${m[1]!}"`) as string;
    if (last >= 0 && /^\s*$/.test(block.slice(last, m.index))) texts[texts.length - 1] += text;
    else texts.push(text);
    last = m.index! + m[0].length;
  }
  expect(texts.length % 21).toBe(0);
  const out = new Map<string, Forms[]>();
  for (let i = 0; i < texts.length; i += 21) {
    const forms: Forms[] = [];
    for (let l = 0; l < 5; ++l) {
      const [one, few, many, other] = texts.slice(i + 1 + 4 * l, i + 5 + 4 * l) as [string, string, string, string];
      forms.push({ one, few, many, other });
    }
    out.set(texts[i]!, forms);
  }
  return out;
}

// The page's entry as the shell writes it: a plain text as its `other`.
function asForms(entry: Entry | undefined): Forms | undefined {
  if (entry === undefined) return undefined;
  if (typeof entry === "string") return { one: "", few: "", many: "", other: entry };
  const plural = entry as Partial<Forms>;
  return { one: plural.one ?? "", few: plural.few ?? "", many: plural.many ?? "", other: plural.other ?? "" };
}

const SHELL_ORDER: LanguageCode[] = ["en", "es", "pt-BR", "ru", "zh-CN"];

describe("the notice texts", () => {
  const shell = shellTexts();
  it("are the same keys in the shell's table and the page's", () => {
    expect(SHELL_ORDER.slice().sort()).toEqual(LANGUAGES.map((l) => l.code).sort());
    const page = [...flatten(TABLES.en).keys()].filter((k) => k.startsWith(PREFIX)).map((k) => k.slice(PREFIX.length));
    expect([...shell.keys()].sort()).toEqual(page.sort());
  });
  it("say the same words in each language", () => {
    for (const [i, code] of SHELL_ORDER.entries()) {
      const page = flatten(TABLES[code]);
      for (const [key, forms] of shell) expect(asForms(page.get(PREFIX + key)), `${key} in ${code}`).toEqual(forms[i]);
    }
  });
});
