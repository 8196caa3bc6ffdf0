// Bitcoin in the page over the real wallet: a new wallet's Bitcoin light
// client syncs from the scripted Bitcoin peer (a small regtest chain of
// headers, filters and blocks on loopback). While the peer holds its
// headers back, the Receive screen shows the wallet getting ready; once it
// lets them through, the screen shows the wallet's own address, and a
// payment to that address mined into the peer's chain shows as received on
// Home and on the coin's page. Home's lines cut its amount to two
// decimals (the full one is the line's tooltip); the page's balance shows
// every decimal.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, screenFaults, spawnTied, startBridge, startNode, until, within } from "./harness.mjs";

const PASSWORD = "correct horse battery";

// The scripted Bitcoin peer, holding header requests until released; each
// line sent gets one line back.
async function startBitcoinPeer() {
  const child = spawnTied(process.env.SOLVENBY_TEST_BTC_PEER, ["--hold", "12"], { stdio: ["pipe", "pipe", "inherit"] });
  const rl = createInterface({ input: child.stdout });
  const lines = [];
  const waiting = [];
  rl.on("line", (l) => (waiting.length ? waiting.shift()(l) : lines.push(l)));
  const next = () => within("the Bitcoin peer's line", new Promise((resolve) => (lines.length ? resolve(lines.shift()) : waiting.push(resolve))));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const first = await Promise.race([next(), exited.then((code) => `ended with ${code}`)]);
  const m = /^peer (\S+)$/.exec(first);
  if (!m) throw new Error(`the Bitcoin peer said ${first}`);
  return {
    address: m[1],
    async ask(line) {
      child.stdin.write(line + "\n");
      const answer = await next();
      if (answer.startsWith("error ")) throw new Error(`${line}: ${answer}`);
      return answer.split(" ");
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

describe("Bitcoin over the scripted Bitcoin peer", () => {
  let folder;
  let node;
  let btcPeer;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  const seen = { ready: [], receive: 0 };
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-bitcoin-"));
    btcPeer = await startBitcoinPeer();
    // The coins sync in the loops of a full node's core: the own coin's
    // peer is a test node.
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_BTC: "1",
      SOLVENBY_BTC_PEER: btcPeer.address,
    });
    // A new wallet, made and checked through the commands: Bitcoin gets
    // ready only for a wallet made now.
    assert.deepEqual(await command(bridge, "create_wallet", { password: PASSWORD }), { ok: null });
    const words = (await command(bridge, "backup_words")).ok;
    const quiz = (await command(bridge, "backup_quiz")).ok;
    assert.deepEqual(await command(bridge, "confirm_backup", { answers: quiz.map((n) => words[n - 1]) }), { ok: true });
    const status = (await command(bridge, "status")).ok;
    assert.deepEqual(await command(bridge, "set_preferences", { preferences: { ...status.preferences, chosen: true } }), { ok: null });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(20000);
    page.on("response", async (r) => {
      if (r.url().endsWith("/ipc/btc_getting_ready")) seen.ready.push(await r.json().catch(() => null));
      if (r.url().endsWith("/ipc/btc_receive")) seen.receive += 1;
    });
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await btcPeer?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("gets Bitcoin ready, then shows the wallet's address, and a payment to it arrives", async () => {
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.locator("nav.sidebar .tabs button").nth(1).click();
    await page.getByRole("button", { name: "BTC" }).click();
    await page.getByRole("tab", { name: "Receive" }).click();
    // The peer holds its headers: the wallet's first sync is under way.
    const ready = page.locator(".getting-ready");
    await ready.getByRole("heading", { name: "Getting Bitcoin ready for your new wallet" }).waitFor().catch(async (e) => {
      throw new Error(`${e.message}; btc_getting_ready said ${JSON.stringify(seen.ready)}; the screen says: ${await page.locator("main.content").innerText()}`);
    });
    await ready.getByText("Your address appears here when it is done. You can leave this screen: it carries on.").waitFor();
    await ready.getByText(/^\d+ of \d+ blocks checked$/).waitFor();
    await ready.locator("progress").waitFor();
    const progress = seen.ready.find((r) => r?.ok);
    assert.ok(progress, JSON.stringify(seen.ready));
    assert.ok(progress.ok.checked <= progress.ok.of_about && progress.ok.secs_left >= 5, JSON.stringify(progress));
    // Meanwhile the address is not given out.
    assert.equal(seen.receive, 0);
    assert.match((await command(bridge, "btc_receive")).err, /still getting ready/);
    await screenFaults(page, "coin-btc-getting-ready-peer", { code: "en", shots: false }).then((faults) => assert.deepEqual(faults, []));

    // The peer lets the headers through: the first sync ends, the view
    // asks for the address once, and shows the wallet's own.
    await btcPeer.ask("release");
    const address = page.getByTestId("coin-receive-address");
    await address.waitFor({ timeout: 90000 }).catch(async (e) => {
      throw new Error(`${e.message}; btc_getting_ready said ${JSON.stringify(seen.ready.slice(-3))}; btc_status ${JSON.stringify(await command(bridge, "btc_status"))}`);
    });
    const text = (await address.innerText()).trim();
    assert.match(text, /^bcrt1[02-9ac-hj-np-z]+$/);
    assert.equal(await page.locator(".getting-ready").count(), 0);
    assert.deepEqual(seen.ready.at(-1), { ok: null });
    assert.equal(seen.receive, 1);
    await page.getByRole("img", { name: "QR code of your bitcoin address" }).waitFor();

    // A payment to that address, mined into the peer's chain with five
    // blocks above it. The client asks the peer again when it next wakes
    // (every 30 s at the tip).
    const [, txid, height] = await btcPeer.ask(`pay ${text} 114999859`);
    assert.match(txid, /^[0-9a-f]{64}$/);
    assert.equal(Number(height), 13);
    await page.locator("nav.sidebar .tabs button").first().click();
    const row = page.locator('ul.history li[data-coin="BTC"]');
    await until("the payment in Home's activity", async () => (await row.count()) > 0 && /Received 1\.14999859 BTC/.test(await row.first().innerText()), 120).catch(async (e) => {
      const status = await command(bridge, "btc_status");
      const history = await command(bridge, "btc_history", { limit: 5 });
      throw new Error(`${e.message}; btc_status ${JSON.stringify(status)}; btc_history ${JSON.stringify(history)}; Home says: ${await page.locator("main.content").innerText()}`);
    });
    // Home's line shows every decimal too, as the coin's page does.
    const line = page.getByRole("button", { name: "Open Bitcoin" });
    await until("Bitcoin's home line", async () => /1\.14999859 BTC/.test(await line.innerText()), 30);
    // The coin's page: the balance in full and the payment, in the peer's
    // block.
    await line.click();
    await page.getByRole("heading", { name: "Bitcoin", level: 1 }).waitFor();
    await until("the balance on the coin's page", async () => /^1\.14999859 BTC\s+price not available yet$/.test((await page.locator(".coin-page .big").first().innerText()).trim()), 30);
    const item = page.locator(`.coin-history li[data-txid="${txid}"]`);
    await until("the payment on the coin's page", async () => (await item.count()) > 0 && /Confirmed \(6 blocks\)/.test(await item.innerText()), 30);
    assert.match(await item.innerText(), /Received 1\.14999859 BTC/);
    assert.deepEqual(problems, []);
  });
});
