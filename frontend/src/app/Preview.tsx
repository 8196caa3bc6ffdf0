// The preview convention and the preview pages (Spend, Pools, Predict, Meme
// Markets, Games): sample figures from the fixed generator, the preview note,
// and every action disabled with its reason as tooltip and description.
import { useId, useMemo, useState, type ReactNode, type Ref } from "react";
import { useTexts } from "../i18n/I18n";
import { fixedNumber, groupedDecimal } from "../lib/numbers";
import { SampleRandom } from "../lib/market";

// A heading with the "Coming soon" tag (unless the feature is open).
export function PreviewTitle({ children, soon = true, headingRef, extra }: { children: ReactNode; soon?: boolean; headingRef?: Ref<HTMLHeadingElement>; extra?: ReactNode }) {
  const { t } = useTexts();
  return (
    <h1 ref={headingRef} tabIndex={-1}>
      {children}
      {soon && <span className="tag"> {t("soon.common.comingSoon")}</span>}
      {extra}
    </h1>
  );
}

// "Preview." and the page's own note (or the common one).
export function PreviewNote({ text }: { text?: string }) {
  const { t } = useTexts();
  return (
    <p className="note preview">
      <strong>{t("soon.common.preview")}</strong> {text ?? t("soon.common.previewDefault")}
    </p>
  );
}

// An action that cannot be taken yet: disabled, its reason the tooltip and
// the accessible description.
export function HeldButton({ children, why, label }: { children: ReactNode; why?: string; label?: string }) {
  const { t } = useTexts();
  const id = useId();
  const reason = why ?? t("soon.common.opensLater");
  return (
    <>
      <button type="button" disabled title={reason} aria-label={label} aria-describedby={id}>
        {children}
      </button>
      <span id={id} hidden>
        {reason}
      </span>
    </>
  );
}

// A padlock, drawn: the emoji one has no glyph in a desktop's usual fonts,
// which show an empty box in its place.
function Padlock() {
  return (
    <svg className="padlock" aria-hidden="true" viewBox="0 0 12 14" width="0.8em" height="0.95em">
      <path d="M3.2 6.5V4.3a2.8 2.8 0 0 1 5.6 0v2.2" fill="none" stroke="currentColor" strokeWidth="1.6" />
      <rect x="1" y="6.2" width="10" height="7.8" rx="1.6" fill="currentColor" />
    </svg>
  );
}

// A padlock and "Self-custody", or "⚠ Custodial", with the line explaining it.
export function CustodyBadge({ self, explain }: { self: boolean; explain: string }) {
  const { t } = useTexts();
  return (
    <p className="custody">
      <span className={self ? "badge self" : "badge warn"}>
        {self ? <Padlock /> : <span aria-hidden="true">⚠</span>} {self ? t("soon.common.selfCustody") : t("soon.common.custodial")}
      </span>{" "}
      <span className="hint">{explain}</span>
    </p>
  );
}

function usd(n: number, code: string) {
  return `$${fixedNumber(n, 2, code)}`;
}

// Sample stores, pools, questions and tokens: names are sample data, the
// same in every language.
const STORES = ["Northwind Market", "Cedar Coffee", "Bluebird Books", "Harbor Hardware"];
const CARD_VALUES = [10, 25, 50, 100];

export function SpendPage({ headingRef }: { headingRef?: Ref<HTMLHeadingElement> }) {
  const { t } = useTexts();
  const [store, setStore] = useState(0);
  const [value, setValue] = useState(25);
  // A fixed sample price: 1 SLVB = $0.20.
  const slvb = (value / 0.2).toFixed(2);
  return (
    <section className="card preview-page">
      <PreviewTitle headingRef={headingRef}>{t("soon.spend.title")}</PreviewTitle>
      <p>{t("soon.spend.intro")}</p>
      <PreviewNote text={t("soon.spend.previewNote")} />
      <h2>{t("soon.spend.stepStore")}</h2>
      <div role="group" aria-label={t("soon.spend.stores")} className="chips">
        {STORES.map((s, i) => (
          <button key={s} type="button" aria-pressed={store === i} onClick={() => setStore(i)}>
            {s}
          </button>
        ))}
      </div>
      <h2>{t("soon.spend.stepAmount")}</h2>
      <p>{t("soon.spend.giftCard", { 1: STORES[store]! })}</p>
      <div role="group" aria-label={t("soon.spend.cardValue")} className="chips">
        {CARD_VALUES.map((v) => (
          <button key={v} type="button" aria-pressed={value === v} onClick={() => setValue(v)}>
            ${v}
          </button>
        ))}
      </div>
      <dl className="rows">
        <dt>{t("soon.spend.payWith")}</dt>
        <dd>SLVB · {t("soon.spend.paidDirect")}</dd>
        <dt>{t("soon.spend.youPay")}</dt>
        <dd>{slvb} SLVB</dd>
      </dl>
      <HeldButton why={t("soon.spend.buyWhy")}>{t("soon.spend.buy")}</HeldButton>
      <p className="hint">{t("soon.spend.fine")}</p>
    </section>
  );
}

export interface SamplePool {
  pair: string;
  depthUsd: number;
  volumeUsd: number;
  feesPct: number;
}

// The sample pools, deepest first.
export function samplePools(): SamplePool[] {
  const r = new SampleRandom(31);
  return ["SLVB/BTC", "SLVB/ETH", "SLVB/USDC", "SLVB/LTC", "SLVB/XMR", "SLVB/DOGE", "BTC/USDC", "ETH/USDC"]
    .map((pair) => ({ pair, depthUsd: Math.round(r.between(50_000, 2_500_000)), volumeUsd: Math.round(r.between(5_000, 400_000)), feesPct: r.between(2, 30) }))
    .sort((a, b) => b.depthUsd - a.depthUsd);
}

export function PoolsPage({ headingRef }: { headingRef?: Ref<HTMLHeadingElement> }) {
  const { t, code } = useTexts();
  const pools = useMemo(samplePools, []);
  const [all, setAll] = useState(false);
  const shown = all ? pools : pools.slice(0, 8);
  return (
    <section className="card preview-page">
      <PreviewTitle headingRef={headingRef}>{t("soon.pools.title")}</PreviewTitle>
      <p>{t("soon.pools.sub")}</p>
      <PreviewNote text={t("soon.pools.previewNote")} />
      <div className="tiles">
        <div className="tile">
          <p className="hint">{t("soon.pools.yourPoolsWorth")}</p>
          <p className="figure">{usd(0, code)}</p>
          <p className="hint">{t("soon.pools.allPoolsCombined")}</p>
        </div>
        <div className="tile">
          <p className="hint">{t("soon.pools.feesEarnedTotal")}</p>
          <p className="figure">{usd(0, code)}</p>
          <p className="hint">{t("soon.pools.acrossPools", { 1: 0 })}</p>
        </div>
      </div>
      <h2>{t("soon.pools.yourPositions")}</h2>
      <p>{t("soon.pools.noPositions")}</p>
      <HeldButton why={t("soon.pools.why")}>{t("soon.pools.addToAPoolButton")}</HeldButton>
      <h2>{t("soon.pools.allPools")}</h2>
      <table className="pools">
        <thead>
          <tr>
            <th scope="col">{t("soon.pools.colPool")}</th>
            <th scope="col">{t("soon.pools.colDepth")}</th>
            <th scope="col">{t("soon.pools.colVolume")}</th>
            <th scope="col">{t("soon.pools.colFees")}</th>
            <th scope="col">
              <span className="sr-only">{t("soon.pools.add")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {shown.map((p) => (
            <tr key={p.pair}>
              <th scope="row">{p.pair}</th>
              <td>{usd(p.depthUsd, code)}</td>
              <td>{usd(p.volumeUsd, code)}</td>
              <td>{fixedNumber(p.feesPct, 1, code)}%</td>
              <td>
                <HeldButton why={t("soon.pools.why")} label={t("soon.pools.addTo", { 1: p.pair })}>
                  {t("soon.pools.add")}
                </HeldButton>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {pools.length > 8 && (
        <button type="button" onClick={() => setAll(!all)}>
          {all ? t("soon.pools.showTop8") : t("soon.pools.showAll")}
        </button>
      )}
      <p className="hint">{t("soon.pools.pastResults")}</p>
      <h2>{t("soon.pools.howTitle")}</h2>
      <ul>
        <li>{t("soon.pools.howFees")}</li>
        <li>{t("soon.pools.howCommit")}</li>
        <li>{t("soon.pools.howWarmUp")}</li>
      </ul>
      <p className="hint">{t("soon.pools.lpFund", { 1: fixedNumber(10, 0, code) })}</p>
    </section>
  );
}

export function PredictPage({ headingRef }: { headingRef?: Ref<HTMLHeadingElement> }) {
  const { t, code } = useTexts();
  const r = new SampleRandom(47);
  const questions = [
    { key: "btc", text: t("soon.predict.questions.btc", { 1: groupedDecimal("150000", code) }) },
    { key: "blocks", text: t("soon.predict.questions.blocks", { 1: "#100,000" }) },
    { key: "staked", text: t("soon.predict.questions.staked", { 1: fixedNumber(30, 0, code) }) },
  ].map((q) => ({ ...q, yes: Math.round(r.between(8, 92)) }));
  return (
    <section className="card preview-page">
      <PreviewTitle headingRef={headingRef}>{t("soon.predict.title")}</PreviewTitle>
      <h2>{t("soon.predict.heading")}</h2>
      <p>{t("soon.predict.intro")}</p>
      <PreviewNote text={t("soon.predict.previewNote")} />
      <p>{t("soon.predict.lead")}</p>
      <h2>{t("soon.predict.sampleQuestions")}</h2>
      <ul className="questions">
        {questions.map((q) => (
          <li key={q.key}>
            <p>{q.text}</p>
            <p className="hint">{t("soon.predict.odds", { 1: q.yes })}</p>
            <HeldButton why={t("soon.predict.opensLater")}>
              {t("soon.predict.yes")} {(q.yes / 100).toFixed(2)} SLVB
            </HeldButton>{" "}
            <HeldButton why={t("soon.predict.opensLater")}>
              {t("soon.predict.no")} {((100 - q.yes) / 100).toFixed(2)} SLVB
            </HeldButton>
          </li>
        ))}
      </ul>
      <p className="hint">{t("soon.predict.feeNote", { 1: fixedNumber(2, 0, code) })}</p>
    </section>
  );
}

export interface SampleToken {
  name: string;
  ticker: string;
  stage: "batch" | "curve" | "grad";
  raised: number;
  target: number;
  holders: number;
  price: string;
}

export function sampleTokens(): SampleToken[] {
  const r = new SampleRandom(59);
  const names: Array<[string, string, SampleToken["stage"]]> = [
    ["Moon Frog", "MFROG", "curve"],
    ["Block Cat", "BCAT", "batch"],
    ["Lane Runner", "LANE", "grad"],
    ["Tiny Miner", "TINY", "curve"],
  ];
  return names.map(([name, ticker, stage]) => {
    const target = 50_000;
    const raised = stage === "grad" ? target : Math.round(r.between(1_000, target * 0.9));
    return { name, ticker, stage, raised, target, holders: Math.round(r.between(3, 900)), price: r.between(0.00001, 0.01).toFixed(6) };
  });
}

export function MemePage({ headingRef }: { headingRef?: Ref<HTMLHeadingElement> }) {
  const { t, code } = useTexts();
  const tokens = useMemo(sampleTokens, []);
  const why = t("soon.meme.why");
  const stage = (s: SampleToken["stage"]) => (s === "batch" ? t("soon.meme.stage.batch") : s === "curve" ? t("soon.meme.stage.curve") : t("soon.meme.stage.grad"));
  return (
    <section className="card preview-page">
      <PreviewTitle headingRef={headingRef}>{t("soon.meme.title")}</PreviewTitle>
      <PreviewNote text={t("soon.meme.previewNote")} />
      <p className="warn">
        <strong>{t("soon.meme.riskStrong")}</strong> {t("soon.meme.risk")}
      </p>
      <div className="actions">
        <HeldButton why={why}>{t("soon.meme.createToken")}</HeldButton>
      </div>
      <p className="hint">
        {t("soon.meme.creationFee")}: {t("soon.meme.creationFeeValue", { 1: "100" })}
      </p>
      <h2>{t("soon.meme.allTokens")}</h2>
      <ul className="tokens">
        {tokens.map((k) => (
          <li key={k.ticker}>
            <p>
              <strong>{k.name}</strong> {k.ticker} · <span className="tag">{stage(k.stage)}</span>
            </p>
            <p className="hint">
              {k.stage === "grad" ? t("soon.meme.progressGrad") : t("soon.meme.progressOf", { 1: k.raised.toLocaleString("en-US"), 2: k.target.toLocaleString("en-US") })}
              {k.stage === "curve" && ` · ${t("soon.meme.progressCurve", { 1: fixedNumber((k.raised / k.target) * 100, 0, code) })}`}
            </p>
            <p className="hint">
              {t("soon.meme.holdersCount", { 1: k.holders })} · {t("soon.meme.price")} {k.price} SLVB
            </p>
            <HeldButton why={why} label={`${t("soon.meme.buy")} ${k.ticker}`}>
              {t("soon.meme.buy")}
            </HeldButton>
          </li>
        ))}
      </ul>
    </section>
  );
}

const GAMES = ["holdem", "blackjack", "crash", "quick"] as const;

export function GamesPage({ headingRef }: { headingRef?: Ref<HTMLHeadingElement> }) {
  const { t } = useTexts();
  const names: Record<(typeof GAMES)[number], [string, string]> = {
    holdem: [t("soon.games.list.holdem.name"), t("soon.games.list.holdem.about")],
    blackjack: [t("soon.games.list.blackjack.name"), t("soon.games.list.blackjack.about")],
    crash: [t("soon.games.list.crash.name"), t("soon.games.list.crash.about")],
    quick: [t("soon.games.list.quick.name"), t("soon.games.list.quick.about")],
  };
  return (
    <section className="card preview-page">
      <PreviewTitle headingRef={headingRef}>{t("soon.games.title")}</PreviewTitle>
      <h2>{t("soon.games.playForFun")}</h2>
      <p>{t("soon.games.intro")}</p>
      <PreviewNote />
      <p className="hint">{t("soon.games.chipsNote")}</p>
      <ul className="games">
        {GAMES.map((g) => (
          <li key={g}>
            <h3>{names[g][0]}</h3>
            <p>{names[g][1]}</p>
            <HeldButton why={t("soon.games.opensLater")}>
              {names[g][0]}
            </HeldButton>
          </li>
        ))}
      </ul>
      <HeldButton why={t("soon.games.opensLater")}>{t("soon.games.suggest")}</HeldButton>
    </section>
  );
}
