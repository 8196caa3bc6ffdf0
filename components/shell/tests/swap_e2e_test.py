#!/usr/bin/env python3
"""A swap of SLVB for Litecoin between two real programs, end to end.

Two instances of solvenby_automation, A and B (ProgramInstance in
program_driver.py), share one Xvfb and one regtest solvenby_test_node, which
also keeps the chat relay store the swap board goes through. Both have their
Litecoin wallet on over one litecoind on regtest and the price host on
loopback (coin_peers.py), and each bus has a desktop's notification server.

Through their pages, as a user would: each makes a wallet and sets its chat
relay to the test node; the test node mines SLVB to A, and litecoind pays B.
A posts an offer to give SLVB for LTC: one far beyond its balance is
refused before any fee is asked, naming what it can spend; the one it can
fund is approved in the posting dialog, and once its fee is in a block it is
on the board with every decimal of its amount. B takes it from the board,
its review showing the amounts in full and the network fees it pays as
figures, and approves the start; A is told at once, on the desktop and among the page's
notices, how long it has to confirm. A confirms, its confirmation giving its
own fees as figures, and approves, and its SLVB locks. While the swap runs Home shows it, and its lock in the activity is
named as the swap's. The test then mines both chains until each side says
"Done": A received the LTC that really arrived (what B locked less the
network fee of collecting it), B its SLVB; the payments of the swap are
named as its own in both activities, the balances moved by the amounts less
the fees shown, and the keep-open texts said along the way read as whole
sentences.

Every wait has a deadline; the drivers, the programs, the buses, litecoind,
the price host, the node and the X server are killed when the test ends,
however it ends.

Usage: swap_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import os
import re
import sys
import time
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from coin_peers import start_litecoin_peers  # noqa: E402
from program_driver import ProgramTestCase, button, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"

# A's offer: every decimal of the SLVB amount must show wherever it does.
GIVE_SLVB, GET_LTC = "1.2345", "0.4"
POST_TITLE = "Post this swap offer"
START_TITLE = "Start this swap"

SIDEBAR_SWAP = '//nav[contains(@class, "sidebar")]//button[@data-tab="swap"]'
POST_FORM = '//form[contains(@class, "swap-post")]'
OWN_OFFER = '//section[contains(@class, "own-offer")]'
PROGRESS = '//div[contains(@class, "swap-progress")]'

# Broken joins the keep-open texts once had, and a raw block height.
BROKEN = [re.compile(p) for p in (r"until in ", r"by in ", r"for in ", r"until until ", r"from block \d+")]


def by_name(name):
    """A button by its visible text or its accessible name."""
    return f'//button[normalize-space(.)="{name}" or @aria-label="{name}"]'


def sats(text):
    return round(Decimal(text) * 10**8)


def coins(units):
    """An amount in whole coins with every decimal it has and no more."""
    return format((Decimal(units) / 10**8).normalize(), "f")


class SwapEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    # The swap board goes through the chat relays: the test node keeps a
    # relay store, with a stamp of few bits.
    test_node_args = ("relay", "2")
    desktop_services = True
    folder_prefix = "solvenby-swap-e2e-"
    shots_folder = SHOTS
    shot_prefix = "swap-e2e-"

    def start_peers(self):
        return start_litecoin_peers(self)

    def look(self, d, xpath):
        """The texts at `xpath` in the page of `d`, each read as shown."""
        return [d.text(e) for e in d.find(xpath)]

    def row(self, d, view, name):
        """What the list of the view of class `view` says beside `name`."""
        return d.text(d.one(f'//div[contains(@class, "{view}")]//dt[normalize-space(.)="{name}"]'
                            '/following-sibling::dd[1]'))

    def slvb_total(self, d):
        """Home's SLVB in the wallet of `d`: what can be spent and what
        can't yet, in units."""
        d.click(d.one(button("Home")))
        d.one(heading("Home"))

        def read():
            spendable = re.fullmatch(r"([0-9,.]+) SLVB", d.text(d.one('//*[@data-testid="spendable"]')))
            pending = d.find('//div[contains(@class, "balance")]/div[contains(@class, "pending")]/p[2]')
            waiting = re.search(r"([0-9,.]+) SLVB", d.text(pending[0])) if pending else None
            if spendable and (waiting or not pending):
                return sats(spendable.group(1).replace(",", "")) + (sats(waiting.group(1).replace(",", ""))
                                                                    if waiting else 0)
            return None

        return until("Home's balance", read, 60)

    def ltc_balance(self, d):
        """The Litecoin page's balance in units, once nothing waits."""
        page = '//section[contains(@class, "coin-page") and @data-coin="LTC"]'
        until("every LTC spendable", lambda: not d.find(f'{page}//*[contains(@class, "pending")]'), 120)
        shown = re.match(r"([0-9,.]+) LTC", d.text(d.one(f'{page}//p[contains(@class, "big")]')))
        self.assertTrue(shown)
        return sats(shown.group(1).replace(",", ""))

    def check_sentences(self, d, where):
        """No broken join among the keep-open texts the page of `d` shows."""
        text = d.text(d.one("//main | //body"))
        for pattern in BROKEN:
            self.assertIsNone(pattern.search(text), f"{where}: {pattern.pattern!r} in {text}")

    def own_address(self, d):
        d.click(d.one(button("Home")))
        d.one(heading("Home"))
        own = self.own_receive_address(d)
        self.assertTrue(own)
        return own

    def open_litecoin(self, d):
        self.open_coin_page("Litecoin", d)
        d.one('//*[normalize-space(.)="In your wallet (only your keys can move it)"]', "the Litecoin wallet running",
              seconds=180)

    def open_swap(self, d):
        d.click(d.one(SIDEBAR_SWAP))
        d.one(heading("Swap"), seconds=60)
        d.one('//*[contains(@class, "swap-panel")]', "the swap panel", seconds=60)

    def open_progress(self, d):
        """The Swap tab at the swap's progress: the tab keeps the view it
        showed, else it is opened from the panel's list."""
        d.click(d.one(SIDEBAR_SWAP))
        d.one(heading("Swap"), seconds=60)
        found = until("the swap's progress or the panel",
                      lambda: d.find(PROGRESS) or d.find('//*[contains(@class, "swap-panel")]'), 60)
        if not d.find(PROGRESS):
            d.click(d.one(button("Open"), seconds=60))
        d.one(PROGRESS)
        return found

    def mine_both(self, blocks=1):
        self.node.ask(f"generate {blocks}")
        self.litecoind.mine(blocks)

    def submit_offer(self, d, slvb):
        """The post form filled with `slvb` for GET_LTC and submitted."""
        give = d.one(f'{POST_FORM}//label[starts-with(normalize-space(.), "I\'ll give")]//input')
        want = d.one(f'{POST_FORM}//label[starts-with(normalize-space(.), "I want")]//input')
        d.clear(give)
        d.type(give, slvb)
        d.clear(want)
        d.type(want, GET_LTC)
        submit = d.one(f'{POST_FORM}//button[@type="submit"]')
        until("the post button ready", lambda: d.enabled(submit), 120)
        d.click(submit)

    def test_a_swap_of_slvb_for_ltc_posted_taken_and_run_to_its_end(self):
        a_instance = self.instances[0]
        a = self.driver
        b_instance = self.add_instance("b")
        b = b_instance.driver
        for d in (a, b):
            d.start(self.capabilities(AUTOMATION_PROGRAM))
            d.one(heading("Welcome to Solvenby"), seconds=180)
            self.create_wallet(PASSWORD, driver=d)
        self.set_up_chat(a, "Ana")
        self.set_up_chat(b, "Ben")

        # SLVB for A, mined to it; a block for B's clock. LTC for B, paid
        # by litecoind.
        self.node.ask(f"generatetoaddress 101 {self.own_address(a)}")
        self.node.ask(f"generatetoaddress 1 {self.own_address(b)}")
        self.open_litecoin(b)
        ltc_address = self.coin_receive_address("Receive LTC", b)
        self.litecoind.ask("sendtoaddress", ltc_address, 1.0)
        self.litecoind.mine(6)
        self.open_litecoin(b)
        until("B's LTC confirmed",
              lambda: re.search(r"Confirmed \(\d+ blocks\)", b.text(b.one('//section[contains(@class, "coin-page")]'))),
              180)
        self.shoot("b-funded", b)

        a_start, b_start = self.slvb_total(a), self.slvb_total(b)

        # A's offer far above its balance: refused before the posting fee,
        # with what it can spend named.
        self.open_swap(a)
        d = a
        until("the board available", lambda: d.enabled(d.one(button("Post an offer"))), 180)
        d.click(d.one(button("Post an offer")))
        d.click(d.one(f'{POST_FORM}//label[contains(@class, "check")][normalize-space(.)="LTC"]//input'))
        self.submit_offer(d, "1000000")
        refusal = d.text(d.one(f'{POST_FORM}//*[@role="alert"]', "the refusal of the offer", seconds=60))
        self.shoot("a-too-big", a)
        self.assertIsNone(self.window(POST_TITLE))
        self.assertRegex(refusal, r"can spend \d+(\.\d+)? SLVB now", refusal)
        self.assertIn("Nothing was paid", refusal)

        fee = sats(re.search(r"Posting costs ([0-9.]+) SLVB",
                             d.text(d.one(f'{POST_FORM}//p[starts-with(normalize-space(.), "Posting costs")]'))).group(1))
        # The one A can fund, approved in the posting dialog.
        self.submit_offer(d, GIVE_SLVB)
        self.approve_in_dialog(os.path.join(SHOTS, "swap-e2e-post-approval.png"), title=POST_TITLE)
        until("A's own offer paying its fee",
              lambda: any("Paying the posting fee" in t for t in self.look(a, OWN_OFFER)), 120)
        # Posted once its fee is in a block, with its terms in full.
        self.node.ask("generate 1")
        terms = f"You give {GIVE_SLVB} SLVB and get {GET_LTC} LTC"
        until("A's offer posted", lambda: any(terms in t and "No one has accepted it yet." in t
                                               for t in self.look(a, OWN_OFFER)), 180)
        self.shoot("a-posted", a)

        # B takes it from the board.
        self.open_swap(b)
        until("the board available at B", lambda: b.enabled(b.one(button("Browse offers"))), 180)
        b.click(b.one(button("Browse offers")))
        accept = f'//button[@aria-label="Accept: get {GIVE_SLVB} SLVB"]'

        def offered():
            found = b.find(accept)
            return found and b.enabled(found[0]) and found[0]

        b.click(until("A's offer on B's board, open to accept", offered, 240))
        review = b.text(b.one('//div[contains(@class, "swap-review")]'))
        self.shoot("b-review", b)
        self.assertEqual(self.row(b, "swap-review", "You give"), f"{GET_LTC} LTC")
        self.assertEqual(self.row(b, "swap-review", "You get"), f"{GIVE_SLVB} SLVB")
        self.assertIn("Network fees", review)
        # The fees B pays, in figures once its Litecoin wallet knows a fee rate.
        fees = until("B's review with its fees in figures", lambda: re.search(
            r"locking your LTC costs a network fee of about (0\.\d+) LTC, on top of what you give, and "
            r"collecting their SLVB costs about (0\.\d+) SLVB, which comes out of the SLVB you receive\.",
            self.row(b, "swap-review", "Network fees")), 90)
        print(f"B's review: locking about {fees[1]} LTC, collecting about {fees[2]} SLVB", flush=True)
        self.check_sentences(b, "B's review")
        b.click(b.one(button("Confirm and start swap")))
        self.approve_in_dialog(os.path.join(SHOTS, "swap-e2e-b-start-approval.png"), title=START_TITLE)
        b.one(PROGRESS, "B's swap under way", seconds=120)

        # A is told at once, with the time left to confirm.
        told = until("A's notice of the accept",
                     lambda: [n for n in a_instance.notifications() if "accepted your swap offer" in n["title"]], 120)
        self.assertRegex(told[0]["body"], r"lapses in (about )?\d+ (minutes?|seconds?)", told)
        # Among the page's notices too.
        a.click(a.one('//nav[contains(@class, "sidebar")]//button[starts-with(normalize-space(.), "Notifications")]'))
        a.one('//*[contains(text(), "Someone accepted your swap offer")]', "the page's notice of the accept",
              seconds=60)
        self.shoot("a-notices", a)
        self.open_swap(a)
        confirm = f'{OWN_OFFER}//button[normalize-space(.)="Confirm"]'
        until("the accept at A", lambda: a.find(confirm), 120)
        lapses = self.look(a, f'{OWN_OFFER}//ul[contains(@class, "accepts")]/li')
        self.assertRegex(lapses[0], r"It lapses in (about )?\d+ (minutes?|seconds?)", lapses)
        self.shoot("a-accepted", a)
        a.click(a.one(confirm))
        confirming = a.text(a.one('//div[contains(@class, "swap-confirm")]'))
        self.assertEqual(self.row(a, "swap-confirm", "You give"), f"{GIVE_SLVB} SLVB")
        self.assertEqual(self.row(a, "swap-confirm", "You get"), f"{GET_LTC} LTC")
        self.assertIn("Network fees", confirming)
        mine = re.search(r"locking your SLVB costs a network fee of about (0\.\d+) SLVB, on top of what you give, "
                         r"and collecting their LTC costs about (0\.\d+) LTC, which comes out of the LTC you "
                         r"receive\.", self.row(a, "swap-confirm", "Network fees"))
        self.assertTrue(mine, confirming)
        print(f"A's confirmation: locking about {mine[1]} SLVB, collecting about {mine[2]} LTC", flush=True)
        self.check_sentences(a, "A's confirmation")
        a.click(a.one(button(f"Confirm and lock {GIVE_SLVB} SLVB")))
        self.approve_in_dialog(os.path.join(SHOTS, "swap-e2e-a-start-approval.png"), title=START_TITLE)
        a.one(PROGRESS, "A's swap under way", seconds=120)
        self.shoot("a-locked", a)

        # Home shows the running swap, and the lock among A's payments.
        a.click(a.one(button("Home")))
        a.one(heading("Home"))
        running = '//section[contains(@class, "swaps-running")]'
        until("the swap on A's Home",
              lambda: any(f"{GIVE_SLVB} SLVB for {GET_LTC} LTC" in t for t in self.look(a, running)), 120)
        self.check_sentences(a, "A's Home")
        self.node.ask("generate 1")
        until("A's lock named as the swap's",
              lambda: any(t.startswith("Swap: your lock") for t in self.look(a, '//ul[contains(@class, "history")]/li')),
              120)
        self.shoot("a-home-running", a)

        # Both chains mined until both sides say "Done".
        for d in (a, b):
            self.open_progress(d)
        ended = '//p[starts-with(normalize-space(.), "You received ")]'
        end = time.monotonic() + 240
        while not (a.find(ended) and b.find(ended)):
            self.assertLess(time.monotonic(), end, "the swap never ended on both sides")
            self.check_sentences(a, "A's progress")
            self.check_sentences(b, "B's progress")
            self.mine_both()
            time.sleep(2)
        a_end, b_end = a.text(a.one(ended)), b.text(b.one(ended))
        self.shoot("a-done", a)
        self.shoot("b-done", b)
        # What really arrived: less than B locked, by the network fee of
        # collecting it.
        got = re.search(r"You received ([0-9.]+) LTC", a_end)
        self.assertTrue(got, a_end)
        a_received = sats(got.group(1))
        self.assertLess(a_received, sats(GET_LTC), a_end)
        self.assertGreater(a_received, sats(GET_LTC) - 100_000, a_end)
        got = re.search(r"You received ([0-9.]+) SLVB", b_end)
        self.assertTrue(got, b_end)
        b_received = sats(got.group(1))
        self.assertLess(b_received, sats(GIVE_SLVB), b_end)
        self.assertGreater(b_received, sats(GIVE_SLVB) - 100_000, b_end)

        # Both sides' payments of the swap in their activity, named as the
        # swap's, not as plain payments.
        # B's lock left with its network fee on top.
        for d, what in ((a, re.escape(f"Swap: collected {coins(a_received)} LTC")),
                        (b, rf"Swap: locked {re.escape(GET_LTC)}\d* LTC"),
                        (b, rf"Swap: collected.*\+{re.escape(coins(b_received))} SLVB")):
            d.click(d.one(button("Home")))
            d.one(heading("Home"))
            rows = []

            def listed():
                rows[:] = self.look(d, '//ul[contains(@class, "history")]/li')
                return any(re.match(what, t, re.S) for t in rows)

            try:
                until(f'"{what}" in the activity', listed, 120)
            except AssertionError as e:
                raise AssertionError(f"{e}: {rows}") from None
        self.shoot("a-home-done", a)
        self.shoot("b-home-done", b)

        # The balances moved by the swap's amounts less the fees shown: A's
        # LTC is what arrived, B's SLVB grew by what it received, and A's
        # SLVB fell by what it gave, the posting fee and the network fees
        # of the posting and the lock.
        self.mine_both()
        until("B's SLVB grown by what it received", lambda: self.slvb_total(b) - b_start == b_received, 120)
        spent = a_start - self.slvb_total(a)
        self.assertGreater(spent, sats(GIVE_SLVB) + fee, spent)
        self.assertLess(spent, sats(GIVE_SLVB) + fee + 100_000, spent)
        self.open_litecoin(a)
        self.assertEqual(self.ltc_balance(a), a_received)
        self.open_litecoin(b)
        left = self.ltc_balance(b)
        self.assertLess(left, sats("1") - sats(GET_LTC))
        self.assertGreater(left, sats("1") - sats(GET_LTC) - 100_000)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
