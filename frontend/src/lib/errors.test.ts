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

  // The real end to the second, never a minute past it; a moment within a
  // second is the next whole second, so "from" is never before the end.
  it.each([
    ["a pause over a minute's turn", "2026-10-13T14:59:50Z", 20, "en", "3:00:10 PM"],
    ["a pause ending on the minute", "2026-10-13T14:59:40Z", 20, "en", "3:00:00 PM"],
    ["a morning hour", "2026-10-13T08:49:24Z", 5, "en", "8:49:29 AM"],
    ["within a second", "2026-10-13T08:49:23.400Z", 5, "en", "8:49:29 AM"],
    ["a 24-hour language", "2026-10-13T14:59:50Z", 20, "ru", "15:00:10"],
  ])("ends at a clock time: %s", (_, now, seconds, code, want) => {
    expect(pauseEndText(Date.parse(now), seconds, code as "en" | "ru", 0).replace(/\s/g, " ")).toBe(want);
  });
});
