// The raw transaction under a transaction's details (advanced mode): its
// summary, the coins it spends, what it pays and its hex, to copy or save.
import { useState } from "react";
import type { RawTransactionView } from "../contract/types";
import { useTexts } from "../i18n/I18n";
import { fullAmount } from "../lib/amount";
import { client } from "../lib/transport";
import { copyText, ErrorLine, useAction } from "./ui";

const KINDS = ["pay", "stake", "unbonding", "data", "extension"];

export function RawTransaction({ txid }: { txid: string }) {
  const { t } = useTexts();
  const [open, setOpen] = useState(false);
  const [raw, setRaw] = useState<RawTransactionView | null | undefined>(undefined);
  const [copied, setCopied] = useState<boolean | null>(null);
  const [saved, setSaved] = useState(false);
  const load = useAction();
  const save = useAction();
  const show = async () => {
    if (open) {
      setOpen(false);
      return;
    }
    setOpen(true);
    const r = await load.run(() => client.rawTransaction(txid));
    if (r !== undefined) setRaw(r);
  };
  return (
    <div className="raw-tx" role="region" aria-label={t("tools.rawTransaction.label")}>
      <button type="button" aria-expanded={open} onClick={() => void show()}>
        {open ? t("tools.rawTransaction.hide") : t("tools.rawTransaction.show")}
      </button>
      {open && <ErrorLine text={load.error} />}
      {open && raw === null && <p className="note">{t("tools.rawTransaction.notOnNode")}</p>}
      {open && raw && (
        <>
          <p data-testid="raw-summary">
            {t("tools.rawTransaction.summary", { 1: raw.size, 2: raw.version, 3: raw.lock_time })}
            {raw.coinbase && t("tools.rawTransaction.coinbaseSuffix")}
          </p>
          {raw.inputs.length > 0 && (
            <>
              <h3>{t("tools.rawTransaction.spends")}</h3>
              <ul className="raw-list" aria-label={t("tools.rawTransaction.inputs")}>
                {raw.inputs.map((i) => (
                  <li key={i.spends}>
                    <span className="mono">{i.spends}</span>{" "}
                    {i.yours ? t("tools.rawTransaction.yourCoin", { 1: i.amount === null ? "?" : fullAmount(i.amount) }) : t("tools.rawTransaction.notYourCoin")}
                  </li>
                ))}
              </ul>
            </>
          )}
          <h3>{t("tools.rawTransaction.pays")}</h3>
          <ul className="raw-list" aria-label={t("tools.rawTransaction.outputs")}>
            {raw.outputs.map((o) => (
              <li key={o.index} data-testid="raw-output">
                #{o.index} · {fullAmount(o.amount)} SLVB · {KINDS.includes(o.kind) ? t(`tools.rawTransaction.kinds.${o.kind}`) : o.kind}
                {o.yours && t("tools.rawTransaction.yoursSuffix")} <span className="mono">{o.address}</span>
                {o.reward_address !== null && <span className="hint"> {t("tools.rawTransaction.rewardsTo", { address: o.reward_address })}</span>}
              </li>
            ))}
          </ul>
          <label className="field">
            {t("tools.rawTransaction.hex")}
            <textarea className="mono hex" readOnly rows={4} value={raw.hex} />
          </label>
          <div className="actions">
            <button
              type="button"
              onClick={async () => {
                setCopied(await copyText(raw.hex));
              }}
            >
              {copied ? t("tools.rawTransaction.copied") : t("tools.rawTransaction.copyHex")}
            </button>
            <button
              type="button"
              disabled={save.busy}
              onClick={async () => {
                setSaved(false);
                const ok = await save.run(() => client.saveRawTransaction(txid));
                setSaved(ok === true);
              }}
            >
              {t("tools.rawTransaction.saveFile")}
            </button>
          </div>
          {copied === false && (
            <p className="error" role="alert">
              {t("tools.rawTransaction.copyFailed")}
            </p>
          )}
          {saved && (
            <p className="ok" role="status">
              {t("tools.rawTransaction.saved")}
            </p>
          )}
          <ErrorLine text={save.error} />
        </>
      )}
    </div>
  );
}
