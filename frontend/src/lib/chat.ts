// The Chat tab's decisions, kept apart from the screens: relay boxes, the
// state words of contacts and groups, what a payment request offers, when a
// conversation is marked read and when its list follows the newest message.
import type { ChatContactView, ChatGroupView, ChatMessageView, ChatStatus, SendPreview } from "../contract/types";
import { amountAtLeast } from "./amount";
import type { Phrase } from "./frame";
import { phraseOr } from "../i18n/known";

// The relay boxes: one required, two optional.
export const RELAY_BOXES = 3;

// The boxes' first values: the given relays, padded with empty boxes.
export function relayBoxes(relays: readonly string[]): string[] {
  const boxes = relays.slice(0, RELAY_BOXES);
  while (boxes.length < RELAY_BOXES) boxes.push("");
  return boxes;
}

// What the boxes send: each value trimmed, blank ones dropped, order kept.
export function relaysToSend(boxes: readonly string[]): string[] {
  return boxes.map((b) => b.trim()).filter((b) => b !== "");
}

export function isProjectRelay(relay: string, project: readonly string[]): boolean {
  const r = relay.trim().toLowerCase();
  return r !== "" && project.some((p) => p.trim().toLowerCase() === r);
}

// The relay line under "Pick a conversation": the count, and whether every
// relay is one of the project's.
export function relayLine(relays: readonly string[], project: readonly string[]): { key: string; count: number } {
  const all = relays.length > 0 && relays.every((r) => isProjectRelay(r, project));
  return { key: all ? "chat.relayCountProject" : "chat.relayCount", count: relays.length };
}

// A contact's state word (the first that applies); none once confirmed.
export function contactStateKey(c: Pick<ChatContactView, "no_answer" | "reconnecting" | "needs_reconnect" | "confirmed">): string | null {
  if (c.no_answer) return "chat.contactState.noAnswer";
  if (c.reconnecting) return "chat.contactState.reconnecting";
  if (c.needs_reconnect) return "chat.contactState.needsReconnect";
  if (!c.confirmed) return "chat.contactState.waiting";
  return null;
}

// A group's state word; a joined group (or one still asking) has none.
export function groupStateKey(g: Pick<ChatGroupView, "needs_check" | "state">): string | null {
  if (g.needs_check) return "chat.group.stateCheck";
  switch (g.state) {
    case "joining":
      return "chat.group.stateJoining";
    case "removed":
      return "chat.group.stateRemoved";
    case "left":
      return "chat.group.stateLeft";
    default:
      return null;
  }
}

export type MessageKind = "text" | "payment_request" | "paid";

// A message of a kind this page does not know shows as text.
export function messageKind(kind: string): MessageKind {
  return kind === "payment_request" || kind === "paid" ? kind : "text";
}

// A request handed to the own-coin Send screen.
export interface ChatPayRequest {
  contact: number;
  name: string;
  message: string;
  address: string;
  amount: string;
  note: string;
  warning: string | null;
  warningPhrase: ChatMessageView["warning_phrase"];
}

// A note's scam warning as the page says it: the phrase the reply words it
// in, or the program's English where the reply has none; none without one.
export function noteWarning(v: { warning: string | null; warning_phrase?: Phrase | null }): Phrase | null {
  if (v.warning === null) return v.warning_phrase ?? null;
  return phraseOr(v.warning_phrase, v.warning);
}

// An incoming request the Send screen can pay: this wallet can pay it, it is
// in the own coin, and both its address and amount could be read.
export function payableRequest(m: ChatMessageView, contact: number, name: string): ChatPayRequest | null {
  if (messageKind(m.kind) !== "payment_request" || m.outgoing || !m.payable || m.answered) return null;
  if (m.coin !== "SLVB" || m.address === null || m.address === "" || m.amount === null || m.amount === "") return null;
  return { contact, name, message: m.id, address: m.address, amount: m.amount, note: m.text, warning: m.warning, warningPhrase: m.warning_phrase };
}

// Whether the reviewed payment answers the request: it goes to the request's
// address with at least the amount asked for.
export function paysRequest(preview: Pick<SendPreview, "address" | "amount">, request: Pick<ChatPayRequest, "address" | "amount">): boolean {
  return preview.address === request.address && amountAtLeast(preview.amount, request.amount);
}

// Keeps an open conversation read: a view with unread messages asks for it,
// unless it is the count already asked for (a mark that failed is not
// asked again every poll; a new message is).
export class ReadMarker {
  private asked = 0;
  take(unread: number): boolean {
    if (unread <= 0) {
      this.asked = 0;
      return false;
    }
    if (unread === this.asked) return false;
    this.asked = unread;
    return true;
  }
}

// The program's line asking for chat relays; the Chat tab shows the relay
// boxes themselves while they are needed, so it leaves the line out there.
export const CHOOSE_RELAYS = "chat.problem.chooseRelays";

// Each chat problem (the status's, a restore's) as the page says it: its
// phrase, or the line as the program wrote it where it has none (a relay's
// own answer).
export function problemLines(status: Pick<ChatStatus, "problems" | "problem_phrases">): Phrase[] {
  return status.problems.map((text, i) => phraseOr(status.problem_phrases[i], text));
}

// The chat problems the Chat tab lists above the conversations.
export function listedProblems(status: Pick<ChatStatus, "problems" | "problem_phrases" | "needs_relays">): Phrase[] {
  return problemLines(status).filter((p) => !(status.needs_relays && "key" in p && p.key === CHOOSE_RELAYS));
}

// The most characters a message can have, as the wallet counts them
// (Unicode characters, not UTF-16 units).
export const MESSAGE_CHARS = 4000;

// The count under the message box: shown from 90% of the limit on, and
// whether the text is over it (then Send waits until it is shortened).
export function messageCount(text: string): { count: number; shown: boolean; over: boolean } {
  const count = [...text].length;
  return { count, shown: count >= MESSAGE_CHARS * 0.9, over: count > MESSAGE_CHARS };
}

// The list follows new messages while the user is this close to its end.
export const STICK_PX = 48;

export function nearBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
}

// Conversations show their newest messages, this many.
export const MESSAGE_LIMIT = 200;

// A transaction id as its ends.
export function shortTxid(txid: string): string {
  return txid.length > 17 ? `${txid.slice(0, 8)}…${txid.slice(-8)}` : txid;
}

// The group's people that can still be asked: confirmed contacts not in it.
export function addableContacts(contacts: readonly ChatContactView[], group: Pick<ChatGroupView, "members">): ChatContactView[] {
  const inIt = new Set(group.members.map((m) => m.contact).filter((c): c is number => c !== null));
  return contacts.filter((c) => c.confirmed && !inIt.has(c.id));
}

// The word beside an own message for how far it went; none for a received
// one, one from before the wallet kept track, or a state this page does not
// know.
export function messageStateKey(m: Pick<ChatMessageView, "outgoing" | "state">): string | null {
  if (!m.outgoing) return null;
  switch (m.state) {
    case "waiting":
      return "chat.messageState.waiting";
    case "posted":
      return "chat.messageState.posted";
    case "not_sent":
      return "chat.messageState.notSent";
    default:
      return null;
  }
}

// Beside the state word of the conversation's last message, when it is an
// own one gone to the relays: when it arrives. An open app reads its relays
// at least every half minute, so a first text after a quiet spell may take
// that long.
export function messageHintKey(m: Pick<ChatMessageView, "outgoing" | "state">, last: boolean): string | null {
  return last && m.outgoing && m.state === "posted" ? "chat.messageState.postedSoon" : null;
}
