// The other coins in the page over real servers (the own coin's peer a
// test node, as the coins sync in a full node's loops): Debian's litecoind on
// regtest as the Litecoin wallet's peer pays the address the Litecoin
// Receive screen shows, and the payment shows on the coin's page and in
// Home's activity. A send is refused by the wallet itself for want of a
// price (the bridge has no price service); past that the wallet's answers
// are scripted: the review, the approval, a payment that waits 24 hours and
// its cancel. Monero's first screen asks where to start looking, and the key
// export of Settings' Monero panel shows its warnings. Each new screen goes
// through the checks the walk runs (axe in both themes, the layout at both
// sizes, the texts) in every language, and outside text shows as text only.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setAdvanced } from "./flows.mjs";
import { command, contactSheetOfAll, faultReport, LANGUAGE_CODES, launch, openPage, restoreInPage, screenFaults, spawnTied, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const HOSTILE = "<img src=x onerror=__pwned=1>{1}";
// Markup in a note the review shows (the text checks would count a "{1}"
// there as a placeholder the page left unfilled).
const MARKUP = "<b>Fee</b> <img src=x onerror=__pwned=1>";

// A port nobody listens on right now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// litecoind on regtest in its own folder, with the block filters a light
// wallet asks its peer for, and its RPC.
async function startLitecoind(folder) {
  mkdirSync(folder, { recursive: true });
  const [rpcPort, p2pPort] = [await freePort(), await freePort()];
  const child = spawnTied(
    "/usr/bin/litecoind",
    [
      "-regtest",
      "-server",
      "-listen=1",
      `-bind=127.0.0.1:${p2pPort}`,
      "-dnsseed=0",
      "-connect=0",
      "-upnp=0",
      "-printtoconsole=0",
      `-datadir=${folder}`,
      "-rpcbind=127.0.0.1",
      "-rpcallowip=127.0.0.1",
      `-rpcport=${rpcPort}`,
      "-rpcuser=slvb",
      "-rpcpassword=page",
      "-fallbackfee=0.0001",
      "-blockfilterindex=1",
      "-peerblockfilters=1",
      "-minrelaytxfee=0.00001",
      "-txindex=1",
    ],
    { stdio: "ignore" },
  );
  const auth = `Basic ${Buffer.from("slvb:page").toString("base64")}`;
  const ask = async (method, params = []) => {
    const r = await fetch(`http://127.0.0.1:${rpcPort}/`, {
      method: "POST",
      headers: { authorization: auth, "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "1.0", id: 1, method, params }),
    });
    const body = await r.json();
    if (body.error) throw new Error(`${method}: ${body.error.message}`);
    return body.result;
  };
  await until("litecoind's RPC", () => {
    if (child.exitCode !== null) throw new Error(`litecoind ended with ${child.exitCode}`);
    return ask("getblockchaininfo").then(() => true, () => false);
  }, 60);
  await ask("createwallet", ["miner"]);
  const miner = await ask("getnewaddress", ["", "bech32"]);
  const node = {
    p2pPort,
    ask,
    // Mines `n` blocks and waits for the block filters to reach them.
    async mine(n) {
      await ask("generatetoaddress", [n, miner]);
      const tip = await ask("getblockcount");
      await until("the block filter index", async () => {
        const info = await ask("getindexinfo");
        const f = info["basic block filter index"];
        return f && f.synced && f.best_block_height === tip;
      }, 60);
    },
    async stop() {
      await ask("stop").catch(() => undefined);
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
  return node;
}

describe("the coins' screens", () => {
  let folder;
  let node;
  let peer;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  const faults = [];
  const check = async (name) => faults.push(...(await screenFaults(page, name, { code: "en" })));
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-coins-"));
    node = await startLitecoind(join(folder, "litecoind"));
    await node.mine(101);
    // The coins sync in the loops of a full node's core: the own coin's
    // peer is a test node.
    peer = await startNode(join(folder, "peer"));
    const port = await peer.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_LTC: "1", SOLVENBY_LTC_PEER: `127.0.0.1:${node.p2pPort}`, SOLVENBY_XMR: "1", SOLVENBY_BTC: "1" });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(20000);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    contactSheetOfAll();
    await node?.stop();
    await peer?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("receives litecoin at the address its Receive screen shows", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    const line = page.getByRole("button", { name: "Open Litecoin" });
    await line.waitFor();
    await line.click();
    await page.getByRole("heading", { name: "Litecoin", level: 1 }).waitFor();
    await until("the Litecoin wallet running", async () => (await page.getByText("In your wallet (only your keys can move it)").count()) > 0, 120);
    await check("coin-ltc-page");
    await page.getByRole("button", { name: "Receive LTC" }).click();
    const address = page.getByTestId("coin-receive-address");
    await address.waitFor();
    const text = (await address.innerText()).trim();
    assert.match(text, /^rltc1/);
    assert.equal(await page.getByRole("button", { name: "LTC", pressed: true }).count(), 1);
    await check("coin-ltc-receive");
    await node.ask("sendtoaddress", [text, 1.25]);
    await node.mine(6);
    // The payment on Home's activity, among the own coin's rows.
    await page.locator("nav.sidebar .tabs button").first().click();
    const row = page.locator('ul.history li[data-coin="LTC"]');
    await until("the payment in Home's activity", async () => (await row.count()) > 0 && /Received 1\.25 LTC/.test(await row.first().innerText()), 120).catch(async (e) => {
      const status = await command(bridge, "ltc_status");
      const history = await command(bridge, "ltc_history", { limit: 5 });
      throw new Error(`${e.message}; ltc_status ${JSON.stringify(status)}; ltc_history ${JSON.stringify(history)}`);
    });
    await page.getByRole("button", { name: "Open Litecoin" }).click();
    const item = page.locator(".coin-history li").first();
    await until("the payment on the coin's page", async () => (await item.count()) > 0 && /Confirmed \(\d+ blocks\)/.test(await item.innerText()), 60);
    assert.match(await item.innerText(), /Received 1\.25 LTC/);
    assert.deepEqual(problems, []);
  });

  it("sends litecoin through its review and the 24-hour wait, with refusals and outside text as text", async () => {
    await page.getByRole("button", { name: "Send LTC" }).click();
    const form = page.locator('form.card[data-coin="LTC"]');
    await form.waitFor();
    await check("coin-ltc-send");
    // A refused address: the wallet's sentence, shown as it came.
    await form.getByLabel("Their litecoin address").fill(HOSTILE);
    await form.getByLabel("Amount").fill("0.1");
    await form.getByRole("button", { name: "Review send" }).click();
    const refusal = (await command(bridge, "prepare_ltc_send", { address: HOSTILE, amount: "0.1", feePerVbyte: null })).err;
    assert.ok(refusal);
    await until("the refusal", async () => (await form.getByRole("alert").count()) > 0);
    // The wallet's sentence as the page words it (its first letter and stop).
    const said = (await form.getByRole("alert").innerText()).trim();
    assert.equal(said.toLowerCase().replace(/\.$/, ""), refusal.toLowerCase().replace(/\.$/, ""));
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator("form img").count(), 0);
    // Advanced mode's fee rate: only a whole number above 0, or empty.
    await setAdvanced(page, true);
    const to = await node.ask("getnewaddress", ["", "bech32"]);
    await form.getByLabel("Their litecoin address").fill(to);
    await form.getByLabel("Fee rate (lit/vB)").fill("2.5");
    await form.getByRole("button", { name: "Review send" }).click();
    await form.getByText("Enter the fee as a whole number of lit/vB, or leave it empty.").waitFor();
    await form.getByLabel("Fee rate (lit/vB)").fill("");
    await setAdvanced(page, false);
    // The wallet prices a payment before it builds it: without a price
    // (this test has no price service) it refuses, in its own words, and the
    // form stays as it was.
    const noPrice = (await command(bridge, "prepare_ltc_send", { address: to, amount: "0.1", feePerVbyte: null })).err;
    assert.ok(noPrice);
    await form.getByRole("button", { name: "Review send" }).click();
    await until("the refusal", async () => (await form.getByRole("alert").innerText().catch(() => "")).toLowerCase().includes(noPrice.toLowerCase().replace(/\.$/, "").slice(0, 40)));
    assert.equal(await form.getByLabel("Their litecoin address").inputValue(), to);

    // From here the wallet's answers are scripted: the review, the
    // approval and a payment that must wait, with outside text in them.
    const asked = [];
    const reply = (name, answer) =>
      page.route(`**/ipc/${name}`, async (route) => {
        asked.push({ name, args: route.request().postData() });
        await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(typeof answer === "function" ? answer() : answer) });
      });
    const preview = { address: to, amount: "0.1", fee: "0.0200", total: "0.1200", new_recipient: true, needs_wait: false, fee_per_vbyte: 2, high_fee: true, price_note: null, fee_note: MARKUP, lookalike_of: null };
    await reply("prepare_ltc_send", () => ({ ok: preview }));
    await reply("cancel_ltc_send", { ok: null });
    const txid = "ab".repeat(32);
    await reply("confirm_ltc_send", { ok: txid });
    await form.getByRole("button", { name: "Review send" }).click();
    const review = page.locator('.step[data-coin="LTC"]');
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    const reviewed = await review.innerText();
    assert.match(reviewed, new RegExp(`You are sending 0\\.1 LTC to ${to}\\. With the network fee of 0\\.0200 LTC, 0\\.1200 LTC will leave your wallet\\.`));
    assert.match(reviewed, /The network fee is 0\.0200 LTC, more than a tenth of what you are sending\./);
    assert.match(reviewed, /You have not sent to this address before\./);
    // The fee note is outside text: shown as it came, never as markup.
    assert.equal(await review.getByText(MARKUP, { exact: true }).count(), 1);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await review.locator("img").count(), 0);
    await check("coin-ltc-review");
    // Going back cancels what was prepared.
    await review.getByRole("button", { name: "Go back" }).click();
    await until("the cancel", () => asked.some((a) => a.name === "cancel_ltc_send"));
    await form.getByRole("button", { name: "Review send" }).click();
    await review.getByRole("button", { name: "Send now" }).click();
    const sent = page.getByText(/^Sent\. It is on its way to the Litecoin network: /);
    await sent.waitFor();
    assert.equal((await sent.innerText()).trim(), `Sent. It is on its way to the Litecoin network: ${"ab".repeat(4)}\u2026${"ab".repeat(4)}`);
    // The form is cleared for the next payment.
    assert.equal(await form.getByLabel("Their litecoin address").inputValue(), "");

    // A large payment to a new address waits 24 hours: it is scheduled,
    // listed, and cancelled by the one command for every coin's payment.
    preview.needs_wait = true;
    preview.high_fee = false;
    preview.fee_note = null;
    const readyAt = Math.floor(Date.now() / 1000) + 86400;
    const waiting = { id: 7, address: to, amount: "0.1", ready_at: readyAt, ready: false, price_note: null };
    let listed = [];
    await reply("ltc_scheduled", () => ({ ok: listed }));
    await reply("schedule_ltc_send", () => {
      listed = [waiting];
      return { ok: waiting };
    });
    await reply("cancel_btc_scheduled", () => {
      listed = [];
      return { ok: null };
    });
    await form.getByLabel("Their litecoin address").fill(to);
    await form.getByLabel("Amount").fill("0.1");
    await form.getByRole("button", { name: "Review send" }).click();
    const wait = page.locator('.step[data-coin="LTC"]');
    await wait.getByRole("heading", { name: "This payment waits 24 hours" }).waitFor();
    await check("coin-ltc-wait");
    await wait.getByRole("button", { name: "Wait 24 hours, then send" }).click();
    await page.getByText(/^Scheduled\. 0\.1 LTC can be sent from .+; it will be under "Litecoin payments waiting"\.$/).waitFor();
    const list = page.getByRole("region", { name: "Litecoin payments waiting" });
    await list.waitFor();
    assert.match(await list.innerText(), new RegExp(`0\\.1 LTC to ${to} · can be sent from `));
    await check("coin-ltc-scheduled");
    await list.getByRole("button", { name: "Cancel this payment" }).click();
    await list.waitFor({ state: "detached" });
    const cancel = asked.find((a) => a.name === "cancel_btc_scheduled");
    assert.deepEqual(JSON.parse(cancel.args), { id: 7 });
    for (const name of ["prepare_ltc_send", "cancel_ltc_send", "confirm_ltc_send", "ltc_scheduled", "schedule_ltc_send", "cancel_btc_scheduled"]) await page.unroute(`**/ipc/${name}`);
    assert.deepEqual(problems, []);
  });

  it("asks Monero where to start looking", async () => {
    await page.locator("nav.sidebar .tabs button").first().click();
    const line = page.getByRole("button", { name: "Open Monero" });
    if ((await line.count()) === 0) await until("the Monero line", async () => (await line.count()) > 0, 30);
    await line.click();
    await page.getByRole("heading", { name: "Monero", level: 1 }).waitFor();
    const find = page.getByRole("group", { name: "Find your XMR" });
    if ((await find.count()) > 0) {
      await find.getByLabel("No, only in Solvenby").check();
      await find.getByLabel("About when did you make this wallet?").fill("2026-10");
      await check("coin-xmr-find");
      await find.getByRole("button", { name: "Start looking" }).click();
      await find.waitFor({ state: "detached" });
      const settings = (await command(bridge, "xmr_settings")).ok;
      assert.equal(settings.start?.chosen, true);
    }
    await check("coin-xmr-page");
    // While the first scan runs the wallet gives no new address: its
    // sentence shows on the receive card.
    const receive = await command(bridge, "xmr_receive");
    await page.getByRole("button", { name: "Receive XMR" }).click();
    const card = page.locator('.receive[data-coin="XMR"]');
    if (receive.ok) await page.getByTestId("coin-receive-address").waitFor();
    else await card.getByText(receive.err, { exact: false }).waitFor();
    await check("coin-xmr-receive");
    assert.deepEqual(problems, []);
  });

  it("gets Bitcoin ready before its first address, asking again while it is not done", async () => {
    // Bitcoin has no peer here: its preparation and address are scripted.
    const asked = [];
    const answers = [
      { ok: { checked: 1200, of_about: 4800, secs_left: 45 } },
      { ok: { checked: 3600, of_about: 4800, secs_left: 2 * 3600 } },
      { err: HOSTILE },
    ];
    await page.route("**/ipc/btc_getting_ready", async (route) => {
      asked.push(Date.now());
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answers[Math.min(asked.length - 1, answers.length - 1)]) });
    });
    const refusal = "The Bitcoin light client isn't running.";
    await page.route("**/ipc/btc_receive", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ err: refusal }) }));
    try {
      await page.locator("nav.sidebar .tabs button").nth(1).click();
      await page.getByRole("button", { name: "BTC" }).click();
      await page.getByRole("tab", { name: "Receive" }).click();
      const ready = page.locator(".getting-ready");
      await ready.getByRole("heading", { name: "Getting Bitcoin ready for your new wallet" }).waitFor().catch(async (e) => {
        throw new Error(`${e.message}; asked ${asked.length}; the screen says: ${await page.locator("main.content").innerText()}`);
      });
      await ready.getByText("1200 of 4800 blocks checked").waitFor();
      await ready.getByText("about 1 minute left").waitFor();
      await check("coin-btc-getting-ready");
      await ready.getByText("3600 of 4800 blocks checked").waitFor();
      await ready.getByText("about 2 hours left").waitFor();
      // A failed preparation leaves the progress view; the address's own
      // refusal shows on the receive card, and outside text stays text.
      const card = page.locator('.receive[data-coin="BTC"]');
      await card.getByText(refusal, { exact: false }).waitFor();
      assert.equal(await ready.count(), 0);
      assert.equal(asked.length, 3);
      // Each question came about 2 s after the answer before it.
      assert.ok(asked[1] - asked[0] >= 1900 && asked[2] - asked[1] >= 1900, String(asked));
    } finally {
      await page.unroute("**/ipc/btc_getting_ready");
      await page.unroute("**/ipc/btc_receive");
    }
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  });

  it("shows the coin panels in Settings' advanced mode, and the key export's form", async () => {
    await setAdvanced(page, true);
    await page.locator("nav.sidebar > button").nth(1).click();
    await page.locator("section.settings [role=tab][data-section=coins]").click();
    const monero = page.getByRole("region", { name: "Monero" });
    await monero.getByRole("button", { name: "Export Monero keys…" }).click();
    const exportForm = page.getByRole("group", { name: "Export Monero keys" });
    // The screen can't be kept out of screenshots here: the page says so.
    await exportForm.getByText("This computer can't stop screenshots of this screen.", { exact: false }).waitFor();
    await exportForm.getByLabel("Your wallet password").fill(PASSWORD);
    await exportForm.getByLabel(/^Everything/).check();
    const show = exportForm.getByRole("button", { name: "Show" });
    assert.equal(await show.isDisabled(), true);
    await exportForm.getByLabel("I understand, and nobody can see my screen").check();
    assert.equal(await show.isDisabled(), false);
    await check("settings-coins-export");
    await exportForm.getByLabel(/^View-only/).check();
    await show.click();
    const keys = page.getByRole("group", { name: "Your view-only Monero export" });
    await keys.waitFor();
    assert.equal(await keys.getByText("Private spend key").count(), 0);
    // Printing and saving the page are blocked while keys show.
    const blocked = await page.evaluate(() => {
      const e = new KeyboardEvent("keydown", { key: "p", ctrlKey: true, bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(blocked, true);
    await keys.getByRole("button", { name: "Done, hide them" }).click();
    await keys.waitFor({ state: "detached" });
    assert.equal(await page.locator(".xmr-export").count(), 0);
    await setAdvanced(page, false);
    assert.deepEqual(problems, []);
  });

  it("passes the checks on the coin screens in every language", async () => {
    for (const code of LANGUAGE_CODES.filter((c) => c !== "en")) {
      const other = await openPage(browser, bridge, { storage: { "solvenby.language": code } });
      const p = other.page;
      p.setDefaultTimeout(20000);
      const look = async (name) => faults.push(...(await screenFaults(p, name, { code })));
      try {
        // The way by the page's structure, the same in every language.
        for (const coin of ["LTC", "XMR"]) {
          await p.locator(`section.coins button[data-coin="${coin}"]`).click();
          const coinPage = p.locator(`section.coin-page[data-coin="${coin}"]`);
          await coinPage.waitFor();
          await look(`coin-${coin.toLowerCase()}-page`);
          await coinPage.locator(".actions button").nth(1).click();
          await p.locator(`.receive[data-coin="${coin}"] :is([data-testid=coin-receive-address], [role=alert])`).waitFor();
          await look(`coin-${coin.toLowerCase()}-receive`);
          await p.locator(`.coin-chips button[data-coin="${coin}"]`).waitFor();
          await p.locator("[role=tablist] [role=tab]").first().click();
          await p.locator(`form.card[data-coin="${coin}"]`).waitFor();
          await look(`coin-${coin.toLowerCase()}-send`);
          await p.locator("nav.sidebar .tabs button").first().click();
        }
      } finally {
        await other.context.close();
      }
      assert.deepEqual(other.problems, [], code);
    }
    const report = faultReport(faults);
    assert.deepEqual(report, []);
  });
});
