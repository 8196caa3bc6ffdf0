// Which keys the page's tables word, and a program's phrase the page can't
// word told by the English it came with: a newer program may send a key
// this page doesn't have, and the page then shows that English, never the
// bare key.
import type { Phrase } from "../lib/frame";
import { flatten, type Entry } from "./format";
import type { LanguageCode } from "./languages";
import { TABLES } from "./tables";

export const FLAT: Record<LanguageCode, Map<string, Entry>> = Object.fromEntries(
  Object.entries(TABLES).map(([code, tree]) => [code, flatten(tree)]),
) as Record<LanguageCode, Map<string, Entry>>;

// Whether the tables have a text for `key` (English, which every other
// table falls back to, has them all).
export function hasText(key: string): boolean {
  return FLAT.en.has(key);
}

// Whether every key in `p`, its values' phrases and a list's phrases
// among them, has a text.
export function knowsPhrase(p: Phrase): boolean {
  if ("list" in p) return p.list.every(knowsPhrase);
  if (!("key" in p)) return true;
  if (!hasText(p.key)) return false;
  return Object.values(p.values ?? {}).every((v) => typeof v !== "object" || !("key" in v || "list" in v) || knowsPhrase(v as Phrase));
}

// The program's phrase `p` where the tables word all of it, else the
// English that came with it, as it is.
export function phraseOr(p: Phrase | null | undefined, english: string): Phrase {
  return p != null && knowsPhrase(p) ? p : { text: english };
}

// A notice's title and body as one message: both phrases where the tables
// word both, else both in the English they came with, so a notice never
// shows a title in one language over a body in another.
export function noticePhrases(n: {
  title: string;
  body: string;
  title_phrase: Phrase | null | undefined;
  body_phrase: Phrase | null | undefined;
}): { title: Phrase; body: Phrase } {
  if (n.title_phrase != null && n.body_phrase != null && knowsPhrase(n.title_phrase) && knowsPhrase(n.body_phrase))
    return { title: n.title_phrase, body: n.body_phrase };
  return { title: { text: n.title }, body: { text: n.body } };
}
