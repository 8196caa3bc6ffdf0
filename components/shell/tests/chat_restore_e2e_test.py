#!/usr/bin/env python3
"""A chat brought back on another computer, in the real program, end to end.

Three instances of solvenby_automation on one Xvfb and one regtest
solvenby_test_node, which keeps the chat relay store too (ProgramInstance in
program_driver.py). A and B make wallets, meet by invite, text both ways and
share a group. A's wallet is then restored from its recovery words into A2,
whose Chat page says, before, what bringing the chats back brings and what
it can't, and after, what came back: B and the group, and none of the
earlier messages; A2 confirms who is in the group, which then links up
again while the old A still runs. A2 and B text both ways, directly and in
the group. The old A, opened again, is told its chat was brought back on another
device; B's messages went to A2, not to A, and what A sends then is not lost
without a word. On opening Chat at the window's first size, the first
conversation is in view.

Every wait has a deadline and polls the pages; the drivers, the programs,
the buses, the node and the X server are killed when the test ends, however
it ends.

Usage: chat_restore_e2e_test.py AUTOMATION_PROGRAM TEST_NODE SHOTS_FOLDER
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from chat_pages import MESSAGE_BOX, SENT, ChatPages, chat_item  # noqa: E402
from program_driver import ELEMENT, SIDEBAR_CHAT, ProgramTestCase, button, field, heading, until  # noqa: E402

AUTOMATION_PROGRAM, TEST_NODE, SHOTS = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
PASSWORD = "correct horse battery"

ANA, DANA, GROUP = "Ana", "Dana", "Climbing"

SIDEBAR_HOME = '//nav[contains(@class, "sidebar")]//button[normalize-space(.)="Home"]'

BEFORE = ("Your contacts and groups are backed up, encrypted, on the relays you used. Name those relays below "
          "to bring them back. Messages aren't in the backup: earlier conversations stay on the computer that "
          "had them.")
BACK = "Your chat is back, with 1 contact."
AFTER = ("Your contacts, your groups and who is in them came back. Earlier messages didn't: they aren't in the "
         "backup, so each conversation starts empty here, and they stay on the computer that had them. Each "
         "contact reconnects the next time their app is open; what you write now goes then.")
CHECK_GROUP = ("This group came back from your backup, which may be older than its last change. Check the people "
               "listed below: until you confirm that everyone listed should be in it, nobody in it hears from you.")
MOVED = ("This chat was brought back on another device. Your contacts now write to it there, so this computer "
         "gets no new messages from them; what you send from here still reaches them. Use the chat on the "
         "other device.")

# Whether the element arguments[0] lies wholly inside the window, and the
# sizes that tell why not.
IN_VIEW = """
const r = arguments[0].getBoundingClientRect();
return r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
"""
SIZES = """
const r = arguments[0].getBoundingClientRect();
return { top: r.top, bottom: r.bottom, width: window.innerWidth, height: window.innerHeight };
"""


def paragraph(text):
    return f'//p[normalize-space(.)="{text}"]'


class ChatRestoreEndToEndTest(ChatPages, ProgramTestCase):
    test_node_program = TEST_NODE
    # The test node keeps a relay store; a stamp of few bits keeps posting quick.
    test_node_args = ("relay", "2")
    folder_prefix = "solvenby-chat-restore-e2e-"
    shots_folder = SHOTS
    shot_prefix = "chat-restore-e2e-"

    def texts(self, d, mine):
        return [m["text"] for m in self.messages(d) if m["mine"] == mine]

    def test_a_chat_brought_back_on_another_computer(self):
        a = self.driver
        b = self.add_instance("b").driver
        words = None
        for d in (a, b):
            d.start(self.capabilities(AUTOMATION_PROGRAM))
            d.one(heading("Welcome to Solvenby"), seconds=180)
            made = self.create_wallet(PASSWORD, driver=d)
            words = words or made
        self.set_up_chat(a, ANA)
        self.set_up_chat(b, DANA)

        # A's invite, used by B; each then has the other, confirmed.
        a.click(a.one(button("+ Add someone")))
        a.click(a.one(button("Make an invite")))
        invite_box = '//label[starts-with(normalize-space(.), "Your invite")]//textarea'
        link = until("the invite", lambda: a.value(a.one(invite_box)))
        self.use_invite(b, link)
        until(f"{DANA} confirmed at A", lambda: self.confirmed(a, DANA), 180)
        until(f"{ANA} confirmed at B", lambda: self.confirmed(b, ANA), 180)
        self.open_conversation(a, DANA)
        self.open_conversation(b, ANA)

        # A few texts both ways.
        before = [("a", "Morning, Dana"), ("b", "Morning! Rope or bouldering?"), ("a", "Rope, at ten")]
        for who, text in before:
            sender, reader = (a, b) if who == "a" else (b, a)
            self.send(sender, text)
            self.sent(sender, text)
            self.arrived(reader, text, False)
        self.assertEqual(self.texts(a, True), ["Morning, Dana", "Rope, at ten"])
        self.assertEqual(self.texts(b, True), ["Morning! Rope or bouldering?"])

        # A's group with B, B joined and known to A as a member.
        a.click(a.one(button("+ New group")))
        a.type(a.one(field("Group name")), GROUP)
        a.click(a.one(f'//label[contains(@class, "check")][normalize-space(.)="{DANA}"]//input'))
        a.click(a.one(button("Create group")))
        a.one(f'//h2[.="{GROUP}"]', seconds=60)
        b.one('//li[contains(@class, "group-invite")]', seconds=180)
        b.click(b.one('//li[contains(@class, "group-invite")]' + button("Join")))
        b.click(b.one(chat_item(GROUP)))
        until("B in the group", lambda: b.find(f'//h2[.="{GROUP}"]') and b.find(MESSAGE_BOX), 180)
        member = f'//ul[@aria-label="Members"]/li[.//bdi[.="{DANA}"]]'
        until(f"{DANA} connected among the group's members",
              lambda: a.find(member) and not a.find(member + '//*[normalize-space(.)="not connected yet"]'), 180)
        self.shoot("a-before", a)

        # Chat opened afresh at the window's first size: the first
        # conversation is in view, not pushed below it.
        b.click(b.one(SIDEBAR_HOME))
        b.one(heading("Home"))
        b.click(b.one(SIDEBAR_CHAT))
        first = b.one('//button[contains(@class, "chat-item")]')
        self.assertEqual(b.text(b.find(".//bdi", within=first)[0]), GROUP)
        self.assertTrue(b.execute(IN_VIEW, {ELEMENT: first}), b.execute(SIZES, {ELEMENT: first}))

        # A's wallet from its words on another computer, A2.
        a2 = self.add_instance("a2").driver
        a2.start(self.capabilities(AUTOMATION_PROGRAM))
        a2.one(heading("Welcome to Solvenby"), seconds=180)
        self.restore_wallet(words, PASSWORD, driver=a2)
        self.name_relay(a2)
        a2.one(heading("Bring my chats back"))
        # Before: what comes back and what can't.
        a2.one(paragraph(BEFORE))
        self.shoot("a2-before-bringing-back", a2)
        a2.click(a2.one(button("Bring my chats back")))
        # After: what came back.
        a2.one(heading(BACK), seconds=180)
        a2.one(paragraph(AFTER))
        self.shoot("a2-brought-back", a2)
        a2.click(a2.one(button("OK")))
        a2.one(chat_item(DANA), seconds=60)
        a2.one(chat_item(GROUP), seconds=60)

        # The conversation starts empty; A2 and B text both ways once B's app
        # has answered A2's.
        self.open_conversation(a2, DANA)
        self.assertEqual(self.messages(a2), [])
        self.open_conversation(b, ANA)
        until(f"{DANA} confirmed at A2", lambda: self.confirmed(a2, DANA), 180)
        self.send(a2, "New computer, same me")
        self.sent(a2, "New computer, same me")
        self.arrived(b, "New computer, same me", False)
        self.send(b, "Welcome back, Ana")
        self.sent(b, "Welcome back, Ana")
        self.arrived(a2, "Welcome back, Ana", False)
        self.assertEqual(self.texts(a2, True), ["New computer, same me"])
        self.assertEqual(self.texts(a2, False), ["Welcome back, Ana"])
        self.shoot("a2-conversation", a2)
        self.shoot("b-conversation", b)

        # The group came back with B in it, to be checked before it is used.
        a2.click(a2.one(chat_item(GROUP)))
        a2.one(f'//h2[.="{GROUP}"]')
        a2.one(paragraph(CHECK_GROUP))
        a2.one(member)
        self.assertEqual(self.messages(a2), [])
        a2.click(a2.one(button("Everyone listed should be in it")))
        until("the group checked", lambda: not a2.find(paragraph(CHECK_GROUP)), 60)

        # Once checked, the group links up again from A2, and group texts go
        # both ways within a minute and a half.
        until(f"{DANA} connected again among the group's members at A2",
              lambda: a2.find(member) and not a2.find(member + '//*[normalize-space(.)="not connected yet"]'), 90)
        self.send(a2, "Back in the group")
        b.click(b.one(chat_item(GROUP)))
        b.one(f'//h2[.="{GROUP}"]')
        self.arrived(b, "Back in the group", False, 90)
        self.send(b, "Good to have you back")
        self.arrived(a2, "Good to have you back", False, 90)
        self.assertEqual(self.texts(a2, True), ["Back in the group"])
        self.assertEqual(self.texts(b, False), ["Back in the group"])
        self.shoot("a2-group", a2)
        self.open_conversation(b, ANA)

        # The old A, opened again, is told; B's last text went to A2 alone.
        a.click(a.one(button("Lock")))
        self.unlock_wallet(PASSWORD, driver=a)
        a.click(a.one(SIDEBAR_CHAT))
        a.one(paragraph(MOVED), seconds=180)
        self.shoot("a-told", a)
        self.open_conversation(a, DANA)
        # The conversation's texts come after its heading.
        self.arrived(a, "Morning! Rope or bouldering?", False, 60)
        self.assertEqual(self.texts(a, False), ["Morning! Rope or bouldering?"])

        # What the old A sends: it reaches B, or A's page says it didn't go.
        late = "Sent from the old computer"
        self.send(a, late)
        state = until(f'"{late}" settled', lambda: [m["state"] for m in self.messages(a)
                                                    if m["mine"] and m["text"] == late and m["state"] == SENT], 180)
        self.assertEqual(state, [SENT])
        self.arrived(b, late, False)
        self.shoot("a-late", a)
        self.shoot("b-late", b)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
