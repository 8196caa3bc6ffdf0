#!/usr/bin/env python3
"""A swap's maker back after the taker took its coins back, in two real
programs.

A and B set up as in swap_e2e_test.py (the steps are in swap_steps.py): A
offers SLVB for LTC, B takes the offer, A locks its SLVB first, and once
that lock is final B locks its LTC. A sees B's lock in a block, still short
of the confirmations it waits for before collecting, and is killed
(SIGKILL) there. Away from A, litecoind mines past the end of B's lock and
B's program takes its LTC back.

A is started again. Everything its pages show of the swap from the first
screen on (the welcome back, Home's running swaps, the Swap tab and the
swap's progress) is recorded as it changes: no sample says B's coins are
locked or being waited for, and no progress view says either lock didn't
happen. From its first view the progress says it is checking B's lock
while its Litecoin wallet reads the chain up to its tip, or that B took its
LTC back and A's SLVB comes back, each with when its refund opens; the
second comes within the wait. The test node then mines until A's refund
opens: the refund goes out, the swap ends with what came back shown, its
steps still say B locked, and the balances on both sides moved by the
network fees alone (and A's posting fee). litecoind's chain passes the
start of its extension blocks on the way (coin_peers.py).

Every wait has a deadline; the drivers, the programs, the buses, litecoind,
the price host, the node and the X server are killed when the test ends,
however it ends.

Usage: swap_late_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import heading, until  # noqa: E402
from swap_steps import GET_LTC, GIVE_SLVB, PASSWORD, PROGRESS, SwapTestCase, sats  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")

# From now on, every text the page shows of running or ended swaps, each
# time it changes, in window.swapSamples: Home's running swaps, the Swap
# tab's panel and a swap's progress (its steps with their marks).
RECORD_SWAPS = """
window.swapSamples = [];
const look = () => {
  const parts = [...document.querySelectorAll('.swaps-running, .swap-panel, .swap-progress')]
    .map((e) => e.innerText.replace(/\\s+/g, ' ').trim());
  const text = parts.join(' | ');
  const all = window.swapSamples;
  if (text && all[all.length - 1] !== text) all.push(text);
};
new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
look();
"""

# What A's pages must never say once B's lock is refunded.
STALE = [re.compile(p) for p in (r"Their LTC is locked", r"Waiting for it to confirm",
                                  r"Waiting for the other person to lock")]
THEIR_STEP = f"They locked their {GET_LTC} LTC"
# Both locks happened: wherever the steps show, both are done.
LOCK_STEPS = (f"You locked your {GIVE_SLVB} SLVB", THEIR_STEP)
# Where A's swap stands once back: its Litecoin wallet may still be reading
# the chain, else B took its LTC back; either way its refund has a time.
CHECKING = r"Checking their LTC lock on the Litecoin network\. Refund opens in about .+\."
TOOK_BACK = r"They took their LTC back, so your SLVB comes back to you\. Refund opens in about .+\."
ENDED = f'{PROGRESS}//p[starts-with(normalize-space(.), "The swap didn\'t complete")]'


class SwapLateEndToEndTest(SwapTestCase):
    automation_program = AUTOMATION_PROGRAM
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-swap-late-e2e-"
    shots_folder = SHOTS
    shot_prefix = "swap-late-e2e-"

    def their_lock_done(self, d):
        """Whether the progress view of `d` marks B's lock as done."""
        steps = f'{PROGRESS}//ol[contains(@class, "swap-steps")]/li[contains(., "{THEIR_STEP}")]'
        self.assertTrue(d.find(steps), "no step of their lock")
        return bool(d.find(f'{steps}[contains(concat(" ", @class, " "), " done ")]'))

    def check_samples(self, d, checked):
        """Every sample recorded in the page of `d` since the first
        `checked`: nothing stale, and B's lock done wherever the steps
        show; how many there are now."""
        samples = d.execute("return window.swapSamples;")
        for sample in samples[checked:]:
            for pattern in STALE:
                self.assertIsNone(pattern.search(sample), f"{pattern.pattern!r} in {sample!r}; all: {samples}")
            for step in LOCK_STEPS:
                if step in sample:
                    self.assertIn(f"{step} (done)", sample, f"{sample!r}; all: {samples}")
        return len(samples)

    def test_a_maker_back_after_the_takers_refund_follows_the_chains_and_gets_its_refund(self):
        _, a, _, b = self.start_pair()
        self.fund_pair(a, b)
        a_start, b_start = self.slvb_total(a), self.slvb_total(b)
        self.open_litecoin(b)
        b_ltc_start = self.ltc_balance(b)

        self.open_post_form(a)
        fee = self.post_offer(a)
        self.take_offer(b)
        self.start_taken(b)
        self.open_accept(a)
        self.open_confirmation(a)
        self.lock_offer(a)

        # A's lock is mined until it is final and B's LTC lock leaves.
        self.open_progress(b)
        end = time.monotonic() + 120
        while not self.litecoind.ask("getrawmempool"):
            self.assertLess(time.monotonic(), end, f"B never locked: {self.stands(b)}")
            self.node.ask("generate 1")
            time.sleep(1)
        b_lock = self.litecoind.ask("getrawmempool")
        self.assertEqual(len(b_lock), 1, b_lock)
        # In a block, short of what A waits for before collecting it.
        self.litecoind.mine(1)
        self.open_progress(a)
        until("A seeing B's lock", lambda: "Their LTC is locked. Waiting for it to confirm." in self.stands(a), 120)
        self.shoot("a-their-lock-seen", a)
        self.kill_program(AUTOMATION_PROGRAM)

        # Past the end of B's lock, B takes its LTC back.
        end = time.monotonic() + 240
        while not b.find(ENDED):
            self.assertLess(time.monotonic(), end, f"B's refund never ended: {self.stands(b)}")
            self.litecoind.mine(10)
            time.sleep(0.5)
        b_back = re.search(r"came back to you: ([0-9.]+) LTC", b.text(b.one(ENDED)))
        self.assertTrue(b_back, b.text(b.one(ENDED)))
        self.shoot("b-refunded", b)
        refunded = self.litecoind.ask("getrawtransaction", b_lock[0], True)
        self.assertGreater(refunded.get("confirmations", 0), 0, refunded)

        # A again: recorded from its first screen on.
        a.start(self.capabilities(AUTOMATION_PROGRAM))
        a.one(heading("Welcome back"), seconds=180)
        a.execute(RECORD_SWAPS)
        self.unlock_wallet(PASSWORD, driver=a)
        checked = self.check_samples(a, 0)
        self.open_progress(a)
        # From its first view, the progress follows the chains: it checks
        # B's lock until its Litecoin wallet has read that far, then says
        # B took it back.
        first = until("A's first word on where the swap stands", lambda: self.stands(a), 60)
        self.assertRegex(first, rf"^In progress ({CHECKING}|{TOOK_BACK})$", first)
        self.assertTrue(self.their_lock_done(a))
        seen = []

        def took_back():
            seen.append(self.stands(a))
            self.assertRegex(seen[-1], rf"^In progress ({CHECKING}|{TOOK_BACK})$", seen)
            return re.fullmatch(rf"In progress {TOOK_BACK}", seen[-1])

        until("A saying B took its LTC back", took_back, 120)
        self.assertTrue(self.their_lock_done(a))
        self.shoot("a-back", a)
        checked = self.check_samples(a, checked)

        # The test node mines until A's refund opens; the refund goes out
        # and the swap ends.
        end = time.monotonic() + 240
        while not a.find(ENDED):
            self.assertLess(time.monotonic(), end, f"A's refund never ended: {self.stands(a)}")
            checked = self.check_samples(a, checked)
            self.node.ask("generate 60")
            time.sleep(0.5)
        self.check_samples(a, checked)
        a_end = a.text(a.one(ENDED))
        self.shoot("a-refunded", a)
        self.assertTrue(self.their_lock_done(a))
        got = re.search(r"came back to you: ([0-9.]+) SLVB", a_end)
        self.assertTrue(got, a_end)
        a_back = sats(got.group(1))
        self.assertLess(a_back, sats(GIVE_SLVB), a_end)
        self.assertGreater(a_back, sats(GIVE_SLVB) - 100_000, a_end)
        self.assertRegex(self.stands(a), rf"Your SLVB came back: {re.escape(got.group(1))} SLVB")

        # Both sides lost only fees: A its posting fee and the network fees
        # of the posting, the lock and the refund; B the network fees of
        # its lock and refund; B's SLVB didn't move.
        self.node.ask("generate 1")
        until("A's SLVB back", lambda: a_start - self.slvb_total(a) < fee + 100_000, 120)
        spent = a_start - self.slvb_total(a)
        self.assertGreater(spent, fee, spent)
        self.assertEqual(self.slvb_total(b), b_start)
        self.open_litecoin(a)
        self.assertEqual(self.ltc_balance(a), 0)
        self.open_litecoin(b)
        b_left = self.ltc_balance(b)
        self.assertLess(b_left, b_ltc_start)
        self.assertGreater(b_left, b_ltc_start - 100_000)
        self.assertGreater(b_left, sats(b_back.group(1)))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
