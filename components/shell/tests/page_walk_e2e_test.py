#!/usr/bin/env python3
"""The page in the program's own web engine, end to end.

The page tests run the page in Chromium; users meet it in the program's
WebKitGTK, whose script engine differs (its Intl date formats among them).
Here the real program is walked as they meet it: Xvfb and a session bus are
started as in wallet_e2e_test.py, WebKitWebDriver starts solvenby_automation
on regtest, and the wallet's history holds rows of three days:

  - 2011: Bitcoin on (SOLVENBY_BTC=1), its peer the scripted Bitcoin peer
    (solvenby_test_btc_peer), whose blocks are dated 2011;
  - yesterday: Litecoin on (SOLVENBY_LTC=1), its peer litecoind on regtest
    with its clock set a day back (setmocktime) while it mines the payment;
  - today: the own coin, mined by the test node, enough blocks that Home's
    activity folds its rows behind "Show all".

Solana, Ethereum (with its USDC) and Monero are on as well, but no server of
theirs is started: their pages are walked as a new user meets them on
turning them on, before anything of theirs is found.

Then, in each of the five languages: Home, the whole history (Home's
activity with all its rows shown), every coin's page Home lists, Send and
receive (both tabs), Chat, Earn, Mine, Swap and Settings, each with the
page's root still drawn and no page error (a collector of window errors,
unhandled rejections and console.error, put in by the driver after each
load, since the driver cannot run a script before the page's own), and no
line the language's texts left out: an English sentence on a Russian or
Chinese page, one of the same screen's English sentences on a Spanish or
Portuguese page, a variable's name or an id of the page's; the program runs
with a desktop's tray host, whose menu the program relabels in each
language as the page names it. In each language too, a payment of the own
coin is asked for and its GTK approval dialog read as a screen reader reads
it, through the session's accessibility bus: its title, paragraphs and
buttons in the page's language (none of them the English dialog's), then
cancelled there, the page's word on the no in the language as well; nothing
asked for is sent. Then a thrown error planted in
one screen (Intl.DateTimeFormat made to throw, then a coin's page opened)
shows that screen's failure panel while the sidebar keeps working, and
killing the page's process (WebKitWebProcess) loads the page again, the
loss written to the crash log and diag.log. The program's stderr has no
"invalid option" line of the engine.

Which engine each check depends on is said where it is made. Every wait
has a deadline; every process is killed when the test ends, however it
ends.

Usage: page_walk_e2e_test.py AUTOMATION_PROGRAM TEST_NODE BTC_PEER SHOTS_FOLDER
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_driver import ELEMENT, NeverCame, ProgramTestCase, coin_page, until  # noqa: E402
from addresses import slvb_address  # noqa: E402
from coin_peers import Litecoind  # noqa: E402
from owned_port import HeldPort  # noqa: E402
from scripted_btc_peer import BitcoinPeer  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, BTC_PEER, SHOTS = sys.argv[1:5] if len(sys.argv) >= 5 else ("", "", "", "")
PASSWORD = "correct horse battery"
LANGUAGES = ["en", "es", "pt-BR", "ru", "zh-CN"]
# The tray menu's entries (the separator left out) with no mining, in each
# language: the program relabels them once the page names its language.
TRAY_MENU = {
    "en": ["Not mining", "Stop mining", "Open Solvenby", "Quit Solvenby"],
    "es": ["Sin minar", "Detener la minería", "Abrir Solvenby", "Salir de Solvenby"],
    "pt-BR": ["Sem minerar", "Parar de minerar", "Abrir o Solvenby", "Sair do Solvenby"],
    "ru": ["Майнинг выключен", "Остановить майнинг", "Открыть Solvenby", "Выйти из Solvenby"],
    "zh-CN": ["未在挖矿", "停止挖矿", "打开 Solvenby", "退出 Solvenby"],
}
DAY = 86_400
# The approval dialog of a payment of the own coin, and its cancelling
# button, in each language: the shell words them from its own tables.
APPROVAL_TITLE = {"en": "Approve this payment", "es": "Aprueba este pago", "pt-BR": "Aprove este pagamento",
                  "ru": "Подтвердите этот платёж", "zh-CN": "批准这笔付款"}
CANCEL = {"en": "Cancel", "es": "Cancelar", "pt-BR": "Cancelar", "ru": "Отмена", "zh-CN": "取消"}

# The page's faults as they happen: window errors, unhandled rejections and
# console.error, kept in the page's window until the test takes them. Put in
# once per document.
COLLECTOR = r"""
if (!window.__walkFaults) {
  window.__walkFaults = [];
  const keep = (what) => window.__walkFaults.push(String(what).slice(0, 2000));
  // The engine's stacks do not start with the message: both are kept.
  const told = (x) => (x && x.stack ? String(x) + "\n" + x.stack : String(x));
  window.addEventListener("error", (e) => keep("error: " + (e.error ? told(e.error) : e.message)));
  window.addEventListener("unhandledrejection", (e) => keep("rejection: " + told(e.reason)));
  const error = console.error;
  console.error = (...args) => { keep("console.error: " + args.map(told).join(" ")); error.apply(console, args); };
}
return true;
"""
# The screen's lines a user reads that the language's texts didn't cover:
# in a language not written in Latin letters, four Latin words in a row (an
# English sentence left in); in every language, a variable's name or a
# made-up id of the page's. The lines of a window other than the page's
# (a dialog's) are checked the same way when given.
LEFT_UNTRANSLATED = r"""
const latin = arguments[0];
const lines = arguments[1] || document.body.innerText.split("\n");
return lines.map((l) => l.trim()).filter((l) =>
  (!latin && /[A-Za-z]{2,}(?: [A-Za-z]{2,}){3,}/.test(l)) || /\bSOLVENBY_[A-Z_]+/.test(l) ||
  /\b[a-z]+-[0-9]+\b/.test(l));
"""
# What a screen shows the same in every language: the names of the coins
# and of the program, and tickers (in capitals: "SLVB", "USDC", "PM").
NAMES = {"Solvenby", "Bitcoin", "Litecoin", "Solana", "Ethereum", "Monero"}
TICKER = re.compile(r"[A-Z]{2,6}")
# A word of letters, with the punctuation around it taken away.
WORD = re.compile(r"[^\W\d_]{2,}(?:['’-][^\W\d_]+)*")
AROUND_WORD = "\"'“”‘’«»()[]{}.,:;!?¿¡…·"


def english_sentence(line):
    """Whether `line`, the same on an English screen and on a Spanish or
    Portuguese one, is a sentence left in English: two words of letters at
    least once its names, tickers and figures (amounts, dates, numbers,
    addresses: anything with a digit or a sign) are left out. One word
    alone ("Chat", "Staking", "Relay 1") may be the language's own too."""
    words = [w for w in (token.strip(AROUND_WORD) for token in line.split())
             if WORD.fullmatch(w) and w not in NAMES and not TICKER.fullmatch(w)]
    return len(words) >= 2


TAKE_FAULTS = "const f = window.__walkFaults || ['no collector in this document']; window.__walkFaults = []; return f;"
ROOT_DRAWN = "const r = document.getElementById('root'); return !!r && r.childElementCount > 0;"

SIDEBAR = '//nav[contains(@class, "sidebar")]'

# The send form's parts and its review's send button, by their place (their
# words are the language's).
SEND_FORM = '//main//form[contains(@class, "card")]'
SEND_ADDRESS = f'{SEND_FORM}//label[contains(@class, "field")]/input[contains(@class, "mono")]'
ADDRESS_VALID = f'{SEND_FORM}//*[@data-testid="address-check"][contains(concat(" ", @class, " "), " ok ")]'
SEND_AMOUNT = f'{SEND_FORM}//input[@inputmode="decimal"]'
REVIEW_SEND = f'{SEND_FORM}//button[@type="submit"]'
REVIEW_STEP = '//main//div[contains(@class, "card") and contains(@class, "step")]'
SEND_NOW = f'{REVIEW_STEP}//div[contains(@class, "actions")]/button[contains(@class, "large")]'

# Every date format throws while planted.
PLANT = r"""
const proto = Intl.DateTimeFormat.prototype;
window.__walkFormat = Object.getOwnPropertyDescriptor(proto, "format");
Object.defineProperty(proto, "format", { configurable: true, get() { throw new RangeError("planted by the test"); } });
return true;
"""
UNPLANT = r"""
Object.defineProperty(Intl.DateTimeFormat.prototype, "format", window.__walkFormat);
return true;
"""


def tab(name):
    return f'{SIDEBAR}//ul[contains(@class, "tabs")]//button[@data-tab="{name}"]'


def coin_line(coin):
    return f'//section[contains(@class, "home")]//button[contains(@class, "coin-row") and @data-coin="{coin}"]'


def new_coin_page(coin):
    """The page of a coin with nothing found yet: still starting (a page
    with no coin named on it) or running."""
    return f'//section[contains(@class, "coin-page") and (@data-coin="{coin}" or not(@data-coin))]'


# Home's activity and the button under its rows ("Show all" while folded).
ACTIVITY = '//section[contains(@class, "activity")]/ul[contains(@class, "history")]'
FOLD = f'{ACTIVITY}/following-sibling::button[1]'
# A row dated 2011 and one dated yesterday are both in the whole history.
WHOLE_HISTORY = f'{ACTIVITY}[li[@data-coin="BTC"]][li[@data-coin="LTC"]][count(li) > 10]'


def children(pid):
    """The processes whose parent is `pid`, as (pid, name)."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        if int(parent) == pid and state != "Z":
            out.append((int(entry), name))
    return out


def descendants(pid):
    out = []
    for child in children(pid):
        out.append(child)
        out.extend(descendants(child[0]))
    return out


class PageWalkEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    folder_prefix = "solvenby-walk-e2e-"
    shots_folder = SHOTS
    shot_prefix = "walk-e2e-"
    desktop_services = True
    accessibility = True

    def start_peers(self):
        self.btc = BitcoinPeer(BTC_PEER, self.log)
        self.addCleanup(self.btc.close)
        self.litecoind = Litecoind(os.path.join(self.dir, "litecoind"), self.log)
        self.addCleanup(self.litecoind.close)
        # Litecoin's chain is a day old: its blocks are dated yesterday
        # (each a second after the one before).
        self.yesterday = int(time.time()) - DAY
        self.litecoind.ask("setmocktime", self.yesterday)
        self.litecoind.mine(101)
        # Solana and Ethereum asked only at a loopback port nothing answers;
        # Monero has no such switch and asks its public stagenet nodes, as
        # the Chromium coin page tests do (what they answer, if anything,
        # is not looked at: the page is walked either way).
        # Held for the test's life, so that no other program takes it.
        held = HeldPort()
        self.addCleanup(held.release)
        nobody = f"http://127.0.0.1:{held.port}"
        return {"SOLVENBY_BTC": "1", "SOLVENBY_BTC_PEER": self.btc.address,
                "SOLVENBY_LTC": "1", "SOLVENBY_LTC_PEER": f"127.0.0.1:{self.litecoind.p2p_port}",
                "SOLVENBY_SOL": "1", "SOLVENBY_SOL_RPC": nobody, "SOLVENBY_ETH": "1", "SOLVENBY_ETH_RPC": nobody,
                "SOLVENBY_XMR": "1"}

    # ---- The page through the driver ----
    def script(self, source, seconds=60):
        return self.driver.s("POST", "/execute/sync", {"script": source, "args": []}, seconds=seconds)

    def collect(self):
        """Puts the fault collector into the page's document once it is drawn."""
        until("the page drawn", lambda: self.script(ROOT_DRAWN), 120)
        self.script(COLLECTOR)

    def check_screen(self, name, code="en"):
        """The screen `name` still drawn, with no fault since the last check
        (WebKitGTK: what the page's script engine threw in it) and no line
        left untranslated in language `code`: in Spanish and Portuguese,
        none of its English sentences (english_left)."""
        where = f"{code} {name}"
        drawn = self.script(ROOT_DRAWN)
        faults = self.script(TAKE_FAULTS)
        left = self.driver.execute(LEFT_UNTRANSLATED, code in ("en", "es", "pt-BR")) if drawn else []
        if drawn:
            left += self.english_left(name, code, self.script("return document.body.innerText;").split("\n"))
        if not drawn or faults or left:
            self.shoot(f"fault-{where}")
        return [f"{where}: the window is blank (the page's root is empty)"] * (not drawn) + \
            [f"{where}: {fault}" for fault in faults] + [f"{where}: not in the page's language: {line}" for line in left]

    def english_left(self, name, code, lines):
        """The lines of the screen `name` in language `code` that are its
        English lines: kept from the English walk, which comes first, and
        in Spanish and Portuguese, whose letters are English's, the
        sentences among them that came back (english_sentence)."""
        lines = {line.strip() for line in lines if line.strip()}
        if code == "en":
            self.english_lines[name] = lines
            return []
        if code not in ("es", "pt-BR"):
            return []
        return sorted(line for line in lines & self.english_lines.get(name, set()) if english_sentence(line))

    def home_figures(self, where):
        """Home's figures that read as the user's or as nobody's when they
        are neither: the network's pool named as the network's, a lane with
        blocks in the last hundred never "Nobody mining yet", and the chart
        drawn or saying why not."""
        shown = self.script("return document.body.innerText;")
        faults = [f"{where}: {m.group(0)!r}" for m in
                  re.finditer(r"(?<!Network's )Liquidity pool|Nobody mining yet · [1-9][0-9]* of the last", shown)]
        drawn = self.script("""
            const chart = document.querySelector('[data-testid="balance-chart"]');
            if (!chart) return "no chart";
            if (chart.querySelector('[data-testid="chart-not-yet"]')) return "";
            const paths = Array.from(chart.querySelectorAll('svg path')).filter(p => (p.getAttribute('d') || '').length > 2);
            return paths.length ? "" : "an empty chart";""")
        if drawn:
            faults.append(f"{where}: {drawn}")
        return faults

    def trade_figures(self, where, code):
        """Trade's figures each on one line, and each with the language's
        own decimal sign."""
        cells = self.script("""
            return Array.from(document.querySelectorAll('main td.num')).map(cell => {
              const range = document.createRange();
              range.selectNodeContents(cell);
              const lines = new Set(Array.from(range.getClientRects()).map(r => Math.round(r.top)));
              return [cell.textContent.trim(), lines.size];
            });""")
        if not cells:
            return [f"{where}: no figures"]
        comma = code in ("es", "pt-BR", "ru")
        faults = []
        for text, lines in cells:
            if lines > 1:
                faults.append(f"{where}: the figure {text!r} wraps over {lines} lines")
            # Groups have three digits; one or two after a sign make it a
            # decimal sign, which must be the language's own.
            other = r"\d\.\d{1,2}(?!\d)" if comma else r"\d,\d{1,2}(?!\d)"
            if re.search(other, text):
                faults.append(f"{where}: the figure {text!r} has the other language's decimal sign")
        return faults

    def click(self, xpath, what):
        d = self.driver
        until(what, lambda: d.click(d.one(xpath, what, seconds=60)) or True, 60)

    def open_coin(self, coin, page=None):
        """Opens `coin`'s page from its line on Home; `page` where it is
        (the coin's own page unless said)."""
        d = self.driver
        self.click(tab("home"), "Home in the sidebar")
        page = page or coin_page(coin)

        def opened():
            # Home's lines move while its polls fill them in: clicked again
            # until the page is open.
            if not d.find(page):
                lines = d.find(coin_line(coin))
                if lines:
                    d.click(lines[0])
            return d.find(page)

        until(f"{coin}'s page", opened, 120, every=1)

    def rows(self, coin):
        """The texts of `coin`'s rows in Home's activity (the own coin's
        rows are buttons that open the payment)."""
        row = "li[button[@data-txid]]" if coin == "SLVB" else f'li[@data-coin="{coin}"]'
        return [self.driver.text(e) for e in self.driver.find(f'//ul[contains(@class, "history")]/{row}')]

    def when(self, coin):
        """The times shown on `coin`'s rows in Home's activity."""
        row = "li[button[@data-txid]]" if coin == "SLVB" else f'li[@data-coin="{coin}"]'
        return [self.driver.text(e) for e in
                self.driver.find(f'//ul[contains(@class, "history")]/{row}//*[contains(@class, "when")]')]

    def screen(self):
        """How many colours the whole screen shows now, and a digest of its
        pixels."""
        picture = os.path.join(self.dir, "screen.png")
        subprocess.run(["import", "-display", self.display.name, "-window", "root", picture], timeout=30, check=True,
                       stdout=self.log, stderr=self.log)
        colours, digest = subprocess.run(["identify", "-format", "%k %#", picture], capture_output=True, text=True,
                                         timeout=30, check=True).stdout.split()
        return int(colours), digest

    def diag_lines(self):
        try:
            with open(os.path.join(self.data, "regtest", "diag.log")) as f:
                return f.readlines()
        except FileNotFoundError:
            return []

    # ---- The wallet's three days ----
    def fund(self):
        d = self.driver
        # Today: the own coin, mined to the wallet's address.
        own = d.text(self.click_until(
            '//*[@role="group" and @aria-label="What do you want to do?"]//button[normalize-space(.)="Receive"]',
            '//*[@data-testid="receive-address"]', "the wallet's own address")).strip()
        self.assertTrue(own)
        self.node.ask(f"generatetoaddress 1 {own}")

        # 2011: the scripted Bitcoin peer's block paying the wallet.
        self.open_coin("BTC")
        btc = d.text(self.click_until(f'{coin_page("BTC")}//button[normalize-space(.)="Receive BTC"]',
                                      '//*[@data-testid="coin-receive-address"]', "the Bitcoin address", 240)).strip()
        self.assertRegex(btc, r"^bcrt1[02-9ac-hj-np-z]+$")
        self.btc.ask(f"pay {btc} 114999859")

        # Yesterday: litecoind pays, its clock still a day back.
        self.open_coin("LTC")
        d.one('//*[normalize-space(.)="In your wallet (only your keys can move it)"]', "the Litecoin wallet running",
              seconds=180)
        ltc = d.text(self.click_until(f'{coin_page("LTC")}//button[normalize-space(.)="Receive LTC"]',
                                      '//*[@data-testid="coin-receive-address"]', "the Litecoin address")).strip()
        self.assertRegex(ltc, r"^rltc1[02-9ac-hj-np-z]+$")
        self.litecoind.ask("sendtoaddress", ltc, 1.25)
        self.litecoind.mine(6)
        block = self.litecoind.ask("getblock", self.litecoind.ask("getbestblockhash"))
        self.assertLess(block["time"], time.time() - DAY / 2, "litecoind's block is not dated yesterday")

        # Home's activity holds all three. In WebKitGTK a row from an
        # earlier day used to empty the window here (the page's dates).
        self.click(tab("home"), "Home in the sidebar")
        self.collect()
        until("rows of 2011 (BTC), yesterday (LTC) and today (SLVB) in Home's activity",
              lambda: self.rows("BTC") and self.rows("LTC") and self.rows("SLVB") or not self.script(ROOT_DRAWN), 240,
              every=1)
        if self.script(ROOT_DRAWN):
            # The days as the wallet shows them (in English here).
            self.assertTrue(any("2011" in w for w in self.when("BTC")), self.when("BTC"))
            self.assertIn("Yesterday", " ".join(self.when("LTC")))
            self.assertIn("Today", " ".join(self.when("SLVB")))
            # More of today's rows than Home shows at first: the whole
            # history is a screen of its own.
            self.node.ask(f"generatetoaddress 11 {own}")
            until("Home's activity folded behind Show all",
                  lambda: d.find(f'{FOLD}[starts-with(normalize-space(.), "Show all ")]')
                  or not self.script(ROOT_DRAWN), 240, every=1)
        # The mined coins spendable, by blocks of nobody's on top: a payment
        # of them is asked for in each language (to nobody's address, and
        # never approved).
        self.node.ask(f"generatetoaddress 100 {slvb_address(os.urandom(32))}")
        self.payee = slvb_address(os.urandom(32))

    def tray_menu(self):
        tray = self.instances[0].tray()
        return [e["label"] for e in tray["entries"] if not e["separator"]] if tray else None

    def wait_for_tray_in(self, code):
        """The tray menu relabelled in language `code`."""
        until(f"the tray menu in {code}", lambda: self.tray_menu() == TRAY_MENU[code], 30, every=0.5)

    def walk(self, code):
        """Every screen of the walk in language `code`; the faults found. A
        blank window ends the language's walk (nothing is left to click)."""
        d = self.driver
        self.script(f"localStorage.setItem('solvenby.language', {code!r}); location.reload(); return true;")
        until(f"the page in {code}", lambda: self.script("return document.documentElement.lang") == code, 120)
        self.collect()
        self.wait_for_tray_in(code)

        def home():
            self.click(tab("home"), "Home in the sidebar")
            d.one(f'//section[contains(@class, "home")]{ACTIVITY}/li', "Home's activity", seconds=60)

        def history():
            # Home's activity with all its rows: 2011's and yesterday's
            # below the fold among them.
            self.click(tab("home"), "Home in the sidebar")
            self.click_until(FOLD, WHOLE_HISTORY, "the whole history", 60)

        def coin(name):
            def open_it():
                self.open_coin(name)
                d.one(f'{coin_page(name)}//ul[contains(@class, "coin-history")]/li', f"{name}'s history", seconds=60)
            return open_it

        def new_coin(line, page):
            # USDC's line opens Ethereum's page, where both are.
            def open_it():
                self.open_coin(line, new_coin_page(page))
                d.one(f'{new_coin_page(page)}/h1', f"{page}'s page heading", seconds=60)
            return open_it

        def send_tab(i):
            def open_it():
                self.click(tab("send"), "Send and receive in the sidebar")
                self.click(f'(//main//button[@role="tab"])[{i}]', "the tab")
                d.one(f'(//main//button[@role="tab"])[{i}][@aria-selected="true"]', "the tab open", seconds=60)
            return open_it

        def chat():
            self.click(tab("chat"), "Chat in the sidebar")
            d.one('//main//h1', "Chat's heading", seconds=60)

        def section(name):
            def open_it():
                self.click(tab(name), f"{name} in the sidebar")
                d.one(f'{tab(name)}[@aria-current="page"]', f"{name} open", seconds=60)
                d.one('//main//h1', f"{name}'s heading", seconds=60)
            return open_it

        def settings():
            # Notifications, then Settings, under the sections.
            self.click(f'{SIDEBAR}//ul[contains(@class, "tabs")]/following-sibling::button[2]', "Settings in the sidebar")
            d.one(f'{SIDEBAR}//button[@aria-current="page"][not(@data-tab)]', "Settings open", seconds=60)
            d.one('//main//h1', "Settings' heading", seconds=60)

        faults = []
        for name, shot, open_it in (("Home", "home", home), ("the whole history", "history", history),
                                    ("Bitcoin's page", "btc", coin("BTC")), ("Litecoin's page", "ltc", coin("LTC")),
                                    ("Solana's page", "sol", new_coin("SOL", "SOL")),
                                    ("Ethereum's page", "eth", new_coin("ETH", "ETH")),
                                    ("USDC's page", "usdc", new_coin("USDC", "ETH")),
                                    ("Monero's page", "xmr", new_coin("XMR", "XMR")), ("Send", "send", send_tab(1)),
                                    ("Receive", "receive", send_tab(2)), ("Chat", "chat", chat),
                                    ("Earn", "earn", section("stake")), ("Mine", "mine", section("mine")),
                                    ("Swap", "swap", section("swap")), ("Trade", "trade", section("trade")),
                                    ("Settings", "settings", settings)):
            where = f"{code} {name}"
            try:
                open_it()
            except NeverCame as e:
                faults.append(f"{where}: {e}")
            self.shoot(f"{code}-{shot}")
            found = self.check_screen(name, code)
            if name == "Trade":
                found += self.trade_figures(where, code)
            if name == "Home" and code == "en":
                found += self.home_figures(where)
            if name == "Swap" and code == "en":
                # A swap takes minutes to hours: nothing calls it instant.
                told = self.driver.text(self.driver.one(f'{tab("swap")}//*[contains(@class, "purpose")]', "Swap's purpose"))
                if told != "Convert one coin for another" or self.driver.find('//*[contains(., "Instantly")]'):
                    found.append(f"{where}: the sidebar says of swaps {told!r}")
            faults += found
            if any("blank" in f for f in found):
                return faults
        return faults + self.approval(code)

    def approval(self, code):
        """The approval dialog of a payment of the own coin in language
        `code`, read through the accessibility bus as a screen reader reads
        it, then cancelled there; the faults found in it and on the page
        after. Its title, paragraphs and buttons are checked as the screens
        are, and in a language other than English none of them may be the
        English dialog's."""
        d = self.driver
        where = f"{code} the approval dialog"
        try:
            self.click(tab("send"), "Send and receive in the sidebar")
            self.click('(//main//button[@role="tab"])[1]', "the Send tab")
            d.replace(d.one(SEND_ADDRESS, "the send form's address box", seconds=60), self.payee)
            d.one(ADDRESS_VALID, "the address found valid", seconds=60)
            d.replace(d.one(SEND_AMOUNT, "the send form's amount box"), "1")
            # The wallet is not ready to send until its node has caught up.
            self.click_until(REVIEW_SEND, SEND_NOW, "the send's review", 180)

            def asked():
                # After a no the wallet opens no new approval for a while
                # (5 s, then twice as long after each no in a row, 20 s at
                # most), saying so under the button: pressed again until the
                # dialog is read. The button is disabled while a press is
                # answered, a refusal as well as the dialog's question, so a
                # disabled button alone doesn't say a dialog is coming.
                # Pressed in the page: the refusal's line moves the buttons,
                # and a click aimed at the button as it was can land on "go
                # back" beside it.
                buttons = d.find(SEND_NOW)
                if buttons and d.enabled(buttons[0]):
                    d.execute("arguments[0].click(); return true;", {ELEMENT: buttons[0]})
                try:
                    return self.read_dialog(APPROVAL_TITLE[code], 5, press=CANCEL[code])
                except NeverCame as e:
                    last_look[:] = [str(e)]
                    return None

            last_look = []
            try:
                shown = until("the approval dialog read", asked, 90, every=0.5)
            except NeverCame as e:
                raise NeverCame(f"{e}; the last look: {last_look[0] if last_look else 'none'}") from None
            until("the review given back after the no",
                  lambda: d.find(SEND_NOW) and d.enabled(d.find(SEND_NOW)[0]), 60)
        except NeverCame as e:
            self.shoot(f"fault-{code}-approval")
            return [f"{where}: {e}"]
        self.shoot(f"{code}-approval-cancelled")
        paragraphs = [p for text in shown["texts"] for p in text.split("\n\n")]
        parts = [shown["title"], *paragraphs, *shown["buttons"]]
        faults = [f"{where}: not in the page's language: {line}" for line in
                  d.execute(LEFT_UNTRANSLATED, code in ("en", "es", "pt-BR"),
                            [line for part in parts for line in part.split("\n")])]
        if len(paragraphs) < 2 or len(shown["buttons"]) != 2:
            faults.append(f"{where}: not a payment's question: {shown}")
        if code == "en":
            self.english_dialog = set(parts)
        else:
            faults += [f"{where}: the English dialog's: {part!r}" for part in parts if part in self.english_dialog]
        # What the page says of the payment not approved.
        return faults + self.check_screen("the review after the dialog's no", code)

    def whole_history_txids(self):
        """The own coin's payments in the whole history, by txid."""
        d = self.driver
        self.click(tab("home"), "Home in the sidebar")
        self.click_until(FOLD, WHOLE_HISTORY, "the whole history", 60)
        return until("the history read", lambda: ([
            d.s("GET", f"/element/{e}/attribute/data-txid")
            for e in d.find(f'{ACTIVITY}/li/button[@data-txid]')],), 30)[0]

    def test_every_screen_with_rows_of_three_days_in_every_language_in_the_programs_engine(self):
        d = self.driver
        d.start(self.capabilities(AUTOMATION_PROGRAM))
        d.one('//*[self::h1 or self::h2][normalize-space(.)="Welcome to Solvenby"]', seconds=180)
        self.create_wallet(PASSWORD)
        self.fund()
        self.shoot("funded")

        txids = self.whole_history_txids()
        self.assertTrue(txids)
        self.english_dialog = set()
        self.english_lines = {}

        # WebKitGTK: the page's dates, numbers and texts in each language;
        # GTK: the approval dialog's, read through the accessibility bus.
        with self.subTest("every screen and the approval dialog in every language"):
            faults = []
            for code in LANGUAGES:
                faults += self.walk(code)
            # What the page itself reported, its errors before the collector
            # came into a document included.
            faults += [f"diag.log: {line.strip()}" for line in self.diag_lines() if "page error" in line]
            self.assertEqual(faults, [], "the page had errors in the program's engine:\n" + "\n".join(faults))

        # Back in English for the rest.
        self.script("localStorage.setItem('solvenby.language', 'en'); location.reload(); return true;")
        until("the page in English", lambda: self.script("return document.documentElement.lang") == "en", 120)
        self.collect()
        self.wait_for_tray_in("en")

        with self.subTest("no payment asked for in the walk was sent"):
            self.assertEqual(self.node.ask("getrawmempool"), [])
            self.assertEqual(self.whole_history_txids(), txids)

        with self.subTest("a thrown error planted in one screen shows its failure panel"):
            # Engine-neutral: the page's own error boundary. The planted
            # fault makes every date format throw (the formatters the page
            # keeps included), as WebKitGTK's dates once did; Home, opened
            # next, shows dates in its activity.
            self.click(tab("chat"), "Chat in the sidebar")
            d.one('//main//h1', "Chat's heading")
            self.script(PLANT)
            self.click(tab("home"), "Home in the sidebar")
            panel = '//main//*[normalize-space(.)="Something went wrong on this screen"]'
            d.one(panel, "the screen's failure panel", seconds=60)
            self.shoot("planted-panel")
            self.assertTrue(d.find('//main//button[normalize-space(.)="Back to Home"]'))
            self.assertTrue(d.find('//main//button[normalize-space(.)="Reload"]'))
            self.assertTrue(d.find(tab("chat")), "the sidebar went with the screen")
            # The fault taken away, the sidebar still opens another section.
            self.script(UNPLANT)
            self.click(tab("chat"), "Chat in the sidebar")
            d.one('//main//h1', "Chat after the failure")
            until("the failure panel gone", lambda: not d.find(panel), 30)
            self.script(TAKE_FAULTS)
            # The page reported its failure, with the screen it was on.
            until("the planted error in diag.log",
                  lambda: any("page error" in line and "planted by the test" in line for line in self.diag_lines()), 60)

        with self.subTest("killing the page's process loads the page again"):
            # WebKitGTK: the engine's page process and its end signal. The
            # driver's session goes with the killed process, so the page
            # drawn again is seen on the screen: far more colours than the
            # one of an empty window, and Home, where a new load starts,
            # in place of the Chat the view showed when its process died.
            self.click(tab("chat"), "Chat in the sidebar")
            d.one('//main//h1', "Chat's heading")
            shown = []

            def settled():
                # Two pictures alike in a row: the view has painted Chat.
                shown.append(self.screen())
                return len(shown) > 1 and shown[-1] == shown[-2] and shown[-1][0] > 100

            until("Chat settled on the screen", settled, 60, every=0.5)
            before = shown[-1][1]
            program = [p for p, name in descendants(self.bus.pid) if name.startswith("solvenby_automa")]
            self.assertEqual(len(program), 1, descendants(self.bus.pid))
            pages = [p for p, name in children(program[0]) if name.startswith("WebKitWebProces")]
            self.assertEqual(len(pages), 1, children(program[0]))
            os.kill(pages[0], signal.SIGKILL)
            until("a new page process",
                  lambda: [p for p, name in children(program[0]) if name.startswith("WebKitWebProces")] not in ([], pages),
                  60)
            seen = []

            def drawn_again():
                # The same picture three times in a row, drawn, and not the
                # Chat the view kept from its dead process.
                seen.append(self.screen())
                last = seen[-3:]
                return len(last) == 3 and last[0] == last[1] == last[2] and last[0][0] > 100 and last[0][1] != before

            until("the page drawn again", drawn_again, 180, every=0.5)
            shutil.copy(os.path.join(self.dir, "screen.png"), os.path.join(self.shots_folder, f"{self.shot_prefix}reloaded.png"))
            self.assertIn("the page's process crashed", self.crash_log_text())
            self.assertIn("the page's process crashed; the page is loaded again", "".join(self.diag_lines()))

        # WebKitGTK: the engine refuses no setting the program gives it.
        self.log.flush()
        with open(os.path.join(self.dir, "log.txt")) as f:
            said = [line for line in f if "invalid option" in line]
        self.assertEqual(said, [], "the web engine refused the program's settings")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
