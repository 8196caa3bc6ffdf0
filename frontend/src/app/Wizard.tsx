// The setup wizard: welcome, create, restore, unlock, the recovery-words
// check and the first choices. Passwords and words live only in the state of
// the screen that shows them.
import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import type { Preferences, TextSize } from "../contract/types";
import { LanguagePicker, useTexts } from "../i18n/I18n";
import { phraseText } from "../i18n/phrases";
import { lockedNote } from "../lib/swap";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import { cleanWord, firstUnknownWord, passwordProblem, pasteWords, resizeBoxes, typedWord, weakPassword, wrongAnswers } from "../lib/words";
import type { AppStatus } from "./records";
import { CoinMark, ErrorLine, useAction, useLoad } from "./ui";
import { WordQuiz } from "./WordQuiz";
import type { SetupStep } from "../lib/screens";

export function Welcome({ status, choose }: { status: AppStatus; choose(step: SetupStep): void }) {
  const { t } = useTexts();
  const [saved, setSaved] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    client
      .connectionSettings()
      .then((s) => alive && setSaved((s as { mode?: string } | null)?.mode ?? null))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, []);
  return (
    <section className="wizard-card welcome">
      <CoinMark size={120} />
      <h1>{t("setup.welcome.title")}</h1>
      <p className="tagline">{t("setup.welcome.tagline")}</p>
      <p>{t("setup.welcome.intro")}</p>
      <div className="actions column">
        <button type="button" className="primary" onClick={() => choose("create")}>
          {t("setup.welcome.create")}
        </button>
        <button type="button" onClick={() => choose("restore")}>
          {t("setup.welcome.haveWords")}
        </button>
        {status.family_available && (
          <button type="button" onClick={() => choose("people")}>
            {t("setup.welcome.withPeople")}
          </button>
        )}
      </div>
      <p className="hint">{t("setup.welcome.duration")}</p>
      <LanguagePicker />
      <p className="connection-line">
        {t(status.mode === "light" ? "setup.welcome.connectsLight" : "setup.welcome.connectsFull")}{" "}
        {saved && saved !== status.mode && (
          <strong>{t(saved === "light" ? "setup.welcome.lightSaved" : "setup.welcome.fullSaved")}</strong>
        )}
      </p>
      <button type="button" className="link" onClick={() => choose("connection")}>
        {t("setup.welcome.changeConnection")}
      </button>
    </section>
  );
}

function PasswordPair({ password, again, setPassword, setAgain }: { password: string; again: string; setPassword(v: string): void; setAgain(v: string): void }) {
  const { t } = useTexts();
  const id = useId();
  // The length complaint belongs to the first box: it shows once that box
  // is left or the second one is being typed in; the mismatch belongs to
  // the second box.
  const [left, setLeft] = useState(false);
  const problem = password || again ? passwordProblem(password, again) : null;
  const short = problem === "common.passwordTooShort" && password !== "" && (left || again !== "");
  const differ = problem === "common.passwordsDiffer" && again !== "";
  // Told beside the rule, never instead of it: a weak password is allowed.
  const weak = !short && [...password].length >= 8 && weakPassword(password);
  return (
    <>
      <label className="field">
        {t("setup.password.choose")}
        <input
          type="password"
          autoComplete="new-password"
          value={password}
          aria-invalid={short || undefined}
          aria-describedby={short ? `${id}-short` : weak ? `${id}-weak` : undefined}
          onChange={(e) => setPassword(e.target.value)}
          onBlur={() => setLeft(true)}
        />
        <span className="hint">{t("setup.password.chooseHint")}</span>
        {short && (
          <span className="hint warn" id={`${id}-short`}>
            {t("common.passwordTooShort")}
          </span>
        )}
        {weak && (
          <span className="hint warn" id={`${id}-weak`} role="status">
            {t("setup.password.weak")}
          </span>
        )}
      </label>
      <label className="field">
        {t("setup.password.repeat")}
        <input
          type="password"
          autoComplete="new-password"
          value={again}
          aria-invalid={differ || undefined}
          aria-describedby={differ ? `${id}-differ` : undefined}
          onChange={(e) => setAgain(e.target.value)}
        />
        {differ && (
          <span className="hint warn" id={`${id}-differ`}>
            {t("common.passwordsDiffer")}
          </span>
        )}
      </label>
    </>
  );
}

export function Create({ back, done }: { back(): void; done(): void }) {
  const { t } = useTexts();
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const action = useAction();
  const ok = passwordProblem(password, again) === null;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ok || action.busy) return;
    const r = await action.run(() => client.createWallet(password));
    if (r !== undefined) done();
  };
  return (
    <form className="wizard-card" onSubmit={submit}>
      <h1>{t("setup.create.title")}</h1>
      <PasswordPair password={password} again={again} setPassword={setPassword} setAgain={setAgain} />
      <p className="note">{t("setup.create.forgetNote")}</p>
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={back}>
          {t("common.back")}
        </button>
        <button type="submit" className="primary" disabled={!ok || action.busy}>
          {action.busy ? t("setup.create.creating") : t("setup.create.submit")}
        </button>
      </div>
    </form>
  );
}

export function Restore({ back, done, handedWords }: { back(): void; done(): void; handedWords: string[] | null }) {
  const { t } = useTexts();
  const [boxes, setBoxes] = useState<string[]>(() => (handedWords && (handedWords.length === 24 || handedWords.length === 12) ? [...handedWords] : resizeBoxes([], 12)));
  const [wordList, setWordList] = useState<Set<string> | null>(null);
  const [marked, setMarked] = useState<number | null>(null);
  const [note, setNote] = useState<string | null>(null);
  // Words handed from family recovery are checked already: the password step shows.
  const [checked, setChecked] = useState(handedWords !== null);
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const action = useAction();
  useEffect(() => {
    let alive = true;
    client
      .recoveryWordList()
      .then((list) => alive && Array.isArray(list) && setWordList(new Set(list as string[])))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, []);
  const phrase = boxes.join(" ");
  if (checked) {
    const ok = passwordProblem(password, again) === null;
    const submit = async (e: FormEvent) => {
      e.preventDefault();
      if (!ok || action.busy) return;
      const r = await action.run(() => client.restoreWallet(phrase, password));
      if (r !== undefined) done();
    };
    return (
      <form className="wizard-card" onSubmit={submit}>
        <h1>{t("setup.restore.passwordTitle")}</h1>
        <p>{t("setup.restore.wordsCorrect")}</p>
        <PasswordPair password={password} again={again} setPassword={setPassword} setAgain={setAgain} />
        <p className="note">{t("setup.restore.bitcoinTakesTime")}</p>
        <ErrorLine text={action.error} />
        <div className="actions">
          <button type="button" onClick={() => (handedWords ? back() : setChecked(false))}>
            {t("common.back")}
          </button>
          <button type="submit" className="primary" disabled={!ok || action.busy}>
            {action.busy ? t("setup.restore.restoring") : t("setup.restore.submit")}
          </button>
        </div>
      </form>
    );
  }
  const unknown = marked !== null ? boxes[marked - 1] : null;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const bad = firstUnknownWord(boxes, wordList);
    if (bad) {
      setMarked(bad[0]);
      return;
    }
    setMarked(null);
    const r = await action.run(() => client.checkRecoveryWords(phrase));
    if (r !== undefined) setChecked(true);
  };
  return (
    <form className="wizard-card" onSubmit={submit}>
      <h1>{t("setup.restore.title")}</h1>
      <p>{t("setup.restore.intro")}</p>
      <label className="field inline">
        {t("setup.restore.howMany")}{" "}
        <select value={boxes.length} onChange={(e) => setBoxes(resizeBoxes(boxes, Number(e.target.value)))}>
          {[12, 24].map((n) => (
            <option key={n} value={n}>
              {t("setup.restore.wordCount", { 1: n })}
            </option>
          ))}
        </select>
      </label>
      <fieldset className="word-boxes">
        <legend>{t("setup.restore.wordsLabel")}</legend>
        {boxes.map((w, i) => (
          <label key={i} className="word-box">
            <span>{i + 1}</span>
            <input
              aria-label={t("setup.restore.wordN", { 1: i + 1 })}
              aria-invalid={marked === i + 1 || undefined}
              autoComplete="off"
              spellCheck={false}
              value={w}
              onChange={(e) => {
                setMarked(null);
                const spread = pasteWords(boxes, i, e.target.value);
                if (spread) {
                  setBoxes(spread.boxes);
                  setNote(spread.dropped > 0 ? t("setup.restore.didNotFit", { 1: spread.dropped }) : null);
                  return;
                }
                const typed = typedWord(e.target.value);
                const next = [...boxes];
                next[i] = typed.word;
                setBoxes(next);
                if (typed.done && i + 1 < boxes.length) {
                  e.target.closest("fieldset")?.querySelectorAll("input")[i + 1]?.focus();
                }
              }}
              onPaste={(e) => {
                const pasted = pasteWords(boxes, i, e.clipboardData.getData("text"));
                if (!pasted) return;
                e.preventDefault();
                setBoxes(pasted.boxes);
                setNote(pasted.dropped > 0 ? t("setup.restore.didNotFit", { 1: pasted.dropped }) : null);
              }}
            />
          </label>
        ))}
      </fieldset>
      {note && <p className="hint warn">{note}</p>}
      {marked !== null && (
        <p className="error" role="alert">
          {t("setup.restore.unknownWord", { 1: marked, 2: unknown ?? "" })}
        </p>
      )}
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={back}>
          {t("common.back")}
        </button>
        <button type="submit" className="primary" disabled={boxes.some((w) => w === "") || action.busy}>
          {t("setup.restore.continue")}
        </button>
      </div>
    </form>
  );
}

// How often the lock screen reads whether a swap is open.
const HOLD_POLL_MS = 5000;

export function Unlock({ done }: { done(): void }) {
  const { t, code } = useTexts();
  // An open swap acts on the user's coins by its deadlines, and only an
  // unlocked wallet can act on it.
  const hold = useLoad(() => client.swapHold(), HOLD_POLL_MS);
  const swapNote = lockedNote(hold.data, (at) => fullTime(at, code));
  const [password, setPassword] = useState("");
  const action = useAction();
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => box.current?.focus(), []);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (action.busy || password === "") return;
    const r = await action.run(() => client.unlock(password));
    if (r !== undefined) {
      setPassword("");
      done();
    } else {
      // Refused: the password stays chosen in its box, so the next try is
      // typed straight over it.
      box.current?.focus();
      box.current?.select();
    }
  };
  return (
    <form className="wizard-card" onSubmit={submit}>
      <CoinMark size={120} />
      <h1>{t("setup.unlock.title")}</h1>
      {swapNote && (
        <p className="warn" role="status">
          {phraseText(swapNote, code)}
        </p>
      )}
      <label className="field">
        {t("setup.unlock.password")}
        <input
          ref={box}
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={(e) => {
            setPassword(e.target.value);
            action.setError(null);
          }}
        />
      </label>
      <ErrorLine text={action.error} />
      <button type="submit" className="primary" disabled={action.busy || password === ""}>
        {action.busy ? t("setup.unlock.opening") : t("setup.unlock.submit")}
      </button>
      {/* The way back in without the password. A wallet can't be restored
          over one that is here, so the words are used where it isn't. */}
      <p className="hint">{t("setup.unlock.forgot", { 1: t("setup.welcome.haveWords") })}</p>
    </form>
  );
}

// Shows the words, then asks for some of them by position.
export function BackupCheck({ done }: { done(): void }) {
  const { t } = useTexts();
  const [words, setWords] = useState<string[] | null>(null);
  const [quiz, setQuiz] = useState<number[] | null>(null);
  const [answers, setAnswers] = useState<string[]>([]);
  const [wrote, setWrote] = useState(false);
  const [noMatch, setNoMatch] = useState(false);
  // The quiz boxes (by index) marked wrong after a failed check.
  const [wrong, setWrong] = useState<ReadonlySet<number>>(new Set());
  const load = useAction();
  const check = useAction();
  useEffect(() => {
    void load.run(async () => setWords((await client.backupWords()) as string[]));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  if (quiz) {
    const submit = async (e: FormEvent) => {
      e.preventDefault();
      const ok = await check.run(() => client.confirmBackup(answers.map(cleanWord)));
      if (ok === true) done();
      else if (ok === false) {
        setNoMatch(true);
        setWrong(wrongAnswers(words, quiz, answers));
      }
    };
    return (
      <WordQuiz
        className="wizard-card"
        layout="fields"
        positions={quiz}
        answers={answers}
        wordLabel={(n) => t("setup.backup.wordNumber", { 1: n })}
        wrong={wrong}
        noMatch={noMatch ? t("setup.backup.noMatch") : null}
        noMatchId="backup-no-match"
        error={check.error}
        back={{
          label: t("setup.backup.showAgain"),
          onClick: () => {
            setQuiz(null);
            setAnswers([]);
            setWrote(false);
            setNoMatch(false);
            setWrong(new Set());
          },
        }}
        checkLabel={t("setup.backup.check")}
        checkDisabled={check.busy || answers.filter((a) => a.trim()).length < quiz.length}
        onAnswer={(next, i) => {
          setAnswers(next);
          setNoMatch(false);
          if (wrong.has(i)) {
            const still = new Set(wrong);
            still.delete(i);
            setWrong(still);
          }
        }}
        onSubmit={submit}
      >
        <h1>{t("setup.backup.checkTitle")}</h1>
        <p>{t("setup.backup.checkIntro")}</p>
      </WordQuiz>
    );
  }
  const next = async () => {
    const positions = await check.run(async () => (await client.backupQuiz()) as number[]);
    if (positions) {
      setAnswers(positions.map(() => ""));
      setQuiz(positions);
    }
  };
  return (
    <section className="wizard-card">
      <h1>{t("setup.backup.title")}</h1>
      <p>{t("setup.backup.onlyWay")}</p>
      <p>{t("setup.backup.howToKeep")}</p>
      <p className="note">{t("setup.backup.neverType")}</p>
      <ErrorLine text={load.error} />
      {words && (
        <ol className="words" aria-label={t("setup.backup.wordsLabel")}>
          {words.map((w, i) => (
            <li key={i}>{w}</li>
          ))}
        </ol>
      )}
      <label className="check">
        <input type="checkbox" checked={wrote} onChange={(e) => setWrote(e.target.checked)} />
        {words ? t("setup.backup.wroteAll", { 1: words.length }) : t("setup.backup.wroteAllUnknown")}
      </label>
      <ErrorLine text={check.error} />
      <button type="button" className="primary" disabled={!wrote || check.busy} onClick={next}>
        {t("setup.backup.continue")}
      </button>
    </section>
  );
}

export function FirstChoices({ status, done }: { status: AppStatus; done(): void }) {
  const { t } = useTexts();
  const [advanced, setAdvanced] = useState(status.preferences.advanced);
  const [size, setSize] = useState<TextSize>(status.preferences.text_size);
  const [contrast, setContrast] = useState(status.preferences.high_contrast);
  const action = useAction();
  const finish = async () => {
    const prefs: Preferences = { ...status.preferences, advanced, text_size: size, high_contrast: contrast, chosen: true };
    const r = await action.run(() => client.setPreferences(prefs));
    if (r !== undefined) done();
  };
  const sizes: Array<[TextSize, string]> = [
    ["normal", "setup.preferences.sizeNormal"],
    ["large", "setup.preferences.sizeLarge"],
    ["larger", "setup.preferences.sizeLarger"],
  ];
  return (
    <section className="wizard-card">
      <h1>{t("setup.preferences.title")}</h1>
      <fieldset>
        <legend>{t("setup.preferences.howMuch")}</legend>
        <label className="check">
          <input type="radio" name="mode" checked={!advanced} onChange={() => setAdvanced(false)} />
          {t("setup.preferences.simple")}
        </label>
        <label className="check">
          <input type="radio" name="mode" checked={advanced} onChange={() => setAdvanced(true)} />
          {t("setup.preferences.advanced")}
        </label>
      </fieldset>
      <fieldset>
        <legend>{t("setup.preferences.textSize")}</legend>
        {sizes.map(([value, key]) => (
          <label key={value} className="check">
            <input type="radio" name="size" checked={size === value} onChange={() => setSize(value)} />
            {t(key)}
          </label>
        ))}
      </fieldset>
      <label className="check">
        <input type="checkbox" checked={contrast} onChange={(e) => setContrast(e.target.checked)} />
        {t("setup.preferences.highContrast")}
      </label>
      <p className="note">{t("setup.preferences.comingLater")}</p>
      <p className="hint">{t("setup.preferences.changeLater")}</p>
      <ErrorLine text={action.error} />
      <button type="button" className="primary" disabled={action.busy} onClick={finish}>
        {t("setup.preferences.finish")}
      </button>
    </section>
  );
}
