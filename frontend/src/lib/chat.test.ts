import { describe, expect, it } from "vitest";
import type { ChatContactView, ChatGroupView, ChatMessageView } from "../contract/types";
import { lookup } from "../i18n/I18n";
import { phraseText } from "../i18n/phrases";
import {
  addableContacts,
  contactStateKey,
  groupStateKey,
  messageKind,
  messageHintKey,
  messageStateKey,
  nearBottom,
  noteWarning,
  payableRequest,
  paysRequest,
  listedProblems,
  messageCount,
  ReadMarker,
  relayBoxes,
  relayLine,
  relaysToSend,
} from "./chat";

function contact(change: Partial<ChatContactView> = {}): ChatContactView {
  return {
    id: 1,
    name: "Ana",
    confirmed: true,
    needs_reconnect: false,
    reconnecting: false,
    no_answer: false,
    pending: 0,
    waiting: 0,
    unread: 0,
    safety_code: "1234 5678",
    ...change,
  };
}

function request(change: Partial<ChatMessageView> = {}): ChatMessageView {
  return {
    id: "0".repeat(32),
    outgoing: false,
    sent_at: 100,
    stored_at: 101,
    kind: "payment_request",
    text: "lunch",
    coin: "SLVB",
    amount: "12.5",
    address: "slvb1qexample",
    payable: true,
    answered: false,
    warning: null,
    warning_phrase: null,
    state: "",
    ...change,
  };
}

function group(change: Partial<ChatGroupView> = {}): ChatGroupView {
  return { id: 7, name: "Family", admin: true, admin_name: "", state: "joined", members: [], invited: 0, needs_check: false, unread: 0, waiting: 0, ...change };
}

describe("relay boxes", () => {
  it.each([
    { boxes: ["  a.example:1  ", "", "b.example:2"], sent: ["a.example:1", "b.example:2"] },
    { boxes: ["", "   ", "\tc.example:3\n"], sent: ["c.example:3"] },
    { boxes: ["", "", ""], sent: [] },
    { boxes: ["x:1", "y:2", "z:3"], sent: ["x:1", "y:2", "z:3"] },
  ])("send $boxes as $sent", ({ boxes, sent }) => {
    expect(relaysToSend(boxes)).toEqual(sent);
  });

  it("start as three boxes holding at most three relays", () => {
    expect(relayBoxes([])).toEqual(["", "", ""]);
    expect(relayBoxes(["a:1"])).toEqual(["a:1", "", ""]);
    expect(relayBoxes(["a:1", "b:2", "c:3", "d:4"])).toEqual(["a:1", "b:2", "c:3"]);
  });

  it("say the relays are the project's only when every one is", () => {
    const project = ["r1.solvenby.example:7447", "r2.solvenby.example:7447"];
    expect(relayLine(["R1.solvenby.example:7447"], project)).toEqual({ key: "chat.relayCountProject", count: 1 });
    expect(relayLine(["r1.solvenby.example:7447", "mine.example:1"], project)).toEqual({ key: "chat.relayCount", count: 2 });
    expect(relayLine([], project).key).toBe("chat.relayCount");
  });
});

describe("state words", () => {
  it.each([
    [{}, null],
    [{ confirmed: false }, "chat.contactState.waiting"],
    [{ needs_reconnect: true, confirmed: false }, "chat.contactState.needsReconnect"],
    [{ reconnecting: true, needs_reconnect: true }, "chat.contactState.reconnecting"],
    [{ no_answer: true, reconnecting: true, confirmed: false }, "chat.contactState.noAnswer"],
  ] as const)("contact %j says %s", (change, key) => {
    expect(contactStateKey(contact(change))).toBe(key);
  });

  it.each([
    [{ state: "joined" }, null],
    [{ state: "invited" }, null],
    [{ state: "joining" }, "chat.group.stateJoining"],
    [{ state: "removed" }, "chat.group.stateRemoved"],
    [{ state: "left" }, "chat.group.stateLeft"],
    [{ state: "left", needs_check: true }, "chat.group.stateCheck"],
  ] as const)("group %j says %s", (change, key) => {
    expect(groupStateKey(group(change))).toBe(key);
  });

  it.each([
    [{ outgoing: true, state: "waiting" }, "chat.messageState.waiting"],
    [{ outgoing: true, state: "posted" }, "chat.messageState.posted"],
    [{ outgoing: true, state: "not_sent" }, "chat.messageState.notSent"],
    // Sent before the wallet kept track, or a state of a later version.
    [{ outgoing: true, state: "" }, null],
    [{ outgoing: true, state: "read" }, null],
    // A received message has no state of its own.
    [{ outgoing: false, state: "posted" }, null],
  ] as const)("message %j says %s", (change, key) => {
    expect(messageStateKey(request(change))).toBe(key);
  });

  // Only the conversation's last message, an own one gone to the relays,
  // says that it is picked up within half a minute.
  it.each([
    [{ outgoing: true, state: "posted" }, true, "chat.messageState.posted", "chat.messageState.postedSoon"],
    [{ outgoing: true, state: "posted" }, false, "chat.messageState.posted", null],
    [{ outgoing: true, state: "waiting" }, true, "chat.messageState.waiting", null],
    [{ outgoing: true, state: "not_sent" }, true, "chat.messageState.notSent", null],
    [{ outgoing: false, state: "posted" }, true, null, null],
  ] as const)("message %j, last %s: the word %s, beside it %s", (change, last, word, hint) => {
    // The state word is the same for every message; the hint comes beside it.
    expect(messageStateKey(request(change))).toBe(word);
    expect(messageHintKey(request(change), last)).toBe(hint);
  });

  it("show a message of an unknown kind as text", () => {
    expect(messageKind("sticker")).toBe("text");
    expect(messageKind("paid")).toBe("paid");
  });
});

describe("payment requests", () => {
  it("hand a readable incoming own-coin request to Send", () => {
    expect(payableRequest(request(), 3, "Ana")).toEqual({
      contact: 3,
      name: "Ana",
      message: "0".repeat(32),
      address: "slvb1qexample",
      amount: "12.5",
      note: "lunch",
      warning: null,
      warningPhrase: null,
    });
  });

  // The scam warning beside a note: its phrase in the page's language, the
  // program's English where a reply has none.
  it.each([
    ["en", "This note gives a phone number. Solvenby has no phone support, and scammers ask people to call them."],
    ["ru", "В этой заметке указан номер телефона. У Solvenby нет поддержки по телефону, а мошенники просят им позвонить."],
    ["es", "Esta nota da un número de teléfono. Solvenby no tiene soporte telefónico, y los estafadores piden a la gente que los llame."],
  ] as const)("say a note's warning in %s", (code, text) => {
    const english = "This note gives a phone number. Solvenby has no phone support, and scammers ask people to call them.";
    const m = request({ warning: english, warning_phrase: { key: "main.send.noteHasPhoneNumber" } });
    expect(phraseText(noteWarning(m)!, code)).toBe(text);
    expect(payableRequest(m, 3, "Ana")?.warningPhrase).toEqual({ key: "main.send.noteHasPhoneNumber" });
    expect(noteWarning({ warning: english, warning_phrase: null })).toEqual({ text: english });
    expect(noteWarning({ warning: null })).toBeNull();
  });

  it.each([
    ["an unreadable amount", { amount: null }],
    ["no address", { address: null }],
    ["one this wallet sent", { outgoing: true }],
    ["one already answered", { answered: true }],
    ["one the wallet can't pay", { payable: false }],
    ["another coin", { coin: "BTC" }],
    ["a text message", { kind: "text" }],
  ])("offer no Pay for %s", (_, change) => {
    expect(payableRequest(request(change), 3, "Ana")).toBeNull();
  });

  it.each([
    [{ address: "slvb1qexample", amount: "12.5" }, true],
    [{ address: "slvb1qexample", amount: "12.50000001" }, true],
    [{ address: "slvb1qexample", amount: "12.49999999" }, false],
    [{ address: "slvb1qother", amount: "20" }, false],
  ])("a sent payment %j answers the request: %s", (preview, answers) => {
    expect(paysRequest(preview, { address: "slvb1qexample", amount: "12.5" })).toBe(answers);
  });
});

describe("a conversation", () => {
  it("is marked read once, on the first view with unread messages", () => {
    const marker = new ReadMarker();
    // A message that comes while it is open is marked read too; the same
    // count is not asked twice in a row.
    expect([0, 0, 3, 3, 0, 5, 5, 6].map((unread) => marker.take(unread))).toEqual([false, false, true, false, false, true, false, true]);
  });

  it.each([
    ["a short text", "hello", { count: 5, shown: false, over: false }],
    ["just under the mark", "a".repeat(3599), { count: 3599, shown: false, over: false }],
    ["shown from 3,600", "a".repeat(3600), { count: 3600, shown: true, over: false }],
    ["at the limit", "a".repeat(4000), { count: 4000, shown: true, over: false }],
    ["characters, not UTF-16 units", "😀".repeat(4000), { count: 4000, shown: true, over: false }],
    ["over the limit", "a".repeat(20000), { count: 20000, shown: true, over: true }],
  ])("counts the message box: %s", (_, text, want) => {
    expect(messageCount(text)).toEqual(want);
  });

  const choose = { key: "chat.problem.chooseRelays" };
  const syncFailed = { key: "chat.problem.syncFailed", values: { 1: "no answer" } };
  it.each([
    ["relays needed: the boxes are there, the line is not", true, [syncFailed, { text: "a.example:1: no answer" }]],
    ["relays chosen: every line", false, [choose, syncFailed, { text: "a.example:1: no answer" }]],
  ])("lists the chat problems: %s", (_, needs_relays, want) => {
    const problems = ["Choose your chat relays in Settings to start chatting.", "Chat couldn't sync: no answer", "a.example:1: no answer"];
    expect(listedProblems({ problems, problem_phrases: [choose, syncFailed, null], needs_relays })).toEqual(want);
  });
  it.each([
    ["en", "Chat couldn't sync: no answer"],
    ["es", "El chat no pudo sincronizarse: no answer"],
    ["zh-CN", "聊天无法同步：no answer"],
  ] as const)("says the chat's own lines in %s", (code, want) => {
    expect(lookup(code, syncFailed.key, syncFailed.values)).toBe(want);
  });
  it("says a relay's backup line in the page's language", () => {
    const line = {
      key: "chat.problem.onRelay",
      values: { 1: "127.0.0.1:9200", 2: { key: "chat.problem.backup.otherChat", values: {} } },
    };
    expect(phraseText(line, "pt-BR")).toBe(
      "127.0.0.1:9200: guarda o backup de outro chat desta carteira, iniciado em outro dispositivo; o chat deste dispositivo não tem backup lá",
    );
    expect(phraseText(line, "en")).toBe(
      "127.0.0.1:9200: holds the backup of another chat of this wallet, started on another device; this device's chat isn't backed up there",
    );
    // The old device of a chat brought back elsewhere is told so, in the
    // user's words: no chat numbers.
    const moved = { key: "chat.problem.onRelay", values: { 1: "127.0.0.1:37285", 2: { key: "chat.problem.backup.movedChat", values: {} } } };
    expect(phraseText(moved, "zh-CN")).toBe("127.0.0.1:37285：保存着这个聊天在另一台设备上恢复后的备份，你的联系人的消息现在发往那台设备；本设备的聊天没有备份在那里");
  });
  it("asks for relays in the page's language", () => {
    expect(lookup("ru", choose.key)).toBe("Выберите ретрансляторы чата в настройках, чтобы начать переписку.");
  });

  it("follows new messages within 48 pixels of its end", () => {
    expect(nearBottom({ scrollHeight: 1000, clientHeight: 400, scrollTop: 600 })).toBe(true);
    expect(nearBottom({ scrollHeight: 1000, clientHeight: 400, scrollTop: 552 })).toBe(true);
    expect(nearBottom({ scrollHeight: 1000, clientHeight: 400, scrollTop: 551 })).toBe(false);
  });

  it("offers to a group only confirmed contacts not in it", () => {
    const people = [contact({ id: 1 }), contact({ id: 2, confirmed: false }), contact({ id: 3 })];
    const g = group({ members: [{ id: "m", name: "Ana", contact: 1, admin: false, you: false, linked: true, safety_code: "" }] });
    expect(addableContacts(people, g).map((c) => c.id)).toEqual([3]);
  });
});
