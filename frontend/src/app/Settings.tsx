// The Settings page: its section tabs and the panels of security, spending
// safety, display, notifications, connection and updates. Passwords and
// check-up answers live only in the state of the panel that shows them;
// every failed command shows its sentence in its own panel.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { weakPassword } from "../lib/words";
import type { ConnectionSettings, Mode, Overview, PendingSafetyChange, Preferences, Reachability, SafetyInfo, TextSize, Theme, UpdateStatus } from "../contract/types";
import { LanguagePicker, useTexts } from "../i18n/I18n";
import { shortAmount } from "../lib/amount";
import {
  connectedNow,
  connectionLineKey,
  DOLLAR_LIMITS,
  lastCheckedText,
  limitChoices,
  limitFigures,
  limitFromValue,
  limitSavedKey,
  limitValue,
  nodeList,
  pauseEndKey,
  priceFeedSavedKey,
  sameLimit,
  savedConnectionKey,
  selectedValue,
  SLVB_LIMITS,
  type Limit,
  type LimitKind,
  walletCaughtUp,
} from "../lib/settings";
import { errorText } from "../lib/errors";
import { fixedInterval, Freshest } from "../lib/poll";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import type { AppStatus } from "./records";
import { ErrorLine, Loading, useAction, useLoad } from "./ui";
import { usePhrases } from "./Frame";
import { FamilyCard } from "./Family";
import { InheritanceCard } from "./Inheritance";
import { WordQuiz } from "./WordQuiz";
import { Tabs } from "./Tabs";
import { CoinsPanel } from "./CoinSettings";
import { RelayBoxes } from "./Chat";
import { relayBoxes, relayLine, relaysToSend } from "../lib/chat";
import type { ChatStatus } from "../contract/types";

export type SettingsSection = "security" | "spending" | "display" | "notifications" | "chat" | "connection" | "coins" | "about";

const SECTIONS: Array<[SettingsSection, string]> = [
  ["security", "settings.sections.security"],
  ["spending", "settings.sections.spending"],
  ["display", "settings.sections.display"],
  ["notifications", "settings.sections.notifications"],
  ["chat", "settings.sections.chat"],
  ["connection", "settings.sections.connection"],
  ["coins", "settings.sections.coins"],
  ["about", "settings.sections.about"],
];

export type ChangePreferences = (prefs: Preferences, report?: (error: string | null) => void) => void;

export function SettingsPage({
  status,
  changePreferences,
  back,
  section: initial = "security",
}: {
  status: AppStatus;
  changePreferences: ChangePreferences;
  back(): void;
  section?: SettingsSection;
}) {
  const { t } = useTexts();
  const [section, setSection] = useState<SettingsSection>(initial);
  useEffect(() => setSection(initial), [initial]);
  const advanced = status.preferences.advanced;
  useEffect(() => {
    if (!advanced) setSection((s) => (s === "coins" ? "security" : s));
  }, [advanced]);
  let panel: React.ReactNode;
  switch (section) {
    case "security":
      panel = <SecurityPanel familyAvailable={status.family_available} />;
      break;
    case "spending":
      panel = <SpendingPanel />;
      break;
    case "display":
      panel = <DisplayPanel prefs={status.preferences} changePreferences={changePreferences} />;
      break;
    case "notifications":
      panel = <NotificationsPanel prefs={status.preferences} changePreferences={changePreferences} />;
      break;
    case "chat":
      panel = <ChatPanel advanced={advanced} />;
      break;
    case "connection":
      panel = <ConnectionPanel status={status} changePreferences={changePreferences} />;
      break;
    case "coins":
      panel = advanced ? <CoinsPanel /> : null;
      break;
    case "about":
      panel = <AboutPanel />;
      break;
  }
  // The coin panels are for advanced mode only.
  const sections = SECTIONS.filter(([id]) => id !== "coins" || advanced);
  return (
    <section className="settings">
      <div className="settings-head">
        <h1 tabIndex={-1}>{t("settings.title")}</h1>
        <button type="button" onClick={back}>
          {t("settings.backToWallet")}
        </button>
      </div>
      <Tabs<SettingsSection>
        tabs={sections.map(([id]) => id)}
        current={section}
        choose={setSection}
        label={t("settings.sectionsLabel")}
        className="subtabs settings-tabs"
        idOf={(id) => `settings-tab-${id}`}
        panel="settings-panel"
        dataName="section"
        textOf={(id) => t(SECTIONS.find(([s]) => s === id)![1])}
      />
      <div role="tabpanel" id="settings-panel" aria-labelledby={`settings-tab-${section}`}>
        {panel}
      </div>
    </section>
  );
}

// ---- Security & recovery ----

function SecurityPanel({ familyAvailable }: { familyAvailable: boolean }) {
  const { t } = useTexts();
  const info = useLoad(() => client.safetyInfo());
  return (
    <>
      <section className="card">
        <h2>{t("settings.security.title")}</h2>
        <p className="note warn">{t("settings.security.neverAsks")}</p>
        <Loading load={info}>{(s) => <Checkup lastChecked={s.phrase_checked_at} reload={info.refresh} />}</Loading>
      </section>
      <PasswordChange />
      {familyAvailable && (
        <>
          <FamilyCard />
          <InheritanceCard />
        </>
      )}
    </>
  );
}

type CheckupStage = { step: "idle" } | { step: "password" } | { step: "words"; positions: number[] };

function Checkup({ lastChecked, reload }: { lastChecked: number | null; reload(): void }) {
  const { t, code } = useTexts();
  const [stage, setStage] = useState<CheckupStage>({ step: "idle" });
  const [password, setPassword] = useState("");
  const [answers, setAnswers] = useState<string[]>([]);
  const [result, setResult] = useState<"noMatch" | "passed" | null>(null);
  const action = useAction();
  // Each check-up has its number; a reply for an earlier one is dropped.
  const round = useRef(0);
  const open = useRef(false);
  open.current = stage.step !== "idle";

  // Leaving the panel ends an open check-up (a failure is of no matter).
  useEffect(
    () => () => {
      if (open.current) client.cancelCheckup().catch(() => undefined);
    },
    [],
  );

  const cancel = () => {
    round.current += 1;
    setStage({ step: "idle" });
    setPassword("");
    setAnswers([]);
    action.setError(null);
    client.cancelCheckup().catch(() => undefined);
  };

  const start = async (e: FormEvent) => {
    e.preventDefault();
    const mine = ++round.current;
    const typed = password;
    setPassword("");
    const positions = await action.run(() => client.startCheckup(typed));
    if (positions === undefined || mine !== round.current) return;
    setAnswers(positions.map(() => ""));
    setStage({ step: "words", positions });
  };

  const check = async (e: FormEvent) => {
    e.preventDefault();
    const mine = round.current;
    const right = await action.run(() => client.finishCheckup(answers.map((a) => a.trim())));
    if (right === undefined || mine !== round.current) return;
    if (right) {
      round.current += 1;
      setStage({ step: "idle" });
      setAnswers([]);
      setResult("passed");
      reload();
    } else setResult("noMatch");
  };

  return (
    <div className="checkup">
      <h3>{t("settings.security.checkup")}</h3>
      <p>{t("settings.security.lastChecked", { 1: lastChecked === null ? t("settings.security.never") : fullTime(lastChecked, code) })}</p>
      {result === "passed" && (
        <p className="ok" role="status">
          {t("settings.security.passed")}
        </p>
      )}
      {stage.step === "idle" && (
        <button
          type="button"
          onClick={() => {
            setResult(null);
            setStage({ step: "password" });
          }}
        >
          {t("settings.security.checkWords")}
        </button>
      )}
      {stage.step === "password" && (
        <form onSubmit={start}>
          <p>{t("settings.security.passwordIntro")}</p>
          <label className="field">
            {t("settings.security.yourPassword")}
            <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
          <ErrorLine text={action.error} />
          <div className="actions">
            <button type="button" onClick={cancel}>
              {t("settings.cancel")}
            </button>
            <button type="submit" className="primary" disabled={action.busy || password === ""}>
              {t("settings.security.continue")}
            </button>
          </div>
        </form>
      )}
      {stage.step === "words" && (
        <WordQuiz
          layout="grid"
          positions={stage.positions}
          answers={answers}
          wordLabel={(n) => t("settings.security.wordNumber", { 1: n })}
          noMatch={result === "noMatch" ? t("settings.security.noMatch") : null}
          error={action.error}
          back={{ label: t("settings.cancel"), onClick: cancel }}
          checkLabel={t("settings.security.check")}
          checkDisabled={action.busy}
          onAnswer={(next) => {
            setAnswers(next);
            setResult(null);
          }}
          onSubmit={check}
        />
      )}
    </div>
  );
}

function PasswordChange() {
  const { t } = useTexts();
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [again, setAgain] = useState("");
  const [done, setDone] = useState(false);
  const action = useAction();

  const close = () => {
    setOpen(false);
    setCurrent("");
    setNext("");
    setAgain("");
    action.setError(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (next.length < 8) return action.setError(t("settings.passwordChange.tooShort"));
    if (next !== again) return action.setError(t("settings.passwordChange.differ"));
    const ok = await action.run(async () => {
      await client.changePassword(current, next);
      return true;
    });
    if (!ok) return;
    close();
    setDone(true);
  };

  return (
    <section className="card">
      <h2>{t("settings.password")}</h2>
      <h3>{t("settings.passwordChange.title")}</h3>
      <p>{t("settings.passwordChange.about")}</p>
      {done && (
        <p className="ok" role="status">
          {t("settings.passwordChange.done")}
        </p>
      )}
      {!open ? (
        <button
          type="button"
          onClick={() => {
            setDone(false);
            setOpen(true);
          }}
        >
          {t("settings.passwordChange.change")}
        </button>
      ) : (
        <form onSubmit={submit}>
          <label className="field">
            {t("settings.passwordChange.current")}
            <input type="password" autoComplete="current-password" value={current} onChange={(e) => setCurrent(e.target.value)} />
          </label>
          <label className="field">
            {t("settings.passwordChange.new")}
            <input
              type="password"
              autoComplete="new-password"
              value={next}
              aria-describedby={[...next].length >= 8 && weakPassword(next) ? "new-password-weak" : undefined}
              onChange={(e) => setNext(e.target.value)}
            />
            {[...next].length >= 8 && weakPassword(next) && (
              <span className="hint warn" id="new-password-weak" role="status">
                {t("setup.password.weak")}
              </span>
            )}
          </label>
          <label className="field">
            {t("settings.passwordChange.again")}
            <input type="password" autoComplete="new-password" value={again} onChange={(e) => setAgain(e.target.value)} />
          </label>
          <ErrorLine text={action.error} />
          <div className="actions">
            <button type="button" onClick={close}>
              {t("settings.cancel")}
            </button>
            <button type="submit" className="primary" disabled={action.busy || current === ""}>
              {t("settings.passwordChange.change")}
            </button>
          </div>
        </form>
      )}
    </section>
  );
}

// ---- Spending safety ----

// "Sending is paused because the safety record was reset." with when it
// starts again and what causes a reset, on Settings and on Home; nothing
// while sending runs.
export function SendingPaused({ info }: { info: Pick<SafetyInfo, "paused" | "paused_until"> }) {
  if (!info.paused) return null;
  return info.paused_until === null ? <PausedWithoutEnd /> : <PausedLine pausedUntil={info.paused_until} caughtUp={null} />;
}

// A pause without an end yet: whether the wallet is caught up says when it
// gets one, so the overview is read while it shows.
function PausedWithoutEnd() {
  const overview = useLoad(() => client.overview(), 3000);
  return <PausedLine pausedUntil={null} caughtUp={walletCaughtUp(overview.data)} />;
}

function PausedLine({ pausedUntil, caughtUp }: { pausedUntil: number | null; caughtUp: boolean | null }) {
  const { t, code } = useTexts();
  const end = pauseEndKey(pausedUntil, Math.floor(Date.now() / 1000), caughtUp);
  return (
    <p className="note warn" role="status" data-testid="sending-paused">
      {t("settings.spending.paused")} {t(end.key, end.time !== undefined ? { 1: fullTime(end.time, code) } : {})} {t("settings.spending.pausedWhy")}
    </p>
  );
}

function SpendingPanel() {
  const { t, code } = useTexts();
  const info = useLoad(() => client.safetyInfo());
  const { dollars, slvb, dollarsLeft, slvbLeft } = limitFigures(code);
  return (
    <section className="card">
      <h2>{t("settings.spending.title")}</h2>
      <p>{t("settings.spending.intro")}</p>
      <Loading load={info}>
        {(s) => (
          <>
            <SendingPaused info={s} />
            <LimitCard
              name="dollars"
              title={t("settings.limits.dollarsTitle")}
              note={t("settings.limits.dollarsNote")}
              kind={DOLLAR_LIMITS}
              amount={dollars}
              left={dollarsLeft}
              view={s.usd}
              change={(d, l, p) => client.changeUsdSafety(d, l, p)}
              cancel={() => client.cancelUsdSafetyChange()}
              reload={info.refresh}
            />
            <PricesCard on={s.usd.price_feed} offAt={s.usd.price_feed_off_at} reload={info.refresh} />
            <LimitCard
              name="slvb"
              title={t("settings.limits.slvbTitle")}
              note={t("settings.limits.slvbNote")}
              kind={SLVB_LIMITS}
              amount={slvb}
              left={slvbLeft}
              view={s}
              change={(d, l, p) => client.changeSafety(d, l, p)}
              cancel={() => client.cancelSafetyChange()}
              reload={info.refresh}
            />
          </>
        )}
      </Loading>
    </section>
  );
}

interface LimitView {
  daily_limit: Limit;
  large_send: Limit;
  left_today: string | null;
  pending: PendingSafetyChange | null;
}

function LimitCard({
  name,
  title,
  note,
  kind,
  amount,
  left,
  view,
  change,
  cancel,
  reload,
}: {
  name: string;
  title: string;
  note: string;
  kind: LimitKind;
  amount(a: string): string;
  left(a: string): string;
  view: LimitView;
  change(daily: Limit, large: Limit, password: string | null): Promise<number | null>;
  cancel(): Promise<null>;
  reload(): void;
}) {
  const { t, code } = useTexts();
  // A choice the user made, or null while the select shows the value in force.
  const [daily, setDaily] = useState<string | null>(null);
  const [large, setLarge] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const action = useAction();

  const limitText = (l: Limit) => (l === null ? t("settings.limits.noLimit") : t("settings.limits.perDay", { 1: amount(l) }));
  const largeText = (l: Limit) => (l === null ? t("settings.limits.neverWait") : t("settings.limits.orMore", { 1: amount(l) }));
  const dailyChoices = limitChoices(kind.limits, view.daily_limit);
  const largeChoices = limitChoices(kind.large, view.large_send);
  const dailyShown = daily ?? selectedValue(dailyChoices, view.daily_limit);
  const largeShown = large ?? selectedValue(largeChoices, view.large_send);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    const typed = password;
    setPassword("");
    setMessage(null);
    const hadPending = view.pending !== null;
    const reply = await action.run(() => change(limitFromValue(dailyShown), limitFromValue(largeShown), typed === "" ? null : typed));
    if (reply === undefined) return;
    const key = limitSavedKey(reply, hadPending);
    setMessage(reply === null ? t(key) : t(key, { 1: fullTime(reply, code) }));
    setDaily(null);
    setLarge(null);
    reload();
  };

  const undo = async () => {
    setMessage(null);
    const done = await action.run(async () => {
      await cancel();
      return true;
    });
    if (!done) return;
    setMessage(t("settings.limits.cancelled"));
    reload();
  };

  const option = (l: Limit, text: (l: Limit) => string, recommended: Limit) => (
    <option key={limitValue(l)} value={limitValue(l)}>
      {text(l)}
      {sameLimit(l, recommended) ? t("settings.limits.recommended") : ""}
    </option>
  );

  return (
    <form className="limit-kind" data-kind={name} onSubmit={save} aria-label={title}>
      <h3>{title}</h3>
      <p>
        {t("settings.limits.sendingLimitLabel")} <strong>{limitText(view.daily_limit)}</strong>
        {view.daily_limit !== null && view.left_today !== null && <> · {t("settings.limits.leftNow", { 1: left(view.left_today) })}</>}
      </p>
      <p>
        {t("settings.limits.largeWaitLabel")} <strong>{largeText(view.large_send)}</strong>
      </p>
      {view.pending && (
        <div className="note warn" role="status">
          <p>
            {t("settings.limits.pending", {
              1: fullTime(view.pending.effective_at, code),
              2: limitText(view.pending.daily_limit),
              3: largeText(view.pending.large_send),
            })}
          </p>
          <p>{t("settings.limits.notYou")}</p>
          <button type="button" onClick={undo} disabled={action.busy}>
            {t("settings.limits.cancelChange")}
          </button>
        </div>
      )}
      <label className="field">
        {t("settings.limits.sendingLimit")}
        <select value={dailyShown} onChange={(e) => setDaily(e.target.value)}>
          {dailyChoices.map((l) => option(l, limitText, kind.recommendedLimit))}
        </select>
      </label>
      <label className="field">
        {t("settings.limits.countsAsLarge")}
        <select value={largeShown} onChange={(e) => setLarge(e.target.value)}>
          {largeChoices.map((l) => option(l, largeText, kind.recommendedLarge))}
        </select>
      </label>
      <label className="field">
        {t("settings.password")}
        <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        <span className="hint">{t("settings.limits.passwordHint")}</span>
      </label>
      <p className="hint">{note}</p>
      <ErrorLine text={action.error} />
      {message && (
        <p className="ok" role="status">
          {message}
        </p>
      )}
      <button type="submit" className="primary" disabled={action.busy}>
        {t("settings.save")}
      </button>
    </form>
  );
}

function PricesCard({ on, offAt, reload }: { on: boolean; offAt: number | null; reload(): void }) {
  const { t, code } = useTexts();
  const [password, setPassword] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const action = useAction();
  const set = async (wanted: boolean) => {
    const typed = password;
    setPassword("");
    setMessage(null);
    // An empty box sends no password, so the program asks for one.
    const reply = await action.run(() => client.setPriceFeed(wanted, wanted || typed === "" ? null : typed));
    if (reply === undefined) return;
    const key = priceFeedSavedKey(wanted, reply);
    setMessage(reply === null ? t(key) : t(key, { 1: fullTime(reply, code) }));
    reload();
  };
  return (
    <div className="prices">
      <h3>{t("settings.prices.title")}</h3>
      <p>{on ? t("settings.prices.fetched") : t("settings.prices.notFetched")}</p>
      <p className="hint">{t("settings.prices.offTakesTime")}</p>
      {on && offAt !== null ? (
        <div className="note warn">
          <p>{t("settings.prices.stopsOn", { 1: fullTime(offAt, code) })}</p>
          <p>{t("settings.prices.notYou")}</p>
          <button type="button" onClick={() => void set(true)} disabled={action.busy}>
            {t("settings.prices.keepFetching")}
          </button>
        </div>
      ) : on ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void set(false);
          }}
        >
          <label className="field">
            {t("settings.password")}
            <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
          <button type="submit" disabled={action.busy}>
            {t("settings.prices.stop")}
          </button>
        </form>
      ) : (
        <button type="button" onClick={() => void set(true)} disabled={action.busy}>
          {t("settings.prices.fetchAgain")}
        </button>
      )}
      <ErrorLine text={action.error} />
      {message && (
        <p className="ok" role="status">
          {message}
        </p>
      )}
    </div>
  );
}

// ---- Display and notifications ----

function DisplayPanel({ prefs, changePreferences }: { prefs: Preferences; changePreferences: ChangePreferences }) {
  const { t } = useTexts();
  const [error, setError] = useState<string | null>(null);
  const change = (p: Preferences) => {
    setError(null);
    changePreferences(p, setError);
  };
  const sizes: Array<[TextSize, string]> = [
    ["normal", "setup.preferences.sizeNormal"],
    ["large", "setup.preferences.sizeLarge"],
    ["larger", "setup.preferences.sizeLarger"],
  ];
  const themes: Array<[Theme, string]> = [
    ["system", "settings.display.themeSystem"],
    ["light", "settings.display.themeLight"],
    ["dark", "settings.display.themeDark"],
  ];
  return (
    <section className="card">
      <h2>{t("settings.display.title")}</h2>
      <LanguagePicker />
      <label className="check">
        <input type="checkbox" checked={prefs.advanced} onChange={(e) => change({ ...prefs, advanced: e.target.checked })} />
        {t("settings.display.advanced")}
      </label>
      <label className="field inline">
        {t("settings.display.textSize")}
        <select value={prefs.text_size} onChange={(e) => change({ ...prefs, text_size: e.target.value as TextSize })}>
          {sizes.map(([v, k]) => (
            <option key={v} value={v}>
              {t(k)}
            </option>
          ))}
        </select>
      </label>
      <label className="check">
        <input type="checkbox" checked={prefs.high_contrast} onChange={(e) => change({ ...prefs, high_contrast: e.target.checked })} />
        {t("settings.display.highContrast")}
      </label>
      <label className="field inline">
        {t("settings.display.theme")}
        <select value={prefs.theme ?? "system"} onChange={(e) => change({ ...prefs, theme: e.target.value as Theme })}>
          {themes.map(([v, k]) => (
            <option key={v} value={v}>
              {t(k)}
            </option>
          ))}
        </select>
      </label>
      <ErrorLine text={error} />
    </section>
  );
}

function NotificationsPanel({ prefs, changePreferences }: { prefs: Preferences; changePreferences: ChangePreferences }) {
  const { t } = useTexts();
  const [error, setError] = useState<string | null>(null);
  const boxes: Array<["notify_received" | "notify_rewards" | "notify_amounts" | "notify_chat", string]> = [
    ["notify_received", "settings.notifications.received"],
    ["notify_rewards", "settings.notifications.rewards"],
    ["notify_amounts", "settings.notifications.amounts"],
    ["notify_chat", "settings.notifications.chat"],
  ];
  return (
    <section className="card">
      <h2>{t("settings.notifications.title")}</h2>
      <p>{t("settings.notifications.intro")}</p>
      {boxes.map(([field, key]) => (
        <label key={field} className="check">
          <input
            type="checkbox"
            checked={prefs[field]}
            onChange={(e) => {
              setError(null);
              changePreferences({ ...prefs, [field]: e.target.checked }, setError);
            }}
          />
          {t(key)}
        </label>
      ))}
      <label className="check">
        <input type="checkbox" checked disabled readOnly />
        {t("settings.notifications.security")}
      </label>
      <ErrorLine text={error} />
    </section>
  );
}

// ---- Chat ----

// The chat name and relays, once chat is set up on this computer. The
// relays are shown and changed in advanced mode (or while none are set);
// in simple mode their count stands for them.
function ChatPanel({ advanced }: { advanced: boolean }) {
  const { t } = useTexts();
  const load = useLoad(() => client.chatStatus());
  return (
    <section className="card">
      <h2>{t("settings.chat.title")}</h2>
      <Loading load={load}>
        {(status) =>
          !status.ready ? (
            <p>{t("settings.chat.notSetUp")}</p>
          ) : (
            <ChatSettings status={status} advanced={advanced} changed={load.refresh} />
          )
        }
      </Loading>
    </section>
  );
}

function ChatSettings({ status, advanced, changed }: { status: ChatStatus; advanced: boolean; changed(): void }) {
  const { t, code } = useTexts();
  const [name, setName] = useState(status.name);
  const [nameSaved, setNameSaved] = useState(false);
  const [boxes, setBoxes] = useState(() => relayBoxes(status.relays.length > 0 ? status.relays : status.project_relays));
  const [relaysSaved, setRelaysSaved] = useState(false);
  const saveName = useAction();
  const saveRelays = useAction();
  const submitName = async (e: FormEvent) => {
    e.preventDefault();
    setNameSaved(false);
    const r = await saveName.run(() => client.chatSetName(name.trim()));
    if (r !== undefined) {
      setName(name.trim());
      setNameSaved(true);
      changed();
    }
  };
  const submitRelays = async (e: FormEvent) => {
    e.preventDefault();
    setRelaysSaved(false);
    const r = await saveRelays.run(() => client.chatSetRelays(relaysToSend(boxes)));
    if (r !== undefined) {
      setRelaysSaved(true);
      changed();
    }
  };
  const line = relayLine(status.relays, status.project_relays);
  return (
    <>
      <form onSubmit={submitName}>
        <label className="field">
          {t("settings.chat.nameLabel")}
          <input
            autoComplete="off"
            value={name}
            onChange={(e) => {
              setNameSaved(false);
              setName(e.target.value);
            }}
          />
          <span className="hint">{t("settings.chat.nameHint")}</span>
        </label>
        <ErrorLine text={saveName.error} />
        {nameSaved && (
          <p className="ok" role="status">
            {t("settings.chat.nameSaved")}
          </p>
        )}
        <button type="submit" disabled={saveName.busy || name.trim() === "" || name.trim() === status.name}>
          {t("settings.chat.saveName")}
        </button>
      </form>
      {!advanced && status.relays.length > 0 ? (
        <>
          <p>{t(line.key, { 1: line.count })}</p>
          <p className="hint">{t("settings.chat.relaysAdvanced")}</p>
        </>
      ) : (
        <form onSubmit={submitRelays}>
          <h3>{t("settings.chat.relays")}</h3>
          <p className="hint">{t("chat.relaysExplained")}</p>
          <RelayBoxes boxes={boxes} setBoxes={(b) => { setRelaysSaved(false); setBoxes(b); }} project={status.project_relays} idPrefix="settings-relay" />
          <ErrorLine text={saveRelays.error} />
          {relaysSaved && (
            <p className="ok" role="status">
              {t("settings.chat.relaysSaved")}
            </p>
          )}
          <button type="submit" disabled={saveRelays.busy || relaysToSend(boxes).length === 0}>
            {t("settings.chat.saveRelays")}
          </button>
        </form>
      )}
      <p className="hint">
        {status.backed_up === null ? t("settings.chat.backupPending") : t("settings.chat.backedUpAt", { 1: fullTime(status.backed_up, code) })}
      </p>
    </>
  );
}

// ---- Connection ----

function ConnectionPanel({ status, changePreferences }: { status: AppStatus; changePreferences: ChangePreferences }) {
  const { t } = useTexts();
  const advanced = status.preferences.advanced;
  const reach = useLoad(() => client.reachability());
  const overview = useLoad(() => client.overview(), 5000);
  const running = status.mode === "light" ? "light" : "full";
  return (
    <section className="card">
      <h2>{t("settings.connection.title")}</h2>
      {advanced ? (
        <>
          <p>{t("settings.connection.runningNow", { mode: t(running === "light" ? "settings.connection.light" : "settings.connection.full") })}</p>
          <NodesNotFound overview={overview.data} />
          <SetOutside overview={overview.data} />
          <ReachabilityHelp reach={reach.data} />
          <ConnectionForm runningMode={running} connected={connectedNow(overview.data)} />
        </>
      ) : (
        <>
          <ConnectionLine overview={overview} />
          <NodesNotFound overview={overview.data} />
          <SetOutside overview={overview.data} />
          <ReachabilityHelp reach={reach.data} />
          <p>
            {t("settings.connection.turnOnAdvanced")}{" "}
            <button type="button" className="link" onClick={() => changePreferences({ ...status.preferences, advanced: true })}>
              {t("settings.turnOnAdvanced")}
            </button>
          </p>
        </>
      )}
    </section>
  );
}

function ConnectionLine({ overview }: { overview: { data?: Overview; error: string | null } }) {
  const { t } = useTexts();
  const o = overview.data ?? null;
  const key = connectionLineKey(o);
  const count = o ? t("settings.connection.connectedTo", { 1: o.peers }) : "";
  return (
    <>
      <p className="connection-line" data-testid="connection-line">
        {t(key, { 1: count })}
      </p>
      <ErrorLine text={overview.error} />
    </>
  );
}

// Shown only when the node takes connections and peers can't reach it; a
// failed reachability check shows nothing.
export function ReachabilityHelp({ reach }: { reach: Reachability | undefined }) {
  const { t } = useTexts();
  const [added, setAdded] = useState(false);
  const action = useAction();
  if (!reach || !reach.accepting || reach.reachable !== false) return null;
  const port = reach.port;
  const allow = async () => {
    const ok = await action.run(() => client.allowThroughFirewall());
    if (ok) setAdded(true);
  };
  return (
    <div className="note warn reachability">
      <h3>{t("tools.connection.reachTitle")}</h3>
      <p>{t("tools.connection.reachBody")}</p>
      {reach.firewall_rule !== null ? (
        <>
          {reach.firewall_rule || added ? (
            <p className="ok">{t("tools.connection.firewallDone")}</p>
          ) : (
            <>
              <button type="button" onClick={allow} disabled={action.busy}>
                {t("tools.connection.firewallAllow")}
              </button>
              <p className="hint">{t("tools.connection.firewallAllowNote", { 1: port })}</p>
              <ErrorLine text={action.error} />
            </>
          )}
          <p>{t("tools.connection.privateHow")}</p>
          <p>{t("tools.connection.routerHow", { 1: port })}</p>
          <p>{t("tools.connection.manualHow", { 1: port })}</p>
        </>
      ) : (
        <p>{t("tools.connection.otherSystemsHow", { 1: port })}</p>
      )}
    </div>
  );
}
// The configured nodes whose names the last look-up found nothing for.
function NodesNotFound({ overview }: { overview: Overview | undefined }) {
  const { t } = useTexts();
  const names = overview?.unresolved_nodes ?? [];
  if (names.length === 0) return null;
  return (
    <p className="hint warn" data-testid="nodes-not-found">
      {t("settings.connection.notFound", { 1: names.length, 2: names.join(", ") })}
    </p>
  );
}

// The nodes kept connected because the program was started with them
// (SOLVENBY_CONNECT), apart from the list saved here.
function SetOutside({ overview }: { overview: Overview | undefined }) {
  const { t } = useTexts();
  const nodes = overview?.outside_nodes ?? [];
  if (nodes.length === 0) return null;
  return (
    <p className="hint" data-testid="set-outside">
      {t("settings.connection.setOutside", { 1: nodes.length, 2: nodes.join(", ") })}
    </p>
  );
}

interface Draft {
  mode: Mode;
  nodes: string;
  accept_connections: boolean;
  upnp_off: boolean;
  count_in_stats: boolean;
}

function draftOf(s: ConnectionSettings): Draft {
  return { ...s, nodes: s.nodes.join("\n") };
}

function settingsOf(d: Draft): ConnectionSettings {
  return { mode: d.mode, nodes: nodeList(d.nodes), accept_connections: d.accept_connections, upnp_off: d.upnp_off, count_in_stats: d.count_in_stats };
}

function sameSettings(a: ConnectionSettings, b: ConnectionSettings): boolean {
  return (
    a.mode === b.mode &&
    a.accept_connections === b.accept_connections &&
    a.upnp_off === b.upnp_off &&
    a.count_in_stats === b.count_in_stats &&
    a.nodes.length === b.nodes.length &&
    a.nodes.every((n, i) => n === b.nodes[i])
  );
}

// The connection form (also the wizard's connection choice): the saved
// settings load once; the user's edits stay while anything else loads.
// Before a wallet exists there is none to lock when the app restarts.
// `connected`: the wallet has a node to talk to (a peer, or one set outside
// the program), so an empty list asks for nothing.
export function ConnectionForm({
  runningMode,
  restart = true,
  walletExists = true,
  connected = false,
}: {
  runningMode: "light" | "full";
  restart?: boolean;
  walletExists?: boolean;
  connected?: boolean;
}) {
  const { t } = useTexts();
  const load = useLoad(() => client.connectionSettings());
  const seeds = useLoad(() => client.seedNodes());
  const [saved, setSaved] = useState<ConnectionSettings | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const action = useAction();
  const restarter = useAction();

  useEffect(() => {
    if (load.data && saved === null) {
      setSaved(load.data);
      setDraft(draftOf(load.data));
    }
  }, [load.data, saved]);

  if (!draft || !saved) return <Loading load={load}>{() => null}</Loading>;

  const edited = settingsOf(draft);
  const unsaved = !sameSettings(edited, saved);
  const set = (patch: Partial<Draft>) => {
    setMessage(null);
    setDraft({ ...draft, ...patch });
  };
  const save = async (e: FormEvent) => {
    e.preventDefault();
    setMessage(null);
    const reply = await action.run(() => client.setConnectionSettings(edited));
    if (!reply) return;
    setSaved(reply);
    setDraft(draftOf(reply));
    setMessage(`${t("tools.connection.saved")} ${t(savedConnectionKey(reply.mode, runningMode))}${walletExists ? t("tools.connection.lockedFirstSuffix") : ""}`);
  };
  const seedList = seeds.data ?? [];

  return (
    <form className="connection-form" onSubmit={save}>
      <fieldset>
        <legend>{t("tools.connection.legend")}</legend>
        <label className="check">
          <input type="radio" name="mode" checked={draft.mode === "full"} onChange={() => set({ mode: "full" })} />
          {t("tools.connection.full")}
        </label>
        <label className="check">
          <input type="radio" name="mode" checked={draft.mode === "light"} onChange={() => set({ mode: "light" })} />
          {t("tools.connection.light")}
        </label>
        {draft.mode === "light" && (
          <div className="note warn">
            <p>{t("tools.connection.lightWarning")}</p>
            <p>{t("tools.connection.lightAwayNote")}</p>
          </div>
        )}
      </fieldset>
      <label className="field">
        {/* Named nodes are optional only beside built-in seed nodes: without
            them the note below asks for at least one. */}
        {t(draft.mode === "light" || (seeds.data && seedList.length === 0) ? "tools.connection.nodesToUse" : "tools.connection.nodesToConnect")}
        <textarea rows={4} spellCheck={false} value={draft.nodes} onChange={(e) => set({ nodes: e.target.value })} />
        <span className="hint">{t("tools.connection.nodesHint")}</span>
      </label>
      {seedList.length > 0 && <p className="hint">{t("tools.connection.seedsNote", { 1: seedList.join(", ") })}</p>}
      {seeds.data && seedList.length === 0 && edited.nodes.length === 0 && !connected && (
        <p className="hint warn">{t("tools.connection.noSeedsNote")}</p>
      )}
      {draft.mode === "light" && edited.nodes.length === 1 && <p className="hint warn">{t("tools.connection.oneNode")}</p>}
      {draft.mode === "full" && (
        <>
          <label className="check">
            <input type="checkbox" checked={draft.accept_connections} onChange={(e) => set({ accept_connections: e.target.checked })} />
            {t("tools.connection.helpNetwork")}
          </label>
          <p className="hint">{t("tools.connection.acceptNote")}</p>
          <label className="check">
            <input type="checkbox" checked={!draft.upnp_off} onChange={(e) => set({ upnp_off: !e.target.checked })} />
            {t("tools.connection.openPort")}
          </label>
          <p className="hint">{t("tools.connection.upnpNote")}</p>
          <label className="check">
            <input type="checkbox" checked={draft.count_in_stats} onChange={(e) => set({ count_in_stats: e.target.checked })} />
            {t("tools.connection.countStats")}
          </label>
          <p className="hint">{t("tools.connection.countStatsNote")}</p>
        </>
      )}
      <ErrorLine text={action.error} />
      {message && (
        <p className="ok" role="status">
          {message}
        </p>
      )}
      <div className="actions">
        <button type="submit" className="primary" disabled={action.busy}>
          {action.busy ? t("tools.connection.saving") : t("tools.connection.save")}
        </button>
        {restart && (
          <button type="button" disabled={unsaved || restarter.busy} onClick={() => void restarter.run(() => client.restartApp())}>
            {restarter.busy ? t("tools.connection.restarting") : t("tools.connection.restartNow")}
          </button>
        )}
      </div>
      {restart && unsaved && <p className="hint">{t("tools.connection.saveFirst")}</p>}
      <ErrorLine text={restarter.error} />
    </form>
  );
}

// ---- About & updates ----

const NETWORK_NAMES: Record<string, string> = {
  mainnet: "tools.updates.networkNames.mainnet",
  testnet: "tools.updates.networkNames.testnet",
  regtest: "tools.updates.networkNames.regtest",
};

// The update state, polled every 5 s; a command's reply shows at once and a
// poll that was already running when it came does not undo it.
function useUpdateStatus() {
  const { t, code } = useTexts();
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const fresh = useMemo(() => new Freshest(), []);
  useEffect(() => {
    let alive = true;
    const stop = fixedInterval(async () => {
      const ticket = fresh.started();
      try {
        const s = await client.updateStatus();
        if (alive && fresh.take(ticket)) {
          setStatus(s);
          setError(null);
        }
      } catch (e) {
        if (alive) setError(errorText(e, t("common.somethingWentWrong"), code));
      }
    }, 5000);
    return () => {
      alive = false;
      stop();
    };
  }, [fresh, t]);
  const replied = useCallback((s: UpdateStatus) => {
    if (fresh.take()) setStatus(s);
  }, [fresh]);
  return { status, error, replied };
}

function AboutPanel() {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const version = useLoad(() => client.appVersion());
  const updates = useUpdateStatus();
  const [confirming, setConfirming] = useState(false);
  const checker = useAction();
  const installer = useAction();
  const auto = useAction();
  const u = updates.status;
  const updateNow = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  // The question takes the focus when it opens; Escape or "Not now" closes
  // it (not while the install runs) and gives the focus back to "Update now".
  const closeQuestion = useCallback(() => {
    setConfirming(false);
    requestAnimationFrame(() => updateNow.current?.focus());
  }, []);
  const installing = installer.busy;
  useEffect(() => {
    if (!confirming) return;
    // "Not now", the safe answer, has the focus first.
    const buttons = dialog.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)");
    buttons?.[buttons.length - 1]?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !installing) closeQuestion();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [confirming, installing, closeQuestion]);

  const check = async () => {
    const reply = await checker.run(() => client.updateCheck());
    if (reply) updates.replied(reply);
  };
  const setAuto = async (on: boolean) => {
    const reply = await auto.run(() => client.setUpdateAutoCheck(on));
    if (reply) updates.replied(reply);
  };
  const install = async () => {
    await installer.run(() => client.updateInstall());
  };

  let state: string;
  if (!u) state = t("tools.updates.checkingBuild");
  else if (!u.configured) state = u.off_phrase ? say(u.off_phrase) : (u.off_reason ?? t("tools.updates.notSwitchedOn"));
  else if (u.downloaded && u.available) state = t("tools.updates.ready", { 1: u.available.version });
  else if (u.checking) state = t("tools.updates.checkingForNew");
  else {
    const last = lastCheckedText(u.last_checked, Math.floor(Date.now() / 1000));
    const value = last.key === "tools.updates.checkedOn" && last.value !== undefined ? fullTime(last.value, code) : last.value;
    state = t("tools.updates.upToDate", { 1: t(last.key, value === undefined ? {} : { 1: value }) });
  }
  const ready = !!u && u.downloaded && !!u.available;

  return (
    <section className="card about">
      <h2 id="updates">{t("tools.updates.heading")}</h2>
      {version.data ? (
        <p className="version-line">
          Solvenby {version.data.version} · {NETWORK_NAMES[version.data.network] ? t(NETWORK_NAMES[version.data.network]!) : version.data.network}
        </p>
      ) : (
        <Loading load={version}>{() => null}</Loading>
      )}
      <p className="update-state" role="status">
        {state}
      </p>
      {ready && u.available && confirming && (
        <div className="note confirm" role="dialog" aria-labelledby="update-confirm" ref={dialog}>
          <h3 id="update-confirm">{t("tools.updates.confirmTitle", { 1: u.available.version })}</h3>
          <p>{t("tools.updates.installNote")}</p>
          <ErrorLine text={installer.error} />
          <div className="actions">
            <button type="button" className="primary" disabled={installer.busy} onClick={() => void install()}>
              {installer.busy ? t("tools.updates.updating") : t("tools.updates.updateAndRestart")}
            </button>
            <button type="button" disabled={installer.busy} onClick={closeQuestion}>
              {t("tools.updates.notNow")}
            </button>
          </div>
        </div>
      )}
      <div className="actions">
        {ready && !confirming && (
          <button type="button" className="primary" ref={updateNow} onClick={() => setConfirming(true)}>
            {t("tools.updates.updateNow")}
          </button>
        )}
        <button
          type="button"
          disabled={!u || !u.configured || checker.busy}
          title={u && !u.configured ? t("tools.updates.notSwitchedOnTitle") : undefined}
          onClick={() => void check()}
        >
          {checker.busy ? t("tools.updates.checking") : t("tools.updates.checkNow")}
        </button>
      </div>
      <ErrorLine text={checker.error} />
      {u?.available?.notes && (
        <div className="release-notes">
          <h3>{t("tools.updates.whatsNew", { 1: u.available.version })}</h3>
          <p className="untrusted">{u.available.notes}</p>
        </div>
      )}
      {u?.problem && <p className="note warn">{u.problem_phrase ? say(u.problem_phrase) : u.problem}</p>}
      <label className="check">
        <input type="checkbox" checked={u?.auto_check ?? false} disabled={!u || !u.configured || auto.busy} onChange={(e) => void setAuto(e.target.checked)} />
        {t("tools.updates.autoCheck")}
      </label>
      <ErrorLine text={auto.error} />
      <ErrorLine text={updates.error} />
      <div className="update-notes">
        <p className="hint">{t("tools.updates.backgroundNote")}</p>
        <p className="hint">{t("tools.updates.onlyFromApp")}</p>
      </div>
    </section>
  );
}
