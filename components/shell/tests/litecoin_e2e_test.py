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
change spendable again. Before litecoind mines it, the payment is sped up
from its row: litecoind, also named as the user's own node
(SOLVENBY_LTC_RPC), takes no replacement as it comes, and the page says so
and keeps the payment as it was. The history saved from Taxes and reports,
the save dialog answered from the keyboard, holds both payments with their
amounts and the fee apart.

Another test, its wallet paid by litecoind (of which the desktop's
notification server is told "Money received"), kills the program
(SIGKILL) with a payment in litecoind's mempool: started and unlocked again, the payment is on its way with its
coins still spent, and confirms when mined. Killed again with another,
litecoind comes back without its mempool, and the started wallet offers the
payment to it again.

Another, its wallet paid 2.25 LTC, pays a new litecoind address 0.7 LTC
(about $112 at a price first seen today, which counts twice): 0.6 LTC more,
to another new address or to that one, takes the day's total to new
addresses past $200, and the page says the payment must wait, naming that
rule and its threshold.

Another opens VenPay's till (Advanced mode), charges $5.00 in Litecoin
and reads the sale's payment code off the screen with zbarimg, as the
customer's wallet would; litecoind pays the address and amount it holds
and mines them, the till says the sale is paid, and the desktop's
notification server is told "Money received" once.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: litecoin_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import csv
import os
import re
import subprocess
import sys
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from coin_peers import start_litecoin_peers  # noqa: E402
from program_driver import ELEMENT, ProgramTestCase, button, by_name, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
APPROVAL = "Approve this Litecoin payment"
LTC_FORM = '//form[@data-coin="LTC"]'
COIN_PAGE = '//section[contains(@class, "coin-page") and @data-coin="LTC"]'
LTC_REVIEW = '//*[contains(concat(" ", @class, " "), " step ") and @data-coin="LTC"]'
WAIT_TITLE = "This payment waits 24 hours"


def ltc_field(label):
    return f'{LTC_FORM}//label[starts-with(normalize-space(.), "{label}")]//input'


class LitecoinEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-ltc-e2e-"
    shots_folder = SHOTS
    shot_prefix = "ltc-e2e-"
    desktop_services = True

    def start_peers(self):
        return start_litecoin_peers(self)

    def start_with_the_litecoin_wallet(self):
        """From the program's start to the Litecoin page of a new wallet,
        its Litecoin wallet running and its own chain one block long."""
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        # A block of the own chain gives the wallet its clock; without one
        # it would refuse to send for that reason instead.
        own = self.own_receive_address(d)
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")
        self.open_coin_page("Litecoin")
        d.one('//*[normalize-space(.)="In your wallet (only your keys can move it)"]', "the Litecoin wallet running",
              seconds=180)

    def start_with_a_paid_wallet(self, payments):
        """From the program's start to the Litecoin page of a new wallet
        that litecoind has paid each of `payments` (LTC), confirmed there."""
        d = self.driver
        self.start_with_the_litecoin_wallet()
        address = self.coin_receive_address("Receive LTC")
        self.assertRegex(address, r"^rltc1[02-9ac-hj-np-z]+$")
        for paid in payments:
            self.litecoind.ask("sendtoaddress", address, paid)
        self.litecoind.mine(6)
        self.open_coin_page("Litecoin")
        until("the payments confirmed on the coin's page",
              lambda: len([t for t in self.coin_rows("LTC").values()
                           if t.startswith("Received") and re.search(r"Confirmed \(\d+ blocks\)", t)])
              == len(payments), 180)
        # The desktop was told, as for the own coin.
        until("the desktop told of the Litecoin received",
              lambda: [n for n in self.instances[0].notifications() if n["title"] == "Money received"], 120)

    def review_from_page(self, to, amount, shoot=lambda name: None):
        """`amount` (text) to `to` in the coin page's send form, sent to its
        review: "review", "wait" (the payment must wait a day) or the
        wallet's refusal."""
        d = self.driver
        d.click(d.one(by_name("Send LTC")))
        d.type(d.one(ltc_field("Their litecoin address")), to)
        d.type(d.one(ltc_field("Amount")), amount)
        shoot("send")
        review_button = d.one(f'{LTC_FORM}//button[normalize-space(.)="Review send"]')
        until("the send form ready", lambda: d.enabled(review_button), 30)
        d.click(review_button)

        def outcome():
            if d.find(f'{LTC_REVIEW}//h2[normalize-space(.)="Check before you send"]'):
                return "review"
            if d.find(f'{LTC_REVIEW}//h2[normalize-space(.)="{WAIT_TITLE}"]'):
                return "wait"
            alerts = [d.text(e) for e in d.find(f'{LTC_FORM}//*[@role="alert"]')]
            return next((a for a in alerts if a.strip()), None)

        return until("the review or the wallet's refusal", outcome, 120)

    def send_from_page(self, to, amount, shoot=lambda name: None):
        """A send of `amount` (text) to `to` from the coin's page: reviewed,
        sent, approved in the GTK dialog and taken into litecoind's mempool.
        Its txid, fee and what left the wallet, in litoshis."""
        d = self.driver
        ltc = self.litecoind
        before = set(ltc.ask("getrawmempool"))
        got = self.review_from_page(to, amount, shoot)
        shoot("reviewed")
        self.assertEqual(got, "review", f"the wallet refused the send: {got}")
        reviewed = d.text(d.one(LTC_REVIEW))
        summary = re.search(rf"You are sending {re.escape(amount)} LTC to {to}\. With the network fee of ([0-9.]+) "
                            r"LTC, ([0-9.]+) LTC will leave your wallet\.", reviewed)
        self.assertTrue(summary, reviewed)
        fee, total = (round(Decimal(x) * 10**8) for x in summary.groups())
        self.assertGreater(fee, 0, reviewed)
        self.assertEqual(total - fee, round(Decimal(amount) * 10**8), reviewed)
        # Nothing has left before the approval.
        self.assertEqual(set(ltc.ask("getrawmempool")), before)

        # Sent from the review; the program asks in its GTK dialog, answered
        # from the keyboard.
        d.click(d.one(f'{LTC_REVIEW}//button[normalize-space(.)="Send now"]'))
        self.approve_in_dialog(os.path.join(SHOTS, "ltc-e2e-approval.png"), title=APPROVAL)
        sent = d.one('//*[starts-with(normalize-space(.), "Sent. It is on its way to the Litecoin network: ")]',
                     "the page saying it sent", seconds=60)
        shown = re.search(r"Litecoin network: ([0-9a-f]{8})\u2026([0-9a-f]{8})", d.text(sent))
        self.assertTrue(shown, d.text(sent))
        self.assertIsNone(self.window(APPROVAL))
        shoot("sent")
        # The form is cleared for the next payment.
        self.assertEqual(d.value(d.one(ltc_field("Their litecoin address"))), "")

        # litecoind takes the payment the page named.
        pool = until("the payment in litecoind's mempool", lambda: set(ltc.ask("getrawmempool")) - before, 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool.pop()
        self.assertEqual((txid[:8], txid[-8:]), shown.groups())
        return txid, fee, total

    def start_again(self):
        self.driver.start(self.capabilities(AUTOMATION_PROGRAM))
        self.unlock_wallet(PASSWORD)
        self.open_coin_page("Litecoin")

    def test_litecoind_pays_the_receive_address_and_a_send_to_it_is_approved_in_the_dialog(self):
        d = self.driver
        ltc = self.litecoind
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)

        # A block of the own chain gives the wallet its clock; without one
        # it would refuse to send for that reason instead.
        own = self.own_receive_address(d)
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")

        # The Litecoin page, its wallet running on litecoind's chain.
        self.open_coin_page("Litecoin")
        d.one('//*[normalize-space(.)="In your wallet (only your keys can move it)"]', "the Litecoin wallet running",
              seconds=180)
        self.shoot("page")
        address = self.coin_receive_address("Receive LTC")
        self.assertRegex(address, r"^rltc1[02-9ac-hj-np-z]+$")
        self.shoot("receive")

        # litecoind pays it and mines the payment; Home's activity has it,
        # and Home's line values it at the price host's $80.00 a coin.
        paid = ltc.ask("sendtoaddress", address, 1.25)
        ltc.mine(6)
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        until("the payment in Home's activity",
              lambda: any("Received 1.25 LTC" in d.text(r) for r in d.find('//ul[contains(@class, "history")]'
                                                                            '/li[@data-coin="LTC"]')), 180)
        until("the payment's dollar value on Home's line",
              lambda: any(re.search(r"1\.25 LTC\s+about\s\$100\.00", d.text(e))
                          for e in d.find(by_name("Open Litecoin"))), 120)
        self.assertTrue(self.prices.asked(), f"the test's host was not asked all three prices: {self.prices.seen}")
        self.shoot("home-paid")
        self.open_coin_page("Litecoin")
        until("the payment confirmed on the coin's page",
              lambda: any(re.search(r"Received 1\.25 LTC", t) and re.search(r"Confirmed \(\d+ blocks\)", t)
                          for t in self.coin_rows("LTC").values()), 120)

        # A send from the page to litecoind, reviewed by the wallet and
        # approved in the dialog.
        to = ltc.ask("getnewaddress", "", "bech32")
        txid, fee, total = self.send_from_page(to, "0.1", self.shoot)
        # The row gives what was sent and its fee apart, as every coin's.
        amount = f"0.1 LTC · network fee {Decimal(fee) / 10**8:f}".rstrip("0") + " LTC"

        # Sped up while it waits: litecoind, as it comes, takes no
        # replacement. The page says so, with no approval asked, and the
        # payment stays as it was: one row, its fee, the balance and
        # today's allowance, and no more offer to speed it up.
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        self.open_coin_page("Litecoin")
        row = f'{COIN_PAGE}//li[@data-txid="{txid}"]'
        speed_up = d.one(f'{row}//button[normalize-space(.)="Speed up"]', "the offer to speed the payment up")
        balance = self.coin_balance("LTC")
        left_today = '//*[starts-with(normalize-space(.), "You can still send about $")]'
        allowance = d.text(d.one(left_today))
        d.click(speed_up)
        said = d.text(d.one(f'{COIN_PAGE}//*[@role="alert"]', "the page's word on the speed-up", seconds=120))
        self.shoot("speed-up-refused")
        self.assertIn("The Litecoin network doesn't take a replacement for a payment that is waiting, so this "
                      "payment can't be sped up. Nothing was sent: it is still on its way as it was.", said)
        self.assertIsNone(self.window("Speed up this Litecoin payment"))
        self.assertEqual(ltc.ask("getrawmempool"), [txid])
        self.assertEqual(round(Decimal(str(ltc.ask("getmempoolentry", txid)["fees"]["base"])) * 10**8), fee)
        until("the offer to speed up gone", lambda: d.find(row) and not d.find(f"{row}//button"), 60)
        sends = [t for t in self.coin_rows("LTC").values() if t.startswith("Sent")]
        self.assertEqual(len(sends), 1, sends)
        self.assertIn(f"Sent {amount}", sends[0])
        self.assertEqual(self.coin_balance("LTC"), balance)
        # The faster payment's share of today's allowance is given back.
        until(f"the allowance of before, {allowance}", lambda: d.text(d.one(left_today)) == allowance, 60)
        # Nor is it offered again when the page is opened again.
        self.open_coin_page("Litecoin")
        d.one(row)
        self.assertFalse(d.find(f"{row}//button"))

        # litecoind mines the payment, and its wallet has received it.
        ltc.mine(1)
        self.assertEqual(ltc.ask("getreceivedbyaddress", to, 1), 0.1)
        self.assertEqual(ltc.ask("getrawmempool"), [])

        # The coin's page shows it sent, in litecoind's block.
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        self.open_coin_page("Litecoin")
        until("the payment sent on the coin's page",
              lambda: re.search(rf"Sent {re.escape(amount)}.*Confirming \(1 of 6 blocks\)",
                                self.coin_rows("LTC").get(txid, ""), re.S), 120)
        self.shoot("confirmed")
        # Its change, in the same block, can be sent again: what is left of
        # the 1.25 LTC in full (every decimal the wallet gives), and its
        # dollar value at $80.00 cut to cents (never rounded up).
        left = 125_000_000 - total
        cents = left * 80 // 1_000_000
        decimals = f"{left % 100_000_000:08d}".rstrip("0")
        coins = f"{left // 100_000_000}" + (rf"\.{decimals}" if decimals else "")
        shown_left = rf"{coins} LTC about\s\${cents // 100}\.{cents % 100:02d}"
        until("the change spendable", lambda: not d.find(f'{COIN_PAGE}//*[contains(@class, "pending")]'), 120)
        self.assertRegex(d.text(d.one(COIN_PAGE)), rf"(?<![0-9.]){shown_left}(?![0-9])")
        self.shoot("change-back")

        # The history saved as a file: the payment received and the one
        # sent, each amount and fee in its own column, the sent amount
        # without the fee beside it and the received one with no fee.
        file = os.path.join(self.dir, "exported", "history.csv")
        os.makedirs(os.path.dirname(file))
        said = self.save_history(file)
        self.shoot("history-saved")
        self.assertIn("Saved history.csv", said)
        with open(file, newline="") as f:
            rows = {r["txid"]: r for r in csv.DictReader(f) if r["coin"] == "LTC"}
        self.assertEqual(set(rows), {paid, txid}, rows)
        cases = [(paid, "received", Decimal("1.25"), ""),
                 (txid, "sent", Decimal("0.1"), f"{Decimal(fee) / 10**8:f}".rstrip("0"))]
        for id, direction, value, fee_cell in cases:
            with self.subTest(direction):
                self.assertEqual(rows[id]["direction"], direction, rows[id])
                self.assertEqual(Decimal(rows[id]["amount"]), value, rows[id])
                self.assertEqual(rows[id]["fee"], fee_cell, rows[id])
                self.assertEqual(rows[id]["status"], "confirmed", rows[id])
                self.assertRegex(rows[id]["date_utc"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$", rows[id])

    def test_a_till_sale_paid_by_litecoind_shows_paid_and_is_told_to_the_desktop(self):
        d = self.driver
        self.start_with_the_litecoin_wallet()
        until("the Litecoin price read", lambda: self.prices.asked(), 120)
        # The till is on the VenPay tab of Advanced mode.
        mode = d.one('//label[starts-with(normalize-space(.), "Advanced")]//input')
        if not d.s("GET", f"/element/{mode}/selected"):
            d.click(mode)
        d.click(d.one('//nav[contains(@class, "sidebar")]//button[normalize-space(.)="VenPay"]'))
        self.click_until(button("Open the till"), '//*[@data-testid="till-amount"]', "the till open")
        for key in ("5", "00"):
            d.click(d.one(f'//*[contains(@class, "keys")]//button[normalize-space(.)="{key}"]'))
        until("the amount typed", lambda: d.text(d.one('//*[@data-testid="till-amount"]')) == "$5.00", 30)
        d.click(d.one(button("Add $5.00 to the order")))
        self.click_until(button("Charge $5.00"), button("Litecoin"), "the coins to pay with")
        litecoin = d.one(button("Litecoin"))
        until("Litecoin offered", lambda: d.enabled(litecoin), 120)
        d.click(litecoin)
        code = d.one('//*[local-name()="svg" and @aria-label="Payment code to scan with any Litecoin wallet"]',
                     "the sale's payment code", seconds=120)
        d.one('//*[@data-testid="sale-state" and normalize-space(.)="Waiting for payment…"]')
        amount = re.fullmatch(r"([0-9.]+) LTC", d.text(d.one('//*[@data-testid="sale-amount"]'))).group(1)
        self.shoot("till-charge")

        # The customer scans the code: its address and amount are what
        # litecoind pays.
        picture = os.path.join(self.dir, "sale-code.png")
        d.execute("arguments[0].scrollIntoView({block: 'center'});", {ELEMENT: code})
        d.screenshot(picture)
        scanned = subprocess.run(["zbarimg", "--quiet", "--raw", picture], capture_output=True, text=True,
                                 timeout=60).stdout.strip()
        uri = re.fullmatch(r"litecoin:(rltc1[02-9ac-hj-np-z]+)\?amount=([0-9.]+)", scanned, re.I)
        self.assertTrue(uri, scanned)
        self.assertEqual(Decimal(uri.group(2)), Decimal(amount), scanned)
        told_before = len(self.instances[0].notifications())
        self.litecoind.ask("sendtoaddress", uri.group(1).lower(), float(amount))
        self.litecoind.mine(1)

        d.one(heading("Thank you!"), "the sale paid", seconds=180)
        self.assertIn("Paid $5.00 in Litecoin", d.text(d.one('//*[contains(@class, "charge") and @role="status"]')))
        self.shoot("till-paid")
        # The desktop is told once, as of any Litecoin that arrives.
        told = until("the desktop told of the sale's payment",
                     lambda: self.instances[0].notifications()[told_before:], 120)
        self.assertEqual([n["title"] for n in told], ["Money received"], told)
        # Amounts are kept off the desktop unless the user turns them on.
        self.assertEqual(told[0]["body"], "You received a payment. Open Solvenby to see it.")

    def test_a_payment_held_by_the_days_dollar_total_to_new_addresses_names_that_rule(self):
        d = self.driver
        ltc = self.litecoind
        self.start_with_a_paid_wallet((1.25, 1))
        # A price first seen today counts twice: $160 a coin. 0.7 LTC to a
        # new address is about $112, under the day's $200 for such payments.
        paid = ltc.ask("getnewaddress", "", "bech32")
        self.send_from_page(paid, "0.7")
        ltc.mine(1)
        # 0.6 LTC more, about $96, to another new address or to the one paid
        # today, brings the day's total past $200: each must wait, and the
        # page names that rule and its threshold.
        cases = [("a new address", ltc.ask("getnewaddress", "", "bech32")), ("the address paid today", paid)]
        for name, to in cases:
            with self.subTest(name):
                self.open_coin_page("Litecoin")
                self.assertEqual(self.review_from_page(to, "0.6"), "wait")
                said = d.text(d.one(LTC_REVIEW))
                self.shoot(f"held-{name.replace(' ', '-')}")
                self.assertIn(f"0.6 LTC to {to} has to wait: payments to addresses you have not paid before, or first "
                              "paid less than a day ago, wait 24 hours once today's total to such addresses reaches "
                              "$200, this payment included.", said)
                self.assertNotIn("large payment", said.lower())
                d.click(d.one(f'{LTC_REVIEW}//button[normalize-space(.)="Go back"]'))
                until("the wait gone", lambda: not d.find(f'{LTC_REVIEW}//h2[normalize-space(.)="{WAIT_TITLE}"]'), 30)
        self.assertEqual(ltc.ask("getrawmempool"), [])

    def test_a_payment_sent_before_the_program_is_killed_is_on_its_way_after_the_start(self):
        d = self.driver
        ltc = self.litecoind
        # Two coins: a payment spends one, and the other stays spendable.
        self.start_with_a_paid_wallet((1.25, 1))
        to = ltc.ask("getnewaddress", "", "bech32")

        # Sent, then killed before litecoind mines it.
        txid, _, total = self.send_from_page(to, "0.1")
        amount = "0.1"
        self.open_coin_page("Litecoin")
        until("the payment listed", lambda: txid in self.coin_rows("LTC"), 60)
        # Its change waits for a block.
        after_send = until("the change not spendable yet", lambda: (lambda b: b[1] and b)(self.coin_balance("LTC")), 60)
        self.kill_program(AUTOMATION_PROGRAM)

        # Started again: on its way, not confirmed, its coins still spent.
        self.start_again()
        until("the payment listed after the start", lambda: txid in self.coin_rows("LTC"), 120)
        self.assertIn(f"Sent {amount} LTC", self.coin_rows("LTC")[txid])
        self.assertIn("Not in a block yet", self.coin_rows("LTC")[txid])
        until(f"the balance of before the kill, {after_send}", lambda: self.coin_balance("LTC") == after_send, 120)
        self.shoot("after-the-kill")
        self.assertEqual(ltc.ask("getrawmempool"), [txid])
        ltc.mine(1)
        until("the payment confirmed after the start",
              lambda: re.search(r"Confirming \(1 of 6 blocks\)", self.coin_rows("LTC").get(txid, "")), 120)

        # Sent again and killed; litecoind comes back with its mempool
        # emptied while the program is down. At the start and unlock the
        # wallet offers the payment again, and litecoind has it again. It
        # pays an address of no wallet litecoind has loaded, whose own
        # payments litecoind's wallet would put back in its mempool itself.
        ltc.ask("createwallet", "elsewhere")
        elsewhere = ltc.ask("getnewaddress", "", "bech32", wallet="elsewhere")
        ltc.ask("unloadwallet", "elsewhere")
        again, _, _ = self.send_from_page(elsewhere, "0.2")
        self.open_coin_page("Litecoin")
        until("the second payment listed", lambda: again in self.coin_rows("LTC"), 60)
        # Its change waits for a block.
        after_send = until("the change not spendable yet", lambda: (lambda b: b[1] and b)(self.coin_balance("LTC")), 60)
        self.kill_program(AUTOMATION_PROGRAM)
        ltc.restart("-persistmempool=0")
        self.assertEqual(ltc.ask("getrawmempool"), [])
        self.start_again()
        until("the payment offered to litecoind again", lambda: ltc.ask("getrawmempool") == [again], 180)
        until("the payment listed after the start", lambda: again in self.coin_rows("LTC"), 120)
        self.assertIn("Not in a block yet", self.coin_rows("LTC")[again])
        until(f"the balance of before the kill, {after_send}", lambda: self.coin_balance("LTC") == after_send, 120)
        self.shoot("offered-again")
        ltc.mine(1)
        self.assertEqual(ltc.ask("getrawtransaction", again, True)["confirmations"], 1)
        until("the payment offered again confirmed",
              lambda: re.search(r"Confirming \(1 of 6 blocks\)", self.coin_rows("LTC").get(again, "")), 120)

        # A third, and litecoind forgets it while the program runs: the
        # wallet sees it gone and offers it again within about a minute,
        # without a start or an unlock.
        third, _, _ = self.send_from_page(elsewhere, "0.05")
        until("the third payment in litecoind's mempool", lambda: ltc.ask("getrawmempool") == [third], 60)
        ltc.restart("-persistmempool=0")
        self.assertEqual(ltc.ask("getrawmempool"), [])
        until("the third payment offered to litecoind again while the program runs",
              lambda: ltc.ask("getrawmempool") == [third], 150)
        self.open_coin_page("Litecoin")
        until("the third payment listed as on its way",
              lambda: "Not in a block yet" in self.coin_rows("LTC").get(third, ""), 60)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
