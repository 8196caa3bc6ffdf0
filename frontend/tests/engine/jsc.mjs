// The page's plain unit tests in JavaScriptCore, the engine of the
// program's own web view (WebKitGTK), beside their vitest run in Node's V8:
// Intl formats, regular expressions and dates differ between engines, and a
// difference that throws empties the page. Every src/**/*.test.ts that
// needs nothing of Node (no node: module, no server render, no vi call the
// stand-in lacks) is
// bundled with tests/engine/vitest.ts in vitest's place and run by `jsc`
// (Debian's libjavascriptcoregtk-4.0-bin: the same JavaScriptCore and ICU
// as libwebkit2gtk-4.1) with TZ=America/New_York, the zone the tests of the
// system's clock expect.
//   node tests/engine/jsc.mjs [test file ...]
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "rolldown";

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const SHIM = join(FRONTEND, "tests/engine/vitest.ts");
const DEADLINE_MS = 120_000;

function fail(message) {
  console.error(`engine check: ${message}`);
  process.exit(1);
}

function findJsc() {
  const named = process.env.SOLVENBY_JSC;
  if (named) return named;
  const found = spawnSync("sh", ["-c", "command -v jsc"], { encoding: "utf8" });
  const path = found.stdout.trim();
  if (found.status !== 0 || path === "") {
    fail("no `jsc` on PATH: install Debian's libjavascriptcoregtk-4.0-bin (scripts/setup does)");
  }
  return path;
}

function testFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? testFiles(join(dir, e.name)) : e.name.endsWith(".test.ts") ? [join(dir, e.name)] : [],
  );
}

// The vi calls tests/engine/vitest.ts has.
const SHIM_VI = ["fn", "useFakeTimers", "useRealTimers", "advanceTimersByTimeAsync"];

// What keeps a test file to Node, if anything.
function needsNode(text) {
  if (/from\s+"node:/.test(text)) return "a node: module";
  const mock = [...text.matchAll(/\bvi\.(\w+)/g)].find((m) => !SHIM_VI.includes(m[1]));
  if (mock) return `vi.${mock[1]}`;
  // The server render needs web APIs a bare engine lacks (MessageChannel,
  // TextEncoder); the screens themselves are walked in WebKitGTK.
  if (/react-dom\/server/.test(text)) return "a server render";
  return null;
}

const jsc = findJsc();
const chosen = process.argv.slice(2).map((f) => resolve(f));
const files = (chosen.length ? chosen : testFiles(join(FRONTEND, "src")).sort()).filter((file) => {
  const why = needsNode(readFileSync(file, "utf8"));
  if (why) console.log(`skipped ${relative(FRONTEND, file)} (${why})`);
  return why === null;
});
if (files.length === 0) fail("no test file to run");

// The entry imports each file after a marker that names it, so every test
// is reported with its file; then it runs them and prints one JSON line.
const ENTRY = "\0engine-entry";
const entry = [
  `import { run } from ${JSON.stringify(SHIM)};`,
  ...files.flatMap((file, i) => [`import "\0engine-file-${i}";`, `import ${JSON.stringify(file)};`]),
  `run().then((r) => print(JSON.stringify({ results: r })),`,
  `  (e) => print(JSON.stringify({ error: String(e && e.stack || e) })));`,
].join("\n");

let bundle;
try {
  const out = await build({
    input: ENTRY,
    write: false,
    logLevel: "silent",
    cwd: FRONTEND,
    resolve: { alias: { vitest: SHIM } },
    transform: { define: { "process.env.NODE_ENV": '"production"' }, jsx: "react-jsx" },
    output: { format: "iife" },
    plugins: [
      {
        name: "engine-entry",
        resolveId: (id) => (id.startsWith("\0engine-") ? id : null),
        load(id) {
          if (id === ENTRY) return entry;
          const m = /^\0engine-file-(\d+)$/.exec(id);
          if (!m) return null;
          const name = relative(FRONTEND, files[Number(m[1])]);
          return `import { startFile } from ${JSON.stringify(SHIM)};\nstartFile(${JSON.stringify(name)});`;
        },
      },
    ],
  });
  bundle = out.output[0].code;
} catch (e) {
  fail(`the tests did not bundle: ${e.message}`);
}

const dir = mkdtempSync(join(tmpdir(), "solvenby-engine-"));
process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
const script = join(dir, "tests.js");
writeFileSync(script, bundle);

const child = spawn(jsc, [script], { env: { ...process.env, TZ: "America/New_York" }, stdio: ["ignore", "pipe", "pipe"] });
let stdout = "";
let stderr = "";
child.stdout.on("data", (d) => (stdout += d));
child.stderr.on("data", (d) => (stderr += d));
const timer = setTimeout(() => child.kill("SIGKILL"), DEADLINE_MS);
const [code, signal] = await new Promise((done) => child.on("close", (c, s) => done([c, s])));
clearTimeout(timer);
if (signal === "SIGKILL") fail(`jsc gave no result within ${DEADLINE_MS / 1000} s`);

const last = stdout.trim().split("\n").pop() ?? "";
let report;
try {
  report = JSON.parse(last);
} catch {
  fail(`jsc exited with ${code} and no result\n${stdout}${stderr}`);
}
if (report.error) fail(`the tests stopped in jsc: ${report.error}`);

// A test that reaches for a web API the bare engine lacks (the web view has
// them all) is named, not failed.
const WEB_API = /^ReferenceError: Can't find variable: (EventTarget|Event|CustomEvent|window|document|navigator|localStorage|MessageChannel|TextEncoder|TextDecoder)$/;
const web = report.results.filter((r) => r.error !== null && WEB_API.test(r.error));
const failed = report.results.filter((r) => r.error !== null && !WEB_API.test(r.error));
for (const r of web) console.log(`not run here: ${r.name} (${r.error.replace(WEB_API, "needs $1")})`);
for (const r of failed) console.log(`FAIL ${r.name}\n     ${r.error}`);
const ran = report.results.length - web.length;
console.log(`${ran - failed.length} of ${ran} tests passed in JavaScriptCore (${jsc}) from ${files.length} files`);
process.exit(failed.length === 0 && ran > 0 ? 0 : 1);
