// The own coin in the page with a peer that mines: a wallet restored from
// pasted words, paid by mined blocks to the address the page shows, its
// balance on Home, a send reviewed and approved (scripted), mined by the
// peer and shown in the activity and its details. Outside text (a contact's
// name, a payment link's note) shows as text only.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, isBuilt, launch, NOT_BUILT, openPage, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const HOSTILE = '<img src=x onerror=__pwned=1>{1}';

describe("payments", () => {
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

  it("restores a wallet from words pasted into the first box", async () => {
    // The welcome card's paragraphs leave no word alone on a last line.
    await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
    const lone = await page.locator(".welcome p").evaluateAll((paragraphs) =>
      paragraphs.flatMap((p) => {
        const words = [];
        const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode())
          for (const m of node.textContent.matchAll(/\S+/g)) {
            const range = document.createRange();
            range.setStart(node, m.index);
            range.setEnd(node, m.index + m[0].length);
            words.push({ word: m[0], top: Math.round(range.getBoundingClientRect().top) });
          }
        if (words.length < 2) return [];
        const last = words[words.length - 1];
        return words[words.length - 2].top < last.top ? [`${last.word} alone in "${p.textContent}"`] : [];
      }),
    );
    assert.deepEqual(lone, []);
    await page.getByRole("button", { name: "I already have recovery words" }).click();
    await page.getByRole("heading", { name: "Restore your wallet" }).waitFor();
    // Every word box is as wide as the others, "1" to "12" before them.
    const widths = await page.getByLabel(/^Word \d+$/).evaluateAll((boxes) => boxes.map((b) => Math.round(b.getBoundingClientRect().width)));
    assert.equal(widths.length, 12);
    assert.equal(new Set(widths).size, 1, String(widths));
    // Words typed with spaces into the first box each take a box of their own.
    await page.getByLabel("Word 1", { exact: true }).click();
    await page.keyboard.type("abandon ability ");
    assert.equal(await page.getByLabel("Word 1", { exact: true }).inputValue(), "abandon");
    assert.equal(await page.getByLabel("Word 2", { exact: true }).inputValue(), "ability");
    // Word numbers in the paste are left out.
    const pasted = WORDS.split(" ")
      .map((w, i) => `${i + 1}. ${w}`)
      .join("\n");
    await page.getByLabel("Word 1", { exact: true }).evaluate((input, text) => {
      const data = new DataTransfer();
      data.setData("text", text);
      input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, pasted);
    assert.equal(await page.getByLabel("Word 12", { exact: true }).inputValue(), "about");
    await shoot(page, "restore-words");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Choose a password" }).waitFor();
    await page.getByLabel("Choose a password").fill(PASSWORD);
    await page.getByLabel("Type the password again").fill(PASSWORD);
    await page.getByRole("button", { name: "Restore wallet" }).click();
    // A restored wallet may still ask for its words check and first choices.
    await until("the main view or a wizard step", async () =>
      (await page.getByRole("heading", { name: /Home|Write down your recovery words|A few choices/ }).count()) > 0,
    );
    if (await page.getByRole("heading", { name: "Write down your recovery words" }).count()) {
      await page.getByRole("checkbox").check();
      await page.getByRole("button", { name: "Continue" }).click();
      const boxes = page.getByLabel(/^Word \d+$/);
      await boxes.first().waitFor();
      for (let i = 0; i < (await boxes.count()); i++) {
        const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
        await boxes.nth(i).fill(WORDS.split(" ")[n - 1]);
      }
      await page.getByRole("button", { name: "Check" }).click();
    }
    if (await page.getByRole("heading", { name: "A few choices" }).count()) await page.getByRole("button", { name: "Finish" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("is paid by mined blocks and shows the balance", async () => {
    await page.getByRole("group", { name: "What do you want to do?" }).getByRole("button", { name: "Receive" }).click();
    const address = await page.getByTestId("receive-address").innerText();
    await node.ask(`generatetoaddress 101 ${address}`);
    await page.getByRole("button", { name: "Home" }).click();
    // The activity lists the rewards as they come in, ten until all are asked for.
    const rows = page.locator("ul.history li");
    await until("the rewards in the activity", async () => (await rows.count()) >= 10);
    assert.match(await rows.first().innerText(), /^Mined/);
    await page.getByRole("button", { name: /^Show all \d+$/ }).waitFor();
    assert.equal(await rows.count(), 10);
    if (await isBuilt(bridge, "overview")) {
      const spendable = page.getByTestId("spendable");
      await until("a spendable balance", async () => !/^0 SLVB$/.test(await spendable.innerText()));
      await page.getByText("rewards · each becomes spendable about 100 minutes after it was paid").waitFor();
    }
    await shoot(page, "home-paid");
    assert.deepEqual(problems, []);
  });

  it("sends with a review and the scripted approval, and shows it confirmed", async () => {
    const to = (await command(bridge, "new_address", { label: "savings" })).ok.address;
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Send" }).click();
    await page.getByLabel("Their Solvenby address").fill(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await page.getByLabel("Amount").fill("1.5");
    await shoot(page, "send-form");
    const review = page.getByRole("button", { name: "Review send" });
    // The wallet says it is not ready until its node has caught up.
    let said = "";
    await until(
      "the wallet ready to send",
      async () => {
        // A click that went through replaces the form with the review.
        if ((await page.getByRole("heading", { name: "Check before you send" }).count()) > 0) return true;
        if ((await review.count()) > 0 && (await review.isEnabled())) await review.click();
        await page.waitForTimeout(300);
        said = (await page.getByRole("alert").allInnerTexts()).join(" | ");
        return (await page.getByRole("heading", { name: "Check before you send" }).count()) > 0;
      },
    ).catch((e) => {
      throw new Error(`${e.message}; the page said: ${said}`);
    });
    await shoot(page, "send-review");
    await page.getByRole("button", { name: "Send 1.5 SLVB" }).click();
    await page.getByRole("heading", { name: "Sent" }).waitFor();
    await until("the payment at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    const [txid] = await node.ask("getrawmempool");
    await node.ask(`generatetoaddress 1 ${to}`);
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    const row = page.locator(`[data-txid="${txid}"]`);
    await until("the send confirmed in the activity", async () => (await row.count()) > 0 && /Confirmed/.test(await row.innerText())).catch(async (e) => {
      throw new Error(`${e.message}; the activity showed: ${(await page.locator("ul.history li").allInnerTexts()).slice(0, 4).join(" | ")}`);
    });
    await row.click();
    if (await isBuilt(bridge, "transaction_details", { txid })) {
      await page.getByRole("heading", { name: /^You moved 1\.5 SLVB to another of your own addresses$/ }).waitFor();
      // Nothing on this chain is final (its finality isn't running): no minutes to final are promised.
      assert.equal((await command(bridge, "explorer_summary")).ok.final_height, 0);
      assert.equal(await page.getByText(/^Final in about/).count(), 0);
    } else {
      await page.getByRole("alert").filter({ hasText: NOT_BUILT }).waitFor();
    }
    await shoot(page, "details");
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("tells a refusal in one line under its button, and only while it is true", async () => {
    // The overview's figures and the wallet's answers are scripted where a
    // case needs them: a wallet whose one coin went into a payment whose
    // change no block holds yet, and a node that went offline.
    let figures = null;
    let prepareAnswer = null;
    let confirmAnswer = null;
    let scripted = 0;
    await page.route("**/ipc/overview", async (route) => {
      if (!figures) return route.fallback();
      const response = await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } });
      const body = await response.json();
      if (body.ok) Object.assign(body.ok, figures);
      await route.fulfill({ response, body: JSON.stringify(body) });
      scripted++;
    });
    // Two answers with the figures: the page has taken the first in by the second.
    const figuresShown = async () => {
      const from = scripted;
      await until("the scripted figures on the page", async () => scripted >= from + 2);
    };
    await page.route("**/ipc/prepare_send", async (route) => {
      if (!prepareAnswer) return route.fallback();
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(prepareAnswer) });
    });
    await page.route("**/ipc/confirm_send", async (route) => {
      if (!confirmAnswer) return route.fallback();
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(confirmAnswer) });
    });
    const slvb = (amount) => ({ amount, coin: "SLVB" });
    const shortOf = (needed) => ({
      err: `not enough money: you can spend 0.00000000, but this needs ${needed} including the fee; 3.49999036 of change coming back from your payment can be spent once a block holds that payment`,
      phrase: { key: "refusals.notEnoughMoneyChange", values: { 1: slvb("0"), 2: slvb(needed.replace(/0+$/, "")), 3: slvb("3.49999036") } },
    });
    const comingBack = "3.49999036 SLVB of change coming back from your payment can be spent once a block holds that payment, in about a minute.";
    try {
      const to = (await command(bridge, "new_address", { label: "refusals" })).ok.address;
      await page.getByRole("button", { name: /^Send and receive/ }).click();
      await page.getByRole("tab", { name: "Send" }).click();
      const form = page.locator("main form.card");
      const alerts = form.getByRole("alert");
      await page.getByLabel("Their Solvenby address").fill(to);
      await page.getByText("This is a valid Solvenby address.").waitFor();
      await page.getByLabel("Amount").fill("5000");
      figures = { spendable: "0", pending_change: "3.49999036", incoming: "0" };
      // As it is typed, the amount is told to be more than can be spent,
      // with the change on its way and when it can be spent.
      const told = form.getByText(`That is more than you can spend now (0 SLVB). ${comingBack}`, { exact: true });
      await told.waitFor();
      // Told on two lines, in the room kept for it: "Review send" stays
      // where it is without the refusal.
      const review = page.getByRole("button", { name: "Review send" });
      const top = async (l) => l.evaluate((e) => Math.round(e.getBoundingClientRect().top));
      const lines = await told.evaluate((e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight || "20")));
      const withRefusal = await top(review);
      await page.getByLabel("Amount").fill("");
      await until("the refusal gone with the amount", async () => (await told.count()) === 0);
      assert.equal(await top(review), withRefusal, `a refusal of ${lines} lines moved Review send`);
      await page.getByLabel("Amount").fill("5000");
      await told.waitFor();
      // Reviewed, the wallet's refusal says it all: one line, not two.
      prepareAnswer = shortOf("5000.00010000");
      await page.getByRole("button", { name: "Review send" }).click();
      await alerts.getByText(`Not enough money: you can spend 0 SLVB, but this needs 5,000.0001 SLVB including the network fee. ${comingBack}`, { exact: true }).waitFor();
      assert.equal(await alerts.count(), 1, (await alerts.allInnerTexts()).join(" | "));
      // Another amount: the line for 5,000 goes, and the one told as it is typed is back.
      await page.getByLabel("Amount").fill("5.1");
      await form.getByText(`That is more than you can spend now (0 SLVB). ${comingBack}`, { exact: true }).waitFor();
      assert.equal(await alerts.count(), 1, (await alerts.allInnerTexts()).join(" | "));
      // The change in a block and spendable: the refusal of 5.1 goes.
      prepareAnswer = shortOf("5.10010000");
      await page.getByRole("button", { name: "Review send" }).click();
      await alerts.getByText(/^Not enough money: you can spend 0 SLVB, but this needs 5\.1001 SLVB/).waitFor();
      figures = null;
      await until("the refusal gone once money can be spent", async () => (await alerts.getByText(/^Not enough money/).count()) === 0);
      // Offline: the form says sending is paused and offers nothing to send
      // (no amount to spend, no Send all, no review); back online, it does again.
      figures = { connection: "offline" };
      await figuresShown();
      await form.getByText("Sending is paused while you are offline. Your money is safe.", { exact: true }).waitFor();
      assert.ok(await page.getByRole("button", { name: "Review send" }).isDisabled());
      assert.equal(await form.getByRole("button", { name: "Send all" }).count(), 0);
      assert.equal(await form.getByText(/^You have /).count(), 0);
      figures = null;
      await until("the form offered again once back online", async () => !(await page.getByRole("button", { name: "Review send" }).isDisabled()));
      assert.equal(await form.getByText(/^Sending is paused/).count(), 0);

      // The review: a cancelled approval's line shows under the buttons,
      // which stay where they were.
      prepareAnswer = null;
      await page.getByLabel("Amount").fill("0.5");
      await page.getByRole("button", { name: "Review send" }).click();
      await page.getByRole("heading", { name: "Check before you send" }).waitFor();
      const send = page.getByRole("button", { name: "Send 0.5 SLVB" });
      const back = page.getByRole("button", { name: "Go back and change" });
      // Where a thing is in its card: the page may scroll to show the line.
      const box = async (l) =>
        l.evaluate((e) => {
          const card = e.closest(".card").getBoundingClientRect().top;
          return { top: Math.round(e.getBoundingClientRect().top - card), bottom: Math.round(e.getBoundingClientRect().bottom - card) };
        });
      // In a small window the line told under the buttons is brought into
      // view, as a wait (not a refusal); it says the pause's end to the
      // second, and once the pause is over the approval is asked again by
      // itself: here the window's answer is a no, told in its place.
      await page.setViewportSize(SIZES.small);
      const before = [await box(send), await box(back)];
      confirmAnswer = {
        err: "approval paused for 6 seconds after a cancelled request",
        phrase: { key: "refusals.approvalPaused", values: { 1: { span: 6 } } },
      };
      let asked = 0;
      const counted = (route) => {
        ++asked;
        return route.fallback();
      };
      await page.route("**/ipc/confirm_send", counted);
      await send.click();
      const paused = page.locator(".card.step").getByRole("status").filter({ hasText: /^You cancelled the last approval, so a new one can open from \d{1,2}:\d\d:\d\d [AP]M\. It opens by itself then/ });
      await paused.waitFor();
      assert.deepEqual([await box(send), await box(back)], before);
      assert.ok((await box(paused)).top >= before[1].bottom, "the line is under the buttons");
      // (Brought in view at the window's edge, its bottom may lie a part of a pixel past it.)
      assert.ok(await paused.evaluate((e) => e.getBoundingClientRect().bottom <= window.innerHeight + 1), "the line is in the window");
      assert.equal(await paused.evaluate((e) => getComputedStyle(e).color === getComputedStyle(document.querySelector(".card.step .hint") ?? e).color), true, "the wait is drawn as a hint, not a refusal");
      assert.equal(asked, 1);
      confirmAnswer = {
        err: "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.",
        phrase: { key: "refusals.sendNotApproved" },
      };
      await page.locator(".card.step").getByRole("alert").getByText("You didn't approve it, so nothing was sent. You can confirm it again or cancel it.", { exact: true }).waitFor({ timeout: 10_000 });
      assert.equal(asked, 2, "asked again once, by itself");
      assert.equal(await paused.count(), 0);
      await page.unroute("**/ipc/confirm_send", counted);
      await page.setViewportSize(SIZES.large);
      confirmAnswer = null;
      await back.click();
      await page.getByRole("button", { name: "Review send" }).waitFor();
    } finally {
      await page.unroute("**/ipc/overview");
      await page.unroute("**/ipc/prepare_send");
      await page.unroute("**/ipc/confirm_send");
    }
    await page.getByRole("button", { name: "Home" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("schedules a large payment to a new address instead of reviewing it", async () => {
    const tightened = await command(bridge, "change_safety", { dailyLimit: "1000", largeSend: "1", password: PASSWORD });
    assert.ok(!("err" in tightened), JSON.stringify(tightened));
    const to = (await command(bridge, "new_address", { label: "far" })).ok.address;
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Send" }).click();
    await page.getByLabel("Their Solvenby address").fill(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await page.getByLabel("Amount").fill("2");
    await page.getByRole("button", { name: "Review send" }).click();
    await page.getByRole("heading", { name: "This payment needs a safety wait" }).waitFor();
    // The text names the rule that held it and its threshold.
    await page
      .getByText(/^Payments to addresses you have not paid before, or first paid less than a day ago, wait 24 hours once today's total to such addresses reaches 1 SLVB, this payment included\./)
      .waitFor();
    // And the figure it holds against that threshold, this payment in it.
    const today = await page.getByText(/^With this payment, today's payments to new addresses come to /).innerText();
    const counted = /come to ([\d,.]+) SLVB\.$/.exec(today);
    assert.ok(counted && Number(counted[1].replace(/,/g, "")) >= 2, today);
    assert.equal(await page.getByRole("heading", { name: "Check before you send" }).count(), 0);
    await shoot(page, "safety-wait");
    await page.getByRole("button", { name: "Schedule (wait 24 hours)" }).click();
    await page.getByRole("heading", { name: "Scheduled" }).waitFor();
    const lead = await page.getByText(/will be ready to send after/).innerText();
    assert.ok(lead.startsWith(`2 SLVB to ${to} will be ready to send after `), lead);
    const [waiting] = (await command(bridge, "scheduled")).ok;
    assert.equal(waiting.address, to);
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("shows outside text as text", async () => {
    const to = (await command(bridge, "new_address", { label: "x" })).ok.address;
    const saved = await command(bridge, "save_contact", { address: to, name: HOSTILE });
    assert.ok(saved.ok, JSON.stringify(saved));
    const link = await command(bridge, "payment_link", { amount: "2", message: HOSTILE });
    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Send" }).click();
    const book = page.getByRole("group", { name: "Who are you paying?" });
    await book.getByText(HOSTILE, { exact: false }).waitFor();
    await page.getByRole("button", { name: "+ Someone new" }).click();
    await page.getByLabel("Their Solvenby address").fill(link.ok.address);
    await page.getByText(`Their note: ${HOSTILE}`).waitFor();
    // The same link typed key by key is read once it is all there.
    const bare = link.ok.address.replace(/^solvenby:/i, "").split("?")[0];
    await page.getByLabel("Their Solvenby address").fill("");
    await page.getByLabel("Amount").fill("");
    await page.getByLabel("Their Solvenby address").pressSequentially(link.ok.address);
    await until("the typed link read", async () => (await page.getByLabel("Their Solvenby address").inputValue()) === bare);
    assert.equal(await page.getByLabel("Amount").inputValue(), "2");
    await page.getByText(`Their note: ${HOSTILE}`).waitFor();
    // A pause in the middle of typing it reads the part typed so far; the
    // keys typed after that still belong to the link.
    const cut = link.ok.address.indexOf("&");
    assert.ok(cut > 0, link.ok.address);
    await page.getByLabel("Their Solvenby address").fill("");
    await page.getByLabel("Amount").fill("");
    await page.getByLabel("Their Solvenby address").pressSequentially(link.ok.address.slice(0, cut));
    await until("the first part read", async () => (await page.getByLabel("Their Solvenby address").inputValue()) === bare);
    await page.getByLabel("Their Solvenby address").pressSequentially(link.ok.address.slice(cut));
    await page.getByText(`Their note: ${HOSTILE}`).waitFor();
    await until("the whole link read", async () => (await page.getByLabel("Their Solvenby address").inputValue()) === bare);
    assert.equal(await page.getByLabel("Amount").inputValue(), "2");
    assert.equal(await page.locator("main img").count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await shoot(page, "hostile");
    assert.deepEqual(problems, []);
  });
});
