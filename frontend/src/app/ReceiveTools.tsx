// Under the receive card: the wallet's own addresses with their labels, and
// signing or checking a message.
import { useEffect, useState } from "react";
import type { OwnAddressView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { shortText } from "../lib/amount";
import { client } from "../lib/transport";
import type { ReceiveAddress } from "./records";
import { copyText, ErrorLine, useAction } from "./ui";

export function MyAddresses({ shown, show }: { shown: string | null; show(address: ReceiveAddress): void }) {
  const { t } = useTexts();
  const [list, setList] = useState<OwnAddressView[] | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [label, setLabel] = useState("");
  const [newLabel, setNewLabel] = useState("");
  const load = useAction();
  const act = useAction();
  const reload = async () => {
    const l = await load.run(() => client.ownAddresses());
    if (l !== undefined) setList(l);
  };
  useEffect(() => {
    void reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <section className="card addresses" aria-label={t("tools.addressBook.myAddresses")}>
      <h2>{t("tools.addressBook.myAddresses")}</h2>
      <ErrorLine text={load.error} />
      {list && (
        <ul>
          {list.map((a) => (
            <li key={a.address} data-address={a.address}>
              <p>
                <strong>{a.label ?? t("tools.addressBook.noLabel")}</strong> <span className="mono">{shortText(a.address, 8)}</span>{" "}
                <span className="badge">{a.address === shown ? t("tools.addressBook.shownNow") : a.paid ? t("tools.addressBook.paid") : t("tools.addressBook.notPaidYet")}</span>
              </p>
              <div className="actions">
                <button
                  type="button"
                  disabled={act.busy}
                  onClick={async () => {
                    const r = await act.run(() => client.ownAddressInfo(a.address));
                    if (r) show(r);
                  }}
                >
                  {t("tools.addressBook.showAddress")}
                </button>
                {editing !== a.address && (
                  <button
                    type="button"
                    onClick={() => {
                      setEditing(a.address);
                      setLabel(a.label ?? "");
                    }}
                  >
                    {a.label === null ? t("tools.addressBook.addLabel") : t("tools.addressBook.changeLabel")}
                  </button>
                )}
              </div>
              {editing === a.address && (
                <form
                  className="inline-form"
                  onSubmit={async (e) => {
                    e.preventDefault();
                    const done = await act.run(() => client.setAddressLabel(a.address, label.trim()));
                    if (done !== undefined) {
                      setEditing(null);
                      void reload();
                    }
                  }}
                >
                  <input aria-label={t("tools.addressBook.labelFor", { 1: shortText(a.address, 8) })} placeholder={t("tools.addressBook.labelPlaceholder")} value={label} onChange={(e) => setLabel(e.target.value)} />
                  <button type="submit" disabled={act.busy}>
                    {t("tools.addressBook.saveLabel")}
                  </button>
                </form>
              )}
            </li>
          ))}
        </ul>
      )}
      <form
        className="inline-form"
        onSubmit={async (e) => {
          e.preventDefault();
          const r = await act.run(() => client.newAddress(newLabel.trim()));
          if (r) {
            setNewLabel("");
            show(r);
            void reload();
          }
        }}
      >
        <label className="field">
          {t("tools.addressBook.labelForNew")}
          <input placeholder={t("tools.addressBook.labelPlaceholder")} value={newLabel} onChange={(e) => setNewLabel(e.target.value)} />
        </label>
        <button type="submit" disabled={act.busy}>
          {t("tools.addressBook.newAddress")}
        </button>
      </form>
      <ErrorLine text={act.error} />
      <p className="hint">{t("tools.addressBook.privacyNote")}</p>
    </section>
  );
}

export function SignOrVerify({ address }: { address: string }) {
  const { t } = useTexts();
  const [mode, setMode] = useState<"sign" | "verify">("sign");
  const [message, setMessage] = useState("");
  const [signature, setSignature] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const [theirAddress, setTheirAddress] = useState("");
  const [theirMessage, setTheirMessage] = useState("");
  const [theirSignature, setTheirSignature] = useState("");
  const [valid, setValid] = useState<boolean | null>(null);
  const sign = useAction();
  const verify = useAction();
  // A signature belongs to the words and address it was made for.
  useEffect(() => setSignature(null), [address]);
  const edit = (set: (v: string) => void) => (e: { target: { value: string } }) => {
    set(e.target.value);
    setValid(null);
  };
  return (
    <section className="card sign" aria-label={t("tools.signMessage.heading")}>
      <h2>{t("tools.signMessage.heading")}</h2>
      <p>{t("tools.signMessage.intro")}</p>
      <div role="radiogroup" aria-label={t("tools.signMessage.signOrVerify")} className="subtabs">
        <label className="check">
          <input type="radio" name="sign-mode" checked={mode === "sign"} onChange={() => setMode("sign")} />
          {t("tools.signMessage.signWithMine")}
        </label>
        <label className="check">
          <input type="radio" name="sign-mode" checked={mode === "verify"} onChange={() => setMode("verify")} />
          {t("tools.signMessage.verifyOther")}
        </label>
      </div>
      {mode === "sign" ? (
        <form
          onSubmit={async (e) => {
            e.preventDefault();
            const s = await sign.run(() => client.signMessage(address, message));
            if (s !== undefined) setSignature(s);
          }}
        >
          <p className="warn">{t("tools.signMessage.signWarning")}</p>
          <p className="label">{t("tools.signMessage.signWith")}</p>
          <p className="mono">{address}</p>
          <label className="field">
            {t("tools.signMessage.message")}
            <textarea
              rows={4}
              value={message}
              onChange={(e) => {
                setMessage(e.target.value);
                setSignature(null);
              }}
            />
            <span className="hint">{t("tools.signMessage.messageHint", { 1: [...message].length })}</span>
          </label>
          <p className="hint">{t("tools.signMessage.approveNote")}</p>
          <ErrorLine text={sign.error} />
          <button type="submit" className="primary" disabled={sign.busy || message === ""}>
            {sign.busy ? t("main.send.approving") : t("tools.signMessage.sign")}
          </button>
          {signature !== null && (
            <div className="signature">
              <label className="field">
                {t("tools.signMessage.signature")}
                <textarea readOnly rows={3} className="mono" value={signature} />
                <span className="hint">{t("tools.signMessage.signatureHint")}</span>
              </label>
              <button
                type="button"
                onClick={async () => {
                  if (await copyText(signature)) {
                    setCopied(true);
                    setCopyFailed(false);
                    setTimeout(() => setCopied(false), 2000);
                  } else setCopyFailed(true);
                }}
              >
                {copied ? t("tools.signMessage.copied") : t("tools.signMessage.copySignature")}
              </button>
              {copyFailed && (
                <p role="alert" className="error">
                  {t("tools.signMessage.copyFailed")}
                </p>
              )}
            </div>
          )}
        </form>
      ) : (
        <form
          onSubmit={async (e) => {
            e.preventDefault();
            const ok = await verify.run(() => client.verifyMessage(theirAddress.trim(), theirMessage, theirSignature.trim()));
            if (ok !== undefined) setValid(ok);
          }}
        >
          <label className="field">
            {t("tools.signMessage.theirAddress")}
            <input className="mono" autoComplete="off" spellCheck={false} value={theirAddress} onChange={edit(setTheirAddress)} />
          </label>
          <label className="field">
            {t("tools.signMessage.theMessage")}
            <textarea rows={4} value={theirMessage} onChange={edit(setTheirMessage)} />
            <span className="hint">{t("tools.signMessage.theMessageHint")}</span>
          </label>
          <label className="field">
            {t("tools.signMessage.theSignature")}
            <textarea rows={3} className="mono" spellCheck={false} value={theirSignature} onChange={edit(setTheirSignature)} />
          </label>
          <ErrorLine text={verify.error} />
          <button type="submit" disabled={verify.busy || theirAddress.trim() === "" || theirSignature.trim() === ""}>
            {t("tools.signMessage.check")}
          </button>
          {valid !== null && (
            <p role="status" className={valid ? "ok" : "warn"}>
              {valid ? t("tools.signMessage.valid") : t("tools.signMessage.notValid")}
            </p>
          )}
        </form>
      )}
    </section>
  );
}
