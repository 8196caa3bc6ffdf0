// The page's own look as the browser computes it: checkboxes, radios, groups,
// selects and the setup's progress bar drawn in the page's colours in both
// themes, never the browser's; the keyboard's focus as a ring that stands out
// from what is behind it; one text face in all five languages, the same
// weights in every script, drawn from the faces the style sheet names; and
// the code face only for amounts, addresses, ids, hashes and keys (the
// buttons beside an id are text).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { LANGUAGE_CODES, THEMES, command, launch, openPage, shoot, showTheme, startBridge, startNode, tabTo, tellPageOnFailure, until } from "./harness.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";

// The root's custom property `name` as the colour the browser computes for it.
const colourOf = (page, name) =>
  page.evaluate((n) => {
    const probe = document.createElement("span");
    probe.style.color = `var(${n})`;
    document.body.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  }, name);

// The contrast ratio of two computed "rgb(r, g, b)" colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, b2] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The computed style properties `props` of the first element `selector`
// matches (with `pseudo`, of its pseudo-element).
const styleOf = (page, selector, props, pseudo = null) =>
  page.locator(selector).first().evaluate((el, [ps, pe]) => {
    const s = getComputedStyle(el, pe);
    return Object.fromEntries(ps.map((p) => [p, s.getPropertyValue(p)]));
  }, [props, pseudo]);

const isCode = (family) => /mono|monospace/i.test(family);

// Whether Debian's CJK faces are installed: without them the page's Chinese
// and Cyrillic fall to whatever the system has, which is not the page's look.
const hasCjkFaces = (() => {
  try {
    return execFileSync("fc-list", [":family=Noto Sans CJK SC", "family"], { encoding: "utf8" }).trim() !== "";
  } catch {
    return false;
  }
})();

describe("the page's look", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  tellPageOnFailure(() => page);
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-look-"));
    node = await startNode(join(folder, "peer"));
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    page.setDefaultTimeout(30000);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("draws the restore screen's select and the first choices' controls in its own colours", async () => {
    await page.getByRole("button", { name: "I already have recovery words" }).click();
    await page.getByRole("heading", { name: "Restore your wallet" }).waitFor();
    const select = await styleOf(page, ".wizard-card select", ["appearance", "border-top-color", "background-image"]);
    assert.equal(select.appearance, "none", "the select is the page's own");
    assert.match(select["background-image"], /linear-gradient/, "the select draws its own arrow");
    await page.getByLabel("Word 1", { exact: true }).evaluate((input, text) => {
      const data = new DataTransfer();
      data.setData("text", text);
      input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, WORDS);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByLabel("Choose a password").fill(PASSWORD);
    await page.getByLabel("Type the password again").fill(PASSWORD);
    await page.getByRole("button", { name: "Restore wallet" }).click();
    await page.getByRole("heading", { name: "A few choices" }).waitFor();

    for (const theme of THEMES) {
      const restore = await showTheme(page, theme);
      const [muted, line, accent, card] = [await colourOf(page, "--muted"), await colourOf(page, "--line"), await colourOf(page, "--accent"), await colourOf(page, "--card")];
      for (const type of ["radio", "checkbox"]) {
        const off = await styleOf(page, `.wizard-card input[type=${type}]:not(:checked)`, ["appearance", "border-top-color", "border-top-width", "background-color", "border-top-left-radius"]);
        assert.equal(off.appearance, "none", `the ${type} is the page's own (${theme})`);
        assert.equal(off["border-top-color"], muted, `an unchosen ${type} is ringed in the muted colour (${theme})`);
        assert.equal(off["background-color"], card, `an unchosen ${type} is the card's colour inside (${theme})`);
        assert.ok(contrast(muted, card) >= 3, `an unchosen ${type} stands out from its card (${theme})`);
      }
      const radio = await styleOf(page, ".wizard-card input[type=radio]:checked", ["background-color", "border-top-left-radius"]);
      assert.equal(radio["background-color"], accent, `a chosen radio is filled with the accent (${theme})`);
      assert.equal(radio["border-top-left-radius"], "50%", "a radio is round");
      const dot = await styleOf(page, ".wizard-card input[type=radio]:checked", ["visibility", "content"], "::before");
      assert.equal(dot.visibility, "visible", `a chosen radio shows its dot (${theme})`);
      const box = page.locator(".wizard-card input[type=checkbox]").first();
      await box.check();
      assert.equal((await styleOf(page, ".wizard-card input[type=checkbox]:checked", ["background-color"]))["background-color"], accent, `a ticked box is filled with the accent (${theme})`);
      assert.equal((await styleOf(page, ".wizard-card input[type=checkbox]:checked", ["visibility"], "::before")).visibility, "visible", `a ticked box shows its tick (${theme})`);
      await box.uncheck();

      const group = await styleOf(page, ".wizard-card fieldset", ["border-top-style", "border-top-color", "border-top-left-radius"]);
      assert.equal(group["border-top-style"], "solid", `a group is not the browser's grooved frame (${theme})`);
      assert.equal(group["border-top-color"], line, `a group's frame is the cards' line (${theme})`);
      assert.notEqual(group["border-top-left-radius"], "0px", "a group has the cards' rounded corners");
      assert.equal((await styleOf(page, ".wizard-card legend", ["font-weight"]))["font-weight"], "700", "a group's name is bold");

      const bar = await styleOf(page, ".wizard-header progress", ["appearance", "border-top-left-radius"]);
      assert.equal(bar.appearance, "none", `the progress bar is the page's own (${theme})`);
      assert.notEqual(bar["border-top-left-radius"], "0px", "the progress bar is rounded");
      await shoot(page, `look-choices-${theme}`);
      await restore();
    }
  });

  it("shows the keyboard's focus as a ring that stands out in each theme, and none after a click", async () => {
    for (const theme of THEMES) {
      const restore = await showTheme(page, theme);
      const bg = await colourOf(page, "--bg");
      const focus = await colourOf(page, "--focus");
      for (const target of [page.locator(".wizard-card input[type=radio]").first(), page.locator(".wizard-card input[type=checkbox]").first(), page.getByRole("button", { name: "Finish" })]) {
        await page.locator(".wizard-card h1").click();
        await tabTo(page, target);
        const ring = await target.evaluate((el) => {
          const s = getComputedStyle(el);
          return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), colour: s.outlineColor, offset: parseFloat(s.outlineOffset) };
        });
        assert.equal(ring.style, "solid", `the focus ring is the page's own (${theme})`);
        assert.ok(ring.width >= 2, `the focus ring is at least 2 pixels wide (${theme}): ${ring.width}`);
        assert.equal(ring.colour, focus, `the focus ring has the focus colour (${theme})`);
        assert.ok(contrast(ring.colour, bg) >= 3, `the focus ring stands out from the page (${theme})`);
      }
      await restore();
    }
    const finish = page.getByRole("button", { name: "Finish" });
    await finish.evaluate((el) => el.blur());
    await page.getByRole("button", { name: "Finish" }).hover();
    await page.mouse.down();
    const clicked = await finish.evaluate((el) => ({ focused: el === document.activeElement, style: getComputedStyle(el).outlineStyle }));
    await page.mouse.move(0, 0);
    await page.mouse.up();
    assert.deepEqual(clicked, { focused: true, style: "none" }, "a button pressed with the mouse shows no ring");
  });

  it("uses one text face in every language, in the same weights, from the faces it names", async () => {
    const cdp = await context.newCDPSession(page);
    const seenBefore = problems.length;
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    let family = null;
    try {
      for (const code of LANGUAGE_CODES) {
        await page.evaluate((c) => window.localStorage.setItem("solvenby.language", c), code);
        await page.reload();
        await until(`the page in ${code}`, () => page.evaluate((c) => document.documentElement.lang === c && document.querySelector(".wizard-card h1") !== null, code));
        await page.evaluate(() => document.fonts.ready);
        const seen = await page.evaluate(() => {
          const els = [...document.body.querySelectorAll("*")].filter((el) => el.getClientRects().length > 0 && !(el instanceof SVGElement));
          const text = els.filter((el) => !el.closest(".mono"));
          return {
            families: [...new Set([document.body, ...text].map((el) => getComputedStyle(el).fontFamily))],
            weights: [...new Set(els.map((el) => getComputedStyle(el).fontWeight))],
          };
        });
        assert.equal(seen.families.length, 1, `one text face on the page in ${code}: ${seen.families.join(" | ")}`);
        family ??= seen.families[0];
        assert.equal(seen.families[0], family, `the same text face in ${code} as in English`);
        assert.ok(!isCode(family), `the text face is not a code face: ${family}`);
        assert.deepEqual(seen.weights.filter((w) => w !== "400" && w !== "700"), [], `text in ${code} only in the weights every script has`);
        if (!hasCjkFaces) continue;
        // The faces the browser drew the heading, the names of the choices
        // and the button with: each one the style sheet names, never a
        // system fallback of another design.
        const named = family.split(",").map((f) => f.trim().replace(/^"|"$/g, ""));
        const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
        for (const selector of [".wizard-card h1", ".wizard-card legend", ".wizard-card label.check", ".wizard-card button"]) {
          const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
          for (const nodeId of nodeIds) {
            const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
            for (const f of fonts) {
              assert.ok(f.isCustomFont || named.includes(f.familyName), `${selector} in ${code} drawn in ${f.familyName}, a face the page does not name (${family})`);
            }
          }
        }
      }
    } finally {
      await page.evaluate(() => window.localStorage.setItem("solvenby.language", "en"));
      await page.reload();
      await page.getByRole("heading", { name: "A few choices" }).waitFor();
      await cdp.detach();
      // DevTools reads the style sheet again for its CSS domain, straight
      // from the bridge, which refuses it: that refusal is the tool's.
      const refused = "console error: Failed to load resource: the server responded with a status of 403 (Forbidden)";
      for (let i = problems.length - 1; i >= seenBefore; i--) if (problems[i].startsWith(refused)) problems.splice(i, 1);
    }
  });

  it("shows the balance and the id in the code face, and the buttons beside an id as text", async () => {
    await page.getByRole("button", { name: "Finish" }).click();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    const balance = page.getByTestId("spendable").locator(".amount");
    await balance.waitFor();
    const shown = await balance.evaluate((el) => ({ family: getComputedStyle(el).fontFamily, figures: getComputedStyle(el).fontVariantNumeric }));
    assert.ok(isCode(shown.family), `the balance is in the code face: ${shown.family}`);
    assert.equal(shown.figures, "tabular-nums", "the balance's figures are of one width");

    await page.getByRole("button", { name: /^Send and receive/ }).click();
    await page.getByRole("tab", { name: "Receive" }).click();
    const address = await page.getByTestId("receive-address").innerText();
    assert.ok(isCode(await page.getByTestId("receive-address").evaluate((el) => getComputedStyle(el).fontFamily)), "the address is in the code face");
    await node.ask(`generatetoaddress 101 ${address}`);
    await page.locator(".sidebar .check.mode input").check();
    await page.getByRole("button", { name: "Home", exact: true }).click();
    const row = page.locator(".history .row").first();
    await row.waitFor({ timeout: 150000 });
    await row.click();
    const copy = page.getByRole("button", { name: "Copy ID" });
    await copy.waitFor();
    const [button, id] = await copy.evaluate((el) => [getComputedStyle(el).fontFamily, getComputedStyle(el.parentElement.querySelector(".mono")).fontFamily]);
    assert.ok(!isCode(button), `"Copy ID" is text: ${button}`);
    assert.ok(isCode(id), `the transaction id is in the code face: ${id}`);
    const weights = await page.evaluate(() => [...new Set([...document.body.querySelectorAll("*")].map((el) => getComputedStyle(el).fontWeight))]);
    assert.deepEqual(weights.filter((w) => w !== "400" && w !== "700"), [], "the main view's text only in the weights every script has");
    await shoot(page, "look-details");
    assert.deepEqual(problems, []);
  });
});
