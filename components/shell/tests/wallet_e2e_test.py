#!/usr/bin/env python3
"""The wallet's first payment in the real program, end to end.

Xvfb and a session bus (dbus-run-session) are started here; inside the bus
WebKitWebDriver starts solvenby_automation (the program built with the
driver's switch, see program/solvenby_main.cpp) on regtest in a temporary
folder, its node dialling a solvenby_test_node on loopback that mines on
request. Through the W3C WebDriver protocol the test creates a wallet,
reads the recovery words off the page and passes their check, copies the
receive address (and pastes it back with the keyboard, so what the peer
mines to is what the clipboard holds), sees the balance, sends, answers the
GTK approval dialog with xdotool, and sees the payment confirmed in the
activity. A payment sent just before the program is killed is on its way
after the next start, its coins still spent, and confirmed at the next
block beside a payment made after the start. The set node restarting on
its port leaves the window offline, never up to date, until the program
dials it again on its own within seconds. A wallet of one coin, its change
on its way back, is refused a second payment in one line that tells the
change and when it can be spent, gone once a block holds the change; an
approval cancelled in its dialog leaves the review's buttons where they
were, its line under them. Screenshots (PNG) of the
steps go to the shots folder. And the program itself, started by the same
driver in the same way, gives the driver no session while its window shows
the page.

Every wait has a deadline; the driver, the program, the bus, the node and
the X server are killed when the test ends, however it ends.

Usage: wallet_e2e_test.py AUTOMATION_PROGRAM PROGRAM TEST_NODE SHOTS_FOLDER
"""

import os
import re
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import ELEMENT, ProgramTestCase, TestNode, WebDriverError, button, field, heading, until  # noqa: E402

AUTOMATION_PROGRAM, PROGRAM, TEST_NODE, SHOTS = sys.argv[1:5] if len(sys.argv) >= 5 else ("", "", "", "")
PASSWORD = "correct horse battery"


class WalletEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-e2e-"
    shots_folder = SHOTS
    shot_prefix = "e2e-"

    def test_the_program_itself_gives_a_driver_no_session(self):
        answer = {}

        def ask():
            try:
                answer["session"] = self.driver.start(self.capabilities(PROGRAM))
            except (OSError, WebDriverError, ValueError) as e:
                answer["refused"] = e

        asking = threading.Thread(target=ask, daemon=True)
        asking.start()
        # Up, with its window on the screen: a driver the program let in
        # would have its session within seconds from here.
        until("the program started", lambda: self.crash_log_text().endswith(" started\n"), 120)
        until("the program's window", lambda: self.window("Solvenby"), 60)
        asking.join(timeout=20)
        self.assertNotIn("session", answer)

    def test_a_wallet_is_made_paid_and_pays_with_the_approval_answered_in_its_dialog(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        # The session has the program's own window and page.
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.assertTrue(d.s("GET", "/url").startswith("solvenby://app/"))
        self.assertTrue(self.crash_log_text().endswith(" started\n"))
        self.shoot("welcome")

        # A new wallet: its password, its words read off the page, their check.
        words = self.create_wallet(PASSWORD, self.shoot)
        # The words are on no later screen.
        body = d.text(d.one("//body"))
        self.assertNotIn(" ".join(words), body)
        self.assertNotIn("\n".join(words), body)

        # The receive address, copied; pasted back from the keyboard into
        # the send form it is the same address.
        d.click(d.one('//*[@role="group" and @aria-label="What do you want to do?"]' + button("Receive")))
        address = d.text(d.one('//*[@data-testid="receive-address"]'))
        self.assertTrue(address)
        self.shoot("receive")
        d.click(d.one(button("Copy address")))
        d.one(button("Copied"))
        d.click(d.one('//button[@role="tab" and normalize-space(.)="Send"]'))
        box = d.one(field("Their Solvenby address"))
        d.click(box)
        main = until("the main window", lambda: self.window("Solvenby"), 30)
        self.xdotool("windowfocus", "--sync", main, "key", "--clearmodifiers", "ctrl+v")
        pasted = until("the address pasted", lambda: d.value(box), 30)
        self.assertEqual(pasted, address)

        # The peer mines to what was pasted; Home shows the balance.
        self.node.ask(f"generatetoaddress 101 {pasted}")
        d.click(d.one(button("Home")))
        spendable = d.one('//*[@data-testid="spendable"]')
        until("a spendable balance", lambda: not re.fullmatch(r"0 SLVB", d.text(spendable)), 180)
        self.shoot("home-paid")

        # A send, reviewed; the program asks for approval in its GTK dialog,
        # answered from the keyboard.
        self.send_to(address, "1.5", self.shoot, os.path.join(SHOTS, "e2e-approval.png"))

        # The peer takes it and mines it; the activity shows it confirmed.
        pool = until("the payment at the peer", lambda: self.node.ask("getrawmempool"), 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool[0]
        self.node.ask(f"generatetoaddress 1 {address}")
        d.click(d.one(button("Done")))
        d.one(heading("Home"))
        row = f'//*[@data-txid="{txid}"]'
        until("the send confirmed in the activity",
              lambda: any("Confirmed" in d.text(r) for r in d.find(row)), 180)
        self.shoot("confirmed")

    def test_a_payment_sent_before_the_program_is_killed_is_still_on_its_way_after_the_start(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        address = self.own_receive_address()
        self.node.ask(f"generatetoaddress 101 {address}")
        d.click(d.one(button("Home")))
        spendable = '//*[@data-testid="spendable"]'
        until("a spendable balance", lambda: not re.fullmatch(r"0 SLVB", d.text(d.one(spendable))), 180)
        funded = d.text(d.one(spendable))

        self.send_to(address, "1.25")
        pool = until("the payment at the peer", lambda: self.node.ask("getrawmempool"), 60)
        self.assertEqual(len(pool), 1, pool)
        txid = pool[0]
        d.click(d.one(button("Done")))
        d.one(heading("Home"))
        until("the spendable balance without the payment's coins",
              lambda: d.text(d.one(spendable)) != funded, 120)
        after_send = d.text(d.one(spendable))

        # Killed before the next block: nothing of the program runs on.
        pid = until("the program's process", lambda: self.program_pid(AUTOMATION_PROGRAM), 30)
        os.kill(pid, signal.SIGKILL)
        until("the program gone", lambda: not self.program_pid(AUTOMATION_PROGRAM), 30)
        self.driver.end()

        # Started again: the payment is listed as on its way, and its coins
        # are not spendable again.
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        self.unlock_wallet(PASSWORD)
        row = f'//*[@data-txid="{txid}"]'
        until("the payment listed after the start", lambda: d.find(row), 120)
        self.assertFalse(any("Confirmed" in d.text(r) for r in d.find(row)))
        until("the same spendable balance as before the kill", lambda: d.text(d.one(spendable)) == after_send, 120)
        self.assertEqual(self.node.ask("getrawmempool"), [txid])

        # A new payment spends other coins: the peer takes both.
        self.send_to(address, "2")
        pool = until("the second payment at the peer", lambda: len(self.node.ask("getrawmempool")) == 2 and
                     self.node.ask("getrawmempool"), 60)
        self.assertIn(txid, pool)
        self.node.ask(f"generatetoaddress 1 {address}")
        d.click(d.one(button("Done")))
        d.one(heading("Home"))
        for paid in pool:
            until(f"the payment {paid} confirmed",
                  lambda: any("Confirmed" in d.text(r) for r in d.find(f'//*[@data-txid="{paid}"]')), 180)

    def test_a_set_node_that_restarts_is_dialled_again_and_the_wallet_says_offline_meanwhile(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        address = self.own_receive_address()
        self.node.ask(f"generatetoaddress 101 {address}")
        d.click(d.one(button("Home")))
        network = '//section[@aria-label="Wallet status"]//div[dt[normalize-space(.)="Network"]]/dd'
        until("up to date at block 101", lambda: d.text(d.one(network)) == "Up to date (block 101)", 180)
        # Advanced mode has the Node tab with the peers.
        box = d.one('//label[contains(@class, "mode")]/input[@type="checkbox"]')
        if not d.s("GET", f"/element/{box}/property/checked"):
            d.click(d.one('//label[contains(@class, "mode")]'))
        d.click(d.one(button("Node")))
        peers = '//h2[@id="peers-heading"]'
        until("one peer", lambda: d.text(d.one(peers)) == "Peers (1)", 60)

        # The set node stops: no peer, and the window says so instead of
        # "Up to date", with the banner's Try again; sending waits.
        folder = os.path.join(self.dir, "peer")
        self.node.close()
        until("no peer", lambda: d.text(d.one(peers)) == "Peers (0)", 60)
        until("the sidebar offline",
              lambda: d.text(d.one(network)) == "Offline: not connected to the network", 30)
        d.one('//*[@data-banner="offline"]' + button("Try again"))
        self.shoot("set-node-gone")
        # The form says so before anything is asked, and offers no review.
        self.fill_send(address, "1")
        d.one('//*[@role="status" and contains(normalize-space(.), "Sending is paused while you are offline.")]',
              seconds=60)
        self.assertFalse(d.enabled(d.one(button("Review send"))))
        self.assertNotIn("Up to date", d.text(d.one(network)))
        d.click(d.one(button("Node")))
        self.assertEqual(d.text(d.one(peers)), "Peers (0)")

        # Back on the same port with the same key and five more blocks: the
        # program dials it again on its own, within the back-off's 4 s (the
        # rest of the bound is the page's polling on a busy machine).
        self.node = TestNode(TEST_NODE, folder, self.log, port=self.node_port)
        self.node.ask(f"generatetoaddress 5 {address}")
        back = time.monotonic()
        until("the set node a peer again", lambda: d.text(d.one(peers)) == "Peers (1)", 45)
        self.assertLess(time.monotonic() - back, 15)
        until("up to date at block 106", lambda: d.text(d.one(network)) == "Up to date (block 106)", 120)
        self.assertFalse(d.find('//*[@data-banner="offline"]'))

    def test_a_one_coin_wallet_tells_its_change_on_its_way_in_one_line_under_buttons_that_stay(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one(heading("Welcome to Solvenby"), seconds=180)
        self.create_wallet(PASSWORD)
        address = self.own_receive_address()
        # A hundred blocks: only the first one's reward can be spent.
        self.node.ask(f"generatetoaddress 100 {address}")
        d.click(d.one(button("Home")))
        spendable = '//*[@data-testid="spendable"]'
        until("a spendable balance", lambda: not re.fullmatch(r"0 SLVB", d.text(d.one(spendable))), 180)
        self.send_to(address, "1")
        until("the payment at the peer", lambda: self.node.ask("getrawmempool"), 60)
        d.click(d.one(button("Done")))
        d.one(heading("Home"))
        until("nothing spendable while the change comes back", lambda: d.text(d.one(spendable)) == "0 SLVB", 120)

        # The second payment: one line, with the change and when it can be spent.
        self.fill_send(address, "1")
        form = '//main//form[contains(@class, "card")]'
        alerts = form + '//*[@role="alert"]'
        d.click(d.one(button("Review send")))
        refusal = d.one(alerts + '[starts-with(normalize-space(.), "Not enough money: you can spend 0 SLVB")]', seconds=60)
        self.assertRegex(d.text(refusal), r"\. [\d.,]+ SLVB of change coming back from your payment can be spent once a "
                                          r"block holds that payment, in about a minute\.$")
        self.assertEqual(len(d.find(alerts)), 1, [d.text(a) for a in d.find(alerts)])
        self.shoot("change-coming-back")
        # A block holds the payment: the line goes, and the payment is reviewed.
        self.node.ask(f"generatetoaddress 1 {address}")
        until("the refusal gone once the change can be spent", lambda: not d.find(alerts), 120)
        self.review_send(address, "1")

        # The approval cancelled in its dialog: the buttons stay, the line under them.
        place = "const r = arguments[0].getBoundingClientRect(); return [Math.round(r.top), Math.round(r.bottom)];"
        send, back = d.one(button("Send 1 SLVB")), d.one(button("Go back and change"))
        before = [d.execute(place, {ELEMENT: send}), d.execute(place, {ELEMENT: back})]
        d.click(send)
        dialog = until("the approval dialog", lambda: self.window("Approve this payment"), 60)
        time.sleep(1.5)
        self.xdotool("windowfocus", "--sync", dialog, "key", "--clearmodifiers", "Escape")
        line = d.one('//*[contains(@class, "step")]//*[@role="alert"]', seconds=60)
        self.assertEqual([d.execute(place, {ELEMENT: send}), d.execute(place, {ELEMENT: back})], before)
        self.assertGreaterEqual(d.execute(place, {ELEMENT: line})[0], before[1][1])
        self.shoot("approval-cancelled")
        d.click(back)
        d.one(button("Review send"))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
