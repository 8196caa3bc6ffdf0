// The Settings page against the real commands: the recovery-words check-up
// with the words the wallet gave, the password change, the sending limits,
// a refused preferences save put back, the connection settings saved as
// typed (a network without seed nodes asking for a node), and an update found on a loopback HTTPS host (a test CA, a release
// signed by a minisign key made here), made ready, and its failed install
// shown as the program's sentence. Outside texts stay text; nothing secret
// stays in storage.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setAdvanced } from "./flows.mjs";
import { command, launch, makePki, openPage, shoot, SIZES, startBridge, startHost, until } from "./harness.mjs";

const PASSWORD = "correct horse battery";
const NEW_PASSWORD = "staple battery horse";
const RELEASE_SIZE = 4096;
// Release notes are the update host's text: they must stay text.
const HOSTILE_NOTES = `<img src=x onerror=alert('owned')><b>Faster sync</b> & {address}`;

// A fresh minisign key pair; signs files with a trusted comment.
function makeSigner(dir) {
  execFileSync("minisign", ["-G", "-W", "-p", join(dir, "release.pub"), "-s", join(dir, "release.key")], { stdio: "ignore" });
  return {
    key: readFileSync(join(dir, "release.pub")).toString("base64"),
    sign(content, trusted) {
      const file = join(dir, "file");
      writeFileSync(file, content);
      execFileSync("minisign", ["-S", "-s", join(dir, "release.key"), "-m", file, "-x", `${file}.minisig`, "-t", trusted], { stdio: "ignore" });
      return readFileSync(`${file}.minisig`).toString("base64");
    },
  };
}

// A wallet made through the commands, its words confirmed and its first
// choices made, so that the page opens on Home; gives the words.
async function readyWallet(bridge) {
  assert.deepEqual(await command(bridge, "create_wallet", { password: PASSWORD }), { ok: null });
  const words = (await command(bridge, "backup_words")).ok;
  const quiz = (await command(bridge, "backup_quiz")).ok;
  assert.deepEqual(await command(bridge, "confirm_backup", { answers: quiz.map((n) => words[n - 1]) }), { ok: true });
  const prefs = (await command(bridge, "status")).ok.preferences;
  assert.deepEqual(await command(bridge, "set_preferences", { preferences: { ...prefs, chosen: true } }), { ok: null });
  return words;
}

async function openSettings(page, section) {
  await page.getByRole("heading", { name: "Home" }).waitFor();
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
  if (section) await page.getByRole("tab", { name: section }).click();
}

async function shootBoth(page, name) {
  for (const [size, viewport] of Object.entries(SIZES)) {
    await page.setViewportSize(viewport);
    await shoot(page, `settings-${name}-${size}`);
  }
  await page.setViewportSize(SIZES.large);
}

// Only the language may be kept in storage, and no password on the page.
async function assertNothingSecretKept(page) {
  const kept = await page.evaluate(() => ({ ...localStorage, ...sessionStorage }));
  assert.deepEqual(Object.keys(kept).filter((k) => k !== "solvenby.language"), []);
  const text = await page.locator("body").innerText();
  const values = await page.locator("input").evaluateAll((inputs) => inputs.map((i) => i.value));
  for (const secret of [PASSWORD, NEW_PASSWORD]) {
    assert.ok(!text.includes(secret));
    assert.ok(!values.includes(secret));
  }
}

describe("settings", () => {
  let bridge;
  let browser;
  let host;
  let folder;
  let words;
  let signer;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-settings-"));
    const pki = makePki(folder);
    signer = makeSigner(folder);
    host = await startHost(pki);
    bridge = await startBridge({
      SOLVENBY_TEST_UPDATE_HOST: host.url(""),
      SOLVENBY_TEST_RELEASE_KEY: signer.key,
      SOLVENBY_TEST_UPDATE_CA: pki.ca,
    });
    browser = await launch();
    words = await readyWallet(bridge);
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await host?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("checks the recovery words: a wrong answer, then the right ones, and the date of the check", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await openSettings(page);
    await page.getByText("Solvenby never asks for your recovery words or password in a message, an email or a call.").waitFor();
    // Confirming the words at creation counted as the first check.
    await page.getByText(/^Last checked: .+\. Do it once a year so you know your paper copy works\.$/).waitFor();
    assert.equal(await page.getByText("Last checked: never.", { exact: false }).count(), 0);
    await shootBoth(page, "security");
    await page.getByRole("button", { name: "Check my recovery words" }).click();
    // A wrong password: the program's sentence, and no check-up.
    const wrong = await command(bridge, "start_checkup", { password: "not the password" });
    assert.equal(typeof wrong.err, "string");
    await page.getByLabel("Your password").fill("not the password");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("alert").filter({ hasText: wrong.err }).waitFor();
    assert.equal(await page.getByLabel("Your password").inputValue(), "");
    await page.getByLabel("Your password").fill(PASSWORD);
    await page.getByRole("button", { name: "Continue" }).click();
    const boxes = page.getByLabel(/^Word number \d+$/);
    await boxes.first().waitFor();
    const count = await boxes.count();
    assert.ok(count > 0);
    for (let i = 0; i < count; i++) await boxes.nth(i).fill("wrong");
    await page.getByRole("button", { name: "Check", exact: true }).click();
    await page.getByText("That does not match. Check your paper copy and try again.").waitFor();
    await shootBoth(page, "checkup");
    for (let i = 0; i < count; i++) {
      const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
      await boxes.nth(i).fill(` ${words[n - 1].toUpperCase()} `);
    }
    await page.getByRole("button", { name: "Check", exact: true }).click();
    await page.getByText("Your recovery words are correct. Keep the paper somewhere safe.").waitFor();
    assert.notEqual((await command(bridge, "safety_info")).ok.phrase_checked_at, null);
    // An abandoned check-up is closed when the panel is left.
    await page.getByRole("button", { name: "Check my recovery words" }).click();
    await page.getByLabel("Your password").fill(PASSWORD);
    await page.getByRole("button", { name: "Continue" }).click();
    await boxes.first().waitFor();
    await page.getByRole("tab", { name: "Display" }).click();
    await until("the check-up closed", async () => (await command(bridge, "finish_checkup", { answers: ["x"] })).err === "Start the check-up again.");
    await assertNothingSecretKept(page);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("changes the password after refusing a short one, two that differ and a wrong current one", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await openSettings(page);
    await page.getByRole("button", { name: "Change password" }).click();
    const submit = page.getByRole("button", { name: "Change password" });
    const cases = [
      [PASSWORD, "short", "short", "The new password needs at least 8 characters."],
      [PASSWORD, NEW_PASSWORD, NEW_PASSWORD + "!", "The two new passwords are not the same."],
      ["not the password", NEW_PASSWORD, NEW_PASSWORD, (await command(bridge, "change_password", { current: "not the password", new: NEW_PASSWORD })).err],
    ];
    for (const [current, next, again, sentence] of cases) {
      assert.equal(typeof sentence, "string");
      await page.getByLabel("Current password").fill(current);
      await page.getByLabel("New password", { exact: true }).fill(next);
      await page.getByLabel("The new password again").fill(again);
      await submit.click();
      await page.getByRole("alert").filter({ hasText: sentence }).waitFor();
    }
    await shootBoth(page, "password");
    await page.getByLabel("Current password").fill(PASSWORD);
    await page.getByLabel("New password", { exact: true }).fill(NEW_PASSWORD);
    await page.getByLabel("The new password again").fill(NEW_PASSWORD);
    await submit.click();
    await page.getByText("Your password was changed. Use the new one from now on.").waitFor();
    assert.equal(await page.getByLabel("Current password").count(), 0);
    await assertNothingSecretKept(page);
    // The new password is the one that opens the wallet now.
    assert.equal(typeof (await command(bridge, "start_checkup", { password: PASSWORD })).err, "string");
    assert.ok(Array.isArray((await command(bridge, "start_checkup", { password: NEW_PASSWORD })).ok));
    await command(bridge, "cancel_checkup");
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("tightens a sending limit at once, loosens one only with the password and after a wait, and cancels the wait", async () => {
    // A stored limit that is not one of the offered values: shown first.
    assert.deepEqual(await command(bridge, "change_safety", { dailyLimit: "700", largeSend: "100", password: null }), { ok: null });
    const { page, context, problems } = await openPage(browser, bridge);
    await openSettings(page, "Spending safety");
    const slvb = page.getByRole("form", { name: "SLVB, until it has a market price" });
    await slvb.getByText("700 SLVB in any 24 hours").first().waitFor();
    // (A select's name holds its label and its chosen option.)
    const limit = slvb.getByLabel(/^Sending limit/);
    assert.deepEqual(await limit.locator("option").allInnerTexts(), [
      "700 SLVB in any 24 hours",
      "100 SLVB in any 24 hours",
      "1,000 SLVB in any 24 hours (recommended)",
      "5,000 SLVB in any 24 hours",
      "No limit",
    ]);
    assert.equal(await limit.inputValue(), "700");
    const dollars = page.getByRole("form", { name: "All coins, in dollars" });
    assert.equal(await dollars.getByLabel(/^Payments that count as large/).inputValue(), "200");
    await shootBoth(page, "spending");

    // Stricter: applies now, no password needed.
    await limit.selectOption("100");
    await slvb.getByRole("button", { name: "Save" }).click();
    await slvb.getByText("Saved. It applies now.").waitFor();
    await slvb.getByText("Sending limit: 100 SLVB in any 24 hours", { exact: false }).waitFor();
    assert.equal((await command(bridge, "safety_info")).ok.daily_limit, "100");

    // Looser without the password: the program's sentence, nothing changed.
    await limit.selectOption("5000");
    await slvb.getByRole("button", { name: "Save" }).click();
    await slvb.getByRole("alert").filter({ hasText: "Making the limits looser needs your password." }).waitFor();
    assert.equal((await command(bridge, "safety_info")).ok.daily_limit, "100");

    // Looser with it: waits, shows the waiting change, and can be cancelled.
    await limit.selectOption("5000");
    await slvb.getByLabel("Password").fill(NEW_PASSWORD);
    await slvb.getByRole("button", { name: "Save" }).click();
    await slvb.getByText(/^Saved\. Anything stricter applies now; the looser part takes effect on .+\. You can cancel it until then\.$/).waitFor();
    assert.equal(await slvb.getByLabel("Password").inputValue(), "");
    await slvb.getByText(/^Waiting to take effect on .+: sending limit 5,000 SLVB in any 24 hours; large payments 100 SLVB or more\.$/).waitFor();
    const info = (await command(bridge, "safety_info")).ok;
    assert.equal(info.daily_limit, "100");
    assert.equal(info.pending.daily_limit, "5000");
    await shootBoth(page, "spending-pending");
    await slvb.getByRole("button", { name: "Cancel this change" }).click();
    await slvb.getByText("Cancelled. Your settings stay as they are.").waitFor();
    assert.equal((await command(bridge, "safety_info")).ok.pending, null);

    // "No limit" removes the limit: a loosening like any other, so the
    // password and the wait, never "Saved. It applies now." with the old
    // limit kept.
    await limit.selectOption("No limit");
    await slvb.getByRole("button", { name: "Save" }).click();
    await slvb.getByRole("alert").filter({ hasText: "Making the limits looser needs your password." }).waitFor();
    assert.equal((await command(bridge, "safety_info")).ok.daily_limit, "100");
    await limit.selectOption("No limit");
    await slvb.getByLabel("Password").fill(NEW_PASSWORD);
    await slvb.getByRole("button", { name: "Save" }).click();
    await slvb.getByText(/^Saved\. Anything stricter applies now; the looser part takes effect on .+\. You can cancel it until then\.$/).waitFor();
    await slvb.getByText(/^Waiting to take effect on .+: sending limit No limit; large payments 100 SLVB or more\.$/).waitFor();
    const removal = (await command(bridge, "safety_info")).ok;
    assert.equal(removal.daily_limit, "100");
    assert.equal(removal.pending.daily_limit, null);
    assert.equal(removal.pending.large_send, "100");
    await slvb.getByRole("button", { name: "Cancel this change" }).click();
    await slvb.getByText("Cancelled. Your settings stay as they are.").waitFor();
    assert.equal((await command(bridge, "safety_info")).ok.pending, null);

    // Prices: stopping them waits a day and needs the password; keeping
    // them on ends the wait.
    const refusal = (await command(bridge, "set_price_feed", { on: false, password: null })).err;
    assert.equal(typeof refusal, "string");
    await page.getByRole("button", { name: "Stop fetching prices" }).click();
    await page.getByRole("alert").filter({ hasText: refusal }).waitFor();
    await page.locator(".prices").getByLabel("Password").fill(NEW_PASSWORD);
    await page.getByRole("button", { name: "Stop fetching prices" }).click();
    await page.getByText(/^Prices stop being fetched on .+\. You can turn them back on until then\.$/).waitFor();
    await page.getByText("If you did not ask for this, or someone told you to, keep them on.").waitFor();
    assert.notEqual((await command(bridge, "safety_info")).ok.usd.price_feed_off_at, null);
    await page.getByRole("button", { name: "Keep fetching prices" }).click();
    await page.getByText("Prices are fetched again.").waitFor();
    assert.equal((await command(bridge, "safety_info")).ok.usd.price_feed_off_at, null);
    await assertNothingSecretKept(page);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("shows a reset's pause of sending on Home as on Settings and the send form, with when it truly starts again", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    const base = (await command(bridge, "safety_info")).ok;
    const now = Math.floor(Date.now() / 1000);
    // The pause ends once both the clock and the SLVB blocks reach its end:
    // here one the clock has passed already, so sending waits for the
    // network's next block.
    let pausedUntil = now - 3600;
    await page.route("**/ipc/safety_info", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: { ...base, paused: true, paused_until: pausedUntil } }) }),
    );
    await page.getByRole("button", { name: "Home", exact: true }).click();
    const home = page.locator("section.home");
    await home.getByText("Sending is paused because the safety record was reset. It starts again with the network's next block.").waitFor();
    await shoot(page, "home-sending-paused");
    // An end still ahead shows as its time (Home asks again within 5 s),
    // and so in Settings.
    pausedUntil = now + 7200;
    await home.getByText(/^Sending is paused because the safety record was reset\. It starts again on .+\.$/).waitFor();
    await openSettings(page, "Spending safety");
    await page.getByText(/^Sending is paused because the safety record was reset\. It starts again on .+\.$/).waitFor();
    // The send form says the same.
    await page.getByRole("navigation").getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Send" }).click();
    const form = page.locator("form").filter({ has: page.getByRole("heading", { name: "Send money" }) });
    await form.getByText(/^Sending is paused because the safety record was reset\. It starts again on .+\.$/).waitFor();
    // No end yet: the wallet here has read every block of its node, so its
    // next pass sets the end a day from now, never "after it next catches
    // up".
    pausedUntil = null;
    const paused = form.getByTestId("sending-paused");
    const said = (end) => `Sending is paused because the safety record was reset. ${end} This happens when these wallet files are opened on another computer or by another user account, or when the safety record is lost, damaged or an older copy.`;
    await until("the pause without an end", async () => (await paused.innerText().catch(() => "")) === said("It starts again in about 24 hours."), 20);
    // A wallet still reading blocks gets its end a day after it catches up.
    await page.route("**/ipc/overview", async (route) => {
      const reply = await (await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } })).json();
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: { ...reply.ok, chain_height: reply.ok.wallet_height + 5 } }) });
    });
    await until("the pause of a wallet behind", async () => (await paused.innerText().catch(() => "")) === said("It starts again 24 hours after the wallet next catches up with the network."), 20);
    await page.unroute("**/ipc/overview");
    // Before the wallet's state is read, the pause says it is being checked,
    // in Russian too.
    const held = [];
    await page.route("**/ipc/overview", (route) => held.push(route));
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await home.getByText(said("It starts again 24 hours after the wallet has caught up with the network. The wallet is checking now.")).waitFor();
    const ru = await openPage(browser, bridge, { storage: { "solvenby.language": "ru" } });
    try {
      await ru.page.route("**/ipc/safety_info", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: { ...base, paused: true, paused_until: null } }) }),
      );
      const heldRu = [];
      await ru.page.route("**/ipc/overview", (route) => heldRu.push(route));
      const ruPaused = ru.page.locator("section.home").getByTestId("sending-paused");
      await ruPaused.getByText("Кошелёк сейчас это проверяет.").waitFor({ timeout: 20000 });
      await ru.page.unroute("**/ipc/overview");
      for (const r of heldRu.splice(0)) await r.fallback();
      await ruPaused.getByText("Она возобновится примерно через 24 часа.").waitFor({ timeout: 20000 });
      assert.deepEqual(ru.problems, []);
    } finally {
      await ru.context.close();
    }
    await page.unroute("**/ipc/overview");
    for (const r of held.splice(0)) await r.fallback();
    await home.getByText(said("It starts again in about 24 hours.")).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("names the network's two funds apart, the sidebar's the liquidity pool's total and Home's the dev fund's, in English and Russian", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    const figure = (p, label) => p.getByRole("region", { name: p === page ? "Wallet status" : "Состояние кошелька" }).locator("div", { has: p.getByText(label, { exact: true }) }).locator("dd").first();
    // The real reply first: the sidebar shows its pool figure.
    const real = (await command(bridge, "overview")).ok;
    await page.getByRole("heading", { name: "Home" }).waitFor();
    if (real.liquidity_pool_total !== null) await until("the real pool figure", async () => (await figure(page, "Network's liquidity pool").innerText()) === `${real.liquidity_pool_total} SLVB`, 20);
    // Two different totals: each screen shows its own fund's.
    const funds = async (p) =>
      p.route("**/ipc/overview", async (route) => {
        const reply = await (await route.fetch({ headers: { ...route.request().headers(), "x-solvenby-token": bridge.token } })).json();
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: { ...reply.ok, figures: "verified", dev_fund_total: "12", liquidity_pool_total: "7" } }) });
      });
    await funds(page);
    await setAdvanced(page, true);
    try {
      const details = page.locator("section.details-panel");
      await details.getByText("Network's dev fund total: 12 SLVB", { exact: true }).waitFor({ timeout: 20000 });
      await details.getByText("The dev fund and the liquidity pool are two separate funds of the network. Every block pays each of them the same 0.5%, so their totals are often equal.").waitFor();
      await until("the sidebar's pool figure", async () => (await figure(page, "Network's liquidity pool").innerText()) === "7 SLVB", 20);
      const ru = await openPage(browser, bridge, { storage: { "solvenby.language": "ru" } });
      try {
        await funds(ru.page);
        await ru.page.locator("section.details-panel").getByText("Всего в фонде разработки сети: 12 SLVB", { exact: true }).waitFor({ timeout: 20000 });
        await ru.page.locator("section.details-panel").getByText("Фонд разработки и пул ликвидности — два разных фонда сети.", { exact: false }).waitFor();
        await until("the Russian sidebar's pool figure", async () => (await figure(ru.page, "Пул ликвидности сети").innerText()) === "7 SLVB", 20);
        assert.deepEqual(ru.problems, []);
      } finally {
        await ru.context.close();
      }
    } finally {
      await setAdvanced(page, false);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("opens Settings at its top from a scrolled Home, and stays on Settings when its entry is pressed again", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await page.setViewportSize(SIZES.small);
    await page.getByRole("heading", { name: "Home" }).waitFor();
    // Home is taller than the small window: scrolled to its end.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await until("Home scrolled", () => page.evaluate(() => window.scrollY > 0), 10);
    const settings = page.getByRole("button", { name: "Settings", exact: true });
    await settings.click();
    const heading = page.getByRole("heading", { name: "Settings", level: 1 });
    await heading.waitFor();
    const top = async () => (await heading.boundingBox())?.y ?? -1;
    await until("the Settings heading in view", async () => {
      const y = await top();
      return y >= 0 && y < SIZES.small.height;
    }, 10);
    await settings.click();
    await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
    assert.equal(await heading.count(), 1, "pressing Settings again left Settings");
    await page.setViewportSize(SIZES.large);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("moves between its section tabs with the arrow keys, Home and End, one Tab stop for the row", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await openSettings(page);
    const tabs = page.locator("section.settings [role=tab]");
    const names = await tabs.allInnerTexts();
    const chosen = () => page.locator("section.settings [role=tab][aria-selected=true]").innerText();
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    // Only the chosen tab takes part in the Tab order.
    assert.deepEqual(await tabs.evaluateAll((all) => all.map((b) => b.tabIndex)), names.map((_, i) => (i === 0 ? 0 : -1)));
    await tabs.first().focus();
    const moves = [
      ["ArrowRight", names[1]],
      ["End", names.at(-1)],
      ["ArrowRight", names[0]],
      ["ArrowLeft", names.at(-1)],
      ["Home", names[0]],
    ];
    for (const [key, name] of moves) {
      await page.keyboard.press(key);
      assert.equal(await chosen(), name, key);
      assert.equal(await focused(), name, key);
    }
    await page.keyboard.press("ArrowRight");
    await page.locator("#settings-panel").getByRole("heading", { name: /spending/i }).first().waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("has only the chosen tab control its panel, so a focus in the panel reads one tab as selected, in English and after a change to Russian", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    // Each tab row: the chosen tab alone is selected and names the panel;
    // a screen reader calls every tab whose panel holds the focus selected.
    const oneChosen = async (row, name, where) => {
      const tabs = await page.locator(`${row} [role=tab]`).evaluateAll((all) =>
        all.map((b) => ({ text: b.textContent, selected: b.getAttribute("aria-selected"), controls: b.getAttribute("aria-controls") })));
      const panel = await page.locator(`${row} ~ [role=tabpanel]`).getAttribute("id");
      assert.deepEqual(tabs.filter((t) => t.selected === "true").map((t) => t.text), [name], where);
      assert.deepEqual(tabs.filter((t) => t.controls !== null).map((t) => [t.text, t.controls]), [[name, panel]], where);
      assert.ok(await page.evaluate((id) => document.getElementById(id)?.contains(document.activeElement) ?? false, panel), `${where}: the focus is in the panel`);
    };
    await openSettings(page, "Display");
    const language = page.locator("#settings-panel select").filter({ has: page.locator("option[value=ru]") });
    await language.focus();
    await oneChosen("section.settings .settings-tabs", "Display", "English Settings");
    await language.selectOption("ru");
    await page.getByRole("heading", { name: "Настройки", level: 1 }).waitFor();
    await oneChosen("section.settings .settings-tabs", "Отображение", "Russian Settings after the change");

    await page.getByRole("navigation").getByRole("button", { name: /^Отправить и получить/ }).click();
    await page.getByRole("heading", { name: "Отправить и получить", level: 1 }).waitFor();
    await page.locator("#subtab-panel input").first().focus();
    await oneChosen("section.send-receive .subtabs", "Отправить", "Russian Send");
    await page.getByRole("tab", { name: "Получить" }).click();
    await page.locator("#subtab-panel button, #subtab-panel input").first().focus();
    await oneChosen("section.send-receive .subtabs", "Получить", "Russian Receive");
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("puts the shown preferences back with the program's sentence when saving them fails", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await openSettings(page, "Display");
    const theme = page.getByLabel("Theme");
    assert.equal(await theme.inputValue(), "system");
    // The program refuses the save with its sentence.
    const refusal = "Could not save your preferences.";
    await page.route("**/ipc/set_preferences", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ err: refusal }) }));
    await theme.selectOption("dark");
    await page.getByRole("alert").filter({ hasText: refusal }).waitFor();
    assert.equal(await theme.inputValue(), "system");
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), null);
    await page.getByRole("tab", { name: "Notifications" }).click();
    const amounts = page.getByLabel("Show amounts in notifications (they can appear on a locked screen)");
    const before = await amounts.isChecked();
    await amounts.click();
    await page.getByRole("alert").filter({ hasText: refusal }).waitFor();
    assert.equal(await amounts.isChecked(), before);
    await shootBoth(page, "notifications-refused");
    // The sidebar's switches put back the same way, with the line at the top.
    await page.getByRole("button", { name: "Dark mode" }).click();
    await page.locator("#root > p[role=alert]").filter({ hasText: refusal }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), null);
    await page.getByRole("button", { name: "Dark mode" }).waitFor();
    // The security box can't be unticked.
    const security = page.getByLabel("Security: scheduled payments ready, safety-setting changes, paused sending (always on)");
    assert.equal(await security.isChecked(), true);
    assert.equal(await security.isDisabled(), true);
    // Saving works again: the change stays, the line goes, the program has it.
    await page.unroute("**/ipc/set_preferences");
    await amounts.click();
    await until("the saved switch", async () => (await command(bridge, "status")).ok.preferences.notify_amounts === !before);
    assert.equal(await amounts.isChecked(), !before);
    // The page hears the save's answer a moment after the program has it.
    await until("the refusal lines gone", async () => (await page.getByRole("alert").filter({ hasText: refusal }).count()) === 0, 30);
    await page.getByRole("tab", { name: "Display" }).click();
    await page.getByLabel("Theme").selectOption("dark");
    await until("the dark theme", async () => (await page.evaluate(() => document.documentElement.getAttribute("data-theme"))) === "dark");
    await shootBoth(page, "display-dark");
    await page.getByLabel("Theme").selectOption("system");
    await until("the saved theme", async () => (await command(bridge, "status")).ok.preferences.theme === "system");
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("saves the connection settings as typed and allows the restart only once they are saved", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    await openSettings(page, "Connection");
    await page.getByText("To see or change how it connects, turn on Advanced mode.").waitFor();
    await page.getByTestId("connection-line").filter({ hasText: /Not connected right now|Connected to/ }).waitFor();
    await shootBoth(page, "connection-simple");
    await page.getByRole("button", { name: "Turn on Advanced mode" }).click();
    await page.getByText("Running now: light mode, using other people's nodes.").waitFor();
    // Light mode, as the bridge runs, with a list of nodes.
    const restart = page.getByRole("button", { name: "Restart now" });
    await page.getByLabel("Light mode: starts quickly and uses little disk space, using other people's nodes").check();
    const nodes = page.getByLabel("Nodes to use");
    // This network has no built-in seed nodes: with none listed the page
    // asks for one, and the line goes once one is typed.
    const noSeeds = page.getByText("This network has no built-in seed nodes: add at least one node above so the app can connect.");
    await nodes.fill(" \n ");
    await noSeeds.waitFor();
    await nodes.fill("  203.0.113.7:39333 \n\n\t\n10.0.0.2:39333  ");
    await noSeeds.waitFor({ state: "detached" });
    assert.equal(await restart.isDisabled(), true);
    await page.getByText("Save your changes first: a restart uses what is saved.").waitFor();
    await page.getByRole("button", { name: "Save connection settings" }).click();
    await page.getByText("Saved. The node list is used after a restart. Your wallet is locked first; your money is not affected.").waitFor();
    let saved = (await command(bridge, "connection_settings")).ok;
    assert.deepEqual(saved.nodes, ["203.0.113.7:39333", "10.0.0.2:39333"]);
    assert.equal(saved.mode, "light");
    assert.equal(await restart.isDisabled(), false);

    // Full node, with the router's port left alone: sent as upnp_off.
    await page.getByLabel("Full node on this computer (recommended): checks every block itself").check();
    // Without built-in seed nodes the list isn't optional in full mode either.
    await page.getByLabel("Nodes to use").waitFor();
    assert.equal(await page.getByLabel("Nodes to connect to (optional)").count(), 0);
    const upnp = page.getByLabel("Open a port on my router automatically (UPnP)");
    assert.equal(await upnp.isChecked(), !saved.upnp_off);
    if (await upnp.isChecked()) await upnp.uncheck();
    assert.equal(await restart.isDisabled(), true);
    await shootBoth(page, "connection-full");
    await page.getByRole("button", { name: "Save connection settings" }).click();
    await page.getByText("Saved. Full-node mode starts after a restart. Your wallet is locked first; your money is not affected.").waitFor();
    saved = (await command(bridge, "connection_settings")).ok;
    assert.equal(saved.mode, "full");
    assert.equal(saved.upnp_off, true);
    assert.deepEqual(saved.nodes, ["203.0.113.7:39333", "10.0.0.2:39333"]);
    assert.equal(await restart.isDisabled(), false);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("finds a signed update on the update host, makes it ready, and shows a failed install as the program says", async () => {
    const release = "x".repeat(RELEASE_SIZE);
    const manifest = {
      version: "0.3.0",
      notes: HOSTILE_NOTES,
      platforms: { "linux-x86_64": { url: host.url(`/bytes/${RELEASE_SIZE}`), signature: signer.sign(release, "version:0.3.0") } },
    };
    await host.answer("/testnet/latest.json", 200, JSON.stringify(manifest));
    const { page, context, problems } = await openPage(browser, bridge);
    page.on("dialog", (d) => {
      problems.push(`dialog: ${d.message()}`);
      void d.dismiss();
    });
    await openSettings(page, "About & updates");
    await page.getByText("Solvenby 0.2.4 · test network").waitFor();
    await page.getByText("Up to date. Not checked yet.").waitFor();
    const auto = page.getByLabel("Check for updates automatically");
    const autoBefore = await auto.isChecked();
    await auto.click();
    await until("the automatic check saved", async () => (await command(bridge, "update_status")).ok.auto_check === !autoBefore);
    await until("the box showing the choice", async () => (await auto.isChecked()) === !autoBefore, 10);

    await page.getByRole("button", { name: "Check now" }).click();
    await page.getByText("Version 0.3.0 is ready. Signed by the Solvenby team · signature checked ✓").waitFor({ timeout: 60_000 });
    await page.getByRole("heading", { name: "What's new in 0.3.0" }).waitFor();
    // The notes as the program passes them on, markup included, shown as text.
    const notes = (await command(bridge, "update_status")).ok.available.notes;
    assert.ok(notes.includes("<img src=x onerror=alert('owned')>"), notes);
    assert.equal(await page.locator(".release-notes p").innerText(), notes);
    assert.equal(await page.locator(".release-notes img, .release-notes b").count(), 0);
    await shootBoth(page, "update-ready");

    await page.getByRole("button", { name: "Update now" }).click();
    const dialog = page.getByRole("dialog", { name: "Update to Solvenby 0.3.0?" });
    await dialog.waitFor();
    // The question has the focus; Escape closes it and the focus goes back.
    assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true);
    await page.keyboard.press("Escape");
    assert.equal(await dialog.count(), 0);
    await until("the focus back on Update now", () => page.getByRole("button", { name: "Update now" }).evaluate((b) => b === document.activeElement));
    await page.getByRole("button", { name: "Update now" }).click();
    await dialog.waitFor();
    const status = (await command(bridge, "update_status")).ok;
    assert.equal(status.downloaded, true);
    await dialog.getByText(status.install_note).waitFor();
    await dialog.getByRole("button", { name: "Not now" }).click();
    assert.equal(await dialog.count(), 0);

    // The held file is no program of this system: the install fails with
    // the program's sentence and the update stays ready.
    await page.getByRole("button", { name: "Update now" }).click();
    await dialog.getByRole("button", { name: "Update and restart" }).click();
    await dialog.getByRole("alert").filter({ hasText: "The update couldn't be installed. Your wallet is untouched." }).waitFor();
    await shootBoth(page, "update-failed");
    assert.equal((await command(bridge, "update_status")).ok.downloaded, true);
    // The install locked the wallet first; open it again for whatever follows.
    assert.deepEqual(await command(bridge, "unlock", { password: NEW_PASSWORD }), { ok: null });
    await assertNothingSecretKept(page);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the connection choice before a wallet exists", () => {
  let bridge;
  let browser;
  before(async () => {
    bridge = await startBridge();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("shows the connection form, saves it, and the welcome screen follows the mode saved", async () => {
    const running = (await command(bridge, "status")).ok.mode;
    const other = running === "light" ? "full" : "light";
    const savedNote = { light: "Light mode is saved and starts after a restart.", full: "Full-node mode is saved and starts after a restart." };
    const label = {
      full: "Full node on this computer (recommended): checks every block itself",
      light: "Light mode: starts quickly and uses little disk space, using other people's nodes",
    };
    const { page, context, problems } = await openPage(browser, bridge);
    await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
    for (const mode of [other, running]) {
      await page.getByRole("button", { name: "Change how it connects" }).click();
      await page.getByRole("heading", { name: "How this app connects" }).waitFor();
      await page.getByLabel(label[mode]).check();
      await page.getByLabel(/^Nodes to (use|connect to)/).fill(" 198.51.100.4:39333 \n");
      await page.getByRole("button", { name: "Save connection settings" }).click();
      await page.getByText(/^Saved\. /).waitFor();
      // No wallet exists yet, so none is locked at the restart.
      assert.doesNotMatch(await page.getByText(/^Saved\. /).innerText(), /locked/);
      if (mode === other) await shootBoth(page, "wizard-connection");
      const now = (await command(bridge, "connection_settings")).ok;
      assert.equal(now.mode, mode);
      assert.deepEqual(now.nodes, ["198.51.100.4:39333"]);
      await page.getByRole("button", { name: "Back" }).click();
      await page.getByRole("heading", { name: "Welcome to Solvenby" }).waitFor();
      // A saved mode other than the running one is told; the running one is not.
      if (mode === other) await page.getByText(savedNote[other]).waitFor();
      else await until("the note gone", async () => (await page.getByText(savedNote[other]).count()) === 0, 10);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("a cancelled approval of the connection settings", () => {
  let bridge;
  let browser;
  before(async () => {
    bridge = await startBridge({ SOLVENBY_TEST_APPROVE: "no" });
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("tells the pause that follows in the page's language, until when, and drops it once it ends", async () => {
    const { page, context, problems } = await openPage(browser, bridge, { storage: { "solvenby.language": "es" } });
    await page.getByRole("button", { name: "Cambiar cómo se conecta" }).click();
    await page.getByLabel(/^Nodos /).fill("198.51.100.4:39333");
    const save = page.getByRole("button", { name: "Guardar los ajustes de conexión" });
    await save.click();
    await page.getByRole("alert").waitFor();
    await save.click();
    // A wait, told to the second; once it is over the window opens by
    // itself and its answer (a no) is told.
    const pause = page.getByRole("status").filter({ hasText: /^Cancelaste la última aprobación, así que una nueva puede abrirse a partir de las \d{1,2}:\d\d:\d\d\. Entonces se abre sola/ });
    await pause.waitFor();
    await until("the pause's line gone once it ended", async () => (await pause.count()) === 0, 10);
    await page.getByRole("alert").waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });
});
