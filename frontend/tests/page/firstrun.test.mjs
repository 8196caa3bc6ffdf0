// A new user's first hour in the window, against the test bridge: the
// welcome card in the default window, the restore boxes given a whole
// phrase, the password complaints under the box they are about, the words
// check marking the wrong word, the lock screen ready for typing, the
// wallet's refusals in the page's own words, test blocks only on Home, an
// amount above the spendable one told as it is typed, and the review's
// words kept whole.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, LANGUAGE_CODES, openPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";
const PHRASE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// An amount in the page's full form: thousands grouped, no trailing zeros.
function fullForm(amount) {
  const [whole, fraction = ""] = amount.split(".");
  const tail = fraction.replace(/0+$/, "");
  return whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",") + (tail ? `.${tail}` : "");
}

// Whether any word of the element's text runs over two lines.
function brokenWords(locator) {
  return locator.evaluate((el) => {
    const broken = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const m of node.textContent.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (tops.size > 1) broken.push(m[0]);
      }
    }
    return broken;
  });
}

// Each step stands on the wallet the steps before it made in the page; when
// one of them failed, the commands make up for it, so that a step fails
// only for its own fault.
async function walletMade(bridge) {
  const status = (await command(bridge, "status")).ok;
  if (!status.wallet_exists) assert.deepEqual(await command(bridge, "create_wallet", { password: PASSWORD }), { ok: null });
}

async function setUpDone(bridge) {
  await walletMade(bridge);
  let status = (await command(bridge, "status")).ok;
  if (!status.unlocked) assert.deepEqual(await command(bridge, "unlock", { password: PASSWORD }), { ok: null });
  status = (await command(bridge, "status")).ok;
  if (!status.backup_confirmed) {
    const words = (await command(bridge, "backup_words")).ok;
    const quiz = (await command(bridge, "backup_quiz")).ok;
    assert.deepEqual(await command(bridge, "confirm_backup", { answers: quiz.map((n) => words[n - 1]) }), { ok: true });
  }
  if (!status.preferences.chosen) {
    assert.deepEqual(await command(bridge, "set_preferences", { preferences: { ...status.preferences, chosen: true } }), { ok: null });
  }
}

describe("a new user's first run", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  // A full node following a peer on the regression-test network: test
  // blocks, mining and sends all work.
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("fits the welcome card in the default window in every language", async () => {
    for (const code of LANGUAGE_CODES) {
      const { page, context, problems } = await openPage(browser, bridge, { size: SIZES.large, storage: { "solvenby.language": code } });
      await page.locator(".welcome h1").waitFor();
      const { scroll, height } = await page.evaluate(() => ({ scroll: document.scrollingElement.scrollHeight, height: innerHeight }));
      assert.ok(scroll <= height, `${code}: the page is ${scroll} pixels high in a ${height} pixel window`);
      await shoot(page, `firstrun-welcome-${code}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it("spreads a whole phrase that arrives in one restore box over the boxes", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("button", { name: "I already have recovery words" }).click();
    const words = PHRASE.split(" ");
    const cases = [
      // [box typed into, text, boxes after, first box filled]
      [1, PHRASE, 12, 1],
      [1, [...words, ...words].map((w, i) => `${i + 1}. ${w}`).join("\n"), 24, 1],
      [3, "Zoo  ZOO zoo", 12, 3],
    ];
    for (const [box, text, count, from] of cases) {
      await page.getByRole("combobox", { name: "How many words do you have?" }).selectOption("12");
      for (let i = 1; i <= 12; i++) await page.getByLabel(`Word ${i}`, { exact: true }).fill("");
      // A phrase that comes in without a paste event (dropped, or typed by
      // a tool) is spread as a paste is.
      await page.getByLabel(`Word ${box}`, { exact: true }).fill(text);
      await until(`${count} boxes`, async () => (await page.getByLabel(/^Word \d+$/).count()) === count);
      const values = await page.getByLabel(/^Word \d+$/).evaluateAll((inputs) => inputs.map((i) => i.value));
      const want = text
        .toLowerCase()
        .split(/\s+/)
        .filter((w) => w !== "" && !/^\d+\.$/.test(w));
      assert.deepEqual(values.slice(from - 1, from - 1 + want.length), want, text);
      assert.ok(values.slice(0, from - 1).every((v) => v === ""));
    }
    await page.getByRole("button", { name: "Back" }).click();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("puts each password complaint under the box it is about, then creates the wallet", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("button", { name: "Create a new wallet" }).click();
    const first = page.locator("label.field").filter({ has: page.locator('input[autocomplete="new-password"]') }).nth(0);
    const second = page.locator("label.field").filter({ has: page.locator('input[autocomplete="new-password"]') }).nth(1);
    const cases = [
      // [first box, second box, complaint under the first, under the second]
      ["short", "", "Use at least 8 characters.", null],
      ["short", "short", "Use at least 8 characters.", null],
      [PASSWORD, "short", null, "The two passwords do not match."],
      [PASSWORD, PASSWORD, null, null],
    ];
    for (const [one, two, underFirst, underSecond] of cases) {
      await first.locator("input").fill(one);
      await second.locator("input").fill(two);
      await second.locator("input").focus();
      const row = `${one} / ${two}`;
      for (const [field, want] of [
        [first, underFirst],
        [second, underSecond],
      ]) {
        const warn = field.locator(".warn");
        if (want === null) assert.equal(await warn.count(), 0, row);
        else {
          assert.equal(await warn.innerText(), want, row);
          assert.equal(await field.locator("input").getAttribute("aria-invalid"), "true", row);
        }
      }
      // Nowhere else on the card.
      assert.equal(await page.locator(".wizard-card > .warn").count(), 0, row);
    }
    await shoot(page, "firstrun-create");
    await page.getByRole("button", { name: "Create wallet" }).click();
    await page.getByRole("heading", { name: "Write down your recovery words" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("marks the quiz boxes whose word is wrong, and only those", async () => {
    await walletMade(bridge);
    const words = (await command(bridge, "backup_words")).ok;
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Write down your recovery words" }).waitFor();
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Continue" }).click();
    const boxes = page.getByLabel(/^Word number \d+$/);
    await boxes.first().waitFor();
    const count = await boxes.count();
    assert.ok(count >= 2);
    const numbers = [];
    for (let i = 0; i < count; i++) {
      numbers.push(Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]));
    }
    // Every box right but the second (typed with capitals and spaces: still right).
    for (let i = 0; i < count; i++) await boxes.nth(i).fill(i === 1 ? "notaword" : ` ${words[numbers[i] - 1].toUpperCase()} `);
    await page.getByRole("button", { name: "Check", exact: true }).click();
    await page.getByRole("alert").filter({ hasText: "That does not match. Check what you wrote down and try again." }).waitFor();
    const marks = await boxes.evaluateAll((inputs) => inputs.map((i) => i.getAttribute("aria-invalid")));
    assert.deepEqual(
      marks,
      numbers.map((_, i) => (i === 1 ? "true" : null)),
    );
    await shoot(page, "firstrun-quiz-marked");
    // Mending the word clears its mark; the right words pass.
    await boxes.nth(1).fill(words[numbers[1] - 1]);
    assert.equal(await boxes.nth(1).getAttribute("aria-invalid"), null);
    await page.getByRole("button", { name: "Check", exact: true }).click();
    await page.getByRole("heading", { name: "A few choices" }).waitFor();
    await page.getByRole("button", { name: "Finish" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("opens the lock screen with the password box focused, and tells a refusal in the chosen language", async () => {
    await setUpDone(bridge);
    assert.deepEqual(await command(bridge, "lock_wallet"), { ok: null });
    const wrong = (await command(bridge, "unlock", { password: "not the password" })).err;
    assert.equal(typeof wrong, "string");
    const { page, context, problems } = await openPage(browser, bridge, { storage: { "solvenby.language": "ru" } });
    await page.getByRole("button", { name: "Открыть кошелёк" }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("type")), "password");
    // Typed at once, with no click first.
    await page.keyboard.type("not the password");
    await page.keyboard.press("Enter");
    const alert = page.getByRole("alert");
    await alert.waitFor();
    const shown = await alert.innerText();
    assert.notEqual(shown, wrong);
    assert.match(shown, /^Пароль неверный/);
    await page.keyboard.press("Control+A");
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Enter");
    await page.getByRole("navigation").waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("offers test blocks on Home's details and not on Mine", async () => {
    await setUpDone(bridge);
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    const mode = page.getByRole("navigation").getByRole("checkbox", { name: /Advanced/ });
    await mode.check();
    await page.getByRole("heading", { name: "Details" }).waitFor();
    const details = page.getByRole("heading", { name: "Details" }).locator("..");
    await details.getByRole("button", { name: "Create 10 test blocks" }).waitFor();
    await page.getByRole("navigation").getByRole("button", { name: "Mine", exact: true }).click();
    await page.getByRole("heading", { name: "Mine", exact: true }).waitFor();
    await page.getByText(/Mining is off|Mining is on/).first().waitFor();
    assert.equal(await page.getByRole("button", { name: "Create 10 test blocks" }).count(), 0);
    await mode.uncheck();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("tells an amount above the spendable one as it is typed, the refusal in the page's words, and keeps the review's words whole", async () => {
    await setUpDone(bridge);
    // Mature rewards to spend.
    const mined = await command(bridge, "dev_mine", { count: 110 });
    assert.ok("ok" in mined, JSON.stringify(mined));
    await until("a spendable balance", async () => Number((await command(bridge, "overview")).ok?.spendable ?? 0) > 1);
    const spendable = (await command(bridge, "overview")).ok.spendable;
    const address = (await command(bridge, "receive")).ok.address;
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.getByRole("navigation").getByRole("button", { name: /^Send and receive/ }).click();
    // The address check's complaint, in the page's words too.
    await page.getByLabel("Their Solvenby address").fill("slvbnotanaddress");
    await page.getByText("This is not a valid Solvenby address. Check every character.").waitFor();
    await page.getByLabel("Their Solvenby address").fill(address);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    const amount = page.getByRole("textbox", { name: /^Amount/ });
    await until("the spendable figure", async () => (await page.getByText(/^You have .* SLVB/).count()) > 0);
    const over = page.locator("#send-amount-over");
    // [typed, told]
    const cases = [
      ["1", false],
      [spendable, false],
      ["1000000", true],
      ["abc", false],
    ];
    for (const [typed, told] of cases) {
      await amount.fill(typed);
      assert.equal(await over.count(), told ? 1 : 0, typed);
      assert.equal(await amount.getAttribute("aria-invalid"), told ? "true" : null, typed);
    }
    await amount.fill("1000000");
    assert.equal(await over.innerText(), `That is more than you can spend now (${fullForm(spendable)} SLVB).`);
    // The refusal's English is the catalog's; the page says it with its
    // amounts in their short form.
    const refused = (await command(bridge, "prepare_send", { address, amount: "1000000", feePerByte: null, coins: null })).err;
    assert.match(refused, /^Not enough money: you can spend \d+\.\d+ SLVB, but this needs /);
    await page.getByRole("button", { name: "Review send" }).click();
    // It is about the amount: it takes the place of the line under the box.
    const alert = over.filter({ hasText: /^Not enough money/ });
    await alert.waitFor();
    assert.equal(await alert.getAttribute("role"), "alert");
    assert.equal(await page.locator("form .error[role=alert]").count(), 0);
    const shown = await alert.innerText();
    const [, can, needs] = refused.match(/you can spend (\S+) SLVB, but this needs (\S+) SLVB including/);
    assert.equal(shown, `Not enough money: you can spend ${fullForm(can)} SLVB, but this needs ${fullForm(needs)} SLVB including the network fee.`);
    // The review at the small size: the "Arrives" words stay whole.
    await amount.fill("1");
    await page.getByRole("button", { name: "Review send" }).click();
    await page.getByRole("heading", { name: "Check before you send" }).waitFor();
    await page.setViewportSize(SIZES.small);
    const arrives = page.locator("dt", { hasText: "Arrives" }).locator("xpath=following-sibling::dd[1]");
    assert.deepEqual(await brokenWords(arrives), []);
    // Ids still wrap anywhere: the address in the review.
    assert.equal(await page.locator("dd .mono").first().evaluate((e) => getComputedStyle(e).wordBreak), "break-all");
    await shoot(page, "firstrun-review-small");
    await page.setViewportSize(SIZES.large);
    await page.getByRole("button", { name: "Go back and change" }).click();
    assert.deepEqual(problems, []);
    await context.close();
  });
});
