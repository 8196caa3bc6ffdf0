// A phrase of a key the page's tables lack (a newer program's) is told by
// the English it came with, in every language and wherever the page pairs
// a phrase with its English; never as its bare key.
import { describe, expect, it } from "vitest";
import { reviewNote, reviewWarning } from "../lib/coins";
import { errorText } from "../lib/errors";
import type { Phrase } from "../lib/frame";
import { problemLine, statusBesideBadge } from "../lib/swap";
import { Refusal } from "../lib/transport";
import { knowsPhrase, noticePhrases, phraseOr } from "./known";
import { LANGUAGES } from "./languages";
import { phraseText } from "./phrases";

const NEWER = "refusals.fromANewerRelease";
const known: Phrase = { key: "refusals.approvalOpen" };

describe("a phrase the page can't word", () => {
  it.each<[string, Phrase, boolean]>([
    ["a known key", known, true],
    ["a text", { text: "as it is" }, true],
    ["an unknown key", { key: NEWER }, false],
    ["an unknown key among the values", { key: "coins.line.sentences", values: { 1: known, 2: { key: NEWER } } }, false],
    ["an unknown key in a list", { list: [known, { key: NEWER }], separator: " " }, false],
    ["typed values", { key: "soon.selfSwap.problem", values: { 1: { amount: "1", coin: "BTC" }, 2: { address: "x" }, 3: 4, 4: "t" } }, true],
  ])("%s", (_, p, knows) => {
    expect(knowsPhrase(p)).toBe(knows);
    expect(phraseOr(p, "The English.")).toEqual(knows ? p : { text: "The English." });
  });

  it("is said by its English in every language", () => {
    const english = "A newer refusal, in English.";
    const refusal = new Refusal(english, { key: NEWER, values: { 1: "x" } });
    const nested = { key: "coins.line.sentences", values: { 1: known, 2: { key: NEWER } } };
    for (const { code } of LANGUAGES) {
      expect(errorText(refusal, "x", code)).toBe(english);
      expect(phraseText(reviewNote(english, nested)!, code)).toBe(english);
      expect(phraseText(reviewWarning("careful.", { key: NEWER })!, code)).toBe("Careful.");
      expect(phraseText(phraseOr(undefined, english), code)).toBe(english);
      expect(phraseText(statusBesideBadge({ state: "open", status: english, status_phrase: { key: NEWER } }), code)).toBe(english);
      // Only the part it came with: the page's own words around it stay.
      const line = phraseText(problemLine({ problem: english, problem_phrase: { key: NEWER } })!, code);
      expect(line).toContain(english);
      expect(line).not.toContain(NEWER);
    }
    // A phrase it knows is worded as before.
    expect(errorText(new Refusal("Another approval is already open. Answer that one first, then try again.", known), "x", "ru")).not.toContain("Another approval");
  });
});

// A notice is one message: its title and body in the language, or both in
// the English they came with, never one over the other.
describe("a notice", () => {
  const title: Phrase = { key: "tools.notices.said.received" };
  const body: Phrase = { key: "tools.notices.said.receivedAmount", values: { 1: { amount: "1", coin: "LTC" } } };
  const english = { title: "Money received", body: "You received 1 LTC." };
  it.each<[string, Phrase | null, Phrase | null, boolean]>([
    ["with both phrases known", title, body, true],
    ["with a body of a newer key", title, { key: NEWER }, false],
    ["with a title of a newer key", { key: NEWER }, body, false],
    ["without a body phrase", title, null, false],
    ["without a title phrase", null, body, false],
  ])("%s", (_, title_phrase, body_phrase, worded) => {
    const said = noticePhrases({ ...english, title_phrase, body_phrase });
    if (worded) {
      expect(phraseText(said.title, "es")).toBe("Dinero recibido");
      expect(phraseText(said.body, "es")).not.toBe(english.body);
    } else {
      expect(said).toEqual({ title: { text: english.title }, body: { text: english.body } });
    }
  });
});
