// Steps the page tests of two people chatting through a real relay share: a
// test node keeping a relay store (it mines on request too), a wallet made
// ready by commands, and the Chat tab's set-up, list and conversation.
import assert from "node:assert/strict";
import { createInterface } from "node:readline";
import { command, spawnTied, until, within } from "./harness.mjs";

export const PASSWORD = "correct horse battery";
// The relay's stamp difficulty: low, so that posting stays quick.
const RELAY_BITS = "2";

// A test node with a relay store on a port of its own choosing; its name
// as a relay list gives it, and its console.
export async function startRelay(folder) {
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
    ask,
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

export async function readyWallet(bridge) {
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
export async function setUpChat(page, relay, name) {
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

// The inviter's invite made in the Chat tab and pasted by the other;
// `showing` is told which page each step is on.
export async function connectByInvite(inviter, invitee, showing = () => {}) {
  showing(inviter);
  await inviter.getByRole("button", { name: "+ Add someone" }).click();
  await inviter.getByRole("button", { name: "Make an invite" }).click();
  await inviter.getByRole("img", { name: "QR code of your chat invite" }).waitFor();
  const link = await inviter.getByLabel("Your invite").inputValue();
  assert.match(link, /^\S+$/);
  showing(invitee);
  await invitee.getByRole("button", { name: "+ Add someone" }).click();
  await invitee.getByLabel("Paste their invite").fill(link);
  await invitee.getByRole("button", { name: "Connect" }).click();
  await invitee.getByText("Done. They'll show as", { exact: false }).waitFor();
  await invitee.getByRole("button", { name: "OK", exact: true }).click();
}

// The conversation with `name`, opened from the list once a relay round
// brought it.
export async function openConversation(page, name) {
  const item = page.locator("button.chat-item").filter({ has: page.getByText(name, { exact: true }) });
  await until(`${name} in the chat list`, async () => (await item.count()) === 1);
  await item.click();
  await page.getByRole("heading", { name }).waitFor();
}

export async function send(page, text) {
  await page.getByLabel("Message", { exact: true }).fill(text);
  await page.getByRole("button", { name: "Send", exact: true }).click();
  await until("the box emptied", async () => (await page.getByLabel("Message", { exact: true }).inputValue()) === "");
}

// A message shown in the open conversation, as text.
export async function seen(page, text) {
  await until(`"${text}" shown`, async () => (await page.locator(".chat-main").getByText(text).count()) > 0);
}
