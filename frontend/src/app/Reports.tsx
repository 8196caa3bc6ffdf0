// Taxes and reports: sample yearly totals (the tax totals open later, so
// their download can never be pressed) and the full history saved as CSV
// through the save dialog.
import { useMemo, useState, type Ref } from "react";
import type { CsvExport } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { SampleRandom } from "../lib/market";
import { countText, fixedNumber } from "../lib/numbers";
import { leftOutLines } from "../lib/reports";
import { localYear } from "../lib/time";
import { client } from "../lib/transport";
import { usePhrases } from "./Frame";
import { ErrorLine, useAction } from "./ui";
import { HeldButton, PreviewNote } from "./Preview";

// The chain started in 2026: earlier years have no activity.
export const FIRST_YEAR = 2026;

export function ReportsPage({ headingRef, now = new Date() }: { headingRef?: Ref<HTMLHeadingElement>; now?: Date }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const thisYear = Math.max(FIRST_YEAR, localYear(now.getTime() / 1000));
  const years = [thisYear, thisYear - 1, thisYear - 2];
  const [year, setYear] = useState(thisYear);
  const [saved, setSaved] = useState<CsvExport | null>(null);
  const save = useAction();
  const tiles = useMemo(() => {
    const r = new SampleRandom(year);
    return (
      [
        ["soon.reports.miningIncome", "soon.reports.miningIncomeHint"],
        ["soon.reports.stakingIncome", "soon.reports.stakingIncomeHint"],
        ["soon.reports.poolFees", "soon.reports.poolFeesHint"],
        ["soon.reports.trades", "soon.reports.tradesHint"],
        ["soon.reports.gains", "soon.reports.gainsHint"],
        ["soon.reports.networkFees", "soon.reports.networkFeesHint"],
      ] as const
    ).map(([title, hint]) => ({ title, hint, usd: r.between(10, 5000) }));
  }, [year]);
  const rows = (e: CsvExport) => t("soon.reports.rows", { 1: e.rows, 2: countText(e.rows, code) });
  return (
    <section className="card reports">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("soon.reports.title")}
      </h1>
      <p>{t("soon.reports.intro")}</p>
      <PreviewNote text={t("soon.reports.previewNote")} />
      <div className="chips" role="group" aria-label={t("soon.reports.year")}>
        {years.map((y) => (
          <button key={y} type="button" aria-pressed={y === year} onClick={() => setYear(y)}>
            {y}
          </button>
        ))}
      </div>
      {year < FIRST_YEAR ? (
        <p>{t("soon.reports.noActivity", { 1: year })}</p>
      ) : (
        <div className="tiles">
          {tiles.map((tile) => (
            <div className="tile" key={tile.title}>
              <p className="hint">{t(tile.title)}</p>
              <p className="figure">${fixedNumber(tile.usd, 2, code)}</p>
              <p className="hint">{t(tile.hint)}</p>
            </div>
          ))}
        </div>
      )}
      <h2>{t("soon.reports.download")}</h2>
      <div className="actions">
        <HeldButton why={t("soon.reports.taxReportWhy")}>{t("soon.reports.taxReport", { 1: year })}</HeldButton>{" "}
        <button
          type="button"
          disabled={save.busy}
          onClick={async () => {
            setSaved(null);
            // Null: the dialog was closed without a file.
            const done = await save.run(() => client.exportHistoryCsv());
            if (done) setSaved(done);
          }}
        >
          {save.busy ? t("soon.reports.saving") : t("soon.reports.fullHistory")}
        </button>
      </div>
      {saved && (
        <div role="status" data-testid="csv-saved">
          <p>{saved.complete_from ? t("soon.reports.savedPartial", { 1: rows(saved), 2: saved.file, 3: saved.complete_from }) : t("soon.reports.saved", { 1: saved.file, 2: rows(saved) })}</p>
          {leftOutLines(saved).map((line, i) => (
            <p key={`${i}:${saved.left_out[i]}`}>{say(line)}</p>
          ))}
        </div>
      )}
      <ErrorLine text={save.error} />
      <p className="hint">{t("soon.reports.fine")}</p>
    </section>
  );
}
