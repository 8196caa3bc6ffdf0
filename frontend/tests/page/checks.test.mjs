// The page checks of the harness on small pages made for them: each fault
// they are meant to find is found, and what is laid out that way on purpose
// (a visually hidden name, a folded note with its open button, a wrapped
// inline run beside its neighbour) is not taken for one. And the harness's
// way to the bridge: a command a test's route was answering when the test
// took the route away still reaches a stand-in bridge with its token.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { axeViolations, formatProblemsOf, launch, layoutProblems, openPage, textProblems } from "./harness.mjs";

const page = (body, lang = "en") =>
  `<!doctype html><html lang="${lang}"><head><title>t</title><style>body{margin:0;font:16px sans-serif}</style></head><body><main>${body}</main></body></html>`;

const LAYOUT = [
  ["a clean column", `<p>One</p><p>Two</p>`, []],
  ["a page wider than the window", `<div style="width:3000px">wide</div>`, [/^the page scrolls sideways$/]],
  ["a container that scrolls sideways", `<div style="width:100px;overflow-x:auto"><span style="white-space:nowrap">a line much longer than one hundred pixels</span></div>`, [/^<div> .* scrolls sideways$/]],
  ["text cut off at the side", `<p style="width:60px;overflow:hidden;white-space:nowrap">a line much longer than sixty pixels</p>`, [/has its text cut off at the side$/]],
  ["text cut off below", `<p style="width:80px;height:20px;overflow:hidden">words that wrap onto many lines in a narrow box</p>`, [/has its text cut off below$/]],
  ["siblings over each other", `<div style="height:40px">first</div><div style="height:40px;margin-top:-30px">second</div>`, [/^<div> "first" overlaps <div> "second"$/]],
  ["a placeholder wider than its box", `<input style="width:80px" placeholder="a hint far too long for the box">`, [/has its placeholder "a hint far too long for the box" cut off$/]],
  ["a placeholder hidden by a value", `<input style="width:80px" placeholder="a hint far too long for the box" value="x">`, []],
  [
    "a visually hidden name",
    `<span style="position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap">a name read out only</span><p>shown</p>`,
    [],
  ],
  ["a folded note beside its open button", `<div><p style="width:60px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">a note folded to one line</p><button aria-expanded="false">More</button></div>`, []],
  ["inline words wrapping beside a neighbour", `<p style="width:120px"><span>a few words that wrap</span> <strong>next</strong></p>`, []],
];

const TEXTS = [
  ["filled texts", `<p>Send 2 SLVB</p>`, "en", []],
  ["a placeholder left in the text", `<p>Send {amount} SLVB</p>`, "en", [/^unfilled placeholder \{amount\}/]],
  ["a placeholder left in a name", `<button aria-label="Copy {1}">Copy</button>`, "en", [/^unfilled placeholder \{1\}/]],
  ["a key shown in place of its text", `<p>main.send.reviewTitle</p>`, "en", [/^string key main\.send\.reviewTitle shown as text$/]],
  ["a key of the tree with one dot", `<p>common.back</p>`, "en", [/^string key common\.back shown as text$/]],
  ["a file name with a group's name", `<p>Saved to settings.json</p>`, "en", []],
  ["the document in another language", `<p>Hola</p>`, "es", [/^the page's language is "en", not "es"$/]],
];

const FORMATS = [
  // what, language, text, faults
  ["an English date and clock in Spanish", "es", "Enviado el Mar 8, 2026, 2:05 PM", [/^an English date "Mar 8"/, /^a 12-hour clock "2:05 PM"/]],
  ["the language's own date and clock", "es", "Enviado el 8 mar 2026, 14:05", []],
  ["a Russian date and time", "ru", "8 мар. 2026 г., 14:05", []],
  ["a Chinese date", "zh-CN", "2026年3月8日 14:05", []],
  ["a numeric date with the month first", "pt-BR", "em 3/28/2026", [/^a date with the month first "3\/28\/2026"/]],
  ["a numeric date with the day first", "pt-BR", "em 28/3/2026", []],
  ["a percentage with a point in Russian", "ru", "Ставка 12.5% в год", [/^a number with "\." before its fraction "12\.5%"/]],
  ["a hash rate with a point in Spanish", "es", "12.3 kH/s", [/^a number with "\." before its fraction "12\.3 kH\/s"/]],
  ["the language's own percentage", "ru", "Ставка 12,5% в год", []],
  ["a percentage with a point in Chinese, whose sign it is", "zh-CN", "年化 12.5%", []],
  ["coin amounts and heights, one form in every language", "ru", "Отправить 1,234.50 SLVB · #1,234 · 0.00000001 BTC", []],
  ["anything in English", "en", "Sent Mar 8, 2026, 2:05 PM · 12.5%", []],
];

const AXE = [
  ["named controls with enough contrast", `<label>Name <input></label><button>Send</button>`, []],
  ["a button without a name", `<button></button>`, [/^button-name \(critical\)/]],
  ["a field without a label", `<input>`, [/^label \(critical\)/]],
  ["text below 4.5:1", `<p style="color:#8a8a8a;background:#fff">faint words</p>`, [/^color-contrast \(serious\)/]],
];

describe("the page checks", () => {
  let browser;
  let tab;
  before(async () => {
    browser = await launch();
    tab = await browser.newPage({ viewport: { width: 640, height: 560 } });
  });
  after(async () => browser?.close());

  const matches = (got, want) => got.length === want.length && want.every((w) => got.some((g) => w.test(g)));

  it("find the layout faults and only those", async () => {
    for (const [what, body, want] of LAYOUT) {
      await tab.setContent(page(body));
      const got = await layoutProblems(tab);
      assert.ok(matches(got, want), `${what}: ${JSON.stringify(got)}`);
    }
  });

  it("find keys and placeholders shown as text, and the wrong document language", async () => {
    for (const [what, body, code, want] of TEXTS) {
      await tab.setContent(page(body));
      const got = await textProblems(tab, code);
      assert.ok(matches(got, want), `${what}: ${JSON.stringify(got)}`);
    }
  });

  it("find numbers and dates written the English way in another language", () => {
    for (const [what, code, text, want] of FORMATS) {
      const got = formatProblemsOf([text], code);
      assert.ok(matches(got, want), `${what}: ${JSON.stringify(got)}`);
    }
  });

  it("fail on axe's serious and critical violations", async () => {
    for (const [what, body, want] of AXE) {
      await tab.setContent(page(body));
      const got = await axeViolations(tab);
      assert.ok(matches(got, want), `${what}: ${JSON.stringify(got)}`);
    }
  });
});

describe("the harness's way to the bridge", () => {
  let browser;
  let server;
  const refused = [];
  const bridge = { token: "t0ken" };
  before(async () => {
    // A stand-in bridge: a command with the token gets an answer, anything
    // else is refused as the test bridge refuses it.
    server = createServer((req, res) => {
      req.resume();
      req.on("end", () => {
        const ok = req.method === "POST" && req.url.startsWith("/ipc/") && req.headers["x-solvenby-token"] === bridge.token;
        if (!ok) refused.push(`${req.method} ${req.url}`);
        res.writeHead(ok ? 200 : 403, { "content-type": "application/json" });
        res.end(JSON.stringify({ err: ok ? "the stand-in bridge" : "refused: no token" }));
      });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    bridge.origin = `http://127.0.0.1:${server.address().port}`;
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await new Promise((resolve) => server?.close(resolve));
  });

  it("sends a command with its token when the route answering it was taken away", async () => {
    const { page, context, problems } = await openPage(browser, bridge);
    try {
      for (let i = 0; i < 3; i++) {
        // The page's only route of the test holds the command until the
        // test has taken it away.
        let held;
        const holding = new Promise((resolve) => (held = resolve));
        let release;
        const released = new Promise((resolve) => (release = resolve));
        await page.route("**/ipc/held", async (route) => {
          held();
          await released;
          await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: "the route" }) }).catch(() => undefined);
        });
        const answer = page.evaluate(() => window.solvenby.post({ cmd: "held", args: "{}" }));
        await holding;
        await page.unroute("**/ipc/held");
        release();
        assert.match(await answer, /the route|the stand-in bridge/);
      }
      assert.deepEqual(refused, []);
      assert.deepEqual(problems.filter((p) => p.includes("Failed to load resource")), []);
    } finally {
      await context.close();
    }
  });
});
