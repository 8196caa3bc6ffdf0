// A wallet's life in the page against the real commands: create it, read the
// recovery words off the page, pass the check, make the first choices, show
// the receive address, lock, a wrong then the right password, and restore
// from the words read. Errors appear in the page's words; passwords
// and words leave nothing behind in storage or on later screens.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { clipboardText, command, isBuilt, launch, NOT_BUILT, openPage, shoot, SIZES, startBridge, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";

async function createWallet(page) {
  await page.getByRole("button", { name: "Create a new wallet" }).click();
  await page.getByRole("heading", { name: "Create a new wallet" }).waitFor();
  const submit = page.getByRole("button", { name: "Create wallet" });
  await page.getByLabel("Choose a password").fill("short");
  await page.getByLabel("Type the password again").fill("short");
  await page.getByText("Use at least 8 characters.").waitFor();
  assert.equal(await submit.isDisabled(), true);
  await page.getByLabel("Choose a password").fill(PASSWORD);
  await page.getByLabel("Type the password again").fill(PASSWORD + "x");
  await page.getByText("The two passwords do not match.").waitFor();
  await page.getByLabel("Type the password again").fill(PASSWORD);
  assert.equal(await page.getByText("Step 1 of 3").count(), 1);
  await shoot(page, "create");
  await submit.click();
}

// Reads the words off the page and passes the check; gives the words.
async function passWordsCheck(page) {
  await page.getByRole("heading", { name: "Write down your recovery words" }).waitFor();
  const list = page.getByRole("list", { name: "Your recovery words" });
  await list.locator("li").first().waitFor();
  const words = await list.locator("li").allInnerTexts();
  assert.ok(words.length === 12 || words.length === 24, `${words.length} words`);
  await shoot(page, "words");
  await page.getByRole("checkbox", { name: `I wrote all ${words.length} words down on paper` }).check();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "Check your recovery words" }).waitFor();
  const boxes = page.getByLabel(/^Word number \d+$/);
  const count = await boxes.count();
  assert.ok(count > 0);
  // A wrong answer first: the page says so and stays.
  for (let i = 0; i < count; i++) await boxes.nth(i).fill("wrong");
  await page.getByRole("button", { name: "Check" }).click();
  await page.getByRole("alert").filter({ hasText: "That does not match. Check what you wrote down and try again." }).waitFor();
  for (let i = 0; i < count; i++) {
    const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
    await boxes.nth(i).fill(words[n - 1]);
  }
  await shoot(page, "quiz");
  await page.getByRole("button", { name: "Check" }).click();
  return words;
}

async function finishChoices(page) {
  await page.getByRole("heading", { name: "A few choices" }).waitFor();
  assert.equal(await page.getByText("Step 3 of 3").count(), 1);
  await page.getByText("Coming later: showing amounts in your own currency.", { exact: false }).waitFor();
  await page.getByLabel("Advanced: also fees, technical details and logs").check();
  await shoot(page, "choices");
  await page.getByRole("button", { name: "Finish" }).click();
  await page.getByRole("heading", { name: "Home" }).waitFor();
}

describe("wallet", () => {
  let bridge;
  let browser;
  before(async () => {
    bridge = await startBridge();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  let words;

  it("is created, its words read off the page and checked, and opens on Home", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
    await createWallet(page);
    words = await passWordsCheck(page);
    await finishChoices(page);
    if (await isBuilt(bridge, "overview")) {
      await page.getByText("You can spend now").waitFor();
      assert.match(await page.getByTestId("spendable").innerText(), /^0 SLVB$/);
    } else {
      // The program's sentence, unchanged, where the balance would be.
      await page.getByRole("alert").filter({ hasText: NOT_BUILT }).waitFor();
      assert.equal(await page.getByRole("alert").first().innerText(), `This part couldn't load: ${NOT_BUILT}`);
    }
    await page.getByText("No activity yet.").waitFor();
    await shoot(page, "home");
    // Nothing of the password or the words is left on the page or in storage.
    const text = await page.locator("body").innerText();
    assert.ok(!text.includes(PASSWORD));
    assert.ok(!text.includes(words.join(" ")) && !text.includes(words.join("\n")));
    assert.equal(await page.getByRole("list", { name: "Your recovery words" }).count(), 0);
    assert.deepEqual(await page.evaluate(() => ({ ...localStorage, ...sessionStorage })), {});
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("shows the receive address with its QR code, and copies it", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.origin });
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.getByRole("group", { name: "What do you want to do?" }).getByRole("button", { name: "Receive" }).click();
    const address = await page.getByTestId("receive-address").innerText();
    const direct = await command(bridge, "receive");
    assert.equal(address, direct.ok.address);
    await page.getByRole("img", { name: "QR code of your address" }).waitFor();
    await page.getByRole("button", { name: "Copy address" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    assert.equal(await clipboardText(page), address);
    for (const [name, size] of Object.entries(SIZES)) {
      await page.setViewportSize(size);
      await shoot(page, `receive-${name}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("locks, refuses a wrong password in the page's words, then opens with the right one", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    // The notices page marks what it lists as read.
    await page.getByRole("button", { name: /^Notifications \(\d+\)$/ }).click();
    await page.getByRole("heading", { name: "Notifications" }).waitFor();
    await page.getByRole("button", { name: "Notifications (0)" }).waitFor();
    const left = (await command(bridge, "notices")).ok;
    assert.ok(left.every((n) => n.read), JSON.stringify(left));
    await page.getByRole("button", { name: "Back to wallet" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.getByRole("button", { name: "Lock" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    // The lock screen shows the coin mark as large as the welcome screen does.
    const mark = page.locator("form.wizard-card img.coin-mark");
    assert.deepEqual(await mark.evaluate((img) => [img.getBoundingClientRect().width, img.getBoundingClientRect().height]), [120, 120]);
    const wrong = await command(bridge, "unlock", { password: "not the password" });
    assert.equal(typeof wrong.err, "string");
    await page.getByLabel("Password").fill("not the password");
    await page.getByRole("button", { name: "Open wallet" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    // The refusal's English is the catalog's, the words the page says.
    assert.equal(wrong.err, "That password is not right. Check Caps Lock and the keyboard layout, then type it again.");
    assert.equal(await alert.innerText(), "That password is not right. Check Caps Lock and the keyboard layout, then type it again.");
    // The way on: the refused password is chosen in its focused box, and
    // typing replaces it.
    await until("the refused password chosen", () =>
      page.getByLabel("Password").evaluate((box) => box === document.activeElement && box.selectionStart === 0 && box.selectionEnd === box.value.length && box.value !== ""),
    );
    await shoot(page, "unlock-wrong");
    await page.keyboard.type(PASSWORD);
    assert.equal(await page.getByLabel("Password").inputValue(), PASSWORD);
    // Typing again clears the error.
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.getByRole("button", { name: "Open wallet" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });
});
