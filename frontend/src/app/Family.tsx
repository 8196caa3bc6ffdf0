// Family recovery: the card in Settings (the pieces made, their holders and
// files, making new pieces, practice) and the wizard's recovery from pieces.
// Passwords, pieces and rebuilt words live only in these screens' state.
import { useEffect, useState, type FormEvent } from "react";
import type { FamilyInfo } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { localDate } from "../lib/time";
import {
  cleanPiece,
  FAMILY_SPLITS,
  MAX_RECOVERY_PIECES,
  NAME_LIMIT,
  pieceHint,
  piecesProblem,
  resizeNames,
  type PiecesProblem,
} from "../lib/pieces";
import { client } from "../lib/transport";
import { ErrorLine, Loading, useAction, useLoad } from "./ui";

// The piece word list, or null when it could not be fetched (no word check).
function usePieceWords(): ReadonlySet<string> | null {
  const [list, setList] = useState<ReadonlySet<string> | null>(null);
  useEffect(() => {
    let alive = true;
    client
      .pieceWordList()
      .then((words) => alive && Array.isArray(words) && setList(new Set(words)))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, []);
  return list;
}

// One piece box (three lines) with its hint.
function PieceBox({ n, value, list, change }: { n: number; value: string; list: ReadonlySet<string> | null; change(v: string): void }) {
  const { t } = useTexts();
  const hint = pieceHint(value, list);
  const id = `piece-hint-${n}`;
  return (
    <label className="field piece">
      {t("setup.family.pieceN", { 1: n })}
      <textarea
        rows={3}
        autoComplete="off"
        spellCheck={false}
        value={value}
        aria-invalid={hint.kind === "unknown" || undefined}
        aria-describedby={id}
        onChange={(e) => change(e.target.value)}
      />
      <span id={id} className={hint.kind === "unknown" ? "hint warn" : "hint"}>
        {hint.kind === "empty"
          ? t("setup.family.pieceEmpty")
          : hint.kind === "unknown"
            ? t("setup.family.pieceUnknownWord", { 1: hint.word })
            : t("setup.family.pieceWordCount", { 1: hint.count })}
      </span>
    </label>
  );
}

// What stops the typed pieces from being combined, naming the piece.
function ProblemLine({ problem }: { problem: PiecesProblem | null }) {
  const { t } = useTexts();
  if (!problem) return null;
  const text =
    problem.kind === "unknown"
      ? t("setup.family.problemUnknownWord", { 1: problem.piece, 2: problem.word })
      : problem.kind === "count"
        ? t("setup.family.problemWordCount", { 1: problem.piece, 2: problem.count })
        : problem.kind === "checksum"
          ? t("setup.family.problemChecksum", { 1: problem.piece })
          : t("setup.family.problemSamePiece", { 1: problem.piece, 2: problem.first });
  return <ErrorLine text={text} />;
}

type View = "view" | "make" | "practice";

export function FamilyCard() {
  const { t } = useTexts();
  const load = useLoad(() => client.familyInfo());
  const [view, setView] = useState<View>("view");
  const [savedNote, setSavedNote] = useState(false);
  return (
    <section className="card family" aria-labelledby="family-title">
      <h2 id="family-title">{t("setup.family.title")}</h2>
      <p>{t("setup.family.intro")}</p>
      <p className="note">{t("setup.family.testOnly")}</p>
      <Loading load={load}>
        {(info: FamilyInfo | null) =>
          view === "make" ? (
            <MakePieces
              replacing={info !== null}
              back={() => setView("view")}
              made={() => {
                setView("view");
                setSavedNote(true);
                load.refresh();
              }}
            />
          ) : view === "practice" && info ? (
            <Practice threshold={info.threshold} done={() => setView("view")} />
          ) : (
            <FamilyView
              info={info}
              savedNote={savedNote}
              reload={load.refresh}
              make={() => {
                setSavedNote(false);
                setView("make");
              }}
              practice={() => {
                setSavedNote(false);
                setView("practice");
              }}
            />
          )
        }
      </Loading>
    </section>
  );
}

function FamilyView({ info, savedNote, reload, make, practice }: { info: FamilyInfo | null; savedNote: boolean; reload(): void; make(): void; practice(): void }) {
  const { t, el, code } = useTexts();
  const tick = useAction();
  const remove = useAction();
  const [deleted, setDeleted] = useState<number | null>(null);
  // A tick shows at once and stays until the record shows it (a reload that
  // started before it cannot untick it); a refusal puts the record's state
  // back. One holder's box waits for its own answer only.
  const [pending, setPending] = useState<ReadonlyMap<number, boolean>>(new Map());
  const [sending, setSending] = useState<ReadonlySet<number>>(new Set());
  useEffect(() => {
    if (!info) return;
    setPending((now) => new Map([...now].filter(([i, given]) => info.holders[i]?.given !== given)));
  }, [info]);
  const given = (i: number, recorded: boolean) => pending.get(i) ?? recorded;
  if (info === null)
    return (
      <button type="button" className="primary" onClick={make}>
        {t("setup.family.setUp")}
      </button>
    );
  return (
    <div className="family-view">
      {savedNote && (
        <p className="ok" role="status">
          {t("setup.family.pagesSaved")}
        </p>
      )}
      <p>
        {el("setup.family.madeOn", {
          people: <strong>{t("setup.family.anyOfPeople", { 1: info.threshold, 2: info.count })}</strong>,
          date: localDate(info.created_at, code),
        })}
      </p>
      <fieldset className="holders">
        <legend>{t("setup.family.holdersLabel")}</legend>
        {info.holders.map((h, i) => (
          <label key={i} className="check">
            <input
              type="checkbox"
              checked={given(i, h.given)}
              disabled={sending.has(i)}
              onChange={async (e) => {
                const want = e.target.checked;
                setPending((now) => new Map(now).set(i, want));
                setSending((now) => new Set(now).add(i));
                const done = await tick.run(() => client.markPieceGiven(i, want));
                setSending((now) => new Set([...now].filter((j) => j !== i)));
                if (done === undefined)
                  setPending((now) => {
                    const next = new Map(now);
                    next.delete(i);
                    return next;
                  });
                reload();
              }}
            />
            {t("setup.family.gaveTo", { 1: h.name })}
          </label>
        ))}
      </fieldset>
      <ErrorLine text={tick.error} />
      {info.holders.some((h, i) => !given(i, h.given)) && <p className="note">{t("setup.family.notAllGiven")}</p>}
      {info.files.length > 0 && (
        <div className="warn-block" role="note">
          <p>{t("setup.family.stillSaved")}</p>
          <ul>
            {info.files.map((f) => (
              <li key={f} className="mono">
                {f}
              </li>
            ))}
          </ul>
          <p>{t("setup.family.printThenDelete")}</p>
          <button
            type="button"
            disabled={remove.busy}
            onClick={async () => {
              const n = await remove.run(() => client.deleteFamilyFiles());
              if (n !== undefined) {
                setDeleted(n);
                reload();
              }
            }}
          >
            {t("setup.family.deleteFiles")}
          </button>
        </div>
      )}
      <ErrorLine text={remove.error} />
      {deleted !== null && (
        <p className="ok" role="status">
          {t("setup.family.deleted", { 1: deleted })}
        </p>
      )}
      <div className="actions">
        <button type="button" onClick={practice}>
          {t("setup.family.practice")}
        </button>
        <button type="button" onClick={make}>
          {t("setup.family.makeNew")}
        </button>
      </div>
    </div>
  );
}

function MakePieces({ replacing, back, made }: { replacing: boolean; back(): void; made(): void }) {
  const { t } = useTexts();
  const [split, setSplit] = useState(0);
  const [names, setNames] = useState<string[]>(() => resizeNames([], FAMILY_SPLITS[0]!.count));
  const [password, setPassword] = useState("");
  const action = useAction();
  const { threshold, count } = FAMILY_SPLITS[split]!;
  const ready = password !== "" && names.every((n) => n.trim() !== "") && !action.busy;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    const typed = password;
    // The password leaves the form after every try.
    setPassword("");
    const paths = await action.run(() => client.makeFamilyPieces(typed, threshold, count, names.map((n) => n.trim())));
    if (paths !== undefined) made();
  };
  return (
    <form className="make-pieces" onSubmit={submit}>
      <div className="warn-block" role="note">
        <p>
          <strong>{t("setup.family.beforeYouStart")}</strong>
        </p>
        <ul>
          <li>
            <strong>{t("setup.family.anyCanTake", { 1: threshold })}</strong> {t("setup.family.chooseWisely")}
          </li>
          <li>{t("setup.family.lostPiece")}</li>
          <li>{t("setup.family.oldPiecesStillWork", { 1: threshold })}</li>
        </ul>
        {replacing && <p>{t("setup.family.replacingNote")}</p>}
      </div>
      <fieldset>
        <legend>{t("setup.family.howManyPeople")}</legend>
        {FAMILY_SPLITS.map((s, i) => (
          <label key={s.key} className="check">
            <input
              type="radio"
              name="split"
              checked={split === i}
              onChange={() => {
                setSplit(i);
                setNames(resizeNames(names, s.count));
              }}
            />
            {t(s.key)}
          </label>
        ))}
      </fieldset>
      {names.map((n, i) => (
        <label key={i} className="field">
          {t("setup.family.personN", { 1: i + 1 })}
          <input
            value={n}
            maxLength={NAME_LIMIT}
            onChange={(e) => {
              const next = [...names];
              next[i] = e.target.value;
              setNames(next);
            }}
          />
          <span className="hint">{t("setup.family.personHint")}</span>
        </label>
      ))}
      <label className="field">
        {t("setup.family.yourPassword")}
        <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        <span className="hint">{t("setup.family.passwordHint")}</span>
      </label>
      <p>{t("setup.family.folderNext")}</p>
      <p className="warn">{t("setup.family.folderWarning")}</p>
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={back} disabled={action.busy}>
          {t("common.back")}
        </button>
        <button type="submit" className="primary" disabled={!ready}>
          {action.busy ? t("setup.family.saving") : t("setup.family.savePages")}
        </button>
      </div>
    </form>
  );
}

function Practice({ threshold, done }: { threshold: number; done(): void }) {
  const { t } = useTexts();
  const list = usePieceWords();
  const [pieces, setPieces] = useState<string[]>(() => Array.from({ length: threshold }, () => ""));
  const [result, setResult] = useState<boolean | null>(null);
  const [problem, setProblem] = useState<PiecesProblem | null>(null);
  const action = useAction();
  const check = async (e: FormEvent) => {
    e.preventDefault();
    if (pieces.some((p) => p.trim() === "") || action.busy) return;
    const found = piecesProblem(pieces, list);
    setProblem(found);
    if (found) return;
    const sent = pieces.map(cleanPiece);
    setPieces(pieces.map(() => ""));
    const ok = await action.run(() => client.practiceFamily(sent));
    setResult(ok === undefined ? null : ok);
  };
  return (
    <form className="practice" onSubmit={check}>
      <p>{t("setup.family.practiceIntro", { 1: threshold })}</p>
      {pieces.map((p, i) => (
        <PieceBox
          key={i}
          n={i + 1}
          value={p}
          list={list}
          change={(v) => {
            const next = [...pieces];
            next[i] = v;
            setPieces(next);
            setResult(null);
            setProblem(null);
          }}
        />
      ))}
      {result !== null && (
        <p className={result ? "ok" : "warn"} role="status">
          {result ? t("setup.family.practiceOk") : t("setup.family.practiceWrong")}
        </p>
      )}
      <ProblemLine problem={problem} />
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={done}>
          {t("setup.family.done")}
        </button>
        <button type="submit" className="primary" disabled={pieces.some((p) => p.trim() === "") || action.busy}>
          {action.busy ? t("setup.family.checking") : t("setup.family.check")}
        </button>
      </div>
    </form>
  );
}

// The wizard's "Recover with my people": pieces in, the rebuilt words shown
// once, then handed to the restore screen's password step.
export function RecoverWithPeople({ back, restore }: { back(): void; restore(words: string[]): void }) {
  const { t } = useTexts();
  const list = usePieceWords();
  const [pieces, setPieces] = useState<string[]>(["", ""]);
  const [words, setWords] = useState<string[] | null>(null);
  const [wrote, setWrote] = useState(false);
  const [problem, setProblem] = useState<PiecesProblem | null>(null);
  const action = useAction();
  const filled = pieces.filter((p) => p.trim() !== "");
  if (words)
    return (
      <section className="wizard-card">
        <h1>{t("setup.family.recoveredTitle")}</h1>
        <p>{t("setup.family.recoveredLead")}</p>
        <p>{t("setup.family.writeAgain")}</p>
        <ol className="words" aria-label={t("setup.family.wordsLabel")}>
          {words.map((w, i) => (
            <li key={i}>{w}</li>
          ))}
        </ol>
        <label className="check">
          <input type="checkbox" checked={wrote} onChange={(e) => setWrote(e.target.checked)} />
          {t("setup.family.wroteAll", { 1: words.length })}
        </label>
        <div className="actions">
          <button type="button" className="primary" disabled={!wrote} onClick={() => restore(words)}>
            {t("setup.family.continue")}
          </button>
        </div>
      </section>
    );
  const rebuild = async (e: FormEvent) => {
    e.preventDefault();
    if (filled.length < 2 || action.busy) return;
    const found = piecesProblem(pieces, list);
    setProblem(found);
    if (found) return;
    const r = await action.run(() => client.recoverFromFamily(filled.map(cleanPiece)));
    if (r !== undefined) {
      setPieces(["", ""]);
      setWords(r);
    }
  };
  return (
    <form className="wizard-card" onSubmit={rebuild}>
      <h1>{t("setup.family.recoverTitle")}</h1>
      <p>{t("setup.family.recoverIntro")}</p>
      {pieces.map((p, i) => (
        <PieceBox
          key={i}
          n={i + 1}
          value={p}
          list={list}
          change={(v) => {
            const next = [...pieces];
            next[i] = v;
            setPieces(next);
            setProblem(null);
          }}
        />
      ))}
      {pieces.length < MAX_RECOVERY_PIECES && (
        <button type="button" onClick={() => setPieces([...pieces, ""])}>
          {t("setup.family.addPiece")}
        </button>
      )}
      <ProblemLine problem={problem} />
      <ErrorLine text={action.error} />
      <div className="actions">
        <button type="button" onClick={back}>
          {t("common.back")}
        </button>
        <button type="submit" className="primary" disabled={filled.length < 2 || action.busy}>
          {action.busy ? t("setup.family.rebuilding") : t("setup.family.rebuild")}
        </button>
      </div>
    </form>
  );
}
