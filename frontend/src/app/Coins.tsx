// The other coins' screens: each coin's page, its Receive and its Send
// with the review and the 24-hour wait, over one adapter a coin. Every value
// of a reply enters the page as text.
import { useEffect, useRef, useState, type FormEvent } from "react";
import type {
  BtcGettingReady,
  CoinChainStatus,
  CoinHistoryItem,
  CoinScheduledSendView,
  EthHistory,
  EthReplacePreview,
  EthStatus,
  EthWaitingPayment,
  ReceiveAddress,
  SafetyInfo,
  SolHistory,
  SolStatus,
  UsdSafetyView,
  XmrHistoryItem,
  XmrStatus,
} from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { addAmounts, COIN_DECIMALS, decimalsOver, fromUnits, fullAmount, isZeroAmount, SEND_DECIMALS, shortAmount, shortText, toUnits } from "../lib/amount";
import { asksEthFeeConfirmed } from "../lib/errors";
import type { SwapLeg } from "../lib/home";
import {
  asksHighFee,
  chainOf,
  COIN_INFO,
  coinAmount,
  coinHistoryLine,
  dollarPhrase,
  ethHistoryLine,
  feeRateInput,
  figuresKnown,
  hasAmount,
  historyNotes,
  monthStart,
  notSpendableParts,
  readyLeft,
  reviewNote,
  reviewWarning,
  scheduledAmount,
  sendableNow,
  sendableAll,
  SOL_NETWORK_FEE,
  underDollarLimit,
  signedLine,
  solHistoryLine,
  syncPhrase,
  usdText,
  WALLET_COINS,
  xmrHistoryLine,
  type AnyCoinStatus,
  type ChainCoin,
  type WalletCoin,
} from "../lib/coins";
import type { Phrase } from "../lib/frame";
import { groupedDecimal, typedAmount } from "../lib/numbers";
import { fullTime, listTime } from "../lib/time";
import { client } from "../lib/transport";
import { usePhrases } from "./Frame";
import { SendingPaused } from "./Settings";
import { AmountRule, copyText, ErrorLine, Loading, Qr, useAction, useLoad } from "./ui";

export type CoinStatus = AnyCoinStatus;
export type CoinStatuses = Partial<Record<ChainCoin, CoinStatus>>;

export function isXmrStatus(s: CoinStatus): s is XmrStatus {
  return "locked" in s;
}

export function isEthStatus(s: CoinStatus): s is EthStatus {
  return "eth_spendable" in s;
}

// Bitcoin's and Litecoin's status (blocks, confirmations, restoring).
export function isChainStatus(s: CoinStatus): s is CoinChainStatus {
  return "confirmations_needed" in s;
}

// The coins whose chain's status says they are on, in the table's order
// (ETH and USDC both when Ethereum is on).
export function enabledCoins(statuses: CoinStatuses): WalletCoin[] {
  return WALLET_COINS.filter((c) => statuses[chainOf(c)]?.enabled === true);
}

// What of the coin can be spent now, and what is not spendable yet.
export function spendableOf(s: CoinStatus, coin: WalletCoin): string {
  if (isEthStatus(s)) return coin === "USDC" ? s.usdc_spendable : s.eth_spendable;
  return s.spendable;
}

// Monero's counts the change of a payment on its way, which no block holds yet.
export function notYetOf(s: CoinStatus, coin: WalletCoin): string {
  if (isEthStatus(s)) return coin === "USDC" ? s.usdc_confirming : s.eth_confirming;
  if (isXmrStatus(s)) return addAmounts(s.locked, s.change_on_its_way, "XMR");
  return s.not_spendable_yet;
}

// A preview as the shared review reads it, whichever coin made it.
interface Preview {
  address: string;
  amount: string;
  fee: string;
  total: string;
  newRecipient: boolean;
  needsWait: boolean;
  highFee: boolean;
  feeCapped: boolean;
  priceNote: Phrase | null;
  feeNote: Phrase | null;
  lookalikeOf: string | null;
  warning: Phrase | null;
}

// The fee control's choice: Monero's priority or Ethereum's speed, the
// coin's own default in simple mode.
interface Adapter {
  // `confirmHighFee`: the user chose a fee above what the payment should
  // cost after being told so (Ethereum's refusal asks for that).
  prepare(address: string, amount: string, feeRate: number | null, speed: string | null, confirmHighFee?: boolean): Promise<Preview>;
  // Everything one payment can send, the wallet working out the fee; absent
  // where the page knows the figure itself (sendableAll) or there is none.
  prepareAll?(address: string, feeRate: number | null, speed: string | null, confirmHighFee?: boolean): Promise<Preview>;
  confirm(): Promise<string>;
  cancel(): Promise<unknown>;
  schedule(address: string, amount: string): Promise<CoinScheduledSendView>;
  scheduled(): Promise<CoinScheduledSendView[]>;
  prepareScheduled(id: number): Promise<Preview>;
}

const fromCoinPreview = (p: Awaited<ReturnType<typeof client.prepareBtcSend>>): Preview => ({
  address: p.address,
  amount: p.amount,
  fee: p.fee,
  total: p.total,
  newRecipient: p.new_recipient,
  needsWait: p.needs_wait,
  highFee: p.high_fee,
  feeCapped: false,
  priceNote: reviewNote(p.price_note, p.price_note_phrase),
  feeNote: reviewNote(p.fee_note, p.fee_note_phrase),
  lookalikeOf: p.lookalike_of,
  warning: null,
});

const fromXmrPreview = (p: Awaited<ReturnType<typeof client.prepareXmrSend>>): Preview => ({
  address: p.address,
  amount: p.amount,
  fee: p.max_fee,
  total: p.total,
  newRecipient: p.new_recipient,
  needsWait: p.needs_wait,
  highFee: false,
  feeCapped: p.fee_capped,
  priceNote: reviewNote(p.price_note, p.price_note_phrase),
  feeNote: null,
  lookalikeOf: null,
  warning: reviewWarning(p.warning, p.warning_phrase),
});

const fromSolPreview = (p: Awaited<ReturnType<typeof client.prepareSolSend>>): Preview => ({
  address: p.address,
  amount: p.amount,
  fee: p.fee,
  total: p.total,
  newRecipient: p.new_recipient,
  needsWait: p.needs_wait,
  highFee: p.high_fee,
  feeCapped: false,
  priceNote: reviewNote(p.price_note, p.price_note_phrase),
  feeNote: null,
  lookalikeOf: null,
  warning: reviewWarning(p.warning, p.warning_phrase),
});

const fromEthPreview = (p: Awaited<ReturnType<typeof client.prepareEthSend>>): Preview => ({
  address: p.address,
  amount: p.amount,
  fee: p.fee,
  total: p.total,
  newRecipient: p.new_recipient,
  needsWait: p.needs_wait,
  highFee: p.high_fee,
  feeCapped: false,
  priceNote: reviewNote(p.price_note, p.price_note_phrase),
  feeNote: null,
  lookalikeOf: null,
  warning: reviewWarning(p.warning, p.warning_phrase),
});

// ETH and USDC share the account's commands; the asset tells them apart.
const ethAdapter = (asset: "ETH" | "USDC"): Adapter => ({
  prepare: async (a, m, _fee, speed, confirmHighFee) =>
    fromEthPreview(await client.prepareEthSend(asset, a, m, speed ?? "medium", undefined, confirmHighFee === true ? true : undefined)),
  prepareAll: async (a, _fee, speed, confirmHighFee) =>
    fromEthPreview(await client.prepareEthSend(asset, a, "", speed ?? "medium", true, confirmHighFee === true ? true : undefined)),
  confirm: () => client.confirmEthSend(),
  cancel: () => client.cancelEthSend(),
  schedule: (a, m) => client.scheduleEthSend(asset, a, m),
  scheduled: () => client.ethScheduled(),
  prepareScheduled: async (id) => fromEthPreview(await client.prepareScheduledEthSend(id)),
});

export const ADAPTERS: Readonly<Record<WalletCoin, Adapter>> = {
  BTC: {
    prepare: async (a, m, fee) => fromCoinPreview(await client.prepareBtcSend(a, m, fee)),
    prepareAll: async (a, fee) => fromCoinPreview(await client.prepareBtcSend(a, "", fee, true)),
    confirm: () => client.confirmBtcSend(),
    cancel: () => client.cancelBtcSend(),
    schedule: (a, m) => client.scheduleBtcSend(a, m),
    scheduled: () => client.btcScheduled(),
    prepareScheduled: async (id) => fromCoinPreview(await client.prepareScheduledBtcSend(id)),
  },
  LTC: {
    prepare: async (a, m, fee) => fromCoinPreview(await client.prepareLtcSend(a, m, fee)),
    prepareAll: async (a, fee) => fromCoinPreview(await client.prepareLtcSend(a, "", fee, true)),
    confirm: () => client.confirmLtcSend(),
    cancel: () => client.cancelLtcSend(),
    schedule: (a, m) => client.scheduleLtcSend(a, m),
    scheduled: () => client.ltcScheduled(),
    prepareScheduled: async (id) => fromCoinPreview(await client.prepareScheduledLtcSend(id)),
  },
  SOL: {
    prepare: async (a, m) => fromSolPreview(await client.prepareSolSend(a, m)),
    confirm: () => client.confirmSolSend(),
    cancel: () => client.cancelSolSend(),
    schedule: (a, m) => client.scheduleSolSend(a, m),
    scheduled: () => client.solScheduled(),
    prepareScheduled: async (id) => fromSolPreview(await client.prepareScheduledSolSend(id)),
  },
  ETH: ethAdapter("ETH"),
  USDC: ethAdapter("USDC"),
  XMR: {
    prepare: async (a, m, _fee, priority) => fromXmrPreview(await client.prepareXmrSend(a, m, priority === "low" || priority === "elevated" ? priority : "normal")),
    confirm: () => client.confirmXmrSend(),
    cancel: () => client.cancelXmrSend(),
    schedule: (a, m) => client.scheduleXmrSend(a, m),
    scheduled: () => client.xmrScheduled(),
    prepareScheduled: async (id) => fromXmrPreview(await client.prepareScheduledXmrSend(id)),
  },
};

// Every coin's scheduled payment is cancelled by the one command.
const cancelScheduled = (id: number) => client.cancelBtcScheduled(id);

const RECEIVE: Readonly<Record<WalletCoin, () => Promise<ReceiveAddress>>> = {
  BTC: () => client.btcReceive(),
  LTC: () => client.ltcReceive(),
  SOL: () => client.solReceive(),
  ETH: () => client.ethReceive(),
  USDC: () => client.ethReceive(),
  XMR: () => client.xmrReceive(),
};

// The coin's amount with its dollar value: "0.5 BTC" and "about $30,000.00".
// USDC is counted in dollars already: it shows no value of its own.
export function CoinMoney({ amount, coin, status }: { amount: string; coin: WalletCoin; status: CoinStatus }) {
  const { say } = usePhrases();
  if (coin === "USDC") return <span className="amount">{coinAmount(amount, coin)}</span>;
  return (
    <span className="amount">
      {coinAmount(amount, coin)} <span className="hint">{say(dollarPhrase(amount, status.price_usd, status.price_fresh, coin))}</span>
    </span>
  );
}

// The coin's line on Home's coin list; pressing it opens the coin's page.
export function CoinLine({ coin, status, open }: { coin: WalletCoin; status: CoinStatus; open(): void }) {
  const { t, say, code } = usePhrases();
  const info = COIN_INFO[coin];
  const name = t(info.name);
  let extra: string | null = null;
  const known = figuresKnown(status, coin);
  if (status.running && known) {
    const notYet = notYetOf(status, coin);
    if (isXmrStatus(status) && (status.sync === "needs_start" || (status.sync === "scanning" && status.scanned_to === null))) extra = t("coins.xmr.stillLooking");
    else if (hasAmount(notYet))
      extra = coin === "SOL" ? t("coins.sol.keptForRent", { 1: fullAmount(notYet) }) : t("coins.shared.plusNotSpendableYet", { 1: fullAmount(notYet), 2: coin });
  }
  const restoring = isChainStatus(status) && status.restoring !== null ? status.restoring : null;
  return (
    <button type="button" className="coin-row" data-coin={coin} aria-label={t("coins.shared.open", { 1: name })} onClick={open}>
      <span className="what">
        <strong>{name}</strong> <span className="hint">{coin}</span>
      </span>
      <span className="figure">
        {!status.running ? (
          <span className="hint">{say(syncPhrase(status))}</span>
        ) : known ? (
          <CoinMoney amount={spendableOf(status, coin)} coin={coin} status={status} />
        ) : (
          <span className="hint checking">{t("coins.shared.checking")}</span>
        )}
        {extra && <span className="hint"> {extra}</span>}
        {restoring && <span className="hint"> {say({ key: "coins.btc.restoringHistory", values: { 1: name, 2: restoring.block, 3: restoring.of } })}</span>}
      </span>
    </button>
  );
}

// The sync line of a coin page: a warning unless it is fine, a note while it starts.
function SyncLine({ coin, status }: { coin: WalletCoin; status: CoinStatus }) {
  const { t, say } = usePhrases();
  if (isChainStatus(status) && status.sync === "starting" && status.restoring !== null)
    return <p className="note">{t("coins.btc.restoringHistory", { 1: t(COIN_INFO[coin].name), 2: status.restoring.block, 3: status.restoring.of })}</p>;
  const kind = status.sync === "ok" ? "hint" : status.sync === "starting" ? "note" : "warn";
  return <p className={kind}>{say(syncPhrase(status))}</p>;
}

function AdvancedLine({ coin, status }: { coin: WalletCoin; status: CoinStatus }) {
  const { t, code } = useTexts();
  const parts = [t(COIN_INFO[coin].name), " · ", status.network];
  if (isXmrStatus(status)) {
    if (status.scan_from !== null) parts.push(t("coins.xmr.lookingFrom", { 1: status.scan_from }));
  } else if (isChainStatus(status)) parts.push(t("coins.shared.atBlock", { 1: status.tip_height }));
  if (status.price_usd !== null) {
    parts.push(t("coins.shared.perCoin", { 1: groupedDecimal(status.price_usd, code), 2: coin }));
    if (!status.price_fresh) parts.push(t("coins.shared.outOfDate"));
  }
  return <p className="hint mono-figures">{parts.join("")}</p>;
}

export interface CoinPageProps {
  coin: WalletCoin;
  status: CoinStatus;
  advanced: boolean;
  // The Ethereum page sends either of its two coins.
  openSend(coin?: WalletCoin): void;
  openReceive(): void;
  kick(): void;
  headingRef?: React.RefObject<HTMLHeadingElement | null>;
  // As CoinSendProps.ownChainWaits.
  ownChainWaits?: boolean;
  // The swaps' payments by transaction id, named as such in the history.
  legs?: ReadonlyMap<string, SwapLeg>;
}

// A coin's page: what is in the wallet, what is not spendable yet, the
// actions and the history.
export function CoinPage(props: CoinPageProps) {
  const { t, say } = usePhrases();
  const { coin, status, headingRef } = props;
  const name = t(COIN_INFO[coin].name);
  if (!status.running)
    return (
      <section className="card coin-page">
        <h1 ref={headingRef} tabIndex={-1}>
          {name}
        </h1>
        <p>{status.sync_words !== "" ? say(syncPhrase(status)) : t("common.starting")}</p>
      </section>
    );
  if (isXmrStatus(status)) return <XmrPage {...props} status={status} />;
  if (isEthStatus(status)) return <EthPage {...props} status={status} />;
  if (isChainStatus(status)) return <BtcLtcPage {...props} coin={coin as "BTC" | "LTC"} status={status} />;
  return <SolPage {...props} status={status} />;
}

// The dollar limit as it counts this coin's payments: what is left today
// and, where the rate is not today's price, the rate and why.
export function LimitLineView({ usd, coins }: { usd: UsdSafetyView; coins: readonly WalletCoin[] }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  if (usd.left_today === null) return null;
  const rates = usd.rates.filter((r) => (coins as readonly string[]).includes(r.asset) && r.note !== null);
  return (
    <div className="limit-line">
      <p className="hint">{t("coins.shared.limitLeft", { 1: usdText(usd.left_today, code) })}</p>
      {/* The note gives the rate, today's price and why, in the page's own dollars. */}
      {rates.map((r) => (
        <p key={r.asset} className="hint">
          {say(reviewNote(r.note, r.note_phrase) ?? { text: "" })}
        </p>
      ))}
    </div>
  );
}

function LimitLine({ coin }: { coin: WalletCoin }) {
  const info = useLoad(() => client.safetyInfo(), 10000);
  if (!info.data) return null;
  return <LimitLineView usd={info.data.usd} coins={coin === "ETH" ? ["ETH", "USDC"] : [coin]} />;
}

function XmrChangeLine({ status }: { status: XmrStatus }) {
  const { el } = useTexts();
  if (isZeroAmount(status.change_on_its_way, "XMR")) return null;
  return <p className="pending">{el("coins.xmr.changeOnItsWay", { 1: <strong>{coinAmount(status.change_on_its_way, "XMR")}</strong> })}</p>;
}

function TopOfPage({ coin, status, headingRef, ownChainWaits = false }: { coin: WalletCoin; status: CoinStatus; headingRef?: React.RefObject<HTMLHeadingElement | null>; ownChainWaits?: boolean }) {
  const { t } = useTexts();
  return (
    <>
      <h1 ref={headingRef} tabIndex={-1}>
        {t(COIN_INFO[coin].name)}
      </h1>
      <p className="label">{t("coins.shared.inYourWallet")}</p>
      <p className="big">{figuresKnown(status, coin) ? <CoinMoney amount={spendableOf(status, coin)} coin={coin} status={status} /> : t("coins.shared.checking")}</p>
      {isEthStatus(status) && (
        <p className="big">{figuresKnown(status, "USDC") ? <CoinMoney amount={status.usdc_spendable} coin="USDC" status={status} /> : t("coins.shared.checking")}</p>
      )}
      {/* Monero's change of a payment on its way is the wallet's too: said
          beside the figure it isn't in yet, with when it can be spent. */}
      {isXmrStatus(status) && <XmrChangeLine status={status} />}
      {ownChainWaits ? <p className="note">{t("coins.shared.waitsForOwnChain")}</p> : sendableNow(status, coin) && <p className="hint">{t("coins.shared.canBeSentNow")}</p>}
      <LimitLine coin={coin} />
    </>
  );
}

function Actions({ coin, openSend, openReceive, scheduled }: { coin: WalletCoin; openSend(coin?: WalletCoin): void; openReceive(): void; scheduled: CoinScheduledSendView[] }) {
  const { t } = useTexts();
  // Ethereum's account sends ETH or USDC and receives both at one address.
  const sends: WalletCoin[] = coin === "ETH" ? ["ETH", "USDC"] : [coin];
  return (
    <>
      <div className="actions">
        {sends.map((c) => (
          <button key={c} type="button" className="primary" onClick={() => openSend(c)}>
            {t("coins.shared.send", { 1: c })}
          </button>
        ))}
        <button type="button" onClick={openReceive}>
          {coin === "ETH" ? t("coins.eth.receiveButton") : t("coins.shared.receive", { 1: coin })}
        </button>
      </div>
      {/* One payment is "a BTC payment": a count of 1 beside the ticker would read as an amount of the coin. */}
      {scheduled.length === 1 && <p className="note">{t("coins.btc.waitingOne", { 1: coin })}</p>}
      {scheduled.length > 1 && <p className="note">{t("coins.btc.waitingNote", { 1: scheduled.length, 2: coin })}</p>}
    </>
  );
}

// "You can still send about $X today (all coins together)." while the
// wallet can tell the dollars left under the daily limit.
function LeftToday() {
  const { t, code } = useTexts();
  const left = useLoad(() => client.btcLeftToday(), 3000);
  return typeof left.data === "string" ? <p className="hint">{t("coins.btc.leftToday", { 1: groupedDecimal(left.data, code) })}</p> : null;
}

function BtcLtcPage({ coin, status, advanced, openSend, openReceive, headingRef, ownChainWaits, legs }: CoinPageProps & { coin: "BTC" | "LTC"; status: CoinChainStatus }) {
  const { t, say, code } = usePhrases();
  const { el } = useTexts();
  const history = useLoad(() => (coin === "BTC" ? client.btcHistory(50) : client.ltcHistory(50)), 3000, [coin]);
  const scheduled = useLoad(() => ADAPTERS[coin].scheduled(), 3000, [coin]);
  const speed = useAction();
  const [speeding, setSpeeding] = useState<string | null>(null);
  const parts = notSpendableParts(status, coin);
  const now = Math.floor(Date.now() / 1000);
  const speedUp = async (txid: string) => {
    setSpeeding(txid);
    await speed.run(() => (coin === "BTC" ? client.speedUpBtcSend(txid) : client.speedUpLtcSend(txid)));
    setSpeeding(null);
    history.refresh();
  };
  return (
    <section className="card coin-page" data-coin={coin}>
      <TopOfPage coin={coin} status={status} headingRef={headingRef} ownChainWaits={ownChainWaits} />
      {!isZeroAmount(status.not_spendable_yet, coin) && (
        <div className="pending">
          <p>{el("coins.shared.notSpendableYet", { 1: <strong>{coinAmount(status.not_spendable_yet, coin)}</strong> })}</p>
          <ul>
            {parts.map((p, i) => (
              <li key={i}>{say(p)}</li>
            ))}
          </ul>
        </div>
      )}
      <LeftToday />
      <SyncLine coin={coin} status={status} />
      <Actions coin={coin} openSend={openSend} openReceive={openReceive} scheduled={scheduled.data ?? []} />
      <h2>{t("coins.shared.history", { 1: coin })}</h2>
      <ErrorLine text={speed.error} />
      <Loading load={history}>
        {(items: CoinHistoryItem[]) =>
          items.length === 0 ? (
            <p className="empty">{t("coins.shared.noPayments", { 1: coin })}</p>
          ) : (
            <ul className="history coin-history">
              {items.map((h) => {
                const line = coinHistoryLine(h, coin, status.confirmations_needed, legs);
                return (
                  <li key={h.txid} data-txid={h.txid}>
                    <span className={`icon ${line.outgoing ? "out" : "in"}`} aria-hidden="true" />
                    <span className="what">
                      {say(line.title)}
                      {line.extras.map(say).join("")}
                    </span>
                    <span className="badge">{say(line.state)}</span>
                    {h.time !== null && <span className="when">{listTime(h.time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>}
                    {advanced && <span className="details mono">{shortText(h.txid, 8)}</span>}
                    {h.can_speed_up && (
                      <button type="button" disabled={speed.busy} onClick={() => void speedUp(h.txid)}>
                        {speeding === h.txid ? t("coins.shared.approveInWindow") : t("coins.shared.speedUp")}
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )
        }
      </Loading>
      {advanced && <AdvancedLine coin={coin} status={status} />}
    </section>
  );
}

function XmrPage({ status, advanced, openSend, openReceive, kick, headingRef, ownChainWaits }: CoinPageProps & { status: XmrStatus }) {
  const { t, say, time, code } = usePhrases();
  const { el } = useTexts();
  const history = useLoad(() => client.xmrHistory(50), 3000);
  const scheduled = useLoad(() => client.xmrScheduled(), 3000);
  const now = Math.floor(Date.now() / 1000);
  // The go-ahead for new decoys outlives the prompt: the status that no
  // longer asks for it comes right after, and the note stays until a
  // payment needs the go-ahead again.
  const [retryAllowed, setRetryAllowed] = useState(false);
  const asked = useRef(status.ring_retry);
  useEffect(() => {
    if (status.ring_retry && !asked.current) setRetryAllowed(false);
    asked.current = status.ring_retry;
  }, [status.ring_retry]);
  return (
    <section className="card coin-page" data-coin="XMR">
      <TopOfPage coin="XMR" status={status} headingRef={headingRef} ownChainWaits={ownChainWaits} />
      {!isZeroAmount(status.locked, "XMR") && (
        <div className="pending">
          <p>{el("coins.shared.notSpendableYet", { 1: <strong>{coinAmount(status.locked, "XMR")}</strong> })}</p>
          <p className="hint">{t("coins.xmr.lockedNote")}</p>
        </div>
      )}
      {status.waiting > 0 && <p className="note">{t("coins.xmr.onTheirWay", { 1: status.waiting })}</p>}
      {status.sync === "needs_start" ? <FindYourXmr kick={kick} /> : <SyncLine coin="XMR" status={status} />}
      {status.heavy_block !== null && <HeavyBlock height={status.heavy_block} kick={kick} />}
      {retryAllowed ? (
        <p className="ok">{t("coins.xmr.tryAgainNow")}</p>
      ) : (
        status.ring_retry && (
          <RingRetry
            allowed={() => {
              setRetryAllowed(true);
              kick();
            }}
          />
        )
      )}
      <Actions coin="XMR" openSend={openSend} openReceive={openReceive} scheduled={scheduled.data ?? []} />
      <h2>{t("coins.shared.history", { 1: "XMR" })}</h2>
      {status.sync !== "ok" && <p className="note">{t("coins.xmr.stillLookingHistory")}</p>}
      <Loading load={history}>
        {(items: XmrHistoryItem[]) =>
          items.length === 0 ? (
            <p className="empty">{t("coins.shared.noPayments", { 1: "XMR" })}</p>
          ) : (
            <ul className="history coin-history">
              {items.map((h) => {
                const line = xmrHistoryLine(h, time);
                return (
                  <li key={h.txid} data-txid={h.txid}>
                    <span className={`icon ${h.outgoing ? "out" : h.miner ? "mined" : "in"}`} aria-hidden="true" />
                    <span className="what">
                      {say(line.title)}
                      {line.extras.map(say).join("")}
                    </span>
                    <span className="badge">{say(line.state)}</span>
                    {h.about_time !== null && <span className="when">{listTime(h.about_time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>}
                    {advanced && <span className="details mono">{shortText(h.txid, 8)}</span>}
                  </li>
                );
              })}
            </ul>
          )
        }
      </Loading>
      {advanced && <AdvancedLine coin="XMR" status={status} />}
    </section>
  );
}

// History notes the wallet sends (what is missing, and why), worded from the tables.
function HistoryNotes({ history, stillChecking }: { history: SolHistory | EthHistory | undefined; stillChecking: string }) {
  const { t, say } = usePhrases();
  if (!history) return null;
  return (
    <>
      {history.sync !== "ok" && history.sync_words !== "" && <p className={history.sync === "starting" ? "note" : "warn"}>{say(syncPhrase(history))}</p>}
      {history.incomplete && <p className="note">{t(stillChecking)}</p>}
      {historyNotes(history).map((n, i) => (
        <p key={i} className="hint">
          {say(n)}
        </p>
      ))}
    </>
  );
}

function SolPage({ status, advanced, openSend, openReceive, headingRef, ownChainWaits }: CoinPageProps & { status: SolStatus }) {
  const { t, say, code } = usePhrases();
  const { el } = useTexts();
  const history = useLoad(() => client.solHistory(50), 3000);
  const scheduled = useLoad(() => client.solScheduled(), 3000);
  const now = Math.floor(Date.now() / 1000);
  return (
    <section className="card coin-page" data-coin="SOL">
      <TopOfPage coin="SOL" status={status} headingRef={headingRef} ownChainWaits={ownChainWaits} />
      {hasAmount(status.not_spendable_yet) && (
        <div className="pending">
          <p>{el("coins.shared.notSpendableYet", { 1: <strong>{coinAmount(status.not_spendable_yet, "SOL")}</strong> })}</p>
          <p className="hint">{t("coins.sol.rentNote")}</p>
        </div>
      )}
      <LeftToday />
      <SyncLine coin="SOL" status={status} />
      <Actions coin="SOL" openSend={openSend} openReceive={openReceive} scheduled={scheduled.data ?? []} />
      <h2>{t("coins.shared.history", { 1: "SOL" })}</h2>
      <HistoryNotes history={history.data} stillChecking="coins.sol.stillChecking" />
      <Loading load={history}>
        {(h: SolHistory) =>
          h.items.length === 0 ? (
            <p className="empty">{t("coins.shared.noPayments", { 1: "SOL" })}</p>
          ) : (
            <ul className="history coin-history">
              {h.items.map((item) => {
                const line = solHistoryLine(item);
                return (
                  <li key={item.txid} data-txid={item.txid}>
                    <span className={`icon ${line.outgoing ? "out" : "in"}`} aria-hidden="true" />
                    <span className="what">
                      {say(line.title)}
                      {line.extras.map(say).join("")}
                    </span>
                    <span className={item.failed ? "badge warn" : "badge"}>{say(line.state)}</span>
                    {item.time !== null && <span className="when">{listTime(item.time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>}
                    {advanced && <span className="details mono">{shortText(item.txid, 8)}</span>}
                  </li>
                );
              })}
            </ul>
          )
        }
      </Loading>
      {advanced && <AdvancedLine coin="SOL" status={status} />}
    </section>
  );
}

function EthPage({ status, advanced, openSend, openReceive, kick, headingRef, ownChainWaits }: CoinPageProps & { status: EthStatus }) {
  const { t, say, time, code } = usePhrases();
  const { el } = useTexts();
  const history = useLoad(() => client.ethHistory(50), 3000);
  const scheduled = useLoad(() => client.ethScheduled(), 3000);
  const now = Math.floor(Date.now() / 1000);
  const confirming = [
    hasAmount(status.eth_confirming) ? coinAmount(status.eth_confirming, "ETH") : null,
    hasAmount(status.usdc_confirming) ? coinAmount(status.usdc_confirming, "USDC") : null,
  ].filter((x): x is string => x !== null);
  return (
    <section className="card coin-page" data-coin="ETH">
      <TopOfPage coin="ETH" status={status} headingRef={headingRef} ownChainWaits={ownChainWaits} />
      {status.delegation_warning !== null && (
        <p className="warn" role="alert">
          {say(reviewNote(status.delegation_warning, status.delegation_warning_phrase) ?? { text: "" })}
        </p>
      )}
      {status.usdc_problem !== null && <p className="warn">{say(phraseOr(status.usdc_problem_phrase, status.usdc_problem))}</p>}
      {confirming.length > 0 && (
        <div className="pending">
          <p>{el("coins.shared.notSpendableYet", { 1: <strong>{confirming.join(t("coins.eth.and"))}</strong> })}</p>
          <p className="hint">{t("coins.eth.confirmingNote")}</p>
        </div>
      )}
      <SyncLine coin="ETH" status={status} />
      <Actions coin="ETH" openSend={openSend} openReceive={openReceive} scheduled={scheduled.data ?? []} />
      <EthWaiting status={status} kick={() => {
        kick();
        history.refresh();
      }} />
      <h2>{t("coins.shared.history", { 1: "ETH" })}</h2>
      <HistoryNotes history={history.data} stillChecking="coins.eth.stillChecking" />
      <Loading load={history}>
        {(h: EthHistory) =>
          h.items.length === 0 ? (
            <p className="empty">{t("coins.eth.noPayments")}</p>
          ) : (
            <ul className="history coin-history">
              {h.items.map((item) => {
                const line = ethHistoryLine(item, time);
                return (
                  <li key={item.id} data-txid={item.id} data-coin={item.asset}>
                    <span className={`icon ${line.outgoing ? "out" : "in"}`} aria-hidden="true" />
                    <span className="what">{say(line.title)}</span>
                    <span className="badge">{say(line.state)}</span>
                    {line.extras.length > 0 && <span className="details">{line.extras.map(say).join(" ")}</span>}
                    {item.time !== null && !item.time_estimated && (
                      <span className="when">{listTime(item.time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>
                    )}
                    {advanced && !item.derived && <span className="details mono">{shortText(item.id, 8)}</span>}
                  </li>
                );
              })}
            </ul>
          )
        }
      </Loading>
      {advanced && <AdvancedLine coin="ETH" status={status} />}
    </section>
  );
}

// Ethereum's payments on their way: each can be sped up or cancelled by a
// replacement at a higher fee, prepared, reviewed and approved like a send.
function EthWaiting({ status, kick }: { status: EthStatus; kick(): void }) {
  const { t, say } = usePhrases();
  const waiting = useLoad(() => client.ethWaiting(), 3000);
  const prepare = useAction();
  const step = useAction();
  const [asked, setAsked] = useState<{ id: string; kind: "speed_up" | "cancel" } | null>(null);
  // The program's ask to confirm a fee above the usual most, for `asked`.
  const [highFee, setHighFee] = useState<Phrase | null>(null);
  const [card, setCard] = useState<EthReplacePreview | null>(null);
  const [sent, setSent] = useState<string | null>(null);
  const items: EthWaitingPayment[] = waiting.data ?? [];

  const ask = async (id: string, kind: "speed_up" | "cancel", confirmHighFee: boolean) => {
    setAsked({ id, kind });
    setSent(null);
    setHighFee(null);
    const p = await prepare.run(() => client.prepareEthReplace(id, kind, confirmHighFee));
    if (p === undefined) return;
    const high = asksHighFee(p);
    if (high !== null) {
      setHighFee(high);
      return;
    }
    setCard(p);
    setAsked(null);
  };
  const goBack = () => {
    void client.cancelEthReplace().catch(() => undefined);
    setCard(null);
    step.setError(null);
  };
  const confirm = async () => {
    const txid = await step.run(() => client.confirmEthReplace());
    if (txid !== undefined) {
      setCard(null);
      setSent(txid);
      waiting.refresh();
      kick();
    }
  };

  if (card) {
    const cancel = card.kind === "cancel";
    // A speed-up of a payment being cancelled signs the cancel again.
    const recancel = card.kind === "speed_up_cancel";
    const item = t("coins.shared.waitingItem", { amount: coinAmount(card.amount, card.asset === "USDC" ? "USDC" : "ETH"), address: card.to });
    return (
      <div className="card step eth-replace" data-coin="ETH" data-kind={card.kind}>
        <h2>{t(cancel ? "coins.eth.cancelTitle" : recancel ? "coins.eth.speedUpCancelTitle" : "coins.eth.speedUpTitle")}</h2>
        <p>{recancel ? t("coins.eth.cancelling", { 1: item }) : item}</p>
        <p>{t(cancel ? "coins.eth.cancelExplain" : recancel ? "coins.eth.speedUpCancelExplain" : "coins.eth.speedUpExplain")}</p>
        <p>{t("coins.eth.newFee", { fee: coinAmount(card.new_fee, "ETH"), 1: fullAmount(card.extra_fee) })}</p>
        <p className="hint">{t("common.approveHint")}</p>
        <ErrorLine text={step.error} />
        <div className="actions">
          <button type="button" disabled={step.busy} onClick={goBack}>
            {t("coins.shared.goBack")}
          </button>
          <button type="button" className="primary" disabled={step.busy} onClick={() => void confirm()}>
            {step.busy ? t("coins.shared.approveInWindow") : t(cancel ? "coins.eth.cancelThePayment" : recancel ? "coins.eth.speedUpCancel" : "coins.eth.speedItUp")}
          </button>
        </div>
      </div>
    );
  }
  if (items.length === 0 && sent === null) return null;
  return (
    <section className="card inner eth-waiting" aria-labelledby="eth-waiting-title">
      <h2 id="eth-waiting-title">{t("coins.eth.onTheirWay")}</h2>
      {sent !== null && (
        <p className="ok mono-wrap" role="status">
          {t("coins.eth.sentToNetwork", { txid: shortText(sent, 8) })}
        </p>
      )}
      {items.length > 0 && status.waiting_words !== null && <p className="note">{say(phraseOr(status.waiting_phrase, status.waiting_words))}</p>}
      <ul>
        {items.map((w) => {
          const what = coinAmount(w.amount, w.asset === "USDC" ? "USDC" : "ETH");
          return (
            <li key={w.id} data-id={w.id}>
              <p>
                {w.cancelled ? t("coins.eth.cancelling", { 1: what }) : what} <span className="mono">{shortText(w.to, 6)}</span>{" "}
                {say(signedLine(w.minutes, w.max_fee))}
              </p>
              <div className="actions">
                <button type="button" disabled={prepare.busy} onClick={() => void ask(w.id, "speed_up", false)}>
                  {t(w.cancelled ? "coins.eth.speedUpCancel" : "coins.shared.speedUp")}
                </button>
                {!w.cancelled && (
                  <button type="button" disabled={prepare.busy} onClick={() => void ask(w.id, "cancel", false)}>
                    {t("coins.eth.cancelPayment")}
                  </button>
                )}
              </div>
              {asked?.id === w.id && prepare.error !== null && <ErrorLine text={prepare.error} />}
              {asked?.id === w.id && highFee !== null && (
                <>
                  <p className="warn">{say(highFee)}</p>
                  <button type="button" disabled={prepare.busy} onClick={() => void ask(w.id, asked.kind, true)}>
                    {t("coins.eth.useHigherFee")}
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

// Where Monero's first scan starts: the whole chain, or a week before the
// month the wallet was made.
function FindYourXmr({ kick }: { kick(): void }) {
  const { t } = useTexts();
  const [used, setUsed] = useState<"yes" | "no" | null>(null);
  const [month, setMonth] = useState("2026-10");
  const start = useAction();
  const go = async (when: number | null) => {
    if (when === null) {
      start.setError(t("coins.xmr.chooseMonth"));
      return;
    }
    if ((await start.run(() => client.setXmrScanFromDate(when))) !== undefined) kick();
  };
  return (
    <div className="card inner find-xmr" role="group" aria-labelledby="find-xmr-title">
      <h2 id="find-xmr-title">{t("coins.xmr.findTitle")}</h2>
      <p>{t("coins.xmr.findIntro")}</p>
      <fieldset>
        <legend>{t("coins.xmr.usedElsewhere")}</legend>
        <label className="check">
          <input type="radio" name="xmr-used" checked={used === "yes"} onChange={() => setUsed("yes")} />
          {t("coins.xmr.usedYes")}
        </label>
        <label className="check">
          <input type="radio" name="xmr-used" checked={used === "no"} onChange={() => setUsed("no")} />
          {t("coins.xmr.usedNo")}
        </label>
      </fieldset>
      {used === "yes" && (
        <>
          <p>{t("coins.xmr.searchAllNote")}</p>
          <button type="button" className="primary" disabled={start.busy} onClick={() => void go(0)}>
            {t("coins.xmr.searchEverything")}
          </button>
        </>
      )}
      {used === "no" && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void go(monthStart(month));
          }}
        >
          <label className="field">
            {t("coins.xmr.whenMade")}
            <input type="month" value={month} onChange={(e) => setMonth(e.target.value)} />
            <span className="hint">{t("coins.xmr.whenMadeNote")}</span>
          </label>
          <button type="submit" className="primary" disabled={start.busy}>
            {t("coins.xmr.startLooking")}
          </button>
        </form>
      )}
      <ErrorLine text={start.error} />
    </div>
  );
}

function HeavyBlock({ height, kick }: { height: number; kick(): void }) {
  const { t } = useTexts();
  const allow = useAction();
  return (
    <div className="warn">
      <p>{t("coins.xmr.heavyBlock", { 1: height })}</p>
      <button type="button" disabled={allow.busy} onClick={async () => (await allow.run(() => client.xmrAllowHeavyBlock())) !== undefined && kick()}>
        {t("coins.xmr.letThrough")}
      </button>
      <ErrorLine text={allow.error} />
    </div>
  );
}

function RingRetry({ allowed }: { allowed(): void }) {
  const { t } = useTexts();
  const allow = useAction();
  return (
    <div className="warn">
      <p>{t("coins.xmr.ringFailed")}</p>
      <p>{t("coins.xmr.ringExplain")}</p>
      <button
        type="button"
        disabled={allow.busy}
        onClick={async () => {
          if ((await allow.run(() => client.xmrAllowRingRetry())) !== undefined) allowed();
        }}
      >
        {t("coins.xmr.tryAgain")}
      </button>
      <ErrorLine text={allow.error} />
    </div>
  );
}

// Bitcoin's first-run preparation: asked at once and again 2 s after each
// answer that is not null; then the address is asked once.
function useGettingReady(coin: WalletCoin): { ready: BtcGettingReady | null; done: boolean } {
  const [ready, setReady] = useState<BtcGettingReady | null>(null);
  const [done, setDone] = useState(coin !== "BTC");
  useEffect(() => {
    if (coin !== "BTC") return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => {
      client.btcGettingReady().then(
        (r) => {
          if (!alive) return;
          setReady(r);
          if (r === null) setDone(true);
          else timer = setTimeout(ask, 2000);
        },
        // A failed preparation leaves the progress view; the address's own
        // error shows on the receive card.
        () => alive && setDone(true),
      );
    };
    ask();
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
    };
  }, [coin]);
  return { ready, done };
}

export function CoinReceive({ coin, advanced }: { coin: WalletCoin; advanced: boolean }) {
  const { t, say } = usePhrases();
  const { ready, done } = useGettingReady(coin);
  const sentence = say(COIN_INFO[coin].inSentence);
  if (!done && ready)
    return (
      <div className="card receive getting-ready">
        <h2>{t("coins.btc.gettingReady", { 1: t(COIN_INFO[coin].name) })}</h2>
        <progress max={Math.max(1, ready.of_about)} value={Math.min(ready.checked, ready.of_about)} aria-label={t("coins.btc.readyChecked", { 1: ready.checked, 2: ready.of_about })} />
        <p>{t("coins.btc.readyChecked", { 1: ready.checked, 2: ready.of_about })}</p>
        <p className="hint">{say(readyLeft(ready.secs_left))}</p>
        <p>{t("coins.btc.readyThen")}</p>
      </div>
    );
  if (!done) return <p className="loading">{t("common.loading")}</p>;
  return <ReceiveCard coin={coin} advanced={advanced} sentence={sentence} />;
}

function ReceiveCard({ coin, advanced, sentence }: { coin: WalletCoin; advanced: boolean; sentence: string }) {
  const { t } = useTexts();
  const [round, setRound] = useState(0);
  const load = useLoad(() => RECEIVE[coin](), undefined, [coin, round]);
  const primary = useLoad(() => (coin === "XMR" && advanced ? client.xmrPrimaryAddress() : Promise.resolve(null)), undefined, [coin, advanced]);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const copy = async (text: string) => {
    if (await copyText(text)) {
      setCopied(true);
      setCopyFailed(false);
      setTimeout(() => setCopied(false), 2000);
    } else setCopyFailed(true);
  };
  return (
    <div className="card receive" data-coin={coin}>
      <h2>{t("coins.shared.receive", { 1: coin })}</h2>
      <p>{coin === "ETH" || coin === "USDC" ? t("coins.eth.giveAddress") : t("coins.shared.giveAddress", { 1: sentence })}</p>
      {coin === "XMR" ? (
        <>
          <p className="note">{t("coins.xmr.receiveNote")}</p>
          <p className="hint">{t("coins.xmr.receiveSpendNote")}</p>
        </>
      ) : coin === "ETH" || coin === "USDC" ? (
        <>
          <p className="note">{t(coin === "USDC" ? "coins.eth.receiveNoteUsdc" : "coins.eth.receiveNoteEth")}</p>
          <p className="hint">{t("coins.eth.usdcFreeze")}</p>
        </>
      ) : coin === "SOL" ? (
        <p className="note">{t("coins.sol.receiveNote")}</p>
      ) : (
        <p className="note">{t("coins.btc.onlySendHere", { 1: sentence })}</p>
      )}
      <Loading load={load}>
        {(r) => (
          <>
            <Qr matrix={r.qr} label={t("coins.shared.qrLabel", { 1: sentence })} />
            <p className="label">{t("coins.shared.yourAddress", { 1: sentence })}</p>
            <p className="mono address" data-testid="coin-receive-address">
              {r.address}
            </p>
            <div className="actions">
              <button type="button" onClick={() => void copy(r.address)}>
                {copied ? t("coins.shared.copied") : t("coins.shared.copyAddress")}
              </button>
              {coin === "XMR" && (
                <button type="button" onClick={() => setRound((n) => n + 1)}>
                  {t("coins.xmr.newAddress")}
                </button>
              )}
            </div>
            {copyFailed && (
              <p role="alert" className="error">
                {t("coins.shared.copyFailed")}
              </p>
            )}
          </>
        )}
      </Loading>
      {typeof primary.data === "string" && <p className="hint mono-wrap">{t("coins.xmr.mainAddress", { address: primary.data })}</p>}
    </div>
  );
}

const PRIORITIES: ReadonlyArray<[string, string]> = [
  ["low", "coins.xmr.priorityLow"],
  ["normal", "coins.xmr.priorityNormal"],
  ["elevated", "coins.xmr.priorityElevated"],
];

const SPEEDS: ReadonlyArray<[string, string]> = [
  ["low", "coins.eth.speedLow"],
  ["medium", "coins.eth.speedMedium"],
  ["high", "coins.eth.speedHigh"],
];

// The coin's fee choices (advanced mode), its default first sent in simple
// mode, and the legend and hint of the control.
const FEE_CHOICES: Partial<Record<WalletCoin, { choices: ReadonlyArray<[string, string]>; simple: string; legend: string; hint: string | null }>> = {
  XMR: { choices: PRIORITIES, simple: "normal", legend: "coins.xmr.priorityLegend", hint: "coins.xmr.priorityHint" },
  ETH: { choices: SPEEDS, simple: "medium", legend: "coins.eth.networkFee", hint: null },
  USDC: { choices: SPEEDS, simple: "medium", legend: "coins.eth.networkFee", hint: null },
};

const isEthAsset = (coin: WalletCoin) => coin === "ETH" || coin === "USDC";

// The review's sentence and its timing line, by coin.
const REVIEW_SENTENCE: Readonly<Record<WalletCoin, string>> = {
  BTC: "coins.shared.youAreSending",
  LTC: "coins.shared.youAreSending",
  SOL: "coins.shared.youAreSending",
  ETH: "coins.eth.youAreSendingEth",
  USDC: "coins.eth.youAreSendingUsdc",
  XMR: "coins.xmr.youAreSending",
};

const TIMING: Readonly<Record<WalletCoin, string>> = {
  BTC: "coins.btc.confirmWords",
  LTC: "coins.ltc.confirmWords",
  SOL: "coins.sol.timing",
  ETH: "coins.eth.timing",
  USDC: "coins.eth.timing",
  XMR: "coins.xmr.timing",
};

export interface CoinSendProps {
  coin: WalletCoin;
  status: CoinStatus;
  advanced: boolean;
  kick(): void;
  // The wallet has no SLVB block yet: every coin's spending limits keep
  // time by SLVB's blocks, so sending waits for the first one.
  ownChainWaits?: boolean;
}

// The text of a payment that must wait, by the rule that holds it: Bitcoin
// and Litecoin know the addresses paid a day ago or more; every other
// coin's payment counts as one to a new address.
export function waitKey(coin: WalletCoin): string {
  return coin === "BTC" || coin === "LTC" ? "coins.shared.waitBody" : "coins.shared.waitBodyEveryAddress";
}

// The dollar threshold of large payments to new addresses, "…" until read.
function usdThreshold(info: SafetyInfo | undefined): string {
  const large = info?.usd.large_send;
  return large ? `$${shortAmount(large)}` : "…";
}

// The shared send flow: the waiting payments, the form, then the 24-hour
// wait or the review.
// What a send form offers: the most it takes, and whether the balance or
// today's dollar limit caps it (`feeKept`: the network fee is still to come
// off it); where the limit does, when more can be sent (`moreFrom`).
export function SendUpToLine({ coin, offered, byLimit, feeKept, moreFrom }: { coin: WalletCoin; offered: string; byLimit: boolean; feeKept: boolean; moreFrom: number | null }) {
  const { t, say } = usePhrases();
  return (
    <p className="hint">
      {t(
        byLimit
          ? !feeKept || coin === "USDC"
            ? "coins.shared.canSendUpToLimit"
            : "coins.shared.canSendUpToLimitLessFee"
          : coin === "ETH"
            ? "coins.shared.canSendUpToLessFee"
            : coin === "USDC"
              ? "coins.eth.canSendUpToUsdc"
              : "coins.shared.canSendUpTo",
        { amount: coinAmount(offered, coin) },
      )}
      {byLimit && moreFrom !== null && <> {say({ key: "coins.shared.limitMoreFrom", values: { 1: { time: moreFrom } } })}</>}
    </p>
  );
}

export function CoinSend({ coin, status, advanced, kick, ownChainWaits = false }: CoinSendProps) {
  const { t, say, code } = usePhrases();
  const { el } = useTexts();
  const adapter = ADAPTERS[coin];
  const info = COIN_INFO[coin];
  const name = t(info.name);
  const sentence = say(info.inSentence);
  const [address, setAddress] = useState("");
  const [amount, setAmount] = useState("");
  const [feeRate, setFeeRate] = useState("");
  const feeChoices = FEE_CHOICES[coin];
  const [speed, setSpeed] = useState(feeChoices?.simple ?? "");
  const [preview, setPreview] = useState<Preview | null>(null);
  // The payment whose fee the wallet asked to confirm, as the form had it.
  const [feeAsk, setFeeAsk] = useState<{ to: string; amount: string; choice: string | null; everything: boolean } | null>(null);
  const [result, setResult] = useState<Phrase | null>(null);
  // A sent payment's line names its txid in the code font; a scheduled
  // one's is words, in the page's own.
  const [resultTxid, setResultTxid] = useState(false);
  const [resultNote, setResultNote] = useState<Phrase | null>(null);
  const form = useAction();
  const step = useAction();
  const list = useAction();
  const scheduled = useLoad(() => adapter.scheduled(), 3000, [coin]);
  // The threshold of large payments that a 24-hour wait names.
  const safety = useLoad(() => client.safetyInfo(), 10000);
  const heading = useRef<HTMLHeadingElement>(null);
  const listTitle = isEthAsset(coin) ? t("coins.eth.paymentsWaiting") : t("coins.shared.paymentsWaiting", { 1: name });
  // USDC's network fee is paid in ETH.
  const feeCoin: WalletCoin = coin === "USDC" ? "ETH" : coin;
  // A review holds its payment against today's limits: one left for
  // another screen or coin gives it back, unless it is being approved.
  const holding = useRef(false);
  holding.current = preview !== null && !preview.needsWait && !step.busy;
  useEffect(
    () => () => {
      if (holding.current) void adapter.cancel().catch(() => undefined);
    },
    [adapter],
  );

  if (!status.running) return <p className="note">{say(syncPhrase(status))}</p>;
  // The most one payment can send, where that is known here ("Send all"),
  // and what the form offers: no more than today's dollar limit takes.
  const spendable = spendableOf(status, coin);
  const holds = sendableAll(coin, spendable);
  const usdLimit = safety.data?.usd;
  const usdRate = usdLimit?.rates.find((r) => r.asset === coin)?.rate ?? null;
  const underLimit = (a: string, fee?: string) => (usdLimit ? underDollarLimit(a, usdLimit.left_today, usdRate, coin, fee) : a);
  const all = holds !== null ? underLimit(holds, coin === "SOL" ? SOL_NETWORK_FEE : "0") : null;
  const offered = all ?? underLimit(spendable);
  // The limit, not the balance, is what caps the figure.
  const byLimit = all !== null ? all !== holds : offered !== spendable;

  const money = (a: string) => <CoinMoney amount={a} coin={coin} status={status} />;
  const goBack = () => {
    void adapter.cancel().catch(() => undefined);
    setPreview(null);
    step.setError(null);
  };

  // While sending is paused (the reset's pause) or waits for the own
  // chain's first block, the form offers no amount and no review: its note
  // says why and when sending comes back.
  const held = ownChainWaits || safety.data?.paused === true;
  // "Send all" sends what the page knows can go (Solana) or asks the
  // wallet for everything, its fee taken off; the amount typed is not read.
  const canSendAll = !held && hasAmount(spendable) && hasAmount(offered) && (adapter.prepareAll !== undefined || all !== null);
  // More decimals than a payment of the coin carries: told under the box as
  // it is typed, and not sent.
  const places = decimalsOver(typedAmount(amount, code), coin);
  const prepare = async (everything: boolean, confirmHighFee = false) => {
    if (held) return;
    if (!everything && places !== null) return;
    let rate: number | null = null;
    if (advanced && info.feeUnit !== null) {
      const read = feeRateInput(feeRate);
      if ("error" in read) {
        form.setError(t("coins.btc.feeWholeNumber", { 1: info.feeUnit }));
        return;
      }
      rate = read.rate;
    }
    const choice = feeChoices ? (advanced ? speed : feeChoices.simple) : null;
    const to = address.trim();
    setFeeAsk(null);
    // Send all of an amount known here puts it in the box, so that a
    // refusal reads against the amount it refused and Back keeps it.
    if (everything && !adapter.prepareAll && all !== null) setAmount(all);
    const p = await form.run(async () => {
      try {
        if (everything && adapter.prepareAll && byLimit) return await sendAllUnderLimit(to, rate, choice, confirmHighFee);
        return await (!everything
          ? adapter.prepare(to, typedAmount(amount, code), rate, choice, confirmHighFee)
          : adapter.prepareAll
            ? adapter.prepareAll(to, rate, choice, confirmHighFee)
            : adapter.prepare(to, all ?? "0", rate, choice, confirmHighFee));
      } catch (e) {
        if (!confirmHighFee && asksEthFeeConfirmed(e)) setFeeAsk({ to, amount, choice, everything });
        throw e;
      }
    });
    if (p) {
      setResult(null);
      setPreview(p);
    }
  };
  // Send all where today's limit, not the balance, caps it: the wallet's
  // own everything would be refused. A payment of half the room tells the
  // fee such a payment pays; the most the limit then takes, with twice that
  // fee kept aside, goes in the box and to Review.
  const sendAllUnderLimit = async (to: string, rate: number | null, choice: string | null, confirmHighFee: boolean): Promise<Preview> => {
    const d = COIN_DECIMALS[coin];
    const step = 10n ** BigInt(d - SEND_DECIMALS[coin]);
    const half = toUnits(offered, d) / 2n;
    const probe = await adapter.prepare(to, fromUnits(half - (half % step), d), rate, choice, confirmHighFee);
    const fee = feeCoin === coin && !probe.needsWait ? fromUnits(toUnits(probe.fee, d) * 2n, d) : "0";
    const most = underLimit(spendable, fee);
    setAmount(most);
    try {
      return await adapter.prepare(to, most, rate, choice, confirmHighFee);
    } catch (e) {
      // The trial payment holds part of today's limit: given back.
      void adapter.cancel().catch(() => undefined);
      throw e;
    }
  };
  const review = async (e: FormEvent) => {
    e.preventDefault();
    await prepare(false);
  };

  const reviewScheduled = async (id: number) => {
    const p = await list.run(() => adapter.prepareScheduled(id));
    if (p) {
      setResult(null);
      setPreview(p);
    } else scheduled.refresh();
  };

  const cancelOne = async (id: number) => {
    await list.run(() => cancelScheduled(id));
    scheduled.refresh();
    kick();
  };

  if (preview?.needsWait) {
    const schedule = async () => {
      const view = await step.run(() => adapter.schedule(preview.address, preview.amount));
      if (view !== undefined) {
        setPreview(null);
        setAddress("");
        setAmount("");
        setResult({ key: "coins.shared.scheduled", values: { 1: scheduledAmount(view.amount, coin), 2: fullTime(view.ready_at, code), 3: listTitle } });
        setResultTxid(false);
        setResultNote(reviewNote(view.price_note, view.price_note_phrase) ?? preview.priceNote);
        scheduled.refresh();
        kick();
      } else scheduled.refresh();
    };
    return (
      <div className="card step" data-coin={coin}>
        <h2>{t("coins.shared.waitTitle")}</h2>
        <p>{t(waitKey(coin), { amount: coinAmount(preview.amount, coin), address: preview.address, coin, threshold: usdThreshold(safety.data) })}</p>
        {preview.lookalikeOf !== null && (
          <p role="alert" className="warn">
            {t("main.send.lookalike", { address: preview.lookalikeOf })}
          </p>
        )}
        {preview.priceNote !== null && <p className="note">{say(preview.priceNote)}</p>}
        {preview.warning !== null && (
          <p role="alert" className="warn">
            {say(preview.warning)}
          </p>
        )}
        <ErrorLine text={step.error} />
        <div className="actions">
          <button type="button" disabled={step.busy} onClick={goBack}>
            {t("coins.shared.goBack")}
          </button>
          <button type="button" className="primary" disabled={step.busy} onClick={() => void schedule()}>
            {t("coins.shared.waitThenSend")}
          </button>
        </div>
      </div>
    );
  }

  if (preview) {
    const sending = coinAmount(preview.amount, coin);
    const values = { amount: sending, address: preview.address, fee: coinAmount(preview.fee, feeCoin), total: coinAmount(preview.total, coin) };
    const confirm = async () => {
      const txid = await step.run(() => adapter.confirm());
      if (txid !== undefined) {
        setPreview(null);
        setAddress("");
        setAmount("");
        setFeeRate("");
        setResult(
          coin === "XMR"
            ? { key: "coins.xmr.handedToNodes", values: { txid: shortText(txid, 8) } }
            : isEthAsset(coin)
              ? { key: "coins.eth.sentToNetwork", values: { txid: shortText(txid, 8) } }
              : { key: "coins.shared.sentOnItsWay", values: { 1: name, txid: shortText(txid, 8) } },
        );
        setResultTxid(true);
        setResultNote(preview.priceNote);
        kick();
        requestAnimationFrame(() => heading.current?.focus());
      } else scheduled.refresh();
    };
    return (
      <div className="card step" data-coin={coin}>
        <h2>{t("coins.shared.checkBeforeSend")}</h2>
        <p className="big">{money(preview.amount)}</p>
        <p>{t(REVIEW_SENTENCE[coin], values)}</p>
        {coin === "USDC" && <p className="hint">{t("coins.eth.usdcFeeInEth")}</p>}
        <p className="hint">{t(TIMING[coin])}</p>
        {coin === "XMR" && advanced && <p className="hint">{t("coins.xmr.priorityChosen", { speed: t(PRIORITIES.find(([p]) => p === speed)?.[1] ?? "coins.xmr.priorityNormal") })}</p>}
        {preview.highFee && (coin === "SOL" || isEthAsset(coin)) && (
          <p className="warn" role="alert">
            {t(coin === "SOL" ? "coins.sol.highFee" : "coins.eth.highFee")}
          </p>
        )}
        {preview.highFee && (coin === "BTC" || coin === "LTC") && (
          <div className="warn" role="alert">
            <p>{el("coins.btc.highFeeStrong", { 1: <strong>{t("coins.btc.highFee", { fee: coinAmount(preview.fee, coin) })}</strong> })}</p>
            <p>{t("coins.btc.highFeeHelp")}</p>
          </div>
        )}
        {preview.feeCapped && (
          <p className="warn" role="alert">
            {t("coins.xmr.feeCapped")}
          </p>
        )}
        {preview.feeNote !== null && <p className="note">{say(preview.feeNote)}</p>}
        {preview.priceNote !== null && <p className="note">{say(preview.priceNote)}</p>}
        {preview.warning !== null && (
          <p role="alert" className="warn">
            {say(preview.warning)}
          </p>
        )}
        {preview.lookalikeOf !== null ? (
          <p role="alert" className="warn">
            {t("main.send.lookalike", { address: preview.lookalikeOf })}
          </p>
        ) : (
          preview.newRecipient && <p className="note">{t("coins.shared.newRecipient")}</p>
        )}
        <p className="hint">{t("common.approveHint")}</p>
        <ErrorLine text={step.error} />
        <div className="actions">
          <button type="button" disabled={step.busy} onClick={goBack}>
            {t("coins.shared.goBack")}
          </button>
          <button type="button" className="primary" disabled={step.busy} onClick={() => void confirm()}>
            {step.busy ? t("coins.shared.approveInWindow") : t("coins.shared.sendNow")}
          </button>
        </div>
      </div>
    );
  }

  const now = Math.floor(Date.now() / 1000);
  const waiting = scheduled.data ?? [];
  return (
    <>
      {waiting.length > 0 && (
        <section className="card scheduled" aria-label={listTitle}>
          <h2>{listTitle}</h2>
          <ul>
            {waiting.map((s) => (
              <li key={s.id}>
                <p>
                  {t("coins.shared.waitingItem", { amount: scheduledAmount(s.amount, coin), address: s.address })}
                  {s.ready || now >= s.ready_at ? t("coins.shared.readyToSend") : t("coins.shared.canBeSentFrom", { 1: fullTime(s.ready_at, code) })}
                </p>
                <div className="actions">
                  {s.ready && (
                    <button type="button" className="primary" disabled={list.busy} onClick={() => void reviewScheduled(s.id)}>
                      {t("coins.shared.reviewAndSend")}
                    </button>
                  )}
                  <button type="button" disabled={list.busy} onClick={() => void cancelOne(s.id)}>
                    {t("coins.shared.cancelThisPayment")}
                  </button>
                </div>
              </li>
            ))}
          </ul>
          <ErrorLine text={list.error} />
        </section>
      )}
      <form className="card" data-coin={coin} onSubmit={review}>
        <h2 ref={heading} tabIndex={-1}>
          {t("coins.shared.send", { 1: coin })}
        </h2>
        {held ? null : figuresKnown(status, coin) ? (
          <SendUpToLine coin={coin} offered={offered} byLimit={byLimit} feeKept={all === null} moreFrom={usdLimit?.more_from ?? null} />
        ) : (
          <p className="hint">{t("coins.shared.checking")}</p>
        )}
        {!held && (coin === "BTC" || coin === "LTC") && isChainStatus(status) && !isZeroAmount(status.change, coin) && (
          // Change of an own payment can go once that payment is in a block:
          // how much, and when that usually is.
          <p className="hint" data-part="change-then">
            {t("coins.shared.changeThen", { amount: coinAmount(status.change, coin), 1: name, 2: coin === "BTC" ? 10 : 3 })}
          </p>
        )}
        {!held && isXmrStatus(status) && <XmrChangeLine status={status} />}
        <LeftToday />
        {ownChainWaits && <p className="note">{t("coins.shared.waitsForOwnChain")}</p>}
        {safety.data && <SendingPaused info={safety.data} />}
        {result && (
          <div className="ok" role="status">
            <p className={resultTxid ? "mono-wrap" : undefined}>{say(result)}</p>
            {resultNote !== null && <p className="note">{say(resultNote)}</p>}
          </div>
        )}
        <label className="field">
          {t("coins.shared.theirAddress", { 1: sentence })}
          <input className="mono" autoComplete="off" spellCheck={false} value={address} onChange={(e) => setAddress(e.target.value)} />
        </label>
        <label className="field">
          {t("coins.shared.amount")}
          <span className="unit-input">
            <input
              inputMode="decimal"
              autoComplete="off"
              value={amount}
              aria-invalid={places !== null || undefined}
              aria-describedby={`${coin}-amount-places`}
              onChange={(e) => setAmount(e.target.value)}
            />
            <span className="unit">{coin}</span>
          </span>
          <AmountRule coin={coin} amount={amount} id={`${coin}-amount-places`} />
        </label>
        {canSendAll && (
          <p className="send-all">
            <button type="button" className="link" disabled={address.trim() === "" || form.busy} onClick={() => void prepare(true)}>
              {t("coins.shared.sendAll")}
            </button>
          </p>
        )}
        {advanced && info.feeUnit !== null && (
          <label className="field">
            {t("coins.btc.feeRate", { 1: info.feeUnit })}
            <input inputMode="numeric" autoComplete="off" value={feeRate} onChange={(e) => setFeeRate(e.target.value)} />
            <span className="hint">{t("coins.btc.feeRateHint")}</span>
          </label>
        )}
        {advanced && feeChoices && (
          <fieldset>
            <legend>{t(feeChoices.legend)}</legend>
            {feeChoices.choices.map(([p, key]) => (
              <label key={p} className="check">
                <input type="radio" name={`${coin}-fee-speed`} checked={speed === p} onChange={() => setSpeed(p)} />
                {t(key)}
              </label>
            ))}
            {feeChoices.hint && <p className="hint">{t(feeChoices.hint)}</p>}
          </fieldset>
        )}
        <ErrorLine text={form.error} />
        {feeAsk !== null && form.error !== null && !form.busy && feeAsk.to === address.trim() && feeAsk.amount === amount &&
          feeAsk.choice === (feeChoices ? (advanced ? speed : feeChoices.simple) : null) && (
            <button type="button" onClick={() => void prepare(feeAsk.everything, true)}>
              {t("coins.eth.useHigherFee")}
            </button>
          )}
        <button type="submit" className="primary" disabled={held || address.trim() === "" || amount.trim() === "" || form.busy}>
          {t("coins.shared.reviewSend")}
        </button>
      </form>
    </>
  );
}
