// Two people through a real relay, as in the relay chat test: two test
// bridges whose light cores follow one test node that keeps the relay store
// and mines on request. Ana asks Bea for SLVB in their conversation; Bea's
// wallet, paid by mined blocks, pays the request through Send's review, and
// both pages then show it paid, Ana's by the note that came through the
// relay. Then Ana posts in the open channel and Bea reads the post there.
// The relay rounds run in the cores' own loops, so every wait polls.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { connectByInvite, openConversation, readyWallet, seen, setUpChat, startRelay } from "./chatflows.mjs";
import { command, launch, openPage, startBridge, tellPageOnFailure, until } from "./harness.mjs";

const toChat = async (page) => {
  await page.getByRole("heading", { name: "Home" }).waitFor();
  await page.locator("nav.sidebar").getByRole("button", { name: "Chat", exact: true }).click();
};

describe("paying and posting through a relay", () => {
  let folder;
  let relay;
  let ana;
  let bea;
  let browser;
  let current;
  tellPageOnFailure(() => current);
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "chat-pay-"));
    relay = await startRelay(join(folder, "relay"));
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

  it("pays a request asked in the conversation, and both sides see it paid", async () => {
    const a = await openPage(browser, ana);
    const b = await openPage(browser, bea);
    // Bea's wallet gets mined rewards that are spendable by the time she pays.
    const funded = (await command(bea, "receive")).ok.address;
    await relay.ask(`generatetoaddress 101 ${funded}`);
    current = a.page;
    await setUpChat(a.page, relay.name, "Ana");
    current = b.page;
    await setUpChat(b.page, relay.name, "Bea");
    await connectByInvite(a.page, b.page, (page) => (current = page));

    current = a.page;
    await openConversation(a.page, "Bea");
    await a.page.getByRole("button", { name: "Ask for money" }).click();
    await a.page.getByLabel("Amount (SLVB)").fill("1.5");
    await a.page.getByLabel("What it's for (optional)").fill("the climbing shoes");
    await a.page.getByRole("button", { name: "Send request" }).click();
    await a.page.locator(".request").getByText("You asked for 1.5 SLVB").waitFor();
    // The request names an address of Ana's wallet.
    const [contact] = (await command(ana, "chat_contacts")).ok;
    const asked = (await command(ana, "chat_messages", { contact: contact.id, limit: 10 })).ok.find((m) => m.kind === "payment_request");
    assert.equal(asked.amount, "1.5");

    current = b.page;
    await b.page.locator("nav.sidebar").getByRole("button", { name: "Home", exact: true }).click();
    const spendable = b.page.getByTestId("spendable");
    await until("a spendable balance", async () => !/^0 SLVB$/.test(await spendable.innerText()));
    await toChat(b.page);
    await openConversation(b.page, "Ana");
    const request = b.page.locator(".request").filter({ hasText: "Ana asks for 1.5 SLVB" });
    await until("Ana's request", async () => (await request.count()) === 1);
    await request.getByText("the climbing shoes").waitFor();
    await request.getByRole("button", { name: "Pay" }).click();
    await b.page.getByRole("heading", { name: "Send money" }).waitFor();
    assert.equal(await b.page.getByLabel("Their Solvenby address").inputValue(), asked.address);
    const review = b.page.getByRole("button", { name: "Review send" });
    const reviewing = async () => (await b.page.getByRole("heading", { name: "Check before you send" }).count()) > 0;
    await until("the review", async () => {
      if (await reviewing()) return true;
      if ((await review.count()) > 0 && (await review.isEnabled())) await review.click();
      return reviewing();
    });
    await b.page.getByRole("button", { name: "Send 1.5 SLVB" }).click();
    await b.page.getByRole("heading", { name: "Sent" }).waitFor();
    await b.page.getByRole("button", { name: "Done" }).click();

    // Bea's side: the request answered, and her note with its transaction.
    await toChat(b.page);
    await openConversation(b.page, "Ana");
    await seen(b.page, "You told Ana you paid this.");
    await seen(b.page, "You said you paid · transaction");
    assert.equal(await request.getByRole("button", { name: "Pay" }).count(), 0);

    // Ana's side: the note came by the relay.
    current = a.page;
    await seen(a.page, "Bea says they paid · transaction");
    assert.deepEqual(a.problems, []);
    assert.deepEqual(b.problems, []);
    await a.context.close();
    await b.context.close();
  });

  it("carries a post in the open channel from one to the other", async () => {
    const a = await openPage(browser, ana);
    const b = await openPage(browser, bea);
    const openGeneral = async (page) => {
      await toChat(page);
      await page.getByRole("region", { name: "Official Solvenby channels" }).getByRole("button", { name: /^General chat/ }).click();
      const channel = page.getByRole("region", { name: "General chat" });
      await channel.getByRole("heading", { name: "General chat" }).waitFor();
      return channel;
    };
    current = a.page;
    const anas = await openGeneral(a.page);
    const text = "hello everyone from Ana";
    const box = anas.getByLabel("Say hello to everyone");
    await until("the channel open for posts", async () => (await box.count()) > 0);
    await box.fill(text);
    await anas.getByRole("button", { name: "Send", exact: true }).click();
    await until("the box emptied", async () => (await box.inputValue()) === "");
    // Each side names the author as the program does: the poster's own
    // post as theirs, anyone else's by a short key, never by a chat name.
    const postOf = (page, channel) => channel.locator(".channel-posts li").filter({ has: page.getByText(text, { exact: true }) });
    await until("the post at Ana", async () => (await postOf(a.page, anas).count()) === 1);
    assert.equal(await postOf(a.page, anas).locator("strong").innerText(), "You");

    current = b.page;
    const beas = await openGeneral(b.page);
    await until("Ana's post at Bea", async () => (await postOf(b.page, beas).count()) === 1);
    assert.match(await postOf(b.page, beas).locator("strong").innerText(), /^Member [0-9a-f]{12}$/);
    assert.deepEqual(a.problems, []);
    assert.deepEqual(b.problems, []);
    await a.context.close();
    await b.context.close();
  });
});
