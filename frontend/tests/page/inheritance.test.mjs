// An inheritance plan between two wallets with a peer that mines: the heir
// shows their code, the owner starts a plan with it, confirms it and saves
// the heir's letter through the folder dialog (the heir's name is outside
// text), and once the plan's wait has passed untouched the heir adds the
// claim and claims it.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";
import { restoreThroughWizard, shootBoth } from "./flows.mjs";

const OWNER_WORDS = "letter advice cage absurd amount doctor acoustic avoid letter advice cage above";
const HEIR_WORDS = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
const PASSWORD = "correct horse battery";
const HOSTILE_NAME = "<b>Ann</b>{1}";

describe("inheritance", () => {
  let folder;
  let letters;
  let node;
  let ownerBridge;
  let heirBridge;
  let browser;
  let owner;
  let heir;
  let heirCode;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    letters = join(folder, "letters");
    mkdirSync(letters);
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    ownerBridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}`, SOLVENBY_TEST_FOLDER: letters });
    heirBridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
    owner = await openPage(browser, ownerBridge);
    heir = await openPage(browser, heirBridge);
  });
  after(async () => {
    await owner?.context.close();
    await heir?.context.close();
    await browser?.close();
    await ownerBridge?.stop();
    await heirBridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  // The sidebar's Settings button toggles, so it is pressed only from elsewhere.
  const openInheritance = async (page) => {
    const card = page.getByRole("region", { name: "Inheritance" });
    if ((await card.count()) === 0) await page.getByRole("button", { name: "Settings" }).click();
    await card.getByRole("heading", { name: "If someone names you as their heir" }).waitFor();
    return card;
  };

  it("gives the heir a code and starts the owner's plan with it", async () => {
    await restoreThroughWizard(heir.page, HEIR_WORDS, PASSWORD);
    const heirCard = await openInheritance(heir.page);
    await heirCard.getByRole("button", { name: "Show my heir code" }).click();
    heirCode = (await heirCard.getByTestId("heir-code").innerText()).trim();
    assert.ok(heirCode.length > 20, heirCode);

    await restoreThroughWizard(owner.page, OWNER_WORDS, PASSWORD);
    const address = (await command(ownerBridge, "receive")).ok.address;
    await node.ask(`generatetoaddress 101 ${address}`);
    await until("spendable money", async () => !/^0$/.test((await command(ownerBridge, "overview")).ok?.spendable ?? "0"));
    const card = await openInheritance(owner.page);
    await card.getByRole("button", { name: "Set up an inheritance plan" }).click();
    const review = card.getByRole("button", { name: "Review" });
    assert.equal(await review.isDisabled(), true);
    await card.getByLabel("Your heir's code").fill(heirCode);
    // The shortest wait the network allows, so the claim can be tried here.
    const waits = card.getByRole("group", { name: "How long must your money sit untouched before your heir can take it?" }).getByRole("radio");
    await waits.first().check();
    const shortest = (await waits.first().evaluate((r) => r.closest("label").textContent)).trim();
    await shootBoth(owner.page, "inheritance-form", card.getByLabel("Your heir's code"));
    // The check can come after the look below; the form, and its Review
    // button, are gone then, so the button is only pressed while it is there.
    const checkHeading = card.getByRole("heading", { name: "Check before you start the plan" });
    await until("the plan prepared", async () => {
      if ((await checkHeading.count()) > 0) return true;
      if ((await review.count()) > 0 && (await review.isEnabled())) await review.click();
      await owner.page.waitForTimeout(300);
      return (await checkHeading.count()) > 0;
    });
    await card.getByText(`your heir can take any of it left untouched for ${shortest}.`, { exact: false }).waitFor();
    await shootBoth(owner.page, "inheritance-start", card.getByRole("heading", { name: "Check before you start the plan" }));
    await card.getByRole("button", { name: "Start the plan" }).click();
    await card.getByText("Sent to the network. It counts once it is in a block, usually within a minute or two.").waitFor();
    await until("the plan at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${address}`);
    await until("the plan confirmed", async () => (await command(ownerBridge, "inheritance_info")).ok?.plan?.confirmed === true);
    await owner.page.getByRole("button", { name: "Home" }).click();
    const card2 = await openInheritance(owner.page);
    await card2.getByText(/^In the plan: /).waitFor();
    // The regtest wait of a few dozen blocks is said in minutes, not as a day.
    await card2.getByText(/ The first of it could be taken in about \d+ minutes\./).waitFor();
    await card2.getByRole("button", { name: "I'm still here" }).waitFor();
    assert.deepEqual(owner.problems, []);
    assert.deepEqual(heir.problems, []);
  });

  it("shows the plan's other moves with their own check, and going back keeps the plan", async () => {
    const card = await openInheritance(owner.page);
    for (const [button, title, sentence] of [
      ["I'm still here", "Check before you restart the wait", "This money moves within your plan, so your heir's wait starts again for the money moved."],
      ["End the plan", "Check before you end the plan", "This money moves out of the plan to an ordinary address, and your heir can no longer claim it."],
    ]) {
      await card.getByRole("button", { name: button, exact: true }).click();
      await card.getByRole("heading", { name: title }).waitFor();
      await card.getByText(sentence).waitFor();
      assert.match(await card.getByText(/^Network fee: /).innerText(), /^Network fee: [\d.]+ SLVB$/);
      await card.getByRole("button", { name: "Go back" }).click();
      await card.getByText(/^In the plan: /).waitFor();
    }
    // Nothing was sent: the plan still holds its money and the pool is empty.
    assert.deepEqual(await node.ask("getrawmempool"), []);
    assert.deepEqual(owner.problems, []);
  });

  it("saves the heir's letter in the chosen folder, the name shown as text", async () => {
    const card = await openInheritance(owner.page);
    await card.getByLabel("Your heir's first name").fill(HOSTILE_NAME);
    await card.getByRole("button", { name: "Choose a folder and save the letter" }).click();
    const saved = card.getByText(/^Letter saved: .*\. Print it and give it to your heir\.$/);
    await saved.waitFor();
    const path = (await saved.innerText()).replace(/^Letter saved: /, "").replace(/\. Print it and give it to your heir\.$/, "");
    assert.ok(path.startsWith(letters), path);
    assert.ok(existsSync(path), path);
    const letter = readFileSync(path, "utf8");
    // The letter names no secret: the owner's words are not in it.
    assert.ok(!letter.includes(OWNER_WORDS.split(" ").slice(0, 4).join(" ")));
    assert.equal(await owner.page.locator("main b").count(), 0);
    await shoot(owner.page, "inheritance-letter");
    await owner.page.setViewportSize(SIZES.small);
    await shoot(owner.page, "inheritance-letter");
    await owner.page.setViewportSize(SIZES.large);
    assert.deepEqual(owner.problems, []);
  });

  it("lets the heir add the claim and claim it once the wait has passed", async () => {
    const info = (await command(ownerBridge, "inheritance_info")).ok;
    const code = info.plan.claim_code;
    const heirCard = await openInheritance(heir.page);
    await heirCard.getByLabel("Add an inheritance").fill(code);
    await heirCard.getByRole("button", { name: "Add" }).click();
    const claim = heirCard.getByTestId("claim");
    await claim.waitFor({ timeout: 120_000 });
    assert.match(await claim.innerText(), /^Waiting: /);
    // A claim, and the review that takes its place, stand without a list bullet.
    assert.equal(await claim.evaluate((li) => getComputedStyle(li).listStyleType), "none");
    // The wait passes with the money untouched.
    const heirAddress = (await command(heirBridge, "receive")).ok.address;
    await node.ask(`generatetoaddress ${info.plan.wait_blocks + 1} ${heirAddress}`);
    await until(
      "the claim ready",
      async () => (await command(heirBridge, "inheritance_info")).ok?.claims?.[0]?.can_claim === true,
    );
    await heir.page.getByRole("button", { name: "Home" }).click();
    const card = await openInheritance(heir.page);
    await card.getByText(/^Ready to claim: /).waitFor();
    // All of it is ready: no "Waiting: 0" beside it.
    const ready = (await command(heirBridge, "inheritance_info")).ok.claims[0];
    if (Number(ready.waiting) === 0) assert.doesNotMatch(await card.getByTestId("claim").innerText(), /Waiting: /);
    await shootBoth(heir.page, "inheritance-claim", card.getByTestId("claim"));
    // Asked again while the wallet is still catching up; never clicked
    // while the last ask is still running (the button is disabled then).
    // The review opens by the Claim button, in the claim's own row.
    const checkHeading = card.getByTestId("claim").getByRole("heading", { name: "Check before you claim" });
    await until("the claim prepared", async () => {
      if ((await checkHeading.count()) > 0) return true;
      const button = card.getByRole("button", { name: "Claim", exact: true });
      if ((await button.count()) > 0 && (await button.isEnabled())) await button.click();
      await heir.page.waitForTimeout(300);
      return (await checkHeading.count()) > 0;
    });
    await card.getByText("This money from the inheritance moves into your wallet, where only you can spend it.").waitFor();
    const before = (await node.ask("getrawmempool")).length;
    await card.getByRole("button", { name: "Claim now" }).click();
    await card.getByText("Sent to the network. It counts once it is in a block, usually within a minute or two.").waitFor();
    await until("the claim at the peer", async () => (await node.ask("getrawmempool")).length > before);
    assert.deepEqual(owner.problems, []);
    assert.deepEqual(heir.problems, []);
  });

  it("reminds the owner on Home once the heir can claim, with the restart's own check", async () => {
    await until("the refresh due", async () => (await command(ownerBridge, "inheritance_info")).ok?.plan?.refresh_due === true);
    await owner.page.getByRole("button", { name: "Home" }).click();
    const reminder = owner.page.getByRole("region", { name: "Inheritance reminder" });
    await reminder.getByText("Your heir can claim your money now.").waitFor();
    await reminder.getByText("If you are still using this wallet, restart the wait. Opening the app does not restart it by itself.", { exact: false }).waitFor();
    await shootBoth(owner.page, "inheritance-reminder", reminder);
    await reminder.getByRole("button", { name: "I'm still here" }).click();
    const check = owner.page.getByRole("group", { name: "Check before you restart the wait" });
    await check.getByText("This money moves within your plan, so your heir's wait starts again for the money moved.").waitFor();
    await check.getByRole("button", { name: "Go back" }).click();
    await reminder.waitFor();
    assert.deepEqual(owner.problems, []);
  });

  it("keeps no secret in the page's storage", async () => {
    for (const { page } of [owner, heir]) {
      const keys = await page.evaluate(() => Object.keys(window.localStorage));
      assert.ok(keys.every((k) => k === "solvenby.language"), keys.join(", "));
      assert.equal(await page.evaluate(() => window.sessionStorage.length), 0);
    }
  });
});
