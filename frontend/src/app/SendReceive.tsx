// Send and receive the own coin.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { amountRule, decimalsOver, fullAmount, isZeroAmount, shortAmount, shortText } from "../lib/amount";
import { amountOverSpendable, refusalText } from "../i18n/refusals";
import { errorText, phraseText } from "../lib/errors";
import { Refusal } from "../lib/transport";
import { listTime } from "../lib/time";
import { client } from "../lib/transport";
import type { ScheduledSendView } from "../contract/types";
import { fullTime } from "../lib/time";
import { receivedTitle, scheduledState } from "../lib/home";
import { CUSTOM_FEE_MAX, feePerByte, type FeeChoice } from "../lib/send";
import type { AddressBookEntry, AddressCheck, HistoryItem, Overview, PaymentLinkInfo, ReceiveAddress, SendPreview } from "./records";
import { FeeAndCoins } from "./SendChoices";
import { MyAddresses, SignOrVerify } from "./ReceiveTools";
import { QrScanner } from "./Scanner";
import { AmountRule, copyText, ErrorLine, Loading, Qr, Slvb, useAction, useAnsweredLine, useLoad } from "./ui";
import { CoinReceive, CoinSend, enabledCoins, type CoinStatuses } from "./Coins";
import { SendingPaused } from "./Settings";
import { chainOf, type WalletCoin } from "../lib/coins";
import { noteWarning, paysRequest, type ChatPayRequest } from "../lib/chat";
import { typedAmount } from "../lib/numbers";
import { Tabs } from "./Tabs";
import { sendingPause } from "../lib/frame";

// The wallet's refusals of a payment that are about its amount.
const AMOUNT_REFUSALS = new Set([
  "refusals.amountNumber",
  "refusals.zeroAmount",
  "refusals.amountTooSmall",
  "refusals.notEnoughMoney",
  "refusals.notEnoughMoneyArriving",
  "refusals.notEnoughMoneyChange",
  "refusals.notEnoughMoneyBoth",
  "refusals.overLimit",
]);
function refusesAmount(e: unknown): boolean {
  return e instanceof Refusal && "key" in e.phrase && AMOUNT_REFUSALS.has(e.phrase.key);
}

interface Props {
  sub: "send" | "receive";
  setSub(sub: "send" | "receive"): void;
  overview: Overview | null;
  history: HistoryItem[];
  scheduled: ScheduledSendView[] | null;
  advanced: boolean;
  kick(): void;
  done(): void;
  coins?: CoinStatuses;
  coin?: "SLVB" | WalletCoin;
  setCoin?(coin: "SLVB" | WalletCoin): void;
  // A payment request from chat to fill the own-coin Send with.
  request?: ChatPayRequest | null;
}

export function SendReceive({ sub, setSub, overview, history, scheduled, advanced, kick, done, coins = {}, coin = "SLVB", setCoin, request = null }: Props) {
  const { t } = useTexts();
  const others = enabledCoins(coins);
  const shown = coin !== "SLVB" && others.includes(coin) ? coin : "SLVB";
  const status = shown !== "SLVB" ? coins[chainOf(shown)] : undefined;
  let screen: React.ReactNode;
  if (shown !== "SLVB" && status)
    // One screen a coin: nothing shown or typed for one coin (an address,
    // a prepared payment) carries over to another.
    screen = sub === "send" ? <CoinSend key={shown} coin={shown} status={status} advanced={advanced} kick={kick} ownChainWaits={overview !== null && overview.wallet_height === 0} /> : <CoinReceive key={shown} coin={shown} advanced={advanced} />;
  else screen = sub === "send" ? <Send key={request?.message ?? ""} overview={overview} scheduled={scheduled} advanced={advanced} kick={kick} done={done} request={request} /> : <Receive history={history} />;
  return (
    <section className="send-receive">
      <h1 tabIndex={-1}>{t("main.sendReceive.title")}</h1>
      <Tabs
        tabs={SUBS}
        current={sub}
        choose={setSub}
        label={t("main.sendReceive.tabs")}
        className="subtabs"
        idOf={(s) => `subtab-${s}`}
        panel="subtab-panel"
        textOf={(s) => t(`main.sendReceive.${s}`)}
      />
      {others.length > 0 && (
        <div className="chips coin-chips" role="group" aria-label={t(sub === "send" ? "main.sendReceive.whichSending" : "main.sendReceive.whichReceiving")}>
          <p className="label">{t(sub === "send" ? "main.sendReceive.whichSending" : "main.sendReceive.whichReceiving")}</p>
          {(["SLVB", ...others] as const).map((c) => (
            <button key={c} type="button" aria-pressed={shown === c} data-coin={c} onClick={() => setCoin?.(c)}>
              {c}
            </button>
          ))}
        </div>
      )}
      <div role="tabpanel" id="subtab-panel" aria-labelledby={`subtab-${sub}`}>
        {screen}
      </div>
    </section>
  );
}

const SUBS = ["send", "receive"] as const;

// What the wallet's refusals speak of besides the form: what can be spent,
// what is on its way, and the connection (which tells a wallet still
// catching up too).
function walletFacts(overview: Overview | null): unknown[] {
  if (!overview) return [null];
  return [overview.spendable, overview.incoming, overview.pending_change, overview.connection];
}

// A payment link's scheme, read without case and after leading spaces.
export function isPaymentLink(text: string): boolean {
  return /^solvenby:/i.test(text.trimStart());
}

function ScheduledOnSend({ scheduled, busy, cancel, review }: { scheduled: ScheduledSendView[]; busy: boolean; cancel(id: number): void; review(id: number): void }) {
  const { t, code } = useTexts();
  const now = Math.floor(Date.now() / 1000);
  if (scheduled.length === 0) return null;
  return (
    <section className="card scheduled" aria-label={t("main.send.scheduledPayments")}>
      <h2>{t("main.send.scheduledPayments")}</h2>
      <ul>
        {scheduled.map((s) => {
          const state = scheduledState(s, now);
          return (
            <li key={s.id}>
              <p>{t("main.send.scheduledTo", { amount: t("main.send.scheduledAmount", { 1: fullAmount(s.amount) }), address: s.address })}</p>
              <p className="hint">
                {state === "ready" ? t("main.send.readyCheck") : state === "waitOver" ? t("main.send.waitOver") : t("main.send.waitingUntil", { 1: fullTime(s.ready_at, code) })}
              </p>
              <div className="actions">
                <button type="button" disabled={busy} onClick={() => cancel(s.id)}>
                  {t("main.send.cancel")}
                </button>
                {state === "ready" && (
                  <button type="button" className="primary" disabled={busy} onClick={() => review(s.id)}>
                    {t("main.send.reviewAndSend")}
                  </button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function Send({
  overview,
  scheduled,
  advanced,
  kick,
  done,
  request,
}: {
  overview: Overview | null;
  scheduled: ScheduledSendView[] | null;
  advanced: boolean;
  kick(): void;
  done(): void;
  request: ChatPayRequest | null;
}) {
  const { t, code, el } = useTexts();
  const [address, setAddress] = useState(request?.address ?? "");
  const [amount, setAmount] = useState(request?.amount ?? "");
  // A chat request fills the form as a payment link would, with its note and warning.
  const [link, setLink] = useState<PaymentLinkInfo | null>(() =>
    request ? { address: request.address, amount: request.amount, message: request.note !== "" ? request.note : null, warning: request.warning, warning_phrase: request.warningPhrase } : null,
  );
  const fromChat = request !== null && link !== null && link.address === request.address && link.amount === request.amount;
  const linkName = fromChat ? t("main.send.requestInChat", { 1: request.name }) : t("main.send.thePaymentLink");
  const [checked, setCheck] = useState<AddressCheck | null>(null);
  const [preview, setPreview] = useState<SendPreview | null>(null);
  // Whether the shown preview was made with the user's own coin choice.
  const [previewCoins, setPreviewCoins] = useState(false);
  const [sentAmount, setSentAmount] = useState<string | null>(null);
  const [combinedCount, setCombinedCount] = useState<number | null>(null);
  const [scheduledView, setScheduledView] = useState<ScheduledSendView | null>(null);
  // Each step of a send (review, sent, combined, scheduled) starts at its top
  // with its confirming button in view where the window is tall enough: a
  // finished send never leaves its "Sent" scrolled out of sight.
  const stepName = sentAmount !== null ? "sent" : combinedCount !== null ? "combined" : scheduledView ? "scheduled" : preview ? "review" : "form";
  // The step's heading takes the focus, so that the keyboard goes on from
  // the step shown and not from the page's start (the button pressed went
  // with the step before); back at the form, its heading does.
  const shownStep = useRef(stepName);
  useEffect(() => {
    const before = shownStep.current;
    shownStep.current = stepName;
    if (before === stepName) return;
    const card = document.querySelector<HTMLElement>(stepName === "form" ? "main form.card" : "main .card.step");
    if (!card) return;
    const heading = card.querySelector<HTMLElement>("h2");
    if (heading) {
      if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
      heading.focus({ preventScroll: true });
    }
    if (stepName === "form") return;
    card.scrollIntoView({ block: "start" });
    const button = card.querySelector<HTMLElement>("button.primary");
    if (button && button.getBoundingClientRect().bottom > window.innerHeight) button.scrollIntoView({ block: "end" });
  }, [stepName]);
  const [scanning, setScanning] = useState(false);
  // The threshold of large payments that a 24-hour wait names.
  const safety = useLoad(() => client.safetyInfo(), 10000);
  // When the scanner closes, the focus goes back to the button that opened it.
  const scanButton = useRef<HTMLButtonElement>(null);
  const wasScanning = useRef(false);
  useEffect(() => {
    if (wasScanning.current && !scanning) scanButton.current?.focus();
    wasScanning.current = scanning;
  }, [scanning]);
  const [fee, setFee] = useState<FeeChoice>("normal");
  const [customFee, setCustomFee] = useState("");
  const [chosenCoins, setChosenCoins] = useState<string[] | null>(null);
  const form = useAction();
  const step = useAction();
  const list = useAction();
  const [book, setBook] = useState<AddressBookEntry[]>([]);
  const [editing, setEditing] = useState(false);
  const [newName, setNewName] = useState("");
  const bookAction = useAction();
  const formError = useRef<HTMLDivElement>(null);
  // The own coin's daily limit is in SLVB; the dollar limit is the other coins'.
  const leftToday = safety.data?.left_today ?? null;
  // A refusal speaks of what it answered: the form as it was filled in and
  // the wallet's figures and connection then. Once any of them changes it
  // is no longer known to be true, and the line goes.
  const formFacts = JSON.stringify([address.trim(), amount, advanced, fee, customFee, chosenCoins, ...walletFacts(overview)]);
  const formLine = useAnsweredLine(form, formFacts);
  // The text of the last refusal that was about the amount: it shows under
  // the amount box instead of under the button.
  const [amountRefusal, setAmountRefusal] = useState<string | null>(null);
  const amountBox = useRef<HTMLInputElement>(null);
  // A refusal of Review is brought into view with the button above it, or
  // with the box it is about.
  useEffect(() => {
    if (!formLine.text) return;
    if (formLine.text === amountRefusal) amountBox.current?.scrollIntoView({ block: "nearest" });
    else formError.current?.scrollIntoView({ block: "nearest" });
  }, [formLine.text, amountRefusal]);
  // A refusal of a step (the review's Send) speaks of the connection.
  const stepLine = useAnsweredLine(step, overview?.connection ?? "");
  const loadBook = () =>
    client
      .addressBook()
      .then((b) => setBook(Array.isArray(b) ? (b as AddressBookEntry[]) : []))
      .catch(() => setBook([]));
  useEffect(() => {
    void loadBook();
  }, []);
  const contact = book.find((c) => c.address === address.trim());

  // An empty field or a payment link has no check of its own. It is worked
  // out here rather than set from the effect: a state set at every key of a
  // link typed key by key kept a render waiting behind each key, and after
  // some fifty of them React refused the field's own update, losing a key.
  const fieldText = address.trim();
  const check = fieldText === "" || isPaymentLink(fieldText) ? null : checked;
  useEffect(() => {
    const a = address.trim();
    if (a === "" || isPaymentLink(a)) return;
    let alive = true;
    client
      .checkAddress(a)
      .then((c) => alive && setCheck(c as AddressCheck))
      .catch(() => alive && setCheck(null));
    return () => {
      alive = false;
    };
  }, [address]);

  // A payment link is read once it is all there: at once when it is pasted
  // or chosen, and when typing pauses while it is typed (read at every key,
  // a link complete up to its address would take the field over while the
  // rest of it was still being typed). Only the newest text's answer counts.
  // A pause in the middle of typing a link reads what was there: if typing
  // goes on after the field took that link's address over, the keys belong
  // to the link, which is put back with them instead of being lost.
  const linkRead = useRef(0);
  const linkTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const typedTakeover = useRef<{ text: string; address: string } | null>(null);
  useEffect(() => () => clearTimeout(linkTimer.current), []);
  const readLink = async (text: string, turn: number, typed: boolean) => {
    const info = (await formLine.run(() => client.readPaymentLink(text.trim()))) as PaymentLinkInfo | undefined;
    if (!info || turn !== linkRead.current) return;
    setLink(info);
    setAddress(info.address);
    typedTakeover.current = typed ? { text, address: info.address } : null;
    if (info.amount !== null) setAmount(info.amount);
  };
  const enterAddress = async (entered: string, typed = false) => {
    clearTimeout(linkTimer.current);
    const turn = ++linkRead.current;
    const takeover = typedTakeover.current;
    typedTakeover.current = null;
    const goesOn = typed && takeover !== null && entered.length > takeover.address.length && entered.startsWith(takeover.address);
    const text = goesOn ? takeover.text + entered.slice(takeover.address.length) : entered;
    if (isPaymentLink(text)) {
      setAddress(text);
      setLink(null);
      if (typed) linkTimer.current = setTimeout(() => void readLink(text, turn, true), 600);
      else await readLink(text, turn, false);
      return;
    }
    setLink(null);
    setAddress(text);
  };

  // A scanned code fills the address, and its amount and note when it has them.
  const scanned = (info: PaymentLinkInfo) => {
    setScanning(false);
    setAddress(info.address);
    setLink(info.amount !== null || info.message !== null || info.warning !== null ? info : null);
    if (info.amount !== null) setAmount(info.amount);
  };

  const cancelPrepared = () => {
    void client.cancelSend().catch(() => undefined);
    setPreview(null);
    step.setError(null);
  };

  if (sentAmount !== null)
    return (
      <div className="card step">
        <p className="tick" aria-hidden="true">
          ✓
        </p>
        <h2>{t("main.send.sent")}</h2>
        <p>{t("main.send.sentLead", { 1: fullAmount(sentAmount) })}</p>
        <button type="button" className="primary" onClick={done}>
          {t("main.send.done")}
        </button>
      </div>
    );

  if (combinedCount !== null)
    return (
      <div className="card step">
        <p className="tick" aria-hidden="true">
          ✓
        </p>
        <h2>{t("main.send.combined")}</h2>
        <p>{t("main.send.combinedLead", { 1: combinedCount })}</p>
        <button type="button" className="primary" onClick={done}>
          {t("main.send.done")}
        </button>
      </div>
    );

  if (scheduledView)
    return (
      <div className="card step">
        <h2>{t("main.send.scheduled")}</h2>
        <p>
          {t("main.send.scheduledLead", { amount: fullAmount(scheduledView.amount), address: scheduledView.address, time: fullTime(scheduledView.ready_at, code) })}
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
      const view = await stepLine.run(() => client.scheduleSend(preview.address, preview.amount));
      if (view !== undefined) {
        setScheduledView(view);
        setPreview(null);
        kick();
      }
    };
    return (
      <div className="card step">
        <h2>{t("main.send.safetyWaitTitle")}</h2>
        <p className="big">
          <Slvb amount={preview.amount} />
        </p>
        <p>{t("main.send.safetyWait", { 1: safety.data?.large_send ? shortAmount(safety.data.large_send) : "…" })}</p>
        {preview.new_address_total !== null && <p>{t("main.send.safetyWaitToday", { 1: fullAmount(preview.new_address_total) })}</p>}
        {preview.choices_dropped && <p className="note">{t("main.send.choicesDropped")}</p>}
        <div className="actions">
          <button type="button" disabled={step.busy} onClick={cancelPrepared}>
            {t("main.send.goBack")}
          </button>
          <button type="button" className="primary" disabled={step.busy} onClick={schedule}>
            {step.busy ? t("main.send.scheduling") : t("main.send.schedule")}
          </button>
        </div>
        <ErrorLine text={stepLine.text} />
      </div>
    );
  }

  // A sent payment tells the chat only when it answers the request: to its
  // address, with at least the amount asked for. The payment stands either way.
  const paid = (sent: SendPreview, txid: string) => {
    setSentAmount(sent.amount);
    if (request && paysRequest(sent, request)) void client.chatTellPaid(request.contact, request.message, txid).catch(() => undefined);
  };

  const confirm = async (after: (txid: string) => void) => {
    const txid = await stepLine.run(() => client.confirmSend());
    if (txid !== undefined) {
      setPreview(null);
      after(txid);
    } else kick();
  };

  // Combining the wallet's small coins into one of its own.
  if (preview && preview.combines > 0) {
    return (
      <div className="card step">
        <h2>{t("main.send.combineTitle")}</h2>
        <p className="big">
          <Slvb amount={preview.amount} />
        </p>
        <p>
          {t("main.send.combineText", { count: preview.combines })} <strong>{t("main.send.moneyStays")}</strong>
        </p>
        <p>{t("main.send.feeSpent", { fee: `${preview.fee} SLVB` })}</p>
        {preview.high_fee && (
          <p className="warn" role="alert">
            {t("main.send.combineHighFee")}
          </p>
        )}
        {preview.cancels_dropped && <p className="note">{t("main.send.combineCancelsDropped")}</p>}
        <p className="hint">{t("common.approveHint")}</p>
        <div className="actions">
          <button type="button" disabled={step.busy} onClick={cancelPrepared}>
            {t("main.send.goBack")}
          </button>
          <button type="button" className="primary" disabled={step.busy} onClick={() => void confirm(() => setCombinedCount(preview.combines))}>
            {step.busy ? t("main.send.approving") : t("main.send.combineNow")}
          </button>
        </div>
        <ErrorLine text={stepLine.text} />
      </div>
    );
  }

  if (preview) {
    const fromLink = link !== null && link.address === preview.address;
    return (
      <div className="card step">
        <h2>{t("main.send.reviewTitle")}</h2>
        <p className="big">
          <Slvb amount={preview.amount} />
        </p>
        <p>{t("main.send.reviewSentence", { 1: fullAmount(preview.amount) })}</p>
        <dl>
          <dt>{t("main.send.to")}</dt>
          <dd>
            {preview.to_name && <strong>{preview.to_name} </strong>}
            <span className="mono">{preview.address}</span>
          </dd>
          <dt>{t("main.send.networkFee")}</dt>
          <dd>{fullAmount(preview.fee)} SLVB</dd>
          <dt>{t("main.send.total")}</dt>
          <dd>
            <strong>{fullAmount(preview.total)} SLVB</strong>
          </dd>
          <dt>{t("main.send.arrives")}</dt>
          <dd>{t("main.send.arrivesText")}</dd>
        </dl>
        {preview.high_fee && (
          <div className="warn" role="alert">
            <p>{el("main.send.highFee", { fee: <strong>{t("main.send.highFeeIs", { 1: fullAmount(preview.fee) })}</strong> })}</p>
            <p>{t(advanced ? "main.send.lowerFee" : "main.send.lowerFeeSimple")}</p>
          </div>
        )}
        {preview.cancels_dropped && <p className="note">{t("main.send.cancelsDropped")}</p>}
        {advanced && (
          <>
            <p className="hint">{t("main.send.feeRate", { 1: preview.fee_per_byte })}</p>
            <p className="hint">
              {t("main.send.coins", { 1: previewCoins ? t("main.send.coinsChosen", { 1: preview.coins_chosen }) : t("main.send.coinsByWallet") })}
            </p>
          </>
        )}
        {fromLink && link.message !== null && (
          <blockquote className="untrusted">{t("main.send.theirNoteFrom", { from: linkName, note: link.message })}</blockquote>
        )}
        {fromLink && link.warning !== null && (
          <p role="alert" className="warn">
            {phraseText(noteWarning(link) ?? { text: link.warning }, code)}
          </p>
        )}
        {preview.lookalike_of !== null && (
          <p role="alert" className="warn">
            {t("main.send.lookalike", { address: preview.lookalike_of })}
          </p>
        )}
        {preview.new_recipient && <p className="note">{t("main.send.newRecipient")}</p>}
        <p className="hint">{t("common.approveHint")}</p>
        {/* A refusal shows under the buttons, which stay where they are. */}
        <div className="actions column">
          <button type="button" className="primary large" disabled={step.busy} onClick={() => void confirm((txid) => paid(preview, txid))}>
            {step.busy ? t("main.send.approving") : t("main.send.sendAmount", { 1: fullAmount(preview.amount) })}
          </button>
          <button type="button" onClick={cancelPrepared} disabled={step.busy}>
            {t("main.send.goBackChange")}
          </button>
        </div>
        <ErrorLine text={stepLine.text} />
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

  const rate = feePerByte(fee, customFee);
  // Offline or with no new block for a while the wallet sends nothing: the
  // form says so and offers no amount to send.
  const pause = sendingPause(overview);
  // "Send all" asks the wallet for everything one payment can send, its fee
  // taken off: the amount typed is not read.
  const prepare = async (all: boolean) => {
    setAmountRefusal(null);
    if (advanced && "error" in rate) {
      formLine.refuse(t("tools.sendChoices.customRateError", { 1: CUSTOM_FEE_MAX }));
      return;
    }
    const ownCoins = advanced && chosenCoins !== null && chosenCoins.length > 0;
    const typed = all ? "" : typedAmount(amount, code);
    // Too many decimals is told under the box as it is typed.
    if (!all && decimalsOver(typed, "SLVB") !== null) {
      amountBox.current?.focus();
      return;
    }
    const p = (await formLine.run(async () => {
      try {
        return await (advanced
          ? client.prepareSend(address.trim(), typed, "rate" in rate ? rate.rate : null, ownCoins ? chosenCoins : null, all || null)
          : client.prepareSend(address.trim(), typed, null, null, all || null));
      } catch (e) {
        if (!all && refusesAmount(e)) setAmountRefusal(errorText(e, t("common.somethingWentWrong"), code));
        throw e;
      }
    })) as SendPreview | undefined;
    if (p) {
      setPreviewCoins(ownCoins);
      setPreview(p);
    }
  };
  const review = async (e: FormEvent) => {
    e.preventDefault();
    await prepare(false);
  };
  const combine = async () => {
    const p = await formLine.run(() => client.prepareCombine());
    if (p) {
      setPreviewCoins(false);
      setPreview(p);
    }
  };
  const reviewScheduled = async (id: number) => {
    const p = await list.run(() => client.prepareScheduled(id));
    if (p) {
      setPreviewCoins(false);
      setLink(null);
      setPreview(p);
    } else kick();
  };
  const cancelScheduled = async (id: number) => {
    await list.run(() => client.cancelScheduled(id));
    kick();
  };
  const valid = check?.valid === true;
  // Told as it is typed: an amount above what can be spent now is refused
  // by the wallet anyway.
  // A refusal of what is typed says it instead: one line, not two.
  // Every line about the amount sits right under its box: the decimals it
  // can't carry, the wallet's refusal of the amount, or more than can be
  // spent (the fee and coin choices of Advanced mode come below them).
  const places = decimalsOver(typedAmount(amount, code), "SLVB");
  const sendRule = amountRule("SLVB", code);
  const amountLine =
    places !== null
      ? t("common.tooManyDecimals", { 1: places, 2: "SLVB" })
      : formLine.text !== null && formLine.text === amountRefusal
        ? formLine.text
        : overview && formLine.text === null
          ? amountOverSpendable(typedAmount(amount, code), overview.spendable, code, { arriving: overview.incoming, comingBack: overview.pending_change })
          : null;
  return (
    <>
      <form className="card" onSubmit={review}>
        <h2>{t("main.send.title")}</h2>
        {safety.data && <SendingPaused info={safety.data} />}
        {scanning && <QrScanner<PaymentLinkInfo> intro={t("tools.scanQr.paymentIntro")} command="scan_qr" found={scanned} close={() => setScanning(false)} />}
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
            <input
              className="mono"
              autoComplete="off"
              spellCheck={false}
              value={address}
              onChange={(e) => {
                // A paste arrives as one change that adds more than a key does.
                const typed = e.target.value.length - address.length <= 1;
                void enterAddress(e.target.value, typed);
              }}
            />
            <span className="hint">{t("main.send.addressHint")}</span>
          </label>
        )}
        {!contact && !scanning && (
          <button type="button" className="scan" ref={scanButton} onClick={() => setScanning(true)}>
            {t("main.send.scanQr")}
          </button>
        )}
        {link && (
          <div className="link-note">
            <p>{t("main.send.filledFrom", { 1: fromChat ? t("main.send.requestInChat", { 1: request.name }) : t("main.send.aPaymentLink") })}</p>
            {link.message !== null && <blockquote className="untrusted">{t("main.send.theirNote", { note: link.message })}</blockquote>}
            {link.warning !== null && (
              <p role="alert" className="warn">
                {phraseText(noteWarning(link) ?? { text: link.warning }, code)}
              </p>
            )}
          </div>
        )}
        {/* The check's line keeps its place while the address is typed, so
            the fields below it stay where the pointer is. */}
        {!contact && (
          <p className={`hint check-line ${check ? (check.valid ? "ok" : "warn") : ""}`} data-testid="address-check">
            {check ? (check.valid ? t("main.send.validAddress") : phraseText(phraseOr(check.problem_phrase, refusalText(check.problem ?? "", code)), code)) : ""}
          </p>
        )}
        <label className="field">
          {t("main.send.amount")}
          <span className="unit-input">
            <input
              inputMode="decimal"
              autoComplete="off"
              ref={amountBox}
              value={amount}
              aria-invalid={amountLine !== null || undefined}
              aria-describedby={amountLine !== null ? "send-amount-over" : "send-amount-rule"}
              onChange={(e) => setAmount(e.target.value)}
            />
            <span className="unit">SLVB</span>
          </span>
          {/* Two lines kept for what is said about the amount: a refusal
              told here takes the place of the line under it (what can be
              sent), so one that wraps onto a second line moves nothing below
              it (Review stays under the pointer). */}
          <span className="amount-lines">
            <span className={amountLine !== null ? "hint amount-line refused" : "hint amount-line"}>
              {amountLine !== null ? (
                <span className="warn" id="send-amount-over" role="alert">
                  {amountLine}
                </span>
              ) : (
                <span id="send-amount-rule">{t(sendRule.key, sendRule.values)}</span>
              )}
            </span>
            <span className={amountLine !== null ? "hint under-refusal" : "hint"} role={pause !== null ? "status" : undefined} aria-hidden={amountLine !== null || undefined}>
              {pause !== null
                ? t(pause)
                : overview
                ? leftToday !== null
                  ? t("main.send.youHaveLimit", { 1: fullAmount(overview.spendable), 2: fullAmount(leftToday) })
                  : t("main.send.youHave", { 1: fullAmount(overview.spendable) })
                : t("main.send.amountExample")}
            </span>
          </span>
        </label>
        {overview && pause === null && !isZeroAmount(overview.spendable) && (
          <button type="button" className="link" disabled={!valid || form.busy} onClick={() => void prepare(true)}>
            {t("main.send.sendAll")}
          </button>
        )}
        {overview?.combine_suggested && (
          <div className="note">
            <p>{t("main.send.combineSuggested")}</p>
            <button type="button" disabled={form.busy} onClick={() => void combine()}>
              {t("main.send.combineTitle")}
            </button>
          </div>
        )}
        {advanced && (
          <FeeAndCoins
            fee={fee}
            setFee={setFee}
            customFee={customFee}
            setCustomFee={setCustomFee}
            chosen={chosenCoins}
            setChosen={setChosenCoins}
          />
        )}
        <button type="submit" className="primary" disabled={!valid || amount.trim() === "" || form.busy || pause !== null}>
          {t("main.send.reviewSend")}
        </button>
        {/* A refusal shows under the button it answers, which stays put. */}
        <div ref={formError}>
          <ErrorLine text={formLine.text !== null && formLine.text === amountRefusal ? null : formLine.text} />
        </div>
        {/* Saving the payee is an aside below the form's own steps: it
            appears once the address is valid and moves nothing above it. */}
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
      </form>
      {scheduled && <ScheduledOnSend scheduled={scheduled} busy={list.busy} cancel={(id) => void cancelScheduled(id)} review={(id) => void reviewScheduled(id)} />}
      <ErrorLine text={list.error} />
    </>
  );
}

function Receive({ history }: { history: HistoryItem[] }) {
  const { t, code } = useTexts();
  const load = useLoad(() => client.receive() as Promise<ReceiveAddress>, 3000);
  // An address chosen under "Manage my addresses", shown instead of the newest.
  const [chosen, setChosen] = useState<ReceiveAddress | null>(null);
  const [managing, setManaging] = useState(false);
  const [signing, setSigning] = useState(false);
  const [copied, setCopied] = useState<"address" | "link" | null>(null);
  const [copyFailed, setCopyFailed] = useState<"address" | "link" | null>(null);
  const [asking, setAsking] = useState(false);
  const [amount, setAmount] = useState("");
  const [note, setNote] = useState("");
  const [paymentLink, setPaymentLink] = useState<ReceiveAddress | null>(null);
  const linkAction = useAction();
  // A link can't ask for more decimals than SLVB has: told as it is typed.
  const askPlaces = amount.trim() === "" ? null : decimalsOver(typedAmount(amount, code), "SLVB");
  const copy = async (what: "address" | "link", text: string) => {
    if (await copyText(text)) {
      setCopied(what);
      setCopyFailed(null);
      setTimeout(() => setCopied((c) => (c === what ? null : c)), 2000);
    } else setCopyFailed(what);
  };
  const now = Math.floor(Date.now() / 1000);
  // Everything that came in: payments and rewards alike (mined blocks and
  // staking rewards are money received too); stake moves and sends to self
  // are not.
  const incoming = history.filter((h) => !h.outgoing && h.staking === null && !h.to_self);
  const arriving = incoming.filter((h) => h.confirmations === 0);
  const recent = incoming.filter((h) => h.confirmations > 0).slice(0, 5);
  const when = (s: number) => listTime(s, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") });
  const showing = chosen && load.data && chosen.address !== load.data.address ? chosen : null;
  const shownAddress = showing?.address ?? load.data?.address ?? null;
  return (
    <>
      <div className="card receive">
        <p>{t("main.receive.intro")}</p>
        <Loading load={load}>
          {(newest) => {
            const r = showing ?? newest;
            return (
              <>
                <Qr matrix={r.qr} />
                <p className="label">{t("main.receive.yourAddress")}</p>
                <p className="mono address" data-testid="receive-address">
                  {r.address}
                </p>
                <button type="button" onClick={() => void copy("address", r.address)}>
                  {copied === "address" ? t("main.receive.copied") : t("main.receive.copyAddress")}
                </button>
                {copyFailed === "address" && (
                  <p role="alert" className="error">
                    {t("main.receive.copyAddressFailed")}
                  </p>
                )}
                {showing && (
                  <p className="note">
                    {t("main.receive.showingChosen")}{" "}
                    <button type="button" onClick={() => setChosen(null)}>
                      {t("main.receive.showNewest")}
                    </button>
                  </p>
                )}
              </>
            );
          }}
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
              if (askPlaces !== null) return;
              const r = (await linkAction.run(() => client.paymentLink(amount.trim() === "" ? null : typedAmount(amount, code), note === "" ? null : note))) as
                | ReceiveAddress
                | undefined;
              if (r) setPaymentLink(r);
            }}
          >
            <label className="field">
              {t("main.receive.amountOptional")}
              <input
                inputMode="decimal"
                value={amount}
                aria-invalid={askPlaces !== null || undefined}
                aria-describedby="ask-amount-places"
                onChange={(e) => setAmount(e.target.value)}
              />
              <AmountRule coin="SLVB" amount={amount} id="ask-amount-places" />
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
                {copyFailed === "link" && (
                  <p role="alert" className="error">
                    {t("main.receive.copyLinkFailed")}
                  </p>
                )}
              </div>
            )}
          </form>
        )}
        <div className="actions">
          <button type="button" aria-expanded={managing} onClick={() => setManaging(!managing)}>
            {managing ? t("main.receive.hideAddresses") : t("main.receive.manageAddresses")}
          </button>
          <button type="button" aria-expanded={signing} onClick={() => setSigning(!signing)}>
            {signing ? t("main.receive.hideSign") : t("main.receive.signOrVerify")}
          </button>
        </div>
      </div>
      {managing && <MyAddresses shown={shownAddress} show={setChosen} />}
      {signing && shownAddress !== null && <SignOrVerify address={shownAddress} />}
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
                {t(receivedTitle(h))} · {when(h.time)} · {h.amount !== null && <Slvb amount={h.amount} sign="+" />}
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
