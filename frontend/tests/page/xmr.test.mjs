// Monero in the page over Debian's monerod on the run's shared regtest chain
// (the chain ctest's fixture makes, in the folder SOLVENBY_XMR_CHAIN names):
// each run starts its monerod on a copy of the chain's daemon folder and
// monero-wallet-rpc on a copy of the funder's wallet, so it changes no
// other test's chain. The bridge's Monero nodes are that daemon, as two
// operators (SOLVENBY_TEST_XMR_NODES, with the chain's block 0). The page's
// first Monero screen asks where to start looking; searching everything
// scans the chain, the Receive screen then shows an address, the funder
// pays it, monerod mines the payment, and the page shows it received and,
// once unlocked, spendable, on the Monero page and in Home's activity. A
// send from the page then goes through the wallet's review and the
// bridge's scripted approval to monerod, whose block the funder's wallet
// reads it from; on this small chain the decoys drawn are now and then
// refused (too many locked coinbase outputs among them), and the test
// tries again as a user would, through the page's own retry prompt.
// Settings' Monero panel then shows the view-only export after the wallet's
// password and the screen question; the address and view key shown restore
// a watch-only wallet in monero-wallet-rpc that finds the funder's payment,
// and once the panel is closed the page holds neither anywhere.
// The own coin's peer is a test node, so that the app core's loops run.
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { setAdvanced } from "./flows.mjs";
import { candidatePort, startOwning } from "./ports.mjs";
import { command, faultReport, launch, makePki, openPage, restoreInPage, screenFaults, spawnTied, startBridge, startHost, startNode, tellPageOnFailure, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const PICONERO = 1_000_000_000_000n;
// Monero's price as each of its three price services words it ($160 a coin).
const XMR_PRICES = [
  ["/0/public/Ticker?pair=XMRUSD", { result: { XXMRZUSD: { c: ["160.00", "2.1"] } } }],
  ["/v2/ticker/tXMRUSD", [0, 0, 0, 0, 0, 0, 160.1, 0, 0, 0]],
  ["/api/v1/market/orderbook/level1?symbol=XMR-USDT", { data: { price: "159.90" } }],
];
const CHAIN = process.env.SOLVENBY_XMR_CHAIN;
// Without the chain's folder (a run by hand, outside ctest) there is no
// chain to copy: the suite says so and is skipped.
const NO_CHAIN = CHAIN ? false : "SOLVENBY_XMR_CHAIN names no regtest chain (ctest's xmr_regtest_chain fixture makes it)";

// Keccak-256 from the npm packages the own chain's tests use.
const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const NOBLE_DIR = process.env.SOLVENBY_NOBLE_DIR || join(SOURCE, "build", "npm-noble");
const { keccak_256: keccak256 } = await import(join(NOBLE_DIR, "node_modules", "@noble", "hashes", "sha3.js"));

// Monero's base58: 8-byte blocks as 11 characters, the last block shorter.
const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const BLOCK_CHARS = [0, 2, 3, 5, 6, 7, 9, 10, 11];
function moneroBase58Decode(text) {
  const out = [];
  for (let at = 0; at < text.length; at += 11) {
    const part = text.slice(at, at + 11);
    const bytes = BLOCK_CHARS.indexOf(part.length);
    if (bytes < 0) throw new Error(`not Monero base58: ${text}`);
    let n = 0n;
    for (const c of part) {
      const d = ALPHABET.indexOf(c);
      if (d < 0) throw new Error(`not Monero base58: ${text}`);
      n = n * 58n + BigInt(d);
    }
    for (let i = bytes - 1; i >= 0; i--) out.push(Number((n >> BigInt(8 * i)) & 0xffn));
  }
  return Uint8Array.from(out);
}
function moneroBase58Encode(bytes) {
  let text = "";
  for (let at = 0; at < bytes.length; at += 8) {
    const block = bytes.subarray(at, at + 8);
    let n = 0n;
    for (const b of block) n = (n << 8n) | BigInt(b);
    let part = "";
    for (let i = 0; i < BLOCK_CHARS[block.length]; i++) {
      part = ALPHABET[Number(n % 58n)] + part;
      n /= 58n;
    }
    text += part;
  }
  return text;
}
// The wallet's Monero addresses are the staging network's; regtest writes
// them with the main network's bytes. The same keys under the main
// network's prefix (a subaddress stays one), with its checksum.
// And back, for an address of the funder's to pay from the page.
const TO_MAIN = { 24: 18, 36: 42 };
const TO_STAGING = { 18: 24, 42: 36 };
function withPrefix(address, prefixes) {
  const bytes = moneroBase58Decode(address);
  assert.equal(bytes.length, 69, address);
  assert.deepEqual([...keccak256(bytes.subarray(0, 65)).subarray(0, 4)], [...bytes.subarray(65)], `${address}'s checksum`);
  const prefix = prefixes[bytes[0]];
  assert.ok(prefix, `${address} has another network's prefix`);
  const body = Uint8Array.from([prefix, ...bytes.subarray(1, 65)]);
  return moneroBase58Encode(Uint8Array.from([...body, ...keccak256(body).subarray(0, 4)]));
}

// A JSON-RPC caller of a Monero program on loopback; a call may take a
// while on a busy machine (blocks are mined with RandomX).
function rpc(port) {
  return async (method, params = {}) => {
    const r = await fetch(`http://127.0.0.1:${port}/json_rpc`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: "0", method, params }),
      signal: AbortSignal.timeout(180_000),
    });
    const body = await r.json();
    if (body.error) throw new Error(`${method}: ${body.error.message}`);
    return body.result;
  };
}

// A Monero program started tied to this test on a port of its own (the
// arguments `await argsOn(port)`), its RPC asked until it answers `probe`; the
// program and its port.
async function startMoneroProgram(program, argsOn, probe, log) {
  const logText = () => (existsSync(log) ? readFileSync(log, "utf8").slice(-2000) : "no log");
  const { child, ports } = await startOwning({
    what: program,
    seconds: 90,
    start: async ([port]) => spawnTied(program, await argsOn(port), { stdio: "ignore" }),
    ready: ([port]) => rpc(port)(probe).then(() => true, () => false),
    stop: (c) => {
      c.kill("SIGTERM");
      return ended(c);
    },
    bindFailed: () => logText().includes("Failed to bind"),
    log: logText,
  });
  return { child, port: ports[0] };
}

// Waits until the wallet `wallet` (its open wallet) reaches its daemon and
// has read the whole of its chain: its refresh worked and its height is the
// daemon's. A wallet that only answers on its port may still refuse a
// payment with "no connection to daemon".
async function caughtUp(wallet, daemonRoute) {
  let last = "";
  await until("the wallet caught up with its daemon", async () => {
    try {
      await wallet("refresh");
      const [mine, tip] = [await wallet("get_height"), await daemonRoute("/get_height")];
      last = `the wallet at ${mine.height} of ${tip.height}`;
      return mine.height === tip.height;
    } catch (e) {
      last = e.message;
      return false;
    }
  }, 150).catch((e) => {
    throw new Error(`${e.message} (${last})`);
  });
}

const ended = (child) => new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));

// monerod on a copy of the chain's daemon folder, offline, and the funder's
// wallet on a copy of its folder.
async function startChain(folder) {
  const ready = JSON.parse(readFileSync(join(CHAIN, "ready.json"), "utf8"));
  const daemonDir = join(folder, "daemon");
  const walletDir = join(folder, "wallets");
  cpSync(join(CHAIN, "daemon"), daemonDir, { recursive: true });
  cpSync(join(CHAIN, "wallets"), walletDir, { recursive: true });
  let rpcPort = 0;
  const route = async (path, body = {}) => {
    const r = await fetch(`http://127.0.0.1:${rpcPort}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body), signal: AbortSignal.timeout(180_000) });
    return r.json();
  };
  const { child: monerod, port: daemonPort } = await startMoneroProgram(
    "/usr/bin/monerod",
    async (port) => {
      rpcPort = port;
      // Offline, the daemon never takes peers on its peer port.
      const p2pPort = await candidatePort();
      return ["--regtest", "--fixed-difficulty", "1", "--data-dir", daemonDir, "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", String(port), "--p2p-bind-ip", "127.0.0.1", "--p2p-bind-port", String(p2pPort), "--no-zmq", "--no-igd", "--non-interactive", "--log-file", join(daemonDir, "monerod.log"), "--keep-fakechain", "--offline"];
    },
    "get_info",
    join(daemonDir, "monerod.log"),
  );
  const daemon = rpc(daemonPort);
  const walletArgs = (dir) => (port) => ["--daemon-address", `127.0.0.1:${daemonPort}`, "--trusted-daemon", "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", String(port), "--disable-rpc-login", "--wallet-dir", dir, "--log-file", join(dir, "wallet.log"), "--non-interactive"];
  const { child: walletRpc, port: walletPort } = await startMoneroProgram("/usr/bin/monero-wallet-rpc", walletArgs(walletDir), "get_version", join(walletDir, "wallet.log"));
  const wallet = rpc(walletPort);
  await wallet("open_wallet", { filename: "funder" });
  await caughtUp(wallet, route);
  const mined = async (tx) => {
    const r = await route("/get_transactions", { txs_hashes: [tx] });
    return Array.isArray(r.txs) && r.txs.length === 1 && r.txs[0].in_pool === false;
  };
  return {
    url: `http://127.0.0.1:${rpcPort}`,
    // Another monero-wallet-rpc on this daemon, over a folder of its own.
    async walletIn(dir) {
      mkdirSync(dir, { recursive: true });
      const { child, port } = await startMoneroProgram("/usr/bin/monero-wallet-rpc", walletArgs(dir), "get_version", join(dir, "wallet.log"));
      const call = rpc(port);
      return {
        call,
        async stop() {
          await call("close_wallet").catch(() => undefined);
          child.kill("SIGTERM");
          await ended(child);
        },
      };
    },
    genesis: ready.genesis,
    height: ready.height,
    funder: ready.funder,
    daemon,
    wallet,
    // The funder's wallet with its daemon's whole chain, ready to pay.
    caughtUp: () => caughtUp(wallet, route),
    // Mines blocks to the funder until `tx` is in one, then `more` on top
    // (the daemon may leave a transaction it has just taken out of the
    // next block).
    async mineIn(tx, more) {
      for (let i = 0; i < 10; i++) {
        await daemon("generateblocks", { amount_of_blocks: 1, wallet_address: ready.funder });
        if (await mined(tx)) {
          if (more) await daemon("generateblocks", { amount_of_blocks: more, wallet_address: ready.funder });
          return;
        }
      }
      throw new Error(`the payment ${tx} was not mined in 10 blocks`);
    },
    async stop() {
      await wallet("close_wallet").catch(() => undefined);
      walletRpc.kill("SIGTERM");
      await ended(walletRpc);
      await route("/stop_daemon").catch(() => undefined);
      await Promise.race([ended(monerod), new Promise((r) => setTimeout(r, 30_000))]);
      if (monerod.exitCode === null) monerod.kill("SIGKILL");
      await ended(monerod);
    },
  };
}

// Where the page holds `secret`: its markup, its fields' values, its storage,
// and every string reachable from its components' state and props (React's
// fibers, the ones shown and the ones of the render before).
function placesHolding(page, secret) {
  return page.evaluate((secret) => {
    const places = new Set();
    if (document.documentElement.outerHTML.includes(secret)) places.add("markup");
    for (const field of document.querySelectorAll("input, textarea")) if (field.value.includes(secret)) places.add("a field's value");
    for (const [name, store] of [["local storage", localStorage], ["session storage", sessionStorage]])
      for (let i = 0; i < store.length; i++) if (`${store.key(i)}=${store.getItem(store.key(i))}`.includes(secret)) places.add(name);
    const container = [document.body, ...document.body.querySelectorAll("*")].find((e) => Object.keys(e).some((k) => k.startsWith("__reactContainer$")));
    if (!container) return ["no React root found"];
    const root = container[Object.keys(container).find((k) => k.startsWith("__reactContainer$"))].stateNode.current;
    // Without a depth limit: a component's hooks are a linked list.
    const seen = new WeakSet();
    const skipped = new Set(["_owner", "return", "child", "sibling", "stateNode"]);
    const holds = (start) => {
      const values = [start];
      while (values.length) {
        const value = values.pop();
        if (typeof value === "string") {
          if (value.includes(secret)) return true;
        } else if (value !== null && typeof value === "object" && !seen.has(value) && !(value instanceof Node)) {
          seen.add(value);
          for (const key of Object.keys(value)) if (!skipped.has(key)) values.push(value[key]);
        }
      }
      return false;
    };
    const fibers = [root];
    while (fibers.length) {
      const fiber = fibers.pop();
      for (const f of [fiber, fiber.alternate]) {
        if (f && (holds(f.memoizedState) || holds(f.memoizedProps) || holds(f.pendingProps))) places.add("component state");
      }
      if (fiber.sibling) fibers.push(fiber.sibling);
      if (fiber.child) fibers.push(fiber.child);
    }
    return [...places];
  }, secret);
}

describe("Monero over monerod on the shared regtest chain", { skip: NO_CHAIN }, () => {
  let folder;
  let chain;
  let peer;
  let prices;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  // The funder's payment to the page's address.
  let paid;
  const faults = [];
  const check = async (name) => faults.push(...(await screenFaults(page, name, { code: "en", axe: false })));
  tellPageOnFailure(() => page);

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-xmr-"));
    mkdirSync(join(folder, "chain"));
    chain = await startChain(join(folder, "chain"));
    peer = await startNode(join(folder, "peer"));
    const port = await peer.ask("getlisteningport");
    const pki = makePki(folder);
    prices = await startHost(pki);
    for (const [path, body] of XMR_PRICES) await prices.answer(path, 200, JSON.stringify(body));
    bridge = await startBridge({
      SOLVENBY_TEST_PRICE_HOST: prices.url(""),
      SOLVENBY_TEST_PRICE_CA: pki.ca,
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_XMR: "1",
      // One daemon, answering as two operators, as the app core's own
      // Monero tests reach it.
      SOLVENBY_TEST_XMR_NODES: `${chain.genesis} ${chain.url} ${chain.url}`,
    });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(20000);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await peer?.stop();
    await prices?.stop();
    await chain?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("asks where to start looking, scans the chain, and shows a payment to the address its Receive screen shows", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    await peer.ask(`generatetoaddress 1 ${(await command(bridge, "receive")).ok.address}`);
    const line = page.getByRole("button", { name: "Open Monero" });
    await line.waitFor();
    await line.click();
    const coinPage = page.locator('section.coin-page[data-coin="XMR"]');
    await coinPage.getByRole("heading", { name: "Monero", level: 1 }).waitFor();
    // A restored wallet may have been used elsewhere: the page asks.
    const find = page.getByRole("group", { name: "Find your XMR" });
    await find.waitFor();
    await check("xmr-find");
    await find.getByLabel("Yes, or I'm not sure").check();
    await find.getByRole("button", { name: "Search everything" }).click();
    await find.waitFor({ state: "detached" });
    const settings = (await command(bridge, "xmr_settings")).ok;
    assert.equal(settings.start?.chosen, true, JSON.stringify(settings));
    // The scan reaches the chain's tip over the two operators.
    await until("the scan at the tip", async () => {
      const s = (await command(bridge, "xmr_status")).ok;
      return s && s.tip !== null && s.scanned_to === s.tip && s.tip >= chain.height - 1;
    }, 240).catch(async (e) => {
      throw new Error(`${e.message}; xmr_status ${JSON.stringify(await command(bridge, "xmr_status"))}`);
    });

    await coinPage.getByRole("button", { name: "Receive XMR" }).click();
    const card = page.locator('.receive[data-coin="XMR"]');
    const address = card.getByTestId("coin-receive-address");
    await address.waitFor();
    const to = (await address.innerText()).trim();
    // A subaddress of the staging network, as the wallet writes it.
    assert.match(to, /^7[1-9A-HJ-NP-Za-km-z]{94}$/);
    await check("xmr-receive");

    await chain.caughtUp();
    paid = await chain.wallet("transfer", { destinations: [{ amount: Number((5n * PICONERO) / 4n), address: withPrefix(to, TO_MAIN) }] });
    await chain.mineIn(paid.tx_hash, 0);
    // Received, confirming, in the page's words.
    await page.locator("nav.sidebar .tabs button").first().click();
    const row = page.locator('ul.history li[data-coin="XMR"]');
    await until("the payment in Home's activity", async () => (await row.count()) > 0 && /Received 1\.25 XMR/.test(await row.first().innerText()), 150).catch(async (e) => {
      const status = await command(bridge, "xmr_status");
      const history = await command(bridge, "xmr_history", { limit: 5 });
      throw new Error(`${e.message}; xmr_status ${JSON.stringify(status)}; xmr_history ${JSON.stringify(history)}`);
    });
    // Ten blocks unlock it: spendable on Home's line and on the page.
    await chain.daemon("generateblocks", { amount_of_blocks: 10, wallet_address: chain.funder });
    await until("the payment spendable", async () => (await command(bridge, "xmr_status")).ok?.spendable === "1.25", 150).catch(async (e) => {
      throw new Error(`${e.message}; xmr_status ${JSON.stringify(await command(bridge, "xmr_status"))}`);
    });
    await until("Home's Monero line", async () => /1\.25 XMR/.test(await line.innerText()), 60).catch(async (e) => {
      throw new Error(`${e.message}; the line says ${await line.innerText()}`);
    });
    await line.click();
    const item = coinPage.locator(".coin-history li").first();
    await item.waitFor();
    assert.match(await item.innerText(), /Received 1\.25 XMR/);
    const history = (await command(bridge, "xmr_history", { limit: 5 })).ok;
    assert.equal(history[0]?.txid, paid.tx_hash, JSON.stringify(history[0]));
    await check("xmr-page-received");
    assert.deepEqual(problems, []);
    assert.deepEqual(faultReport(faults), []);
  });

  it("sends XMR from the page through its review and approval to monerod, trying again as a user would", async () => {
    await until("Monero's price", async () => (await command(bridge, "xmr_status")).ok?.price_usd, 90);
    const payee = (await chain.wallet("create_address", { account_index: 0 })).address;
    const to = withPrefix(payee, TO_STAGING);
    const coinPage = page.locator('section.coin-page[data-coin="XMR"]');
    const form = page.locator('form.card[data-coin="XMR"]');
    const review = page.locator('.step[data-coin="XMR"]');
    const openSend = async () => {
      await page.locator("nav.sidebar .tabs button").first().click();
      await page.getByRole("button", { name: "Open Monero" }).click();
      await coinPage.getByRole("button", { name: "Send XMR" }).click();
      await form.waitFor();
    };
    await openSend();
    // Regtest's daemon asks a fee above the most the wallet pays per unit of
    // size at the normal speed, as the app core's own Monero tests find:
    // the slow one, from advanced mode, as they send.
    await setAdvanced(page, true);
    let txid = null;
    const refusals = [];
    for (let attempt = 0; attempt < 6 && txid === null; attempt++) {
      if (await form.getByLabel("Their XMR address").inputValue() !== to) {
        await form.getByLabel("Their XMR address").fill(to);
        await form.getByLabel("Amount").fill("0.1");
      }
      await form.getByLabel("Slow and cheapest").check();
      await form.getByRole("button", { name: "Review send" }).click();
      await review.getByRole("heading", { name: "Check before you send" }).waitFor().catch(async (e) => {
        throw new Error(`${e.message}; the page says: ${await page.locator("main.content").innerText()}`);
      });
      const reviewed = await review.innerText();
      assert.match(reviewed, new RegExp(`You are sending 0\\.1 XMR to ${to}\\. With the network fee of at most ([0-9.]+) XMR \\(usually far less\\), at most ([0-9.]+) XMR will leave your wallet\\.`));
      if (attempt === 0) await check("xmr-review");
      const answer = page.waitForResponse((r) => r.url().endsWith("/ipc/confirm_xmr_send"), { timeout: 180_000 });
      await review.getByRole("button", { name: "Send now" }).click();
      const got = await (await answer).json();
      if ("ok" in got) {
        txid = got.ok;
        break;
      }
      // Refused: the page says why, and nothing was sent.
      refusals.push(got.err);
      assert.match(got.err, /nothing was sent/i);
      await review.getByText(got.err.replace(/\.$/, ""), { exact: false }).waitFor();
      await review.getByRole("button", { name: "Go back" }).click();
      if ((await command(bridge, "xmr_status")).ok.ring_retry) {
        // New decoys only with the user's go-ahead, on the Monero page.
        await page.locator("nav.sidebar .tabs button").first().click();
        await page.getByRole("button", { name: "Open Monero" }).click();
        const prompt = coinPage.locator(".warn").filter({ hasText: "A payment couldn't be made last time." });
        await prompt.getByRole("button", { name: "Try again" }).click();
        await coinPage.getByText("You can try the payment again now.").waitFor();
        await coinPage.getByRole("button", { name: "Send XMR" }).click();
        await form.waitFor();
      }
    }
    await setAdvanced(page, false);
    assert.ok(txid, `no try went through: ${JSON.stringify(refusals)}`);
    assert.match(String(txid), /^[0-9a-f]{64}$/);
    const sent = page.getByText(/^Handed to Monero nodes\. /);
    await sent.waitFor();
    assert.equal((await sent.innerText()).trim(), `Handed to Monero nodes. It counts as sent once it is in a block, in a few minutes: ${txid.slice(0, 8)}\u2026${txid.slice(-8)}`);
    // monerod has it; mined, the funder's wallet reads 0.1 XMR to that address.
    await chain.mineIn(txid, 1);
    await until("the payment in the funder's wallet", async () => {
      await chain.wallet("refresh");
      const r = await chain.wallet("get_transfers", { in: true, account_index: 0 });
      return (r.in ?? []).some((t) => t.txid === txid && BigInt(t.amount) === PICONERO / 10n);
    }, 90);
    // The page lists it sent.
    await page.locator("nav.sidebar .tabs button").first().click();
    await page.getByRole("button", { name: "Open Monero" }).click();
    const item = coinPage.locator(".coin-history li").filter({ hasText: /Sent 0\.1\d* XMR/ });
    await until("the payment sent on the Monero page", async () => (await item.count()) > 0, 120).catch(async (e) => {
      const history = await command(bridge, "xmr_history", { limit: 5 });
      throw new Error(`${e.message}; xmr_history ${JSON.stringify(history)}; the page says: ${await page.locator("main.content").innerText()}`);
    });
    assert.equal((await command(bridge, "xmr_history", { limit: 5 })).ok.find((h) => h.outgoing)?.txid, txid);
    assert.deepEqual(problems, []);
    assert.deepEqual(faultReport(faults), []);
  });

  it("exports the view-only keys from Settings' Monero panel, which restore a watch-only wallet that sees the payment, and leaves no key in the page", async () => {
    assert.ok(paid, "the funder's payment to the page was not made");
    const screen = [];
    const onScreen = (r) => {
      if (r.url().endsWith("/ipc/set_screen_protected")) screen.push(JSON.parse(r.postData()).on);
    };
    page.on("request", onScreen);
    let viewOnly;
    try {
      await setAdvanced(page, true);
      await page.locator("nav.sidebar > button").nth(1).click();
      await page.locator("section.settings [role=tab][data-section=coins]").click();
      const monero = page.getByRole("region", { name: "Monero" });
      const answer = page.waitForResponse((r) => r.url().endsWith("/ipc/set_screen_protected"));
      await monero.getByRole("button", { name: "Export Monero keys…" }).click();
      const exportForm = page.getByRole("group", { name: "Export Monero keys" });
      // The page asks for the screen to be kept out of screenshots; refused
      // here, it says so before anything shows.
      assert.deepEqual(await (await answer).json(), { ok: false });
      await exportForm.getByText("This computer can't stop screenshots of this screen.", { exact: false }).waitFor();
      assert.deepEqual(screen, [true]);
      await exportForm.getByLabel(/^View-only/).check();
      const show = exportForm.getByRole("button", { name: "Show" });
      // A wrong password shows nothing and says why.
      await exportForm.getByLabel("Your wallet password").fill(`${PASSWORD}!`);
      const refused = page.waitForResponse((r) => r.url().endsWith("/ipc/xmr_export"));
      await show.click();
      const wrong = await (await refused).json();
      assert.ok("err" in wrong, JSON.stringify(wrong));
      await exportForm.getByText(wrong.err.replace(/\.$/, ""), { exact: false }).waitFor();
      assert.equal(await exportForm.getByLabel("Your wallet password").inputValue(), "");
      await exportForm.getByLabel("Your wallet password").fill(PASSWORD);
      await show.click();
      const keys = page.getByRole("group", { name: "Your view-only Monero export" });
      await keys.waitFor();
      await check("xmr-export-view-only");
      const shown = await keys.locator("dl.keys").evaluate((dl) => {
        const out = {};
        for (const dt of dl.querySelectorAll("dt")) out[dt.textContent.trim()] = dt.nextElementSibling.textContent.trim();
        return out;
      });
      assert.deepEqual(Object.keys(shown), ["Network", "Main address", "Restore height", "Private view key"], JSON.stringify(shown));
      viewOnly = { address: shown["Main address"], viewKey: shown["Private view key"], height: shown["Restore height"] };
      assert.match(viewOnly.viewKey, /^[0-9a-f]{64}$/);
      // The main address of the staging network, as the wallet writes it.
      assert.match(viewOnly.address, /^5[1-9A-HJ-NP-Za-km-z]{94}$/);
      // The positive case of the search below: while shown, the key is in
      // the page's markup and its state.
      assert.deepEqual((await placesHolding(page, viewOnly.viewKey)).sort(), ["component state", "markup"]);
      // Printing and saving the page are blocked while keys show.
      const blocked = await page.evaluate(() =>
        ["p", "s"].map((key) => {
          const e = new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true });
          document.body.dispatchEvent(e);
          return e.defaultPrevented;
        }),
      );
      assert.deepEqual(blocked, [true, true]);
      await keys.getByRole("button", { name: "Done, hide them" }).click();
      await keys.waitFor({ state: "detached" });
      assert.equal(await page.locator(".xmr-export").count(), 0);
      // Closed, the page asks for the protection off and holds no key.
      await until("the screen question's end", async () => screen.length === 2, 10);
      assert.deepEqual(screen, [true, false]);
      assert.deepEqual(await placesHolding(page, viewOnly.viewKey), []);
      assert.deepEqual(Object.keys(await page.evaluate(() => ({ ...localStorage, ...sessionStorage }))).filter((k) => k !== "solvenby.language"), []);
      await setAdvanced(page, false);
    } finally {
      page.off("request", onScreen);
    }

    // The address and view key alone, in monero-wallet-rpc, make a
    // watch-only wallet that finds the funder's payment to the page.
    const watch = await chain.walletIn(join(folder, "view-only"));
    try {
      const height = /^[0-9]+$/.test(viewOnly.height) ? Number(viewOnly.height) : 0;
      const made = await watch.call("generate_from_keys", { filename: "view-only", address: withPrefix(viewOnly.address, TO_MAIN), viewkey: viewOnly.viewKey, restore_height: height, password: "" });
      assert.match(made.info ?? "", /watch-only/i, JSON.stringify(made));
      await until("the payment in the watch-only wallet", async () => {
        await watch.call("refresh");
        const r = await watch.call("get_transfers", { in: true, account_index: 0 });
        return (r.in ?? []).some((t) => t.txid === paid.tx_hash && BigInt(t.amount) === (5n * PICONERO) / 4n);
      }, 90).catch(async (e) => {
        throw new Error(`${e.message}; get_transfers ${JSON.stringify(await watch.call("get_transfers", { in: true, account_index: 0 }).catch((f) => f.message))}`);
      });
      // No spend key came with it.
      await assert.rejects(watch.call("query_key", { key_type: "spend_key" }));
    } finally {
      await watch.stop();
    }
    assert.deepEqual(problems, []);
    assert.deepEqual(faultReport(faults), []);
  });
});
