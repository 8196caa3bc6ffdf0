#!/usr/bin/env python3
"""The wallet's safety rules as a user meets them in the real program.

As in wallet_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation inside the bus, on regtest in a
temporary folder, its node dialling a solvenby_test_node on loopback that
mines on request. The own coin's limits are in SLVB and need no price.

Payments to addresses the wallet has not paid before, or first paid less
than a day ago, wait a day once today's total to such addresses reaches the
threshold (100 SLVB unless changed). The test pays one random address twice,
mined, which brings today's total to 80 SLVB; then 30 SLVB to another new
address and 30 SLVB to the address already paid twice are each held, and
the page's words on each name the rule that held it with its threshold,
never calling it one large payment to an address never paid.

Another test has the safety record reset the way a user's is: its file
removed while the program is down. Started and unlocked again, Home says
sending is paused, first until a day after the wallet catches up and then
with its end on the real clock a day ahead; the send form says the same,
and a send is refused.

Screenshots (PNG) of the steps, and of the page and screen when a step
fails, go to the shots folder. Every wait has a deadline; every process is
killed when the test ends, however it ends.

Usage: wallet_safety_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import datetime
import glob
import os
import re
import sys
import time
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from addresses import slvb_address  # noqa: E402
from program_driver import ProgramTestCase, button, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
SPENDABLE = '//*[@data-testid="spendable"]'
WAIT_TITLE = "This payment needs a safety wait"
PAUSED = '//*[@data-testid="sending-paused"]'


def shown_time(text):
    """The time in "It starts again on Jan 2, 2027, 8:15 AM." as seconds
    since the epoch, read on this process's clock (the program's)."""
    m = re.search(r"It starts again on (.+?)\.(?:\s|$)", text)
    if not m:
        return None
    # The page's date may space its parts with no-break spaces.
    words = re.sub(r"\s+", " ", m.group(1).replace("\u202f", " ").replace("\u00a0", " ")).strip()
    try:
        return time.mktime(datetime.datetime.strptime(words, "%b %d, %Y, %I:%M %p").timetuple())
    except ValueError:
        raise AssertionError(f"no time in {text!r}") from None


class WalletSafetyEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-safety-e2e-"
    shots_folder = SHOTS
    shot_prefix = "safety-e2e-"

    def start_with_coins(self, blocks, at_least):
        """From the program's start to Home of a new wallet whose own address
        mined `blocks` blocks, once it shows more than `at_least` SLVB
        spendable; that address."""
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        own = self.own_receive_address()
        self.node.ask(f"generatetoaddress {blocks} {own}")
        d.click(d.one(button("Home")))

        def spendable():
            m = re.fullmatch(r"([0-9.,]+) SLVB", d.text(d.one(SPENDABLE)).strip())
            return m and Decimal(m.group(1).replace(",", "")) > at_least

        until(f"more than {at_least} SLVB spendable", spendable, 180)
        return own

    def paid_and_mined(self, to, amount, own):
        """A send of `amount` to `to`, taken by the node and mined, back on
        Home."""
        d = self.driver
        before = set(self.node.ask("getrawmempool"))
        self.send_to(to, amount)
        until("the payment at the node", lambda: set(self.node.ask("getrawmempool")) - before, 60)
        self.node.ask(f"generatetoaddress 1 {own}")
        d.click(d.one(button("Done")))
        d.one(heading("Home"))

    def test_a_payment_held_by_the_days_total_to_new_addresses_names_that_rule(self):
        d = self.driver
        # About 30 coinbases spendable: more than the 80 SLVB sent and fees.
        own = self.start_with_coins(130, 90)
        twice = slvb_address(os.urandom(32))
        for _ in range(2):
            self.paid_and_mined(twice, "40", own)

        # 80 SLVB paid today to an address first paid today: 30 more to a
        # new address, and 30 more to the one paid twice, each reach 100.
        cases = [("a new address", slvb_address(os.urandom(32))), ("the address paid twice", twice)]
        for name, to in cases:
            with self.subTest(name):
                self.review_send(to, "30", reached=WAIT_TITLE)
                said = d.text(d.one(f'//div[contains(@class, "step")][.//h2[normalize-space(.)="{WAIT_TITLE}"]]'))
                self.shoot(f"held-{name.replace(' ', '-')}")
                self.assertIn("Payments to addresses you have not paid before, or first paid less than a day ago, "
                              "wait 24 hours once today's total to such addresses reaches 100 SLVB, this payment "
                              "included.", said)
                self.assertNotIn("large payment", said.lower())
                d.click(d.one(button("Go back")))
                until("the form again", lambda: not d.find(heading(WAIT_TITLE)), 30)
        # Nothing held was sent.
        self.assertEqual(self.node.ask("getrawmempool"), [])

    def test_a_safety_record_removed_while_the_program_is_down_pauses_sending_for_a_day(self):
        d = self.driver
        own = self.start_with_coins(101, 0)
        self.assertFalse(d.find(PAUSED))
        self.kill_program(AUTOMATION_PROGRAM)
        records = glob.glob(os.path.join(self.data, "**", "safety.json"), recursive=True)
        self.assertEqual(len(records), 1, records)
        os.remove(records[0])

        # Started and unlocked again: Home says sending is paused until a
        # day from now on the real clock.
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        self.unlock_wallet(PASSWORD)
        reset_at = time.time()
        # Until the wallet has caught up, the pause has no end yet, and Home
        # says when it will have one.
        why = ("This happens when these wallet files are opened on another computer or by another user account, "
               "or when the safety record is lost, damaged or an older copy.")
        after_sync = ("Sending is paused because the safety record was reset. It starts again 24 hours after the "
                      "wallet next catches up with the network. " + why)

        def with_its_end():
            text = d.text(d.one(PAUSED, seconds=120))
            return text if text != after_sync and shown_time(text) else None

        note = until("Home's word on the pause", with_its_end, 120, every=0.1)
        self.shoot("home-paused")
        self.assertTrue(note.startswith("Sending is paused because the safety record was reset."), note)
        # It says what causes a reset.
        self.assertTrue(note.endswith(why), note)
        end = shown_time(note)
        # Shown to the minute: within a few minutes of a day after the reset.
        self.assertLess(abs(end - (reset_at + 86_400)), 300, note)

        # The send form says the same, and a send is refused.
        self.fill_send(own, "1")
        form = '//form[.//h2[normalize-space(.)="Send money"]]'
        self.assertEqual(until("the pause on the send form", lambda: d.text(d.one(f'{form}{PAUSED}')), 30), note)
        refused = f'{form}//*[@role="alert" and starts-with(normalize-space(.), "Sending is paused")]'
        said = self.click_until(button("Review send"), refused, "the send refused", 120)
        self.shoot("send-paused")
        self.assertFalse(d.find(heading("Check before you send")))
        # The refusal says why, and the same end as Home.
        refusal = d.text(said)
        self.assertTrue(refusal.startswith("Sending is paused because the safety record was reset. It starts "
                                           "again on "), refusal)
        self.assertTrue(refusal.endswith(why), refusal)
        self.assertEqual(shown_time(refusal), end, (refusal, note))
        self.assertEqual(self.node.ask("getrawmempool"), [])

if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
