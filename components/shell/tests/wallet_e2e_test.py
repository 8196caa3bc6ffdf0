#!/usr/bin/env python3
"""The wallet's first payment in the real program, end to end.

Xvfb and a session bus (dbus-run-session) are started here; inside the bus
WebKitWebDriver starts solvenby_automation (the program built with the
driver's switch, see program/solvenby_main.cpp) on regtest in a temporary
folder, its node dialling a solvenby_test_node on loopback that mines on
request. Through the W3C WebDriver protocol the test creates a wallet,
reads the recovery words off the page and passes their check, copies the
receive address (and pastes it back with the keyboard, so what the peer
mines to is what the clipboard holds), sees the balance, sends, answers the
GTK approval dialog with xdotool, and sees the payment confirmed in the
activity. Screenshots (PNG) of the steps go to the shots folder. And the
program itself, started by the same driver in the same way, gives the
driver no session while its window shows the page.

Every wait has a deadline; the driver, the program, the bus, the node and
the X server are killed when the test ends, however it ends.

Usage: wallet_e2e_test.py AUTOMATION_PROGRAM PROGRAM TEST_NODE SHOTS_FOLDER
"""

import base64
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

AUTOMATION_PROGRAM, PROGRAM, TEST_NODE, SHOTS = sys.argv[1:5] if len(sys.argv) >= 5 else ("", "", "", "")
PASSWORD = "correct horse battery"


class NeverCame(AssertionError):
    pass


def until(what, check, seconds=120, every=0.2):
    """Asks `check` until it gives something true; fails after `seconds`."""
    end = time.monotonic() + seconds
    last_error = None
    while time.monotonic() < end:
        try:
            got = check()
            if got:
                return got
        except WebDriverError as e:
            # An element the page replaced in between: look again.
            last_error = e
        time.sleep(every)
    raise NeverCame(f"never came: {what}" + (f" (last: {last_error})" if last_error else ""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def kill_group(process):
    """Kills `process` and everything it started in its process group."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        pass


class VirtualDisplay:
    """Xvfb on a display number it picks itself."""

    def __init__(self, log):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write,), start_new_session=True)
        os.close(write)
        number = b""
        end = time.monotonic() + 30
        os.set_blocking(read, False)
        while time.monotonic() < end and not number.endswith(b"\n"):
            try:
                chunk = os.read(read, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read)
        if not number.endswith(b"\n"):
            raise NeverCame("Xvfb gave no display number")
        self.name = ":" + number.decode().strip()

    def close(self):
        kill_group(self.process)


class TestNode:
    """solvenby_test_node on loopback: one console line in, one JSON reply out."""

    def __init__(self, folder, log):
        env = dict(os.environ, SOLVENBY_CONNECT="")
        self.process = subprocess.Popen([TEST_NODE, folder, "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=log, env=env, text=True, start_new_session=True)
        self.reader = None
        self.replies = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.replies.put(line)
        self.replies.put(None)

    def ask(self, line, seconds=300):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        try:
            reply = self.replies.get(timeout=seconds)
        except queue.Empty:
            raise NeverCame(f"the test node's reply to {line}")
        if reply is None:
            raise AssertionError(f"the test node ended before answering {line}")
        answer = json.loads(reply)
        if "result" not in answer:
            raise AssertionError(f"{line}: {answer.get('error')}")
        return answer["result"]

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=30)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                pass
        kill_group(self.process)
        self.reader.join(timeout=30)
        self.process.stdout.close()


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error


class WebDriver:
    """The W3C WebDriver protocol over HTTP, one session."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, seconds=180):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=seconds) as r:
                answer = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            answer = json.loads(e.read() or b"{}")
            value = answer.get("value", {})
            raise WebDriverError(e.code, value.get("error"), value.get("message")) from None
        return answer.get("value")

    def ready(self):
        try:
            return self.call("GET", "/status", seconds=5)
        except (OSError, WebDriverError, ValueError):
            return None

    def start(self, capabilities):
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}}, seconds=180)
        self.session = value["sessionId"]
        return value

    def end(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", seconds=30)
            except (OSError, WebDriverError, ValueError):
                pass
            self.session = None

    def s(self, method, path, body=None, seconds=180):
        return self.call(method, f"/session/{self.session}{path}", body, seconds)

    # ---- Elements, by XPath ----
    def find(self, xpath, within=None):
        """The elements at `xpath` (under `within`), possibly none."""
        where = f"/element/{within}/elements" if within else "/elements"
        found = self.s("POST", where, {"using": "xpath", "value": xpath})
        return [next(iter(e.values())) for e in found]

    def one(self, xpath, what=None, seconds=120):
        """Waits for the first element at `xpath`."""
        return until(what or xpath, lambda: (self.find(xpath) or [None])[0], seconds)

    def click(self, element):
        self.s("POST", f"/element/{element}/click", {})

    def type(self, element, text):
        self.s("POST", f"/element/{element}/value", {"text": text})

    def clear(self, element):
        self.s("POST", f"/element/{element}/clear", {})

    def text(self, element):
        return self.s("GET", f"/element/{element}/text")

    def value(self, element):
        return self.s("GET", f"/element/{element}/property/value")

    def enabled(self, element):
        return self.s("GET", f"/element/{element}/enabled")

    def screenshot(self, file):
        with open(file, "wb") as out:
            out.write(base64.b64decode(self.s("GET", "/screenshot")))


# XPath of the page's parts by the texts a user reads.
def button(name):
    return f'//button[normalize-space(.)="{name}"]'


def heading(name):
    return f'//*[self::h1 or self::h2][normalize-space(.)="{name}"]'


def field(label):
    return f'//label[starts-with(normalize-space(.), "{label}")]//input'


class WalletEndToEndTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="solvenby-e2e-")
        self.log = open(os.path.join(self.dir, "log.txt"), "w")
        os.makedirs(SHOTS, exist_ok=True)
        self.display = self.node = self.bus = self.driver = None
        self.addCleanup(self.tear_down)
        self.display = VirtualDisplay(self.log)
        self.node = TestNode(os.path.join(self.dir, "peer"), self.log)
        port = self.node.ask("getlisteningport")
        data = os.path.join(self.dir, "data")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=self.display.name, NO_AT_BRIDGE="1", LANGUAGE="en", LANG="C.UTF-8",
                   XDG_RUNTIME_DIR=runtime, SOLVENBY_NETWORK="regtest", SOLVENBY_DATA_DIR=data,
                   SOLVENBY_CONNECT=f"127.0.0.1:{port}")
        driver_port = free_port()
        self.bus = subprocess.Popen(["dbus-run-session", "--", "WebKitWebDriver", f"--port={driver_port}"],
                                    stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=env,
                                    start_new_session=True)
        self.driver = WebDriver(driver_port)
        until("the driver listening", self.driver.ready, 30)
        self.crash_log = os.path.join(data, "regtest", "crash.log")

    @staticmethod
    def capabilities(program):
        # The driver starts the program itself, with WEBKIT_INSPECTOR_SERVER
        # set to the address it dials; "--automation" is the switch the
        # driver's build of the program reads (this driver version adds no
        # arguments of its own).
        return {"webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}

    def crash_log_text(self):
        try:
            with open(self.crash_log) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def tear_down(self):
        if self.driver:
            self.driver.end()
        kill_group(self.bus)
        if self.node:
            self.node.close()
        if self.display:
            self.display.close()
        self.log.close()
        if self._outcome_ok():
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print(f"kept for a look: {self.dir}", file=sys.stderr)
            with open(os.path.join(self.dir, "log.txt")) as f:
                print(f.read()[-6000:], file=sys.stderr)

    def _outcome_ok(self):
        result = getattr(self._outcome, "result", None)
        return result is not None and not result.errors and not result.failures

    def shoot(self, name):
        self.driver.screenshot(os.path.join(SHOTS, f"e2e-{name}.png"))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, timeout=30).stdout

    def window(self, title):
        """The visible window titled exactly `title`, or None."""
        ids = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()
        return ids[-1] if ids else None

    def test_the_program_itself_gives_a_driver_no_session(self):
        answer = {}

        def ask():
            try:
                answer["session"] = self.driver.start(self.capabilities(PROGRAM))
            except (OSError, WebDriverError, ValueError) as e:
                answer["refused"] = e

        asking = threading.Thread(target=ask, daemon=True)
        asking.start()
        # Up, with its window on the screen: a driver the program let in
        # would have its session within seconds from here.
        until("the program started", lambda: self.crash_log_text().endswith(" started\n"), 120)
        until("the program's window", lambda: self.window("Solvenby"), 60)
        asking.join(timeout=20)
        self.assertNotIn("session", answer)

    def test_a_wallet_is_made_paid_and_pays_with_the_approval_answered_in_its_dialog(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        # The session has the program's own window and page.
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.assertTrue(d.s("GET", "/url").startswith("solvenby://app/"))
        self.assertTrue(self.crash_log_text().endswith(" started\n"))
        self.shoot("welcome")

        # A new wallet: its password, its words read off the page, their check.
        d.click(d.one(button("Create a new wallet")))
        d.type(d.one(field("Choose a password")), PASSWORD)
        d.type(d.one(field("Type the password again")), PASSWORD)
        d.click(d.one(button("Create wallet")))
        d.one(heading("Write down your recovery words"), seconds=180)
        items = '//ol[@aria-label="Your recovery words"]/li'
        d.one(items)
        words = [d.text(e) for e in d.find(items)]
        self.assertIn(len(words), (12, 24))
        self.assertTrue(all(re.fullmatch(r"[a-z]+", w) for w in words), words)
        self.shoot("words")
        d.click(d.one(f'//label[starts-with(normalize-space(.), "I wrote down all {len(words)} words")]//input'))
        d.click(d.one(button("Continue")))
        d.one(heading("Check your recovery words"))
        labels = d.find('//label[starts-with(normalize-space(.), "Word ")]')
        self.assertTrue(labels)
        for label in labels:
            n = int(re.search(r"\d+", d.text(label)).group(0))
            d.type(d.find("./input", within=label)[0], words[n - 1])
        self.shoot("quiz")
        d.click(d.one(button("Check")))
        d.one(heading("A few choices"))
        d.click(d.one(button("Finish")))
        d.one(heading("Home"))
        # The words are on no later screen.
        body = d.text(d.one("//body"))
        self.assertNotIn(" ".join(words), body)
        self.assertNotIn("\n".join(words), body)

        # The receive address, copied; pasted back from the keyboard into
        # the send form it is the same address.
        d.click(d.one('//*[@role="group" and @aria-label="What do you want to do?"]' + button("Receive")))
        address = d.text(d.one('//*[@data-testid="receive-address"]'))
        self.assertTrue(address)
        self.shoot("receive")
        d.click(d.one(button("Copy address")))
        d.one(button("Copied"))
        d.click(d.one('//button[@role="tab" and normalize-space(.)="Send"]'))
        box = d.one(field("Their Solvenby address"))
        d.click(box)
        main = until("the main window", lambda: self.window("Solvenby"), 30)
        self.xdotool("windowfocus", "--sync", main, "key", "--clearmodifiers", "ctrl+v")
        pasted = until("the address pasted", lambda: d.value(box), 30)
        self.assertEqual(pasted, address)

        # The peer mines to what was pasted; Home shows the balance.
        self.node.ask(f"generatetoaddress 101 {pasted}")
        d.click(d.one(button("Home")))
        spendable = d.one('//*[@data-testid="spendable"]')
        until("a spendable balance", lambda: not re.fullmatch(r"0 SLVB", d.text(spendable)), 180)
        self.shoot("home-paid")

        # A send, reviewed; the program asks for approval in its GTK dialog,
        # answered from the keyboard.
        d.click(d.one('//button[starts-with(normalize-space(.), "Send and receive")]'))
        d.click(d.one('//button[@role="tab" and normalize-space(.)="Send"]'))
        box = d.one(field("Their Solvenby address"))
        d.clear(box)
        d.type(box, address)
        d.one('//*[normalize-space(.)="This is a valid Solvenby address."]')
        d.type(d.one(field("Amount")), "1.5")

        def reviewed():
            # The wallet says it is not ready until its node has caught up.
            if not d.find(heading("Check before you send")):
                review = d.find(button("Review send"))
                if review and d.enabled(review[0]):
                    d.click(review[0])
            return d.find(heading("Check before you send"))

        until("the review of the send", reviewed, 180, every=0.5)
        self.shoot("review")
        d.click(d.one(button("Send 1.50 SLVB")))
        dialog = until("the approval dialog", lambda: self.window("Approve this payment"), 60)
        # The dialog's own rule: a yes in its first second is asked again.
        # This one is answered after it has been shown for longer.
        time.sleep(1.5)
        subprocess.run(["import", "-display", self.display.name, "-window", "root",
                        os.path.join(SHOTS, "e2e-approval.png")], timeout=30, check=False,
                       stdout=self.log, stderr=self.log)
        self.xdotool("windowfocus", "--sync", dialog, "key", "--clearmodifiers", "Tab", "space")
        d.one(heading("Sent"), seconds=60)
        self.assertIsNone(self.window("Approve this payment"))

        # The peer takes it and mines it; the activity shows it confirmed.
        pool = until("the payment at the peer", lambda: self.node.ask("getrawmempool"), 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool[0]
        self.node.ask(f"generatetoaddress 1 {address}")
        d.click(d.one(button("Done")))
        d.one(heading("Home"))
        row = f'//*[@data-txid="{txid}"]'
        until("the send confirmed in the activity",
              lambda: any("Confirmed" in d.text(r) for r in d.find(row)), 180)
        self.shoot("confirmed")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
