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
from chat_pages import MESSAGE_BOX, SENT, WAITING, ChatPages, chat_item  # noqa: E402
from program_driver import ELEMENT, SIDEBAR_CHAT, ProgramTestCase, button, field, heading, until  # noqa: E402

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


class ChatEndToEndTest(ChatPages, ProgramTestCase):
    test_node_program = TEST_NODE
    # The test node keeps a relay store; a stamp of few bits keeps posting quick.
    test_node_args = ("relay", "2")
    folder_prefix = "solvenby-chat-e2e-"
    shots_folder = SHOTS
    shot_prefix = "chat-e2e-"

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
        self.use_invite(b, link)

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
