"""The chat's page driven as a user does, for the program's end-to-end tests
of chatting instances (components/shell/tests/chat*_e2e_test.py).

ChatPages goes beside ProgramTestCase in a test's bases; its relay is the
test node's relay store ("relay" among the node's arguments).
"""

import time

from program_driver import ELEMENT, button, until

WAITING, SENT = "Waiting to go", "Sent"


MESSAGE_BOX = '//label[normalize-space(text())="Message"]//textarea'

# Text put in as an input method or a paste gives it, through the editor.
INSERT_TEXT = "arguments[0].focus(); document.execCommand('insertText', false, arguments[1]);"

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


def chat_item(name):
    return f'//button[contains(@class, "chat-item")][.//bdi[.="{name}"]]'


class ChatPages:
    def use_invite(self, d, link):
        """`link` pasted into Add someone's box of `d` and used, until the
        page says it is done. Connect is pressed until then: on a busy
        machine a click aimed at the button as it was can be lost, and the
        page then shows the box as it was with no word; while an answer is
        awaited the button is disabled and the next press waits for it."""
        d.click(d.one(button("+ Add someone")))
        d.type(d.one('//label[starts-with(normalize-space(.), "Paste their invite")]//textarea'), link)
        self.click_until(button("Connect"), '//p[starts-with(normalize-space(.), "Done. They\'ll show as")]',
                         "the invite used", 120, driver=d)
        d.click(d.one(button("OK")))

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
        # On a busy machine the typing can reach the page before the box
        # takes the focus, and nothing lands: the empty box is filled again.
        # A box the page replaced meanwhile would have lost what was typed
        # into it, which is the page's fault and fails here.
        for _ in range(5):
            if all(ord(c) <= 0xFFFF for c in text):
                d.type(box, text)
            else:
                # The driver's keys drop what lies beyond the first 65536
                # code points (the emoji); such a text comes in as an input
                # method or a paste gives it, through the editor.
                d.click(box)
                d.execute(INSERT_TEXT, {ELEMENT: box}, text)
            if d.value(box) != "":
                break
            self.assertTrue(d.execute("return arguments[0].isConnected;", {ELEMENT: box}),
                            "the message box was replaced while it was typed into")
            time.sleep(0.5)
        self.assertEqual(d.value(box), text)
        d.execute(RECORD_STATES, text)
        d.click(d.one(button("Send")))
        until("the box emptied", lambda: d.value(d.one(MESSAGE_BOX)) == "", 60)

    def messages(self, d):
        return d.execute(READ_MESSAGES)

    def arrived(self, d, text, mine, seconds=180):
        return until(f'"{text}" shown',
                     lambda: [m for m in self.messages(d) if m["text"] == text and m["mine"] == mine], seconds)[0]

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
