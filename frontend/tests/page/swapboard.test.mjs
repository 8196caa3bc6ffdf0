// A swap taken from the board, end to end. One regtest test node is both
// the chat relay and the SLVB chain (the two light cores follow it, and it
// mines on request); Debian's litecoind on regtest is both wallets' Litecoin
// peer. The other wallet, driven by its commands alone, gets SLVB from mined
// blocks and posts an offer of 0.5 SLVB for 0.2 LTC; once its posting fee is
// in a block its offer tick puts the offer on the board. The page's wallet,
// holding Litecoin, browses the board in the Swap tab, takes the offer and
// starts the swap; the other wallet confirms the accept its board shows.
// Blocks are then mined on both chains, each time once both wallets have
// seen the last, and the page's progress view reaches "Done" with what it
// received, and the taken offer is off the board. The offer's texts come
// from the other wallet and stay text.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { readyWallet, setUpChat, startRelay } from "./chatflows.mjs";
import { LTC_PRICES, startLitecoind } from "./coinservers.mjs";
import { command, launch, makePki, openPage, startBridge, startHost, tellPageOnFailure, until } from "./harness.mjs";

const DRAFT = { sell_slvb: true, coin: "ltc", slvb_amount: "0.5", coin_amount: "0.2", hours: 2 };
// An amount as the wallet words it, nothing in it ("0", "0.00 LTC").
const none = (amount) => /^0(\.0+)?(\s|$)/.test(amount);
const PAYING = "Paying the posting fee. Your offer goes on the board once it's in a block (about a minute).";

// A command's answer, or the test fails with its error.
async function ok(bridge, cmd, args = {}) {
  const reply = await command(bridge, cmd, args);
  assert.ok("ok" in reply, `${cmd}: ${reply.err ?? JSON.stringify(reply)}`);
  return reply.ok;
}

describe("the swap board", () => {
  let folder;
  let relay;
  let ltc;
  let prices;
  let taker;
  let maker;
  let browser;
  let current;
  tellPageOnFailure(() => current);
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "swap-board-"));
    [relay, ltc] = await Promise.all([startRelay(join(folder, "relay")), startLitecoind(join(folder, "litecoind"))]);
    await ltc.mine(101);
    // Litecoin's price: a coin's send is held to the sending limit, so the
    // Litecoin the page's wallet locks needs it.
    const pki = makePki(folder);
    prices = await startHost(pki);
    for (const [path, body] of LTC_PRICES) await prices.answer(path, 200, JSON.stringify(body));
    const env = {
      SOLVENBY_TEST_LIGHT_NODE: relay.name,
      SOLVENBY_LTC: "1",
      SOLVENBY_LTC_PEER: `127.0.0.1:${ltc.p2pPort}`,
      SOLVENBY_TEST_PRICE_HOST: prices.url(""),
      SOLVENBY_TEST_PRICE_CA: pki.ca,
    };
    [taker, maker] = await Promise.all([startBridge(env), startBridge(env)]);
    browser = await launch();
    await Promise.all([readyWallet(taker), readyWallet(maker)]);
  });
  after(async () => {
    await browser?.close();
    await Promise.all([taker?.stop(), maker?.stop()]);
    await Promise.all([relay?.stop(), ltc?.stop(), prices?.stop()]);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  // Both wallets caught up with both chains' tips.
  const slvbTip = async () => Number(await relay.ask("getblockcount"));
  const caughtUp = async () => {
    const [slvb, lt] = [await slvbTip(), await ltc.ask("getblockcount")];
    for (const bridge of [taker, maker]) {
      if ((await ok(bridge, "overview")).wallet_height < slvb) return false;
      if ((await ok(bridge, "ltc_status")).tip_height < lt) return false;
    }
    return true;
  };

  // A block of SLVB and a few of Litecoin (its locks count as final after
  // twelve, and the wallets read its blocks at their own slower pace).
  const mineBoth = async () => {
    await relay.ask(`generatetoaddress 1 ${(await ok(maker, "receive")).address}`);
    await ltc.mine(3);
  };

  it("takes an offer the other wallet posted to Done", async () => {
    // SLVB for the other wallet, mature by the time it posts; Litecoin for
    // the page's wallet.
    const makerAddress = (await ok(maker, "receive")).address;
    await relay.ask(`generatetoaddress 101 ${makerAddress}`);
    await until("both Litecoin wallets running, with a price", async () => {
      for (const bridge of [taker, maker]) {
        const s = await ok(bridge, "ltc_status");
        if (s.running !== true || s.price_usd === null || !s.price_fresh) return false;
      }
      return true;
    });
    await ltc.ask("sendtoaddress", [(await ok(taker, "ltc_receive")).address, 1.0]);
    await ltc.mine(6);
    await until("the Litecoin spendable", async () => !none((await ok(taker, "ltc_status")).spendable));
    await until("the SLVB spendable", async () => !none((await ok(maker, "overview")).spendable));

    // Both in chat over the one relay: the other wallet by its commands,
    // the page's in the Chat tab.
    assert.equal(await ok(maker, "chat_set_relays", { relays: [relay.name] }), null);
    const { page, context, problems } = await openPage(browser, taker);
    current = page;
    await setUpChat(page, relay.name, "Tess");

    // The other wallet's offer: its fee paid, then on the board once a
    // block holds the fee.
    const posted = await ok(maker, "post_swap_offer", { draft: DRAFT });
    assert.equal(posted.state, "paying");
    assert.equal(posted.status, PAYING);
    assert.equal(posted.offer, null);
    // The wallet hands its fee to the relay's node on its own time: the
    // block that is to hold it is mined once the node has it.
    await until("the posting fee at the relay's node", async () => (await relay.ask("getrawmempool")).length > 0, 60);
    await relay.ask(`generatetoaddress 1 ${makerAddress}`);
    const mine = await until("the offer on the board", async () => {
      const board = await ok(maker, "swap_board");
      assert.equal(board.mine?.problem ?? null, null, board.mine?.problem);
      return board.mine?.state === "posted" && board.mine.offer ? board.mine : null;
    });
    assert.ok(mine.status.startsWith("On the board."), mine.status);
    const id = mine.offer.id;
    assert.match(id, /^[0-9a-f]{64}$/);

    // The page's Swap tab: the board lists the offer, taken by Accept.
    await page.locator("nav.sidebar").getByRole("button", { name: "Home", exact: true }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.locator("nav.sidebar").locator('[data-tab="swap"]').click();
    await page.getByRole("heading", { name: "Swap", exact: true, level: 1 }).waitFor();
    const browse = page.getByRole("button", { name: "Browse offers" });
    await until("the board available", async () => await browse.isEnabled());
    await browse.click();
    await page.getByRole("heading", { name: "Swap offers" }).waitFor();
    const accept = page.getByRole("button", { name: "Accept: get 0.5 SLVB" });
    await until("the offer on the page's board", async () => (await accept.count()) === 1 && (await accept.isEnabled()), 120);
    const row = page.locator(".offer-row").filter({ has: accept });
    await row.getByText("Pay 0.2 LTC", { exact: false }).waitFor();
    await row.getByText("1 SLVB = 0.4 LTC", { exact: true }).waitFor();
    const makerKey = (await ok(taker, "swap_board")).offers.find((o) => o.id === id).maker;
    await row.getByText(`Offer key ${makerKey}`, { exact: true }).waitFor();
    await accept.click();
    await page.getByRole("heading", { name: "Review and start" }).waitFor();
    await page.getByText(`You're taking the offer from ${makerKey}. Check it before you commit.`).waitFor();
    await page.getByRole("button", { name: "Confirm and start swap" }).click();
    await page.getByRole("heading", { name: "Swapping your LTC for SLVB" }).waitFor();
    const ours = (await ok(taker, "swaps")).find((s) => s.role === "taker");
    assert.deepEqual([ours.give, ours.give_amount, ours.get, ours.get_amount, ours.state], ["LTC", "0.2", "SLVB", "0.5", "open"]);

    // The other wallet sees the accept on its board and confirms it.
    const shown = await until("the accept on the other wallet's board", async () => {
      const board = await ok(maker, "swap_board");
      return board.mine?.accepts.length === 1 ? board.mine.accepts[0] : null;
    }, 120);
    assert.equal(shown.ok, true, shown.why_not);
    const started = await ok(maker, "confirm_swap_accept", { accept: shown.id });
    assert.deepEqual([started.role, started.give, started.give_amount, started.get, started.get_amount], ["maker", "SLVB", "0.5", "LTC", "0.2"]);

    // Both chains move on, each time once both wallets have seen their
    // last blocks, until the page's swap is done. Each new state of either
    // swap is logged, to tell where one stalls.
    const seen = new Set();
    const trace = (who, view) => {
      const line = `${who}: ${view?.state} · ${view?.status}${view?.problem ? ` · ${view.problem}` : ""}`;
      if (seen.has(line)) return;
      seen.add(line);
      console.log(line);
    };
    const received = page.getByText(/^You received 0\.\d+ SLVB, and your coins went to the other person\. You can close Solvenby\.$/);
    await until("the swap done on the page", async () => {
      if ((await received.count()) > 0) return true;
      const detail = await ok(taker, "swap_detail", { counter: ours.counter });
      trace("page's wallet", detail);
      trace("other wallet", await ok(maker, "swap_detail", { counter: started.counter }));
      assert.notEqual(detail?.state, "lost", detail?.problem);
      if (await caughtUp()) await mineBoth();
      return false;
    }, 600);
    await page.locator(".swap-progress .badge").getByText("Done", { exact: true }).waitFor();
    const done = await ok(taker, "swap_detail", { counter: ours.counter });
    assert.equal(done.state, "swapped");
    assert.equal(done.problem, null);
    // What arrived is the 0.5 SLVB locked for it less its claim's network
    // fee, and the page says that figure.
    assert.ok(Number(done.network_fee) > 0, done.network_fee);
    assert.equal(Math.round((Number(done.received) + Number(done.network_fee)) * 1e8), 50_000_000);
    await page.getByText(`You received ${done.received} SLVB, and your coins went to the other person. You can close Solvenby.`).waitFor();
    const theirs = await until("the other wallet's swap done", async () => {
      const s = await ok(maker, "swap_detail", { counter: started.counter });
      if (s?.state !== "swapped" && (await caughtUp())) await mineBoth();
      return s?.state === "swapped" ? s : null;
    }, 300);
    assert.ok(theirs.status.startsWith("Done"), theirs.status);
    // The taken offer is gone from the page's board.
    await until("the taken offer off the board", async () => (await ok(taker, "swap_board")).offers.every((o) => o.id !== id), 120);
    // Nothing the other wallet sent was read as markup.
    assert.equal(await page.locator(".swap img, .swap b, .swap script").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
