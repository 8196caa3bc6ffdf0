// One own-coin transaction, polled every 2 s while it shows.
import { useEffect, useRef, useState } from "react";
import { useTexts } from "../i18n/I18n";
import { fullAmount } from "../lib/amount";
import { fullTime } from "../lib/time";
import { client } from "../lib/transport";
import type { HistoryItem, TransactionDetails } from "./records";
import { detailsState, goneTexts } from "../lib/details";
import { usePhrases } from "./Frame";
import { RawTransaction } from "./RawTransaction";
import { copyText, ErrorLine, Slvb, useLoad } from "./ui";

const HEADINGS: Record<string, string> = {
  sent: "tools.details.sent",
  sent_to_self: "tools.details.movedToSelf",
  mined: "tools.details.mined",
  staking_reward: "tools.details.stakingReward",
  helper_commission: "tools.details.helperCommission",
  staked: "tools.details.staked",
  unstaked: "tools.details.unstaked",
  received: "tools.details.received",
};

export function detailsHeading(d: TransactionDetails): string {
  if (d.kind === "received" && d.confirmations === 0) return "tools.details.onItsWay";
  if (d.kind === "sent_to_self" && d.amount === null) return "tools.details.movedToSelfUnknown";
  return HEADINGS[d.kind] ?? "tools.details.received";
}

export function TransactionView({ txid, advanced, history, close }: { txid: string; advanced: boolean; history: HistoryItem[]; close(): void }) {
  const { t, code } = useTexts();
  const { say } = usePhrases();
  const load = useLoad(() => client.transactionDetails(txid), 2000, [txid]);
  const heading = useRef<HTMLHeadingElement>(null);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const lastSeen = history.find((h) => h.txid === txid);
  // The heading takes the focus when a transaction opens, and only then: the
  // screen around it renders again on every poll, and the focus stays where
  // the user moved it. Escape reaches whichever `close` came last.
  const closeNow = useRef(close);
  closeNow.current = close;
  useEffect(() => heading.current?.focus(), [txid]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && closeNow.current();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const d = load.data;
  let title: string;
  if (d === undefined) title = t("tools.details.loading");
  else if (d === null) title = t(goneTexts(lastSeen).heading);
  else title = t(detailsHeading(d), { 1: d.amount !== null ? `${fullAmount(d.amount)} SLVB` : "" });
  return (
    <section className="details card">
      <button type="button" onClick={close}>
        {t("common.back")}
      </button>
      <h1 ref={heading} tabIndex={-1}>
        {title}
      </h1>
      <ErrorLine text={load.error} />
      {d === null && <p>{t(goneTexts(lastSeen).text)}</p>}
      {d && (
        <>
          {d.amount !== null && (
            <p className="big">
              <Slvb amount={d.amount} />
            </p>
          )}
          {(() => {
            const state = detailsState(d);
            return (
              <>
                <p>
                  {state.word && <strong>{say(state.word)}</strong>} {state.lines.map(say).join(" ").replace(/ {2,}/g, " ")}
                </p>
                {state.warning && (
                  <p className="warn" role="alert">
                    <strong>{t("tools.details.possiblyCancelled")}</strong> {say(state.warning)}
                  </p>
                )}
              </>
            );
          })()}
          {d.kind === "sent_to_self" && <p>{d.amount === null ? t("tools.details.toSelfPending") : t("tools.details.onlyFeeLeft")}</p>}
          <dl>
            <dt>{t("tools.details.when")}</dt>
            <dd>{fullTime(d.time, code)}</dd>
            {(d.kind === "sent" || d.kind === "sent_to_self") && (
              <>
                <dt>{t("tools.details.to")}</dt>
                <dd>{d.recipient !== null ? <span className="mono">{d.recipient}</span> : t("tools.details.recipientNotRecorded")}</dd>
              </>
            )}
            {d.kind === "received" && d.paid_to.length > 0 && (
              <>
                <dt>{t("tools.details.paidToYourAddress")}</dt>
                {d.paid_to.map((a) => (
                  <dd key={a} className="mono">
                    {a}
                  </dd>
                ))}
              </>
            )}
            {d.fee !== null && (
              <>
                <dt>{t("tools.details.networkFee")}</dt>
                <dd>{d.fee} SLVB</dd>
              </>
            )}
            {d.total !== null && (
              <>
                <dt>{t("tools.details.totalLeft")}</dt>
                <dd>{d.total} SLVB</dd>
              </>
            )}
            {advanced && (
              <>
                <dt>{t("tools.details.confirmations")}</dt>
                <dd>{d.confirmations}</dd>
                <dt>{t("tools.details.transactionId")}</dt>
                <dd>
                  <span className="mono">{d.txid}</span>{" "}
                  <button
                    type="button"
                    onClick={async () => {
                      if (await copyText(d.txid)) {
                        setCopied(true);
                        setCopyFailed(false);
                        setTimeout(() => setCopied(false), 2000);
                      } else setCopyFailed(true);
                    }}
                  >
                    {copied ? t("tools.details.copied") : t("tools.details.copyId")}
                  </button>
                  {copyFailed && (
                    <span role="alert" className="error">
                      {" "}
                      {t("tools.details.copyFailed")}
                    </span>
                  )}
                </dd>
              </>
            )}
          </dl>
          {advanced && <RawTransaction txid={d.txid} />}
        </>
      )}
    </section>
  );
}
