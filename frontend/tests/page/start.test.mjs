// The page's start in Chromium against the test bridge: the welcome screen
// under the program's policy with nothing refused, the language picked from
// the browser's and kept in local storage alone, both window sizes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, openPage, shoot, SIZES, startBridge } from "./harness.mjs";

describe("page start", () => {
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

  for (const [name, size] of Object.entries(SIZES)) {
    it(`shows the welcome screen at the ${name} size with no error`, async () => {
      const { page, context, problems } = await openPage(browser, bridge, { size });
      await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
      await page.getByRole("button", { name: "Create a new wallet" }).waitFor();
      assert.equal(await page.locator("html").getAttribute("lang"), "en");
      // The coin mark is our own picture, loaded from our own origin.
      const mark = page.locator("img.coin-mark").first();
      assert.match(await mark.getAttribute("src"), /^\/assets\/slvb-coin-[A-Za-z0-9_-]{8}\.png$/);
      assert.ok(await mark.evaluate((img) => img.complete && img.naturalWidth > 0));
      await shoot(page, "welcome");
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it("takes the language from the browser, matching by base language, and shows the draft note", async () => {
    const { page, context, problems } = await openPage(browser, bridge, { locale: "pt-PT" });
    await page.getByRole("heading", { name: "Bem-vindo ao Solvenby" }).waitFor();
    assert.equal(await page.locator("html").getAttribute("lang"), "pt-BR");
    await page.getByText("Tradução provisória", { exact: false }).waitFor();
    // Choosing another language keeps it, and only it, in local storage.
    await page.getByRole("combobox", { name: "Idioma" }).selectOption("ru");
    await page.getByRole("heading", { name: "Добро пожаловать в Solvenby" }).waitFor();
    assert.deepEqual(await page.evaluate(() => ({ ...localStorage })), { "solvenby.language": "ru" });
    await page.reload();
    await page.getByRole("heading", { name: "Добро пожаловать в Solvenby" }).waitFor();
    assert.equal(await page.locator("html").getAttribute("lang"), "ru");
    await shoot(page, "welcome-ru");
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("ignores a stored language that is not one of the tables", async () => {
    const { page, context, problems } = await openPage(browser, bridge, { locale: "es-MX", storage: { "solvenby.language": "<b>de</b>" } });
    await page.getByRole("heading", { name: "Bienvenido a Solvenby" }).waitFor();
    assert.equal(await page.locator("html").getAttribute("lang"), "es");
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("marks a restore word that is not in the word list and keeps typed words when the count changes", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("button", { name: "I already have recovery words" }).click();
    await page.getByRole("heading", { name: "Restore your wallet" }).waitFor();
    const continueButton = page.getByRole("button", { name: "Continue" });
    for (let i = 1; i <= 12; i++) await page.getByLabel(`Word ${i}`, { exact: true }).fill(i === 3 ? " Abandonx " : "abandon");
    // Typing keeps no spaces and no capitals.
    assert.equal(await page.getByLabel("Word 3", { exact: true }).inputValue(), "abandonx");
    await continueButton.click();
    await page.getByRole("alert").filter({ hasText: 'Word 3 ("abandonx") is not one of the recovery words. Check the spelling.' }).waitFor();
    assert.equal(await page.getByLabel("Word 3", { exact: true }).getAttribute("aria-invalid"), "true");
    await page.getByRole("combobox", { name: "How many words do you have?" }).selectOption("24");
    assert.equal(await page.getByLabel("Word 2", { exact: true }).inputValue(), "abandon");
    assert.equal(await page.getByLabel("Word 24", { exact: true }).inputValue(), "");
    assert.equal(await continueButton.isDisabled(), true);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("runs no inline script added to the page, while inline styles apply", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
    await page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__ran = true";
      document.body.append(s);
      const d = document.createElement("div");
      d.id = "styled";
      d.setAttribute("style", "width: 17px");
      document.body.append(d);
    });
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.locator("#styled").evaluate((d) => d.getBoundingClientRect().width), 17);
    // The refusal is the one problem reported.
    assert.equal(problems.length, 1);
    assert.match(problems[0], /Content Security Policy/);
    await context.close();
  });
});
