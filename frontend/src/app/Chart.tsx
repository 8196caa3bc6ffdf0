// Home's balance chart with its range buttons.
import { useMemo, useState } from "react";
import { useTexts } from "../i18n/I18n";
import { balancePoints, CHART_HEIGHT, CHART_RANGES, CHART_WIDTH, changeText, chartPaths, enoughHistory, rangeView, wholeHistory, type ChartRange } from "../lib/chart";
import { HISTORY_PAGE, HOME_HISTORY_ROWS } from "../lib/home";
import { client } from "../lib/transport";
import type { HistoryItem } from "./records";
import { Slvb, useLoad } from "./ui";

// What of an item the walk reads: the whole history is read again only when
// one of these changes among the latest rows, not at every poll.
const walkKey = (items: readonly HistoryItem[]) =>
  items.map((h) => [h.txid, h.time, h.amount, h.fee, h.outgoing ? 1 : 0, h.to_self ? 1 : 0, h.staking].join(",")).join(";");

// The chart's items: `history` (Home's latest rows) when it is the whole
// history, else the whole history read in pages; null until first read.
function useChartHistory(history: HistoryItem[]): HistoryItem[] | null {
  const whole = history.length < HOME_HISTORY_ROWS;
  const key = useMemo(() => (whole ? "" : walkKey(history)), [whole, history]);
  const read = useLoad(
    () => (whole ? Promise.resolve(null) : wholeHistory(history, HOME_HISTORY_ROWS, HISTORY_PAGE, (offset, limit) => client.historyByFilter("all", offset, limit))),
    undefined,
    [whole, key],
  );
  return whole ? history : (read.data ?? null);
}

export function BalanceChart({ balance, history, now }: { balance: string; history: HistoryItem[]; now: number }) {
  const { t } = useTexts();
  const items = useChartHistory(history);
  const all = useMemo(() => balancePoints(balance, items ?? []), [balance, items]);
  if (!enoughHistory(all, now))
    return (
      <div className="card chart" data-testid="balance-chart">
        <h2>{t("main.chart.title")}</h2>
        <p className="big">
          <Slvb amount={balance} />
        </p>
        {items !== null && (
          <p className="hint" data-testid="chart-not-yet">
            {t("main.chart.notEnoughYet")}
          </p>
        )}
      </div>
    );
  return <ChartBox balance={balance} all={all} now={now} />;
}

function ChartBox({ balance, all, now }: { balance: string; all: ReturnType<typeof balancePoints>; now: number }) {
  const { t } = useTexts();
  const [range, setRange] = useState<ChartRange>("1W");
  const seconds = CHART_RANGES.find((r) => r.range === range)?.seconds ?? null;
  const view = rangeView(balance, all, seconds, now);
  const { line, area } = chartPaths(view, now);
  const change = changeText(view.change);
  const phrase = t(`main.chart.rangeInSentence.${range}`);
  const direction = view.change >= 0n ? "up" : "down";
  return (
    <div className="card chart" data-testid="balance-chart">
      <h2>{t("main.chart.title")}</h2>
      <p className={`chart-change ${direction}`} data-testid="chart-change">
        {change ? t("main.chart.change", { sign: change.sign, amount: change.amount, range: phrase }) : t("main.chart.noChange", { 1: phrase })}
      </p>
      <div className="ranges" role="group" aria-label={t("main.chart.timeRange")}>
        {CHART_RANGES.map(({ range: r }) => (
          <button key={r} type="button" aria-pressed={r === range} onClick={() => setRange(r)}>
            {t(`main.chart.rangeButton.${r}`)}
          </button>
        ))}
      </div>
      <svg className={`chart-box ${direction}`} viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} preserveAspectRatio="none" role="img" aria-label={t("main.chart.title")}>
        <path className="area" d={area} />
        <path className="line" d={line} vectorEffect="non-scaling-stroke" />
      </svg>
      <p className="hint">{t("main.chart.note")}</p>
    </div>
  );
}
