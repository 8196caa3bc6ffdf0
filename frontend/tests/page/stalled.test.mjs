// A chain that has stopped: a full node on regtest with a set peer that
// mined one block, the wallet's clock 100 minutes past it (past the longest
// wait for stake votes and 30 block times after it). The sidebar's network
// line and a note say how long the network has had no new block instead of
// "Up to date", the Node tab says it beside the newest block, and the note
// follows the next block. 40 minutes past it, beyond the old half-hour
// mark, the next block may still be waiting for votes: nothing is told.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setAdvanced, shootBoth } from "./flows.mjs";
import { command, launch, openPage, restoreInPage, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const AHEAD_SECONDS = 100 * 60;
// 100 minutes, or 101 should the page be slow to look.
const STALLED = /^No new block for 10[01] minutes$/;

describe("a stalled chain", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    await node.ask("generate 1");
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_TEST_CLOCK_AHEAD: String(AHEAD_SECONDS) });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreInPage(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const network = () => page.getByRole("region", { name: "Wallet status" }).locator("div", { has: page.getByText("Network", { exact: true }) }).locator("dd");

  it("says how long there has been no new block on the sidebar and in a note", async () => {
    await until("the wallet at block 1", async () => {
      const o = (await command(bridge, "overview")).ok;
      return o?.chain_height === 1 && o.wallet_height === 1;
    });
    await until("the stalled line", async () => STALLED.test((await network().innerText()).trim()));
    const overview = (await command(bridge, "overview")).ok;
    assert.ok(overview.no_block_minutes >= 100 && overview.no_block_minutes <= 101, JSON.stringify(overview.no_block_minutes));
    // Regtest blocks are mined on demand: told, but sending is not paused.
    assert.equal(overview.connection, "ok");
    const note = page.locator('[data-banner="noBlock"]');
    await note.waitFor();
    assert.match(await note.innerText(), /No new block for 10[01] minutes \(block 1\)\. Payments wait for the next block to be confirmed\./);
    assert.doesNotMatch(await page.locator("body").innerText(), /Up to date/);
    await shootBoth(page, "stalled-home");
    assert.deepEqual(problems, []);
  });

  it("says it beside the newest block on the Node tab", async () => {
    await setAdvanced(page, true);
    await page.getByRole("navigation").getByRole("button", { name: "Node", exact: true }).click();
    const newest = page.locator("dt", { hasText: /^Best block$/ }).locator("xpath=following-sibling::dd[1]");
    await until("the Node tab's stalled note", async () => /· No new block for 10[01] minutes$/.test((await newest.innerText()).trim()));
    await shootBoth(page, "stalled-node");
    assert.deepEqual(problems, []);
  });

  it("moves its note on to the next block", async () => {
    // The wallet's clock stays 100 minutes ahead of the peer's, so the new
    // block reads as just as old: the note names it all the same.
    await node.ask("generate 1");
    await until("the note names block 2", async () => /\(block 2\)/.test(await page.locator('[data-banner="noBlock"]').innerText()));
    assert.deepEqual(problems, []);
  });
});

describe("a chain 40 minutes past its newest block", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    await node.ask("generate 1");
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_TEST_CLOCK_AHEAD: String(40 * 60) });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreInPage(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("is not stalled: the next block may still be waiting for stake votes", async () => {
    await until("the wallet at block 1", async () => {
      const o = (await command(bridge, "overview")).ok;
      return o?.chain_height === 1 && o.wallet_height === 1 && o.connection === "ok";
    });
    const overview = (await command(bridge, "overview")).ok;
    assert.equal(overview.no_block_minutes, null);
    const network = page.getByRole("region", { name: "Wallet status" }).locator("div", { has: page.getByText("Network", { exact: true }) }).locator("dd");
    await until("the network line", async () => /^Up to date \(block 1\)$/.test((await network.innerText()).trim()));
    assert.equal(await page.locator('[data-banner="noBlock"]').count(), 0);
    assert.equal(await page.locator('[data-banner="stuck"]').count(), 0);
    assert.deepEqual(problems, []);
  });
});
