"""The page's style sheet and unit tests in WebKitGTK, the program's web
engine (libwebkit2gtk-4.1's MiniBrowser, driven by WebKitWebDriver on a
blank page under Xvfb).

The style sheet: every declaration and selector in the built sheet must be
one the engine reads (CSS.supports), and every media query one it parses
(matchMedia), or the window silently loses that style (WebKitGTK, for one,
reads `user-select` only as `-webkit-user-select`, which the build adds).
Names kept for other engines (`-moz-`) may be unknown here, and so may a
name beside its `-webkit-` form that the engine reads. The sheet's text is
split into rules in the page, by a small reader of CSS's blocks.

The unit tests: the bundle tests/engine/jsc.mjs makes of them (with its
stand-in for vitest) runs in the page with TZ=America/New_York, as it does
in the bare engine, and with the web's own APIs here.

    webkitgtk_test.py <page folder>
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "components", "shell", "testing"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "components", "common", "testing"))
from program_driver import VirtualDisplay, WebDriver, kill_group, start_owning  # noqa: E402
from tied import tied  # noqa: E402

PAGE_DIR = ""

# Runs in the page: the sheet's text in, the parts the engine does not read
# out, one line each.
UNREAD = r"""
const text = arguments[0].replace(/\/\*[\s\S]*?\*\//g, "");
const unread = [];
const seen = new Set();
const note = (line) => { if (!seen.has(line)) { seen.add(line); unread.push(line); } };
const foreign = (name) => /-moz-|-ms-/.test(name);
// The index of the brace that closes the block opened at `open`.
function closing(open) {
  let depth = 0, quote = null;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (quote) { if (c === "\\") i++; else if (c === quote) quote = null; continue; }
    if (c === '"' || c === "'") quote = c;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  throw new Error("the sheet has an unclosed block at " + open);
}
// Splits on `sep` outside strings, brackets and parentheses.
function split(s, sep) {
  const parts = [];
  let depth = 0, quote = null, from = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (quote) { if (c === "\\") i++; else if (c === quote) quote = null; continue; }
    if (c === '"' || c === "'") quote = c;
    else if (c === "(" || c === "[") depth++;
    else if (c === ")" || c === "]") depth--;
    else if (c === sep && depth === 0) { parts.push(s.slice(from, i)); from = i + 1; }
  }
  parts.push(s.slice(from));
  return parts.map((p) => p.trim()).filter((p) => p !== "");
}
// A name the engine lacks is fine beside its -webkit- form that it reads.
function declarations(where, body) {
  const pairs = [];
  for (const d of split(body, ";")) {
    const colon = d.indexOf(":");
    if (colon < 0) { note(`${where}: not a declaration: ${d}`); continue; }
    pairs.push([d.slice(0, colon).trim(), d.slice(colon + 1).trim().replace(/\s*!important$/i, "")]);
  }
  const read = new Set(pairs.filter(([n, v]) => CSS.supports(n, v)).map(([n]) => n));
  for (const [name, value] of pairs) {
    if (name.startsWith("--") || foreign(name) || read.has(name) || read.has(`-webkit-${name}`)) continue;
    note(`${name}: ${value}`);
  }
}
function rules(from, to, inKeyframes) {
  let at = from;
  while (at < to) {
    const open = text.indexOf("{", at);
    if (open < 0 || open >= to) break;
    const prelude = text.slice(at, open).trim();
    const end = closing(open);
    const body = text.slice(open + 1, end);
    if (prelude.startsWith("@media")) {
      const query = prelude.slice(6).trim();
      if (matchMedia(query).media === "not all") note(`@media ${query}`);
      rules(open + 1, end, false);
    } else if (prelude.startsWith("@supports")) {
      rules(open + 1, end, false);
    } else if (/^@(-webkit-)?keyframes/.test(prelude)) {
      rules(open + 1, end, true);
    } else if (prelude.startsWith("@font-face")) {
      // Descriptors, not properties: the fonts' own test is that they show.
    } else if (prelude.startsWith("@")) {
      note(`an at-rule the check does not know: ${prelude}`);
    } else {
      if (!inKeyframes) {
        for (const s of split(prelude, ",")) if (!foreign(s) && !CSS.supports(`selector(${s})`)) note(`selector ${s}`);
      }
      declarations(prelude, body);
    }
    at = end + 1;
  }
}
rules(0, text.length, false);
return unread;
"""


def minibrowser():
    named = os.environ.get("SOLVENBY_MINIBROWSER")
    if named:
        return named
    found = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser"))
    if not found:
        raise AssertionError("no WebKitGTK MiniBrowser (libwebkit2gtk-4.1-0) under /usr/lib/*/webkit2gtk-4.1")
    return found[0]


FRONTEND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class WebKitGtkTest(unittest.TestCase):
    def setUp(self):
        sheets = glob.glob(os.path.join(PAGE_DIR, "assets", "index-*.css"))
        self.assertEqual(len(sheets), 1, f"one style sheet in {PAGE_DIR}/assets (is the page built?)")
        with open(sheets[0], encoding="utf-8") as f:
            self.sheet = f.read()
        self.dir = tempfile.mkdtemp(prefix="solvenby-webkitgtk-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.log = open(os.path.join(self.dir, "log.txt"), "w")
        self.addCleanup(self.log.close)
        self.display = VirtualDisplay(self.log)
        self.addCleanup(self.display.close)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=self.display.name, NO_AT_BRIDGE="1", WEBKIT_SKIA_ENABLE_CPU_RENDERING="1",
                   LANG="C.UTF-8", TZ="America/New_York")
        self.server, (port,) = start_owning(
            "WebKitWebDriver",
            lambda ports: subprocess.Popen(**tied(["WebKitWebDriver", f"--port={ports[0]}"], env),
                                           stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                           start_new_session=True),
            lambda ports: WebDriver(ports[0]).ready(), kill_group, seconds=30)
        self.addCleanup(kill_group, self.server)
        self.driver = WebDriver(port)
        self.driver.start({"webkitgtk:browserOptions": {"binary": minibrowser(), "args": ["--automation"]}})
        self.addCleanup(self.driver.end)

    def run_in_page(self, script, *args):
        return self.driver.s("POST", "/execute/sync", {"script": script, "args": list(args)}, seconds=120)

    def test_the_engine_reads_every_part_of_the_sheet(self):
        self.driver.s("POST", "/url", {"url": "about:blank"})
        unread = self.run_in_page(UNREAD, self.sheet)
        self.assertEqual(unread, [], "parts of the style sheet WebKitGTK does not read:\n" + "\n".join(unread))

    def test_the_check_sees_what_the_engine_lacks(self):
        # Declarations WebKitGTK 2.50 is known not to read: without them
        # found, an empty list above would prove nothing.
        self.driver.s("POST", "/url", {"url": "about:blank"})
        sheet = (".a{user-select:none;color:red}.b:hover,.c::-moz-selection{colour:red}"
                 ".e{-webkit-user-select:none;user-select:none}@media (min-width:1px) and{.d{gap:1px}}")
        self.assertEqual(self.run_in_page(UNREAD, sheet),
                         ["user-select: none", "colour: red", "@media (min-width:1px) and"])


    def test_the_unit_tests_pass_in_the_web_view(self):
        bundle = os.path.join(self.dir, "tests.js")
        made = subprocess.run(["node", os.path.join(FRONTEND, "tests", "engine", "jsc.mjs"), "--bundle", bundle],
                              cwd=FRONTEND, capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, f"the unit tests did not bundle:\n{made.stdout}{made.stderr}")
        with open(bundle, encoding="utf-8") as f:
            script = f.read()
        self.driver.s("POST", "/url", {"url": "about:blank"})
        self.driver.s("POST", "/timeouts", {"script": 110_000})
        text = self.driver.s("POST", "/execute/async", {
            "script": "globalThis.__engineDone = arguments[arguments.length - 1];\n" + script, "args": []},
            seconds=120)
        report = json.loads(text)
        self.assertNotIn("error", report, f"the tests stopped in the web view: {report.get('error')}")
        failed = [f"{r['name']}\n    {r['error']}" for r in report["results"] if r["error"] is not None]
        self.assertGreater(len(report["results"]), 0)
        self.assertEqual(failed, [], "unit tests that fail in WebKitGTK:\n" + "\n".join(failed))


if __name__ == "__main__":
    PAGE_DIR = sys.argv.pop(1)
    unittest.main()
