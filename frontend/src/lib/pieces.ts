// Family recovery pieces as typed: words split on white space, and the hint
// under a piece box.

export interface FamilySplit {
  threshold: number;
  count: number;
  key: string;
}

// The splits offered, the first the default.
export const FAMILY_SPLITS: readonly FamilySplit[] = [
  { threshold: 2, count: 3, key: "setup.family.splits.twoOfThree" },
  { threshold: 3, count: 5, key: "setup.family.splits.threeOfFive" },
];

export const NAME_LIMIT = 40;
export const MAX_RECOVERY_PIECES = 5;

export function pieceWords(text: string): string[] {
  return text
    .split(/\s+/)
    .filter((w) => w !== "")
    .map((w) => w.toLowerCase());
}

// A piece as it is sent: its words in lower case, one space apart.
export function cleanPiece(text: string): string {
  return pieceWords(text).join(" ");
}

export type PieceHint = { kind: "empty" } | { kind: "unknown"; word: number } | { kind: "count"; count: number };

// Empty, the first word (from 1) not in the list when the list is known,
// else the number of words.
export function pieceHint(text: string, list: ReadonlySet<string> | null): PieceHint {
  const words = pieceWords(text);
  if (words.length === 0) return { kind: "empty" };
  if (list) {
    const at = words.findIndex((w) => !list.has(w));
    if (at >= 0) return { kind: "unknown", word: at + 1 };
  }
  return { kind: "count", count: words.length };
}

// The lengths a piece can have: 20 words for a 12-word phrase, 33 for a
// 24-word one.
export const PIECE_LENGTHS: readonly number[] = [20, 33];

// Why the filled pieces cannot be combined yet, naming the piece (from 1):
// a word not in the list, a length no piece has, or the same piece typed
// twice (it would count once). Null when they are worth sending.
export type PiecesProblem =
  | { kind: "unknown"; piece: number; word: number }
  | { kind: "count"; piece: number; count: number }
  | { kind: "same"; piece: number; first: number };

export function piecesProblem(pieces: readonly string[], list: ReadonlySet<string> | null): PiecesProblem | null {
  const seen = new Map<string, number>();
  for (const [i, text] of pieces.entries()) {
    const hint = pieceHint(text, list);
    if (hint.kind === "empty") continue;
    if (hint.kind === "unknown") return { kind: "unknown", piece: i + 1, word: hint.word };
    if (!PIECE_LENGTHS.includes(hint.count)) return { kind: "count", piece: i + 1, count: hint.count };
    const clean = cleanPiece(text);
    const first = seen.get(clean);
    if (first !== undefined) return { kind: "same", piece: i + 1, first };
    seen.set(clean, i + 1);
  }
  return null;
}

// The name boxes for another split: the names typed so far are kept.
export function resizeNames(names: readonly string[], count: number): string[] {
  return Array.from({ length: count }, (_, i) => names[i] ?? "");
}
