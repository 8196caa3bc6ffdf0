#!/usr/bin/env python3
"""Litecoin in the real program, end to end.

As in wallet_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation inside the bus, on regtest in a
temporary folder, its node dialling a solvenby_test_node on loopback. Here
the program also has its Litecoin wallet on (SOLVENBY_LTC=1), whose peer is
litecoind on regtest, started by the test with the block filters a light
wallet asks for (SOLVENBY_LTC_PEER).

Through the page the test creates a wallet, gives its own chain a block
(the wallet's clock), opens the Litecoin page, takes the receive address
litecoind pays and mines, and sees the payment on Home and on the coin's
page. Then it sends from the page to a litecoind address.

The program has no price service of its own (none is built into it, and
it reads none from its surroundings), so it knows no Litecoin price and
its sending limit cannot be checked: the review refuses the payment with
the wallet's sentence saying so, nothing is signed, no approval dialog
opens and litecoind's mempool stays empty. (A payment approved in the GTK
dialog is wallet_e2e_test.py's, on the own chain.)

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: litecoin_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import base64
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ProgramTestCase, button, free_port, heading, kill_group, until  # noqa: E402
from tied import tied  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
LITECOIND = "/usr/bin/litecoind"
# The wallet's sentence when it knows no price for the coin (its first
# letter as the page shows it may differ).
NO_PRICE = "no price for this coin has loaded yet, so the sending limit can't be checked"


class Litecoind:
    """litecoind on regtest in `folder`, with a wallet that mines, on
    loopback ports of its own."""

    def __init__(self, folder, log):
        os.makedirs(folder)
        self.rpc_port, self.p2p_port = free_port(), free_port()
        self.process = subprocess.Popen(
            **tied([LITECOIND, "-regtest", "-server", "-listen=1", f"-bind=127.0.0.1:{self.p2p_port}",
                    "-dnsseed=0", "-connect=0", "-upnp=0", "-printtoconsole=0", f"-datadir={folder}",
                    "-rpcbind=127.0.0.1", "-rpcallowip=127.0.0.1", f"-rpcport={self.rpc_port}",
                    "-rpcuser=slvb", "-rpcpassword=e2e", "-fallbackfee=0.0001", "-blockfilterindex=1",
                    "-peerblockfilters=1", "-minrelaytxfee=0.00001", "-txindex=1"]),
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.auth = "Basic " + base64.b64encode(b"slvb:e2e").decode()

        def answering():
            if self.process.poll() is not None:
                raise AssertionError(f"litecoind ended with {self.process.returncode}")
            try:
                return self.ask("getblockchaininfo", seconds=5) is not None
            except (OSError, RpcError):
                return False

        until("litecoind's RPC", answering, 60)
        self.ask("createwallet", "miner")
        self.miner = self.ask("getnewaddress", "", "bech32")

    def ask(self, method, *params, seconds=60):
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)}).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.rpc_port}/", data=body, method="POST",
                                         headers={"Authorization": self.auth, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=seconds) as r:
                answer = json.loads(r.read())
        except urllib.error.HTTPError as e:
            # An RPC error comes with a status of 500 and its JSON.
            answer = json.loads(e.read() or b"{}")
        if answer.get("error"):
            raise RpcError(f"{method}: {answer['error'].get('message')}")
        return answer.get("result")

    def mine(self, n):
        """Mines `n` blocks and waits for the block filters to reach them."""
        self.ask("generatetoaddress", n, self.miner)
        tip = self.ask("getblockcount")

        def filters_at_tip():
            f = self.ask("getindexinfo").get("basic block filter index")
            return f and f["synced"] and f["best_block_height"] == tip

        until("litecoind's block filters", filters_at_tip, 60)

    def close(self):
        if self.process.poll() is None:
            try:
                self.ask("stop", seconds=10)
                self.process.wait(timeout=30)
            except (OSError, RpcError, subprocess.TimeoutExpired):
                pass
        kill_group(self.process)


class RpcError(Exception):
    pass


def by_name(name):
    """A button by its visible text or its accessible name."""
    return f'//button[normalize-space(.)="{name}" or @aria-label="{name}"]'


LTC_FORM = '//form[@data-coin="LTC"]'
LTC_REVIEW = '//*[contains(concat(" ", @class, " "), " step ") and @data-coin="LTC"]'


def ltc_field(label):
    return f'{LTC_FORM}//label[starts-with(normalize-space(.), "{label}")]//input'


class LitecoinEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-ltc-e2e-"
    shots_folder = SHOTS
    shot_prefix = "ltc-e2e-"

    def start_peers(self):
        self.litecoind = Litecoind(os.path.join(self.dir, "litecoind"), self.log)
        self.addCleanup(self.litecoind.close)
        self.litecoind.mine(101)
        return {"SOLVENBY_LTC": "1", "SOLVENBY_LTC_PEER": f"127.0.0.1:{self.litecoind.p2p_port}"}

    def open_litecoin(self):
        d = self.driver
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        d.one(by_name("Open Litecoin"), seconds=120)
        page = '//h1[normalize-space(.)="Litecoin"]'

        def opened():
            # Home's lines move while its polls fill them in, and a click
            # aimed at the line as it was can land beside it: clicked again
            # until the page is open.
            if not d.find(page):
                lines = d.find(by_name("Open Litecoin"))
                if lines:
                    d.click(lines[0])
            return d.find(page)

        until("the Litecoin page", opened, 120, every=1)

    def test_litecoind_pays_the_receive_address_and_a_send_to_it_is_refused_for_want_of_a_price(self):
        d = self.driver
        ltc = self.litecoind
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)

        # A block of the own chain gives the wallet its clock; without one
        # it would refuse to send for that reason instead.
        d.click(d.one('//*[@role="group" and @aria-label="What do you want to do?"]' + button("Receive")))
        own = d.text(d.one('//*[@data-testid="receive-address"]'))
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")

        # The Litecoin page, its wallet running on litecoind's chain.
        self.open_litecoin()
        d.one('//*[normalize-space(.)="In your wallet (only your keys can move it)"]', "the Litecoin wallet running",
              seconds=180)
        self.shoot("page")
        d.click(d.one(by_name("Receive LTC")))
        address = d.text(d.one('//*[@data-testid="coin-receive-address"]')).strip()
        self.assertRegex(address, r"^rltc1[02-9ac-hj-np-z]+$")
        self.shoot("receive")

        # litecoind pays it and mines the payment; Home's activity has it,
        # and so has the coin's page, confirmed.
        ltc.ask("sendtoaddress", address, 1.25)
        ltc.mine(6)
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        until("the payment in Home's activity",
              lambda: any("Received 1.25 LTC" in d.text(r) for r in d.find('//ul[contains(@class, "history")]'
                                                                            '/li[@data-coin="LTC"]')), 180)
        self.shoot("home-paid")
        self.open_litecoin()
        until("the payment confirmed on the coin's page",
              lambda: any(re.search(r"Received 1\.25 LTC", t) and re.search(r"Confirmed \(\d+ blocks\)", t)
                          for t in (d.text(e) for e in d.find('//*[contains(@class, "coin-history")]//li'))), 120)

        # A send from the page to litecoind.
        to = ltc.ask("getnewaddress", "", "bech32")
        d.click(d.one(by_name("Send LTC")))
        d.type(d.one(ltc_field("Their litecoin address")), to)
        d.type(d.one(ltc_field("Amount")), "0.1")
        self.shoot("send")
        review_button = d.one(f'{LTC_FORM}//button[normalize-space(.)="Review send"]')
        until("the send form ready", lambda: d.enabled(review_button), 30)
        d.click(review_button)

        def outcome():
            if d.find(f'{LTC_REVIEW}//h2[normalize-space(.)="Check before you send"]'):
                return "review"
            alerts = [d.text(e) for e in d.find(f'{LTC_FORM}//*[@role="alert"]')]
            return next((a for a in alerts if a.strip()), None)

        got = until("the review or the wallet's refusal", outcome, 120)
        self.shoot("reviewed")
        # The price the limit needs is unknown to the program: the wallet's
        # own sentence, and nothing leaves.
        self.assertNotEqual(got, "review", "the program reviewed a payment it has no price for")
        self.assertIn(NO_PRICE, got.lower(), got)
        self.assertIsNone(self.window("Approve this payment"))
        self.assertEqual(ltc.ask("getrawmempool"), [])
        self.assertEqual(ltc.ask("getreceivedbyaddress", to, 0), 0)
        # The form keeps what was typed, for a later try.
        self.assertEqual(d.value(d.one(ltc_field("Their litecoin address"))), to)
        # Home's Litecoin line says the same: no price yet.
        d.click(d.one(button("Home")))
        line = d.one(by_name("Open Litecoin"))
        self.assertIn("price not available yet", d.text(line))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
