// Send and receive the own coin.
import { useEffect, useState, type FormEvent } from "react";
import { useTexts } from "../i18n/I18n";
import { shortAmount } from "../lib/amount";
import { listTime } from "../lib/time";
import { client } from "../lib/transport";
import { shortText } from "../lib/amount";
import type { ScheduledSendView } from "../contract/types";
import { fullTime } from "../lib/time";
import type { AddressBookEntry, AddressCheck, HistoryItem, Overview, PaymentLinkInfo, ReceiveAddress, SendPreview } from "./records";
import { copyText, ErrorLine, Loading, Qr, Slvb, useAction, useLoad } from "./ui";

interface Props {
  sub: "send" | "receive";
  setSub(sub: "send" | "receive"): void;
  overview: Overview | null;
  history: HistoryItem[];
  advanced: boolean;
  done(): void;
}

export function SendReceive({ sub, setSub, overview, history, done }: Props) {
  const { t } = useTexts();
  return (
    <section className="send-receive">
      <h1 tabIndex={-1}>{t("main.sendReceive.title")}</h1>
      <div role="tablist" aria-label={t("main.sendReceive.tabs")} className="subtabs">
        {(["send", "receive"] as const).map((s) => (
          <button key={s} type="button" role="tab" aria-selected={sub === s} onClick={() => setSub(s)}>
            {t(`main.sendReceive.${s}`)}
          </button>
        ))}
      </div>
      {sub === "send" ? <Send overview={overview} done={done} /> : <Receive history={history} />}
    </section>
  );
}

// A payment link's scheme, read without case and after leading spaces.
export function isPaymentLink(text: string): boolean {
  return /^solvenby:/i.test(text.trimStart());
}

function Send({ overview, done }: { overview: Overview | null; done(): void }) {
  const { t, code } = useTexts();
  const [address, setAddress] = useState("");
  const [amount, setAmount] = useState("");
  const [link, setLink] = useState<PaymentLinkInfo | null>(null);
  const [check, setCheck] = useState<AddressCheck | null>(null);
  const [preview, setPreview] = useState<SendPreview | null>(null);
  const [sentAmount, setSentAmount] = useState<string | null>(null);
  const [scheduled, setScheduled] = useState<ScheduledSendView | null>(null);
  const form = useAction();
  const step = useAction();
  const [book, setBook] = useState<AddressBookEntry[]>([]);
  const [editing, setEditing] = useState(false);
  const [newName, setNewName] = useState("");
  const bookAction = useAction();
  const loadBook = () =>
    client
      .addressBook()
      .then((b) => setBook(Array.isArray(b) ? (b as AddressBookEntry[]) : []))
      .catch(() => setBook([]));
  useEffect(() => {
    void loadBook();
  }, []);
  const contact = book.find((c) => c.address === address.trim());

  useEffect(() => {
    const a = address.trim();
    if (a === "" || isPaymentLink(a)) {
      setCheck(null);
      return;
    }
    let alive = true;
    client
      .checkAddress(a)
      .then((c) => alive && setCheck(c as AddressCheck))
      .catch(() => alive && setCheck(null));
    return () => {
      alive = false;
    };
  }, [address]);

  const enterAddress = async (text: string) => {
    if (isPaymentLink(text)) {
      setAddress(text);
      const info = (await form.run(() => client.readPaymentLink(text.trim()))) as PaymentLinkInfo | undefined;
      if (info) {
        setLink(info);
        setAddress(info.address);
        if (info.amount !== null) setAmount(info.amount);
      }
      return;
    }
    setLink(null);
    setAddress(text);
  };

  if (sentAmount !== null)
    return (
      <div className="card step">
        <p className="tick" aria-hidden="true">
          ✓
        </p>
        <h2>{t("main.send.sent")}</h2>
        <p>{t("main.send.sentLead", { 1: shortAmount(sentAmount) })}</p>
        <button type="button" className="primary" onClick={done}>
          {t("main.send.done")}
        </button>
      </div>
    );

  if (scheduled)
    return (
      <div className="card step">
        <h2>{t("main.send.scheduled")}</h2>
        <p>
          {t("main.send.scheduledLead", { amount: shortAmount(scheduled.amount), address: scheduled.address, time: fullTime(scheduled.ready_at, code) })}
        </p>
        <button type="button" className="primary" onClick={done}>
          {t("main.send.done")}
        </button>
      </div>
    );

  // A payment that must wait is never reviewed for sending now: it can only
  // be scheduled.
  if (preview?.needs_wait) {
    const schedule = async () => {
      const view = await step.run(() => client.scheduleSend(preview.address, preview.amount));
      if (view !== undefined) {
        setScheduled(view);
        setPreview(null);
      }
    };
    return (
      <div className="card step">
        <h2>{t("main.send.safetyWaitTitle")}</h2>
        <p className="big">
          <Slvb amount={preview.amount} />
        </p>
        <p>{t("main.send.safetyWait")}</p>
        {preview.choices_dropped && <p className="note">{t("main.send.choicesDropped")}</p>}
        <ErrorLine text={step.error} />
        <div className="actions">
          <button
            type="button"
            disabled={step.busy}
            onClick={() => {
              void client.cancelSend().catch(() => undefined);
              setPreview(null);
            }}
          >
            {t("main.send.goBack")}
          </button>
          <button type="button" className="primary" disabled={step.busy} onClick={schedule}>
            {step.busy ? t("main.send.scheduling") : t("main.send.schedule")}
          </button>
        </div>
      </div>
    );
  }

  if (preview) {
    const confirm = async () => {
      const txid = await step.run(() => client.confirmSend());
      if (txid !== undefined) {
        setSentAmount(preview.amount);
        setPreview(null);
      }
    };
    const back = () => {
      void client.cancelSend().catch(() => undefined);
      setPreview(null);
    };
    return (
      <div className="card step">
        <h2>{t("main.send.reviewTitle")}</h2>
        <p className="big">
          <Slvb amount={preview.amount} />
        </p>
        <p>{t("main.send.reviewSentence", { 1: shortAmount(preview.amount) })}</p>
        <dl>
          <dt>{t("main.send.to")}</dt>
          <dd>
            {preview.to_name && <strong>{preview.to_name} </strong>}
            <span className="mono">{preview.address}</span>
          </dd>
          <dt>{t("main.send.networkFee")}</dt>
          <dd>{preview.fee} SLVB</dd>
          <dt>{t("main.send.total")}</dt>
          <dd>
            <strong>{preview.total} SLVB</strong>
          </dd>
        </dl>
        {preview.new_recipient && <p className="note">{t("main.send.newRecipient")}</p>}
        <p className="hint">{t("common.approveHint")}</p>
        <ErrorLine text={step.error} />
        <div className="actions column">
          <button type="button" className="primary large" disabled={step.busy} onClick={confirm}>
            {step.busy ? t("main.send.approving") : t("main.send.sendAmount", { 1: shortAmount(preview.amount) })}
          </button>
          <button type="button" onClick={back} disabled={step.busy}>
            {t("main.send.goBackChange")}
          </button>
        </div>
        <p className="hint">{t("main.send.cantUndo")}</p>
      </div>
    );
  }

  async function saveContact() {
    const name = newName.trim();
    if (name === "") return;
    const saved = await bookAction.run(() => client.saveContact(address.trim(), name));
    if (saved !== undefined) {
      setNewName("");
      void loadBook();
    }
  }

  const review = async (e: FormEvent) => {
    e.preventDefault();
    const p = (await form.run(() => client.prepareSend(address.trim(), amount.trim(), null, []))) as
      | SendPreview
      | undefined;
    if (p) setPreview(p);
  };
  const valid = check?.valid === true;
  return (
    <form className="card" onSubmit={review}>
      <h2>{t("main.send.title")}</h2>
      {book.length > 0 && (
        <div className="book" role="group" aria-label={t("tools.addressBook.whoAreYouPaying")}>
          <p className="label">{t("tools.addressBook.whoAreYouPaying")}</p>
          <ul>
            {book.map((c) => (
              <li key={c.address}>
                {editing ? (
                  <button
                    type="button"
                    onClick={async () => {
                      await bookAction.run(() => client.removeContact(c.address));
                      void loadBook();
                    }}
                  >
                    {t("tools.addressBook.remove", { 1: c.name })}
                  </button>
                ) : (
                  <button type="button" className="contact" onClick={() => void enterAddress(c.address)}>
                    <span className="coin">SLVB</span> <strong>{c.name}</strong> <span className="mono">{shortText(c.address, 8)}</span>
                  </button>
                )}
              </li>
            ))}
          </ul>
          <div className="actions">
            {!editing && (
              <button type="button" onClick={() => void enterAddress("")}>
                {t("tools.addressBook.someoneNew")}
              </button>
            )}
            <button type="button" onClick={() => setEditing(!editing)}>
              {editing ? t("tools.addressBook.done") : t("tools.addressBook.editAddressBook")}
            </button>
          </div>
          <ErrorLine text={bookAction.error} />
        </div>
      )}
      {contact ? (
        <p className="payee">{t("main.send.payeeChosen", { name: contact.name })}</p>
      ) : (
      <label className="field">
        {t("main.send.addressLabel")}
        <input className="mono" autoComplete="off" spellCheck={false} value={address} onChange={(e) => void enterAddress(e.target.value)} />
        <span className="hint">{t("main.send.addressHint")}</span>
      </label>
      )}
      {link && (
        <div className="link-note">
          <p>{t("main.send.filledFrom", { 1: t("main.send.aPaymentLink") })}</p>
          {link.message !== null && <blockquote className="untrusted">{t("main.send.theirNote", { note: link.message })}</blockquote>}
          {link.warning !== null && (
            <p role="alert" className="warn">
              {link.warning}
            </p>
          )}
        </div>
      )}
      {check && !contact && <p className={check.valid ? "hint ok" : "hint warn"}>{check.valid ? t("main.send.validAddress") : check.problem}</p>}
      {check?.valid && !contact && (
        <div className="save-contact">
          <label className="field">
            {t("tools.addressBook.theirName")}
            <input
              value={newName}
              placeholder={t("tools.addressBook.namePlaceholder")}
              onChange={(e) => setNewName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void saveContact();
                }
              }}
            />
          </label>
          <button type="button" disabled={newName.trim() === "" || bookAction.busy} onClick={() => void saveContact()}>
            {t("tools.addressBook.saveToAddressBook")}
          </button>
        </div>
      )}
      <label className="field">
        {t("main.send.amount")}
        <span className="unit-input">
          <input inputMode="decimal" autoComplete="off" value={amount} onChange={(e) => setAmount(e.target.value)} />
          <span className="unit">SLVB</span>
        </span>
        <span className="hint">{overview ? t("main.send.youHave", { 1: shortAmount(overview.spendable) }) : t("main.send.amountExample")}</span>
      </label>
      <ErrorLine text={form.error} />
      <button type="submit" className="primary" disabled={!valid || amount.trim() === "" || form.busy}>
        {t("main.send.reviewSend")}
      </button>
    </form>
  );
}

function Receive({ history }: { history: HistoryItem[] }) {
  const { t, code } = useTexts();
  const load = useLoad(() => client.receive() as Promise<ReceiveAddress>, 3000);
  const [copied, setCopied] = useState<"address" | "link" | null>(null);
  const [copyFailed, setCopyFailed] = useState<"address" | "link" | null>(null);
  const [asking, setAsking] = useState(false);
  const [amount, setAmount] = useState("");
  const [note, setNote] = useState("");
  const [paymentLink, setPaymentLink] = useState<ReceiveAddress | null>(null);
  const linkAction = useAction();
  const copy = async (what: "address" | "link", text: string) => {
    if (await copyText(text)) {
      setCopied(what);
      setCopyFailed(null);
      setTimeout(() => setCopied((c) => (c === what ? null : c)), 2000);
    } else setCopyFailed(what);
  };
  const now = Math.floor(Date.now() / 1000);
  const incoming = history.filter((h) => !h.outgoing && !h.mined && h.staking === null && !h.to_self);
  const arriving = incoming.filter((h) => h.confirmations === 0);
  const recent = incoming.filter((h) => h.confirmations > 0).slice(0, 5);
  const when = (s: number) => listTime(s, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") });
  return (
    <>
      <div className="card receive">
        <p>{t("main.receive.intro")}</p>
        <Loading load={load}>
          {(r) => (
            <>
              <Qr matrix={r.qr} />
              <p className="label">{t("main.receive.yourAddress")}</p>
              <p className="mono address" data-testid="receive-address">
                {r.address}
              </p>
              <button type="button" onClick={() => void copy("address", r.address)}>
                {copied === "address" ? t("main.receive.copied") : t("main.receive.copyAddress")}
              </button>
              {copyFailed === "address" && <p role="alert" className="error">{t("main.receive.copyAddressFailed")}</p>}
            </>
          )}
        </Loading>
        <p className="hint">{t("main.receive.freshAddress")}</p>
        <label className="check">
          <input type="checkbox" checked={asking} onChange={(e) => setAsking(e.target.checked)} />
          {t("main.receive.askAmount")}
        </label>
        {asking && (
          <form
            onSubmit={async (e) => {
              e.preventDefault();
              const r = (await linkAction.run(() =>
                client.paymentLink(amount.trim() === "" ? null : amount.trim(), note === "" ? null : note),
              )) as ReceiveAddress | undefined;
              if (r) setPaymentLink(r);
            }}
          >
            <label className="field">
              {t("main.receive.amountOptional")}
              <input inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
            </label>
            <label className="field">
              {t("main.receive.noteOptional")}
              <input value={note} onChange={(e) => setNote(e.target.value)} />
              <span className="hint">{t("main.receive.noteHint", { 1: [...note].length })}</span>
            </label>
            <p className="hint">{t("main.receive.noteTravels")}</p>
            <ErrorLine text={linkAction.error} />
            <button type="submit" disabled={linkAction.busy}>
              {t("main.receive.makeLink")}
            </button>
            {paymentLink && (
              <div className="payment-link">
                <Qr matrix={paymentLink.qr} label={t("main.receive.paymentLink")} />
                <p className="mono address">{paymentLink.address}</p>
                <button type="button" onClick={() => void copy("link", paymentLink.address)}>
                  {copied === "link" ? t("main.receive.copied") : t("main.receive.copyLink")}
                </button>
                {copyFailed === "link" && <p role="alert" className="error">{t("main.receive.copyLinkFailed")}</p>}
              </div>
            )}
          </form>
        )}
      </div>
      <section className="card" aria-label={t("main.incoming.label")}>
        <h2>{t("main.incoming.arrivingNow")}</h2>
        {arriving.length === 0 ? (
          <p className="hint">{t("main.incoming.nothingArriving")}</p>
        ) : (
          <>
            <ul>
              {arriving.map((h) => (
                <li key={h.txid}>
                  {t("main.incoming.onItsWay")} · {t("main.incoming.seen", { 1: when(h.time) })} · {t("main.badge.waiting")} ·{" "}
                  {h.amount !== null && <Slvb amount={h.amount} sign="+" />}
                </li>
              ))}
            </ul>
            <p className="hint">{t("main.incoming.cantSpendYet")}</p>
          </>
        )}
        <h2>{t("main.incoming.recentlyReceived")}</h2>
        {recent.length === 0 ? (
          <p className="hint">{t("main.incoming.noneYet")}</p>
        ) : (
          <ul>
            {recent.map((h) => (
              <li key={h.txid}>
                {t("main.incoming.received")} · {when(h.time)} · {h.amount !== null && <Slvb amount={h.amount} sign="+" />}
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
