// The main view's frame around the screens: the warning banners over the
// content and the wallet status strip in the sidebar, both from the last
// overview.
import { useEffect, useRef, useState } from "react";
import type { AnnouncementView, Overview } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { phraseText } from "../i18n/phrases";
import { errorText } from "../lib/errors";
import { bannerAnnouncements, OfflineGrace, statusStrip, stillOfflineLine, warningBanners, type Banner, type Phrase } from "../lib/frame";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import { ErrorLine } from "./ui";

export function usePhrases() {
  const { t, code } = useTexts();
  const time = (seconds: number) => fullTime(seconds, code);
  const say = (p: Phrase): string => phraseText(p, code);
  return { t, time, say, code };
}

// How long "Try again" waits for the nodes before the view asks again.
const RETRY_SETTLE_MS = 1500;

function BannerView({ banner, light, kick }: { banner: Banner; light: boolean; kick(): void }) {
  const { t, say, code } = usePhrases();
  const [opened, setOpen] = useState<boolean | null>(null);
  const open = opened ?? banner.unfolded === true;
  const [trying, setTrying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Set when a try has settled with the wallet still offline; a try that
  // brought the node back removes this banner instead.
  const [still, setStill] = useState<Phrase | null>(null);
  const text = banner.parts.map(say).join(" ");
  const tryAgain = async () => {
    setTrying(true);
    setError(null);
    setStill(null);
    try {
      await client.tryAgain();
      await new Promise((done) => setTimeout(done, RETRY_SETTLE_MS));
      const after = (await client.overview()) as Overview;
      kick();
      setStill(stillOfflineLine(after, light));
    } catch (e) {
      setError(errorText(e, t("common.somethingWentWrong"), code));
    } finally {
      setTrying(false);
    }
  };
  const action = banner.action === "tryAgain" && (
    <button type="button" onClick={tryAgain} disabled={trying}>
      {trying ? t("main.banner.trying") : t("main.banner.tryAgain")}
    </button>
  );
  if (banner.alert) {
    return (
      <div className="banner alert" role="alert" data-banner={banner.id}>
        <p>{text}</p>
        {action}
        {still && <p role="status">{say(still)}</p>}
        <ErrorLine text={error} />
      </div>
    );
  }
  return (
    <div className={open ? "banner note" : "banner note folded"} data-banner={banner.id}>
      <p>{text}</p>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? t("main.banner.less") : t("main.banner.more")}
      </button>
      {action}
      {still && <p role="status">{say(still)}</p>}
      <ErrorLine text={error} />
    </div>
  );
}

export function Banners({ overview, light, advanced, kick }: { overview: Overview | null; light: boolean; advanced: boolean; kick(): void }) {
  const { t, time } = usePhrases();
  const [all, setAll] = useState(false);
  const grace = useRef(new OfflineGrace());
  const [, recheck] = useState(0);
  const offline = overview ? grace.current.see(overview.connection, Date.now()) : { told: false, waitMs: null };
  useEffect(() => {
    if (offline.waitMs === null) return;
    const id = setTimeout(() => recheck((n) => n + 1), offline.waitMs);
    return () => clearTimeout(id);
  }, [offline.waitMs]);
  if (!overview) return null;
  const banners = warningBanners(overview, light, advanced, time, offline.told);
  const alerts = banners.filter((b) => b.alert);
  const notes = banners.filter((b) => !b.alert);
  const shown = all ? notes : notes.slice(0, 1);
  if (banners.length === 0) return null;
  return (
    <div className="banners">
      {alerts.map((b) => (
        <BannerView key={b.id} banner={b} light={light} kick={kick} />
      ))}
      {shown.map((b) => (
        <BannerView key={b.id} banner={b} light={light} kick={kick} />
      ))}
      {notes.length > 1 && (
        <button type="button" className="link" onClick={() => setAll(!all)}>
          {all ? t("main.banner.showOne") : t("main.banner.moreWarnings", { 1: notes.length - 1 })}
        </button>
      )}
    </div>
  );
}

export function StatusStrip({ overview, light, stale }: { overview: Overview | null; light: boolean; stale: boolean }) {
  const { t, say } = usePhrases();
  const lines = statusStrip(overview, light);
  return (
    <section className="strip" aria-label={t("main.strip.label")}>
      <dl>
        {lines.map((line) => (
          <div key={say(line.label)} className={line.bad ? "bad" : undefined}>
            <dt>{say(line.label)}</dt>
            {line.joined ? (
              <dd>{line.value.map(say).join(" · ")}</dd>
            ) : (
              line.value.map((p, i) => <dd key={i}>{say(p)}</dd>)
            )}
          </div>
        ))}
      </dl>
      {stale && <p className="hint">{t("main.strip.updating")}</p>}
    </section>
  );
}

// How often the announcements and the network version warning are asked for.
const ANNOUNCEMENTS_EVERY_MS = 300_000;

// The signed announcements and the network version warning, asked for when
// the main view opens and every five minutes. A failed ask keeps what was
// shown. A critical announcement comes only from the first answer and shows
// as a dialog until it is closed for this run.
export function AnnouncementBanners({ onHome, updateNow }: { onHome: boolean; updateNow(): void }) {
  const { t } = usePhrases();
  const [list, setList] = useState<AnnouncementView[]>([]);
  const [warning, setWarning] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState<ReadonlySet<number>>(new Set());
  const [critical, setCritical] = useState<AnnouncementView | null>(null);
  const first = useRef(true);
  useEffect(() => {
    let alive = true;
    const ask = async () => {
      const [announced, version] = await Promise.allSettled([client.announcements(), client.networkVersionWarning()]);
      if (!alive) return;
      if (announced.status === "fulfilled") {
        const all = announced.value ?? [];
        setList(all);
        if (first.current) setCritical(all.find((a) => a.level === "critical") ?? null);
        first.current = false;
      }
      if (version.status === "fulfilled") setWarning(version.value);
    };
    void ask();
    const id = setInterval(() => void ask(), ANNOUNCEMENTS_EVERY_MS);
    return () => {
      alive = false;
      clearInterval(id);
    };
  }, []);
  const dismiss = (id: number) => {
    setDismissed((d) => new Set(d).add(id));
    void client.dismissAnnouncement(id).catch(() => undefined);
  };
  const shown = bannerAnnouncements(list, dismissed, onHome);
  return (
    <>
      {warning !== null && (
        <div className="banner note announcement" data-banner="version">
          <p>
            <strong>{t("tools.updates.updateSolvenby")}</strong> {t("tools.updates.newerNetwork")}
          </p>
          <button type="button" onClick={updateNow}>
            {t("tools.updates.updateNow")}
          </button>
        </div>
      )}
      {shown.map((a) => (
        <div key={a.id} className="banner note announcement" data-banner="announcement">
          <p>
            <strong>{t("tools.updates.fromTeam")}</strong> {a.text}
          </p>
          {a.can_update_now && (
            <button type="button" onClick={updateNow}>
              {t("tools.updates.updateNow")}
            </button>
          )}
          {a.level === "info" && a.dismissable && (
            <button type="button" aria-label={t("tools.updates.dismissLabel")} onClick={() => dismiss(a.id)}>
              {t("tools.updates.dismiss")}
            </button>
          )}
        </div>
      ))}
      {critical && <CriticalAnnouncement announcement={critical} close={() => setCritical(null)} updateNow={updateNow} />}
    </>
  );
}

export function CriticalAnnouncement({ announcement, close, updateNow }: { announcement: AnnouncementView; close(): void; updateNow(): void }) {
  const { t } = usePhrases();
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <div className="modal-backdrop">
      <div
        className="modal card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="critical-heading"
        onKeyDown={(e) => {
          if (e.key === "Escape") close();
        }}
      >
        <p className="label">{t("tools.updates.criticalKicker")}</p>
        <h2 id="critical-heading" ref={heading} tabIndex={-1}>
          {t("tools.updates.pleaseUpdate")}
        </h2>
        <p>{announcement.text}</p>
        <div className="actions">
          {announcement.can_update_now && (
            <button
              type="button"
              className="primary"
              onClick={() => {
                close();
                updateNow();
              }}
            >
              {t("tools.updates.updateNow")}
            </button>
          )}
          <button type="button" onClick={close}>
            {t("tools.updates.remindLater")}
          </button>
        </div>
        <p className="hint">{t("tools.updates.criticalFine")}</p>
      </div>
    </div>
  );
}
