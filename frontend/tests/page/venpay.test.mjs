// The VenPay till over a real Litecoin wallet: Debian's litecoind on regtest
// as its peer, Litecoin's price from a loopback host answering the price
// services' paths. The keypad's amount, the order's total from the wallet,
// a Litecoin charge, a new price that cancels the first sale, litecoind
// paying the cancelled sale after all and the page showing that sale as
// paid, then "New sale" back to an empty till. Each screen goes through the
// page checks (axe in both themes, the layout at both sizes, the texts).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { LTC_PRICES, startLitecoind } from "./coinservers.mjs";
import { setAdvanced } from "./flows.mjs";
import { clipboardText, command, faultReport, launch, makePki, openPage, restoreInPage, screenFaults, startBridge, startHost, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";

describe("the VenPay till", () => {
  let folder;
  let ltc;
  let peer;
  let prices;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  const faults = [];
  const check = async (name) => faults.push(...(await screenFaults(page, name, { code: "en" })));
  // The sales the page was given, and the sales it asked about, in order.
  const charged = [];
  const polled = [];
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-venpay-"));
    ltc = await startLitecoind(join(folder, "litecoind"));
    await ltc.mine(101);
    peer = await startNode(join(folder, "peer"));
    const port = await peer.ask("getlisteningport");
    const pki = makePki(folder);
    prices = await startHost(pki);
    for (const [path, body] of LTC_PRICES) await prices.answer(path, 200, JSON.stringify(body));
    bridge = await startBridge({
      SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`,
      SOLVENBY_LTC: "1",
      SOLVENBY_LTC_PEER: `127.0.0.1:${ltc.p2pPort}`,
      SOLVENBY_TEST_PRICE_HOST: prices.url(""),
      SOLVENBY_TEST_PRICE_CA: pki.ca,
    });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.origin });
    page.setDefaultTimeout(20000);
    page.on("request", (r) => {
      if (r.url().endsWith("/ipc/venpay_sale")) polled.push(JSON.parse(r.postData() || "{}").id);
    });
    page.on("response", async (r) => {
      if (!r.url().endsWith("/ipc/venpay_charge")) return;
      const body = await r.json().catch(() => null);
      if (body?.ok) charged.push(body.ok);
    });
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await ltc?.stop();
    await peer?.stop();
    await prices?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("takes a Litecoin sale that litecoind pays, after a new price cancelled it, and shows it paid", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    // A block of the own chain gives the wallet its clock.
    await peer.ask(`generatetoaddress 1 ${(await command(bridge, "receive")).ok.address}`);
    await until("the Litecoin wallet running, with a price", async () => {
      const s = (await command(bridge, "ltc_status")).ok;
      return s?.running === true && s.price_usd !== null && s.price_fresh;
    }, 120);
    await setAdvanced(page, true);
    await page.getByRole("navigation").getByRole("button", { name: "VenPay", exact: true }).click();
    await page.getByRole("heading", { name: "VenPay", level: 1 }).waitFor();
    await page.getByText("Take payments at your business").waitFor();
    await check("venpay-intro");
    await page.getByRole("button", { name: "Open the till" }).click();

    const amount = page.getByTestId("till-amount");
    const key = (k) => page.locator(".keys").getByRole("button", { name: k, exact: true }).click();
    assert.equal(await page.getByRole("button", { name: "Add $0.00 to the order" }).isDisabled(), true);
    await key("00");
    assert.equal(await amount.innerText(), "$0.00");
    for (const [k, shown] of [["0", "$0.00"], ["00", "$0.00"], ["5", "$0.05"], ["00", "$5.00"]]) {
      await key(k);
      assert.equal(await amount.innerText(), shown, `after ${k}`);
    }
    await key("Delete");
    assert.equal(await amount.innerText(), "$0.50");
    await key("0");
    await page.getByRole("button", { name: "Add $5.00 to the order" }).click();
    for (const k of ["2", "5", "0"]) await key(k);
    await page.getByRole("button", { name: "Add $2.50 to the order" }).click();
    // The total is the wallet's sum of the lines.
    await until("the total", async () => (await page.getByTestId("till-total").innerText()) === "$7.50");
    await page.getByRole("button", { name: "Remove $2.50" }).click();
    await until("the total after a removal", async () => (await page.getByTestId("till-total").innerText()) === "$5.00");
    await check("venpay-till");
    await page.getByRole("button", { name: "Charge $5.00" }).click();

    // Bitcoin is off here; Solvenby and Solana are never offered yet.
    await page.getByRole("button", { name: "Bitcoin · off in Settings" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Bitcoin · off in Settings" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Solvenby · once it has a price" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Solana · later" }).isDisabled(), true);
    await until("Litecoin offered", async () => (await page.getByRole("button", { name: "Litecoin", exact: true }).isEnabled().catch(() => false)) === true, 30);
    await page.getByRole("button", { name: "Litecoin", exact: true }).click();
    await page.getByRole("img", { name: "Payment code to scan with any Litecoin wallet" }).waitFor().catch(async (e) => {
      throw new Error(`${e.message}; the page says: ${await page.locator("main.content [role=alert]").allInnerTexts()}`);
    });
    await page.getByTestId("sale-state").getByText("Waiting for payment…").waitFor();
    // The light client sees a payment to the sale's address only in a block:
    // the till says so while it waits, with how long a block takes.
    const blockWait = "A payment shows here only once it is in a block, not while it waits to go into one. Litecoin makes a block about every 2.5 minutes.";
    assert.equal(await page.getByTestId("sale-block-wait").innerText(), blockWait);
    assert.equal(charged.length, 1);
    const first = charged[0];
    assert.equal(first.coin, "LTC");
    assert.equal(first.usd, "5.00");
    assert.equal(await page.getByTestId("sale-amount").innerText(), `${first.amount} LTC`);
    // A customer whose wallet can't scan reads or copies the address.
    assert.equal(await page.getByTestId("sale-address").innerText(), first.address);
    await page.getByRole("button", { name: "Copy address" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    assert.equal(await clipboardText(page), first.address);
    await check("venpay-charge");

    // A new price: the first sale is cancelled and a second one shown.
    await page.getByRole("button", { name: "New price" }).click();
    await until("the second sale", async () => charged.length === 2);
    assert.notEqual(charged[1].id, first.id);
    assert.equal((await command(bridge, "venpay_sale", { id: first.id })).ok.state, "cancelled");
    // Both are asked every 3 s.
    polled.length = 0;
    await until("both sales asked", async () => polled.includes(first.id) && polled.includes(charged[1].id), 15);

    // The customer pays the first (cancelled) sale after all; once it is in
    // a block, the page shows that sale as paid.
    await ltc.ask("sendtoaddress", [first.address, Number(first.amount)]);
    // While the payment sits in litecoind's mempool the till, asked again,
    // still says what it waits for.
    polled.length = 0;
    await until("the sales asked after the payment", async () => polled.filter((id) => id === first.id).length >= 2, 15);
    assert.equal(await page.getByTestId("sale-state").innerText(), "Waiting for payment…");
    assert.equal(await page.getByTestId("sale-block-wait").innerText(), blockWait);
    await ltc.mine(1);
    await page.getByRole("heading", { name: "Thank you!" }).waitFor({ timeout: 150000 });
    await page.getByText("Paid $5.00 in Litecoin").waitFor();
    await page.getByText(/^Paid · in \d+ blocks?$/).waitFor();
    await check("venpay-paid");

    // Once paid, the wait for a block is no longer said.
    assert.equal(await page.getByTestId("sale-block-wait").count(), 0);

    await page.getByRole("button", { name: "New sale" }).click();
    await page.getByText("Type an amount to start a sale.").waitFor();
    assert.equal(await page.getByTestId("till-amount").innerText(), "$0.00");

    // The same wait said in Russian, on a sale then cancelled.
    const ru = await openPage(browser, bridge, { storage: { "solvenby.language": "ru" } });
    try {
      ru.page.setDefaultTimeout(20000);
      await ru.page.getByRole("navigation").getByRole("button", { name: "VenPay", exact: true }).click();
      await ru.page.getByRole("button", { name: "Открыть кассу" }).click();
      for (const k of ["5", "00"]) await ru.page.locator(".keys").getByRole("button", { name: k, exact: true }).click();
      await ru.page.getByRole("button", { name: /^Добавить .+ в заказ$/ }).click();
      await ru.page.getByRole("button", { name: /^Выставить \$/ }).click();
      await until("Litecoin offered in Russian", async () => (await ru.page.getByRole("button", { name: "Litecoin", exact: true }).isEnabled().catch(() => false)) === true, 30);
      await ru.page.getByRole("button", { name: "Litecoin", exact: true }).click();
      await ru.page.getByTestId("sale-block-wait").waitFor();
      assert.equal(
        await ru.page.getByTestId("sale-block-wait").innerText(),
        "Платёж появится здесь, только когда попадёт в блок, а не пока ждёт этого. В Litecoin блок выходит примерно раз в 2,5 минуты.",
      );
      await ru.page.getByRole("button", { name: "Отменить продажу" }).click();
      await ru.page.getByTestId("till-total").waitFor();
      assert.deepEqual(ru.problems, []);
    } finally {
      await ru.context.close();
    }
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
  });
});
