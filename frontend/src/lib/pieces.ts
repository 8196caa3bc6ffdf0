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

// The name boxes for another split: the names typed so far are kept.
export function resizeNames(names: readonly string[], count: number): string[] {
  return Array.from({ length: count }, (_, i) => names[i] ?? "");
}
