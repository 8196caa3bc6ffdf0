// A failed screen's panel, rendered to markup in each language: its heading,
// Reload, and Back to Home only where there is a Home to go back to.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, lookup } from "../i18n/I18n";
import { LANGUAGES } from "../i18n/languages";
import { FailurePanel } from "./Boundary";

afterEach(() => vi.unstubAllGlobals());

function panel(code: string, home?: () => void): string[] {
  vi.stubGlobal("navigator", { languages: [code] });
  const html = renderToStaticMarkup(createElement(I18nProvider, null, createElement(FailurePanel, { reload: () => undefined, home })));
  return html
    .replace(/<[^>]*>/g, "|")
    .split("|")
    .filter((p) => p.trim() !== "");
}

describe("failure panel", () => {
  for (const { code } of LANGUAGES) {
    it(`speaks ${code}`, () => {
      const texts = panel(code, () => undefined);
      expect(texts).toEqual(["common.screenFailed", "common.screenFailedHint", "common.reload", "common.backToHome"].map((k) => lookup(code, k)));
      if (code !== "en") expect(texts[0]).not.toBe(lookup("en", "common.screenFailed"));
    });
  }

  it("offers Reload alone where there is no Home", () => {
    expect(panel("en", () => undefined).slice(0, 1)).toEqual(["Something went wrong on this screen"]);
    expect(panel("en")).toEqual(["Something went wrong on this screen", "The rest of the app keeps working. Reload tries this screen again.", "Reload"]);
  });
});
