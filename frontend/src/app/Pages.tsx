// The notices page.
import { useEffect } from "react";
import { client } from "../lib/transport";
import { useTexts } from "../i18n/I18n";
import { noticePhrases } from "../i18n/known";
import { usePhrases } from "./Frame";
import { fullTime } from "../lib/time";
import type { Notice } from "./records";

export function NoticesPage({ notices, reload, back, openSettings, openChat }: { notices: Notice[]; reload(): void; back(): void; openSettings(): void; openChat(): void }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  // Opening the list marks what it shows as read (a failure leaves them unread).
  useEffect(() => {
    client.markNoticesRead().then(reload, () => undefined);
  }, [reload, notices.length]);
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
                <strong>{say(noticePhrases(n).title)}</strong> {!n.read && <span className="sr-only">{t("tools.notices.isNew")}</span>}
                {n.kind === "security" && <span className="tag warn">{t("tools.notices.security")}</span>}
              </p>
              <p>{say(noticePhrases(n).body)}</p>
              <p className="hint">{fullTime(n.time, code)}</p>
              {n.kind === "update" && (
                <button type="button" onClick={openSettings}>
                  {t("tools.notices.openSettings")}
                </button>
              )}
              {n.kind === "chat" && (
                <button type="button" onClick={openChat}>
                  {t("tools.notices.openChat")}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      <p className="hint">{t("tools.notices.neverAsks")}</p>
      <p className="hint">{t("tools.notices.listScope")}</p>
    </section>
  );
}
