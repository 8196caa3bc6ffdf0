// The Earn and Mine tabs against a full node with a mining peer: the miner
// started on one thread and stopped, test blocks made at once, coins
// staked under a hostile name (shown as text), the stake listed and then
// unstaked, the signing history saved and loaded back through the scripted
// file dialogs, and nothing secret left in the page's storage.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const HOSTILE = '<img src=x onerror=__pwned=1>{1}';

// A screenshot at both window sizes, the large one left in place.
async function shootBoth(page, name) {
  for (const size of [SIZES.small, SIZES.large]) {
    await page.setViewportSize(size);
    await shoot(page, name);
  }
}

describe("earn and mine", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let address;
  let history;
  let toLoad;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    mkdirSync(join(folder, "exports"));
    history = join(folder, "exports", "solvenby-signing-history.json");
    toLoad = join(folder, "exports", "to-load.json");
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_TEST_SAVE_DIR: join(folder, "exports"),
      SOLVENBY_TEST_OPEN_FILE: toLoad,
    });
    const restored = await command(bridge, "restore_wallet", { phrase: WORDS, password: PASSWORD });
    assert.ok(!("err" in restored), JSON.stringify(restored));
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    // A restored wallet may still ask for its words check and first choices.
    await until("the main view or a wizard step", async () =>
      (await page.getByRole("heading", { name: /Home|Write down your recovery words|A few choices/ }).count()) > 0,
    );
    if (await page.getByRole("heading", { name: "Write down your recovery words" }).count()) {
      await page.getByRole("checkbox").check();
      await page.getByRole("button", { name: "Continue" }).click();
      const boxes = page.getByLabel(/^Word \d+$/);
      await boxes.first().waitFor();
      for (let i = 0; i < (await boxes.count()); i++) {
        const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
        await boxes.nth(i).fill(WORDS.split(" ")[n - 1]);
      }
      await page.getByRole("button", { name: "Check" }).click();
    }
    if (await page.getByRole("heading", { name: "A few choices" }).count()) await page.getByRole("button", { name: "Finish" }).click();
    address = (await command(bridge, "receive")).ok.address;
    await page.getByRole("heading", { name: "Home" }).waitFor();
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const advanced = async (on) => {
    const box = page.getByRole("navigation").getByRole("checkbox", { name: /Advanced/ });
    if ((await box.isChecked()) !== on) await box.click();
    await until(`advanced mode ${on}`, async () => (await box.isChecked()) === on);
  };
  const height = async () => (await command(bridge, "overview")).ok.chain_height;

  it("mines on one thread and stops", async () => {
    await advanced(true);
    await page.getByRole("navigation").getByRole("button", { name: "Mine", exact: true }).click();
    await page.getByRole("heading", { name: "Mine", exact: true }).waitFor();
    await page.getByText("Mining is off").waitFor();
    await page.getByLabel("Processor threads to use").fill("1");
    await page.getByRole("button", { name: "Start mining" }).click();
    await page.getByText(/^Using 1 of your processor's \d+ threads$/).waitFor();
    assert.match(await page.getByRole("status").first().innerText(), /^(Mining is on|Getting ready)$/);
    const status = (await command(bridge, "miner_status")).ok;
    assert.equal(status.running, true);
    assert.equal(status.threads, 1);
    await shootBoth(page, "mine-running");
    await page.getByRole("button", { name: "Stop mining" }).click();
    await page.getByText("Mining is off").waitFor();
    assert.equal((await command(bridge, "miner_status")).ok.running, false);
    assert.deepEqual(problems, []);
  });

  it("creates 10 test blocks from Home, not from Mine, and the height rises by 10", async () => {
    // Mine (advanced mode, still open) offers no test blocks; Home's details do.
    await page.getByRole("heading", { name: "Mine", exact: true }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Create 10 test blocks" }).count(), 0);
    await page.getByRole("navigation").getByRole("button", { name: "Home", exact: true }).click();
    const details = page.getByRole("heading", { name: "Details" }).locator("..");
    const before = await height();
    await details.getByRole("button", { name: "Create 10 test blocks" }).click();
    await until("ten more blocks", async () => (await height()) === before + 10);
    await details.getByRole("button", { name: "Create 10 test blocks" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("stakes coins under a name that stays text and lists the stake", async () => {
    await node.ask(`generatetoaddress 110 ${address}`);
    await until("a spendable balance", async () => Number((await command(bridge, "staking_info")).ok?.spendable ?? 0) > 0);
    await page.getByRole("navigation").getByRole("button", { name: "Earn" }).click();
    await page.getByRole("heading", { name: "Earn by staking" }).waitFor();
    await page.getByText("Nothing staked.").waitFor();
    await page.getByRole("button", { name: "Stake", exact: false }).first().waitFor();
    const info = (await command(bridge, "staking_info")).ok;
    assert.equal(info.can_stake, true, JSON.stringify(info));
    const amount = String(Math.max(1, Math.ceil(Number(info.min_stake))));
    await page.getByLabel("How much to stake (SLVB)").fill(amount);
    await page.getByLabel("Name your stake (optional)").fill(HOSTILE);
    await shootBoth(page, "earn-form");
    await page.getByRole("button", { name: "Review" }).click();
    await page.getByRole("heading", { name: "Check before you stake" }).waitFor();
    // It names the stake by the name typed, as text.
    await page.locator(".review .stake-named").getByRole("heading", { name: HOSTILE, exact: true }).waitFor();
    assert.match(await page.locator("main").innerText(), new RegExp(`You are locking ${amount}(\\.00)? SLVB into staking`));
    // The wait it names is the one to get the coins back, as the form says.
    assert.match(await page.locator("main").innerText(), new RegExp(`unlocking takes about ${info.unlock_delay_blocks} minutes\\.`));
    await shootBoth(page, "earn-review");
    await page.getByRole("button", { name: "Stake now" }).click();
    await page.getByRole("heading", { name: "Staked", exact: true }).waitFor();
    await page.getByRole("button", { name: "Done" }).click();
    await until("the stake at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${address}`);
    const card = page.locator("ul.stake-list li");
    await until("the stake listed", async () => (await card.count()) === 1);
    await card.getByText(HOSTILE, { exact: true }).waitFor();
    assert.match(await card.innerText(), new RegExp(`${amount}(\\.00)? SLVB`));
    assert.equal(await page.locator("main img").count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    const [stake] = (await command(bridge, "staking_info")).ok.stakes;
    assert.equal(stake.name, HOSTILE);
    await shootBoth(page, "earn-staked");
    assert.deepEqual(problems, []);
  });

  it("unstakes and shows the coins unlocking", async () => {
    await page.getByRole("button", { name: "Unstake", exact: true }).click();
    await page.getByRole("heading", { name: "Check before you unstake" }).waitFor();
    // The review names the stake it ends: its name and its id.
    const [stake] = (await command(bridge, "staking_info")).ok.stakes;
    await page.getByRole("heading", { name: HOSTILE, exact: true }).waitFor();
    assert.match(await page.locator("main").innerText(), new RegExp(`${stake.id.slice(0, 8)}.* · locked in block ${stake.locked_at}`));
    await page.getByRole("button", { name: "Unstake now" }).click();
    await page.getByRole("heading", { name: "Unlocking started" }).waitFor();
    await page.getByRole("button", { name: "Done" }).click();
    await until("the unstake at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${address}`);
    await until("the stake gone from the list", async () => (await page.locator("ul.stake-list li").count()) === 0);
    await page.getByText("Nothing staked.").waitFor();
    await page.locator("ul.unlocking li").first().waitFor();
    assert.match(await page.locator("ul.unlocking").innerText(), /Spendable in about/);
    await shootBoth(page, "earn-unlocking");
    assert.deepEqual(problems, []);
  });

  it("saves the signing history through the save dialog and loads it back", async () => {
    await advanced(true);
    await page.getByRole("heading", { name: "Signing history" }).waitFor();
    await page.getByRole("button", { name: "Save signing history" }).click();
    await page.getByText("Signing history saved.").waitFor();
    assert.ok(existsSync(history));
    // The file loaded back holds the saved votes of the first epoch (the
    // saved file's safety mark may lie in an epoch the chain has not reached).
    const saved = JSON.parse(readFileSync(history, "utf8"));
    const [record] = saved.data;
    record.signed_attestations = record.signed_attestations.filter((a) => a.target_epoch === "0");
    writeFileSync(toLoad, JSON.stringify(saved));
    await page.getByRole("button", { name: "Load signing history" }).click();
    const loaded = page.getByText(/^Loaded \d+ finality votes?, up to epoch \d+\.$/);
    const said = await until("the history loaded, or an error", async () =>
      (await loaded.count()) > 0 ? "loaded" : (await page.locator(".signing-history [role=alert]").allInnerTexts()).join(" | "),
    );
    assert.equal(said, "loaded");
    await shootBoth(page, "earn-signing-history");
    assert.deepEqual(problems, []);
  });

  it("leaves nothing in the page's storage", async () => {
    assert.deepEqual(await page.evaluate(() => ({ ...localStorage, ...sessionStorage })), {});
  });
});
