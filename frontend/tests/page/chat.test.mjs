// The Chat tab over a scripted chat: the wallet is the bridge's own, and the
// chat commands are answered by a small chat of this test's (a status, its
// contacts and their messages), so that the page's side of each step is
// seen as it is sent. Set-up sends the relay boxes trimmed with the blank
// one left out, shows what a restore that brought nothing back found, and
// starts fresh; the name is saved; an invite is made and one pasted with
// spaces around it is used, trimmed, as is one read from a picture, and a
// known contact's new invite is cancelled; the conversation it opens is marked
// read once however often it is polled; a request whose amount can't be
// read offers no Pay, a payable one opens Send filled from it; groups are
// joined, made and run; a request paid for real tells the chat only when the
// payment answers it. Outside text (names, notes, links) stays text.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { ADDRESS, HOSTILE_NAME, HOSTILE_NOTE, PROJECT_RELAY, scriptedChat } from "./chatscript.mjs";
import { command, faultReport, launch, layoutProblems, openPage, PAGE_DIR, restoreInPage, screenFaults, shoot, startBridge, startNode, tellPageOnFailure, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";
const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

async function readyWallet(bridge) {
  assert.deepEqual(await command(bridge, "create_wallet", { password: PASSWORD }), { ok: null });
  const words = (await command(bridge, "backup_words")).ok;
  const quiz = (await command(bridge, "backup_quiz")).ok;
  assert.deepEqual(await command(bridge, "confirm_backup", { answers: quiz.map((n) => words[n - 1]) }), { ok: true });
  const prefs = (await command(bridge, "status")).ok.preferences;
  assert.deepEqual(await command(bridge, "set_preferences", { preferences: { ...prefs, chosen: true } }), { ok: null });
}

describe("chat", () => {
  let bridge;
  let browser;
  let current;
  tellPageOnFailure(() => current);
  before(async () => {
    bridge = await startBridge();
    browser = await launch();
    await readyWallet(bridge);
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("sets chat up, adds someone by a pasted invite and hands their request to Send", async () => {
    const chat = scriptedChat();
    const { page, context, problems } = await openPage(browser, bridge);
    // Each screen passes the page's checks (contrast, names, layout at both
    // window sizes, no key or placeholder shown), and its pictures are kept.
    const faults = [];
    current = page;
    await chat.install(context);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();

    // Set-up: the boxes start with the project's relay, hinted as such.
    await page.getByRole("heading", { name: "Set up chat" }).waitFor();
    assert.equal(await page.getByLabel("Relay 1", { exact: true }).inputValue(), PROJECT_RELAY);
    await page.getByText("Run by the Solvenby project").waitFor();
    faults.push(...(await screenFaults(page, "chat-setup")));
    await page.getByLabel("Relay 1", { exact: true }).fill("  a.example:1  ");
    await page.getByLabel("Relay 3 (optional)").fill(" b.example:2");
    await page.getByRole("button", { name: "Bring my chats back" }).click();
    await page.getByText("No relay had a backup of this wallet's chat.").waitFor();
    await page.getByRole("heading", { name: "What happened" }).waitFor();
    assert.deepEqual(chat.of("chat_restore"), [{ relays: ["a.example:1", "b.example:2"] }]);

    await page.getByRole("button", { name: "Start fresh" }).click();
    await page.getByText("You'll start with no contacts.", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Yes, start fresh" }).click();
    await page.getByLabel("Your name in chat").waitFor();
    assert.deepEqual(chat.of("chat_start_fresh"), [{ relays: ["a.example:1", "b.example:2"] }]);
    await page.getByText("Pick a conversation").waitFor();
    await page.getByText("Messages go through 2 relays.").waitFor();
    await page.getByLabel("Your name in chat").fill("  Ana ");
    await page.getByRole("button", { name: "Save name" }).click();
    await until("the name chooser gone", async () => (await page.getByLabel("Your name in chat").count()) === 0);
    assert.deepEqual(chat.of("chat_set_name"), [{ name: "Ana" }]);

    // Add someone: an invite made, then theirs pasted with spaces around it.
    await page.getByRole("button", { name: "+ Add someone" }).click();
    await page.getByRole("button", { name: "Make an invite" }).click();
    await page.getByRole("img", { name: "QR code of your chat invite" }).waitFor();
    assert.equal(await page.getByLabel("Your invite").inputValue(), "solvenby:chat?i=00ff");
    await page.getByRole("button", { name: "Make another" }).waitFor();
    faults.push(...(await screenFaults(page, "chat-invite")));
    const connect = page.getByRole("button", { name: "Connect" });
    assert.equal(await connect.isDisabled(), true);
    await page.getByLabel("Paste their invite").fill("   \n");
    assert.equal(await connect.isDisabled(), true);
    await page.getByLabel("Paste their invite").fill("  solvenby:chat?i=abcdef \n");
    await connect.click();
    await page.getByText("Done. They'll show as", { exact: false }).waitFor();
    assert.deepEqual(chat.of("chat_accept_invite"), [{ link: "solvenby:chat?i=abcdef" }]);
    await page.getByRole("button", { name: "OK", exact: true }).click();

    // The conversation: its name as text, marked read once over several polls.
    await page.getByRole("heading", { name: HOSTILE_NAME }).waitFor();
    await page.getByText("hi <script>x</script>").waitFor();
    await until("three message polls", async () => chat.of("chat_messages").length >= 3, 30);
    assert.deepEqual(chat.of("chat_mark_read"), [{ contact: 5 }]);
    assert.deepEqual(chat.of("chat_messages")[0], { contact: 5, limit: 200 });
    assert.equal(await page.locator(".chat b, .chat i, .chat img:not(.coin-mark), .chat script").count(), 0);

    // The unreadable request shows its words and no Pay; the readable one pays.
    const requests = page.locator(".request");
    await until("both requests", async () => (await requests.count()) === 2, 30);
    const garbled = requests.nth(0);
    await garbled.getByText(`${HOSTILE_NAME} asks for money, but the amount can't be read`).waitFor();
    assert.equal(await garbled.getByRole("button", { name: "Pay" }).count(), 0);
    await garbled.getByText("This request can't be paid from this wallet.").waitFor();
    const payable = requests.nth(1);
    await payable.getByText(`${HOSTILE_NAME} asks for 1.5 SLVB`).waitFor();
    await payable.getByText(HOSTILE_NOTE).waitFor();

    // Sending keeps the typed text only until it goes.
    await page.getByLabel("Message", { exact: true }).fill("see you");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await until("the text sent", async () => chat.of("chat_send_text").length === 1);
    assert.deepEqual(chat.of("chat_send_text"), [{ contact: 5, text: "see you" }]);
    await until("the box emptied", async () => (await page.getByLabel("Message", { exact: true }).inputValue()) === "");
    faults.push(...(await screenFaults(page, "chat-conversation")));

    await payable.getByRole("button", { name: "Pay" }).click();
    await page.getByRole("heading", { name: "Send money" }).waitFor();
    assert.equal(await page.getByLabel("Their Solvenby address").inputValue(), ADDRESS);
    assert.equal(await page.getByLabel("Amount", { exact: false }).first().inputValue(), "1.5");
    await page.getByText(`Filled in from ${HOSTILE_NAME}'s request in chat.`, { exact: false }).waitFor();
    await page.getByText(`Their note: ${HOSTILE_NOTE}`).waitFor();
    faults.push(...(await screenFaults(page, "chat-pay")));
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("saves relays, keeps this chat, answers a group invite, makes a group and runs one that came back from a backup", async () => {
    const person = (id, name, confirmed) => ({ id, name, confirmed, needs_reconnect: false, reconnecting: false, no_answer: false, pending: 0, waiting: 0, unread: 0, safety_code: "" });
    const member = (id, name, extra = {}) => ({ id, name, contact: null, admin: false, you: false, linked: true, safety_code: "42 42", ...extra });
    const groupOf = (id, name, extra = {}) => ({ id, name, admin: false, admin_name: "", state: "joined", members: [], invited: 0, needs_check: false, unread: 0, waiting: 0, ...extra });
    const contacts = [person(1, "Cy", true), person(2, "Dee", false)];
    const groups = [
      groupOf(2, HOSTILE_NAME, { state: "invited", admin_name: "Cy" }),
      groupOf(3, "Old friends", {
        admin: true,
        needs_check: true,
        unread: 4,
        members: [member("me", "Ana", { you: true, admin: true }), member("cy", "Cy", { contact: 1 }), member("gone", "", { linked: false })],
      }),
    ];
    const chat = scriptedChat({
      ready: true,
      contacts,
      groups,
      more: {
        chat_group_join: () => {
          groups[0].state = "joining";
          return null;
        },
        chat_create_group: (a) => {
          groups.push(groupOf(9, a.name, { admin: true, invited: a.contacts.length, members: [member("me", "Ana", { you: true, admin: true })] }));
          return 9;
        },
        chat_group_messages: (a) =>
          a.group === 3 ? [{ id: "ab".repeat(16), outgoing: true, from: "", member: "me", sent_at: 1767000000, stored_at: 1767000000, text: "See you at the wall", state: "waiting" }] : [],
        chat_group_mark_read: () => {
          groups[1].unread = 0;
          return null;
        },
        chat_group_confirm: () => {
          groups[1].needs_check = false;
          return null;
        },
        chat_group_remove: () => null,
        chat_group_leave: () => null,
        chat_set_relays: (a) => {
          Object.assign(chat.status, { relays: a.relays, needs_relays: false, problems: ["Choose your chat relays in Settings to start chatting."], problem_phrases: [{ key: "chat.problem.chooseRelays" }] });
          return null;
        },
        chat_keep_this_chat: () => {
          chat.status.other_chat_elsewhere = false;
          return null;
        },
      },
    });
    Object.assign(chat.status, { needs_relays: true, other_chat_elsewhere: true, problems: ["Choose your chat relays in Settings to start chatting."], problem_phrases: [{ key: "chat.problem.chooseRelays" }] });
    const { page, context, problems } = await openPage(browser, bridge);
    // Each screen passes the page's checks (contrast, names, layout at both
    // window sizes, no key or placeholder shown), and its pictures are kept.
    const faults = [];
    current = page;
    await chat.install(context);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();

    // Relays asked for: typed ones go trimmed, the blank box left out. The
    // boxes are right here, so no line sends the user to Settings for them.
    await page.getByRole("heading", { name: "Choose your chat relays" }).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Chat problems" }).count(), 0);
    await page.getByLabel("Relay 1", { exact: true }).fill("   ");
    await page.getByLabel("Relay 2 (optional)").fill(" x.example:1 ");
    await page.getByRole("button", { name: "Save relays" }).click();
    await until("the relay chooser gone", async () => (await page.getByRole("heading", { name: "Choose your chat relays" }).count()) === 0);
    assert.deepEqual(chat.of("chat_set_relays"), [{ relays: ["x.example:1"] }]);
    // The chat of another device: kept only after the second answer.
    await page.getByRole("button", { name: "Keep using this chat" }).click();
    await page.getByText("The chat on the other device stops being backed up, and this one comes back if you restore.").waitFor();
    assert.equal(chat.of("chat_keep_this_chat").length, 0);
    await page.getByRole("button", { name: "Yes, keep this chat" }).click();
    await until("the notice gone", async () => (await page.getByRole("button", { name: "Keep using this chat" }).count()) + (await page.getByRole("button", { name: "Yes, keep this chat" }).count()) === 0);
    assert.deepEqual(chat.of("chat_keep_this_chat"), [{}]);

    // The invite names its group and who asked, as text.
    await page.getByText(`Cy asked you into the group ${HOSTILE_NAME}. Everyone in it can read what you write there.`).waitFor();
    await page.getByRole("button", { name: "Join" }).click();
    await until("the invite answered", async () => chat.of("chat_group_join").length === 1);
    assert.deepEqual(chat.of("chat_group_join"), [{ group: 2 }]);
    await page.locator(".chat-item").filter({ hasText: HOSTILE_NAME }).filter({ hasText: "Joining…" }).waitFor();

    // A new group offers only confirmed contacts and needs a name and someone.
    await page.getByRole("button", { name: "+ New group" }).click();
    const create = page.getByRole("button", { name: "Create group" });
    assert.equal(await page.getByRole("checkbox", { name: "Dee" }).count(), 0);
    await page.getByLabel("Group name").fill("  Climbing ");
    assert.equal(await create.isDisabled(), true);
    await page.getByRole("checkbox", { name: "Cy" }).check();
    await create.click();
    await page.getByRole("heading", { name: "Climbing" }).waitFor();
    assert.deepEqual(chat.of("chat_create_group"), [{ name: "Climbing", contacts: [1] }]);
    await page.getByText("Who's in it (1, 1 asked)").waitFor();

    // Back from a backup: no composer until the list is confirmed; read once.
    await page.getByRole("button", { name: /Old friends/ }).click();
    await page.getByRole("heading", { name: "Old friends" }).waitFor();
    await page.getByText("This group came back from your backup", { exact: false }).waitFor();
    assert.equal(await page.getByLabel("Message", { exact: true }).count(), 0);
    await page.getByText("Someone (not connected yet)").waitFor();
    await until("the group marked read", async () => chat.of("chat_group_mark_read").length === 1);
    await page.getByRole("button", { name: "Everyone listed should be in it" }).click();
    await page.getByLabel("Message", { exact: true }).waitFor();
    await page.getByText("Everyone in the group can read what you write here.").waitFor();
    assert.deepEqual(chat.of("chat_group_mark_read"), [{ group: 3 }]);
    // The user's own row says they run it; their post says how far it went.
    await page.locator(".members li").filter({ hasText: /^You run it/ }).waitFor();
    await page.getByRole("list", { name: "Messages" }).getByText(/· Waiting to go$/).waitFor();

    await page.locator(".members li").filter({ hasText: "Cy" }).getByRole("button", { name: "Remove" }).click();
    await page.getByText("Remove Cy? They'll get nothing more from the group.").waitFor();
    await page.getByRole("button", { name: "Yes, remove" }).click();
    await until("the member removed", async () => chat.of("chat_group_remove").length === 1);
    assert.deepEqual(chat.of("chat_group_remove"), [{ group: 3, member: "cy" }]);

    await page.getByRole("button", { name: "Close the group" }).click();
    await page.getByText("Close Old friends? Everyone in it is told it's closed, and nobody can write in it again.").waitFor();
    faults.push(...(await screenFaults(page, "chat-group")));
    await page.getByRole("button", { name: "Yes, close it" }).click();
    await until("the group closed", async () => chat.of("chat_group_leave").length === 1);
    assert.deepEqual(chat.of("chat_group_leave"), [{ group: 3 }]);
    assert.equal(await page.locator(".chat b, .chat i, .chat script").count(), 0);
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("says what a restore brings back, tells a chat that moved, keeps a right-to-left name off a safety code and shows how far each message went", async () => {
    const HEBREW = "\u05e9\u05e8\u05d4 \u05dc\u05d5\u05d9";
    const CODE = "12345 67890 13579";
    const now = Math.floor(Date.now() / 1000);
    const contacts = [];
    const groups = [];
    const own = (id, text, state) => ({ id: id.repeat(32), outgoing: true, sent_at: now - 30, stored_at: now - 30, kind: "text", text, coin: null, amount: null, address: null, payable: false, answered: false, warning: null, state });
    const messages = [own("1", "from before", ""), own("2", "went", "posted"), own("3", "still here", "waiting"), own("4", "dropped", "not_sent"), { ...own("5", "their answer", ""), outgoing: false }];
    const chat = scriptedChat({
      contacts,
      groups,
      more: {
        chat_restore: () => {
          Object.assign(chat.status, { ready: true, can_set_up: false, name: "Ana", relays: [PROJECT_RELAY] });
          contacts.push({ id: 4, name: "Bo", confirmed: false, needs_reconnect: false, reconnecting: true, no_answer: false, pending: 1, waiting: 0, unread: 0, safety_code: "" });
          groups.push({
            id: 6,
            name: "Hikers",
            admin: false,
            admin_name: "Bo",
            state: "joined",
            members: [
              { id: "me", name: "Ana", contact: null, admin: false, you: true, linked: true, safety_code: "" },
              { id: "sara", name: HEBREW, contact: null, admin: false, you: false, linked: true, safety_code: CODE },
            ],
            invited: 0,
            needs_check: false,
            unread: 0,
            waiting: 0,
          });
          return {
            restored: true,
            contacts: 2,
            problems: ["r2.example:2: no answer"],
            problem_phrases: [{ key: "chat.problem.onRelay", values: { 1: "r2.example:2", 2: "no answer" } }],
          };
        },
        chat_messages: () => messages,
        chat_mark_read: () => null,
        chat_group_messages: () => [],
        chat_group_mark_read: () => null,
      },
    });
    const { page, context, problems } = await openPage(browser, bridge);
    const faults = [];
    current = page;
    await chat.install(context);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();

    // Before: what the backup holds and what it doesn't.
    await page.getByText("Messages aren't in the backup: earlier conversations stay on the computer that had them.", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Bring my chats back" }).click();
    // After: what came back, what couldn't, and the relay that didn't answer.
    await page.getByRole("heading", { name: "Your chat is back, with 2 contacts." }).waitFor();
    await page.getByText("Earlier messages didn't: they aren't in the backup", { exact: false }).waitFor();
    await page.getByText("r2.example:2: no answer").waitFor();
    faults.push(...(await screenFaults(page, "chat-restored")));
    await page.getByRole("button", { name: "OK", exact: true }).click();
    await until("the restore note gone", async () => (await page.getByText("Your chat is back", { exact: false }).count()) === 0);

    // Its backup outranked by the same chat brought back elsewhere: told so,
    // with no offer to keep this one.
    Object.assign(chat.status, { other_chat_elsewhere: true, other_chat_moved: true });
    await page.getByText("This chat was brought back on another device.", { exact: false }).waitFor({ timeout: 10000 });
    assert.equal(await page.getByRole("button", { name: "Keep using this chat" }).count(), 0);

    // A right-to-left name beside a safety code: the code's groups keep
    // their order on the screen.
    await page.getByRole("button", { name: /Hikers/ }).click();
    await page.getByRole("heading", { name: "Hikers" }).waitFor();
    const member = page.locator(".members li").filter({ hasText: CODE });
    await member.waitFor();
    const lefts = await member.evaluate((li) => {
      const walker = document.createTreeWalker(li, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.data.includes("12345")) node = walker.nextNode();
      const at = node.data.indexOf("12345");
      return [0, 6, 12].map((i) => {
        const range = document.createRange();
        range.setStart(node, at + i);
        range.setEnd(node, at + i + 5);
        return range.getBoundingClientRect().left;
      });
    });
    assert.ok(lefts[0] < lefts[1] && lefts[1] < lefts[2], `the code's groups on screen: ${lefts.join(", ")}`);
    faults.push(...(await screenFaults(page, "chat-group-rtl")));

    // Each own message says how far it went; received and older ones don't.
    await page.getByRole("button", { name: "Back to chats" }).click();
    await page.getByRole("button", { name: /Bo/ }).first().click();
    await page.getByRole("heading", { name: "Bo" }).waitFor();
    const line = (i) => page.locator(".messages li").nth(i).locator("p.hint");
    await until("the messages", async () => (await page.locator(".messages li").count()) === 5, 30);
    const says = [];
    for (let i = 0; i < 5; i++) says.push((await line(i).innerText()).split(" · ").slice(2).join(" · "));
    assert.deepEqual(says, ["", "Sent", "Waiting to go", "Not sent", ""]);
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("keeps a conversation's header above its first message and its buttons' words whole in Chinese, with a long name, at every width from 800 to 1100 px", async () => {
    const now = Math.floor(Date.now() / 1000);
    const NAME = "欧阳明月（上海市浦东新区张江高科技园区软件开发有限公司）";
    const text = (id, words, outgoing) => ({ id: id.repeat(32), outgoing, sent_at: now - 600, stored_at: now - 600, kind: "text", text: words, coin: null, amount: null, address: null, payable: false, answered: false, warning: null, state: "" });
    const messages = [
      text("1", "你好！我们明天下午三点在公司楼下的咖啡店见面，讨论一下新项目的付款安排，好吗？", false),
      text("2", "好的，没问题。", true),
      text("3", "谢谢", false),
    ];
    const contacts = [{ id: 7, name: NAME, confirmed: true, needs_reconnect: false, reconnecting: false, no_answer: false, pending: 0, waiting: 0, unread: 0, safety_code: "12345 67890 13579 24680" }];
    const chat = scriptedChat({ ready: true, contacts, more: { chat_messages: () => messages, chat_mark_read: () => null, chat_groups: () => [] } });
    const { page, context, problems } = await openPage(browser, bridge, { storage: { "solvenby.language": "zh-CN" } });
    current = page;
    await chat.install(context);
    await page.locator("nav.sidebar").getByRole("button", { name: "聊天", exact: true }).click();
    await page.getByRole("button", { name: new RegExp(NAME.slice(0, 4)) }).first().click();
    const conversation = page.locator("section.conversation");
    await conversation.getByRole("heading", { name: NAME }).waitFor();
    await until("the messages", async () => (await conversation.locator(".messages li").count()) === 3, 30);
    const faults = [];
    for (const width of [800, 860, 920, 980, 1040, 1100]) {
      await page.setViewportSize({ width, height: 720 });
      const seen = await conversation.evaluate((section) => {
        const first = section.querySelector(".messages li")?.getBoundingClientRect();
        const list = section.querySelector(".messages");
        const out = [];
        for (const b of section.querySelectorAll("button")) {
          if (list.contains(b) || (b.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING) === 0) continue;
          const r = b.getBoundingClientRect();
          const over = Math.min(r.right, first.right) - Math.max(r.left, first.left) > 1 && Math.min(r.bottom, first.bottom) - Math.max(r.top, first.top) > 1;
          const outside = r.right > section.getBoundingClientRect().right + 1 || r.left < section.getBoundingClientRect().left - 1;
          if (over || outside) out.push(`${b.innerText}: ${over ? "covers the first message" : "leaves the conversation"}`);
          // A short label on one line: squeezed, it broke inside its words.
          const range = document.createRange();
          range.selectNodeContents(b);
          const lines = new Set([...range.getClientRects()].filter((l) => l.width > 0.5).map((l) => Math.round(l.top)));
          if (lines.size > 1) out.push(`${b.innerText.replace(/\s+/g, "")}: on ${lines.size} lines`);
        }
        return out;
      });
      faults.push(...seen.map((f) => `${width} px: ${f}`));
      faults.push(...(await layoutProblems(page)).map((f) => `${width} px: ${f}`));
      await shoot(page, `chat-conversation-zh-${width}`);
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("uses a scanned invite, and cancels a new invite of someone already known", async () => {
    const contacts = [];
    let accepted = 0;
    const chat = scriptedChat({
      ready: true,
      contacts,
      more: {
        scan_chat_invite: () => "solvenby:chat?i=beef",
        // The first invite is new; the second belongs to that contact.
        chat_accept_invite: () => {
          accepted++;
          if (accepted === 1) {
            contacts.push({ id: 8, name: HOSTILE_NAME, confirmed: false, needs_reconnect: false, reconnecting: false, no_answer: false, pending: 0, waiting: 0, unread: 0, safety_code: "" });
            return { contact: 8, already: null };
          }
          contacts[0].pending = 1;
          return { contact: 8, already: HOSTILE_NAME };
        },
        chat_cancel_pending: () => {
          contacts[0].pending = 0;
          return 8;
        },
      },
    });
    const { page, context, problems } = await openPage(browser, bridge);
    current = page;
    await chat.install(context);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();
    await page.getByRole("button", { name: "+ Add someone" }).click();
    await page.getByRole("button", { name: "Scan a QR code" }).click();
    await page.getByText("Point the camera at the chat invite on their screen, or use a picture of it.").waitFor();
    const picture = readdirSync(join(PAGE_DIR, "assets")).find((f) => f.endsWith(".png"));
    await page.locator(".scanner input[type=file]").setInputFiles(join(PAGE_DIR, "assets", picture));
    await page.getByText("Done. They'll show as", { exact: false }).waitFor();
    assert.equal(chat.of("scan_chat_invite").length, 1);
    assert.ok(chat.of("scan_chat_invite")[0].width > 0);
    assert.deepEqual(chat.of("chat_accept_invite"), [{ link: "solvenby:chat?i=beef" }]);
    await page.getByRole("button", { name: "OK", exact: true }).click();
    await page.getByRole("heading", { name: HOSTILE_NAME }).waitFor();
    await page.getByText("Waiting for them to answer. Messages you write now go once their app does.").waitFor();

    // Their invite again: a known contact, and the pending one cancelled.
    await page.getByRole("button", { name: "+ Add someone" }).click();
    await page.getByLabel("Paste their invite").fill("solvenby:chat?i=cafe");
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByText(`You already chat with ${HOSTILE_NAME}. Use this new invite only if ${HOSTILE_NAME} sent it to you themselves. If you're not sure, cancel it.`).waitFor();
    await page.getByRole("button", { name: `${HOSTILE_NAME} sent it: keep it` }).waitFor();
    await page.getByRole("button", { name: "Cancel it" }).click();
    await until("the invite cancelled", async () => chat.of("chat_cancel_pending").length === 1);
    assert.deepEqual(chat.of("chat_cancel_pending"), [{ contact: 8 }]);
    await page.getByLabel("Paste their invite").waitFor();
    assert.equal(await page.locator(".chat b, .chat i").count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

// Paying a request for real: the wallet follows a mining test node, the
// request asks for a payment to another address of the same wallet, and the
// chat is told of the payment only when the reviewed one answers it.
describe("paying a chat request", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let current;
  tellPageOnFailure(() => current);
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-chat-pay-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("tells the chat after paying the amount asked, and not after paying less", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    // Each screen passes the page's checks (contrast, names, layout at both
    // window sizes, no key or placeholder shown), and its pictures are kept.
    const faults = [];
    current = page;
    await restoreInPage(page, WORDS, PASSWORD);
    const funded = (await command(bridge, "receive")).ok.address;
    const payee = (await command(bridge, "new_address", { label: "asked" })).ok.address;
    await node.ask(`generatetoaddress 101 ${funded}`);
    const contacts = [];
    const chat = scriptedChat({ ready: true, contacts, address: payee, more: { chat_tell_paid: () => null } });
    await chat.install(context);
    await command(bridge, "status");
    // The scripted chat's contact and its messages come with an accepted invite.
    await page.evaluate(() => window.solvenby.post({ cmd: "chat_accept_invite", args: JSON.stringify({ link: "solvenby:chat?i=01" }) }));
    contacts[0].unread = 0;
    // At the window's first size the own conversations show without
    // scrolling, above the public channels.
    await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();
    const conversation = page.locator(".chat-item").filter({ hasText: HOSTILE_NAME });
    await conversation.waitFor();
    const box = await conversation.boundingBox();
    assert.ok(box && box.y + box.height <= 720, `the conversation's button ends at ${box && box.y + box.height}`);

    const payFromChat = async (amount, shown) => {
      await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();
      await page.locator(".chat-item").filter({ hasText: HOSTILE_NAME }).click();
      const request = page.locator(".request").filter({ hasText: "1.5 SLVB" });
      await request.getByRole("button", { name: "Pay" }).click();
      await page.getByRole("heading", { name: "Send money" }).waitFor();
      assert.equal(await page.getByLabel("Their Solvenby address").inputValue(), payee);
      if (amount !== null) await page.locator("span.unit-input input").fill(amount);
      const review = page.getByRole("button", { name: "Review send" });
      const reviewing = async () => (await page.getByRole("heading", { name: "Check before you send" }).count()) > 0;
      await until("the review", async () => {
        if (await reviewing()) return true;
        if ((await review.count()) > 0 && (await review.isEnabled())) await review.click();
        await page.waitForTimeout(300);
        return reviewing();
      });
      await page.getByRole("button", { name: `Send ${shown} SLVB` }).click();
      await page.getByRole("heading", { name: "Sent" }).waitFor();
    };

    await payFromChat(null, "1.5");
    await until("the chat told", async () => chat.of("chat_tell_paid").length === 1, 30);
    const told = chat.of("chat_tell_paid")[0];
    assert.equal(told.contact, 5);
    assert.equal(told.message, "3".repeat(32));
    assert.match(told.txid, /^[0-9a-f]{64}$/);
    faults.push(...(await screenFaults(page, "chat-paid")));
    await page.getByRole("button", { name: "Done" }).click();
    await node.ask(`generatetoaddress 1 ${funded}`);

    await payFromChat("1.4", "1.4");
    await page.waitForTimeout(1000);
    assert.equal(chat.of("chat_tell_paid").length, 1);
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
