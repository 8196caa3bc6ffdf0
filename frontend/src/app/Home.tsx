// Home: what can be spent now, what is not spendable yet, the actions and
// the latest activity.
import type { RefObject } from "react";
import { useTexts } from "../i18n/I18n";
import { isZeroAmount, shortText } from "../lib/amount";
import { listTime } from "../lib/time";
import type { HistoryItem, Overview } from "./records";
import { BalanceChart } from "./Chart";
import { InheritanceReminder } from "./Inheritance";
import { Slvb } from "./ui";

export function historyRowTitle(h: HistoryItem): string {
  if (h.staking === "staked") return "main.row.staked";
  if (h.staking === "unstaked") return "main.row.unstaked";
  if (h.staking_reward) return "main.row.stakingReward";
  if (h.to_self) return "main.row.sentToSelf";
  if (h.outgoing) return "main.row.sent";
  if (h.mined) return "main.row.mined";
  return "main.row.received";
}

export function HistoryRows({ items, advanced, openTx }: { items: HistoryItem[]; advanced: boolean; openTx(txid: string): void }) {
  const { t, code } = useTexts();
  const now = Math.floor(Date.now() / 1000);
  if (items.length === 0) return <p className="empty">{t("main.row.nothingYet")}</p>;
  return (
    <ul className="history">
      {items.map((h) => {
        const badge =
          h.confirmations === 0
            ? t("main.badge.waiting")
            : h.blocks_until_spendable > 0
              ? t("main.badge.notSpendableBlocks", { 1: h.blocks_until_spendable })
              : h.possibly_cancelled
                ? null
                : h.staking !== null
                  ? t("main.badge.done")
                  : h.final
                    ? t("main.badge.final")
                    : h.mined
                      ? t("main.badge.spendable")
                      : t("main.badge.confirmed");
        const sign = h.staking !== null || h.to_self ? "" : h.outgoing ? "\u2212" : "+";
        const details = advanced
          ? [t("main.row.confirmations", { 1: h.confirmations }), shortText(h.txid, 8), h.fee ? t("main.row.fee", { 1: h.fee, 2: "SLVB" }) : null].filter(Boolean).join(" · ")
          : null;
        return (
          <li key={h.txid}>
            <button type="button" className="row" data-txid={h.txid} onClick={() => openTx(h.txid)}>
              <span className="what">{t(historyRowTitle(h))}</span>
              <span className="when">{listTime(h.time, now, code, { today: t("main.when.today"), yesterday: t("main.when.yesterday") })}</span>
              {badge && <span className="badge">{badge}</span>}
              {h.possibly_cancelled && <span className="badge warn">{t("main.badge.possiblyCancelled")}</span>}
              {details && <span className="details">{details}</span>}
              <span className="figure">{h.amount !== null ? <Slvb amount={h.amount} sign={sign} /> : t("main.row.amountLater")}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

interface HomeProps {
  overview: Overview | null;
  overviewError: string | null;
  history: HistoryItem[];
  advanced: boolean;
  stale: boolean;
  openTx(txid: string): void;
  open(tab: string, sub?: "send" | "receive"): void;
  headingRef: RefObject<HTMLHeadingElement | null>;
}

export function Home({ overview, overviewError, history, advanced, openTx, open, headingRef }: HomeProps) {
  const { t } = useTexts();
  const pending: Array<[string, string | undefined]> = overview
    ? [
        ["main.home.pendingIncoming", overview.incoming],
        ["main.home.pendingStaked", overview.staked],
        ["main.home.pendingUnlocking", overview.unlocking],
        ["main.home.pendingMaturing", overview.maturing],
        ["main.home.pendingChange", overview.pending_change],
      ]
    : [];
  const empty = overview && isZeroAmount(overview.balance) && history.length === 0;
  return (
    <section className="home">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("main.home.title")}
      </h1>
      <InheritanceReminder chainHeight={overview?.chain_height ?? null} />
      {!overview ? (
        overviewError ? (
          <p className="error" role="alert">
            {t("common.couldNotLoad", { error: overviewError })}
          </p>
        ) : (
          <p className="loading">{t("common.loading")}</p>
        )
      ) : (
        <div className="card balance">
          <p className="label">{t("main.home.canSpendNow")}</p>
          <p className="big" data-testid="spendable">
            <Slvb amount={overview.spendable} />
          </p>
          {!isZeroAmount(overview.not_spendable_yet) && (
            <div className="pending">
              <p className="label">
                {t("main.home.notSpendableYet")}: <Slvb amount={overview.not_spendable_yet} />
              </p>
              <ul>
                {pending
                  .filter(([, v]) => v !== undefined && !isZeroAmount(v))
                  .map(([key, v]) => (
                    <li key={key}>
                      {t(key)}: <Slvb amount={v ?? "0"} />
                    </li>
                  ))}
              </ul>
            </div>
          )}
        </div>
      )}
      {overview && !empty && <BalanceChart balance={overview.balance} history={history} now={Math.floor(Date.now() / 1000)} />}
      <div className="actions" aria-label={t("main.home.actions")} role="group">
        <button type="button" className="primary" onClick={() => open("send", "send")}>
          {t("main.home.send")}
        </button>
        <button type="button" onClick={() => open("send", "receive")}>
          {t("main.home.receive")}
        </button>
      </div>
      {empty && (
        <div className="card">
          <h2>{t("main.home.emptyTitle")}</h2>
          <p>
            <strong>{t("main.home.receiveCoins")}</strong> {t("main.home.receiveCoinsHint")}
          </p>
        </div>
      )}
      <h2>{t("main.home.activity")}</h2>
      <HistoryRows items={history.slice(0, 20)} advanced={advanced} openTx={openTx} />
    </section>
  );
}
