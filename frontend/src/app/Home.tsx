// Home: what can be spent now, what is not spendable yet, the network's
// mining power, the actions, the coins and the latest activity.
import { useEffect, useMemo, useState, type RefObject } from "react";
import type { MinerStatus, ScheduledSendView, SwapView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { groupedDecimal } from "../lib/numbers";
import { fullAmount, isZeroAmount, shortText } from "../lib/amount";
import {
  balanceCheckLine,
  balanceUnread,
  devFundPhrase,
  HISTORY_FILTERS,
  HISTORY_PAGE,
  HOME_HISTORY_ROWS,
  legRow,
  legTitle,
  moneyLines,
  networkPanel,
  ownRow,
  pagedActivity,
  pendingParts,
  rowBadge,
  rowSign,
  ROWS_FOLDED,
  runningSwaps,
  shownActivity,
  swapLegs,
  type ActivityRow,
  type HistoryFilter,
  type OwnPages,
  type SwapLeg,
} from "../lib/home";
import { listTime } from "../lib/time";
import { votesPhrase } from "../lib/explorer";
import { client } from "../lib/transport";
import type { AppStatus, HistoryItem, Overview } from "./records";
import { usePhrases } from "./Frame";
import { deadlineLine, statusBesideBadge } from "../lib/swap";
import { CoinMark, ErrorLine, Slvb, useAction, useLoad } from "./ui";
import { BalanceChart } from "./Chart";
import { InheritanceReminder } from "./Inheritance";
import { SendingPaused } from "./Settings";
import { CoinLine, enabledCoins, type CoinStatuses } from "./Coins";
import { chainOf, holdsOtherCoins, type WalletCoin } from "../lib/coins";

const NO_LEGS: ReadonlyMap<string, SwapLeg> = new Map();

export function HistoryRows({
  items,
  advanced,
  openTx,
  coinRows = [],
  legs = NO_LEGS,
}: {
  items: HistoryItem[];
  advanced: boolean;
  openTx(txid: string): void;
  coinRows?: ActivityRow[];
  legs?: ReadonlyMap<string, SwapLeg>;
}) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const now = Math.floor(Date.now() / 1000);
  // The rows in the order given: the own coin's items and other coins' rows,
  // a swap's payments named as such.
  const rows: ActivityRow[] = (coinRows.length > 0 ? coinRows : items.map(ownRow)).map((r) => legRow(r, legs));
  if (rows.length === 0) return <p className="empty">{t("main.row.nothingYet")}</p>;
  return (
    <ul className="history">
      {rows.map((r) => {
        if (r.coin !== "SLVB")
          return (
            <li key={`${r.coin}:${r.key}`} className="coin-activity" data-coin={r.coin}>
              <span className={`icon ${r.outgoing ? "out" : "in"}`} aria-hidden="true" />
              <span className="what">{r.title ? say(r.title) : r.coin}</span>
              {r.time !== null && <span className="when">{listTime(r.time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>}
              {r.state && <span className="badge">{say(r.state)}</span>}
            </li>
          );
        const h = r.item;
        const badge = rowBadge(h);
        const sign = rowSign(h);
        const details = [
          h.mined && h.votes ? say(votesPhrase(h.votes)) : null,
          ...(advanced
            ? [t("main.row.confirmations", { 1: h.confirmations }), shortText(h.txid, 8), h.fee ? t("main.row.fee", { 1: fullAmount(h.fee), 2: "SLVB" }) : null]
            : []),
        ]
          .filter(Boolean)
          .join(" · ");
        return (
          <li key={h.txid}>
            <button type="button" className="row" data-txid={h.txid} onClick={() => openTx(h.txid)}>
              <span className={`icon ${h.staking !== null ? "stake" : h.outgoing ? "out" : h.staking_reward || h.helper_commission ? "reward" : h.mined ? "mined" : "in"}`} aria-hidden="true" />
              <span className="what">{t(legTitle(h, legs))}</span>
              <span className="when">{listTime(h.time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>
              {badge && <span className="badge">{say(badge)}</span>}
              {h.possibly_cancelled && <span className="badge warn">{t("main.badge.possiblyCancelled")}</span>}
              {details && <span className="details">{details}</span>}
              <span className="figure">{h.amount !== null ? <Slvb amount={h.amount} sign={sign ? t(`main.row.${sign}`) : ""} /> : t("main.row.amountLater")}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

// The own coin's rows of a filter, read from the whole history in pages:
// the first ten while folded, every page once "Show all" is pressed. Asked
// again each time the history is (`history` changes with every poll).
async function readOwnPages(filter: HistoryFilter, all: boolean): Promise<OwnPages> {
  const first = await client.historyByFilter(filter, 0, all ? HISTORY_PAGE : ROWS_FOLDED);
  const items = [...first.items];
  while (all && items.length < first.total) {
    const next = await client.historyByFilter(filter, items.length, HISTORY_PAGE);
    if (next.items.length === 0) break;
    items.push(...next.items);
  }
  return { filter, items, total: first.total };
}

// The activity: the filter chips, the rows (ten until "Show all") and the
// note when a shown row may still be cancelled. Until the pages of a
// filter are read, the latest rows Home already has stand in for them.
function Activity({
  history,
  coinRows,
  advanced,
  openTx,
  legs,
}: {
  history: HistoryItem[];
  coinRows: ActivityRow[];
  advanced: boolean;
  openTx(txid: string): void;
  legs: ReadonlyMap<string, SwapLeg>;
}) {
  const { t } = useTexts();
  const [filter, setFilter] = useState<HistoryFilter>("all");
  const [all, setAll] = useState(false);
  const pages = useLoad(() => readOwnPages(filter, all), undefined, [filter, all]);
  const refresh = pages.refresh;
  useEffect(() => refresh(), [history]); // eslint-disable-line react-hooks/exhaustive-deps
  const read = pages.data?.filter === filter ? pages.data : null;
  const shown = read ? pagedActivity(read, coinRows, all) : shownActivity([...history.map(ownRow), ...coinRows], filter, all);
  const items = shown.rows.flatMap((r) => (r.coin === "SLVB" ? [r.item] : []));
  // The stand-in rows name their count only when they are the whole history.
  const counted = read !== null || history.length < HOME_HISTORY_ROWS;
  return (
    <>
      <div className="chips" role="group" aria-label={t("main.filters.label")}>
        {HISTORY_FILTERS.map((f) => (
          <button key={f} type="button" aria-pressed={filter === f} onClick={() => setFilter(f)}>
            {t(`main.filters.${f}`)}
          </button>
        ))}
      </div>
      {items.some((h) => h.possibly_cancelled) && <p className="note">{t("main.row.doubt")}</p>}
      <HistoryRows items={items} advanced={advanced} openTx={openTx} coinRows={shown.rows} legs={legs} />
      {shown.folded ? (
        <button type="button" onClick={() => setAll(true)}>
          {counted ? t("main.row.showAll", { 1: shown.total }) : t("main.row.showAllUncounted")}
        </button>
      ) : (
        all &&
        shown.total > 10 && (
          <button type="button" onClick={() => setAll(false)}>
            {t("main.row.showFewer")}
          </button>
        )
      )}
    </>
  );
}

function NetworkPanelView({ overview, advanced }: { overview: Overview; advanced: boolean }) {
  const { t, say } = usePhrases();
  const { code } = useTexts();
  if (!overview.network) return null;
  const panel = networkPanel(overview.network, advanced, code);
  return (
    <section className="card network" aria-label={t("main.network.title")}>
      <h2>{t("main.network.title")}</h2>
      <ul>
        {panel.lanes.map((l) => (
          <li key={l.algo} className={l.near ? "near" : undefined}>
            <strong>{l.name}</strong> {l.meaning && <span className="hint">{t(l.meaning)}</span>} <span>{l.rate.map(say).join("")}</span>
          </li>
        ))}
        {panel.staked && (
          <li>
            <strong>{t("main.network.staked")}</strong> <span>{panel.staked.map(say).join("")}</span>
          </li>
        )}
      </ul>
      {panel.capLines.map((p, i) => (
        <p key={i} className="warn">
          {say(p)}
        </p>
      ))}
      <p className="hint">{say(panel.note)}</p>
    </section>
  );
}

// The miner's state for the Mining card, asked every 5 s in full-node mode.
function useMinerStatus(light: boolean): MinerStatus | null {
  const [status, setStatus] = useState<MinerStatus | null>(null);
  useEffect(() => {
    if (light) return;
    let alive = true;
    let running = false;
    const ask = () => {
      if (running) return;
      running = true;
      client
        .minerStatus()
        .then((s) => alive && setStatus(s), () => undefined)
        .finally(() => (running = false));
    };
    ask();
    const id = setInterval(ask, 5000);
    return () => {
      alive = false;
      clearInterval(id);
    };
  }, [light]);
  return light ? null : status;
}

function SummaryCards({ overview, light, open }: { overview: Overview; light: boolean; open(tab: string): void }) {
  const { t, code } = useTexts();
  const miner = useMinerStatus(light);
  const stakingNote = light
    ? t("main.home.needsFullNode")
    : overview.staking_apr === null || overview.staking_apr === "0.00"
      ? t("main.home.rewardsStart")
      : t("main.home.pays", { 1: groupedDecimal(overview.staking_apr, code) });
  const running = miner?.running === true;
  const miningNote = light ? t("main.home.needsFullNode") : running ? miner.lanes.join(" · ") : t("main.home.oneButton");
  return (
    <div className="cards">
      <button type="button" className="card summary" onClick={() => open("stake")}>
        <span className="label">{t("main.home.staking")}</span>
        <strong>{isZeroAmount(overview.staked) ? t("main.home.notStaking") : `${fullAmount(overview.staked)} SLVB`}</strong>
        <span className="hint">{stakingNote}</span>
      </button>
      <button type="button" className="card summary" onClick={() => open("mine")}>
        <span className="label">{t("main.home.mining")}</span>
        <strong>{running ? t("main.home.on") : t("main.home.off")}</strong>
        {miningNote && <span className="hint">{miningNote}</span>}
      </button>
      <button type="button" className="card summary" onClick={() => open("trade")}>
        <span className="label">{t("main.home.pools")}</span>
        <strong>{t("main.home.notOpenYet")}</strong>
        <span className="hint">{t("main.home.marketLater")}</span>
      </button>
    </div>
  );
}

function ScheduledOnHome({ scheduled, kick }: { scheduled: ScheduledSendView[]; kick(): void }) {
  const { t } = useTexts();
  const cancel = useAction();
  if (scheduled.length === 0) return null;
  return (
    <section className="scheduled" aria-label={t("main.home.scheduledPayments")}>
      <ul>
        {scheduled.map((s) => (
          <li key={s.id}>
            <strong>{t("main.home.sending", { 1: fullAmount(s.amount) })}</strong> <span className="mono">{shortText(s.address, 8)}</span>{" "}
            <span className="hint">{s.ready ? t("main.home.readyToSend") : t("main.home.waiting24")}</span>{" "}
            <button
              type="button"
              disabled={cancel.busy}
              onClick={async () => {
                await cancel.run(() => client.cancelScheduled(s.id));
                kick();
              }}
            >
              {t("main.home.cancel")}
            </button>
          </li>
        ))}
      </ul>
      <ErrorLine text={cancel.error} />
    </section>
  );
}

function AdvancedDetails({ overview, status, kick }: { overview: Overview; status: AppStatus; kick(): void }) {
  const { t, say } = usePhrases();
  const mine = useAction();
  return (
    <section className="card details-panel">
      <h2>{t("main.home.details")}</h2>
      <ul>
        <li>{t("main.home.walletScanned", { 1: overview.wallet_height })}</li>
        <li>{t("main.home.nodeAt", { 1: overview.chain_height })}</li>
        <li>{t("main.home.peers", { 1: overview.peers })}</li>
        <li>{t("main.home.devFund", { 1: say(devFundPhrase(overview)) })}</li>
      </ul>
      {/* The liquidity pool's total, in the sidebar, is another fund's: often the same figure. */}
      <p className="hint">{t("main.home.fundsNote")}</p>
      {status.network === "regtest" && status.mode !== "light" && (
        <>
          <button
            type="button"
            disabled={mine.busy}
            onClick={async () => {
              const made = await mine.run(() => client.devMine(10));
              if (made !== undefined) kick();
            }}
          >
            {mine.busy ? t("main.home.creating") : t("main.home.createTestBlocks")}
          </button>
          <p className="hint">{t("main.home.testBlocksNote")}</p>
          <ErrorLine text={mine.error} />
        </>
      )}
    </section>
  );
}

interface HomeProps {
  status: AppStatus;
  overview: Overview | null;
  overviewError: string | null;
  history: HistoryItem[];
  scheduled: ScheduledSendView[] | null;
  advanced: boolean;
  stale: boolean;
  openTx(txid: string): void;
  open(tab: string, sub?: "send" | "receive"): void;
  kick(): void;
  headingRef: RefObject<HTMLHeadingElement | null>;
  coins?: CoinStatuses;
  coinRows?: ActivityRow[];
  openCoin?(coin: WalletCoin): void;
  // The wallet's swaps: the running ones show here, and the payments of
  // every one are named in the activity.
  swaps?: SwapView[];
  // The wallet was restored in this run of the page: its balance is read
  // from the chain before it is shown.
  restored?: boolean;
}

// The swaps still running, each with where it stands and how long to keep
// the program open, and the way to the Swap tab.
function RunningSwaps({ swaps, open }: { swaps: SwapView[]; open(): void }) {
  const { t, say } = usePhrases();
  const running = runningSwaps(swaps);
  if (running.length === 0) return null;
  return (
    <section className="card swaps-running" aria-label={t("main.home.swapsTitle")}>
      <h2>{t("main.home.swapsTitle")}</h2>
      <ul>
        {running.map((s) => (
          <li key={s.counter}>
            <strong>{t("main.home.swapRow", { 1: s.give_amount, 2: s.give, 3: s.get_amount, 4: s.get })}</strong> <span>{say(statusBesideBadge(s))}</span>
            {deadlineLine(s) && <span className="hint"> · {say(deadlineLine(s)!)}</span>}
          </li>
        ))}
      </ul>
      <button type="button" onClick={open}>
        {t("main.home.openSwaps")}
      </button>
    </section>
  );
}

const NO_SWAPS: SwapView[] = [];

export function Home({ status, overview, overviewError, history, scheduled, advanced, stale, openTx, open, kick, headingRef, coins = {}, coinRows = [], openCoin, swaps = NO_SWAPS, restored = false }: HomeProps) {
  const { t, say } = usePhrases();
  const legs = useMemo(() => swapLegs(swaps), [swaps]);
  const light = status.mode === "light";
  // Empty only while no coin of the wallet holds anything or has moved.
  const unread = overview !== null && balanceUnread(overview, restored);
  const empty = overview && !unread && isZeroAmount(overview.balance) && history.length === 0 && !holdsOtherCoins(coins, coinRows);
  const check = overview ? balanceCheckLine(overview) : null;
  // A pause of sending after the safety record was reset shows here too.
  const safety = useLoad(() => client.safetyInfo(), 5000);
  return (
    <section className="home">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("main.home.title")}
      </h1>
      <InheritanceReminder chainHeight={overview?.chain_height ?? null} walletHeight={overview?.wallet_height ?? null} />
      {safety.data && <SendingPaused info={safety.data} />}
      {!overview ? (
        overviewError ? (
          <p className="error" role="alert">
            {t("common.couldNotLoad", { error: overviewError })}
          </p>
        ) : (
          <p className="loading">{t("common.loading")}</p>
        )
      ) : unread ? (
        <div className="card balance">
          <p className="label">{t("main.home.canSpendNow")}</p>
          <p className="hint reading" data-testid="spendable">
            {t("main.home.balanceReading")}
          </p>
        </div>
      ) : (
        <div className="card balance">
          <p className="label">{t("main.home.canSpendNow")}</p>
          <p className="big" data-testid="spendable">
            <Slvb amount={overview.spendable} />
          </p>
          {!isZeroAmount(overview.earned_24h) && <p className="earned">{t("main.home.earnedToday", { 1: fullAmount(overview.earned_24h) })}</p>}
          {!isZeroAmount(overview.earned_7d) && <p className="earned">{t("main.home.earnedThisWeek", { 1: fullAmount(overview.earned_7d) })}</p>}
          {moneyLines(overview).map((line, i) => (
            <p key={i} className="hint money">
              {line.map(say).join(" · ")}
            </p>
          ))}
          {!isZeroAmount(overview.not_spendable_yet) && (
            <div className="pending">
              <p className="label">{t("main.home.notSpendableYet")}</p>
              <p>
                <Slvb amount={overview.not_spendable_yet} sign="+" />
              </p>
              <ul>
                {pendingParts(overview).map(({ key, amount }) => (
                  <li key={key}>
                    <Slvb amount={amount} /> {t(key)}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {check && (
            <p className={check.tick ? "check ok" : "check"}>
              {check.tick && <span aria-hidden="true">✓ </span>}
              {t(check.key)}
            </p>
          )}
        </div>
      )}
      <RunningSwaps swaps={swaps} open={() => open("swap")} />
      {overview && !empty && !unread && <BalanceChart balance={overview.balance} history={history} now={Math.floor(Date.now() / 1000)} />}
      {overview && <NetworkPanelView overview={overview} advanced={advanced} />}
      <div className="actions" aria-label={t("main.home.actions")} role="group">
        <p className="label">{t("main.home.actions")}</p>
        <button type="button" className="primary" onClick={() => open("send", "send")}>
          {t("main.home.send")}
        </button>
        <button type="button" onClick={() => open("send", "receive")}>
          {t("main.home.receive")}
        </button>
        <button type="button" onClick={() => open("swap")}>
          {t("main.home.swap")}
        </button>
        <button type="button" onClick={() => open("stake")}>
          {t("main.home.stake")}
        </button>
        <button type="button" onClick={() => open("mine")}>
          {t("main.home.mine")}
        </button>
      </div>
      {empty ? (
        <div className="card">
          <h2>{t("main.home.gettingStarted")}</h2>
          <p>{t("main.home.emptyTitle")}</p>
          {overview.phrase_checked && <p className="ok">{t("main.home.phraseChecked")}</p>}
          <p>
            <button type="button" onClick={() => open("send", "receive")}>
              {t("main.home.receiveCoins")}
            </button>{" "}
            {t("main.home.receiveCoinsHint")}
          </p>
          {!light && (
            <p>
              <button type="button" onClick={() => open("mine")}>
                {t("main.home.startMining")}
              </button>{" "}
              {t("main.home.startMiningHint")}
            </p>
          )}
        </div>
      ) : (
        overview && <SummaryCards overview={overview} light={light} open={(tab) => open(tab)} />
      )}
      <section className="card coins" aria-label={t("main.home.yourCoins")}>
        <h2>{t("main.home.yourCoins")}</h2>
        {/* A line of its own in the accessibility tree, named like the
            coins' lines below it, with its figures inside. */}
        <div className="coin-row" role="group" aria-label={t("main.home.coinsTitle")}>
          <CoinMark size={48} />
          <span className="what">
            <strong>{t("main.home.coinsTitle")}</strong> <span className="hint">SLVB</span>
          </span>
          {overview && (
            <span className="figure">
              <Slvb amount={overview.spendable} />
              {!isZeroAmount(overview.not_spendable_yet) && (
                <span className="hint"> {t("main.home.plusNotSpendable", { 1: fullAmount(overview.not_spendable_yet) })}</span>
              )}
            </span>
          )}
        </div>
        {enabledCoins(coins).map((c) => {
          const s = coins[chainOf(c)];
          return s ? <CoinLine key={c} coin={c} status={s} open={() => openCoin?.(c)} /> : null;
        })}
        {stale && <p className="hint">{t("main.strip.updating")}</p>}
      </section>
      <section className="activity">
        <div className="heading-row">
          <h2>{t("main.home.activity")}</h2>
          <button type="button" onClick={() => open("reports")}>
            {t("main.home.taxReport")}
          </button>
        </div>
        {stale && <p className="hint">{t("main.strip.updating")}</p>}
        {scheduled && <ScheduledOnHome scheduled={scheduled} kick={kick} />}
        <Activity history={history} coinRows={coinRows} advanced={advanced} openTx={openTx} legs={legs} />
      </section>
      {advanced && overview && <AdvancedDetails overview={overview} status={status} kick={kick} />}
      <p className="hint never-asks">{t("main.home.neverAsks")}</p>
    </section>
  );
}
