// A chain whose next block waits for stake votes, read 40 minutes after its
// newest block. A wallet stakes three times on a full node beside a mining
// peer, so that the regtest voting opens and every block needs the votes of
// all three stakes; once the chain has gone on under its votes that wallet
// is closed (its bridge stopped), and the peer's next block waits. A second
// wallet with no stake, on its own full node and with its clock 40 minutes
// ahead (past the old half-hour stall mark, short of the hour a block may
// wait for votes), reads the chain: the sidebar's network line says which
// block waits for how many votes and from when one may come without them,
// and no note calls the chain stalled.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, restoreInPage, startBridge, startNode, until } from "./harness.mjs";

const STAKER = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const READER = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
// The regression-test network's stake age, stake snapshots and longest
// wait for votes.
const STAKE_AGE = 20;
const SNAPSHOT = 10;
const VOTE_WAIT = 3600;
const AHEAD_SECONDS = 40 * 60;

// The answer of a command, failing on its error.
async function ok(bridge, cmd, args = {}) {
  const reply = await command(bridge, cmd, args);
  assert.ok(!("err" in reply), `${cmd}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

describe("a chain waiting for stake votes past the old half-hour mark", () => {
  let folder;
  let node;
  let port;
  let staker;
  let reader;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    port = await node.ask("getlisteningport");
    browser = await launch();
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await staker?.stop();
    await reader?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  // One block, once the latest has the votes it needs: the peer refuses to
  // build one before.
  const mineOne = async (address) => {
    const before = await node.ask("getblockcount");
    await until(`the block after ${before}`, async () => {
      try {
        await node.ask(`generatetoaddress 1 ${address}`);
        return true;
      } catch (e) {
        if (/waiting for stake votes/.test(String(e))) return false;
        throw e;
      }
    });
  };

  it("opens the voting with a wallet's three stakes, then closes that wallet", async () => {
    staker = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    const opened = await openPage(browser, staker);
    try {
      await restoreInPage(opened.page, STAKER, PASSWORD);
      const address = (await ok(staker, "receive")).address;
      await node.ask(`generatetoaddress 140 ${address}`);
      await until("enough to spend for three stakes", async () => Number((await ok(staker, "staking_info")).spendable) >= 31);
      const followed = async () => {
        const tip = await node.ask("getblockcount");
        await until(`the wallet at block ${tip}`, async () => (await ok(staker, "overview")).wallet_height === tip);
      };
      for (let i = 0; i < 3; i++) {
        await followed();
        await ok(staker, "prepare_stake", { amount: "10" });
        assert.match(await ok(staker, "confirm_staking"), /^[0-9a-f]{64}$/);
        await until("the stake at the peer", async () => (await node.ask("getrawmempool")).length > 0);
        await node.ask(`generatetoaddress 1 ${address}`);
      }
      // The stakes old enough and in a snapshot: from then on each block
      // carries their votes.
      const staked = await node.ask("getblockcount");
      const open = SNAPSHOT * Math.ceil((staked + STAKE_AGE + 1) / SNAPSHOT);
      await node.ask(`generatetoaddress ${open - staked} ${address}`);
      for (let i = 0; i < 3; i++) await mineOne(address);
      assert.equal((await node.ask("getstakeinfo")).voting_active, true);
      const tip = await node.ask("getblockcount");
      assert.equal((await node.ask(`getblock ${await node.ask(`getblockhash ${tip}`)}`)).votes, 3);
      await followed();
      assert.deepEqual(opened.problems, []);
    } finally {
      await opened.context.close();
    }
    await staker.stop();
    staker = null;
    // Votes on the tip cast before the close may still let one block
    // through; after it nobody votes, and the peer's next block waits.
    await node.ask("generate 1").catch((e) => assert.match(String(e), /waiting for stake votes/));
    await assert.rejects(node.ask("generate 1"), /waiting for stake votes/);
  });

  it("tells the wait 40 minutes on, and no stall", async () => {
    const tip = await node.ask("getblockcount");
    reader = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_TEST_CLOCK_AHEAD: String(AHEAD_SECONDS) });
    ({ page, context, problems } = await openPage(browser, reader));
    await restoreInPage(page, READER, PASSWORD);
    const overview = await until("the wallet at the waiting tip", async () => {
      const o = (await command(reader, "overview")).ok;
      return o?.chain_height === tip && o.wallet_height === tip ? o : null;
    });
    assert.deepEqual(overview.vote_wait, { block: tip + 1, votes: 0, needed: 3, from: overview.last_block_time + VOTE_WAIT });
    assert.equal(overview.no_block_minutes, null);
    assert.equal(overview.connection, "ok");

    const network = page.getByRole("region", { name: "Wallet status" }).locator("div", { has: page.getByText("Network", { exact: true }) }).locator("dd");
    const said = new RegExp(`^Waiting for stake votes on block ${tip + 1}: 0 of 3 so far; a block without them can come from .+$`);
    await until("the wait on the sidebar", async () => said.test((await network.innerText()).trim()));
    assert.equal(await page.locator('[data-banner="stuck"], [data-banner="noBlock"]').count(), 0);
    assert.deepEqual(problems, []);
  });
});
