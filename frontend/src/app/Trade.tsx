// The Trade tab and the market swap form. With the test market open on a
// test network they read its markets, balances and books, and a typed amount
// gets its quote from the market 300 ms after the last change; otherwise they
// show the sample figures and ask the market nothing. Every trade, order and
// pool action is disabled with its reason.
import { useEffect, useMemo, useState, type Ref } from "react";
import { fullAmount } from "../lib/amount";
import type { AppStatus, MarketBalance, MarketBook, MarketInfo, MarketOpening, MarketView, OrderView, TradePreview } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { errorText } from "../lib/errors";
import { defaultAmount, isMarketCoin, isPositiveDecimal, MARKET_COINS, QuoteAsker, sampleMarkets, SampleRandom, seriesPath, type MarketCoin } from "../lib/market";
import { fixedNumber } from "../lib/numbers";
import { client } from "../lib/transport";
import { ErrorLine, useLoad } from "./ui";
import { CustodyBadge, HeldButton, PreviewNote, PreviewTitle, samplePools } from "./Preview";

export function marketTestMode(status: Pick<AppStatus, "network" | "market_open">): boolean {
  return status.network !== "mainnet" && status.market_open;
}

interface MarketRow {
  id: string;
  base: string;
  quote: string;
  price: string | null;
  change24h: string | null;
  volume24h: string | null;
  depthUsd: string;
  trading: boolean;
  series: number[] | null;
}

function sampleRows(): MarketRow[] {
  return sampleMarkets().map((m) => ({ id: `${m.base}/${m.quote}`, base: m.base, quote: m.quote, price: m.price, change24h: m.change24h, volume24h: m.volume24h, depthUsd: m.depthUsd, trading: true, series: m.series }));
}

// The test market's markets with known coins only, in the known coins' order.
function testRows(markets: MarketView[]): MarketRow[] {
  const rank = (c: string) => (MARKET_COINS as readonly string[]).indexOf(c);
  return markets
    .filter((m) => isMarketCoin(m.base) && isMarketCoin(m.quote))
    .sort((a, b) => rank(a.base) - rank(b.base) || rank(a.quote) - rank(b.quote))
    .map((m) => ({ id: `${m.base}/${m.quote}`, base: m.base, quote: m.quote, price: m.price, change24h: null, volume24h: null, depthUsd: m.depth_usd, trading: m.trading, series: null }));
}

// Sample dollar prices for the sample quotes.
const SAMPLE_USD: Readonly<Record<MarketCoin, number>> = { SLVB: 0.2, BTC: 95000, ETH: 3300, XMR: 240, LTC: 85, DOGE: 0.14, USDC: 1 };

interface QuoteRows {
  receive: string;
  receiveCoin: string;
  minimum: string;
  rate: string;
  fee: string;
  impact: string;
  warning: boolean;
  route: string;
}

function previewRows(p: TradePreview, code: string): QuoteRows {
  return {
    receive: p.receive,
    receiveCoin: p.receive_coin,
    minimum: p.minimum,
    rate: `1 ${p.pay_coin} = ${p.rate} ${p.receive_coin}`,
    fee: p.fees.map((f) => `${f.fee} ${f.coin}`).join(" + ") || "0",
    impact: `${fixedNumber(Number(p.price_impact_pct), 2, code)}%`,
    warning: p.impact_warning,
    route: p.route.join(" → "),
  };
}

function sampleQuote(from: MarketCoin, to: MarketCoin, amount: string, slippageBps: number, code: string): QuoteRows | null {
  if (!isPositiveDecimal(amount) || from === to) return null;
  const rate = SAMPLE_USD[from] / SAMPLE_USD[to];
  const out = Number(amount) * rate * 0.997;
  const digits = to === "USDC" ? 2 : 8;
  return {
    receive: out.toFixed(digits),
    receiveCoin: to,
    minimum: (out * (1 - slippageBps / 10_000)).toFixed(digits),
    rate: `1 ${from} = ${rate.toPrecision(6)} ${to}`,
    fee: `${(Number(amount) * 0.003).toFixed(8)} ${from}`,
    impact: `${fixedNumber(0.1, 2, code)}%`,
    warning: false,
    route: from === "SLVB" || to === "SLVB" ? `${from} → ${to}` : `${from} → SLVB → ${to}`,
  };
}

const SLIPPAGES = [50, 100, 300];

// The market swap: pay one coin, get another, the quote's rows and the
// disabled "Review trade".
export function MarketSwap({ test, balances }: { test: boolean; balances?: MarketBalance[] }) {
  const { t, code } = useTexts();
  const [from, setFrom] = useState<MarketCoin>("SLVB");
  const [to, setTo] = useState<MarketCoin>("BTC");
  const balanceOf = (c: string) => balances?.find((b) => b.coin === c)?.balance ?? null;
  const [amount, setAmount] = useState(() => defaultAmount("SLVB", test ? balanceOf("SLVB") : null));
  const [slippage, setSlippage] = useState(50);
  const [quote, setQuote] = useState<QuoteRows | null>(null);
  const [quoteError, setQuoteError] = useState<string | null>(null);
  const asker = useMemo(
    () =>
      new QuoteAsker<TradePreview>(
        (q) => client.previewTrade(q.from, q.to, q.amount, q.maxSlippageBps),
        (p, e) => {
          setQuote(p ? previewRows(p, code) : null);
          setQuoteError(e ? errorText(e, t("common.somethingWentWrong"), code) : null);
        },
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [code],
  );
  useEffect(() => () => asker.stop(), [asker]);
  useEffect(() => {
    if (test) asker.change({ from, to, amount, maxSlippageBps: slippage });
  }, [test, asker, from, to, amount, slippage]);
  const shown = test ? quote : sampleQuote(from, to, amount, slippage, code);
  const pick = (side: "from" | "to", coin: MarketCoin) => {
    if (side === "from") {
      if (coin === to) setTo(from);
      setFrom(coin);
      setAmount(defaultAmount(coin, test ? balanceOf(coin) : null));
    } else {
      if (coin === from) setFrom(to);
      setTo(coin);
    }
  };
  const have = balanceOf(from);
  return (
    <div className="market-swap">
      <div className="row">
        <label>
          {t("soon.trade.payWith")}
          <select value={from} onChange={(e) => pick("from", e.target.value as MarketCoin)}>
            {MARKET_COINS.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
        </label>
        <label>
          {t("soon.trade.youPay")}
          <input inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
      </div>
      {test && have !== null && <p className="hint">{t("soon.trade.payHintTest", { 1: have, 2: from })}</p>}
      <button
        type="button"
        onClick={() => {
          setFrom(to);
          setTo(from);
          setAmount(defaultAmount(to, test ? balanceOf(to) : null));
        }}
      >
        <span aria-hidden="true">⇅</span> {t("soon.trade.swapDirection")}
      </button>
      <div className="row">
        <label>
          {t("soon.trade.get")}
          <select value={to} onChange={(e) => pick("to", e.target.value as MarketCoin)}>
            {MARKET_COINS.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
        </label>
        <label>
          {t("soon.trade.maxSlippage")}
          <select value={slippage} onChange={(e) => setSlippage(Number(e.target.value))}>
            {SLIPPAGES.map((s) => (
              <option key={s} value={s}>
                {fixedNumber(s / 100, 1, code)}%
              </option>
            ))}
          </select>
        </label>
      </div>
      <p className="figure" aria-live="polite" data-testid="quote-receive">
        {t("soon.trade.youGetAbout")} {shown ? `${shown.receive} ${shown.receiveCoin}` : "—"}
      </p>
      <ErrorLine text={quoteError} />
      <dl className="rows quote">
        <dt>{t("soon.trade.route")}</dt>
        <dd>{shown?.route ?? "—"}</dd>
        <dt>{t("soon.trade.rate")}</dt>
        <dd>{shown?.rate ?? "—"}</dd>
        <dt>{t("soon.trade.fee")}</dt>
        <dd>{shown?.fee ?? "—"}</dd>
        <dt>{t("soon.trade.priceImpact")}</dt>
        <dd className={shown?.warning ? "warn" : undefined}>{shown?.impact ?? "—"}</dd>
        <dt>{t("soon.trade.atLeast")}</dt>
        <dd>{shown ? `${shown.minimum} ${shown.receiveCoin}` : "—"}</dd>
      </dl>
      <HeldButton why={t("soon.trade.why")}>{t("soon.trade.reviewTrade")}</HeldButton>
      <p className="hint">{t("soon.trade.custodyNote")}</p>
    </div>
  );
}

interface TestData {
  info: MarketInfo;
  markets: MarketView[];
  balances: MarketBalance[];
  opening: MarketOpening[];
  orders: OrderView[];
}

async function loadTest(): Promise<TestData> {
  const [info, markets, balances, opening, orders] = await Promise.all([client.marketInfo(), client.markets(), client.marketBalances(), client.marketOpening(), client.myOrders()]);
  return { info, markets, balances, opening, orders };
}

// A sample book around a price: five levels each side.
function sampleBook(price: number, seed: number): MarketBook {
  const r = new SampleRandom(seed);
  const level = (sign: number, i: number) => ({ price: (price * (1 + sign * 0.004 * (i + 1))).toPrecision(4), total: r.between(500, 40000).toFixed(0) });
  return { asks: [0, 1, 2, 3, 4].map((i) => level(1, i)), bids: [0, 1, 2, 3, 4].map((i) => level(-1, i)) };
}

export function TradePage({ status, headingRef, openPools }: { status: AppStatus; headingRef?: Ref<HTMLHeadingElement>; openPools(): void }) {
  const { t, code } = useTexts();
  const test = marketTestMode(status);
  const data = useLoad<TestData | null>(() => (test ? loadTest() : Promise.resolve(null)), undefined, [test]);
  const rows = useMemo(() => (test ? testRows(data.data?.markets ?? []) : sampleRows()), [test, data.data]);
  const [chosen, setChosen] = useState<string | null>(null);
  const market = rows.find((m) => m.id === chosen) ?? rows[0];
  const book = useLoad<MarketBook | null>(() => (test && market ? client.marketBook(market.id) : Promise.resolve(null)), undefined, [test, market?.id]);
  const shownBook = test ? book.data : market ? sampleBook(Number(market.price ?? "1"), market.id.length + 7) : null;
  const why = t("soon.trade.why");
  const pools = useMemo(() => samplePools().slice(0, 5), []);
  const usd = (text: string) => `$${fixedNumber(Number(text), 0, code)}`;
  return (
    <section className="card trade-page">
      <PreviewTitle headingRef={headingRef} soon={!status.market_open} extra={test ? <span className="tag test"> {t("soon.trade.testMarket")}</span> : null}>
        {t("soon.trade.title")}
      </PreviewTitle>
      <p>{t("soon.trade.sub")}</p>
      <CustodyBadge self={false} explain={t("soon.trade.custodyExplain")} />
      <PreviewNote text={test ? t("soon.trade.previewTest") : t("soon.trade.previewSample")} />
      {test && (data.error ? <ErrorLine text={data.error} /> : null)}
      <h2>{t("soon.trade.markets")}</h2>
      <table className="markets">
        <thead>
          <tr>
            <th scope="col">{t("soon.trade.market")}</th>
            <th scope="col">{t("soon.trade.price")}</th>
            <th scope="col">{t("soon.trade.change24h")}</th>
            <th scope="col">{t("soon.trade.poolDepth")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((m) => (
            <tr key={m.id}>
              <th scope="row">
                <button type="button" aria-pressed={m.id === market?.id} onClick={() => setChosen(m.id)}>
                  {m.id}
                </button>
              </th>
              <td className="num">{m.price === null ? "—" : fullAmount(m.price)}</td>
              <td className="num">{m.change24h === null ? "—" : `${fixedNumber(Number(m.change24h), 2, code)}%`}</td>
              <td className="num">{usd(m.depthUsd)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {market && (
        <>
          <h2>{t("soon.trade.priceTitle", { 1: market.id })}</h2>
          {market.series && (
            <svg className={`chart-box ${market.series[market.series.length - 1]! >= market.series[0]! ? "up" : "down"}`} viewBox="0 0 600 140" preserveAspectRatio="none" role="img" aria-label={t("soon.trade.priceOver", { 1: t("soon.trade.tfSpan.1D") })}>
              <path className="line" d={seriesPath(market.series, 600, 140)} vectorEffect="non-scaling-stroke" />
            </svg>
          )}
          {market.series && (
            <p className="hint">
              {t("soon.trade.lowHigh", { 1: fullAmount(Math.min(...market.series).toPrecision(4)), 2: fullAmount(Math.max(...market.series).toPrecision(4)) })}
            </p>
          )}
          <h3>{t("soon.trade.waitingOrders")}</h3>
          <p className="hint">{t("soon.trade.bookNote")}</p>
          {book.error && test ? <ErrorLine text={book.error} /> : null}
          {shownBook && (
            <div className="book">
              <div>
                <h4>{t("soon.trade.sellers")}</h4>
                <ul>
                  {shownBook.asks.map((l) => (
                    <li key={`a${l.price}`}>{t("soon.trade.depthLine", { 1: fullAmount(l.total), 2: fullAmount(l.price) })}</li>
                  ))}
                </ul>
              </div>
              <div>
                <h4>{t("soon.trade.buyers")}</h4>
                <ul>
                  {shownBook.bids.map((l) => (
                    <li key={`b${l.price}`}>{t("soon.trade.depthLine", { 1: fullAmount(l.total), 2: fullAmount(l.price) })}</li>
                  ))}
                </ul>
              </div>
            </div>
          )}
          <div className="actions">
            <HeldButton why={why}>{t("soon.trade.buyCoin", { 1: market.base })}</HeldButton>{" "}
            <HeldButton why={why}>{t("soon.trade.sellCoin", { 1: market.base })}</HeldButton>{" "}
            <HeldButton why={why}>{t("soon.trade.placeLimit")}</HeldButton>{" "}
            <HeldButton why={why}>{t("soon.trade.placeStop")}</HeldButton>
          </div>
          <p className="hint">{t("soon.trade.noteLimit")}</p>
        </>
      )}
      <h2>{t("soon.swap.marketName")}</h2>
      {(!test || data.data) && <MarketSwap key={test ? "test" : "sample"} test={test} balances={data.data?.balances} />}
      <h2>{t("soon.trade.yourTrading")}</h2>
      <h3>{t("soon.trade.openOrders")}</h3>
      {test && data.data && data.data.orders.length > 0 ? (
        <ul className="orders">
          {data.data.orders.map((o) => (
            <li key={o.id}>
              {o.market} · {o.kind} · {o.amount} · {o.trigger_price}{" "}
              <HeldButton why={why}>{t("soon.trade.cancel")}</HeldButton>
            </li>
          ))}
        </ul>
      ) : (
        <p>{t("soon.trade.openOrdersCount", { 1: 0 })}</p>
      )}
      <h2>{t("soon.trade.earnHeading")}</h2>
      <ul className="pools-top">
        {pools.map((p) => (
          <li key={p.pair}>
            {p.pair} · {t("soon.trade.deep", { 1: `$${fixedNumber(p.depthUsd, 0, code)}` })}
          </li>
        ))}
      </ul>
      <p className="hint">{t("soon.trade.ilWarning")}</p>
      <button type="button" onClick={openPools}>
        {t("soon.trade.openPools")}
      </button>
    </section>
  );
}
