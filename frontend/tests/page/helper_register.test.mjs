// Registering the wallet's own helper node in the page, against a full node
// with a mining peer: the self-stake is made through the bridge, the record
// in the set-up screen. While the record waits for its block the form gives
// way to the sent note; once the record is in a block, the note gives way
// to the registered helper.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, startBridge, startNode, until } from "./harness.mjs";
import { restoreThroughWizard } from "./flows.mjs";

const WORDS = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const PASSWORD = "correct horse battery";

async function ok(bridge, cmd, args = {}) {
  const reply = await command(bridge, cmd, args);
  assert.ok(!("err" in reply), `${cmd}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

describe("registering a helper node in the page", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let address;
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

  // One block with what waits in the peer's pool, once it got there.
  const mineSent = async () => {
    await until("the transaction at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${address}`);
  };

  it("gives the form way to the sent note, and the note to the registered helper once the record is in a block", async () => {
    await node.ask(`generatetoaddress 140 ${address}`);
    await until("enough to spend for a helper", async () => Number((await ok(bridge, "staking_info")).spendable) >= 115);
    // The set-up is open from before the self-stake: the payout box fills
    // with the address the stake chose as the registration step opens.
    await page.getByRole("navigation").getByRole("button", { name: "Earn" }).click();
    await page.getByRole("button", { name: "+ Run a helper node" }).click();
    await page.getByRole("heading", { name: "Run a helper node" }).waitFor();
    await ok(bridge, "prepare_helper_stake", { amount: "100", runsOn: "this_computer", password: null });
    await ok(bridge, "confirm_staking");
    await mineSent();
    await until("the helper ready to register", async () => (await ok(bridge, "helper_setup")).mine?.stage === "ready to register");

    const setup = page.locator(".helper-setup");
    const nameBox = setup.getByLabel("Helper name");
    await nameBox.waitFor({ timeout: 20000 });
    const payoutBox = setup.getByLabel("Commission paid to");
    const payout = await ok(bridge, "helper_payout_address");
    assert.ok(payout, "no payout address after the self-stake");
    await until("the payout box filled", async () => (await payoutBox.inputValue()) === payout);
    await nameBox.fill("Oak");
    await setup.getByLabel("Commission (%)").fill("2.5");
    // An emptied box is said as empty, not as a wrong address.
    await payoutBox.fill("");
    await setup.getByRole("button", { name: "Register", exact: true }).click();
    await setup.getByText("Choose where your commission is paid.").waitFor();
    await payoutBox.fill(payout);
    await setup.getByRole("button", { name: "Register", exact: true }).click();
    await setup.getByRole("button", { name: "Confirm", exact: true }).click();
    const sentNote = setup.getByText("Sent. It takes effect once the network confirms it.");
    await sentNote.waitFor();
    assert.equal(await nameBox.count(), 0, "the register form stayed while its record waited");
    assert.equal(await setup.getByRole("button", { name: "Register", exact: true }).count(), 0);

    await mineSent();
    await until("the helper registered", async () => (await ok(bridge, "helper_setup")).mine?.registered === true);
    await setup.getByRole("button", { name: "Retire helper" }).waitFor({ timeout: 20000 });
    assert.equal(await sentNote.count(), 0, "the sent note outlived its block");
    assert.equal(await nameBox.count(), 0);
    assert.deepEqual(problems, []);
  });
});
