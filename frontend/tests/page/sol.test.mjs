// Solana in the page over a scripted Solana server: the wallet's own node
// (SOLVENBY_SOL_RPC) is a JSON-RPC server on loopback that this test runs,
// holding a small ledger of its own. A payer's transfer, built and signed by
// the npm Solana library, pays the address the Receive screen shows; the
// payment shows on Home and on the Solana page. A SOL send from the page
// goes through the wallet's own review and the bridge's scripted approval;
// the server reads the signed transfer with the same library (one signature
// that verifies, from the wallet's account, to the address and amount that
// were reviewed, over the blockhash it gave, as the system program's
// Transfer), takes it into its ledger and answers its signature; the page
// says it was sent and, once the wallet reads its history again, lists it.
// The own coin's peer is a test node (a block of it gives the wallet its
// clock) and the price services one loopback HTTPS host.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { command, faultReport, launch, makePki, openPage, restoreInPage, screenFaults, startBridge, startHost, startNode, tellPageOnFailure, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const LAMPORTS = 1_000_000_000n;
const FEE = 5_000n;
const RENT_MINIMUM = 890_880n;

// The npm Solana library, as the app core's own Solana tests find it.
const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const NPM_DIR = process.env.SOLVENBY_SOL_NPM_DIR || join(SOURCE, "build", "npm-sol");
const requireSol = createRequire(join(NPM_DIR, "node_modules", "index.js"));
const web3 = requireSol("@solana/web3.js");
const bs58 = requireSol("bs58");
const base58 = bs58.default ?? bs58;

// SOL's price as each of its three price services words it ($180.00 a coin).
const SOL_PRICES = [
  ["/v2/prices/SOL-USD/spot", { data: { amount: "180.00" } }],
  ["/0/public/Ticker?pair=SOLUSD", { result: { SOLUSD: { c: ["180.10", "3.2"] } } }],
  ["/api/v2/ticker/solusd/", { last: "179.95" }],
];

// The scripted server: balances, the latest blockhash and the transactions
// of its ledger, newest first, each with its message as the library
// compiled it. Every request is kept; a sent transaction is judged by
// `judge` (its refusal's text, or nothing to take it).
function startSolServer() {
  const balances = new Map();
  const ledger = [];
  const requests = [];
  const sent = [];
  let slot = 100;
  let blockhash = base58.encode(Buffer.alloc(32, 0x33));
  let judge = () => null;
  const balance = (address) => balances.get(address) ?? 0n;

  // A signed legacy transaction into the ledger: each account's balance
  // moves by its transfers and the fee payer's by the fee.
  const take = (raw) => {
    const tx = web3.Transaction.from(raw);
    const message = web3.Message.from(raw.subarray(1 + 64 * raw[0]));
    const keys = message.accountKeys.map((k) => k.toBase58());
    const pre = keys.map(balance);
    for (const ix of tx.instructions) {
      const t = web3.SystemInstruction.decodeTransfer(ix);
      balances.set(t.fromPubkey.toBase58(), balance(t.fromPubkey.toBase58()) - BigInt(t.lamports));
      balances.set(t.toPubkey.toBase58(), balance(t.toPubkey.toBase58()) + BigInt(t.lamports));
    }
    balances.set(keys[0], balance(keys[0]) - FEE);
    slot += 3;
    const entry = {
      signature: base58.encode(tx.signature),
      slot,
      blockTime: Math.floor(Date.now() / 1000),
      keys,
      pre,
      post: keys.map(balance),
      message,
    };
    ledger.unshift(entry);
    blockhash = base58.encode(Buffer.alloc(32, (slot % 200) + 1));
    return entry;
  };

  const asTransaction = (e) => ({
    slot: e.slot,
    blockTime: e.blockTime,
    meta: { err: null, fee: Number(FEE), preBalances: e.pre.map(Number), postBalances: e.post.map(Number), loadedAddresses: { writable: [], readonly: [] } },
    transaction: {
      signatures: [e.signature],
      message: {
        header: e.message.header,
        accountKeys: e.keys,
        recentBlockhash: e.message.recentBlockhash,
        instructions: e.message.instructions.map((ix) => ({ programIdIndex: ix.programIdIndex, accounts: ix.accounts, data: ix.data })),
      },
    },
  });

  const answer = (method, params) => {
    switch (method) {
      case "getGenesisHash":
        return { result: "3kWjtsnUvZrHcmeMD6SRV1pbZs5mQkHQj3yVaxEUhVSU" };
      case "getBalance":
        return { result: { context: { slot }, value: Number(balance(params[0])) } };
      case "getMinimumBalanceForRentExemption":
        return { result: Number(RENT_MINIMUM) };
      case "getLatestBlockhash":
        return { result: { context: { slot }, value: { blockhash, lastValidBlockHeight: slot + 150 } } };
      case "getSignaturesForAddress": {
        const [address, options = {}] = params;
        let list = ledger.filter((e) => e.keys.includes(address));
        if (options.before) list = list.slice(list.findIndex((e) => e.signature === options.before) + 1);
        return {
          result: list.slice(0, options.limit ?? 1000).map((e) => ({ signature: e.signature, slot: e.slot, err: null, memo: null, blockTime: e.blockTime, confirmationStatus: "finalized" })),
        };
      }
      case "getTransaction": {
        const e = ledger.find((x) => x.signature === params[0]);
        return { result: e ? asTransaction(e) : null };
      }
      case "sendTransaction": {
        const raw = Buffer.from(params[0], "base64");
        sent.push(raw);
        const refusal = judge(raw);
        if (refusal) return { error: { code: -32002, message: `Transaction simulation failed: ${refusal}` } };
        return { result: take(raw).signature };
      }
      default:
        return { error: { code: -32601, message: "Method not found" } };
    }
  };

  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (c) => chunks.push(c));
    request.on("end", () => {
      let body;
      try {
        const r = JSON.parse(Buffer.concat(chunks).toString("utf8"));
        requests.push({ method: r.method, params: r.params });
        body = { jsonrpc: "2.0", id: r.id ?? 1, ...answer(r.method, r.params ?? []) };
      } catch (e) {
        body = { jsonrpc: "2.0", id: null, error: { code: -32700, message: `Parse error: ${e.message}` } };
      }
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify(body));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        requests,
        sent,
        balance,
        blockhash: () => blockhash,
        fund: (address, lamports) => balances.set(address, balance(address) + lamports),
        judgeWith: (f) => (judge = f),
        // A transfer of `lamports` from `payer` (a keypair the test holds)
        // into the ledger, signed as its wallet would sign it.
        pay(payer, to, lamports) {
          const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash: blockhash });
          tx.add(web3.SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: new web3.PublicKey(to), lamports }));
          tx.sign(payer);
          return take(tx.serialize());
        },
        stop: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// What the library reads from a signed transaction the wallet sent.
function readTransfer(raw) {
  const tx = web3.Transaction.from(raw);
  const ix = tx.instructions;
  const transfer = ix.length === 1 ? web3.SystemInstruction.decodeTransfer(ix[0]) : null;
  return {
    signatures: tx.signatures.length,
    verified: tx.verifySignatures(),
    signature: base58.encode(tx.signature),
    feePayer: tx.feePayer.toBase58(),
    blockhash: tx.recentBlockhash,
    instructions: ix.length,
    program: ix[0]?.programId.toBase58(),
    type: ix[0] ? web3.SystemInstruction.decodeInstructionType(ix[0]) : null,
    from: transfer?.fromPubkey.toBase58(),
    to: transfer?.toPubkey.toBase58(),
    lamports: transfer ? BigInt(transfer.lamports) : null,
  };
}

describe("Solana over a scripted Solana server", () => {
  let folder;
  let peer;
  let prices;
  let sol;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let own;
  const faults = [];
  const check = async (name) => faults.push(...(await screenFaults(page, name, { code: "en", axe: false })));
  tellPageOnFailure(() => page);
  const payer = web3.Keypair.generate();
  const payee = web3.Keypair.generate().publicKey.toBase58();

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-sol-"));
    peer = await startNode(join(folder, "peer"));
    const port = await peer.ask("getlisteningport");
    const pki = makePki(folder);
    prices = await startHost(pki);
    for (const [path, body] of SOL_PRICES) await prices.answer(path, 200, JSON.stringify(body));
    sol = await startSolServer();
    sol.fund(payer.publicKey.toBase58(), 10n * LAMPORTS);
    bridge = await startBridge({
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_SOL: "1",
      SOLVENBY_SOL_RPC: sol.url,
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
    await peer?.stop();
    await prices?.stop();
    await sol?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("shows a payment to the address its Receive screen shows on Home and on the Solana page", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    await peer.ask(`generatetoaddress 1 ${(await command(bridge, "receive")).ok.address}`);
    const line = page.getByRole("button", { name: "Open Solana" });
    await line.waitFor();
    await line.click();
    const coinPage = page.locator('section.coin-page[data-coin="SOL"]');
    await coinPage.getByRole("heading", { name: "Solana", level: 1 }).waitFor();
    await coinPage.getByRole("button", { name: "Receive SOL" }).click();
    const card = page.locator('.receive[data-coin="SOL"]');
    await card.getByTestId("coin-receive-address").waitFor();
    own = (await card.getByTestId("coin-receive-address").innerText()).trim();
    assert.doesNotThrow(() => new web3.PublicKey(own), own);
    assert.ok(web3.PublicKey.isOnCurve(new web3.PublicKey(own).toBytes()), "the wallet's account is a key on the curve");
    // The wallet asked its own node about this account.
    await until("the wallet's balance question", () => sol.requests.some((r) => r.method === "getBalance" && r.params[0] === own), 60);
    await check("sol-receive-own-node");

    const paid = sol.pay(payer, own, Number(3n * LAMPORTS / 2n));
    assert.equal(sol.balance(own), 3n * LAMPORTS / 2n);
    // Home's activity and line, once the wallet reads the changed balance
    // and its history again.
    await page.locator("nav.sidebar .tabs button").first().click();
    const row = page.locator('ul.history li[data-coin="SOL"]');
    await until("the payment in Home's activity", async () => (await row.count()) > 0 && /Received 1\.5 SOL/.test(await row.first().innerText()), 150).catch(async (e) => {
      const status = await command(bridge, "sol_status");
      const history = await command(bridge, "sol_history", { limit: 5 });
      throw new Error(`${e.message}; sol_status ${JSON.stringify(status)}; sol_history ${JSON.stringify(history)}; asked ${JSON.stringify(sol.requests.map((r) => r.method))}`);
    });
    await until("the line's balance and dollar value", async () => /1\.49910912 SOL\s+about\s\$269\.8\d\s+\+0\.00089088 SOL kept for rent/.test(await line.innerText()), 60).catch(async (e) => {
      throw new Error(`${e.message}; the line says ${await line.innerText()}`);
    });
    await line.click();
    const item = coinPage.locator(".coin-history li").first();
    await item.waitFor();
    assert.match(await item.innerText(), /Received 1\.5 SOL\s+Confirmed/);
    const history = await command(bridge, "sol_history", { limit: 5 });
    assert.equal(history.ok.items[0].txid, paid.signature);
    assert.equal(history.ok.sync, "ok", history.ok.sync_words);
    assert.match(await coinPage.innerText(), /Checked by your own Solana node\./);
    await check("sol-page-received");
    assert.deepEqual(problems, []);
  });

  it("sends SOL from the page through its review and approval to the server, which reads the signed transfer", async () => {
    const coinPage = page.locator('section.coin-page[data-coin="SOL"]');
    await coinPage.getByRole("button", { name: "Send SOL" }).click();
    const form = page.locator('form.card[data-coin="SOL"]');
    await form.getByText(/You can send up to 1\.49\d* SOL/).waitFor();
    // The server takes only the transfer that was reviewed: one verified
    // signature from the wallet's account to the payee, 0.1 SOL, over the
    // blockhash it gave last, by the system program.
    let read = null;
    sol.judgeWith((raw) => {
      read = readTransfer(raw);
      const wanted = { signatures: 1, verified: true, feePayer: own, from: own, to: payee, lamports: LAMPORTS / 10n, blockhash: sol.blockhash(), instructions: 1, program: web3.SystemProgram.programId.toBase58(), type: "Transfer" };
      const wrong = Object.entries(wanted).filter(([k, v]) => read[k] !== v);
      return wrong.length ? `not the reviewed transfer: ${wrong.map(([k]) => `${k} ${read[k]}`).join(", ")}` : null;
    });
    await form.getByLabel("Their SOL address").fill(payee);
    await form.getByLabel("Amount").fill("0.1");
    await form.getByRole("button", { name: "Review send" }).click();
    const review = page.locator('.step[data-coin="SOL"]');
    await review.getByRole("heading", { name: "Check before you send" }).waitFor().catch(async (e) => {
      throw new Error(`${e.message}; the page says: ${await page.locator("main.content").innerText()}`);
    });
    const reviewed = await review.innerText();
    assert.match(reviewed, new RegExp(`You are sending 0\\.1 SOL to ${payee}\\. With the network fee of 0\\.000005 SOL, 0\\.100005 SOL will leave your wallet\\.`));
    assert.match(reviewed, /You have not sent to this address before\./);
    await check("sol-review");
    // Going back cancels what was prepared; nothing reaches the server.
    const cancelled = page.waitForResponse((r) => r.url().endsWith("/ipc/cancel_sol_send"));
    await review.getByRole("button", { name: "Go back" }).click();
    assert.deepEqual(await (await cancelled).json(), { ok: null });
    assert.equal(sol.sent.length, 0);

    await form.getByRole("button", { name: "Review send" }).click();
    await review.getByRole("heading", { name: "Check before you send" }).waitFor();
    const answer = page.waitForResponse((r) => r.url().endsWith("/ipc/confirm_sol_send"));
    await review.getByRole("button", { name: "Send now" }).click();
    const signature = (await (await answer).json()).ok;
    assert.equal(sol.sent.length, 1);
    assert.ok(read, "the server read the transfer");
    assert.equal(read.signature, signature);
    assert.equal(sol.balance(payee), LAMPORTS / 10n);
    assert.equal(sol.balance(own), 3n * LAMPORTS / 2n - LAMPORTS / 10n - FEE);
    const sent = page.getByText(/^Sent\. It is on its way to the Solana network: /);
    await sent.waitFor();
    assert.equal((await sent.innerText()).trim(), `Sent. It is on its way to the Solana network: ${signature.slice(0, 8)}\u2026${signature.slice(-8)}`);
    assert.equal(await form.getByLabel("Their SOL address").inputValue(), "");

    // It is listed at once as on its way; once the wallet reads its history
    // again, the chain's listing has it, confirmed.
    await page.locator("nav.sidebar .tabs button").first().click();
    await page.getByRole("button", { name: "Open Solana" }).click();
    const item = coinPage.locator(".coin-history li").filter({ hasText: "Sent 0.1 SOL · network fee 0.000005 SOL" }).filter({ hasText: "Confirmed" });
    await until("the payment sent, confirmed, on the coin's page", async () => (await item.count()) > 0, 150).catch(async (e) => {
      const history = await command(bridge, "sol_history", { limit: 5 });
      throw new Error(`${e.message}; sol_history ${JSON.stringify(history)}; the page says: ${await page.locator("main.content").innerText()}`);
    });
    assert.match(await item.first().innerText(), /Confirmed/);
    assert.equal((await command(bridge, "sol_history", { limit: 5 })).ok.items[0].txid, signature);
    assert.deepEqual(problems, []);
    assert.deepEqual(faultReport(faults), []);
  });
});
