import { describe, expect, it } from "vitest";
import { approvalPauseSeconds, pauseEndText } from "./errors";

describe("a paused approval window", () => {
  it.each([
    ["many seconds", "Approval paused for 20 seconds after a cancelled request.", 20],
    ["one second", "Approval paused for 1 second after a cancelled request.", 1],
    ["another refusal", "Another approval is already open. Answer that one first, then try again.", null],
    ["not a text", new Error("Approval paused for 5 seconds after a cancelled request."), null],
  ])("%s", (_, error, want) => {
    expect(approvalPauseSeconds(error)).toBe(want);
  });

  it("ends at a clock time with seconds", () => {
    const now = new Date(2026, 9, 13, 14, 59, 50).getTime();
    expect(pauseEndText(now, 20, "en")).toMatch(/^03:00:10\sPM$/);
    expect(pauseEndText(now, 20, "ru")).toBe("15:00:10");
  });
});
