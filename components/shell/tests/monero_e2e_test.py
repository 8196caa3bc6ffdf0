#!/usr/bin/env python3
"""Monero in the real program, end to end.

As in litecoin_e2e_test.py, Xvfb and a session bus (here with a desktop's
notification server) are started here and WebKitWebDriver starts
solvenby_automation inside the bus, on regtest in a temporary folder, its
node dialling a solvenby_test_node on loopback. The program also has its
Monero wallet on (SOLVENBY_XMR=1), whose node is a regtest monerod the test
starts on a copy of the run's prepared chain (SOLVENBY_XMR_CHAIN, made by the
xmr_regtest_chain fixture), named as the local node (SOLVENBY_XMR_RPC). The
chain's funder wallet, in a monero-wallet-rpc on a copy of its folder, pays
the program's wallet. The price services are one HTTPS host of the test's
answering the three Monero price requests at about $160.00 a coin.

Through the page the test creates a wallet while monerod is not up yet: the
Monero page and Home's line read as checking, never as 0 XMR that can be
sent. With monerod up, the funder pays the receive address two outputs,
mined and unlocked (10 blocks); Home and the Monero page show them and the
desktop shows a "Money received" notification. A send to the funder,
reviewed with the payee as typed, approved in the GTK dialog, reaches
monerod's pool with the id the page named, and confirms when mined, its
change spendable again ten blocks on (sent at the first approval: the
chain's own locked coinbase outputs drawn as decoys don't stop it). Then the kills: the program is
killed (SIGKILL) with a second payment in the pool, and started and unlocked
again it is on its way with its coins spent; killed again, monerod is
restarted with its pool flushed, and the started wallet hands the payment
to it again; mined, it confirms. The history saved from Taxes and reports
holds both XMR payments in and out: the received rows with no fee, the sent
amounts without their fees, which stand apart.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder; each step's time goes to the test's output.
Every wait has a deadline; every process is killed when the test ends,
however it ends.

Usage: monero_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import urllib.request
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from price_host import PriceHost  # noqa: E402
from program_driver import ProgramTestCase, button, by_name, heading, kill_group, until  # noqa: E402
from owned_port import HeldPort, PortTaken, await_listening, candidate_port, start_owning  # noqa: E402
from tied import tied  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
MONEROD = "/usr/bin/monerod"
WALLET_RPC = "/usr/bin/monero-wallet-rpc"
APPROVAL = "Approve this XMR payment"
PICONERO = 10**12
# Monero's price as each of its three price services words it: they agree
# within their margin, on $160.00 a coin.
XMR_PRICES = {
    "/0/public/Ticker?pair=XMRUSD": {"result": {"XXMRZUSD": {"c": ["160.00", "1.5"]}}},
    "/v2/ticker/tXMRUSD": [159.9, 1, 160.1, 1, 0.5, 0.01, 160.05, 100, 161, 158],
    "/api/v1/market/orderbook/level1?symbol=XMR-USDT": {"data": {"price": "159.95"}},
}
# A main-network address of nobody's here, which regtest mines to.
MINER = ("44AFFq5kSiGBoZ4NMDwYtN18obc8AemS33DBLWs3H7otXft3XjrpDtQGv7SqSsaBYBb98uNbr2VBBEt7f2wfn3RVGQBEP3A")


def json_rpc(port, method, params, seconds=60):
    """`method` asked of the JSON-RPC server on loopback at `port`."""
    body = json.dumps({"jsonrpc": "2.0", "id": "0", "method": method, "params": params}).encode()
    answer = post(port, "/json_rpc", body, seconds)
    if answer.get("error"):
        raise RpcError(f"{method}: {answer['error'].get('message')}")
    return answer.get("result")


def post(port, path, body, seconds):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=seconds) as r:
        return json.loads(r.read() or b"{}")


class RpcError(Exception):
    pass


class Monerod:
    """monerod on regtest, offline, on a copy of the prepared chain's daemon
    folder in `folder`, its RPC at a loopback port chosen now."""

    def __init__(self, chain, folder, log):
        shutil.copytree(os.path.join(chain, "daemon"), folder)
        self.folder, self.log = folder, log
        # The program is told of the daemon before it starts: its port is
        # held until then. Offline, it never listens on its peer port.
        self.held = HeldPort()
        self.port, self.p2p_port = self.held.port, candidate_port()
        self.process = None

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        """Starts monerod on its port, which the program knows already: a
        port another program took meanwhile fails the test, said as such."""
        self.held.release()
        self.process = subprocess.Popen(
            **tied([MONEROD, "--regtest", "--fixed-difficulty", "1", "--data-dir", self.folder, "--keep-fakechain",
                    "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", str(self.port), "--p2p-bind-ip", "127.0.0.1",
                    "--p2p-bind-port", str(self.p2p_port), "--no-zmq", "--no-igd", "--offline", "--non-interactive",
                    "--log-file", os.path.join(self.folder, "monerod.log")]),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)

        def answering():
            try:
                return self.call("get_info", {}, seconds=5).get("status") == "OK"
            except (OSError, RpcError, ValueError):
                return False

        await_listening(self.process, [self.port], answering, "monerod", 90)

    def stop(self):
        try:
            self.route("/stop_daemon", {}, seconds=30)
            self.process.wait(timeout=120)
        except (OSError, ValueError, subprocess.TimeoutExpired):
            pass
        kill_group(self.process)
        # Held for its start again: the program still dials it. One taken
        # meanwhile is told by start().
        try:
            self.held = HeldPort(self.port)
        except PortTaken:
            pass

    def call(self, method, params, seconds=60):
        return json_rpc(self.port, method, params, seconds)

    def route(self, path, body, seconds=60):
        return post(self.port, path, json.dumps(body).encode(), seconds)

    def height(self):
        return self.route("/get_height", {})["height"]

    def pool(self):
        """The pool's transactions: id to fee (piconero)."""
        got = self.route("/get_transaction_pool", {})
        return {t["id_hash"]: t["fee"] for t in got.get("transactions", [])}

    def mine(self, n):
        self.call("generateblocks", {"amount_of_blocks": n, "wallet_address": MINER}, seconds=120)

    def mined(self, tx):
        got = self.route("/get_transactions", {"txs_hashes": [tx]}).get("txs", [])
        return len(got) == 1 and not got[0].get("in_pool", True)

    def mine_holding(self, tx):
        """One block holding `tx`: a block mined the moment the payment
        reached the pool can leave it out, and is popped and mined again."""
        def holding():
            self.mine(1)
            if self.mined(tx):
                return True
            self.route("/pop_blocks", {"nblocks": 1})
            return False

        until(f"a block holding {tx}", holding, 60, every=0.5)

    def close(self):
        if self.process and self.process.poll() is None:
            self.stop()
        kill_group(self.process)


class FunderWallet:
    """monero-wallet-rpc on a copy of the prepared chain's wallets, with the
    chain's funded wallet open, against `daemon`. Its ring database, which
    the wallet keeps in the home unless told, goes beside the copy."""

    def __init__(self, chain, folder, daemon, log):
        shutil.copytree(os.path.join(chain, "wallets"), folder)
        self.daemon = daemon

        def start(ports):
            self.port = ports[0]
            return subprocess.Popen(
                **tied([WALLET_RPC, "--daemon-address", f"127.0.0.1:{daemon.port}", "--trusted-daemon",
                        "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", str(self.port), "--disable-rpc-login",
                        "--wallet-dir", folder, "--shared-ringdb-dir", folder + "-ringdb",
                        "--log-file", os.path.join(folder, "wallet.log"), "--non-interactive"]),
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        def answering(ports):
            try:
                return self.call("get_version", {}, seconds=5) is not None
            except (OSError, RpcError, ValueError):
                return False

        def bind_failed():
            try:
                with open(os.path.join(folder, "wallet.log")) as f:
                    return "Failed to bind" in f.read()
            except OSError:
                return False

        self.process, _ = start_owning("monero-wallet-rpc", start, answering, kill_group, bind_failed=bind_failed)
        self.call("open_wallet", {"filename": "funder"}, seconds=120)
        self.address = self.call("get_address", {"account_index": 0})["address"]
        self.caught_up()

    def caught_up(self):
        """Waits until the open wallet reaches its daemon and has read the
        whole of its chain: its refresh worked and its height is the
        daemon's. A wallet that only answers on its port may still refuse a
        payment with "no connection to daemon"."""
        def level():
            try:
                self.call("refresh", {}, seconds=120)
                return self.call("get_height", {})["height"] == self.daemon.height()
            except (OSError, RpcError, ValueError, KeyError):
                return False

        until("the funder's wallet caught up with monerod", level, 150, every=0.5)

    def call(self, method, params, seconds=60):
        return json_rpc(self.port, method, params, seconds)

    def pay(self, destinations):
        """The funder's payment of `destinations` ([(address, piconero)]),
        in monerod's pool: its id."""
        before = set(self.daemon.pool())
        self.caught_up()
        try:
            return self.call("transfer", {"destinations": [{"address": a, "amount": n} for a, n in destinations]},
                             seconds=120)["tx_hash"]
        except (OSError, RpcError):
            # On a busy machine the wallet's own call to the daemon can give
            # up after the daemon took the payment.
            gained = until("the funder's payment in the pool", lambda: set(self.daemon.pool()) - before, 10)
            return gained.pop()

    def close(self):
        try:
            self.call("close_wallet", {}, seconds=30)
        except (OSError, RpcError, ValueError):
            pass
        kill_group(self.process)


XMR_FORM = '//form[@data-coin="XMR"]'
COIN_PAGE = '//section[contains(@class, "coin-page") and @data-coin="XMR"]'
XMR_REVIEW = '//*[contains(concat(" ", @class, " "), " step ") and @data-coin="XMR"]'
# The wallet's refusals that a user answers by trying again: on this small
# chain the decoys the wallet draws now and then hold too many coinbase
# outputs that are still locked.
TRY_AGAIN = ("Not enough Monero nodes answered to make the payment. Nothing was sent: try again in a moment.",
             "privacy decoys failed before")


def xmr_field(label):
    return f'{XMR_FORM}//label[starts-with(normalize-space(.), "{label}")]//input'


def piconero(text):
    return round(Decimal(text) * PICONERO)


def xmr_text(units):
    """Piconero as the page writes XMR: every decimal there is, no more."""
    whole, part = divmod(units, PICONERO)
    decimals = f"{part:012d}".rstrip("0")
    return f"{whole}.{decimals}" if decimals else f"{whole}"


class MoneroEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-xmr-e2e-"
    shots_folder = SHOTS
    shot_prefix = "xmr-e2e-"
    desktop_services = True

    def start_peers(self):
        chain = os.environ.get("SOLVENBY_XMR_CHAIN", "")
        if not os.path.exists(os.path.join(chain, "ready.json")):
            self.fail(f"no prepared Monero chain at SOLVENBY_XMR_CHAIN ({chain!r}): run the xmr_regtest_chain fixture")
        self.chain = chain
        # monerod is started once the program is up, so that the page can be
        # seen before any Monero node has answered.
        self.monerod = Monerod(chain, os.path.join(self.dir, "monerod"), self.log)
        self.addCleanup(self.monerod.close)
        self.prices = PriceHost(os.path.join(self.dir, "prices"), XMR_PRICES, self.log)
        self.addCleanup(self.prices.close)
        self.started = time.monotonic()
        return {"SOLVENBY_XMR": "1", "SOLVENBY_XMR_RPC": self.monerod.url(),
                "SOLVENBY_TEST_PRICE_HOST": self.prices.url, "SOLVENBY_TEST_PRICE_CA": self.prices.ca}

    def step(self, name):
        """Writes how long the test has run, at the end of step `name`."""
        print(f"[{time.monotonic() - self.started:6.1f} s] {name}", file=sys.stderr, flush=True)

    def send_from_page(self, to, amount, shoot=lambda name: None):
        """A send of `amount` XMR (text) to `to` from the Monero page,
        reviewed, approved in the GTK dialog and taken into monerod's pool:
        its txid and fee (piconero). One approval is enough: the chain's
        own locked coinbase outputs among the decoys no longer stop a try,
        so a refusal a user would answer by trying again fails the test."""
        d = self.driver
        before = set(self.monerod.pool())

        def refusal(where):
            alerts = [d.text(e) for e in d.find(f'{where}//*[@role="alert"]')]
            return next((a for a in alerts if a.strip()), None)

        def reviewed_or_refused():
            if d.find(f'{XMR_REVIEW}//h2[normalize-space(.)="Check before you send"]'):
                return "review"
            return refusal(XMR_FORM)

        def sent_or_refused():
            sent = d.find('//*[starts-with(normalize-space(.), "Handed to Monero nodes.")]')
            if sent:
                return "sent", sent[0]
            refused = refusal(f"({XMR_REVIEW} | {XMR_FORM})")
            return refused and ("refused", refused)

        refusals = []
        for tries in range(1, 7):
            self.open_coin_page("Monero")
            try_again = f'{COIN_PAGE}//button[normalize-space(.)="Try again"]'
            again = d.find(try_again)
            if again:
                # Allowed, the offer goes with the page's next status.
                d.click(again[0])
                until("new decoys allowed", lambda: not d.find(try_again), 60)
            d.click(d.one(by_name("Send XMR")))
            for label, text in (("Their ", to), ("Amount", amount)):
                box = d.one(xmr_field(label))
                d.replace(box, text)
            shoot("send")
            review = d.one(f'{XMR_FORM}//button[normalize-space(.)="Review send"]')
            until("the send form ready", lambda: d.enabled(review), 60)
            d.click(review)
            got = until("the review or the wallet's refusal", reviewed_or_refused, 120)
            if got != "review":
                self.assertTrue(any(t in got for t in TRY_AGAIN), f"the wallet refused the send: {got}")
                refusals.append(got)
                continue
            shoot("reviewed")
            reviewed = d.text(d.one(XMR_REVIEW))
            # The payee as it was typed.
            self.assertIn(f"You are sending {amount} XMR to {to}.", reviewed)
            # Nothing has left before the approval.
            self.assertEqual(set(self.monerod.pool()), before)

            d.click(d.one(f'{XMR_REVIEW}//button[normalize-space(.)="Send now"]'))
            self.approve_in_dialog(os.path.join(SHOTS, "xmr-e2e-approval.png"), title=APPROVAL)
            outcome, said = until("the page saying it sent, or the wallet's refusal", sent_or_refused, 120)
            if outcome == "sent":
                break
            self.assertTrue(any(t in said for t in TRY_AGAIN), f"the wallet refused the send: {said}")
            refusals.append(said)
            self.assertEqual(set(self.monerod.pool()), before)
        else:
            self.fail(f"six tries refused, the last: {got if got != 'review' else said}")
        self.assertEqual(refusals, [], f"{tries} tries before the payment went")
        shown = re.search(r"([0-9a-f]{8})\u2026([0-9a-f]{8})", d.text(said))
        self.assertTrue(shown, d.text(said))
        self.assertIsNone(self.window(APPROVAL))
        shoot("sent")

        pool = until("the payment in monerod's pool", lambda: set(self.monerod.pool()) - before, 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool.pop()
        self.assertEqual((txid[:8], txid[-8:]), shown.groups())
        return txid, self.monerod.pool()[txid]

    def start_again(self):
        self.driver.start(self.capabilities(AUTOMATION_PROGRAM))
        self.unlock_wallet(PASSWORD)
        self.open_coin_page("Monero")

    def test_monerod_pays_the_wallet_a_send_is_approved_and_survives_kills(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        # A block of the own chain gives the wallet its clock; without one
        # it would refuse to send for that reason instead.
        own = self.own_receive_address(d)
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")
        self.step("wallet made")

        # No Monero node has answered yet: Home's line and the Monero page
        # read as checking, never as nothing that can be sent.
        self.open_coin_page("Monero")
        top = d.text(d.one(f'{COIN_PAGE}//p[contains(@class, "big")]'))
        self.assertEqual(top, "Checking…")
        page = d.text(d.one(COIN_PAGE))
        self.assertNotIn("Can be sent now", page)
        self.assertNotRegex(page, r"(?<![0-9.])0 XMR")
        self.shoot("before-the-node")
        # Nor does the send form offer an amount to send.
        d.click(d.one(by_name("Send XMR")))
        form = d.text(d.one(XMR_FORM))
        self.assertIn("Checking…", form)
        self.assertNotRegex(form, r"(?<![0-9.])0 XMR", form)
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        line = d.text(d.one(by_name("Open Monero")))
        self.assertIn("Checking…", line)
        self.assertNotRegex(line, r"(?<![0-9.])0 XMR", line)

        # monerod comes up; the wallet looks from the chain's tip.
        self.monerod.start()
        self.step("monerod up")
        self.funder = FunderWallet(self.chain, os.path.join(self.dir, "funder"), self.monerod, self.log)
        self.addCleanup(self.funder.close)
        self.step("funder wallet open")
        self.open_coin_page("Monero")
        address = self.coin_receive_address("Receive XMR")
        self.assertRegex(address, r"^[48][1-9A-HJ-NP-Za-km-z]{94}$")
        self.shoot("receive")
        self.step("receive address shown")

        # The funder pays it two outputs, mined and unlocked.
        paid = self.funder.pay([(address, 125 * PICONERO // 100), (address, PICONERO)])
        self.monerod.mine_holding(paid)
        self.monerod.mine(9)
        self.step("paid and unlocked")
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        until("the payment on Home's Monero line",
              lambda: any(re.search(r"2\.25 XMR\s+about\s\$360\.00", d.text(e)) for e in d.find(by_name("Open Monero"))),
              180)
        self.assertTrue(self.prices.asked(), f"the test's host was not asked all three prices: {self.prices.seen}")
        self.shoot("home-paid")
        self.open_coin_page("Monero")
        until("the payment on the Monero page",
              lambda: re.search(r"Received 2\.25 XMR.*Confirmed \(\d+ blocks\)", self.coin_rows("XMR").get(paid, ""), re.S),
              120)
        self.assertEqual(self.coin_balance("XMR"), ("2.25", None))
        until("the page saying it can be sent", lambda: "Can be sent now" in d.text(d.one(COIN_PAGE)), 60)
        # The desktop is told, without the amount (which Settings leaves out
        # unless asked).
        told = until("the notification of the money received",
                     lambda: [n for n in self.instances[0].notifications() if n["title"] == "Money received"], 60)
        self.assertEqual(told, [{"title": "Money received",
                                 "body": "You received a payment. Open Solvenby to see it."}])
        self.step("seen on Home and the Monero page")

        # A send to the funder, approved in the dialog; mined, it confirms.
        txid, fee = self.send_from_page(self.funder.address, "0.1", self.shoot)
        self.step("first payment in the pool")
        self.open_coin_page("Monero")
        until("the payment listed", lambda: re.search(r"Sent 0\.1 XMR.*Not in a block yet",
                                                     self.coin_rows("XMR").get(txid, ""), re.S), 60)
        on_its_way = f'{COIN_PAGE}//p[starts-with(normalize-space(.), "1 payment is on its way.")]'
        d.one(on_its_way, "the page counting the payment on its way")
        # The change it spends is told as on its way back, not lost.
        change = d.text(d.one(f'{COIN_PAGE}//p[starts-with(normalize-space(.), "Change on its way back:")]',
                              "the change told as on its way back"))
        m = re.search(r"Change on its way back: ([0-9.]+) XMR", change)
        self.assertTrue(m and piconero(m.group(1)) > 0, change)
        self.monerod.mine_holding(txid)
        until("the payment confirming", lambda: re.search(r"Sent 0\.1 XMR.*Confirming \(1 of 10 blocks\)",
                                                         self.coin_rows("XMR").get(txid, ""), re.S), 120)
        # In a block, it is no longer counted as on its way.
        until("no payment counted as on its way", lambda: not d.find(f'{COIN_PAGE}//p[contains(., "on its way") or '
                                                                     'contains(., "on their way")]'), 60)
        self.shoot("confirming")
        # Its change unlocks with the tenth block.
        self.monerod.mine(9)
        until("the payment confirmed", lambda: re.search(r"Sent 0\.1 XMR.*Confirmed \(10 blocks\)",
                                                        self.coin_rows("XMR").get(txid, ""), re.S), 120)
        # What is left of the 2.25 XMR can be sent again.
        left = xmr_text(piconero("2.25") - piconero("0.1") - fee)
        until(f"the change spendable, {left} XMR in all", lambda: self.coin_balance("XMR") == (left, None), 120)
        self.step("first payment mined")

        # Killed with a second payment in the pool: started and unlocked
        # again, it is on its way, its coins still spent.
        before_send = self.coin_balance("XMR")
        again, again_fee = self.send_from_page(self.funder.address, "0.2")
        self.open_coin_page("Monero")
        until("the second payment listed", lambda: again in self.coin_rows("XMR"), 60)
        # The coins it spends no longer count, nor does its change until it
        # is in a block.
        after_send = until("its coins spent", lambda: (lambda b: b != before_send and b)(self.coin_balance("XMR")), 60)
        self.assertLessEqual(piconero(after_send[0]), piconero(before_send[0]) - piconero("0.2") - again_fee)
        self.kill_program(AUTOMATION_PROGRAM)
        self.start_again()
        self.step("started again after the kill")
        until("the payment on its way after the start",
              lambda: re.search(r"Sent 0\.2 XMR.*Not in a block yet", self.coin_rows("XMR").get(again, ""), re.S), 120)
        until(f"the balance of before the kill, {after_send}", lambda: self.coin_balance("XMR") == after_send, 120)
        d.one(on_its_way, "the page counting the payment on its way")
        self.assertEqual(set(self.monerod.pool()), {again})
        self.shoot("after-the-kill")

        # Killed again; monerod comes back with its pool flushed. The started
        # wallet hands the payment to it again.
        self.kill_program(AUTOMATION_PROGRAM)
        self.monerod.call("flush_txpool", {})
        self.monerod.stop()
        self.monerod.start()
        self.assertEqual(self.monerod.pool(), {})
        self.step("monerod back without its pool")
        self.start_again()
        until("the payment handed to monerod again", lambda: set(self.monerod.pool()) == {again}, 180)
        self.step("payment offered again")
        until("the payment on its way", lambda: re.search(r"Not in a block yet", self.coin_rows("XMR").get(again, "")), 60)
        until(f"the balance of before the kill, {after_send}", lambda: self.coin_balance("XMR") == after_send, 120)
        self.shoot("offered-again")
        self.monerod.mine_holding(again)
        until("the payment offered again confirming",
              lambda: re.search(r"Sent 0\.2 XMR.*Confirming \(1 of 10 blocks\)", self.coin_rows("XMR").get(again, ""),
                                re.S), 120)
        self.step("second payment mined")

        # The history saved as a file: the XMR received and the two sent,
        # each amount and fee in its own column.
        file = os.path.join(self.dir, "exported", "history.csv")
        os.makedirs(os.path.dirname(file))
        said = self.save_history(file)
        self.shoot("history-saved")
        self.assertIn("Saved history.csv", said)
        with open(file, newline="") as f:
            rows = {r["txid"]: r for r in csv.DictReader(f) if r["coin"] == "XMR"}
        self.assertEqual(set(rows), {paid, txid, again}, rows)
        # Ten blocks deep a payment is final; the last one is in one block.
        # A payment received is dated by its block, counted back from the
        # tip, and the file says so; the wallet's own sends carry the time
        # they were sent.
        cases = [(paid, "received", Decimal("2.25"), "", "final", "yes"),
                 (txid, "sent", Decimal("0.1"), xmr_text(fee), "final", "no"),
                 (again, "sent", Decimal("0.2"), xmr_text(again_fee), "confirmed", "no")]
        for id, direction, value, fee_cell, status, estimated in cases:
            with self.subTest(direction=direction, txid=id):
                self.assertEqual(rows[id]["direction"], direction, rows[id])
                self.assertEqual(Decimal(rows[id]["amount"]), value, rows[id])
                self.assertEqual(rows[id]["fee"], fee_cell, rows[id])
                self.assertEqual(rows[id]["status"], status, rows[id])
                self.assertRegex(rows[id]["date_utc"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$", rows[id])
                self.assertEqual(rows[id]["time_estimated"], estimated, rows[id])
        self.step("history saved")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
