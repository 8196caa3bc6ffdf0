// VenPay: the point of sale. The intro, the till (keypad, order lines and
// the wallet's total for them) and the charge: the customer picks Bitcoin or
// Litecoin, the sale's code shows, and every 3 s the shown sale and each sale
// cancelled during this charge are asked again, so a cancelled sale that is
// paid after all still shows as paid.
import { useEffect, useRef, useState, type Ref } from "react";
import type { VenPaySaleView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { phraseText } from "../i18n/phrases";
import { errorText } from "../lib/errors";
import { groupedDecimal } from "../lib/numbers";
import { holdText, saleToShow, TILL_KEYS, tillDollars, tillPress } from "../lib/market";
import { client } from "../lib/transport";
import { copyText, ErrorLine, focusIfLost, Qr } from "./ui";

type View = "intro" | "till" | "charge";
type PayCoin = "BTC" | "LTC";

export function VenPayPage({ headingRef }: { headingRef?: Ref<HTMLHeadingElement> }) {
  const { t } = useTexts();
  const [view, setView] = useState<View>("intro");
  const [lines, setLines] = useState<string[]>([]);
  const [total, setTotal] = useState<string | null>(null);
  // Each view opened from another replaces the button that opened it: the
  // focus goes to the new view's heading.
  const box = useRef<HTMLElement>(null);
  const shown = useRef(view);
  useEffect(() => {
    if (shown.current === view) return;
    shown.current = view;
    focusIfLost(() => box.current?.querySelector("h1"));
  }, [view]);
  if (view === "intro")
    return (
      <section className="card venpay" ref={box}>
        <h1 ref={headingRef} tabIndex={-1}>
          {t("soon.venpay.title")}
        </h1>
        <h2>{t("soon.venpay.heading")}</h2>
        <p>{t("soon.venpay.intro")}</p>
        <ul className="parts">
          <li>
            <strong>{t("soon.venpay.parts.charge.title")}</strong> {t("soon.venpay.parts.charge.text")}
          </li>
          <li>
            <strong>{t("soon.venpay.parts.getPaid.title")}</strong> {t("soon.venpay.parts.getPaid.text")}
          </li>
          <li>
            <strong>{t("soon.venpay.parts.yourKeys.title")}</strong> {t("soon.venpay.parts.yourKeys.text")}
          </li>
        </ul>
        <p className="hint">{t("soon.venpay.oneTill")}</p>
        <button type="button" className="primary" onClick={() => setView("till")}>
          {t("soon.venpay.openTill")}
        </button>
      </section>
    );
  return (
    <section className="card venpay" ref={box}>
      <div className="till-bar">
        <span className="mark" aria-hidden="true">
          VP
        </span>
        <h1 ref={headingRef} tabIndex={-1}>
          VenPay
        </h1>
        <span className="hint">{t("soon.venpay.paymentsGoHere")}</span>
        <button type="button" onClick={() => setView("intro")}>
          {t("soon.venpay.closeTill")}
        </button>
      </div>
      {view === "till" ? (
        <Till lines={lines} setLines={setLines} total={total} setTotal={setTotal} charge={() => setView("charge")} />
      ) : (
        <Charge
          total={total ?? "0.00"}
          back={() => setView("till")}
          newSale={() => {
            setLines([]);
            setTotal(null);
            setView("till");
          }}
        />
      )}
    </section>
  );
}

function Till({ lines, setLines, total, setTotal, charge }: { lines: string[]; setLines(l: string[]): void; total: string | null; setTotal(t: string | null): void; charge(): void }) {
  const { t, code } = useTexts();
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  // The total is the wallet's, asked again at each change of the lines; a
  // reply to older lines is dropped.
  const asked = useRef(0);
  useEffect(() => {
    const turn = ++asked.current;
    if (lines.length === 0) {
      setTotal(null);
      setError(null);
      return;
    }
    client.venpayTotal(lines).then(
      (sum) => {
        if (turn !== asked.current) return;
        setTotal(sum);
        setError(null);
      },
      (e) => {
        if (turn !== asked.current) return;
        setTotal(null);
        setError(errorText(e, t("common.somethingWentWrong"), code));
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lines]);
  // Told before the first key: with both coins off, nothing can be charged.
  const [noCoin, setNoCoin] = useState(false);
  useEffect(() => {
    let alive = true;
    const on = (status: Promise<{ enabled: boolean }>) => status.then((st) => st.enabled, () => true);
    void Promise.all([on(client.btcStatus()), on(client.ltcStatus())]).then(([btc, ltc]) => alive && setNoCoin(!btc && !ltc));
    return () => {
      alive = false;
    };
  }, []);
  const dollars = tillDollars(typed);
  // A line added turns its button off, and a line removed takes its button
  // away: the focus goes back to the keypad, or to the order.
  const keys = useRef<HTMLDivElement>(null);
  const order = useRef<HTMLHeadingElement>(null);
  return (
    <div className="till">
      {noCoin && (
        <p className="warn" role="alert">
          {t("soon.venpay.noCoinOn")}
        </p>
      )}
      <div className="keypad">
        <p>
          <span className="hint">{t("soon.venpay.amount")}</span>{" "}
          <output className="figure" data-testid="till-amount">
            ${groupedDecimal(dollars, code)}
          </output>
        </p>
        <div className="keys" ref={keys}>
          {TILL_KEYS.map((k) =>
            k === "del" ? (
              <button key={k} type="button" aria-label={t("soon.venpay.delete")} onClick={() => setTyped((v) => tillPress(v, k))}>
                ⌫
              </button>
            ) : (
              <button key={k} type="button" onClick={() => setTyped((v) => tillPress(v, k))}>
                {k}
              </button>
            ),
          )}
        </div>
        <button
          type="button"
          disabled={typed === ""}
          onClick={() => {
            setLines([...lines, dollars]);
            setTyped("");
            focusIfLost(() => keys.current?.querySelector("button"));
          }}
        >
          {t("soon.venpay.addToOrder", { 1: groupedDecimal(dollars, code) })}
        </button>
      </div>
      <div className="order">
        <h2 ref={order}>{t("soon.venpay.order")}</h2>
        <button
          type="button"
          disabled={lines.length === 0}
          onClick={() => {
            setLines([]);
            focusIfLost(() => order.current);
          }}
        >
          {t("soon.venpay.clear")}
        </button>
        {lines.length === 0 ? (
          <p>{t("soon.venpay.emptyOrder")}</p>
        ) : (
          <ul>
            {lines.map((l, i) => (
              <li key={i}>
                ${groupedDecimal(l, code)}{" "}
                <button
                  type="button"
                  onClick={() => {
                    setLines(lines.filter((_, j) => j !== i));
                    focusIfLost(() => order.current);
                  }}
                >
                  {t("soon.venpay.remove", { 1: groupedDecimal(l, code) })}
                </button>
              </li>
            ))}
          </ul>
        )}
        <p>
          {t("soon.venpay.total")} <strong data-testid="till-total">${groupedDecimal(total ?? "0.00", code)}</strong>
        </p>
        <ErrorLine text={error} />
        <button type="button" className="primary" disabled={lines.length === 0 || total === null || error !== null} onClick={charge}>
          {t("soon.venpay.charge", { 1: groupedDecimal(total ?? "0.00", code) })}
        </button>
      </div>
    </div>
  );
}

interface CoinState {
  running: boolean;
}

function Charge({ total, back, newSale }: { total: string; back(): void; newSale(): void }) {
  const { t, code } = useTexts();
  const [coins, setCoins] = useState<Partial<Record<PayCoin, CoinState>>>({});
  const [sale, setSale] = useState<VenPaySaleView | null>(null);
  const [charging, setCharging] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pollError, setPollError] = useState<string | null>(null);
  // The address last copied (so a new sale's button reads "Copy address"
  // again), and whether the last copy failed.
  const [copied, setCopied] = useState<string | null>(null);
  const [copyFailed, setCopyFailed] = useState(false);
  const copy = async (text: string) => {
    if (await copyText(text)) {
      setCopied(text);
      setCopyFailed(false);
      setTimeout(() => alive.current && setCopied(null), 2000);
    } else setCopyFailed(true);
  };
  // The sales cancelled during this charge: still asked, as one may be paid.
  const cancelled = useRef<number[]>([]);
  const saleRef = useRef<VenPaySaleView | null>(null);
  saleRef.current = sale;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    client.btcStatus().then((s) => alive.current && setCoins((c) => ({ ...c, BTC: { running: s.enabled && s.running } })), () => undefined);
    client.ltcStatus().then((s) => alive.current && setCoins((c) => ({ ...c, LTC: { running: s.enabled && s.running } })), () => undefined);
    return () => {
      alive.current = false;
    };
  }, []);

  // Every 3 s: the shown sale (unless cancelled) and each cancelled one; the
  // first that reads paid becomes the shown sale. A failed ask of the shown
  // sale stops the polling and shows its error until the next charge.
  const polling = sale !== null && sale.state !== "paid" && pollError === null;
  useEffect(() => {
    if (!polling) return;
    let busy = false;
    const id = setInterval(async () => {
      if (busy) return;
      busy = true;
      try {
        const shown = saleRef.current;
        if (!shown) return;
        const ids = [...(cancelled.current.includes(shown.id) ? [] : [shown.id]), ...cancelled.current];
        const replies = await Promise.all(
          ids.map((i) =>
            client.venpaySale(i).then(
              (v) => ({ ok: v as VenPaySaleView }),
              (e) => ({ err: e, id: i }),
            ),
          ),
        );
        if (!alive.current || saleRef.current?.id !== shown.id) return;
        const failed = replies.find((r) => "err" in r && r.id === shown.id);
        const views = replies.flatMap((r) => ("ok" in r ? [r.ok] : []));
        const next = saleToShow(shown.id, views);
        if (next) setSale(next);
        if (failed && "err" in failed && next?.state !== "paid") setPollError(errorText(failed.err, t("common.somethingWentWrong"), code));
      } finally {
        busy = false;
      }
    }, 3000);
    return () => clearInterval(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [polling]);

  // Cancels the shown sale (unless paid; a failure is ignored) and keeps it
  // asked for the rest of this charge.
  const cancelShown = async () => {
    const shown = saleRef.current;
    if (!shown || shown.state === "paid") return;
    if (!cancelled.current.includes(shown.id)) cancelled.current.push(shown.id);
    await client.venpayCancel(shown.id).catch(() => undefined);
  };
  const chargeIn = async (coin: PayCoin) => {
    if (charging) return;
    setCharging(true);
    setError(null);
    try {
      await cancelShown();
      const v = await client.venpayCharge(total, coin);
      if (!alive.current) return;
      setPollError(null);
      setSale(v);
    } catch (e) {
      if (alive.current) setError(errorText(e, t("common.somethingWentWrong"), code));
    } finally {
      if (alive.current) setCharging(false);
    }
  };

  if (sale?.state === "paid")
    return (
      <div className="charge paid" role="status">
        <p className="tick" aria-hidden="true">
          ✓
        </p>
        <h2>{t("soon.venpay.thankYou")}</h2>
        <p>{t("soon.venpay.paidIn", { 1: groupedDecimal(sale.usd, code), 2: sale.coin_name })}</p>
        <p>{phraseText(phraseOr(sale.state_phrase, sale.state_words), code)}</p>
        <p>{phraseText(phraseOr(sale.spend_phrase, sale.spend_words), code)}</p>
        <p className="hint">{t("soon.venpay.receiptsLater")}</p>
        <button type="button" className="primary" onClick={newSale}>
          {t("soon.venpay.newSale")}
        </button>
      </div>
    );

  const coinButton = (coin: PayCoin, name: string) => {
    const on = coins[coin]?.running === true;
    const label = on ? name : t("soon.venpay.coinOff", { 1: name });
    return (
      <button type="button" disabled={!on} aria-pressed={sale?.coin === coin} onClick={() => sale?.coin !== coin && chargeIn(coin)}>
        {label}
      </button>
    );
  };
  const ltc = sale?.coin === "LTC";
  return (
    <div className="charge">
      <p>
        <span className="hint">{t("soon.venpay.amountDue")}</span> <strong className="figure">${groupedDecimal(total, code)}</strong>
      </p>
      <button
        type="button"
        onClick={async () => {
          await cancelShown();
          back();
        }}
      >
        {t("soon.venpay.cancelSale")}
      </button>
      <h2>{t("soon.venpay.payWith")}</h2>
      <div className="chips" role="group" aria-label={t("soon.venpay.payWith")}>
        <button type="button" disabled>
          {t("soon.venpay.coinOncePriced", { 1: "Solvenby" })}
        </button>
        {coinButton("BTC", "Bitcoin")}
        {coinButton("LTC", "Litecoin")}
        <button type="button" disabled>
          {t("soon.venpay.coinLater", { 1: "Solana" })}
        </button>
      </div>
      <ErrorLine text={error} />
      {!sale ? (
        <p className="hint">{t("soon.venpay.customerPicks")}</p>
      ) : (
        <div className="sale">
          <Qr matrix={sale.qr} label={t("soon.venpay.qrLabel", { 1: sale.coin_name })} />
          <p>{t("soon.venpay.scanAndSend", { 1: sale.coin_name })}</p>
          <p className="figure" data-testid="sale-amount">
            {sale.amount} {sale.coin}
          </p>
          <p className="label">{t("soon.venpay.orSendTo", { 1: sale.coin_name })}</p>
          <p className="mono address" data-testid="sale-address">
            {sale.address}
          </p>
          <div className="actions">
            <button type="button" onClick={() => void copy(sale.address)}>
              {copied === sale.address ? t("coins.shared.copied") : t("coins.shared.copyAddress")}
            </button>
          </div>
          {copyFailed && (
            <p role="alert" className="error">
              {t("coins.shared.copyFailed")}
            </p>
          )}
          <p className="hint">
            {sale.state === "waiting" && <>{t("soon.venpay.priceHeld", { time: holdText(sale.hold_left) })} </>}
            {t("soon.venpay.rate", { 1: sale.coin, 2: groupedDecimal(sale.price_usd, code) })}
          </p>
          <p role="status" data-testid="sale-state">
            {phraseText(phraseOr(sale.state_phrase, sale.state_words), code)}
          </p>
          {/* The coin's light client learns of a payment to this new address
              only from the block that holds it, never while it waits to be
              mined: said while nothing has come, so the wait isn't silent. */}
          {sale.state === "waiting" && (
            <p className="hint" data-testid="sale-block-wait">
              {ltc ? t("soon.venpay.inBlockOnlyLtc") : t("soon.venpay.inBlockOnlyBtc")}
            </p>
          )}
          <ErrorLine text={pollError} />
          <button type="button" disabled={charging} onClick={() => chargeIn(sale.coin as PayCoin)}>
            {t("soon.venpay.newPrice")}
          </button>
          <p className="hint">{ltc ? t("soon.venpay.newAddressLtc") : t("soon.venpay.newAddressBtc")}</p>
        </div>
      )}
    </div>
  );
}
