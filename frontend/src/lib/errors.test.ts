import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../i18n/languages";
import { approvalPauseSeconds, errorText, pauseEndText } from "./errors";
import { Refusal } from "./transport";

// The gate's refusal as the program sends it: its English and its phrase.
function paused(seconds: number): Refusal {
  const english = `Approval paused for ${seconds} second${seconds === 1 ? "" : "s"} after a cancelled request.`;
  return new Refusal(english, { key: "refusals.approvalPaused", values: { 1: { span: seconds } } });
}

describe("a paused approval window", () => {
  it.each([
    ["many seconds", paused(20), 20],
    ["one second", paused(1), 1],
    ["another refusal", new Refusal("Another approval is already open. Answer that one first, then try again.", { key: "refusals.approvalOpen" }), null],
    ["the sentence without its phrase", "Approval paused for 5 seconds after a cancelled request.", null],
    ["not a text", new Error("Approval paused for 5 seconds after a cancelled request."), null],
  ])("%s", (_, error, want) => {
    expect(approvalPauseSeconds(error)).toBe(want);
  });

  // Its English word for word, and each language its own with the seconds.
  it.each([159, 1, 20])("is said in every language: %i seconds", (seconds) => {
    const error = paused(seconds);
    expect(errorText(error, "x", "en")).toBe(error.sentence);
    expect(errorText(error, "x")).toBe(error.sentence);
    const shown = LANGUAGES.map(({ code }) => errorText(error, "x", code));
    for (const text of shown) expect(text).toContain(String(seconds));
    expect(new Set(shown).size).toBe(LANGUAGES.length);
  });

  it("ends at a clock time with seconds", () => {
    const now = new Date(2026, 9, 13, 14, 59, 50).getTime();
    expect(pauseEndText(now, 20, "en")).toMatch(/^03:00:10\sPM$/);
    expect(pauseEndText(now, 20, "ru")).toBe("15:00:10");
  });
});
