// Settings' coin panels (advanced mode) and the Monero key export. Passwords
// and Monero keys live only in the state of the panel that shows them and
// are dropped when it closes.
import { useEffect, useState, type FormEvent } from "react";
import type { XmrExport, XmrSettingsView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { exportOutcome, isPrintOrSave, monthStart } from "../lib/coins";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import { ErrorLine, Loading, useAction, useLoad } from "./ui";

export function CoinsPanel() {
  return (
    <>
      <TwinPanel coin="BTC" />
      <TwinPanel coin="LTC" />
      <SwitchPanel coin="SOL" />
      <SwitchPanel coin="ETH" />
      <MoneroPanel />
    </>
  );
}

const TWIN = {
  BTC: {
    keys: { title: "settings.bitcoin.title", intro: "settings.bitcoin.intro", use: "settings.bitcoin.use", offNeedsPassword: "settings.bitcoin.offNeedsPassword", keepOn: "settings.bitcoin.keepOn", turnOff: "settings.bitcoin.turnOff" },
    load: () => client.btcSettings(),
    status: () => client.btcStatus(),
  },
  LTC: {
    keys: { title: "settings.litecoin.title", intro: "settings.litecoin.intro", use: "settings.litecoin.use", offNeedsPassword: "settings.litecoin.offNeedsPassword", keepOn: "settings.litecoin.keepOn", turnOff: "settings.litecoin.turnOff" },
    load: () => client.ltcSettings(),
    status: () => client.ltcStatus(),
  },
} as const;

// Bitcoin's and Litecoin's panel: on at once; off only with the password.
function TwinPanel({ coin }: { coin: "BTC" | "LTC" }) {
  const { t } = useTexts();
  const panel = TWIN[coin];
  const settings = useLoad(() => panel.load(), undefined, [coin]);
  const status = useLoad(() => panel.status(), undefined, [coin]);
  const [shown, setShown] = useState<{ enabled: boolean; keep_in_tray?: boolean } | null>(null);
  const [turningOff, setTurningOff] = useState(false);
  const [password, setPassword] = useState("");
  const save = useAction();
  useEffect(() => {
    if (settings.data) setShown(settings.data);
  }, [settings.data]);
  const available = status.data?.available !== false;
  const send = async (next: { enabled: boolean; keep_in_tray?: boolean }, pass: string | null) => {
    const done = await save.run(() =>
      coin === "BTC" ? client.setBtcSettings({ enabled: next.enabled, keep_in_tray: next.keep_in_tray ?? false }, pass) : client.setLtcSettings({ enabled: next.enabled }, pass),
    );
    setPassword("");
    if (done !== undefined) {
      setShown(done);
      setTurningOff(false);
      status.refresh();
    }
  };
  const turnOff = (e: FormEvent) => {
    e.preventDefault();
    if (shown) void send({ ...shown, enabled: false }, password);
  };
  return (
    <section className="card" aria-labelledby={`coin-settings-${coin}`}>
      <h2 id={`coin-settings-${coin}`}>{t(panel.keys.title)}</h2>
      <p>{t(panel.keys.intro)}</p>
      {available && shown && (
        <>
          <label className="check">
            <input
              type="checkbox"
              checked={shown.enabled && !turningOff}
              disabled={save.busy}
              onChange={(e) => {
                if (e.target.checked) {
                  setTurningOff(false);
                  void send({ ...shown, enabled: true }, null);
                } else setTurningOff(true);
              }}
            />
            {t(panel.keys.use)}
          </label>
          {turningOff && (
            <form onSubmit={turnOff}>
              <p>{t(panel.keys.offNeedsPassword)}</p>
              <label className="field">
                {t("settings.password")}
                <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
              </label>
              <div className="actions">
                <button
                  type="button"
                  onClick={() => {
                    setTurningOff(false);
                    setPassword("");
                  }}
                >
                  {t(panel.keys.keepOn)}
                </button>
                <button type="submit" disabled={save.busy}>
                  {t(panel.keys.turnOff)}
                </button>
              </div>
            </form>
          )}
          {coin === "BTC" && (
            <label className="check">
              <input type="checkbox" checked={shown.keep_in_tray === true} disabled={save.busy} onChange={(e) => void send({ ...shown, keep_in_tray: e.target.checked }, null)} />
              {t("settings.bitcoin.tray")}
              <span className="hint">{t("settings.bitcoin.trayNote")}</span>
            </label>
          )}
        </>
      )}
      {settings.error && <ErrorLine text={settings.error} />}
      <ErrorLine text={save.error} />
    </section>
  );
}

const SWITCHED = {
  SOL: {
    keys: { title: "settings.solana.title", intro: "settings.solana.intro", privacy: "settings.solana.privacy", freeze: null, use: "settings.solana.use" },
    load: () => client.solSettings(),
    status: () => client.solStatus(),
    save: (enabled: boolean) => client.setSolSettings({ enabled }),
  },
  ETH: {
    keys: { title: "settings.ethereum.title", intro: "settings.ethereum.intro", privacy: "settings.ethereum.privacy", freeze: "settings.ethereum.usdcFreeze", use: "settings.ethereum.use" },
    load: () => client.ethSettings(),
    status: () => client.ethStatus(),
    save: (enabled: boolean) => client.setEthSettings({ enabled }),
  },
} as const;

// Solana's and Ethereum's panel: one box that turns the coin on or off.
function SwitchPanel({ coin }: { coin: "SOL" | "ETH" }) {
  const { t } = useTexts();
  const panel = SWITCHED[coin];
  const settings = useLoad(() => panel.load(), undefined, [coin]);
  const status = useLoad<{ available: boolean }>(() => panel.status(), undefined, [coin]);
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const save = useAction();
  useEffect(() => {
    if (settings.data) setEnabled(settings.data.enabled);
  }, [settings.data]);
  const available = status.data?.available !== false;
  return (
    <section className="card" aria-labelledby={`coin-settings-${coin}`}>
      <h2 id={`coin-settings-${coin}`}>{t(panel.keys.title)}</h2>
      <p>{t(panel.keys.intro)}</p>
      {available && enabled !== null && (
        <>
          <p className="hint">{t(panel.keys.privacy)}</p>
          {panel.keys.freeze && <p className="hint">{t(panel.keys.freeze)}</p>}
          <label className="check">
            <input
              type="checkbox"
              checked={enabled}
              disabled={save.busy}
              onChange={async (e) => {
                const done = await save.run(() => panel.save(e.target.checked));
                if (done !== undefined) {
                  setEnabled(done.enabled);
                  status.refresh();
                }
              }}
            />
            {t(panel.keys.use)}
          </label>
        </>
      )}
      {settings.error && <ErrorLine text={settings.error} />}
      <ErrorLine text={save.error} />
    </section>
  );
}

function MoneroPanel() {
  const { t, code } = useTexts();
  const settings = useLoad(() => client.xmrSettings());
  const status = useLoad(() => client.xmrStatus());
  const [view, setView] = useState<XmrSettingsView | null>(null);
  const [month, setMonth] = useState("2026-10");
  const [searched, setSearched] = useState(false);
  const [node, setNode] = useState("");
  const [password, setPassword] = useState("");
  const [exporting, setExporting] = useState(false);
  const toggle = useAction();
  const search = useAction();
  const nodeAction = useAction();
  useEffect(() => {
    if (settings.data) setView(settings.data);
  }, [settings.data]);
  const available = status.data?.available !== false;
  // On by the saved choice, or by the build's own switch.
  const on = view?.enabled === true || status.data?.enabled === true;
  const setOwnNode = async (url: string | null) => {
    const next = await nodeAction.run(() => client.setXmrOwnNode(url, password === "" ? null : password));
    setPassword("");
    if (next !== undefined) {
      setView(next);
      setNode("");
    }
  };
  return (
    <section className="card" aria-labelledby="coin-settings-XMR">
      <h2 id="coin-settings-XMR">{t("settings.monero.title")}</h2>
      <p>{t("settings.monero.intro")}</p>
      {available && view && (
        <>
          <p className="hint">{t("settings.monero.nodes")}</p>
          <label className="check">
            <input
              type="checkbox"
              checked={view.enabled}
              disabled={toggle.busy}
              onChange={async (e) => {
                const next = await toggle.run(() => client.setXmrEnabled(e.target.checked));
                if (next !== undefined) setView(next);
              }}
            />
            {t("settings.monero.use")}
          </label>
          <ErrorLine text={toggle.error} />
          {on && view.start !== null && (
            <form
              onSubmit={async (e) => {
                e.preventDefault();
                const when = monthStart(month);
                if (when === null) {
                  search.setError(t("settings.monero.chooseMonth"));
                  return;
                }
                const next = await search.run(() => client.setXmrScanFromDate(when));
                if (next !== undefined) {
                  setView(next);
                  setSearched(true);
                }
              }}
            >
              <p>{t("settings.monero.scanFrom", { 1: view.start.height })}</p>
              <label className="field">
                {t("settings.monero.searchFrom")}
                <input type="month" value={month} onChange={(e) => setMonth(e.target.value)} />
              </label>
              <button type="submit" disabled={search.busy}>
                {t("settings.monero.searchEarlier")}
              </button>
              {searched && <p className="ok">{t("settings.monero.searchingAgain")}</p>}
              <ErrorLine text={search.error} />
            </form>
          )}
          <h3>{t("settings.monero.ownNodeTitle")}</h3>
          <p className="hint">{t("settings.monero.ownNodeHelp")}</p>
          {view.own_node !== null && <p className="mono-wrap">{t("settings.monero.ownNodeInUse", { 1: view.own_node })}</p>}
          {view.own_node_waiting !== null && (
            <div className="warn">
              <p className="mono-wrap">{t("settings.monero.ownNodeWaiting", { 1: view.own_node_waiting, 2: view.own_node_from !== null ? fullTime(view.own_node_from, code) : "" })}</p>
              <button type="button" disabled={nodeAction.busy} onClick={() => void setOwnNode(view.own_node)}>
                {t("settings.monero.ownNodeCancel")}
              </button>
            </div>
          )}
          <form
            onSubmit={(e) => {
              e.preventDefault();
              if (node.trim() !== "") void setOwnNode(node.trim());
            }}
          >
            <label className="field">
              {t("settings.monero.ownNodeLabel")}
              <input className="mono" autoComplete="off" spellCheck={false} value={node} onChange={(e) => setNode(e.target.value)} />
            </label>
            <label className="field">
              {t("settings.password")}
              <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
            </label>
            <div className="actions">
              <button type="submit" disabled={nodeAction.busy || node.trim() === ""}>
                {t("settings.monero.ownNodeSave")}
              </button>
              {view.own_node !== null && (
                <button type="button" disabled={nodeAction.busy} onClick={() => void setOwnNode(null)}>
                  {t("settings.monero.ownNodeClear")}
                </button>
              )}
            </div>
            <ErrorLine text={nodeAction.error} />
          </form>
          {on &&
            (exporting ? (
              <XmrExportView close={() => setExporting(false)} />
            ) : (
              <button type="button" onClick={() => setExporting(true)}>
                {t("settings.monero.exportKeys")}
              </button>
            ))}
        </>
      )}
      {settings.error && <ErrorLine text={settings.error} />}
    </section>
  );
}

// The Monero key export: the screen is asked to be kept out of screenshots
// while it shows; the keys are dropped from the page's state once it closes.
export function XmrExportView({ close }: { close(): void }) {
  const { t } = useTexts();
  const [protectedScreen, setProtectedScreen] = useState<boolean | null>(null);
  const [full, setFull] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const [password, setPassword] = useState("");
  const [keys, setKeys] = useState<XmrExport | null>(null);
  const [saving, setSaving] = useState(false);
  const [walletPassword, setWalletPassword] = useState("");
  const [filePassword, setFilePassword] = useState("");
  const [fileAgain, setFileAgain] = useState("");
  const [saved, setSaved] = useState<string | null>(null);
  // The chosen folder looked synced to the cloud, so nothing was written.
  const [cloudFolder, setCloudFolder] = useState(false);
  const show = useAction();
  const save = useAction();

  useEffect(() => {
    let alive = true;
    client.setScreenProtected(true).then(
      (on) => alive && setProtectedScreen(on === true),
      () => alive && setProtectedScreen(false),
    );
    return () => {
      alive = false;
      void client.setScreenProtected(false).catch(() => undefined);
    };
  }, []);

  useEffect(() => {
    if (!keys) return;
    const block = (e: KeyboardEvent) => {
      if (isPrintOrSave(e)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener("keydown", block, true);
    return () => window.removeEventListener("keydown", block, true);
  }, [keys]);

  const done = () => {
    setKeys(null);
    setPassword("");
    setWalletPassword("");
    setFilePassword("");
    setFileAgain("");
    setSaved(null);
    close();
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const got = await show.run(() => client.xmrExport(password, full));
    setPassword("");
    if (got !== undefined) setKeys(got);
  };

  const saveFile = async (allowCloud: boolean) => {
    if (filePassword !== fileAgain) {
      save.setError(t("coins.xmr.filePasswordsDiffer"));
      return;
    }
    setCloudFolder(false);
    const r = await save.run(() => client.saveXmrExport(walletPassword, full, filePassword, allowCloud));
    if (r === undefined) return;
    const outcome = exportOutcome(r);
    // A cloud folder keeps what was typed, for saving there anyway.
    if (outcome === "cloud") {
      setCloudFolder(true);
      return;
    }
    setWalletPassword("");
    setFilePassword("");
    setFileAgain("");
    if (outcome === "saved" && r !== null) {
      setSaved(r.path);
      setSaving(false);
    }
  };

  return (
    <div className="card inner xmr-export" role="group" aria-labelledby="xmr-export-title">
      {protectedScreen === false && (
        <p className="warn" role="alert">
          {t("coins.xmr.screenNote")}
        </p>
      )}
      {!keys ? (
        <form onSubmit={submit}>
          <h3 id="xmr-export-title">{t("coins.xmr.exportTitle")}</h3>
          <p>{t("coins.xmr.exportIntro")}</p>
          <fieldset>
            <legend>{t("coins.xmr.whatToShow")}</legend>
            <label className="check">
              <input type="radio" name="xmr-export-what" checked={!full} onChange={() => setFull(false)} />
              {t("coins.xmr.viewOnly")}
            </label>
            <label className="check">
              <input type="radio" name="xmr-export-what" checked={full} onChange={() => setFull(true)} />
              {t("coins.xmr.everything")}
            </label>
          </fieldset>
          {full && (
            <div className="warn">
              <p>
                <strong>{t("coins.xmr.fullWarningStrong")}</strong> {t("coins.xmr.fullWarning")}
              </p>
              <label className="check">
                <input type="checkbox" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
                {t("coins.xmr.understood")}
              </label>
            </div>
          )}
          <label className="field">
            {t("coins.xmr.walletPassword")}
            <input type="password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
          <ErrorLine text={show.error} />
          <div className="actions">
            <button type="button" onClick={done}>
              {t("coins.xmr.cancel")}
            </button>
            <button type="submit" className="primary" disabled={show.busy || password === "" || (full && !understood)}>
              {show.busy ? t("coins.xmr.checking") : t("coins.xmr.show")}
            </button>
          </div>
        </form>
      ) : (
        <>
          <h3 id="xmr-export-title">{keys.spend_key !== null ? t("coins.xmr.yourKeys") : t("coins.xmr.yourViewOnly")}</h3>
          <dl className="keys no-copy" onCopy={(e) => e.preventDefault()}>
            <dt>{t("coins.xmr.network")}</dt>
            <dd>{keys.network}</dd>
            <dt>{t("coins.xmr.mainAddressLabel")}</dt>
            <dd className="mono-wrap">{keys.address}</dd>
            <dt>{t("coins.xmr.restoreHeight")}</dt>
            <dd>{keys.restore_height !== null ? keys.restore_height : t("coins.xmr.restoreHeightUnknown")}</dd>
            <dt>{t("coins.xmr.privateViewKey")}</dt>
            <dd className="mono-wrap">{keys.view_key}</dd>
            {keys.spend_key !== null && (
              <>
                <dt>{t("coins.xmr.privateSpendKey")}</dt>
                <dd className="mono-wrap">{keys.spend_key}</dd>
              </>
            )}
            {keys.words !== null && (
              <>
                <dt>{t("coins.xmr.seedTitle")}</dt>
                <dd>
                  <ol className="words">
                    {keys.words.split(/\s+/).filter(Boolean).map((w, i) => (
                      <li key={i}>{w}</li>
                    ))}
                  </ol>
                </dd>
              </>
            )}
          </dl>
          <p className="hint">{t("coins.xmr.restoreHelp")}</p>
          <p className="note">{t("coins.xmr.writeDown")}</p>
          {saved !== null && <p className="ok mono-wrap">{t("coins.xmr.savedTo", { path: saved })}</p>}
          {saving ? (
            <form
              onSubmit={(e) => {
                e.preventDefault();
                void saveFile(false);
              }}
            >
              <p>{t("coins.xmr.choosePassword")}</p>
              <label className="field">
                {t("coins.xmr.walletPassword")}
                <input type="password" autoComplete="current-password" value={walletPassword} onChange={(e) => setWalletPassword(e.target.value)} />
              </label>
              <label className="field">
                {t("coins.xmr.filePassword")}
                <input type="password" autoComplete="new-password" value={filePassword} onChange={(e) => setFilePassword(e.target.value)} />
              </label>
              <label className="field">
                {t("coins.xmr.filePasswordAgain")}
                <input type="password" autoComplete="new-password" value={fileAgain} onChange={(e) => setFileAgain(e.target.value)} />
              </label>
              <ErrorLine text={save.error} />
              {cloudFolder && (
                <p className="warn" role="alert">
                  {t("coins.xmr.cloudFolder")}
                </p>
              )}
              <div className="actions">
                <button
                  type="button"
                  onClick={() => {
                    setCloudFolder(false);
                    setSaving(false);
                    setWalletPassword("");
                    setFilePassword("");
                    setFileAgain("");
                    save.setError(null);
                  }}
                >
                  {t("coins.xmr.cancel")}
                </button>
                <button type="submit" className="primary" disabled={save.busy || walletPassword === "" || [...filePassword].length < 8}>
                  {t("coins.xmr.chooseWhere")}
                </button>
                {cloudFolder && (
                  <button type="button" disabled={save.busy || walletPassword === "" || [...filePassword].length < 8} onClick={() => void saveFile(true)}>
                    {t("coins.xmr.saveAnyway")}
                  </button>
                )}
              </div>
            </form>
          ) : (
            <button type="button" onClick={() => setSaving(true)}>
              {t("coins.xmr.saveEncrypted")}
            </button>
          )}
          <button type="button" className="primary" onClick={done}>
            {t("coins.xmr.doneHide")}
          </button>
        </>
      )}
    </div>
  );
}
