// The main view's frame around the screens: the warning banners over the
// content and the wallet status strip in the sidebar, both from the last
// overview.
import { useState } from "react";
import type { Overview } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { errorText } from "../lib/errors";
import { statusStrip, warningBanners, type Banner, type Phrase } from "../lib/frame";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import { ErrorLine } from "./ui";

export function usePhrases() {
  const { t, code } = useTexts();
  const time = (seconds: number) => fullTime(seconds, code);
  const say = (p: Phrase): string => {
    if ("text" in p) return p.text;
    if ("list" in p) return p.list.map(say).join(p.separator);
    const values: Record<string, string | number> = {};
    for (const [name, v] of Object.entries(p.values ?? {})) values[name] = typeof v === "object" ? say(v) : v;
    return t(p.key, values);
  };
  return { t, time, say };
}

// How long "Try again" waits for the nodes before the view asks again.
const RETRY_SETTLE_MS = 1500;

function BannerView({ banner, kick }: { banner: Banner; kick(): void }) {
  const { t, say } = usePhrases();
  const [open, setOpen] = useState(false);
  const [trying, setTrying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const text = banner.parts.map(say).join(" ");
  const tryAgain = async () => {
    setTrying(true);
    setError(null);
    try {
      await client.tryAgain();
      await new Promise((done) => setTimeout(done, RETRY_SETTLE_MS));
      kick();
    } catch (e) {
      setError(errorText(e, t("common.somethingWentWrong")));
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
      <ErrorLine text={error} />
    </div>
  );
}

export function Banners({ overview, light, advanced, kick }: { overview: Overview | null; light: boolean; advanced: boolean; kick(): void }) {
  const { t, time } = usePhrases();
  const [all, setAll] = useState(false);
  if (!overview) return null;
  const banners = warningBanners(overview, light, advanced, time);
  const alerts = banners.filter((b) => b.alert);
  const notes = banners.filter((b) => !b.alert);
  const shown = all ? notes : notes.slice(0, 1);
  if (banners.length === 0) return null;
  return (
    <div className="banners">
      {alerts.map((b) => (
        <BannerView key={b.id} banner={b} kick={kick} />
      ))}
      {shown.map((b) => (
        <BannerView key={b.id} banner={b} kick={kick} />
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
  const { t, time, say } = usePhrases();
  const lines = statusStrip(overview, light, time);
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
