import { describe, expect, it } from "vitest";
import { cleanPiece, pieceHint, resizeNames } from "./pieces";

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

describe("the name boxes of a split", () => {
  it.each([
    ["grow and keep the names", ["Ann", "Bo", ""], 5, ["Ann", "Bo", "", "", ""]],
    ["shrink and keep the first ones", ["Ann", "Bo", "Cy", "Di", "Ed"], 3, ["Ann", "Bo", "Cy"]],
  ])("%s", (_, names, count, want) => {
    expect(resizeNames(names, count)).toEqual(want);
  });
});
