// The root view: asks for the status, picks the wizard screen or the main
// view from it, applies the display preferences and polls the notices while
// the main view shows.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Preferences } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { errorText } from "../lib/errors";
import { singleFlight } from "../lib/poll";
import { applyPreferences, PreferenceSaver } from "../lib/prefs";
import { rootScreen, setupStepNumber, type SetupStep } from "../lib/screens";
import { client } from "../lib/transport";
import { Main, type Page } from "./Main";
import { ConnectionForm } from "./Settings";
import type { AppStatus, Notice } from "./records";
import { CoinMark, ErrorLine } from "./ui";
import { ScreenBoundary } from "./Boundary";
import { setShowingScreen } from "../lib/pageErrors";
import { RecoverWithPeople } from "./Family";
import { BackupCheck, Create, FirstChoices, Restore, Unlock, Welcome } from "./Wizard";

export function Root() {
  const { t, code } = useTexts();
  const [status, setStatus] = useState<AppStatus | null>(null);
  const [step, setStep] = useState<SetupStep>("welcome");
  const [page, setPage] = useState<Page>("wallet");
  const [notices, setNotices] = useState<Notice[]>([]);
  const [error, setError] = useState<string | null>(null);
  // Words rebuilt by family recovery, on their way to the restore screen;
  // dropped once restored or left.
  const [handedWords, setHandedWords] = useState<string[] | null>(null);
  // A restore in this run: Home reads its balance before showing one.
  const [restored, setRestored] = useState(false);
  // Whether the line at the top holds a failed preferences save.
  const prefsErrorOnTop = useRef(false);
  // Shown at once; a refused save puts back the record last saved.
  const saver = useMemo(
    () =>
      new PreferenceSaver<Preferences>(
        (prefs) => client.setPreferences(prefs),
        (prefs) => setStatus((now) => (now ? { ...now, preferences: prefs } : now)),
      ),
    [],
  );

  const fetchStatus = useCallback(async () => {
    try {
      const s = (await client.status()) as AppStatus;
      saver.known(s.preferences);
      setStatus(s);
      setError(null);
    } catch (e) {
      prefsErrorOnTop.current = false;
      setError(errorText(e, t("common.somethingWentWrong"), code));
    }
  }, [t, saver]);

  useEffect(() => {
    void fetchStatus();
  }, [fetchStatus]);

  useEffect(() => {
    if (status) applyPreferences(document.documentElement, status.preferences);
  }, [status]);

  const screen = rootScreen(status, step);
  // The main view names its own screens.
  useEffect(() => {
    if (screen !== "main") setShowingScreen(screen);
  }, [screen]);

  const reloadNotices = useCallback(() => {
    client
      .notices()
      .then((n) => setNotices((n as Notice[]) ?? []))
      .catch(() => undefined);
  }, []);
  useEffect(() => {
    if (screen !== "main") return;
    const tick = singleFlight(async () => setNotices(((await client.notices()) as Notice[]) ?? []));
    tick();
    const id = setInterval(tick, 3000);
    return () => clearInterval(id);
  }, [screen]);

  // A failure goes to `report` when given (a panel's own line), else to the
  // line at the top of the page (the sidebar's switches). A save that works
  // clears a failed save's line at the top, wherever it was made.
  const changePreferences = useCallback(
    (prefs: Preferences, report?: (error: string | null) => void) => {
      saver.change(prefs, (e) => {
        const text = e === null ? null : errorText(e, t("common.somethingWentWrong"), code);
        report?.(text);
        if (text === null && prefsErrorOnTop.current) {
          prefsErrorOnTop.current = false;
          setError(null);
        } else if (text !== null && !report) {
          prefsErrorOnTop.current = true;
          setError(text);
        }
      });
    },
    [saver, t],
  );

  const stepDone = () => {
    setStep("welcome");
    void fetchStatus();
  };

  const locked = () => {
    setPage("wallet");
    void fetchStatus();
  };

  let body: React.ReactNode;
  switch (screen) {
    case "starting":
      body = <p className="starting">{t("common.starting")}</p>;
      break;
    case "welcome":
      body = status && <Welcome status={status} choose={setStep} />;
      break;
    case "people":
      body = (
        <RecoverWithPeople
          back={() => setStep("welcome")}
          restore={(words) => {
            setHandedWords(words);
            setStep("restore");
          }}
        />
      );
      break;
    case "connection":
      body = (
        <section className="wizard-card">
          <h1>{t("common.connectionTitle")}</h1>
          <p>{t("common.connectionIntro")}</p>
          {status && <ConnectionForm runningMode={status.mode === "light" ? "light" : "full"} walletExists={false} />}
          <button type="button" onClick={() => setStep("welcome")}>
            {t("common.back")}
          </button>
        </section>
      );
      break;
    case "create":
      body = <Create back={() => setStep("welcome")} done={stepDone} />;
      break;
    case "restore":
      body = (
        <Restore
          back={() => {
            setHandedWords(null);
            setStep("welcome");
          }}
          done={() => {
            setHandedWords(null);
            setRestored(true);
            stepDone();
          }}
          handedWords={handedWords}
        />
      );
      break;
    case "unlock":
      body = <Unlock done={stepDone} />;
      break;
    case "backup":
      body = <BackupCheck done={stepDone} />;
      break;
    case "preferences":
      body = status && <FirstChoices status={status} done={stepDone} />;
      break;
    case "main":
      return (
        <>
          <ErrorLine text={error} />
          {status && (
            <Main
              status={status}
              notices={notices}
              page={page}
              setPage={setPage}
              changePreferences={changePreferences}
              locked={locked}
              reloadNotices={reloadNotices}
              restored={restored}
            />
          )}
        </>
      );
  }
  const n = setupStepNumber(screen);
  return (
    <div className="wizard">
      <header className="wizard-header">
        <CoinMark size={36} />
        <span className="product">Solvenby</span>
        {status && status.network !== "mainnet" && <span className="badge test">{t("common.testNetworkBadge")}</span>}
        {n !== null && (
          <span className="progress">
            {t("common.setupStep", { 1: n, 2: 3 })}
            <progress aria-label={t("common.setupProgress")} max={3} value={n} />
          </span>
        )}
      </header>
      <ErrorLine text={error} />
      <ScreenBoundary name={screen} resetKey={screen} home={() => setStep("welcome")}>
        {body}
      </ScreenBoundary>
    </div>
  );
}
