// The Chat tab: setting chat up, the relay and name choosers, the list of
// conversations and the chosen one beside it. Names, messages, notes, group
// names and invite links are outside text: they enter the page only as text,
// and a name beside the page's own words, digits or codes stands in a bdi of
// its own, so that its direction can't reorder what is around it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import type { ChatContactView, ChatGroupView, ChatMessageView, ChatRestoreResult, ChatStatus, GroupMessageView, InviteAccepted, InviteLink } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { usePhrases } from "./Frame";
import { fullAmount } from "../lib/amount";
import {
  addableContacts,
  contactStateKey,
  groupStateKey,
  isProjectRelay,
  listedProblems,
  problemLines,
  MESSAGE_LIMIT,
  MESSAGE_CHARS,
  messageCount,
  messageKind,
  messageHintKey,
  messageStateKey,
  nearBottom,
  noteWarning,
  payableRequest,
  ReadMarker,
  relayBoxes,
  relayLine,
  relaysToSend,
  shortTxid,
  RELAY_BOXES,
  type ChatPayRequest,
} from "../lib/chat";
import { fixedNumber, typedAmount } from "../lib/numbers";
import { fullTime } from "../lib/time";
import { onViewsChanged } from "../lib/poll";
import { client } from "../lib/transport";
import { ChannelScreen, ChannelsSection, useChannels } from "./ChatChannels";
import { QrScanner } from "./Scanner";
import { AmountRule, copyText, ErrorLine, Qr, useAction, useLoad } from "./ui";

const POLL_MS = 3000;
const RELAY_EXAMPLE = "relay.example.net:7447";

type View =
  | { kind: "none" }
  | { kind: "contact"; id: number }
  | { kind: "group"; id: number }
  | { kind: "channel"; id: string }
  | { kind: "newGroup" }
  | { kind: "add" };

interface Root {
  status: ChatStatus | null;
  contacts: ChatContactView[];
  groups: ChatGroupView[];
}

// What the chat shows is asked again at once when the program says a relay
// round brought something; the views' own timers stay for a page that is
// never told.
function useChatNews(reload: () => void) {
  const latest = useRef(reload);
  latest.current = reload;
  useEffect(() => onViewsChanged(() => latest.current()), []);
}

// The chat root's poll: the status every 3 s, then the contacts and groups
// when chat is ready. A failed poll keeps what was shown.
function useChatRoot() {
  const [root, setRoot] = useState<Root>({ status: null, contacts: [], groups: [] });
  const running = useRef(false);
  const alive = useRef(true);
  const poll = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    try {
      const status = await client.chatStatus();
      if (!alive.current) return;
      setRoot((r) => ({ ...r, status }));
      if (!status.ready) return;
      const [contacts, groups] = await Promise.all([client.chatContacts(), client.chatGroups()]);
      if (alive.current) setRoot((r) => ({ ...r, contacts: contacts ?? [], groups: groups ?? [] }));
    } catch {
      // The last lists stay.
    } finally {
      running.current = false;
    }
  }, []);
  useEffect(() => {
    alive.current = true;
    void poll();
    const id = setInterval(() => void poll(), POLL_MS);
    return () => {
      alive.current = false;
      clearInterval(id);
    };
  }, [poll]);
  useChatNews(() => void poll());
  return { ...root, reload: poll };
}

export function ChatTab({ pay, headingRef }: { pay(request: ChatPayRequest): void; headingRef?: React.Ref<HTMLHeadingElement> }) {
  const { t } = useTexts();
  const { say } = usePhrases();
  const root = useChatRoot();
  const channels = useChannels();
  const [view, setView] = useState<View>({ kind: "none" });
  // What a restore brought back, told once the chat is open.
  const [restored, setRestored] = useState<ChatRestoreResult | null>(null);
  const status = root.status;
  // A chosen conversation or form takes the focus, which also brings it into
  // view where it sits below the list in a narrow window. Leaving it gives
  // the focus back to its entry in the list (the row or button marked as
  // the one shown), else to the tab's heading, so the keyboard goes on from
  // where it was.
  const main = useRef<HTMLDivElement>(null);
  const returnTo = useRef<HTMLElement | null>(null);
  const back = () => {
    const section = main.current?.closest("section.chat");
    returnTo.current =
      section?.querySelector<HTMLElement>('nav.chat-list [aria-current="true"], nav.chat-list [aria-pressed="true"]') ?? section?.querySelector<HTMLElement>("h1") ?? null;
    setView({ kind: "none" });
  };
  // A conversation or group chosen before the lists have it (a group just
  // made) takes the focus once it is shown.
  const pending = (view.kind === "contact" && !root.contacts.some((c) => c.id === view.id)) || (view.kind === "group" && !root.groups.some((g) => g.id === view.id));
  const shownKey = pending ? "pending" : `${view.kind}:${"id" in view ? view.id : ""}`;
  useEffect(() => {
    if (shownKey === "pending") return;
    if (view.kind !== "none") main.current?.querySelector<HTMLElement>("h2")?.focus();
    else if (returnTo.current?.isConnected) returnTo.current.focus();
    returnTo.current = null;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownKey]);

  if (!status)
    return (
      <section className="card chat">
        <h1 ref={headingRef} tabIndex={-1}>
          {t("chat.title")}
        </h1>
        <p className="loading">{t("chat.opening")}</p>
      </section>
    );
  if (!status.ready) {
    if (status.can_set_up) return <SetUp status={status} changed={root.reload} restored={setRestored} headingRef={headingRef} />;
    return (
      <section className="card chat">
        <h1 ref={headingRef} tabIndex={-1}>
          {t("chat.title")}
        </h1>
        {status.problems.length > 0 ? (
          <ul className="problems">
            {problemLines(status).map((p, i) => (
              <li key={i}>{say(p)}</li>
            ))}
          </ul>
        ) : (
          <p>{t("chat.unavailable")}</p>
        )}
      </section>
    );
  }

  let right: React.ReactNode;
  const contact = view.kind === "contact" ? root.contacts.find((c) => c.id === view.id) : undefined;
  const group = view.kind === "group" ? root.groups.find((g) => g.id === view.id) : undefined;
  if (view.kind === "add") right = <AddSomeone back={back} changed={root.reload} openContact={(id) => setView({ kind: "contact", id })} />;
  else if (view.kind === "newGroup")
    right = (
      <NewGroup
        contacts={root.contacts}
        back={back}
        created={(id) => {
          void root.reload();
          setView({ kind: "group", id });
        }}
      />
    );
  else if (view.kind === "channel") right = <ChannelScreen id={view.id} channels={channels} onBack={back} onChanged={() => void root.reload()} />;
  else if (contact) right = <Conversation key={contact.id} contact={contact} changed={root.reload} back={back} pay={pay} addSomeone={() => setView({ kind: "add" })} />;
  else if (group) right = <GroupScreen key={group.id} group={group} contacts={root.contacts} changed={root.reload} back={back} />;
  else right = <Nothing status={status} contacts={root.contacts} />;

  const invites = root.groups.filter((g) => g.state === "invited");
  const groups = root.groups.filter((g) => g.state !== "invited");
  const problems = listedProblems(status);
  return (
    <section className="chat">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("chat.title")}
      </h1>
      {status.needs_relays && <ChooseRelays status={status} changed={root.reload} />}
      {status.name === "" && <ChooseName changed={root.reload} />}
      {restored && <Restored result={restored} close={() => setRestored(null)} />}
      {status.other_chat_elsewhere && <OtherChat moved={status.other_chat_moved} changed={root.reload} />}
      {problems.length > 0 && (
        <div className="card warn" role="status">
          <h2>{t("chat.list.problems")}</h2>
          <ul>
            {problems.map((p, i) => (
              <li key={i}>{say(p)}</li>
            ))}
          </ul>
        </div>
      )}
      <div className="chat-columns">
        <nav className="card chat-list" aria-label={t("chat.list.conversations")}>
          <h2>{t("chat.list.conversations")}</h2>
          <div className="actions">
            <button type="button" aria-pressed={view.kind === "newGroup"} onClick={() => setView({ kind: "newGroup" })}>
              {t("chat.list.newGroup")}
            </button>
            <button type="button" aria-pressed={view.kind === "add"} onClick={() => setView({ kind: "add" })}>
              {t("chat.list.addSomeone")}
            </button>
          </div>
          {invites.length > 0 && (
            <div className="chat-section">
              <h3>{t("chat.list.groupInvites")}</h3>
              <ul>
                {invites.map((g) => (
                  <GroupInvite key={g.id} group={g} changed={root.reload} />
                ))}
              </ul>
            </div>
          )}
          {groups.length > 0 && (
            <div className="chat-section">
              <h3>{t("chat.list.groups")}</h3>
              <ul>
                {groups.map((g) => {
                  const state = groupStateKey(g);
                  return (
                    <li key={g.id}>
                      <button type="button" className="chat-item" aria-current={view.kind === "group" && view.id === g.id ? "true" : undefined} onClick={() => setView({ kind: "group", id: g.id })}>
                        <strong>
                          <bdi>{g.name || t("chat.group.fallbackTitle")}</bdi>
                        </strong>
                        <span className="hint"> {t("chat.list.groupLine", { 1: g.members.length })}</span>
                        {g.unread > 0 && <span className="count"> {t("chat.newCount", { 1: g.unread })}</span>}
                        {state && <span className="tag"> {t(state)}</span>}
                      </button>
                    </li>
                  );
                })}
              </ul>
            </div>
          )}
          <div className="chat-section">
            <h3>{t("chat.list.direct")}</h3>
            {root.contacts.length === 0 ? (
              <p className="hint">{t("chat.list.noneYet")}</p>
            ) : (
              <ul>
                {root.contacts.map((c) => {
                  const state = contactStateKey(c);
                  return (
                    <li key={c.id}>
                      <button type="button" className="chat-item" aria-current={view.kind === "contact" && view.id === c.id ? "true" : undefined} onClick={() => setView({ kind: "contact", id: c.id })}>
                        <strong>
                          <bdi>{c.name || t("chat.someone")}</bdi>
                        </strong>
                        <span className="hint"> {t("chat.list.encrypted")}</span>
                        {c.unread > 0 && <span className="count"> {t("chat.newCount", { 1: c.unread })}</span>}
                        {state && <span className="tag"> {t(state)}</span>}
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
          <p className="hint">{t("chat.list.onlyYouAdd")}</p>
          {/* The public channels after the user's own conversations, which
              stay in view at the window's first size. */}
          <ChannelsSection channels={channels} chosen={view.kind === "channel" ? view.id : null} onChoose={(id) => setView({ kind: "channel", id })} />
        </nav>
        <div className="chat-main" ref={main}>
          {right}
        </div>
      </div>
    </section>
  );
}

function Nothing({ status, contacts }: { status: ChatStatus; contacts: ChatContactView[] }) {
  const { t } = useTexts();
  const line = relayLine(status.relays, status.project_relays);
  return (
    <div className="card">
      <h2>{t("chat.list.pickConversation")}</h2>
      <p>{t("chat.list.onlyYou")}</p>
      {line.count > 0 && <p className="hint">{t(line.key, { 1: line.count })}</p>}
      {contacts.length === 0 && <p>{t("chat.list.noOneYet")}</p>}
    </div>
  );
}

// Three relay boxes, each hinting when it names one of the project's relays.
export function RelayBoxes({ boxes, setBoxes, project, idPrefix }: { boxes: string[]; setBoxes(b: string[]): void; project: readonly string[]; idPrefix: string }) {
  const { t } = useTexts();
  return (
    <div className="relay-boxes">
      {boxes.slice(0, RELAY_BOXES).map((value, i) => {
        const ours = isProjectRelay(value, project);
        return (
          <div key={i} className="field">
            <label>
              {i === 0 ? t("chat.relayLabel", { 1: 1 }) : t("chat.relayLabelOptional", { 1: i + 1 })}
              <input
                className="mono"
                autoComplete="off"
                spellCheck={false}
                placeholder={RELAY_EXAMPLE}
                value={value}
                aria-describedby={ours ? `${idPrefix}-${i}-ours` : undefined}
                onChange={(e) => setBoxes(boxes.map((b, j) => (j === i ? e.target.value : b)))}
              />
            </label>
            {ours && (
              <span className="hint ok" id={`${idPrefix}-${i}-ours`}>
                {t("chat.runByProject")}
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
}

function SetUp({ status, changed, restored, headingRef }: { status: ChatStatus; changed(): void; restored(r: ChatRestoreResult): void; headingRef?: React.Ref<HTMLHeadingElement> }) {
  const { t, say } = usePhrases();
  const [boxes, setBoxes] = useState(() => relayBoxes(status.relays.length > 0 ? status.relays : status.project_relays));
  const [result, setResult] = useState<ChatRestoreResult | null>(null);
  const [fresh, setFresh] = useState(false);
  const restore = useAction();
  const start = useAction();
  const bringBack = async () => {
    setResult(null);
    const r = await restore.run(() => client.chatRestore(relaysToSend(boxes)));
    if (r !== undefined) {
      setResult(r);
      if (r.restored) restored(r);
      changed();
    }
  };
  const startFresh = async () => {
    const r = await start.run(() => client.chatStartFresh(relaysToSend(boxes)));
    if (r !== undefined) changed();
  };
  return (
    <section className="card chat setup">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("chat.setUp.title")}
      </h1>
      <p>{t("chat.setUp.notHereYet")}</p>
      <h2>{t("chat.setUp.bringBackHeading")}</h2>
      <p>{t("chat.setUp.bringBackIntro")}</p>
      <p className="hint">{t("chat.relaysExplained")}</p>
      <RelayBoxes boxes={boxes} setBoxes={setBoxes} project={status.project_relays} idPrefix="setup-relay" />
      {result && !result.restored && result.problems.length > 0 && (
        <div className="note" role="status">
          <h3>{t("chat.setUp.whatHappened")}</h3>
          <ul>
            {problemLines(result).map((p, i) => (
              <li key={i}>{say(p)}</li>
            ))}
          </ul>
        </div>
      )}
      <ErrorLine text={restore.error} />
      <button type="button" className="primary" disabled={restore.busy || start.busy} onClick={() => void bringBack()}>
        {restore.busy ? t("chat.setUp.looking") : t("chat.setUp.bringBack")}
      </button>
      <h2>{t("chat.setUp.freshHeading")}</h2>
      {!fresh ? (
        <button type="button" disabled={restore.busy} onClick={() => setFresh(true)}>
          {t("chat.setUp.startFresh")}
        </button>
      ) : (
        <div className="confirm">
          <p>{t("chat.setUp.freshWarning")}</p>
          <p>{t("chat.setUp.freshRelays")}</p>
          <ErrorLine text={start.error} />
          <div className="actions">
            <button type="button" className="primary" disabled={start.busy || restore.busy} onClick={() => void startFresh()}>
              {t("chat.setUp.yesStartFresh")}
            </button>
            <button type="button" disabled={start.busy} onClick={() => setFresh(false)}>
              {t("common.back")}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

function ChooseRelays({ status, changed }: { status: ChatStatus; changed(): void }) {
  const { t } = useTexts();
  const [boxes, setBoxes] = useState(() => relayBoxes(status.relays.length > 0 ? status.relays : status.project_relays));
  const save = useAction();
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const r = await save.run(() => client.chatSetRelays(relaysToSend(boxes)));
    if (r !== undefined) changed();
  };
  return (
    <form className="card" onSubmit={submit}>
      <h2>{t("chat.chooseRelays.title")}</h2>
      <p className="hint">{t("chat.relaysExplained")}</p>
      <RelayBoxes boxes={boxes} setBoxes={setBoxes} project={status.project_relays} idPrefix="chat-relay" />
      <ErrorLine text={save.error} />
      <button type="submit" className="primary" disabled={save.busy || relaysToSend(boxes).length === 0}>
        {t("chat.chooseRelays.save")}
      </button>
    </form>
  );
}

function ChooseName({ changed }: { changed(): void }) {
  const { t } = useTexts();
  const [name, setName] = useState("");
  const save = useAction();
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const r = await save.run(() => client.chatSetName(name.trim()));
    if (r !== undefined) changed();
  };
  return (
    <form className="card" onSubmit={submit}>
      <label className="field">
        {t("chat.chooseName.label")}
        <input autoComplete="off" value={name} onChange={(e) => setName(e.target.value)} />
        <span className="hint">{t("chat.chooseName.hint")}</span>
      </label>
      <ErrorLine text={save.error} />
      <button type="submit" className="primary" disabled={save.busy || name.trim() === ""}>
        {t("chat.chooseName.save")}
      </button>
    </form>
  );
}

// What came back from the backup and what couldn't, once the chat is open.
function Restored({ result, close }: { result: ChatRestoreResult; close(): void }) {
  const { t, say } = usePhrases();
  return (
    <div className="card note" role="status">
      <h2>{t("chat.setUp.restored", { 1: result.contacts })}</h2>
      <p>{t("chat.setUp.restoredWhat")}</p>
      {result.problems.length > 0 && (
        <ul>
          {problemLines(result).map((p, i) => (
            <li key={i}>{say(p)}</li>
          ))}
        </ul>
      )}
      <button type="button" onClick={close}>
        {t("chat.setUp.restoredOk")}
      </button>
    </div>
  );
}

function OtherChat({ moved, changed }: { moved: boolean; changed(): void }) {
  const { t } = useTexts();
  const [asking, setAsking] = useState(false);
  const keep = useAction();
  const yes = async () => {
    const r = await keep.run(() => client.chatKeepThisChat());
    if (r !== undefined) {
      setAsking(false);
      changed();
    }
  };
  // This chat brought back elsewhere: the contacts write there now, and
  // keeping this one would not bring them back here.
  if (moved)
    return (
      <div className="card note warn" role="status">
        <p>{t("chat.otherChat.moved")}</p>
      </div>
    );
  return (
    <div className="card note">
      <p>{t("chat.otherChat.text")}</p>
      {!asking ? (
        <button type="button" onClick={() => setAsking(true)}>
          {t("chat.otherChat.keepUsing")}
        </button>
      ) : (
        <>
          <p>{t("chat.otherChat.confirm")}</p>
          <ErrorLine text={keep.error} />
          <div className="actions">
            <button type="button" className="primary" disabled={keep.busy} onClick={() => void yes()}>
              {t("chat.otherChat.yesKeep")}
            </button>
            <button type="button" disabled={keep.busy} onClick={() => setAsking(false)}>
              {t("common.back")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function AddSomeone({ back, changed, openContact }: { back(): void; changed(): void; openContact(id: number): void }) {
  const { t, el, code } = useTexts();
  const [invite, setInvite] = useState<InviteLink | null>(null);
  const [copied, setCopied] = useState<boolean | null>(null);
  const [pasted, setPasted] = useState("");
  const [scanning, setScanning] = useState(false);
  const [accepted, setAccepted] = useState<InviteAccepted | null>(null);
  const make = useAction();
  const use = useAction();
  const newInvite = async () => {
    setCopied(null);
    const r = await make.run(() => client.chatNewInvite());
    if (r !== undefined) setInvite(r);
  };
  const copy = async () => {
    if (invite) setCopied(await copyText(invite.link));
  };
  const accept = async (link: string) => {
    const r = await use.run(() => client.chatAcceptInvite(link.trim()));
    if (r !== undefined) {
      setPasted("");
      setAccepted(r);
      changed();
    }
  };
  const cancel = async (contact: number) => {
    const r = await use.run(() => client.chatCancelPending(contact));
    if (r !== undefined) {
      setAccepted(null);
      changed();
    }
  };
  return (
    <section className="card add-someone">
      <h2 tabIndex={-1}>{t("chat.addSomeone")}</h2>
      <button type="button" onClick={back}>
        {t("chat.backToChats")}
      </button>
      <h3>{t("chat.add.inviteHeading")}</h3>
      <p>{t("chat.add.inviteIntro")}</p>
      {invite && (
        <div className="invite">
          <Qr matrix={invite.qr} label={t("chat.add.inviteQr")} />
          <label className="field">
            {t("chat.add.yourInvite")}
            <textarea className="mono" readOnly rows={3} value={invite.link} onFocus={(e) => e.currentTarget.select()} />
          </label>
          <p className="hint">{t("chat.add.worksUntil", { 1: fullTime(invite.expires, code) })}</p>
          <div className="actions">
            <button type="button" onClick={() => void copy()}>
              {copied ? t("chat.add.copied") : t("chat.add.copyInvite")}
            </button>
          </div>
          {copied === false && (
            <p className="error" role="alert">
              {t("chat.add.copyFailed")}
            </p>
          )}
        </div>
      )}
      <ErrorLine text={make.error} />
      <button type="button" className={invite ? undefined : "primary"} disabled={make.busy} onClick={() => void newInvite()}>
        {invite ? t("chat.add.makeAnother") : t("chat.add.makeInvite")}
      </button>
      <h3>{t("chat.add.useInviteHeading")}</h3>
      {accepted === null ? (
        <>
          <form
            onSubmit={(e) => {
              e.preventDefault();
              if (pasted.trim() !== "") void accept(pasted);
            }}
          >
            <label className="field">
              {t("chat.add.pasteInvite")}
              <textarea className="mono" rows={3} autoComplete="off" spellCheck={false} value={pasted} onChange={(e) => setPasted(e.target.value)} />
            </label>
            <div className="actions">
              <button type="submit" className="primary" disabled={use.busy || pasted.trim() === ""}>
                {t("chat.add.connect")}
              </button>
              {!scanning && (
                <button type="button" onClick={() => setScanning(true)}>
                  {t("chat.add.scanQr")}
                </button>
              )}
            </div>
          </form>
          {scanning && (
            <QrScanner<string>
              intro={t("chat.add.scanIntro")}
              command="scan_chat_invite"
              found={(link) => {
                setScanning(false);
                void accept(link);
              }}
              close={() => setScanning(false)}
            />
          )}
        </>
      ) : accepted.already === null ? (
        <div className="note" role="status">
          <p>{t("chat.add.done")}</p>
          <button type="button" className="primary" onClick={() => openContact(accepted.contact)}>
            {t("chat.add.ok")}
          </button>
        </div>
      ) : (
        <div className="note warn" role="status">
          <p>{el("chat.add.already", { contact: <bdi>{accepted.already}</bdi>, name: <bdi>{accepted.already}</bdi> })}</p>
          <div className="actions">
            <button type="button" onClick={() => setAccepted(null)}>
              {el("chat.add.keepIt", { 1: <bdi>{accepted.already}</bdi> })}
            </button>
            <button type="button" disabled={use.busy} onClick={() => void cancel(accepted.contact)}>
              {t("chat.add.cancelIt")}
            </button>
          </div>
        </div>
      )}
      <ErrorLine text={use.error} />
    </section>
  );
}

// A message list that follows the newest message while the user is near its
// end, and always after the user sends.
function useFollow(count: number) {
  const list = useRef<HTMLOListElement>(null);
  const stick = useRef(true);
  const onScroll = () => {
    if (list.current) stick.current = nearBottom(list.current);
  };
  useLayoutEffect(() => {
    const el = list.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [count]);
  const sent = () => {
    stick.current = true;
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  };
  return { list, onScroll, sent };
}

// Marks the conversation read once when it opens with unread messages, then
// reloads the list.
function useMarkRead(unread: number, mark: () => Promise<unknown>, changed: () => void) {
  const marker = useRef(new ReadMarker());
  useEffect(() => {
    if (marker.current.take(unread)) mark().then(changed, () => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [unread]);
}

function Composer({ send, label, hint }: { send(text: string): Promise<boolean>; label: string; hint?: string }) {
  const { t, code } = useTexts();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const length = messageCount(text);
  const number = (n: number) => fixedNumber(n, 0, code);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (text.trim() === "" || length.over) return;
    setBusy(true);
    // The typed text stays until it is sent.
    if (await send(text)) setText("");
    setBusy(false);
  };
  return (
    <form className="composer" onSubmit={submit}>
      <label className="field">
        {label}
        <textarea
          rows={2}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              e.currentTarget.form?.requestSubmit();
            }
          }}
        />
      </label>
      {length.shown && (
        <p className={length.over ? "hint warn" : "hint"} aria-live="polite">
          {length.over
            ? t("chat.tooLong", { 1: number(MESSAGE_CHARS), 2: number(length.count - MESSAGE_CHARS) })
            : t("chat.charCount", { 1: number(length.count), 2: number(MESSAGE_CHARS) })}
        </p>
      )}
      {hint && <p className="hint">{hint}</p>}
      <button type="submit" className="primary" disabled={busy || text.trim() === "" || length.over}>
        {t("chat.send")}
      </button>
    </form>
  );
}

// How far an own message went, after its time.
function MessageState({ m, last }: { m: Pick<ChatMessageView, "outgoing" | "state">; last: boolean }) {
  const { t } = useTexts();
  const key = messageStateKey(m);
  if (key === null) return null;
  const hint = messageHintKey(m, last);
  return (
    <>
      <span className={m.state === "not_sent" ? "message-state error" : "message-state"}>
        {" · "}
        {t(key)}
      </span>
      {hint !== null && (
        <span className="message-hint">
          {" · "}
          {t(hint)}
        </span>
      )}
    </>
  );
}

function requestAmount(m: ChatMessageView, unreadable: string): string {
  if (m.amount === null || m.amount === "") return unreadable;
  return m.coin === "SLVB" || m.coin === null ? `${fullAmount(m.amount)} SLVB` : `${fullAmount(m.amount)} ${m.coin}`;
}

function MessageBody({ m, name: plainName, contact, pay }: { m: ChatMessageView; name: string; contact: number; pay(r: ChatPayRequest): void }) {
  const { t, el } = useTexts();
  const { say } = usePhrases();
  const name = <bdi>{plainName}</bdi>;
  const kind = messageKind(m.kind);
  if (kind === "text") return <p className="text">{m.text}</p>;
  if (kind === "paid") {
    const tx = m.text !== "" ? shortTxid(m.text) : "";
    if (m.outgoing) return <p>{t("chat.request.youSaidPaid", { transaction: tx })}</p>;
    return <p>{el("chat.request.theySaidPaid", { name, transaction: tx !== "" ? t("chat.request.paidTransaction", { transaction: tx }) : "" })}</p>;
  }
  const amount = requestAmount(m, t("chat.request.unreadableAmount"));
  const request = payableRequest(m, contact, plainName);
  return (
    <div className="request">
      <p>
        <strong>{m.outgoing ? t("chat.request.youAskedFor", { amount }) : el("chat.request.theyAskFor", { name, amount })}</strong>
      </p>
      {m.text !== "" && <blockquote className="untrusted">{m.text}</blockquote>}
      {m.warning !== null && (
        <p className="warn" role="alert">
          {say(noteWarning(m) ?? { text: m.warning })}
        </p>
      )}
      {!m.outgoing &&
        (m.answered ? (
          <p className="hint">{el("chat.request.toldPaid", { 1: name })}</p>
        ) : request ? (
          <button type="button" className="primary" onClick={() => pay(request)}>
            {t("chat.request.pay")}
          </button>
        ) : (
          <p className="hint">{t("chat.request.cantPay")}</p>
        ))}
    </div>
  );
}

function Conversation({ contact, changed, back, pay, addSomeone }: { contact: ChatContactView; changed(): void; back(): void; pay(r: ChatPayRequest): void; addSomeone(): void }) {
  const { t, el, code } = useTexts();
  const name = contact.name || t("chat.someone");
  const named = <bdi>{name}</bdi>;
  const load = useLoad(() => client.chatMessages(contact.id, MESSAGE_LIMIT), POLL_MS, [contact.id]);
  useChatNews(load.refresh);
  const messages = load.data ?? [];
  const follow = useFollow(messages.length);
  useMarkRead(contact.unread, () => client.chatMarkRead(contact.id), changed);
  const cancel = useAction();
  const sendAction = useAction();
  const [asking, setAsking] = useState(false);
  const [amount, setAmount] = useState("");
  const [note, setNote] = useState("");
  const [showCode, setShowCode] = useState(false);
  const afterSend = () => {
    load.refresh();
    changed();
    requestAnimationFrame(follow.sent);
  };
  const stopWaiting = async () => {
    const r = await cancel.run(() => client.chatCancelPending(contact.id));
    if (r !== undefined) changed();
  };
  const sendText = async (text: string) => {
    const r = await sendAction.run(() => client.chatSendText(contact.id, text));
    if (r === undefined) return false;
    afterSend();
    return true;
  };
  const sendRequest = async (e: FormEvent) => {
    e.preventDefault();
    const r = await sendAction.run(() => client.chatRequestPayment(contact.id, typedAmount(amount, code), note.trim()));
    if (r === undefined) return;
    setAmount("");
    setNote("");
    setAsking(false);
    afterSend();
  };
  return (
    <section className="card conversation">
      <h2 tabIndex={-1}>{name}</h2>
      <p className="hint">{t("chat.thread.encrypted")}</p>
      <button type="button" onClick={back}>
        {t("chat.backToChats")}
      </button>
      {contact.no_answer ? (
        <div className="note">
          <p>{el("chat.thread.noAnswer", { 1: named })}</p>
          <p>{t("chat.thread.stopWaitingNote")}</p>
          <div className="actions">
            <button type="button" onClick={addSomeone}>
              {t("chat.addSomeone")}
            </button>
            <button type="button" disabled={cancel.busy} onClick={() => void stopWaiting()}>
              {t("chat.thread.stopWaiting")}
            </button>
          </div>
        </div>
      ) : contact.reconnecting ? (
        <div className="note">
          <p>{el("chat.thread.reconnecting", { 1: named })}</p>
          <button type="button" disabled={cancel.busy} onClick={() => void stopWaiting()}>
            {t("chat.thread.stopWaiting")}
          </button>
        </div>
      ) : contact.needs_reconnect ? (
        <div className="note">
          <p>{t("chat.thread.needsReconnect")}</p>
          <button type="button" onClick={addSomeone}>
            {t("chat.addSomeone")}
          </button>
        </div>
      ) : contact.pending > 0 ? (
        <div className="note">
          <p>{t("chat.thread.pendingInvite")}</p>
          <button type="button" disabled={cancel.busy} onClick={() => void stopWaiting()}>
            {t("chat.thread.cancelThatInvite")}
          </button>
        </div>
      ) : (
        !contact.confirmed && <p className="note">{t("chat.thread.waitingAnswer")}</p>
      )}
      <ErrorLine text={cancel.error} />
      {contact.safety_code !== "" && (
        <div className="safety">
          <button type="button" aria-expanded={showCode} onClick={() => setShowCode(!showCode)}>
            {t("chat.thread.checkSafety")}
          </button>
          {showCode && (
            <>
              <p className="hint">{t("chat.thread.safetyIntro")}</p>
              <p className="mono big" dir="ltr">
                {contact.safety_code}
              </p>
            </>
          )}
        </div>
      )}
      {load.error && (
        <p className="error" role="alert">
          {load.error}
        </p>
      )}
      {load.data !== undefined && messages.length === 0 && <p className="hint">{t("chat.noMessages")}</p>}
      <ol className="messages" ref={follow.list} onScroll={follow.onScroll} aria-label={t("chat.messages")}>
        {messages.map((m, i) => (
          <li key={m.id} className={m.outgoing ? "mine" : "theirs"}>
            <p className="hint">
              <bdi>{m.outgoing ? t("chat.you") : name}</bdi>
              {" · "}
              {fullTime(m.sent_at, code)}
              <MessageState m={m} last={i === messages.length - 1} />
            </p>
            <MessageBody m={m} name={name} contact={contact.id} pay={pay} />
          </li>
        ))}
      </ol>
      <Composer label={t("chat.message")} send={sendText} />
      {!asking ? (
        <button type="button" onClick={() => setAsking(true)}>
          {t("chat.thread.askForMoney")}
        </button>
      ) : (
        <form className="ask-money" onSubmit={sendRequest}>
          <p>{t("chat.thread.askIntro")}</p>
          <label className="field">
            {t("chat.thread.amountSlvb")}
            <input inputMode="decimal" autoComplete="off" value={amount} aria-describedby="chat-ask-amount-rule" onChange={(e) => setAmount(e.target.value)} />
            <AmountRule coin="SLVB" amount={amount} id="chat-ask-amount-rule" />
          </label>
          <label className="field">
            {t("chat.thread.whatFor")}
            <input autoComplete="off" value={note} onChange={(e) => setNote(e.target.value)} />
          </label>
          <div className="actions">
            <button type="submit" className="primary" disabled={sendAction.busy || amount.trim() === ""}>
              {t("chat.thread.sendRequest")}
            </button>
            <button type="button" onClick={() => setAsking(false)}>
              {t("common.back")}
            </button>
          </div>
        </form>
      )}
      <ErrorLine text={sendAction.error} />
    </section>
  );
}

function NewGroup({ contacts, back, created }: { contacts: ChatContactView[]; back(): void; created(id: number): void }) {
  const { t } = useTexts();
  const [name, setName] = useState("");
  const [chosen, setChosen] = useState<number[]>([]);
  const create = useAction();
  const people = contacts.filter((c) => c.confirmed);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const picked = chosen.filter((id) => people.some((c) => c.id === id));
    const id = await create.run(() => client.chatCreateGroup(name.trim(), picked));
    if (id !== undefined) created(id);
  };
  const picked = chosen.filter((id) => people.some((c) => c.id === id));
  return (
    <form className="card new-group" onSubmit={submit}>
      <h2 tabIndex={-1}>{t("chat.group.newTitle")}</h2>
      <button type="button" onClick={back}>
        {t("chat.backToChats")}
      </button>
      <p>{t("chat.group.newIntro")}</p>
      <label className="field">
        {t("chat.group.name")}
        <input autoComplete="off" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {people.length === 0 ? (
        <p className="hint">{t("chat.group.noOneToAdd")}</p>
      ) : (
        <fieldset>
          <legend>{t("chat.whoToAsk")}</legend>
          {people.map((c) => (
            <label key={c.id} className="check">
              <input
                type="checkbox"
                checked={chosen.includes(c.id)}
                onChange={(e) => setChosen(e.target.checked ? [...chosen, c.id] : chosen.filter((x) => x !== c.id))}
              />
              {c.name || t("chat.someone")}
            </label>
          ))}
        </fieldset>
      )}
      <ErrorLine text={create.error} />
      <button type="submit" className="primary" disabled={create.busy || name.trim() === "" || picked.length === 0}>
        {t("chat.group.create")}
      </button>
    </form>
  );
}

function GroupInvite({ group, changed }: { group: ChatGroupView; changed(): void }) {
  const { t, el } = useTexts();
  const act = useAction();
  const answer = async (join: boolean) => {
    const r = await act.run(() => (join ? client.chatGroupJoin(group.id) : client.chatGroupLeave(group.id)));
    if (r !== undefined) changed();
  };
  return (
    <li className="group-invite">
      <p>
        {el("chat.group.askedYouIn", {
          admin: (
            <strong>
              <bdi>{group.admin_name || t("chat.someone")}</bdi>
            </strong>
          ),
          group: (
            <strong>
              <bdi>{group.name || t("chat.group.fallbackTitle")}</bdi>
            </strong>
          ),
        })}
      </p>
      <div className="actions">
        <button type="button" className="primary" disabled={act.busy} onClick={() => void answer(true)}>
          {t("chat.group.join")}
        </button>
        <button type="button" disabled={act.busy} onClick={() => void answer(false)}>
          {t("chat.group.noThanks")}
        </button>
      </div>
      <ErrorLine text={act.error} />
    </li>
  );
}

function GroupScreen({ group, contacts, changed, back }: { group: ChatGroupView; contacts: ChatContactView[]; changed(): void; back(): void }) {
  const { t, el, code } = useTexts();
  const name = <bdi>{group.name || t("chat.group.fallbackTitle")}</bdi>;
  const adminName = <bdi>{group.admin_name || t("chat.group.theAdmin")}</bdi>;
  const load = useLoad<GroupMessageView[]>(() => client.chatGroupMessages(group.id, MESSAGE_LIMIT), POLL_MS, [group.id]);
  useChatNews(load.refresh);
  const messages = load.data ?? [];
  const follow = useFollow(messages.length);
  useMarkRead(group.unread, () => client.chatGroupMarkRead(group.id), changed);
  const act = useAction();
  const sendAction = useAction();
  const [removing, setRemoving] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);
  const [adding, setAdding] = useState<number[]>([]);
  const addable = addableContacts(contacts, group);
  const members = new Set(group.members.map((m) => m.id));
  const joined = group.state === "joined";
  const after = (done?: () => void) => (r: unknown) => {
    if (r === undefined) return;
    done?.();
    changed();
  };
  const sendText = async (text: string) => {
    const r = await sendAction.run(() => client.chatGroupSendText(group.id, text));
    if (r === undefined) return false;
    load.refresh();
    changed();
    requestAnimationFrame(follow.sent);
    return true;
  };
  const memberName = (m: { name: string; you: boolean }) => (m.you ? t("chat.you") : m.name || t("chat.group.memberNotConnected"));
  const removingMember = group.members.find((m) => m.id === removing);
  return (
    <section className="card group">
      <h2 tabIndex={-1}>{group.name || t("chat.group.fallbackTitle")}</h2>
      <button type="button" onClick={back}>
        {t("chat.backToChats")}
      </button>
      {group.state === "joining" && <p className="note">{el("chat.group.waitingLetIn", { 1: adminName })}</p>}
      {group.state === "removed" && <p className="note">{el("chat.group.removed", { 1: adminName })}</p>}
      {group.state === "left" && <p className="note">{t("chat.group.left")}</p>}
      {group.needs_check && (
        <div className="note warn">
          <p>{t("chat.group.needsCheck")}</p>
          <button type="button" disabled={act.busy} onClick={() => void act.run(() => client.chatGroupConfirm(group.id)).then(after())}>
            {t("chat.group.everyoneListed")}
          </button>
        </div>
      )}
      {group.waiting > 0 && <p className="hint">{t("chat.group.waiting", { 1: group.waiting })}</p>}
      <h3>{group.admin && group.invited > 0 ? t("chat.group.whoIsInAsked", { 1: group.members.length, 2: group.invited }) : t("chat.group.whoIsIn", { 1: group.members.length })}</h3>
      <p className="hint">{group.admin ? t("chat.group.youRunIt") : el("chat.group.adminRunsIt", { 1: adminName })}</p>
      <ul className="members" aria-label={t("chat.group.members")}>
        {group.members.map((m) => (
          <li key={m.id}>
            <strong>
              <bdi>{memberName(m)}</bdi>
            </strong>
            {m.admin && <span className="tag"> {t(m.you ? "chat.group.youRunItTag" : "chat.group.runsIt")}</span>}
            {!m.you && !m.linked && <span className="hint"> {t("chat.group.notConnectedYet")}</span>}
            {!m.you && m.safety_code !== "" && (
              <>
                {" "}
                <span className="mono hint safety-code" dir="ltr">
                  {m.safety_code}
                </span>
              </>
            )}
            {group.admin && !m.you && joined && (
              <button type="button" disabled={act.busy} onClick={() => setRemoving(m.id)}>
                {t("chat.group.remove")}
              </button>
            )}
          </li>
        ))}
      </ul>
      {removingMember && (
        <div className="confirm">
          <p>{el("chat.group.removeConfirm", { 1: <bdi>{memberName(removingMember)}</bdi> })}</p>
          <div className="actions">
            <button
              type="button"
              className="primary"
              disabled={act.busy}
              onClick={() => void act.run(() => client.chatGroupRemove(group.id, removingMember.id)).then(after(() => setRemoving(null)))}
            >
              {t("chat.group.yesRemove")}
            </button>
            <button type="button" onClick={() => setRemoving(null)}>
              {t("common.back")}
            </button>
          </div>
        </div>
      )}
      {group.admin && joined && addable.length > 0 && (
        <fieldset className="add-people">
          <legend>{t("chat.group.addPeople")}</legend>
          {addable.map((c) => (
            <label key={c.id} className="check">
              <input type="checkbox" checked={adding.includes(c.id)} onChange={(e) => setAdding(e.target.checked ? [...adding, c.id] : adding.filter((x) => x !== c.id))} />
              {c.name || t("chat.someone")}
            </label>
          ))}
          <button
            type="button"
            disabled={act.busy || adding.filter((id) => addable.some((c) => c.id === id)).length === 0}
            onClick={() => void act.run(() => client.chatGroupAdd(group.id, adding.filter((id) => addable.some((c) => c.id === id)))).then(after(() => setAdding([])))}
          >
            {t("chat.group.askThem")}
          </button>
        </fieldset>
      )}
      <ErrorLine text={act.error} />
      {load.error && (
        <p className="error" role="alert">
          {load.error}
        </p>
      )}
      {load.data !== undefined && messages.length === 0 && <p className="hint">{t("chat.noMessages")}</p>}
      <ol className="messages" ref={follow.list} onScroll={follow.onScroll} aria-label={t("chat.messages")}>
        {messages.map((m, i) => (
          <li key={m.id} className={m.outgoing ? "mine" : "theirs"}>
            <p className="hint">
              <bdi>{m.outgoing ? t("chat.you") : members.has(m.member) ? m.from || t("chat.someone") : t("chat.group.someoneGone")}</bdi>
              {" · "}
              {fullTime(m.sent_at, code)}
              <MessageState m={m} last={i === messages.length - 1} />
            </p>
            <p className="text">{m.text}</p>
          </li>
        ))}
      </ol>
      {joined && !group.needs_check && <Composer label={t("chat.message")} hint={t("chat.group.writeHint")} send={sendText} />}
      <ErrorLine text={sendAction.error} />
      {(joined || group.state === "joining") &&
        (!leaving ? (
          <button type="button" onClick={() => setLeaving(true)}>
            {group.admin ? t("chat.group.close") : t("chat.group.leave")}
          </button>
        ) : (
          <div className="confirm">
            <p>{group.admin ? el("chat.group.closeConfirm", { 1: name }) : el("chat.group.leaveConfirm", { 1: name, 2: <bdi>{group.admin_name || t("chat.group.itsAdmin")}</bdi> })}</p>
            <div className="actions">
              <button type="button" className="primary" disabled={act.busy} onClick={() => void act.run(() => client.chatGroupLeave(group.id)).then(after(() => setLeaving(false)))}>
                {group.admin ? t("chat.group.yesClose") : t("chat.group.yesLeave")}
              </button>
              <button type="button" onClick={() => setLeaving(false)}>
                {t("common.back")}
              </button>
            </div>
          </div>
        ))}
    </section>
  );
}
