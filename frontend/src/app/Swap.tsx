// The Swap tab: the two ways to swap with their custody badges, and the
// self-custody swap board: its start panel, the offers, the post form, the
// review of an offer being taken, the confirmation of an acceptance of the
// own offer and one swap's progress. The board, the swaps and the hold are
// asked every 5 s (one swap's detail too, while it shows); a failed ask
// keeps what was shown. Offer, maker and status texts are outside text and
// enter the page only as text.
import { useCallback, useEffect, useRef, useState, type FormEvent, type RefObject } from "react";
import type { AppStatus, OfferAcceptView, OfferPostResult, OfferView, SwapBoardInfo, SwapHold, SwapView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { phraseOr } from "../i18n/known";
import { phraseText } from "../i18n/phrases";
import { fullAmount } from "../lib/amount";
import type { Phrase } from "../lib/frame";
import { errorText } from "../lib/errors";
import { typedAmount } from "../lib/numbers";
import { PollAndNow } from "../lib/poll";
import {
  deadlineLine,
  DEFAULT_HOURS,
  feeRefusal,
  HOUR_PRESETS,
  holdNote,
  offerDraft,
  offerIsUp,
  problemLine,
  rateText,
  splitSwaps,
  startedLine,
  endingArrival,
  firstSwapCoin,
  stateKey,
  statusBesideBadge,
  swapEnding,
  stepWords,
  swapSteps,
  whyNotLine,
  type SwapCoinTicker,
} from "../lib/swap";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import { usePhrases } from "./Frame";
import { CustodyBadge, PreviewNote, PreviewTitle } from "./Preview";
import { MarketSwap, marketTestMode } from "./Trade";
import { ErrorLine, useAction, useLoad } from "./ui";

const POLL_MS = 5000;

type Method = "self" | "market";
type View =
  | { kind: "panel" }
  | { kind: "board" }
  | { kind: "post" }
  | { kind: "review"; id: string }
  | { kind: "confirm"; accept: string }
  | { kind: "progress"; counter: number };

export function SwapTab({ status, headingRef }: { status: Pick<AppStatus, "swaps_live" | "market_open" | "network">; headingRef: RefObject<HTMLHeadingElement | null> }) {
  const { t } = useTexts();
  const [method, setMethod] = useState<Method>("self");
  // The test-market tag only while the market way shows the test market's
  // figures, as the Trade tab has it: sample figures aren't the test market.
  const test = marketTestMode(status);
  return (
    <section className="card swap">
      <PreviewTitle
        headingRef={headingRef}
        soon={!(status.swaps_live || status.market_open)}
        extra={method === "market" && test ? <span className="tag test"> {t("soon.trade.testMarket")}</span> : null}
      >
        {t("soon.swap.title")}
      </PreviewTitle>
      <p>{t("soon.swap.purpose")}</p>
      <fieldset className="swap-methods">
        <legend>{t("soon.swap.methodLabel")}</legend>
        <label className="check">
          <input type="radio" name="swap-method" checked={method === "self"} onChange={() => setMethod("self")} />
          <span>
            <strong>{t("soon.swap.selfName")}</strong>
            <CustodyBadge self explain={t("soon.swap.selfExplain")} />
          </span>
        </label>
        <label className="check">
          <input type="radio" name="swap-method" checked={method === "market"} onChange={() => setMethod("market")} />
          <span>
            <strong>{t("soon.swap.marketName")}</strong>
            <CustodyBadge self={false} explain={t("soon.swap.marketExplain")} />
          </span>
        </label>
      </fieldset>
      {method === "market" ? <MarketWay test={test} /> : status.swaps_live ? <SwapBoard /> : <p className="note">{t("soon.swap.selfOff")}</p>}
    </section>
  );
}

// The market swap: the test market's balances when it is open on a test
// network, else the sample figures; nothing can be sent from it yet.
function MarketWay({ test }: { test: boolean }) {
  const { t } = useTexts();
  const balances = useLoad(() => (test ? client.marketBalances() : Promise.resolve(null)), undefined, [test]);
  return (
    <div className="swap-market">
      <PreviewNote text={test ? t("soon.trade.previewTest") : undefined} />
      <ErrorLine text={test ? balances.error : null} />
      {(!test || balances.data) && <MarketSwap key={test ? "test" : "sample"} test={test} balances={balances.data ?? undefined} />}
    </div>
  );
}

interface BoardData {
  board: SwapBoardInfo | null;
  boardError: string | null;
  swaps: SwapView[] | null;
  swapsError: string | null;
  hold: SwapHold | null;
}

// The board's three asks every 5 s, each on its own: one that fails keeps
// its last reply and shows its error.
function useBoardData() {
  const { t, code } = useTexts();
  const [data, setData] = useState<BoardData>({ board: null, boardError: null, swaps: null, swapsError: null, hold: null });
  const runner = useRef<PollAndNow | null>(null);
  useEffect(() => {
    let alive = true;
    const failed = (e: unknown) => errorText(e, t("common.somethingWentWrong"), code);
    const update = (change: (d: BoardData) => BoardData) => alive && setData(change);
    const ask = () =>
      Promise.all([
        client.swapBoard().then(
          (board) => update((d) => ({ ...d, board, boardError: null })),
          (e) => update((d) => ({ ...d, boardError: failed(e) })),
        ),
        client.swaps().then(
          (swaps) => update((d) => ({ ...d, swaps: swaps ?? [], swapsError: null })),
          (e) => update((d) => ({ ...d, swapsError: failed(e) })),
        ),
        client.swapHold().then(
          (hold) => update((d) => ({ ...d, hold })),
          () => undefined,
        ),
      ]);
    // The timed ask skips while one runs; an ask after an action runs once
    // more right after it.
    const poller = new PollAndNow(ask);
    runner.current = poller;
    poller.now();
    const id = setInterval(() => poller.poll(), POLL_MS);
    return () => {
      alive = false;
      poller.stop();
      clearInterval(id);
    };
  }, [t, code]);
  const reload = useCallback(() => runner.current?.now(), []);
  return { ...data, reload };
}

function SwapBoard() {
  const data = useBoardData();
  const [view, setView] = useState<View>({ kind: "panel" });
  const box = useRef<HTMLDivElement>(null);
  const moved = useRef(false);
  const go = (next: View) => {
    moved.current = true;
    setView(next);
    data.reload();
  };
  // A view opened from another takes the focus to its heading (or its first
  // button when it has none), so the keyboard starts where the eye does.
  useEffect(() => {
    if (!moved.current) return;
    const target = box.current?.querySelector<HTMLElement>("h2") ?? box.current?.querySelector<HTMLElement>("button");
    if (target?.tagName === "H2") target.tabIndex = -1;
    target?.focus();
  }, [view]);
  return <div ref={box}>{boardView(view, data, go)}</div>;
}

function boardView(view: View, data: Data, go: Go) {
  switch (view.kind) {
    case "board":
      return <Offers data={data} go={go} />;
    case "post":
      return <PostOffer data={data} go={go} />;
    case "review":
      return <Review offer={data.board?.offers.find((o) => o.id === view.id) ?? null} loaded={data.board !== null} go={go} />;
    case "confirm": {
      const mine = data.board?.mine ?? null;
      const accept = mine?.offer ? (mine.accepts.find((a) => a.id === view.accept) ?? null) : null;
      return <ConfirmAccept mine={mine} accept={accept} loaded={data.board !== null} go={go} />;
    }
    case "progress":
      return <Progress counter={view.counter} go={go} />;
    default:
      return <Panel data={data} go={go} />;
  }
}

type Go = (view: View) => void;
type Data = ReturnType<typeof useBoardData>;

// "Post an offer", disabled with the one-offer note while the own offer is up.
function PostButton({ data, go }: { data: Data; go: Go }) {
  const { t } = useTexts();
  const up = offerIsUp(data.board?.mine?.state);
  return (
    <>
      <button type="button" disabled={!data.board?.available || up} onClick={() => go({ kind: "post" })}>
        {t("soon.selfSwap.postOffer")}
      </button>
      {up && <p className="hint one-offer">{t("soon.selfSwap.postBlocked")}</p>}
    </>
  );
}

// The board's note and problem, and the error of its last ask.
function BoardNotes({ data }: { data: Data }) {
  const { code } = useTexts();
  return (
    <>
      {data.board?.note && <p className="note">{phraseText(phraseOr(data.board.note_phrase, data.board.note), code)}</p>}
      {data.board?.problem && <p className="note">{phraseText(phraseOr(data.board.problem_phrase, data.board.problem), code)}</p>}
      <ErrorLine text={data.boardError} />
    </>
  );
}

function Panel({ data, go }: { data: Data; go: Go }) {
  const { t, say, time } = usePhrases();
  const hold = holdNote(data.hold, time);
  return (
    <div className="swap-panel">
      <CustodyBadge self explain={t("soon.selfSwap.custody")} />
      {hold && (
        <div className="warn-block keep-open">
          <p>{say(hold)}</p>
          <p className="hint">{t("soon.selfSwap.holdWhy")}</p>
        </div>
      )}
      <BoardNotes data={data} />
      <div className="actions">
        <button type="button" className="primary" disabled={!data.board?.available} onClick={() => go({ kind: "board" })}>
          {t("soon.selfSwap.browseOffers")}
        </button>
        <PostButton data={data} go={go} />
      </div>
      {data.board?.mine && <OwnOffer mine={data.board.mine} data={data} go={go} />}
      <h2>{t("soon.selfSwap.yourSwaps")}</h2>
      <SwapLists swaps={data.swaps} error={data.swapsError} go={go} />
    </div>
  );
}

// What the own offer gives and gets: the board's row shows it from the
// taker's side, so the maker gives what the taker would get.
// A row's reason it can't be taken, in the page's words; null when it can.
function whyNotText(row: OfferView | OfferAcceptView, say: (p: Phrase) => string): string | null {
  const line = whyNotLine(row);
  return line ? say(line) : null;
}

function ownTerms(offer: OfferView) {
  return { give: offer.you_get, giveAmount: offer.you_get_amount, get: offer.you_pay, getAmount: offer.you_pay_amount };
}

function OwnOffer({ mine, data, go }: { mine: OfferPostResult; data: Data; go: Go }) {
  const { t, say } = usePhrases();
  const [asking, setAsking] = useState(false);
  const action = useAction();
  const terms = mine.offer ? ownTerms(mine.offer) : null;
  const problem = problemLine(mine);
  const refused = feeRefusal(mine);
  const withdraw = async () => {
    const done = await action.run(() => client.withdrawSwapOffer());
    if (done !== undefined) {
      setAsking(false);
      data.reload();
    }
  };
  return (
    <section className="own-offer" aria-labelledby="own-offer-title">
      <h2 id="own-offer-title">{t("soon.selfSwap.yourOffer")}</h2>
      {terms && <p>{t("soon.selfSwap.offerTerms", { 1: fullAmount(terms.giveAmount), 2: terms.give, 3: fullAmount(terms.getAmount), 4: terms.get })}</p>}
      {mine.offer && <p className="mono">{mine.offer.rate}</p>}
      <p>{say(phraseOr(mine.status_phrase, mine.status))}</p>
      {refused !== null ? (
        <p className="warn">{mine.problem_phrase ? say(mine.problem_phrase) : t("soon.selfSwap.feeRefused", { 1: refused })}</p>
      ) : (
        problem && <p className="warn">{say(problem)}</p>
      )}
      {offerIsUp(mine.state) &&
        (asking ? (
          <div className="confirm-box">
            <p>{t("soon.selfSwap.withdrawSure")}</p>
            <div className="actions">
              <button type="button" disabled={action.busy} onClick={() => setAsking(false)}>
                {t("soon.selfSwap.withdrawKeep")}
              </button>
              <button type="button" className="primary" disabled={action.busy} onClick={() => void withdraw()}>
                {action.busy ? t("soon.selfSwap.withdrawing") : t("soon.selfSwap.withdrawYes")}
              </button>
            </div>
          </div>
        ) : (
          <button type="button" onClick={() => setAsking(true)}>
            {t("soon.selfSwap.withdraw")}
          </button>
        ))}
      <ErrorLine text={action.error} />
      {mine.state === "posted" && (
        <>
          <h3>{t("soon.selfSwap.acceptsTitle")}</h3>
          {mine.accepts.length === 0 ? (
            <p className="hint">{t("soon.selfSwap.noAccepts")}</p>
          ) : (
            <ul className="accepts">
              {mine.accepts.map((a) => (
                <li key={a.id}>
                  <span>{t("soon.selfSwap.acceptLapses", { 1: say(phraseOr(a.lapses_phrase, a.lapses)) })}</span>{" "}
                  {a.ok ? (
                    <button type="button" onClick={() => go({ kind: "confirm", accept: a.id })}>
                      {t("soon.selfSwap.confirm")}
                    </button>
                  ) : (
                    <span className="hint">{whyNotText(a, say)}</span>
                  )}
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}

function SwapRow({ swap, go }: { swap: SwapView; go: Go }) {
  const { t } = useTexts();
  const { say } = usePhrases();
  const id = `swap-row-${swap.counter}`;
  const problem = problemLine(swap);
  return (
    <li className="swap-row">
      <span id={id}>{t("soon.selfSwap.swapRow", { 1: fullAmount(swap.give_amount), 2: swap.give, 3: fullAmount(swap.get_amount), 4: swap.get })}</span>{" "}
      <span className={`badge state-${swapEnding(swap.state) ?? "open"}`}>{t(stateKey(swap.state))}</span>
      <span className="hint"> {say(statusBesideBadge(swap))}</span>
      {problem && <span className="warn"> {say(problem)}</span>}{" "}
      <button type="button" aria-describedby={id} onClick={() => go({ kind: "progress", counter: swap.counter })}>
        {t("soon.selfSwap.openSwap")}
      </button>
    </li>
  );
}

function SwapLists({ swaps, error, go }: { swaps: SwapView[] | null; error: string | null; go: Go }) {
  const { t } = useTexts();
  if (swaps === null) return error ? <ErrorLine text={error} /> : <p className="loading">{t("soon.selfSwap.loading")}</p>;
  const { open, finished } = splitSwaps(swaps);
  return (
    <>
      <ErrorLine text={error} />
      {swaps.length === 0 && <p className="hint">{t("soon.selfSwap.noSwaps")}</p>}
      {open.length > 0 && (
        <>
          <h3>{t("soon.selfSwap.openSwaps")}</h3>
          <ul className="swaps">
            {open.map((s) => (
              <SwapRow key={s.counter} swap={s} go={go} />
            ))}
          </ul>
        </>
      )}
      {finished.length > 0 && (
        <>
          <h3>{t("soon.selfSwap.pastSwaps")}</h3>
          <ul className="swaps">
            {finished.map((s) => (
              <SwapRow key={s.counter} swap={s} go={go} />
            ))}
          </ul>
        </>
      )}
    </>
  );
}

type Direction = "all" | "buy" | "sell";
type CoinChoice = "all" | SwapCoinTicker;

function Offers({ data, go }: { data: Data; go: Go }) {
  const { t } = useTexts();
  const [direction, setDirection] = useState<Direction>("all");
  const [coin, setCoin] = useState<CoinChoice>("all");
  const offers = (data.board?.offers ?? []).filter(
    (o) => (direction === "all" || (direction === "buy") === (o.you_get === "SLVB")) && (coin === "all" || o.coin === coin),
  );
  return (
    <div className="swap-board">
      <h2>{t("soon.selfSwap.boardTitle")}</h2>
      <p>{t("soon.selfSwap.boardSub")}</p>
      <div className="actions">
        <button type="button" onClick={() => go({ kind: "panel" })}>
          {t("soon.selfSwap.back")}
        </button>
        <PostButton data={data} go={go} />
      </div>
      <BoardNotes data={data} />
      <div className="chips" role="group" aria-label={t("soon.selfSwap.direction")}>
        {(["all", "buy", "sell"] as const).map((d) => (
          <button key={d} type="button" aria-pressed={direction === d} onClick={() => setDirection(d)}>
            {t(d === "all" ? "soon.selfSwap.all" : d === "buy" ? "soon.selfSwap.buySlvb" : "soon.selfSwap.sellSlvb")}
          </button>
        ))}
      </div>
      <div className="chips" role="group" aria-label={t("soon.selfSwap.coinFilter")}>
        {(["all", "BTC", "LTC"] as const).map((c) => (
          <button key={c} type="button" aria-pressed={coin === c} onClick={() => setCoin(c)}>
            {c === "all" ? t("soon.selfSwap.all") : c}
          </button>
        ))}
      </div>
      {data.board === null ? (
        <p className="loading">{t("soon.selfSwap.loading")}</p>
      ) : offers.length === 0 ? (
        <p className="hint">{t("soon.selfSwap.noOffers")}</p>
      ) : (
        <ul className="offers" aria-label={t("soon.selfSwap.offersList")}>
          {offers.map((o) => (
            <OfferRow key={o.id} offer={o} go={go} />
          ))}
        </ul>
      )}
    </div>
  );
}

function OfferRow({ offer, go }: { offer: OfferView; go: Go }) {
  const { t, say } = usePhrases();
  const why = `offer-why-${offer.id}`;
  const whyText = whyNotText(offer, say);
  return (
    <li className="offer-row">
      <p>
        <strong>{t("soon.selfSwap.rowGet", { 1: fullAmount(offer.you_get_amount), 2: offer.you_get })}</strong>{" "}
        <span>{t("soon.selfSwap.rowPay", { 1: fullAmount(offer.you_pay_amount), 2: offer.you_pay })}</span>
      </p>
      <p className="hint">
        <span className="mono">{offer.rate}</span> · {t("soon.selfSwap.ends", { 1: say(phraseOr(offer.expires_phrase, offer.expires)) })} · <span className="mono">{t("soon.selfSwap.makerKey", { 1: offer.maker })}</span> · {offer.coin} ·{" "}
        {t(offer.online ? "soon.selfSwap.online" : "soon.selfSwap.offline")}
      </p>
      {whyText && (
        <p className="hint" id={why}>
          {whyText}
        </p>
      )}
      <button
        type="button"
        disabled={!offer.can_accept}
        aria-label={t("soon.selfSwap.acceptOffer", { 1: fullAmount(offer.you_get_amount), 2: offer.you_get })}
        aria-describedby={whyText ? why : undefined}
        title={whyText ?? undefined}
        onClick={() => go({ kind: "review", id: offer.id })}
      >
        {t("soon.selfSwap.accept")}
      </button>
    </li>
  );
}

function PostOffer({ data, go }: { data: Data; go: Go }) {
  const { t, code } = useTexts();
  const [sellSlvb, setSellSlvb] = useState(true);
  const [coin, setCoin] = useState<SwapCoinTicker>("BTC");
  // The coin switches: the form starts on a coin that is on, and says so
  // beside the choice when the chosen one is off.
  const btc = useLoad(() => client.btcSettings());
  const ltc = useLoad(() => client.ltcSettings());
  const coinChosen = useRef(false);
  const btcOn = btc.data?.enabled;
  const ltcOn = ltc.data?.enabled;
  useEffect(() => {
    if (!coinChosen.current) setCoin(firstSwapCoin(btcOn, ltcOn));
  }, [btcOn, ltcOn]);
  const chosenOff = (coin === "BTC" ? btcOn : ltcOn) === false;
  const [slvbAmount, setSlvbAmount] = useState("");
  const [coinAmount, setCoinAmount] = useState("");
  const [hours, setHours] = useState(String(DEFAULT_HOURS));
  const [refusal, setRefusal] = useState<string | null>(null);
  const action = useAction();
  const up = offerIsUp(data.board?.mine?.state);
  const rate = rateText(typedAmount(slvbAmount, code), typedAmount(coinAmount, code), coin);
  const fee = data.board?.fee;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const made = offerDraft({ sellSlvb, coin, slvbAmount: typedAmount(slvbAmount, code), coinAmount: typedAmount(coinAmount, code), hours });
    if ("refusal" in made) {
      setRefusal(made.refusal);
      return;
    }
    setRefusal(null);
    const result = await action.run(() => client.postSwapOffer(made.draft));
    if (result !== undefined) go({ kind: "panel" });
  };
  const slvbField = (
    <label className="field" key="slvb">
      {t(sellSlvb ? "soon.selfSwap.give" : "soon.selfSwap.want")}
      <input inputMode="decimal" autoComplete="off" value={slvbAmount} onChange={(e) => setSlvbAmount(e.target.value)} />
      <span className="hint">{t("soon.selfSwap.amountOf", { 1: "SLVB" })}</span>
    </label>
  );
  const coinField = (
    <label className="field" key="coin">
      {t(sellSlvb ? "soon.selfSwap.want" : "soon.selfSwap.give")}
      <input inputMode="decimal" autoComplete="off" value={coinAmount} onChange={(e) => setCoinAmount(e.target.value)} />
      <span className="hint">{t("soon.selfSwap.amountOf", { 1: coin })}</span>
    </label>
  );
  return (
    <form className="swap-post" onSubmit={(e) => void submit(e)} noValidate>
      <h2>{t("soon.selfSwap.postOffer")}</h2>
      <p>{t("soon.selfSwap.postSub")}</p>
      <button type="button" onClick={() => go({ kind: "panel" })}>
        {t("soon.selfSwap.back")}
      </button>
      <fieldset>
        <legend>{t("soon.selfSwap.side")}</legend>
        <label className="check">
          <input type="radio" name="swap-side" checked={sellSlvb} onChange={() => setSellSlvb(true)} />
          {t("soon.selfSwap.sellSlvb")}
        </label>
        <label className="check">
          <input type="radio" name="swap-side" checked={!sellSlvb} onChange={() => setSellSlvb(false)} />
          {t("soon.selfSwap.buySlvb")}
        </label>
      </fieldset>
      <fieldset>
        <legend>{t("soon.selfSwap.coin")}</legend>
        {(["BTC", "LTC"] as const).map((c) => (
          <label className="check" key={c}>
            <input
              type="radio"
              name="swap-coin"
              checked={coin === c}
              onChange={() => {
                coinChosen.current = true;
                setCoin(c);
              }}
            />
            {c}
          </label>
        ))}
        {chosenOff && <p className="hint warn">{t("soon.selfSwap.coinOff", { 1: coin === "BTC" ? "Bitcoin" : "Litecoin" })}</p>}
      </fieldset>
      {sellSlvb ? [slvbField, coinField] : [coinField, slvbField]}
      {rate && <p className="note">{t("soon.selfSwap.rate", { 1: rate })}</p>}
      <fieldset>
        <legend>{t("soon.selfSwap.howLong")}</legend>
        <div className="chips" role="group" aria-label={t("soon.selfSwap.presets")}>
          {HOUR_PRESETS.map((p) => (
            <button key={p.hours} type="button" aria-pressed={hours.trim() === String(p.hours)} onClick={() => setHours(String(p.hours))}>
              {t(p.key)}
            </button>
          ))}
        </div>
        <label className="field">
          {t("soon.selfSwap.hours")}
          <input inputMode="numeric" autoComplete="off" value={hours} onChange={(e) => setHours(e.target.value)} />
        </label>
      </fieldset>
      <p className="hint">{fee !== undefined ? t("soon.selfSwap.fee", { 1: fee }) : t("soon.selfSwap.loading")}</p>
      <p className="hint">{t("soon.selfSwap.oneOffer")}</p>
      {up && <p className="hint one-offer">{t("soon.selfSwap.postBlocked")}</p>}
      <ErrorLine text={refusal ? t(refusal) : action.error} />
      <button type="submit" className="primary" disabled={action.busy || up || fee === undefined || !data.board?.available}>
        {action.busy ? t("soon.selfSwap.waitingApproval") : t("soon.selfSwap.submit", { 1: fee ?? "…" })}
      </button>
    </form>
  );
}

function Gone({ go }: { go: Go }) {
  const { t } = useTexts();
  return (
    <div>
      <p className="note">{t("soon.selfSwap.offerGone")}</p>
      <button type="button" onClick={() => go({ kind: "board" })}>
        {t("soon.selfSwap.back")}
      </button>
    </div>
  );
}

function Review({ offer, loaded, go }: { offer: OfferView | null; loaded: boolean; go: Go }) {
  const { t, say } = usePhrases();
  const action = useAction();
  if (!loaded) return <p className="loading">{t("soon.selfSwap.loading")}</p>;
  if (!offer) return <Gone go={go} />;
  const start = async () => {
    const swap = await action.run(() => client.acceptSwapOffer(offer.id));
    if (swap) go({ kind: "progress", counter: swap.counter });
  };
  return (
    <div className="swap-review">
      <h2>{t("soon.selfSwap.reviewTitle")}</h2>
      <p>{t("soon.selfSwap.reviewFrom", { 1: offer.maker })}</p>
      <p className="mono">{offer.rate}</p>
      <dl>
        <dt>{t("soon.selfSwap.youGive")}</dt>
        <dd>
          {fullAmount(offer.you_pay_amount)} {offer.you_pay}
        </dd>
        <dt>{t("soon.selfSwap.youGet")}</dt>
        <dd>
          {fullAmount(offer.you_get_amount)} {offer.you_get}
        </dd>
        <dt>{t("soon.selfSwap.theOther")}</dt>
        <dd className="mono">{offer.maker}</dd>
        <dt>{t("soon.selfSwap.yourRefundLabel")}</dt>
        <dd>{t("soon.selfSwap.after12")}</dd>
        <dt>{t("soon.selfSwap.theirRefundLabel")}</dt>
        <dd>{t("soon.selfSwap.after24")}</dd>
        <dt>{t("soon.selfSwap.feesLabel")}</dt>
        <dd>
          {offer.lock_fee != null && offer.collect_fee != null
            ? t("soon.selfSwap.feesAbout", { 1: offer.you_pay, 2: offer.you_get, 3: offer.lock_fee, 4: offer.collect_fee })
            : t("soon.selfSwap.feesValue", { 1: offer.you_pay, 2: offer.you_get })}
        </dd>
        {offer.refund_fee != null && <dd>{t("soon.selfSwap.feesRefund", { 1: offer.you_pay, 2: offer.refund_fee })}</dd>}
      </dl>
      <p className="hint">{t("soon.selfSwap.takerProtect")}</p>
      <p className="hint">{t("soon.selfSwap.keepOpen")}</p>
      <h3>{t("soon.selfSwap.nextTitle")}</h3>
      <ol>
        <li>{t("soon.selfSwap.takerNext1", { 1: fullAmount(offer.you_get_amount), 2: offer.you_get })}</li>
        <li>{t("soon.selfSwap.takerNext2", { 1: fullAmount(offer.you_pay_amount), 2: offer.you_pay })}</li>
        <li>{t("soon.selfSwap.takerNext3", { 1: offer.you_get })}</li>
      </ol>
      <ErrorLine text={whyNotText(offer, say) ?? action.error} />
      <div className="actions">
        <button type="button" onClick={() => go({ kind: "board" })}>
          {t("soon.selfSwap.back")}
        </button>
        <button type="button" className="primary" disabled={!offer.can_accept || action.busy} onClick={() => void start()}>
          {action.busy ? t("soon.selfSwap.waitingApproval") : t("soon.selfSwap.takerStart")}
        </button>
      </div>
      <p className="hint">{t("soon.selfSwap.takerFoot")}</p>
    </div>
  );
}

function ConfirmAccept({ mine, accept, loaded, go }: { mine: OfferPostResult | null; accept: OfferAcceptView | null; loaded: boolean; go: Go }) {
  const { t, say } = usePhrases();
  const action = useAction();
  if (!loaded) return <p className="loading">{t("soon.selfSwap.loading")}</p>;
  if (!mine?.offer || !accept)
    return (
      <div>
        <p className="note">{t("soon.selfSwap.offerGone")}</p>
        <button type="button" onClick={() => go({ kind: "panel" })}>
          {t("soon.selfSwap.back")}
        </button>
      </div>
    );
  const terms = ownTerms(mine.offer);
  const confirm = async () => {
    const swap = await action.run(() => client.confirmSwapAccept(accept.id));
    if (swap) go({ kind: "progress", counter: swap.counter });
  };
  return (
    <div className="swap-confirm">
      <h2>{t("soon.selfSwap.makerTitle", { 1: terms.give })}</h2>
      <p>{t("soon.selfSwap.makerSub")}</p>
      <p className="mono">{mine.offer.rate}</p>
      <dl>
        <dt>{t("soon.selfSwap.youGive")}</dt>
        <dd>
          {fullAmount(terms.giveAmount)} {terms.give}
        </dd>
        <dt>{t("soon.selfSwap.youGet")}</dt>
        <dd>
          {fullAmount(terms.getAmount)} {terms.get}
        </dd>
        <dt>{t("soon.selfSwap.yourRefundLabel")}</dt>
        <dd>{t("soon.selfSwap.after24")}</dd>
        <dt>{t("soon.selfSwap.theirRefundLabel")}</dt>
        <dd>{t("soon.selfSwap.after12")}</dd>
        <dt>{t("soon.selfSwap.feesLabel")}</dt>
        <dd>
          {mine.offer.lock_fee != null && mine.offer.collect_fee != null
            ? t("soon.selfSwap.feesAbout", { 1: terms.give, 2: terms.get, 3: mine.offer.lock_fee, 4: mine.offer.collect_fee })
            : t("soon.selfSwap.feesValue", { 1: terms.give, 2: terms.get })}
        </dd>
        {mine.offer.refund_fee != null && <dd>{t("soon.selfSwap.feesRefund", { 1: terms.give, 2: mine.offer.refund_fee })}</dd>}
      </dl>
      <p>{t("soon.selfSwap.acceptLapses", { 1: say(phraseOr(accept.lapses_phrase, accept.lapses)) })}</p>
      <p className="hint">{t("soon.selfSwap.makerProtect")}</p>
      <p className="hint">{t("soon.selfSwap.keepOpen")}</p>
      <h3>{t("soon.selfSwap.nextTitle")}</h3>
      <ol>
        <li>{t("soon.selfSwap.makerNext1", { 1: fullAmount(terms.giveAmount), 2: terms.give })}</li>
        <li>{t("soon.selfSwap.makerNext2", { 1: fullAmount(terms.getAmount), 2: terms.get })}</li>
        <li>{t("soon.selfSwap.makerNext3", { 1: terms.get })}</li>
      </ol>
      <ErrorLine text={whyNotText(accept, say) ?? action.error} />
      <div className="actions">
        <button type="button" onClick={() => go({ kind: "panel" })}>
          {t("soon.selfSwap.back")}
        </button>
        <button type="button" className="primary" disabled={!accept.ok || action.busy} onClick={() => void confirm()}>
          {action.busy ? t("soon.selfSwap.waitingApproval") : t("soon.selfSwap.makerStart", { 1: fullAmount(terms.giveAmount), 2: terms.give })}
        </button>
      </div>
      <p className="hint">{t("soon.selfSwap.makerFoot")}</p>
    </div>
  );
}

// One swap's detail every 5 s: undefined before the first answer, null once
// the wallet no longer knows the swap.
function useSwapDetail(counter: number) {
  const { t, code } = useTexts();
  const [swap, setSwap] = useState<SwapView | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    let running = false;
    const ask = () => {
      if (running) return;
      running = true;
      client
        .swapDetail(counter)
        .then(
          (s) => {
            if (!alive) return;
            setSwap(s);
            setError(null);
          },
          (e) => alive && setError(errorText(e, t("common.somethingWentWrong"), code)),
        )
        .finally(() => {
          running = false;
        });
    };
    ask();
    const id = setInterval(ask, POLL_MS);
    return () => {
      alive = false;
      clearInterval(id);
    };
  }, [counter, t, code]);
  return { swap, error };
}


function Progress({ counter, go }: { counter: number; go: Go }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const { swap, error } = useSwapDetail(counter);
  const back = (
    <button type="button" onClick={() => go({ kind: "panel" })}>
      {t("soon.selfSwap.back")}
    </button>
  );
  if (swap === undefined)
    return (
      <div className="swap-progress">
        {back}
        {error ? <ErrorLine text={error} /> : <p className="loading">{t("soon.selfSwap.loading")}</p>}
      </div>
    );
  if (swap === null)
    return (
      <div className="swap-progress">
        {back}
        <p className="note">{t("soon.selfSwap.missing")}</p>
      </div>
    );
  const ending = swapEnding(swap.state);
  const problem = problemLine(swap);
  const deadline = deadlineLine(swap);
  return (
    <div className="swap-progress">
      {back}
      <h2>{t("soon.selfSwap.progressTitle", { 1: swap.give, 2: swap.get })}</h2>
      <p className="hint">
        {t(swap.role === "maker" ? "soon.selfSwap.roleMaker" : "soon.selfSwap.roleTaker")} · {say(startedLine(swap, (at) => fullTime(at, code)))}
      </p>
      {swap.restored && <p className="note">{t("soon.selfSwap.restored")}</p>}
      {ending === null && (
        <div className="warn-block keep-open">
          <p>{t("soon.selfSwap.keepOpenBanner")}</p>
          {deadline && <p>{say(deadline)}</p>}
          <p className="hint">{t("soon.selfSwap.keepOpenRisk")}</p>
        </div>
      )}
      <ol className="swap-steps" aria-label={t("soon.selfSwap.ladder")}>
        {swapSteps(swap).map((step) => {
          const words = stepWords(step, t);
          return (
            <li key={step.key} className={`step ${step.mark}`}>
              <span aria-hidden="true">{step.mark === "done" ? "✓ " : "○ "}</span>
              {words.label}
              <span className="hint">{words.mark}</span>
            </li>
          );
        })}
      </ol>
      <h3>{t("soon.selfSwap.whereItStands")}</h3>
      <p>
        <span className={`badge state-${ending ?? "open"}`}>{t(stateKey(swap.state))}</span> {say(statusBesideBadge(swap))}
      </p>
      {problem && <p className="warn">{say(problem)}</p>}
      <ErrorLine text={error} />
      {(ending === "swapped" || ending === "refunded") && (() => {
        const arrival = endingArrival(swap, ending);
        return <p className="note">{t(arrival.key, { 1: fullAmount(arrival.amount), 2: arrival.coin })}</p>;
      })()}
      {ending === "nothing_locked" && <p className="note">{t("soon.selfSwap.endNothing")}</p>}
      {ending === "lost" && (
        <div className="warn-block" role="alert">
          <p>
            <strong>{t("soon.selfSwap.lostTitle")}</strong>
          </p>
          <p>{t("soon.selfSwap.lostText", { 1: swap.give, 2: swap.get })}</p>
          <h3>{t("soon.selfSwap.lostNext")}</h3>
          <ul>
            <li>{t("soon.selfSwap.lost1")}</li>
            <li>{t("soon.selfSwap.lost2")}</li>
            <li>{t("soon.selfSwap.lost3")}</li>
            <li>{t("soon.selfSwap.lost4")}</li>
          </ul>
        </div>
      )}
      {ending === null && <p className="hint">{t("soon.selfSwap.safe", { 1: fullAmount(swap.give_amount), 2: swap.give })}</p>}
    </div>
  );
}
