// The history file's reply in the page's words.
import type { CsvExport } from "../contract/types";
import type { Phrase } from "./frame";
import { phraseOr } from "../i18n/known";

// Each line of what the file left out: the program's phrase for it (a
// coin's name and its reason, a coin still being checked, payments that
// couldn't be read), else its sentence as it came.
export function leftOutLines(saved: Pick<CsvExport, "left_out" | "left_out_phrases">): Phrase[] {
  return saved.left_out.map((text, i) => ({ key: "soon.reports.notIncluded", values: { 1: phraseOr(saved.left_out_phrases[i], text) } }));
}
