// The page tests' harness: solvenby_test_bridge started as a program (its
// port, token and data folder read from its first line), Debian's chromium driven by
// playwright-core, and the built page served to it from the page folder
// under the program's content policy, at the bridge's own origin, so that
// the page's commands reach the bridge as same-origin requests. The page
// gets the window's channel `window.solvenby.post` from an init script, as
// the program's window gives it; the token is added to each command on its
// way out and never enters the page. Any page error, console error or
// policy violation fails the test.
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { afterEach } from "node:test";
import { chromium } from "playwright-core";

export const PAGE_DIR = process.env.SOLVENBY_PAGE_DIR;
// The source tree (the project's own test helpers are run from it).
const SOURCE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const SHOTS = process.env.SOLVENBY_SHOTS ?? "/tmp/solvenby-shots";
export const SIZES = { large: { width: 960, height: 720 }, small: { width: 640, height: 560 } };

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".txt": "text/plain",
};

// The policy the program sends with its page: our own files, data: pictures,
// and no script but the bundle (by its hash).
export function pagePolicy() {
  const assets = readdirSync(join(PAGE_DIR, "assets"));
  const hashes = assets
    .filter((f) => f.endsWith(".js"))
    .map((f) => `'sha256-${createHash("sha256").update(readFileSync(join(PAGE_DIR, "assets", f))).digest("base64")}'`);
  return `default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; script-src 'self' ${hashes.join(" ")}`;
}

// spawn(), through solvenby_test_tie when the test's launcher names it
// (SOLVENBY_TEST_TIE): the child and what it starts die with this process,
// however that ends.
export function spawnTied(program, args, options = {}) {
  const tie = process.env.SOLVENBY_TEST_TIE;
  if (!tie) return spawn(program, args, options);
  return spawn(tie, [program, ...args], { ...options, env: { ...(options.env ?? process.env), SOLVENBY_TIE_PARENT: String(process.pid) } });
}

export async function startBridge(env = {}) {
  const program = process.env.SOLVENBY_TEST_BRIDGE;
  const child = spawnTied(program, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, SOLVENBY_TEST_APPROVE: "yes", ...env } });
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    rl.once("line", (l) => {
      rl.close();
      resolve(l);
    });
    child.once("exit", (code) => reject(new Error(`the test bridge ended with ${code}`)));
  });
  const [word1, port, word2, token, word3] = line.split(" ");
  if (word1 !== "port" || word2 !== "token" || word3 !== "folder") throw new Error(`the test bridge said ${line}`);
  return {
    port: Number(port),
    token,
    // The bridge's data folder, with its diag.log.
    folder: line.slice(line.indexOf(" folder ") + " folder ".length),
    origin: `http://127.0.0.1:${port}`,
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

// One browser per test file.
export async function launch() {
  const args = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
}

// A page at the bridge's origin showing the built page, with the problems it
// reports collected in `problems`.
export async function openPage(browser, bridge, { size = SIZES.large, locale = "en-US", timezoneId = "UTC", storage } = {}) {
  const context = await browser.newContext({ viewport: size, locale, timezoneId, colorScheme: "light" });
  const policy = pagePolicy();
  const problems = [];
  await context.route(`${bridge.origin}/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    if (request.method() === "POST" && url.pathname.startsWith("/ipc/")) {
      await route.continue({ headers: { ...request.headers(), "x-solvenby-token": bridge.token } });
      return;
    }
    let path = normalize(decodeURIComponent(url.pathname));
    if (path === "/" || !existsSync(join(PAGE_DIR, path)) || path.includes("..")) path = "/index.html";
    const headers = { "content-type": TYPES[extname(path)] ?? "application/octet-stream" };
    if (path.endsWith(".html")) headers["content-security-policy"] = policy;
    await route.fulfill({ status: 200, headers, body: readFileSync(join(PAGE_DIR, path)) });
  });
  // Nothing else may be fetched: any other origin is a fault.
  await context.route((url) => !url.href.startsWith(bridge.origin) && !url.href.startsWith("data:"), async (route) => {
    problems.push(`request to another origin: ${route.request().url()}`);
    await route.abort();
  });
  await context.addInitScript(() => {
    Object.defineProperty(window, "solvenby", {
      value: Object.freeze({
        // A picture command sends its grey bytes with their size in headers.
        post: (message) =>
          fetch(
            `/ipc/${message.cmd}`,
            message.bytes
              ? { method: "POST", headers: { "content-type": "application/octet-stream", ...message.headers }, body: message.bytes }
              : { method: "POST", headers: { "content-type": "application/json" }, body: message.args },
          ).then((r) => r.text()),
      }),
    });
  });
  if (storage) {
    await context.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) window.localStorage.setItem(k, v);
    }, storage);
  }
  const page = await context.newPage();
  // The page keeps one route of its own for as long as it lives, which only
  // hands each request on to the context's. When a test takes away the last
  // of its page's routes, playwright lets go of the page's interception, and
  // a request that one of those routes was still answering goes to the
  // bridge untouched: without its token, so the bridge refuses it (403)
  // and the page reports a failed load. With this route the page's
  // interception stays, and a route taken away only stops answering.
  await page.route(`${bridge.origin}/**`, (route) => route.fallback());
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    // A resource that failed says which one it was.
    const url = m.text().startsWith("Failed to load resource") ? m.location()?.url : "";
    problems.push(`console error: ${m.text()}${url ? ` (${url})` : ""}`);
  });
  await page.goto(`${bridge.origin}/`);
  return { page, context, problems };
}

// After each test of the calling suite that failed, what the page showed:
// its headings, alerts and focused element on standard error, and a
// screenshot as failed-<test>. A failure on a busy machine then says where
// the page was, not only what never came.
export function tellPageOnFailure(currentPage) {
  afterEach(async (t) => {
    if (t.passed) return;
    const page = currentPage();
    if (!page || page.isClosed()) return;
    const seen = await within(
      "the failed page's summary",
      page.evaluate(() => {
        const texts = (selector) => [...document.querySelectorAll(selector)].map((el) => el.innerText.trim().replace(/\s+/g, " ").slice(0, 200)).filter((x) => x);
        const focus = document.activeElement;
        return {
          headings: texts("h1, h2"),
          alerts: texts("[role=alert], .error, .warn"),
          focused: focus && focus !== document.body ? (focus.getAttribute("aria-label") || focus.innerText || focus.tagName).trim().slice(0, 80) : null,
        };
      }),
      15,
    ).catch((e) => ({ unreadable: e.message }));
    console.error(`the page when "${t.name}" failed: ${JSON.stringify(seen)}`);
    await within("the failed page's screenshot", shoot(page, `failed-${t.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60)}`), 15).catch(() => undefined);
  });
}

// Screenshots go to SHOTS as <name>-<size>.png.
// With `folder`, they go to that folder under SHOTS instead.
export async function shoot(page, name, folder = "") {
  mkdirSync(join(SHOTS, folder), { recursive: true });
  const size = page.viewportSize();
  const file = join(SHOTS, folder, `${name}-${size.width}x${size.height}.png`);
  // Written beside and moved into place, so that another test file's
  // contact sheet never reads a picture half written.
  const part = `${file}.${process.pid}.part`;
  await page.screenshot({ path: part, type: "png" });
  renameSync(part, file);
  return file;
}

// One picture of all screenshots taken so far, labelled, for a person to
// look at: drawn once after the page tests (contact_sheet.mjs, which
// scripts/test runs after the release tests), since each test file drawing
// it again over every earlier file's pictures took more processor time than
// most of the tests.
export function contactSheetOfAll() {
  const files = readdirSync(SHOTS)
    .filter((f) => f.endsWith(".png") && !f.startsWith("contact-sheet"))
    .sort()
    .map((f) => join(SHOTS, f));
  return files.length ? contactSheet(files) : null;
}

// The sheet of one folder under SHOTS (a language's screens), as
// contact-sheet-<folder>.png beside the main sheet.
export function contactSheetOf(folder) {
  const dir = join(SHOTS, folder);
  if (!existsSync(dir)) return null;
  const files = readdirSync(dir)
    .filter((f) => f.endsWith(".png"))
    .sort()
    .map((f) => join(dir, f));
  return files.length ? contactSheet(files, join(SHOTS, `contact-sheet-${folder}.png`)) : null;
}

// ImageMagick refuses a picture over 16,000 pixels high: a sheet holds at
// most SHEET_FILES pictures, and the rest go on contact-sheet-2.png, -3, ...
const SHEET_FILES = 96;

export function contactSheet(files, out = join(SHOTS, "contact-sheet.png")) {
  for (let at = 0, page = 1; at < files.length; at += SHEET_FILES, page++) {
    const sheet = page === 1 ? out : out.replace(/\.png$/, `-${page}.png`);
    // Made beside and moved into place, so a sheet is never seen half written.
    const part = `${sheet}.${process.pid}.png`;
    execFileSync("montage", ["-label", "%t", ...files.slice(at, at + SHEET_FILES), "-tile", "4x", "-geometry", "480x360>+8+8", "-background", "#dddddd", "-depth", "8", part]);
    renameSync(part, sheet);
  }
  return out;
}

// How long one command, one question to the peer or one clipboard read may
// take before the test fails naming it, instead of hanging until the test's
// own time runs out with nothing said.
const ANSWER_SECONDS = 120;

// `promise`, or a failure naming `what` once `seconds` have passed.
export function within(what, promise, seconds = ANSWER_SECONDS) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer in ${seconds} s: ${what}`)), seconds * 1000);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// A command sent straight to the bridge (for setting things up around the page).
export async function command(bridge, cmd, args = {}) {
  const r = await fetch(`${bridge.origin}/ipc/${cmd}`, {
    method: "POST",
    headers: { "x-solvenby-token": bridge.token, "content-type": "application/json" },
    body: JSON.stringify(args),
    signal: AbortSignal.timeout(ANSWER_SECONDS * 1000),
  }).catch((e) => {
    throw new Error(`the command ${cmd}: ${e.name === "TimeoutError" ? `no answer in ${ANSWER_SECONDS} s` : e.message}`);
  });
  return JSON.parse(await r.text());
}

// What the page's clipboard holds.
export function clipboardText(page) {
  return within("the clipboard read", page.evaluate(() => navigator.clipboard.readText()), 15);
}

// The heir code of a wallet restored from `words` in a bridge of its own,
// for a plan that names someone else as its heir.
export async function heirCodeOf(words, password = "correct horse battery") {
  const bridge = await startBridge();
  try {
    const restored = await command(bridge, "restore_wallet", { phrase: words, password });
    if (!("ok" in restored)) throw new Error(`restore_wallet: ${JSON.stringify(restored)}`);
    const code = await command(bridge, "heir_code");
    if (!("ok" in code)) throw new Error(`heir_code: ${JSON.stringify(code)}`);
    return code.ok;
  } finally {
    await bridge.stop();
  }
}

// A solvenby_test_node on loopback that mines on request, on `port` or one
// of the system's choosing (0).
export async function startNode(folder, port = 0) {
  const child = spawnTied(process.env.SOLVENBY_TEST_NODE, [folder, String(port)], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, SOLVENBY_CONNECT: "" } });
  const rl = createInterface({ input: child.stdout });
  const lines = [];
  const waiting = [];
  rl.on("line", (l) => (waiting.length ? waiting.shift()(l) : lines.push(l)));
  const ask = (line) =>
    within(`the peer's answer to ${line}`, new Promise((resolve, reject) => {
      child.stdin.write(line + "\n");
      const take = (l) => {
        const reply = JSON.parse(l);
        if ("result" in reply) resolve(reply.result);
        else reject(new Error(`${line}: ${reply.error}`));
      };
      if (lines.length) take(lines.shift());
      else waiting.push(take);
    }));
  return {
    ask,
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

// A test CA and a certificate for 127.0.0.1 made by openssl, as the HTTP
// client's own tests make them.
export function makePki(dir) {
  const sh = (script) => execFileSync("sh", ["-c", script], { cwd: dir, stdio: "ignore" });
  writeFileSync(join(dir, "ca.cnf"), "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n[dn]\nCN=Page test CA\n[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n");
  writeFileSync(join(dir, "server.ext"), "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
  sh("openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -config ca.cnf -keyout ca.key -out ca.crt");
  sh("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr");
  sh("openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.crt");
  return { ca: join(dir, "ca.crt"), cert: join(dir, "server.crt"), key: join(dir, "server.key") };
}

// The HTTP client's loopback test server over TLS, driven by its console.
export async function startHost(pki) {
  const child = spawnTied("/usr/bin/python3", [join(SOURCE, "components/http/testing/test_server.py"), "--cert", pki.cert, "--key", pki.key], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const rl = createInterface({ input: child.stdout });
  const waiting = [];
  rl.on("line", (l) => waiting.shift()?.(l));
  const ask = (line) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(line + "\n");
    });
  const port = await ask("port");
  return {
    url: (path) => `https://127.0.0.1:${port}${path}`,
    answer: (path, status, body) => ask(`answer ${path} ${status} ${Buffer.from(body).toString("base64")}`),
    async stop() {
      await ask("stop");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    },
  };
}

// Asks `check` until it gives something true.
export async function until(what, check, seconds = 150) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const got = await check();
    if (got) return got;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`never came: ${what}`);
}

// The years Taxes and reports offers today (the page's UTC clock): this
// year and the two before, never before the chain's first year (2026);
// `beforeChain` is the earliest of them when it is before 2026, else null.
export function reportYears(now = new Date()) {
  const thisYear = Math.max(2026, now.getUTCFullYear());
  const earliest = thisYear - 2;
  return { thisYear, beforeChain: earliest < 2026 ? earliest : null };
}

// The answer of a command this build has no body for yet.
export const NOT_BUILT = "This isn't built into this version yet.";

export async function isBuilt(bridge, cmd, args = {}) {
  return (await command(bridge, cmd, args)).err !== NOT_BUILT;
}

// Restores a wallet through the page's wizard (the words pasted into the
// first box) and goes through the words check and first choices when the
// wizard asks for them, ending on Home.
export async function restoreInPage(page, words, password) {
  await page.getByRole("button", { name: "I already have recovery words" }).click();
  await page.getByRole("heading", { name: "Restore your wallet" }).waitFor();
  await page.getByLabel("Word 1", { exact: true }).evaluate((input, text) => {
    const data = new DataTransfer();
    data.setData("text", text);
    input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, words);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Choose a password").fill(password);
  await page.getByLabel("Type the password again").fill(password);
  await page.getByRole("button", { name: "Restore wallet" }).click();
  await until("the main view or a wizard step", async () =>
    (await page.getByRole("heading", { name: /Home|Write down your recovery words|A few choices/ }).count()) > 0,
  );
  if (await page.getByRole("heading", { name: "Write down your recovery words" }).count()) {
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Continue" }).click();
    const boxes = page.getByLabel(/^Word number \d+$/);
    await boxes.first().waitFor();
    for (let i = 0; i < (await boxes.count()); i++) {
      const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
      await boxes.nth(i).fill(words.split(" ")[n - 1]);
    }
    await page.getByRole("button", { name: "Check" }).click();
  }
  if (await page.getByRole("heading", { name: "A few choices" }).count()) await page.getByRole("button", { name: "Finish" }).click();
  await page.getByRole("heading", { name: "Home" }).waitFor();
}

// ---- Checks of the page as people use it ----

// The themes the display settings offer, as the page applies a choice of one.
export const THEMES = ["light", "dark"];
// The languages of the string tables, English first.
export const LANGUAGE_CODES = ["en", "es", "pt-BR", "ru", "zh-CN"];

const KEY_GROUPS = ["common", "main", "chat", "settings", "coins", "setup", "tools", "soon"];

// Runs axe-core on the page as it shows now and gives every violation of
// impact "serious" or "critical" as one line (rule, impact, what is wrong and
// where). Nothing is switched off; legacy mode runs axe in the page itself
// (the page has no frames), without the helper page of the frame mode.
export async function axeViolations(page) {
  const { AxeBuilder } = await import("@axe-core/playwright");
  const result = await new AxeBuilder({ page }).setLegacyMode(true).analyze();
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.failureSummary?.replace(/\s+/g, " ")} at ${n.target.join(" ")} ${n.html.slice(0, 160)}`));
}

// Shows the page in a theme the way the display settings' choice does (the
// root element's data-theme), and gives back a function that puts the
// previous one back.
export async function showTheme(page, theme) {
  const before = await page.evaluate((next) => {
    const root = document.documentElement;
    const was = root.getAttribute("data-theme");
    root.setAttribute("data-theme", next);
    return was;
  }, theme);
  return () =>
    page.evaluate((was) => {
      if (was === null) document.documentElement.removeAttribute("data-theme");
      else document.documentElement.setAttribute("data-theme", was);
    }, before);
}

// The layout faults of the page as it is rendered now, one line each:
// - the document or any screen container scrolls sideways;
// - an element that hides its overflow has text cut off;
// - a visible element overlaps one of its siblings.
// Visually hidden elements (the 1-pixel, clipped ones read out to screen
// readers) are left out, and so is text an open/close button beside it
// folds on purpose.
export async function layoutProblems(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return page.evaluate(() => {
    const problems = [];
    const name = (el) => {
      const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
      const text = (el.innerText ?? el.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 60);
      return `<${el.tagName.toLowerCase()}${cls}> "${text}"`;
    };
    const hidden = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.display === "none" || s.visibility === "hidden") return true;
        if (s.clipPath !== "none" || s.clip !== "auto") return true;
        const r = e.getBoundingClientRect();
        if (r.width <= 1 || r.height <= 1) return true;
      }
      return false;
    };
    const folded = (el) => {
      for (let e = el; e; e = e.parentElement) {
        if ([...(e.parentElement?.children ?? [])].some((c) => c !== e && c.getAttribute("aria-expanded") === "false")) return true;
      }
      return false;
    };
    const doc = document.documentElement;
    if (doc.scrollWidth > doc.clientWidth + 1) problems.push("the page scrolls sideways");
    const all = [...document.body.querySelectorAll("*")].filter((el) => !(el instanceof SVGElement) || el instanceof SVGSVGElement);
    const shown = all.filter((el) => !hidden(el));
    const isShown = new Set(shown);
    for (const el of shown) {
      const s = getComputedStyle(el);
      const scrollsX = s.overflowX === "auto" || s.overflowX === "scroll";
      if (scrollsX && el.scrollWidth > el.clientWidth + 1) problems.push(`${name(el)} scrolls sideways`);
      const clips = (d) => d === "hidden" || d === "clip";
      const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== "");
      if (ownText && !folded(el)) {
        if (clips(s.overflowX) && el.scrollWidth > el.clientWidth + 1) problems.push(`${name(el)} has its text cut off at the side`);
        if (clips(s.overflowY) && el.scrollHeight > el.clientHeight + 1) problems.push(`${name(el)} has its text cut off below`);
      }
    }
    // A box's hint in its placeholder, wider than the box, is cut off too.
    const ruler = document.createElement("canvas").getContext("2d");
    for (const input of shown.filter((el) => el.matches("input[placeholder], textarea[placeholder]"))) {
      const s = getComputedStyle(input);
      ruler.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
      const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      if (input.tagName === "INPUT" && input.value === "" && ruler.measureText(input.placeholder).width > room + 1) problems.push(`${name(input)} has its placeholder "${input.placeholder}" cut off`);
    }
    // Overlaps among the in-flow children of each element, by their line
    // boxes (an inline element that wraps has one box a line).
    const boxes = (el) => [...el.getClientRects()].filter((r) => r.width > 0.5 && r.height > 0.5);
    const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
    for (const parent of [document.body, ...shown]) {
      const kids = [...parent.children].filter((c) => isShown.has(c) && !["absolute", "fixed"].includes(getComputedStyle(c).position));
      for (let i = 0; i < kids.length; i++) {
        for (let j = i + 1; j < kids.length; j++) {
          const a = boxes(kids[i]);
          const b = boxes(kids[j]);
          if (a.some((ra) => b.some((rb) => overlap(ra, rb)))) problems.push(`${name(kids[i])} overlaps ${name(kids[j])}`);
        }
      }
    }
    return problems;
  });
}

// The tree of string keys, to tell a key shown as text from a word with a
// dot in it ("settings.json").
const KEYS = new Set(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "i18n", "keys.txt"), "utf8")
    .split("\n")
    .filter((k) => k !== ""),
);

// The visible text of the page and the names and hints it gives in attributes.
async function shownTexts(page) {
  return page.evaluate(() => {
    const texts = [document.body.innerText];
    for (const el of document.body.querySelectorAll("[aria-label], [title], [placeholder], [alt], [aria-description]")) {
      for (const a of ["aria-label", "title", "placeholder", "alt", "aria-description"]) {
        const v = el.getAttribute(a);
        if (v) texts.push(v);
      }
    }
    return texts;
  });
}

// The texts of the page that are not the language's: a string table key
// shown in place of its text (one of the tree, or any name of a group with
// two dots or more), a placeholder left unfilled, and a document language
// that is not the one chosen. Looks at the visible text and at the names and
// hints the page gives in attributes.
export async function textProblems(page, code) {
  const texts = await shownTexts(page);
  const lang = await page.evaluate(() => document.documentElement.lang);
  const problems = [];
  if (lang !== code) problems.push(`the page's language is "${lang}", not "${code}"`);
  const key = new RegExp(`(?<![\\w.])((?:${KEY_GROUPS.join("|")})(?:\\.[A-Za-z0-9]+)+)`, "g");
  for (const text of texts) {
    for (const m of text.matchAll(/\{[A-Za-z0-9_]+\}/g)) problems.push(`unfilled placeholder ${m[0]} in "${text.slice(0, 80)}"`);
    for (const m of text.matchAll(key)) {
      if (KEYS.has(m[1]) || m[1].split(".").length > 2) problems.push(`string key ${m[1]} shown as text`);
    }
  }
  return problems;
}

// Numbers and dates of the page written the English way in another
// language: an English month before its day ("Mar 8"), a 12-hour clock
// ("2:05 PM"), a numeric date with the month first where the language puts
// the day first, and, where the language writes "," before a fraction, a
// percentage, size or hash rate with "." before it. Coin amounts and block
// heights are left alone: they keep one form in every language ("1,234.5
// SLVB", "#1,234"), the form the amount boxes read back.
const ENGLISH_DATE = /\b(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec|January|February|March|April|June|July|August|September|October|November|December)\.? \d{1,2}\b/;
const TWELVE_HOUR = /\b\d{1,2}:\d{2}\s?[AP]M\b/;
const MONTH_FIRST = /\b\d{1,2}\/(1[3-9]|2\d|3[01])\/\d{2,4}\b/;
const POINT_DECIMAL = /(?<![\d.,])\d+\.\d+\s?(?:%|[kMGTPEZY]?H\/s|[KMGT]B\b)/;

export function formatProblemsOf(texts, code) {
  if (code === "en") return [];
  const comma = new Intl.NumberFormat(code).formatToParts(1.5).find((p) => p.type === "decimal")?.value === ",";
  const dayFirst = new Intl.DateTimeFormat(code, { day: "numeric", month: "numeric", year: "numeric" }).formatToParts(new Date(2026, 2, 8)).find((p) => p.type === "day" || p.type === "month")?.type === "day";
  const checks = [
    ["an English date", ENGLISH_DATE],
    ["a 12-hour clock", TWELVE_HOUR],
    ...(dayFirst ? [["a date with the month first", MONTH_FIRST]] : []),
    ...(comma ? [['a number with "." before its fraction', POINT_DECIMAL]] : []),
  ];
  const problems = [];
  for (const text of texts) {
    const plain = text.replace(/\s/g, " ");
    for (const [what, pattern] of checks) {
      const m = pattern.exec(plain);
      if (m) problems.push(`${what} "${m[0]}" in "${plain.slice(Math.max(0, m.index - 30), m.index + m[0].length + 30)}"`);
    }
  }
  return problems;
}

// The same over the page as it shows now.
export async function formatProblems(page, code) {
  return formatProblemsOf(await shownTexts(page), code);
}

// One screen through every check: axe in each theme (when asked), the layout
// at each window size with a screenshot of each, and the texts, numbers and
// dates in the language shown. Gives the faults found as { fault, where }
// (where: the screen, the language and the theme or size), and leaves the
// page at the size it had.
export async function screenFaults(page, name, { code = "en", axe = true, sizes = SIZES, shots = true } = {}) {
  const faults = [];
  const at = page.viewportSize();
  if (axe) {
    for (const theme of THEMES) {
      const restore = await showTheme(page, theme);
      for (const fault of await axeViolations(page)) faults.push({ fault, where: `${name} ${code} ${theme}` });
      await restore();
    }
  }
  for (const [label, size] of Object.entries(sizes)) {
    await page.setViewportSize(size);
    for (const fault of await layoutProblems(page)) faults.push({ fault, where: `${name} ${code} ${label}` });
    // Each language on a sheet of its own (contactSheetOf).
    if (shots) await shoot(page, name, code);
  }
  await page.setViewportSize(at);
  for (const fault of await textProblems(page, code)) faults.push({ fault, where: `${name} ${code}` });
  for (const fault of await formatProblems(page, code)) faults.push({ fault, where: `${name} ${code}` });
  return faults;
}

// The faults of a walk, each once with every place it was seen.
export function faultReport(faults) {
  const seen = new Map();
  for (const { fault, where } of faults) seen.set(fault, [...(seen.get(fault) ?? []), where]);
  return [...seen].map(([fault, wheres]) => `${fault}\n    seen on: ${wheres.join(", ")}`);
}

// Presses Tab (Shift+Tab with `back`) until the focused element matches
// `wanted` (a playwright locator), at most `limit` times; gives the names of
// the elements passed on the way. Fails when it is never reached or when the
// focus shows no outline.
export async function tabTo(page, wanted, { limit = 40, back = false } = {}) {
  const passed = [];
  await wanted.waitFor();
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    const here = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const s = getComputedStyle(el);
      const ring = (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0) || s.boxShadow !== "none";
      return { name: (el.getAttribute("aria-label") || el.innerText || el.getAttribute("name") || el.tagName).trim().slice(0, 60), ring };
    });
    if (here) {
      if (!here.ring) throw new Error(`the focus on "${here.name}" shows no outline`);
      passed.push(here.name);
    }
    if (await wanted.evaluate((el) => el === document.activeElement).catch(() => false)) return passed;
  }
  throw new Error(`Tab never reached the wanted element; it went through: ${passed.join(" | ")}`);
}
