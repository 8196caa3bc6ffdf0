// The Trade tab, Taxes and reports and the preview pages against the test
// bridge on regtest: the Trade tab's sample figures with every trade, order
// and pool button disabled (its reason the tooltip and the description) and
// no market command sent; the same tab over a status that says the market
// is open, asking the bridge's test market for a quote only for a positive
// decimal; the history CSV saved through the scripted save dialog, the tax
// report's button never pressable; and the preview pages Spend, Pools,
// Predict, Meme Markets and Games. Each screen goes through the page checks
// (axe in both themes, the layout at both sizes, the texts).
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setAdvanced } from "./flows.mjs";
import { command, faultReport, launch, openPage, reportYears, restoreInPage, screenFaults, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const MARKET_COMMANDS = ["market_info", "markets", "market_balances", "market_opening", "my_orders", "market_book", "preview_trade", "confirm_trade", "place_order", "cancel_order"];

describe("trade, reports and the preview pages", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  const sent = [];
  const faults = [];
  const check = async (name) => faults.push(...(await screenFaults(page, name, { code: "en" })));
  const nav = (name) => page.getByRole("navigation").getByRole("button", { name, exact: true });
  // Each disabled button of the content with its tooltip and description.
  const heldButtons = () =>
    page.locator("main.content button:disabled").evaluateAll((buttons) =>
      buttons.map((b) => {
        const described = (b.getAttribute("aria-describedby") ?? "").split(" ").filter(Boolean).map((id) => document.getElementById(id)?.textContent ?? "").join(" ");
        return { name: (b.getAttribute("aria-label") || b.textContent).trim(), title: b.title, described };
      }),
    );
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-market-"));
    mkdirSync(join(folder, "exports"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_TEST_SAVE_DIR: join(folder, "exports") });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(20000);
    page.on("request", (r) => {
      const m = /\/ipc\/([a-z_]+)$/.exec(new URL(r.url()).pathname);
      if (m) sent.push({ cmd: m[1], args: JSON.parse(r.postData() || "{}"), at: Date.now() });
    });
    await restoreInPage(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("shows the Trade tab's sample figures, sends no market command and holds every action with its reason", async () => {
    sent.length = 0;
    await nav("Trade Coming soon Live markets and orders").click();
    await page.getByRole("heading", { name: /^Trade/, level: 1 }).waitFor();
    await page.getByText("Sample figures to show how trading will work.", { exact: false }).waitFor();
    // One market a known coin after the own coin, in the known order.
    const markets = await page.locator("table.markets tbody th").allInnerTexts();
    assert.deepEqual(markets, ["SLVB/BTC", "SLVB/ETH", "SLVB/XMR", "SLVB/LTC", "SLVB/DOGE", "SLVB/USDC"]);
    // The sample figures are the same on every visit.
    const prices = await page.locator("table.markets tbody td").allInnerTexts();
    await nav("Home").click();
    await nav("Trade Coming soon Live markets and orders").click();
    assert.deepEqual(await page.locator("table.markets tbody td").allInnerTexts(), prices);
    // A sample quote for a typed amount, and none for one that isn't a number.
    const amount = page.getByLabel("You pay");
    assert.equal(await amount.inputValue(), "1000");
    assert.match(await page.getByTestId("quote-receive").innerText(), /You get about \d+\.\d{8} BTC/);
    await amount.fill("0");
    assert.match(await page.getByTestId("quote-receive").innerText(), /—/);
    await amount.fill("1000");
    const held = await heldButtons();
    for (const name of ["Review trade", "Buy SLVB", "Sell SLVB", "Place limit order", "Place stop-loss"]) {
      const b = held.find((h) => h.name === name);
      assert.ok(b, `${name} is disabled: ${JSON.stringify(held)}`);
      assert.equal(b.title, "Trading opens with the Solvenby market");
      assert.equal(b.described, b.title);
    }
    await check("trade-sample");
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(sent.filter((s) => MARKET_COMMANDS.includes(s.cmd)), []);
    // "Open Pools" leads to Pools.
    await page.getByRole("button", { name: "Open Pools" }).click();
    await page.getByRole("heading", { name: /^Pools/, level: 1 }).waitFor();
    assert.deepEqual(problems, []);
  });

  // In Spanish a price is a coin amount in the one form it has on every
  // page and dialog ("0.000002546"), the change and the depth in the
  // language's own marks, and none is broken across lines.
  it("shows Trade's figures in Spanish, prices in the coin-amount form, each figure on one line", async () => {
    const { page: es, context: esContext, problems: esProblems } = await openPage(browser, bridge, { locale: "es" });
    try {
      await es.locator("nav.sidebar").locator('[data-tab="trade"]').click();
      await es.locator("table.markets tbody td.num").first().waitFor();
      const rows = await es.locator("table.markets tbody tr").evaluateAll((trs) =>
        trs.map((tr) =>
          [...tr.querySelectorAll("td.num")].map((td) => {
            // The lines the text takes: its boxes' distinct tops.
            const range = document.createRange();
            range.selectNodeContents(td);
            return { text: td.textContent, lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size };
          }),
        ),
      );
      assert.equal(rows.length, 6);
      for (const [price, change, depth] of rows) {
        assert.match(price.text, /^(\d{1,3}(,\d{3})*(\.\d+)?|—)$/, `price ${price.text}`);
        assert.match(change.text, /^(-?\d+,\d{2}\s?%|—)$/, `change ${change.text}`);
        assert.match(depth.text, /^\$[\d.\s]+$/, `depth ${depth.text}`);
        for (const cell of [price, change, depth]) assert.ok(cell.lines <= 1, `${cell.text} takes ${cell.lines} lines`);
      }
      assert.deepEqual(esProblems, []);
    } finally {
      await esContext.close();
    }
  });

  it("reads the test market when the status says it is open, and asks for a quote only for a positive decimal", async () => {
    await page.route("**/ipc/status", async (route) => {
      const real = await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } });
      const body = await real.json();
      if (body.ok) body.ok.market_open = true;
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    });
    await page.reload();
    await until("the page after reloading", async () => (await page.getByRole("heading", { name: /Home|Unlock/ }).count()) > 0);
    if (await page.getByLabel("Password", { exact: true }).count()) {
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByRole("button", { name: /^Unlock/ }).click();
      await page.getByRole("heading", { name: "Home" }).waitFor();
    }
    sent.length = 0;
    await nav("Trade Live markets and orders").click();
    await page.getByText("Test market", { exact: true }).first().waitFor();
    await page.getByText("Prices and balances come from the test market", { exact: false }).waitFor();
    await until("the market views asked", async () => ["market_info", "markets", "market_balances", "market_opening", "my_orders"].every((c) => sent.some((s) => s.cmd === c)));
    const amount = page.getByLabel("You pay");
    await amount.waitFor();
    sent.length = 0;
    // Typing key by key: one question, 300 ms or more after the last key.
    // The last key's time is taken in the page itself, so a slow machine
    // can only lengthen the gap the test sees, never shorten it.
    await amount.fill("");
    await amount.evaluate((el) => el.addEventListener("input", () => { window.__lastKeyAt = Date.now(); }));
    await amount.pressSequentially("0.5", { delay: 50 });
    const typed = await page.evaluate(() => window.__lastKeyAt);
    await until("a quote asked", async () => sent.some((s) => s.cmd === "preview_trade"), 10);
    await new Promise((r) => setTimeout(r, 800));
    const quotes = sent.filter((s) => s.cmd === "preview_trade");
    assert.equal(quotes.length, 1, JSON.stringify(quotes));
    assert.deepEqual(quotes[0].args, { from: "SLVB", to: "BTC", amount: "0.5", maxSlippageBps: 50 });
    assert.ok(quotes[0].at - typed >= 250, `asked ${quotes[0].at - typed} ms after the last key`);
    // The quote or the market's refusal shows.
    await until("the quote's answer", async () => !/—/.test(await page.getByTestId("quote-receive").innerText()) || (await page.locator("main.content .market-swap [role=alert]").count()) > 0, 10);
    sent.length = 0;
    for (const text of ["0", "", "abc", "-1"]) await amount.fill(text);
    await new Promise((r) => setTimeout(r, 800));
    assert.deepEqual(sent.filter((s) => s.cmd === "preview_trade"), []);
    // The trade buttons stay disabled, and nothing is traded.
    assert.ok((await heldButtons()).some((h) => h.name === "Review trade"));
    assert.deepEqual(sent.filter((s) => ["confirm_trade", "place_order", "cancel_order"].includes(s.cmd)), []);
    await amount.fill("1");
    await check("trade-test-market");
    await page.unroute("**/ipc/status");
    assert.deepEqual(problems, []);
  });

  it("saves the full history as CSV from Home's Tax report, and the tax report can never be pressed", async () => {
    await nav("Home").click();
    await page.getByRole("button", { name: "Tax report" }).click();
    await page.getByRole("heading", { name: "Taxes and reports", level: 1 }).waitFor();
    const tax = page.getByRole("button", { name: /^Tax report for \d{4} \(CSV\)$/ });
    assert.equal(await tax.isDisabled(), true);
    const held = (await heldButtons()).find((h) => /^Tax report for/.test(h.name));
    assert.equal(held.title, "Tax totals open once Solvenby can value your history in dollars");
    assert.equal(held.described, held.title);
    // Another year: still disabled, and no year before the chain's shows figures.
    const { thisYear, beforeChain } = reportYears();
    const other = beforeChain ?? thisYear - 2;
    await page.getByRole("button", { name: String(other), exact: true }).click();
    if (beforeChain !== null) await page.getByText(`No activity in ${beforeChain}. The Solvenby chain started in 2026.`).waitFor();
    assert.equal(await page.getByRole("button", { name: `Tax report for ${other} (CSV)` }).isDisabled(), true);
    await page.getByRole("button", { name: String(thisYear), exact: true }).click();
    await check("reports");
    sent.length = 0;
    await page.getByRole("button", { name: "Full history (CSV)" }).click();
    const saved = page.getByTestId("csv-saved");
    await saved.waitFor();
    const text = await saved.innerText();
    const m = /^Saved (.+\.csv) \((\d+) rows?\)\.$/.exec(text.split("\n")[0]);
    assert.ok(m, text);
    // The scripted dialog saves into the test's folder, under the name shown.
    const file = join(folder, "exports", basename(m[1]));
    assert.ok(existsSync(file), `${file} is written`);
    assert.match(readFileSync(file, "utf8").split("\n")[0], /,/);
    assert.deepEqual(sent.map((s) => s.cmd).filter((c) => c === "export_history_csv"), ["export_history_csv"]);
    assert.deepEqual(problems, []);
  });

  it("shows the preview pages with sample figures and every action held", async () => {
    await setAdvanced(page, true);
    const pages = [
      ["Spend Coming soon", /^Spend/, "Sample stores to show how this will work.", "Buy gift card", "Buying gift cards opens in a later version"],
      ["Pools Coming soon", /^Pools/, "Sample pools and earnings to show how this will work.", "Add to a pool", "Pools open with the Solvenby market"],
      ["Predict Coming soon", /^Predict/, "Sample questions and odds to show how this will work.", null, "Opens in a later version"],
      ["Meme Markets Coming soon", /^Meme Markets/, "Sample tokens to show how this will work.", "Create a token", "Meme Markets open in a later version"],
      ["Games Coming soon", /^Games/, "Sample figures to show how this will work.", "Suggest a game", "Opens in a later version"],
    ];
    for (const [tab, heading, note, button, why] of pages) {
      await nav(tab).click();
      await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
      assert.match(await page.getByRole("heading", { level: 1 }).innerText(), /Coming soon/);
      await page.getByText("Preview.", { exact: true }).waitFor();
      await page.getByText(note, { exact: false }).first().waitFor();
      const held = await heldButtons();
      assert.ok(held.length > 0, tab);
      if (button) assert.ok(held.some((h) => h.name === button), `${button} held on ${tab}`);
      for (const h of held) {
        assert.equal(h.title, why, `${h.name} on ${tab}`);
        assert.equal(h.described, why, `${h.name} on ${tab}`);
      }
      // The sample figures are the same on the next visit.
      const first = await page.locator("main.content").innerText();
      await nav("Home").click();
      await nav(tab).click();
      await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
      assert.equal(await page.locator("main.content").innerText(), first, tab);
      await check(`preview-${tab.split(" ")[0].toLowerCase()}`);
    }
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
  });
});
