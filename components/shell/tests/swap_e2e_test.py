#!/usr/bin/env python3
"""A swap of SLVB for Litecoin between two real programs, end to end.

Two instances of solvenby_automation, A and B (ProgramInstance in
program_driver.py), share one Xvfb and one regtest solvenby_test_node, which
also keeps the chat relay store the swap board goes through. Both have their
Litecoin wallet on over one litecoind on regtest and the price host on
loopback (coin_peers.py), and each bus has a desktop's notification server;
the steps both swap tests take are in swap_steps.py.

Through their pages, as a user would: each makes a wallet and sets its chat
relay to the test node; the test node mines SLVB to A, and litecoind pays B.
A posts an offer to give SLVB for LTC: one far beyond its balance is
refused before any fee is asked, naming what it can spend; the one it can
fund is approved in the posting dialog, and once its fee is in a block it is
on the board with every decimal of its amount. B takes it from the board,
its review showing the amounts in full and the network fees it pays as
figures, and approves the start, and is stopped (SIGKILL) and started again
before its lock goes out; A is told at once, on the desktop and among the page's
notices, how long it has to confirm. A confirms, its confirmation giving its
own fees as figures, and approves, and its SLVB locks. While the swap runs Home shows it, and its lock in the activity is
named as the swap's. Quitting A from its tray then asks first, in each of
the page's five languages (its question read as a screen reader reads it,
through A's accessibility bus, none of it English outside English), and
answered "keep running" there, A and its swap go on; closing A's window
there hides it to the tray, A running on, told once a run on the desktop in
the language (the first close, made in Russian; later closes say nothing),
and the tray's "open" entry brings the page back. B's lock, once A's
is final, pays about the fee its review said, read from litecoind,
although B's restart lost its fee estimate. The test then mines both
chains until each side says "Done": A received the LTC that really arrived (what B locked less the
network fee of collecting it), B its SLVB; the payments of the swap are
named as its own in both activities, the balances moved by the amounts less
the fees shown, and the keep-open texts said along the way read as whole
sentences. B started again with its swap done gives no notice of it while
its Litecoin wallet reads the chain again: the swap is neither taken up
again nor done twice.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import NeverCame, button, heading, until  # noqa: E402
from swap_steps import (GET_LTC, GIVE_SLVB, OWN_OFFER, POST_FORM, POST_TITLE, PROGRESS, SwapTestCase,  # noqa: E402
                        coins, sats)

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")

# The quit question asked while a swap is open, in each language the page
# has: the tray menu's quit entry, the dialog's title, its last paragraph,
# and its buttons (keep running first, then quit), which the shell words
# from its own tables in the page's language.
QUIT_QUESTION = {
    "en": ("Quit Solvenby", "Quit Solvenby?", "Quit anyway?", ["Keep running", "Quit anyway"]),
    "es": ("Salir de Solvenby", "¿Salir de Solvenby?", "¿Salir de todos modos?",
           ["Seguir abierto", "Salir de todos modos"]),
    "pt-BR": ("Sair do Solvenby", "Sair do Solvenby?", "Sair mesmo assim?", ["Continuar aberto", "Sair mesmo assim"]),
    "ru": ("Выйти из Solvenby", "Выйти из Solvenby?", "Всё равно выйти?", ["Не закрывать", "Всё равно выйти"]),
    "zh-CN": ("退出 Solvenby", "退出 Solvenby？", "仍然退出吗？", ["继续运行", "仍然退出"]),
}
# Four Latin words in a row: English left in a text of a language not
# written in Latin letters.
LATIN_RUN = re.compile(r"[A-Za-z]{2,}(?: [A-Za-z]{2,}){3,}")
# Closing the window while a swap is open and the tray is up leaves the
# program running: the tray menu's entry that brings the window back, and
# the title of the desktop notice that says so, in each language.
CLOSED = {
    "en": ("Open Solvenby", "Solvenby is still running"),
    "es": ("Abrir Solvenby", "Solvenby sigue funcionando"),
    "pt-BR": ("Abrir o Solvenby", "O Solvenby continua rodando"),
    "ru": ("Открыть Solvenby", "Solvenby всё ещё работает"),
    "zh-CN": ("打开 Solvenby", "Solvenby 仍在运行"),
}
# That notice's English body, and English words of how long the swap keeps
# the program running (a time, a span, or until it finishes).
ENGLISH_CLOSED = re.compile(r"Solvenby keeps running in the tray to finish your swap \((.+)\)\. "
                            r"Quit it from the tray icon\.")
ENGLISH_SWAP_TIME = re.compile(r"\bin about\b|\buntil it finishes\b|\(in \d|\babout \d|"
                               r"\b(?:seconds?|minutes?|hours?|days?)\b")
# The languages in the order the tray is tried in. The program tells of a
# close on the desktop once a run (later closes hide the window without a
# word), so the first is one whose notice must not be English.
TRAY_ORDER = ("ru", "es", "pt-BR", "zh-CN", "en")

# Broken joins the keep-open texts once had, and a raw block height.
BROKEN = [re.compile(p) for p in (r"until in ", r"by in ", r"for in ", r"until until ", r"from block \d+")]


class SwapEndToEndTest(SwapTestCase):
    automation_program = AUTOMATION_PROGRAM
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-swap-e2e-"
    shots_folder = SHOTS
    shot_prefix = "swap-e2e-"

    def check_sentences(self, d, where):
        """No broken join among the keep-open texts the page of `d` shows."""
        text = d.text(d.one("//main | //body"))
        for pattern in BROKEN:
            self.assertIsNone(pattern.search(text), f"{where}: {pattern.pattern!r} in {text}")

    def accessible(self, name):
        # A's quit question is read as a screen reader reads it.
        return name == ""

    def set_language(self, instance, d, code):
        """The page of `d` in language `code`, as the user picks it, and the
        tray menu of `instance` relabelled in it."""
        d.execute(f"localStorage.setItem('solvenby.language', {code!r}); location.reload(); return true;")
        until(f"the page in {code}", lambda: d.execute("return document.documentElement.lang") == code, 120)
        entry = QUIT_QUESTION[code][0]
        until(f"the tray menu in {code}",
              lambda: entry in [e["label"] for e in (instance.tray() or {}).get("entries", [])], 30, every=0.5)

    def quit_question(self, instance, code):
        """The quit question the tray menu's quit asks in language `code`
        while a swap is open, read through the accessibility bus and
        answered "keep running": its parts, and what was wrong with it."""
        entry, title, anyway, buttons = QUIT_QUESTION[code]
        instance.click_tray(entry)
        shown = instance.read_dialog(title, 60, press=buttons[0])
        until(f"the {code} quit question gone", lambda: not self.window(title), 30)
        paragraphs = [p for text in shown["texts"] for p in text.split("\n\n")]
        parts = [shown["title"], *paragraphs, *shown["buttons"]]
        faults = []
        if len(paragraphs) != 2 or paragraphs[-1] != anyway or shown["buttons"] != buttons:
            faults.append(f"{code}: not the quit question in the language: {shown}")
        if code in ("ru", "zh-CN"):
            faults += [f"{code}: English in {part!r}" for part in parts if LATIN_RUN.search(part)]
        return parts, faults

    def close_to_tray(self, instance, d, code, told):
        """The window of `instance` closed as a user closes it, in language
        `code`, while its swap is open: the program goes on with its window
        hidden (its page told so) and, when `told`, says so in a desktop
        notice in the language; brought back from the tray menu's "open"
        entry, its page is shown again. What was wrong with the notice."""
        pid = self.program_pid(self.automation_program, data=instance.data)
        window = until(f"the window of {instance.name}", lambda: self.main_window(pid), 30)
        seen = len(instance.notifications())
        # Under heavy load a close now and then isn't acted on (the main
        # loop idle and the window shown, as the desktop test of closing
        # found too); as a user would, the test closes it again.
        for sent in range(1, 4):
            self.close_window(window)
            try:
                until(f"the window of {instance.name} hidden on a close in {code}",
                      lambda: not self.main_window(pid), 15 if sent < 3 else 30)
                break
            except NeverCame:
                if sent == 3:
                    raise
                print(f"{instance.name}: the close in {code} sent again", flush=True)
        until(f"the page of {instance.name} hidden on a close in {code}",
              lambda: d.execute("return document.visibilityState") == "hidden", 30)
        self.assertEqual(self.program_pid(self.automation_program, data=instance.data), pid,
                         f"{instance.name} ended on a close in {code}")
        faults = []
        if told:
            notice = until(f"the {code} notice of the close", lambda: [
                n for n in instance.notifications()[seen:] if "Solvenby" in n["title"]], 30)[0]
            title, body = notice["title"], notice["body"]
            print(f"The close told in {code}: {title}: {body}", flush=True)
            if title != CLOSED[code][1]:
                faults.append(f"{code}: the close's notice titled {title!r}")
            if code != "en" and (ENGLISH_CLOSED.fullmatch(body) or ENGLISH_SWAP_TIME.search(body)):
                faults.append(f"{code}: the close's notice in English: {body!r}")
            if code in ("ru", "zh-CN"):
                faults += [f"{code}: English in the close's notice {text!r}" for text in (title, body)
                           if LATIN_RUN.search(text)]
        instance.click_tray(CLOSED[code][0])
        until(f"the window of {instance.name} back from the tray in {code}", lambda: self.main_window(pid), 30)
        until(f"the page of {instance.name} shown again in {code}", lambda: d.execute(
            "return [document.documentElement.lang, document.visibilityState, "
            "document.querySelector('main') !== null]") == [code, "visible", True], 30)
        return faults

    def tray_in_every_language(self, instance, d):
        """In each language, while the swap of `instance` is open: its quit
        question, then its window closed to the tray and brought back
        (close_to_tray, told on the first close only); what was wrong.
        Outside English no part of the quit question may be the English
        question's, and the later closes say nothing."""
        faults, asked = [], {}
        closes = len([n for n in instance.notifications() if "Solvenby" in n["title"]])
        for i, code in enumerate(TRAY_ORDER):
            self.set_language(instance, d, code)
            asked[code], wrong = self.quit_question(instance, code)
            faults += wrong + self.close_to_tray(instance, d, code, told=i == 0)
        english = set(asked["en"])
        faults += [f"{code}: the English question's {part!r}" for code, parts in asked.items() if code != "en"
                   for part in parts if part in english]
        told = [n for n in instance.notifications() if "Solvenby" in n["title"]][closes:]
        if len(told) != 1:
            faults.append(f"{len(told)} notices of {len(TRAY_ORDER)} closes, not one: {told}")
        return faults

    def test_a_swap_of_slvb_for_ltc_posted_taken_and_run_to_its_end(self):
        a_instance, a, b_instance, b = self.start_pair()
        self.fund_pair(a, b)
        a_start, b_start = self.slvb_total(a), self.slvb_total(b)

        # A's offer far above its balance: refused before the posting fee,
        # with what it can spend named.
        self.open_post_form(a)
        self.submit_offer(a, "1000000")
        refusal = a.text(a.one(f'{POST_FORM}//*[@role="alert"]', "the refusal of the offer", seconds=60))
        self.shoot("a-too-big", a)
        self.assertIsNone(self.window(POST_TITLE))
        self.assertRegex(refusal, r"can spend \d+(\.\d+)? SLVB now", refusal)
        self.assertIn("Nothing was paid", refusal)

        # The one A can fund, approved in the posting dialog and posted once
        # its fee is in a block, with its terms in full.
        fee = self.post_offer(a)

        # B takes it from the board.
        self.take_offer(b)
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
        self.start_taken(b)
        # B stops before its lock goes out, and comes back with nothing of
        # its Litecoin wallet's fee estimate: its lock still pays the rate
        # it approved.
        self.restart(b_instance, b)

        # A is told at once, with the time left to confirm.
        told = until("A's notice of the accept",
                     lambda: [n for n in a_instance.notifications() if "accepted your swap offer" in n["title"]], 120)
        self.assertRegex(told[0]["body"], r"lapses in (about )?\d+ (minutes?|seconds?)", told)
        # Among the page's notices too.
        a.click(a.one('//nav[contains(@class, "sidebar")]//button[starts-with(normalize-space(.), "Notifications")]'))
        a.one('//*[contains(text(), "Someone accepted your swap offer")]', "the page's notice of the accept",
              seconds=60)
        self.shoot("a-notices", a)
        lapses = self.open_accept(a)
        self.assertRegex(lapses[0], r"It lapses in (about )?\d+ (minutes?|seconds?)", lapses)
        self.shoot("a-accepted", a)
        confirming = self.open_confirmation(a)
        self.assertEqual(self.row(a, "swap-confirm", "You give"), f"{GIVE_SLVB} SLVB")
        self.assertEqual(self.row(a, "swap-confirm", "You get"), f"{GET_LTC} LTC")
        self.assertIn("Network fees", confirming)
        mine = re.search(r"locking your SLVB costs a network fee of about (0\.\d+) SLVB, on top of what you give, "
                         r"and collecting their LTC costs about (0\.\d+) LTC, which comes out of the LTC you "
                         r"receive\.", self.row(a, "swap-confirm", "Network fees"))
        self.assertTrue(mine, confirming)
        print(f"A's confirmation: locking about {mine[1]} SLVB, collecting about {mine[2]} LTC", flush=True)
        self.check_sentences(a, "A's confirmation")
        self.lock_offer(a)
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

        # Quitting A from its tray while the swap is open asks first, in the
        # page's language; kept running, A and its swap go on. Closing its
        # window hides it to the tray, told once in the language, and the
        # tray brings it back.
        asked = time.monotonic()
        self.assertEqual(self.tray_in_every_language(a_instance, a), [])
        self.set_language(a_instance, a, "en")
        print(f"A's quit question and close read in five languages in {time.monotonic() - asked:.0f} s", flush=True)
        self.assertTrue(self.program_pid(self.automation_program, data=a_instance.data), "A quit")
        a.click(a.one(button("Home")))
        a.one(heading("Home"))
        until("the swap still on A's Home after its quit questions",
              lambda: any(f"{GIVE_SLVB} SLVB for {GET_LTC} LTC" in t for t in self.look(a, running)), 60)

        # B's lock, once A's is final, pays about the figure B approved (at
        # the rate of the moment after its restart it would pay ten times it).
        end = time.monotonic() + 120
        while not self.litecoind.ask("getrawmempool"):
            self.assertLess(time.monotonic(), end, "B never locked")
            self.node.ask("generate 1")
            time.sleep(1)
        b_lock = self.litecoind.ask("getrawmempool")
        self.assertEqual(len(b_lock), 1, b_lock)
        paid = sats(str(self.litecoind.ask("getmempoolentry", b_lock[0])["fees"]["base"]))
        approved = sats(fees[1])
        print(f"B's lock paid {paid} sat for the {approved} approved", flush=True)
        self.assertLessEqual(abs(paid - approved), max(10, approved // 20), (paid, approved))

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

        # B back with its swap done and still followed: while its Litecoin
        # wallet reads up to the tip nothing is said of the swap again.
        told_before = len(b_instance.notifications())
        self.restart(b_instance, b)
        self.open_progress(b)
        until("B's swap done again", lambda: b.find(ended), 120)
        time.sleep(20)
        again = b_instance.notifications()[told_before:]
        alarms = ("A swap is going again", "Swap ended badly", "Swap ended", "A swap needs attention", "Swap done")
        self.assertFalse([n for n in again if n["title"] in alarms], again)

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
