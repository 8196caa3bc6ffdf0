// Pieces every screen shares: the coin mark, the error line, amounts, QR
// codes and the hooks that run commands and polls. Every value of a reply
// enters the page as text or an attribute.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import coin128 from "../assets/slvb-coin.png";
import coin256 from "../assets/slvb-coin-256.png";
import { amountRule, decimalsOver, fullAmount, shortAmount, type Coin } from "../lib/amount";
import { typedAmount } from "../lib/numbers";
import { approvalPauseSeconds, errorText, pauseEndText } from "../lib/errors";
import { qrPath } from "../lib/qr";
import { useTexts } from "../i18n/I18n";
import type { QrMatrix } from "./records";

// After the next frame, the focus on `target()` when the control that had it
// went away (a view replaced by another, a removed line, a button that
// turned off once used): the keyboard then goes on from there instead of
// from the start of the page. A focus that is still on a live control is
// left alone. An element that takes no focus of its own (a heading) gets
// it for scripts only.
export function focusIfLost(target: () => HTMLElement | null | undefined) {
  requestAnimationFrame(() => {
    const now = document.activeElement;
    const kept = now !== null && now !== document.body && now.isConnected && !(now instanceof HTMLButtonElement && now.disabled);
    if (kept) return;
    const el = target();
    if (!el) return;
    if (el.tabIndex < 0 && !el.hasAttribute("tabindex")) el.tabIndex = -1;
    el.focus();
  });
}

export function CoinMark({ size }: { size: number }) {
  return <img className="coin-mark" src={size <= 64 ? coin128 : coin256} width={size} height={size} alt="" />;
}

// Said under an amount box of `coin` as the amount is typed: what the box
// takes (the decimal places of the coin's payments, with an example typed
// the language's way), or, once more places are typed, that they are too
// many. `id` is for the box's aria-describedby.
export function AmountRule({ coin, amount, id }: { coin: Coin; amount: string; id: string }) {
  const { t, code } = useTexts();
  const places = decimalsOver(typedAmount(amount, code), coin);
  if (places !== null)
    return (
      <span className="hint warn" id={id} role="alert">
        {t("common.tooManyDecimals", { 1: places, 2: coin })}
      </span>
    );
  const rule = amountRule(coin, code);
  return (
    <span className="hint" id={id}>
      {t(rule.key, rule.values)}
    </span>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  const line = useRef<HTMLParagraphElement>(null);
  // A line told below the window's edge (a long review in a small window)
  // is brought into view, before it is first drawn.
  useLayoutEffect(() => {
    if (text) line.current?.scrollIntoView?.({ block: "nearest" });
  }, [text]);
  if (!text) return null;
  const paused = pauseLines.has(text);
  return (
    <p ref={line} className={paused ? "error paused" : "error"} role={paused ? "status" : "alert"}>
      {text}
    </p>
  );
}

// An own-coin amount and " SLVB": every decimal the wallet sent, so what a
// user holds, approves or receives is never cut. A network-wide figure
// (`short`) shows the short form with the full one as its tooltip.
export function Slvb({ amount, sign = "", short = false }: { amount: string; sign?: string; short?: boolean }) {
  const full = fullAmount(amount);
  const shown = short ? shortAmount(amount) : full;
  return (
    <span className="amount" title={shown !== full ? `${sign}${full} SLVB` : undefined}>
      {sign}
      {shown} SLVB
    </span>
  );
}

export function Qr({ matrix, label }: { matrix: QrMatrix; label?: string }) {
  const { t } = useTexts();
  const { size, path } = qrPath(matrix);
  return (
    <svg className="qr" role="img" aria-label={label ?? t("common.qrOfAddress")} viewBox={`0 0 ${size} ${size}`} shapeRendering="crispEdges">
      <rect width={size} height={size} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}

// One command run from a button: busy while it runs, its error text after a
// failure (cleared when it runs again). Results after unmount are dropped.
// A run the approval window's pause refused waits for the pause to end,
// its line telling until when, and is asked again then, so the window
// opens by itself; running again, changing the line (the form moved on) or
// leaving the screen ends the wait.
export function useAction() {
  const { t, code } = useTexts();
  const [busy, setBusy] = useState(false);
  const [error, setShownError] = useState<string | null>(null);
  const alive = useRef(true);
  // The latest run: an earlier one whose wait was ended leaves the state to it.
  const latest = useRef(0);
  const pauseTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const endWait = useRef<(() => void) | null>(null);
  const stopWaiting = useCallback(() => {
    clearTimeout(pauseTimer.current);
    const end = endWait.current;
    endWait.current = null;
    end?.();
  }, []);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      stopWaiting();
    };
  }, [stopWaiting]);
  const setError = useCallback(
    (text: string | null) => {
      stopWaiting();
      setShownError(text);
    },
    [stopWaiting],
  );
  const run = useCallback(
    async <T,>(call: () => Promise<T>): Promise<T | undefined> => {
      stopWaiting();
      const mine = ++latest.current;
      const current = () => alive.current && latest.current === mine;
      setBusy(true);
      setShownError(null);
      try {
        for (;;) {
          try {
            const value = await call();
            return current() ? value : undefined;
          } catch (e) {
            if (!current()) return undefined;
            const pause = approvalPauseSeconds(e);
            if (pause === null) {
              setShownError(errorText(e, t("common.somethingWentWrong"), code));
              return undefined;
            }
            setShownError(pauseLine(t("common.approvalPausedUntil", { 1: pauseEndText(Date.now(), pause, code) })));
            setBusy(false);
            const ended = await new Promise<boolean>((resolve) => {
              endWait.current = () => resolve(false);
              pauseTimer.current = setTimeout(() => {
                endWait.current = null;
                resolve(true);
              }, pause * 1000);
            });
            if (!ended || !current()) return undefined;
            setShownError(null);
            setBusy(true);
          }
        }
      } finally {
        if (current()) setBusy(false);
      }
    },
    [t, code, stopWaiting],
  );
  return { busy, error, setError, run };
}

// The lines that tell a paused approval window: a wait, not a refusal, so
// they are not drawn as one.
const pauseLines = new Set<string>();
function pauseLine(text: string): string {
  if (pauseLines.size > 50) pauseLines.clear();
  pauseLines.add(text);
  return text;
}

// An action's refusal line while what it answered still holds: `facts`
// names what the refusal speaks of (the input it answered, the figures and
// the state it tells), as they were when the action was asked. Once they
// change the line goes, and it does not come back with them.
export function useAnsweredLine(action: ReturnType<typeof useAction>, facts: string) {
  const { error, setError, run: runAction } = action;
  const asked = useRef<string | null>(null);
  useEffect(() => {
    if (error !== null && asked.current !== facts) setError(null);
  }, [error, facts, setError]);
  const run = useCallback(
    <T,>(call: () => Promise<T>): Promise<T | undefined> => {
      asked.current = facts;
      return runAction(call);
    },
    [facts, runAction],
  );
  const refuse = useCallback(
    (text: string) => {
      asked.current = facts;
      setError(text);
    },
    [facts, setError],
  );
  return { text: error !== null && asked.current === facts ? error : null, run, refuse };
}

// The loading hook: runs the call at once and every `intervalMs` (none:
// once), keeps the last data and error, and offers a refresh.
export function useLoad<T>(call: () => Promise<T>, intervalMs?: number, deps: readonly unknown[] = []) {
  const { t, code } = useTexts();
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [slow, setSlow] = useState(false);
  const refresh = useRef<() => void>(() => undefined);
  useEffect(() => {
    let alive = true;
    let running = false;
    let again = false;
    const run = () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      call()
        .then(
          (value) => {
            if (!alive) return;
            setData(value);
            setError(null);
          },
          (e) => {
            if (alive) setError(errorText(e, t("common.somethingWentWrong"), code));
          },
        )
        .finally(() => {
          running = false;
          if (alive) setSlow(false);
          if (alive && again) {
            again = false;
            run();
          }
        });
    };
    refresh.current = run;
    setSlow(false);
    const slowTimer = setTimeout(() => alive && setSlow(true), 8000);
    run();
    const id = intervalMs ? setInterval(() => !running && run(), intervalMs) : undefined;
    return () => {
      alive = false;
      clearTimeout(slowTimer);
      if (id) clearInterval(id);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return { data, error, slow, refresh: () => refresh.current() };
}

export function Loading<T>({ load, children }: { load: { data: T | undefined; error: string | null; slow: boolean; refresh(): void }; children: (data: T) => React.ReactNode }) {
  const { t } = useTexts();
  if (load.data !== undefined) return <>{children(load.data)}</>;
  if (load.error)
    return (
      <div role="alert" className="error">
        {t("common.couldNotLoad", { error: load.error })}{" "}
        <button type="button" onClick={load.refresh}>
          {t("common.retry")}
        </button>
      </div>
    );
  return <p className="loading">{load.slow ? t("common.stillLoading") : t("common.loading")}</p>;
}

// Copies a text; the result says whether it worked.
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
