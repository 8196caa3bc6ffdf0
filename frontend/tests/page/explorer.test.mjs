// The Explorer and Node screens in the page, on a full node that follows a
// mining peer: the peer on the Node screen with its direction and key, the
// console's answer to getblockcount, the log copied in its form, blocks
// found by height and by id, the search's sentences for what it can't find,
// and typed text that stays text. Local storage holds nothing of the
// wallet's.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { clipboardText, command, launch, openPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const HOSTILE = "<img src=x onerror=__pwned=1>";
const MINED = 25;

// Screenshots at both sizes, each with `what` (if given) scrolled into view.
async function bothSizes(page, name, what) {
  for (const size of [SIZES.large, SIZES.small]) {
    await page.setViewportSize(size);
    if (what) await what.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await shoot(page, name);
  }
  await page.setViewportSize(SIZES.large);
}

describe("explorer and node", () => {
  let folder;
  let node;
  let port;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    // A restored wallet in advanced mode, so the main view opens with both tabs.
    const restored = await command(bridge, "restore_wallet", { phrase: WORDS, password: PASSWORD });
    assert.ok(!("err" in restored), JSON.stringify(restored));
    const status = (await command(bridge, "status")).ok;
    assert.equal(status.backup_confirmed, true);
    await command(bridge, "set_preferences", { preferences: { ...status.preferences, chosen: true, advanced: true } });
    const address = (await command(bridge, "receive")).ok.address;
    await node.ask(`generatetoaddress ${MINED} ${address}`);
    await until("the wallet's node at the peer's height", async () => (await command(bridge, "node_info")).ok?.chain_height === MINED);
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.origin });
    await page.getByRole("heading", { name: "Home" }).waitFor();
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("lists the peer on the Node screen with its direction, block and key", async () => {
    await page.getByRole("button", { name: "Node", exact: true }).click();
    await page.getByRole("heading", { name: "Node", exact: true }).waitFor();
    await page.getByRole("heading", { name: "Peers (1)" }).waitFor();
    const row = page.locator("table.peers tbody tr");
    assert.equal(await row.count(), 1);
    const cells = await row.locator("td").allInnerTexts();
    assert.equal(cells[0], `127.0.0.1:${port}`);
    assert.equal(cells[1], "We connected to them");
    assert.match(cells[2], /^#\d+$/);
    assert.equal(cells[3], await node.ask("getnodekey"));
    await page.getByText("Full node: every block downloaded and checked on this computer").waitFor();
    await page.getByText(`block ${MINED}`, { exact: true }).waitFor();
    // In a wide window the column names take at most two lines each; in
    // the test's windows and at 800x600 each cell stands under its name;
    // either way the table stays within its card.
    for (const size of [{ width: 1280, height: 800 }, SIZES.large, { width: 800, height: 600 }]) {
      await page.setViewportSize(size);
      // Folded, the names stand over each cell and the head row is hidden.
      const folded = await page.locator("table.peers thead").evaluate((h) => h.getBoundingClientRect().width <= 1);
      const heads = folded
        ? []
        : await page.locator("table.peers th").evaluateAll((all) =>
            all.map((th) => ({ text: th.textContent, lines: Math.round(th.getBoundingClientRect().height / parseFloat(getComputedStyle(th).fontSize) / 1.6) })));
      assert.equal(folded, size.width <= 1100, `${size.width}: folded`);
      assert.deepEqual(heads.filter((h) => h.lines > 2), [], `${size.width}: ${JSON.stringify(heads)}`);
      const sides = await page.locator("table.peers").evaluate((t) => [t.getBoundingClientRect().right, t.closest(".card").getBoundingClientRect().right]);
      assert.ok(sides[0] <= sides[1] + 1, `${size.width}: the peers table runs past its card (${sides.join(" > ")})`);
    }
    await page.setViewportSize(SIZES.large);
    await bothSizes(page, "node");
    await bothSizes(page, "node-peers", page.locator("table.peers"));
    assert.deepEqual(problems, []);
  });

  it("answers getblockcount in the console with the height, empties and focuses the box", async () => {
    const box = page.getByLabel("Command");
    const run = page.getByRole("button", { name: "Run" });
    assert.equal(await run.isDisabled(), true, "Run is off while the box is blank");
    await box.fill("  getblockcount ");
    await run.click();
    const entries = page.getByRole("list", { name: "Console answers, newest first" }).locator("li");
    await entries.first().waitFor();
    assert.equal(await entries.first().locator("pre.line").innerText(), "> getblockcount");
    assert.equal(await entries.first().locator("pre.output").innerText(), String(await node.ask("getblockcount")));
    assert.equal(await box.inputValue(), "");
    await until("the box focused again", () => box.evaluate((el) => el === document.activeElement));

    // A refused command is marked as an error; what was typed stays text.
    await box.fill(HOSTILE);
    await run.click();
    await until("the second answer", async () => (await entries.count()) === 2);
    assert.equal(await entries.first().locator("pre.line").innerText(), `> ${HOSTILE}`);
    const refused = entries.first().locator("pre.output");
    assert.equal(await refused.getAttribute("data-failed"), "true");
    assert.match(await refused.innerText(), /^That command is not available here\./);
    assert.equal(await page.locator("main img").count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await bothSizes(page, "node-console", page.getByRole("list", { name: "Console answers, newest first" }));
    assert.deepEqual(problems, []);
  });

  it("copies the log oldest first, each line its UTC time, two spaces and the text", async () => {
    const log = page.getByRole("list", { name: "Log, newest first" });
    await until("the console run in the log", async () => /Console: getblockcount/.test(await log.innerText()));
    // The screen lists the newest first.
    assert.match(await log.locator("li").first().innerText(), /Console: getblockcount$/);
    await page.getByRole("button", { name: "Copy the log" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    const copied = (await clipboardText(page)).split("\n");
    for (const line of copied) assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ {2}\S/, line);
    assert.match(copied[0], /Z {2}Wallet restored from its recovery words$/);
    assert.ok(copied.some((l) => l.endsWith("  Console: getblockcount")));
    assert.deepEqual(problems, []);
  });

  it("shows the latest blocks and the figures, and finds a block by height and by id", async () => {
    await page.getByRole("button", { name: "Explorer", exact: true }).click();
    await page.getByRole("heading", { name: "Explorer", exact: true }).waitFor();
    const rows = page.locator("table.blocks tbody tr");
    await until("the newest 20 blocks", async () => (await rows.count()) === 20);
    assert.equal(await rows.first().locator("td").first().innerText(), `#${MINED}`);
    assert.equal(await rows.first().locator("td").first().getAttribute("title"), await node.ask(`getblockhash ${MINED}`));
    await page.getByText("Lane share, last 100 blocks:", { exact: false }).waitFor();
    await page.getByText("Not published yet: node counts appear once the seed servers share them.").waitFor();
    await bothSizes(page, "explorer");
    // At 800x600 every column's cell stays within the card and the window:
    // the votes and the status are not cut off.
    await page.setViewportSize({ width: 800, height: 600 });
    // This chain has no votes yet: a copy of the table beside it gets the
    // words a voting chain's rows show, the widest of them, and is measured.
    const outside = await page.locator("table.blocks").evaluate((table) => {
      const copy = table.cloneNode(true);
      table.after(copy);
      for (const row of copy.querySelectorAll("tbody tr")) {
        const cells = row.querySelectorAll("td");
        cells[3].textContent = "Approved by 4 of 5 stakers";
        cells[4].textContent = "Possibly cancelled";
      }
      const card = copy.closest(".card").getBoundingClientRect();
      const right = Math.min(card.right, document.documentElement.clientWidth);
      const out = [...copy.querySelectorAll("tbody tr:first-child td")]
        .filter((td) => td.getBoundingClientRect().right > right + 0.5)
        .map((td) => td.getAttribute("data-label"));
      copy.remove();
      return out;
    });
    await shoot(page, "explorer-800");
    await page.setViewportSize(SIZES.large);
    assert.deepEqual(outside, []);

    // Typing sends one lookup, a moment after the last key.
    const lookups = [];
    const seen = (request) => {
      if (request.url().endsWith("/ipc/explorer_lookup")) lookups.push(JSON.parse(request.postData()).query);
    };
    page.on("request", seen);
    const search = page.getByLabel("Search", { exact: true });
    // The hint promises what the search finds without the address index.
    assert.equal(await page.locator("#explorer-search-hint").innerText(), "Block height or block hash");
    await search.pressSequentially(" 12", { delay: 40 });
    await until("one row", async () => (await rows.count()) === 1 && (await rows.first().innerText()).startsWith("#12"));
    page.off("request", seen);
    assert.deepEqual(lookups, ["12"]);

    const id = await node.ask("getblockhash 7");
    await search.fill(id);
    await until("the block by its id", async () => (await rows.count()) === 1 && (await rows.first().locator("td").first().innerText()) === "#7");
    assert.equal(await rows.first().locator("td").first().getAttribute("title"), id);
    await bothSizes(page, "explorer-found", rows.first());

    await search.fill("");
    await until("the latest blocks again", async () => (await rows.count()) === 20);
    assert.deepEqual(problems, []);
  });

  const unknown = [
    ["a height above the tip", String(MINED + 1000), "No block at that height on this chain."],
    [
      "an id that is no block's",
      "ab".repeat(32),
      "Transaction and address search come with the address index. Search by block height or block hash for now.",
    ],
    ["anything else", HOSTILE, "Search by block height or block hash."],
  ];
  for (const [what, query, sentence] of unknown) {
    it(`says what it found for ${what}`, async () => {
      const search = page.getByLabel("Search", { exact: true });
      await search.fill(query);
      await page.getByRole("status").filter({ hasText: sentence }).waitFor();
      assert.equal(await page.locator("table.blocks tbody tr").count(), 0);
      assert.equal(await page.locator("main img").count(), 0);
      await search.fill("");
      assert.deepEqual(problems, []);
    });
  }

  // The refusal as the program sends it: its English for the logs and its phrase.
  it("tells a failed lookup in the page's words", async () => {
    const raw = "the wallet has not synced yet; try again once it has";
    await page.route("**/ipc/explorer_lookup", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ err: raw, phrase: { key: "refusals.notSynced" } }) }));
    const search = page.getByLabel("Search", { exact: true });
    await search.fill("12");
    await page.getByText("The wallet has not caught up with the network yet. Try again once it has.").waitFor();
    assert.equal(await page.getByText(raw).count(), 0);
    await page.unroute("**/ipc/explorer_lookup");
    await search.fill("");
    await until("the latest blocks again", async () => (await page.locator("table.blocks tbody tr").count()) === 20);
    assert.deepEqual(problems, []);
  });

  it("opens a block's details from its row, in the words of the page's language", async () => {
    const rows = page.locator("table.blocks tbody tr");
    await until("the newest 20 blocks", async () => (await rows.count()) === 20);
    // The row's cells as shown, to be found again in the details.
    const cells = await rows.nth(2).locator("td").allInnerTexts();
    const newestLane = (await rows.first().locator("td").allInnerTexts())[1];
    const height = MINED - 2;
    await rows.nth(2).getByRole("button", { name: `#${height}` }).click();
    const details = page.getByRole("region", { name: `Block #${height}` });
    await details.waitFor();
    await until("the details' heading focused", () =>
      details.getByRole("heading", { name: `Block #${height}` }).evaluate((h) => h === document.activeElement),
    );
    const figures = await details.locator("dd").allInnerTexts();
    assert.deepEqual(figures, [await node.ask(`getblockhash ${height}`), ...cells.slice(1)]);
    // The votes in Activity's words, never "n / m approve".
    assert.ok(figures[3] === "—" || /^Approved by \d+ of \d+ stakers$/.test(figures[3]), figures[3]);
    await bothSizes(page, "explorer-block-details", details);
    await page.keyboard.press("Escape");
    await until("the details closed", async () => (await details.count()) === 0);
    // A click anywhere on a row opens it too.
    await rows.nth(0).locator("td").nth(1).click();
    await page.getByRole("region", { name: `Block #${MINED}` }).waitFor();
    await page.getByRole("button", { name: "Close" }).click();

    // In Spanish the lanes' sources, the statuses and the halving's time
    // are Spanish; the lanes' own names stay names.
    const es = await openPage(browser, bridge, { locale: "es-ES" });
    try {
      await es.page.getByRole("heading", { name: "Inicio" }).waitFor();
      await es.page.getByRole("button", { name: "Explorador", exact: true }).click();
      const esRows = es.page.locator("table.blocks tbody tr");
      await until("the newest 20 blocks in Spanish", async () => (await esRows.count()) === 20);
      const [, lane, source, , status] = await esRows.first().locator("td").allInnerTexts();
      assert.equal(lane, newestLane);
      assert.ok(!["Native", "Native CPU", "Merged (AuxPoW)", "Merged with Monero"].includes(source), source);
      assert.ok(["Confirmando", "Definitivo", "Rechazado por votación"].includes(status), status);
      const halving = await es.page.locator(".figure-box").nth(3).locator(".hint").innerText();
      assert.match(halving, /^alrededor de \d+(,\d+)? (hora|horas|días?|años?)$/);
      assert.deepEqual(es.problems, []);
    } finally {
      await es.context.close();
    }
    assert.deepEqual(problems, []);
  });

  it("keeps nothing of the wallet in local storage", async () => {
    const stored = await page.evaluate(() => ({ ...localStorage }));
    assert.deepEqual(Object.keys(stored).filter((k) => k !== "solvenby.language"), []);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  });
});

describe("node screen in light mode", () => {
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    // The test bridge without a peer to dial is a light wallet with no nodes.
    bridge = await startBridge();
    const restored = await command(bridge, "restore_wallet", { phrase: WORDS, password: PASSWORD });
    assert.ok(!("err" in restored), JSON.stringify(restored));
    const status = (await command(bridge, "status")).ok;
    await command(bridge, "set_preferences", { preferences: { ...status.preferences, chosen: true, advanced: true } });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await page.getByRole("heading", { name: "Home" }).waitFor();
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
  });

  it("offers no console and says that no node is in use", async () => {
    await page.getByRole("button", { name: "Node", exact: true }).click();
    await page.getByRole("heading", { name: "Nodes in use (0)" }).waitFor();
    await page.getByText("Not connected to any other node.").waitFor();
    await page.getByText("Light: headers, block filters and the stakers' votes from your nodes, checked here").waitFor();
    await page
      .getByText("The console reads from this computer's own node, so it needs full-node mode. You can switch in Settings, under Connection.")
      .waitFor();
    assert.equal(await page.getByLabel("Command").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Run" }).count(), 0);
    await bothSizes(page, "node-light");
    assert.deepEqual(problems, []);
  });

  it("opens the Explorer on the light wallet's headers and searches them", async () => {
    await page.getByRole("button", { name: "Explorer", exact: true }).click();
    await page.getByRole("heading", { name: "Latest blocks" }).waitFor();
    await page.getByText("Not yet", { exact: true }).waitFor();
    await page.getByLabel("Search", { exact: true }).fill("#1");
    await page.getByRole("status").filter({ hasText: "No block at that height on this chain." }).waitFor();
    await shoot(page, "explorer-light");
    assert.deepEqual(problems, []);
  });
});
