// The desktop says its notices and dialogs from the page's tables with its
// renderer (components/contract/catalog.cpp). The rows below, a
// notice with each kind of reason it can nest among them and the dialogs'
// texts whose placeholders take an option or whose family counts another
// value than the first, are said by both in every language, on the row's
// clock where it names one: the page must say what the row says, and the
// shell's test checks its renderer against the same rows. The rows are
// imported rather than read from disk, so the engine check runs this file
// in the program's own engine (JavaScriptCore, with WebKitGTK's ICU) too.
import { describe, expect, it } from "vitest";
import ROWS from "../../../components/shell/desktop/tests/data/page_words_rows.json";
import type { Phrase } from "../lib/frame";
import { LANGUAGES, type LanguageCode } from "./languages";
import { phraseText } from "./phrases";

interface Row {
  what: string;
  // The user's clock a moment's options read.
  clock?: { now: number; utc_offset_minutes: number };
  phrase: Phrase;
  said: Record<LanguageCode, string>;
}

const rows = ROWS as Row[];

describe("the desktop's rows of the page's words", () => {
  it("name every language", () => {
    for (const r of rows) expect(Object.keys(r.said).sort(), r.what).toEqual(LANGUAGES.map((l) => l.code).sort());
  });
  it("are what the page says", () => {
    for (const r of rows)
      for (const { code } of LANGUAGES) {
        const clock = r.clock ? { now: r.clock.now, offsetMinutes: r.clock.utc_offset_minutes } : undefined;
        expect(phraseText(r.phrase, code, { clock }), `${r.what} in ${code}`).toBe(r.said[code]);
      }
  });
});
