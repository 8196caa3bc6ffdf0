// A fault in the page empties nothing: a screen whose render fails shows its
// own panel (in the user's language) while the sidebar goes on, Reload
// tries the screen again and Back to Home leaves it; a failed part of the
// frame beside a screen leaves the screen and what was typed in it; the
// window's own errors and rejections blank nothing. Each error reaches the
// bridge's diag.log once. The faults are planted from outside: a command's
// reply changed on its way into the page, a throw scheduled in the page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, shoot, startBridge, tellPageOnFailure, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const FAILED = "Something went wrong on this screen";
const TYPED = "not an address yet, but mine";

describe("page failures", () => {
  let bridge;
  let browser;
  let page;
  let context;

  // The page-error lines of the bridge's diag.log so far.
  const pageLines = () =>
    readFileSync(join(bridge.folder, "diag.log"), "utf8")
      .split("\n")
      .filter((l) => l.includes(" page error on "));
  const logged = (what, pattern) => until(`diag.log's line for ${what}`, () => pageLines().find((l) => pattern.test(l)), 30);

  // Makes `cmd`'s reply reach the page as `change` makes it (the real
  // reply fetched from the bridge first); gives the function that stops it.
  async function plant(target, cmd, change) {
    const url = `${bridge.origin}/ipc/${cmd}`;
    const handler = async (route) => {
      const reply = await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } });
      await route.fulfill({ response: reply, body: JSON.stringify(change(await reply.json())) });
    };
    await target.route(url, handler);
    return () => target.unroute(url, handler);
  }
  // The Explorer's newest blocks as no list: its table can't be drawn.
  const brokenBlocks = (target) => plant(target, "explorer_blocks", (r) => ("ok" in r ? { ok: { ...r.ok, blocks: 7 } } : r));

  before(async () => {
    bridge = await startBridge();
    const restored = await command(bridge, "restore_wallet", { phrase: WORDS, password: PASSWORD });
    assert.ok(!("err" in restored), JSON.stringify(restored));
    const status = (await command(bridge, "status")).ok;
    await command(bridge, "set_preferences", { preferences: { ...status.preferences, chosen: true, advanced: true } });
    browser = await launch();
    ({ page, context } = await openPage(browser, bridge));
    await page.getByRole("heading", { name: "Home", exact: true }).waitFor();
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
  });
  tellPageOnFailure(() => page);

  it("shows a failed screen's panel, keeps the sidebar, and Reload tries the screen again", async () => {
    const stop = await brokenBlocks(page);
    await page.getByRole("button", { name: "Explorer", exact: true }).click();
    const panel = page.getByRole("alert").filter({ has: page.getByRole("heading", { name: FAILED }) });
    await panel.waitFor();
    await panel.getByRole("button", { name: "Reload" }).waitFor();
    await panel.getByRole("button", { name: "Back to Home" }).waitFor();
    assert.equal(await page.getByRole("navigation").getByRole("button", { name: "Explorer", exact: true }).getAttribute("aria-current"), "page");
    await shoot(page, "screen-failed");
    await logged("the Explorer's failure", /page error on explorer: TypeError: .* \| /);

    await stop();
    await panel.getByRole("button", { name: "Reload" }).click();
    await page.getByRole("heading", { name: "Explorer", exact: true }).waitFor();
    assert.equal(await page.getByRole("heading", { name: FAILED }).count(), 0);
  });

  it("leaves a failed screen by Back to Home or the sidebar", async () => {
    const stop = await brokenBlocks(page);
    // The Explorer asks again within ten seconds and fails the same way.
    const back = page.getByRole("button", { name: "Back to Home" });
    await back.waitFor({ timeout: 30_000 });
    await back.click();
    await page.getByRole("heading", { name: "Home", exact: true }).waitFor();

    await page.getByRole("button", { name: "Explorer", exact: true }).click();
    await page.getByRole("heading", { name: FAILED }).waitFor();
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByLabel("Their Solvenby address").waitFor();
    assert.equal(await page.getByRole("heading", { name: FAILED }).count(), 0);
    await stop();
    // The same fault met three times is one line.
    assert.equal(pageLines().filter((l) => l.includes("page error on explorer:")).length, 1, pageLines().join("\n"));
  });

  it("keeps the screen and what was typed when a part of the frame beside it fails", async () => {
    const field = page.getByLabel("Their Solvenby address");
    await field.fill(TYPED);
    const strip = page.getByRole("region", { name: "Wallet status" });
    await strip.waitFor();
    // The amount staked as a number where the strip reads a text.
    const stop = await plant(page, "overview", (r) => ("ok" in r ? { ok: { ...r.ok, staked: 5 } } : r));
    await strip.waitFor({ state: "detached", timeout: 30_000 });
    await logged("the status strip's failure", /page error on status strip: TypeError: /);
    assert.equal(await field.inputValue(), TYPED);
    assert.equal(await page.getByRole("heading", { name: FAILED }).count(), 0);
    await page.getByRole("navigation").getByRole("button", { name: "Home", exact: true }).waitFor();

    // New figures bring the strip back.
    await stop();
    await strip.waitFor({ timeout: 30_000 });
    assert.equal(await field.inputValue(), TYPED);
  });

  it("reports the window's own errors and rejections and blanks nothing", async () => {
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error("planted in a timer");
      }, 0);
      void Promise.reject(new Error("planted as a rejection"));
    });
    await logged("the timer's error", /page error on send SLVB: Error: planted in a timer/);
    await logged("the rejection", /page error on send SLVB: Error: planted as a rejection/);
    assert.equal(await page.getByLabel("Their Solvenby address").inputValue(), TYPED);
    assert.equal(await page.getByRole("heading", { name: FAILED }).count(), 0);
  });

  it("shows the panel in the user's language", async () => {
    const spanish = await openPage(browser, bridge, { storage: { "solvenby.language": "es" } });
    try {
      await spanish.page.getByRole("heading", { name: "Inicio", exact: true }).waitFor();
      await brokenBlocks(spanish.page);
      await spanish.page.getByRole("button", { name: "Explorador", exact: true }).click();
      await spanish.page.getByRole("heading", { name: "Algo salió mal en esta pantalla" }).waitFor();
      await spanish.page.getByRole("button", { name: "Recargar" }).waitFor();
      await spanish.page.getByRole("button", { name: "Volver a Inicio" }).waitFor();
    } finally {
      await spanish.context.close();
    }
  });
});
