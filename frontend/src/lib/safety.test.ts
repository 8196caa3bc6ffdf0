// The page builds no HTML from text: every value of a reply enters it as a
// text node or an attribute.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.tsx?$/.test(name) && !name.endsWith(".test.ts") ? [p] : [];
  });
}

describe("the page's sources", () => {
  const files = sources(join(__dirname, ".."));

  it.each(["innerHTML", "outerHTML", "dangerouslySetInnerHTML", "insertAdjacentHTML", "document.write", "eval(", "new Function", "createContextualFragment"])(
    "never use %s",
    (word) => {
      for (const f of files) expect(readFileSync(f, "utf8").includes(word), f).toBe(false);
    },
  );

  it("keep nothing in local storage but the language", () => {
    for (const f of files) {
      for (const m of readFileSync(f, "utf8").matchAll(/localStorage\.setItem\(([^,]+),/g)) expect(m[1], f).toBe("STORAGE_KEY");
      expect(readFileSync(f, "utf8").includes("sessionStorage"), f).toBe(false);
    }
  });

  it("log nothing", () => {
    for (const f of files) expect(/console\.(log|info|debug|warn|error)/.test(readFileSync(f, "utf8")), f).toBe(false);
  });
});
