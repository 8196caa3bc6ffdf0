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

// The RS1024 checksum over a piece's word values, after its customization
// text ("shamir", or "shamir_extendable" when the piece's flag says so): 1
// when the words check out. A wrong word or two words swapped never do.
const RS1024_GEN = [0xe0e040, 0x1c1c080, 0x3838100, 0x7070200, 0xe0e0009, 0x1c0c2412, 0x38086c24, 0x3090fc48, 0x21b1f890, 0x3f3f120];

function rs1024(values: readonly number[]): number {
  const extendable = ((values[1]! >> 4) & 1) === 1;
  const custom = [...(extendable ? "shamir_extendable" : "shamir")].map((c) => c.charCodeAt(0));
  let chk = 1;
  for (const v of [...custom, ...values]) {
    const b = chk >>> 20;
    chk = ((chk & 0xfffff) << 10) ^ v;
    for (let i = 0; i < 10; i++) if ((b >>> i) & 1) chk ^= RS1024_GEN[i]!;
  }
  return chk;
}

// Why the filled pieces cannot be combined yet, naming the piece (from 1):
// a word not in the list, a length no piece has, words that don't check
// out (with the list known: a word mistyped as another list word, or two
// swapped), or the same piece typed twice (it would count once). Null when
// they are worth sending.
export type PiecesProblem =
  | { kind: "unknown"; piece: number; word: number }
  | { kind: "count"; piece: number; count: number }
  | { kind: "checksum"; piece: number }
  | { kind: "same"; piece: number; first: number };

// `list` is the piece word list in its order: a word's place is its value.
export function piecesProblem(pieces: readonly string[], list: ReadonlySet<string> | null): PiecesProblem | null {
  const seen = new Map<string, number>();
  const values = list ? new Map([...list].map((w, i) => [w, i])) : null;
  for (const [i, text] of pieces.entries()) {
    const hint = pieceHint(text, list);
    if (hint.kind === "empty") continue;
    if (hint.kind === "unknown") return { kind: "unknown", piece: i + 1, word: hint.word };
    if (!PIECE_LENGTHS.includes(hint.count)) return { kind: "count", piece: i + 1, count: hint.count };
    if (values && rs1024(pieceWords(text).map((w) => values.get(w)!)) !== 1) return { kind: "checksum", piece: i + 1 };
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
