#!/usr/bin/env python3
"""The program kept open with a wallet for a long run, as a user keeps it.

The real program (solvenby_automation, the program's own main with the
driver's switch) on regtest under Xvfb and a session bus, started by
WebKitWebDriver, its node dialling a solvenby_test_node on loopback. A new
wallet is made through the page, and then for SECONDS (600 unless given)
the page polls as it does by itself, with two more calls a second of the
test's own through the page's bridge, while the test creates test blocks
from the page, has the peer mine bursts of 100 blocks, and sends payments
approved in the program's GTK dialog, going between screens in between.

It fails as soon as one of these is seen by a thread of the test, which then
ends the program at once, so that no step waits on a frozen window:
- a call through the bridge has waited 10 s for its answer (read off the
  page every 2 s), or the driver gets no answer from the program within
  10 s;
- the program's crash log says its main loop stopped answering, that it
  crashed or panicked (read every second);
- the program's process is gone.
At the end it prints the program's resident memory after the wallet was
opened and at the end, and fails when it grew by more than RSS_LIMIT_MB
(100 unless given; 0: not checked).

Usage: wallet_soak_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER [SECONDS [RSS_LIMIT_MB]]
"""

import json
import os
import re
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ProgramTestCase, WebDriverError, button, heading, kill_group, until  # noqa: E402

ARGS = sys.argv[1:]
AUTOMATION_PROGRAM, TEST_NODE, SHOTS = (ARGS + ["", "", ""])[:3]
SECONDS = int(ARGS[3]) if len(ARGS) > 3 else 600
RSS_LIMIT_MB = int(ARGS[4]) if len(ARGS) > 4 else 100
PASSWORD = "correct horse battery"
STALL_SECONDS = 10

# The test's own calls through the bridge: two a second, each timed from
# the page; what is still waiting is read with READ_WATCH.
START_WATCH = """
if (!window.solvenby) return false;
if (!window.__soak) {
  const soak = {sent: 0, answered: 0, slowest: 0, next: 0, waiting: new Map()};
  window.__soak = soak;
  const ask = (cmd) => {
    const id = ++soak.next;
    soak.sent++;
    soak.waiting.set(id, performance.now());
    window.solvenby.post({cmd, args: "{}"}).then(() => {
      const took = performance.now() - soak.waiting.get(id);
      soak.waiting.delete(id);
      soak.answered++;
      if (took > soak.slowest) soak.slowest = took;
    });
  };
  setInterval(() => { ask("status"); ask("overview"); }, 1000);
}
return true;
"""
READ_WATCH = """
const soak = window.__soak;
if (!soak) return null;
const now = performance.now();
let oldest = 0;
for (const t of soak.waiting.values()) oldest = Math.max(oldest, now - t);
return {sent: soak.sent, answered: soak.answered, slowest: soak.slowest, oldest};
"""
BAD_RECORDS = re.compile(r" (\S+ \d+: crashed with \S+|\S.*: panicked at \S+|main: not answering for \d+ s.*)$", re.M)


class Stopped(AssertionError):
    pass


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class WalletSoakTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-soak-"
    shots_folder = SHOTS
    shot_prefix = "soak-"

    def setUp(self):
        super().setUp()
        self.failure = None
        self.watching = threading.Event()
        self.watcher = None
        self.pid = None

    def tearDown(self):
        self.watching.clear()
        if self.watcher:
            self.watcher.join(timeout=10)

    def shoot(self, name):
        # A picture is a help, never the fault: a window that cannot be
        # pictured is the watcher's to say.
        try:
            super().shoot(name)
        except (OSError, WebDriverError):
            pass

    @staticmethod
    def alive(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    # ---- The watcher: every second the crash log and the process, every
    # two seconds the page's bridge calls, beside the steps ----
    def watch(self, pid):
        rounds = 0
        while self.watching.is_set():
            reason = None
            bad = BAD_RECORDS.search(self.crash_log_text())
            if bad:
                reason = f"the program's crash log says: {bad.group(1)}"
            elif not self.alive(pid):
                reason = "the program's process ended"
            elif rounds % 2 == 0:
                reason = self.bridge_fault()
            if reason:
                self.failure = reason
                # Nothing may wait on the frozen window: the driver and the
                # program go, so every call under way returns.
                time.sleep(2)  # the rest of the stacks into the crash log
                kill_group(self.bus)
                return
            rounds += 1
            time.sleep(1)

    def bridge_fault(self):
        """What is wrong with the page's bridge calls now, or None."""
        d = self.driver
        try:
            body = json.dumps({"script": READ_WATCH, "args": []}).encode()
            request = urllib.request.Request(f"{d.base}/session/{d.session}/execute/sync", data=body, method="POST",
                                             headers={"Content-Type": "application/json; charset=utf-8"})
            with urllib.request.urlopen(request, timeout=STALL_SECONDS) as r:
                watch = json.loads(r.read())["value"]
        except urllib.error.HTTPError:
            return None  # the page is between documents; asked again
        except (OSError, ValueError) as e:
            return f"the program did not answer the driver within {STALL_SECONDS} s ({e})"
        if watch is None:
            return None
        self.watch_state = watch
        if watch["oldest"] > STALL_SECONDS * 1000:
            return f"a bridge call has waited {watch['oldest'] / 1000:.1f} s for its answer ({watch})"
        return None

    def check(self):
        """Fails when the watcher found a fault; starts the page's watch
        again when the page was loaded again."""
        if self.failure:
            raise Stopped(self.failure)
        try:
            found = self.driver.s("POST", "/execute/sync", {"script": START_WATCH, "args": []},
                                  seconds=STALL_SECONDS)
        except WebDriverError as e:
            raise Stopped(self.lost_driver(e)) from e
        if not found:
            raise Stopped(self.failure or "the page's watch could not start")

    def lost_driver(self, error):
        """Why a driver call failed: the watcher's finding when it has one
        within a few seconds (the program ended, the bridge froze), else
        whether the program still runs."""
        until_time = time.monotonic() + 3
        while not self.failure and time.monotonic() < until_time:
            time.sleep(0.2)
        if self.failure:
            return f"{self.failure} (the driver said: {error})"
        state = "still runs" if self.pid and self.alive(self.pid) else "is gone"
        return f"the driver failed ({error}); the program {state}"

    def wait(self, seconds):
        """Lets the page run for `seconds`, checking every 2 s."""
        end = time.monotonic() + seconds
        while True:
            self.check()
            left = end - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(2, left))

    def step(self, what, action):
        try:
            action()
        except Exception as e:
            if self.failure:
                raise Stopped(f"{self.failure} (during: {what})") from e
            if isinstance(e, WebDriverError):
                raise Stopped(f"{self.lost_driver(e)} (during: {what})") from e
            self.shoot("failed")
            raise
        self.check()

    def test_a_wallet_stays_answering_for_the_whole_run(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        pid = until("the program's process", lambda: self.program_pid(AUTOMATION_PROGRAM), 30)
        self.pid = pid
        self.watch_state = {"sent": 0, "answered": 0, "slowest": 0}
        self.watching.set()
        self.watcher = threading.Thread(target=self.watch, args=(pid,), daemon=True)
        self.watcher.start()
        self.check()
        self.create_wallet(PASSWORD)
        receive = '//*[@role="group" and @aria-label="What do you want to do?"]' + button("Receive")
        shown = '//*[@data-testid="receive-address"]'

        def receive_screen():
            # A click while Home's first figures still move the layout can
            # land beside the button: pressed again until the screen shows.
            if not d.find(shown):
                found = d.find(receive)
                if found:
                    d.click(found[0])
            return (d.find(shown) or [None])[0]

        address = d.text(until("the receive screen", receive_screen, 120, every=2))
        self.assertTrue(address)
        d.click(d.one(button("Home")))
        self.wait(20)
        start = time.monotonic()
        rss_start = resident_kb(pid)

        # Test blocks are made from Home's details, which advanced mode shows.
        details = '//section[h2[normalize-space(.)="Details"]]'

        def advanced_mode():
            box = d.one('//label[contains(@class, "mode")]/input[@type="checkbox"]')
            if not d.s("GET", f"/element/{box}/property/checked"):
                d.click(d.one('//label[contains(@class, "mode")]'))
            d.one(heading("Details"), "Home's details in advanced mode")

        def test_blocks():
            d.click(d.one(button("Home")))
            d.click(d.one(details + button("Create 10 test blocks")))
            until("the test blocks made", lambda: d.find(details + button("Create 10 test blocks")), 120)

        def burst():
            self.node.ask(f"generatetoaddress 100 {address}")

        def spendable():
            d.click(d.one(button("Home")))
            shown = d.one('//*[@data-testid="spendable"]')
            until("a spendable balance", lambda: not re.fullmatch(r"0 SLVB", d.text(shown)), 180)

        sends = []

        def send():
            self.send_to(address, "1.5")
            pool = until("the payment at the peer", lambda: self.node.ask("getrawmempool"), 60)
            sends.append(pool)
            self.node.ask(f"generatetoaddress 1 {address}")
            d.click(d.one(button("Done")))

        def screens():
            for name in ("Home", "Earn", "Mine", "Explorer", "Node", "Settings", "Home"):
                found = d.find(button(name))
                if found:
                    d.click(found[0])
                    self.wait(1)

        self.step("turning on advanced mode", advanced_mode)
        self.step("creating test blocks from the page", test_blocks)
        self.step("a burst of 100 blocks from the peer", burst)
        self.step("the balance after the burst", spendable)
        self.step("a send approved in the dialog", send)
        self.shoot("after-first-send")
        rounds = 0
        while time.monotonic() - start < SECONDS:
            rounds += 1
            self.wait(30)
            self.step("going between screens", screens)
            self.wait(30)
            self.step("creating test blocks from the page", test_blocks)
            if rounds % 3 == 0:
                self.step("a burst of 100 blocks from the peer", burst)
            if rounds % 4 == 0:
                self.step("a send approved in the dialog", send)
        self.wait(10)
        self.shoot("end")
        rss_end = resident_kb(pid)
        elapsed = time.monotonic() - start
        grown_mb = (rss_end - rss_start) / 1024 if rss_start and rss_end else None
        print(f"soak: {elapsed:.0f} s with the wallet open, {rounds} rounds, {len(sends)} sends; bridge calls "
              f"{self.watch_state['answered']} of {self.watch_state['sent']} answered, slowest "
              f"{self.watch_state['slowest'] / 1000:.2f} s; resident memory {rss_start / 1024:.0f} MB after the "
              f"wallet opened, {rss_end / 1024:.0f} MB at the end ({grown_mb:+.0f} MB)", file=sys.stderr)
        self.assertGreaterEqual(len(sends), 1)
        self.assertIsNone(BAD_RECORDS.search(self.crash_log_text()))
        if RSS_LIMIT_MB > 0:
            self.assertLessEqual(grown_mb, RSS_LIMIT_MB, "resident memory grew over the run")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
