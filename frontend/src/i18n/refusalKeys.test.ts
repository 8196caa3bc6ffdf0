// The keys the program's sources name against the page's tables (reads the
// sources, so it runs under Node alone).
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { flatten } from "./format";
import { TABLES } from "./tables";

// Every refusal key the program's sources name (its tests aside) is a text
// of the page's tables, so no refusal the program sends is shown as its
// bare key.
// The keys of `group` the program's sources (their tests aside) name.
function namedKeys(group: RegExp): Set<string> {
  const root = join(__dirname, "..", "..", "..", "components");
  const named = new Set<string>();
  for (const file of readdirSync(root, { recursive: true }) as string[]) {
    if (!/\.(cpp|h)$/.test(file) || /(^|\/)tests\//.test(file)) continue;
    for (const m of readFileSync(join(root, file), "utf8").matchAll(group)) named.add(m[1]!);
  }
  return named;
}

describe("the program's refusal keys", () => {
  it("are all in the tables", () => {
    const named = namedKeys(/"(refusals\.[A-Za-z]+)"/g);
    expect(named.size).toBeGreaterThan(100);
    const english = flatten(TABLES.en);
    for (const key of named) expect(english.has(key), key).toBe(true);
  });

  // The same for the notes and warnings of a coin send's review and a
  // payment note's scam warnings.
  it("and the send review's and the note warnings' are too", () => {
    const named = namedKeys(/"(coins\.review\.[A-Za-z]+|main\.send\.note[A-Za-z]+)"/g);
    expect(named.size).toBeGreaterThan(20);
    const english = flatten(TABLES.en);
    for (const key of named) expect(english.has(key), key).toBe(true);
  });
});
