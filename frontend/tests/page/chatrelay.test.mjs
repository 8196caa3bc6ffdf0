// Two people chatting through a real relay: two test bridges, each with its
// own regtest light core following one test node, and that node keeping a
// chat relay store. Both set the relay up in the Chat tab (a new wallet's
// chat asks for its relays and a name); one makes an invite, the other
// pastes it; each then sees the other in the list and they exchange
// messages, each seen on both sides. The relay rounds run in the cores' own
// loops, so every wait polls the page. The person who accepts calls
// themself a name written as markup, and writes a message that is markup
// too: both reach the other page as text. Ana then makes a group with Bea,
// who joins it and posts there. Then the name and the relays are
// changed in Settings, and the Node page shows the relay with its key.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { connectByInvite, openConversation, readyWallet, seen, send, setUpChat, startRelay } from "./chatflows.mjs";
import { command, launch, openPage, startBridge, tellPageOnFailure, until } from "./harness.mjs";

const HOSTILE_NAME = "<b>Bea</b> & <i>co</i>";
const HOSTILE_TEXT = `<img src=x onerror=alert(1)> see you at noon`;

describe("chat through a relay", () => {
  let folder;
  let relay;
  let ana;
  let bea;
  let browser;
  let current;
  tellPageOnFailure(() => current);
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "chat-relay-"));
    relay = await startRelay(join(folder, "relay"));
    // Both light cores follow the relay's node.
    const env = { SOLVENBY_TEST_LIGHT_NODE: relay.name };
    [ana, bea] = await Promise.all([startBridge(env), startBridge(env)]);
    browser = await launch();
    await Promise.all([readyWallet(ana), readyWallet(bea)]);
  });
  after(async () => {
    await browser?.close();
    await Promise.all([ana?.stop(), bea?.stop()]);
    await relay?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("connects two people by invite and carries their messages both ways", async () => {
    const a = await openPage(browser, ana);
    const b = await openPage(browser, bea);
    current = a.page;
    await setUpChat(a.page, relay.name, "Ana");
    current = b.page;
    await setUpChat(b.page, relay.name, HOSTILE_NAME);
    assert.deepEqual((await command(ana, "chat_status")).ok.relays, [relay.name]);
    assert.deepEqual((await command(bea, "chat_status")).ok.relays, [relay.name]);

    // Ana's invite, pasted by Bea.
    await connectByInvite(a.page, b.page, (page) => (current = page));

    // Bea's hello reaches Ana by the relay, with Bea's name as she wrote it.
    current = a.page;
    await openConversation(a.page, HOSTILE_NAME);
    await send(a.page, "hello from Ana");
    await seen(a.page, "hello from Ana");

    current = b.page;
    await openConversation(b.page, "Ana");
    await seen(b.page, "hello from Ana");
    await send(b.page, HOSTILE_TEXT);
    await seen(b.page, HOSTILE_TEXT);

    current = a.page;
    await seen(a.page, HOSTILE_TEXT);
    for (const { page } of [a, b]) {
      assert.equal(await page.locator(".chat b, .chat i, .chat img:not(.coin-mark), .chat script").count(), 0);
    }
    assert.deepEqual(a.problems, []);
    assert.deepEqual(b.problems, []);
    await a.context.close();
    await b.context.close();
  });

  it("shares a group the two of them are in", async () => {
    const a = await openPage(browser, ana);
    const b = await openPage(browser, bea);
    const toChat = async (page) => {
      await page.getByRole("heading", { name: "Home" }).waitFor();
      await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();
    };
    current = a.page;
    await toChat(a.page);
    await a.page.getByRole("button", { name: "+ New group" }).click();
    await a.page.getByLabel("Group name").fill("Climbing");
    await a.page.getByRole("checkbox", { name: HOSTILE_NAME }).check();
    await a.page.getByRole("button", { name: "Create group" }).click();
    await a.page.getByRole("heading", { name: "Climbing" }).waitFor();

    // Bea's invite comes by the relay; once she has joined, her post
    // reaches Ana.
    current = b.page;
    await toChat(b.page);
    await until("the group invite", async () => (await b.page.getByText("Ana asked you into the group Climbing.", { exact: false }).count()) > 0);
    await b.page.getByRole("button", { name: "Join" }).click();
    const item = b.page.locator(".chat-item").filter({ hasText: "Climbing" });
    await item.waitFor();
    await until("the group joined", async () => {
      await item.click();
      return (await b.page.getByLabel("Message", { exact: true }).count()) > 0;
    });
    await send(b.page, "ready at eight");
    current = a.page;
    await seen(a.page, "ready at eight");
    assert.deepEqual(a.problems, []);
    assert.deepEqual(b.problems, []);
    await a.context.close();
    await b.context.close();
  });

  it("changes the chat name and the relays in Settings", async () => {
    const { page, context, problems } = await openPage(browser, ana);
    current = page;
    const openChatSettings = async () => {
      await page.getByRole("heading", { name: "Home" }).waitFor();
      await page.locator("nav.sidebar > button").nth(1).click();
      await page.getByRole("tab", { name: "Chat" }).click();
      await page.getByLabel("Your name in chat").waitFor();
    };
    await openChatSettings();
    const nameBox = page.getByLabel("Your name in chat");
    assert.equal(await nameBox.inputValue(), "Ana");
    // Simple mode: the relays by their count only.
    await page.getByText("Messages go through 1 relay.").waitFor();
    await page.getByText("To see or change them, turn on Advanced mode.").waitFor();
    assert.equal(await page.getByLabel("Relay 1", { exact: true }).count(), 0);
    const saveName = page.getByRole("button", { name: "Save name" });
    assert.equal(await saveName.isDisabled(), true);
    await nameBox.fill("   ");
    assert.equal(await saveName.isDisabled(), true);
    await nameBox.fill("  Ana Lima ");
    await saveName.click();
    await page.getByText("Name saved.").waitFor();
    assert.equal((await command(ana, "chat_status")).ok.name, "Ana Lima");

    // Advanced mode: the relay boxes, saved trimmed with the blank ones left out.
    const prefs = (await command(ana, "status")).ok.preferences;
    assert.deepEqual(await command(ana, "set_preferences", { preferences: { ...prefs, advanced: true } }), { ok: null });
    await page.reload();
    await openChatSettings();
    assert.equal(await page.getByLabel("Relay 1", { exact: true }).inputValue(), relay.name);
    await page.getByLabel("Relay 1", { exact: true }).fill(`  ${relay.name} `);
    await page.getByRole("button", { name: "Save relays" }).click();
    await page.getByText("Relays saved. Your contacts are told about the change.").waitFor();
    assert.deepEqual((await command(ana, "chat_status")).ok.relays, [relay.name]);

    // The Node page names the relay with the key it showed.
    await page.getByRole("button", { name: "Back to wallet" }).click();
    await page.getByRole("button", { name: "Node", exact: true }).click();
    await page.getByRole("heading", { name: "Node", exact: true }).waitFor();
    const relayLine = page.getByRole("list", { name: "Chat relay keys" }).getByRole("listitem");
    await until("the relay with its key", async () => /^[0-9a-f]{64}$/.test((await relayLine.filter({ hasText: relay.name }).locator(".mono").textContent().catch(() => "")) ?? ""));
    assert.deepEqual(problems, []);
    await context.close();
  });
});
