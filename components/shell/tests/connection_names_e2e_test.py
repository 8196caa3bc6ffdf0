#!/usr/bin/env python3
"""A configured node whose name can't be found, in the real program.

As in wallet_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation inside the bus, on regtest in a
temporary folder. No SOLVENBY_CONNECT list is given: the program's
"connection.json", written before it starts, lists "nosuch.invalid:39333"
(the ".invalid" domain never resolves) beside the loopback test node. In
full-node mode and in light mode the program starts, makes a wallet, gets
to the test node, and both the warning banner and Settings, under
Connection, say that the name can't be found; its crash log records no
crash.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: connection_names_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ProgramTestCase, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
MISSING = "nosuch.invalid:39333"
BANNER = '//*[@data-banner="nodesNotFound"]'
SETTINGS = '//nav[contains(@class, "sidebar")]//button[normalize-space(.)="Settings"]'
CONNECTION_TAB = '//button[@role="tab" and normalize-space(.)="Connection"]'
MORE_WARNINGS = '//div[@class="banners"]/button[contains(normalize-space(.), "more warning")]'


class ConnectionNamesEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-names-e2e-"
    shots_folder = SHOTS
    shot_prefix = "names-e2e-"

    def start_peers(self):
        # The node list of "connection.json" alone says whom to dial.
        return {"SOLVENBY_CONNECT": ""}

    def started_with(self, mode):
        """The program started on a list of the missing name and the test
        node in `mode`, from its start to Home of a new wallet."""
        folder = os.path.join(self.data, "regtest")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "connection.json"), "w") as f:
            json.dump({"mode": mode, "nodes": [MISSING, f"127.0.0.1:{self.node_port}"],
                       "accept_connections": False, "upnp_off": True, "count_in_stats": False}, f)
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)

    def says_the_name_cant_be_found(self, mode):
        d = self.driver

        # The banner, behind the first warning when there are more, opened
        # to its whole text.
        def banner():
            if not d.find(BANNER):
                for more in d.find(MORE_WARNINGS):
                    d.click(more)
                return None
            for folded in d.find(f'{BANNER}/button[@aria-expanded="false"]'):
                d.click(folded)
            texts = d.find(f'{BANNER}[not(contains(@class, "folded"))]/p')
            return texts and d.text(texts[0])

        said = until("the banner on the missing name", banner, 120)
        self.shoot(f"{mode}-banner")
        self.assertIn(f"A node in your list can't be found: {MISSING}. Check its name in Settings, under "
                      "Connection.", said)

        self.click_until(SETTINGS, CONNECTION_TAB, "Settings")
        line = '//*[@data-testid="connection-line"]'
        self.click_until(CONNECTION_TAB, line, "Settings, under Connection")
        # Connected to the node that resolves, beside the line on the other.
        until("the test node connected", lambda: "Connected to 1 node" in d.text(d.one(line)), 180)
        note = d.text(d.one('//*[@data-testid="nodes-not-found"]'))
        self.shoot(f"{mode}-connection")
        self.assertEqual(note, f"{MISSING} can't be found, so the wallet can't connect to it. Check the name; the "
                               "wallet looks it up again every minute.")
        self.assertNotIn("crashed", self.crash_log_text())

    def test_full_node_mode_starts_dials_the_node_found_and_names_the_one_not_found(self):
        self.started_with("full")
        self.says_the_name_cant_be_found("full")

    def test_light_mode_starts_dials_the_node_found_and_names_the_one_not_found(self):
        self.started_with("light")
        self.says_the_name_cant_be_found("light")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
