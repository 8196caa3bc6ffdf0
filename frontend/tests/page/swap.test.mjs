// The Swap tab. Against the bridge's own commands: the board's answer (its
// error while it isn't built in, else its problem and note) shows in the
// panel, browsing only when it is available, and the swaps list is empty; the market way is a preview. Over a scripted board
// (every swap command answered by this test, so each call is seen as sent):
// the post form refuses nine decimals and hours 0 and 169 with nothing
// sent, then sends the draft; the own offer blocks another with the
// one-offer note, its acceptance is confirmed and the offer taken off; an
// offer is taken; one swap's ladder, a lost swap's alert and a swap the
// wallet no longer knows. Offer, maker and status texts stay text.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ACCEPT_ID, HOSTILE, OFFER_ID, scriptedBoard } from "./swapscript.mjs";
import { command, faultReport, launch, openPage, screenFaults, startBridge, tabTo, tellPageOnFailure, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";

async function readyWallet(bridge) {
  assert.deepEqual(await command(bridge, "create_wallet", { password: PASSWORD }), { ok: null });
  const words = (await command(bridge, "backup_words")).ok;
  const quiz = (await command(bridge, "backup_quiz")).ok;
  assert.deepEqual(await command(bridge, "confirm_backup", { answers: quiz.map((n) => words[n - 1]) }), { ok: true });
  const prefs = (await command(bridge, "status")).ok.preferences;
  assert.deepEqual(await command(bridge, "set_preferences", { preferences: { ...prefs, chosen: true } }), { ok: null });
}

async function openSwapTab(page) {
  await page.getByRole("heading", { name: "Home" }).waitFor();
  await page.locator("nav.sidebar").locator('[data-tab="swap"]').click();
  await page.getByRole("heading", { name: "Swap", exact: true, level: 1 }).waitFor();
}

describe("swap", () => {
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

  it("shows the board as the bridge answers it, no swaps, and the market way as a preview", async () => {
    const { page, problems } = await openPage(browser, bridge);
    current = page;
    const faults = [];
    await openSwapTab(page);
    // Swaps are live on the test network: the title carries no tag.
    assert.equal(await page.getByRole("heading", { level: 1 }).getByText("Coming soon").count(), 0);
    // The self-custody badge draws its padlock: no emoji, which a desktop's
    // usual fonts show as an empty box.
    const selfBadge = page.locator(".badge.self").first();
    await selfBadge.waitFor();
    assert.equal((await selfBadge.textContent()).trim(), "Self-custody");
    assert.equal(await selfBadge.locator("svg.padlock").count(), 1);
    await page.getByText("⚠ Custodial", { exact: true }).waitFor();

    // The board as the bridge answers it: while the board isn't built in,
    // its error shows and nothing can be browsed; once it is, its problem
    // and note show and browsing follows its availability.
    const reply = await command(bridge, "swap_board");
    if (reply.err !== undefined) {
      await page.getByRole("alert").getByText(reply.err).waitFor();
    } else {
      for (const text of [reply.ok.problem, reply.ok.note]) if (text) await page.getByText(text).waitFor();
    }
    const available = reply.ok?.available ?? false;
    await until("the board's answer shown", async () => (await page.getByRole("button", { name: "Browse offers" }).isDisabled()) === !available);
    assert.equal(await page.getByRole("button", { name: "Post an offer" }).isDisabled(), !available);
    await page.getByText("No swaps yet. Browse the offers, or post one of your own.").waitFor();
    assert.equal(await page.getByText("Keep Solvenby open", { exact: false }).count(), 0);
    faults.push(...(await screenFaults(page, "swap-panel")));

    await page.getByLabel("Market swap").check();
    await page.getByText("Preview.", { exact: true }).waitFor();
    // The test-market tag only over the test market's own figures.
    const status = (await command(bridge, "status")).ok;
    assert.equal(await page.getByRole("heading", { level: 1 }).getByText("Test market").count(), status.market_open && status.network !== "mainnet" ? 1 : 0);
    await page.getByRole("button", { name: "Swap the two coins" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Browse offers" }).count(), 0);
    faults.push(...(await screenFaults(page, "swap-market")));
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
  });

  it("posts, confirms, withdraws and takes offers over a scripted board", async () => {
    const board = scriptedBoard();
    const { page, context, problems } = await openPage(browser, bridge);
    current = page;
    const faults = [];
    await board.install(context);
    // Home shows the running swap (not the lost one) and leads to the Swap tab.
    await page.getByRole("heading", { name: "Home" }).waitFor();
    const running = page.getByRole("region", { name: "Swaps in progress" });
    await running.getByText("100 SLVB for 0.001 BTC").waitFor({ timeout: 15000 });
    await running.getByText("Waiting for the other person to lock their BTC").waitFor();
    assert.equal(await running.getByText("0.01 BTC for 900 SLVB").count(), 0);
    faults.push(...(await screenFaults(page, "home-swaps")));
    await running.getByRole("button", { name: "Open Swap" }).click();
    await page.getByRole("heading", { name: "Swap", exact: true, level: 1 }).waitFor();
    await page.locator("nav.sidebar").locator('[data-tab="home"]').click();
    await openSwapTab(page);

    // The panel: the keep-open note, the board's note and both swap lists.
    await page.getByText("A swap is in progress. Keep Solvenby open until it finishes.").waitFor();
    await page.getByText("The swap board's relays aren't answering right now.").waitFor();
    await page.getByRole("heading", { name: "In progress" }).waitFor();
    await page.getByRole("heading", { name: "Finished" }).waitFor();
    await page.getByText("Needs attention").waitFor();
    await page.getByText(`Problem: ${HOSTILE}`).waitFor();

    // A failed ask of the board shows its error and keeps what was shown.
    board.failWith = "The relays went quiet.";
    await page.getByRole("alert").getByText("The relays went quiet.").waitFor({ timeout: 15000 });
    assert.equal(await page.getByRole("button", { name: "Browse offers" }).isDisabled(), false);
    await page.getByText("The swap board's relays aren't answering right now.").waitFor();
    board.failWith = null;
    await until("the error gone", async () => (await page.getByText("The relays went quiet.").count()) === 0, 15);

    // The post form starts on a coin that is on, and says where the off
    // one is switched on once it is chosen.
    const switches = { btc_settings: { enabled: false, keep_in_tray: false }, ltc_settings: { enabled: true } };
    await context.route(/\/ipc\/(btc_settings|ltc_settings)$/, (route) =>
      route.fulfill({ status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify({ ok: switches[new URL(route.request().url()).pathname.slice("/ipc/".length)] }) }),
    );
    await page.getByRole("button", { name: "Post an offer" }).click();
    await page.getByRole("heading", { name: "Post an offer" }).waitFor();
    await until("Litecoin chosen", async () => await page.getByRole("radio", { name: "LTC" }).isChecked());
    assert.equal(await page.getByText("is off. To swap it", { exact: false }).count(), 0);
    await page.getByRole("radio", { name: "BTC" }).check();
    await page.getByText("Bitcoin is off. To swap it, turn on Advanced mode in Settings, then switch Bitcoin on under Coins.").waitFor();
    // The refusals before sending anything.
    await page.getByText("Posting costs 0.01 SLVB, paid to the Solvenby dev fund, plus a small network fee for that payment. Neither is refunded.").waitFor();
    const post = page.getByRole("button", { name: "Post the offer · pay 0.01 SLVB" });
    await page.getByLabel("I'll give").fill("1.123456789");
    await page.getByLabel("I want").fill("0.001");
    await post.click();
    await page.getByRole("alert").getByText("Enter both amounts as numbers above zero, with at most 8 decimal places.").waitFor();
    await page.getByLabel("I'll give").fill(" 100 ");
    await page.getByText("Rate: 1 SLVB = 0.00001000 BTC").waitFor();
    for (const hours of ["0", "169"]) {
      await page.getByLabel("Hours (1 to 168)").fill(hours);
      await post.click();
      await page.getByRole("alert").getByText("An offer can stay up from 1 hour to 168 hours (1 week).").waitFor();
    }
    assert.deepEqual(board.of("post_swap_offer"), []);
    faults.push(...(await screenFaults(page, "swap-post")));
    await page.getByRole("button", { name: "1 week" }).click();
    assert.equal(await page.getByLabel("Hours (1 to 168)").inputValue(), "168");
    await post.click();
    await until("the offer posted", async () => board.of("post_swap_offer").length === 1);
    assert.deepEqual(board.of("post_swap_offer"), [{ draft: { sell_slvb: true, coin: "btc", slvb_amount: "100", coin_amount: "0.001", hours: 168 } }]);

    // The own offer is up: one at a time, and its acceptance can be confirmed.
    await page.getByRole("heading", { name: "Your offer" }).waitFor();
    await page.getByText("You give 100 SLVB and get 0.001 BTC").waitFor();
    await page.getByText("You already have an offer up. Take it off the board first: one offer at a time.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Post an offer" }).isDisabled(), true);
    await page.getByText("Someone accepted it. It lapses in about 9 minutes unless you confirm.").waitFor();
    faults.push(...(await screenFaults(page, "swap-own-offer")));
    await page.getByRole("button", { name: "Confirm", exact: true }).click();
    await page.getByRole("heading", { name: "Someone accepted. Lock your SLVB" }).waitFor();
    // No fees reckoned for it: who pays what, without figures.
    await page
      .getByText(
        "Each side pays its own: you pay the fee of locking your SLVB, and the fee of collecting their BTC comes out of the BTC you receive. Done shows what really arrived.",
        { exact: true },
      )
      .waitFor();
    faults.push(...(await screenFaults(page, "swap-confirm")));
    await page.getByRole("button", { name: "Confirm and lock 100 SLVB" }).click();

    // The started swap's progress: the maker's own lock comes before theirs.
    await page.getByRole("heading", { name: "Swapping your SLVB for BTC" }).waitFor();
    assert.deepEqual(board.of("confirm_swap_accept"), [{ accept: ACCEPT_ID }]);
    const steps = await page.getByRole("list", { name: "Steps of the swap" }).getByRole("listitem").allInnerTexts();
    assert.deepEqual(steps, ["✓ Terms agreed (done)", "✓ You locked your 100 SLVB (done)", "○ They locked their 0.001 BTC (not yet, or under way)", "○ Swapped (not yet, or under way)"]);
    await page.getByText("Keep Solvenby open until this swap finishes.").waitFor();
    await page.getByText(/^Keep Solvenby open until .+ \(in about 3 hours\)$/).waitFor();
    await page.getByText("If this can't complete, your 100 SLVB comes back to you automatically.", { exact: false }).waitFor();
    faults.push(...(await screenFaults(page, "swap-progress")));
    // The detail is asked again: the swap's end shows without a click.
    const received = { key: "soon.selfSwap.stands.received", values: { 1: { amount: "0.001", coin: "BTC" } } };
    Object.assign(board.swaps[0], { state: "swapped", received: "0.001", network_fee: "0", status: "Done. You received 0.001 BTC.", status_phrase: { key: "soon.selfSwap.stands.done", values: { 1: received } }, deadline: null, deadline_phrase: null, act_by: null });
    await page.getByText("You received 0.001 BTC, and your coins went to the other person. You can close Solvenby.").waitFor({ timeout: 15000 });
    assert.equal(await page.getByText("Keep Solvenby open until this swap finishes.").count(), 0);
    // A swap that is done doesn't still say what would happen if it can't complete.
    assert.equal(await page.getByText("comes back to you automatically", { exact: false }).count(), 0);
    assert.equal(await page.getByText("(done)").count(), 4);
    // The badge says Done; the status beside it doesn't say it again.
    await page.getByText(/^Done You received 0\.001 BTC\.$/).waitFor();
    await page.getByRole("button", { name: "Back" }).click();

    // Taking the own offer off asks first, then sends once.
    await page.getByRole("button", { name: "Take it off the board" }).click();
    await page.getByText("Take your offer off the board? The posting fee isn't refunded.").waitFor();
    await page.getByRole("button", { name: "Yes, take it off" }).click();
    await page.getByText("You took it off the board.").waitFor();
    assert.equal(board.of("withdraw_swap_offer").length, 1);
    await until("posting open again", async () => !(await page.getByRole("button", { name: "Post an offer" }).isDisabled()));

    // The offers: outside text stays text; one that can't be taken says why.
    await page.getByRole("button", { name: "Browse offers" }).click();
    await page.getByRole("heading", { name: "Swap offers" }).waitFor();
    await page.getByText(`Its maker's wallet isn't online. ${HOSTILE}`).waitFor();
    assert.equal(await page.getByRole("button", { name: "Accept: get 0.002 BTC" }).isDisabled(), true);
    assert.equal(await page.locator(".swap img, .swap b").count(), 0);
    faults.push(...(await screenFaults(page, "swap-board")));
    // Offers that give SLVB: none but the own, which is gone.
    await page.getByRole("button", { name: "Buy SLVB" }).click();
    await page.getByText("No offers like this right now. Post one of your own.").waitFor();
    await page.getByRole("button", { name: "All" }).first().click();
    await page.getByRole("button", { name: "Accept: get 0.5 LTC" }).click();
    await page.getByRole("heading", { name: "Review and start" }).waitFor();
    await page.getByText("You're taking the offer from 0123456789ab. Check it before you commit.").waitFor();
    // The fees the wallet reckoned, each in the coin it is paid in.
    await page
      .getByText(
        "Each side pays its own: locking your SLVB costs a network fee of about 0.000235 SLVB, on top of what you give, and collecting their LTC costs about 0.00000712 LTC, which comes out of the LTC you receive. Done shows what really arrived.",
        { exact: true },
      )
      .waitFor();
    await page
      .getByText("If the swap doesn't finish, taking your SLVB back costs about 0.00000664 SLVB, which comes out of what comes back.", {
        exact: true,
      })
      .waitFor();
    faults.push(...(await screenFaults(page, "swap-review")));
    await page.getByRole("button", { name: "Confirm and start swap" }).click();
    await page.getByText("This swap isn't in this wallet's records any more.").waitFor();
    assert.deepEqual(board.of("accept_swap_offer"), [{ id: OFFER_ID }]);

    // The lost swap: its alert and what to do now.
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: "Finished" }).waitFor();
    await page.locator(".swap-row", { hasText: "Needs attention" }).getByRole("button", { name: "Open" }).click();
    await page.getByRole("alert").getByText("This swap couldn't be completed safely").waitFor();
    await page.getByText("Your BTC went to the other person and the SLVB wasn't collected in time.", { exact: false }).waitFor();
    await page.getByText("Contact Solvenby support with this swap's details.").waitFor();
    faults.push(...(await screenFaults(page, "swap-lost")));
    assert.ok(board.of("swap_detail").every((a) => Number.isInteger(a.counter)));
    assert.deepEqual(faultReport(faults), []);
    assert.deepEqual(problems, []);
  });
  it("posts an offer with the keyboard alone, each refusal before anything is sent", async () => {
    const board = scriptedBoard();
    const { page, context, problems } = await openPage(browser, bridge);
    current = page;
    await board.install(context);
    await openSwapTab(page);
    await page.getByText("The swap board's relays aren't answering right now.").waitFor();
    await tabTo(page, page.getByRole("button", { name: "Post an offer" }));
    await page.keyboard.press("Enter");
    // The form opens with the focus on its heading.
    const heading = page.getByRole("heading", { name: "Post an offer" });
    await until("the form's heading focused", () => heading.evaluate((el) => el === document.activeElement));
    // Buy SLVB with Litecoin: the arrow keys move within each group.
    await tabTo(page, page.getByLabel("Sell SLVB"));
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.getByLabel("Buy SLVB").isChecked(), true);
    await tabTo(page, page.getByLabel("BTC", { exact: true }));
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.getByLabel("LTC", { exact: true }).isChecked(), true);
    // Buying SLVB, the coin comes first: "I'll give" is the Litecoin.
    await tabTo(page, page.getByLabel("I'll give"));
    await page.keyboard.type("0.5");
    await tabTo(page, page.getByLabel("I want"));
    await page.keyboard.type("250.000000001");
    await page.keyboard.press("Enter");
    await page.getByRole("alert").getByText("Enter both amounts as numbers above zero, with at most 8 decimal places.").waitFor();
    await page.keyboard.press("Backspace");
    await tabTo(page, page.getByLabel("Hours (1 to 168)"));
    await page.keyboard.press("Control+A");
    await page.keyboard.type("0");
    await page.keyboard.press("Enter");
    await page.getByRole("alert").getByText("An offer can stay up from 1 hour to 168 hours (1 week).").waitFor();
    assert.deepEqual(board.of("post_swap_offer"), []);
    await tabTo(page, page.getByRole("button", { name: "3 days" }), { back: true });
    await page.keyboard.press("Space");
    await tabTo(page, page.getByRole("button", { name: "Post the offer · pay 0.01 SLVB" }));
    await page.keyboard.press("Enter");
    await until("the offer posted", async () => board.of("post_swap_offer").length === 1);
    assert.deepEqual(board.of("post_swap_offer"), [{ draft: { sell_slvb: false, coin: "ltc", slvb_amount: "250.00000000", coin_amount: "0.5", hours: 72 } }]);
    await page.getByRole("heading", { name: "Your offer" }).waitFor();
    assert.deepEqual(problems, []);
  });
  it("says on the lock screen that an open swap needs the wallet unlocked", async () => {
    const board = scriptedBoard();
    assert.deepEqual(await command(bridge, "lock_wallet"), { ok: null });
    const { page, context, problems } = await openPage(browser, bridge);
    current = page;
    await board.install(context);
    await page.getByRole("button", { name: "Open wallet" }).waitFor();
    await page.getByRole("status").getByText("A swap is running. Unlock Solvenby so it can act on it before its deadline.").waitFor();
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.equal(await page.getByText("Unlock Solvenby so it can act on it", { exact: false }).count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });
  // The other languages over the screens with the most text: the panel with
  // an own offer, its acceptance's confirmation, the offers and a lost swap.
  for (const code of ["es", "pt-BR", "ru", "zh-CN"]) {
    it(`passes the page's checks in ${code}`, async () => {
      const board = scriptedBoard({ posted: true });
      const { page, context, problems } = await openPage(browser, bridge, { locale: code });
      current = page;
      const faults = [];
      await board.install(context);
      await page.locator("nav.sidebar").locator('[data-tab="swap"]').click();
      await page.locator(".own-offer .accepts button").waitFor();
      await page.locator(".swap-row").nth(1).waitFor();
      faults.push(...(await screenFaults(page, "swap-panel", { code })));
      await page.locator(".own-offer .accepts button").click();
      await page.locator(".swap-confirm").waitFor();
      faults.push(...(await screenFaults(page, "swap-confirm", { code })));
      await page.locator(".swap-confirm .actions button").first().click();
      await page.locator(".swap-panel .actions button").first().click();
      await page.locator(".swap-board .offer-row").nth(1).waitFor();
      faults.push(...(await screenFaults(page, "swap-board", { code })));
      await page.locator(".swap-board .actions button").first().click();
      await page.locator(".swap-row").nth(1).getByRole("button").click();
      await page.locator(".swap-progress [role=alert]").waitFor();
      faults.push(...(await screenFaults(page, "swap-lost", { code })));
      assert.deepEqual(faultReport(faults), []);
      assert.deepEqual(problems, []);
    });
  }
});
