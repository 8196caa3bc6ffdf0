// The other coins in the page over real servers (the own coin's peer a
// test node, as the coins sync in a full node's loops): Debian's litecoind on
// regtest as the Litecoin wallet's peer pays the address the Litecoin
// Receive screen shows, and the payment shows on the coin's page and in
// Home's activity. The price thread takes Litecoin's price from a loopback
// HTTPS host answering the price services' paths, so a send from the page
// goes through the real wallet: its review, going back, the approval (the
// bridge's scripted yes), litecoind taking it, mining it and seeing it
// received, and the page showing it sent with the balance in full; the
// speed-up offered while it waits for a block answers as scripted. Past that the wallet's answers
// are scripted: a review with outside text in it, a payment that waits 24
// hours and its cancel. Monero's first screen asks where to start looking,
// and the key export of Settings' Monero panel shows its warnings. Solana and Ethereum
// answer as scripted (neither network is reached here): their home lines,
// pages, receive and send, Ethereum's speed-up and cancel of a payment on
// its way, and their Settings panels. Each new screen goes
// through the checks the walk runs (axe in both themes, the layout at both
// sizes, the texts) in every language, and outside text shows as text only.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { LTC_PRICES, startLitecoind } from "./coinservers.mjs";
import { setAdvanced } from "./flows.mjs";
import { command, faultReport, LANGUAGE_CODES, launch, makePki, openPage, restoreInPage, screenFaults, startBridge, startHost, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const HOSTILE = "<img src=x onerror=__pwned=1>{1}";
// Markup in a note the review shows (the text checks would count a "{1}"
// there as a placeholder the page left unfilled).
const MARKUP = "<b>Fee</b> <img src=x onerror=__pwned=1>";

// Solana and Ethereum over scripted answers: the bridge reaches neither
// network here, so their statuses, histories and commands answer as the
// wallet would. Every answer can be changed by the test, and every question
// is kept with its arguments.
const SOL_ADDRESS = "7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV";
const SOL_TO = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const ETH_ADDRESS = `0x${"12".repeat(20)}`;
const ETH_TO = `0x${"34".repeat(20)}`;
const PAYMENT_ID = `0x${"cd".repeat(32)}`;
const QR = Array.from({ length: 21 }, (_, y) => Array.from({ length: 21 }, (_, x) => (x * y + x) % 3 === 0));

function otherCoinAnswers() {
  const scheduled = { list: [] };
  return {
    sol_status: { ok: { available: true, enabled: true, running: true, spendable: "2.5", not_spendable_yet: "0.00089088", sync: "ok", sync_words: "Checked by 3 Solana servers run by different companies.", price_usd: "180.50", price_fresh: true, network: "devnet" } },
    sol_history: {
      ok: {
        items: [
          { txid: "5".repeat(88), sent: "0", received: "1.5", fee: null, confirmations: 1, time: 1767000000, can_speed_up: false, failed: false, other: false, confirming: false },
          { txid: "6".repeat(88), sent: "0.000005", received: "0", fee: "0.000005", confirmations: 1, time: 1767000100, can_speed_up: false, failed: true, other: false, confirming: false },
        ],
        sync: "ok",
        sync_words: "Checked by Solana servers run by different companies.",
        incomplete: true,
        notes: [MARKUP],
      },
    },
    sol_scheduled: () => ({ ok: scheduled.list.filter((s) => s.coin === "SOL") }),
    sol_receive: { ok: { address: SOL_ADDRESS, qr: QR } },
    sol_settings: { ok: { enabled: true } },
    set_sol_settings: (args) => ({ ok: args.settings }),
    prepare_sol_send: (args) => ({ ok: { address: args.address, amount: args.amount, fee: "0.1", total: "0.6", new_recipient: true, needs_wait: false, high_fee: true, price_note: null, warning: MARKUP } }),
    confirm_sol_send: { ok: "4".repeat(88) },
    cancel_sol_send: { ok: null },
    btc_left_today: { ok: "48.99" },
    eth_status: {
      ok: {
        available: true, enabled: true, running: true, eth_spendable: "1.5", eth_confirming: "0.25", usdc_spendable: "100", usdc_confirming: "0", usdc_problem: null, waiting: 1,
        waiting_words: "A payment has been on its way for 3 minutes. It is handed to Ethereum's servers again every 2 minutes. If none of them has it after 15 minutes, it is dropped and its money counts as yours again.",
        sync: "ok", sync_words: "Checked by 3 Ethereum servers run by different companies.", delegation_warning: MARKUP, price_usd: "3000", price_fresh: true, network: "sepolia",
      },
    },
    eth_history: {
      ok: {
        items: [
          { id: PAYMENT_ID, asset: "USDC", direction: "sent", amount: "12.5", counterparty: ETH_TO, fee: "0.00042", fee_is_max: true, status: "waiting", status_words: "Waiting to go into a block", block: null, time: 1767000200, time_estimated: false, derived: false },
          { id: "balance-3", asset: "ETH", direction: "received", amount: "0.25", counterparty: null, fee: null, fee_is_max: false, status: "confirming", status_words: MARKUP, block: 7000, time: 1767000000, time_estimated: true, derived: true },
        ],
        sync: "ok", sync_words: "Checked by Ethereum servers run by different companies.", incomplete: false, notes: [],
      },
    },
    eth_waiting: { ok: [{ id: PAYMENT_ID, nonce: 4, asset: "USDC", amount: "12.5", to: ETH_TO, minutes: 3, cancelled: false, max_fee: "0.00042" }] },
    eth_scheduled: () => ({ ok: scheduled.list.filter((s) => s.coin === "ETH").map(({ coin, ...s }) => s) }),
    eth_receive: { ok: { address: ETH_ADDRESS, qr: QR } },
    eth_settings: { ok: { enabled: true } },
    set_eth_settings: (args) => ({ ok: args.settings }),
    prepare_eth_send: (args) => ({ ok: { asset: args.asset, address: args.address, amount: args.amount, fee: "0.00042", total: args.amount, new_recipient: false, needs_wait: false, high_fee: false, price_note: null, warning: null } }),
    confirm_eth_send: { ok: `0x${"ef".repeat(32)}` },
    cancel_eth_send: { ok: null },
    schedule_eth_send: (args) => {
      const view = { id: 11, address: args.address, amount: `${args.amount} ${args.asset}`, ready_at: Math.floor(Date.now() / 1000) + 86400, ready: false, price_note: null };
      scheduled.list.push({ coin: "ETH", ...view });
      return { ok: view };
    },
    cancel_btc_scheduled: (args) => {
      scheduled.list = scheduled.list.filter((s) => s.id !== args.id);
      return { ok: null };
    },
    prepare_eth_replace: (args) => ({
      ok: { id: args.id, kind: args.kind, asset: "USDC", amount: "12.5", to: ETH_TO, new_fee: "0.0021", extra_fee: "0.00168", asks_high_fee: !args.confirmHighFee, fee_cap: args.confirmHighFee ? null : "0.00084" },
    }),
    confirm_eth_replace: { ok: `0x${"9a".repeat(32)}` },
    cancel_eth_replace: { ok: null },
  };
}

// Answers the commands of `answers` on this page; returns the questions.
async function scriptOtherCoins(page, answers = otherCoinAnswers()) {
  const asked = [];
  for (const name of Object.keys(answers)) {
    await page.route(`**/ipc/${name}`, async (route) => {
      const args = JSON.parse(route.request().postData() || "{}");
      asked.push({ name, args });
      const answer = answers[name];
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(typeof answer === "function" ? answer(args) : answer) });
    });
  }
  return { asked, answers };
}

describe("the coins' screens", () => {
  let folder;
  let node;
  let peer;
  let prices;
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
    // The price services: one loopback host, the other coins' paths
    // unanswered.
    const pki = makePki(folder);
    prices = await startHost(pki);
    for (const [path, body] of LTC_PRICES) await prices.answer(path, 200, JSON.stringify(body));
    bridge = await startBridge({
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_LTC: "1",
      SOLVENBY_LTC_PEER: `127.0.0.1:${node.p2pPort}`,
      SOLVENBY_XMR: "1",
      SOLVENBY_BTC: "1",
      SOLVENBY_TEST_PRICE_HOST: prices.url(""),
      SOLVENBY_TEST_PRICE_CA: pki.ca,
    });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(20000);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    await peer?.stop();
    await prices?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("receives litecoin at the address its Receive screen shows", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    // A block of the own chain gives the wallet its clock, without which
    // it sends nothing.
    await peer.ask(`generatetoaddress 1 ${(await command(bridge, "receive")).ok.address}`);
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
    // Home's line values it at the price the price host gave.
    await until("the payment's dollar value", async () => /1\.25 LTC\s+about\s\$100\.00/.test(await page.getByRole("button", { name: "Open Litecoin" }).innerText()), 60);
    await page.getByRole("button", { name: "Open Litecoin" }).click();
    const item = page.locator(".coin-history li").first();
    await until("the payment on the coin's page", async () => (await item.count()) > 0 && /Confirmed \(\d+ blocks\)/.test(await item.innerText()), 60);
    assert.match(await item.innerText(), /Received 1\.25 LTC/);
    assert.deepEqual(problems, []);
  });

  it("sends litecoin to litecoind through its review, and through the 24-hour wait, with refusals and outside text as text", async () => {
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
    // More than can be spent: the page words the wallet's refusal from its
    // phrase, with the amounts in LTC, not from the wallet's English.
    await form.getByLabel("Amount").fill("100000");
    await form.getByRole("button", { name: "Review send" }).click();
    const short = form.getByRole("alert").filter({ hasText: "Not enough litecoin can be spent:" });
    await until("the refusal of more than can be spent", async () => (await short.count()) > 0, 30);
    assert.match((await short.innerText()).trim(), /^Not enough litecoin can be spent: 100,000(\.\d+)? LTC is needed, [\d.,]+ LTC can be spent now\.$/);
    // A real payment to litecoind. The review is the wallet's.
    await until("Litecoin's price", async () => (await command(bridge, "ltc_status")).ok?.price_usd, 60);
    await form.getByLabel("Amount").fill("0.1");
    await form.getByRole("button", { name: "Review send" }).click();
    const review = page.locator('.step[data-coin="LTC"]');
    await review.getByRole("heading", { name: "Check before you send" }).waitFor().catch(async (e) => {
      throw new Error(`${e.message}; the page says: ${await page.locator("main.content").innerText()}`);
    });
    const reviewed = await review.innerText();
    const summary = reviewed.match(new RegExp(`You are sending 0\\.1 LTC to ${to}\\. With the network fee of ([0-9.]+) LTC, ([0-9.]+) LTC will leave your wallet\\.`));
    assert.ok(summary, reviewed);
    const lits = (text) => Math.round(Number(text) * 1e8);
    assert.ok(lits(summary[1]) > 0, reviewed);
    assert.equal(lits(summary[2]) - lits(summary[1]), lits("0.1"));
    assert.match(reviewed, /You have not sent to this address before\./);
    await check("coin-ltc-review");
    // Going back cancels what was prepared.
    const cancelled = page.waitForResponse((r) => r.url().endsWith("/ipc/cancel_ltc_send"));
    await review.getByRole("button", { name: "Go back" }).click();
    assert.deepEqual(await (await cancelled).json(), { ok: null });
    // Where today's dollar limit, not the balance, caps a payment (the
    // limit's figures scripted, the wallet's payments real), the form offers
    // what the limit takes and says so, and Send all asks the wallet for a
    // payment of half, reads its fee, and sends the most the limit takes
    // with twice that fee kept aside: the review shows the amount in the box
    // and the whole leaving the wallet stays within the limit.
    const safetyNow = (await command(bridge, "safety_info")).ok;
    const limited = { ...safetyNow, usd: { ...safetyNow.usd, left_today: "20.00", more_from: null, rates: [{ asset: "LTC", rate: "80.00", today: "0", note: null, note_phrase: null }] } };
    await page.route("**/ipc/safety_info", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: limited }) }));
    await form.getByText("You can send up to 0.24984376 LTC, less the network fee: today's limit.").waitFor({ timeout: 20000 });
    const prepared = [];
    const onRequest = (r) => r.url().endsWith("/ipc/prepare_ltc_send") && prepared.push(JSON.parse(r.postData() || "{}"));
    page.on("request", onRequest);
    await form.getByRole("button", { name: "Send all" }).click();
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    page.off("request", onRequest);
    assert.equal(prepared.length, 2, JSON.stringify(prepared));
    assert.equal(prepared[0].amount, "0.12492188");
    const most = prepared[1].amount;
    const whole = (await review.innerText()).match(new RegExp(`You are sending ${most.replace(".", "\\.")} LTC to ${to}\\. With the network fee of ([0-9.]+) LTC, ([0-9.]+) LTC will leave your wallet\\.`));
    assert.ok(whole, await review.innerText());
    assert.ok(lits(whole[2]) <= lits("0.24984376") && lits(most) < lits("0.24984376"), whole[0]);
    await review.getByRole("button", { name: "Go back" }).click();
    assert.equal(await form.getByLabel("Amount").inputValue(), most);
    await page.unroute("**/ipc/safety_info");
    await form.getByText(/^You can send up to [\d.,]+ LTC$/).waitFor({ timeout: 20000 });
    await form.getByLabel("Amount").fill("0.1");
    await form.getByRole("button", { name: "Review send" }).click();
    const answer = page.waitForResponse((r) => r.url().endsWith("/ipc/confirm_ltc_send"));
    await review.getByRole("button", { name: "Send now" }).click();
    const txid = (await (await answer).json()).ok;
    assert.match(String(txid), /^[0-9a-f]{64}$/);
    const sent = page.getByText(/^Sent\. It is on its way to the Litecoin network: /);
    await sent.waitFor();
    assert.equal((await sent.innerText()).trim(), `Sent. It is on its way to the Litecoin network: ${txid.slice(0, 8)}\u2026${txid.slice(-8)}`);
    // The form is cleared for the next payment.
    assert.equal(await form.getByLabel("Their litecoin address").inputValue(), "");
    // Its change can go once the payment is in a block: the form says how
    // much, and when that usually is.
    const changeThen = form.locator('[data-part="change-then"]');
    await changeThen.waitFor({ timeout: 30000 });
    assert.match((await changeThen.innerText()).trim(), /^[\d.,]+ LTC more can be sent once your own payment is in a block: it comes back to you as change\. A Litecoin block comes about every 3 minutes\.$/);
    // litecoind takes it. While it waits for a block, its line on the
    // coin's page offers a speed-up once the swap book marks it: here the
    // mark is put on the wallet's own history, and the speed-up's answers
    // are scripted, a refusal and then a replacement that waits on the
    // approval.
    await until("the payment in litecoind's mempool", async () => (await node.ask("getrawmempool")).includes(txid), 60);
    const speedAsked = [];
    const speedRefusal = "This wallet has no record of sending that payment, so it can't speed it up.";
    let speedAnswer = { err: speedRefusal };
    let approve = () => undefined;
    await page.route("**/ipc/ltc_history", async (route) => {
      // The page's own route adds the bridge's token; a fetch from here
      // carries it itself.
      const response = await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } });
      const body = await response.json();
      for (const h of Array.isArray(body.ok) ? body.ok : []) if (h.txid === txid && h.confirmations === 0) h.can_speed_up = true;
      await route.fulfill({ response, body: JSON.stringify(body) });
    });
    await page.route("**/ipc/speed_up_ltc_send", async (route) => {
      speedAsked.push(JSON.parse(route.request().postData() || "{}"));
      const answer = speedAnswer;
      if ("ok" in answer) await new Promise((resolve) => (approve = resolve));
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
    });
    try {
      await page.locator("nav.sidebar .tabs button").first().click();
      await page.getByRole("button", { name: "Open Litecoin" }).click();
      const waitingLine = page.locator(`.coin-history li[data-txid="${txid}"]`);
      await waitingLine.getByRole("button", { name: "Speed up" }).waitFor();
      await check("coin-ltc-speed-up");
      // A refusal shows above the list, and the line keeps its button.
      await waitingLine.getByRole("button", { name: "Speed up" }).click();
      const pageCard = page.locator('.coin-page[data-coin="LTC"]');
      await pageCard.getByRole("alert").getByText(speedRefusal, { exact: true }).waitFor();
      // While the replacement waits on the approval the line says so and
      // takes no second press; once it is sent the refusal is gone.
      speedAnswer = { ok: "ab".repeat(32) };
      await waitingLine.getByRole("button", { name: "Speed up" }).click();
      const busy = waitingLine.getByRole("button", { name: "Approve it in the window that opened…" });
      await busy.waitFor();
      assert.equal(await busy.isDisabled(), true);
      approve();
      await waitingLine.getByRole("button", { name: "Speed up" }).waitFor();
      assert.equal(await pageCard.getByText(speedRefusal, { exact: true }).count(), 0);
      assert.deepEqual(speedAsked, [{ txid }, { txid }]);
    } finally {
      approve();
      await page.unroute("**/ipc/ltc_history");
      await page.unroute("**/ipc/speed_up_ltc_send");
    }
    // A payment that is a swap's lock says so on the coin's page: the swap
    // list is scripted to name this payment as one swap's own lock.
    const swapLock = {
      counter: 7, role: "maker", give: "LTC", give_amount: "0.1", get: "SLVB", get_amount: "10", state: "open",
      status: "Waiting for the other person to lock their SLVB",
      status_phrase: { key: "soon.selfSwap.stands.waitingTheyLock", values: { 1: "SLVB" } }, deadline: null, act_by: null, restored: false,
      problem: null, created: 1, they_locked: false, lock_txid: txid, claim_txids: [], refund_txids: [],
      received: null, network_fee: null, problem_phrase: null, deadline_phrase: null,
    };
    await page.route("**/ipc/swaps", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: [swapLock] }) }));
    try {
      await page.locator("nav.sidebar .tabs button").first().click();
      await page.getByRole("button", { name: "Open Litecoin" }).click();
      await page.locator(`.coin-history li[data-txid="${txid}"] .what`).filter({ hasText: /^Swap: locked 0\.1 LTC/ }).waitFor();
    } finally {
      await page.unroute("**/ipc/swaps");
    }
    // litecoind mines it, and its wallet has it.
    await node.mine(1);
    assert.equal(await node.ask("getreceivedbyaddress", [to, 1]), 0.1);
    // The page shows what was sent and its fee apart, in litecoind's block.
    await page.locator("nav.sidebar .tabs button").first().click();
    await page.getByRole("button", { name: "Open Litecoin" }).click();
    const item = page.locator(".coin-history li").filter({ hasText: `Sent 0.1 LTC · network fee ${summary[1]} LTC` });
    await until("the payment sent on the coin's page", async () => (await item.count()) > 0 && /Confirming \(1 of 6 blocks\)/.test(await item.first().innerText()), 60).catch(async (e) => {
      const history = await command(bridge, "ltc_history", { limit: 5 });
      throw new Error(`${e.message}; ltc_history ${JSON.stringify(history)}; the page says: ${await page.locator("main.content").innerText()}`);
    });
    // The balance shows every decimal of the wallet's figure, not the two
    // of Home's line.
    await until("the balance in full", async () => {
      const spendable = (await command(bridge, "ltc_status")).ok.spendable;
      const shown = (await page.locator(".coin-page .big").first().innerText()).trim();
      return /\.\d{3,}$/.test(spendable) && shown.startsWith(`${spendable} LTC `);
    }, 30).catch(async (e) => {
      throw new Error(`${e.message}; ltc_status ${JSON.stringify(await command(bridge, "ltc_status"))}; the page says: ${await page.locator(".coin-page .big").first().innerText()}`);
    });

    // From here the wallet's answers are scripted: a review with outside
    // text in its fee note, and a payment that must wait.
    const asked = [];
    const reply = (name, answer) =>
      page.route(`**/ipc/${name}`, async (route) => {
        asked.push({ name, args: route.request().postData() });
        await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(typeof answer === "function" ? answer() : answer) });
      });
    const preview = { address: to, amount: "0.1", fee: "0.0200", total: "0.1200", new_recipient: true, needs_wait: false, fee_per_vbyte: 2, high_fee: true, price_note: null, fee_note: MARKUP, lookalike_of: null };
    await reply("prepare_ltc_send", () => ({ ok: preview }));
    await reply("cancel_ltc_send", { ok: null });
    await page.getByRole("button", { name: "Send LTC" }).click();
    await form.getByLabel("Their litecoin address").fill(to);
    await form.getByLabel("Amount").fill("0.1");
    await form.getByRole("button", { name: "Review send" }).click();
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    assert.match(await review.innerText(), /The network fee is 0\.0200 LTC, more than a tenth of what you are sending\./);
    // The fee note is outside text: shown as it came, never as markup.
    assert.equal(await review.getByText(MARKUP, { exact: true }).count(), 1);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await review.locator("img").count(), 0);
    await check("coin-ltc-review-note");
    await review.getByRole("button", { name: "Go back" }).click();
    await until("the scripted cancel", () => asked.some((a) => a.name === "cancel_ltc_send"));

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
    // It names the rule that holds it, with the threshold set in Settings.
    await wait
      .getByText(new RegExp(`^0\\.1 LTC to ${to} has to wait: payments to addresses you have not paid before, or first paid less than a day ago, wait 24 hours once today's total to such addresses reaches \\$[\\d,.]+, this payment included\\.`))
      .waitFor();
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
    for (const name of ["prepare_ltc_send", "cancel_ltc_send", "ltc_scheduled", "schedule_ltc_send", "cancel_btc_scheduled"]) await page.unroute(`**/ipc/${name}`);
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
    // A payment whose decoys were refused asks for the go-ahead; once given,
    // the page says the payment can be tried again, also after the status
    // that no longer asks has come.
    let retry = true;
    await page.route("**/ipc/xmr_status", async (route) => {
      const response = await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } });
      const body = await response.json();
      if (body.ok) body.ok.ring_retry = retry;
      await route.fulfill({ response, body: JSON.stringify(body) });
    });
    await page.route("**/ipc/xmr_allow_ring_retry", async (route) => {
      retry = false;
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: 1 }) });
    });
    try {
      const prompt = page.locator(".warn").filter({ hasText: "A payment couldn't be made last time." });
      await prompt.getByRole("button", { name: "Try again" }).click();
      const note = page.getByText("You can try the payment again now.");
      await note.waitFor();
      const asked = page.waitForResponse((r) => r.url().endsWith("/ipc/xmr_status"));
      await asked;
      await page.waitForTimeout(500);
      assert.equal(await note.count(), 1);
      assert.equal(await prompt.count(), 0);
    } finally {
      await page.unroute("**/ipc/xmr_status");
      await page.unroute("**/ipc/xmr_allow_ring_retry");
    }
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
    // Bitcoin has no peer here: its preparation and address are scripted,
    // down to the failures no real peer gives on cue (bitcoin.test.mjs
    // walks the same view over a peer).
    const asked = [];
    const answers = [
      { ok: { checked: 1200, of_about: 4800, secs_left: 45 } },
      { ok: { checked: 3600, of_about: 4800, secs_left: 2 * 3600 } },
      { err: HOSTILE },
    ];
    // Each view shows until the next answer, 2 s on: a later answer is held
    // until the test has read the view before it, however slow its checks.
    const read = answers.map(() => {
      let done;
      const seen = new Promise((resolve) => (done = resolve));
      return { seen, done };
    });
    await page.route("**/ipc/btc_getting_ready", async (route) => {
      asked.push(Date.now());
      const i = Math.min(asked.length - 1, answers.length - 1);
      if (i > 0) await read[i - 1].seen;
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answers[i]) });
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
      read[0].done();
      await ready.getByText("3600 of 4800 blocks checked").waitFor();
      await ready.getByText("about 2 hours left").waitFor();
      read[1].done();
      // A failed preparation leaves the progress view; the address's own
      // refusal shows on the receive card, and outside text stays text.
      const card = page.locator('.receive[data-coin="BTC"]');
      await card.getByText(refusal, { exact: false }).waitFor();
      assert.equal(await ready.count(), 0);
      assert.equal(asked.length, 3);
      // Each question came about 2 s after the answer before it.
      assert.ok(asked[1] - asked[0] >= 1900 && asked[2] - asked[1] >= 1900, String(asked));
    } finally {
      for (const r of read) r.done();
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

  it("reads SOL's, ETH's and USDC's figures as checking, never 0, until their servers answer", async () => {
    const answers = otherCoinAnswers();
    answers.sol_status = { ok: { ...answers.sol_status.ok, spendable: "0", not_spendable_yet: "0", sync: "starting", sync_words: "Asking Solana servers for your balance…" } };
    answers.eth_status = {
      ok: { ...answers.eth_status.ok, eth_spendable: "0", eth_confirming: "0", usdc_spendable: "0", usdc_confirming: "0", waiting: 0, waiting_words: null, sync: "starting", sync_words: "Asking Ethereum servers for your balance…" },
    };
    await scriptOtherCoins(page, answers);
    await page.locator("nav.sidebar .tabs button").first().click();
    for (const name of ["Open Solana", "Open Ethereum", "Open USDC on Ethereum"]) {
      const line = page.getByRole("button", { name });
      await until(`${name}: checking`, async () => /Checking…/.test(await line.innerText()));
      assert.doesNotMatch(await line.innerText(), /\b0 (SOL|ETH|USDC)\b/);
    }
    await page.getByRole("button", { name: "Open Solana" }).click();
    const coinPage = page.locator('section.coin-page[data-coin="SOL"]');
    await coinPage.getByRole("heading", { name: "Solana", level: 1 }).waitFor();
    const text = await coinPage.innerText();
    assert.match(text, /In your wallet \(only your keys can move it\)\s+Checking…/);
    assert.doesNotMatch(text, /Can be sent now\./);
    for (const name of Object.keys(answers)) await page.unroute(`**/ipc/${name}`);
    assert.deepEqual(problems, []);
  });

  it("shows Solana on Home and its page, and sends SOL through its review", async () => {
    const { asked } = await scriptOtherCoins(page);
    await page.locator("nav.sidebar .tabs button").first().click();
    const line = page.getByRole("button", { name: "Open Solana" });
    // Each line reads "Checking…" until the page's next poll has the
    // answers scripted here.
    const shows = async (name, wanted) => {
      const l = page.getByRole("button", { name });
      await until(`"${name}" showing ${wanted}`, async () => wanted.test(await l.innerText()), 60).catch(async (e) => {
        throw new Error(`${e.message}; it shows ${JSON.stringify(await l.innerText())}`);
      });
    };
    await shows("Open Solana", /2\.5 SOL\s+about\s\$451\.25\s+\+0\.00089088 SOL kept for rent/);
    // Ethereum's account gives two lines.
    await shows("Open Ethereum", /1\.5 ETH\s+about\s\$4,500\.00\s+\+0\.25 ETH not spendable yet/);
    await shows("Open USDC on Ethereum", /^USDC on Ethereum\s+USDC\s+100 USDC$/);
    // Their rows join Home's activity, each under its own coin.
    await page.locator('ul.history li[data-coin="SOL"]').first().waitFor();
    assert.match(await page.locator('ul.history li[data-coin="USDC"]').first().innerText(), /Sent 12\.5 USDC to 0x3434…343434/);
    await line.click();
    const coinPage = page.locator('section.coin-page[data-coin="SOL"]');
    await coinPage.getByRole("heading", { name: "Solana", level: 1 }).waitFor();
    // The history's note comes with its rows, which may follow the heading.
    const items = coinPage.locator(".coin-history li");
    await items.first().waitFor();
    const text = await coinPage.innerText();
    assert.match(text, /Not spendable yet: 0\.00089088 SOL/);
    assert.match(text, /Solana requires every account in use to hold this much/);
    assert.match(text, /Some of your SOL payments are still being checked/);
    // The day's dollar allowance, as on Bitcoin's and Litecoin's pages.
    assert.match(text, /You can still send about \$48\.99 today \(all coins together\)\./);
    assert.match(await items.nth(0).innerText(), /Received 1\.5 SOL\s+Confirmed/);
    assert.match(await items.nth(1).innerText(), /Failed Solana payment: 0\.000005 SOL fee\s+Refused by the network/);
    // The wallet's note is outside text: shown as it came.
    assert.equal(await coinPage.getByText(MARKUP, { exact: true }).count(), 1);
    await check("coin-sol-page");

    await coinPage.getByRole("button", { name: "Receive SOL" }).click();
    const card = page.locator('.receive[data-coin="SOL"]');
    await card.getByTestId("coin-receive-address").waitFor();
    assert.equal((await card.getByTestId("coin-receive-address").innerText()).trim(), SOL_ADDRESS);
    await card.getByText("Only send SOL here, on Solana's test network (devnet) for now.", { exact: false }).waitFor();
    await check("coin-sol-receive");

    await page.getByRole("tab", { name: "Send" }).click();
    const form = page.locator('form.card[data-coin="SOL"]');
    // What can be sent is the spendable less Solana's fixed network fee,
    // and "Send all" asks for exactly that.
    await form.getByText("You can send up to 2.499995 SOL").waitFor();
    await form.getByText("You can still send about $48.99 today (all coins together).").waitFor();
    await form.getByLabel("Their SOL address").fill(SOL_TO);
    // "Send all" sits on its own line under the amount, clear of "Review send".
    const all = await form.getByRole("button", { name: "Send all" }).boundingBox();
    const reviewButton = await form.getByRole("button", { name: "Review send" }).boundingBox();
    assert.ok(all && reviewButton && all.y + all.height <= reviewButton.y, JSON.stringify({ all, reviewButton }));
    await form.getByRole("button", { name: "Send all" }).click();
    await page.locator('.step[data-coin="SOL"]').getByRole("heading", { name: "Check before you send" }).waitFor();
    assert.deepEqual(asked.filter((a) => a.name === "prepare_sol_send").at(-1).args, { address: SOL_TO, amount: "2.499995" });
    await page.locator('.step[data-coin="SOL"]').getByRole("button", { name: "Go back" }).click();
    await form.getByLabel("Their SOL address").fill(SOL_TO);
    await form.getByLabel("Amount").fill("0.5");
    await form.getByRole("button", { name: "Review send" }).click();
    const review = page.locator('.step[data-coin="SOL"]');
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    const reviewed = await review.innerText();
    assert.match(reviewed, new RegExp(`You are sending 0\\.5 SOL to ${SOL_TO}\\. With the network fee of 0\\.1 SOL, 0\\.6 SOL will leave your wallet\\.`));
    assert.match(reviewed, /The network fee is more than a tenth of what you are sending\./);
    assert.match(reviewed, /SOL payments usually arrive within a minute\./);
    assert.equal(await review.getByText(MARKUP, { exact: true }).count(), 1);
    await check("coin-sol-review");
    await review.getByRole("button", { name: "Send now" }).click();
    await page.getByText(`Sent. It is on its way to the Solana network: ${"4".repeat(8)}\u2026${"4".repeat(8)}`).waitFor();
    assert.deepEqual(asked.filter((a) => a.name === "prepare_sol_send").at(-1).args, { address: SOL_TO, amount: "0.5" });
    // While sending is paused the form offers no amount, no "Send all" and
    // no review: its note says why and when sending comes back.
    const safetyBase = (await command(bridge, "safety_info")).ok;
    await page.route("**/ipc/safety_info", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: { ...safetyBase, paused: true, paused_until: null } }) }),
    );
    try {
      await form.getByTestId("sending-paused").waitFor({ timeout: 20000 });
      assert.equal(await form.getByText(/^You can send up to/).count(), 0);
      assert.equal(await form.getByRole("button", { name: "Send all" }).count(), 0);
      await form.getByLabel("Their SOL address").fill(SOL_TO);
      await form.getByLabel("Amount").fill("0.5");
      assert.equal(await form.getByRole("button", { name: "Review send" }).isDisabled(), true);
    } finally {
      await page.unroute("**/ipc/safety_info");
    }
    await form.getByText("You can send up to 2.499995 SOL").waitFor({ timeout: 20000 });
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator("main img").count(), 0);
    assert.deepEqual(problems, []);
  });

  it("shows Ethereum's page, speeds up and cancels a payment on its way, and sends USDC through the 24-hour wait", async () => {
    const { asked } = await scriptOtherCoins(page);
    await page.locator("nav.sidebar .tabs button").first().click();
    await page.getByRole("button", { name: "Open Ethereum" }).click();
    const coinPage = page.locator('section.coin-page[data-coin="ETH"]');
    await coinPage.getByRole("heading", { name: "Ethereum", level: 1 }).waitFor();
    const text = await coinPage.innerText();
    assert.match(text, /1\.5 ETH about\s\$4,500\.00/);
    assert.match(text, /100 USDC/);
    assert.match(text, /Not spendable yet: 0\.25 ETH/);
    assert.match(text, /Received; it can be spent once Ethereum makes it final, in about 13 minutes\./);
    // The account's warning and a history state are the wallet's words.
    assert.equal(await coinPage.getByRole("alert").filter({ hasText: MARKUP }).count(), 1);
    const history = coinPage.locator(".coin-history li");
    await history.first().waitFor();
    assert.match(await history.nth(0).innerText(), /Sent 12\.5 USDC to 0x3434…343434[\s\S]*Waiting to go into a block[\s\S]*· fee up to 0\.00042 ETH/);
    assert.match(await history.nth(1).innerText(), /Received 0\.25 ETH · worked out from your balance; the sender isn't shown[\s\S]*· about .+ · Ethereum block 7000/);
    assert.equal(await history.nth(1).getByText(MARKUP, { exact: true }).count(), 1);

    // The payment on its way: a speed-up refused for its fee offers to go
    // ahead with the higher fee, then shows its card.
    const waiting = coinPage.getByRole("region", { name: "On their way" });
    await waiting.waitFor();
    assert.match(await waiting.innerText(), /A payment has been on its way for 3 minutes\./);
    assert.match(await waiting.innerText(), /12\.5 USDC 0x3434…343434 · signed 3 minutes ago · fee at most 0\.00042 ETH/);
    await check("coin-eth-page");
    await waiting.getByRole("button", { name: "Speed up" }).click();
    await waiting.getByText("The new fee could be up to 0.0021 ETH, more than this payment should cost (at most 0.00084 ETH).").waitFor();
    assert.equal(await coinPage.locator(".eth-replace").count(), 0);
    await waiting.getByRole("button", { name: "Use the higher fee anyway" }).click();
    const replace = coinPage.locator(".eth-replace");
    await replace.getByRole("heading", { name: "Speed up this payment?" }).waitFor();
    assert.match(await replace.innerText(), /New network fee: at most 0\.0021 ETH \(0\.00168 ETH more counts against today's limit\)\./);
    await check("coin-eth-speed-up");
    const replacements = asked.filter((a) => a.name === "prepare_eth_replace").map((a) => a.args);
    assert.deepEqual(replacements, [
      { id: PAYMENT_ID, kind: "speed_up", confirmHighFee: false },
      { id: PAYMENT_ID, kind: "speed_up", confirmHighFee: true },
    ]);
    await replace.getByRole("button", { name: "Speed it up" }).click();
    await waiting.getByText(`Sent to the Ethereum network: 0x9a9a9a\u20269a9a9a9a`).waitFor();

    // Any other refusal shows alone, without the higher-fee offer.
    await page.unroute("**/ipc/prepare_eth_replace");
    let refuse = true;
    await page.route("**/ipc/prepare_eth_replace", async (route) => {
      const args = JSON.parse(route.request().postData());
      asked.push({ name: "prepare_eth_replace", args });
      const body = refuse ? { err: "That payment is already in a block." } : { ok: { id: args.id, kind: args.kind, asset: "USDC", amount: "12.5", to: ETH_TO, new_fee: "0.0021", extra_fee: "0.00168", asks_high_fee: false, fee_cap: null } };
      refuse = false;
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    });
    await waiting.getByRole("button", { name: "Cancel payment" }).click();
    await waiting.getByText("That payment is already in a block.").waitFor();
    assert.equal(await waiting.getByRole("button", { name: "Use the higher fee anyway" }).count(), 0);
    await waiting.getByRole("button", { name: "Cancel payment" }).click();
    await replace.getByRole("heading", { name: "Cancel this payment?" }).waitFor();
    await replace.getByText(/In its place, this wallet pays itself nothing, at a higher fee\./).waitFor();
    await replace.getByRole("button", { name: "Go back" }).click();
    await until("the cancel of the replacement", () => asked.some((a) => a.name === "cancel_eth_replace"));
    assert.equal(await replace.count(), 0);

    // USDC from the page's own button: its fee is in ETH.
    await coinPage.getByRole("button", { name: "Send USDC" }).click();
    assert.equal(await page.getByRole("button", { name: "USDC", pressed: true }).count(), 1);
    const form = page.locator('form.card[data-coin="USDC"]');
    await form.getByText("You can send up to 100 USDC. The fee is paid in ETH.").waitFor();
    await check("coin-usdc-send");
    await form.getByLabel("Their USDC address").fill(ETH_TO);
    await form.getByLabel("Amount").fill("12");
    await form.getByRole("button", { name: "Review send" }).click();
    const review = page.locator('.step[data-coin="USDC"]');
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    assert.match(await review.innerText(), new RegExp(`You are sending 12 USDC to ${ETH_TO}, with a network fee of at most 0\\.00042 ETH\\. This cannot be undone\\.`));
    assert.match(await review.innerText(), /USD Coin runs on Ethereum, so the fee is paid in a little ETH\./);
    await check("coin-usdc-review");
    assert.deepEqual(asked.findLast((a) => a.name === "prepare_eth_send").args, { asset: "USDC", address: ETH_TO, amount: "12", speed: "medium" });
    await review.getByRole("button", { name: "Go back" }).click();
    await until("the cancel", () => asked.some((a) => a.name === "cancel_eth_send"));

    // A fee above what the payment should cost is refused until it is
    // confirmed: the form offers that, and the same payment goes again
    // with the fee confirmed.
    const feeSentence = "the fee could be up to 0.002 ETH, more than this payment should cost (at most 0.0006 ETH); choose a lower fee or confirm this one";
    const feePhrase = { key: "refusals.ethFeeHigh", values: { 1: { amount: "0.002", coin: "ETH" }, 2: { amount: "0.0006", coin: "ETH" } } };
    await page.route("**/ipc/prepare_eth_send", async (route) => {
      const args = JSON.parse(route.request().postData());
      asked.push({ name: "prepare_eth_send", args });
      const preview = { asset: args.asset, address: args.address, amount: args.amount, fee: "0.002", total: args.amount, new_recipient: false, needs_wait: false, high_fee: false, price_note: null, warning: null };
      const body = args.confirmHighFee === true ? { ok: preview } : { err: feeSentence, phrase: feePhrase };
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    });
    await form.getByRole("button", { name: "Review send" }).click();
    await form.getByText("The fee could be up to 0.002 ETH, more than this payment should cost (at most 0.0006 ETH). Choose a lower fee, or use this one anyway.").waitFor();
    await form.getByRole("button", { name: "Use the higher fee anyway" }).click();
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    assert.deepEqual(asked.findLast((a) => a.name === "prepare_eth_send").args, { asset: "USDC", address: ETH_TO, amount: "12", speed: "medium", confirmHighFee: true });
    await review.getByRole("button", { name: "Go back" }).click();
    // Once the amount changes the offer is gone: it was for that payment.
    await form.getByRole("button", { name: "Review send" }).click();
    await form.getByRole("button", { name: "Use the higher fee anyway" }).waitFor();
    await form.getByLabel("Amount").fill("11");
    assert.equal(await form.getByRole("button", { name: "Use the higher fee anyway" }).count(), 0);
    await form.getByLabel("Amount").fill("12");

    // A review left for another coin gives its hold back at once, not at
    // that coin's next review.
    await form.getByRole("button", { name: "Review send" }).click();
    await form.getByRole("button", { name: "Use the higher fee anyway" }).click();
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    const cancels = asked.filter((a) => a.name === "cancel_eth_send").length;
    await page.getByRole("button", { name: "ETH", exact: true }).click();
    await until("the review left's cancel", () => asked.filter((a) => a.name === "cancel_eth_send").length > cancels);
    await page.getByRole("button", { name: "USDC", exact: true }).click();
    await form.getByLabel("Their USDC address").fill(ETH_TO);
    await form.getByLabel("Amount").fill("12");

    // Where today's dollar limit, not the balance, caps a payment, the form
    // offers what the limit takes and says so, and Send all sends that with
    // its fee kept aside (a first payment of half tells the fee): an amount
    // Review takes, and the box shows it.
    const safetyNow = (await command(bridge, "safety_info")).ok;
    // It says when more can be sent too: on the user's clock, the moment the
    // first of today's payments leaves the 24-hour window.
    const moreFrom = Math.floor(Date.now() / 1000) + 2 * 3600;
    const clock = new Date(moreFrom * 1000);
    const hours = clock.getHours();
    const minutes = String(clock.getMinutes()).padStart(2, "0");
    const enAt = `${hours % 12 || 12}:${minutes}\\s${hours < 12 ? "AM" : "PM"} (today|tomorrow)`;
    const ruAt = `0?${hours}:${minutes} (сегодня|завтра)`;
    const limited = { ...safetyNow, usd: { ...safetyNow.usd, left_today: "100.00", more_from: moreFrom, rates: [{ asset: "ETH", rate: "3000.00", today: "0", note: null, note_phrase: null }] } };
    await page.route("**/ipc/safety_info", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: limited }) }));
    await page.unroute("**/ipc/prepare_eth_send");
    await page.route("**/ipc/prepare_eth_send", async (route) => {
      const args = JSON.parse(route.request().postData());
      asked.push({ name: "prepare_eth_send", args });
      const preview = { asset: args.asset, address: args.address, amount: args.amount, fee: "0.00042", total: args.amount, new_recipient: false, needs_wait: false, high_fee: false, price_note: null, warning: null };
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: preview }) });
    });
    await page.getByRole("button", { name: "ETH", exact: true }).click();
    const ethForm = page.locator('form.card[data-coin="ETH"]');
    await ethForm
      .getByText(new RegExp(`^You can send up to 0\\.033329888 ETH, less the network fee: today's limit\\. More can be sent from ${enAt}\\.$`))
      .waitFor({ timeout: 20000 });
    await ethForm.getByLabel(/address/).fill(ETH_TO);
    const asksBefore = asked.filter((a) => a.name === "prepare_eth_send").length;
    await ethForm.getByRole("button", { name: "Send all" }).click();
    const ethReview = page.locator('.step[data-coin="ETH"]');
    await ethReview.getByRole("heading", { name: "Check before you send" }).waitFor();
    assert.deepEqual(
      asked.filter((a) => a.name === "prepare_eth_send").slice(asksBefore).map((a) => a.args),
      [
        { asset: "ETH", address: ETH_TO, amount: "0.016664944", speed: "medium" },
        { asset: "ETH", address: ETH_TO, amount: "0.032489888", speed: "medium" },
      ],
    );
    await ethReview.getByRole("button", { name: "Go back" }).click();
    assert.equal(await ethForm.getByLabel("Amount").inputValue(), "0.032489888");
    // The same line in Russian.
    const ru = await openPage(browser, bridge, { storage: { "solvenby.language": "ru" } });
    try {
      await scriptOtherCoins(ru.page);
      await ru.page.route("**/ipc/safety_info", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: limited }) }));
      await ru.page.locator('section.coins button[data-coin="ETH"]').click();
      // Send is the first of the page's actions.
      await ru.page.locator('section.coin-page[data-coin="ETH"] .actions').first().locator("button").first().click();
      await ru.page
        .locator('form.card[data-coin="ETH"]')
        .getByText(new RegExp(`^Можно отправить до 0[.,]033329888 ETH за вычетом комиссии сети: сегодняшний лимит\\. Отправить больше можно с ${ruAt}\\.$`))
        .waitFor({ timeout: 20000 });
    } finally {
      await ru.context.close();
    }
    await page.unroute("**/ipc/safety_info");
    await page.getByRole("button", { name: "USDC", exact: true }).click();
    await form.getByLabel("Their USDC address").fill(ETH_TO);
    await form.getByLabel("Amount").fill("12");

    // Advanced mode's speed goes with the payment.
    await setAdvanced(page, true);
    await form.getByLabel("High (fastest)").check();
    await page.unroute("**/ipc/prepare_eth_send");
    await page.route("**/ipc/prepare_eth_send", async (route) => {
      const args = JSON.parse(route.request().postData());
      asked.push({ name: "prepare_eth_send", args });
      const preview = { asset: args.asset, address: args.address, amount: args.amount, fee: "0.00042", total: args.amount, new_recipient: true, needs_wait: true, high_fee: false, price_note: null, warning: null };
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: preview }) });
    });
    await form.getByRole("button", { name: "Review send" }).click();
    // A large payment to a new address waits 24 hours.
    const wait = page.locator('.step[data-coin="USDC"]');
    await wait.getByRole("heading", { name: "This payment waits 24 hours" }).waitFor();
    // USDC's rule counts every address as new: the text says so, never "an
    // address you have not paid before" of an address paid in ETH.
    await wait.getByText(/has to wait: every USDC payment counts as one to an address you have not paid before, and such payments wait 24 hours once today's total reaches \$[\d,.]+, this payment included\./).waitFor();
    assert.equal(asked.findLast((a) => a.name === "prepare_eth_send").args.speed, "high");
    await setAdvanced(page, false);
    await wait.getByRole("button", { name: "Wait 24 hours, then send" }).click();
    await page.getByText(/^Scheduled\. 12 USDC can be sent from .+; it will be under "ETH and USDC payments waiting"\.$/).waitFor();
    assert.deepEqual(asked.find((a) => a.name === "schedule_eth_send").args, { asset: "USDC", address: ETH_TO, amount: "12" });
    const list = page.getByRole("region", { name: "ETH and USDC payments waiting" });
    await list.waitFor();
    assert.match(await list.innerText(), new RegExp(`12 USDC to ${ETH_TO} · can be sent from `));
    await check("coin-eth-scheduled");
    await list.getByRole("button", { name: "Cancel this payment" }).click();
    await list.waitFor({ state: "detached" });
    assert.deepEqual(asked.find((a) => a.name === "cancel_btc_scheduled").args, { id: 11 });

    // ETH's receive notes.
    await page.getByRole("tab", { name: "Receive" }).click();
    await page.getByRole("button", { name: "ETH", exact: true }).click();
    const card = page.locator('.receive[data-coin="ETH"]');
    await card.getByTestId("coin-receive-address").waitFor();
    assert.match(await card.innerText(), /Give this address to whoever is paying you, or let them scan the code\./);
    assert.match(await card.innerText(), /USDC's issuer, Circle, can freeze the USDC in any address\./);
    await check("coin-eth-receive");
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator("main img").count(), 0);
    assert.deepEqual(problems, []);
  });

  it("turns Solana and Ethereum off and on from their Settings panels", async () => {
    const { asked } = await scriptOtherCoins(page);
    await setAdvanced(page, true);
    await page.locator("nav.sidebar > button").nth(1).click();
    await page.locator("section.settings [role=tab][data-section=coins]").click();
    for (const [name, use, command] of [
      ["Solana", "Use SOL in this wallet", "set_sol_settings"],
      ["Ethereum", "Use ETH and USDC in this wallet", "set_eth_settings"],
    ]) {
      const panel = page.getByRole("region", { name, exact: true });
      const box = panel.getByLabel(use);
      await box.waitFor();
      assert.equal(await box.isChecked(), true);
      // The box follows the saved answer.
      await box.click();
      await until(`${command} sent`, () => asked.some((a) => a.name === command));
      assert.deepEqual(asked.find((a) => a.name === command).args, { settings: { enabled: false } });
      await until("the box unticked", async () => !(await box.isChecked()));
      await box.click();
      await until("the box ticked again", async () => await box.isChecked());
      assert.deepEqual(asked.findLast((a) => a.name === command).args, { settings: { enabled: true } });
    }
    await page.getByRole("region", { name: "Ethereum", exact: true }).getByText("USDC's issuer, Circle, can freeze the USDC in any address.").waitFor();
    await check("settings-coins-sol-eth");
    await setAdvanced(page, false);
    assert.deepEqual(problems, []);
  });

  it("passes the checks on the coin screens in every language", async () => {
    for (const code of LANGUAGE_CODES.filter((c) => c !== "en")) {
      const other = await openPage(browser, bridge, { storage: { "solvenby.language": code } });
      const p = other.page;
      p.setDefaultTimeout(20000);
      const look = async (name) => faults.push(...(await screenFaults(p, name, { code })));
      await scriptOtherCoins(p);
      try {
        // The way by the page's structure, the same in every language.
        for (const coin of ["LTC", "SOL", "ETH", "XMR"]) {
          await p.locator(`section.coins button[data-coin="${coin}"]`).click();
          const coinPage = p.locator(`section.coin-page[data-coin="${coin}"]`);
          await coinPage.waitFor();
          await look(`coin-${coin.toLowerCase()}-page`);
          // Receive is the last of the page's actions.
          await coinPage.locator(".actions").first().locator("button").last().click();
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
