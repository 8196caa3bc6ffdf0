// The Earn tab's helper list and a delegation, against a full node with a
// mining peer: the wallet's own helper is staked and registered and a
// second stake made through the bridge, then in the page the stake's
// helper list shows that helper, the stake is handed to it and, once the
// daily checkpoint passed, taken back. In light mode the list says why
// helpers are closed, and the Earn tab shows no later-version placeholder.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, startBridge, startNode, until } from "./harness.mjs";
import { restoreThroughWizard, shootBoth } from "./flows.mjs";

const WORDS = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const PASSWORD = "correct horse battery";
// The regression-test network's delegation checkpoint and stake snapshots.
const EPOCH = 20;
const SNAPSHOT = 10;

// The answer of a command, failing on its error.
async function ok(bridge, cmd, args = {}) {
  const reply = await command(bridge, cmd, args);
  assert.ok(!("err" in reply), `${cmd}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

// Waits for the page to leave a review: "sent", or the review's error.
// A sent change ends on its done card, whose line says when it takes
// effect; "Done" leads back to the stakes.
async function sentOrError(page, heading, line) {
  const said = await until("the change sent, or an error", async () =>
    (await page.getByRole("heading", { name: heading }).count()) > 0
      ? "sent"
      : (await page.getByRole("alert").allInnerTexts()).join(" | "),
  );
  if (said !== "sent") return said;
  assert.match(await page.locator("main").innerText(), line);
  await page.getByRole("button", { name: "Done" }).click();
  await page.getByRole("heading", { name: "Earn by staking" }).waitFor();
  return said;
}

describe("helper nodes on the Earn tab", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let address;
  let helper;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreThroughWizard(page, WORDS, PASSWORD);
    address = (await ok(bridge, "receive")).address;
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const height = async () => (await ok(bridge, "overview")).chain_height;
  // One block with what waits in the peer's pool, once it got there.
  const mineSent = async () => {
    await until("the transaction at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${address}`);
  };
  const mineTo = async (target) => {
    const now = await node.ask("getblockcount");
    if (target > now) await node.ask(`generatetoaddress ${target - now} ${address}`);
    await until(`the wallet at height ${target}`, async () => (await height()) >= target);
  };

  it("stakes and registers a helper of the wallet's own through the bridge", async () => {
    await node.ask(`generatetoaddress 140 ${address}`);
    await until("enough to spend for a helper", async () => Number((await ok(bridge, "staking_info")).spendable) >= 115);
    const stake = await ok(bridge, "prepare_helper_stake", { amount: "100", runsOn: "this_computer", password: null });
    assert.equal(stake.action, "helper stake");
    assert.match(await ok(bridge, "confirm_staking"), /^[0-9a-f]{64}$/);
    await mineSent();
    const ready = await until("the helper ready to register", async () => {
      const mine = (await ok(bridge, "helper_setup")).mine;
      return mine?.stage === "ready to register" ? mine : null;
    });
    helper = ready.key;
    // In the page meanwhile: the entry tells the helper's stage in words, and
    // the set-up counts the active helpers as the language counts.
    await page.getByRole("navigation").getByRole("button", { name: "Earn" }).click();
    await page.getByRole("heading", { name: "Earn by staking" }).waitFor();
    const entry = page.locator(".helper-entry .hint");
    await until("the entry's stage", async () => (await entry.count()) > 0 && (await entry.innerText()) === "0 stakes delegated · Ready to register");
    const active = (await ok(bridge, "helper_setup")).active_helpers;
    await page.getByRole("button", { name: "Your helper node" }).click();
    await page.getByRole("heading", { name: "Run a helper node" }).waitFor();
    await page.getByText(active === 1 ? "1 helper is active now." : `${active} helpers are active now.`, { exact: false }).waitFor();
    await page.getByRole("button", { name: "Go back" }).first().click();
    await page.getByRole("heading", { name: "Earn by staking" }).waitFor();
    const payout = await ok(bridge, "helper_payout_address");
    await ok(bridge, "prepare_helper_record", { action: "register", name: "Oak", commission: "2.5", payout, password: null });
    assert.match(await ok(bridge, "confirm_helper_record"), /^[0-9a-f]{64}$/);
    await mineSent();
    await until("the helper registered", async () => (await ok(bridge, "helper_setup")).mine?.registered === true);
    await ok(bridge, "prepare_stake", { amount: "10" });
    await ok(bridge, "confirm_staking");
    await mineSent();
    // Old enough to count toward the helper's cap, and past the next stake
    // snapshot, which the network's cap counts from.
    const staked = await node.ask("getblockcount");
    await mineTo(SNAPSHOT * Math.ceil((staked + EPOCH + 1) / SNAPSHOT));
    await until("the stake delegable", async () => (await ok(bridge, "helper_nodes")).stakes.some((s) => s.delegable));
  });

  it("lists the helper for the stake and hands the stake's votes to it", async () => {
    await page.getByRole("navigation").getByRole("button", { name: "Earn" }).click();
    await page.getByRole("heading", { name: "Earn by staking" }).waitFor();
    // The entry leads to the registered helper.
    await page.getByRole("button", { name: "Your helper node" }).waitFor();
    assert.equal(await page.getByText("Opens in a later version").count(), 0);

    const rows = page.locator("ul.stake-list li button");
    await until("both stakes listed", async () => (await rows.count()) === 2);
    await rows.filter({ hasText: /(^|[^0-9])10(\.00)? SLVB/ }).click();
    const detail = page.locator(".stake-detail");
    await detail.getByRole("radio", { name: /Helper node/ }).check();
    const card = detail.locator("ul.helper-cards li");
    await until("the helper's card", async () => (await card.count()) === 1);
    assert.match(await card.innerText(), /Oak/);
    assert.match(await card.innerText(), new RegExp(helper.slice(0, 12)));
    assert.match(await card.innerText(), /2\.50% fee/);
    await shootBoth(page, "earn-helper-list", card);
    await card.getByRole("button", { name: "Delegate to Oak" }).click();
    await page.getByRole("heading", { name: "Hand votes to a helper" }).waitFor();
    assert.match(await page.locator("main").innerText(), /Oak/);
    await shootBoth(page, "earn-delegate-review");
    await page.getByRole("button", { name: "Hand over votes" }).click();
    assert.equal(await sentOrError(page, "Votes handed over", /Moves to Oak.* in about/), "sent");
    await mineSent();
    await rows.filter({ hasText: /(^|[^0-9])10(\.00)? SLVB/ }).click();
    await until("the stake moving to the helper", async () => (await detail.getByText(/^Moves to Oak in /).count()) > 0);
    assert.deepEqual(problems, []);
  });

  it("takes the votes back once the checkpoint made the helper vote", async () => {
    const tip = await node.ask("getblockcount");
    await mineTo(EPOCH * (Math.floor(tip / EPOCH) + 1) + 1);
    const detail = page.locator(".stake-detail");
    const rows = page.locator("ul.stake-list li button");
    await until("the helper voting for the stake", async () => (await rows.filter({ hasText: "Oak" }).count()) === 1);
    await rows.filter({ hasText: "Oak" }).click();
    // Choosing this computer again opens the review in the stake's place,
    // often before a check of the radio could see it chosen: a click, and
    // the review it leads to.
    await detail.getByRole("radio", { name: /While the app is open/ }).click();
    await page.getByRole("heading", { name: "Take votes back" }).waitFor();
    await page.getByRole("button", { name: "Take back" }).click();
    assert.equal(await sentOrError(page, "Votes taken back", /Comes back to this computer in about/), "sent");
    await mineSent();
    await rows.filter({ hasText: /(^|[^0-9])10(\.00)? SLVB/ }).click();
    await until("the stake coming back", async () => (await detail.getByText(/^Comes back to this computer in /).count()) > 0);
    await shootBoth(page, "earn-helper-take-back");
    assert.deepEqual(problems, []);
  });
});

describe("helper nodes in light mode", () => {
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    bridge = await startBridge();
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreThroughWizard(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
  });

  it("says why helpers are closed and shows no placeholder", async () => {
    const list = await ok(bridge, "helper_nodes");
    assert.equal(list.available, false);
    assert.match(list.reason, /needs the built-in node/);
    assert.equal((await ok(bridge, "helper_setup")).available, false);
    await page.getByRole("navigation").getByRole("button", { name: "Earn" }).click();
    await page.getByRole("heading", { name: "Earn by staking" }).waitFor();
    await page.getByText("Nothing staked.").waitFor();
    assert.equal(await page.getByText("Opens in a later version").count(), 0);
    assert.equal(await page.getByRole("button", { name: "+ Run a helper node" }).count(), 0);
    assert.equal(await page.getByRole("alert").count(), 0);
    assert.deepEqual(problems, []);
  });
});
