#!/usr/bin/env python3
"""The whole program's start under Xvfb, beside program_start_bench.

    program_start_xvfb.py SOLVENBY_AUTOMATION PREPARED_FOLDER [RUNS]

PREPARED_FOLDER is the folder program_start_bench keeps in the temporary
folder (solvenby-start-bench-10000: run the benchmark once first); its
base/regtest is the data folder and state/ the pins' XDG_STATE_HOME, no
keychain. WebKitWebDriver starts the program; each run times the launch to
the unlock screen, and the press of "Open wallet" to Home showing a
balance that is not zero, and prints both and their sum (the start without
the typing of the password) in milliseconds. Both are looked for every 10 ms. A program's files in the data
folder (web view, logs) stay between runs, as they do for a user.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "components", "shell",
                                "testing"))
from program_driver import VirtualDisplay, WebDriver, button, field, heading, kill_group, start_owning, until  # noqa: E402
from tied import tied  # noqa: E402

PASSWORD = "correct horse battery"
SPENDABLE = '//*[@data-testid="spendable"]'


def one_run(program, prepared, work, log):
    display = VirtualDisplay(log)
    driver_process = None
    driver = None
    try:
        runtime = tempfile.mkdtemp(dir=work)
        os.chmod(runtime, 0o700)
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SOLVENBY_CONNECT")}
        env.update(DISPLAY=display.name, NO_AT_BRIDGE="1", LANGUAGE="en", LANG="C.UTF-8", HOME=home,
                   XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=os.path.join(prepared, "state"),
                   SOLVENBY_NETWORK="regtest", SOLVENBY_TEST_NODE_PORT="0",
                   SOLVENBY_DATA_DIR=os.path.join(prepared, "base"))
        driver_process, (port,) = start_owning(
            "WebKitWebDriver",
            lambda ports: subprocess.Popen(**tied(["WebKitWebDriver", f"--port={ports[0]}"], env),
                                           stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True),
            lambda ports: WebDriver(ports[0]).ready(), kill_group, seconds=30)
        driver = WebDriver(port)
        launch = time.monotonic()
        driver.start({"webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}})
        # Asked as often as the balance below, so that the figure is the
        # program's and not the driver's default pause between looks.
        password = until("the unlock screen", lambda: (driver.find(field("Password")) or [None])[0], 120,
                         every=0.01)
        driver.one(heading("Welcome back"))
        shown = time.monotonic() - launch
        driver.type(password, PASSWORD)
        pressed = time.monotonic()
        driver.click(driver.one(button("Open wallet")))

        def balance():
            found = driver.find(SPENDABLE)
            if not found:
                return None
            text = driver.text(found[0])
            return text if any(c in "123456789" for c in text) else None

        until("Home showing the balance", balance, 120, every=0.01)
        to_home = time.monotonic() - pressed
        return shown * 1000, to_home * 1000
    finally:
        if driver:
            driver.end()
        kill_group(driver_process)
        display.close()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, prepared = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    if not os.path.exists(os.path.join(prepared, "ready")):
        print(f"{prepared} is not a prepared folder: run program_start_bench first", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="solvenby-start-xvfb-")
    figures = []
    with open(os.path.join(work, "log.txt"), "w") as log:
        for i in range(runs):
            shown, to_home = one_run(program, prepared, work, log)
            figures.append((shown, to_home))
            print(f"run {i + 1}: launch to unlock screen {shown:.0f} ms, "
                  f"open wallet to balance {to_home:.0f} ms, sum {shown + to_home:.0f} ms", flush=True)
    shown = statistics.median(f[0] for f in figures)
    to_home = statistics.median(f[1] for f in figures)
    print(f"median: launch to unlock screen {shown:.0f} ms, open wallet to balance {to_home:.0f} ms, "
          f"sum {shown + to_home:.0f} ms (log: {work}/log.txt)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
