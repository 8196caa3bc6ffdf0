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
import { command, launch, openPage, spawnTied, startBridge, tellPageOnFailure, until, within } from "./harness.mjs";
import { createInterface } from "node:readline";

const PASSWORD = "correct horse battery";
const HOSTILE_NAME = "<b>Bea</b> & <i>co</i>";
const HOSTILE_TEXT = `<img src=x onerror=alert(1)> see you at noon`;
// The relay's stamp difficulty: low, so that posting stays quick.
const RELAY_BITS = "2";

// A test node with a relay store on a port of its own choosing; its name
// as a relay list gives it.
async function startRelay(folder) {
  const child = spawnTied(process.env.SOLVENBY_TEST_NODE, [folder, "0", "relay", RELAY_BITS], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, SOLVENBY_CONNECT: "" },
  });
  const rl = createInterface({ input: child.stdout });
  const waiting = [];
  rl.on("line", (l) => waiting.shift()?.(l));
  const ask = (line) =>
    within(`the relay's answer to ${line}`, new Promise((resolve, reject) => {
      waiting.push((l) => {
        const reply = JSON.parse(l);
        if ("result" in reply) resolve(reply.result);
        else reject(new Error(`${line}: ${reply.error}`));
      });
      child.stdin.write(line + "\n");
    }));
  const port = await ask("getlisteningport");
  return {
    name: `127.0.0.1:${port}`,
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

async function readyWallet(bridge) {
  assert.deepEqual(await command(bridge, "create_wallet", { password: PASSWORD }), { ok: null });
  const words = (await command(bridge, "backup_words")).ok;
  const quiz = (await command(bridge, "backup_quiz")).ok;
  assert.deepEqual(await command(bridge, "confirm_backup", { answers: quiz.map((n) => words[n - 1]) }), { ok: true });
  const prefs = (await command(bridge, "status")).ok.preferences;
  assert.deepEqual(await command(bridge, "set_preferences", { preferences: { ...prefs, chosen: true } }), { ok: null });
}

// The relay boxes on screen emptied, and the first given `relay`.
async function fillRelays(page, relay) {
  const boxes = page.getByLabel(/^Relay \d/);
  for (let i = 0; i < (await boxes.count()); i++) await boxes.nth(i).fill("");
  await page.getByLabel("Relay 1", { exact: true }).fill(relay);
}

// The Chat tab set up over `relay` alone, with `name` saved: a new wallet's
// chat asks for its relays, or, where it offers to bring chats back, starts
// fresh.
async function setUpChat(page, relay, name) {
  await page.getByRole("heading", { name: "Home" }).waitFor();
  await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();
  const setUp = page.getByRole("heading", { name: "Set up chat" });
  const choose = page.getByRole("heading", { name: "Choose your chat relays" });
  await until("the chat's first step", async () => (await setUp.count()) + (await choose.count()) > 0);
  await fillRelays(page, relay);
  if (await setUp.count()) {
    await page.getByRole("button", { name: "Start fresh" }).click();
    await page.getByRole("button", { name: "Yes, start fresh" }).click();
  } else {
    await page.getByRole("button", { name: "Save relays" }).click();
    await until("the relay chooser gone", async () => (await choose.count()) === 0);
  }
  await page.getByLabel("Your name in chat").fill(name);
  await page.getByRole("button", { name: "Save name" }).click();
  await until("the name chooser gone", async () => (await page.getByLabel("Your name in chat").count()) === 0);
  await page.getByText("Messages go through 1 relay", { exact: false }).waitFor();
}

// The conversation with `name`, opened from the list once a relay round
// brought it.
async function openConversation(page, name) {
  const item = page.locator("button.chat-item").filter({ has: page.getByText(name, { exact: true }) });
  await until(`${name} in the chat list`, async () => (await item.count()) === 1);
  await item.click();
  await page.getByRole("heading", { name }).waitFor();
}

async function send(page, text) {
  await page.getByLabel("Message", { exact: true }).fill(text);
  await page.getByRole("button", { name: "Send", exact: true }).click();
  await until("the box emptied", async () => (await page.getByLabel("Message", { exact: true }).inputValue()) === "");
}

// A message shown in the open conversation, as text.
async function seen(page, text) {
  await until(`"${text}" shown`, async () => (await page.locator(".chat-main").getByText(text).count()) > 0);
}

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
    current = a.page;
    await a.page.getByRole("button", { name: "+ Add someone" }).click();
    await a.page.getByRole("button", { name: "Make an invite" }).click();
    await a.page.getByRole("img", { name: "QR code of your chat invite" }).waitFor();
    const link = await a.page.getByLabel("Your invite").inputValue();
    assert.match(link, /^\S+$/);
    current = b.page;
    await b.page.getByRole("button", { name: "+ Add someone" }).click();
    await b.page.getByLabel("Paste their invite").fill(link);
    await b.page.getByRole("button", { name: "Connect" }).click();
    await b.page.getByText("Done. They'll show as", { exact: false }).waitFor();
    await b.page.getByRole("button", { name: "OK", exact: true }).click();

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
