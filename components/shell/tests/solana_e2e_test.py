#!/usr/bin/env python3
"""Solana in the real program, end to end.

As in litecoin_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation inside the bus, on regtest in a
temporary folder, its node dialling a solvenby_test_node on loopback. Here
the program has its Solana wallet on (SOLVENBY_SOL=1), whose server is a
solvenby_test_sol_rpc on loopback (SOLVENBY_SOL_RPC): a small ledger that
pays the wallet when told, keeps the transfers sent to it in a pool until
told to confirm them, and forgets its pool as a restarted server would. The
price services are the test's HTTPS host on loopback (coin_peers.py),
pricing SOL at about $10.00.

One test receives SOL and sees it on Home, in a desktop notification and
on the coin's page; sends SOL from the page, approved in the GTK dialog,
which the server takes and confirms; sends the amount the form says can be
sent, and everything with "Send all"; and reads the SOL rows of the history
saved from Taxes and reports.

Another kills the program (SIGKILL) with a payment sent and not confirmed,
the server forgetting it while the program is down: started and unlocked,
the page shows no 0 SOL while the balance is still being checked, the
payment is on its way with its share of today's allowance still counted,
and the server has it again. Killed with a payment the server confirms
while the program is down, it is confirmed after the start. Locked from the
page with a payment on its way and unlocked, its share of the allowance is
counted once.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: solana_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SOL_RPC SHOTS_FOLDER
"""

import csv
import os
import re
import sys
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from price_host import PriceHost  # noqa: E402
from program_driver import LinePeer, ProgramTestCase, button, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SOL_RPC, SHOTS = sys.argv[1:5] if len(sys.argv) >= 5 else ("", "", "", "")
PASSWORD = "correct horse battery"
APPROVAL = "Approve this SOL payment"
LAMPORTS = 10**9
FEE = Decimal("0.000005")
RENT = Decimal("0.00089088")
# SOL's price as each of its three price services words it: about $10.00.
SOL_PRICES = {
    "/v2/prices/SOL-USD/spot": {"data": {"amount": "10.00"}},
    "/0/public/Ticker?pair=SOLUSD": {"result": {"SOLUSD": {"c": ["10.01", "1.5"]}}},
    "/api/v2/ticker/solusd/": {"last": "9.99"},
}

SOL_FORM = '//form[@data-coin="SOL"]'
COIN_PAGE = '//section[contains(@class, "coin-page") and @data-coin="SOL"]'
SOL_REVIEW = '//*[contains(concat(" ", @class, " "), " step ") and @data-coin="SOL"]'
HOME_LINE = '//button[contains(@class, "coin-row") and @data-coin="SOL"]'


def by_name(name):
    """A button by its visible text or its accessible name."""
    return f'//button[normalize-space(.)="{name}" or @aria-label="{name}"]'


def sol_field(label):
    return f'{SOL_FORM}//label[starts-with(normalize-space(.), "{label}")]//input'


def sol_text(value):
    """A SOL amount as the page writes it: every decimal it has, no more."""
    return format(Decimal(value).normalize(), "f")


class SolanaEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-sol-e2e-"
    shots_folder = SHOTS
    shot_prefix = "sol-e2e-"
    desktop_services = True

    def start_peers(self):
        self.rpc = LinePeer([SOL_RPC], self.log, "the Solana server", r"rpc (\S+)")
        self.addCleanup(self.rpc.close)
        self.prices = PriceHost(os.path.join(self.dir, "prices"), SOL_PRICES, self.log)
        self.addCleanup(self.prices.close)
        return {"SOLVENBY_SOL": "1", "SOLVENBY_SOL_RPC": self.rpc.first[0],
                "SOLVENBY_TEST_PRICE_HOST": self.prices.url, "SOLVENBY_TEST_PRICE_CA": self.prices.ca}

    def pool(self):
        return self.rpc.ask("pool").split()[1:]

    def row_says(self, signature, pattern, seconds=120):
        """Waits for the coin page's row of `signature` to match `pattern`,
        the page opened first when another screen is shown."""
        if not self.driver.find(COIN_PAGE):
            self.open_coin_page("Solana")
        until(f"the row of {signature[:8]} saying {pattern}",
              lambda: re.search(pattern, self.coin_rows("SOL").get(signature, ""), re.S), seconds)

    def left_today(self):
        """Today's dollar allowance (all coins together) as the Solana page
        tells it, once it does (read afresh: the page is opened anew)."""
        d = self.driver
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        self.open_coin_page("Solana")
        return until("today's allowance", lambda: (lambda m: m and m.group(1))(
            re.search(r"Your daily limit has \$([0-9,.]+) left today", d.text(d.one(COIN_PAGE)))), 60)

    def start_with_a_paid_wallet(self, lamports):
        """From the program's start to the Solana page of a new wallet that
        the server has paid `lamports`; the wallet's address and the
        payment's signature."""
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        # A block of the own chain gives the wallet its clock; without one
        # it would refuse to send for that reason instead.
        own = self.own_receive_address()
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")
        self.open_coin_page("Solana")
        address = self.coin_receive_address("Receive SOL")
        self.assertRegex(address, r"^[1-9A-HJ-NP-Za-km-z]{32,44}$")
        paid = self.rpc.ask(f"pay {address} {lamports}").split()[1]
        return address, paid

    def sendable(self):
        """The amount the send form says can be sent, once it knows."""
        d = self.driver
        return until("the form's sendable amount", lambda: (lambda m: m and m.group(1))(
            re.search(r"You can send up to ([0-9.]+) SOL", d.text(d.one(SOL_FORM)))), 120)

    def open_send(self):
        # The page's lines above the button move while its polls fill them
        # in, and a click aimed at the button as it was can land beside it:
        # pressed until the form is open.
        self.open_coin_page("Solana")
        self.click_until(by_name("Send SOL"), SOL_FORM, "the send form")

    def review(self, to, amount=None):
        """The send form filled and reviewed (with "Send all" when no
        amount is given); the review's amount, fee and total."""
        d = self.driver
        d.replace(d.one(sol_field("Their SOL address")), to)
        if amount is None:
            d.click(d.one(f'{SOL_FORM}//button[normalize-space(.)="Send all"]'))
        else:
            d.replace(d.one(sol_field("Amount")), amount)
            review_button = d.one(f'{SOL_FORM}//button[normalize-space(.)="Review send"]')
            until("the send form ready", lambda: d.enabled(review_button), 30)
            d.click(review_button)

        def outcome():
            if d.find(f'{SOL_REVIEW}//h2[normalize-space(.)="Check before you send"]'):
                return "review"
            alerts = [d.text(e) for e in d.find(f'{SOL_FORM}//*[@role="alert"]')]
            return next((a for a in alerts if a.strip()), None)

        got = until("the review or the wallet's refusal", outcome, 120)
        self.assertEqual(got, "review", f"the wallet refused the send: {got}")
        reviewed = d.text(d.one(SOL_REVIEW))
        summary = re.search(rf"You are sending ([0-9.]+) SOL to {to}\. With the network fee of ([0-9.]+) SOL, "
                            r"([0-9.]+) SOL will leave your wallet\.", reviewed)
        self.assertTrue(summary, reviewed)
        sent, fee, total = (Decimal(x) for x in summary.groups())
        self.assertEqual(fee, FEE, reviewed)
        self.assertEqual(total, sent + fee, reviewed)
        return sent

    def send_now(self):
        """The review sent and approved in the GTK dialog; the signature the
        server took, which the page named."""
        d = self.driver
        before = set(self.pool())
        d.click(d.one(f'{SOL_REVIEW}//button[normalize-space(.)="Send now"]'))
        # Nothing reaches the server before the approval.
        until("the approval dialog", lambda: self.window(APPROVAL), 60)
        self.assertEqual(set(self.pool()), before)
        self.approve_in_dialog(os.path.join(SHOTS, "sol-e2e-approval.png"), title=APPROVAL)
        said = d.one('//*[starts-with(normalize-space(.), "Sent. It is on its way to the Solana network: ")]',
                     "the page saying it sent", seconds=60)
        shown = re.search(r"Solana network: (\w{8})\u2026(\w{8})", d.text(said))
        self.assertTrue(shown, d.text(said))
        self.assertIsNone(self.window(APPROVAL))
        taken = set(self.pool()) - before
        self.assertEqual(len(taken), 1, taken)
        signature = taken.pop()
        self.assertEqual((signature[:8], signature[-8:]), shown.groups())
        self.assertEqual(d.value(d.one(sol_field("Their SOL address"))), "")
        return signature

    def home_until_known(self):
        """Home's SOL line watched, right after an unlock, until it shows a
        figure: the texts it showed on the way."""
        d = self.driver
        seen = []

        def known():
            lines = d.find(HOME_LINE)
            text = d.text(lines[0]) if lines else ""
            if text and (not seen or seen[-1] != text):
                seen.append(text)
            return re.search(r"[0-9.]+ SOL", text)

        until("SOL's figure on Home", known, 120, every=0.1)
        return seen

    def assert_no_zero_while_checking(self, shown):
        self.assertFalse([t for t in shown if re.search(r"(?<![0-9.])0 SOL", t)],
                         f"Home showed 0 SOL while checking: {shown}")

    def start_again(self):
        """The program started and unlocked again; what Home's SOL line
        showed up to its figure."""
        self.driver.start(self.capabilities(AUTOMATION_PROGRAM))
        self.unlock_wallet(PASSWORD)
        return self.home_until_known()

    def test_receive_send_confirm_send_up_to_and_all_and_the_history_file(self):
        d = self.driver
        address, paid = self.start_with_a_paid_wallet(2 * LAMPORTS)
        self.shoot("receive")

        # Home's activity and its SOL line have it, valued at the host's
        # $10.00 a SOL; what is kept for rent is named apart.
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        until("the payment in Home's activity",
              lambda: any("Received 2 SOL" in d.text(r)
                          for r in d.find('//ul[contains(@class, "history")]/li[@data-coin="SOL"]')), 180)
        spendable = Decimal(2) - RENT
        until("the balance on Home's line",
              lambda: any(re.search(rf"{sol_text(spendable)} SOL\s+about\s\$19\.99.*\+{sol_text(RENT)} SOL kept for "
                                    r"rent", d.text(e), re.S) for e in d.find(HOME_LINE)), 120)
        self.assertTrue(self.prices.asked(), f"the host was not asked all three prices: {self.prices.seen}")
        self.shoot("home-paid")

        # The desktop was told, once (amounts are left out of notifications
        # unless the user turns them on).
        told = until("the notification of the payment",
                     lambda: [n for n in self.instances[0].notifications() if n["title"] == "Money received"], 120)
        self.assertEqual(told, [{"title": "Money received", "body": "You received a payment. Open Solvenby to see it."}])

        self.open_coin_page("Solana")
        self.row_says(paid, r"Received 2 SOL.*Confirmed")

        # A send from the page, reviewed, approved in the dialog, taken by
        # the server and confirmed there.
        to = self.rpc.ask("account").split()[1]
        self.open_send()
        self.assertEqual(self.review(to, "0.5"), Decimal("0.5"))
        self.shoot("reviewed")
        sent = self.send_now()
        self.shoot("sent")
        self.open_coin_page("Solana")
        self.row_says(sent, r"Sent 0\.5 SOL · network fee 0\.000005 SOL.*Not in a block yet", 60)
        self.rpc.ask("confirm")
        self.row_says(sent, r"Sent 0\.5 SOL · network fee 0\.000005 SOL.*Confirmed")
        self.assertEqual(self.rpc.ask(f"balance {to}"), f"balance {LAMPORTS // 2}")
        self.shoot("confirmed")

        # What the form says can be sent can be sent: it is reviewed as
        # typed, and goes.
        self.open_send()
        up_to = self.sendable()
        self.assertEqual(Decimal(up_to), Decimal("1.5") - FEE - RENT - FEE)
        self.assertEqual(self.review(to, up_to), Decimal(up_to))
        d.click(d.one(f'{SOL_REVIEW}//button[normalize-space(.)="Go back"]'))

        # "Send all" sends that much too, and leaves the rent.
        self.assertEqual(self.review(to, None), Decimal(up_to))
        everything = self.send_now()
        self.rpc.ask("confirm")
        self.open_coin_page("Solana")
        self.row_says(everything, rf"Sent {re.escape(sol_text(up_to))} SOL · network fee {re.escape(sol_text(FEE))} SOL.*Confirmed")
        self.assertEqual(self.rpc.ask(f"balance {address}"), f"balance {int(RENT * LAMPORTS)}")

        # The history saved as a file: received with no fee, each sent
        # amount without the fee, which has its own column.
        file = os.path.join(self.dir, "exported", "history.csv")
        os.makedirs(os.path.dirname(file))
        self.assertIn("Saved history.csv", self.save_history(file))
        with open(file, newline="") as f:
            rows = {r["txid"]: r for r in csv.DictReader(f) if r["coin"] == "SOL"}
        self.assertEqual(set(rows), {paid, sent, everything}, rows)
        cases = [(paid, "received", Decimal(2), ""),
                 (sent, "sent", Decimal("0.5"), "0.000005"),
                 (everything, "sent", Decimal(up_to), "0.000005")]
        for id, direction, value, fee_cell in cases:
            with self.subTest(direction=direction, value=value):
                self.assertEqual(rows[id]["direction"], direction, rows[id])
                self.assertEqual(Decimal(rows[id]["amount"]), value, rows[id])
                self.assertEqual(rows[id]["fee"], fee_cell, rows[id])
                self.assertEqual(rows[id]["status"], "finalized", rows[id])
                self.assertRegex(rows[id]["date_utc"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$", rows[id])

    def test_payments_on_their_way_through_a_kill_and_a_lock(self):
        d = self.driver
        _, paid = self.start_with_a_paid_wallet(2 * LAMPORTS)
        self.open_coin_page("Solana")
        self.row_says(paid, r"Received 2 SOL.*Confirmed", 180)
        to = self.rpc.ask("account").split()[1]
        full = self.left_today()

        # Each row: killed with the payment on its way, the server then
        # forgetting it or confirming it while the program is down; after
        # the start and unlock, the server has it and the row says so.
        cases = [("forgotten", "forget", "0.3", r"Not in a block yet"),
                 ("confirmed", "confirm", "0.2", r"Confirmed")]
        for name, while_down, amount, after in cases:
            with self.subTest(name):
                self.open_send()
                self.review(to, amount)
                signature = self.send_now()
                self.open_coin_page("Solana")
                self.row_says(signature, r"Not in a block yet", 60)
                held = until("the payment's share of the allowance",
                             lambda: (lambda t: t != full and t)(self.left_today()), 60)
                self.kill_program(AUTOMATION_PROGRAM)
                self.rpc.ask(while_down)
                self.assert_no_zero_while_checking(self.start_again())
                self.open_coin_page("Solana")
                self.row_says(signature, rf"Sent {re.escape(sol_text(amount))} SOL · network fee {re.escape(sol_text(FEE))} SOL.*{after}")
                until(f"the allowance of before the kill, {held}", lambda: self.left_today() == held, 60)
                if while_down == "forget":
                    until("the payment offered to the server again", lambda: self.pool() == [signature], 120)
                    self.rpc.ask("confirm")
                    self.row_says(signature, r"Confirmed")
                self.assertEqual(self.left_today(), held)
                self.shoot(f"after-the-kill-{name}")
                full = held

        # Locked from the page with a payment on its way, and unlocked: its
        # share of the allowance counts once, and is kept when it confirms.
        self.open_send()
        self.review(to, "0.1")
        signature = self.send_now()
        self.open_coin_page("Solana")
        held = until("the payment's share of the allowance", lambda: (lambda t: t != full and t)(self.left_today()),
                     60)
        d.click(d.one(button("Lock")))
        self.unlock_wallet(PASSWORD)
        self.assert_no_zero_while_checking(self.home_until_known())
        self.open_coin_page("Solana")
        self.row_says(signature, r"Not in a block yet")
        self.assertEqual(self.left_today(), held)
        self.assertEqual(self.pool(), [signature])
        self.rpc.ask("confirm")
        self.row_says(signature, r"Confirmed")
        self.assertEqual(self.left_today(), held)
        self.shoot("after-the-lock")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
