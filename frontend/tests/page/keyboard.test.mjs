// The main flows with the keyboard alone, against the test bridge and a
// peer that mines: create a wallet and pass its words check, show and copy
// the receive address, send SLVB through the review, open a payment's details
// with its raw transaction and leave them with Escape (the focus goes back to
// its row), show the heir code and start an inheritance plan up to its check,
// go through the Chat tab's screens (set-up, relays and name, adding
// someone, a conversation, a new group, a group, a channel) and leave each,
// the Swap tab's views over a scripted board (the offers, a review, the own
// offer's confirmation, a swap's progress, a lost swap, the market swap),
// VenPay's till, Trade, Taxes and reports and the preview pages, lock and
// unlock. Every move is Tab, Shift+Tab, Enter, Space, an arrow key
// or typing; each element the focus lands on shows its outline.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { HOSTILE_NAME, PROJECT_RELAY, walkedChat } from "./chatscript.mjs";
import { ACCEPT_ID, scriptedBoard } from "./swapscript.mjs";
import { clipboardText, command, heirCodeOf, launch, openPage, reportYears, shoot, startBridge, startNode, tabTo, tellPageOnFailure, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";
const HEIR_WORDS = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";

// Whether the element has the focus.
const focused = (locator) => locator.evaluate((el) => el === document.activeElement);

describe("keyboard alone", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let words;
  let heirCode;
  tellPageOnFailure(() => page);
  // Tab (Shift+Tab with `back`) from wherever the focus is to `locator`,
  // and Enter on it.
  const reach = (locator, { back = false } = {}) => tabTo(page, locator, { limit: 120, back });
  const enterOn = async (locator, options) => {
    await reach(locator, options);
    await page.keyboard.press("Enter");
  };
  before(async () => {
    heirCode = await heirCodeOf(HEIR_WORDS);
    folder = mkdtempSync(join(tmpdir(), "solvenby-keys-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(15000);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("creates a wallet and passes the words check", async () => {
    await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
    await tabTo(page, page.getByRole("button", { name: "Create a new wallet" }));
    await page.keyboard.press("Enter");
    await tabTo(page, page.getByLabel("Choose a password"));
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Tab");
    assert.ok(await focused(page.getByLabel("Type the password again")), "the second box comes right after the first");
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Enter");
    const list = page.getByRole("list", { name: "Your recovery words" });
    await list.locator("li").first().waitFor();
    words = await list.locator("li").allInnerTexts();
    await tabTo(page, page.getByRole("checkbox"));
    await page.keyboard.press("Space");
    await tabTo(page, page.getByRole("button", { name: "Continue" }));
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Check your recovery words" }).waitFor();
    const boxes = page.getByLabel(/^Word number \d+$/);
    await boxes.first().waitFor();
    for (let i = 0; i < (await boxes.count()); i++) {
      await tabTo(page, boxes.nth(i));
      const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
      await page.keyboard.type(words[n - 1]);
    }
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "A few choices" }).waitFor();
    // The mode is a radio group: the arrow key moves the choice.
    await tabTo(page, page.getByLabel("Simple (recommended): just what you need"));
    await page.keyboard.press("ArrowDown");
    assert.ok(await page.getByLabel("Advanced: also fees, technical details and logs").isChecked());
    await tabTo(page, page.getByRole("button", { name: "Finish" }));
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("shows the receive address and copies it", async () => {
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.origin });
    await tabTo(page, page.getByRole("group", { name: "What do you want to do?" }).getByRole("button", { name: "Receive" }));
    await page.keyboard.press("Enter");
    const address = await page.getByTestId("receive-address").innerText();
    await tabTo(page, page.getByRole("button", { name: "Copy address" }));
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Copied" }).waitFor();
    assert.equal(await clipboardText(page), address);
    await node.ask(`generatetoaddress 101 ${address}`);
    assert.deepEqual(problems, []);
  });

  it("leaves the focus where the user went before the chosen screen was drawn", async () => {
    // The sidebar's choice gives the screen's heading the focus at the next
    // frame; a box or button the user reached before then keeps it (on a
    // busy machine the frame comes late, and the keys typed would be lost).
    const kept = await page.evaluate(async () => {
      document.querySelector('nav button[data-tab="send"]')?.click();
      await null;
      await null;
      const mine = document.querySelector("main button");
      mine?.focus();
      const before = document.activeElement === mine;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return { before, after: document.activeElement === mine, on: document.activeElement?.textContent ?? "" };
    });
    assert.ok(kept.before, "no button of the screen to go on to");
    assert.ok(kept.after, `the focus went to ${kept.on}`);
    await page.getByRole("navigation").getByRole("button", { name: "Home" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("sends SLVB through the review and the confirmation", async () => {
    const to = (await command(bridge, "new_address", { label: "jar" })).ok.address;
    // From the sidebar the keyboard goes on in the screen chosen: its
    // heading first, not the rest of the sidebar.
    await enterOn(page.getByRole("navigation").getByRole("button", { name: /^Send and receive/ }), { back: true });
    await until("the screen's heading focused", () => focused(page.getByRole("heading", { name: "Send and receive", level: 1 })));
    // The Send/Receive tabs are one stop for Tab; the arrow keys, Home and
    // End move between them and show the one they reach.
    const sendTab = page.getByRole("tab", { name: "Send" });
    const receiveTab = page.getByRole("tab", { name: "Receive" });
    assert.deepEqual(await tabTo(page, receiveTab), ["Receive"]);
    for (const [key, tab, other] of [
      ["ArrowLeft", sendTab, receiveTab],
      ["End", receiveTab, sendTab],
      ["Home", sendTab, receiveTab],
    ]) {
      await page.keyboard.press(key);
      assert.ok(await focused(tab), `${key} moved the focus`);
      assert.equal(await tab.getAttribute("aria-selected"), "true", key);
      assert.equal(await other.getAttribute("aria-selected"), "false", key);
    }
    // Then straight on to the address box.
    const steps = await tabTo(page, page.getByLabel("Their Solvenby address"));
    assert.ok(steps.length <= 2, `${steps.length} Tabs to the address box: ${steps.join(" | ")}`);
    await page.keyboard.type(to);
    await page.getByText("This is a valid Solvenby address.").waitFor();
    await tabTo(page, page.getByLabel("Amount"));
    await page.keyboard.type("1.5");
    // Enter in the form asks for the review. The wallet first takes in the
    // blocks the peer mined; until then it says it is catching up, and the
    // Enter is given again once the form has its answer (the review button
    // is off while the form waits for one).
    const height = Number(await node.ask("getblockcount"));
    await until(`the wallet caught up with the peer's block ${height}`, async () => (await command(bridge, "overview")).ok?.wallet_height >= height);
    const reviewed = page.getByRole("heading", { name: "Check before you send" });
    const amount = page.getByLabel("Amount");
    const submit = page.locator("form.card button[type=submit]");
    // Asked of a form that may go at any moment: gone is not enabled.
    const enabled = () => submit.isEnabled({ timeout: 500 }).catch(() => false);
    const answered = async () => (await reviewed.count()) > 0 || ((await submit.count()) > 0 && (await enabled()));
    await until("the review", async () => {
      // An Enter that went through has replaced the form with the review.
      if ((await reviewed.count()) > 0) return true;
      // The form is going (the review is on its way) or still waiting.
      if ((await amount.count()) === 0 || !(await enabled())) return false;
      if (!(await focused(amount))) await tabTo(page, amount, { back: true });
      await page.keyboard.press("Enter");
      await until("the form's answer to Enter: the review, or the form ready again", async () => {
        if (!(await answered())) return false;
        // Enabled again at once may be the moment before the form took the Enter.
        await page.waitForTimeout(200);
        return answered();
      });
      return (await reviewed.count()) > 0;
    });
    await shoot(page, "keyboard-review");
    // The review's heading has the focus (the form's button went with the form).
    await until("the review's heading focused", () => focused(reviewed));
    const toSend = await tabTo(page, page.getByRole("button", { name: "Send 1.5 SLVB" }));
    assert.ok(toSend.length <= 3, `${toSend.length} Tabs to Send: ${toSend.join(" | ")}`);
    await page.keyboard.press("Enter");
    const sent = page.getByRole("heading", { name: "Sent" });
    await until("the Sent screen after the payment was confirmed", async () => (await sent.count()) > 0);
    await until("the Sent heading focused", () => focused(sent));
    await until("the payment at the peer", async () => (await node.ask("getrawmempool")).length > 0);
    await tabTo(page, page.getByRole("button", { name: "Done" }));
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("opens a payment's details and leaves them with Escape, back on its row", async () => {
    // The wallet first takes in every block the peer mined, so that no newer
    // row pushes the chosen one out of the folded list meanwhile.
    const height = Number(await node.ask("getblockcount"));
    await until("the wallet caught up", async () => (await command(bridge, "overview")).ok?.wallet_height >= height);
    const row = page.locator("ul.history li button").first();
    await until("the activity", async () => (await row.count()) > 0);
    const txid = await row.getAttribute("data-txid");
    await tabTo(page, page.locator(`[data-txid="${txid}"]`), { limit: 80 });
    await page.keyboard.press("Enter");
    await page.locator("section.details").waitFor();
    // The details' heading takes the focus, so reading starts there.
    assert.ok(await focused(page.locator("section.details h1")));
    // Advanced mode offers the raw transaction: opened and its hex copied.
    const show = page.getByRole("button", { name: "Show the raw transaction" });
    await tabTo(page, show, { limit: 80 });
    // The screen renders again on every poll; the focus stays where the
    // keyboard put it.
    for (let polls = 0; polls < 2; polls++) {
      await page.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/overview");
    }
    // Two frames: the poll's answer is rendered and its effects have run.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.ok(await focused(show), "the focus stays on the button through the polls");
    await page.keyboard.press("Enter");
    const raw = page.getByRole("region", { name: "Raw transaction" });
    await raw.getByTestId("raw-summary").waitFor();
    assert.equal(await page.getByRole("button", { name: "Hide the raw transaction" }).getAttribute("aria-expanded"), "true");
    await tabTo(page, raw.getByRole("button", { name: "Copy hex" }), { limit: 80 });
    await page.keyboard.press("Enter");
    await raw.getByRole("button", { name: "Copied" }).waitFor();
    assert.equal(await clipboardText(page), await raw.locator("textarea").inputValue());
    await shoot(page, "keyboard-raw-transaction");
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await until("the focus back on the row", () => focused(page.locator(`[data-txid="${txid}"]`)));
    assert.deepEqual(problems, []);
  });

  it("shows the heir code and starts an inheritance plan up to its check, then goes back", async () => {
    await tabTo(page, page.getByRole("button", { name: "Settings", exact: true }), { back: true, limit: 80 });
    await page.keyboard.press("Enter");
    // The keyboard goes on from Settings' heading, not in the sidebar.
    await until("Settings' heading focused", () => focused(page.getByRole("heading", { name: "Settings", level: 1 })));
    const card = page.getByRole("region", { name: "Inheritance" });
    await tabTo(page, card.getByRole("button", { name: "Show my heir code" }), { limit: 120 });
    await page.keyboard.press("Enter");
    await card.getByTestId("heir-code").waitFor();
    await tabTo(page, card.getByRole("button", { name: "Set up an inheritance plan" }), { back: true, limit: 120 });
    await page.keyboard.press("Enter");
    await tabTo(page, card.getByLabel("Your heir's code"));
    await page.keyboard.type(heirCode);
    // The waits are a radio group: the arrow key moves the choice.
    await tabTo(page, card.locator("input[type=radio]:checked"));
    const before = await card.locator("input[type=radio]:checked").evaluate((r) => r.closest("label").textContent);
    await page.keyboard.press("ArrowDown");
    assert.notEqual(await card.locator("input[type=radio]:checked").evaluate((r) => r.closest("label").textContent), before);
    await tabTo(page, card.getByRole("button", { name: "Review" }));
    await page.keyboard.press("Enter");
    const check = card.getByRole("group", { name: "Check before you start the plan" });
    await check.waitFor();
    await shoot(page, "keyboard-inheritance-check");
    await tabTo(page, check.getByRole("button", { name: "Go back" }), { back: true });
    await page.keyboard.press("Enter");
    await check.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
  });

  it("goes through the chat screens, reaching and leaving each", async () => {
    // A scripted chat (chatscript.mjs) leads through every chat screen.
    const chat = walkedChat();
    await chat.install(context);
    // Every box and button is reached with Tab from wherever the focus is.
    const reach = (locator) => tabTo(page, locator, { limit: 120 });
    const enterOn = async (locator) => {
      await reach(locator);
      await page.keyboard.press("Enter");
    };
    // The focus on the chosen screen's heading, so reading starts there.
    const headingFocused = (name) => until(`the focus on the heading ${name}`, () => focused(page.locator(".chat-main h2").filter({ hasText: name })));
    await enterOn(page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }));

    // Set-up: bringing chats back finds nothing; a fresh start with no relay.
    await page.getByRole("heading", { name: "Set up chat" }).waitFor();
    await enterOn(page.getByRole("button", { name: "Bring my chats back" }));
    await page.getByRole("heading", { name: "What happened" }).waitFor();
    await reach(page.getByLabel("Relay 1", { exact: true }));
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await enterOn(page.getByRole("button", { name: "Start fresh" }));
    await enterOn(page.getByRole("button", { name: "Yes, start fresh" }));
    // The press reaches the page at once, its command a moment later.
    await until("the fresh start asked", async () => chat.of("chat_start_fresh").length === 1);
    assert.deepEqual(chat.of("chat_start_fresh"), [{ relays: [] }]);

    // The relay and the name asked for, each given with Enter in its form.
    const chooser = page.getByRole("heading", { name: "Choose your chat relays" });
    await chooser.waitFor();
    await reach(page.getByLabel("Relay 1", { exact: true }));
    await page.keyboard.type(PROJECT_RELAY);
    await page.keyboard.press("Enter");
    await chooser.waitFor({ state: "detached" });
    await reach(page.getByLabel("Your name in chat"));
    await page.keyboard.type("Ana");
    await page.keyboard.press("Enter");
    await page.getByLabel("Your name in chat").waitFor({ state: "detached" });
    assert.deepEqual(chat.of("chat_set_name"), [{ name: "Ana" }]);
    await page.getByRole("heading", { name: "Pick a conversation" }).waitFor();

    // Add someone: an invite made, theirs pasted and used.
    const addButton = page.getByRole("button", { name: "+ Add someone" });
    await enterOn(addButton);
    await headingFocused("Add someone");
    await enterOn(page.getByRole("button", { name: "Make an invite" }));
    await page.getByRole("img", { name: "QR code of your chat invite" }).waitFor();
    await reach(page.getByLabel("Paste their invite"));
    await page.keyboard.type("solvenby:chat?i=abcdef");
    await enterOn(page.getByRole("button", { name: "Connect" }));
    await page.getByText("Done. They'll show as", { exact: false }).waitFor();
    await enterOn(page.getByRole("button", { name: "OK", exact: true }));

    // The conversation: a message sent with Enter, the safety code opened;
    // leaving it puts the focus back on its row in the list.
    await headingFocused(HOSTILE_NAME);
    await reach(page.getByLabel("Message", { exact: true }));
    await page.keyboard.type("see you");
    await page.keyboard.press("Enter");
    await until("the text sent", async () => chat.of("chat_send_text").length === 1);
    const safety = page.getByRole("button", { name: "Check safety code" });
    await enterOn(safety);
    assert.equal(await safety.getAttribute("aria-expanded"), "true");
    await shoot(page, "keyboard-chat-conversation");
    await enterOn(page.getByRole("button", { name: "Back to chats" }));
    await page.getByRole("heading", { name: "Pick a conversation" }).waitFor();
    const row = page.locator("button.chat-item").filter({ hasText: HOSTILE_NAME });
    await until("the focus back on the conversation's row", () => focused(row));

    // A new group with that person, written in, and left.
    await enterOn(page.getByRole("button", { name: "+ New group" }));
    await headingFocused("New group");
    await reach(page.getByLabel("Group name"));
    await page.keyboard.type("Climbing");
    await reach(page.getByRole("checkbox", { name: HOSTILE_NAME }));
    await page.keyboard.press("Space");
    await enterOn(page.getByRole("button", { name: "Create group" }));
    await headingFocused("Climbing");
    await reach(page.getByLabel("Message", { exact: true }));
    await page.keyboard.type("ready at eight");
    await page.keyboard.press("Enter");
    await until("the group text sent", async () => chat.of("chat_group_send_text").length === 1);
    await enterOn(page.getByRole("button", { name: "Back to chats" }));
    await until("the focus on the group's row", () => focused(page.locator("button.chat-item").filter({ hasText: "Climbing" })));

    // A channel: a vote, a post, and back.
    const channelRow = page.getByRole("button", { name: /^Suggestions/ });
    await enterOn(channelRow);
    await headingFocused("Suggestions");
    const vote = page.getByRole("button", { name: "Vote for this: 3 votes" });
    await enterOn(vote);
    await until("the vote counted", async () => chat.of("channel_vote").length === 1);
    await reach(page.getByLabel("Suggest an improvement"));
    await page.keyboard.type("a dark theme for the charts");
    await enterOn(page.getByRole("button", { name: "Post", exact: true }));
    await until("the post sent", async () => chat.of("channel_post").length === 1);
    assert.deepEqual(chat.of("channel_post"), [{ id: "ideas", text: "a dark theme for the charts" }]);
    await shoot(page, "keyboard-chat-channel");
    await enterOn(page.getByRole("button", { name: "Back to chats" }));
    await until("the focus back on the channel's row", () => focused(channelRow));

    // The conversation again from the list, and left.
    await enterOn(row);
    await headingFocused(HOSTILE_NAME);
    await enterOn(page.getByRole("button", { name: "Back to chats" }));
    await until("the focus back on the row", () => focused(row));
    assert.deepEqual(problems, []);
  });

  it("goes through the Swap tab's views over a scripted board, reaching and leaving each", async () => {
    // A scripted board (swapscript.mjs) with the wallet's own offer up and
    // accepted, and two swaps: one under way, one lost.
    const board = scriptedBoard({ posted: true });
    await board.install(context);
    const swap = page.locator("section.swap");
    const headingFocused = (name) => until(`the focus on the heading ${name}`, () => focused(swap.locator("h2").filter({ hasText: name })), 10);
    await enterOn(page.locator('nav.sidebar [data-tab="swap"]'), { back: true });
    await swap.getByRole("heading", { name: "Your offer" }).waitFor();

    // The offers, filtered with the toggles, one reviewed, and back.
    await enterOn(swap.getByRole("button", { name: "Browse offers" }));
    await headingFocused("Swap offers");
    const ltc = swap.getByRole("group", { name: "Coin" }).getByRole("button", { name: "LTC", exact: true });
    await reach(ltc);
    await page.keyboard.press("Space");
    assert.equal(await ltc.getAttribute("aria-pressed"), "true");
    assert.equal(await swap.locator(".offer-row").count(), 1);
    await enterOn(swap.getByRole("button", { name: "Accept: get 0.5 LTC" }));
    await headingFocused("Review and start");
    await enterOn(swap.getByRole("button", { name: "Back" }));
    await headingFocused("Swap offers");
    await enterOn(swap.getByRole("button", { name: "Back" }));
    await headingFocused("Your offer");

    // The acceptance confirmed, the started swap's progress, and back.
    await enterOn(swap.getByRole("button", { name: "Confirm", exact: true }));
    await headingFocused("Someone accepted. Lock your SLVB");
    await enterOn(swap.getByRole("button", { name: "Confirm and lock 100 SLVB" }));
    await swap.getByRole("heading", { name: "Swapping your SLVB for BTC" }).waitFor();
    assert.deepEqual(board.of("confirm_swap_accept"), [{ accept: ACCEPT_ID }]);
    await enterOn(swap.getByRole("button", { name: "Back" }), { back: true });
    await headingFocused("Your offer");

    // The lost swap's alert, and back.
    await enterOn(swap.locator(".swap-row", { hasText: "Needs attention" }).getByRole("button", { name: "Open" }));
    await swap.getByRole("alert").getByText("This swap couldn't be completed safely").waitFor();
    await shoot(page, "keyboard-swap-lost");
    await enterOn(swap.getByRole("button", { name: "Back" }), { back: true });
    await headingFocused("Your offer");

    // The other way is a radio group: the arrow key moves to the market swap.
    await reach(swap.getByLabel("Self-custody swap"), { back: true });
    await page.keyboard.press("ArrowDown");
    assert.ok(await swap.getByLabel("Market swap").isChecked());
    await swap.locator(".market-swap").waitFor();
    await reach(swap.getByLabel("You pay"));
    assert.deepEqual(problems, []);
  });

  it("goes through VenPay's till, Trade, Taxes and reports and the preview pages, reaching and leaving each", async () => {
    const main = page.locator("main.content");
    // A control that opens another screen takes the focus to that screen's
    // heading, so the next Tab goes on from there.
    const headingFocused = (name) => until(`the focus on the heading ${name}`, () => focused(main.getByRole("heading", { name, level: 1 })), 10);

    // VenPay: the till opened, an order keyed in, a line removed, the till closed.
    await enterOn(page.locator('nav.sidebar [data-tab="venpay"]'), { back: true });
    await enterOn(main.getByRole("button", { name: "Open the till" }));
    await headingFocused("VenPay");
    const keys = main.locator(".keys");
    for (const k of ["2", "5", "0"]) await enterOn(keys.getByRole("button", { name: k, exact: true }));
    await enterOn(keys.getByRole("button", { name: "Delete" }));
    await enterOn(keys.getByRole("button", { name: "5", exact: true }), { back: true });
    assert.equal(await main.getByTestId("till-amount").innerText(), "$2.55");
    await enterOn(main.getByRole("button", { name: "Add $2.55 to the order" }));
    await until("the total", async () => (await main.getByTestId("till-total").innerText()) === "$2.55");
    // The keyed amount is taken: the focus goes back to the keypad.
    await until("the focus on the keypad", () => main.locator(".keys").evaluate((k) => k.contains(document.activeElement)), 10);
    await enterOn(keys.getByRole("button", { name: "1", exact: true }));
    await enterOn(main.getByRole("button", { name: "Add $0.01 to the order" }));
    await until("the total of two lines", async () => (await main.getByTestId("till-total").innerText()) === "$2.56");
    await reach(main.getByRole("button", { name: "Charge $2.56" }));
    // A line removed: the focus is on the next line's button, and once the
    // last is gone, on the order's heading.
    await enterOn(main.getByRole("button", { name: "Remove $2.55" }), { back: true });
    await until("the line removed", async () => (await main.getByTestId("till-total").innerText()) === "$0.01");
    assert.ok(await focused(main.getByRole("button", { name: "Remove $0.01" })));
    await page.keyboard.press("Enter");
    await main.getByText("Type an amount to start a sale.").waitFor();
    await until("the focus on the order", () => focused(main.getByRole("heading", { name: "Order", level: 2 })), 10);
    await enterOn(main.getByRole("button", { name: "Close the till" }), { back: true });
    await headingFocused("VenPay");
    await main.getByRole("button", { name: "Open the till" }).waitFor();

    // Trade: a sample quote for a typed amount, then Pools from its button.
    await enterOn(page.locator('nav.sidebar [data-tab="trade"]'), { back: true });
    const amount = main.getByLabel("You pay");
    const quote = await main.getByTestId("quote-receive").innerText();
    await reach(amount);
    await page.keyboard.press("Control+A");
    await page.keyboard.type("250");
    await until("the quote for 250", async () => (await main.getByTestId("quote-receive").innerText()) !== quote);
    await enterOn(main.getByRole("button", { name: "Open Pools" }));
    await headingFocused(/^Pools/);

    // Taxes and reports from Home's button: a year chosen, then Home again.
    await enterOn(page.locator('nav.sidebar [data-tab="home"]'), { back: true });
    await enterOn(main.getByRole("button", { name: "Tax report" }));
    await headingFocused("Taxes and reports");
    // The earliest year offered: before the chain's first year while there
    // is one, else the first year with figures.
    const { thisYear, beforeChain } = reportYears();
    const earliest = beforeChain ?? thisYear - 2;
    const year = main.getByRole("button", { name: String(earliest), exact: true });
    await reach(year);
    await page.keyboard.press("Enter");
    assert.equal(await year.getAttribute("aria-pressed"), "true");
    if (beforeChain !== null) await main.getByText(`No activity in ${beforeChain}. The Solvenby chain started in 2026.`).waitFor();

    // Each preview page from the sidebar, its first live control (when it
    // has one) reached with Tab, and the sidebar again with Shift+Tab.
    for (const [tab, heading] of [["spend", /^Spend/], ["pools", /^Pools/], ["predict", /^Predict/], ["meme", /^Meme Markets/], ["games", /^Games/]]) {
      const entry = page.locator(`nav.sidebar [data-tab="${tab}"]`);
      await enterOn(entry, { back: true });
      await main.getByRole("heading", { name: heading, level: 1 }).waitFor();
      const live = main.locator("button:enabled, input:enabled, select:enabled");
      if ((await live.count()) > 0) await reach(live.first());
      await reach(entry, { back: true });
    }
    assert.deepEqual(problems, []);
  });

  it("locks and unlocks", async () => {
    await tabTo(page, page.getByRole("button", { name: "Lock", exact: true }), { back: true, limit: 80 });
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await tabTo(page, page.getByLabel("Password"));
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.deepEqual(problems, []);
  });
});
