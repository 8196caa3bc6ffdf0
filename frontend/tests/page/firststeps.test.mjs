// What a new user meets first, against a full node following a mining
// peer: a weak password told under its box but not refused, Home's own coin
// as a named line of the accessibility tree, the amount's lines right under
// the amount box in Advanced mode (too many decimals, with the limit, and
// the wallet's refusal of the amount) in Send and in "Ask for money", and
// the lock screen's way back in for a forgotten password.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, openPage, shoot, startBridge, startNode, tellPageOnFailure, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const DECIMALS = "An amount in SLVB has at most 8 decimal places.";

// How far below the bottom of `box` the top of `line` is, in pixels.
const gapBelow = async (box, line) => {
  const [b, l] = [await box.boundingBox(), await line.boundingBox()];
  return l.y - (b.y + b.height);
};

describe("first steps", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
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
  tellPageOnFailure(() => page);

  it("tells a weak password under its box without refusing it", async () => {
    await page.getByRole("button", { name: "I already have recovery words" }).click();
    await page.getByRole("heading", { name: "Restore your wallet" }).waitFor();
    await page.getByLabel("Word 1", { exact: true }).evaluate((input, text) => {
      const data = new DataTransfer();
      data.setData("text", text);
      input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, WORDS);
    await page.getByRole("button", { name: "Continue" }).click();
    const first = page.getByLabel("Choose a password");
    const weak = page.getByRole("status").filter({ hasText: /^This password is easy to guess\./ });
    for (const password of ["password", "Password123!", "12345678"]) {
      await first.fill(password);
      await page.getByLabel("Type the password again").fill(password);
      await weak.waitFor();
      assert.ok((await gapBelow(first, weak)) < 40, `the note for ${password} sits under its box`);
      assert.equal(await page.getByRole("button", { name: "Restore wallet" }).isEnabled(), true);
    }
    await shoot(page, "password-weak");
    await first.fill(PASSWORD);
    await page.getByLabel("Type the password again").fill(PASSWORD);
    await until("the note gone", async () => (await weak.count()) === 0);
    await page.getByRole("button", { name: "Restore wallet" }).click();
    await until("Home or the choices", async () => (await page.getByRole("heading", { name: /Home|A few choices/ }).count()) > 0);
    if (await page.getByRole("heading", { name: "A few choices" }).count()) await page.getByRole("button", { name: "Finish" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("shows Home's own coin as a named line, like the other coins' lines", async () => {
    const coins = page.getByRole("region", { name: "Your coins · your keys" });
    const own = coins.getByRole("group", { name: "Solvenby", exact: true });
    await own.waitFor();
    assert.match(await own.innerText(), /SLVB/);
    assert.match(await coins.ariaSnapshot(), /- group "Solvenby"/);
    assert.deepEqual(problems, []);
  });

  it("keeps the amount's lines right under the amount box in Advanced mode", async () => {
    await page.getByRole("checkbox", { name: /^Advanced/ }).check();
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Receive" }).click();
    const own = await page.getByTestId("receive-address").innerText();
    await page.getByRole("tab", { name: "Send" }).click();
    await page.getByRole("group", { name: "Fee and coin choices" }).waitFor();
    await page.getByLabel("Their Solvenby address").fill(own);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    const box = page.getByLabel("Amount");
    const review = page.getByRole("button", { name: "Review send" });

    // Nine decimals: the limit is named as it is typed, under the box, and
    // Review sends nothing.
    await box.fill("1.123456789");
    const line = page.locator("#send-amount-over");
    await line.filter({ hasText: DECIMALS }).waitFor();
    assert.ok((await gapBelow(box, line)) < 40, `${await gapBelow(box, line)} px under the box`);
    const asked = [];
    const seen = (request) => {
      if (request.url().endsWith("/ipc/prepare_send")) asked.push(request.url());
    };
    page.on("request", seen);
    await review.click();
    await page.waitForTimeout(500);
    page.off("request", seen);
    assert.deepEqual(asked, []);
    assert.equal(await page.getByRole("heading", { name: "Check before you send" }).count(), 0);
    await box.fill("1.12345678");
    await until("the limit's line gone", async () => (await line.filter({ hasText: DECIMALS }).count()) === 0);

    // The wallet's refusal of an amount shows there too, not under the
    // button far below the fee and coin choices.
    await box.fill("abc");
    const refusal = line.filter({ hasText: "Enter the amount as a number, for example 1.5." });
    await until("the wallet's refusal under the box", async () => {
      if ((await refusal.count()) > 0) return true;
      await review.click();
      await page.waitForTimeout(300);
      return (await refusal.count()) > 0;
    });
    assert.ok((await gapBelow(box, refusal)) < 40, `${await gapBelow(box, refusal)} px under the box`);
    assert.ok((await gapBelow(box, review)) > 200, "the button is far below the box in Advanced mode");
    assert.equal(await page.locator("form.card .error").filter({ hasText: "Enter the amount as a number" }).count(), 0);
    await shoot(page, "send-amount-refused-advanced");

    // Asking for money: the same limit, under its box, and no link made.
    await page.getByRole("tab", { name: "Receive" }).click();
    await page.getByRole("checkbox", { name: "Ask for an amount and add a note" }).check();
    const asking = page.getByLabel("Amount (SLVB, optional)");
    const askLine = page.locator("#ask-amount-places");
    // What the box takes is said before anything is typed.
    await askLine.filter({ hasText: "Up to 8 decimal places, for example 1.5 SLVB." }).waitFor();
    await asking.fill("0.000000001");
    await askLine.filter({ hasText: DECIMALS }).waitFor();
    assert.ok((await gapBelow(asking, askLine)) < 40);
    await page.getByRole("button", { name: "Make a payment link" }).click();
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole("button", { name: "Copy link" }).count(), 0);
    await asking.fill("0.00000001");
    await page.getByRole("button", { name: "Make a payment link" }).click();
    await page.getByRole("button", { name: "Copy link" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("says on the lock screen what to do about a forgotten password", async () => {
    await page.getByRole("button", { name: "Lock" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    const note = page.getByText(/^Forgot your password\?/);
    await note.waitFor();
    assert.match(await note.innerText(), /recovery words .* new password: restore from them \("I already have recovery words"\)/);
    await shoot(page, "unlock-forgot");
    await page.getByLabel("Password").fill(PASSWORD);
    await page.getByRole("button", { name: "Open wallet" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });
});
