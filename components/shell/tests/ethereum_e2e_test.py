#!/usr/bin/env python3
"""Ethereum and USDC in the real program, end to end.

As in litecoin_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation inside the bus, on regtest in a
temporary folder, its node dialling a solvenby_test_node on loopback. Here
the program also has its Ethereum wallet on (SOLVENBY_ETH=1), whose only
server is a local Hardhat node the test starts from the pinned packages
(SOLVENBY_ETH_RPC), with Sepolia's chain id, the test token placed at the
USDC address, and its automatic mining off: the test mines each block
itself (evm_mine), so a payment waits in the node's pool until it does.
The price services are the test's host on loopback (price_host.py).

Through the page the test makes a wallet, the node pays its address ETH
and mints it USDC, and the page and the desktop's notifications show both.
It sends ETH twice, one payment with all of its 9 decimals, speeds one up
from its row while it waits and cancels the other, and sends USDC to the
address the first payment paid; each step is approved in its GTK dialog.
Mined, every payment is listed as the node says, on the coin's page and
under Home's "Sent". The program is quit and started again, and later
killed (SIGKILL) with a payment in the node's pool, which the node then
forgets: each time, after the unlock, every payment is still listed, on
its way or confirmed as the node says, the forgotten one is offered to the
node again, and no balance reads 0 while it is still being checked. The
history saved from Taxes and reports holds the ETH and USDC rows, received
with no fee and sent without it, at the times they were made or seen.
Last, the wallet restored from its words in a fresh program lists the
payments the node can tell of.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: ethereum_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER NODE_PROGRAM ETH_PACKAGES ETH_TOOLS
"""

import csv
import datetime
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.error
import urllib.request
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import (ProgramTestCase, button, by_name, field, heading, home_variables,  # noqa: E402
                            kill_group, start_owning, until)
from price_host import PriceHost  # noqa: E402
from tied import tied  # noqa: E402

ARGS = sys.argv[1:7] if len(sys.argv) >= 7 else ("",) * 6
AUTOMATION_PROGRAM, TEST_NODE, SHOTS, NODE_PROGRAM, ETH_PACKAGES, ETH_TOOLS = ARGS
PASSWORD = "correct horse battery"
USDC = "0x1c7d4b196cb0c7b01d743fbc6116a902379c7238"
WEI, MICRO = 10**18, 10**6
# ETH at $20.00 and USDC at $1.00, as each of their three price services
# words it. The dollar rules count a price the wallet has only just started
# to follow at twice its floor ($1,200 an ETH): the test's payments stay
# below the day's total past which a payment to a new address waits a day.
PRICES = {
    "/v2/prices/ETH-USD/spot": {"data": {"amount": "20.00"}},
    "/0/public/Ticker?pair=ETHUSD": {"result": {"XETHZUSD": {"c": ["20.01", "1.5"]}}},
    "/api/v2/ticker/ethusd/": {"last": "19.99"},
    "/v2/prices/USDC-USD/spot": {"data": {"amount": "1.00"}},
    "/0/public/Ticker?pair=USDCUSD": {"result": {"USDCUSD": {"c": ["1.0001", "1.5"]}}},
    "/api/v2/ticker/usdcusd/": {"last": "0.9999"},
}


class RpcError(Exception):
    pass


class Hardhat:
    """The pinned Hardhat node on a loopback port, run from its package
    folder (it runs only from its own install), mining only when asked.
    Its home and XDG folders, where it keeps its settings, are `folder`."""

    def __init__(self, folder, log):
        self.log = log
        def start(ports):
            self.port = ports[0]
            self.url = f"http://127.0.0.1:{self.port}"
            return subprocess.Popen(
                **tied([NODE_PROGRAM, "node_modules/hardhat/internal/cli/cli.js", "node", "--hostname", "127.0.0.1",
                        "--port", str(self.port)],
                       dict(os.environ, HARDHAT_DISABLE_TELEMETRY_PROMPT="true", **home_variables(folder))),
                cwd=ETH_PACKAGES, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        def answering(ports):
            try:
                return self.ask("eth_chainId", seconds=5)
            except (OSError, RpcError):
                return None

        self.process, _ = start_owning("hardhat", start, answering, kill_group, seconds=90)
        self.ask("evm_setAutomine", False)
        # With their checksums, as a user copies them.
        self.accounts = self.ask("eth_accounts")

    def ask(self, method, *params, seconds=60):
        body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": list(params)}).encode()
        request = urllib.request.Request(self.url, data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=seconds) as r:
                answer = json.loads(r.read())
        except urllib.error.HTTPError as e:
            answer = json.loads(e.read() or b"{}")
        if answer.get("error"):
            raise RpcError(f"{method}: {answer['error'].get('message')}")
        return answer.get("result")

    def place_usdc(self):
        """The test token, compiled by the pinned compiler, at the USDC
        address."""
        env = dict(os.environ, NODE_PATH=os.path.join(ETH_PACKAGES, "node_modules"))
        code = subprocess.run(**tied([NODE_PROGRAM, ETH_TOOLS, "compile"], env), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, check=True).stdout.strip()
        self.ask("hardhat_setCode", USDC, code)

    def send(self, to, value=0, data="0x"):
        """A transaction from the node's first account, into its pool."""
        return self.ask("eth_sendTransaction", {"from": self.accounts[0], "to": to, "value": hex(value),
                                                "data": data})

    def mint_usdc(self, to, micro):
        return self.send(USDC, data="0x40c10f19" + to[2:].rjust(64, "0") + f"{micro:064x}")

    def mine(self, n=1):
        for _ in range(n):
            self.ask("evm_mine")

    def pool(self):
        """The hashes in the node's pool."""
        block = self.ask("eth_getBlockByNumber", "pending", False)
        return set(block["transactions"]) if block else set()

    def receipt(self, txid):
        return self.ask("eth_getTransactionReceipt", txid)

    def balance(self, address):
        return int(self.ask("eth_getBalance", address, "latest"), 16)

    def usdc_balance(self, address):
        data = "0x70a08231" + address[2:].rjust(64, "0")
        return int(self.ask("eth_call", {"to": USDC, "data": data}, "latest"), 16)

    def close(self):
        kill_group(self.process)


COIN_PAGE = '//section[contains(@class, "coin-page") and @data-coin="ETH"]'
WAITING = '//section[contains(@class, "eth-waiting")]'


def form(coin):
    return f'//form[@data-coin="{coin}"]'


def review(coin):
    return f'//*[contains(concat(" ", @class, " "), " step ") and @data-coin="{coin}"]'


def form_field(coin, label):
    return f'{form(coin)}//label[starts-with(normalize-space(.), "{label}")]//input'


def units(amount, decimals):
    return round(Decimal(amount) * 10**decimals)


def shown(value, decimals):
    """An amount in base units as the page words it: every decimal it has."""
    text = f"{Decimal(value) / 10**decimals:f}"
    return text.rstrip("0").rstrip(".") if "." in text else text


class EthereumEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-eth-e2e-"
    shots_folder = SHOTS
    shot_prefix = "eth-e2e-"
    desktop_services = True

    def start_peers(self):
        self.eth = Hardhat(os.path.join(self.dir, "hardhat"), self.log)
        self.addCleanup(self.eth.close)
        self.eth.place_usdc()
        self.prices = PriceHost(os.path.join(self.dir, "prices"), PRICES, self.log)
        self.addCleanup(self.prices.close)
        return {"SOLVENBY_ETH": "1", "SOLVENBY_ETH_RPC": self.eth.url,
                "SOLVENBY_TEST_PRICE_HOST": self.prices.url, "SOLVENBY_TEST_PRICE_CA": self.prices.ca}

    def rows(self):
        """The coin page's history, one text a row, by txid."""
        d = self.driver
        return until("the coin's history read", lambda: ({
            d.s("GET", f"/element/{e}/attribute/data-txid"): d.text(e)
            for e in d.find(f'{COIN_PAGE}//*[contains(@class, "coin-history")]//li')},), 30)[0]

    def home_sent(self):
        """The texts of Home's activity under its "Sent" filter."""
        d = self.driver
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        # Home may draw its chips again as its first figures arrive, so the
        # chip is found afresh each time and pressed again while it isn't
        # (pressing a chosen filter keeps it chosen).
        def sent_chosen():
            chip = d.one('//*[contains(@class, "chips")]//button[normalize-space(.)="Sent"]')
            if d.s("GET", f"/element/{chip}/attribute/aria-pressed") == "true":
                return True
            d.click(chip)
            return False
        until("the Sent filter chosen", sent_chosen, 30)
        return until("Home's sent rows read", lambda: (
            [d.text(e) for e in d.find('//ul[contains(@class, "history")]/li')],), 30)[0]

    def page_figures(self):
        """The texts the coin's page shows of its balance."""
        return self.driver.text(self.driver.one(COIN_PAGE))

    def send_from_page(self, coin, to, amount, shoot=lambda name: None, new_address=None, at_once=False):
        """`amount` of `coin` (ETH or USDC) sent from the page to `to`,
        reviewed, approved in the GTK dialog and in the node's pool; its
        txid, and the most the review said it would cost in fee (wei).
        `at_once`: the first answer must be the review (a payment right
        after another is never asked again)."""
        d = self.driver
        before = self.eth.pool()
        self.open_coin_page("Ethereum")

        # A click the page's next render swallowed (a busy machine) is made
        # again, as a user would.
        def opened():
            if not d.find(form_field(coin, "Their")):
                buttons = d.find(by_name(f"Send {coin}"))
                if buttons:
                    d.click(buttons[0])
            return (d.find(form_field(coin, "Their")) or [None])[0]

        address = until(f"the {coin} send form", opened, 120, every=2)
        d.replace(address, to)
        d.type(d.one(form_field(coin, "Amount")), amount)
        review_button = d.one(f'{form(coin)}//button[normalize-space(.)="Review send"]')
        until("the send form ready", lambda: d.enabled(review_button), 30)
        d.click(review_button)

        def outcome():
            if d.find(f'{review(coin)}//h2[normalize-space(.)="Check before you send"]'):
                return "review"
            alerts = [d.text(e) for e in d.find(f'{form(coin)}//*[@role="alert"]')]
            said = next((a for a in alerts if a.strip()), None)
            # Just after a payment came in, the wallet may still be asking
            # for its balance: asked again, as a user would.
            if said and said.endswith("Try again in a moment.") and not at_once:
                if d.enabled(review_button):
                    d.click(review_button)
                return None
            return said

        got = until("the review or the wallet's refusal", outcome, 120)
        shoot(f"{coin.lower()}-review")
        self.assertEqual(got, "review", f"the wallet refused the send: {got}")
        reviewed = d.text(d.one(review(coin)))
        if coin == "ETH":
            said = re.search(rf"You are sending {re.escape(amount)} ETH to {to}\. With a network fee of at most "
                             r"([0-9.]+) ETH, at most ([0-9.]+) ETH will leave your wallet\.", reviewed, re.I)
            self.assertTrue(said, reviewed)
            fee, total = (units(x, 18) for x in said.groups())
            self.assertEqual(total - fee, units(amount, 18), reviewed)
        else:
            said = re.search(rf"You are sending {re.escape(amount)} USDC to {to}, with a network fee of at most "
                             r"([0-9.]+) ETH\.", reviewed, re.I)
            self.assertTrue(said, reviewed)
            fee = units(said.group(1), 18)
        self.assertGreater(fee, 0, reviewed)
        if new_address is not None:
            self.assertEqual("You have not sent to this address before" in reviewed, new_address, reviewed)
        self.assertEqual(self.eth.pool(), before)

        d.click(d.one(f'{review(coin)}//button[normalize-space(.)="Send now"]'))
        self.approve_in_dialog(title=f"Approve this {coin} payment")
        sent = d.one('//*[starts-with(normalize-space(.), "Sent to the Ethereum network: ")]',
                     "the page saying it sent", seconds=60)
        named = re.search(r"network: (0x[0-9a-f]{6})\u2026([0-9a-f]{8})", d.text(sent))
        self.assertTrue(named, d.text(sent))
        pool = until("the payment in the node's pool", lambda: self.eth.pool() - before, 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool.pop()
        self.assertTrue(txid.startswith(named.group(1)) and txid.endswith(named.group(2)), (txid, d.text(sent)))
        return txid, fee

    def replace_from_row(self, txid, kind):
        """The waiting payment `txid` sped up ("speed_up") or cancelled
        ("cancel") from its row, approved; the replacement's txid."""
        d = self.driver
        self.open_coin_page("Ethereum")
        before = self.eth.pool()
        row = f'{WAITING}//li[@data-id="{txid}"]'
        name = "Speed up" if kind == "speed_up" else "Cancel payment"
        offer = f'{row}//button[normalize-space(.)="{name}"]'
        d.click(d.one(offer, f"the offer to {name.lower()} {txid}"))
        card = '//*[contains(@class, "eth-replace")]'
        confirm = "Speed it up" if kind == "speed_up" else "Cancel the payment"

        def prepared():
            found = d.find(f'{card}//button[normalize-space(.)="{confirm}"]')
            if found:
                return found[0]
            # Right after a payment was sent, the wallet prepares the
            # replacement at once: any refusal fails.
            said = " ".join(d.text(e) for e in d.find(f'{row}//*[@role="alert"]'))
            if said.strip():
                raise AssertionError(f"the wallet refused to {name.lower()}: {said}")
            return None

        d.click(until(f"the card to {name.lower()}", prepared, 120, every=1))
        self.approve_in_dialog(
            title="Approve a higher fee" if kind == "speed_up" else "Approve cancelling this payment")
        d.one('//*[starts-with(normalize-space(.), "Sent to the Ethereum network: ")]', seconds=60)
        new = until("the replacement in the node's pool", lambda: self.eth.pool() - before, 60)
        self.assertEqual(len(new), 1, new)
        self.assertNotIn(txid, self.eth.pool())
        return new.pop()

    def quit_program(self):
        """The program quit as its window is closed, and the driver's
        session ended."""
        self.driver.end()
        until("the program gone", lambda: not self.program_pid(AUTOMATION_PROGRAM), 60)

    def start_again(self):
        """Started and unlocked again. In the seconds after the unlock, while
        the wallet asks the node, Home's Ethereum line and the coin's page
        never show an empty balance: a figure not known yet reads as being
        checked."""
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        self.unlock_wallet(PASSWORD)
        seen = []
        empty = re.compile(r"(?<![0-9.])0 (ETH|USDC)\b")

        def line_known():
            texts = [d.text(e) for e in d.find(by_name("Open Ethereum"))]
            seen.extend(texts)
            return any(re.search(r"[1-9][0-9.]* ETH", t) for t in texts)

        until("Home's Ethereum line with its balance", line_known, 120, every=0.1)
        self.open_coin_page("Ethereum")

        def page_known():
            texts = [d.text(e) for e in d.find(f'{COIN_PAGE}//p[contains(@class, "big")]')]
            seen.extend(texts)
            return len(texts) == 2 and all(re.search(r"[1-9]", t) for t in texts)

        until("the coin's page with both balances", page_known, 120, every=0.1)
        self.assertFalse([t for t in seen if empty.search(t)], seen)

    def restore_wallet(self, words, d):
        """From the welcome screen to Home in the page of `d`: the wallet of
        `words` restored."""
        d.click(d.one(button("I already have recovery words")))
        d.one(heading("Restore your wallet"))
        d.click(d.one(f'//select/option[@value="{len(words)}"]'))
        for n, word in enumerate(words, 1):
            d.type(d.one(f'//input[@aria-label="Word {n}"]'), word)
        d.click(d.one(button("Continue")))
        d.type(d.one(field("Choose a password"), seconds=60), PASSWORD)
        d.type(d.one(field("Type the password again")), PASSWORD)
        d.click(d.one(button("Restore wallet")))
        until("the restored wallet", lambda: d.find(heading("A few choices")) or d.find(heading("Home")), 180)
        if d.find(heading("A few choices")):
            d.click(d.one(button("Finish")))
        d.one(heading("Home"))

    def assert_listed(self, expected, when):
        """Each of `expected` (txid: (row text pattern, state pattern)) on
        the coin's page, once the page lists them all."""
        self.open_coin_page("Ethereum")

        def all_there():
            rows = self.rows()
            return all(t in rows and re.search(p, rows[t]) and re.search(s, rows[t])
                       for t, (p, s) in expected.items()) and rows

        try:
            until(f"every payment listed {when}", all_there, 120, every=1)
        except AssertionError:
            self.shoot(f"listed-{when.replace(' ', '-')}")
            self.fail(f"{when}: expected {expected}, the page lists {self.rows()}")

    def test_eth_and_usdc_payments_stay_listed_across_a_quit_and_a_kill(self):
        d = self.driver
        eth = self.eth
        self.began = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        words = self.create_wallet(PASSWORD)
        # A block of the own chain gives the wallet its clock.
        own = self.own_receive_address(d)
        self.node.ask(f"generatetoaddress 1 {own}")

        self.open_coin_page("Ethereum")
        self.shoot("page")
        address = self.coin_receive_address("Receive").lower()
        self.assertRegex(address, r"^0x[0-9a-f]{40}$")

        # The node pays ETH and mints USDC to it once the wallet has looked
        # at the chain (ETH received is worked out from the balance, from
        # the block it first looked at); the page shows both, and the
        # desktop is told of each.
        self.open_coin_page("Ethereum")
        # Its first look starts at block 0, so no note says what came before:
        # checked, the history is listed (empty) with nothing still asked.
        until("the history checked", lambda: (lambda text: "No ETH or USDC payments yet." in text
                                               and "Asking Ethereum servers for your history" not in text
                                               and "still being checked" not in text)(d.text(d.one(COIN_PAGE))),
              120)
        paid_eth = eth.send(address, 2 * WEI)
        paid_usdc = eth.mint_usdc(address, 100 * MICRO)
        eth.mine()
        # The ETH received is listed by the block its balance grew in.
        paid_eth = "balance-" + str(int(eth.receipt(paid_eth)["blockNumber"], 16))
        self.open_coin_page("Ethereum")
        until("both payments on the coin's page", lambda: (lambda r: paid_eth in r and paid_usdc in r)(self.rows()),
              120, every=1)
        self.shoot("paid")
        rows = self.rows()
        self.assertRegex(rows[paid_eth], r"Received 2 ETH")
        self.assertRegex(rows[paid_usdc], r"Received 100 USDC")
        until("the desktop told of both payments", lambda: (lambda n: len(n) >= 2 and n)(
            [n for n in self.instances[0].notifications() if n["title"] in ("Money received", "Payment on its way")]),
            120)

        # Two ETH payments, the first with all 9 decimals (whole gwei), to two of the
        # node's accounts; the one to a new address says so.
        first_to, second_to = eth.accounts[1], eth.accounts[2]
        first_amount = "0.012345678"
        first, _ = self.send_from_page("ETH", first_to, first_amount, self.shoot, new_address=True)
        # The second right after the first, before any block: taken at once,
        # with the page's balance still shown.
        self.open_coin_page("Ethereum")
        self.assertNotIn("Asking Ethereum servers", self.page_figures())
        second, _ = self.send_from_page("ETH", second_to, "0.02", self.shoot, at_once=True)
        # The first sped up from its row, the second cancelled, before a
        # block, each at once.
        faster = self.replace_from_row(first, "speed_up")
        cancel = self.replace_from_row(second, "cancel")
        self.shoot("replaced")
        self.assertEqual(eth.pool(), {faster, cancel})
        waiting = r"Waiting to go into a block"
        settled = r"Final|Confirming"
        expected = {faster: (rf"Sent {re.escape(first_amount)} ETH", waiting),
                    cancel: (r"Sent 0\.02 ETH", r"Being cancelled: waiting for the cancel to go into a block"),
                    paid_eth: (r"Received 2 ETH", "Final"), paid_usdc: (r"Received 100 USDC", "Final")}
        self.assert_listed(expected, "sent")
        eth.mine()
        self.assertEqual(int(eth.receipt(faster)["status"], 16), 1)
        self.assertEqual(eth.balance(first_to) - 10000 * WEI, units(first_amount, 18))
        self.assertEqual(eth.balance(second_to), 10000 * WEI)
        expected.update({faster: (rf"Sent {re.escape(first_amount)} ETH", settled),
                         cancel: (r"Cancelled payment of 0\.02 ETH", r"Cancelled: only the fee was paid")})
        self.assert_listed(expected, "mined")
        self.shoot("mined")

        # USDC to the address the first ETH payment paid: not new to the
        # review.
        usdc, _ = self.send_from_page("USDC", first_to, "12.5", self.shoot, new_address=False)
        self.assertEqual(eth.pool(), {usdc})

        # Quit and started again before a block: the USDC payment on its
        # way, the rest as before.
        self.quit_program()
        self.start_again()
        expected[usdc] = (r"Sent 12\.5 USDC", waiting)
        self.assert_listed(expected, "after the quit")
        self.shoot("after-quit")
        eth.mine()
        self.assertEqual(eth.pool(), set())
        self.assertEqual(eth.usdc_balance(first_to), 12_500_000)
        expected[usdc] = (r"Sent 12\.5 USDC", settled)
        self.assert_listed(expected, "after the quit once mined")
        sent = self.home_sent()
        self.shoot("home-sent")
        for what in (rf"Sent {re.escape(first_amount)} ETH", r"Cancelled payment of 0\.02 ETH", r"Sent 12\.5 USDC"):
            self.assertTrue(any(re.search(what, t) for t in sent), f"{what} not under Home's Sent: {sent}")

        # Killed with a payment in the node's pool, which the node then
        # forgets while the program is down: at the start and unlock the
        # wallet lists it on its way and offers it to the node again; mined,
        # it is confirmed.
        third, _ = self.send_from_page("ETH", second_to, "0.03", self.shoot)
        self.kill_program(AUTOMATION_PROGRAM)
        self.assertTrue(eth.ask("hardhat_dropTransaction", third))
        self.assertEqual(eth.pool(), set())
        self.start_again()
        expected[third] = (r"Sent 0\.03 ETH", waiting)
        self.assert_listed(expected, "after the kill")
        until("the payment offered to the node again", lambda: eth.pool() == {third}, 180)
        eth.mine()
        expected[third] = (r"Sent 0\.03 ETH", settled)
        self.assert_listed(expected, "after the kill once mined")
        self.shoot("after-kill")

        # The history saved as a file holds every ETH and USDC payment:
        # received with no fee, sent without its fee, which has a column of
        # its own.
        file = os.path.join(self.dir, "exported", "history.csv")
        os.makedirs(os.path.dirname(file))
        self.assertIn("Saved history.csv", self.save_history(file))
        with open(file, newline="") as f:
            read = [r for r in csv.DictReader(f) if r["coin"] in ("ETH", "USDC")]
        # A USDC payment's fee is paid in ETH: an ETH row of its own with
        # the payment's txid, the fee a bare number.
        fee_rows = {r["txid"].lower(): r for r in read if r["direction"] == "fee (USDC payment)"}
        read = [r for r in read if r["direction"] != "fee (USDC payment)"]
        rows = {r["txid"].lower(): r for r in read if r["txid"]}
        # The ETH received is worked out from the balance: its row has no
        # txid of its own.
        received_eth = [r for r in read if r["coin"] == "ETH" and r["direction"] == "received"]
        self.assertEqual(len(received_eth), 1, read)
        rows[paid_eth] = received_eth[0]
        fees = {t: int(eth.receipt(t)["gasUsed"], 16) * int(eth.receipt(t)["effectiveGasPrice"], 16)
                for t in (faster, cancel, usdc, third)}
        # The cancel paid only its fee.
        cases = [(paid_eth, "ETH", "received", Decimal(2), ""),
                 (paid_usdc, "USDC", "received", Decimal(100), ""),
                 (faster, "ETH", "sent", Decimal(first_amount), shown(fees[faster], 18)),
                 (cancel, "ETH", "cancelled payment (fee)", Decimal(0), shown(fees[cancel], 18)),
                 (usdc, "USDC", "sent", Decimal("12.5"), ""),
                 (third, "ETH", "sent", Decimal("0.03"), shown(fees[third], 18))]
        self.assertEqual(len(read), len(cases), read)
        self.assertEqual(list(fee_rows), [usdc], fee_rows)
        self.assertEqual((fee_rows[usdc]["coin"], fee_rows[usdc]["amount"], fee_rows[usdc]["fee"]),
                         ("ETH", "0", shown(fees[usdc], 18)), fee_rows)
        ended = datetime.datetime.now(datetime.timezone.utc)
        for txid, coin, direction, value, fee_cell in cases:
            with self.subTest(f"{coin} {direction} {txid}"):
                self.assertIn(txid, rows, read)
                row = rows[txid]
                self.assertEqual((row["coin"], row["direction"]), (coin, direction), row)
                self.assertEqual(Decimal(row["amount"]), value, row)
                self.assertEqual(row["fee"], fee_cell, row)
                self.assertEqual(row["status"], "final", row)
                # When it was made or seen, within this run.
                when = datetime.datetime.strptime(row["date_utc"], "%Y-%m-%d %H:%M:%S").replace(
                    tzinfo=datetime.timezone.utc)
                self.assertTrue(self.began - datetime.timedelta(seconds=5) <= when <= ended, (row, self.began, ended))

        # The wallet restored from its words in a fresh program lists what
        # the node can tell of its past: the USDC payments from the token's
        # records, and every payment the account made, looked up by its
        # count of them. ETH received is worked out from the balance only
        # from the block the restored wallet first looks at, as the page
        # says.
        other = self.add_instance("restored")
        r = other.driver
        r.start(self.capabilities(AUTOMATION_PROGRAM))
        r.one(heading("Welcome to Solvenby"), seconds=180)
        self.restore_wallet(words, r)
        self.open_coin_page("Ethereum", r)
        page = r.one(COIN_PAGE)
        until("the restored history checked", lambda: "ETH received before Ethereum block" in r.text(page), 180)

        def restored_rows():
            rows = {r.s("GET", f"/element/{e}/attribute/data-txid"): r.text(e)
                    for e in r.find(f'{COIN_PAGE}//*[contains(@class, "coin-history")]//li')}
            looking = "still being looked up" in r.text(page)
            return not looking and {paid_usdc, usdc, faster, cancel, third} <= set(rows) and rows

        try:
            restored = until("the payments in the restored history", restored_rows, 180, every=1)
        finally:
            self.shoot("restored", r)
        for txid, what in ((paid_usdc, r"Received 100 USDC.*Final"), (usdc, r"Sent 12\.5 USDC.*Final"),
                           (faster, rf"Sent {re.escape(first_amount)} ETH.*Final"), (cancel, r"Cancelled"),
                           (third, r"Sent 0\.03 ETH.*Final")):
            self.assertRegex(restored[txid], what)
        # The restored wallet finds the cancel as nothing sent to itself:
        # a cancelled payment, no amount and no address.
        self.assertNotRegex(restored[cancel], r"Sent|\bto 0x", restored[cancel])

if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
