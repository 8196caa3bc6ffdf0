// The checksum of typed pieces, against the real word list and the
// published SLIP-39 test pieces that the core's own tests read.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { piecesProblem } from "./pieces";

// The real piece word list, in its order, and the published SLIP-39 test
// pieces (the description, the pieces, the secret or "" when refused).
const here = dirname(fileURLToPath(import.meta.url));
const WORDS = new Set(
  [...readFileSync(join(here, "../../../components/wallet_core/keys/slip39_english.cpp"), "utf8").matchAll(/"([a-z]+)\\r\\n"/g)].map((m) => m[1]!),
);
const VECTORS = JSON.parse(readFileSync(join(here, "../../../components/wallet_core/keys/tests/data/slip39_vectors.json"), "utf8")) as [string, string[], string][];
const vector = (n: number) => VECTORS.find(([name]) => name.startsWith(`${n}. `))![1];
const swapped = (text: string, at: number) => {
  const w = text.split(" ");
  [w[at], w[at + 1]] = [w[at + 1]!, w[at]!];
  return w.join(" ");
};

describe("a piece's words checked against its checksum", () => {
  it("has the whole list", () => {
    expect(WORDS.size).toBe(1024);
  });

  const [first, second] = vector(4);
  const [extendable1, extendable2] = vector(45);
  it.each([
    ["a valid 20-word set", [first!, second!], null],
    ["a valid 33-word extendable set", [extendable1!, extendable2!], null],
    ["every valid single piece", VECTORS.filter(([, p, secret]) => p.length === 1 && secret !== "" && p[0]!.split(" ").length >= 20).map(([, p]) => p[0]!), null],
    ["a word not in the list names its piece first", [first!, `${second!} zzz`], { kind: "unknown", piece: 2, word: 21 }],
    ["two words swapped name their piece", [first!, swapped(second!, 0)], { kind: "checksum", piece: 2 }],
    ["two words swapped at its end", [swapped(first!, 18), second!], { kind: "checksum", piece: 1 }],
    ["swapped words in an extendable piece", [swapped(extendable1!, 5), extendable2!], { kind: "checksum", piece: 1 }],
    ["one list word in place of another", [first!, second!.replace(/ \S+$/, " academic")], { kind: "checksum", piece: 2 }],
    ["the published bad checksum", [vector(2)[0]!], { kind: "checksum", piece: 1 }],
    ["an empty box between them is passed over", [first!, "", swapped(second!, 3)], { kind: "checksum", piece: 3 }],
  ])("%s", (_, pieces, want) => {
    expect(piecesProblem(pieces, WORDS)).toEqual(want);
  });
});
