// Monero in the page over Debian's monerod on the run's shared regtest chain
// (the chain ctest's fixture makes, in the folder SOLVENBY_XMR_CHAIN names):
// each run starts its monerod on a copy of the chain's daemon folder and
// monero-wallet-rpc on a copy of the funder's wallet, so it changes no
// other test's chain. The bridge's Monero nodes are that daemon, as two
// operators (SOLVENBY_TEST_XMR_NODES, with the chain's block 0). The page's
// first Monero screen asks where to start looking; searching everything
// scans the chain, the Receive screen then shows an address, the funder
// pays it, monerod mines the payment, and the page shows it received and,
// once unlocked, spendable, on the Monero page and in Home's activity.
// The own coin's peer is a test node, so that the app core's loops run.
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { command, contactSheetOfAll, faultReport, launch, openPage, restoreInPage, screenFaults, spawnTied, startBridge, startNode, tellPageOnFailure, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const PICONERO = 1_000_000_000_000n;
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
const PREFIXES = { 24: 18, 36: 42 };
function onRegtest(address) {
  const bytes = moneroBase58Decode(address);
  assert.equal(bytes.length, 69, address);
  assert.deepEqual([...keccak256(bytes.subarray(0, 65)).subarray(0, 4)], [...bytes.subarray(65)], `${address}'s checksum`);
  const prefix = PREFIXES[bytes[0]];
  assert.ok(prefix, `${address} is not a staging network address`);
  const body = Uint8Array.from([prefix, ...bytes.subarray(1, 65)]);
  return moneroBase58Encode(Uint8Array.from([...body, ...keccak256(body).subarray(0, 4)]));
}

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

// A Monero program started tied to this test, its RPC asked until it
// answers `probe`.
async function startMoneroProgram(program, args, ask, probe, log) {
  const child = spawnTied(program, args, { stdio: "ignore" });
  await until(`${program}'s RPC`, () => {
    if (child.exitCode !== null) throw new Error(`${program} ended with ${child.exitCode}: ${existsSync(log) ? readFileSync(log, "utf8").slice(-2000) : "no log"}`);
    return ask(probe).then(() => true, () => false);
  }, 90);
  return child;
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
  const [rpcPort, p2pPort, walletPort] = [await freePort(), await freePort(), await freePort()];
  const daemon = rpc(rpcPort);
  const route = async (path, body = {}) => {
    const r = await fetch(`http://127.0.0.1:${rpcPort}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body), signal: AbortSignal.timeout(180_000) });
    return r.json();
  };
  const monerod = await startMoneroProgram(
    "/usr/bin/monerod",
    ["--regtest", "--fixed-difficulty", "1", "--data-dir", daemonDir, "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", String(rpcPort), "--p2p-bind-ip", "127.0.0.1", "--p2p-bind-port", String(p2pPort), "--no-zmq", "--no-igd", "--non-interactive", "--log-file", join(daemonDir, "monerod.log"), "--keep-fakechain", "--offline"],
    daemon,
    "get_info",
    join(daemonDir, "monerod.log"),
  );
  const wallet = rpc(walletPort);
  const walletRpc = await startMoneroProgram(
    "/usr/bin/monero-wallet-rpc",
    ["--daemon-address", `127.0.0.1:${rpcPort}`, "--trusted-daemon", "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", String(walletPort), "--disable-rpc-login", "--wallet-dir", walletDir, "--log-file", join(walletDir, "wallet.log"), "--non-interactive"],
    wallet,
    "get_version",
    join(walletDir, "wallet.log"),
  );
  await wallet("open_wallet", { filename: "funder" });
  const mined = async (tx) => {
    const r = await route("/get_transactions", { txs_hashes: [tx] });
    return Array.isArray(r.txs) && r.txs.length === 1 && r.txs[0].in_pool === false;
  };
  return {
    url: `http://127.0.0.1:${rpcPort}`,
    genesis: ready.genesis,
    height: ready.height,
    funder: ready.funder,
    daemon,
    wallet,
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

describe("Monero over monerod on the shared regtest chain", { skip: NO_CHAIN }, () => {
  let folder;
  let chain;
  let peer;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  const faults = [];
  const check = async (name) => faults.push(...(await screenFaults(page, name, { code: "en", axe: false })));
  tellPageOnFailure(() => page);

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-xmr-"));
    mkdirSync(join(folder, "chain"));
    chain = await startChain(join(folder, "chain"));
    peer = await startNode(join(folder, "peer"));
    const port = await peer.ask("getlisteningport");
    bridge = await startBridge({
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
    contactSheetOfAll();
    await peer?.stop();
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

    const paid = await chain.wallet("transfer", { destinations: [{ amount: Number((5n * PICONERO) / 4n), address: onRegtest(to) }] });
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
});
