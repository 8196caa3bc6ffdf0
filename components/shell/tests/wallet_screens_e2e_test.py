#!/usr/bin/env python3
"""What a new user meets around a send in the real program, end to end.

As in wallet_e2e_test.py, Xvfb and a session bus are started here and
WebKitWebDriver starts solvenby_automation on regtest in a temporary folder,
its node dialling a solvenby_test_node on loopback that mines on request.
The window keeps the size it opens with.

Through the page, as a user would: a wallet is made and paid. A send's
review shows its Send button without scrolling. The GTK approval dialog is
answered at once, too quickly to have been read: it asks again, and a yes
pressed in the second dialog's first seconds is not taken (the dialog
stays and nothing is refused); a yes after them sends, and the "Sent"
screen is in view. Then the wallet gets more rows than Home once listed
(the test node mines to it): "Show all" lists every row, read from the
store in pages, and the "Sent" filter finds the payment, by then older
than the latest hundred rows. Settings opens at its top and stays open
when its sidebar entry is pressed again. A payment link typed into the
address box, key by key, fills the form as a pasted one does. And in a
second instance, the recovery words typed with spaces into the first box
of the restore, as read off the paper, land each in its own box and bring
the same wallet back.

Every wait has a deadline; every process is killed when the test ends,
however it ends.

Usage: wallet_screens_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ELEMENT, ProgramTestCase, button, field, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"
APPROVAL = "Approve this payment"
SIDEBAR = '//nav[contains(@class, "sidebar")]'
# Blocks mined to the wallet after its payment: more than Home ever listed
# before its rows were read from the store in pages.
MORE_BLOCKS = 110

# Whether the element is wholly inside the window's view, as it stands.
IN_VIEW = """
const r = arguments[0].getBoundingClientRect();
return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth;
"""


class WalletScreensEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-screens-"
    shots_folder = SHOTS
    shot_prefix = "screens-"

    def in_view(self, element):
        return bool(self.driver.execute(IN_VIEW, {ELEMENT: element}))

    def press(self, dialog, *keys):
        self.xdotool("windowfocus", "--sync", dialog, "key", "--clearmodifiers", *keys)

    def test_a_send_is_approved_past_a_too_quick_yes_and_every_row_stays_reachable(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        address = self.own_receive_address()
        self.node.ask(f"generatetoaddress 101 {address}")
        d.click(d.one(button("Home")))
        spendable = '//*[@data-testid="spendable"]'
        until("a spendable balance", lambda: not re.fullmatch(r"0 SLVB", d.text(d.one(spendable))), 180)
        size = d.execute("return [window.innerWidth, window.innerHeight];")

        # The review, as the window opens: its Send button needs no scrolling.
        self.review_send(address, "1.5")
        send = d.one(button("Send 1.5 SLVB"))
        self.shoot("review")
        self.assertTrue(self.in_view(send), f"the review's Send button is out of view in a {size} window")
        d.click(send)

        # Answered at once: too quickly to have been read, so it asks again.
        first = until("the approval dialog", lambda: self.window(APPROVAL), 60)
        # Tab moves from Cancel, where a dialog opens, to the yes.
        self.press(first, "Tab", "space")
        second = until("the approval dialog asked again",
                       lambda: (self.window(APPROVAL) or "") not in ("", first) and self.window(APPROVAL), 30)
        # A yes in the second dialog's first seconds isn't taken: the dialog
        # stays, nothing was sent and the page has not given up on it.
        self.press(second, "Tab", "space")
        time.sleep(1)
        self.assertEqual(self.window(APPROVAL), second)
        # The whole screen: the dialog's confirming button counting down.
        subprocess.run(["import", "-display", self.display.name, "-window", "root",
                        os.path.join(SHOTS, "screens-approval-waits.png")], timeout=30, check=False)
        self.assertEqual(self.node.ask("getrawmempool"), [])
        self.assertFalse(d.find('//*[contains(normalize-space(.), "You didn\'t approve it")]'))
        # After them, the yes pressed again sends.
        time.sleep(2.5)
        self.press(second, "space")
        sent = d.one(heading("Sent"), seconds=60)
        self.assertIsNone(self.window(APPROVAL))
        self.shoot("sent")
        self.assertTrue(self.in_view(sent), "the Sent screen's heading is out of view")
        pool = until("the payment at the peer", lambda: self.node.ask("getrawmempool"), 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool[0]

        # More rows than Home once listed; the payment is older than the
        # latest hundred.
        self.node.ask(f"generatetoaddress {MORE_BLOCKS} {address}")
        d.click(d.one(button("Done")))
        d.one(heading("Home"))
        rows = '//button[@data-txid]'
        total = 101 + MORE_BLOCKS + 1
        show_all = until("Home's activity counting every row",
                         lambda: [b for b in d.find('//button[starts-with(normalize-space(.), "Show all")]')
                                  if d.text(b) == f"Show all {total}"], 240, every=0.5)[0]
        d.click(show_all)
        until(f"all {total} rows listed", lambda: len(d.find(rows)) >= total, 120, every=0.5)
        self.assertTrue(d.find(f'//button[@data-txid="{txid}"]'))
        self.shoot("all-rows")
        # The payment, far down the list, opens its details in view; Back
        # returns to its row with the list still unfolded.
        old = d.one(f'//button[@data-txid="{txid}"]')
        d.execute("arguments[0].scrollIntoView({block: 'center'});", {ELEMENT: old})
        self.assertGreater(d.execute("return window.scrollY + document.querySelector('main').scrollTop;"), 0)
        d.click(old)
        details = '//section[contains(@class, "details")]'
        back = d.one(details + '//button[normalize-space(.)="Back"]')
        self.assertTrue(self.in_view(d.one(details + '//h1')), "the details' heading is out of view")
        self.shoot("old-row-details")
        d.click(back)
        until("the payment's row back in view",
              lambda: not d.find(details) and self.in_view(d.one(f'//button[@data-txid="{txid}"]')), 10)
        self.assertGreaterEqual(len(d.find(rows)), total)
        d.click(d.one('//*[@role="group"]//button[normalize-space(.)="Sent"]'))
        until("the Sent filter listing the payment alone",
              lambda: len(d.find(rows)) == 1 and d.find(f'//button[@data-txid="{txid}"]'), 60, every=0.5)
        self.assertFalse(d.find('//*[normalize-space(.)="No activity yet."]'))
        self.shoot("sent-filter")

        # Settings opens at its top, and stays when its entry is pressed again.
        d.click(d.one(SIDEBAR + '//button[normalize-space(.)="Settings"]'))
        title = d.one(heading("Settings"))
        self.assertTrue(self.in_view(title), "Settings opened scrolled past its top")
        d.click(d.one(SIDEBAR + '//button[normalize-space(.)="Settings"]'))
        time.sleep(0.5)
        self.assertTrue(d.find(heading("Settings")), "pressing Settings again left it")
        self.shoot("settings")

        # A payment link typed key by key fills the form as a pasted one.
        d.click(d.one('//button[starts-with(normalize-space(.), "Send and receive")]'))
        d.click(d.one('//button[@role="tab" and normalize-space(.)="Send"]'))
        box = d.one(field("Their Solvenby address"))
        d.replace(box, f"solvenby:{address}?amount=0.25")
        until("the typed link read into the form",
              lambda: d.value(d.one(field("Amount"))) == "0.25" and d.value(box) == address, 30)
        d.one('//*[normalize-space(.)="This is a valid Solvenby address."]')
        self.shoot("typed-link")

    def test_recovery_words_typed_with_spaces_into_the_first_box_restore_the_wallet(self):
        a = self.driver
        a.start(self.capabilities(AUTOMATION_PROGRAM))
        a.one(heading("Welcome to Solvenby"), seconds=180)
        words = self.create_wallet(PASSWORD)
        address = self.own_receive_address(a)

        # The words typed key by key into box 1, a space between each, as
        # from the paper: each lands in its own box.
        b = self.add_instance("b").driver
        b.start(self.capabilities(AUTOMATION_PROGRAM))
        b.click(b.one(button("I already have recovery words"), seconds=180))
        b.one(heading("Restore your wallet"))
        if len(words) == 24:
            b.click(b.one('//select/option[normalize-space(.)="24 words"]'))
        b.type(b.one('//input[@aria-label="Word 1"]'), " ".join(words))
        boxes = until("every box filled", lambda: [b.value(e) for e in b.find('//fieldset//input')] == words and
                      b.find('//fieldset//input'), 30)
        self.assertEqual(len(boxes), len(words))
        self.shoot("restore-words", b)
        b.click(b.one(button("Continue")))
        b.one(heading("Choose a password"))
        b.type(b.one(field("Choose a password")), PASSWORD)
        b.type(b.one(field("Type the password again")), PASSWORD)
        b.click(b.one(button("Restore wallet")))
        b.one(heading("A few choices"), seconds=120)
        b.click(b.one(button("Finish")))
        b.one(heading("Home"), seconds=120)
        self.assertEqual(self.own_receive_address(b), address)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
