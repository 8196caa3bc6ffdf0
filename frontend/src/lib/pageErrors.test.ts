// The page's error reports: the texts taken from whatever was thrown (an
// engine's stack shapes, values that are no Error, values whose conversion
// itself throws), each distinct error sent once whatever path reports it,
// and a report that never throws, even when sending fails.
import { describe, expect, it, vi } from "vitest";
import { errorParts, ErrorReporter, reportWindowErrors, setShowingScreen } from "./pageErrors";

function thrown(name: string, message: string, stack?: string): Error {
  const e = new Error(message);
  e.name = name;
  if (stack === undefined) delete (e as { stack?: string }).stack;
  else e.stack = stack;
  return e;
}

describe("errorParts", () => {
  const hostile = {
    toString() {
      throw new Error("no text for you");
    },
  };
  const cases: Array<{ what: string; error: unknown; componentStack?: string; message: string; stack: string }> = [
    {
      what: "a stack that starts by repeating the message",
      error: thrown("RangeError", "Invalid Date", "RangeError: Invalid Date\n    at dayBefore (index.js:1:2)\n    at listTime (index.js:3:4)"),
      message: "RangeError: Invalid Date",
      stack: "at dayBefore (index.js:1:2)\n    at listTime (index.js:3:4)",
    },
    {
      what: "the other engine's stack, frames only",
      error: thrown("RangeError", "Invalid Date", "dayBefore@index.js:1:2\nlistTime@index.js:3:4"),
      message: "RangeError: Invalid Date",
      stack: "dayBefore@index.js:1:2\nlistTime@index.js:3:4",
    },
    {
      what: "the component stack after the error's own",
      error: thrown("TypeError", "rows.map is not a function", "TypeError: rows.map is not a function\n    at Blocks"),
      componentStack: "\n    at Blocks\n    at ExplorerPage",
      message: "TypeError: rows.map is not a function",
      stack: "at Blocks\nat Blocks\n    at ExplorerPage",
    },
    { what: "an error without a stack", error: thrown("Error", "lost"), message: "Error: lost", stack: "" },
    { what: "a rejection with the program's sentence", error: "The wallet is locked.", message: "The wallet is locked.", stack: "" },
    { what: "nothing at all", error: undefined, message: "undefined", stack: "" },
    { what: "null", error: null, message: "null", stack: "" },
    { what: "a value whose conversion throws", error: hostile, message: "[object Object]", stack: "" },
    { what: "an object with a message of its own", error: { message: "plain" }, message: "plain", stack: "" },
  ];
  for (const c of cases) {
    it(c.what, () => {
      expect(errorParts(c.error, c.componentStack)).toEqual({ message: c.message, stack: c.stack });
    });
  }

  it("caps what one report carries", () => {
    const parts = errorParts(thrown("Error", "m".repeat(5000), "s\n".repeat(5000)));
    expect(parts.message.length).toBe(1000);
    expect(parts.stack.length).toBeLessThanOrEqual(4000);
  });

  it("reads an error whose fields throw", () => {
    const trap = new Proxy(
      {},
      {
        get() {
          throw new Error("trap");
        },
      },
    );
    expect(() => errorParts(trap)).not.toThrow();
  });
});

describe("ErrorReporter", () => {
  it("sends each distinct error once, whichever screen reports it", () => {
    const send = vi.fn(() => Promise.resolve(null));
    const reporter = new ErrorReporter(send);
    const one = thrown("TypeError", "x is undefined", "at a\nat b");
    reporter.report("home", one);
    reporter.report("home", one);
    reporter.report("send", thrown("TypeError", "x is undefined", "at a\nat b"));
    reporter.report("home", thrown("TypeError", "x is undefined", "at c"));
    reporter.report("home", "x is undefined");
    expect(send.mock.calls).toEqual([
      ["home", "TypeError: x is undefined", "at a\nat b"],
      ["home", "TypeError: x is undefined", "at c"],
      ["home", "x is undefined", ""],
    ]);
  });

  it("never throws, whether sending rejects or throws at once", async () => {
    const rejecting = new ErrorReporter(() => Promise.reject("no channel"));
    expect(() => rejecting.report("home", new Error("a"))).not.toThrow();
    const throwing = new ErrorReporter(() => {
      throw new Error("broken");
    });
    expect(() => throwing.report("home", new Error("b"))).not.toThrow();
    // The rejection is handled: nothing reaches the process as unhandled.
    await new Promise((done) => setTimeout(done, 0));
  });

  it("stops after a bounded number of distinct errors", () => {
    const send = vi.fn(() => Promise.resolve(null));
    const reporter = new ErrorReporter(send);
    for (let i = 0; i < 1000; i++) reporter.report("home", `error ${i}`);
    expect(send).toHaveBeenCalledTimes(200);
  });
});

describe("reportWindowErrors", () => {
  it("reports the window's errors and rejections under the showing screen, until stopped", () => {
    const send = vi.fn(() => Promise.resolve(null));
    const target = new EventTarget();
    const stop = reportWindowErrors(target as unknown as Window, new ErrorReporter(send));
    setShowingScreen("chat");
    const error = Object.assign(new Event("error"), { error: thrown("Error", "late", "at tick"), message: "Error: late" });
    target.dispatchEvent(error);
    const rejection = Object.assign(new Event("unhandledrejection"), { reason: "The relay did not answer." });
    target.dispatchEvent(rejection);
    // A script error of another origin has no error object, only its message.
    target.dispatchEvent(Object.assign(new Event("error"), { error: null, message: "Script error." }));
    stop();
    target.dispatchEvent(Object.assign(new Event("error"), { error: new Error("after") }));
    expect(send.mock.calls).toEqual([
      ["chat", "Error: late", "at tick"],
      ["chat", "The relay did not answer.", ""],
      ["chat", "Script error.", ""],
    ]);
  });
});
