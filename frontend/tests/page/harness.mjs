// The page tests' harness: solvenby_test_bridge started as a program (its
// port and token read from its first line), Debian's chromium driven by
// playwright-core, and the built page served to it from the page folder
// under the program's content policy, at the bridge's own origin, so that
// the page's commands reach the bridge as same-origin requests. The page
// gets the window's channel `window.solvenby.post` from an init script, as
// the program's window gives it; the token is added to each command on its
// way out and never enters the page. Any page error, console error or
// policy violation fails the test.
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export const PAGE_DIR = process.env.SOLVENBY_PAGE_DIR;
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

export async function startBridge(env = {}) {
  const program = process.env.SOLVENBY_TEST_BRIDGE;
  const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, SOLVENBY_TEST_APPROVE: "yes", ...env } });
  const line = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: child.stdout });
    rl.once("line", (l) => {
      rl.close();
      resolve(l);
    });
    child.once("exit", (code) => reject(new Error(`the test bridge ended with ${code}`)));
  });
  const [word1, port, word2, token] = line.split(" ");
  if (word1 !== "port" || word2 !== "token") throw new Error(`the test bridge said ${line}`);
  return {
    port: Number(port),
    token,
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
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
  });
  await page.goto(`${bridge.origin}/`);
  return { page, context, problems };
}

// Screenshots go to SHOTS as <name>-<size>.png.
export async function shoot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  const size = page.viewportSize();
  const file = join(SHOTS, `${name}-${size.width}x${size.height}.png`);
  // Written beside and moved into place, so that another test file's
  // contact sheet never reads a picture half written.
  const part = `${file}.${process.pid}.part`;
  await page.screenshot({ path: part, type: "png" });
  renameSync(part, file);
  return file;
}

// One picture of all screenshots taken so far, labelled, for a person to
// look at (each test file redraws it when it ends).
export function contactSheetOfAll() {
  const files = readdirSync(SHOTS)
    .filter((f) => f.endsWith(".png") && !f.startsWith("contact-sheet"))
    .sort()
    .map((f) => join(SHOTS, f));
  return files.length ? contactSheet(files) : null;
}

export function contactSheet(files, out = join(SHOTS, "contact-sheet.png")) {
  // Made beside and moved into place, so a sheet is never seen half written.
  const part = `${out}.${process.pid}.png`;
  execFileSync("montage", ["-label", "%t", ...files, "-tile", "4x", "-geometry", "480x360>+8+8", "-background", "#dddddd", part]);
  renameSync(part, out);
  return out;
}

// A command sent straight to the bridge (for setting things up around the page).
export async function command(bridge, cmd, args = {}) {
  const r = await fetch(`${bridge.origin}/ipc/${cmd}`, {
    method: "POST",
    headers: { "x-solvenby-token": bridge.token, "content-type": "application/json" },
    body: JSON.stringify(args),
  });
  return JSON.parse(await r.text());
}

// A solvenby_test_node on loopback that mines on request.
export async function startNode(folder) {
  const child = spawn(process.env.SOLVENBY_TEST_NODE, [folder, "0"], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, SOLVENBY_CONNECT: "" } });
  const rl = createInterface({ input: child.stdout });
  const lines = [];
  const waiting = [];
  rl.on("line", (l) => (waiting.length ? waiting.shift()(l) : lines.push(l)));
  const ask = (line) =>
    new Promise((resolve, reject) => {
      child.stdin.write(line + "\n");
      const take = (l) => {
        const reply = JSON.parse(l);
        if ("result" in reply) resolve(reply.result);
        else reject(new Error(`${line}: ${reply.error}`));
      };
      if (lines.length) take(lines.shift());
      else waiting.push(take);
    });
  return {
    ask,
    async stop() {
      child.stdin.end();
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
    const boxes = page.getByLabel(/^Word \d+$/);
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
