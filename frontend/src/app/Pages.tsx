// The notices page and the display part of Settings.
import { useEffect } from "react";
import type { Preferences, TextSize, Theme } from "../contract/types";
import { client } from "../lib/transport";
import { LanguagePicker, useTexts } from "../i18n/I18n";
import { fullTime } from "../lib/time";
import type { AppStatus, Notice } from "./records";
import { FamilyCard } from "./Family";
import { InheritanceCard } from "./Inheritance";

export function NoticesPage({ notices, reload, back }: { notices: Notice[]; reload(): void; back(): void }) {
  const { t, code } = useTexts();
  // Opening the list marks what it shows as read (a failure leaves them unread).
  useEffect(() => {
    client.markNoticesRead().then(reload, () => undefined);
  }, [reload]);
  return (
    <section className="card notices">
      <button type="button" onClick={back}>
        {t("tools.notices.backToWallet")}
      </button>
      <h1 tabIndex={-1}>{t("tools.notices.heading")}</h1>
      {notices.length === 0 ? (
        <p>{t("tools.notices.empty")}</p>
      ) : (
        <ul>
          {notices.map((n) => (
            <li key={n.id} className={n.read ? "read" : "unread"}>
              <p>
                <strong>{n.title}</strong> {!n.read && <span className="tag">{t("tools.notices.isNew")}</span>}
                {n.kind === "security" && <span className="tag warn">{t("tools.notices.security")}</span>}
              </p>
              <p>{n.body}</p>
              <p className="hint">{fullTime(n.time, code)}</p>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function SettingsPage({ status, changePreferences, back }: { status: AppStatus; changePreferences(p: Preferences): void; back(): void }) {
  const { t } = useTexts();
  const p = status.preferences;
  const sizes: Array<[TextSize, string]> = [
    ["normal", "setup.preferences.sizeNormal"],
    ["large", "setup.preferences.sizeLarge"],
    ["larger", "setup.preferences.sizeLarger"],
  ];
  const themes: Array<[Theme, string]> = [
    ["system", "settings.display.themeSystem"],
    ["light", "settings.display.themeLight"],
    ["dark", "settings.display.themeDark"],
  ];
  return (
    <section className="card settings">
      <button type="button" onClick={back}>
        {t("settings.backToWallet")}
      </button>
      <h1 tabIndex={-1}>{t("settings.title")}</h1>
      <h2>{t("settings.display.title")}</h2>
      <label className="check">
        <input type="checkbox" checked={p.advanced} onChange={(e) => changePreferences({ ...p, advanced: e.target.checked })} />
        {t("settings.display.advanced")}
      </label>
      <label className="field inline">
        {t("settings.display.textSize")}{" "}
        <select value={p.text_size} onChange={(e) => changePreferences({ ...p, text_size: e.target.value as TextSize })}>
          {sizes.map(([v, k]) => (
            <option key={v} value={v}>
              {t(k)}
            </option>
          ))}
        </select>
      </label>
      <label className="check">
        <input type="checkbox" checked={p.high_contrast} onChange={(e) => changePreferences({ ...p, high_contrast: e.target.checked })} />
        {t("settings.display.highContrast")}
      </label>
      <label className="field inline">
        {t("settings.display.theme")}{" "}
        <select value={p.theme} onChange={(e) => changePreferences({ ...p, theme: e.target.value as Theme })}>
          {themes.map(([v, k]) => (
            <option key={v} value={v}>
              {t(k)}
            </option>
          ))}
        </select>
      </label>
      <LanguagePicker />
      {status.family_available && (
        <>
          <FamilyCard />
          <InheritanceCard />
        </>
      )}
    </section>
  );
}
