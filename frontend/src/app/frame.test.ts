// The critical announcement's dialog, rendered to markup in English: its
// texts in their order, the update button only when an update can be
// installed, and the announcement's own text shown as text.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18n";
import { CriticalAnnouncement } from "./Frame";

beforeAll(() => {
  vi.stubGlobal("navigator", { languages: ["en-US"] });
});

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

const render = (can_update_now: boolean) =>
  renderToStaticMarkup(
    createElement(
      I18nProvider,
      null,
      createElement(CriticalAnnouncement, {
        announcement: { id: 7, level: "critical", text: HOSTILE, issued: 0, expires: 0, dismissable: false, can_update_now },
        close: () => undefined,
        updateNow: () => undefined,
      }),
    ),
  );

describe("critical announcement", () => {
  it("is a modal dialog with the team's heading, the text as text and the signed note", () => {
    const html = render(true);
    expect(html).toContain('role="dialog"');
    expect(html).toContain('aria-modal="true"');
    expect(html).not.toContain("<img");
    const text = html.replace(/<[^>]*>/g, "|");
    const parts = text.split("|").filter((p) => p.trim() !== "");
    expect(parts[0]).toBe("Important message from the Solvenby team");
    expect(parts[1]).toBe("Please update Solvenby");
    expect(parts).toContain("Update now");
    expect(parts).toContain("Remind me later");
    expect(parts.at(-1)).toMatch(/^This message is signed by the Solvenby team/);
  });

  it("offers no update when none can be installed", () => {
    expect(render(false)).not.toContain("Update now");
  });
});
