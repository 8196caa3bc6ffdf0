#!/usr/bin/env python3
"""Two people chatting in the real program, end to end.

Two instances of solvenby_automation, A and B, each with its own data
folder, home, session bus, keyring and WebKitWebDriver (ProgramInstance in
program_driver.py), share one Xvfb and one regtest solvenby_test_node,
which also keeps the chat relay store. Through their pages, as a user
would: each makes a wallet and sets the chat up with the test node as its
relay and a name, B's written right to left. A makes an invite and B pastes
it; each then sees the other confirmed in the list, and both show the same
safety code. Texts go both ways, a Persian word written with a zero-width
non-joiner and an emoji sequence held together by zero-width joiners among
them: each arrives with those characters, and the sender's own copy keeps
them too; an own message shows "Waiting to go" and then "Sent". A makes a
group with B, B joins, and in A's list of the group's members B's name
stands in an isolate of its own beside B's safety code, whose characters
read in order.

Every wait has a deadline and polls the pages; the drivers, the programs,
the buses, the node and the X server are killed when the test ends, however
it ends.

Usage: chat_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from program_driver import SIDEBAR_CHAT, ProgramTestCase, button, field, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"

ANA = "Ana"
# Dana Levi, in Hebrew letters.
DANA = "\u05d3\u05e0\u05d4 \u05dc\u05d5\u05d9"
ZWNJ, ZWJ = "\u200c", "\u200d"
# "I want" in Persian: mi + ZWNJ + khaham, the joiner keeping the two parts
# of the word from joining.
PERSIAN = f"\u0645\u06cc{ZWNJ}\u062e\u0648\u0627\u0647\u0645"
# A family: four people held into one picture by three joiners.
FAMILY = ZWJ.join(["\U0001f469", "\U0001f469", "\U0001f467", "\U0001f466"])
GROUP = "Climbing"

WAITING, SENT = "Waiting to go", "Sent"

# The texts of the open conversation's messages, as the page holds them
# (textContent: every character, the invisible joiners included), each with
# whose it is and its state word.
READ_MESSAGES = """
return [...document.querySelectorAll('.chat-main ol.messages > li')].map((li) => {
  const state = li.querySelector('.message-state');
  const body = li.querySelector('.text');
  return {
    mine: li.classList.contains('mine'),
    text: body ? body.textContent : '',
    state: state ? state.textContent.replace(/^\\s*\\u00b7\\s*/, '') : '',
  };
});
"""

# From now on, every state word the page shows beside the own message whose
# text is arguments[0], in order, without repeats, kept in window.shownStates.
RECORD_STATES = """
const want = arguments[0];
window.shownStates = window.shownStates || {};
const shown = (window.shownStates[want] = []);
const look = () => {
  for (const li of document.querySelectorAll('.chat-main ol.messages > li.mine')) {
    const body = li.querySelector('.text');
    if (!body || body.textContent !== want) continue;
    const state = li.querySelector('.message-state');
    const word = state ? state.textContent.replace(/^\\s*\\u00b7\\s*/, '') : '';
    if (shown[shown.length - 1] !== word) shown.push(word);
  }
};
new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
look();
"""


MESSAGE_BOX = '//label[normalize-space(text())="Message"]//textarea'


# The W3C name of an element reference passed to a script.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
INSERT_TEXT = "arguments[0].focus(); document.execCommand('insertText', false, arguments[1]);"


# Where the page lays out the name (arguments[0]) and each group of digits
# of the code (arguments[1]): {name, groups}, each a box {top, bottom, left, right}.
PLACES = """
const box = (r) => ({ top: Math.round(r.top), bottom: Math.round(r.bottom), left: r.left, right: r.right });
const [name, code] = arguments;
const text = code.firstChild;
const groups = [];
for (const m of text.data.matchAll(/\\S+/g)) {
  const range = document.createRange();
  range.setStart(text, m.index);
  range.setEnd(text, m.index + m[0].length);
  // A group that starts a line has an empty box at the end of the line
  // before it too: the group's own box is its widest.
  const rects = [...range.getClientRects()].sort((x, y) => y.width - x.width);
  groups.push({ group: m[0], ...box(rects[0]) });
}
return { name: box(name.getBoundingClientRect()), groups };
"""


def chat_item(name):
    return f'//button[contains(@class, "chat-item")][.//bdi[.="{name}"]]'


class ChatEndToEndTest(ProgramTestCase):
    test_node_program = TEST_NODE
    # The test node keeps a relay store; a stamp of few bits keeps posting quick.
    test_node_args = ("relay", "2")
    folder_prefix = "solvenby-chat-e2e-"
    shots_folder = SHOTS
    shot_prefix = "chat-e2e-"

    def open_conversation(self, d, name):
        d.click(d.one(chat_item(name), f"{name} in the chat list", 120))
        d.one(f'//h2[.="{name}"]')

    def confirmed(self, d, name):
        """Whether `name` is in the list with no state word (confirmed)."""
        items = d.find(chat_item(name))
        return len(items) == 1 and not d.find('.//*[contains(@class, "tag")]', within=items[0])

    def send(self, d, text):
        """`text` typed into the open conversation's box and sent; the states
        the page shows beside it are recorded from before the send on."""
        box = d.one(MESSAGE_BOX)
        if all(ord(c) <= 0xFFFF for c in text):
            d.type(box, text)
        else:
            # The driver's keys drop what lies beyond the first 65536 code
            # points (the emoji); such a text comes in as an input method or
            # a paste gives it, through the editor.
            d.click(box)
            d.execute(INSERT_TEXT, {ELEMENT: box}, text)
        self.assertEqual(d.value(box), text)
        d.execute(RECORD_STATES, text)
        d.click(d.one(button("Send")))
        until("the box emptied", lambda: d.value(d.one(MESSAGE_BOX)) == "", 60)

    def messages(self, d):
        return d.execute(READ_MESSAGES)

    def arrived(self, d, text, mine):
        return until(f'"{text}" shown',
                     lambda: [m for m in self.messages(d) if m["text"] == text and m["mine"] == mine], 180)[0]

    def states_shown(self, d, text):
        return d.execute("return (window.shownStates || {})[arguments[0]] || null;", text)

    def sent(self, d, text):
        """Waits for the own message `text` to show "Sent"; the states the
        page showed beside it till then."""
        until(f'"{text}" sent', lambda: any(m["mine"] and m["text"] == text and m["state"] == SENT
                                            for m in self.messages(d)), 180)
        return self.states_shown(d, text)

    def safety_code(self, d):
        d.click(d.one(button("Check safety code"), seconds=120))
        return until("the safety code", lambda: d.text(d.one('//*[contains(@class, "safety")]//p[@dir="ltr"]')), 30)

    def test_two_people_meet_by_invite_chat_both_ways_and_share_a_group(self):
        a = self.driver
        b = self.add_instance("b").driver
        for d in (a, b):
            d.start(self.capabilities(AUTOMATION_PROGRAM))
            d.one(heading("Welcome to Solvenby"), seconds=180)
            self.create_wallet(PASSWORD, driver=d)
        self.set_up_chat(a, ANA)
        self.set_up_chat(b, DANA)
        self.shoot("a-set-up", a)
        self.shoot("b-set-up", b)

        # A's invite, pasted by B.
        a.click(a.one(button("+ Add someone")))
        a.click(a.one(button("Make an invite")))
        a.one('//*[@role="img" and @aria-label="QR code of your chat invite"]')
        invite_box = '//label[starts-with(normalize-space(.), "Your invite")]//textarea'
        link = until("the invite", lambda: a.value(a.one(invite_box)))
        self.assertRegex(link, r"^\S+$")
        self.shoot("a-invite", a)
        # A locks the wallet, and with it the chat, before B uses the invite.
        a.click(a.one(button("Lock")))
        a.one(heading("Welcome back"), seconds=60)
        b.click(b.one(button("+ Add someone")))
        b.type(b.one('//label[starts-with(normalize-space(.), "Paste their invite")]//textarea'), link)
        b.click(b.one(button("Connect")))
        b.one('//p[starts-with(normalize-space(.), "Done. They\'ll show as")]', seconds=120)
        b.click(b.one(button("OK")))

        # B writes at once: with A's app not answering, B's message waits;
        # once A opens the wallet again and its app has answered, it goes.
        # Till then B knows A by no name.
        b.one('//h2[.="Someone"]')
        early = f"{PERSIAN}, Ana"
        self.send(b, early)
        self.assertEqual(self.arrived(b, early, True)["state"], WAITING)
        b.one(chat_item("Someone") + '//*[contains(@class, "tag")][normalize-space(.)="Waiting for them"]')
        self.shoot("b-waiting", b)
        self.unlock_wallet(PASSWORD, driver=a)
        a.click(a.one(SIDEBAR_CHAT))
        self.assertEqual(self.sent(b, early), [WAITING, SENT])

        # Each has the other in the list, confirmed; both show the same code.
        until(f"{DANA} confirmed at A", lambda: self.confirmed(a, DANA), 180)
        until(f"{ANA} confirmed at B", lambda: self.confirmed(b, ANA), 180)
        self.open_conversation(a, DANA)
        code = self.safety_code(a)
        self.assertRegex(code, r"\d")
        self.assertEqual(self.safety_code(b), code)
        self.shoot("a-safety-code", a)
        self.shoot("b-safety-code", b)

        # Texts both ways, the joiners of each kept on both sides.
        self.assertEqual(self.arrived(a, early, False)["text"], early)
        to_b = f"{PERSIAN} {FAMILY}"
        self.send(a, to_b)
        shown = self.sent(a, to_b)
        # A round may post it before the page first shows it waiting.
        self.assertIn(shown, ([WAITING, SENT], [SENT]))
        self.assertEqual(self.arrived(b, to_b, False)["text"], to_b)
        to_a = f"{FAMILY} see you at noon"
        self.send(b, to_a)
        self.assertIn(self.sent(b, to_a), ([WAITING, SENT], [SENT]))
        self.assertEqual(self.arrived(a, to_a, False)["text"], to_a)
        for d, mine, theirs in ((a, [to_b], [early, to_a]), (b, [early, to_a], [to_b])):
            got = self.messages(d)
            self.assertEqual([m["text"] for m in got if m["mine"]], mine)
            self.assertEqual([m["text"] for m in got if not m["mine"]], theirs)
            self.assertTrue(all(m["state"] == SENT for m in got if m["mine"]), got)
            self.assertTrue(all(m["state"] == "" for m in got if not m["mine"]), got)
        self.assertIn(ZWNJ, to_b)
        self.assertEqual(to_a.count(ZWJ), 3)
        self.shoot("a-conversation", a)
        self.shoot("b-conversation", b)

        # A's group with B; B joins from the invite the relay brings.
        a.click(a.one(button("+ New group")))
        a.type(a.one(field("Group name")), GROUP)
        a.click(a.one(f'//label[contains(@class, "check")][normalize-space(.)="{DANA}"]//input'))
        a.click(a.one(button("Create group")))
        a.one(f'//h2[.="{GROUP}"]', seconds=60)
        asked = f"{ANA} asked you into the group {GROUP}."
        b.one(f'//li[contains(@class, "group-invite")][starts-with(normalize-space(.), "{asked}")]', seconds=180)
        b.click(b.one('//li[contains(@class, "group-invite")]' + button("Join")))
        b.click(b.one(chat_item(GROUP)))
        until("B in the group", lambda: b.find(f'//h2[.="{GROUP}"]') and b.find(MESSAGE_BOX), 180)

        # In A's member list, B's name in its own isolate beside B's code.
        def member():
            for li in a.find(f'//ul[@aria-label="Members"]/li[.//bdi[.="{DANA}"]]'):
                codes = a.find('.//span[contains(@class, "safety-code")]', within=li)
                if codes and a.text(codes[0]) and not a.find('.//*[normalize-space(.)="not connected yet"]', within=li):
                    return li, codes[0]
            return None

        li, code_span = until(f"{DANA} with a code among the group's members", member, 180)
        self.assertEqual(a.text(code_span), code)
        self.assertEqual(a.s("GET", f"/element/{code_span}/attribute/dir"), "ltr")
        name = a.find(".//bdi", within=li)[0]
        self.assertEqual(a.css(name, "unicode-bidi"), "isolate")
        line = a.text(li)
        self.assertIn(DANA, line)
        self.assertIn(code, line)
        self.assertLess(line.index(DANA), line.index(code))
        # As laid out: the name first, then the code's groups in reading
        # order, line by line and left to right in each line.
        places = a.execute(PLACES, {ELEMENT: name}, {ELEMENT: code_span})
        groups = places["groups"]
        self.assertEqual(" ".join(g["group"] for g in groups), " ".join(code.split()))
        self.assertEqual(sorted(groups, key=lambda g: (g["top"], g["left"])), groups)
        named, first = places["name"], groups[0]
        self.assertTrue(first["top"] >= named["bottom"] or named["right"] <= first["left"], places)
        self.shoot("a-group-members", a)
        self.shoot("b-group", b)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
