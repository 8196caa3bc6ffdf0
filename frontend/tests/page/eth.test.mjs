// Ethereum and USDC in the page over a local Ethereum node: the pinned
// hardhat node (build/npm-eth, Sepolia's chain id) is the wallet's own
// Ethereum server, with the test token at USDC's address. The node pays the
// address the Receive screen shows in ETH and in USDC, and both show on
// Home and on the Ethereum page. An ETH and a USDC payment go from the page
// through the wallet's review and the bridge's scripted approval, and the
// node's balances show them received. With the node's mining held, one
// waiting payment is sped up and another cancelled from the waiting panel,
// the cancel then sped up as the cancel it is, and the node mines the
// replacements, never the payments they replace.
// The own coin's peer is a test node (its block gives the wallet its
// clock), and ETH's and USDC's prices come from a loopback price host.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { command, launch, makePki, openPage, restoreInPage, shoot, spawnTied, startBridge, startHost, startNode, tellPageOnFailure, until, within } from "./harness.mjs";
import { startOwning } from "./ports.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const NPM_ETH = process.env.SOLVENBY_ETH_NPM_DIR || join(SOURCE, "build", "npm-eth");
// The token contract the wallet pays USDC through on Sepolia.
const USDC = "0x1c7d4b196cb0c7b01d743fbc6116a902379c7238";
const WEI = 10n ** 18n;

// ETH at $2,000 and USDC at $1, as each of the three price services words
// them.
const PRICES = [
  ["/v2/prices/ETH-USD/spot", { data: { amount: "2000.00" } }],
  ["/0/public/Ticker?pair=ETHUSD", { result: { XETHZUSD: { c: ["2001.00", "1.5"] } } }],
  ["/api/v2/ticker/ethusd/", { last: "1999.50" }],
  ["/v2/prices/USDC-USD/spot", { data: { amount: "1.00" } }],
  ["/0/public/Ticker?pair=USDCUSD", { result: { USDCUSD: { c: ["1.0001", "1"] } } }],
  ["/api/v2/ticker/usdcusd/", { last: "0.9999" }],
];

const hex = (n) => `0x${BigInt(n).toString(16)}`;
const word = (text) => text.replace(/^0x/, "").toLowerCase().padStart(64, "0");

// The hardhat node on a loopback port, started in its package folder (it
// runs only from its own install), with its RPC.
async function startHardhat() {
  let port = 0;
  let said = "";
  let url = "";
  // Each call on a connection of its own: a kept-alive one that the node
  // closed while the test compiled its token (seconds on a busy machine) was
  // taken up again just as it went ("other side closed").
  const ask = async (method, params = []) => {
    const text = await new Promise((resolve, reject) => {
      const payload = JSON.stringify({ jsonrpc: "2.0", id: 1, method, params });
      const req = httpRequest(url, {
        method: "POST",
        agent: false,
        headers: { "content-type": "application/json", "content-length": Buffer.byteLength(payload) },
        timeout: 30000,
      }, (res) => {
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (data += chunk));
        res.on("end", () => resolve(data));
        res.on("error", reject);
      });
      req.on("timeout", () => req.destroy(new Error(`${method}: no answer from the hardhat node in 30 s`)));
      req.on("error", reject);
      req.end(payload);
    });
    const body = JSON.parse(text);
    if (body.error) throw new Error(`${method}: ${body.error.message}`);
    return body.result;
  };
  const { child } = await startOwning({
    what: "the hardhat node",
    seconds: 90,
    start: ([p]) => {
      port = p;
      url = `http://127.0.0.1:${port}`;
      said = "";
      const c = spawnTied(process.execPath, ["node_modules/hardhat/internal/cli/cli.js", "node", "--hostname", "127.0.0.1", "--port", String(port)], {
        cwd: NPM_ETH,
        stdio: ["ignore", "ignore", "pipe"],
        env: { ...process.env, HARDHAT_DISABLE_TELEMETRY_PROMPT: "true" },
      });
      c.stderr.on("data", (d) => (said = (said + d).slice(-4000)));
      return c;
    },
    ready: () => ask("eth_chainId").then(() => true, () => false),
    stop: (c) => {
      c.kill("SIGTERM");
      return new Promise((resolve) => (c.exitCode !== null || c.signalCode !== null ? resolve() : c.once("exit", resolve)));
    },
    bindFailed: () => said.includes("EADDRINUSE"),
    log: () => said,
  });
  const [funder] = await ask("eth_accounts");
  const node = {
    url,
    ask,
    // A payment from the node's first unlocked account; its hash.
    send: (tx) => ask("eth_sendTransaction", [{ from: funder, ...tx }]),
    balance: async (address) => BigInt(await ask("eth_getBalance", [address, "latest"])),
    usdcBalance: async (address) => BigInt(await ask("eth_call", [{ to: USDC, data: `0x70a08231${word(address)}` }, "latest"])),
    // The test token, compiled by the pinned solc, at USDC's address.
    async placeUsdc() {
      const code = execFileSync(process.execPath, [join(SOURCE, "components", "eth", "tests", "data", "eth_tools.js"), "compile"], {
        env: { ...process.env, NODE_PATH: join(NPM_ETH, "node_modules") },
        encoding: "utf8",
      }).trim();
      await ask("hardhat_setCode", [USDC, code]);
    },
    mintUsdc: (to, units) => node.send({ to: USDC, data: `0x40c10f19${word(to)}${word(hex(units))}` }),
    automine: (on) => ask("evm_setAutomine", [on]),
    mine: () => ask("evm_mine"),
    pending: async () => (await ask("eth_getBlockByNumber", ["pending", false])).transactions,
    receipt: (hash) => ask("eth_getTransactionReceipt", [hash]),
    stop() {
      if (child.exitCode !== null) return Promise.resolve();
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      return ended;
    },
  };
  return node;
}

// A decimal ETH text in wei.
function wei(text) {
  const [whole, fraction = ""] = text.split(".");
  return BigInt(whole) * WEI + BigInt((fraction + "0".repeat(18)).slice(0, 18));
}
// The fee a mined transaction paid, in wei.
const feePaid = (receipt) => BigInt(receipt.gasUsed) * BigInt(receipt.effectiveGasPrice);

// A fresh address nobody holds: its balances start at nothing.
const stranger = () => `0x${randomBytes(20).toString("hex")}`;

describe("Ethereum and USDC over a local Ethereum node", { skip: !existsSync(join(NPM_ETH, "node_modules", "hardhat", "package.json")) && "the eth npm packages are missing (scripts/setup)" }, () => {
  let folder;
  let eth;
  let peer;
  let prices;
  let bridge;
  let browser;
  let context;
  let page;
  let problems;
  let me;

  tellPageOnFailure(() => page);

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-eth-"));
    eth = await startHardhat();
    await eth.placeUsdc();
    peer = await startNode(join(folder, "peer"));
    const port = await peer.ask("getlisteningport");
    const pki = makePki(folder);
    prices = await startHost(pki);
    for (const [path, body] of PRICES) await prices.answer(path, 200, JSON.stringify(body));
    bridge = await startBridge({
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_ETH: "1",
      SOLVENBY_ETH_RPC: eth.url,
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
    await eth?.stop();
    await peer?.stop();
    await prices?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const home = () => page.locator("nav.sidebar .tabs button").first().click();
  const ethPage = async () => {
    await home();
    await page.getByRole("button", { name: "Open Ethereum" }).click();
    const coinPage = page.locator('section.coin-page[data-coin="ETH"]');
    await coinPage.getByRole("heading", { name: "Ethereum", level: 1 }).waitFor();
    return coinPage;
  };
  const status = async () => (await command(bridge, "eth_status")).ok;

  it("receives ETH and USDC at the address the Receive screen shows, and shows both on Home and the Ethereum page", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    // A block of the own chain gives the wallet its clock, without which
    // it sends nothing.
    await peer.ask(`generatetoaddress 1 ${(await command(bridge, "receive")).ok.address}`);
    const coinPage = await ethPage();
    await coinPage.getByRole("button", { name: "Receive", exact: true }).click();
    const card = page.locator('.receive[data-coin="ETH"]');
    const shown = card.getByTestId("coin-receive-address");
    await shown.waitFor();
    me = (await shown.innerText()).trim();
    assert.match(me, /^0x[0-9a-fA-F]{40}$/);
    assert.equal(me.toLowerCase(), (await command(bridge, "eth_receive")).ok.address.toLowerCase());

    // ETH received is worked out from how the balance moves after the
    // wallet's first look at the account: the node pays once it has looked.
    await until("the wallet's first look at its Ethereum account", async () => (await status())?.sync === "ok", 120).catch(async (e) => {
      throw new Error(`${e.message}; eth_status ${JSON.stringify(await status())}`);
    });
    await eth.send({ to: me, value: hex(WEI) });
    await eth.mintUsdc(me, 50_000_000n);
    assert.equal(await eth.balance(me), WEI);
    assert.equal(await eth.usdcBalance(me), 50_000_000n);

    // Home's two lines, ETH valued at the price host's $2,000.
    await home();
    const ethLine = page.getByRole("button", { name: "Open Ethereum" });
    const usdcLine = page.getByRole("button", { name: "Open USDC on Ethereum" });
    await until("ETH and USDC on Home", async () => /(?<![\d.])1(\.00)? ETH\s+about\s\$2,000\.00/.test(await ethLine.innerText()) && /\b50(\.00)? USDC$/.test((await usdcLine.innerText()).trim()), 120).catch(async (e) => {
      throw new Error(`${e.message}; eth_status ${JSON.stringify(await status())}; Home says: ${await ethLine.innerText()} | ${await usdcLine.innerText()}`);
    });
    await shoot(page, "eth-home");
    const after = await ethPage();
    const text = await after.innerText();
    assert.match(text, /1(\.00)? ETH about\s\$2,000\.00/);
    assert.match(text, /50(\.00)? USDC/);
    assert.doesNotMatch(text, /Not spendable yet/);
    // The USDC receipt is the wallet's history; ETH's is worked out from
    // the balance.
    const history = after.locator(".coin-history li");
    await until("the two receipts on the Ethereum page", async () => (await history.count()) >= 2, 120).catch(async (e) => {
      throw new Error(`${e.message}; eth_history ${JSON.stringify(await command(bridge, "eth_history", { limit: 10 }))}`);
    });
    assert.match(await after.locator('.coin-history li[data-coin="USDC"]').first().innerText(), /Received 50(\.00)? USDC/);
    assert.match(await after.locator('.coin-history li[data-coin="ETH"]').first().innerText(), /Received 1(\.00)? ETH · worked out from your balance/);
    await shoot(page, "eth-page");
    assert.deepEqual(problems, []);
  });

  // Presses with `press` until `done` says the answer came. Right after a
  // payment the wallet reads its balance again before it prepares the next
  // one, and asks to try again in a moment: pressed again, as a person
  // would. Any other refusal (in `alert`) fails.
  async function pressUntil(what, press, done, alert) {
    await until(what, async () => {
      if (await done()) return true;
      await press();
      await until(`an answer to ${what}`, async () => (await done()) || (await alert.count()) > 0, 30);
      if (await done()) return true;
      const said = await alert.first().innerText();
      if (!/Try again in a moment/.test(said)) throw new Error(`${what} refused: ${said}`);
      await new Promise((r) => setTimeout(r, 2000));
      return false;
    }, 90);
  }

  // Sends `amount` of `asset` to `to` from the Ethereum page through the
  // review and the approval; the transaction id the wallet answered.
  async function sendFromPage(asset, to, amount) {
    const coinPage = await ethPage();
    await coinPage.getByRole("button", { name: `Send ${asset}` }).click();
    const form = page.locator(`form.card[data-coin="${asset}"]`);
    await form.waitFor();
    await form.getByLabel(`Their ${asset} address`).fill(to);
    await form.getByLabel("Amount").fill(amount);
    const review = page.locator(`.step[data-coin="${asset}"]`);
    const heading = review.getByRole("heading", { name: "Check before you send" });
    await pressUntil(`the ${asset} review`, () => form.getByRole("button", { name: "Review send" }).click(), async () => (await heading.count()) > 0, form.getByRole("alert"));
    const answer = page.waitForResponse((r) => r.url().endsWith("/ipc/confirm_eth_send"));
    const reviewed = await review.innerText();
    await review.getByRole("button", { name: "Send now" }).click();
    const reply = await (await answer).json();
    assert.ok(reply.ok, JSON.stringify(reply));
    const txid = reply.ok;
    assert.match(txid, /^0x[0-9a-f]{64}$/);
    await page.getByText(`Sent to the Ethereum network: ${txid.slice(0, 8)}\u2026${txid.slice(-8)}`).waitFor();
    return { txid, reviewed };
  }

  it("sends ETH and USDC through the review, and the node's balances show them received", async () => {
    const [ethTo, usdcTo] = [stranger(), stranger()];
    const before = await eth.balance(me);
    const sentEth = await sendFromPage("ETH", ethTo, "0.01");
    const fee = sentEth.reviewed.match(new RegExp(`You are sending 0\\.01 ETH to ${ethTo}\\. With a network fee of at most ([0-9.]+) ETH, at most ([0-9.]+) ETH will leave your wallet\\.`, "i"));
    assert.ok(fee, sentEth.reviewed);
    assert.match(sentEth.reviewed, /You have not sent to this address before\./);
    // The review's most is the amount and the most fee together.
    assert.equal(wei(fee[2]) - wei(fee[1]), WEI / 100n, sentEth.reviewed);
    // The node mines it as it arrives; it paid no more fee than the review
    // said it might, and the recipient got the amount.
    await until("the ETH payment mined", async () => (await eth.receipt(sentEth.txid))?.status === "0x1", 60);
    const paid = feePaid(await eth.receipt(sentEth.txid));
    assert.ok(paid > 0n && paid <= wei(fee[1]), `fee paid ${paid} wei, at most ${fee[1]} ETH shown`);
    assert.equal(await eth.balance(ethTo), WEI / 100n);

    const sentUsdc = await sendFromPage("USDC", usdcTo, "7.5");
    const usdcFee = sentUsdc.reviewed.match(new RegExp(`You are sending 7\\.50? USDC to ${usdcTo}, with a network fee of at most ([0-9.]+) ETH\\. This cannot be undone\\.`, "i"));
    assert.ok(usdcFee, sentUsdc.reviewed);
    await until("the USDC payment mined", async () => (await eth.receipt(sentUsdc.txid))?.status === "0x1", 60);
    const usdcPaid = feePaid(await eth.receipt(sentUsdc.txid));
    assert.ok(usdcPaid > 0n && usdcPaid <= wei(usdcFee[1]), `fee paid ${usdcPaid} wei, at most ${usdcFee[1]} ETH shown`);
    assert.equal(await eth.usdcBalance(usdcTo), 7_500_000n);
    // The account's ETH went on the amount and the two fees only.
    assert.equal(await eth.balance(me), before - WEI / 100n - paid - usdcPaid);
    assert.equal(await eth.usdcBalance(me), 42_500_000n);

    // The page shows both sent, once the wallet sees them in a final block.
    const coinPage = await ethPage();
    for (const [asset, amount, to] of [["ETH", "0.01", ethTo], ["USDC", "7.5", usdcTo]]) {
      const row = coinPage.locator(`.coin-history li[data-coin="${asset}"]`).filter({ hasText: `Sent ${amount} ${asset}` });
      await until(`the ${asset} payment sent on the Ethereum page`, async () => (await row.count()) > 0 && /Ethereum block \d+/.test(await row.first().innerText()), 120).catch(async (e) => {
        throw new Error(`${e.message}; eth_history ${JSON.stringify(await command(bridge, "eth_history", { limit: 10 }))}`);
      });
      assert.match(await row.first().innerText(), new RegExp(`to ${to.slice(0, 6)}`, "i"));
    }
    await until("USDC on Home", async () => {
      await home();
      return /\b42\.5 USDC$/.test((await page.getByRole("button", { name: "Open USDC on Ethereum" }).innerText()).trim());
    }, 120);
    assert.deepEqual(problems, []);
  });

  it("speeds up one waiting payment and cancels another, and the node mines the replacements, not the payments they replace", async () => {
    const [fastTo, cancelTo] = [stranger(), stranger()];
    await eth.automine(false);
    try {
      const first = await sendFromPage("ETH", fastTo, "0.02");
      const second = await sendFromPage("USDC", cancelTo, "2");
      await until("both payments waiting at the node", async () => {
        const pending = await eth.pending();
        return pending.includes(first.txid) && pending.includes(second.txid);
      }, 30);

      // The waiting panel lists both.
      const coinPage = await ethPage();
      const waiting = coinPage.getByRole("region", { name: "On their way" });
      const item = (txid) => waiting.locator(`li[data-id="${txid}"]`);
      await until("the two payments in the waiting panel", async () => (await item(first.txid).count()) > 0 && (await item(second.txid).count()) > 0, 90).catch(async (e) => {
        throw new Error(`${e.message}; eth_waiting ${JSON.stringify(await command(bridge, "eth_waiting"))}`);
      });
      assert.match(await item(first.txid).innerText(), /0\.02 ETH/);
      assert.match(await item(second.txid).innerText(), /2(\.00)? USDC/);
      await shoot(page, "eth-waiting");

      // Each replacement through its review: a refusal for its fee offers
      // to go ahead with the higher fee.
      const replace = async (txid, button, title, confirm) => {
        const card = coinPage.locator(".eth-replace");
        const higher = item(txid).getByRole("button", { name: "Use the higher fee anyway" });
        await pressUntil(`the ${button} review`, () => item(txid).getByRole("button", { name: button }).click(), async () => (await card.count()) > 0 || (await higher.count()) > 0, item(txid).getByRole("alert"));
        if ((await card.count()) === 0) await higher.click();
        await card.getByRole("heading", { name: title }).waitFor();
        assert.match(await card.innerText(), /New network fee: at most [0-9.]+ ETH/);
        const answer = page.waitForResponse((r) => r.url().endsWith("/ipc/confirm_eth_replace"));
        await card.getByRole("button", { name: confirm }).click();
        const reply = await (await answer).json();
        assert.ok(reply.ok, JSON.stringify(reply));
        await waiting.getByText(`Sent to the Ethereum network: ${reply.ok.slice(0, 8)}\u2026${reply.ok.slice(-8)}`).waitFor();
        return reply.ok;
      };
      const faster = await replace(first.txid, "Speed up", "Speed up this payment?", "Speed it up");
      const cancel = await replace(second.txid, "Cancel payment", "Cancel this payment?", "Cancel the payment");
      assert.notEqual(faster, first.txid);
      assert.notEqual(cancel, second.txid);
      await until("the cancel shown on its way", async () => /Cancelling: 2(\.00)? USDC/.test(await item(second.txid).innerText()), 30);
      // Speeding the cancel up signs the cancel again, and its review says so.
      const recancel = await replace(second.txid, "Speed up the cancel", "Speed up this cancel?", "Speed up the cancel");
      await shoot(page, "eth-waiting-replaced");
      // The node holds the replacements in place of the payments.
      const pending = await eth.pending();
      assert.ok(pending.includes(faster) && pending.includes(recancel), JSON.stringify(pending));
      assert.ok(!pending.includes(first.txid) && !pending.includes(second.txid) && !pending.includes(cancel), JSON.stringify(pending));

      await eth.mine();
      assert.equal((await eth.receipt(faster))?.status, "0x1");
      assert.equal((await eth.receipt(recancel))?.status, "0x1");
      assert.equal(await eth.receipt(cancel), null);
      assert.equal(await eth.receipt(first.txid), null);
      assert.equal(await eth.receipt(second.txid), null);
      // The sped-up payment arrived; the cancelled one never did.
      assert.equal(await eth.balance(fastTo), WEI / 50n);
      assert.equal(await eth.usdcBalance(cancelTo), 0n);
      // The cancel paid the wallet itself nothing.
      const cancelTx = await eth.ask("eth_getTransactionByHash", [recancel]);
      assert.equal(cancelTx.to.toLowerCase(), me.toLowerCase());
      assert.equal(BigInt(cancelTx.value), 0n);

      // Once the wallet sees them in a block, nothing is left waiting.
      await until("the waiting panel empty", async () => (await item(first.txid).count()) === 0 && (await item(second.txid).count()) === 0, 120).catch(async (e) => {
        throw new Error(`${e.message}; eth_waiting ${JSON.stringify(await command(bridge, "eth_waiting"))}`);
      });
    } finally {
      await eth.automine(true);
    }
    assert.deepEqual(problems, []);
  });
});
