import { describe, expect, it } from "vitest";
import { cleanPiece, pieceHint, piecesProblem, resizeNames } from "./pieces";

const LIST = new Set(["academic", "acid", "acne", "acquire", "adorn"]);

describe("the hint under a piece box", () => {
  it.each([
    ["an empty box", "", LIST, { kind: "empty" }],
    ["only white space", " \n\t ", LIST, { kind: "empty" }],
    ["known words are counted", "academic acid\nacne", LIST, { kind: "count", count: 3 }],
    ["case does not matter", "Academic ACID", LIST, { kind: "count", count: 2 }],
    ["the first unknown word is named, counted from 1", "acid acdi acne zzz", LIST, { kind: "unknown", word: 2 }],
    ["without the word list only the count", "acid acdi", null, { kind: "count", count: 2 }],
  ])("%s", (_, text, list, want) => {
    expect(pieceHint(text, list)).toEqual(want);
  });

  it("sends a piece as lower-case words one space apart", () => {
    expect(cleanPiece("  Academic\n\nacid   ACNE ")).toBe("academic acid acne");
  });
});

describe("pieces checked before they are combined", () => {
  const piece = (n: number, first = "academic") => [first, ...Array.from({ length: n - 1 }, () => "acid")].join(" ");
  const A = piece(20);
  const B = piece(20, "acne");
  // Without the word list only the counts and repeats are looked at.
  it.each([
    ["two different pieces of 20 words", [A, B], null],
    ["33-word pieces and an empty box", [piece(33), "", piece(33, "adorn")], null],
    ["the same piece twice, however spaced", [A, B, `  ${A.toUpperCase()}\n`], { kind: "same", piece: 3, first: 1 }],
    ["a short piece names its piece and length", [piece(19), B], { kind: "count", piece: 1, count: 19 }],
    ["21 words are no piece", [A, piece(21, "acne")], { kind: "count", piece: 2, count: 21 }],
  ])("%s", (_, pieces, want) => {
    expect(piecesProblem(pieces, null)).toEqual(want);
  });
});

describe("the name boxes of a split", () => {
  it.each([
    ["grow and keep the names", ["Ann", "Bo", ""], 5, ["Ann", "Bo", "", "", ""]],
    ["shrink and keep the first ones", ["Ann", "Bo", "Cy", "Di", "Ed"], 3, ["Ann", "Bo", "Cy"]],
  ])("%s", (_, names, count, want) => {
    expect(resizeNames(names, count)).toEqual(want);
  });
});
