// The program's word that what the overview shows moved: the window event
// "solvenby-changed" the window's bridge dispatches (the test bridge never
// does). The page's timers run on Playwright's clock, which stands still
// once held, so only the word can bring a call between two polls; the
// timed poll still comes when the clock is moved by its interval.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, openPage, restoreInPage, startBridge, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";

describe("told that the views moved", () => {
  let bridge;
  let browser;
  before(async () => {
    bridge = await startBridge();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("asks for the overview at once, and its timed poll stays", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await restoreInPage(page, WORDS, PASSWORD);
    // Overview calls of the reloaded page, whose timers are held still: those
    // in flight, and those that ended (answered, or failed).
    let counting = false;
    const inFlight = new Set();
    let answered = 0;
    page.on("request", (r) => {
      if (counting && new URL(r.url()).pathname === "/ipc/overview") inFlight.add(r);
    });
    const ended = (r) => {
      if (inFlight.delete(r)) answered += 1;
    };
    page.on("requestfinished", ended);
    page.on("requestfailed", ended);
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    counting = true;
    await page.reload();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    // Its first figures may ask twice (an answer can set off a second ask);
    // with the clock held nothing else asks, so half a second with nothing
    // in flight is the page at rest.
    let restingSince = null;
    await until("the first overview, then the page at rest", async () => {
      if (answered < 1 || inFlight.size > 0) {
        restingSince = null;
        return false;
      }
      restingSince ??= Date.now();
      return Date.now() - restingSince >= 500;
    }, 30);
    const first = answered;

    await page.evaluate(() => window.dispatchEvent(new CustomEvent("solvenby-changed", { detail: 2 })));
    await until("the overview asked on the word", async () => answered > first, 30);
    // What the word set going (the main view asks for its other figures
    // too, and an answer may ask again) has ended before the clock moves.
    await until("nothing in flight after the word", async () => inFlight.size === 0, 30);
    const told = answered;

    // The interval's poll is still there.
    await page.clock.runFor(2000);
    await until("the timed poll", async () => answered > told, 30);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
