"""The chat's page driven as a user does, for the program's end-to-end tests
of chatting instances (components/shell/tests/chat*_e2e_test.py).

ChatPages goes beside ProgramTestCase in a test's bases; its relay is the
test node's relay store ("relay" among the node's arguments).
"""

from program_driver import button, field, heading, until

WAITING, SENT = "Waiting to go", "Sent"

SIDEBAR_CHAT = '//nav[contains(@class, "sidebar")]//button[normalize-space(.)="Chat"]'

MESSAGE_BOX = '//label[normalize-space(text())="Message"]//textarea'

# The W3C name of an element reference passed to a script.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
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
    def relay(self):
        return f"127.0.0.1:{self.node_port}"

    def name_relay(self, d):
        """From Home to the chat's first step, with the test node's relay
        alone in its relay boxes."""
        d.click(d.one(SIDEBAR_CHAT))
        until("the chat's first step",
              lambda: d.find(heading("Set up chat")) or d.find(heading("Choose your chat relays")), 120)
        boxes = d.find('//label[starts-with(normalize-space(.), "Relay ")]//input')
        self.assertTrue(boxes)
        for box in boxes:
            d.clear(box)
        d.type(d.one(field("Relay 1")), self.relay())

    def set_up_chat(self, d, name):
        """From Home to the Chat tab set up over the test node's relay alone,
        with `name` saved."""
        self.name_relay(d)
        if d.find(heading("Set up chat")):
            d.click(d.one(button("Start fresh")))
            d.click(d.one(button("Yes, start fresh")))
        else:
            d.click(d.one(button("Save relays")))
            until("the relay chooser gone", lambda: not d.find(heading("Choose your chat relays")), 60)
        box = d.one(field("Your name in chat"))
        d.type(box, name)
        self.assertEqual(d.value(box), name)
        d.click(d.one(button("Save name")))
        until("the name chooser gone", lambda: not d.find(field("Your name in chat")), 60)
        d.one('//*[starts-with(normalize-space(.), "Messages go through 1 relay")]', seconds=60)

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
