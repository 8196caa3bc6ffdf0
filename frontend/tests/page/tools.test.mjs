// Home's chart, the QR scanner in Send and the raw transaction of a sent
// payment, with a peer that mines: the chart's range buttons change its
// range and sentence, a picture of a payment link's code fills the send
// form, and a confirmed payment shows its decoded form and hex.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";
import { qrPicture, restoreThroughWizard, setAdvanced, shootBoth } from "./flows.mjs";

const WORDS = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const PASSWORD = "correct horse battery";
const HOSTILE = '<img src=x onerror=__pwned=1>{1}';

// Presses the scanner's own picture button, which must open the file
// chooser of its input, and gives the chooser `file`.
async function choosePicture(page, button, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), button.click()]);
  assert.equal(chooser.isMultiple(), false);
  await chooser.setFiles(file);
}

describe("chart, scanner and raw transaction", () => {
  let folder;
  let saves;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let txid;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    saves = join(folder, "saves");
    mkdirSync(saves);
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_TEST_SAVE_DIR: saves });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("shows no chart for an empty wallet, then the balance over time with its ranges", async () => {
    await restoreThroughWizard(page, WORDS, PASSWORD);
    assert.equal(await page.getByTestId("balance-chart").count(), 0);
    await page.getByRole("group", { name: "What do you want to do?" }).getByRole("button", { name: "Receive" }).click();
    const address = await page.getByTestId("receive-address").innerText();
    await node.ask(`generatetoaddress 101 ${address}`);
    await page.getByRole("button", { name: "Home" }).click();
    const chart = page.getByTestId("balance-chart");
    await chart.waitFor();
    // The rewards came in moments ago: no line yet, which would sit at the
    // right edge of every range and leave the box empty; the figure shows.
    await chart.getByTestId("chart-not-yet").waitFor();
    assert.match(await chart.innerText(), /\d SLVB/);
    assert.equal(await chart.locator("path.line").count(), 0);
    await shoot(page, "home-chart-not-yet");
    // Two days on, the same rewards are history enough to draw.
    await page.clock.setFixedTime(Date.now() + 2 * 86_400_000);
    const change = chart.getByTestId("chart-change");
    await change.waitFor();
    const ranges = chart.getByRole("group", { name: "Time range" });
    assert.equal(await ranges.getByRole("button", { pressed: true }).innerText(), "1W");
    // Every range shows the whole rise.
    await until("the rewards in the chart", async () => /^\+[\d,.]+ SLVB last week$/.test(await change.innerText()));
    const line = chart.locator("path.line");
    const weekLine = await line.getAttribute("d");
    assert.match(weekLine, /^M0 130 /);
    for (const [button, phrase] of [["1M", "last month"], ["3M", "last 3 months"], ["1Y", "last year"], ["All", "since you started"]]) {
      await ranges.getByRole("button", { name: button, exact: true }).click();
      assert.equal(await ranges.getByRole("button", { pressed: true }).innerText(), button);
      assert.ok((await change.innerText()).endsWith(` SLVB ${phrase}`), await change.innerText());
    }
    // All starts at the first reward, so the rise no longer sits at the right edge.
    assert.notEqual(await line.getAttribute("d"), weekLine);
    await shoot(page, "home-chart");
    await page.setViewportSize(SIZES.small);
    await shoot(page, "home-chart");
    await page.setViewportSize(SIZES.large);
    assert.deepEqual(problems, []);
  });

  it("reads a picture of a payment link's code into the send form", async () => {
    const to = (await command(bridge, "new_address", { label: "scanned" })).ok.address;
    const link = await command(bridge, "payment_link", { amount: "0.75", message: HOSTILE });
    assert.ok(link.ok, JSON.stringify(link));
    const picture = qrPicture(link.ok.qr, join(folder, "code.png"));
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Send" }).click();
    await page.getByRole("button", { name: "Scan QR code" }).click();
    const scanner = page.getByRole("region", { name: "Scan a QR code" });
    // Debian's desktop web view has no camera: only pictures are offered.
    assert.equal(await scanner.getByRole("button", { name: "Use the camera" }).count(), 0);
    await shootBoth(page, "scanner");
    // A picture without a code says so and keeps the card open.
    const blank = join(folder, "blank.png");
    execFileSync("convert", ["-size", "64x64", "xc:white", blank]);
    await choosePicture(page, scanner.getByRole("button", { name: "Choose a picture" }), blank);
    await scanner.getByText("No QR code was found in that picture. Try a closer picture, or crop it to just the code.").waitFor();
    await choosePicture(page, scanner.getByRole("button", { name: "Choose a picture" }), picture);
    await until("the scanned address", async () => (await page.getByLabel("Their Solvenby address").inputValue()) !== "");
    assert.equal(await page.getByRole("region", { name: "Scan a QR code" }).count(), 0);
    // The link pays the wallet's own current address; its amount and note come along.
    assert.equal(await page.getByLabel("Their Solvenby address").inputValue(), link.ok.address.replace(/^solvenby:/i, "").split("?")[0]);
    assert.equal(await page.getByLabel("Amount").inputValue(), "0.75");
    await page.getByText(`Their note: ${HOSTILE}`).waitFor();
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.ok(to);
    await shootBoth(page, "scanned");
    assert.deepEqual(problems, []);
  });

  it("offers the scanner's picture in the page's language, by keyboard too", async () => {
    const other = await openPage(browser, bridge, { storage: { "solvenby.language": "pt-BR" } });
    try {
      const p = other.page;
      await p.getByRole("button", { name: /^Enviar e receber/ }).click();
      await p.getByRole("tab", { name: "Enviar", exact: true }).click();
      await p.getByRole("button", { name: "Ler código QR" }).click();
      const scanner = p.getByRole("region", { name: "Ler um código QR" });
      // The engine's own control (its "Choose File") is not shown or reached.
      assert.equal(await scanner.locator("input[type=file]").isVisible(), false);
      const button = scanner.getByRole("button", { name: "Escolher uma imagem" });
      const [chooser] = await Promise.all([p.waitForEvent("filechooser"), button.press("Enter")]);
      assert.equal(chooser.isMultiple(), false);
      await chooser.setFiles([]);
      assert.deepEqual(other.problems, []);
    } finally {
      await other.context.close();
    }
  });

  it("shows a sent payment's raw transaction and saves its hex", async () => {
    const to = (await command(bridge, "new_address", { label: "raw" })).ok.address;
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Send" }).click();
    await page.getByLabel("Their Solvenby address").fill(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await page.getByLabel("Amount").fill("1.25");
    const review = page.getByRole("button", { name: "Review send" });
    await until("the review", async () => {
      if ((await review.count()) && (await review.isEnabled())) await review.click();
      await page.waitForTimeout(300);
      return (await page.getByRole("heading", { name: "Check before you send" }).count()) > 0;
    }).catch(async (e) => {
      throw new Error(`${e.message}; the page showed: ${await page.locator("main").innerText()}`);
    });
    await page.getByRole("button", { name: "Send 1.25 SLVB" }).click();
    await page.getByRole("heading", { name: "Sent" }).waitFor();
    await until("the payment at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    [txid] = await node.ask("getrawmempool");
    await node.ask(`generatetoaddress 1 ${to}`);
    await page.getByRole("button", { name: "Done" }).click();
    await setAdvanced(page, true);
    const row = page.locator(`[data-txid="${txid}"]`);
    await until("the send in the activity", async () => (await row.count()) > 0);
    await row.click();
    await page.getByRole("heading", { name: /^You moved 1\.25 SLVB to another of your own addresses$/ }).waitFor();
    const raw = page.getByRole("region", { name: "Raw transaction" });
    await raw.getByRole("button", { name: "Show the raw transaction" }).click();
    const summary = raw.getByTestId("raw-summary");
    await summary.waitFor();
    assert.match(await summary.innerText(), /^\d+ bytes · version \d+ · lock time \d+$/);
    const outputs = await raw.getByTestId("raw-output").allInnerTexts();
    assert.ok(outputs.some((o) => o.startsWith("#") && o.includes("1.25 SLVB · Payment · yours") && o.includes(to)), outputs.join("\n"));
    const spends = await raw.getByRole("list", { name: "Coins it spends" }).innerText();
    assert.match(spends, /Your coin, [\d.]+ SLVB/, spends);
    const hex = await raw.getByLabel("Hex").inputValue();
    assert.match(hex, /^[0-9a-f]+$/);
    await shoot(page, "raw-transaction");
    await raw.getByRole("button", { name: "Save as a file" }).click();
    await raw.getByText("Saved.", { exact: true }).waitFor();
    const files = readdirSync(saves);
    assert.equal(files.length, 1, files.join(", "));
    assert.equal(readFileSync(join(saves, files[0]), "utf8").trim(), hex);
    await raw.getByRole("button", { name: "Hide the raw transaction" }).click();
    assert.equal(await raw.getByTestId("raw-summary").count(), 0);
    await page.setViewportSize(SIZES.small);
    await raw.getByRole("button", { name: "Show the raw transaction" }).click();
    await raw.getByTestId("raw-summary").waitFor();
    await shoot(page, "raw-transaction");
    await page.setViewportSize(SIZES.large);
    await page.keyboard.press("Escape");
    await setAdvanced(page, false);
    assert.ok(existsSync(saves));
    assert.deepEqual(problems, []);
  });
});
