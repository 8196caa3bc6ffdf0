#!/usr/bin/env python3
"""Litecoin in the real program, end to end.

As in wallet_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation inside the bus, on regtest in a
temporary folder, its node dialling a solvenby_test_node on loopback. Here
the program also has its Litecoin wallet on (SOLVENBY_LTC=1), whose peer is
litecoind on regtest, started by the test with the block filters a light
wallet asks for (SOLVENBY_LTC_PEER).

The program's price services are one HTTPS host of the test's, on
loopback, with a certificate from a CA the test makes for the run
(SOLVENBY_TEST_PRICE_HOST and SOLVENBY_TEST_PRICE_CA, read by the automation
build only); it answers the three Litecoin price requests at about $80.00 a
coin.

Through the page the test creates a wallet, gives its own chain a block
(the wallet's clock), opens the Litecoin page, takes the receive address
litecoind pays and mines, and sees the payment on Home, valued in dollars,
and on the coin's page. Then it sends 0.1 LTC from the page to a litecoind
address: the wallet reviews it, the program asks for approval in its GTK
dialog, which xdotool answers from the keyboard, litecoind takes the
payment the page named into its mempool and mines it, its wallet has
received 0.1 LTC, and the coin's page shows the payment sent and its
change spendable again.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: litecoin_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import base64
import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import threading
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ProgramTestCase, button, free_port, heading, kill_group, until  # noqa: E402
from tied import tied  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
LITECOIND = "/usr/bin/litecoind"
APPROVAL = "Approve this Litecoin payment"
# Litecoin's price as each of its three price services words it: they
# agree within their margin, on $80.00 a coin.
LTC_PRICES = {
    "/v2/prices/LTC-USD/spot": {"data": {"amount": "80.00"}},
    "/0/public/Ticker?pair=LTCUSD": {"result": {"XLTCZUSD": {"c": ["80.10", "1.5"]}}},
    "/api/v2/ticker/ltcusd/": {"last": "79.95"},
}


class PriceHost:
    """An HTTPS server on loopback in this process, answering `answers`
    (path with its query: JSON body) and 404 to anything else, with a
    certificate for 127.0.0.1 from a CA made for it in `folder` by openssl."""

    def __init__(self, folder, answers, log):
        os.makedirs(folder)
        self.ca = os.path.join(folder, "ca.crt")
        with open(os.path.join(folder, "ca.cnf"), "w") as f:
            f.write("[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n[dn]\nCN=End-to-end test CA\n"
                    "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                    "subjectKeyIdentifier=hash\n")
        with open(os.path.join(folder, "server.ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        for argv in (["openssl", "req", "-x509", "-new", *ec, "-days", "2", "-config", "ca.cnf", "-keyout", "ca.key",
                      "-out", "ca.crt"],
                     ["openssl", "req", "-new", *ec, "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                      "server.csr"],
                     ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                      "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.crt"]):
            subprocess.run(**tied(argv), cwd=folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=60,
                           check=True)
        self.seen = []
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                host.seen.append(self.path)
                body = answers.get(self.path)
                status = 200 if body is not None else 404
                data = json.dumps(body if body is not None else {"error": "not here"}).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.crt"), os.path.join(folder, "server.key"))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def asked(self):
        """Whether every answered path has been asked for."""
        return set(LTC_PRICES) <= set(self.seen)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=30)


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
                    "-peerblockfilters=1", "-minrelaytxfee=0.00001", "-txindex=1"],
                   # Debian's litecoind is a script that makes ~/.litecoin (a
                   # litecoin.conf and a DB_CONFIG) whatever -datadir says:
                   # its home is its own folder.
                   env={**os.environ, "HOME": folder}),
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
        # This test runs in the real home: the node writes nothing there.
        home_folder = os.path.expanduser("~/.litecoin")
        home_had_it = os.path.exists(home_folder)
        self.litecoind = Litecoind(os.path.join(self.dir, "litecoind"), self.log)
        self.addCleanup(self.litecoind.close)
        if not home_had_it:
            self.assertFalse(os.path.exists(home_folder), f"litecoind made {home_folder}")
        self.litecoind.mine(101)
        self.prices = PriceHost(os.path.join(self.dir, "prices"), LTC_PRICES, self.log)
        self.addCleanup(self.prices.close)
        return {"SOLVENBY_LTC": "1", "SOLVENBY_LTC_PEER": f"127.0.0.1:{self.litecoind.p2p_port}",
                "SOLVENBY_TEST_PRICE_HOST": self.prices.url, "SOLVENBY_TEST_PRICE_CA": self.prices.ca}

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

    def test_litecoind_pays_the_receive_address_and_a_send_to_it_is_approved_in_the_dialog(self):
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
        # and Home's line values it at the price host's $80.00 a coin.
        ltc.ask("sendtoaddress", address, 1.25)
        ltc.mine(6)
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        until("the payment in Home's activity",
              lambda: any("Received 1.25 LTC" in d.text(r) for r in d.find('//ul[contains(@class, "history")]'
                                                                            '/li[@data-coin="LTC"]')), 180)
        until("the payment's dollar value on Home's line",
              lambda: any(re.search(r"1\.25 LTC\s+about \$100\.00", d.text(e))
                          for e in d.find(by_name("Open Litecoin"))), 120)
        self.assertTrue(self.prices.asked(), f"the test's host was not asked all three prices: {self.prices.seen}")
        self.shoot("home-paid")
        self.open_litecoin()
        until("the payment confirmed on the coin's page",
              lambda: any(re.search(r"Received 1\.25 LTC", t) and re.search(r"Confirmed \(\d+ blocks\)", t)
                          for t in (d.text(e) for e in d.find('//*[contains(@class, "coin-history")]//li'))), 120)

        # A send from the page to litecoind, reviewed by the wallet.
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
        self.assertEqual(got, "review", f"the wallet refused the send: {got}")
        reviewed = d.text(d.one(LTC_REVIEW))
        summary = re.search(rf"You are sending 0\.1 LTC to {to}\. With the network fee of ([0-9.]+) LTC, "
                            r"([0-9.]+) LTC will leave your wallet\.", reviewed)
        self.assertTrue(summary, reviewed)
        fee, total = (round(float(x) * 1e8) for x in summary.groups())
        self.assertGreater(fee, 0, reviewed)
        self.assertEqual(total - fee, 10_000_000, reviewed)
        # Nothing has left before the approval.
        self.assertEqual(ltc.ask("getrawmempool"), [])

        # Sent from the review; the program asks in its GTK dialog, answered
        # from the keyboard.
        d.click(d.one(f'{LTC_REVIEW}//button[normalize-space(.)="Send now"]'))
        self.approve_in_dialog(os.path.join(SHOTS, "ltc-e2e-approval.png"), title=APPROVAL)
        sent = d.one('//*[starts-with(normalize-space(.), "Sent. It is on its way to the Litecoin network: ")]',
                     "the page saying it sent", seconds=60)
        shown = re.search(r"Litecoin network: ([0-9a-f]{8})\u2026([0-9a-f]{8})", d.text(sent))
        self.assertTrue(shown, d.text(sent))
        self.assertIsNone(self.window(APPROVAL))
        self.shoot("sent")
        # The form is cleared for the next payment.
        self.assertEqual(d.value(d.one(ltc_field("Their litecoin address"))), "")

        # litecoind takes the payment the page named, mines it, and its
        # wallet has received it.
        pool = until("the payment in litecoind's mempool", lambda: ltc.ask("getrawmempool"), 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool[0]
        self.assertEqual((txid[:8], txid[-8:]), shown.groups())
        ltc.mine(1)
        self.assertEqual(ltc.ask("getreceivedbyaddress", to, 1), 0.1)
        self.assertEqual(ltc.ask("getrawmempool"), [])

        # The coin's page shows it sent, in litecoind's block.
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        self.open_litecoin()
        amount = summary.group(2)

        def sent_row():
            rows = [d.text(e) for e in d.find('//*[contains(@class, "coin-history")]//li')]
            return any(f"Sent {amount} LTC" in t and re.search(r"Confirming \(1 of 6 blocks\)", t) for t in rows)

        until("the payment sent on the coin's page", sent_row, 120)
        self.shoot("confirmed")
        # Its change, in the same block, can be sent again: what is left of
        # the 1.25 LTC in full (every decimal the wallet gives), and its
        # dollar value at $80.00 cut to cents (never rounded up).
        left = 125_000_000 - total
        cents = left * 80 // 1_000_000
        decimals = f"{left % 100_000_000:08d}".rstrip("0")
        coins = f"{left // 100_000_000}" + (rf"\.{decimals}" if decimals else "")
        shown_left = rf"{coins} LTC about \${cents // 100}\.{cents % 100:02d}"
        coin_page = '//section[contains(@class, "coin-page") and @data-coin="LTC"]'
        until("the change spendable", lambda: not d.find(f'{coin_page}//*[contains(@class, "pending")]'), 120)
        self.assertRegex(d.text(d.one(coin_page)), rf"(?<![0-9.]){shown_left}(?![0-9])")
        self.shoot("change-back")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
