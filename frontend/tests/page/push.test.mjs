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
    // Overview calls asked and answered, counted from a page whose timers
    // are then held still.
    let asked = 0;
    let answered = 0;
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/ipc/overview") asked += 1;
    });
    page.on("response", (r) => {
      if (new URL(r.url()).pathname === "/ipc/overview") answered += 1;
    });
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.reload();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await until("the first overview, nothing in flight", async () => answered >= 1 && answered === asked, 30);
    const first = answered;

    await page.evaluate(() => window.dispatchEvent(new CustomEvent("solvenby-changed", { detail: 2 })));
    await until("the overview asked on the word", async () => answered > first, 30);
    const told = answered;

    // The interval's poll is still there.
    assert.equal(asked, told);
    await page.clock.runFor(2000);
    await until("the timed poll", async () => answered > told, 30);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
