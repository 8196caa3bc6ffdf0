#!/usr/bin/env python3
"""Bitcoin in the real program, end to end.

As in litecoin_e2e_test.py, Xvfb and a session bus (with a desktop's
notification server) are started here and WebKitWebDriver starts
solvenby_automation inside the bus, on regtest in a temporary folder, its
node dialling a solvenby_test_node on loopback. Here the program has its
Bitcoin wallet on (SOLVENBY_BTC=1), whose peer (SOLVENBY_BTC_PEER) is the
scripted Bitcoin peer, solvenby_test_btc_peer: it is the whole Bitcoin
network of the test, its blocks dated from a few minutes ago, its chain
grown by the test's lines (a block paying an address, a block holding what
clients handed it), and it lists what clients handed it (its mempool) and
can forget it, as a node started again without its mempool would.

The program's price services are one HTTPS host of the test's on loopback
(litecoin_e2e_test.PriceHost), answering Bitcoin's three price requests at
about $40,000 a coin.

Through the page: a wallet is made and its own chain given a block (the
wallet's clock); the peer pays the Bitcoin receive address, and the payment
shows on Home, valued in dollars, on the coin's page, and as a desktop
notification. The Bitcoin send form names a Litecoin address as one. A
send of 0.002 BTC is reviewed and approved in the GTK dialog, the peer gets
it, it is sped up (the dialog naming Bitcoin), the peer gets the
replacement in its place, mines it, and the page has it confirmed. A
payment the peer forgets while the program runs is handed to it again
within about a minute, and mined. Then the
program is killed (SIGKILL) with a payment the peer has not mined, once with
the peer keeping its mempool and once with the peer forgetting it: started
and unlocked again, while the peer holds its headers back the page doesn't
say the coins can be sent, the payment is on its way with its coins still
spent, the peer has it (handed again when it forgot it), and once mined it
is confirmed. A payment of 0.005 BTC (a large one to a new address) waits
24 hours, and the coin's page says a BTC payment is waiting, with no
count that would read as an amount. The history saved
from Taxes and reports holds the Bitcoin rows: received with no fee, sent
with the amount apart from the fee.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: bitcoin_e2e_test.py AUTOMATION_PROGRAM TEST_NODE BTC_PEER SHOTS_FOLDER
"""

import csv
import os
import re
import sys
import time
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ProgramTestCase, button, by_name, heading, until  # noqa: E402
from price_host import PriceHost  # noqa: E402
from addresses import segwit_v0_address  # noqa: E402
from scripted_btc_peer import BitcoinPeer  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, BTC_PEER, SHOTS = sys.argv[1:5] if len(sys.argv) >= 5 else ("", "", "", "")
PASSWORD = "correct horse battery"
APPROVAL = "Approve this Bitcoin payment"
# Its title names no coin, unlike Litecoin's; its text names BTC.
SPEED_UP = "Speed up this Bitcoin payment"
# Bitcoin's price as each of its three price services words it: they agree
# within their margin, on $40,000.00 a coin.
BTC_PRICES = {
    "/v2/prices/BTC-USD/spot": {"data": {"amount": "40000.00"}},
    "/0/public/Ticker?pair=XBTUSD": {"result": {"XXBTZUSD": {"c": ["40010.00", "0.5"]}}},
    "/api/v2/ticker/btcusd/": {"last": "39990.00"},
}

BTC_FORM = '//form[@data-coin="BTC"]'
COIN_PAGE = '//section[contains(@class, "coin-page") and @data-coin="BTC"]'
BTC_REVIEW = '//*[contains(concat(" ", @class, " "), " step ") and @data-coin="BTC"]'
CAN_BE_SENT = '//*[normalize-space(.)="Can be sent now."]'


def btc_field(label):
    return f'{BTC_FORM}//label[starts-with(normalize-space(.), "{label}")]//input'


def nobodys(hrp="bcrt"):
    """A fresh address of no wallet's."""
    return segwit_v0_address(hrp, os.urandom(20))


def sats(text):
    return round(Decimal(text) * 10**8)


def btc_text(units):
    """Satoshis as the page writes them: every decimal there is, no more."""
    whole, part = divmod(units, 10**8)
    return f"{whole}" + (f".{part:08d}".rstrip("0") if part else "")


class BitcoinEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-btc-e2e-"
    shots_folder = SHOTS
    shot_prefix = "btc-e2e-"
    desktop_services = True

    def start_peers(self):
        # Its blocks are dated from ten minutes ago, a second apart: a
        # payment in them is news, as a payment of today is.
        self.btc = BitcoinPeer(BTC_PEER, self.log, "--dated", str(int(time.time()) - 600))
        self.addCleanup(self.btc.close)
        self.prices = PriceHost(os.path.join(self.dir, "prices"), BTC_PRICES, self.log)
        self.addCleanup(self.prices.close)
        return {"SOLVENBY_BTC": "1", "SOLVENBY_BTC_PEER": self.btc.address,
                "SOLVENBY_TEST_PRICE_HOST": self.prices.url, "SOLVENBY_TEST_PRICE_CA": self.prices.ca}

    # ---- The scripted peer ----
    def mempool(self):
        return self.btc.ask("mempool").split()[1:]

    def mine(self):
        """A block holding what the peer was handed, and five above it."""
        return int(re.fullmatch(r"mined (\d+)", self.btc.ask("mine")).group(1))

    # ---- The page ----
    def open_send_form(self):
        self.open_coin_page("Bitcoin")
        # The coin's page redraws as its polls come in (after a restart most
        # of all), so a click can land on the button as it was drawn.
        self.click_until(f'{COIN_PAGE}//button[normalize-space(.)="Send BTC"]', BTC_FORM, "the send form")

    def review(self, to, amount):
        """The send form filled and reviewed: "review", "wait" (the 24-hour
        wait of a large payment) or the wallet's refusal."""
        d = self.driver
        self.open_send_form()
        address = d.one(btc_field("Their"))
        d.replace(address, to)
        box = d.one(btc_field("Amount"))
        d.replace(box, amount)
        review_button = d.one(f'{BTC_FORM}//button[normalize-space(.)="Review send"]')
        until("the send form ready", lambda: d.enabled(review_button), 30)
        # The own chain has its block: the form doesn't say sending waits
        # for it.
        self.assertFalse(d.find(f'{BTC_FORM}//*[starts-with(normalize-space(.), "Sending waits until")]'))
        d.click(review_button)

        def outcome():
            if d.find(f'{BTC_REVIEW}//h2[normalize-space(.)="Check before you send"]'):
                return "review"
            if d.find('//*[normalize-space(.)="This payment waits 24 hours"]'):
                return "wait"
            alerts = [d.text(e) for e in d.find(f'{BTC_FORM}//*[@role="alert"]')]
            return next((a for a in alerts if a.strip()), None)

        return until("the review or the wallet's word", outcome, 120)

    def send_from_page(self, to, amount, shoot=lambda name: None):
        """A send of `amount` (text) to `to` from the coin's page: reviewed,
        sent, approved in the GTK dialog and handed to the peer. Its txid,
        fee and what left the wallet, in satoshis."""
        d = self.driver
        before = set(self.mempool())
        got = self.review(to, amount)
        shoot("reviewed")
        self.assertEqual(got, "review", f"the wallet refused the send: {got}")
        reviewed = d.text(d.one(BTC_REVIEW))
        summary = re.search(rf"You are sending {re.escape(amount)} BTC to {to}\. With the network fee of ([0-9.]+) "
                            r"BTC, ([0-9.]+) BTC will leave your wallet\.", reviewed)
        self.assertTrue(summary, reviewed)
        fee, total = (sats(x) for x in summary.groups())
        self.assertGreater(fee, 0, reviewed)
        self.assertEqual(total - fee, sats(amount), reviewed)
        # Nothing has left before the approval.
        self.assertEqual(set(self.mempool()), before)

        d.click(d.one(f'{BTC_REVIEW}//button[normalize-space(.)="Send now"]'))
        self.approve_in_dialog(os.path.join(SHOTS, "btc-e2e-approval.png"), title=APPROVAL)
        sent = d.one('//*[starts-with(normalize-space(.), "Sent. It is on its way to the Bitcoin network: ")]',
                     "the page saying it sent", seconds=60)
        shown = re.search(r"Bitcoin network: ([0-9a-f]{8})\u2026([0-9a-f]{8})", d.text(sent))
        self.assertTrue(shown, d.text(sent))
        self.assertIsNone(self.window(APPROVAL))
        shoot("sent")

        pool = until("the payment handed to the peer", lambda: set(self.mempool()) - before, 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool.pop()
        self.assertEqual((txid[:8], txid[-8:]), shown.groups())
        return txid, fee, total

    def confirmed(self, txid):
        self.open_coin_page("Bitcoin")
        until("the payment confirmed on the coin's page",
              lambda: re.search(r"Confirmed \(\d+ blocks\)", self.coin_rows("BTC").get(txid, "")), 120)

    def test_the_peer_pays_a_send_is_approved_sped_up_mined_and_kept_through_kills(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)

        # A block of the own chain gives the wallet its clock, which the
        # spending limits of every coin keep time by.
        own = self.own_receive_address(d)
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")

        # The Bitcoin page, its wallet running on the peer's chain.
        self.open_coin_page("Bitcoin")
        d.one('//*[normalize-space(.)="In your wallet (only your keys can move it)"]', "the Bitcoin wallet running",
              seconds=180)
        receive = f'{COIN_PAGE}//button[normalize-space(.)="Receive BTC"]'

        def receive_address():
            # The page's parts move while its polls fill them in: clicked
            # again until the address is there.
            shown = d.find('//*[@data-testid="coin-receive-address"]')
            if not shown and d.find(receive):
                d.click(d.find(receive)[0])
            return shown

        until("the receive address", receive_address, 240, every=1)
        address = d.text(d.one('//*[@data-testid="coin-receive-address"]')).strip()
        self.assertRegex(address, r"^bcrt1[02-9ac-hj-np-z]+$")
        self.shoot("receive")

        # The peer pays it twice, each in a block with five above (two
        # coins: a payment spends one, and the other stays spendable):
        # Home's activity has them, Home's line values them at the price
        # host's $40,000 a coin, the desktop is told, and the coin's page
        # has them confirmed.
        paid = [self.btc.ask(f"pay {address} {units}").split()[1] for units in (5_000_000, 1_000_000)]
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        until("the payment in Home's activity",
              lambda: any("Received 0.05 BTC" in d.text(r) for r in d.find('//ul[contains(@class, "history")]'
                                                                            '/li[@data-coin="BTC"]')), 180)
        until("the payment's dollar value on Home's line",
              lambda: any(re.search(r"0\.06 BTC\s+about\s\$2,400\.00", d.text(e))
                          for e in d.find(by_name("Open Bitcoin"))), 120)
        self.assertTrue(set(BTC_PRICES) <= set(self.prices.seen), self.prices.seen)
        self.shoot("home-paid")
        notices = until("the desktop told of the payment",
                        lambda: [n for n in self.instances[0].notifications() if n["title"] == "Money received"],
                        120)
        self.assertEqual(notices[0]["body"], "You received a payment. Open Solvenby to see it.", notices)
        for txid in paid:
            self.confirmed(txid)
        self.assertRegex(d.text(d.one(COIN_PAGE)), r"0\.06 BTC\s+about\s\$2,400\.00")
        d.one(f"{COIN_PAGE}{CAN_BE_SENT}")

        # The send form names a Litecoin address as one.
        said = self.review(nobodys("rltc"), "0.001")
        self.shoot("litecoin-address")
        self.assertEqual(said, "This is a Litecoin address, not a Bitcoin address.")

        # A send to an address of nobody's, approved in the dialog.
        to = nobodys()
        first, _, total = self.send_from_page(to, "0.002", self.shoot)

        # Sped up from its row: the program asks in a dialog naming the
        # coin, and the peer gets the faster payment in the first's place.
        self.open_coin_page("Bitcoin")
        row = f'{COIN_PAGE}//li[@data-txid="{first}"]'
        d.click(d.one(f'{row}//button[normalize-space(.)="Speed up"]', "the offer to speed the payment up"))
        self.approve_in_dialog(os.path.join(SHOTS, "btc-e2e-speed-up.png"), title=SPEED_UP)
        until("the speed-up dialog closed", lambda: not self.window(SPEED_UP), 60)
        faster = until("the faster payment handed to the peer",
                       lambda: (lambda pool: pool and pool != [first] and pool)(self.mempool()), 60)
        self.assertEqual(len(faster), 1, faster)
        faster = faster[0]
        until("the faster payment listed", lambda: faster in self.coin_rows("BTC"), 60)
        self.shoot("sped-up")
        self.mine()
        self.confirmed(faster)
        # What left the wallet: the same payment, its fee higher, given
        # apart.
        left = re.match(r"Sent ([0-9.]+) BTC · network fee ([0-9.]+) BTC", self.coin_rows("BTC")[faster])
        self.assertTrue(left, self.coin_rows("BTC")[faster])
        self.assertEqual(sats(left.group(1)), sats("0.002"))
        self.assertGreater(sats(left.group(1)) + sats(left.group(2)), total)
        self.assertEqual(self.mempool(), [])
        sent = [faster]

        # The peer forgets a payment while the program runs: the program
        # offers it again within about a minute, as a start does, with no
        # lock and unlock.
        txid, _, _ = self.send_from_page(to, "0.0001")
        sent.append(txid)
        until("the payment with the peer", lambda: self.mempool() == [txid], 60)
        self.assertEqual(self.btc.ask("forget"), "forgot 1")
        forgot_at = time.monotonic()
        until("the forgotten payment offered again", lambda: self.mempool() == [txid], 90)
        print(f"the forgotten payment was offered again after {time.monotonic() - forgot_at:.0f} s", file=self.log,
              flush=True)
        self.mine()
        self.confirmed(txid)

        # Killed with a payment handed to the peer and not mined; with the
        # peer keeping it, and with the peer forgetting it (the started
        # wallet offers it again).
        for case, forget in (("kept", False), ("forgotten", True)):
            with self.subTest(case):
                # Small: with the day's payments to new addresses it stays
                # under what a 24-hour wait is asked for.
                txid, _, total = self.send_from_page(to, "0.0001")
                sent.append(txid)
                self.open_coin_page("Bitcoin")
                until("the payment listed", lambda: txid in self.coin_rows("BTC"), 60)
                after_send = until("the change not spendable yet", lambda: (lambda b: b[1] and b)(self.coin_balance("BTC")),
                                   60)
                self.kill_program(AUTOMATION_PROGRAM)
                if forget:
                    self.assertEqual(self.btc.ask("forget"), "forgot 1")
                # The peer holds its headers back: the wallet starts still
                # connecting, and the page doesn't say the coins can be sent.
                self.btc.ask("hold")
                d.start(self.capabilities(AUTOMATION_PROGRAM))
                self.unlock_wallet(PASSWORD)
                self.open_coin_page("Bitcoin")
                until("the payment listed after the start", lambda: txid in self.coin_rows("BTC"), 120)
                self.shoot(f"after-the-kill-{case}")
                page = d.text(d.one(COIN_PAGE))
                if "Connecting to the Bitcoin network" in page:
                    self.assertFalse(d.find(f"{COIN_PAGE}{CAN_BE_SENT}"), page)
                self.btc.ask("release")
                # Once it is up to date, the coin the payment left alone can
                # be sent.
                d.one(f"{COIN_PAGE}{CAN_BE_SENT}", "the coins sendable once up to date", seconds=120)
                self.assertIn("Sent 0.0001 BTC · network fee", self.coin_rows("BTC")[txid])
                self.assertIn("Not in a block yet", self.coin_rows("BTC")[txid])
                until(f"the balance of before the kill, {after_send}", lambda: self.coin_balance("BTC") == after_send, 120)
                until("the payment with the peer", lambda: self.mempool() == [txid], 120)
                self.mine()
                self.confirmed(txid)

        # A large payment to a new address waits 24 hours, and the coin's
        # page names it by its amount.
        self.assertEqual(self.review(nobodys(), "0.005"), "wait")
        d.click(d.one(button("Wait 24 hours, then send")))
        self.open_coin_page("Bitcoin")
        note = d.one(f'{COIN_PAGE}//*[contains(@class, "note") and contains(., "is waiting")]',
                     "the note of the waiting payment")
        self.shoot("waiting")
        self.assertEqual(d.text(note), "One BTC payment is waiting: see Send BTC.")

        # The history saved as a file: the Bitcoin payment received with no
        # fee, and each sent with its amount apart from its fee.
        file = os.path.join(self.dir, "exported", "history.csv")
        os.makedirs(os.path.dirname(file))
        self.assertIn("Saved history.csv", self.save_history(file))
        with open(file, newline="") as f:
            rows = {r["txid"]: r for r in csv.DictReader(f) if r["coin"] == "BTC"}
        self.assertEqual(set(rows), {*paid, *sent}, rows)
        for txid, value in zip(paid, ("0.05", "0.01")):
            self.assertEqual((rows[txid]["direction"], Decimal(rows[txid]["amount"]), rows[txid]["fee"]),
                             ("received", Decimal(value), ""), rows[txid])
        for txid, value in zip(sent, ("0.002", "0.0001", "0.0001")):
            with self.subTest(txid=txid):
                row = rows[txid]
                self.assertEqual((row["direction"], Decimal(row["amount"])), ("sent", Decimal(value)), row)
                self.assertGreater(Decimal(row["fee"]), 0, row)
        for row in rows.values():
            self.assertEqual(row["status"], "confirmed", row)
            self.assertRegex(row["date_utc"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$", row)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
