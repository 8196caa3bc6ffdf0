"""The steps of a swap of SLVB for Litecoin between two program instances,
as their users take them, for the swap end-to-end tests
(components/shell/tests/swap*_e2e_test.py).

SwapTestCase is a ProgramTestCase whose test node keeps the chat relay
store the swap board goes through, whose instances' buses have a desktop's
notification server, and whose peers are litecoind and the price host
(coin_peers.py). Its first instance, A, makes the offer (it gives SLVB and
locks first); the second, B, takes it and locks LTC.
"""

import os
import re
import signal
from decimal import Decimal

from coin_peers import start_litecoin_peers
from program_driver import ProgramTestCase, button, heading, until

PASSWORD = "correct horse battery"

# A's offer: every decimal of the SLVB amount must show wherever it does.
GIVE_SLVB, GET_LTC = "1.2345", "0.4"
POST_TITLE = "Post this swap offer"
START_TITLE = "Start this swap"

SIDEBAR_SWAP = '//nav[contains(@class, "sidebar")]//button[@data-tab="swap"]'
POST_FORM = '//form[contains(@class, "swap-post")]'
OWN_OFFER = '//section[contains(@class, "own-offer")]'
PROGRESS = '//div[contains(@class, "swap-progress")]'
# The sentence a progress view says where the swap stands.
STANDS = f'{PROGRESS}//p[span[contains(@class, "badge")]]'


def sats(text):
    return round(Decimal(text) * 10**8)


def coins(units):
    """An amount in whole coins with every decimal it has and no more."""
    return format((Decimal(units) / 10**8).normalize(), "f")


class SwapTestCase(ProgramTestCase):
    # The swap board goes through the chat relays: the test node keeps a
    # relay store, with a stamp of few bits.
    test_node_args = ("relay", "2")
    desktop_services = True
    automation_program = ""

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

    def stands(self, d):
        """Where the swap in the progress view of `d` stands, as it says."""
        return " ".join(self.look(d, STANDS))

    def restart(self, instance, d):
        """The program of `instance`, whose page is `d`, killed (SIGKILL)
        and started again, its wallet unlocked."""
        program = self.automation_program
        pid = until(f"{instance.name}'s program", lambda: self.program_pid(program, data=instance.data), 30)
        os.kill(pid, signal.SIGKILL)
        until(f"{instance.name}'s program gone", lambda: not self.program_pid(program, data=instance.data), 30)
        d.end()
        d.start(self.capabilities(program))
        d.one(heading("Welcome back"), seconds=180)
        self.unlock_wallet(PASSWORD, driver=d)

    def mine_both(self, blocks=1):
        self.node.ask(f"generate {blocks}")
        self.litecoind.mine(blocks)

    def start_pair(self):
        """A and B each with a new wallet and chat over the test node's
        relay; A's instance and page, B's instance and page."""
        a_instance = self.instances[0]
        a = self.driver
        b_instance = self.add_instance("b")
        b = b_instance.driver
        for d in (a, b):
            d.start(self.capabilities(self.automation_program))
            d.one(heading("Welcome to Solvenby"), seconds=180)
            self.create_wallet(PASSWORD, driver=d)
        self.set_up_chat(a, "Ana")
        self.set_up_chat(b, "Ben")
        return a_instance, a, b_instance, b

    def fund_pair(self, a, b):
        """SLVB for A, mined to it, and a block for B's clock; 1 LTC for B,
        paid by litecoind and confirmed."""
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

    def open_post_form(self, a):
        """A's Swap tab at the post form, LTC chosen as what it wants."""
        self.open_swap(a)
        until("the board available", lambda: a.enabled(a.one(button("Post an offer"))), 180)
        a.click(a.one(button("Post an offer")))
        a.click(a.one(f'{POST_FORM}//label[contains(@class, "check")][normalize-space(.)="LTC"]//input'))

    def submit_offer(self, d, slvb):
        """The post form filled with `slvb` for GET_LTC and submitted."""
        give = d.one(f'{POST_FORM}//label[starts-with(normalize-space(.), "I\'ll give")]//input')
        want = d.one(f'{POST_FORM}//label[starts-with(normalize-space(.), "I want")]//input')
        d.replace(give, slvb)
        d.replace(want, GET_LTC)
        submit = d.one(f'{POST_FORM}//button[@type="submit"]')
        until("the post button ready", lambda: d.enabled(submit), 120)
        d.click(submit)

    def post_offer(self, a):
        """From the post form: A's offer of GIVE_SLVB for GET_LTC approved
        in the posting dialog and on the board once its fee is in a block;
        the posting fee the form named, in units."""
        fee = sats(re.search(r"Posting costs ([0-9.]+) SLVB",
                             a.text(a.one(f'{POST_FORM}//p[starts-with(normalize-space(.), "Posting costs")]'))).group(1))
        self.submit_offer(a, GIVE_SLVB)
        self.approve_in_dialog(os.path.join(self.shots_folder, f"{self.shot_prefix}post-approval.png"),
                               title=POST_TITLE)
        until("A's own offer paying its fee",
              lambda: any("Paying the posting fee" in t for t in self.look(a, OWN_OFFER)), 120)
        self.node.ask("generate 1")
        terms = f"You give {GIVE_SLVB} SLVB and get {GET_LTC} LTC"
        until("A's offer posted", lambda: any(terms in t and "No one has accepted it yet." in t
                                               for t in self.look(a, OWN_OFFER)), 180)
        self.shoot("a-posted", a)
        return fee

    def take_offer(self, b):
        """B's review of A's offer, opened from its board."""
        self.open_swap(b)
        until("the board available at B", lambda: b.enabled(b.one(button("Browse offers"))), 180)
        b.click(b.one(button("Browse offers")))
        accept = f'//button[@aria-label="Accept: get {GIVE_SLVB} SLVB"]'

        def offered():
            found = b.find(accept)
            return found and b.enabled(found[0]) and found[0]

        b.click(until("A's offer on B's board, open to accept", offered, 240))
        b.one('//div[contains(@class, "swap-review")]')

    def start_taken(self, b):
        """From B's review: the swap started, approved in its dialog."""
        b.click(b.one(button("Confirm and start swap")))
        self.approve_in_dialog(os.path.join(self.shots_folder, f"{self.shot_prefix}b-start-approval.png"),
                               title=START_TITLE)
        b.one(PROGRESS, "B's swap under way", seconds=120)

    def open_accept(self, a):
        """A's Swap tab once B's accept is there; the accepts' lines."""
        self.open_swap(a)
        confirm = f'{OWN_OFFER}//button[normalize-space(.)="Confirm"]'
        until("the accept at A", lambda: a.find(confirm), 120)
        return self.look(a, f'{OWN_OFFER}//ul[contains(@class, "accepts")]/li')

    def open_confirmation(self, a):
        """From the accept: A's confirmation of the swap, its text."""
        a.click(a.one(f'{OWN_OFFER}//button[normalize-space(.)="Confirm"]'))
        return a.text(a.one('//div[contains(@class, "swap-confirm")]'))

    def lock_offer(self, a):
        """From A's confirmation: its SLVB locked, approved in its dialog."""
        a.click(a.one(button(f"Confirm and lock {GIVE_SLVB} SLVB")))
        self.approve_in_dialog(os.path.join(self.shots_folder, f"{self.shot_prefix}a-start-approval.png"),
                               title=START_TITLE)
        a.one(PROGRESS, "A's swap under way", seconds=120)
