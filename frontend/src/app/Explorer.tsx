// The Explorer: the chain's headline figures, the latest blocks, the search
// by height or id, the share of each mining lane and the network figures.
// The summary and the newest blocks are asked together at once and every
// 10 s; the network figures at once and every 300 s.
import { useEffect, useMemo, useRef, useState } from "react";
import type { BlockView, ExplorerBlocks, ExplorerLookup, ExplorerSummary, NetworkStatsDay } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { shortAmount } from "../lib/amount";
import { errorText } from "../lib/errors";
import {
  aboutPhrase,
  activeFigure,
  chainWord,
  countryRows,
  heightText,
  laneShareText,
  regionName,
  releaseRows,
  SearchLookups,
  statusStyle,
  votesPhrase,
  type LookupState,
} from "../lib/explorer";
import { usePhrases } from "./Frame";
import { client } from "../lib/transport";
import { ErrorLine, Slvb, useLoad } from "./ui";

const LATEST = 20;
const SEARCH_MAX = 100;
const DASH = "—";

// A block's figures in the page's words, the same in its row and in its
// details.
function useBlockWords(light: boolean) {
  const { t, say } = usePhrases();
  return (block: BlockView) => ({
    lane: say(chainWord(block.lane)),
    source: block.source !== null ? say(chainWord(block.source)) : light ? t("soon.explorer.notChecked") : DASH,
    votes: block.votes ? say(votesPhrase(block.votes)) : light ? t("soon.explorer.notChecked") : DASH,
    status: say(chainWord(block.status)),
  });
}

function BlockRow({ block, light, open }: { block: BlockView; light: boolean; open(): void }) {
  const { t } = useTexts();
  const words = useBlockWords(light)(block);
  // The whole row opens the block's details; its height is the button the
  // keyboard reaches.
  return (
    <tr data-height={block.height} className="opens" onClick={open}>
      <td className="mono" title={block.hash} data-label={t("soon.explorer.colBlock")}>
        <button
          type="button"
          className="link mono"
          onClick={(e) => {
            e.stopPropagation();
            open();
          }}
        >
          {heightText(block.height)}
        </button>
      </td>
      <td data-label={t("soon.explorer.colLane")}>{words.lane}</td>
      <td data-label={t("soon.explorer.colSource")}>{words.source}</td>
      <td data-label={t("soon.explorer.colVotes")}>{words.votes}</td>
      <td className={`status ${statusStyle(block.status)}`} data-label={t("soon.explorer.colStatus")}>
        {words.status}
      </td>
    </tr>
  );
}

// One block's figures, opened from its row: all the Explorer knows of it.
function BlockDetails({ block, light, close }: { block: BlockView; light: boolean; close(): void }) {
  const { t } = useTexts();
  const words = useBlockWords(light)(block);
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), [block.hash]);
  return (
    <section
      className="card block-details"
      aria-labelledby="block-details-heading"
      onKeyDown={(e) => {
        if (e.key === "Escape") close();
      }}
    >
      <h2 id="block-details-heading" ref={heading} tabIndex={-1}>
        {t("soon.explorer.blockTitle", { 1: heightText(block.height) })}
      </h2>
      <dl>
        <dt>{t("soon.explorer.blockHash")}</dt>
        <dd className="mono mono-wrap">{block.hash}</dd>
        <dt>{t("soon.explorer.colLane")}</dt>
        <dd>{words.lane}</dd>
        <dt>{t("soon.explorer.colSource")}</dt>
        <dd>{words.source}</dd>
        <dt>{t("soon.explorer.colVotes")}</dt>
        <dd>{words.votes}</dd>
        <dt>{t("soon.explorer.colStatus")}</dt>
        <dd className={`status ${statusStyle(block.status)}`}>{words.status}</dd>
      </dl>
      <button type="button" onClick={close}>
        {t("soon.explorer.blockClose")}
      </button>
    </section>
  );
}

function Figure({ label, value, note }: { label: string; value: React.ReactNode; note: React.ReactNode }) {
  return (
    <div className="figure-box">
      <p className="label">{label}</p>
      <p className="value">{value}</p>
      <p className="hint">{note}</p>
    </div>
  );
}

function Summary({ summary }: { summary: ExplorerSummary }) {
  const { t, say, code } = usePhrases();
  // The source words are the coming-soon group's shared texts; the note
  // shows once that group is in the tables.
  const sourceKey = `soon.common.figures${summary.figures === "verified" ? "Verified" : summary.figures === "nodes" ? "Nodes" : "None"}`;
  const source = t(sourceKey);
  return (
    <div className="figures">
      <Figure
        label={t("soon.explorer.finalized")}
        value={summary.final_height === 0 ? t("soon.explorer.notYet") : heightText(summary.final_height)}
        note={t("soon.explorer.finalCheckpoint")}
      />
      <Figure
        label={t("soon.explorer.issued")}
        value={summary.issued !== null ? <Slvb amount={summary.issued} short /> : DASH}
        note={t("soon.explorer.ofCap", { 1: `${shortAmount(summary.cap)} SLVB` })}
      />
      <Figure label={t("soon.explorer.devFund")} value={summary.dev_fund !== null ? <Slvb amount={summary.dev_fund} short /> : DASH} note={source !== sourceKey ? source : null} />
      <Figure label={t("soon.explorer.nextHalving")} value={heightText(summary.next_halving_height)} note={say(aboutPhrase(summary.next_halving_about, code))} />
    </div>
  );
}

function NetworkPanel() {
  const { t, code } = useTexts();
  const stats = useLoad<NetworkStatsDay | null>(() => client.networkStats(), 300_000);
  let body: React.ReactNode;
  if (stats.data === undefined && stats.error === null) body = <p className="loading">{t("common.loading")}</p>;
  else if (!stats.data) body = <p>{t("soon.explorer.networkNone")}</p>;
  else {
    const day = stats.data;
    const rows = countryRows(day.countries);
    const active = activeFigure(day.active_addresses, day.unspent_stakes);
    const most = [
      ...rows.named.map((c) => `${regionName(c.code, code)} ${c.count}`),
      ...(rows.other > 0 ? [`${t("soon.explorer.networkOther")} ${rows.other}`] : []),
    ].join(" · ");
    const releases = releaseRows(day.versions)
      .map((r) => `${r.version ?? t("soon.explorer.networkOther")} ${r.percent}%`)
      .join(" · ");
    body = (
      <>
        <div className="figures">
          <Figure
            label={t("soon.explorer.networkNodes")}
            value={t("soon.explorer.networkNodesValue", { 1: day.nodes, 2: day.founder })}
            note={t("soon.explorer.networkNodesHint", { 1: day.seeds, 2: day.day })}
          />
          <Figure label={t("soon.explorer.networkCountries")} value={rows.countries} note={t("soon.explorer.networkCountriesHint")} />
          <Figure label={t("soon.explorer.networkActive")} value={active ?? DASH} note={t("soon.explorer.networkActiveHint")} />
        </div>
        {most && (
          <p>
            {t("soon.explorer.networkMost")} {most}
          </p>
        )}
        {releases && (
          <p>
            {t("soon.explorer.networkReleases")} {releases}
          </p>
        )}
        <p className="hint">{t("soon.explorer.networkShownByServer")}</p>
        {/* Said once a service has answered: a release without one asks
            nothing and names none. */}
        <p className="hint">{t("soon.explorer.networkAsks")}</p>
      </>
    );
  }
  return (
    <section className="card" aria-labelledby="network-heading">
      <h2 id="network-heading">{t("soon.explorer.networkTitle")}</h2>
      {body}
    </section>
  );
}

export function ExplorerPage({ advanced, headingRef }: { advanced: boolean; headingRef?: React.RefObject<HTMLHeadingElement | null> }) {
  const { t, code, say } = usePhrases();
  const load = useLoad<[ExplorerSummary, ExplorerBlocks]>(() => Promise.all([client.explorerSummary(), client.explorerBlocks(null, LATEST)]), 10_000);
  const [text, setText] = useState("");
  const [lookup, setLookup] = useState<LookupState<ExplorerLookup>>({ kind: "none" });
  const fallback = t("common.somethingWentWrong");
  const search = useMemo(
    () => new SearchLookups<ExplorerLookup>((q) => client.explorerLookup(q), setLookup, (e) => errorText(e, fallback, code)),
    [fallback, code],
  );
  useEffect(() => () => search.stop(), [search]);

  // The block whose details are open, kept by its hash so the 10-second
  // poll doesn't close it.
  const [opened, setOpened] = useState<BlockView | null>(null);
  const [summary, latest] = load.data ?? [null, null];
  const light = latest?.light ?? summary?.light ?? false;
  let rows: BlockView[] = latest?.blocks ?? [];
  let under: string | null = null;
  if (lookup.kind !== "none") {
    rows = lookup.kind === "answer" && lookup.answer.block ? [lookup.answer.block] : [];
    if (lookup.kind === "answer" && !lookup.answer.block)
      under = lookup.answer.message_phrase ? say(lookup.answer.message_phrase) : (lookup.answer.message ?? t("soon.explorer.nothingFound"));
    if (lookup.kind === "failed") under = lookup.error;
  }

  return (
    <section className="explorer">
      <h1 ref={headingRef} tabIndex={-1}>
        {t("soon.explorer.title")}
      </h1>
      <ErrorLine text={load.error} />
      <label className="field search">
        {t("soon.explorer.search")}
        <input
          type="search"
          value={text}
          maxLength={SEARCH_MAX}
          aria-describedby="explorer-search-hint"
          onChange={(e) => {
            setText(e.target.value);
            search.typed(e.target.value);
          }}
        />
      </label>
      {/* What can be searched, under the box: as a placeholder it was cut
          off in the narrow window and gone once typing began. */}
      <p id="explorer-search-hint" className="hint search-hint">
        {t("soon.explorer.searchPlaceholder")}
      </p>
      {summary && <Summary summary={summary} />}
      <section className="card" aria-labelledby="latest-heading">
        <h2 id="latest-heading">{t("soon.explorer.latestBlocks")}</h2>
        <div className="table-wrap">
          <table className="blocks">
            <thead>
              <tr>
                <th scope="col">{t("soon.explorer.colBlock")}</th>
                <th scope="col">{t("soon.explorer.colLane")}</th>
                <th scope="col">{t("soon.explorer.colSource")}</th>
                <th scope="col">{t("soon.explorer.colVotes")}</th>
                <th scope="col">{t("soon.explorer.colStatus")}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((b) => (
                <BlockRow key={b.hash} block={b} light={light} open={() => setOpened(b)} />
              ))}
            </tbody>
          </table>
        </div>
        {under !== null && (
          <p className="under" role="status">
            {under}
          </p>
        )}
        {load.data === undefined && load.error === null && <p className="loading">{t("common.loading")}</p>}
      </section>
      {opened && <BlockDetails block={rows.find((b) => b.hash === opened.hash) ?? opened} light={light} close={() => setOpened(null)} />}
      {advanced && <NetworkPanel />}
      {advanced && summary && summary.lane_share.length > 0 && <p>{t("soon.explorer.laneShare", { shares: laneShareText(summary.lane_share.map((s) => ({ ...s, lane: say(chainWord(s.lane)) }))) })}</p>}
    </section>
  );
}
