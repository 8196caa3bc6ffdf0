// Home, Send and Receive beyond the first payment, against a full node
// following a mining peer, with a second wallet (its own test bridge) to pay
// and be paid by: message signing and checking, a labelled new address, an
// advanced send with a fee rate and a chosen coin, the activity's filter
// chips, and a scheduled payment cancelled. Outside text (labels, messages)
// shows as text only.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, restoreInPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const OTHER_WORDS = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
const PASSWORD = "correct horse battery";
const HOSTILE = '<img src=x onerror=__pwned=1>{1}';

// Asks a command until the wallet is ready for it (it refuses while its
// node catches up).
async function whenReady(bridge, cmd, args) {
  let last;
  await until(`${cmd} accepted`, async () => {
    last = await command(bridge, cmd, args);
    return "ok" in last;
  });
  return last.ok;
}

describe("home, send and receive", () => {
  let folder;
  let node;
  let bridge;
  let other;
  let browser;
  let page;
  let context;
  let problems;
  let address;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    other = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    const restored = await command(other, "restore_wallet", { phrase: OTHER_WORDS, password: PASSWORD });
    assert.ok("ok" in restored, JSON.stringify(restored));
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await other?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const sendReceive = async (tab) => {
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: tab }).click();
  };
  const home = async () => {
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
  };

  it("is paid by mined blocks and by the other wallet", async () => {
    await restoreInPage(page, WORDS, PASSWORD);
    await sendReceive("Receive");
    address = await page.getByTestId("receive-address").innerText();
    const theirs = (await command(other, "new_address", { label: "mine" })).ok.address;
    await node.ask(`generatetoaddress 101 ${theirs}`);
    await node.ask(`generatetoaddress 101 ${address}`);
    // The other wallet pays this one once it has caught up.
    await whenReady(other, "prepare_send", { address, amount: "3", feePerByte: null, coins: null });
    const confirmed = await command(other, "confirm_send");
    assert.ok("ok" in confirmed, JSON.stringify(confirmed));
    await until("the payment at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${theirs}`);
    await home();
    const spendable = page.getByTestId("spendable");
    await until("a spendable balance", async () => !/^0 SLVB$/.test(await spendable.innerText()));
    await page.getByRole("group", { name: "Show", exact: true }).waitFor();
    await shoot(page, "home-full");
    // Rewards are money received too: the newest five confirmed items that
    // came in, the other wallet's payment and four mined blocks.
    await sendReceive("Receive");
    const incoming = page.getByRole("region", { name: "Incoming payments" });
    const recent = incoming.locator("h2", { hasText: "Recently received" }).locator("xpath=following-sibling::ul[1]/li");
    // The mined blocks alone fill the five until the wallet has the block
    // with the payment, which a busy machine may take a moment longer for.
    await until("the payment among five received items", async () =>
      (await recent.count()) === 5 && (await recent.filter({ hasText: "+3 SLVB" }).count()) === 1);
    assert.equal((await recent.filter({ hasText: "+3 SLVB" }).count()), 1, await incoming.innerText());
    assert.deepEqual(problems, []);
  });

  it("signs a message and checks it; one changed character is not valid", async () => {
    await sendReceive("Receive");
    await page.getByRole("button", { name: "Sign or verify a message" }).click();
    const card = page.getByRole("region", { name: "Sign or verify a message" });
    // It signs with the address the receive card shows.
    const signer = await card.locator("p.mono").innerText();
    assert.equal(signer, await page.getByTestId("receive-address").innerText());
    const message = `I own this address.\n${HOSTILE}`;
    await card.getByLabel(/^Message/).fill(message);
    await card.getByRole("button", { name: "Sign", exact: true }).click();
    const signature = await card.getByLabel(/^Signature/).inputValue();
    assert.ok(signature.length > 20, signature);
    await shoot(page, "signed");

    await card.getByRole("radio", { name: "Verify someone else" }).check();
    await card.getByLabel(/^Their address/).fill(signer);
    await card.getByLabel("The message").fill(message);
    await card.getByLabel("The signature").fill(signature);
    await card.getByRole("button", { name: "Check" }).click();
    await card.getByText(/^✓ Valid\. This message was signed/).waitFor({ timeout: 5000 }).catch(async (e) => {
      throw new Error(`${e.message}; the card said: ${await card.innerText()}`);
    });
    // Editing a field clears the result; one character changed no longer matches.
    await card.getByLabel("The message").fill(message.replace("own", "owe"));
    assert.equal(await card.getByText(/^✓ Valid/).count(), 0);
    await card.getByRole("button", { name: "Check" }).click();
    await card.getByText(/^✗ Not valid\. The signature does not match/).waitFor();
    await shoot(page, "verified-not-valid");
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  });

  it("makes a new own address with a label and shows it", async () => {
    await sendReceive("Receive");
    const before = await page.getByTestId("receive-address").innerText();
    await page.getByRole("button", { name: "Manage my addresses" }).click();
    const card = page.getByRole("region", { name: "My addresses" });
    await card.getByLabel("Label for a new address").fill(HOSTILE);
    await card.getByRole("button", { name: "New address" }).click();
    await page.getByText('Showing an address from "Manage my addresses".').waitFor();
    const shown = await page.getByTestId("receive-address").innerText();
    assert.notEqual(shown, before);
    const row = card.locator(`li[data-address="${shown}"]`);
    await row.getByText(HOSTILE, { exact: true }).waitFor();
    await row.getByText("Shown now").waitFor();
    // The label can be changed; the list shows the new one.
    await row.getByRole("button", { name: "Change label" }).click();
    await row.getByRole("textbox").fill("Rent");
    await row.getByRole("button", { name: "Save label" }).click();
    await row.getByText("Rent", { exact: true }).waitFor();
    const own = (await command(bridge, "own_addresses")).ok.find((a) => a.address === shown);
    assert.equal(own.label, "Rent");
    await page.getByRole("button", { name: "Show the newest address" }).click();
    assert.equal(await page.getByText('Showing an address from "Manage my addresses".').count(), 0);
    await shoot(page, "own-addresses");
    assert.equal(await page.locator("main img").count(), 0);
    assert.deepEqual(problems, []);
  });

  it("sends with an advanced fee rate and a chosen coin", async () => {
    await page.getByRole("checkbox", { name: /^Advanced/ }).check();
    const to = (await command(other, "new_address", { label: "from the page" })).ok.address;
    await sendReceive("Send");
    await page.getByLabel("Their Solvenby address").fill(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await page.getByLabel("Amount").fill("1");
    const choices = page.getByRole("group", { name: "Fee and coin choices" });
    // A custom rate outside 1 to 1000 stops the review.
    await choices.getByRole("radio", { name: /^Custom/ }).check();
    await choices.getByLabel("Base units per byte", { exact: true }).fill("1001");
    await page.getByRole("button", { name: "Review send" }).click();
    await page.getByRole("alert").filter({ hasText: "Enter a whole number of base units per byte, from 1 to 1000." }).waitFor();
    await choices.getByRole("radio", { name: /^High/ }).check();
    // Only spendable coins can be ticked: young rewards cannot.
    await choices.getByRole("checkbox", { name: /^Choose which coins to spend/ }).check();
    const coins = choices.getByRole("list", { name: "Your coins" }).getByRole("checkbox");
    await coins.first().waitFor();
    // The biggest spendable coin pays for the 1 SLVB and its fee.
    let biggest = -1;
    let most = 0;
    let enabled = 0;
    for (let i = 0; i < (await coins.count()); i++) {
      if (!(await coins.nth(i).isEnabled())) continue;
      enabled += 1;
      const text = await coins.nth(i).evaluate((box) => box.closest("label").textContent);
      const amount = Number(text.match(/^([\d,.]+) SLVB/)[1].replace(/,/g, ""));
      if (amount > most) [biggest, most] = [i, amount];
    }
    assert.ok(enabled > 0 && enabled < (await coins.count()), `${enabled} of ${await coins.count()} can be ticked`);
    await coins.nth(biggest).check();
    await choices.getByText(/^1 coin chosen: .* SLVB, before the fee\.$/).waitFor();
    await shoot(page, "send-choices");
    // The wallet refuses while its node catches up; a click that went
    // through replaces the form with the review.
    const reviewing = async () => (await page.getByRole("heading", { name: "Check before you send" }).count()) > 0;
    const reviewWith = (button) =>
      until("the review", async () => {
        if (await reviewing()) return true;
        if ((await button.count()) > 0 && (await button.isEnabled())) await button.click();
        await page.waitForTimeout(300);
        return reviewing();
      });
    // "Send all" with that coin chosen: the whole coin leaves, the fee
    // taken off what is sent.
    await reviewWith(page.getByRole("button", { name: "Send all" }));
    const totalShown = await page.getByText("Total leaving your wallet").locator("xpath=following-sibling::dd[1]").innerText();
    assert.equal(Number(totalShown.replace(/[, ]|SLVB/g, "")), most);
    await page.getByRole("button", { name: "Go back and change" }).click();
    await page.getByLabel("Amount").fill("1");
    await reviewWith(page.getByRole("button", { name: "Review send" }));
    await page.getByText("Fee rate: 5 base units per byte").waitFor();
    await page.getByText("Coins: the 1 you chose").waitFor();
    await shoot(page, "send-review-advanced");
    // At 960x720 the review's Send button is in view, and so is "Sent" after it.
    const inView = (locator) =>
      locator.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight;
      });
    const send = page.getByRole("button", { name: "Send 1 SLVB" });
    await until("the review's Send button in view", () => inView(send), 10);
    await send.click();
    const sent = page.getByRole("heading", { name: "Sent" });
    await sent.waitFor();
    await until('"Sent" in view', () => inView(sent), 10);
    await until("the payment at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await node.ask(`generatetoaddress 1 ${to}`);
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    // Advanced Home offers test blocks on this regression-test network.
    const details = page.getByRole("heading", { name: "Details" }).locator("..");
    const height = async () => Number((await details.getByText(/^Node at block \d+$/).innerText()).match(/\d+/)[0]);
    const before = await height();
    await details.getByRole("button", { name: "Create 10 test blocks" }).click();
    await until("ten more blocks", async () => (await height()) >= before + 10);
    await shoot(page, "home-advanced");
    await page.getByRole("checkbox", { name: /^Advanced/ }).uncheck();
    assert.deepEqual(problems, []);
  });

  it("filters the activity by kind", async () => {
    await home();
    const chips = page.getByRole("group", { name: "Show", exact: true });
    const rows = page.locator("ul.history li");
    const titles = async () => (await rows.allInnerTexts()).map((t) => t.split("\n")[0]);
    await chips.getByRole("button", { name: "Received" }).click();
    await until("only payments received", async () => {
      const t = await titles();
      return t.length > 0 && t.every((x) => x === "Received");
    });
    await chips.getByRole("button", { name: "Sent" }).click();
    await until("only payments sent", async () => {
      const t = await titles();
      return t.length > 0 && t.every((x) => x === "Sent");
    });
    await chips.getByRole("button", { name: "Mining" }).click();
    await until("only mined blocks", async () => {
      const t = await titles();
      return t.length === 10 && t.every((x) => x === "Mined");
    });
    assert.equal(await chips.getByRole("button", { name: "Mining" }).getAttribute("aria-pressed"), "true");
    await shoot(page, "filter-mining");
    await chips.getByRole("button", { name: "Staking" }).click();
    await page.getByText("No activity yet.").waitFor();
    await chips.getByRole("button", { name: "All" }).click();
    const showAll = page.getByRole("button", { name: /^Show all \d+$/ });
    const total = Number((await showAll.innerText()).match(/\d+/)[0]);
    // The whole history counts, past its latest hundred rows: 101 blocks
    // mined to this wallet, the payment in and the sends.
    assert.ok(total > 101, String(total));
    await showAll.click();
    await until(`all ${total} rows`, async () => (await rows.count()) === total);
    // An old row opens its details in view; Back returns to the row, the
    // list still unfolded.
    const old = page.locator("button[data-txid]").nth(total - 5);
    const txid = await old.getAttribute("data-txid");
    await old.scrollIntoViewIfNeeded();
    const scrolled = await page.evaluate(() => window.scrollY + (document.querySelector("main")?.scrollTop ?? 0));
    assert.ok(scrolled > 0, "the old row needed no scrolling");
    await old.click();
    const back = page.locator("section.details").getByRole("button", { name: "Back" });
    await back.waitFor();
    const inView = (locator) =>
      locator.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
      });
    assert.ok(await inView(page.locator("section.details h1")), "the details' heading is out of view");
    await shoot(page, "details-of-an-old-row");
    await back.click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.equal(await rows.count(), total);
    const again = page.locator(`button[data-txid="${txid}"]`);
    assert.ok(await again.evaluate((el) => el === document.activeElement), "the row's button lost the focus");
    assert.ok(await inView(again), "Back did not return to the row");
    await page.getByRole("button", { name: "Show fewer" }).click();
    assert.equal(await rows.count(), 10);
    assert.deepEqual(problems, []);
  });

  // Simple mode has no fee to choose: a tiny amount is told to grow.
  it("tells Simple mode to send more when the fee is large beside the amount", async () => {
    await sendReceive("Send");
    const someoneNew = page.getByRole("button", { name: "+ Someone new" });
    if ((await someoneNew.count()) > 0) await someoneNew.click();
    const amount = page.getByLabel("Amount");
    const review = page.getByRole("button", { name: "Review send" });
    const own = (await command(bridge, "new_address", { label: "tiny" })).ok.address;
    await page.getByLabel("Their Solvenby address").fill(own);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await amount.fill("0.00001");
    await review.click();
    await page
      .getByRole("heading", { name: "Check before you send" })
      .waitFor({ timeout: 10000 })
      .catch(async (e) => {
        throw new Error(`${e.message}; the page said: ${(await page.locator("main").innerText()).slice(0, 1500)}`);
      });
    await page.getByText("If that is not what you meant, go back and send a larger amount: the fee hardly changes with the amount.").waitFor();
    assert.equal(await page.getByText("choose a lower fee").count(), 0);
    await page.getByRole("button", { name: "Go back and change" }).click();
    assert.deepEqual(problems, []);
  });

  it("cancels a scheduled payment", async () => {
    const tightened = await command(bridge, "change_safety", { dailyLimit: "1000", largeSend: "1", password: PASSWORD });
    assert.ok(!("err" in tightened), JSON.stringify(tightened));
    const to = (await command(other, "new_address", { label: "later" })).ok.address;
    await sendReceive("Send");
    await page.getByLabel("Their Solvenby address").fill(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await page.getByLabel("Amount").fill("2");
    await page.getByRole("button", { name: "Review send" }).click();
    await page.getByRole("button", { name: "Schedule (wait 24 hours)" }).click();
    await page.getByRole("heading", { name: "Scheduled" }).waitFor();
    await page.getByRole("button", { name: "Done" }).click();
    // Send lists it with the time its wait ends.
    await sendReceive("Send");
    const onSend = page.getByRole("region", { name: "Scheduled payments" });
    await onSend.getByText(`2 SLVB to ${to}`).waitFor();
    await onSend.getByText(/^Waiting 24 hours, until .+\. Can cancel\.$/).waitFor();
    assert.equal(await onSend.getByRole("button", { name: "Review and send" }).count(), 0);
    await home();
    const onHome = page.getByRole("region", { name: "Scheduled payments" });
    await onHome.getByText("Sending 2 SLVB").waitFor();
    await onHome.getByText("Waiting 24 hours · can cancel").waitFor();
    await shoot(page, "home-scheduled");
    await onHome.getByRole("button", { name: "Cancel" }).click();
    await until("the scheduled payment gone", async () => (await page.getByText("Sending 2 SLVB").count()) === 0);
    assert.deepEqual((await command(bridge, "scheduled")).ok, []);
    assert.deepEqual(problems, []);
  });

  it("keeps the Send form where the pointer is, and names the limit that applies", async () => {
    await sendReceive("Send");
    const someoneNew = page.getByRole("button", { name: "+ Someone new" });
    if ((await someoneNew.count()) > 0) await someoneNew.click();
    const amount = page.getByLabel("Amount");
    const review = page.getByRole("button", { name: "Review send" });
    const top = async (locator) => (await locator.boundingBox()).y;
    const inView = (locator) =>
      locator.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
      });
    // A valid address (and the offer to save it) moves nothing below it.
    const amountAt = await top(amount);
    const to = (await command(other, "new_address", { label: "still" })).ok.address;
    await page.getByLabel("Their Solvenby address").fill(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await page.getByRole("button", { name: "Save to address book" }).waitFor();
    assert.equal(await top(amount), amountAt);
    // The own coin's daily limit is in SLVB (set to 1000 above); the dollar
    // limit is the other coins'.
    const left = (await command(bridge, "safety_info")).ok.left_today;
    assert.ok(left !== null);
    const hint = await amount.locator("xpath=ancestor::label[1]").locator(".hint").last().innerText();
    assert.match(hint, /^You have [\d,.]+ SLVB · daily limit: [\d,.]+ SLVB left today$/);
    // A refused review leaves its button where it was, its reason in view:
    // a refusal of the amount right under the amount box, in the line kept
    // for it.
    await amount.fill("0");
    const reviewAt = await top(review);
    await review.click();
    const refusal = page.locator("#send-amount-over").filter({ hasText: "The amount must be more than zero." });
    await refusal.waitFor();
    assert.equal(await top(review), reviewAt);
    assert.ok(await inView(refusal), "the refusal is out of view");
    assert.ok(await inView(review), "Review send is out of view");
    await shoot(page, "send-refused");
    assert.deepEqual(problems, []);
  });

  it("fits the small window without sideways scrolling", async () => {
    await page.setViewportSize(SIZES.small);
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth);
    await home();
    assert.ok(await fits(), "Home is wider than the window");
    await shoot(page, "home-small");
    await sendReceive("Receive");
    await page.getByRole("button", { name: "Manage my addresses" }).click();
    await page.getByRole("button", { name: "Sign or verify a message" }).click();
    await page.getByRole("region", { name: "My addresses" }).scrollIntoViewIfNeeded();
    assert.ok(await fits(), "Receive is wider than the window");
    await shoot(page, "receive-tools-small");
    await page.setViewportSize(SIZES.large);
    assert.deepEqual(problems, []);
  });
});
