// Family recovery in the page: pieces made for three people into the folder
// the dialog answers (names are outside text), holders ticked off, a
// practice with two pieces read off their pages, the pages deleted, and a
// fresh wallet rebuilt from two pieces in the wizard.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, shoot, SIZES, startBridge, until } from "./harness.mjs";
import { restoreThroughWizard, shootBoth } from "./flows.mjs";

const WORDS = "scheme spot photo card baby mountain device kick cradle pact join borrow";
const PASSWORD = "correct horse battery";
const NAMES = ["Ann", "<i>Bo</i>{1}", "Cy"];

// The words of a piece, read off its printed page.
function pieceOf(file) {
  const list = readFileSync(file, "utf8").match(/<ol>(.*?)<\/ol>/s)[1];
  return [...list.matchAll(/<li>([a-z]+)<\/li>/g)].map((m) => m[1]).join(" ");
}

describe("family recovery", () => {
  let folder;
  let pages;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let files = [];
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    pages = join(folder, "pages");
    mkdirSync(pages);
    bridge = await startBridge({ SOLVENBY_TEST_FOLDER: pages });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const card = () => page.getByRole("region", { name: "Family recovery" });

  it("makes pieces into the chosen folder, emptying the password after every try", async () => {
    await restoreThroughWizard(page, WORDS, PASSWORD);
    await page.getByRole("button", { name: "Settings" }).click();
    await card().getByRole("button", { name: "Set up family recovery" }).click();
    const save = card().getByRole("button", { name: "Choose a folder and save the pages" });
    await card().getByText("3 people, any 2 of them together (recommended)").waitFor();
    // Changing the split keeps the names typed so far.
    await card().getByLabel("Person 1").fill(NAMES[0]);
    await card().getByLabel("5 people, any 3 of them together").check();
    assert.equal(await card().getByLabel(/^Person \d/).count(), 5);
    await card().getByLabel("3 people, any 2 of them together (recommended)").check();
    assert.equal(await card().getByLabel("Person 1").inputValue(), NAMES[0]);
    for (let i = 1; i < 3; i++) await card().getByLabel(`Person ${i + 1}`).fill(NAMES[i]);
    assert.equal(await save.isDisabled(), true);
    await card().getByLabel("Your password").fill("not the password");
    await save.click();
    await card().getByRole("alert").filter({ hasText: "That password is not right." }).waitFor();
    assert.equal(await card().getByLabel("Your password").inputValue(), "");
    await shootBoth(page, "family-make");
    await card().getByLabel("Your password").fill(PASSWORD);
    await save.click();
    await card().getByText("Pages saved. Print each one, give it to its person, then delete the files here.").waitFor();
    await card().getByText(/, made on /).waitFor();
    assert.equal(await card().locator("strong", { hasText: "Any 2 of 3 people" }).count(), 1);
    files = await card().locator("li.mono").allInnerTexts();
    assert.equal(files.length, 3);
    for (const f of files) assert.ok(f.startsWith(pages) && existsSync(f), f);
    assert.equal(await page.locator("main i").count(), 0);
    await shootBoth(page, "family-made");
    assert.deepEqual(problems, []);
  });

  it("says so while a holder is not ticked, and keeps quick ticks", async () => {
    const note = card().getByText("Not every piece has been given out yet.");
    await note.waitFor();
    // Ticked one after the other without waiting: a reload that started
    // before a tick must not take it back.
    for (const name of NAMES) await card().getByLabel(`I gave this piece to ${name}`).click();
    await note.waitFor({ state: "detached" });
    await until("every piece recorded as given", async () => (await command(bridge, "family_info")).ok?.holders.every((h) => h.given));
    for (const name of NAMES) assert.equal(await card().getByLabel(`I gave this piece to ${name}`).isChecked(), true, name);
    await card().getByLabel(`I gave this piece to ${NAMES[1]}`).uncheck();
    await note.waitFor();
    await until("the untick recorded", async () => (await command(bridge, "family_info")).ok?.holders[1].given === false);
    assert.deepEqual(problems, []);
  });

  it("practises with two pieces, marks a word that is not a piece word and names a piece with two words swapped", async () => {
    await card().getByRole("button", { name: "Practice recovery" }).click();
    await card().getByText("Ask 2 of your people to read you their piece, and type them here. Nothing is kept and no money moves.").waitFor();
    const check = card().getByRole("button", { name: "Check" });
    assert.equal(await check.isDisabled(), true);
    await card().getByLabel("Piece 1").fill("academic notaword");
    await card().getByText("Word 2 is not one of the recovery-piece words. Check the spelling.").waitFor();
    await card().getByLabel("Piece 1").fill(pieceOf(files[0]));
    await card().getByText(/^(20|33) words \(a piece has 20 or 33\)\.$/).waitFor();
    // Two different words of the second piece swapped: refused naming it,
    // and nothing is sent (the boxes keep what was typed).
    const words = pieceOf(files[2]).split(" ");
    const at = words.findIndex((w, i) => i > 0 && w !== words[i - 1]);
    [words[at - 1], words[at]] = [words[at], words[at - 1]];
    await card().getByLabel("Piece 2").fill(words.join(" "));
    await check.click();
    await card().getByText("Piece 2 doesn't check out: one of its words is wrong, or two are swapped. Compare it with the paper, word by word.").waitFor();
    assert.equal(await card().getByLabel("Piece 1").inputValue(), pieceOf(files[0]));
    await card().getByLabel("Piece 2").fill(pieceOf(files[2]).toUpperCase());
    await check.click();
    await card().getByText("✓ These pieces rebuild your wallet.").waitFor();
    assert.equal(await card().getByLabel("Piece 1").inputValue(), "");
    await shootBoth(page, "family-practice");
    await card().getByRole("button", { name: "Done" }).click();
    assert.deepEqual(problems, []);
  });

  it("deletes the saved pages", async () => {
    // Kept for the recovery below.
    const pieces = [pieceOf(files[1]), pieceOf(files[2])];
    await card().getByRole("button", { name: "Delete the files" }).click();
    await card().getByText("Deleted 3 pages. On most disks deleting is not a secure wipe, so keep this computer protected.").waitFor();
    await card().getByText("The pages are still saved on this computer:").waitFor({ state: "detached" });
    for (const f of files) assert.equal(existsSync(f), false, f);
    files = pieces;
    assert.deepEqual(problems, []);
  });

  it("rebuilds the words from two pieces in a fresh wallet's wizard", async () => {
    const fresh = await startBridge();
    const other = await openPage(browser, fresh);
    try {
      const p = other.page;
      await p.getByRole("button", { name: "Recover with my people" }).click();
      await p.getByRole("heading", { name: "Recover with my people" }).waitFor();
      const rebuild = p.getByRole("button", { name: "Rebuild my recovery words" });
      await p.getByLabel("Piece 1").fill(files[0]);
      assert.equal(await rebuild.isDisabled(), true);
      // At most five boxes.
      for (let i = 0; i < 3; i++) await p.getByRole("button", { name: "Add another piece" }).click();
      assert.equal(await p.getByLabel(/^Piece \d/).count(), 5);
      assert.equal(await p.getByRole("button", { name: "Add another piece" }).count(), 0);
      await p.getByLabel("Piece 4").fill(files[1]);
      await shootBoth(p, "family-recover");
      await rebuild.click();
      await p.getByRole("heading", { name: "Your recovery words" }).waitFor();
      assert.deepEqual(await p.getByRole("list", { name: "Recovery words" }).getByRole("listitem").allInnerTexts(), WORDS.split(" "));
      const next = p.getByRole("button", { name: "Continue" });
      assert.equal(await next.isDisabled(), true);
      await p.getByLabel("I wrote all 12 words down on paper").check();
      await shoot(p, "family-words");
      await p.setViewportSize(SIZES.small);
      await shoot(p, "family-words");
      await p.setViewportSize(SIZES.large);
      await next.click();
      await p.getByLabel("Choose a password").fill(PASSWORD);
      await p.getByLabel("Type the password again").fill(PASSWORD);
      await p.getByRole("button", { name: "Restore wallet" }).click();
      await p.getByRole("heading", { name: /Home|Write down your recovery words|A few choices/ }).first().waitFor();
      const keys = await p.evaluate(() => Object.keys(window.localStorage));
      assert.ok(keys.every((k) => k === "solvenby.language"), keys.join(", "));
      assert.deepEqual(other.problems, []);
    } finally {
      await other.context.close();
      await fresh.stop();
    }
  });
});
