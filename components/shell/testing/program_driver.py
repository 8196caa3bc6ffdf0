"""Driving the real program in tests: Xvfb, the regtest test node, the W3C
WebDriver protocol, and the page's parts found by the texts a user reads.

Shared by the end-to-end test and the long-running test of the program
(components/shell/tests). Every wait has a deadline; each process is started
in a session of its own, so that kill_group ends it with all it started.
"""

import base64
import json
import os
import pwd
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "testing"))
from owned_port import candidate_port, start_owning  # noqa: E402,F401
from tied import tied  # noqa: E402

# A desktop's notification server and tray host on a session bus.
DESKTOP_BUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "tests", "data",
                           "fake_desktop_bus.py")
# Reads a window of the program's through the accessibility bus.
DIALOG_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dialog_reader.py")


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


# The folders of a home whose first level a tool makes its default folder
# in (~/.shared-ringdb, ~/.config/hardhat-nodejs): the home itself, then its
# XDG base folders.
HOME_TOP_LEVELS = ("", ".config", ".local", ".local/share", ".local/state", ".cache")


def home_variables(home):
    """HOME and the XDG base folders' variables for a home of its own at
    `home`, its folders made."""
    variables = {"HOME": home, **{key: os.path.join(home, sub) for key, sub in (
        ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
        ("XDG_CACHE_HOME", ".cache"))}}
    for folder in variables.values():
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return variables


def real_homes():
    """The homes the test runs in and must leave as it found them:
    $SOLVENBY_REAL_HOME alone when set, else the passwd entry's home and
    $HOME, as the test launcher watches them."""
    given = os.environ.get("SOLVENBY_REAL_HOME")
    if given:
        return [given]
    homes = []
    try:
        homes.append(pwd.getpwuid(os.getuid()).pw_dir)
    except KeyError:
        pass
    home = os.environ.get("HOME", "")
    if home.startswith("/") and not any(os.path.realpath(h) == os.path.realpath(home) for h in homes):
        homes.append(home)
    return homes


def home_top_names(homes):
    """The paths of the names at the first level of each home's
    HOME_TOP_LEVELS, but in one that is the machine's temporary folder,
    where the folders of tests beside this one come and go."""
    temp = {os.path.realpath(t) for t in (tempfile.gettempdir(), os.environ.get("SOLVENBY_SHARED_TMPDIR")) if t}
    names = set()
    for home in homes:
        for level in HOME_TOP_LEVELS:
            folder = os.path.join(home, level) if level else home
            if os.path.realpath(folder) in temp:
                continue
            try:
                names.update(os.path.join(folder, name) for name in os.listdir(folder))
            except OSError:
                pass
    return names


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


def uptime():
    """Seconds since the machine started, as the kernel's log counts them."""
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


KERNEL_REPORT = re.compile(r"^\[\s*(\d+\.\d+)\]\s(.*(?:out of memory|oom-kill|killed process|segfault|traps:"
                           r"|general protection).*)$", re.IGNORECASE)


def kernel_reports(since):
    """What the kernel said since `since` (uptime()) of a process it killed
    or that crashed (an out-of-memory kill, a bad address), or [] where its
    log can't be read. A page process that died says no more of itself."""
    try:
        said = subprocess.run(["dmesg"], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return []
    lines = [KERNEL_REPORT.match(line) for line in said.stdout.splitlines()]
    return [m.group(2) for m in lines if m and float(m.group(1)) >= since]


class VirtualDisplay:
    """Xvfb on a display number it picks itself."""

    def __init__(self, log):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            **tied(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"]),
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
    """solvenby_test_node on loopback: one console line in, one JSON reply out.
    It listens on `port` (any free one for 0)."""

    def __init__(self, program, folder, log, args=(), port=0):
        env = dict(os.environ, SOLVENBY_CONNECT="")
        self.process = subprocess.Popen(**tied([program, folder, str(port), *args], env), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log, text=True, start_new_session=True)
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


# The key under which the protocol names an element passed to a script.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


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

    def click(self, element, seconds=30):
        """Clicks `element` once it is enabled. On a busy machine the render
        that enables a button (its box filled in just before) can come after
        the click, which a disabled button takes without a word: the click
        would be lost. One still disabled after `seconds` is clicked all the
        same, for the caller to see nothing happen."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                if self.enabled(element):
                    break
            except WebDriverError:
                break  # gone or stale: the click says so
            time.sleep(0.1)
        self.s("POST", f"/element/{element}/click", {})

    def type(self, element, text):
        self.s("POST", f"/element/{element}/value", {"text": text})

    def clear(self, element):
        self.s("POST", f"/element/{element}/clear", {})

    def replace(self, element, text):
        """Puts `text` in place of a box's value, and checks it took. On a
        busy machine the page's next render can put back the value a clear
        had just taken away, before the typing lands, so that the text
        typed follows the old one; the box is then cleared and typed again."""
        for _ in range(10):
            self.clear(element)
            self.type(element, text)
            value = self.value(element) or ""
            if not (value != text and value.endswith(text)):
                return
            time.sleep(0.2)
        raise NeverCame(f"a box that keeps its old text before {text!r}")

    def text(self, element):
        return self.s("GET", f"/element/{element}/text")

    def value(self, element):
        return self.s("GET", f"/element/{element}/property/value")

    def enabled(self, element):
        return self.s("GET", f"/element/{element}/enabled")

    def execute(self, script, *args):
        """The value of `script` (a function body) run in the page."""
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def css(self, element, name):
        return self.s("GET", f"/element/{element}/css/{name}")

    def screenshot(self, file):
        with open(file, "wb") as out:
            out.write(base64.b64decode(self.s("GET", "/screenshot")))


# XPath of the page's parts by the texts a user reads.
def button(name):
    return f'//button[normalize-space(.)="{name}"]'


def by_name(name):
    """A button by its visible text or its accessible name."""
    return f'//button[normalize-space(.)="{name}" or @aria-label="{name}"]'


def coin_page(coin):
    """The page of `coin` ("LTC")."""
    return f'//section[contains(@class, "coin-page") and @data-coin="{coin}"]'


def heading(name):
    return f'//*[self::h1 or self::h2][normalize-space(.)="{name}"]'


def field(label):
    return f'//label[starts-with(normalize-space(.), "{label}")]//input'


SIDEBAR_CHAT = '//nav[contains(@class, "sidebar")]//button[normalize-space(.)="Chat"]'


class LinePeer:
    """A test server of the program's on loopback, steered by lines on its
    standard input, one line of answer each (solvenby_test_btc_peer,
    solvenby_test_sol_rpc). Its first line is read at once and matched
    against `first`; its groups are in `self.first`."""

    def __init__(self, argv, log, name, first):
        self.name = name
        self.process = subprocess.Popen(**tied(argv), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                        text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        line = self.next(f"the first line of {name}")
        m = re.fullmatch(first, line)
        if not m:
            raise AssertionError(f"{name} said {line!r}")
        self.first = m.groups()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def next(self, what, seconds=60):
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            raise NeverCame(what)
        if line is None:
            raise AssertionError(f"{self.name} ended before {what}")
        return line

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.next(f"the answer of {self.name} to {line}")
        if reply.startswith("error"):
            raise AssertionError(f"{line}: {reply}")
        return reply

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=30)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                pass
        kill_group(self.process)
        self.reader.join(timeout=30)


class ProgramInstance:
    """One program's own things under `root`: its data folder, a home and a
    runtime folder of its own, and a session bus (dbus-run-session) with an
    unlocked keyring of its own in which WebKitWebDriver runs; the driver
    starts the program when a session starts. `env` names the display and
    the servers the program dials. close() ends the session and kills the
    bus with all in it.

    With `accessibility`, the session also has its accessibility bus (the
    bus launcher started at once, its registry started by its bus), where
    the program's GTK windows are read as a screen reader reads them
    (read_dialog); `env` must then leave the toolkit's bridge to it on."""

    def __init__(self, name, root, env, log, desktop=False, accessibility=False):
        self.name = name
        self.root = root
        self.env = env
        self.log = log
        # The session bus's address, written by the session once it is up.
        self.bus_address = os.path.join(root, "bus-address") if accessibility else None
        # With `desktop`, the bus also has a desktop's notification server
        # and tray host (fake_desktop_bus.py), which write what the program
        # shows there into this folder.
        self.desktop = os.path.join(root, "desktop") if desktop else None
        self.data = os.path.join(root, "data")
        self.crash_log = os.path.join(self.data, "regtest", "crash.log")
        self.bus = None
        self.driver = None
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        # A home of the program's own: nothing of the user's is read or written.
        env = dict(env, XDG_RUNTIME_DIR=runtime, SOLVENBY_DATA_DIR=self.data,
                   **home_variables(os.path.join(root, "home")))
        # The bus gets a keyring of its own, unlocked by a throw-away
        # password before the driver starts. Without one, the bus starts a
        # locked daemon on the program's first keychain call, whose unlock
        # prompt opens a window on the display and is cancelled only when the
        # program's keychain bound runs out. The daemon forks before it owns
        # its bus name, hence the bounded wait; it leaves with the bus.
        script = ("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 91; "
                  "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                  "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
                  "| grep -q true; do i=$((i+1)); [ $i -lt 100 ] || exit 92; sleep 0.1; done; "
                  'exec WebKitWebDriver --port="$0"')
        if self.bus_address:
            # Started before the program; both stay in the session's process
            # group, killed with it. Its address is given to the program
            # and to the reader (written beside the session bus's) rather
            # than looked up: the toolkit looks first at the display's root
            # window, where every session's bus launcher writes its address
            # over the last one's, another instance's too (its web view has
            # its session start one even without the toolkit's bridge).
            script = ("/usr/libexec/at-spi-bus-launcher --launch-immediately & "
                      "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                      "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus "
                      "| grep -q true; do i=$((i+1)); [ $i -lt 100 ] || exit 94; sleep 0.1; done; "
                      "AT_SPI_BUS_ADDRESS=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus "
                      "/org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ') && [ -n \"$AT_SPI_BUS_ADDRESS\" ] "
                      "|| exit 95; export AT_SPI_BUS_ADDRESS; "
                      'printf %s "$AT_SPI_BUS_ADDRESS" > "$2" || exit 93; '
                      'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$1" || exit 93; ' + script)
        def start_session(ports):
            # The driver listens on the port the shell gets as its $0.
            inner = ["sh", "-c", script, str(ports[0])] + (
                [self.bus_address, self.bus_address + ".a11y"] if self.bus_address else [])
            if self.desktop:
                os.makedirs(self.desktop, exist_ok=True)
                inner = ["/usr/bin/python3", DESKTOP_BUS, self.desktop, "--"] + inner
            self.bus = subprocess.Popen(**tied(["dbus-run-session", "--"] + inner, env),
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            return self.bus

        _, (driver_port,) = start_owning(f"the driver of {name}", start_session,
                                         lambda ports: WebDriver(ports[0]).ready(), kill_group, seconds=30)
        self.driver = WebDriver(driver_port)

    def crash_log_text(self):
        try:
            with open(self.crash_log) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def read_dialog(self, title, seconds=60, press=None):
        """The texts of the program's open window titled `title`, read
        through the accessibility bus as a screen reader reads them, once
        it shows (within `seconds`): {"title", "texts": [its labels' texts],
        "buttons": [its buttons' names]}, in the order a reader meets them.
        With `press`, the button of that name is pressed after the reading.
        An instance started with accessibility."""
        if not self.bus_address:
            raise AssertionError(f"{self.name} was started without its accessibility bus")

        def written(file):
            try:
                with open(file) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return None

        # The accessibility bus's address is written first.
        address = until("the session bus's address", lambda: written(self.bus_address), 30)
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address,
                   AT_SPI_BUS_ADDRESS=written(self.bus_address + ".a11y"))
        argv = ["/usr/bin/python3", DIALOG_READER, title, str(seconds)] + ([press] if press is not None else [])
        reader = subprocess.Popen(**tied(argv, env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            out, err = reader.communicate(timeout=seconds + 30)
        except subprocess.TimeoutExpired:
            kill_group(reader)
            raise NeverCame(f"the dialog {title!r} read (the reader did not end)")
        self.log.write(err)
        if reader.returncode != 0:
            raise NeverCame(f"the dialog {title!r} on the accessibility bus: {err.strip()}")
        return json.loads(out)

    def notifications(self):
        """The desktop notifications the program has shown so far, oldest
        first, each {"title", "body"} (an instance started with desktop)."""
        try:
            with open(os.path.join(self.desktop, "notifications.jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def tray(self):
        """The program's tray item as the desktop last read it ({"title",
        "icon", "entries": [{"label", "enabled", "separator"}]}), or None
        before it registered (an instance started with desktop)."""
        try:
            with open(os.path.join(self.desktop, "tray.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def click_tray(self, label, seconds=30):
        """The entry `label` of the program's tray menu clicked, as a user
        clicks it, once the desktop has it (an instance started with
        desktop)."""
        click = os.path.join(self.desktop, "click")
        with open(click + ".new", "w") as f:
            f.write(label)
        os.replace(click + ".new", click)
        try:
            until(f"the tray entry {label!r} clicked", lambda: not os.path.exists(click), seconds)
        except NeverCame:
            tray = self.tray()
            try:
                os.remove(click)
            except FileNotFoundError:
                pass
            raise NeverCame(f"no tray entry {label!r} in {tray}") from None

    def close(self):
        if self.driver:
            self.driver.end()
        kill_group(self.bus)


class ProgramTestCase(unittest.TestCase):
    """A test of the program on regtest: its own folder, Xvfb, a test node
    on loopback that the program's node dials, and the program's instance
    (ProgramInstance) in the test's folder, whose bus, driver and data
    folder are the test's bus, driver and data. add_instance starts one
    more beside it, on the same display and node. Everything is killed when
    the test ends, however it ends; a failed test keeps its folder and
    prints its log and the programs' crash logs. The test runs in the real
    home, where it may leave nothing: a name new at the top of the home or
    of its XDG base folders once everything has ended (a tool's default
    folder, made whatever data folder it was given) fails it."""

    test_node_program = ""
    # What the test node is started with after its folder and port
    # ("relay", bits: a chat relay store).
    test_node_args = ()
    # The test's folder is made under this prefix; its pictures go to
    # shots_folder as "{shot_prefix}{name}.png".
    # Each instance's bus has a desktop's notification server and tray host
    # (ProgramInstance.notifications and tray).
    desktop_services = False
    # Each instance's session has its accessibility bus, and the program's
    # toolkit its bridge to it (ProgramInstance.read_dialog); a test that
    # reads the windows of some only says which in accessible().
    accessibility = False
    folder_prefix = "solvenby-program-"
    shots_folder = ""
    shot_prefix = ""

    def setUp(self):
        self.homes = real_homes()
        self.home_names = home_top_names(self.homes)
        if self.shots_folder:
            os.makedirs(self.shots_folder, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.started_at = uptime()
        self.log = open(os.path.join(self.dir, "log.txt"), "w")
        self.display = self.node = self.bus = self.driver = None
        self.instances = []
        self.addCleanup(self.tear_down)
        self.display = VirtualDisplay(self.log)
        self.node = TestNode(self.test_node_program, os.path.join(self.dir, "peer"), self.log, self.test_node_args)
        self.node_port = self.node.ask("getlisteningport")
        more = self.start_peers()
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_A11Y",
                            "AT_SPI_BUS_ADDRESS")}
        # The web view paints on the processor: on Xvfb's software GL the
        # engine's GPU painting threads have crashed inside the driver under
        # load, taking the page's process (and the driver's session) along.
        env.update(DISPLAY=self.display.name, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1",
                   LANGUAGE="en", LANG="C.UTF-8", SOLVENBY_NETWORK="regtest",
                   # Each program's node listens on a port the system picks:
                   # on regtest's own, programs side by side (in this test and
                   # in others) would fight for it, and all but one would take
                   # no peers.
                   SOLVENBY_TEST_NODE_PORT="0",
                   SOLVENBY_CONNECT=f"127.0.0.1:{self.node_port}")
        env.update(more)
        self.program_env = env
        first = self.add_instance("", self.dir)
        self.bus = first.bus
        self.driver = first.driver
        self.data = first.data
        self.crash_log = first.crash_log

    def add_instance(self, name, root=None):
        """One more program instance, `name`, in a folder of its own under
        the test's (or in `root`); ended with the test."""
        root = root or os.path.join(self.dir, name)
        os.makedirs(root, exist_ok=True)
        accessible = self.accessible(name)
        # No accessibility bus: the toolkit's bridge to one left out.
        env = self.program_env if accessible else dict(self.program_env, NO_AT_BRIDGE="1")
        instance = ProgramInstance(name or "the program", root, env, self.log,
                                   desktop=self.desktop_services, accessibility=accessible)
        self.instances.append(instance)
        return instance

    def accessible(self, name):
        """Whether the instance `name` ("" for the test's own) has its
        accessibility bus: every one with `accessibility`."""
        return self.accessibility

    def start_peers(self):
        """Starts the test's other servers, in its folder; the program's
        variables that name them. A test's servers are stopped by cleanups
        it adds here, before the test's folder goes."""
        return {}

    @staticmethod
    def capabilities(program):
        # The driver starts the program itself, with WEBKIT_INSPECTOR_SERVER
        # set to the address it dials; "--automation" is the switch the
        # driver's build of the program reads (this driver version adds no
        # arguments of its own).
        return {"webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}

    def program_pid(self, program, data=None):
        """The program the driver started from the file `program` with this
        test's data folder (or `data`), or None."""
        want = os.path.realpath(program)
        marker = f"SOLVENBY_DATA_DIR={data or self.data}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != want:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        return int(entry)
            except OSError:
                continue
        return None

    def crash_log_text(self):
        return self.instances[0].crash_log_text() if self.instances else ""

    def read_dialog(self, title, seconds=60, press=None):
        """The texts of the test's program's open window titled `title`
        (ProgramInstance.read_dialog)."""
        return self.instances[0].read_dialog(title, seconds, press)

    def tear_down(self):
        if not self._outcome_ok():
            self.shoot_failure()
        for instance in self.instances:
            instance.close()
        if self.node:
            self.node.close()
        if self.display:
            self.display.close()
        left = sorted(home_top_names(self.homes) - self.home_names)
        self.log.close()
        if self._outcome_ok() and not left:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print(f"kept for a look: {self.dir}", file=sys.stderr)
            with open(os.path.join(self.dir, "log.txt")) as f:
                print(f.read()[-6000:], file=sys.stderr)
            for instance in self.instances:
                print(f"the crash log of {instance.name}:\n" + instance.crash_log_text()[-12000:], file=sys.stderr)
            killed = kernel_reports(self.started_at)
            if killed:
                print("the kernel, of processes it killed or that crashed during the test:\n" + "\n".join(killed),
                      file=sys.stderr)
        if left:
            self.fail("the test left in the real home, where no test may write: " + ", ".join(left))

    def _outcome_ok(self):
        result = getattr(self._outcome, "result", None)
        return result is not None and not result.errors and not result.failures

    def shoot_failure(self):
        """Pictures of a failed test: the page, when the driver still has a
        session, and the whole screen with any dialog on it."""
        if not self.shots_folder or not self.display:
            return
        name = f"{self.shot_prefix}failed-{self._testMethodName}"
        for i, instance in enumerate(self.instances):
            driver = instance.driver
            if not driver.session:
                continue
            page = f"{name}-page.png" if i == 0 else f"{name}-{instance.name}-page.png"
            try:
                # A driver that no longer answers costs half a minute here.
                picture = base64.b64decode(driver.s("GET", "/screenshot", seconds=30))
                with open(os.path.join(self.shots_folder, page), "wb") as out:
                    out.write(picture)
            except (OSError, WebDriverError, ValueError) as e:
                print(f"no picture of the page of {instance.name}: {e}", file=sys.stderr)
        subprocess.run(["import", "-display", self.display.name, "-window", "root",
                        os.path.join(self.shots_folder, f"{name}-screen.png")], timeout=30, check=False,
                       stdout=self.log, stderr=self.log)

    def shoot(self, name, driver=None):
        (driver or self.driver).screenshot(os.path.join(self.shots_folder, f"{self.shot_prefix}{name}.png"))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, timeout=30).stdout

    def window(self, title):
        """The visible window titled exactly `title`, or None."""
        ids = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()
        return ids[-1] if ids else None

    def main_window(self, pid, title="Solvenby"):
        """The visible window titled exactly `title` of the program whose
        process is `pid` (among several programs on the display), or None."""
        ids = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                           f"^{re.escape(title)}$").split()
        return ids[-1] if ids else None

    def close_window(self, window_id):
        """The window `window_id` asked to close as the window manager's
        close button asks (WM_DELETE_WINDOW)."""
        subprocess.run(["/usr/bin/python3", DESKTOP_BUS, "--close-window", str(window_id)], check=True,
                       env=dict(os.environ, DISPLAY=self.display.name), stdout=self.log, stderr=self.log,
                       timeout=30)

    def open_coin_page(self, name, driver=None):
        """From any screen: the page of the coin `name` ("Litecoin"), opened
        from its line on Home (in the page of `driver`, or of the test's
        own)."""
        d = driver or self.driver
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        d.one(by_name(f"Open {name}"), seconds=120)
        page = f'//h1[normalize-space(.)="{name}"]'

        def opened():
            # Home's lines move while its polls fill them in, and a click
            # aimed at the line as it was can land beside it, on another of
            # Home's buttons that opens another screen: clicked again until
            # the page is open, from Home again when the line is gone.
            if not d.find(page):
                lines = d.find(by_name(f"Open {name}"))
                if lines:
                    d.click(lines[0])
                elif not d.find(heading("Home")):
                    d.click(d.one(button("Home")))
            return d.find(page)

        until(f"the {name} page", opened, 120, every=1)

    def click_until(self, button, shown, what, seconds=120, driver=None):
        """Clicks `button` until `shown` is there (in the page of `driver`,
        or of the test's own): the page's parts move while its polls fill
        them in, and a click aimed at a button as it was can land beside
        it. The first element at `shown`."""
        d = driver or self.driver

        def there():
            if not d.find(shown):
                buttons = d.find(button)
                if buttons:
                    d.click(buttons[0])
            return d.find(shown)

        return until(what, there, seconds, every=1)[0]

    def own_receive_address(self, driver=None):
        """The wallet's own receive address, from Home's Receive (in the page
        of `driver`, or of the test's own). Home's lines move while its
        polls fill them in, and a click aimed at the button as it was can
        land on its neighbour: Home again, and clicked again, until the
        address shows."""
        d = driver or self.driver
        choice = '//*[@role="group" and @aria-label="What do you want to do?"]' + button("Receive")
        shown = '//*[@data-testid="receive-address"]'

        def receiving():
            if not d.find(shown):
                buttons = d.find(choice)
                d.click(buttons[0] if buttons else d.one(button("Home")))
            return d.find(shown)

        until("the receive address shown", receiving, 120, every=1)
        return until("the receive address", lambda: d.text(d.one(shown)).strip(), 60)

    def coin_receive_address(self, label, driver=None):
        """The receive address the open coin page shows once its button
        `label` ("Receive LTC") is pressed."""
        d = driver or self.driver
        shown = '//*[@data-testid="coin-receive-address"]'
        self.click_until(by_name(label), shown, f"the address under {label}", 180, d)
        return until("the receive address", lambda: d.text(d.one(shown)).strip(), 60)

    def coin_rows(self, coin):
        """The history on the page of `coin` ("LTC"), one text a row, by
        txid."""
        d = self.driver
        # Read again when the page replaces a row while it is read.
        return until("the coin's history read", lambda: ({
            d.s("GET", f"/element/{e}/attribute/data-txid"): d.text(e)
            for e in d.find(f'{coin_page(coin)}//*[contains(@class, "coin-history")]//li')},), 30)[0]

    def coin_balance(self, coin):
        """The coins the page of `coin` shows as in the wallet, and as not
        spendable yet (None when there are none), once it shows them."""
        d = self.driver
        page = coin_page(coin)

        def shown():
            big = re.match(rf"([0-9.]+) {coin}", d.text(d.one(f'{page}//p[contains(@class, "big")]')))
            pending = d.find(f'{page}//*[contains(@class, "pending")]/p')
            waiting = re.search(rf"Not spendable yet: ([0-9.]+) {coin}", d.text(pending[0])) if pending else None
            if big and (waiting or not pending):
                return big.group(1), waiting and waiting.group(1)
            return None

        return until("the coin's balance", shown, 60)

    def kill_program(self, program):
        """SIGKILL to the program, and the driver's session, now without a
        program, ended."""
        pid = until("the program's process", lambda: self.program_pid(program), 30)
        os.kill(pid, signal.SIGKILL)
        until("the program gone", lambda: not self.program_pid(program), 30)
        self.driver.end()

    def save_history(self, file):
        """The history saved from Taxes and reports, the save dialog
        answered from the keyboard with `file`; the page's word on it."""
        d = self.driver
        # Home's lines move while its polls fill them in: clicked until the
        # screen each click opens is there.
        self.click_until(button("Home"), heading("Home"), "Home")
        self.click_until(button("Tax report"), heading("Taxes and reports"), "Taxes and reports")
        d.click(d.one(button("Full history (CSV)")))
        dialog = until("the save dialog", lambda: self.window("Save your full history"), 60)
        # Its name field has the focus, holding the name it offers.
        self.xdotool("windowfocus", "--sync", dialog, "key", "--clearmodifiers", "ctrl+a")
        self.xdotool("windowfocus", "--sync", dialog, "type", "--delay", "30", file)
        self.xdotool("windowfocus", "--sync", dialog, "key", "--clearmodifiers", "Return")
        until("the save dialog closed", lambda: not self.window("Save your full history"), 60)
        return d.text(d.one('//*[@data-testid="csv-saved"]', "the page saying it saved", seconds=60))

    def create_wallet(self, password, shoot=lambda name: None, driver=None):
        """From the welcome screen to Home: a new wallet, its words read off
        the page and their check passed (in the page of `driver`, or of the
        test's own); the words."""
        d = driver or self.driver
        d.click(d.one(button("Create a new wallet")))
        d.type(d.one(field("Choose a password")), password)
        d.type(d.one(field("Type the password again")), password)
        d.click(d.one(button("Create wallet")))
        d.one(heading("Write down your recovery words"), seconds=180)
        items = '//ol[@aria-label="Your recovery words"]/li'
        d.one(items)
        words = [d.text(e) for e in d.find(items)]
        self.assertIn(len(words), (12, 24))
        self.assertTrue(all(re.fullmatch(r"[a-z]+", w) for w in words), words)
        shoot("words")
        d.click(d.one(f'//label[starts-with(normalize-space(.), "I wrote all {len(words)} words down on paper")]//input'))
        d.click(d.one(button("Continue")))
        d.one(heading("Check your recovery words"))
        labels = d.find('//label[starts-with(normalize-space(.), "Word number ")]')
        self.assertTrue(labels)
        for label in labels:
            n = int(re.search(r"\d+", d.text(label)).group(0))
            d.type(d.find("./input", within=label)[0], words[n - 1])
        shoot("quiz")
        d.click(d.one(button("Check")))
        d.one(heading("A few choices"))
        d.click(d.one(button("Finish")))
        d.one(heading("Home"))
        return words

    def name_relay(self, d):
        """From Home to the chat's first step, with the test node's relay
        alone in its relay boxes (its store kept with test_node_args
        ("relay", bits)), in the page of `d`."""
        d.click(d.one(SIDEBAR_CHAT))
        until("the chat's first step",
              lambda: d.find(heading("Set up chat")) or d.find(heading("Choose your chat relays")), 120)
        boxes = d.find('//label[starts-with(normalize-space(.), "Relay ")]//input')
        self.assertTrue(boxes)
        for box in boxes:
            d.clear(box)
        d.replace(d.one(field("Relay 1")), f"127.0.0.1:{self.node_port}")

    def set_up_chat(self, d, name):
        """From Home to the Chat tab set up over the test node's relay alone,
        with `name` saved, in the page of `d`."""
        self.name_relay(d)
        if d.find(heading("Set up chat")):
            d.click(d.one(button("Start fresh")))
            d.click(d.one(button("Yes, start fresh")))
        else:
            d.click(d.one(button("Save relays")))
            until("the relay chooser gone", lambda: not d.find(heading("Choose your chat relays")), 60)
        box = d.one(field("Your name in chat"))
        d.type(box, name)
        self.assertEqual(d.value(box), name)
        d.click(d.one(button("Save name")))
        until("the name chooser gone", lambda: not d.find(field("Your name in chat")), 60)
        d.one('//*[starts-with(normalize-space(.), "Messages go through 1 relay")]', seconds=60)

    def restore_wallet(self, words, password, driver=None):
        """From the welcome screen to Home: the wallet of `words` (12 or 24)
        restored, each word typed into its own box, with a new password (in
        the page of `driver`, or of the test's own)."""
        d = driver or self.driver
        d.click(d.one(button("I already have recovery words")))
        d.one(heading("Restore your wallet"))
        if len(words) == 24:
            d.click(d.one('//label[starts-with(normalize-space(.), "How many words")]//option[@value="24"]'))
        for i, word in enumerate(words, 1):
            d.type(d.one(f'//input[@aria-label="Word {i}"]'), word)
        d.click(d.one(button("Continue")))
        d.one('//h1[normalize-space(.)="Choose a password"]', seconds=60)
        d.type(d.one(field("Choose a password")), password)
        d.type(d.one(field("Type the password again")), password)
        d.click(d.one(button("Restore wallet")))
        until("the restored wallet", lambda: d.find(heading("A few choices")) or d.find(heading("Home")), 180)
        if d.find(heading("A few choices")):
            d.click(d.one(button("Finish")))
        d.one(heading("Home"), seconds=60)

    def unlock_wallet(self, password, driver=None):
        """From the welcome-back screen to Home (in the page of `driver`, or
        of the test's own)."""
        d = driver or self.driver
        d.one(heading("Welcome back"), seconds=180)
        d.type(d.one(field("Password")), password)
        d.click(d.one(button("Open wallet")))
        d.one(heading("Home"), seconds=120)

    def approve_in_dialog(self, screenshot=None, title="Approve this payment"):
        """Answers the program's GTK approval dialog titled `title` from the
        keyboard; a picture of the screen goes to `screenshot` when one is
        named."""
        dialog = until("the approval dialog", lambda: self.window(title), 60)
        # The dialog's own rule: a yes in its first second is asked again.
        # This one is answered after it has been shown for longer.
        time.sleep(1.5)
        if screenshot:
            subprocess.run(["import", "-display", self.display.name, "-window", "root", screenshot], timeout=30,
                           check=False, stdout=self.log, stderr=self.log)
        self.xdotool("windowfocus", "--sync", dialog, "key", "--clearmodifiers", "Tab", "space")

    def review_send(self, address, amount, reached="Check before you send"):
        """From any screen: the SLVB send form filled with `address` and
        `amount` (text, "1.5"), to its review (or to the step headed
        `reached`, as a payment's safety wait)."""
        d = self.driver
        self.fill_send(address, amount)

        def reviewed():
            # The wallet says it is not ready until its node has caught up.
            if not d.find(heading(reached)):
                review = d.find(button("Review send"))
                if review and d.enabled(review[0]):
                    d.click(review[0])
            return d.find(heading(reached))

        until(f"the send's step \"{reached}\"", reviewed, 180, every=0.5)

    def fill_send(self, address, amount):
        """From any screen: the SLVB send form filled with `address` and
        `amount` (text, "1.5"), not yet sent to its review."""
        d = self.driver
        d.click(d.one('//button[starts-with(normalize-space(.), "Send and receive")]'))
        d.click(d.one('//button[@role="tab" and normalize-space(.)="Send"]'))
        box = d.one(field("Their Solvenby address"))
        d.replace(box, address)
        d.one('//*[normalize-space(.)="This is a valid Solvenby address."]')
        box = d.one(field("Amount"))
        d.replace(box, amount)

    def send_to(self, address, amount, shoot=lambda name: None, approval_picture=None):
        """From any screen: a send of `amount` (text, "1.5") to `address`,
        reviewed, sent and approved in the GTK dialog, to its "Sent"
        screen."""
        d = self.driver
        self.review_send(address, amount)
        shoot("review")
        # The button shows the amount with every decimal it has, and no more.
        shown = format(Decimal(amount).normalize(), "f")
        d.click(d.one(button(f"Send {shown} SLVB")))
        self.approve_in_dialog(approval_picture)
        d.one(heading("Sent"), seconds=60)
        self.assertIsNone(self.window("Approve this payment"))
