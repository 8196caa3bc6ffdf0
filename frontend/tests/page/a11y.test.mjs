// Every built screen as people use it, in each of the five languages: a
// wallet made through the page (create, its words, the quiz, the first
// choices), paid by a peer that mines, a send reviewed and confirmed, then
// every section of the sidebar, the notices, each Settings section, a
// transaction's details with its raw transaction, Taxes and reports, the
// VenPay till, every view of the Swap tab over a scripted board (the panel,
// the offers, the review of one, the post form, the own offer, its
// acceptance's confirmation, a swap's progress, a lost swap) and its market
// swap, the inheritance plan's form and check, every screen of the Chat tab over a scripted chat (set-up,
// relays and name, the list, adding someone, a conversation, a new group, a
// group and the channels), the lock and the unlock. Each screen goes through axe
// (both themes), the layout check at both window sizes and the text, number
// and date checks in the language shown. The walk finds its way by the
// page's structure, not by its words, so that it runs the same in every
// language; all faults of a walk are reported together.
//
// A new screen joins by a step in WALK (or, for a sidebar section, by
// nothing at all: every section the sidebar offers is visited).
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { PROJECT_RELAY, walkedChat } from "./chatscript.mjs";
import { scriptedBoard } from "./swapscript.mjs";
import { command, contactSheetOf, faultReport, heirCodeOf, SHOTS, LANGUAGE_CODES, launch, openPage, screenFaults, shoot, SIZES, startBridge, startNode, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";

// The languages walked: SOLVENBY_A11Y_LANGUAGES (codes, comma-separated)
// when set, as ctest runs one language per test side by side; else all.
function languagesToWalk() {
  const asked = process.env.SOLVENBY_A11Y_LANGUAGES;
  if (!asked) return LANGUAGE_CODES;
  const codes = asked.split(",").map((c) => c.trim()).filter(Boolean);
  const unknown = codes.filter((c) => !LANGUAGE_CODES.includes(c));
  if (codes.length === 0 || unknown.length > 0) {
    throw new Error(`SOLVENBY_A11Y_LANGUAGES="${asked}" names ${unknown.length ? `no language ${unknown.join(", ")}` : "no language"}; the languages are ${LANGUAGE_CODES.join(", ")}`);
  }
  return codes;
}
const CODES = languagesToWalk();

// The steps of the walk in order; each leaves the page on the screen it
// names (`null`: a move that is not itself checked).
const WALK = [
  ["welcome", async ({ page }) => page.locator(".welcome").waitFor()],
  [
    "connection",
    async ({ page }) => {
      await page.locator(".welcome button.link").click();
      await page.locator(".wizard-card h1").waitFor();
    },
  ],
  [
    null,
    async ({ page }) => {
      await page.locator(".wizard-card button").last().click();
      await page.locator(".welcome").waitFor();
    },
  ],
  [
    "family-recovery",
    async ({ page }) => {
      // Recovery with one's people, when the welcome offers it.
      const people = page.locator(".welcome .actions button").nth(2);
      if ((await people.count()) === 0) return;
      await people.click();
      await page.locator(".welcome").waitFor({ state: "detached" });
    },
  ],
  [
    null,
    async ({ page }) => {
      if ((await page.locator(".welcome").count()) > 0) return;
      await page.reload();
      await page.locator(".welcome").waitFor();
    },
  ],
  [
    "restore-unknown-word",
    async ({ page }) => {
      await page.locator(".welcome .actions button").nth(1).click();
      const boxes = page.locator(".word-boxes input");
      await boxes.first().waitFor();
      for (let i = 0; i < (await boxes.count()); i++) await boxes.nth(i).fill(i === 2 ? "abandonx" : "abandon");
      await page.locator("button[type=submit]").click();
      await page.getByRole("alert").waitFor();
    },
  ],
  [
    null,
    async ({ page }) => {
      await page.locator(".actions button[type=button]").first().click();
      await page.locator(".welcome").waitFor();
    },
  ],
  [
    "create-mismatch",
    async ({ page }) => {
      await page.locator(".welcome .actions button.primary").click();
      const [first, again] = [page.locator("input[type=password]").nth(0), page.locator("input[type=password]").nth(1)];
      await first.fill(PASSWORD);
      await again.fill(PASSWORD + "x");
      await page.locator(".hint.warn").waitFor();
    },
  ],
  [
    "words",
    async ({ page }) => {
      await page.locator("input[type=password]").nth(1).fill(PASSWORD);
      await page.locator("button[type=submit]").click();
      await page.locator("ol.words li").first().waitFor();
    },
  ],
  [
    "quiz-wrong",
    async ({ page, walk }) => {
      walk.words = await page.locator("ol.words li").allInnerTexts();
      await page.locator("input[type=checkbox]").check();
      await page.locator(".wizard-card button.primary").click();
      const boxes = page.locator("form label.field input");
      await boxes.first().waitFor();
      for (let i = 0; i < (await boxes.count()); i++) await boxes.nth(i).fill("wrong");
      await page.locator("button[type=submit]").click();
      await page.getByRole("alert").waitFor();
    },
  ],
  [
    "choices",
    async ({ page, walk }) => {
      const boxes = page.locator("form label.field input");
      for (let i = 0; i < (await boxes.count()); i++) {
        const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
        await boxes.nth(i).fill(walk.words[n - 1]);
      }
      await page.locator("button[type=submit]").click();
      await page.locator("input[type=radio]").first().waitFor();
    },
  ],
  [
    "home-empty",
    async ({ page }) => {
      // Advanced mode, so that the sidebar offers every section.
      await page.locator("input[type=radio][name=mode]").nth(1).check();
      await page.locator(".wizard-card button.primary").click();
      await page.locator("section.home").waitFor();
      await page.locator("[data-testid=spendable], section.home [role=alert]").first().waitFor();
    },
  ],
  [
    "receive",
    async ({ page, walk }) => {
      await page.locator("section.home .actions[role=group] button").nth(1).click();
      walk.address = await page.getByTestId("receive-address").innerText();
    },
  ],
  [
    "receive-payment-link",
    async ({ page }) => {
      await page.locator(".receive input[type=checkbox]").check();
      const fields = page.locator(".receive form input");
      await fields.nth(0).fill("2.5");
      await fields.nth(1).fill("for the bike");
      await page.locator(".receive form button[type=submit]").click();
      await page.locator(".payment-link svg").waitFor();
    },
  ],
  [
    "home-paid",
    async ({ page, node, walk }) => {
      await node.ask(`generatetoaddress 101 ${walk.address}`);
      await page.locator("nav.sidebar .tabs button").first().click();
      const spendable = page.getByTestId("spendable");
      await until("a spendable balance", async () => (await spendable.count()) > 0 && !/^0 SLVB$/.test(await spendable.innerText()));
      await until("the rewards in the activity", async () => (await page.locator("ul.history li").count()) >= 10);
    },
  ],
  [
    "details",
    async ({ page }) => {
      await page.locator("ul.history li button").first().click();
      await page.locator("section.details dl").waitFor();
    },
  ],
  [
    "details-raw",
    async ({ page }) => {
      // Advanced mode shows the raw transaction under the details.
      await page.locator("section.details .raw-tx > button").click();
      await page.locator("section.details .raw-tx [data-testid=raw-summary], section.details .raw-tx .note").first().waitFor();
    },
  ],
  [
    "send-form",
    async ({ page, bridge, walk }) => {
      await page.keyboard.press("Escape");
      await page.locator("section.home").waitFor();
      walk.to = (await command(bridge, "new_address", { label: "jar" })).ok.address;
      await page.locator("section.home .actions[role=group] button").nth(0).click();
      await page.locator("input.mono").fill(walk.to);
      await page.locator(".hint.ok").waitFor();
      await page.locator(".unit-input input").fill("1.5");
      await page.locator(".save-contact input").fill("Savings jar");
    },
  ],
  [
    "qr-scanner",
    async ({ page }) => {
      await page.locator("button.scan").click();
      await page.locator(".scanner").waitFor();
    },
  ],
  [
    null,
    async ({ page }) => {
      // Escape closes the scanner and gives the focus back to its button.
      await page.keyboard.press("Escape");
      await page.locator(".scanner").waitFor({ state: "detached" });
      await until("the focus back on the scan button", () => page.locator("button.scan").evaluate((b) => b === document.activeElement));
    },
  ],
  [
    "send-review",
    async ({ page }) => {
      const review = page.locator("form.card button[type=submit]");
      await until("the wallet ready to send", async () => {
        // A click that went through replaces the form with the review.
        if ((await page.locator(".step dl").count()) > 0) return true;
        if ((await review.count()) > 0 && (await review.isEnabled())) await review.click();
        await page.waitForTimeout(300);
        return (await page.locator(".step dl").count()) > 0;
      });
    },
  ],
  [
    "sent",
    async ({ page }) => {
      await page.locator(".step button.primary").click();
      await page.locator(".step .tick").waitFor();
    },
  ],
  [
    "send-book",
    async ({ page, bridge, walk }) => {
      await command(bridge, "save_contact", { address: walk.to, name: "Savings jar" });
      await page.locator(".step button.primary").click();
      await page.locator("section.home").waitFor();
      await page.locator("section.home .actions[role=group] button").nth(0).click();
      await page.locator(".book button.contact").first().waitFor();
    },
  ],
  ["sidebar sections", null],
  [
    "reports",
    async ({ page }) => {
      await page.locator("nav.sidebar .tabs button").first().click();
      await page.locator("section.activity .heading-row button").click();
      await page.locator("section.reports").waitFor();
    },
  ],
  [
    "venpay-till",
    async ({ page }) => {
      await page.locator('nav.sidebar .tabs button[data-tab="venpay"]').click();
      await page.locator("section.venpay button.primary").click();
      await page.locator("section.venpay .keys").waitFor();
    },
  ],
  [
    "swap-panel",
    async ({ page, context, walk }) => {
      // From here the swap board is a scripted one (swapscript.mjs), which
      // leads through every view of the board without relays.
      walk.board = scriptedBoard();
      await walk.board.install(context);
      await page.locator('nav.sidebar .tabs button[data-tab="swap"]').click();
      await page.locator(".swap-panel .swap-row").nth(1).waitFor();
      await page.locator(".swap-panel .keep-open").waitFor();
    },
  ],
  [
    "swap-board",
    async ({ page }) => {
      await page.locator(".swap-panel .actions button.primary").click();
      await page.locator(".swap-board .offer-row").nth(1).waitFor();
    },
  ],
  [
    "swap-review",
    async ({ page }) => {
      await page.locator(".swap-board .offer-row button:enabled").first().click();
      await page.locator(".swap-review dl").waitFor();
    },
  ],
  [
    "swap-post",
    async ({ page }) => {
      // Back on the board, its post form, refusing nine decimals.
      await page.locator(".swap-review .actions button").first().click();
      await page.locator(".swap-board .actions button").nth(1).click();
      const form = page.locator("form.swap-post");
      const boxes = form.locator("label.field input");
      await boxes.nth(0).fill("1.123456789");
      await boxes.nth(1).fill("0.001");
      await form.locator("button[type=submit]").click();
      await form.locator("[role=alert]").waitFor();
    },
  ],
  [
    "swap-own-offer",
    async ({ page }) => {
      const form = page.locator("form.swap-post");
      await form.locator("label.field input").nth(0).fill("100");
      await form.locator("button[type=submit]").click();
      await page.locator(".own-offer .accepts button").waitFor();
    },
  ],
  [
    "swap-confirm",
    async ({ page }) => {
      await page.locator(".own-offer .accepts button").click();
      await page.locator(".swap-confirm .actions button.primary").waitFor();
    },
  ],
  [
    "swap-progress",
    async ({ page }) => {
      await page.locator(".swap-confirm .actions button.primary").click();
      await page.locator(".swap-progress ol.swap-steps li").first().waitFor();
    },
  ],
  [
    "swap-lost",
    async ({ page }) => {
      await page.locator(".swap-progress > button").first().click();
      await page.locator(".swap-panel .swap-row").nth(1).locator("button").click();
      await page.locator(".swap-progress [role=alert]").waitFor();
    },
  ],
  [
    "swap-market",
    async ({ page }) => {
      // The Swap tab's other way: the market swap's preview.
      await page.locator(".swap-methods input[type=radio]").nth(1).check();
      await page.locator(".swap-market .market-swap").waitFor();
    },
  ],
  [
    "notices",
    async ({ page }) => {
      await page.locator("nav.sidebar > button").nth(0).click();
      await page.locator("section.notices").waitFor();
    },
  ],
  ["settings sections", null],
  [
    "inheritance-heir-code",
    async ({ page, node, walk }) => {
      // A block confirms the send, so that the plan has money of the
      // wallet's own to cover (its change while it waits is not).
      await node.ask(`generatetoaddress 1 ${walk.address}`);
      await page.locator("section.settings [role=tab][data-section=security]").click();
      const card = page.locator("section.inheritance");
      await card.locator(".heir > button").first().click();
      await card.getByTestId("heir-code").waitFor();
    },
  ],
  [
    "inheritance-form",
    async ({ page, heirCode }) => {
      // Someone else's heir code: the wallet's own is refused.
      const card = page.locator("section.inheritance");
      await card.locator("button.primary").first().click();
      await card.locator("form.plan-form input.mono").fill(heirCode);
    },
  ],
  [
    "inheritance-start",
    async ({ page }) => {
      // The plan's own check before it is sent.
      const card = page.locator("section.inheritance");
      const review = card.locator("form.plan-form button[type=submit]");
      await until("the plan's check", async () => {
        if ((await card.locator(".move").count()) > 0) return true;
        if ((await review.count()) > 0 && (await review.isEnabled())) await review.click();
        await page.waitForTimeout(300);
        return (await card.locator(".move").count()) > 0;
      }).catch(async (e) => {
        const said = await card.locator("[role=alert]").allInnerTexts();
        throw new Error(`${e.message}; the card says: ${said.join(" | ") || "nothing"}`);
      });
    },
  ],
  [
    null,
    async ({ page }) => {
      // Going back drops the prepared plan.
      const move = page.locator("section.inheritance .move");
      await move.locator(".actions button").first().click();
      await move.waitFor({ state: "detached" });
    },
  ],
  [
    "chat-setup",
    async ({ page, context, walk }) => {
      // From here the chat is a scripted one (chatscript.mjs), which leads
      // through every chat screen without a relay.
      walk.chat = walkedChat();
      await walk.chat.install(context);
      await page.locator("nav.sidebar .tabs button[data-tab=chat]").click();
      const setUp = page.locator(".chat.setup");
      await setUp.waitFor();
      // Bringing chats back finds nothing; starting fresh asks to be sure.
      await setUp.locator("button.primary").first().click();
      await setUp.locator(".note[role=status] li").first().waitFor();
      await setUp.locator("> button:not(.primary)").click();
      await setUp.locator(".confirm").waitFor();
    },
  ],
  [
    "chat-relays-name",
    async ({ page }) => {
      // Every relay box emptied: the fresh start asks for a relay, and for a name.
      const boxes = page.locator(".chat.setup .relay-boxes input");
      for (let i = 0; i < (await boxes.count()); i++) await boxes.nth(i).fill("");
      await page.locator(".chat.setup .confirm button.primary").click();
      await page.locator("section.chat form .relay-boxes").waitFor();
      await page.locator("section.chat form label.field input").waitFor();
    },
  ],
  [
    "chat-list",
    async ({ page }) => {
      await page.locator("section.chat form .relay-boxes input").first().fill(PROJECT_RELAY);
      await page.locator("section.chat form:has(.relay-boxes) button[type=submit]").click();
      await page.locator("section.chat form .relay-boxes").waitFor({ state: "detached" });
      await page.locator("section.chat form label.field input").fill("Ana");
      await page.locator("section.chat form button[type=submit]").click();
      await page.locator("section.chat form").waitFor({ state: "detached" });
      await page.locator(".chat-list .group-invite").waitFor();
    },
  ],
  [
    "chat-add-someone",
    async ({ page }) => {
      await page.locator(".chat-list .actions button").nth(1).click();
      const add = page.locator(".add-someone");
      await add.locator("> button.primary").click();
      await add.locator(".invite svg").waitFor();
      await add.locator("form textarea").fill("solvenby:chat?i=abcdef");
    },
  ],
  [
    "chat-add-done",
    async ({ page }) => {
      await page.locator(".add-someone form button[type=submit]").click();
      await page.locator(".add-someone .note[role=status] button").waitFor();
    },
  ],
  [
    "chat-conversation",
    async ({ page }) => {
      await page.locator(".add-someone .note[role=status] button").click();
      const thread = page.locator(".conversation");
      await thread.locator(".request").nth(1).waitFor();
      await thread.locator(".composer textarea").fill("see you");
      await thread.locator(".composer button[type=submit]").click();
      await thread.locator("li.mine").waitFor();
      // The safety code and the request form open too.
      await thread.locator(".safety button").click();
      await thread.locator(".safety .mono").waitFor();
      await thread.locator("> button").last().click();
      await thread.locator("form.ask-money").waitFor();
    },
  ],
  [
    "chat-new-group",
    async ({ page }) => {
      await page.locator(".chat-list .actions button").nth(0).click();
      const form = page.locator("form.new-group");
      await form.locator("label.field input").fill("Climbing");
      await form.locator("input[type=checkbox]").first().check();
    },
  ],
  [
    "chat-group",
    async ({ page }) => {
      await page.locator("form.new-group button[type=submit]").click();
      const group = page.locator("section.group");
      await group.locator(".messages li").nth(1).waitFor();
      await group.locator(".composer textarea").waitFor();
    },
  ],
  [
    "chat-channel",
    async ({ page }) => {
      // The live channel with posts and votes; the list beside it is the channels'.
      await page.locator(".chat-channels li button").nth(2).click();
      const channel = page.locator("section.chat-channel");
      await channel.locator(".channel-posts li").nth(1).waitFor();
      await channel.locator("form textarea").waitFor();
    },
  ],
  [
    "chat-channel-closed",
    async ({ page }) => {
      // A channel that is not open yet says so.
      await page.locator(".chat-channels li button").nth(0).click();
      await page.locator("section.chat-channel .note").first().waitFor();
      await page.locator("section.chat-channel .loading").waitFor({ state: "detached" });
    },
  ],
  [
    "unlock-wrong",
    async ({ page }) => {
      await page.locator("nav.sidebar > button").last().click();
      await page.locator("input[type=password]").fill("not the password");
      await page.locator("button[type=submit]").click();
      await page.getByRole("alert").waitFor();
    },
  ],
];

// What the checks found and what was mended, each shown by one part of one
// screen: its picture as it was (in mended/, taken by this walk before the
// mend) and as it is now, side by side on the contact sheet as
// mended-<name>-1-before and mended-<name>-2-after.
const MENDED = [
  // The accent under white text and as text on white was below 4.5:1.
  { name: "accent-contrast", code: "en", screen: "welcome", size: "large", part: ".welcome .actions" },
  // The mode's hint ran past the sidebar's edge and the sidebar scrolled sideways.
  { name: "sidebar-mode-hint-ru", code: "ru", screen: "home-paid", size: "small", part: "nav.sidebar .check.mode" },
  // The status strip's names took a column as wide as their longest value.
  { name: "status-strip", code: "en", screen: "home-paid", size: "small", part: "nav.sidebar .strip" },
  // A payment link ran off the card in one unbroken line.
  { name: "payment-link", code: "en", screen: "receive-payment-link", size: "large", part: ".payment-link" },
  // The latest blocks' five columns did not fit the narrow window.
  { name: "explorer-blocks", code: "en", screen: "section-explorer", size: "small", part: "table.blocks" },
  // At the small size the review's address had a few letters a line beside
  // the longest name.
  { name: "send-review-narrow", code: "en", screen: "send-review", size: "small", part: ".step dl" },
  // A rule left open in the style sheet swallowed the next ones: Settings'
  // section tabs ran past the window in one row.
  { name: "settings-tabs", code: "en", screen: "settings-security", size: "large", part: ".settings-tabs" },
  // The search box's hint was wider than the box at the small size.
  { name: "explorer-search-hint", code: "en", screen: "section-explorer", size: "small", part: "label.search" },
  // Long Russian column names pushed the peers' table past its card.
  { name: "node-peers-ru", code: "ru", screen: "section-node", size: "large", part: "table.peers" },
  // The Russian mining button showed "Старт" but was named "Начать майнинг"
  // (axe, once it ran on every language).
  { name: "mine-button-name-ru", code: "ru", screen: "section-mine", size: "large", part: ".mine-head" },
];
const MENDED_DIR = join(dirname(fileURLToPath(import.meta.url)), "mended");

// The after picture of each mend shown on this screen, and its before
// picture beside it.
async function mendedPictures(page, code, screen) {
  for (const m of MENDED.filter((m) => m.code === code && m.screen === screen)) {
    const at = page.viewportSize();
    await page.setViewportSize(SIZES[m.size]);
    await page.locator(m.part).first().evaluate((el) => el.scrollIntoView({ block: "center" }));
    await shoot(page, `mended-${m.name}-2-after`);
    await page.evaluate(() => {
      window.scrollTo(0, 0);
      for (const el of document.querySelectorAll("nav.sidebar, main.content")) el.scrollTop = 0;
    });
    await page.setViewportSize(at);
    const before = join(MENDED_DIR, `${m.name}.png`);
    if (existsSync(before)) {
      // Copied beside and moved into place: the other languages' walks copy
      // the same pictures, and every test's contact sheet reads the folder.
      const shot = join(SHOTS, `mended-${m.name}-1-before.png`);
      const part = `${shot}.${process.pid}.part`;
      copyFileSync(before, part);
      renameSync(part, shot);
    }
  }
}

// Every section the sidebar offers, each checked as it opens.
async function sidebarSections(ctx, check) {
  const { page } = ctx;
  const tabs = page.locator("nav.sidebar .tabs button");
  const count = await tabs.count();
  for (let i = 0; i < count; i++) {
    const id = await tabs.nth(i).getAttribute("data-tab");
    await tabs.nth(i).click();
    await page.locator("main.content h1").first().waitFor();
    // Each section's first load settles before it is looked at.
    await page.waitForFunction(() => !document.querySelector("main.content .loading"), null, { timeout: 10000 }).catch(() => undefined);
    await check(`section-${id}`);
  }
}

// Every section of Settings.
async function settingsSections(ctx, check) {
  const { page } = ctx;
  await page.locator("nav.sidebar > button").nth(1).click();
  const tabs = page.locator("section.settings [role=tab]");
  await tabs.first().waitFor();
  for (let i = 0; i < (await tabs.count()); i++) {
    const id = await tabs.nth(i).getAttribute("data-section");
    await tabs.nth(i).click();
    await page.waitForFunction(() => !document.querySelector("section.settings .loading"), null, { timeout: 10000 }).catch(() => undefined);
    await check(`settings-${id}`);
  }
}

describe(`every screen in ${CODES.length === LANGUAGE_CODES.length ? "every language" : CODES.join(", ")}`, () => {
  let folder;
  let node;
  let browser;
  let heirCode;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-a11y-"));
    heirCode = await heirCodeOf("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong");
    node = await startNode(join(folder, "peer"));
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await node?.stop();
    // Each language's own sheet is this run's; the main sheet, with the
    // mends' pictures, is drawn once after every page test.
    for (const code of CODES) contactSheetOf(code);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  for (const code of CODES) {
    it(`passes the checks on every screen in ${code}`, async () => {
      const port = await node.ask("getlisteningport");
      const bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
      const { page, context, problems } = await openPage(browser, bridge, { storage: { "solvenby.language": code } });
      page.setDefaultTimeout(15000);
      const ctx = { page, context, bridge, node, heirCode, walk: {} };
      const faults = [];
      const check = async (name) => {
        faults.push(...(await screenFaults(page, name, { code, shots: true })));
        await mendedPictures(page, code, name);
      };
      try {
        for (const [name, step] of WALK) {
          if (name === "sidebar sections") await sidebarSections(ctx, check);
          else if (name === "settings sections") await settingsSections(ctx, check);
          else {
            await step(ctx);
            if (name) await check(name);
          }
        }
      } finally {
        await context.close();
        await bridge.stop();
      }
      const report = faultReport(faults);
      writeFileSync(join(SHOTS, `faults-${code}.txt`), report.join("\n") + "\n");
      assert.deepEqual(report, []);
      assert.deepEqual(problems, []);
    });
  }
});
