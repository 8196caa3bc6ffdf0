// The recovery-words quiz form: one box a word position asked for, the
// sentence of a failed check, the command's error line and the two buttons.
// The screen that shows it holds the answers and decides what a check does.
import type { FormEvent, ReactNode } from "react";
import { ErrorLine } from "./ui";

export type WordQuizProps = {
  // Lines above the boxes (a heading, an introduction).
  children?: ReactNode;
  className?: string;
  positions: readonly number[];
  answers: readonly string[];
  wordLabel(n: number): string;
  // "grid": the boxes side by side in a grid; "fields": one labelled field a line.
  layout: "grid" | "fields";
  // Boxes (by index) marked wrong; with none given no box is ever marked.
  wrong?: ReadonlySet<number>;
  // The failed check's sentence, and the id the marked boxes point at.
  noMatch: string | null;
  noMatchId?: string;
  error: string | null;
  back: { label: string; onClick(): void };
  checkLabel: string;
  checkDisabled: boolean;
  onAnswer(next: string[], changed: number): void;
  onSubmit(e: FormEvent): void;
};

export function WordQuiz(props: WordQuizProps) {
  const { positions, answers, wrong, noMatchId, layout } = props;
  const boxes = positions.map((n, i) => (
    <label key={n} className={layout === "grid" ? "word-box" : "field"}>
      {props.wordLabel(n)}
      <input
        autoComplete="off"
        spellCheck={false}
        value={answers[i] ?? ""}
        aria-invalid={wrong?.has(i) || undefined}
        aria-describedby={wrong?.has(i) ? noMatchId : undefined}
        onChange={(e) => {
          const next = [...answers];
          next[i] = e.target.value;
          props.onAnswer(next, i);
        }}
      />
    </label>
  ));
  return (
    <form className={props.className} onSubmit={props.onSubmit}>
      {props.children}
      {layout === "grid" ? <div className="word-boxes">{boxes}</div> : boxes}
      {props.noMatch !== null && (
        <p className="error" role="alert" id={noMatchId}>
          {props.noMatch}
        </p>
      )}
      <ErrorLine text={props.error} />
      <div className="actions">
        <button type="button" onClick={props.back.onClick}>
          {props.back.label}
        </button>
        <button type="submit" className="primary" disabled={props.checkDisabled}>
          {props.checkLabel}
        </button>
      </div>
    </form>
  );
}
